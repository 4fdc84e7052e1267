#include "control/osc/osclistener.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <ip/NetworkingUtils.h>
#include <ip/TimerListener.h>
#include <ip/UdpSocket.h>
#include <osc/OscReceivedElements.h>

namespace {

// Offset just past the zero-padded string at `at`, found the way oscpack finds it; -1 when
// the string is not terminated before `end`.
qint64 stringEnd(const char* d, qint64 at, qint64 end)
{
    if (at >= end)
        return -1;
    if (d[at] == '\0')
        return at + 4;
    qint64 p = at + 3;
    while (p < end - 1 && d[p] != '\0')
        p += 4;
    return d[p] == '\0' ? p + 1 : -1;
}

// oscpack misses two faults a datagram may carry: a blob longer than its message (it then
// reads from wherever the blob claims to end) and a bundle element of almost 4 GiB (its walk
// then never advances). These checks find both; every other fault is left to oscpack.

// False when a blob of the message in [at, end) claims more bytes than the message holds.
bool messageBlobsFit(const char* d, qint64 at, qint64 end)
{
    const qint64 tags = stringEnd(d, at, end);
    if (tags < 0 || tags >= end || d[tags] != ',' || d[tags + 1] == '\0')
        return true;
    qint64 arg = stringEnd(d, tags, end);
    if (arg < 0)
        return true;
    for (qint64 t = tags + 1; d[t] != '\0'; ++t) {
        switch (d[t]) {
        case 'i':
        case 'f':
        case 'c':
        case 'r':
        case 'm': arg += 4; break;
        case 'h':
        case 't':
        case 'd': arg += 8; break;
        case 's':
        case 'S':
            arg = stringEnd(d, arg, end);
            if (arg < 0)
                return true;
            break;
        case 'b': {
            if (end - arg < 4)
                return false;
            const quint64 length = (quint64(qFromBigEndian<quint32>(d + arg)) + 3) & ~quint64(3);
            arg += 4;
            if (quint64(end - arg) < length)
                return false;
            arg += qint64(length);
            break;
        }
        case 'T':
        case 'F':
        case 'N':
        case 'I':
        case '[':
        case ']': break;
        default: return true;
        }
        if (arg > end)
            return true;
    }
    return true;
}

// False when a bundle element or a blob, at any depth, runs past what holds it.
bool lengthsFit(const char* d, qint64 at, qint64 end)
{
    if (end <= at || d[at] != '#')
        return messageBlobsFit(d, at, end);
    if (end - at < 16 || std::memcmp(d + at, "#bundle", 8) != 0)
        return true;
    for (qint64 p = at + 16; p < end;) {
        if (end - p < 4)
            return true;
        const quint32 size = qFromBigEndian<quint32>(d + p);
        if (quint64(end - p - 4) < size)
            return false;
        if (size % 4 != 0)
            return true;
        if (!lengthsFit(d, p + 4, p + 4 + qint64(size)))
            return false;
        p += 4 + qint64(size);
    }
    return true;
}

// Breaks the receive loop from inside once the running flag is clear: oscpack forgets an
// asynchronous break that arrives before the loop has started waiting.
class StopCheck : public TimerListener
{
public:
    StopCheck(const QAtomicInt& running, SocketReceiveMultiplexer& loop) : m_running(running), m_loop(loop) {}
    void TimerExpired() override
    {
        if (m_running.loadAcquire() == 0)
            m_loop.Break();
    }

private:
    const QAtomicInt& m_running;
    SocketReceiveMultiplexer& m_loop;
};

// OSC true and false are taken for the audio switches of the address table only (phantom
// power, padding and low-cut filter of either channel); every other address skips them.
bool takesSwitchArguments(const QString& address)
{
    static const QRegularExpression switches(
        QStringLiteral("^/camera/[^/]+/audio/channel/[01]/(phantom|padding|lowCut)$"));
    return switches.match(address).hasMatch();
}

} // namespace

// Publishes a receive loop for stopListening and withdraws it before the loop is destroyed,
// also when the loop throws.
class OscListenerPublication
{
public:
    OscListenerPublication(OscListener* listener, SocketReceiveMultiplexer* loop) : m_listener(listener)
    {
        m_listener->publish(loop);
    }
    ~OscListenerPublication() { m_listener->publish(nullptr); }
    OscListenerPublication(const OscListenerPublication&) = delete;
    OscListenerPublication& operator=(const OscListenerPublication&) = delete;

private:
    OscListener* m_listener;
};

OscHandler::OscHandler(OscListener* listener) : m_listener(listener) {}

void OscHandler::ProcessPacket(const char* data, int size, const IpEndpointName& remoteEndpoint)
{
    if (!data || size < 1 || size % 4 != 0) {
        qWarning() << "OSC: dropped malformed packet (size=" << size << ")";
        return;
    }
    try {
        if (!lengthsFit(data, 0, size))
            throw osc::MalformedPacketException("element exceeds packet size");
        const osc::ReceivedPacket packet(data, size);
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
    const QString address = QString::fromUtf8(m.AddressPattern());
    QVariantList args;
    try {
        for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
            switch (it->TypeTag()) {
            case osc::INT32_TYPE_TAG: args.append(int(it->AsInt32())); break;
            case osc::INT64_TYPE_TAG: args.append(QVariant::fromValue<qint64>(it->AsInt64())); break;
            case osc::FLOAT_TYPE_TAG: args.append(double(it->AsFloat())); break;
            case osc::DOUBLE_TYPE_TAG: args.append(it->AsDouble()); break;
            case osc::STRING_TYPE_TAG: args.append(QString::fromUtf8(it->AsString())); break;
            case osc::TRUE_TYPE_TAG:
            case osc::FALSE_TYPE_TAG:
                if (takesSwitchArguments(address))
                    args.append(it->TypeTag() == osc::TRUE_TYPE_TAG);
                break;
            default: break;
            }
        }
    } catch (const osc::Exception&) {
        return;
    }
    m_listener->postMessage(address, args);
}

OscListener::OscListener(QObject* parent) : QThread(parent) {}

OscListener::~OscListener()
{
    stopListening();
    wait(2000);
}

void OscListener::start(QThread::Priority priority)
{
    running.storeRelease(1);
    QThread::start(priority);
}

void OscListener::stopListening()
{
    QMutexLocker lock(&m_socketLock);
    running.storeRelease(0);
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
            StopCheck stopCheck(running, loop);
            loop.AttachSocketListener(&socket, &handler);
            loop.AttachPeriodicTimerListener(timing.stopCheckMs, &stopCheck);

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
            const int delay = timing.retryDelaysMs[size_t(std::min(attempt, 4))];
            if (attempt <= 4)
                qWarning() << "OSC: port" << m_port << "busy, retrying in" << delay << "ms (attempt" << attempt + 1
                           << ")";
            const int step = std::max(1, timing.sleepStepMs);
            for (int slept = 0; slept < delay && keepRunning(); slept += step)
                QThread::msleep(unsigned(step));
            if (attempt < 5)
                ++attempt;
        }
    }
}
