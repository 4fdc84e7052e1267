// One OSC datagram stream, paced the same, played first at liblo's oscdump (its output to
// /dev/null) and then at the running program (kevra-control, offscreen, its cameras stand-ins
// on threads of this process): the CPU time per received datagram of each and their ratio.
// Run inside scripts/netns-exec (the cameras listen on 127.0.0.2... port 80); see README.md.

#include "bench/osc/faders.h"
#include "bench/support/measure.h"
#include "tests/support/programhome.h"
#include "tests/support/standincamera.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include <ip/IpEndpointName.h>
#include <ip/UdpSocket.h>
#include <osc/OscOutboundPacketStream.h>

namespace {

using namespace Bench;
using Clock = std::chrono::steady_clock;

// User and system CPU seconds of a process, all its threads.
double processCpuSeconds(qint64 pid)
{
    return statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid));
}

// The receive queue of the UDP socket bound to port, in bytes; -1 while none is bound.
qint64 receiveQueue(int port)
{
    // A socket bound to the IPv6 wildcard address is listed in udp6 alone, even when it also takes
    // IPv4 datagrams, so both tables are searched. The first match wins, whatever local address it
    // is bound to.
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // "sl local_address rem_address st tx_queue:rx_queue ...", addresses as HEX:PORT.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // The empty piece after the last newline ends here.
            if (fields.size() < 5)
                continue;
            const QByteArray local = fields.at(1);
            bool ok = false;
            // The port is the hex number after the last colon: 58300 appears as E3BC. The table's
            // heading line has enough fields to get this far, but its text is no number, so ok
            // turns false and it is skipped. The conversion stands left of the || because it sets
            // ok.
            if (local.mid(local.lastIndexOf(':') + 1).toInt(&ok, 16) != port || !ok)
                continue;
            const QByteArray queues = fields.at(4);
            // The part after the colon is the receive side, also in hex: 00000000:00000300 gives
            // 768 bytes waiting.
            return queues.mid(queues.indexOf(':') + 1).toLongLong(&ok, 16);
        }
    }
    return -1;
}

// The stream: datagram i carries the (i / addresses + 1)-th value of address i % addresses.
std::vector<QByteArray> buildStream(int datagrams, int cameras, int faders)
{
    // Addresses run camera by camera, so fader f of the camera with zero-based index c has index c
    // * faders + f. main() lays out lastValue the same way; change both together. With no cameras,
    // camera 1 still gets its addresses, which keeps the modulo below from dividing by zero.
    std::vector<QByteArray> addresses;
    for (int c = 1; c <= std::max(cameras, 1); ++c)
        for (int f = 0; f < faders; ++f)
            addresses.push_back(QByteArray("/camera/") + QByteArray::number(c) + '/' + kFaders[f].path);
    std::vector<QByteArray> stream;
    stream.reserve(std::size_t(datagrams));
    char buffer[256];
    for (int i = 0; i < datagrams; ++i) {
        // With 2 cameras and 8 faders there are 16 addresses, so datagram 35 goes to index 3 and
        // carries the third value of that fader (35 / 16 + 1).
        const std::size_t a = std::size_t(i) % addresses.size();
        // Within one address k rises by one each round. main() depends on this: the highest value
        // a camera has seen is also the newest.
        const int k = i / int(addresses.size()) + 1;
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        packet << osc::BeginMessage(addresses[a].constData()) << float(k / kScale) << osc::EndMessage;
        // The packet lives in the reused buffer, so its bytes are copied out before the next round
        // overwrites them.
        stream.emplace_back(packet.Data(), int(packet.Size()));
    }
    return stream;
}

// Sends the stream to 127.0.0.1:port at rate datagrams per second, in 1 ms steps, from a thread of
// its own; returns the seconds it took.
double play(const std::vector<QByteArray>& stream, int port, int rate)
{
    // A plain double is enough: the sender writes it before it ends, and it is read after join().
    double seconds = 0;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        UdpTransmitSocket socket(IpEndpointName(127, 0, 0, 1, port));
        // At 50000 per second a step is a burst of 50 datagrams; below 2000 per second it is a
        // single one.
        const std::size_t perStep = std::size_t(std::max(1, rate / 1000));
        const auto start = Clock::now();
        for (std::size_t i = 0; i < stream.size(); ++i) {
            // Each deadline is counted from the start, not from the previous step, so a late
            // wake-up is caught up and does not lower the average rate. At 50000 per second
            // datagram 50 is due after 1 ms. The product is 64-bit: ten million datagrams times
            // 1e9 would overflow an int.
            if (i % perStep == 0)
                std::this_thread::sleep_until(start + std::chrono::nanoseconds(qint64(i) * 1000000000LL / rate));
            socket.Send(stream[i].constData(), std::size_t(stream[i].size()));
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        done.store(true);
    });
    // The sender takes its own time, so these 20 ms steps do not round the returned duration.
    while (!done.load())
        runFor(20);
    sender.join();
    return seconds;
}

