// Panel benchmark (not a test): the GUI thread's time per state update of the selected camera,
// with the program's window and every tab it builds, while N stand-in cameras are polled.
//
//   scripts/netns-exec build-bench/bench/panels/bench_panels            # 8 and 32 cameras
//   scripts/netns-exec build-bench/bench/panels/bench_panels --cameras 8 --updates 4000
//
// For each count N it starts N stand-in cameras on 127.0.0.10 and up, each on a thread of its
// own (so the GUI thread's time is the window's), builds the main window as the program does
// (the same constructor, so every tab that exists is there), adds the cameras, waits until
// every one is connected with its state and preset-borne settings read, selects the first one
// and, with the poll running, hands that camera's state update to the window again and again
// (the camera manager's own signal, so every receiver the program wires takes part). It
// reports the time of one such update (median, 90th and 99th percentile, maximum) with the
// state unchanged (what most poll replies bring) and changing (every value-panel control
// moves), with each value tab in front, plus the real updates of the selected camera per poll
// and the GUI thread's CPU time per poll cycle.

#include "app/mainwindow.h"
#include "app/startup.h"
#include "bench/support/measure.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "instrument/insttabs.h"
#include "tests/camera/presets/presetfixture.h"
#include "tests/support/standincamera.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace Bench;

struct Spread {
    double median = 0;
    double p90 = 0;
    double p99 = 0;
    double max = 0;
};

Spread spreadOf(const std::vector<double>& us)
{
    return {percentile(us, 0.5), percentile(us, 0.9), percentile(us, 0.99), percentile(us, 1.0)};
}

// Moves every value the four value tabs show, so that each update changes their controls.
void vary(CameraState& s, int i)
{
    const bool odd = i % 2;
    s.iso = odd ? 1600 : 800;
    s.gain = odd ? 6 : 0;
    s.whiteBalance = odd ? 3200 : 5600;
    s.whiteBalanceTint = odd ? 5 : 0;
    s.shutterSpeed = odd ? 100 : 50;
    s.apertureStop = odd ? 2.8 : 5.6;
    s.focus = odd ? 0.25 : 0.5;
    s.zoomNormalised = odd ? 0.75 : 0.0;
    s.ccLift.red = odd ? 0.2 : 0.0;
    s.ccGain.blue = odd ? 1.5 : 1.0;
    s.ccHue = odd ? 0.1 : 0.0;
    s.ccSaturation = odd ? 1.3 : 1.0;
    for (AudioChannelState& channel : s.audio) {
        channel.gain = odd ? 3.5 : 0.0;
        channel.phantomPower = odd;
    }
    s.timecode = QStringLiteral("10:00:00:%1").arg(i % 25, 2, 10, QLatin1Char('0'));
    s.monitorHdmi.zebra = odd;
    s.programFeedDisplay = odd;
}

