// Connection life of the camera manager against stand-in cameras on 127.0.0.N.

#include "tst_cameramanager_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

using namespace ManagerTest;
using Script = StandinCamera::Script;

namespace {

const QString kIpA = QStringLiteral("127.0.0.2");
const QString kIpB = QStringLiteral("127.0.0.3");
const QString kNobody = QStringLiteral("127.0.0.9");

// Every status a camera passed through, in order.
class StatusTrail
{
public:
    // The signal carries only the camera's id, so the status is read back from the manager while
    // the signal is being delivered. Recording starts at construction: changes made before that
    // are missing, and an empty list means no status signal came for this camera since. The
    // manager must outlive the trail's use, as it is held by reference.
    StatusTrail(CameraManager& manager, const QString& id)
    {
        QObject::connect(&manager, &CameraManager::cameraStatusChanged, &m_context,
                         [this, &manager, id](const QString& changed) {
                             if (changed == id)
                                 m_statuses.append(statusOf(manager, id));
                         });
    }
    QList<int> statuses() const { return m_statuses; }
    bool contains(int status) const { return m_statuses.contains(status); }

private:
    // Context object of the connection. Its destruction with the trail disconnects the lambda,
    // which would otherwise keep a dangling pointer to the trail when the manager signals later.
    // As a QObject member it also makes the trail impossible to copy.
    QObject m_context;
    QList<int> m_statuses;
};

} // namespace

class TestCameraManager : public ManagerTest::Fixture
{
    Q_OBJECT

private:
    std::unique_ptr<StandinCamera> m_camA;
    std::unique_ptr<StandinCamera> m_camB;

private Q_SLOTS:
    // The log is captured once for the whole run, yet tests count messages as if starting from
    // zero. Both rows of devicesThatAreNotCameras expect the same warning exactly once, so
    // messages must not carry over from one test to the next.
    void initTestCase() { captureLog(); }
    void cleanupTestCase() { releaseLog(); }
    void init() { QVERIFY(setUp({{&m_camA, kIpA}, {&m_camB, kIpB}})); }
    void cleanup() { tearDown(); }

    void defaultTimings()
    {
        // A manager built here directly, not the fixture's m_manager, whose poll runs every 100 ms
        // in these tests instead of the 3000 ms checked below.
        CameraManager manager;
        QCOMPARE(manager.pollInterval(), 3000);
        QCOMPARE(manager.timing.lossAgeMs, 10000);
        QCOMPARE(manager.timing.arpMinGapMs, 10000);
        QCOMPARE(manager.timing.arpTimeoutMs, 5000);
        QCOMPARE(manager.monitor()->reconnectInterval(), 5000);
        QCOMPARE(manager.monitor()->timing.subscribeDelayMs, 2000);
        QVERIFY(manager.configPath().endsWith(QStringLiteral("/cameras.json")));
    }

