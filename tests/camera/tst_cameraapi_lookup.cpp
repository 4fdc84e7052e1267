// The REST client's cameras saved by name over time, against a resolver of the test's own whose
// silence costs a look-up one second (a private /etc/resolv.conf with "timeout:1 attempts:1"): a
// name server that goes quiet after its first answer, a name that moves to another camera, a
// name whose first address never answers a connect.

#include "camera/cameraapi.h"
#include "camera/httptransferthread.h"
#include "tests/support/standincamera.h"
#include "tests/support/standinresolver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Failure = HttpTransferThread::Failure;

const QString kFirstIp = QStringLiteral("127.0.0.3");
const QString kSecondIp = QStringLiteral("127.0.0.5");
const QString kSilentIp = QStringLiteral("127.0.0.4");

// An address that never answers a connect: a listener on it whose one-place queue is full, so
// the kernel drops every further SYN without a word.
class SilentAddress
{
public:
    ~SilentAddress()
    {
        for (const int fd : {m_filler, m_listener}) {
            if (fd >= 0)
                close(fd);
        }
    }

    bool listen(const QString& ip)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(80);
        if (inet_pton(AF_INET, qPrintable(ip), &address.sin_addr) != 1)
            return false;
        const auto* raw = reinterpret_cast<const sockaddr*>(&address);
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return m_listener >= 0 && m_filler >= 0 && bind(m_listener, raw, sizeof address) == 0
               && ::listen(m_listener, 0) == 0 && ::connect(m_filler, raw, sizeof address) == 0;
    }

private:
    int m_listener = -1;
    int m_filler = -1;
};

} // namespace

class TestCameraApiLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString reason = PrivateResolver::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no private resolver: %1").arg(reason)));
        QVERIFY2(m_resolver.listen(), qPrintable(m_resolver.errorString()));
        QVERIFY2(m_first.listen(), qPrintable(m_first.errorString()));
        QVERIFY2(m_second.listen(), qPrintable(m_second.errorString()));
    }

    // The name server answers once and then nothing: the camera goes on answering under its
    // name past every re-look-up, and the name is still looked up again now and then.
    void theLastAddressOutlivesASilentNameServer()
    {
        const QString name = QStringLiteral("quiet-camera.local");
        m_resolver.addAddress(name, QHostAddress(kFirstIp));
        CameraApi api;
        api.timing.getTimeoutMs = 3000;
        api.timing.lookup.relookupMs = 500;
        api.timing.lookup.retryMs = 500;
        QElapsedTimer clock;
        clock.start();
        qint64 lastReply = -1;
        int failures = 0;
        connect(&api, &CameraApi::getFinished, this, [&](const QString& ip, const QString&, const QJsonObject& reply) {
            if (ip == name && !reply.isEmpty())
                lastReply = clock.elapsed();
        });
        connect(&api, &CameraApi::getFailed, this, [&](const QString& ip, const QString&, int, Failure) {
            if (ip == name)
                ++failures;
        });
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] { api.get(name, QStringLiteral("system/product")); });
        poll.start(100);
        QTRY_VERIFY_WITH_TIMEOUT(lastReply >= 0, 5000);

        m_resolver.swallow(name);
        const qint64 silentFrom = clock.elapsed();
        const int queriesBefore = int(m_resolver.queriedNames().count(name));
        // Past the re-look-up, its one-second failure and two retries.
        QTRY_VERIFY_WITH_TIMEOUT(lastReply > silentFrom + 4000, 8000);
        poll.stop();
        QCOMPARE(failures, 0);
        QVERIFY(m_resolver.queriedNames().count(name) > queriesBefore);
        m_resolver.answerSwallowed();
    }

    // The name moves to another camera: within the re-look-up period and one poll, requests
    // reach the new camera only, although the old one still answers on its open connection.
    void aMovedNameReachesItsNewCamera()
    {
        const QString name = QStringLiteral("moving-camera.local");
        const int relookupMs = 800;
        const int pollMs = 100;
        m_resolver.addAddress(name, QHostAddress(kFirstIp));
        CameraApi api;
        api.timing.lookup.relookupMs = relookupMs;
        QElapsedTimer clock;
        clock.start();
        qint64 lastAtFirst = -1;
        int atSecond = 0;
        const QString endpoint = QStringLiteral("video/iso");
        QObject scope; // the context of the connections to the cameras, which outlive this test
        connect(&m_first, &StandinCamera::requestReceived, &scope, [&](const StandinCamera::Request& request) {
            if (request.endpoint == endpoint)
                lastAtFirst = clock.elapsed();
        });
        connect(&m_second, &StandinCamera::requestReceived, &scope, [&](const StandinCamera::Request& request) {
            if (request.endpoint == endpoint)
                ++atSecond;
        });
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] { api.get(name, endpoint); });
        poll.start(pollMs);
        QTRY_VERIFY_WITH_TIMEOUT(lastAtFirst >= 0, 5000);

        m_resolver.addAddress(name, QHostAddress(kSecondIp));
        const qint64 movedAt = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(atSecond >= 10, relookupMs + 20 * pollMs + 3000);
        poll.stop();
        // Some leeway for a poll that was under way at the deadline.
        QVERIFY2(lastAtFirst <= movedAt + relookupMs + pollMs + 300,
                 qPrintable(
                     QStringLiteral("the old camera was asked %1 ms after the move").arg(lastAtFirst - movedAt)));
    }

    // The name's first address swallows every connect, the second answers: the GET reaches the
    // second within its own time-out, and so does the next one.
    void aSilentFirstAddressGivesWayToTheNext()
    {
        SilentAddress silent;
        QVERIFY(silent.listen(kSilentIp));
        const QString name = QStringLiteral("two-address-camera.local");
        m_resolver.setAddresses(name, {QHostAddress(kSilentIp), QHostAddress(kFirstIp)});
        CameraApi api;
        const int timeoutMs = 2000;
        api.timing.getTimeoutMs = timeoutMs;
        QSignalSpy failed(&api, &CameraApi::getFailed);
        QSignalSpy finished(&api, &CameraApi::getFinished);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 2; ++i) {
            api.get(name, QStringLiteral("system/product"));
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), i + 1, 2 * timeoutMs);
            if (!failed.isEmpty())
                QFAIL(qPrintable(CameraApi::failureText(failed.constFirst().at(3).value<Failure>(),
                                                        failed.constFirst().at(2).toInt())));
            QVERIFY(!finished.at(i).at(2).toJsonObject().isEmpty());
        }
        QVERIFY2(clock.elapsed() < 2 * timeoutMs, qPrintable(QString::number(clock.elapsed())));
    }

private:
    StandinResolver m_resolver;
    StandinCamera m_first{kFirstIp};
    StandinCamera m_second{kSecondIp};
};

int main(int argc, char** argv)
{
    PrivateResolver::enter(argv, "timeout:1 attempts:1");
    QCoreApplication app(argc, argv);
    TestCameraApiLookup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cameraapi_lookup.moc"
