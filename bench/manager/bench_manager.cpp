// Camera manager benchmark (not a test).
//
//   scripts/netns-exec build/bench/manager/bench_manager            # 1, 8 and 32 cameras
//   scripts/netns-exec build/bench/manager/bench_manager --cameras 8 --cycles 5
//
// For each count N it starts N stand-in cameras on 127.0.0.10 and up, each on a thread of its
// own (so the GUI thread's CPU time is the manager's), adds them to a CameraManager with the
// system's timings (poll every 3000 ms) and reports:
//   - the time from addCamera to Connected with every GET of the first full fetch answered,
//   - the GUI thread's CPU time per camera per poll cycle once every camera is connected (the
//     median of the measured cycles),
//   - the CPU time of the program's side (every thread but the stand-ins') per polled GET the
//     stand-ins answered over the measured cycles, and the GUI thread's share of it,
//   - the GUI event loop's lateness over as many poll cycles again (apart, so the probe's own
//     wake-ups stay out of the CPU figures): how much later than its 5 ms a repeating timer on
//     the GUI thread fired (99th percentile and maximum),
//   - the process's peak resident memory, and how much of it the stand-ins took before the
//     manager started.
// Without --cameras it runs itself once per count, so each peak is measured on its own.
//
//   scripts/netns-exec build/bench/manager/bench_manager --socket-floor
//
// instead reports, for 1, 8 and 32 cameras (or --cameras N), the CPU time per exchange of bare
// TCP exchanges shaped like the poll's GETs on the same loopback: the least any HTTP client
// can spend per polled GET on this machine (bench/manager/socketfloor.h).

#include "bench/manager/socketfloor.h"
#include "bench/support/measure.h"
#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "tests/camera/presets/presetfixture.h"
#include "tests/support/standincamera.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace Bench;

// The program's side: the whole process less the stand-in cameras' threads.
double programCpuMs(const std::vector<clockid_t>& standinClocks)
{
    double total = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    for (clockid_t clock : standinClocks)
        total -= cpuMs(clock);
    return total;
}

