#pragma once

#include <QAtomicInt>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <array>

#include <osc/OscPacketListener.h>

class OscListener;
class SocketReceiveMultiplexer;

// The oscpack packet listener of one OscListener: parses each datagram and posts every
// message it holds to the listener. Runs on the listener thread; usable without a socket.
class OscHandler : public osc::OscPacketListener
{
public:
    explicit OscHandler(OscListener* listener);

    void ProcessPacket(const char* data, int size, const IpEndpointName& remoteEndpoint) override;

protected:
    void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName& remoteEndpoint) override;

private:
    OscListener* m_listener;
};

// The OSC input: a thread of its own that binds a UDP port and posts every OSC message to the
// GUI thread as messageReceived. A port that cannot be bound is retried for ever.
class OscListener : public QThread
{
    Q_OBJECT
public:
    explicit OscListener(QObject* parent = nullptr);
    ~OscListener() override;

    void setPort(int port) { m_port = port; }
    int port() const { return m_port; }
    void setBindAddress(const QString& address) { m_bindAddress = address; }
    QString bindAddress() const { return m_bindAddress; }

    // Raises the running flag before the thread starts, so an immediate stop is never lost.
    void start(QThread::Priority priority = QThread::InheritPriority);
    // Clears the running flag and breaks a running receive loop; does not wait.
    void stopListening();

    // Waits after failed binds and the period of the stop check; tests shorten them.
    struct Timing {
        std::array<int, 5> retryDelaysMs{{500, 1000, 2000, 3000, 5000}};
        int sleepStepMs = 100; // a retry wait sleeps in steps of this, checking the running flag
        int stopCheckMs = 100;
    };
    // Change it only while the thread is stopped.
    Timing timing;

Q_SIGNALS:
    void messageReceived(const QString& address, const QVariantList& args);
    void listenError(const QString& errorMsg);
    void started(int port);

protected:
    void run() override;

private:
    friend class OscHandler;
    friend class OscListenerPublication;
    void postMessage(const QString& address, const QVariantList& args);
    void publish(SocketReceiveMultiplexer* loop);
    bool keepRunning() const { return running.loadAcquire() != 0; }

    int m_port = 58000;
    QString m_bindAddress;
    QAtomicInt running{0};
    QMutex m_socketLock;
    SocketReceiveMultiplexer* m_loop = nullptr; // the bound socket's receive loop, under m_socketLock
};
