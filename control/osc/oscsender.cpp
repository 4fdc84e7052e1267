/*
 * Sends camera state and single values as OSC messages over a connected UDP socket. The setters
 * store their value and replace the socket while output is enabled; if opening fails, the socket
 * stays null and the send methods return without doing anything. Each message passes through one
 * helper that turns a failed send into an exception, which the calling method catches and hands to
 * the logging method, so one failure does not stop the messages after it.
 */
#include "control/osc/oscsender.h"

#include "camera/camera.h"

#include <QByteArray>
#include <QDebug>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <ip/NetworkingUtils.h>
#include <ip/UdpSocket.h>
#include <osc/OscOutboundPacketStream.h>

namespace {

// Bounds one whole message, address and type tags included. A message that does not fit makes the
// oscpack stream throw, which the callers treat like a failed send.
constexpr std::size_t kBufferSize = 4096;

// This datagram went out, but an earlier one was refused: nobody listened at the destination.
struct RefusedEarlier : std::runtime_error {
    // Derives from std::runtime_error so that the callers' ordinary handlers log it, although the
    // datagram at hand was sent.
    RefusedEarlier() : std::runtime_error(std::strerror(ECONNREFUSED)) {}
};

// Builds one message with one argument in the caller's buffer and sends it in one datagram.
template <typename T>
void sendMessage(UdpSocket& socket, char* buffer, const QString& address, T value)
{
    const QByteArray path = address.toUtf8();
    osc::OutboundPacketStream stream(buffer, kBufferSize);
    stream << osc::BeginMessage(path.constData()) << value << osc::EndMessage;
    // oscpack's Send is a bare send() that drops its result; errno is all that tells of a
    // refused or unreachable destination.
    errno = 0;
    socket.Send(stream.Data(), stream.Size());
    if (errno == ECONNREFUSED) {
        // The refusal of an earlier datagram, reported by this send instead of sending it;
        // reading it cleared it, so this datagram goes out now.
        errno = 0;
        // The buffer still holds the same message. There is one repeat and no loop: if this send
        // fails too, errno stays set and the check below reports it.
        socket.Send(stream.Data(), stream.Size());
        if (errno == 0)
            throw RefusedEarlier();
    }
    if (errno != 0)
        throw std::runtime_error(std::strerror(errno));
}

// Sent as an int32 of 0 or 1, because oscpack writes a bool as a bare true or false type tag
// without a value.
osc::int32 flag(bool on)
{
    return on ? 1 : 0;
}

} // namespace

OscSender::OscSender(QObject* parent) : QObject(parent) {}

OscSender::~OscSender() = default;

void OscSender::setDestination(const QString& ip, int port)
{
    // Unchanged settings keep the open socket and its record of having logged a failure. They also
    // do not retry an opening that failed; setEnabled(true) does.
    if (ip == m_destinationIp && port == m_destinationPort)
        return;
    m_destinationIp = ip;
    m_destinationPort = port;
    dropSocket();
    if (m_enabled)
        rebuildSocket();
}

void OscSender::setLocalInterface(const QString& address)
{
    if (address == m_localInterface)
        return;
    m_localInterface = address;
    dropSocket();
    if (m_enabled)
        rebuildSocket();
}

void OscSender::setEnabled(bool on)
{
    m_enabled = on;
    if (on) {
        // Enabling twice keeps a working socket, while a null one left by a failed opening is
        // tried again.
        if (!socket)
            rebuildSocket();
    } else {
        dropSocket();
    }
}

void OscSender::dropSocket()
{
    socket.reset();
}

void OscSender::rebuildSocket()
{
    dropSocket();
    m_sendFailureLogged = false;
    try {
        // Held locally until it is bound and connected, so an exception on the way destroys it and
        // leaves the member null, which isOpen reports.
        auto opened = std::make_unique<UdpSocket>();
        // Binding comes before connecting, which would otherwise pick the local address itself.
        // Port 0 lets the system choose the source port; an empty interface leaves both to the
        // system.
        if (!m_localInterface.isEmpty())
            opened->Bind(IpEndpointName(GetHostByName(m_localInterface.toUtf8().constData()), 0));
        // Connecting fixes the destination for Send, which takes none, and lets the system report
        // a refusal on this socket.
        opened->Connect(IpEndpointName(GetHostByName(m_destinationIp.toUtf8().constData()), m_destinationPort));
        socket = std::move(opened);
    } catch (const std::exception& e) {
        const QString destination = QStringLiteral("%1:%2").arg(m_destinationIp).arg(m_destinationPort);
        if (m_localInterface.isEmpty())
            qWarning() << "OSC: output to" << destination
                       << "could not be opened:" << QString::fromUtf8(e.what()).trimmed()
                       << "- output stays off until its settings change";
        else
            qWarning() << "OSC: output to" << destination << "from" << m_localInterface
                       << "could not be opened:" << QString::fromUtf8(e.what()).trimmed()
                       << "- output stays off until its settings change";
    }
}

