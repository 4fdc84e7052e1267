#pragma once

#include <QObject>
#include <QString>

#include <memory>

struct CameraState;
class UdpSocket;

// The OSC output: one message per datagram from the GUI thread, on a UDP socket connected to
// the destination that exists only while output is enabled. A datagram that fails costs that
// datagram only, and the refusal of an earlier datagram (nobody listened yet) costs none: the
// datagram that reports it is sent again at once. The first failure of a socket is logged once.
// Never throws.
class OscSender : public QObject
{
    Q_OBJECT
public:
    explicit OscSender(QObject* parent = nullptr);
    ~OscSender() override;

    void setDestination(const QString& ip, int port);
    QString destinationIp() const { return m_destinationIp; }
    int destinationPort() const { return m_destinationPort; }

    void setLocalInterface(const QString& address);
    QString localInterface() const { return m_localInterface; }

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    // False while output is enabled but its socket could not be opened: then nothing is sent.
    bool isOpen() const { return socket != nullptr; }

    // The camera's state as 21 messages under "/camera/<index>".
    void sendState(int cameraIndex, const CameraState& state);
    void sendFloat(const QString& address, float value);
    void sendInt(const QString& address, int value);
    void sendString(const QString& address, const QString& value);

private:
    void rebuildSocket();
    void dropSocket();
    void reportSendFailure(const char* what);
    template <typename T>
    void sendSingle(const QString& address, T value);

    QString m_destinationIp = QStringLiteral("127.0.0.1");
    int m_destinationPort = 58001;
    QString m_localInterface;
    bool m_enabled = false;
    std::unique_ptr<UdpSocket> socket;
    bool m_sendFailureLogged = false; // once per socket, so a failing output cannot flood the log
};
