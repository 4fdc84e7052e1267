#include "control/osc/osclistener.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

#include <ip/NetworkingUtils.h>
#include <ip/TimerListener.h>
#include <ip/UdpSocket.h>
#include <osc/OscReceivedElements.h>

namespace {

// oscpack reads up to eight bytes past a field that ends a packet and walks strings to the
// next zero byte; the zeros behind the copy keep every such read inside it.
constexpr int kPadding = 8;

// Breaks the receive loop from inside once the running flag is clear: oscpack forgets an
// asynchronous break that arrives before the loop has started waiting.
class StopCheck : public TimerListener
{
public:
    StopCheck(const QAtomicInt& running, SocketReceiveMultiplexer& loop)
        : m_running(running), m_loop(loop) {}
    void TimerExpired() override
    {
        if (m_running.loadAcquire() == 0)
            m_loop.Break();
    }

private:
    const QAtomicInt& m_running;
    SocketReceiveMultiplexer& m_loop;
};

} // namespace

// Publishes a receive loop for stopListening and withdraws it before the loop is destroyed,
// also when the loop throws.
class OscListenerPublication
{
public:
    OscListenerPublication(OscListener* listener, SocketReceiveMultiplexer* loop)
        : m_listener(listener) { m_listener->publish(loop); }
    ~OscListenerPublication() { m_listener->publish(nullptr); }
    OscListenerPublication(const OscListenerPublication&) = delete;
    OscListenerPublication& operator=(const OscListenerPublication&) = delete;

private:
    OscListener* m_listener;
};

OscHandler::OscHandler(OscListener* listener)
    : m_listener(listener)
{
}

void OscHandler::ProcessPacket(const char* data, int size, const IpEndpointName& remoteEndpoint)
{
    if (!data || size < 1 || size % 4 != 0) {
        qWarning() << "OSC: dropped malformed packet (size=" << size << ")";
        return;
    }
    m_copy.resize(size + kPadding);
    std::memcpy(m_copy.data(), data, size_t(size));
    std::memset(m_copy.data() + size, 0, kPadding);
    m_end = m_copy.constData() + size;
    try {
        const osc::ReceivedPacket packet(m_copy.constData(), size);
        if (packet.IsBundle())
            ProcessBundle(osc::ReceivedBundle(packet), remoteEndpoint);
        else
            ProcessMessage(osc::ReceivedMessage(packet), remoteEndpoint);
    } catch (const std::exception&) {
        qWarning() << "OSC: exception processing packet, dropped";
    }
}

void OscHandler::ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName&)
{
    // oscpack lets a last blob whose length runs past the end (or is missing) through;
    // such a message is malformed like any other that overruns its datagram.
    for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
        if (it->TypeTag() != osc::BLOB_TYPE_TAG)
            continue;
        const void* blob = nullptr;
        osc::osc_bundle_element_size_t blobSize = 0;
        it->AsBlobUnchecked(blob, blobSize);
        const char* begin = static_cast<const char*>(blob);
        const quint64 padded = (quint64(blobSize) + 3) & ~quint64(3);
        if (begin > m_end || quint64(m_end - begin) < padded)
            throw osc::MalformedMessageException("blob exceeds message size");
    }

    const QString address = QString::fromUtf8(m.AddressPattern());
    QVariantList args;
    try {
        for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
            switch (it->TypeTag()) {
            case osc::INT32_TYPE_TAG:
                args.append(int(it->AsInt32()));
                break;
            case osc::INT64_TYPE_TAG:
                args.append(QVariant::fromValue<qint64>(it->AsInt64()));
                break;
            case osc::FLOAT_TYPE_TAG:
                args.append(double(it->AsFloat()));
                break;
            case osc::DOUBLE_TYPE_TAG:
                args.append(it->AsDouble());
                break;
            case osc::STRING_TYPE_TAG:
                args.append(QString::fromUtf8(it->AsString()));
                break;
            default:
                break;
            }
        }
    } catch (const osc::Exception&) {
        return;
    }
    m_listener->postMessage(address, args);
}

OscListener::OscListener(QObject* parent)
    : QThread(parent)
{
}

OscListener::~OscListener()
{
    stopListening();
    wait(2000);
}

void OscListener::start(QThread::Priority priority)
{
    m_running.storeRelease(1);
    QThread::start(priority);
}

void OscListener::stopListening()
{
    QMutexLocker lock(&m_socketLock);
    m_running.storeRelease(0);
    if (m_loop)
        m_loop->AsynchronousBreak();
}

void OscListener::publish(SocketReceiveMultiplexer* loop)
{
    QMutexLocker lock(&m_socketLock);
    m_loop = loop;
}

void OscListener::postMessage(const QString& address, const QVariantList& args)
{
    QMetaObject::invokeMethod(
        this, [this, address, args] { Q_EMIT messageReceived(address, args); }, Qt::QueuedConnection);
}

void OscListener::run()
{
    OscHandler handler(this);
    int attempt = 0;
    while (keepRunning()) {
        try {
            IpEndpointName endpoint(m_port);
            if (!m_bindAddress.isEmpty())
                endpoint = IpEndpointName(GetHostByName(m_bindAddress.toUtf8().constData()), m_port);

            UdpSocket socket;
            socket.Bind(endpoint);
            SocketReceiveMultiplexer loop;
            StopCheck stopCheck(m_running, loop);
            loop.AttachSocketListener(&socket, &handler);
            loop.AttachPeriodicTimerListener(stopCheckMs, &stopCheck);

            const OscListenerPublication published(this, &loop);
            const int boundPort = m_port;
            QMetaObject::invokeMethod(
                this, [this, boundPort] { Q_EMIT started(boundPort); }, Qt::QueuedConnection);
            if (keepRunning())
                loop.Run();
            // Broken by stopListening or the stop check: the owner restarts the listener.
            return;
        } catch (const std::exception& e) {
            if (attempt == 4) {
                const QString text = QString::fromUtf8(e.what());
                QMetaObject::invokeMethod(
                    this, [this, text] { Q_EMIT listenError(text); }, Qt::QueuedConnection);
            }
            const int delay = retryDelaysMs[size_t(std::min(attempt, 4))];
            if (attempt <= 4)
                qWarning() << "OSC: port" << m_port << "busy, retrying in" << delay << "ms (attempt"
                           << attempt + 1 << ")";
            const int step = std::max(1, sleepStepMs);
            for (int slept = 0; slept < delay && keepRunning(); slept += step)
                QThread::msleep(unsigned(step));
            if (attempt < 5)
                ++attempt;
        }
    }
}
