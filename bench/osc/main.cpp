// OSC fader storm: the real listener, bridge and camera manager driving stand-in cameras over
// loopback. Run inside scripts/netns-exec (the cameras listen on 127.0.0.2... port 80).
//
// Reports the handler's parse rate, the listener's delivery rate at saturation, and for the
// storm: OSC-to-PUT latency at the cameras (median, 99th percentile), PUTs per camera per
// second, whether every fader's last value reached its camera, the CPU time of the program's
// side (every thread but the stand-in cameras' and the sender's) per PUT, and memory.

#include "bench/osc/faders.h"
#include "bench/support/measure.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "control/osc/oscbridge.h"
#include "control/osc/osclistener.h"
#include "tests/support/standincamera.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <ip/IpEndpointName.h>
#include <ip/UdpSocket.h>
#include <osc/OscOutboundPacketStream.h>

namespace {

using namespace Bench;
using Clock = std::chrono::steady_clock;

// The listener under test is set to this UDP port, and both sender threads aim at it on 127.0.0.1.
constexpr int kPort = 58000;

// Send times are taken on the sender thread and subtracted on the camera and GUI threads; the
// steady clock is common to them and does not jump when the wall clock is set.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// User and system time of the whole process, all threads together. The storm takes the difference
// of two readings and then subtracts the threads that are not the program's.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Encodes one OSC message with a single float argument. The buffer is scratch space that must hold
// the whole packet; the returned array owns a copy, so callers can reuse the same buffer for the
// next message.
QByteArray message(char* buffer, std::size_t size, const QByteArray& address, float value)
{
    osc::OutboundPacketStream stream(buffer, size);
    stream << osc::BeginMessage(address.constData()) << value << osc::EndMessage;
    return QByteArray(stream.Data(), int(stream.Size()));
}

// What the cameras see of the storm, written on their threads.
struct Observed {
    // The vectors get their final size here because atomics cannot be moved by a later resize.
    // Sequences run from 1 to steps, hence the extra entry per fader; the one for 0 stays unused.
    // Entries start at zero, which in sentAt means that nothing was sent yet.
    Observed(int cameraCount, int faderCount, int steps)
        : sentAt(std::size_t(cameraCount * faderCount * (steps + 1)))
        , lastValue(std::size_t(cameraCount * faderCount))
        , puts(std::size_t(cameraCount))
        , faders(faderCount)
        , perFader(steps)
    {
    }
    // Flattens camera, fader and sequence into one index. With 8 faders and 5000 steps, slot(1, 2,
    // 3) is (1 * 8 + 2) * 5001 + 3 = 50013. The caller keeps k within 0 to perFader.
    std::size_t slot(int camera, int fader, int k) const
    {
        return (std::size_t(camera) * std::size_t(faders) + std::size_t(fader)) * std::size_t(perFader + 1)
               + std::size_t(k);
    }
    std::vector<std::atomic<qint64>> sentAt; // per camera, fader and sequence: send time in ns
    std::vector<std::atomic<int>> lastValue; // per camera and fader: the newest sequence seen
    std::vector<std::atomic<int>> puts;      // per camera
    // Guards latenciesMs, to which the threads of several cameras append.
    std::mutex latencyLock;
    std::vector<double> latenciesMs;
    // PUTs that matched a fader's endpoint and key but carried a value outside the storm's
    // sequence numbers.
    std::atomic<int> unmatched{0};
    int faders;
    int perFader;
};

} // namespace