    void addConnectsSubscribesFetchesAndPolls()
    {
        m_camA->setShapes(StandinCamera::Shapes::Published); // it offers every live property
        QSignalSpy listChanged(m_manager.get(), &CameraManager::cameraListChanged);
        m_manager->addCamera(QStringLiteral("Cam A"), kIpA, 1);
        // Once forwarded from the registry, once from the manager.
        QCOMPARE(listChanged.count(), 2);
        const QString id = idAt(*m_manager, kIpA);
        // The length of a UUID written without braces: 32 hex digits and 4 hyphens. With braces it
        // would be 38.
        QCOMPARE(id.size(), 36);
        // No event loop has run since addCamera, so no answer can have been handled yet. This also
        // shows that the list signals and the saved file below are finished before addCamera
        // returns.
        QCOMPARE(statusOf(*m_manager, id), int(Connecting));
        const QJsonArray saved = savedCameras(*m_manager);
        QCOMPARE(saved.size(), 1);
        // Whole objects are compared, so an extra key fails too. A camera that was not
        // disconnected by hand is therefore saved without a "disconnected" key.
        QCOMPARE(saved.at(0).toObject(), (QJsonObject{{"id", id}, {"name", "Cam A"}, {"ip", kIpA}, {"index", 1}}));

        QTRY_COMPARE(statusOf(*m_manager, id), int(Connected));
        const Camera camera = cameraCopy(*m_manager, id);
        QCOMPARE(camera.model, QStringLiteral("Studio Camera 4K Pro"));
        QCOMPARE(camera.firmware, QStringLiteral("8.6.1"));
        QVERIFY(m_manager->capabilities(id).hasNdFilter);
        QVERIFY(!m_manager->capabilities(id).hasMediaStorage);

        // Live link: all twenty-two properties followed, summarised in one line.
        QTRY_COMPARE(m_camA->subscriptions().size(), 22);
        QTRY_COMPARE(countMessages(QStringLiteral("INFO Live updates (127.0.0.2): following 22 of 22 settings.")), 1);

        // Full fetch: the sixty state GETs, and the state they fill.
        QTRY_VERIFY(fetchGets(*m_camA) >= 60);
        QCOMPARE(CameraManager::fullFetchEndpoints(), expectedFullFetch());
        QStringList asked;
        for (const StandinCamera::Request& request : m_camA->requests()) {
            // The preset engine's first read of the camera's settings files runs alongside.
            if (request.method == "GET" && !asked.contains(request.endpoint)
                && !request.endpoint.startsWith(QLatin1String("presets/Kevra-")))
                asked << request.endpoint;
        }
        // The ping asks for these two, first system/product and then camera/id, so they are not
        // part of the full fetch.
        asked.removeAll(QStringLiteral("system/product"));
        asked.removeAll(QStringLiteral("camera/id"));
        asked.removeAll(QStringLiteral("livestreams/0")); // read by the live link, not the fetch
        QStringList expected = expectedFullFetch();
        // Sent at once over several connections, so they arrive in any order.
        std::sort(asked.begin(), asked.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(asked, expected);
        // Each retry below reads through this pointer again, so it sees values that arrive after
        // the pointer was taken.
        const CameraState* state = m_manager->cameraList()->state(id);
        QTRY_COMPARE(state->iso, 400);
        QTRY_COMPARE(state->audio[1].supportedInputs.size(), 8);
        QTRY_COMPARE(state->videoFormatName, QStringLiteral("3840x2160p25"));
        QTRY_COMPARE(state->powerMilliVolt, 12000);

        // The poll keeps fetching, one fetch at a time, and the camera stays connected.
        StatusTrail trail(*m_manager, id);
        const int before = fetchGets(*m_camA);
        // 120 more GETs are worth two fetches of sixty. If the count stood at 75, in the middle of
        // a fetch, the target is 195, which cannot be reached without at least one further fetch
        // running from start to end.
        QTRY_VERIFY(fetchGets(*m_camA) >= before + 120);
        // Waits a full loss age with the trail already recording. If the answers to the poll did
        // not count as signs of life, the camera would be declared lost within this time and the
        // trail would not be empty.
        QTest::qWait(m_manager->timing.lossAgeMs);
        QCOMPARE(statusOf(*m_manager, id), int(Connected));
        QCOMPARE(trail.statuses(), QList<int>());
        // The live link's summary was said once, not again on later fetches.
        QCOMPARE(countMessages(QStringLiteral("Live updates (127.0.0.2)")), 1);
    }

    // The sentence after the count names every refused path, sorted, with the camera's wording
    // left to the live-update client.
    void subscriptionSummaryNamesRefusedPaths()
    {
        m_camA->refuseSubscription(QStringLiteral("/video/gain"));
        m_camA->refuseSubscription(QStringLiteral("/colorCorrection/lift"), QStringLiteral("No colour"));
        const QString id = addConnected(*m_manager, *m_camA, QStringLiteral("Cam A"), 1);
        QVERIFY(!id.isEmpty());
        // Waits for the short text, which matches a summary with any numbers in it. The full
        // sentence is then compared once, so wrong wording fails at once instead of after a
        // timeout.
        QTRY_COMPARE(countMessages(QStringLiteral("Live updates (127.0.0.2)")), 1);
        QCOMPARE(countMessages(QStringLiteral("INFO Live updates (127.0.0.2): following 18 of 22 settings. "
                                              "The camera does not offer /colorCorrection/lift, "
                                              "/transports/0/record, /transports/0/timecode, /video/gain.")),
                 1);
    }

    void capabilitiesByModel_data()
    {
        QTest::addColumn<QString>("model");
        // One digit for each flag in that order: "10100" means ND filter and phantom power, but no
        // media storage, off-speed or codec choice. Held as one string, a failed comparison shows
        // all five flags together.
        QTest::addColumn<QString>("flags"); // ND, media, phantom power, off-speed, codec choice
        // The models the rules were written for, in the order knownModels gives them.
        const QList<QPair<QString, QString>> known{
            {"Micro Studio Camera 4K G2", "00000"},  {"Studio Camera 4K Plus", "00000"},
            {"Studio Camera 4K Plus G2", "00000"},   {"Studio Camera 4K Pro", "10100"},
            {"Studio Camera 4K Pro G2", "10100"},    {"Studio Camera 6K Pro", "10100"},
            {"Pocket Cinema Camera 4K", "01111"},    {"Pocket Cinema Camera 6K", "01111"},
            {"Pocket Cinema Camera 6K G2", "01111"}, {"Pocket Cinema Camera 6K Pro", "11111"},
            {"URSA Mini Pro 4.6K G2", "11111"},      {"URSA Mini Pro 12K", "11111"},
            {"URSA Broadcast G2", "11111"},          {"PYXIS 6K", "01111"},
        };
        QStringList names;
        // Some known names contain others with different flags. "Pocket Cinema Camera 6K Pro"
        // contains "Pocket Cinema Camera 6K" but expects 11111, not 01111, so the longer name has
        // to win whenever rules match on part of a name.
        for (const auto& row : known) {
            names.append(row.first);
            QTest::newRow(qPrintable(row.first)) << row.first << row.second;
        }
        // Compares order as well as content, so a model added to the rules without a row above
        // fails here.
        QCOMPARE(CameraCapabilities::knownModels(), names);
        // A model that is empty or matches no rule gets every capability. The rows below fix what
        // counts as a match: the case must agree, and a known name may sit anywhere inside a
        // longer one.
        QTest::newRow("no ping answered yet") << ""
                                              << "11111";
        QTest::newRow("another case matches no rule") << "studio camera 4k pro"
                                                      << "11111";
        QTest::newRow("a longer name holding a rule's words") << "Blackmagic Studio Camera 4K Pro"
                                                              << "10100";
        QTest::newRow("a model the rules do not know") << "Cinema Camera 6K"
                                                       << "11111";
    }

    void capabilitiesByModel()
    {
        QFETCH(QString, model);
        QFETCH(QString, flags);
        const CameraCapabilities caps = CameraCapabilities::fromModel(model);
        // Each arg call fills the lowest numbered marker still left, so the calls must stay in the
        // order of the flags column.
        const QString got = QString::fromLatin1("%1%2%3%4%5")
                                .arg(int(caps.hasNdFilter))
                                .arg(int(caps.hasMediaStorage))
                                .arg(int(caps.hasPhantomPower))
                                .arg(int(caps.hasOffSpeed))
                                .arg(int(caps.hasCodecChoice));
        QCOMPARE(got, flags);
        QCOMPARE(caps.model, model);
    }

    void silentCameraIsLostAndFoundAgain()
    {
        const QString id = addConnected(*m_manager, *m_camA, QStringLiteral("Cam A"), 1);
        QVERIFY(!id.isEmpty());
        // Shortened only after the connection is made, so that the first connect still has the
        // normal time to answer.
        m_manager->api()->timing.getTimeoutMs = 300; // each unanswered ping gives up soon
        StatusTrail trail(*m_manager, id);
        // The REST server stops answering; the live link stays up.
        m_camA->addScript("*", QStringLiteral("*"), Script::hang());
        // Looks in the trail, not at the current status: Disconnected lasts only until the
        // reconnect begins, and a check made at intervals could miss it.
        QTRY_VERIFY_WITH_TIMEOUT(trail.contains(Disconnected), 5000);
        QCOMPARE(countMessages(
                     QStringLiteral("WARN Camera \"Cam A\" at \"127.0.0.2\" stopped answering - reconnecting")),
                 1);
        QTRY_COMPARE(m_camA->webSocketCount(), 0);
        // The ping that follows gets no answer either.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(*m_manager, id), int(Error), 5000);

        m_camA->clearScripts();
        // Nobody calls refreshCamera here. Error is not final: the manager goes on asking by
        // itself until the camera answers.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(*m_manager, id), int(Connected), 5000);
        // Only the two ends are fixed. How many statuses lie between them depends on how many
        // pings time out before the scripts are cleared.
        QCOMPARE(trail.statuses().first(), int(Disconnected));
        QCOMPARE(trail.statuses().last(), int(Connected));
        QTRY_COMPARE(m_camA->subscriptions().size(), 20);
    }

    void liveLinkDropAndReturn()
    {
        m_manager->setPollInterval(60000); // nothing but the live link moves the status
        const QString id = addConnected(*m_manager, *m_camA, QStringLiteral("Cam A"), 1);
        QVERIFY(!id.isEmpty());
        // Taken before the drop and compared at the end. An unchanged count shows that the
        // returning live link alone brought the camera back, without a new ping.
        const int pings = m_camA->count("GET", QStringLiteral("system/product"));
        StatusTrail trail(*m_manager, id);
        m_camA->closeWebSockets();
        QTRY_COMPARE(trail.statuses(), (QList<int>{Disconnected, Connected}));
        QCOMPARE(m_camA->count("GET", QStringLiteral("system/product")), pings);
    }

    void reconnectingNeverPassesThroughDisconnected()
    {
        const QString id = addConnected(*m_manager, *m_camA, QStringLiteral("Cam A"), 1);
        QVERIFY(!id.isEmpty());
        StatusTrail trail(*m_manager, id);
        m_manager->refreshCamera(id);
        // webSocketConnections counts links ever opened since the log was cleared, webSocketCount
        // those open now. At least two opened and one left means the refresh replaced the link,
        // and closing the old one must not be reported as a loss.
        QTRY_VERIFY(m_camA->webSocketConnections() >= 2);
        QTRY_COMPARE(m_camA->webSocketCount(), 1);
        m_manager->refreshAll();
        QTRY_VERIFY(m_camA->webSocketConnections() >= 3);
        // Leaves time for a late close of a replaced link to be reported before the trail is
        // checked.
        QTest::qWait(300);
        QVERIFY(!trail.contains(Disconnected));
        QCOMPARE(statusOf(*m_manager, id), int(Connected));
    }

    void manualDisconnectStaysDisconnected()
    {
        const QString id = addConnected(*m_manager, *m_camA, QStringLiteral("Cam A"), 1);
        QVERIFY(!id.isEmpty());
        // A ping is on its way when the operator disconnects the camera.
        m_camA->addScript("GET", QStringLiteral("system/product"), Script::hold().once());
        m_camA->clearLog();
        m_manager->refreshCamera(id);
        QVERIFY(m_camA->waitForHeld());
        m_manager->disconnectCamera(id);
        QCOMPARE(statusOf(*m_manager, id), int(Disconnected));
        QVERIFY(m_manager->isManuallyDisconnected(id));
        QCOMPARE(savedCameras(*m_manager).at(0).toObject().value("disconnected"), QJsonValue(true));
        // Clears the counters after the held ping was received, so the totals checked below cover
        // only what is sent after the disconnect.
        m_camA->clearLog();

        // The late answer and several polls (one every 100 ms) later: still off, nothing asked.
        QTimer* poll = pollTimer(*m_manager, 100);
        QVERIFY(poll);
        m_camA->releaseHeld();
        QVERIFY(m_camA->waitForRequest("GET", QStringLiteral("camera/id")));
        QSignalSpy ticks(poll, &QTimer::timeout);
        QTRY_VERIFY(ticks.count() >= 4);
        QCOMPARE(statusOf(*m_manager, id), int(Disconnected));
        QCOMPARE(m_camA->webSocketConnections(), 0);
        QTRY_COMPARE(m_camA->webSocketCount(), 0);
        // Only the late ping's second step (the preset read started at connect may still run).
        QCOMPARE(m_camA->requestCount() - m_camA->count("*", QStringLiteral("presets/*")), 1);

        // A live link that comes up anyway does not bring the camera back either.
        m_manager->monitor()->subscribe(id, kIpA);
        QTRY_COMPARE(m_camA->webSocketCount(), 1);
        QTRY_COMPARE(m_camA->subscriptions().size(), 20);
        QCOMPARE(statusOf(*m_manager, id), int(Disconnected));
        m_manager->monitor()->unsubscribe(id);

        // An explicit refresh does lift the manual disconnect, and does so before returning.
        m_manager->refreshCamera(id);
        QVERIFY(!m_manager->isManuallyDisconnected(id));
        QTRY_COMPARE(statusOf(*m_manager, id), int(Connected));
    }

    void devicesThatAreNotCameras_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("answersCameraId");
        QTest::newRow("camera/id answers 404") << "Studio Camera 4K Pro" << false;
        QTest::newRow("product name of another device, camera/id fails") << "ATEM Mini Pro" << true;
    }

