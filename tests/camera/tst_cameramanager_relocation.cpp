// Finding a camera again by its MAC address when it turns up at another address.

#include "tests/support/fake-arp/fakearp.h"
#include "tst_cameramanager_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

using namespace ManagerTest;

namespace {

const QString kOld = QStringLiteral("127.0.0.2");
const QString kNew = QStringLiteral("127.0.0.3");
const QString kOther = QStringLiteral("127.0.0.4");
// The form in which the manager is expected to keep and save the MAC: lower case, two digits per
// byte. The fake tables spell it in upper case, and the moved entry also drops the leading zero of
// the first byte, so a match on kMac shows that both spellings are normalised.
const QString kMac = QStringLiteral("00:1b:63:84:45:e6");

// Looks the camera up in the saved list rather than in the manager's live one. An unknown id gives
// an empty object, so a following value() comparison fails instead of crashing.
QJsonObject savedCamera(CameraManager& manager, const QString& id)
{
    const QJsonArray cameras = savedCameras(manager);
    for (const QJsonValue& camera : cameras) {
        if (camera.toObject().value("id").toString() == id)
            return camera.toObject();
    }
    return {};
}

// Counts reads of the full table, which are called with "-an". The lookup of a single address
// after a connect is recorded as "-n" plus that address and is not counted here.
int tableReads(const FakeArp& arp)
{
    return int(arp.calls().count(QStringLiteral("-an")));
}

} // namespace

// Each test gets a new fake ARP table and two StandinCameras, at kOld and kNew, from init(). Most
// tests learn the MAC with connectAndLearnMac(), take the camera away with moveCamera() or
// stopListening(), then watch address, status, log and table reads. Tests that expect nothing to
// happen wait a fixed time, since there is no signal to wait for.
class TestCameraManagerRelocation : public ManagerTest::Fixture
{
    Q_OBJECT

private:
    std::unique_ptr<FakeArp> m_arp;
    std::unique_ptr<StandinCamera> m_old;
    std::unique_ptr<StandinCamera> m_new;

    // A camera saved at the old address whose MAC the manager has learned.
    QString connectAndLearnMac()
    {
        const QString id = addConnected(*m_manager, *m_old, QStringLiteral("Cam R"), 5);
        // Learning is asynchronous, hence the wait of up to five seconds. Failure comes back as an
        // empty id, because QVERIFY cannot be used in a method that returns a value; callers must
        // check the id before using it.
        if (id.isEmpty() || !QTest::qWaitFor([&] { return cameraCopy(*m_manager, id).mac == kMac; }, 5000))
            return QString();
        return id;
    }

    // The camera leaves its old address and the ARP table now shows it at the new one.
    void moveCamera()
    {
        m_old->stopListening();
        // The old address stays in the table without a MAC, so only the second line can match.
        // arg() with two strings fills %1 with kOld and %2 with kNew.
        m_arp->setTable(
            QStringLiteral("? (%1) at (incomplete) on lo\n? (%2) at 0:1B:63:84:45:E6 [ether] on lo\n").arg(kOld, kNew));
    }

private Q_SLOTS:
    void initTestCase() { captureLog(); }
    void cleanupTestCase() { releaseLog(); }

    void init()
    {
        m_arp = std::make_unique<FakeArp>();
        QVERIFY(m_arp->ok());
        // The entry has to be there before a camera connects, since that is when the MAC is looked
        // up.
        m_arp->add(kOld, QStringLiteral("00:1B:63:84:45:E6"));
        QVERIFY(setUp({{&m_old, kOld}, {&m_new, kNew}}));
    }

    void cleanup()
    {
        // Reverse order of init(): the fake table outlasts the fixture that relies on it.
        tearDown();
        m_arp.reset();
    }

    void macIsLearnedOnConnect()
    {
        // The MAC comes after the Connected status; a status signal tells of it too.
        QStringList macAtStatus;
        const QMetaObject::Connection watch = connect(m_manager.get(), &CameraManager::cameraStatusChanged, this,
                                                      [&](const QString& changed) {
                                                          macAtStatus << cameraCopy(*m_manager, changed).mac;
                                                      });
        const QString id = connectAndLearnMac();
        QVERIFY(!id.isEmpty());
        QVERIFY(m_arp->calls().contains(QStringLiteral("-n 127.0.0.2")));
        QCOMPARE(savedCamera(*m_manager, id).value("mac").toString(), kMac);
        QTRY_VERIFY(macAtStatus.contains(kMac));
        QCOMPARE(macAtStatus.first(), QString());
        // The lambda refers to a local list, while the manager lives on until cleanup(); a later
        // status signal must not reach it.
        disconnect(watch);
    }

