#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a service manager, Ctrl-C in a terminal, the end of the
// desktop session) into stopRequested on the GUI thread, so the program can stop the way
// closing its window does. The handler does no work: it writes the signal number into a
// pipe that a QSocketNotifier reads. A second of these signals ends the process at once, by
// that signal's default action, whatever the first one is still doing. One instance per
// process, made and destroyed on the GUI thread; destroying it restores the default actions.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // False when the pipe or a handler could not be set up; the signals then keep their
    // default actions.
    bool isWatching() const { return m_watching; }

    // "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
    static QString signalName(int signal);

Q_SIGNALS:
    void stopRequested(int signal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    bool m_watching = false;
};
