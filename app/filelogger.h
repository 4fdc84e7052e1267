#pragma once

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTextStream>

#include <atomic>

// The process-wide diagnostic log: one file per day of a session's start, every line
// flushed at once, rotated into one ".1" copy when it grows past 20 MiB.
// write() may be called from any thread.
class FileLogger : public QObject
{
    Q_OBJECT
public:
    static FileLogger* instance();

    // The folder the daily files live in; nothing is created.
    static QString logFolder();
    // Today's file name in logFolder(); nothing is created.
    static QString todaysLogFilePath();

    // The path of the open file, or today's path (creating its folder) before open().
    QString logFilePath();
    // The path open() stored, else today's path, without touching the disk.
    QString knownLogFilePath() const;

    bool open();
    void close();
    bool isOpen() const;

    // Returns false only when the line could not go to a file because none is open, so that
    // the caller can hand it elsewhere. A DEBUG line while not verbose, and a line logged from
    // inside write() on the same thread, are dropped and count as handled.
    bool write(const QString& level, const QString& message);

    // DEBUG lines are written only while set; read on any thread without the mutex.
    std::atomic<bool> verbose{false};

    static constexpr qint64 RotateAboveBytes = 20 * 1024 * 1024;
    static constexpr int SizeCheckEveryLines = 200;

Q_SIGNALS:
    void logged(const QString& level, const QString& message);

private:
    FileLogger();
    bool openFile();

    QFile file;
    QTextStream stream;
    mutable QMutex mutex; // serialises write() and close()
    QString path;         // fixed for the session once open() stored it
    int lineCount = 0;    // lines written since the last size check
    std::atomic<bool> m_open{false};
};
