#include "app/filelogger.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// Set while this thread is inside write(): Qt may log from the file operations below, and
// a receiver of logged() may log too; such lines are dropped instead of deadlocking.
thread_local bool t_inWrite = false;

struct WriteGuard {
    WriteGuard() { t_inWrite = true; }
    ~WriteGuard() { t_inWrite = false; }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
};

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

} // namespace

FileLogger::FileLogger() = default;

FileLogger* FileLogger::instance()
{
    // Never deleted: threads may still log while the process exits.
    static FileLogger* const logger = new FileLogger;
    return logger;
}

QString FileLogger::logFolder()
{
#ifdef Q_OS_MACOS
    return QDir::homePath() + QStringLiteral("/Library/Logs/KevraControl");
#else
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/KevraControl");
#endif
}

QString FileLogger::todaysLogFilePath()
{
    return logFolder() + QStringLiteral("/kevra-%1.log")
                             .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

QString FileLogger::logFilePath()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_path.isEmpty())
            return m_path;
    }
    QDir().mkpath(logFolder());
    return todaysLogFilePath();
}

QString FileLogger::knownLogFilePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_path.isEmpty() ? todaysLogFilePath() : m_path;
}

bool FileLogger::isOpen() const
{
    return m_open.load();
}

bool FileLogger::openFile()
{
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    m_stream.setDevice(&m_file);
    return true;
}

bool FileLogger::open()
{
    if (isOpen())
        return true;
    const QString path = logFilePath();
    {
        QMutexLocker lock(&m_mutex);
        WriteGuard guard;
        m_path = path;
        if (!openFile())
            return false;
        m_lineCount = 0;
        m_open = true;
    }
    write(QStringLiteral("INFO"), QStringLiteral("=== Kevra Control session started ==="));
    return true;
}

void FileLogger::close()
{
    if (!isOpen())
        return;
    write(QStringLiteral("INFO"), QStringLiteral("=== Kevra Control session ended ==="));
    QMutexLocker lock(&m_mutex);
    WriteGuard guard;
    m_stream.flush();
    m_stream.setDevice(nullptr);
    m_file.close();
    m_open = false;
}

bool FileLogger::write(const QString& level, const QString& message)
{
    if (level == QLatin1String("DEBUG") && !verbose.load())
        return true;
    if (t_inWrite)
        return true;

    QMutexLocker lock(&m_mutex);
    WriteGuard guard;
    const QString stamp = QDateTime::currentDateTime().toString(TimeFormat);
    const bool toFile = m_open.load();
    if (toFile) {
        m_stream << stamp << ' ' << level << ' ' << message << '\n';
        m_stream.flush();
        if (++m_lineCount >= SizeCheckEveryLines) {
            m_lineCount = 0;
            if (QFileInfo(m_path).size() > RotateAboveBytes) {
                m_stream.setDevice(nullptr);
                m_file.close();
                const QString copy = m_path + QStringLiteral(".1");
                QFile::remove(copy);
                QFile::rename(m_path, copy);
                if (openFile()) {
                    m_stream << stamp << " INFO === log rotated (previous in " << copy << ") ===\n";
                    m_stream.flush();
                } else {
                    m_open = false;
                }
            }
        }
    }
    Q_EMIT logged(level, message);
    return toFile;
}