int runOne(int cameras, int updates, int pollMs)
{
    std::vector<std::unique_ptr<StandinCameraThread>> standins;
    for (int i = 0; i < cameras; ++i) {
        auto standin = std::make_unique<StandinCameraThread>(QStringLiteral("127.0.0.%1").arg(10 + i));
        if (!standin->isListening()) {
            std::fprintf(stderr, "bench_panels: cannot listen on %s (run it inside scripts/netns-exec)\n",
                         qPrintable(standin->ip()));
            return 2;
        }
        standin->run([](StandinCamera* camera) {
            camera->tuning.logRequests = false;
            camera->setCurrentSettings(samplePreset());
        });
        standins.push_back(std::move(standin));
    }

    MainWindow::Timings quiet;
    quiet.firstScanMs = 3600 * 1000; // no discovery
    quiet.autosaveMs = 3600 * 1000;
    quiet.startupReportMs = 3600 * 1000;
    MainWindow window(nullptr, false, quiet);
    CameraManager* manager = window.cameras();
    manager->setPollInterval(pollMs);
    window.resize(1200, 1000);
    window.show();

    for (int i = 0; i < cameras; ++i)
        manager->addCamera(QStringLiteral("Bench %1").arg(i + 1), standins[size_t(i)]->ip(), i + 1);
    CameraList* list = manager->cameraList();
    const auto ready = [&] {
        for (const Camera& camera : list->allCameras()) {
            const CameraState* state = list->state(camera.id);
            if (camera.status != Connected || !state || !state->presetValuesKnown || state->presetBusy
                || state->supportedFormats.isEmpty())
                return false;
        }
        return true;
    };
    if (!waitUntil(ready, 90000)) {
        std::fprintf(stderr, "bench_panels: not every camera reached a full state\n");
        return 1;
    }
    const QString selected = window.currentCameraId();
    if (selected.isEmpty()) {
        std::fprintf(stderr, "bench_panels: no camera selected\n");
        return 1;
    }
    runFor(pollMs + 2500); // the live subscriptions and the last preset reads settle

    // The real updates of the selected camera, and the GUI thread's load, over whole polls.
    int realUpdates = 0;
    const QMetaObject::Connection counting = QObject::connect(manager, &CameraManager::cameraStateUpdated, &window,
                                                              [&](const QString& id) {
                                                                  if (id == selected)
                                                                      ++realUpdates;
                                                              });
    const int polls = 3;
    const double cpuBefore = threadCpuMs();
    runFor(polls * pollMs);
    const double cpuPerPoll = (threadCpuMs() - cpuBefore) / polls;
    QObject::disconnect(counting);

    auto* tabs = window.findChild<InstTabs*>();
    CameraState* state = list->state(selected);
    const CameraState original = *state;
    std::printf("%3d cameras | selected camera: %.1f state updates per %d ms poll | GUI-thread CPU %.1f ms per "
                "poll (%.1f%%)\n",
                cameras, double(realUpdates) / polls, pollMs, cpuPerPoll, 100.0 * cpuPerPoll / pollMs);
    int tabsMeasured = 0;
    for (int t = 0; tabs && tabs->tabButton(t); ++t) {
        const QString title = tabs->tabButton(t)->text();
        if (!QStringList{"VIDEO", "COLOR", "AUDIO", "SYSTEM"}.contains(title))
            continue;
        tabs->setCurrentIndex(t);
        runFor(100);
        for (const bool changing : {false, true}) {
            std::vector<double> us;
            us.reserve(size_t(updates));
            QElapsedTimer clock;
            for (int i = 0; i < updates; ++i) {
                if (changing)
                    vary(*state, i);
                clock.start();
                Q_EMIT manager->cameraStateUpdated(selected);
                us.push_back(double(clock.nsecsElapsed()) / 1000.0);
                // The poll, the live link and the repaints go on between updates.
                if (i % 20 == 19)
                    QApplication::processEvents();
            }
            *state = original;
            const Spread s = spreadOf(us);
            std::printf("            | %-6s in front, state %-9s | per update: median %7.1f us, p90 %7.1f us, "
                        "p99 %7.1f us, max %8.1f us (%d updates)\n",
                        qPrintable(title.toLower()), changing ? "changing" : "unchanged", s.median, s.p90, s.p99, s.max,
                        updates);
        }
        ++tabsMeasured;
    }
    std::fflush(stdout);
    window.close();
    return tabsMeasured > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the benchmark's window reaches the real home folder.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QFile::encodeName(home.path() + QLatin1Char('/') + QLatin1String(name)));

    QApplication app(argc, argv);
    setUpApplication();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Panel benchmark against stand-in cameras"));
    parser.addHelpOption();
    const QCommandLineOption camerasOption(QStringLiteral("cameras"),
                                           QStringLiteral("Number of cameras (default: run 8 and 32)."),
                                           QStringLiteral("n"));
    const QCommandLineOption updatesOption(QStringLiteral("updates"),
                                           QStringLiteral("State updates timed per tab and kind (2000)."),
                                           QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption pollOption(QStringLiteral("poll-ms"), QStringLiteral("Poll interval (3000)."),
                                        QStringLiteral("ms"), QStringLiteral("3000"));
    parser.addOptions({camerasOption, updatesOption, pollOption});
    parser.process(app);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}); // keep the table clean

    const int updates = std::max(10, parser.value(updatesOption).toInt());
    const int pollMs = std::max(100, parser.value(pollOption).toInt());
    if (parser.isSet(camerasOption))
        return runOne(std::clamp(parser.value(camerasOption).toInt(), 1, 200), updates, pollMs);

    // Each count in a process of its own.
    int failures = 0;
    for (int cameras : {8, 32}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--cameras"), QString::number(cameras), QStringLiteral("--updates"),
                     QString::number(updates), QStringLiteral("--poll-ms"), QString::number(pollMs)});
        child.waitForFinished(-1);
        failures += child.exitCode() != 0 ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}