    void movedCameraIsFoundByItsMac()
    {
        const QString id = connectAndLearnMac();
        QVERIFY(!id.isEmpty());
        QSignalSpy listChanged(m_manager.get(), &CameraManager::cameraListChanged);
        moveCamera();

        QTRY_COMPARE_WITH_TIMEOUT(cameraCopy(*m_manager, id).ip, kNew, 5000);
        QTRY_COMPARE(statusOf(*m_manager, id), int(Connected));
        const Camera camera = cameraCopy(*m_manager, id);
        QCOMPARE(camera.name, QStringLiteral("Cam R"));
        QCOMPARE(camera.index, 5);
        QCOMPARE(camera.mac, kMac);
        // Still one camera: the move changes the entry in place and adds no second one under the
        // new address.
        QCOMPARE(m_manager->cameraList()->allCameras().size(), 1);
        QVERIFY(listChanged.count() >= 1);
        // The blank before the closing bracket comes from Qt's debug stream, which separates its
        // items with blanks, so the expected text needs it too.
        QCOMPARE(countMessages(
                     QStringLiteral("INFO Camera \"Cam R\" found at \"127.0.0.3\" (was \"127.0.0.2\" ) - relocating")),
                 1);
        const QJsonObject saved = savedCamera(*m_manager, id);
        QCOMPARE(saved.value("ip").toString(), kNew);
        QCOMPARE(saved.value("index").toInt(), 5);

        // It now lives at the new address: live link, fetch and commands go there.
        QTRY_COMPARE(m_new->subscriptions().size(), 20);
        QTRY_VERIFY(fetchGets(*m_new) >= 60);
        m_manager->sendCommand(id, QStringLiteral("video/iso"), QJsonObject{{"iso", 1250}});
        QVERIFY(m_new->waitForRequest("PUT", QStringLiteral("video/iso")));
    }

