/*
 * Finds instances of one mDNS service type by launching a command-line browser and parsing its
 * standard output. start() picks the tool, remembers it in m_tool and connects onReadyRead(),
 * which hands complete lines to addedInstance() and emits serviceAdded() for a non-empty name. The
 * parser has to match the launched tool, which is why m_tool is kept. m_process doubles as the
 * running flag: stop() clears it, and both start() and the destructor go through stop() first.
 */
#include "camera/servicebrowser.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString DnsSdProgram = QStringLiteral("dns-sd");
const QString AvahiProgram = QStringLiteral("avahi-browse");

// A dns-sd browse line: "12:00:00.123  Add  3  4 local.  _http._tcp.  Instance Name".
// Only "Add" in the add/remove column counts; the name follows the service type.
QString dnsSdInstance(const QString& line, const QString& serviceType)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList columns = line.split(whitespace, Qt::SkipEmptyParts);
    if (columns.size() < 2 || columns.at(1) != QLatin1String("Add"))
        return {};
    const QString marker = serviceType + QLatin1Char('.');
    // The name is cut from the raw line, not rebuilt from the columns, so runs of spaces inside it
    // survive. With type "_http._tcp" the marker is "_http._tcp." and the sample line yields
    // "Instance Name".
    const qsizetype at = line.indexOf(marker);
    if (at < 0)
        return {};
    return line.mid(at + marker.size()).trimmed();
}

// avahi escapes a label's dots and backslashes as "\." and "\\", and every other byte outside
// letters, digits, '-' and '_' as "\DDD" in decimal.
QString unescapeAvahiLabel(const QString& label)
{
    // Works on UTF-8 bytes because one letter may be spread over several escapes: "\195\164"
    // becomes the two bytes of "ä", which only decode together.
    const QByteArray in = label.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '\\' || i + 1 >= in.size()) {
            out.append(c);
            continue;
        }
        const auto isDigit = [&](qsizetype k) { return k < in.size() && in.at(k) >= '0' && in.at(k) <= '9'; };
        if (isDigit(i + 1) && isDigit(i + 2) && isDigit(i + 3)) {
            const int value = (in.at(i + 1) - '0') * 100 + (in.at(i + 2) - '0') * 10 + (in.at(i + 3) - '0');
            // "\032" gives 0 + 30 + 2 = 32, a space. No byte exceeds 255, so for a larger number
            // only the backslash is dropped and the digits stay as text.
            if (value <= 255) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(in.at(i + 1));
        ++i;
    }
    return QString::fromUtf8(out);
}

// An avahi-browse --parsable line: "+;eth0;IPv4;Studio\032Camera;_blackmagic._tcp;local".
QString avahiInstance(const QString& line, const QString& serviceType)
{
    const QStringList fields = line.split(QLatin1Char(';'));
    if (fields.size() < 6 || fields.at(0) != QLatin1String("+") || fields.at(4) != serviceType)
        return {};
    return unescapeAvahiLabel(fields.at(3)).trimmed();
}

} // namespace

ServiceBrowser::ServiceBrowser(const QString& serviceType, QObject* parent)
    : QObject(parent), m_serviceType(serviceType)
{
}

ServiceBrowser::~ServiceBrowser()
{
    stop(1000);
}

ServiceBrowser::Tool ServiceBrowser::availableTool()
{
    if (!QStandardPaths::findExecutable(DnsSdProgram).isEmpty())
        return Tool::DnsSd;
    if (!QStandardPaths::findExecutable(AvahiProgram).isEmpty())
        return Tool::AvahiBrowse;
    return Tool::None;
}

bool ServiceBrowser::start()
{
    stop(1000);
    m_tool = availableTool();
    QString program;
    QStringList arguments;
    switch (m_tool) {
    case Tool::DnsSd:
        program = QStandardPaths::findExecutable(DnsSdProgram);
        arguments = {QStringLiteral("-B"), m_serviceType, QStringLiteral("local.")};
        break;
    case Tool::AvahiBrowse:
        program = QStandardPaths::findExecutable(AvahiProgram);
        // --no-db-lookup keeps the type field as the raw service type; with a descriptive name
        // there, the comparison in avahiInstance() would reject the line.
        arguments = {QStringLiteral("--parsable"), QStringLiteral("--no-db-lookup"), QStringLiteral("--domain=local"),
                     m_serviceType};
        break;
    case Tool::None: return false;
    }
    m_process = new QProcess(this);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ServiceBrowser::onReadyRead);
    m_process->start(program, arguments, QIODevice::ReadOnly);
    return true;
}

void ServiceBrowser::stop(int waitMs)
{
    if (!m_process)
        return;
    // Disconnected before the kill, because waitForFinished() can still take in output and would
    // otherwise call onReadyRead() during the stop.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(waitMs);
    }
    // Later: stop() may run inside the process's own readyRead.
    m_process->deleteLater();
    m_process = nullptr;
}

void ServiceBrowser::onReadyRead()
{
    // The process may be stopped from a slot connected to serviceAdded.
    while (m_process && m_process->canReadLine()) {
        // canReadLine() leaves a half-received line in the buffer until its end arrives. Repeats
        // are not filtered, so an instance printed for two interfaces is reported twice.
        const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
        const QString name = addedInstance(m_tool, line, m_serviceType);
        if (!name.isEmpty())
            Q_EMIT serviceAdded(name);
    }
}

QString ServiceBrowser::addedInstance(Tool tool, const QString& line, const QString& serviceType)
{
    switch (tool) {
    case Tool::DnsSd: return dnsSdInstance(line, serviceType);
    case Tool::AvahiBrowse: return avahiInstance(line, serviceType);
    case Tool::None: break;
    }
    return {};
}
