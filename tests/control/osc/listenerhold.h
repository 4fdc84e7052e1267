#pragma once

// Holds an OSC listener thread, for the tests that need it busy at a known point. Made and
// released on the test's thread; its message handler runs on whichever thread logs.

#include <QMessageLogContext>
#include <QSemaphore>
#include <QString>
#include <QtGlobal>

#include <atomic>

// Holds the listener thread inside its warning about a malformed datagram until released, so
// that the datagrams sent meanwhile wait on the socket as one burst. Every other message goes
// to the handler installed before. Outlive the listener it holds.
class ListenerHold
{
public:
    ListenerHold()
    {
        s_hold.store(this);
        m_previous = qInstallMessageHandler(&ListenerHold::handle);
    }
    ~ListenerHold()
    {
        qInstallMessageHandler(m_previous);
        s_hold.store(nullptr);
    }
    ListenerHold(const ListenerHold&) = delete;
    ListenerHold& operator=(const ListenerHold&) = delete;

    // True once the listener thread is held.
    bool held() { return m_held.tryAcquire(1, 10000); }
    void release() { m_release.release(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        ListenerHold* hold = s_hold.load();
        if (!hold)
            return;
        if (text.startsWith(QLatin1String("OSC: dropped malformed packet"))) {
            hold->m_held.release();
            hold->m_release.tryAcquire(1, 10000);
        } else if (hold->m_previous) {
            hold->m_previous(type, context, text);
        }
    }

    static inline std::atomic<ListenerHold*> s_hold{nullptr};
    QtMessageHandler m_previous = nullptr;
    QSemaphore m_held;
    QSemaphore m_release;
};
