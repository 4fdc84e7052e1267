#include "control/osc/osclistener.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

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

// The descriptor of this process's UDP socket bound to exactly address:port (IPv4, host byte
// order), or -1. oscpack keeps its socket's descriptor to itself; without address reuse no
// other socket can hold the same address and port, so the one found is the listener's own.
int boundUdpSocket(quint32 address, int port)
{
    DIR* descriptors = opendir("/proc/self/fd");
    if (!descriptors)
        return -1;
    int found = -1;
    while (const dirent* entry = readdir(descriptors)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(descriptors))
            continue;
        int type = 0;
        socklen_t typeSize = sizeof type;
        sockaddr_in local{};
        socklen_t localSize = sizeof local;
        if (getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_DGRAM
            || getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0
            || local.sin_family != AF_INET)
            continue;
        if (ntohs(local.sin_port) == port && ntohl(local.sin_addr.s_addr) == address) {
            found = int(fd);
            break;
        }
    }
    closedir(descriptors);
    return found;
}

// Why a UDP socket cannot be bound to the port on the address the listener would bind (every
// address when it is empty or not a numeric IPv4 address, as a name that does not resolve);
// empty when it can. Binds without address reuse, as the listener does, and lets go at once.
QString bindRefusal(int port, const QString& bindAddress)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(quint16(port));
    endpoint.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bindAddress.isEmpty() && inet_pton(AF_INET, bindAddress.toLatin1().constData(), &endpoint.sin_addr) != 1)
        endpoint.sin_addr.s_addr = htonl(INADDR_ANY);
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return QString(); // the listener thread meets and reports the same trouble
    QString refused;
    if (::bind(probe, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0)
        refused = qt_error_string(errno);
    ::close(probe);
    return refused;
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

// Room for the datagrams read in one go behind the one the receive loop delivered.
struct OscHandler::Waiting {
    static constexpr int kDatagrams = 32;
    static constexpr int kSize = 4098; // oscpack's receive buffer: a longer datagram is cut there too

    Waiting()
    {
        for (std::size_t i = 0; i < kDatagrams; ++i) {
            vectors[i] = iovec{bytes.data() + i * kSize, kSize};
            msghdr& header = headers[i].msg_hdr;
            header.msg_name = &senders[i];
            header.msg_iov = &vectors[i];
            header.msg_iovlen = 1;
        }
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    std::vector<char> bytes = std::vector<char>(std::size_t(kDatagrams) * kSize);
    std::array<mmsghdr, kDatagrams> headers{};
    std::array<iovec, kDatagrams> vectors{};
    std::array<sockaddr_in, kDatagrams> senders{};
};

OscHandler::OscHandler(OscListener* listener) : m_listener(listener) {}

OscHandler::~OscHandler() = default;

void OscHandler::watch(int socketDescriptor)
{
    m_socket = socketDescriptor;
    if (m_socket >= 0 && !m_waiting)
        m_waiting = std::make_unique<Waiting>();
}

void OscHandler::ProcessPacket(const char* data, int size, const IpEndpointName& remoteEndpoint)
{
    const bool afterGap = !m_sinceBurst.isValid()
                          || m_sinceBurst.nsecsElapsed() >= qint64(m_listener->timing.burstGapUs) * 1000;
    processDatagram(data, size, remoteEndpoint);
    if (m_socket < 0) {
        handOver();
        return;
    }
    if (batchIsDue())
        handOver();
    if (!readWaiting() && afterGap) {
        handOver(); // a lone datagram on an idle link
        m_sinceBurst.start();
        return;
    }
    // The rest of the burst, read a gap at a time rather than woken for every datagram; a gap
    // with nothing new ends it.
    while (!m_batch.empty() && !batchIsDue() && m_listener->keepRunning()) {
        QThread::usleep(qulonglong(std::max(1, m_listener->timing.burstGapUs)));
        if (!readWaiting())
            break;
    }
    handOver();
    m_sinceBurst.start();
}

void OscHandler::processDatagram(const char* data, int size, const IpEndpointName& remoteEndpoint)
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

// The datagrams that wait on the socket, read many to a call and handled in arrival order, as
// the receive loop would hand them over one by one; it saves a wait and a read per datagram.
// True when any was read.
bool OscHandler::readWaiting()
{
    Waiting& w = *m_waiting;
    bool read = false;
    while (m_listener->keepRunning()) {
        for (mmsghdr& header : w.headers)
            header.msg_hdr.msg_namelen = sizeof(sockaddr_in);
        const int count = recvmmsg(m_socket, w.headers.data(), Waiting::kDatagrams, MSG_DONTWAIT, nullptr);
        if (count <= 0)
            return read; // none waits; a failing socket is the receive loop's to report
        read = true;
        for (int i = 0; i < count; ++i) {
            const mmsghdr& received = w.headers[std::size_t(i)];
            if (received.msg_len > 0) { // as the receive loop, which skips empty datagrams
                const sockaddr_in& from = w.senders[std::size_t(i)];
                processDatagram(static_cast<const char*>(w.vectors[std::size_t(i)].iov_base), int(received.msg_len),
                                IpEndpointName(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)));
            }
            if (!m_listener->keepRunning())
                return read;
            if (batchIsDue())
                handOver();
        }
        if (count < Waiting::kDatagrams)
            return read;
    }
    return read;
}

bool OscHandler::batchIsDue() const
{
    const OscListener::Timing& timing = m_listener->timing;
    return !m_batch.empty()
           && (m_batchAge.nsecsElapsed() >= qint64(timing.handOverAfterMs) * 1000000
               || m_batch.size() >= std::size_t(std::max(1, timing.handOverMessages)));
}

void OscHandler::ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName&)
{
    QString address = addressText(m.AddressPattern());
    QVariantList args;
    try {
        const auto count = qsizetype(m.ArgumentCount());
        if (count > 0) {
            args.resize(count);
            QVariant* out = args.data();
            qsizetype used = 0;
            for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
                switch (it->TypeTag()) {
                case osc::INT32_TYPE_TAG: out[used++] = QVariant(int(it->AsInt32())); break;
                case osc::INT64_TYPE_TAG: out[used++] = QVariant::fromValue<qint64>(it->AsInt64()); break;
                case osc::FLOAT_TYPE_TAG: out[used++] = QVariant(double(it->AsFloat())); break;
                case osc::DOUBLE_TYPE_TAG: out[used++] = QVariant(it->AsDouble()); break;
                case osc::STRING_TYPE_TAG: out[used++] = QVariant(QString::fromUtf8(it->AsString())); break;
                case osc::TRUE_TYPE_TAG:
                case osc::FALSE_TYPE_TAG:
                    if (takesSwitchArguments(address))
                        out[used++] = QVariant(it->TypeTag() == osc::TRUE_TYPE_TAG);
                    break;
                default: break;
                }
            }
            args.resize(used);
        }
    } catch (const osc::Exception&) {
        return;
    }
    if (m_batch.empty())
        m_batchAge.start();
    m_batch.emplace_back(std::move(address), std::move(args));
}

