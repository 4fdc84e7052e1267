#pragma once

// Collects the "OSC:" diagnostics for the OSC tests; they may come from the listener thread.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

namespace OscLog {

struct Store {
    QMutex lock;
    QStringList lines;
    QtMessageHandler previous = nullptr;
    bool quietOthers = false;
};

inline Store& store()
{
    static Store s;
    return s;
}

inline void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Store& s = store();
    if (text.startsWith(QLatin1String("OSC:"))) {
        QMutexLocker locker(&s.lock);
        s.lines.append(text);
        return;
    }
    if (s.quietOthers && type != QtCriticalMsg && type != QtFatalMsg)
        return;
    if (s.previous)
        s.previous(type, context, text);
}

// quietOthers: drop every other message below critical (the camera manager's own chatter).
inline void install(bool quietOthers = false)
{
    store().quietOthers = quietOthers;
    store().previous = qInstallMessageHandler(capture);
}

inline QStringList lines()
{
    QMutexLocker locker(&store().lock);
    return store().lines;
}

inline void clear()
{
    QMutexLocker locker(&store().lock);
    store().lines.clear();
}

} // namespace OscLog
