// The REST client with cameras saved by name, against a resolver of the test's own (a private
// /etc/resolv.conf in a mount namespace, a DNS server on loopback): a name that resolves reaches
// its camera, a look-up that never ends holds up only its own camera, and every failed GET says
// why it failed.

#include "camera/cameraapi.h"
#include "camera/httptransferthread.h"
#include "tests/camera/tst_cameramanager_fixture.h"
#include "tests/support/standincamera.h"
#include "tests/support/standinresolver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

using Failure = HttpTransferThread::Failure;

const QString kHealthyIp = QStringLiteral("127.0.0.3");
const QString kNamedCamera = QStringLiteral("studio-camera.local");
const QString kSilentName = QStringLiteral("silent-camera.local");
const QString kUnknownName = QStringLiteral("nowhere.local");
const QString kHungName = QStringLiteral("hung-camera.local");

// Threads of this process that are looking a name up.
int lookupThreads()
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "camera-lookup")
            ++n;
    }
    return n;
}

struct Failed {
    int count = 0;
    int status = -1;
    Failure failure = Failure::None;
};

} // namespace

class TestCameraApiResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString reason = PrivateResolver::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no private resolver: %1").arg(reason)));
        QVERIFY2(m_resolver.listen(), qPrintable(m_resolver.errorString()));
        m_resolver.addAddress(kNamedCamera, QHostAddress(kHealthyIp));
        m_resolver.swallow(kSilentName);
        QVERIFY2(m_healthy.listen(), qPrintable(m_healthy.errorString()));
    }

    void failedGetsSayWhy_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("script"); // how the healthy camera answers "video/iso"
        QTest::addColumn<int>("status");
        QTest::addColumn<Failure>("failure");

        QTest::newRow("error status") << kHealthyIp << QByteArray("500") << 500 << Failure::HttpStatus;
        QTest::newRow("reply over the bound") << kHealthyIp << QByteArray("huge") << 200 << Failure::TooLong;
        QTest::newRow("no data") << kHealthyIp << QByteArray("hang") << 0 << Failure::TimedOut;
        QTest::newRow("by name, over the bound") << kNamedCamera << QByteArray("huge") << 200 << Failure::TooLong;
        // Nothing listens on this loopback address.
        QTest::newRow("connection refused") << QStringLiteral("127.0.0.9") << QByteArray() << 0 << Failure::Refused;
        QTest::newRow("unknown name") << kUnknownName << QByteArray() << 0 << Failure::NameNotResolved;
        QTest::newRow("invalid address") << QStringLiteral("010.0.0.3") << QByteArray() << 0 << Failure::InvalidAddress;
    }

    // The signal and the preset engine's callback both carry the cause.
    void failedGetsSayWhy()
    {
        QFETCH(QString, host);
        QFETCH(QByteArray, script);
        QFETCH(int, status);
        QFETCH(Failure, failure);

        const QString endpoint = QStringLiteral("video/iso");
        if (script == "500")
            m_healthy.addScript("GET", endpoint, StandinCamera::Script::status(500).times(2));
        else if (script == "huge")
            m_healthy.addScript("GET", endpoint,
                                StandinCamera::Script::largeJson(2 * HttpTransferThread::MaxReplyBytes).times(2));
        else if (script == "hang")
            m_healthy.addScript("GET", endpoint, StandinCamera::Script::hang().times(2));

        CameraApi api;
        api.timing.getTimeoutMs = 300;
        api.timing.writeTimeoutMs = 300;
        Failed signalled;
        connect(&api, &CameraApi::getFailed, this,
                [&](const QString& ip, const QString& failedEndpoint, int httpStatus, Failure why) {
                    if (ip == host && failedEndpoint == endpoint)
                        signalled = {signalled.count + 1, httpStatus, why};
                });
        Failed called;
        api.get(host, endpoint);
        api.request(host, "GET", endpoint, {}, {}, {}, [&](bool ok, int httpStatus, const QByteArray&, Failure why) {
            called = {called.count + 1, ok ? -2 : httpStatus, why};
        });
        QTRY_VERIFY_WITH_TIMEOUT(signalled.count == 1 && called.count == 1, 10000);
        QCOMPARE(signalled.status, status);
        QCOMPARE(signalled.failure, failure);
        QCOMPARE(called.status, status);
        QCOMPARE(called.failure, failure);
    }

    // The positive control for the name look-ups: the address the resolver gives is the one
    // the camera is reached at, under its name.
    void aNamedCameraIsReachedAtItsAddress()
    {
        CameraApi api;
        QSignalSpy failed(&api, &CameraApi::getFailed);
        QSignalSpy finished(&api, &CameraApi::getFinished);
        const int before = m_healthy.count("GET", QStringLiteral("system/product"));
        for (int i = 0; i < 2; ++i) {
            api.get(kNamedCamera, QStringLiteral("system/product"));
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), i + 1, 10000);
        }
        QCOMPARE(failed.size(), 0);
        QCOMPARE(finished.at(1).at(0).toString(), kNamedCamera);
        QVERIFY(!finished.at(1).at(2).toJsonObject().isEmpty());
        QCOMPARE(m_healthy.count("GET", QStringLiteral("system/product")), before + 2);
        QVERIFY(m_resolver.queriedNames().contains(kNamedCamera));
    }

    // A look-up that never ends: the other camera's polls and commands go on as if nothing
    // happened, the named camera's GET fails at its own time-out while the look-up still runs,
    // and the client is gone at once, its look-up finishing later on its own.
    void aSilentResolverHoldsUpOnlyItsCamera()
    {
        auto api = std::make_unique<CameraApi>();
        // Short, so the test need not wait the default 5 s; far below the resolver's 30 s all the same.
        const int timeoutMs = 1500;
        api->timing.getTimeoutMs = timeoutMs;
        QObject scope; // the context of every connection made here
        QElapsedTimer clock;
        clock.start();
        QList<qint64> healthyReplies;
        connect(api.get(), &CameraApi::getFinished, &scope,
                [&](const QString& ip, const QString&, const QJsonObject& reply) {
                    if (ip == kHealthyIp && !reply.isEmpty())
                        healthyReplies << clock.elapsed();
                });
        qint64 silentFailedAt = -1;
        Failure silentFailure = Failure::None;
        connect(api.get(), &CameraApi::getFailed, &scope, [&](const QString& ip, const QString&, int, Failure why) {
            if (ip == kSilentName) {
                silentFailedAt = clock.elapsed();
                silentFailure = why;
            }
        });
        // The healthy camera polled every 200 ms and sent a command every 300 ms, both until
        // a second after the silent camera's time-out.
        QTimer poll;
        connect(&poll, &QTimer::timeout, &scope, [&] { api->get(kHealthyIp, QStringLiteral("system/product")); });
        poll.start(200);
        QList<qint64> commandsSent;
        QTimer command;
        connect(&command, &QTimer::timeout, &scope, [&] {
            commandsSent << clock.elapsed();
            api->put(kHealthyIp, QStringLiteral("lens/focus"), QJsonObject{{"focus", commandsSent.size() / 100.0}});
        });
        command.start(300);
        QList<qint64> commandDelays;
        connect(&m_healthy, &StandinCamera::requestReceived, &scope, [&](const StandinCamera::Request& request) {
            if (request.method == "PUT" && commandDelays.size() < commandsSent.size())
                commandDelays << clock.elapsed() - commandsSent.at(commandDelays.size());
        });

        api->get(kSilentName, QStringLiteral("system/product"));
        QTRY_VERIFY_WITH_TIMEOUT(m_resolver.heldQueries() > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(silentFailedAt >= 0, 12000);
        QTRY_VERIFY_WITH_TIMEOUT(!healthyReplies.isEmpty() && healthyReplies.last() > silentFailedAt + 1000, 5000);
        poll.stop();
        command.stop();

        // At its time-out, not at the resolver's, which has answered nothing yet.
        QCOMPARE(silentFailure, Failure::NameNotResolved);
        QVERIFY2(silentFailedAt >= timeoutMs && silentFailedAt < timeoutMs + 1000,
                 qPrintable(QString::number(silentFailedAt)));
        QVERIFY(m_resolver.heldQueries() > 0);
        QCOMPARE(lookupThreads(), 1);
        qint64 longestGap = 0;
        for (int i = 1; i < healthyReplies.size(); ++i)
            longestGap = std::max(longestGap, healthyReplies.at(i) - healthyReplies.at(i - 1));
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("%1 ms").arg(longestGap)));
        QTRY_COMPARE_WITH_TIMEOUT(commandDelays.size(), commandsSent.size(), 5000);
        QVERIFY(commandsSent.size() >= 5);
        for (qint64 delay : std::as_const(commandDelays))
            QVERIFY2(delay < 500, qPrintable(QStringLiteral("%1 ms").arg(delay)));

        QElapsedTimer destroying;
        destroying.start();
        api.reset();
        const qint64 destroyMs = destroying.elapsed();
        QVERIFY2(destroyMs < 100, qPrintable(QStringLiteral("%1 ms").arg(destroyMs)));

        // The abandoned look-up ends once the resolver answers, touching nothing of the client.
        m_resolver.answerSwallowed();
        QTRY_COMPARE_WITH_TIMEOUT(lookupThreads(), 0, 10000);
    }

    // A command that never left because its camera's name was still being looked up says so,
    // and the operator's message (the manager's connectionError) says the same.
    void aCommandBehindAHungLookUpSaysWhy()
    {
        m_resolver.swallow(kHungName);
        ManagerTest::PrivateHome home;
        QVERIFY(home.ok());
        ManagerTest::Timings timings;
        timings.requestTimeoutMs = 800;
        const std::unique_ptr<CameraManager> manager = ManagerTest::makeManager(timings);
        manager->addCamera(QStringLiteral("Studio B"), kHungName, 1);
        const QString id = ManagerTest::idAt(*manager, kHungName);
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(m_resolver.queriedNames().contains(kHungName), 5000);
        QSignalSpy errors(manager.get(), &CameraManager::connectionError);
        QSignalSpy writes(manager->api(), &CameraApi::putFinished);
        manager->sendCommand(id, QStringLiteral("lens/iris"), QJsonObject{{"apertureStop", 4}});
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
        QCOMPARE(errors.at(0).at(0).toString(), id);
        const QString text = errors.at(0).at(1).toString();
        QCOMPARE(text, QStringLiteral("name not resolved: Look-up of %1 not answered in 800 ms").arg(kHungName));
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.at(0).at(3).toString(), text);

        m_resolver.answerSwallowed();
        QTRY_COMPARE_WITH_TIMEOUT(lookupThreads(), 0, 10000);
    }

    // A flood for a name whose look-up hangs: each kind of request gives way beyond the host's
    // bound, oldest first, at once, the look-up is started once, and what waited fails when the
    // look-up does.
    void aFloodForAHangingNameStaysBounded()
    {
        const QString name = QStringLiteral("flooded-camera.local");
        m_resolver.swallow(name);
        CameraApi api;
        api.timing.getTimeoutMs = 60000;
        api.timing.writeTimeoutMs = 60000;
        QList<int> failedReads; // in the order they failed
        QList<int> failedWrites;
        connect(&api, &CameraApi::getFailed, this, [&](const QString&, const QString& endpoint, int, Failure) {
            failedReads << endpoint.section(QLatin1Char('/'), -1).toInt();
        });
        connect(&api, &CameraApi::putFinished, this, [&](const QString&, const QString& endpoint, bool ok) {
            if (!ok)
                failedWrites << endpoint.section(QLatin1Char('/'), -1).toInt();
        });
        const int flood = 5000;
        const int bound = HttpTransferThread::MaxWaitingPerHost;
        for (int i = 0; i < flood; ++i) {
            api.get(name, QStringLiteral("video/iso/%1").arg(i));
            api.put(name, QStringLiteral("lens/focus/%1").arg(i), QJsonObject{{"focus", 0.5}});
        }
        QTRY_VERIFY_WITH_TIMEOUT(failedReads.size() >= flood - bound && failedWrites.size() >= flood - bound, 10000);
        QCOMPARE(failedReads.size(), flood - bound);
        QCOMPARE(failedWrites.size(), flood - bound);
        QCOMPARE(failedReads.constFirst(), 0);
        QCOMPARE(failedReads.constLast(), flood - bound - 1);
        QCOMPARE(failedWrites.constLast(), flood - bound - 1);
        QVERIFY(m_resolver.heldQueries() > 0);
        QVERIFY(m_resolver.queriedNames().count(name) <= 2); // one look-up: its A and AAAA queries

        m_resolver.answerSwallowed();
        QTRY_VERIFY_WITH_TIMEOUT(failedReads.size() == flood && failedWrites.size() == flood, 10000);
        QCOMPARE(failedReads.constLast(), flood - 1);
    }

    // A name no look-up answered fails at once for a while, without another look-up; once that
    // while is over it is looked up again.
    void aFailedLookupIsRememberedForAWhile()
    {
        CameraApi api;
        const int keptMs = 1500;
        api.timing.lookup.failureKeptMs = keptMs;
        QList<Failure> failures;
        connect(&api, &CameraApi::getFailed, this,
                [&](const QString&, const QString&, int, Failure why) { failures << why; });
        const auto queries = [this] { return int(m_resolver.queriedNames().count(kUnknownName)); };
        const int before = queries();
        QElapsedTimer clock;
        clock.start();
        api.get(kUnknownName, QStringLiteral("system/product"));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 5000);
        const int firstLookup = queries() - before;
        QVERIFY(firstLookup >= 1);
        for (int i = 1; i < 20; ++i) {
            api.get(kUnknownName, QStringLiteral("system/product"));
            QTRY_COMPARE_WITH_TIMEOUT(failures.size(), i + 1, 5000);
        }
        QVERIFY2(clock.elapsed() < keptMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(queries() - before, firstLookup);
        QVERIFY(
            std::all_of(failures.cbegin(), failures.cend(), [](Failure f) { return f == Failure::NameNotResolved; }));

        // The positive control: later, the name is asked for again.
        QTimer retry;
        connect(&retry, &QTimer::timeout, this, [&] { api.get(kUnknownName, QStringLiteral("system/product")); });
        retry.start(100);
        QTRY_VERIFY_WITH_TIMEOUT(queries() - before > firstLookup, keptMs + 5000);
        QVERIFY2(clock.elapsed() >= keptMs, qPrintable(QString::number(clock.elapsed())));
    }

private:
    StandinResolver m_resolver;
    StandinCamera m_healthy{kHealthyIp};
};

int main(int argc, char** argv)
{
    PrivateResolver::enter(argv);
    QCoreApplication app(argc, argv);
    TestCameraApiResolver test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cameraapi_resolver.moc"