// A desk sends the same few addresses over and over: each is decoded once and then shared.
QString OscHandler::addressText(const char* pattern)
{
    const QByteArray bytes = QByteArray::fromRawData(pattern, qsizetype(std::strlen(pattern)));
    const auto known = m_addresses.constFind(bytes);
    if (known != m_addresses.cend())
        return *known;
    if (m_addresses.size() >= kAddressesKept)
        m_addresses.clear();
    const QString text = QString::fromUtf8(bytes);
    m_addresses.insert(QByteArray(bytes.constData(), bytes.size()), text);
    return text;
}

void OscHandler::handOver()
{
    if (m_batch.empty())
        return;
    std::vector<std::pair<QString, QVariantList>> batch;
    batch.reserve(m_batch.size());
    batch.swap(m_batch);
    m_listener->postBatch(std::move(batch));
}

OscListener::OscListener(QObject* parent) : QThread(parent)
{
    // Emitted on the ending thread; the restart runs on the GUI thread, where start() waits
    // for the old thread's last steps.
    connect(this, &QThread::finished, this, &OscListener::onThreadFinished, Qt::QueuedConnection);
}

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
    m_restartWhenEnded = false;
    QMutexLocker lock(&m_socketLock);
    running.storeRelease(0);
    if (m_loop)
        m_loop->AsynchronousBreak();
}

bool OscListener::rebind(int port, const QString& bindAddress)
{
    if (isRunning()) {
        // A new port is tried while the old one still listens, so a port another program holds
        // leaves the listener where it was. On the same port the old socket itself is in the way.
        if (port != m_port) {
            const QString refused = bindRefusal(port, bindAddress);
            if (!refused.isEmpty()) {
                qWarning().noquote() << QStringLiteral("OSC: port %1 cannot be bound (%2); still listening on port %3")
                                            .arg(port)
                                            .arg(refused)
                                            .arg(m_port);
                Q_EMIT rebindFailed(port, refused);
                return false;
            }
        }
        stopListening();
        if (!wait(QDeadlineTimer(timing.stopWaitMs))) {
            // The loop is broken already: left alone, the thread would end with nothing listening.
            m_restartWhenEnded = true;
            qWarning() << "OSC: the listener did not stop within" << timing.stopWaitMs << "ms; port" << port
                       << "not taken, it listens on port" << m_port << "again once it has stopped";
            Q_EMIT rebindFailed(port, QStringLiteral("the listener did not stop within %1 ms").arg(timing.stopWaitMs));
            return false;
        }
    }
    m_restartWhenEnded = false; // superseded: the thread that ended starts on the new settings
    m_port = port;
    m_bindAddress = bindAddress;
    start();
    return true;
}

void OscListener::onThreadFinished()
{
    if (!m_restartWhenEnded)
        return;
    m_restartWhenEnded = false;
    start();
}

void OscListener::publish(SocketReceiveMultiplexer* loop)
{
    QMutexLocker lock(&m_socketLock);
    m_loop = loop;
}

void OscListener::postBatch(std::vector<std::pair<QString, QVariantList>>&& batch)
{
    QMetaObject::invokeMethod(
        this,
        [this, messages = std::move(batch)] {
            const QPointer<OscListener> alive(this);
            for (const auto& [address, args] : messages) {
                Q_EMIT messageReceived(address, args);
                if (!alive)
                    return; // a slot destroyed the listener
            }
        },
        Qt::QueuedConnection);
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
            const quint32 boundAddress = endpoint.address == IpEndpointName::ANY_ADDRESS ? INADDR_ANY
                                                                                         : quint32(endpoint.address);
            handler.watch(boundUdpSocket(boundAddress, m_port));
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
            handler.watch(-1);
            handler.handOver();
            return;
        } catch (const std::exception& e) {
            handler.watch(-1);
            handler.handOver();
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