void OscSender::reportSendFailure(const char* what)
{
    if (m_sendFailureLogged)
        return;
    // Stays set until rebuildSocket clears it. Without it, one sendState to a dead destination
    // could log 21 lines.
    m_sendFailureLogged = true;
    qWarning() << "OSC: sending to" << QStringLiteral("%1:%2").arg(m_destinationIp).arg(m_destinationPort)
               << "failed:" << QString::fromUtf8(what).trimmed()
               << "- further failures are not logged until the output settings change";
}

void OscSender::sendState(int cameraIndex, const CameraState& state)
{
    if (!m_enabled || !socket)
        return;
    // Reused by all messages of this call: each is sent before the next one is written over it.
    char buffer[kBufferSize];
    UdpSocket& out = *socket;
    // A failed datagram costs that datagram only; the rest of the state still goes out.
    auto send = [&](const QString& address, auto value) {
        try {
            sendMessage(out, buffer, address, value);
        } catch (const std::exception& e) {
            reportSendFailure(e.what());
        }
    };
    const QString p = QStringLiteral("/camera/%1").arg(cameraIndex);
    // The casts here and below fix the OSC type the receiver sees, float or int32, whatever type
    // the state's field has.
    send(p + QLatin1String("/focus/value"), float(state.focus));
    send(p + QLatin1String("/iris/value"), float(state.apertureStop));
    send(p + QLatin1String("/iris/normalized/value"), float(state.irisNormalised));
    send(p + QLatin1String("/zoom/value"), float(state.zoomNormalised));
    send(p + QLatin1String("/iso/value"), osc::int32(state.iso));
    send(p + QLatin1String("/wb/value"), osc::int32(state.whiteBalance));
    send(p + QLatin1String("/tint/value"), osc::int32(state.whiteBalanceTint));
    send(p + QLatin1String("/gain/value"), osc::int32(state.gain));
    send(p + QLatin1String("/shutter/angle/value"), osc::int32(state.shutterAngle));
    send(p + QLatin1String("/nd/value"), float(state.ndFilterStop));
    send(p + QLatin1String("/record/status"), flag(state.recording));
    for (int channel = 0; channel < 2; ++channel) {
        const AudioChannelState& audio = state.audio[channel];
        const QString a = p + QStringLiteral("/audio/channel/%1").arg(channel);
        // Keeps the UTF-8 bytes alive while the send below reads them through a plain pointer. For
        // camera 2 and channel 1 that message goes to "/camera/2/audio/channel/1/input/value".
        const QByteArray input = audio.input.toUtf8();
        send(a + QLatin1String("/gain/value"), float(audio.gain));
        send(a + QLatin1String("/input/value"), input.constData());
        send(a + QLatin1String("/phantomPower/value"), flag(audio.phantomPower));
        send(a + QLatin1String("/padding/value"), flag(audio.padding));
        send(a + QLatin1String("/lowCutFilter/value"), flag(audio.lowCutFilter));
    }
}

template <typename T>
void OscSender::sendSingle(const QString& address, T value)
{
    // A value sent while output is off or its socket is not open is dropped, not queued for later.
    if (!m_enabled || !socket)
        return;
    char buffer[kBufferSize];
    try {
        sendMessage(*socket, buffer, address, value);
    } catch (const std::exception& e) {
        reportSendFailure(e.what());
    }
}

void OscSender::sendFloat(const QString& address, float value)
{
    sendSingle(address, value);
}

void OscSender::sendInt(const QString& address, int value)
{
    sendSingle(address, osc::int32(value));
}

void OscSender::sendString(const QString& address, const QString& value)
{
    // The pointer passed on is valid only as long as this array lives, which covers the send
    // because it finishes before the call returns.
    const QByteArray text = value.toUtf8();
    sendSingle(address, text.constData());
}
