/*
 * Sends Qt messages to the log file under a level word, and hands a message to the previously
 * installed handler when the file does not take it.
 */
#include "app/messagehandler.h"

#include "app/filelogger.h"

#include <atomic>

namespace {
std::atomic<QtMessageHandler> g_previous{nullptr};
}

QString logLevelFor(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("DEBUG");
    case QtInfoMsg: return QStringLiteral("INFO");
    case QtWarningMsg: return QStringLiteral("WARN");
    case QtCriticalMsg:
    case QtFatalMsg: return QStringLiteral("ERROR");
    }
    return QString();
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString level = logLevelFor(type);
    // An empty level marks a type that is not logged; it is dropped before either output.
    if (level.isEmpty())
        return;
    if (FileLogger::instance()->write(level, message))
        return;
    // No log file: the previous handler (standard error) gets it, DEBUG still gated.
    if (type == QtDebugMsg && !FileLogger::instance()->verbose.load())
        return;
    if (QtMessageHandler previous = g_previous.load())
        previous(type, context, message);
}

void installMessageHandler()
{
    QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    // A second install gets messageHandler itself back; storing that would make the fall-back call
    // itself without end.
    if (previous != messageHandler)
        g_previous = previous;
}

bool wantsVerboseLogging(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--verbose"), Qt::CaseSensitive);
}