    void devicesThatAreNotCameras()
    {
        QFETCH(QString, product);
        QFETCH(bool, answersCameraId);
        m_camA->setProductName(product);
        if (answersCameraId)
            m_camA->addScript("GET", QStringLiteral("camera/id"), Script::status(500));
        else
            m_camA->setIsCamera(false);
        QSignalSpy status(m_manager.get(), &CameraManager::cameraStatusChanged);
        m_manager->addCamera(QStringLiteral("Desk"), kIpA, 4);
        const QString id = idAt(*m_manager, kIpA);
        QTRY_COMPARE(statusOf(*m_manager, id), int(NotACamera));
        QCOMPARE(cameraCopy(*m_manager, id).model, product);
        const QString warning = QStringLiteral(
            "WARN Not a camera: \"Desk\" at \"127.0.0.2\" - Kevra Control cannot control this device");
        QCOMPARE(countMessages(warning), 1);

        // No further traffic while it stays that way.
        m_camA->clearLog();
        // About five polls at 100 ms. Unlike Error, this status is not retried by the poll, so
        // even a single ping would show up here.
        QTest::qWait(500);
        QCOMPARE(m_camA->requestCount(), 0);
        QCOMPARE(m_camA->webSocketConnections(), 0);

        // A refresh asks again: a status signal, but no second warning.
        const int signalsBefore = status.count();
        m_manager->refreshCamera(id);
        // The status is the same before and after the refresh, yet the signal is sent so that
        // listeners learn the check has finished. The warning is tied to the first finding and
        // stays at one.
        QTRY_COMPARE(status.count(), signalsBefore + 1);
        QCOMPARE(statusOf(*m_manager, id), int(NotACamera));
        QCOMPARE(countMessages(warning), 1);
    }

