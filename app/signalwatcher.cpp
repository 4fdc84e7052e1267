/*
 * Carries a stop signal from an asynchronous handler into Qt's event loop through a pipe. The
 * constructor opens the pipe and its notifier before it installs the handlers, so a signal
 * arriving at once already has somewhere to go. Handler and object meet in file-scope state,
 * because a handler is given no object pointer.
 */
#include "app/signalwatcher.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

void setDefaultAction(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls here.
void onStopSignal(int signal)
{
    // The flag stays set after the first signal, so SIGINT followed by SIGTERM also counts as a
    // second one.
    if (g_received.exchange(1) != 0) {
        // The second one: its default action, as soon as this handler returns.
        setDefaultAction(signal);
        // Stays pending while this handler runs, because the signal is blocked until it returns.
        raise(signal);
        return;
    }
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    ssize_t written = write(g_pipe[1], &byte, 1);
    (void)written; // a full pipe already holds a stop request
    errno = savedErrno;
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] >= 0) {
        qWarning() << "Signals: already watched by another instance";
        return;
    }
    // Non-blocking at both ends: a full pipe cannot stall the handler, and readPipe's loop ends
    // once the pipe is empty.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "Signals: no pipe for stop signals:" << QString::fromLocal8Bit(std::strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_received.store(0);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal); // one handler at a time, on whichever thread
    action.sa_flags = SA_RESTART;
    m_watching = true;
    for (int signal : kStopSignals) {
        if (sigaction(signal, &action, nullptr) != 0) {
            qWarning() << "Signals: cannot handle" << signalName(signal) << ":"
                       << QString::fromLocal8Bit(std::strerror(errno));
            m_watching = false;
        }
    }
}

SignalWatcher::~SignalWatcher()
{
    // A refused second instance has no notifier and must leave the first one's handlers and pipe
    // alone.
    if (!m_notifier)
        return;
    // Handlers go before the pipe closes, or a late signal could write to a reused descriptor
    // number.
    for (int signal : kStopSignals)
        setDefaultAction(signal);
    delete m_notifier;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

QString SignalWatcher::signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

void SignalWatcher::readPipe()
{
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT stopRequested(int(byte));
}
