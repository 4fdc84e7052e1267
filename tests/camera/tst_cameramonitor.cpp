#include "camera/cameramonitor.h"
#include "tests/support/standincamera.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <memory>

using RefusedMap = QHash<QString, QString>;

namespace {

const QString kCam = QStringLiteral("127.0.0.2");
const QString kId = QStringLiteral("cam-1");

// QJsonObject keeps its keys sorted, so equal objects always give equal text. That lets the tests
// compare sent messages as plain strings.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Each request carries exactly one path. For /lens/iris the text is
// {"data":{"action":"subscribe","properties":["/lens/iris"]},"type":"request"}.
QString subscribeRequest(const QString& path)
{
    return compact(
        {{"type", "request"}, {"data", QJsonObject{{"action", "subscribe"}, {"properties", QJsonArray{path}}}}});
}

// Keeps the order of the paths, because the result is compared with the camera's message list
// element by element.
QStringList subscribeRequests(const QStringList& paths)
{
    QStringList out;
    for (const QString& path : paths)
        out.append(subscribeRequest(path));
    return out;
}

} // namespace

class TestCameraMonitor : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StandinCamera> m_cam;
    // Declared after the camera so that, even without cleanup(), the monitor is destroyed first.
    std::unique_ptr<CameraMonitor> m_monitor;

    // Subscribes and waits until a request for every live property reached the camera.
    bool followCamera()
    {
        // The camera's message list keeps growing over its life, so this wait only means something
        // for the first subscription of a test. Called again, it would find enough old messages
        // and return at once. True means the requests arrived, not that they were answered.
        m_monitor->subscribe(kId, kCam);
        const qsizetype requests = CameraMonitor::liveProperties().size();
        return QTest::qWaitFor([this, requests] { return m_cam->webSocketMessages().size() >= requests; }, 5000);
    }