    // A camera slow to answer its ping is not asked again by every poll meanwhile: each answer
    // would connect it once more and start another full fetch in the middle of the first.
    void slowPingIsAskedOnce()
    {
        m_camA->addScript("GET", QStringLiteral("system/product"), Script::hold().once());
        m_camA->addScript("GET", QStringLiteral("video/ndFilter"), Script::status(501));
        m_manager->addCamera(QStringLiteral("Slow"), kIpA, 4);
        const QString id = idAt(*m_manager, kIpA);
        QVERIFY(m_camA->waitForHeld());
        // Several polls (one every 100 ms) while the ping waits ask nothing more.
        QTimer* poll = pollTimer(*m_manager, 100);
        QVERIFY(poll);
        QSignalSpy ticks(poll, &QTimer::timeout);
        QTRY_VERIFY(ticks.count() >= 4);
        m_camA->releaseHeld();
        QTRY_COMPARE(statusOf(*m_manager, id), int(Connected));
        // The polls that passed during the wait queued nothing, so the count is still one after
        // the answer. It stays at one below as well, since polling a connected camera fetches
        // state and does not ping.
        QCOMPARE(m_camA->count("GET", QStringLiteral("system/product")), 1);
        // Later fetches come from the poll, one at a time, and the endpoint it does not have is
        // dropped once.
        QTRY_VERIFY(m_camA->count("GET", QStringLiteral("lens/iris")) >= 3);
        QCOMPARE(m_camA->count("GET", QStringLiteral("video/ndFilter")), 1);
        QCOMPARE(countMessages(QStringLiteral("does not implement")), 1);
        QCOMPARE(m_camA->count("GET", QStringLiteral("system/product")), 1);

        // A camera that is asked again (a refresh) still answers.
        m_manager->refreshCamera(id);
        QTRY_COMPARE(m_camA->count("GET", QStringLiteral("system/product")), 2);
    }

