// The virtual switcher: inputs mirror the saved cameras, and the program-feed display follows
// the program input on stand-in cameras at 127.0.0.2 to 127.0.0.4.

#include "camera/cameraapi.h"
#include "control/switcher/switchermanager.h"
#include "tests/support/standincamera.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The index does triple duty: it makes up the id, supplies the default name and becomes the
// switcher's input id. Two cameras made with the same index therefore share both ids: index 4
// gives "id-4" each time, and "Camera 4" when no name is passed.
Camera makeCamera(int index, const QString& ip, const QString& name = QString())
{
    Camera camera;
    camera.id = QStringLiteral("id-%1").arg(index);
    camera.name = name.isEmpty() ? QStringLiteral("Camera %1").arg(index) : name;
    camera.ip = ip;
    camera.index = index;
    return camera;
}

const QString Endpoint = QStringLiteral("camera/programFeedDisplay");

} // namespace

// State and signals change inside the call to the manager, so they are checked at once. Writes to
// the cameras travel over local sockets and arrive later, so they are awaited with QTRY_COMPARE,
// which runs the event loop until the lists match or time runs out. A check that a camera received
// nothing proves something only after such a wait for another write, so keep that order when
// adding tests.
class TestVirtualSwitcher : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandinCamera> cams[3];
    QList<Camera> cameras;
    std::unique_ptr<CameraApi> api;
    std::unique_ptr<SwitcherManager> manager;

    // Takes the 1-based camera number, equal to the input id: cam(1) is cams[0] at 127.0.0.2.
    // There is no range check.
    StandinCamera& cam(int index) { return *cams[index - 1]; }
    // Turns the PUT requests a camera received into a list of "on" and "off", so one comparison
    // covers number, order and content. A body without a boolean "enabled" reads as "off".
    QStringList feedWrites(int index)
    {
        QStringList writes;
        for (const StandinCamera::Request& request : cam(index).requests("PUT", Endpoint))
            writes << (request.json().value(QStringLiteral("enabled")).toBool() ? "on" : "off");
        return writes;
    }
    // Starts the virtual switcher with cameras 1, 2 and 3.
    void startWithThreeCameras()
    {
        manager->startVirtual();
        manager->setVirtualInputs(cameras);
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (int i = 0; i < 3; ++i)
            cameras << makeCamera(i + 1, QStringLiteral("127.0.0.%1").arg(i + 2));
    }

    // Cameras of its own for every test: a write of the test before, still on its way, finds
    // no camera to reach.
    void init()
    {
        for (int i = 0; i < 3; ++i) {
            cams[i] = std::make_unique<StandinCamera>(cameras.at(i).ip);
            QVERIFY2(cams[i]->listen(), qPrintable(cams[i]->errorString()));
        }
        api = std::make_unique<CameraApi>();
        manager = std::make_unique<SwitcherManager>();
        // A plain pointer: the fixture keeps ownership of the client, and one test sets this to
        // null.
        manager->cameraApi = api.get();
    }

    void cleanup()
    {
        // The manager goes first because it holds a plain pointer to the client, and the client
        // goes before the cameras it writes to.
        manager.reset();
        api.reset();
        for (auto& c : cams)
            c.reset();
    }

    void startAndStop()
    {
        QSignalSpy connected(manager.get(), &SwitcherManager::connected);
        QSignalSpy disconnected(manager.get(), &SwitcherManager::disconnected);
        QSignalSpy updated(manager.get(), &SwitcherManager::stateUpdated);

        manager->stopVirtual();             // not running: nothing
        manager->setVirtualInputs(cameras); // not running: ignored
        // Neither ignored call may report a change, otherwise the counts below would be off.
        QCOMPARE(updated.count(), 0);
        QVERIFY(manager->state().inputs.isEmpty());

        manager->startVirtual();
        QVERIFY(manager->isVirtual());
        QVERIFY(manager->isConnected());
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected.at(0).at(0).toString(), QStringLiteral("Virtual Switcher"));
        QCOMPARE(updated.count(), 1);

        manager->startVirtual(); // already running: nothing
        QCOMPARE(connected.count(), 1);
        QCOMPARE(updated.count(), 1);

        manager->setVirtualInputs(cameras);
        manager->setTallyEnabled(false, true);
        manager->stopVirtual();
        QCOMPARE(disconnected.count(), 1);
        // One update each for the start, the inputs, the tally switch and the stop.
        QCOMPARE(updated.count(), 4);
        const SwitcherState& state = manager->state();
        QCOMPARE(state.link, 0);
        QVERIFY(state.productName.isEmpty());
        QVERIFY(state.inputs.isEmpty());
        QCOMPARE(state.program, -1);
        // Program tally was switched off above, so this shows that stopping puts the switch back
        // to on.
        QVERIFY(state.tallyProgram);
    }

    void inputsFollowTheSavedCameras()
    {
        manager->startVirtual();
        QSignalSpy tally(manager.get(), &SwitcherManager::inputTallyChanged);
        QSignalSpy enumerated(manager.get(), &SwitcherManager::inputsEnumerated);
        QSignalSpy updated(manager.get(), &SwitcherManager::stateUpdated);

        manager->setVirtualInputs(cameras);
        // Held by reference on purpose: the checks below read this object again after each change,
        // which works only while state() returns the manager's live state.
        const SwitcherState& state = manager->state();
        QCOMPARE(state.inputs.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(state.inputs[i].id, qint64(i + 1));
            QCOMPARE(state.inputs[i].shortName, QStringLiteral("CAM%1").arg(i + 1));
            QCOMPARE(state.inputs[i].longName, QStringLiteral("Camera %1").arg(i + 1));
            QCOMPARE(state.inputs[i].address, cams[i]->ip());
            QCOMPARE(state.indexById.value(i + 1), i);
        }
        QCOMPARE(state.program, 1);
        QCOMPARE(state.preview, -1);
        QCOMPARE(tally.count(), 1);
        // The arguments are input id, program tally and preview tally.
        QCOMPARE(tally.at(0), (QVariantList{qint64(1), true, false}));
        QCOMPARE(enumerated.count(), 1);
        QCOMPARE(updated.count(), 1);

        // The camera on program goes away: program moves to the first one left, preview
        // stays where it still has an input.
        manager->setProgramInput(2);
        manager->setPreviewInput(3);
        QTRY_COMPARE(feedWrites(2), QStringList{"on"});
        manager->setVirtualInputs({cameras[0], cameras[2]});
        // Input 2 was on program and is gone. The inputs are now 1 and 3, so input 3 sits at
        // position 1 in the list.
        QCOMPARE(state.program, 1);
        QCOMPARE(state.preview, 3);
        QVERIFY(state.inputs[0].programTally);
        QVERIFY(state.inputs[1].previewTally);

        manager->setVirtualInputs({});
        QVERIFY(state.inputs.isEmpty());
        QCOMPARE(state.program, -1);
        QCOMPARE(state.preview, -1);

        // Moving program by a change of cameras writes nothing: camera 1 became program twice
        // above without an "on", and is switched off again by the next program change.
        manager->setVirtualInputs(cameras);
        manager->setProgramInput(3);
        QTRY_COMPARE(feedWrites(3), QStringList{"on"});
        // The first "off" comes from the change from 1 to 2, the second from the change from 1 to
        // 3 just made.
        QTRY_COMPARE(feedWrites(1), (QStringList{"off", "off"}));
        // Still the single "on": removing camera 2 while it was on program sent it no "off".
        QCOMPARE(feedWrites(2), QStringList{"on"});
    }

    void camerasSharingAnIndex()
    {
        manager->startVirtual();
        manager->setVirtualInputs({makeCamera(4, "127.0.0.2", "Left"), makeCamera(4, "127.0.0.3", "Right")});
        const SwitcherState& state = manager->state();
        QCOMPARE(state.inputs.size(), 2);
        QCOMPARE(state.inputs[0].id, state.inputs[1].id);
        // The id maps to a position in the list, and the second camera with index 4 replaced the
        // first one's entry.
        QCOMPARE(state.indexById.value(4), 1);
        // The later input is the one the program-feed display reaches.
        manager->setProgramInput(-1);
        // Input 4 became program when the inputs were set, and repeating the current program
        // writes nothing. Going through -1 first is what produces the "off" and then this "on".
        manager->setProgramInput(4);
        QTRY_COMPARE(feedWrites(2), (QStringList{"off", "on"}));
        QCOMPARE(feedWrites(1), QStringList());
    }

    void programChangeMovesTheProgramFeedDisplay()
    {
        startWithThreeCameras();
        QSignalSpy tally(manager.get(), &SwitcherManager::inputTallyChanged);
        QSignalSpy program(manager.get(), &SwitcherManager::programInputChanged);
        QSignalSpy updated(manager.get(), &SwitcherManager::stateUpdated);

        manager->setProgramInput(2);
        QCOMPARE(program.count(), 1);
        QCOMPARE(program.at(0).at(0).toLongLong(), 2);
        QCOMPARE(updated.count(), 1);
        // Only the two inputs whose tally changed report, the old program before the new one.
        QCOMPARE(tally.count(), 2);
        QCOMPARE(tally.at(0), (QVariantList{qint64(1), false, false}));
        QCOMPARE(tally.at(1), (QVariantList{qint64(2), true, false}));
        QTRY_COMPARE(feedWrites(1), QStringList{"off"});
        QTRY_COMPARE(feedWrites(2), QStringList{"on"});
        QCOMPARE(cam(2).lastRequest().json(), (QJsonObject{{"enabled", true}}));

        // The same program again: signals, but no write and no tally change.
        manager->setProgramInput(2);
        QCOMPARE(program.count(), 2);
        QCOMPARE(updated.count(), 2);
        QCOMPARE(tally.count(), 2);

        // An id that is no input: only the old program camera is switched off.
        manager->setProgramInput(99);
        QCOMPARE(program.at(2).at(0).toLongLong(), 99);
        // The exact list also proves that repeating program 2 sent no second "on".
        QTRY_COMPARE(feedWrites(2), (QStringList{"on", "off"}));
        QCOMPARE(feedWrites(1), QStringList{"off"});
        QCOMPARE(feedWrites(3), QStringList());
    }

    void previewAndCut()
    {
        startWithThreeCameras();
        QSignalSpy preview(manager.get(), &SwitcherManager::previewInputChanged);
        QSignalSpy program(manager.get(), &SwitcherManager::programInputChanged);

        manager->cut(); // no preview yet: nothing
        QCOMPARE(program.count(), 0);
        QCOMPARE(preview.count(), 0);

        manager->setProgramInput(2);
        // Created after the program change, so its first entry belongs to the preview change.
        QSignalSpy tally(manager.get(), &SwitcherManager::inputTallyChanged);
        manager->setPreviewInput(3);
        QCOMPARE(preview.at(0).at(0).toLongLong(), 3);
        QCOMPARE(tally.at(0), (QVariantList{qint64(3), false, true}));
        QVERIFY(manager->state().inputs[2].previewTally);
        // Lets the "on" arrive before the cut sends the "off", so the order checked below is not
        // left to two writes under way together.
        QTRY_COMPARE(feedWrites(2), QStringList{"on"});

        manager->cut();
        // The cut swaps the two: program 2 and preview 3 become program 3 and preview 2.
        QCOMPARE(manager->state().program, 3);
        QCOMPARE(manager->state().preview, 2);
        QCOMPARE(program.last().at(0).toLongLong(), 3);
        QCOMPARE(preview.last().at(0).toLongLong(), 2);
        QVERIFY(manager->state().inputs[2].programTally);
        QVERIFY(manager->state().inputs[1].previewTally);
        QTRY_COMPARE(feedWrites(3), QStringList{"on"});
        QTRY_COMPARE(feedWrites(2), (QStringList{"on", "off"}));
    }

    void tallySwitches()
    {
        startWithThreeCameras();
        manager->setPreviewInput(2);
        QSignalSpy tally(manager.get(), &SwitcherManager::inputTallyChanged);
        QSignalSpy updated(manager.get(), &SwitcherManager::stateUpdated);

        // The first argument is program tally, the second preview tally. Only input 1 changes, as
        // input 2 keeps its preview tally.
        manager->setTallyEnabled(false, true);
        QCOMPARE(tally.count(), 1);
        QCOMPARE(tally.at(0), (QVariantList{qint64(1), false, false}));
        QCOMPARE(updated.count(), 1);
        const SwitcherState& state = manager->state();
        QVERIFY(!state.inputs[0].programTally);
        QVERIFY(state.inputs[1].previewTally);

        // Program moves while its tally is off: still no program tally anywhere.
        manager->setProgramInput(3);
        for (const SwitcherInput& input : state.inputs)
            QVERIFY(!input.programTally);
        manager->setTallyEnabled(true, false);
        // The move to 3 was kept while the tally was off, so switching it on lights input 3, not
        // input 1.
        QVERIFY(state.inputs[2].programTally);
        QVERIFY(!state.inputs[1].previewTally);
    }

    void withoutRestClientNothingIsWritten()
    {
        manager->cameraApi = nullptr;
        startWithThreeCameras();
        manager->setProgramInput(2);
        QCOMPARE(manager->state().program, 2);
        // A later write by a client proves the earlier change sent nothing.
        manager->cameraApi = api.get();
        manager->setProgramInput(3);
        QTRY_COMPARE(feedWrites(3), QStringList{"on"});
        // Had the change from 1 to 2 been sent, camera 2 would show "on" before this "off", and
        // camera 1 an "off" of its own.
        QTRY_COMPARE(feedWrites(2), QStringList{"off"});
        QCOMPARE(feedWrites(1), QStringList());
    }
};

// Runs on a QCoreApplication, which supplies the event loop the sockets need without a display.
QTEST_GUILESS_MAIN(TestVirtualSwitcher)
#include "tst_virtualswitcher.moc"
