// One camera answering every GET with megabytes of JSON, while another is driven over OSC: the
// other camera's commands arrive at once, the huge replies fail as their GETs, and the healthy
// camera's polls go on.

#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "camera/httptransferthread.h"
#include "camera/presets/presetengine.h"
#include "control/osc/oscbridge.h"
#include "control/osc/osclistener.h"
#include "tests/support/standincamera.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QString kHugeIp = QStringLiteral("127.0.0.2");
const QString kHealthyIp = QStringLiteral("127.0.0.3");
constexpr qint64 kHugeReply = 8 * 1024 * 1024;
// Far above the few milliseconds a command takes from the desk to the camera, far below the
// seconds a camera that must read and parse megabytes per GET holds every other camera up.
constexpr qint64 kCommandCeilingMs = 1000;

} // namespace

class TestHugeReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/share")));
        QStandardPaths::setTestModeEnabled(true);
        // The manager's own chatter ("does not implement", ...) is not what this test reads.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                fprintf(stderr, "%s\n", qPrintable(text));
        });
    }

    void commandsToAHealthyCameraArriveAtOnce()
    {
        // The huge one on a thread of its own: writing its replies costs this thread nothing.
        std::atomic<int> hugeGets{0}; // outlives the camera, which counts into it
        StandinCameraThread huge(kHugeIp);
        QVERIFY(huge.isListening());
        huge.run([&hugeGets](StandinCamera* camera) {
            camera->tuning.logRequests = false;
            QObject::connect(camera, &StandinCamera::requestReceived, camera,
                             [&hugeGets](const StandinCamera::Request& request) {
                                 if (request.method == "GET")
                                     ++hugeGets;
                             });
        });
        StandinCamera healthy(kHealthyIp);
        QVERIFY2(healthy.listen(), qPrintable(healthy.errorString()));

        CameraManager manager;
        manager.setPollInterval(300);
        if (auto* engine = manager.findChild<PresetEngine*>())
            engine->timing.rereadDelayMs = 100;
        OscBridge bridge(&manager);
        OscListener listener;
        connect(&listener, &OscListener::messageReceived, &bridge, &OscBridge::onOscMessage);
        QSignalSpy started(&listener, &OscListener::started);
        listener.start();
        QVERIFY(started.wait(5000));

        manager.addCamera(QStringLiteral("Huge"), kHugeIp, 1);
        manager.addCamera(QStringLiteral("Healthy"), kHealthyIp, 2);
        CameraList* list = manager.cameraList();
        const QString hugeId = list->cameraByIp(kHugeIp)->id;
        const QString healthyId = list->cameraByIp(kHealthyIp)->id;
        QTRY_COMPARE_WITH_TIMEOUT(list->camera(hugeId)->status, int(Connected), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(list->camera(healthyId)->status, int(Connected), 10000);
        const auto idle = [list](const QString& id) {
            const CameraState* state = list->state(id);
            return state && !state->presetBusy && (state->presetValuesKnown || state->presetFailed);
        };
        QTRY_VERIFY_WITH_TIMEOUT(idle(hugeId) && idle(healthyId), 15000);

        // From now on the first camera answers every GET with 8 MiB.
        huge.run([](StandinCamera* camera) {
            camera->addScript("GET", QStringLiteral("*"), StandinCamera::Script::largeJson(kHugeReply).always());
        });
        int hugeFailures = 0;
        int healthyReplies = 0;
        connect(manager.api(), &CameraApi::getFailed, this, [&](const QString& ip, const QString&, int status) {
            if (ip == kHugeIp && status == 200)
                ++hugeFailures;
        });
        connect(manager.api(), &CameraApi::getFinished, this,
                [&](const QString& ip, const QString&, const QJsonObject& reply) {
                    if (ip == kHealthyIp && !reply.isEmpty())
                        ++healthyReplies;
                });
        const int getsBefore = hugeGets.load();
        QTRY_VERIFY_WITH_TIMEOUT(hugeGets.load() - getsBefore >= HttpTransferThread::MaxConnectionsPerHost, 10000);

        // Each fader value as a datagram from liblo's oscsend, and the time its PUT took to arrive
        // from the moment the listener thread had the datagram (starting oscsend is not the
        // program's time; a stalled GUI thread is).
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> receivedAt{-1};
        const QMetaObject::Connection received = connect(
            &listener, &OscListener::messageReceived, &listener,
            [&clock, &receivedAt](const QString&, const QVariantList&) { receivedAt = clock.elapsed(); },
            Qt::DirectConnection);
        QList<qint64> latencies;
        for (int step = 1; step <= 8; ++step) {
            const double value = step / 10.0;
            receivedAt = -1;
            QProcess oscsend;
            oscsend.start(QStringLiteral("oscsend"),
                          {QStringLiteral("127.0.0.1"), QStringLiteral("58000"), QStringLiteral("/camera/2/focus"),
                           QStringLiteral("f"), QString::number(value)});
            const auto arrived = [&] {
                const QList<StandinCamera::Request> puts = healthy.requests("PUT", QStringLiteral("lens/focus"));
                return !puts.isEmpty() && qAbs(puts.last().json().value("focus").toDouble() - value) < 1e-6;
            };
            QVERIFY2(healthy.waitUntil(arrived, 10000), qPrintable(QString::number(value)));
            const qint64 at = clock.elapsed();
            QVERIFY(receivedAt.load() >= 0);
            latencies << at - receivedAt.load();
            QVERIFY(oscsend.state() == QProcess::NotRunning || oscsend.waitForFinished(5000));
            QCOMPARE(oscsend.exitCode(), 0);
        }
        disconnect(received);
        for (qint64 latency : std::as_const(latencies))
            QVERIFY2(latency < kCommandCeilingMs, qPrintable(QStringLiteral("%1 ms").arg(latency)));

        // Meanwhile the huge camera went on being asked, each of its GETs failing, and the healthy
        // one's polls were answered.
        QVERIFY(hugeGets.load() - getsBefore > 2 * HttpTransferThread::MaxConnectionsPerHost);
        QVERIFY(hugeFailures > 2 * HttpTransferThread::MaxConnectionsPerHost);
        QVERIFY(healthyReplies > 0);
        QCOMPARE(healthy.count("PUT", QStringLiteral("lens/focus")), 8);
    }

private:
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestHugeReplies)
#include "tst_cameramanager_hugereplies.moc"
