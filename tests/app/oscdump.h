#pragma once

// liblo's oscdump as the desk that receives the OSC output, its lines read as they arrive.

#include "control/osc/oscsender.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class OscDump
{
public:
    explicit OscDump(int port)
    {
        m_process.setProgram(QStringLiteral("oscdump"));
        m_process.setArguments({QStringLiteral("-L"), QString::number(port)});
        m_process.start();
    }
    ~OscDump()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    OscDump(const OscDump&) = delete;
    OscDump& operator=(const OscDump&) = delete;

    bool started() { return m_process.waitForStarted(3000); }

    // oscdump gives no sign of being ready: probe through the enabled sender until one echoes.
    bool listening(OscSender& sender)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            sender.sendInt(QStringLiteral("/probe"), 1);
            m_process.waitForReadyRead(100);
            m_buffer += QString::fromUtf8(m_process.readAllStandardOutput());
            if (m_buffer.contains(QLatin1String("/probe")))
                return true;
        }
        return false;
    }

    // Messages without oscdump's time stamp ("/address types values"), probes left out.
    QStringList messages()
    {
        m_buffer += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList lines;
        for (const QString& line : m_buffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString message = line.section(QLatin1Char(' '), 1);
            if (!message.startsWith(QLatin1String("/probe ")))
                lines << message;
        }
        return lines;
    }

    // The messages under "/camera/<index>/".
    int countFor(int cameraIndex)
    {
        return messages().filter(QRegularExpression(QStringLiteral("^/camera/%1/").arg(cameraIndex))).size();
    }

private:
    QProcess m_process;
    QString m_buffer;
};
