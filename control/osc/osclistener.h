#pragma once

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <osc/OscPacketListener.h>

class OscListener;
class SocketReceiveMultiplexer;

// The oscpack packet listener of one OscListener: parses each datagram and gathers the
// messages it holds into a batch for the listener. While it watches the bound socket, it reads
// the datagrams of a burst that follow the one the receive loop handed it, and hands the batch
// over when the burst ends, or earlier when it is old or large enough (OscListener::Timing).
// Runs on the listener thread; usable without a socket, and then hands over each datagram's
// messages at once.
class OscHandler : public osc::OscPacketListener
{
public:
    explicit OscHandler(OscListener* listener);
    ~OscHandler() override;

    void ProcessPacket(const char* data, int size, const IpEndpointName& remoteEndpoint) override;

    // The descriptor of the bound socket to read waiting datagrams from; -1: none.
    void watch(int socketDescriptor);
    // Hands over the messages gathered so far, if any.
    void handOver();

protected:
    void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName& remoteEndpoint) override;

private:
    struct Waiting;

    void processDatagram(const char* data, int size, const IpEndpointName& remoteEndpoint);
    bool readWaiting();
    bool batchIsDue() const;
    QString addressText(const char* pattern);

    // Distinct addresses remembered decoded; addresses come from the network.
    static constexpr qsizetype kAddressesKept = 256;

    OscListener* m_listener;
    int m_socket = -1;
    std::unique_ptr<Waiting> m_waiting; // buffers for the datagrams read behind the first
    std::vector<std::pair<QString, QVariantList>> m_batch;
    QHash<QByteArray, QString> m_addresses; // address bytes as received, decoded
    QElapsedTimer m_batchAge;               // since the batch's first message
    QElapsedTimer m_sinceBurst;             // since the last datagrams were handled
};

// The OSC input: a thread of its own that binds a UDP port and hands the OSC messages of each
// burst of datagrams to the GUI thread in one queued invocation, where messageReceived is
// emitted once per message, in the order they arrived; a datagram on an idle link is handed
// over at once. A port that cannot be bound is retried for ever. The object lives on the GUI
// thread; nothing but the queued invocations crosses from the listener thread.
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
    // Clears the running flag and breaks a running receive loop; does not wait. A restart that
    // rebind left waiting is dropped.
    void stopListening();
    // Moves the listener to a port and bind address: stops the thread, waits for it at most
    // timing.stopWaitMs and starts it on the new settings. A new port is first bound once while
    // the old one still listens; when it cannot be (another program holds it) nothing changes.
    // False, with rebindFailed, when the move did not take effect: the new port cannot be bound,
    // or the old thread did not end in time (the listener then starts again on the settings it
    // had as soon as that thread ends).
    bool rebind(int port, const QString& bindAddress);

    // Waits after failed binds, the period of the stop check and rebind's wait; tests shorten them.
    struct Timing {
        std::array<int, 5> retryDelaysMs{{500, 1000, 2000, 3000, 5000}};
        int sleepStepMs = 100; // a retry wait sleeps in steps of this, checking the running flag
        int stopCheckMs = 100;
        int stopWaitMs = 2000; // how long rebind waits for the old thread
        // A burst ends once no datagram has come for burstGapUs; its messages are then handed
        // over in one go, or earlier once the first of them is handOverAfterMs old or they are
        // handOverMessages many. A datagram that finds the link quiet for such a gap since the
        // last hand-over, with none behind it, goes at once.
        int burstGapUs = 500;
        int handOverAfterMs = 1;
        int handOverMessages = 1024;
    };
    // Change it only while the thread is stopped.
    Timing timing;

Q_SIGNALS:
    void messageReceived(const QString& address, const QVariantList& args);
    void listenError(const QString& errorMsg);
    void started(int port);
    // Emitted by rebind, on the calling thread, when its change did not take effect; reason is
    // the system's words for a port that cannot be bound.
    void rebindFailed(int port, const QString& reason);

protected:
    void run() override;

private:
    friend class OscHandler;
    friend class OscListenerPublication;
    void postBatch(std::vector<std::pair<QString, QVariantList>>&& batch);
    void onThreadFinished();
    void publish(SocketReceiveMultiplexer* loop);
    bool keepRunning() const { return running.loadAcquire() != 0; }

    int m_port = 58000;
    QString m_bindAddress;
    QAtomicInt running{0};
    QMutex m_socketLock;
    SocketReceiveMultiplexer* m_loop = nullptr; // the bound socket's receive loop, under m_socketLock
    bool m_restartWhenEnded = false;            // GUI thread: a rebind whose old thread is still ending
};