    void camerasThatAreNotRelocated_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("disconnected by hand") << "manual";
        QTest::newRow("address used by another saved camera") << "taken";
        QTest::newRow("probe answers as not a camera") << "not a camera";
    }

    void camerasThatAreNotRelocated()
    {
        QFETCH(QString, why);
        const QString id = connectAndLearnMac();
        QVERIFY(!id.isEmpty());
        if (why == QLatin1String("manual")) {
            m_manager->disconnectCamera(id);
        } else if (why == QLatin1String("taken")) {
            m_manager->addCamera(QStringLiteral("Other"), kNew, 6);
            // The other camera must be settled at kNew before the first one leaves, or the move
            // could get there first.
            QTRY_COMPARE(statusOf(*m_manager, idAt(*m_manager, kNew)), int(Connected));
        } else {
            m_new->setIsCamera(false);
        }
        moveCamera();
        // Baseline for the two read checks below: no new read for the camera disconnected by hand,
        // at least two for the failed probe.
        const int readsBefore = tableReads(*m_arp);
        QTest::qWait(1200);
        QCOMPARE(cameraCopy(*m_manager, id).ip, kOld);
        QVERIFY(statusOf(*m_manager, id) != Connected);
        QCOMPARE(countMessages(QStringLiteral("relocating")), 0);
        if (why == QLatin1String("manual")) {
            // Never pinged, so never looked for.
            QCOMPARE(tableReads(*m_arp), readsBefore);
            QCOMPARE(m_new->count("GET", QStringLiteral("system/product")), 0);
        } else if (why == QLatin1String("not a camera")) {
            // The probe is forgotten and made again with a later table.
            QVERIFY(tableReads(*m_arp) >= readsBefore + 2);
            QVERIFY(m_new->count("GET", QStringLiteral("system/product")) >= 2);
        }
    }

    // The table is read for another lost camera and lists the hand-disconnected one at a new
    // address too: only the lost camera is probed and relocated.
    void disconnectedCameraIsNotProbedWhenAnotherIsLookedFor()
    {
        const QString otherOld = QStringLiteral("127.0.0.5");
        const QString otherNew = QStringLiteral("127.0.0.6");
        const QString otherMac = QStringLiteral("00:1b:63:84:45:e7");
        auto lostOld = makeCamera(otherOld);
        auto lostNew = makeCamera(otherNew);
        QVERIFY(lostOld->isListening() && lostNew->isListening());
        m_arp->add(otherOld, otherMac);
        const QString off = connectAndLearnMac();
        QVERIFY(!off.isEmpty());
        const QString lost = addConnected(*m_manager, *lostOld, QStringLiteral("Cam L"), 6);
        QVERIFY(!lost.isEmpty());
        QTRY_COMPARE(cameraCopy(*m_manager, lost).mac, otherMac);

        m_manager->disconnectCamera(off);
        m_old->stopListening();
        lostOld->stopListening();
        m_arp->setTable(QStringLiteral("? (%1) at 0:1B:63:84:45:E6 [ether] on lo\n"
                                       "? (%2) at 0:1B:63:84:45:E7 [ether] on lo\n")
                            .arg(kNew, otherNew));

        // Positive control: the lost camera is found by the table and moves.
        QTRY_COMPARE_WITH_TIMEOUT(cameraCopy(*m_manager, lost).ip, otherNew, 5000);
        QTRY_COMPARE(statusOf(*m_manager, lost), int(Connected));
        QVERIFY(tableReads(*m_arp) >= 1);
        QCOMPARE(countMessages(QStringLiteral("found at \"127.0.0.6\"")), 1);

        // requestCount() is not limited to one endpoint, so this also shows that no probe reached
        // the address listed for the disconnected camera.
        QCOMPARE(m_new->requestCount(), 0);
        QCOMPARE(cameraCopy(*m_manager, off).ip, kOld);
        QVERIFY(m_manager->isManuallyDisconnected(off));
        QCOMPARE(statusOf(*m_manager, off), int(Disconnected));
    }

    void cameraWithoutMacIsNeverLookedFor()
    {
        m_arp->setTable(QString());
        const QString id = addConnected(*m_manager, *m_old, QStringLiteral("Cam R"), 5);
        QVERIFY(!id.isEmpty());
        // Waits until the lookup was really made; otherwise the missing MAC below could just mean
        // that it had not been tried yet.
        QTRY_VERIFY(m_arp->calls().contains(QStringLiteral("-n 127.0.0.2")));
        moveCamera();
        QTest::qWait(800);
        QCOMPARE(cameraCopy(*m_manager, id).mac, QString());
        QCOMPARE(cameraCopy(*m_manager, id).ip, kOld);
        QCOMPARE(tableReads(*m_arp), 0);
    }

    void tableIsReadAtMostOncePerGap()
    {
        // A gap far longer than the test itself, so any second read would fall inside it and break
        // the limit.
        m_manager->timing.arpMinGapMs = 10000;
        const QString id = connectAndLearnMac();
        QVERIFY(!id.isEmpty());
        m_old->stopListening(); // the camera is gone and the table does not know where
        QTRY_COMPARE(tableReads(*m_arp), 1);
        QTest::qWait(1000); // ten polls
        QCOMPARE(tableReads(*m_arp), 1);
        QCOMPARE(cameraCopy(*m_manager, id).ip, kOld);
    }

    void arpThatCannotStartDoesNotStopLaterLookups()
    {
        const QString id = connectAndLearnMac();
        QVERIFY(!id.isEmpty());
        QVERIFY(m_arp->useBrokenArp());
        moveCamera();
        QTest::qWait(600);
        QCOMPARE(cameraCopy(*m_manager, id).ip, kOld);

        // Only the path to the program is put right. Nothing else prompts the manager, so the move
        // shows that it kept trying by itself.
        m_arp->usePathFirst(m_arp->folder());
        QTRY_COMPARE_WITH_TIMEOUT(cameraCopy(*m_manager, id).ip, kNew, 5000);
        QTRY_COMPARE(statusOf(*m_manager, id), int(Connected));
    }

    void relocatingOneOfTwoCamerasOnAnAddressLeavesTheOther()
    {
        const QString moving = connectAndLearnMac();
        QVERIFY(!moving.isEmpty());
        m_manager->addCamera(QStringLiteral("Stays"), kOld, 7);
        QString staying;
        // Both cameras share kOld, so the address does not tell them apart; the added one is the
        // id that differs from the moving one.
        for (const Camera& camera : m_manager->cameraList()->allCameras())
            staying = camera.id != moving ? camera.id : staying;
        QTRY_COMPARE(statusOf(*m_manager, staying), int(Connected));

        m_manager->relocateCamera(moving, kNew);
        QTRY_COMPARE(statusOf(*m_manager, moving), int(Connected));
        // The Connected status of the camera that stays could be left over from before the move.
        // The refresh makes the manager report it anew, and the spy must see that before the last
        // check means anything.
        QSignalSpy status(m_manager.get(), &CameraManager::cameraStatusChanged);
        m_manager->refreshCamera(staying);
        QTRY_VERIFY(std::any_of(status.cbegin(), status.cend(),
                                [&](const QList<QVariant>& args) { return args.at(0).toString() == staying; }));
        QCOMPARE(statusOf(*m_manager, staying), int(Connected));
    }
};

QTEST_GUILESS_MAIN(TestCameraManagerRelocation)
#include "tst_cameramanager_relocation.moc"