    void unreachableAddressIsAnError()
    {
        m_manager->addCamera(QStringLiteral("Nobody"), kNobody, 9);
        const QString id = idAt(*m_manager, kNobody);
        QTRY_COMPARE(statusOf(*m_manager, id), int(Error));
    }

    void removeCamera()
    {
        const QString id = addConnected(*m_manager, *m_camA, QStringLiteral("Cam A"), 1);
        QVERIFY(!id.isEmpty());
        QSignalSpy listChanged(m_manager.get(), &CameraManager::cameraListChanged);
        QSignalSpy status(m_manager.get(), &CameraManager::cameraStatusChanged);
        QSignalSpy updates(m_manager.get(), &CameraManager::cameraStateUpdated);
        // Replies still on their way must not reach anyone after the removal.
        m_camA->addScript("GET", QStringLiteral("*"), Script::passThrough().after(100));
        m_manager->fetchState(id);
        m_manager->removeCamera(id);
        QCOMPARE(listChanged.count(), 2);
        QVERIFY(!m_manager->cameraList()->camera(id));
        QCOMPARE(savedCameras(*m_manager), QJsonArray());
        QTRY_COMPARE(m_camA->webSocketCount(), 0);
        QTest::qWait(400);
        // Removal itself sends no status signal either; listeners hear of it through the list
        // signals only.
        QCOMPARE(status.count(), 0);
        QCOMPARE(updates.count(), 0);

        // Unknown ids do nothing.
        m_manager->removeCamera(id);
        QCOMPARE(listChanged.count(), 2);
    }