// What measure() found for one target. The CPU figures are differences between two readings; the
// idle share is reported beside cpuSeconds and not subtracted from it.
struct Outcome {
    double cpuSeconds = 0;
    double idleCpuPerSecond = 0; // the target's CPU per second before the stream
    qint64 received = 0;
    qint64 dropped = 0;
    QMap<QByteArray, double> byThread;
    // 1.5 s of CPU over 250000 received datagrams gives 6 us. Dividing by the received count, not
    // the sent one, keeps dropped datagrams from making a target look cheaper. Zero means nothing
    // was received.
    double perDatagramUs() const { return received > 0 ? cpuSeconds * 1e6 / double(received) : 0; }
};

// Plays the stream at a started, bound target and measures it.
Outcome measure(qint64 pid, const std::vector<QByteArray>& stream, int port, int rate)
{
    Outcome outcome;
    // The difference spans about one second, so it serves directly as a per-second figure. It is
    // taken before the readings below and stays out of cpuSeconds.
    const double idleBefore = processCpuSeconds(pid);
    runFor(1000);
    outcome.idleCpuPerSecond = processCpuSeconds(pid) - idleBefore;

    // The readings are nested: the process CPU time is read last before the stream and first after
    // it, so its span is the tightest. The UDP counters are asked for without a pid or port, which
    // is one reason the targets run one after the other.
    const UdpCounters countersBefore = udpCounters();
    const QMap<QByteArray, double> threadsBefore = threadsCpuSecondsByName(QString::number(pid));
    const double cpuBefore = processCpuSeconds(pid);
    play(stream, port, rate);
    // The -1 of a socket that is gone also ends the wait, so a target that has quit does not use
    // up the ten seconds.
    waitUntil([port] { return receiveQueue(port) <= 0; }, 10000);
    runFor(300); // the last messages are handled and their camera writes sent
    outcome.cpuSeconds = processCpuSeconds(pid) - cpuBefore;
    outcome.byThread = threadsCpuSecondsByName(QString::number(pid));
    // A thread name that first appears during the stream keeps its full time. One that has
    // vanished is inserted as zero and goes negative, which the printing in main() filters out.
    for (auto it = threadsBefore.cbegin(); it != threadsBefore.cend(); ++it)
        outcome.byThread[it.key()] -= it.value();
    const UdpCounters countersAfter = udpCounters();
    outcome.received = countersAfter.received - countersBefore.received;
    outcome.dropped = countersAfter.dropped - countersBefore.dropped;
    return outcome;
}

// Asks the process to end, and kills it if it has not within five seconds. The last wait matters
// after a kill: oscdump must have released the port before the program starts, or main() would
// take oscdump's socket for the program's.
void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
}

void print(const char* name, const Outcome& outcome, qint64 sent)
{
    std::printf("%s: received %lld of %lld datagrams (%lld dropped for a full receive buffer), %.2f s CPU, %.2f us "
                "per received datagram (idle before the stream: %.1f ms CPU per second)\n",
                name, static_cast<long long>(outcome.received), static_cast<long long>(sent),
                static_cast<long long>(outcome.dropped), outcome.cpuSeconds, outcome.perDatagramUs(),
                outcome.idleCpuPerSecond * 1000.0);
}

} // namespace

