// The REST client with one camera saved by a name whose look-up never ends (a stand-in resolver
// that swallows its queries, the system resolver's own time-outs) and one healthy camera by
// address: the healthy camera's longest gap between poll replies, the delay of commands sent
// to it, when the named camera's pings fail, and how long destroying the client takes.
// Run inside scripts/netns-exec; it enters a mount namespace of its own for the resolver.
//
//   bench_resolver [--seconds N] [--poll-ms N] [--resolver-options "timeout:5 attempts:2"]

#include "bench/support/measure.h"
#include "camera/cameraapi.h"
#include "tests/support/standincamera.h"
#include "tests/support/standinresolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const QString kHealthyIp = QStringLiteral("127.0.0.3");
const QString kSilentName = QStringLiteral("silent-camera.local");
constexpr int kPingMs = 3000;    // the camera manager pings a camera that is not connected this often
constexpr int kCommandMs = 1000; // one command to the healthy camera a second

QByteArray optionValue(int argc, char** argv, const char* name, const QByteArray& fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]);
    }
    return fallback;
}

void report(const char* what, const std::vector<double>& values, bool each = false)
{
    if (values.empty()) {
        std::printf("%-44s none\n", what);
        return;
    }
    std::printf("%-44s median %7.0f ms   max %7.0f ms   (%zu)\n", what, Bench::percentile(values, 0.5),
                Bench::percentile(values, 1.0), values.size());
    if (!each)
        return;
    QStringList texts;
    for (const double value : values)
        texts << QString::number(value, 'f', 0);
    std::printf("%-44s %s ms\n", "  each", qPrintable(texts.join(QStringLiteral(", "))));
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray options = optionValue(argc, argv, "--resolver-options", "timeout:5 attempts:2");
    PrivateResolver::enter(argv, options);
    QCoreApplication app(argc, argv);
    if (!PrivateResolver::unavailableReason().isEmpty()) {
        std::fprintf(stderr, "bench_resolver: %s\n", qPrintable(PrivateResolver::unavailableReason()));
        return 2;
    }
    const int seconds = optionValue(argc, argv, "--seconds", "24").toInt();
    const int pollMs = optionValue(argc, argv, "--poll-ms", "300").toInt();

    StandinResolver resolver;
    resolver.swallow(kSilentName);
    StandinCameraThread healthy(kHealthyIp);
    if (!resolver.listen() || !healthy.isListening()) {
        std::fprintf(stderr, "bench_resolver: cannot listen (%s)\n", qPrintable(resolver.errorString()));
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    // Commands are stamped by the camera's thread as they arrive.
    std::vector<qint64> commandsSent;
    std::vector<qint64> commandsArrived;
    std::mutex arrivals;
    healthy.run([&](StandinCamera* camera) {
        camera->tuning.logRequests = false;
        QObject::connect(camera, &StandinCamera::requestReceived, camera, [&](const StandinCamera::Request& request) {
            if (request.method == "PUT") {
                std::lock_guard<std::mutex> lock(arrivals);
                commandsArrived.push_back(clock.elapsed());
            }
        });
    });

    auto api = std::make_unique<CameraApi>();
    std::vector<qint64> replies;
    QObject::connect(api.get(), &CameraApi::getFinished, &app,
                     [&](const QString& ip, const QString&, const QJsonObject& reply) {
                         if (ip == kHealthyIp && !reply.isEmpty())
                             replies.push_back(clock.elapsed());
                     });
    std::vector<qint64> pingsSent;
    std::vector<double> pingFailures;
    QObject::connect(api.get(), &CameraApi::pingResult, &app,
                     [&](const QString& ip, bool reachable, const QJsonObject&) {
                         if (ip == kSilentName && !reachable && pingFailures.size() < pingsSent.size())
                             pingFailures.push_back(double(clock.elapsed() - pingsSent[pingFailures.size()]));
                     });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] { api->get(kHealthyIp, QStringLiteral("system/product")); });
    QTimer ping;
    QObject::connect(&ping, &QTimer::timeout, &app, [&] {
        pingsSent.push_back(clock.elapsed());
        api->ping(kSilentName);
    });
    QTimer command;
    QObject::connect(&command, &QTimer::timeout, &app, [&] {
        commandsSent.push_back(clock.elapsed());
        api->put(kHealthyIp, QStringLiteral("lens/focus"),
                 QJsonObject{{"focus", double(commandsSent.size() % 100) / 100}});
    });
    pingsSent.push_back(clock.elapsed());
    api->ping(kSilentName);
    poll.start(pollMs);
    ping.start(kPingMs);
    command.start(kCommandMs);
    Bench::runFor(seconds * 1000);
    poll.stop();
    ping.stop();
    command.stop();
    Bench::waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(arrivals);
            return commandsArrived.size() >= commandsSent.size();
        },
        10000);

    QElapsedTimer destroying;
    destroying.start();
    api.reset();
    const qint64 destroyMs = destroying.elapsed();

    std::vector<double> gaps;
    for (std::size_t i = 1; i < replies.size(); ++i)
        gaps.push_back(double(replies[i] - replies[i - 1]));
    std::vector<double> delays;
    {
        std::lock_guard<std::mutex> lock(arrivals);
        for (std::size_t i = 0; i < commandsSent.size() && i < commandsArrived.size(); ++i)
            delays.push_back(double(commandsArrived[i] - commandsSent[i]));
    }
    std::printf("%d s, healthy camera polled every %d ms, named camera pinged every %d ms, resolver \"%s\"\n", seconds,
                pollMs, kPingMs, options.constData());
    std::printf("%-44s %7.0f ms   (%zu replies)\n", "healthy camera: longest gap between replies",
                gaps.empty() ? 0.0 : Bench::percentile(gaps, 1.0), replies.size());
    report("healthy camera: command delay", delays);
    report("named camera: ping failed after", pingFailures, true);
    std::printf("%-44s %7lld ms   (%zu pings unanswered)\n", "destroying the client", qint64(destroyMs),
                pingsSent.size() - pingFailures.size());
    // The look-ups still running end with the process.
    resolver.answerSwallowed();
    return 0;
}
