#pragma once

#include <QObject>
#include <QString>

class QProcess;

// Browses one mDNS service type in the "local." domain through the platform's command-line
// browser, run as a child process: "dns-sd -B" where it is installed, otherwise avahi's
// "avahi-browse" in its parsable form. Reports each instance the browser announces as added.
class ServiceBrowser : public QObject
{
    Q_OBJECT
public:
    enum class Tool { None, DnsSd, AvahiBrowse };

    explicit ServiceBrowser(const QString& serviceType, QObject* parent = nullptr);
    ~ServiceBrowser() override;

    // The browser found on PATH now.
    static Tool availableTool();

    // Starts browsing; false, with nothing started, when no browser is installed.
    bool start();
    // Kills the browse and waits at most waitMs for it to end; nothing is reported afterwards.
    void stop(int waitMs);
    bool isRunning() const { return m_process != nullptr; }
    QString serviceType() const { return m_serviceType; }

    // The instance name that one output line of the tool announces as added, or an empty text.
    static QString addedInstance(Tool tool, const QString& line, const QString& serviceType);

Q_SIGNALS:
    void serviceAdded(const QString& instanceName);

private:
    void onReadyRead();

    QString m_serviceType;
    Tool m_tool = Tool::None;
    QProcess* m_process = nullptr;
};