    void camerasSharingAnAddress_data()
    {
        QTest::addColumn<bool>("removeNewer");
        QTest::newRow("remove the camera that owns the address") << true;
        QTest::newRow("remove the other one") << false;
    }

    // Removing one of two cameras saved with the same address leaves the other working.
    void camerasSharingAnAddress()
    {
        QFETCH(bool, removeNewer);
        const QString older = addConnected(*m_manager, *m_camA, QStringLiteral("Old"), 1);
        QVERIFY(!older.isEmpty());
        m_manager->addCamera(QStringLiteral("New"), kIpA, 2);
        QString newer;
        // Finds the new camera by excluding the known id, since looking it up by address would be
        // ambiguous with two cameras on kIpA.
        for (const Camera& camera : m_manager->cameraList()->allCameras())
            newer = camera.id != older ? camera.id : newer;
        QTRY_COMPARE(statusOf(*m_manager, newer), int(Connected));

        const QString gone = removeNewer ? newer : older;
        const QString kept = removeNewer ? older : newer;
        m_manager->removeCamera(gone);
        // Spies start after the removal, so signals the removed camera sent while it was still
        // listed are not counted.
        QSignalSpy status(m_manager.get(), &CameraManager::cameraStatusChanged);
        QSignalSpy updates(m_manager.get(), &CameraManager::cameraStateUpdated);
        // Disconnecting and refreshing sends the remaining camera through a whole new connect. Its
        // answers must be matched by address to the camera that is left, whichever of the two was
        // removed.
        m_manager->disconnectCamera(kept);
        m_manager->refreshCamera(kept);
        QTRY_COMPARE(statusOf(*m_manager, kept), int(Connected));
        // Without at least one update the loop below would pass without checking anything.
        QTRY_VERIFY(!updates.isEmpty());
        for (const QList<QVariant>& args : updates)
            QCOMPARE(args.at(0).toString(), kept);
        QCOMPARE(status.last().at(0).toString(), kept);
    }

