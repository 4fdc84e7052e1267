#pragma once

// liblo's oscsend as the desk that sends one OSC message to the program on loopback. Test thread
// only; waits for the tool to end.

#include <QProcess>
#include <QString>
#include <QStringList>

// message: the address, then the type tags and the values as oscsend takes them.
inline bool oscsend(int port, const QStringList& message)
{
    QProcess process;
    process.start(QStringLiteral("oscsend"), QStringList{"127.0.0.1", QString::number(port)} + message);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
