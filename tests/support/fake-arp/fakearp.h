#pragma once

// Puts the stand-in "arp" (the script next to this file) first on PATH for as long as the
// object lives, with a table and a call log of its own in a temporary folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

class FakeArp
{
public:
    FakeArp() : m_oldPath(qgetenv("PATH"))
    {
        const QString source = qEnvironmentVariable("KEVRA_SOURCE_DIR");
        m_folder = source + QStringLiteral("/tests/support/fake-arp");
        m_ok = !source.isEmpty() && QFileInfo(m_folder + QStringLiteral("/arp")).isExecutable() && m_dir.isValid();
        usePathFirst(m_folder);
        qputenv("KEVRA_FAKE_ARP_TABLE", QFile::encodeName(tablePath()));
        qputenv("KEVRA_FAKE_ARP_LOG", QFile::encodeName(logPath()));
        qunsetenv("KEVRA_FAKE_ARP_HANG");
        setTable(QString());
    }

    ~FakeArp()
    {
        qputenv("PATH", m_oldPath);
        qunsetenv("KEVRA_FAKE_ARP_TABLE");
        qunsetenv("KEVRA_FAKE_ARP_LOG");
        qunsetenv("KEVRA_FAKE_ARP_HANG");
    }

    FakeArp(const FakeArp&) = delete;
    FakeArp& operator=(const FakeArp&) = delete;

    bool ok() const { return m_ok; }
    QString folder() const { return m_folder; }
    QString scratch() const { return m_dir.path(); }

    // Puts another folder first on PATH instead (for example one holding a broken "arp").
    void usePathFirst(const QString& folder) { qputenv("PATH", QFile::encodeName(folder) + ':' + m_oldPath); }

    // Puts an "arp" first on PATH that cannot be started (its interpreter does not exist).
    bool useBrokenArp()
    {
        const QString broken = m_dir.filePath(QStringLiteral("broken"));
        QFile script(broken + QStringLiteral("/arp"));
        if (!QDir().mkpath(broken) || !script.open(QIODevice::WriteOnly))
            return false;
        script.write("#!/nonexistent/interpreter\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        usePathFirst(broken);
        return true;
    }

    // The whole table as "arp -an" prints it.
    void setTable(const QString& text) { write(tablePath(), text.toUtf8()); }
    // One entry in the Linux line shape.
    void add(const QString& ip, const QString& mac)
    {
        append(tablePath(), QStringLiteral("? (%1) at %2 [ether] on lo\n").arg(ip, mac).toUtf8());
    }
    // The next calls sleep that long and print nothing (0: answer again).
    void setHang(int seconds)
    {
        if (seconds > 0)
            qputenv("KEVRA_FAKE_ARP_HANG", QByteArray::number(seconds));
        else
            qunsetenv("KEVRA_FAKE_ARP_HANG");
    }

    // The arguments of every call so far, one line per call.
    QStringList calls() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void clearCalls() { write(logPath(), QByteArray()); }

private:
    QString tablePath() const { return m_dir.filePath(QStringLiteral("table.txt")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("calls.txt")); }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
    static void append(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(bytes);
    }

    QByteArray m_oldPath;
    QString m_folder;
    QTemporaryDir m_dir;
    bool m_ok = false;
};