    void syncAfterExternalLoadForgetsCamerasNoLongerSaved()
    {
        const QString old = addConnected(*m_manager, *m_camA, QStringLiteral("Cam A"), 1);
        QVERIFY(!old.isEmpty());
        QCOMPARE(m_camA->webSocketCount(), 1);
        QSignalSpy status(m_manager.get(), &CameraManager::cameraStatusChanged);
        QSignalSpy listChanged(m_manager.get(), &CameraManager::cameraListChanged);

        // An import replaces the saved cameras.
        const QString fresh = QStringLiteral("5f0c3d52-0d5e-4a0e-9a51-3c2a7c7d1e01");
        // This changes the list behind the manager's back. Links and statuses still belong to the
        // old cameras until syncAfterExternalLoad, which must follow to drop the old link and
        // contact the new camera.
        m_manager->cameraList()->fromJsonArray(
            {QJsonObject{{"id", fresh}, {"name", "Cam B"}, {"ip", kIpB}, {"index", 2}},
             QJsonObject{
                 {"id", "off-by-hand"}, {"name", "Cam C"}, {"ip", kNobody}, {"index", 3}, {"disconnected", true}}});
        m_manager->syncAfterExternalLoad();
        QCOMPARE(listChanged.count(), 2);
        QTRY_COMPARE(m_camA->webSocketCount(), 0);
        QCOMPARE(m_manager->monitor()->followedCameras().keys().contains(old), false);
        QTRY_COMPARE(statusOf(*m_manager, fresh), int(Connected));
        QCOMPARE(statusOf(*m_manager, QStringLiteral("off-by-hand")), int(Disconnected));
        // The spy was created after the old camera connected, so this covers the import and all
        // that follows: the camera is dropped without a last status signal.
        for (const QList<QVariant>& args : status)
            QVERIFY(args.at(0).toString() != old);

        // The old camera's address is no camera's any more: its answers reach nobody.
        QSignalSpy updates(m_manager.get(), &CameraManager::cameraStateUpdated);
        m_camA->setState(QStringLiteral("video/iso"), QJsonObject{{"iso", 3200}}, true);
        // Asks the old address directly, so an answer does arrive for an address no camera has.
        // The new camera's polls fill the same spy, which is why ids are checked and not the
        // number of updates.
        m_manager->api()->get(kIpA, QStringLiteral("video/iso"));
        QTest::qWait(300);
        for (const QList<QVariant>& args : updates)
            QCOMPARE(args.at(0).toString(), fresh);
    }

    void camerasFileRoundTrip()
    {
        const QString id = addConnected(*m_manager, *m_camA, QStringLiteral("Cam A"), 1);
        QVERIFY(!id.isEmpty());
        m_manager->addCamera(QStringLiteral("Cam B"), kIpB, 2);
        const QString idB = idAt(*m_manager, kIpB);
        QTRY_COMPARE(statusOf(*m_manager, idB), int(Connected));
        m_manager->disconnectCamera(idB);
        const QString path = m_manager->configPath();
        QVERIFY(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        // The first manager must be gone before the second one loads the file, or its polls would
        // mix with the requests counted below.
        m_manager.reset();
        QTest::qWait(200); // requests already on the wire arrive
        m_camB->clearLog();

        auto loaded = makeManager();
        QSignalSpy listChanged(loaded.get(), &CameraManager::cameraListChanged);
        loaded->loadConfig();
        QVERIFY(listChanged.count() >= 1);
        QCOMPARE(cameraCopy(*loaded, id).name, QStringLiteral("Cam A"));
        QVERIFY(loaded->isManuallyDisconnected(idB));
        QTRY_COMPARE(statusOf(*loaded, id), int(Connected));
        QTest::qWait(300);
        QCOMPARE(statusOf(*loaded, idB), int(Disconnected));
        // The "disconnected" mark survives the file: the camera is not even pinged on loading,
        // while the other one connects by itself.
        QCOMPARE(m_camB->requestCount(), 0);
    }

    void loadingAMissingFileDoesNothing()
    {
        // Checks the precondition: a test starts without a saved file, so loadConfig really meets
        // a missing one.
        QVERIFY(!QFile::exists(m_manager->configPath()));
        QSignalSpy listChanged(m_manager.get(), &CameraManager::cameraListChanged);
        m_manager->loadConfig();
        QCOMPARE(listChanged.count(), 0);
    }

    void offlineTouchesNeitherNetworkNorFiles()
    {
        // Set before the camera is added, because addCamera would otherwise ping and save at once.
        // The setting is passed on to the API client, as the next line checks.
        m_manager->setOffline(true);
        QVERIFY(m_manager->api()->offline);
        m_manager->addCamera(QStringLiteral("Cam A"), kIpA, 1);
        const QString id = idAt(*m_manager, kIpA);
        m_manager->refreshAll();
        m_manager->sendCommand(id, QStringLiteral("video/iso"), QJsonObject{{"iso", 800}});
        QTest::qWait(400);
        QCOMPARE(m_camA->requestCount(), 0);
        QCOMPARE(m_camA->webSocketConnections(), 0);
        // With no ping sent there is neither an answer nor a timeout, so the status stays where
        // addCamera put it.
        QCOMPARE(statusOf(*m_manager, id), int(Connecting));
        QVERIFY(!QFile::exists(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                               + QStringLiteral("/cameras.json")));
    }
};

// Runs the tests under a QCoreApplication, which gives timers and sockets their event loop without
// needing a display. The moc file is included below because the class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestCameraManager)
#include "tst_cameramanager.moc"