// Runs the four measurements in order in one process, with this thread as the GUI thread. Its
// event loop turns only inside runFor and waitUntil, so queued deliveries and flushes happen
// there. Each part lets its own traffic settle before the next begins. The exit status is 1 when
// the setup fails, 2 when a fader's last value did not arrive, and 0 otherwise.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("OSC fader storm through listener, bridge and camera manager"));
    parser.addHelpOption();
    QCommandLineOption camerasOption(QStringLiteral("cameras"), QStringLiteral("Stand-in cameras (1-8)."),
                                     QStringLiteral("n"), QStringLiteral("8"));
    QCommandLineOption fadersOption(QStringLiteral("faders"), QStringLiteral("Faders per camera (1-8)."),
                                    QStringLiteral("n"), QStringLiteral("8"));
    QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Messages per second per fader."),
                                  QStringLiteral("n"), QStringLiteral("1000"));
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Length of the storm."),
                                     QStringLiteral("s"), QStringLiteral("5"));
    QCommandLineOption pollOption(QStringLiteral("poll-ms"), QStringLiteral("The camera manager's poll interval."),
                                  QStringLiteral("ms"), QStringLiteral("3000"));
    parser.addOptions({camerasOption, fadersOption, rateOption, secondsOption, pollOption});
    parser.process(app);
    // Text that is not a number converts to 0 and is raised to the lower bound, so a mistyped
    // count runs with 1.
    const int cameraCount = std::clamp(parser.value(camerasOption).toInt(), 1, 8);
    const int faderCount = std::clamp(parser.value(fadersOption).toInt(), 1, kMaxFaders);
    const int rate = std::clamp(parser.value(rateOption).toInt(), 1, 100000);
    const int seconds = std::clamp(parser.value(secondsOption).toInt(), 1, 600);

    // Nothing the manager writes lands in the real home folder.
    QTemporaryDir home;
    // The environment is changed before the manager is created, so that paths it looks up already
    // point into the temporary folder, which is deleted when main returns.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/share")));
    QStandardPaths::setTestModeEnabled(true);
    // Debug, info and warning messages are dropped, so logging does not mix with the report.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    // 1. The packet handler alone.
    {
        // This listener is not started; it only serves as the handler's target, so the figure
        // contains no socket or thread switch.
        OscListener idle;
        OscHandler handler(&idle);
        char buffer[256];
        const QByteArray datagram = message(buffer, sizeof buffer, "/camera/1/zoom", 0.5f);
        const IpEndpointName from;
        QElapsedTimer clock;
        clock.start();
        qint64 parsed = 0;
        // The clock is read once per 1000 packets to keep its cost out of the rate. The last batch
        // may run past the second, which is why the result divides by the real elapsed time:
        // 2000000 packets in 1004 ms give about 1992032 per second.
        while (clock.elapsed() < 1000) {
            for (int i = 0; i < 1000; ++i)
                handler.ProcessPacket(datagram.constData(), int(datagram.size()), from);
            parsed += 1000;
            // Every receiver: only then does Qt drop delivered events from the thread's list,
            // which would otherwise grow by a million entries and be touched page by page later.
            QCoreApplication::sendPostedEvents();
        }
        std::printf("handler: %.0f datagrams parsed per second (one float message each)\n",
                    double(parsed) * 1000.0 / double(clock.elapsed()));
    }

    // 2. Cameras, manager, listener and bridge.
    std::vector<std::unique_ptr<StandinCameraThread>> cameras;
    for (int i = 0; i < cameraCount; ++i) {
        // Camera i listens on 127.0.0.(i + 2), while its number in OSC addresses and messages is i
        // + 1: the first is camera 1 on 127.0.0.2.
        cameras.push_back(std::make_unique<StandinCameraThread>(QStringLiteral("127.0.0.%1").arg(i + 2)));
        if (!cameras.back()->isListening()) {
            std::fprintf(stderr, "stand-in camera %d could not listen (run inside scripts/netns-exec)\n", i + 1);
            return 1;
        }
    }
    CameraManager manager;
    // Intervals below 100 ms are raised to 100, as is text that is not a number.
    manager.setPollInterval(std::max(100, parser.value(pollOption).toInt()));
    OscBridge bridge(&manager);
    OscListener listener;
    QObject::connect(&listener, &OscListener::messageReceived, &bridge, &OscBridge::onOscMessage);
    std::atomic<qint64> delivered{0};
    // Counts deliveries in the GUI thread's event loop rather than packets read from the socket,
    // because app is the receiving context.
    QObject::connect(&listener, &OscListener::messageReceived, &app, [&] { delivered.fetch_add(1); });
    listener.setPort(kPort);
    bool listening = false;
    // Connected before start, so the signal cannot be missed. The flag can be a plain bool because
    // the slot runs on the GUI thread, inside waitUntil below.
    QObject::connect(&listener, &OscListener::started, &app, [&] { listening = true; });
    listener.start();
    for (int i = 0; i < cameraCount; ++i)
        manager.addCamera(QStringLiteral("Camera %1").arg(i + 1), cameras[std::size_t(i)]->ip(), i + 1);
    const bool ready = waitUntil(
        [&] {
            if (!listening)
                return false;
            // A camera counts as ready once it is connected, has no preset work under way and its
            // preset values are either known or have failed. Measuring earlier would mix the
            // start-up requests with the fader traffic.
            for (const Camera& camera : manager.cameraList()->allCameras()) {
                const CameraState* state = manager.cameraList()->state(camera.id);
                if (camera.status != Connected || !state || state->presetBusy
                    || !(state->presetValuesKnown || state->presetFailed))
                    return false;
            }
            return true;
        },
        20000);
    if (!ready) {
        std::fprintf(stderr, "cameras did not connect\n");
        return 1;
    }
    runFor(500); // the first full fetches settle

    // The bridge alone on the GUI thread: the storm's addresses, one float each, without the
    // event loop, so nothing is flushed until it ends (the pending table holds one command per
    // fader meanwhile).
    {
        // Addresses and arguments are built beforehand, so the timed loop holds little besides the
        // bridge call itself.
        std::vector<std::pair<QString, QVariantList>> messages;
        for (int c = 1; c <= cameraCount; ++c)
            for (int f = 0; f < faderCount; ++f)
                messages.emplace_back(QStringLiteral("/camera/%1/%2").arg(c).arg(QLatin1String(kFaders[f].path)),
                                      QVariantList{0.25});
        QElapsedTimer clock;
        clock.start();
        qint64 handled = 0;
        while (clock.elapsed() < 1000) {
            for (int i = 0; i < 1000; ++i) {
                // Walks round the list, so successive messages go to different faders; with 64
                // entries, message 64 is back at the first one.
                const auto& m = messages[std::size_t(handled++ % qint64(messages.size()))];
                bridge.onOscMessage(m.first, m.second);
            }
        }
        std::printf("bridge: %.0f messages per second through onOscMessage (preset check, table lookup, targets, "
                    "pending table)\n",
                    double(handled) * 1000.0 / double(clock.elapsed()));
        // Turns the event loop again, so the commands left pending by the loop above can go out
        // before the next part.
        runFor(500);
    }

    const IpEndpointName target(IpEndpointName(127, 0, 0, 1, kPort));

    // Every PUT any camera receives, so that the storm starts only once the writes of the
    // saturation run have all arrived.
    std::atomic<qint64> putsArrived{0};
    for (auto& camera : cameras) {
        QObject::connect(
            camera->camera(), &StandinCamera::requestReceived, camera->camera(),
            [&putsArrived](const StandinCamera::Request& request) {
                if (request.method == "PUT")
                    putsArrived.fetch_add(1);
            },
            Qt::DirectConnection);
    }
    // Turns the event loop until the PUT count stays the same over a 300 ms slice, or 60 s have
    // passed. Counts of 120, 150 and 150 end it after two slices. The returned milliseconds
    // include the last, quiet slice.
    auto waitForQuiet = [&putsArrived] {
        QElapsedTimer clock;
        clock.start();
        // No count can be -1, so at least one slice is run.
        qint64 seen = -1;
        while (seen != putsArrived.load() && clock.elapsed() < 60000) {
            seen = putsArrived.load();
            runFor(300);
        }
        return clock.elapsed();
    };

    // 3. Saturation: one sender as fast as it can for two seconds.
    {
        std::atomic<bool> stop{false};
        std::atomic<qint64> sent{0};
        const qint64 before = delivered.load();
        std::thread sender([&] {
            UdpTransmitSocket socket(target);
            char buffer[256];
            // Encoded before the loop, so that the sender spends its time on sending alone.
            std::vector<QByteArray> datagrams;
            for (int c = 1; c <= cameraCount; ++c)
                for (int f = 0; f < faderCount; ++f)
                    datagrams.push_back(message(buffer, sizeof buffer,
                                                QByteArray("/camera/") + QByteArray::number(c) + '/' + kFaders[f].path,
                                                0.25f));
            qint64 n = 0;
            // Relaxed order is enough, since the flag carries no other data; the total is read
            // after join.
            while (!stop.load(std::memory_order_relaxed)) {
                const QByteArray& d = datagrams[std::size_t(n % qint64(datagrams.size()))];
                socket.Send(d.constData(), std::size_t(d.size()));
                ++n;
            }
            sent.store(n);
        });
        QElapsedTimer clock;
        clock.start();
        // The event loop has to turn while the sender works, because deliveries to the GUI thread
        // are handled in it.
        runFor(2000);
        stop.store(true);
        sender.join();
        const double elapsed = double(clock.elapsed()) / 1000.0;
        runFor(300); // what is queued still arrives
        const qint64 deliveredThere = delivered.load() - before;
        // Late writes from this part would otherwise be taken for PUTs of the storm and add to its
        // count and CPU time.
        const qint64 drainMs = waitForQuiet();
        std::printf("saturation: %.0f datagrams sent per second, %.0f received, parsed and delivered to the GUI "
                    "thread per second; its camera writes took %lld ms more to arrive\n",
                    double(sent.load()) / elapsed, double(deliveredThere) / elapsed, static_cast<long long>(drainMs));
    }
    runFor(500);

    // 4. The storm.
    const int perFader = rate * seconds;
    Observed seen(cameraCount, faderCount, perFader);
    for (int c = 0; c < cameraCount; ++c) {
        StandinCamera* camera = cameras[std::size_t(c)]->camera();
        cameras[std::size_t(c)]->run([](StandinCamera* cam) { cam->clearLog(); });
        // Turns each PUT back into fader and sequence number and books its latency. It runs on the
        // camera's thread, so what it shares with other threads is atomic or locked. A PUT that
        // fits no fader is left out here but still counts in putsArrived.
        QObject::connect(
            camera, &StandinCamera::requestReceived, camera,
            [&seen, c, faderCount](const StandinCamera::Request& request) {
                if (request.method != "PUT")
                    return;
                // Taken before the body is parsed, so the JSON work does not count as latency.
                const qint64 at = nowNs();
                const QJsonObject body = request.json();
                for (int f = 0; f < faderCount; ++f) {
                    // The endpoint alone is not enough: saturation and hue share
                    // colorCorrection/color and differ in their key. The first fader that fits
                    // both takes the PUT.
                    if (request.endpoint != QLatin1String(kFaders[f].endpoint)
                        || !body.contains(QLatin1String(kFaders[f].key)))
                        continue;
                    // Undoes the sender's scaling: 3 / 2^20 comes back as 3. Rounding instead of
                    // truncating absorbs a tiny error from the trip through JSON.
                    const int k = int(std::lround(body.value(QLatin1String(kFaders[f].key)).toDouble() * kScale));
                    // The range check also protects the index below. A leftover 0.25 from the
                    // earlier parts would read as 262144, far above the default 5000 steps, and be
                    // counted as unmatched.
                    if (k < 1 || k > seen.perFader) {
                        seen.unmatched.fetch_add(1);
                        return;
                    }
                    // Pairs with the release store that the sender makes before it sends.
                    const qint64 sentAt = seen.sentAt[seen.slot(c, f, k)].load(std::memory_order_acquire);
                    seen.puts[std::size_t(c)].fetch_add(1);
                    int last = seen.lastValue[std::size_t(c * faderCount + f)].load();
                    // Raises the stored maximum without a lock. A failed exchange reloads last,
                    // and the loop ends once k is no longer larger, so an older PUT cannot lower
                    // the value.
                    while (k > last
                           && !seen.lastValue[std::size_t(c * faderCount + f)].compare_exchange_weak(last, k)) {}
                    if (sentAt > 0) {
                        std::lock_guard<std::mutex> lock(seen.latencyLock);
                        seen.latenciesMs.push_back(double(at - sentAt) / 1e6);
                    }
                    return;
                }
            },
            Qt::DirectConnection);
    }

    // When each storm message reached the GUI thread, for the share of the latency before the bridge.
    // This runs on the GUI thread for every message, beside the bridge: one hash lookup, so that
    // the measurement does not slow down what it measures.
    QHash<QString, std::pair<int, int>> faderOf; // address -> camera, fader
    for (int c = 0; c < cameraCount; ++c)
        for (int f = 0; f < faderCount; ++f)
            faderOf.insert(QStringLiteral("/camera/%1/%2").arg(c + 1).arg(QLatin1String(kFaders[f].path)), {c, f});
    // Written before the storm, so that filling it does not show as growing memory.
    std::vector<double> deliveryMs(std::size_t(perFader) * std::size_t(cameraCount * faderCount));
    std::size_t deliveries = 0;
    // Set and read on the GUI thread alone, like deliveryMs and deliveries, so none of them needs
    // a lock.
    bool storming = false;
    QObject::connect(&listener, &OscListener::messageReceived, &app,
                     [&](const QString& address, const QVariantList& args) {
                         if (!storming || args.isEmpty())
                             return;
                         const auto at = faderOf.constFind(address);
                         if (at == faderOf.cend())
                             return;
                         const int k = int(std::lround(args.first().toDouble() * kScale));
                         // Keeps messages with values outside the storm's sequence from indexing
                         // past the table.
                         if (k < 1 || k > perFader)
                             return;
                         const qint64 sentAt = seen.sentAt[seen.slot(at->first, at->second, k)].load(
                             std::memory_order_acquire);
                         if (sentAt > 0 && deliveries < deliveryMs.size())
                             deliveryMs[deliveries++] = double(nowNs() - sentAt) / 1e6;
                     });
    int writeErrors = 0;
    QObject::connect(&manager, &CameraManager::connectionError, &app, [&] { ++writeErrors; });
    // The CPU clocks of the stand-in cameras' threads: their share is the cameras', not the program's.
    std::vector<clockid_t> cameraClocks(cameras.size());
    // pthread_self names the thread that calls it, so the lambda has to run on the camera's own
    // thread. The clocks must be filled in before camerasCpuSeconds first reads them.
    for (std::size_t i = 0; i < cameras.size(); ++i)
        cameras[i]->run(
            [&cameraClocks, i](StandinCamera*) { pthread_getcpuclockid(pthread_self(), &cameraClocks[i]); });
    auto camerasCpuSeconds = [&cameraClocks] {
        double sum = 0;
        for (clockid_t clock : cameraClocks)
            sum += cpuMs(clock) / 1000.0;
        return sum;
    };
    // The counters keep running from the earlier parts, so the storm is reported as the difference
    // from these readings. They are taken before the sender thread exists.
    const qint64 deliveredBefore = delivered.load();
    const qint64 dropsBefore = udpCounters().dropped;
    const qint64 putsBefore = putsArrived.load();
    storming = true;
    std::atomic<bool> stormDone{false};
    std::atomic<qint64> stormSent{0};
    // A plain double will do, because it is read only after join.
    double senderCpu = 0; // the desk's share, written by the sender before it ends
    const double cpuBefore = cpuSeconds();
    const double camerasCpuBefore = camerasCpuSeconds();
    const double guiCpuBefore = threadCpuMs() / 1000.0;
    const QMap<QByteArray, double> threadsCpuBefore = threadsCpuSecondsByName();
    const long rssBefore = currentRssKiB();
    long rssMax = rssBefore;
    std::vector<long> rssSamples;
    QElapsedTimer stormClock;
    stormClock.start();
    std::thread sender([&] {
        UdpTransmitSocket socket(target);
        char buffer[256];
        std::vector<QByteArray> addresses;
        for (int c = 1; c <= cameraCount; ++c)
            for (int f = 0; f < faderCount; ++f)
                addresses.push_back(QByteArray("/camera/") + QByteArray::number(c) + '/' + kFaders[f].path);
        // Every fader moves once per step; steps are paced to the rate.
        const auto start = Clock::now();
        for (int k = 1; k <= perFader; ++k) {
            // Each step is timed from the common start, not from the previous step, so a late one
            // does not push back the rest. At 1000 per second, step 3 is due 3 ms after the start.
            // The 64-bit product avoids overflow.
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(qint64(k) * 1000000000LL / rate));
            for (int c = 0; c < cameraCount; ++c) {
                for (int f = 0; f < faderCount; ++f) {
                    // Encoded before the time is taken, so that encoding does not count as
                    // latency.
                    const QByteArray d = message(buffer, sizeof buffer, addresses[std::size_t(c * faderCount + f)],
                                                 float(k / kScale));
                    // Stored before the datagram leaves; otherwise a quick receiver could still
                    // find 0 and skip the sample.
                    seen.sentAt[seen.slot(c, f, k)].store(nowNs(), std::memory_order_release);
                    socket.Send(d.constData(), std::size_t(d.size()));
                    stormSent.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        // The thread's CPU clock began at zero with the thread, so no earlier reading has to be
        // subtracted.
        senderCpu = threadCpuMs() / 1000.0;
        stormDone.store(true);
    });
    // The GUI thread keeps handling messages in slices of 250 ms and takes one memory sample after
    // each.
    while (!stormDone.load()) {
        runFor(250);
        const long rss = currentRssKiB();
        rssSamples.push_back(rss);
        rssMax = std::max(rssMax, rss);
        // The stand-ins keep every request; their logs are not the system's memory. Cleared
        // without waiting: a blocking call would stall the GUI thread behind the cameras' queues.
        for (auto& camera : cameras) {
            StandinCamera* cam = camera->camera();
            QMetaObject::invokeMethod(
                cam, [cam] { cam->clearLog(); }, Qt::QueuedConnection);
        }
    }
    sender.join();
    const double stormSeconds = double(stormClock.elapsed()) / 1000.0;
    storming = false;
    // Cuts off the unused zeros at the end, which would pull the percentiles down when datagrams
    // were dropped.
    deliveryMs.resize(deliveries);
    // The last flush and its PUTs; a backlog drains first.
    QElapsedTimer drainClock;
    drainClock.start();
    // Ends early once each fader's last sequence has reached its camera. If a final value is lost,
    // this waits the full 10 s and drainMs shows about 10000.
    waitUntil(
        [&] {
            for (int i = 0; i < cameraCount * faderCount; ++i)
                if (seen.lastValue[std::size_t(i)].load() != perFader)
                    return false;
            return true;
        },
        10000);
    const qint64 drainMs = drainClock.elapsed();
    runFor(100);
    const double cpu = cpuSeconds() - cpuBefore;
    const double camerasCpu = camerasCpuSeconds() - camerasCpuBefore;
    const double guiCpu = threadCpuMs() / 1000.0 - guiCpuBefore;
    // Names present in both readings end up with the storm's share. A thread that has ended since
    // is inserted at zero and goes negative, and the printout below skips it.
    QMap<QByteArray, double> threadsCpu = threadsCpuSecondsByName();
    for (auto it = threadsCpuBefore.cbegin(); it != threadsCpuBefore.cend(); ++it)
        threadsCpu[it.key()] -= it.value();
    const qint64 stormPuts = putsArrived.load() - putsBefore;
    // With 6.0 s for the process, 2.5 s for the cameras and 0.5 s for the sender, 3.0 s remain;
    // over 20000 PUTs that is 150 us each.
    const double programCpu = cpu - camerasCpu - senderCpu;
    // The CPU readings also span the drain and the 100 ms after it, so the percentage of a core is
    // taken over that longer time.
    const double windowSeconds = stormSeconds + double(drainMs + 100) / 1000.0;
    listener.stopListening();
    listener.wait(2000);

    int lost = 0;
    for (int c = 0; c < cameraCount; ++c)
        for (int f = 0; f < faderCount; ++f)
            lost += seen.lastValue[std::size_t(c * faderCount + f)].load() == perFader ? 0 : 1;
    std::vector<double> latencies;
    {
        // The camera threads are still running and could append a late PUT during the copy.
        std::lock_guard<std::mutex> lock(seen.latencyLock);
        latencies = seen.latenciesMs;
    }
    std::printf("storm: %d cameras x %d faders at %d messages per second each for %d s: %lld datagrams in %.2f s "
                "(%.0f per second)\n",
                cameraCount, faderCount, rate, seconds, static_cast<long long>(stormSent.load()), stormSeconds,
                double(stormSent.load()) / stormSeconds);
    std::printf("delivered to the bridge: %lld of %lld datagrams (%lld dropped for a full receive buffer); failed "
                "camera writes: %d\n",
                static_cast<long long>(delivered.load() - deliveredBefore), static_cast<long long>(stormSent.load()),
                static_cast<long long>(udpCounters().dropped - dropsBefore), writeErrors);
    std::printf("of which OSC to the GUI thread: median %.1f ms, 99th percentile %.1f ms\n",
                percentile(deliveryMs, 0.5), percentile(deliveryMs, 0.99));
    // The 1.0 percentile serves as the maximum.
    std::printf("latency OSC to PUT at the camera: median %.1f ms, 99th percentile %.1f ms, max %.1f ms "
                "(%zu PUTs)\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0), latencies.size());
    for (int c = 0; c < cameraCount; ++c)
        std::printf("camera %d: %.1f PUTs per second\n", c + 1,
                    double(seen.puts[std::size_t(c)].load()) / stormSeconds);
    // The temporary string behind qPrintable lives until the printf call is complete, so the
    // pointer stays valid while it prints.
    std::printf("last value of every fader reached its camera: %s (%d of %d missing), %lld ms after the last "
                "message%s\n",
                lost ? "no" : "yes", lost, cameraCount * faderCount, static_cast<long long>(drainMs),
                seen.unmatched.load() ? qPrintable(QStringLiteral(", %1 unmatched PUTs").arg(seen.unmatched.load()))
                                      : "");
    std::printf("process CPU time during the storm: %.2f s (%.0f%% of one core; stand-in cameras included)\n", cpu,
                100.0 * cpu / stormSeconds);
    std::printf("program's side (every thread but the stand-in cameras' and the sender's): %.2f s CPU (%.0f%% of one "
                "core), %.1f us per PUT it caused (%lld PUTs); GUI thread %.2f s; stand-in cameras %.2f s, sender "
                "%.2f s\n",
                programCpu, 100.0 * programCpu / windowSeconds,
                stormPuts > 0 ? programCpu * 1e6 / double(stormPuts) : 0.0, static_cast<long long>(stormPuts), guiCpu,
                camerasCpu, senderCpu);
    std::printf("CPU by thread name (clock ticks):");
    for (auto it = threadsCpu.cbegin(); it != threadsCpu.cend(); ++it)
        if (it.value() > 0)
            std::printf(" %s %.2f s;", it.key().constData(), it.value());
    std::printf("\n");
    // The value after the storm is the last sample from the loop, not a new reading; without
    // samples the starting value stands in.
    std::printf("resident memory: %ld KiB before, %ld KiB after, %ld KiB at most (samples every 250 ms:", rssBefore,
                rssSamples.empty() ? rssBefore : rssSamples.back(), rssMax);
    for (long rss : rssSamples)
        std::printf(" %ld", rss);
    std::printf(")\n");
    // Lets a calling script tell a lost final value from a failed setup, which returns 1.
    return lost ? 2 : 0;
}