// Runs the two targets strictly in turn on the same port with the same stream. Returns 1 when a
// target, a camera or the setup fails, and 2 when the measurement ran but a fader's last value did
// not arrive.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("One OSC stream at oscdump and at kevra-control: CPU time per received datagram"));
    parser.addHelpOption();
    QCommandLineOption datagramsOption(QStringLiteral("datagrams"), QStringLiteral("Datagrams in the stream."),
                                       QStringLiteral("n"), QStringLiteral("250000"));
    QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Datagrams per second."), QStringLiteral("n"),
                                  QStringLiteral("50000"));
    QCommandLineOption camerasOption(QStringLiteral("cameras"),
                                     QStringLiteral("Stand-in cameras the program drives (0-8; 0: the stream names "
                                                    "camera 1 and no camera is saved)."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    QCommandLineOption fadersOption(QStringLiteral("faders"), QStringLiteral("Faders per camera (1-8)."),
                                    QStringLiteral("n"), QStringLiteral("8"));
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("UDP port both receive on."),
                                  QStringLiteral("port"), QStringLiteral("58300"));
    QCommandLineOption programOption(QStringLiteral("program"), QStringLiteral("The kevra-control binary."),
                                     QStringLiteral("path"), QStringLiteral(KEVRA_PROGRAM_PATH));
    parser.addOptions({datagramsOption, rateOption, camerasOption, fadersOption, portOption, programOption});
    parser.process(app);
    // Text that is not a number reads as 0, so each of these options then falls to its lower
    // bound.
    const int datagrams = std::clamp(parser.value(datagramsOption).toInt(), 1, 10000000);
    const int rate = std::clamp(parser.value(rateOption).toInt(), 1, 1000000);
    const int cameraCount = std::clamp(parser.value(camerasOption).toInt(), 0, 8);
    // buildStream() and the request handler below index kFaders up to this count.
    const int faderCount = std::clamp(parser.value(fadersOption).toInt(), 1, kMaxFaders);
    const int port = std::clamp(parser.value(portOption).toInt(), 1024, 65535);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // This has to come before either target starts, because the later waits take any socket on the
    // port as the sign that the target is listening.
    if (receiveQueue(port) >= 0) {
        std::fprintf(stderr, "UDP port %d is taken (run inside scripts/netns-exec)\n", port);
        return 1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("oscdump")).isEmpty()) {
        std::fprintf(stderr, "oscdump is missing (Debian's liblo-tools)\n");
        return 1;
    }

    const std::vector<QByteArray> stream = buildStream(datagrams, cameraCount, faderCount);
    // Must equal the number of addresses buildStream() made, since the expected last values are
    // worked out from it.
    const int addresses = std::max(cameraCount, 1) * faderCount;
    std::printf("stream: %d datagrams at %d per second, %d addresses with one float each\n", datagrams, rate,
                addresses);

    // 1. oscdump.
    Outcome dump;
    {
        QProcess oscdump;
        oscdump.setStandardOutputFile(QProcess::nullDevice());
        oscdump.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        oscdump.start(QStringLiteral("oscdump"), {QString::number(port)});
        // A started process may not have bound its port yet, and datagrams sent before that would
        // be lost, so the socket itself is awaited too.
        if (!oscdump.waitForStarted(5000) || !waitUntil([port] { return receiveQueue(port) >= 0; }, 10000)) {
            std::fprintf(stderr, "oscdump did not start listening\n");
            return 1;
        }
        dump = measure(oscdump.processId(), stream, port, rate);
        stop(oscdump);
    }
    print("oscdump", dump, datagrams);

    // 2. The program, with its cameras.
    std::vector<std::unique_ptr<StandinCameraThread>> cameras;
    for (int i = 0; i < cameraCount; ++i) {
        cameras.push_back(std::make_unique<StandinCameraThread>(QStringLiteral("127.0.0.%1").arg(i + 2)));
        if (!cameras.back()->isListening()) {
            std::fprintf(stderr, "stand-in camera %d could not listen (run inside scripts/netns-exec)\n", i + 1);
            return 1;
        }
        cameras.back()->run([](StandinCamera* camera) { camera->tuning.logRequests = false; });
    }
    // Per camera and fader: the newest value that arrived; every request, to see the program settle.
    std::vector<std::atomic<int>> lastValue(std::size_t(std::max(cameraCount, 1) * faderCount));
    std::atomic<qint64> requests{0};
    std::atomic<qint64> puts{0};
    for (int c = 0; c < cameraCount; ++c) {
        // With a direct connection the handler runs on the thread that emits the signal, while
        // main() reads the results from its own; hence the atomics. c is captured by value because
        // the loop moves on.
        QObject::connect(
            cameras[std::size_t(c)]->camera(), &StandinCamera::requestReceived, cameras[std::size_t(c)]->camera(),
            [&, c](const StandinCamera::Request& request) {
                requests.fetch_add(1);
                if (request.method != "PUT")
                    return;
                puts.fetch_add(1);
                const QJsonObject body = request.json();
                // One body may carry the keys of several faders on the same endpoint, so the loop
                // goes on after a match.
                for (int f = 0; f < faderCount; ++f) {
                    const QLatin1String key(kFaders[f].key);
                    if (request.endpoint != QLatin1String(kFaders[f].endpoint) || !body.contains(key))
                        continue;
                    // Turns the value back into the step number k of buildStream(); rounding
                    // absorbs the error of the trip through float and JSON.
                    const int k = int(std::lround(body.value(key).toDouble() * kScale));
                    std::atomic<int>& last = lastValue[std::size_t(c * faderCount + f)];
                    int seen = last.load();
                    // Raises the stored value to k unless it is already as high. A failed exchange
                    // reloads seen, so the test is repeated against the current value: with 42
                    // stored, a late 41 changes nothing.
                    while (k > seen && !last.compare_exchange_weak(seen, k)) {}
                }
            },
            Qt::DirectConnection);
    }

    // Declared before the process that uses it, so it is destroyed after that process.
    ProgramHome home;
    QList<QPair<QString, int>> saved;
    for (int i = 0; i < cameraCount; ++i)
        saved.append({QStringLiteral("127.0.0.%1").arg(i + 2), i + 1});
    if (!home.seed(QStringLiteral("config.json"), ProgramHome::config(saved, port, port + 1, false)))
        return 1;

    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(parser.value(programOption), {});
    if (!program.waitForStarted(5000) || !waitUntil([port] { return receiveQueue(port) >= 0; }, 20000)) {
        std::fprintf(stderr, "%s did not start listening\n", qPrintable(parser.value(programOption)));
        return 1;
    }
    // Settled: every camera connected and followed, then a second without a request.
    for (auto& camera : cameras) {
        StandinCamera* cam = camera->camera();
        waitUntil(
            [&camera, cam] {
                int sockets = 0;
                // sockets is read right after this call, which relies on run() returning once the
                // function has finished.
                camera->run([&sockets, cam](StandinCamera*) { sockets = cam->webSocketCount(); });
                return sockets > 0;
            },
            20000);
    }
    QElapsedTimer settle;
    settle.start();
    // Starting at -1 forces at least one pass. Each pass notes the count and waits a second; an
    // unchanged count ends the loop, and after 20 seconds the measurement goes ahead anyway.
    for (qint64 seen = -1; seen != requests.load() && settle.elapsed() < 20000;) {
        seen = requests.load();
        runFor(1000);
    }
    // Writes made while connecting are left out of the stream's count.
    const qint64 putsBefore = puts.load();
    const Outcome ours = measure(program.processId(), stream, port, rate);
    const qint64 streamPuts = puts.load() - putsBefore;
    stop(program);
    print("kevra-control", ours, datagrams);

    std::printf("kevra-control by thread:");
    for (auto it = ours.byThread.cbegin(); it != ours.byThread.cend(); ++it)
        if (it.value() > 0)
            std::printf(" %s %.2f s;", it.key().constData(), it.value());
    std::printf("\n");
    int lost = 0;
    for (int a = 0; a < cameraCount * faderCount; ++a) {
        // Counts the datagrams that address a received, which is also its last k. With 20
        // datagrams and 8 addresses, index 3 got datagrams 3, 11 and 19: (20 - 1 - 3) / 8 + 1 = 3.
        // An address beyond the stream expects the initial 0. Skipped values in between do not
        // count as lost.
        const int expected = a < datagrams ? (datagrams - 1 - a) / addresses + 1 : 0;
        lost += lastValue[std::size_t(a)].load() == expected ? 0 : 1;
    }
    if (cameraCount > 0)
        std::printf("kevra-control's camera writes: %lld PUTs; last value of every fader arrived: %s (%d of %d "
                    "missing)\n",
                    static_cast<long long>(streamPuts), lost ? "no" : "yes", lost, cameraCount * faderCount);
    std::printf("ratio kevra-control / oscdump, CPU per received datagram: %.2f\n",
                dump.perDatagramUs() > 0 ? ours.perDatagramUs() / dump.perDatagramUs() : 0.0);
    return lost ? 2 : 0;
}