int runOne(int cameras, int cycles, int pollMs)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);

    // Outlive the stand-ins, which count into them from their threads.
    std::atomic<long> polledGets{0};
    const QStringList fetchEndpoints = CameraManager::fullFetchEndpoints();
    std::vector<std::unique_ptr<StandinCameraThread>> standins;
    std::vector<clockid_t> standinClocks;
    for (int i = 0; i < cameras; ++i) {
        auto standin = std::make_unique<StandinCameraThread>(QStringLiteral("127.0.0.%1").arg(10 + i));
        if (!standin->isListening()) {
            std::fprintf(stderr, "bench_manager: cannot listen on %s (run it inside scripts/netns-exec)\n",
                         qPrintable(standin->ip()));
            return 2;
        }
        clockid_t clock{};
        standin->run([&](StandinCamera* camera) {
            camera->setCurrentSettings(samplePreset());
            camera->tuning.logRequests = false; // a long run must not grow the stand-ins' log
            pthread_getcpuclockid(pthread_self(), &clock);
            QObject::connect(camera, &StandinCamera::requestReceived, camera,
                             [&polledGets, &fetchEndpoints](const StandinCamera::Request& request) {
                                 if (request.method == "GET" && fetchEndpoints.contains(request.endpoint))
                                     polledGets.fetch_add(1, std::memory_order_relaxed);
                             });
        });
        standinClocks.push_back(clock);
        standins.push_back(std::move(standin));
    }
    const long standinRss = currentRssKiB();

    CameraManager manager;
    manager.setPollInterval(pollMs);

    // Per address: when it was added, when the first fetch was complete.
    QHash<QString, qint64> added;
    QHash<QString, int> fetched;
    QHash<QString, qint64> ready;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(manager.api(), &CameraApi::getFinished, &manager,
                     [&](const QString& ip, const QString& endpoint, const QJsonObject&) {
                         if (ready.contains(ip) || !fetchEndpoints.contains(endpoint))
                             return;
                         const Camera* camera = manager.cameraList()->cameraByIp(ip);
                         if (camera && camera->status == Connected && ++fetched[ip] >= fetchEndpoints.size())
                             ready.insert(ip, clock.elapsed());
                     });

    for (int i = 0; i < cameras; ++i) {
        const QString ip = standins[size_t(i)]->ip();
        added.insert(ip, clock.elapsed());
        manager.addCamera(QStringLiteral("Bench %1").arg(i + 1), ip, i + 1);
    }
    if (!waitUntil([&] { return ready.size() == cameras; }, 60000)) {
        std::fprintf(stderr, "bench_manager: only %d of %d cameras reached a full state\n", int(ready.size()), cameras);
        return 1;
    }
    std::vector<double> connectMs;
    for (auto it = ready.cbegin(); it != ready.cend(); ++it)
        connectMs.push_back(double(it.value() - added.value(it.key())));
    std::sort(connectMs.begin(), connectMs.end());

    // Steady state: let the preset reads and the live subscriptions finish, then measure
    // whole poll cycles.
    runFor(pollMs + 2500);
    QElapsedTimer wall;
    wall.start();
    std::vector<double> cycleMs;
    double guiCpuMs = 0;
    const long getsBefore = polledGets.load();
    const double programBefore = programCpuMs(standinClocks);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const double cpuBefore = threadCpuMs();
        runFor(pollMs);
        cycleMs.push_back(threadCpuMs() - cpuBefore);
        guiCpuMs += cycleMs.back();
    }
    const double programMs = programCpuMs(standinClocks) - programBefore;
    const double measuredMs = double(wall.elapsed());
    const long gets = polledGets.load() - getsBefore;
    std::sort(cycleMs.begin(), cycleMs.end());
    const double perCameraCycle = cycleMs[cycleMs.size() / 2] / double(cameras);
    const double perGetUs = gets > 0 ? 1000.0 * programMs / double(gets) : 0.0;
    const double guiPerGetUs = gets > 0 ? 1000.0 * guiCpuMs / double(gets) : 0.0;

    // The GUI event loop's lateness: how much later than its 5 ms a repeating timer fires,
    // over as many cycles again (apart, so the probe's own wake-ups stay out of the CPU figures).
    std::vector<double> latenessMs;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, &manager, [&] {
        const double gap = double(tick.nsecsElapsed()) / 1e6;
        tick.restart();
        latenessMs.push_back(std::max(0.0, gap - 5.0));
    });
    tick.start();
    probe.start();
    runFor(cycles * pollMs);
    probe.stop();

    int connected = 0;
    for (const Camera& camera : manager.cameraList()->allCameras())
        connected += camera.status == Connected ? 1 : 0;

    std::printf("%3d cameras | to full state: min %6.1f ms, median %6.1f ms, max %6.1f ms | "
                "GUI-thread CPU %6.2f ms per camera per poll (median of %d cycles of %d ms, %.1f%% of the thread) | "
                "program CPU %6.1f us per polled GET (GUI thread %5.1f us; %ld GETs, %.2f%% of a core) | "
                "GUI loop lateness p99 %5.2f ms, max %6.2f ms | "
                "peak RSS %6.1f MiB (stand-ins before the manager: %6.1f MiB) | %d connected at the end\n",
                cameras, connectMs.front(), connectMs[connectMs.size() / 2], connectMs.back(), perCameraCycle, cycles,
                pollMs, 100.0 * guiCpuMs / measuredMs, perGetUs, guiPerGetUs, gets, 100.0 * programMs / measuredMs,
                percentile(latenessMs, 0.99),
                latenessMs.empty() ? 0.0 : *std::max_element(latenessMs.begin(), latenessMs.end()),
                double(peakRssKiB()) / 1024.0, double(standinRss) / 1024.0, connected);
    std::fflush(stdout);
    return connected == cameras ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Camera manager benchmark against stand-in cameras"));
    parser.addHelpOption();
    const QCommandLineOption camerasOption(QStringLiteral("cameras"),
                                           QStringLiteral("Number of cameras (default: run 1, 8 and 32)."),
                                           QStringLiteral("n"));
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"), QStringLiteral("Poll cycles measured (5)."),
                                          QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption pollOption(QStringLiteral("poll-ms"), QStringLiteral("Poll interval (3000)."),
                                        QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption floorOption(
        QStringLiteral("socket-floor"),
        QStringLiteral("Report the CPU per exchange of bare TCP exchanges shaped like the poll's GETs instead."));
    parser.addOptions({camerasOption, cyclesOption, pollOption, floorOption});
    parser.process(app);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}); // keep the table clean

    if (parser.isSet(floorOption)) {
        const QList<int> counts = parser.isSet(camerasOption)
                                      ? QList<int>{std::clamp(parser.value(camerasOption).toInt(), 1, 200)}
                                      : QList<int>{1, 8, 32};
        for (int cameras : counts) {
            const double us = socketFloorMicroseconds(cameras, 6, 60, 20);
            if (us < 0) {
                std::fprintf(stderr,
                             "bench_manager: cannot listen on 127.0.0.10 and up (run it inside scripts/netns-exec)\n");
                return 2;
            }
            std::printf("%3d cameras | bare-socket floor: %5.1f us of CPU per exchange (6 connections and 60 "
                        "exchanges per camera per burst, one server thread per camera)\n",
                        cameras, us);
        }
        return 0;
    }

    const int cycles = std::max(1, parser.value(cyclesOption).toInt());
    const int pollMs = std::max(100, parser.value(pollOption).toInt());
    if (parser.isSet(camerasOption))
        return runOne(std::clamp(parser.value(camerasOption).toInt(), 1, 200), cycles, pollMs);

    // Each count in a process of its own, so every peak is its own.
    int failures = 0;
    for (int cameras : {1, 8, 32}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--cameras"), QString::number(cameras), QStringLiteral("--cycles"),
                     QString::number(cycles), QStringLiteral("--poll-ms"), QString::number(pollMs)});
        child.waitForFinished(-1);
        failures += child.exitCode() != 0 ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}
