/*
 * Writes time-stamped log lines to a daily file and passes each one on through the logged()
 * signal. open() fixes the path and starts the session, write() appends and now and then checks
 * the size, and close() ends the session. The mutex guards the file, stream, path and line count,
 * while a per-thread flag drops lines logged from within a write.
 */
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
    // A relative XDG_STATE_HOME is treated as unset; the log's place would otherwise depend on the
    // working directory.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/KevraControl");
#endif
}

QString FileLogger::todaysLogFilePath()
{
    return logFolder()
           + QStringLiteral("/kevra-%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

QString FileLogger::logFilePath()
{
    {
        QMutexLocker lock(&mutex);
        if (!path.isEmpty())
            return path;
    }
    QDir().mkpath(logFolder());
    return todaysLogFilePath();
}

QString FileLogger::knownLogFilePath() const
{
    QMutexLocker lock(&mutex);
    return path.isEmpty() ? todaysLogFilePath() : path;
}

bool FileLogger::isOpen() const
{
    return m_open.load();
}

bool FileLogger::openFile()
{
    // The caller must hold the mutex and have set path. Append mode lets a second session on the
    // same day continue the file.
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    stream.setDevice(&file);
    return true;
}

bool FileLogger::open()
{
    if (isOpen())
        return true;
    // Called before the lock is taken, because logFilePath() locks the same non-recursive mutex.
    // The write() below stands outside the block for the same reason.
    const QString todays = logFilePath();
    {
        QMutexLocker lock(&mutex);
        WriteGuard guard;
        path = todays;
        if (!openFile())
            return false;
        lineCount = 0;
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
    QMutexLocker lock(&mutex);
    WriteGuard guard;
    stream.flush();
    stream.setDevice(nullptr);
    file.close();
    m_open = false;
}

bool FileLogger::write(const QString& level, const QString& message)
{
    if (level == QLatin1String("DEBUG") && !verbose.load())
        return true;
    if (t_inWrite)
        return true;

    QMutexLocker lock(&mutex);
    WriteGuard guard;
    const QString stamp = QDateTime::currentDateTime().toString(TimeFormat);
    const bool toFile = m_open.load();
    if (toFile) {
        stream << stamp << ' ' << level << ' ' << message << '\n';
        stream.flush();
        // Asking for the size on each line would be wasteful, so it is done every 200 lines; the
        // file can therefore pass the limit by up to that many lines before it is rotated.
        if (++lineCount >= SizeCheckEveryLines) {
            lineCount = 0;
            if (QFileInfo(path).size() > RotateAboveBytes) {
                stream.setDevice(nullptr);
                file.close();
                const QString copy = path + QStringLiteral(".1");
                // QFile::rename does not overwrite, so the older copy has to go first.
                QFile::remove(copy);
                QFile::rename(path, copy);
                if (openFile()) {
                    stream << stamp << " INFO === log rotated (previous in " << copy << ") ===\n";
                    stream.flush();
                } else {
                    // Later calls then return false, which tells callers to put their lines
                    // elsewhere.
                    m_open = false;
                }
            }
        }
    }
    Q_EMIT logged(level, message);
    return toFile;
}
