#pragma once

// What the benchmark programs measure with and wait with: CPU clocks, /proc figures, memory,
// percentiles, and waits that keep the event loop running. Header-only; the waits run on the
// calling thread's event loop, the rest may be called from any thread.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace Bench {

// Runs the event loop (sleeping while there is nothing to do) for that long.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs, int stepMs = 5)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        runFor(stepMs);
    }
    return true;
}

// The nearest-rank percentile (p from 0 to 1): the smallest value that at least p of all are at or below.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(p * double(values.size()));
    const std::size_t at = rank < 1 ? 0 : std::min(values.size() - 1, std::size_t(rank) - 1);
    return values[at];
}

inline double cpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

inline double threadCpuMs()
{
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

inline long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline long currentRssKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// User and system CPU seconds from a /proc ".../stat" file (a process's or one thread's), in clock ticks.
inline double statCpuSeconds(const QString& statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the parenthesised name; utime and stime are the 14th and 15th of the line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of a process's threads by thread name (a QThread's thread takes its object name,
// else its class name); `process` is a pid or "self".
inline QMap<QByteArray, double> threadsCpuSecondsByName(const QString& process = QStringLiteral("self"))
{
    QMap<QByteArray, double> byName;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(process));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            byName[comm.readAll().trimmed()] += statCpuSeconds(tasks.filePath(tid + QStringLiteral("/stat")));
    }
    return byName;
}

// The namespace's UDP counters: datagrams handed to sockets, and dropped for a full receive buffer.
struct UdpCounters {
    qint64 received = 0;
    qint64 dropped = 0;
};

inline UdpCounters udpCounters()
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> names;
    for (const QByteArray& line : snmp.readAll().split('\n')) {
        if (!line.startsWith("Udp: "))
            continue;
        const QList<QByteArray> fields = line.mid(5).split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        UdpCounters counters;
        for (qsizetype i = 0; i < std::min(names.size(), fields.size()); ++i) {
            if (names.at(i) == "InDatagrams")
                counters.received = fields.at(i).toLongLong();
            else if (names.at(i) == "RcvbufErrors")
                counters.dropped = fields.at(i).toLongLong();
        }
        return counters;
    }
    return {};
}

} // namespace Bench