private Q_SLOTS:
    void init()
    {
        // QSignalSpy can only record an argument whose type is known to the meta-type system; the
        // tests read the refused paths back as this type.
        qRegisterMetaType<RefusedMap>("QHash<QString,QString>");
        m_cam = std::make_unique<StandinCamera>(kCam);
        m_cam->setShapes(StandinCamera::Shapes::Published); // it offers every live property
        // The camera must be listening before a test subscribes, otherwise the first connection
        // attempt would fail and shift the counts of attempts and signals.
        QVERIFY2(m_cam->listen(), qPrintable(m_cam->errorString()));
        m_monitor = std::make_unique<CameraMonitor>();
        // Half the reconnect interval below, so the delayed subscription comes before the first
        // tick. It must be set before subscribe() is called.
        m_monitor->timing.subscribeDelayMs = 150;
        // Long enough for a handshake on a busy machine: a tick replaces a socket still connecting.
        m_monitor->setReconnectInterval(300);
    }

    void cleanup()
    {
        // The monitor goes first, so it never sees its camera vanish and does not try to reconnect
        // during teardown.
        m_monitor.reset();
        m_cam.reset();
    }

    // Both rows expect the same outcome; only the trigger for sending the requests differs.
    void subscribesToEveryLiveProperty_data()
    {
        QTest::addColumn<bool>("greeting");
        QTest::newRow("on websocketOpened, then not again at the timer") << true;
        QTest::newRow("without the greeting, after the delay") << false;
    }

    void subscribesToEveryLiveProperty()
    {
        QFETCH(bool, greeting);
        m_cam->setSendWebsocketOpened(greeting);
        QSignalSpy established(m_monitor.get(), &CameraMonitor::connectionEstablished);
        QSignalSpy settled(m_monitor.get(), &CameraMonitor::subscriptionsSettled);
        QSignalSpy values(m_monitor.get(), &CameraMonitor::propertyChanged);
        QVERIFY(followCamera());
        QCOMPARE(established.count(), 1);
        QCOMPARE(established.at(0).at(0).toString(), kId);

        QTRY_COMPARE(settled.count(), 1);
        // Twice the delay, 300 ms here, is enough for the subscribe timer to fire if it is still
        // armed. A second round of requests would then make the message list below twice as long.
        QTest::qWait(m_monitor->timing.subscribeDelayMs * 2);
        // Compares the whole list, so a missing, repeated or reordered request fails.
        QCOMPARE(m_cam->webSocketMessages(), subscribeRequests(CameraMonitor::liveProperties()));
        QCOMPARE(settled.count(), 1);
        QCOMPARE(settled.at(0).at(0).toString(), kId);
        QCOMPARE(settled.at(0).at(1).toString(), kCam);
        QCOMPARE(settled.at(0).at(2).toStringList(), CameraMonitor::liveProperties());
        QCOMPARE(settled.at(0).at(3).value<RefusedMap>(), RefusedMap());
        QCOMPARE(m_cam->subscriptions().size(), CameraMonitor::liveProperties().size());

        // Each accepted subscription carries the current value.
        QCOMPARE(values.count(), CameraMonitor::liveProperties().size());
        // Paths have a leading slash on the wire, but the signal reports the endpoint without it.
        QCOMPARE(values.at(0).at(1).toString(), QStringLiteral("lens/iris"));
        QCOMPARE(values.at(0).at(2).toJsonObject().value("apertureStop").toDouble(), 4.0);
    }

    void refusedSubscriptionsAreSettledWithTheirReason()
    {
        m_cam->refuseSubscription(QStringLiteral("/video/gain"), QStringLiteral("Property '/video/gain' is busy"));
        m_cam->refuseSubscription(QStringLiteral("/lens/zoom"), QStringLiteral("No lens fitted"));
        QSignalSpy settled(m_monitor.get(), &CameraMonitor::subscriptionsSettled);
        QVERIFY(followCamera());
        QTRY_COMPARE(settled.count(), 1);
        // The followed list must keep the order of liveProperties() with only the two refused
        // paths taken out.
        QStringList followed = CameraMonitor::liveProperties();
        followed.removeOne(QStringLiteral("/video/gain"));
        followed.removeOne(QStringLiteral("/lens/zoom"));
        QCOMPARE(settled.at(0).at(2).toStringList(), followed);
        const RefusedMap expected{{"/video/gain", "Property '/video/gain' is busy"}, {"/lens/zoom", "No lens fitted"}};
        QCOMPARE(settled.at(0).at(3).value<RefusedMap>(), expected);
    }

    // Hand-made responses: which pending path each one settles.
    void responsesSettleOnePathEach()
    {
        // With automatic answers off, every path stays pending until the test sends a response
        // itself.
        m_cam->setAnswerSubscriptions(false);
        QSignalSpy settled(m_monitor.get(), &CameraMonitor::subscriptionsSettled);
        QVERIFY(followCamera());
        const auto respond = [this](const QJsonObject& data) {
            m_cam->sendWebSocketText(compact({{"type", "response"}, {"data", data}}));
        };
        // Names a path that is not the oldest.
        respond({{"action", "subscribe"}, {"properties", QJsonArray{"/video/iso"}}, {"success", true}});
        // Names none; the error text quotes one.
        respond({{"success", false}, {"errorMessage", "Cannot follow '/video/gain' now"}});
        // Names none and quotes none, without a reason: the oldest pending path, "refused".
        respond({{"action", "subscribe"}, {"success", false}});
        // Another action is not a subscription answer.
        respond({{"action", "unsubscribe"}, {"success", true}});
        // Time for all four responses to be handled. Three paths are settled by then and the
        // fourth response settles none, so the summary signal must still be held back.
        QTest::qWait(100);
        QCOMPARE(settled.count(), 0);
        // Answer the remaining ones plainly.
        const qsizetype properties = CameraMonitor::liveProperties().size();
        // Three paths are already settled, so exactly this many successes finish the rest, each
        // taking the oldest pending path. One fewer and the signal would never come.
        for (qsizetype i = 0; i < properties - 3; ++i)
            respond({{"success", true}});
        QTRY_COMPARE(settled.count(), 1);
        const QStringList followed = settled.at(0).at(2).toStringList();
        // One success that named its path plus properties - 3 plain ones gives properties - 2; the
        // other two were refused.
        QCOMPARE(followed.size(), properties - 2);
        // The list follows the order in which paths were settled, not the order of the requests,
        // so the path answered first leads.
        QCOMPARE(followed.first(), QStringLiteral("/video/iso"));
        QVERIFY(!followed.contains(QStringLiteral("/lens/iris")));
        const RefusedMap expected{{"/video/gain", "Cannot follow '/video/gain' now"}, {"/lens/iris", "refused"}};
        QCOMPARE(settled.at(0).at(3).value<RefusedMap>(), expected);

        // Nothing is pending any more: a further response changes nothing.
        respond({{"success", true}, {"values", QJsonObject{{"/lens/iris", QJsonObject{{"apertureStop", 2.8}}}}}});
        // Attaching the spy after sending loses nothing, since the response is only handled once
        // the event loop runs in the wait below.
        QSignalSpy values(m_monitor.get(), &CameraMonitor::propertyChanged);
        QTest::qWait(100);
        QCOMPARE(values.count(), 0);
        QCOMPARE(settled.count(), 1);
    }

    void incomingMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("endpoints"); // of the propertyChanged signals expected
        // Takes both parts as QJsonValue so that rows can put a wrong type in either place.
        const auto event = [](const QJsonValue& property, const QJsonValue& value) {
            return compact(
                {{"type", "event"},
                 {"data", QJsonObject{{"action", "propertyValueChanged"}, {"property", property}, {"value", value}}}});
        };
        QTest::newRow("value change") << event("/video/iso", QJsonObject{{"iso", 1600}}) << QStringList{"video/iso"};
        QTest::newRow("value that is a number") << event("/video/iso", 1600) << QStringList();
        QTest::newRow("property without slash") << event("video/iso", QJsonObject{{"iso", 1}}) << QStringList();
        QTest::newRow("property not a text") << event(3, QJsonObject{{"iso", 1}}) << QStringList();
        QTest::newRow("not json") << "{iso: 3" << QStringList();
        QTest::newRow("json array") << "[1,2]" << QStringList();
        QTest::newRow("unknown type") << compact({{"type", "notice"}, {"data", QJsonObject{{"action", "x"}}}})
                                      << QStringList();
        // Three values, one valid: the second lacks the slash and the third is a number, so a
        // single signal for lens/iris is expected.
        QTest::newRow("values of a response: slash-led objects only")
            << compact({{"type", "response"},
                        {"data", QJsonObject{{"action", "subscribe"},
                                             {"properties", QJsonArray{"/lens/iris"}},
                                             {"success", true},
                                             {"values", QJsonObject{{"/lens/iris", QJsonObject{{"normalised", 0.1}}},
                                                                    {"lens/focus", QJsonObject{{"focus", 0.2}}},
                                                                    {"/lens/zoom", 5}}}}}})
            << QStringList{"lens/iris"};
    }

    void incomingMessages()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, endpoints);
        // Answers would bring current values and raise propertyChanged signals of their own, which
        // would mix with those under test.
        m_cam->setAnswerSubscriptions(false);
        QVERIFY(followCamera());
        QSignalSpy values(m_monitor.get(), &CameraMonitor::propertyChanged);
        m_cam->sendWebSocketText(text);
        // A marker event shows that everything before it has been handled.
        m_cam->pushEvent(QStringLiteral("/marker/done"), QJsonObject{{"x", 1}});
        // The empty check must come first, because last() on an empty list is invalid.
        QTRY_VERIFY(!values.isEmpty() && values.last().at(1).toString() == QStringLiteral("marker/done"));
        QStringList seen;
        // Leaves out the final entry, which is the marker.
        for (int i = 0; i < values.count() - 1; ++i)
            seen.append(values.at(i).at(1).toString());
        QCOMPARE(seen, endpoints);
    }

    void messagesAreBounded_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        // Columns are matched by exact type, so the constant has to be a qint64 like the column.
        QTest::newRow("exactly the bound") << CameraMonitor::MaxMessageBytes << true;
        QTest::newRow("one byte over") << CameraMonitor::MaxMessageBytes + 1 << false;
        QTest::newRow("8 MiB") << qint64(8 * 1024 * 1024) << false;
    }

    void messagesAreBounded()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        m_cam->setAnswerSubscriptions(false);
        QSignalSpy lost(m_monitor.get(), &CameraMonitor::connectionLost);
        QSignalSpy established(m_monitor.get(), &CameraMonitor::connectionEstablished);
        QVERIFY(followCamera());
        QSignalSpy values(m_monitor.get(), &CameraMonitor::propertyChanged);
        // A value change padded to the size wanted.
        const QString shell = compact(
            {{"type", "event"},
             {"data", QJsonObject{{"action", "propertyValueChanged"},
                                  {"property", "/video/iso"},
                                  {"value", QJsonObject{{"iso", 1600}, {"padding", QString()}}}}}});
        QString text = shell;
        // The searched text is 11 characters long, so the filler lands between the quotes of the
        // empty padding value. With a shell of 150 characters and a wanted size of 1000, 850
        // fillers are added. All of it is ASCII, so characters equal bytes, which the next check
        // confirms.
        text.insert(text.indexOf(QLatin1String("\"padding\":\"")) + 11, QString(int(size - shell.size()), 'x'));
        QCOMPARE(qint64(text.toUtf8().size()), size);
        m_cam->sendWebSocketText(text);
        // The marker after it is read on the same socket, or on the next one after the drop.
        m_cam->pushEvent(QStringLiteral("/marker/done"), QJsonObject{{"x", 1}});
        if (read) {
            QTRY_VERIFY(!values.isEmpty() && values.last().at(1).toString() == QStringLiteral("marker/done"));
            // The padded event and the marker, both on the first socket.
            QCOMPARE(values.count(), 2);
            QCOMPARE(values.at(0).at(2).toJsonObject().value("iso").toInt(), 1600);
            QCOMPARE(lost.count(), 0);
            return;
        }
        QTRY_COMPARE(lost.count(), 1);
        QTRY_COMPARE(established.count(), 2);
        // Wait until only the new socket is left, so the next marker is sent to a link the monitor
        // reads. The first marker may have been lost with the old one, so it is not relied on.
        QTRY_COMPARE(m_cam->webSocketCount(), 1);
        m_cam->pushEvent(QStringLiteral("/marker/again"), QJsonObject{{"x", 2}});
        QTRY_VERIFY(!values.isEmpty() && values.last().at(1).toString() == QStringLiteral("marker/again"));
        for (const QList<QVariant>& value : std::as_const(values))
            QVERIFY(value.at(1).toString() != QStringLiteral("video/iso"));
    }

    void pushedChangesArrive()
    {
        QSignalSpy settled(m_monitor.get(), &CameraMonitor::subscriptionsSettled);
        QVERIFY(followCamera());
        QTRY_COMPARE(settled.count(), 1);
        // Attached only after the subscriptions have settled, so the current values that came with
        // the answers are not counted.
        QSignalSpy values(m_monitor.get(), &CameraMonitor::propertyChanged);
        m_cam->setState(QStringLiteral("video/whiteBalance"), QJsonObject{{"whiteBalance", 3200}}, true);
        QTRY_COMPARE(values.count(), 1);
        QCOMPARE(values.at(0).at(0).toString(), kId);
        QCOMPARE(values.at(0).at(1).toString(), QStringLiteral("video/whiteBalance"));
        QCOMPARE(values.at(0).at(2).toJsonObject(), (QJsonObject{{"whiteBalance", 3200}}));
    }

    // Closing or replacing a socket on purpose reports nothing; only an unplanned drop does.
    void onlyUnplannedDropsReportTheCameraLost()
    {
        QSignalSpy lost(m_monitor.get(), &CameraMonitor::connectionLost);
        QSignalSpy established(m_monitor.get(), &CameraMonitor::connectionEstablished);
        QVERIFY(followCamera());
        const qsizetype requests = CameraMonitor::liveProperties().size();

        // Subscribing again replaces the socket.
        m_monitor->subscribe(kId, kCam);
        // The spy counts every connection since the start, so the replacement makes two.
        // webSocketCount() below is the number open now, while webSocketConnections() is the
        // running total.
        QTRY_COMPARE(established.count(), 2);
        QTRY_COMPARE(m_cam->webSocketCount(), 1);
        QCOMPARE(m_cam->webSocketConnections(), 2);
        QCOMPARE(m_monitor->connection(kId)->attempts, 0);
        QTRY_COMPARE(m_cam->webSocketMessages().size(), 2 * requests);

        // The camera drops the link: reported once, then a new socket comes on the next tick.
        m_cam->closeWebSockets();
        QTRY_COMPARE(lost.count(), 1);
        QTRY_COMPARE(established.count(), 3);
        QTRY_COMPARE(m_cam->webSocketConnections(), 3);
        QTRY_COMPARE(m_cam->webSocketMessages().size(), 3 * requests);

        m_monitor->unsubscribe(kId);
        QTRY_COMPARE(m_cam->webSocketCount(), 0);
        QVERIFY(!m_monitor->connection(kId));
        m_monitor->subscribe(kId, kCam);
        QTRY_COMPARE(m_cam->webSocketCount(), 1);
        m_monitor->unsubscribeAll();
        QTRY_COMPARE(m_cam->webSocketCount(), 0);
        QTest::qWait(300); // several reconnect ticks: nothing is reopened
        QCOMPARE(m_cam->webSocketCount(), 0);
        // Still the single drop made by the camera: replacing, unsubscribing and unsubscribing
        // from all added none.
        QCOMPARE(lost.count(), 1);
        QVERIFY(m_monitor->followedCameras().isEmpty());
    }

    void retriesStopAfterTheAttemptLimit()
    {
        m_monitor->timing.maxAttempts = 3;
        m_monitor->setReconnectInterval(40);
        m_cam->setRefuseWebSockets(true);
        QSignalSpy established(m_monitor.get(), &CameraMonitor::connectionEstablished);
        m_monitor->subscribe(kId, kCam);
        // Waits until the counter has passed the limit of 3, then takes its value; the 300 ms
        // after that span about seven ticks of 40 ms in which it must not move.
        QTRY_VERIFY(m_monitor->connection(kId)->attempts > 3);
        const int attempts = m_monitor->connection(kId)->attempts;
        QTest::qWait(300);
        QCOMPARE(m_monitor->connection(kId)->attempts, attempts);
        QCOMPARE(established.count(), 0);

        // Subscribing again starts a fresh record.
        m_cam->setRefuseWebSockets(false);
        m_monitor->subscribe(kId, kCam);
        QTRY_COMPARE(established.count(), 1);
        QCOMPARE(m_monitor->connection(kId)->attempts, 0);
    }

    void unacceptableAddressOpensNothing_data()
    {
        QTest::addColumn<QString>("ip");
        // The text already ends in a query, so anything appended to it would become part of the
        // query value rather than a path.
        QTest::newRow("address with a path") << "127.0.0.2:80/control/api/v1/event/websocket?x=";
        QTest::newRow("host name that is no .local name") << "studio-cam-1";
    }

    void unacceptableAddressOpensNothing()
    {
        QFETCH(QString, ip);
        QSignalSpy established(m_monitor.get(), &CameraMonitor::connectionEstablished);
        m_monitor->subscribe(kId, ip);
        // A record is kept for the camera even though no socket is made for it.
        QVERIFY(m_monitor->connection(kId));
        QVERIFY(!m_monitor->connection(kId)->socket);

        // The same monitor follows a camera at its plain address.
        const QString other = QStringLiteral("cam-2");
        m_monitor->subscribe(other, kCam);
        QTRY_VERIFY(!established.isEmpty());
        QVERIFY(m_monitor->connection(other)->socket);
        QVERIFY(!m_monitor->connection(kId)->socket);
        // Every connection reported must belong to the second camera.
        for (const QList<QVariant>& signal : established)
            QCOMPARE(signal.at(0).toString(), other);
    }

    void destroyingTheMonitorClosesEverySocketQuietly()
    {
        QVERIFY(followCamera());
        // Makes sure a socket is open first, otherwise the zero below would prove nothing. The
        // camera outlives the monitor here, so it can see the socket close.
        QCOMPARE(m_cam->webSocketCount(), 1);
        m_monitor.reset();
        QTRY_COMPARE(m_cam->webSocketCount(), 0);
    }
};

// Provides a main() with an event loop but no GUI, so the tests need no display. The moc output is
// included after the class because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestCameraMonitor)
#include "tst_cameramonitor.moc"
