// Commands to the cameras and the preset-borne settings, through the manager.

#include "tests/camera/presets/presetfixture.h"
#include "tst_cameramanager_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using namespace ManagerTest;
using Script = StandinCamera::Script;

namespace {

const QString kCam = QStringLiteral("127.0.0.2");
const QString kRead = QStringLiteral("presets/Kevra-Settings-Read.cset");

// Copy of the preset fields taken while an update signal is being delivered. CameraState is
// overwritten as a job advances, so the order of phases could not be told from it afterwards.
struct PresetSnapshot {
    bool busy;
    int phase;
    QSet<int> changing;
    QString message;
};

} // namespace

class TestCameraManagerCommands : public ManagerTest::Fixture
{
    Q_OBJECT

private:
    std::unique_ptr<StandinCamera> m_cam;
    QString m_id;

    // Looks the state up anew on each call and dereferences it unchecked, so m_id must name a
    // camera that is in the list.
    CameraState& state() { return *m_manager->cameraList()->state(m_id); }

    // Connected, with the preset read that follows the connect finished.
    bool connectCamera()
    {
        // addConnected() gives an empty id on failure. The && chain below then stops before
        // state() would dereference a camera that is not there.
        m_id = addConnected(*m_manager, *m_cam, QStringLiteral("Cam"), 1);
        // The read ends with the engine deleting its temporary preset.
        return !m_id.isEmpty()
               && QTest::qWaitFor([this] { return state().presetValuesKnown && !state().presetBusy; }, 5000)
               && m_cam->waitForRequest("DELETE", kRead);
    }

private Q_SLOTS:
    // The handler stays installed for the whole test case. Tests that call countMessages() depend
    // on it, while init() empties the collected lines between tests.
    void initTestCase() { captureLog(); }
    void cleanupTestCase() { releaseLog(); }

    void init()
    {
        Timings timings;
        timings.pollMs = 60000; // values come back live, not through the poll
        QVERIFY(setUp({{&m_cam, kCam}}, timings));
        // Must come before the connect: the preset read that follows it takes its values from
        // these settings, and the tests use samplePreset() as their starting point.
        m_cam->setCurrentSettings(samplePreset());
        QVERIFY(connectCamera());
        // Live events reach the manager through these subscriptions. Without this wait a test
        // could change a value before the camera knows whom to tell, and the next poll is a minute
        // away.
        QTRY_COMPARE(m_cam->subscriptions().size(), 20);
        // Cleared last, once the connect, the first fetch and the preset read are over, so that a
        // test expecting one request does not count theirs.
        m_cam->clearLog();
        messages().clear();
    }

    void cleanup() { tearDown(); }

    void sendCommand_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("iso") << "video/iso" << QJsonObject{{"iso", 1600}};
        QTest::newRow("lift") << "colorCorrection/lift"
                              << QJsonObject{{"red", 0.1}, {"green", 0.0}, {"blue", -0.25}, {"luma", 0.5}};
        QTest::newRow("audio gain") << "audio/channel/1/level" << QJsonObject{{"gain", -3.5}};
        // An action takes no values, yet a body is still sent: an empty object is written as {},
        // and sendCommand() compares against exactly that.
        QTest::newRow("action with an empty body") << "lens/focus/doAutoFocus" << QJsonObject();
    }

    void sendCommand()
    {
        QFETCH(QString, endpoint);
        QFETCH(QJsonObject, body);
        // Created before the command, since a spy records just what is emitted after it exists.
        QSignalSpy errors(m_manager.get(), &CameraManager::connectionError);
        m_manager->sendCommand(m_id, endpoint, body);
        QVERIFY(m_cam->waitForRequest("PUT", endpoint));
        const StandinCamera::Request put = m_cam->requests("PUT", endpoint).first();
        QCOMPARE(put.rawPath, "/control/api/v1/" + endpoint.toUtf8());
        // Compact form without spaces, keys in QJsonObject's sorted order: the lift row is
        // expected as blue, green, luma, red, whatever order the row lists them in.
        QCOMPARE(put.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QCOMPARE(put.header("Content-Type"), QByteArray("application/json"));
        // That no error comes cannot be waited for, so a late one gets 100 ms to show up before
        // the count is read.
        QTest::qWait(100);
        QCOMPARE(errors.count(), 0);
    }

    void stateFollowsTheLiveEvent()
    {
        QSignalSpy updates(m_manager.get(), &CameraManager::cameraStateUpdated);
        m_manager->sendCommand(m_id, QStringLiteral("video/iso"), QJsonObject{{"iso", 1600}});
        QTRY_COMPARE(state().iso, 1600);
        QVERIFY(!updates.isEmpty());
        QCOMPARE(updates.last().at(0).toString(), m_id);
        // Only the write went out: the new value came over the live link.
        QCOMPARE(m_cam->requestCount(), 1);

        // The body is empty here, so the recording flag cannot have been copied from the command.
        m_manager->sendCommand(m_id, QStringLiteral("transports/0/record"), QJsonObject());
        QTRY_VERIFY(state().recording);
    }

    void sendCommandRaw()
    {
        // The uneven spacing is the point: parsed and written again, this would come out as
        // {"gain":6,"x":[1,2]}, and the comparison below would fail.
        const QByteArray body = R"({ "gain" : 6 ,"x":[1,2]})";
        m_manager->sendCommandRaw(m_id, QStringLiteral("video/gain"), body);
        QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("video/gain")));
        QCOMPARE(m_cam->lastRequest().body, body);
        QCOMPARE(m_cam->lastRequest().rawPath, QByteArray("/control/api/v1/video/gain"));
        QTRY_COMPARE(state().gain, 6);
    }

    void fetchStateReadsEverythingNow()
    {
        m_manager->fetchState(m_id);
        // The log was empty when the test began, so these GETs belong to this call and not to the
        // fetch made on connecting.
        QTRY_COMPARE(fetchGets(*m_cam), 60);
        m_manager->disconnectCamera(m_id);
        // Emptied after the disconnect, so the zero below speaks for the second fetchState()
        // alone: a disconnected camera is not asked.
        m_cam->clearLog();
        m_manager->fetchState(m_id);
        QTest::qWait(200);
        QCOMPARE(m_cam->requestCount(), 0);
    }

    void failedWriteIsReported_data()
    {
        // Either an HTTP status as text or the word "drop", which stands for a connection closed
        // without an answer.
        QTest::addColumn<QString>("answer");
        QTest::newRow("server error") << "500";
        QTest::newRow("not found") << "404";
        QTest::newRow("connection dropped") << "drop";
    }

    void failedWriteIsReported()
    {
        QFETCH(QString, answer);
        // The script has to be in place before the command goes out. "drop" is tested first
        // because it is not a number and toInt() would turn it into status 0.
        m_cam->addScript("PUT", QStringLiteral("video/iso"),
                         answer == QLatin1String("drop") ? Script::drop() : Script::status(answer.toInt()));
        QSignalSpy errors(m_manager.get(), &CameraManager::connectionError);
        QSignalSpy writes(m_manager->api(), &CameraApi::putFinished);
        m_manager->sendCommand(m_id, QStringLiteral("video/iso"), QJsonObject{{"iso", 100}});
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), m_id);
        const QString text = errors.at(0).at(1).toString();
        QVERIFY(!text.isEmpty());
        QCOMPARE(writes.count(), 1);
        // The manager passes the API's own error text on unchanged: argument 3 of putFinished
        // equals argument 1 of connectionError.
        QCOMPARE(text, writes.at(0).at(3).toString());
    }

    void writesForAddressesOfNoCameraAreSilent()
    {
        QSignalSpy errors(m_manager.get(), &CameraManager::connectionError);
        QSignalSpy writes(m_manager->api(), &CameraApi::putFinished);
        // Goes straight to the API, past the manager's lookup by id, to an address that is not in
        // the list. Waiting for putFinished first ensures the write has really ended when the
        // errors are counted.
        m_manager->api()->put(QStringLiteral("127.0.0.9"), QStringLiteral("video/iso"), QJsonObject{{"iso", 1}});
        QTRY_COMPARE(writes.count(), 1);
        QCOMPARE(errors.count(), 0);
    }

    void unknownCameraIdsDoNothing_data()
    {
        QTest::addColumn<int>("operation");
        // The position in this array is the operation number the test switches on:
        // "relocateCamera" is entry 7 and runs case 7. Keep both in step; a name without a case
        // would call nothing and its row would still pass.
        const char* names[] = {"sendCommand",        "sendCommandRaw",   "fetchState",   "fetchFullState",
                               "refreshCamera",      "disconnectCamera", "removeCamera", "relocateCamera",
                               "readPresetSettings", "setPresetSetting"};
        for (int i = 0; i < int(sizeof names / sizeof names[0]); ++i)
            QTest::newRow(names[i]) << i;
    }

    void unknownCameraIdsDoNothing()
    {
        QFETCH(int, operation);
        const QString nobody = QStringLiteral("00000000-0000-0000-0000-000000000000");
        QSignalSpy status(m_manager.get(), &CameraManager::cameraStatusChanged);
        QSignalSpy updates(m_manager.get(), &CameraManager::cameraStateUpdated);
        QSignalSpy errors(m_manager.get(), &CameraManager::connectionError);
        QSignalSpy listChanged(m_manager.get(), &CameraManager::cameraListChanged);
        CameraManager& m = *m_manager;
        switch (operation) {
        case 0: m.sendCommand(nobody, QStringLiteral("video/iso"), QJsonObject{{"iso", 1}}); break;
        case 1: m.sendCommandRaw(nobody, QStringLiteral("video/iso"), R"({"iso":1})"); break;
        case 2: m.fetchState(nobody); break;
        case 3: m.fetchFullState(nobody); break;
        case 4: m.refreshCamera(nobody); break;
        case 5: m.disconnectCamera(nobody); break;
        case 6: m.removeCamera(nobody); break;
        case 7: m.relocateCamera(nobody, kCam); break;
        case 8: m.readPresetSettings(nobody); break;
        case 9: m.setPresetSetting(nobody, PresetSettings::TallyLight, 0); break;
        }
        QTest::qWait(150);
        QCOMPARE(m_cam->requestCount(), 0);
        // Counts cannot be negative, so a sum of 0 means that none of the four signals was
        // emitted.
        QCOMPARE(status.count() + updates.count() + errors.count() + listChanged.count(), 0);
        QVERIFY(!m.isManuallyDisconnected(nobody));
        QCOMPARE(m.capabilities(nobody).model, QString());
        // An unknown id yields default capabilities: the model is empty, but media storage is
        // taken to be present.
        QVERIFY(m.capabilities(nobody).hasMediaStorage);
    }

    // Preset-borne settings ----------------------------------------------------------------

    void presetValuesAreReadOnConnect()
    {
        const PresetSettings::Values expected = PresetSettings::readAll(samplePreset());
        QCOMPARE(state().presetValues.values, expected.values);
        QCOMPARE(state().presetMessage, QStringLiteral("Read from the camera."));
        QVERIFY(!state().presetFailed);

        // Becoming Connected again forgets them until the next read has answered.
        m_manager->disconnectCamera(m_id);
        // Starts as true, so the test also fails if the handler below never sees the camera
        // Connected.
        bool knownWhenConnected = true;
        // Sampled inside the signal, because the new read may already have finished by the time a
        // polling wait looks at the state.
        connect(m_manager.get(), &CameraManager::cameraStatusChanged, this, [&](const QString& id) {
            if (id == m_id && statusOf(*m_manager, id) == Connected)
                knownWhenConnected = state().presetValuesKnown;
        });
        m_manager->refreshCamera(m_id);
        QTRY_COMPARE(statusOf(*m_manager, m_id), int(Connected));
        QVERIFY(!knownWhenConnected);
        QTRY_VERIFY(state().presetValuesKnown);
    }

    void progressAndResultReachTheState()
    {
        QList<PresetSnapshot> seen;
        connect(m_manager.get(), &CameraManager::cameraStateUpdated, this, [&](const QString& id) {
            if (id == m_id)
                seen.append({state().presetBusy, state().presetPhase, state().presetChanging, state().presetMessage});
        });
        m_manager->setPresetSetting(m_id, PresetSettings::TallyLight, 0);
        // The emptiness check comes first because last() needs an element. The job is over once
        // the newest snapshot is no longer busy.
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && !seen.last().busy, 10000);

        QList<int> phases;
        for (const PresetSnapshot& snapshot : seen) {
            // Repeated updates within a phase collapse into one entry: 1, 1, 2, 3, 3 becomes 1, 2,
            // 3. A step backwards would stay visible as an extra entry.
            if (snapshot.busy && (phases.isEmpty() || phases.last() != snapshot.phase)) {
                phases.append(snapshot.phase);
                QCOMPARE(snapshot.changing, QSet<int>{PresetSettings::TallyLight});
            }
        }
        QCOMPARE(phases, (QList<int>{1, 2, 3}));
        QCOMPARE(seen.at(0).message, QStringLiteral("Reading the camera…"));
        QCOMPARE(state().presetPhase, 0);
        QVERIFY(state().presetChanging.isEmpty());
        QVERIFY(!state().presetFailed);
        QVERIFY(state().presetFailedIds.isEmpty());
        QCOMPARE(state().presetMessage, QStringLiteral("Tally light: Off, read back from the camera."));
        QCOMPARE(state().presetValues.values.value(PresetSettings::TallyLight), 0);
        QVERIFY(state().presetValuesKnown);
        SampleSettings now;
        now.tally = 0;
        // Compares the whole preset, so a change that disturbed some other setting on the way
        // would fail here too.
        QCOMPARE(m_cam->currentSettings(), samplePreset(now));
    }

    // Two cameras changed at once: each gets its own job, its own state and its own change.
    void twoCamerasChangeAtOnce()
    {
        auto second = makeCamera(QStringLiteral("127.0.0.3"));
        QVERIFY(second->isListening());
        SampleSettings secondSettings;
        // The sample's own brightness is 2, the value set further down. Starting at 0 makes that a
        // real change, and gives the two cameras different settings so that mixed-up results show.
        secondSettings.brightness = 0;
        second->setCurrentSettings(samplePreset(secondSettings));
        const QString secondId = addConnected(*m_manager, *second, QStringLiteral("Second"), 2);
        QVERIFY(!secondId.isEmpty());
        CameraState* secondState = m_manager->cameraList()->state(secondId);
        QTRY_VERIFY_WITH_TIMEOUT(secondState->presetValuesKnown && !secondState->presetBusy, 10000);
        QVERIFY(second->waitForRequest("DELETE", kRead));
        m_cam->clearLog();
        second->clearLog();

        m_manager->setPresetSetting(m_id, PresetSettings::TallyLight, 0);
        m_manager->setPresetSetting(secondId, PresetSettings::TallyBrightness, 2);
        // Both are checked before the event loop runs again: a job marks its camera busy within
        // the call, and the second does not wait for the first to end.
        QVERIFY(state().presetBusy);
        QVERIFY(secondState->presetBusy);
        QTRY_VERIFY_WITH_TIMEOUT(!state().presetBusy && !secondState->presetBusy, 10000);

        QVERIFY(!state().presetFailed);
        QVERIFY(!secondState->presetFailed);
        QCOMPARE(state().presetMessage, QStringLiteral("Tally light: Off, read back from the camera."));
        QCOMPARE(secondState->presetMessage,
                 QStringLiteral("Tally light brightness: High, read back from the camera."));
        // Each camera is also checked for the setting changed on the other one: brightness is
        // still 2 here, and the second camera's tally light is still 1.
        QCOMPARE(state().presetValues.values.value(PresetSettings::TallyBrightness), 2);
        QCOMPARE(secondState->presetValues.values.value(PresetSettings::TallyLight), 1);
        SampleSettings first;
        first.tally = 0;
        QCOMPARE(m_cam->currentSettings(), samplePreset(first));
        secondSettings.brightness = 2;
        QCOMPARE(second->currentSettings(), samplePreset(secondSettings));
        QCOMPARE(m_cam->count("PUT", QStringLiteral("presets/active")), 1);
        QCOMPARE(second->count("PUT", QStringLiteral("presets/active")), 1);
    }

    void twoQuickChangesBothHappen()
    {
        m_manager->setPresetSetting(m_id, PresetSettings::TallyLight, 0);
        // Called while the first change is still under way. It must be neither lost nor merged
        // into the first, hence two recalls of a preset below.
        m_manager->setPresetSetting(m_id, PresetSettings::TallyBrightness, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_cam->count("PUT", QStringLiteral("presets/active")), 2, 10000);
        // The second recall being sent is not yet the end of the job; the new value counts once it
        // has been read back and the camera is idle.
        QTRY_VERIFY(!state().presetBusy && state().presetValues.values.value(PresetSettings::TallyBrightness) == 0);
        // The second change must build on the result of the first. Starting from the older
        // settings, it would have switched the tally light on again.
        QCOMPARE(state().presetValues.values.value(PresetSettings::TallyLight), 0);
        QVERIFY(!state().presetFailed);
    }

    void failedReadReachesTheState()
    {
        m_cam->addScript("PUT", kRead, Script::status(500));
        m_manager->readPresetSettings(m_id);
        // Wait for busy first; otherwise the next wait could succeed before the read had even
        // begun.
        QTRY_VERIFY(state().presetBusy);
        QTRY_VERIFY_WITH_TIMEOUT(!state().presetBusy, 5000);
        QVERIFY(state().presetFailed);
        // A failed read belongs to no single setting, so no id is marked, unlike a refused change.
        QVERIFY(state().presetFailedIds.isEmpty());
        QCOMPARE(state().presetMessage, QStringLiteral("The camera did not save its settings as a preset (HTTP 500)."));
        QVERIFY(state().presetValuesKnown); // the last values stay
    }

    void refusedWhileRecording()
    {
        m_cam->setState(QStringLiteral("transports/0"), QJsonObject{{"recording", true}}, true);
        QTRY_VERIFY(state().recording);
        const bool busyBefore = state().presetBusy;
        QSignalSpy updates(m_manager.get(), &CameraManager::cameraStateUpdated);
        m_manager->setPresetSetting(m_id, PresetSettings::TallyBrightness, 1);
        // Checked with no wait in between: the refusal is decided and reported inside the call, in
        // a single update.
        QCOMPARE(updates.count(), 1);
        QVERIFY(state().presetFailed);
        QCOMPARE(state().presetFailedIds, QSet<int>{PresetSettings::TallyBrightness});
        QCOMPARE(state().presetMessage, QStringLiteral("Stop recording to change the tally light brightness."));
        QCOMPARE(state().presetBusy, busyBefore);
        QCOMPARE(countMessages(
                     QStringLiteral("WARN Camera settings: Cam is recording - tally light brightness not changed")),
                 1);
        QTest::qWait(200);
        // Counts requests of any method on the preset endpoints; the refusal must come before
        // anything is sent.
        QCOMPARE(m_cam->count("*", QStringLiteral("presets*")), 0);
    }

    // The engine asks the camera's state again right before it recalls the changed preset.
    void recordingStartedDuringAChangeStopsTheRecall()
    {
        // Holds the first POST of a preset back for 300 ms. This leaves room to start recording
        // after the job has passed its first check but before it recalls the preset.
        m_cam->addScript("POST", QStringLiteral("presets"), Script::passThrough().after(300).once());
        m_manager->setPresetSetting(m_id, PresetSettings::TallyLight, 0);
        QVERIFY(m_cam->waitForRequest("POST", QStringLiteral("presets")));
        m_cam->setState(QStringLiteral("transports/0"), QJsonObject{{"recording", true}}, true);
        QTRY_VERIFY(state().recording);
        QTRY_VERIFY_WITH_TIMEOUT(!state().presetBusy && state().presetFailed, 5000);
        QCOMPARE(state().presetMessage, QStringLiteral("Stop recording to change the tally light."));
        QCOMPARE(state().presetFailedIds, QSet<int>{PresetSettings::TallyLight});
        QCOMPARE(m_cam->count("PUT", QStringLiteral("presets/active")), 0);
        // The changed preset was uploaded but never recalled, so the camera still runs on its
        // original settings.
        QCOMPARE(m_cam->currentSettings(), samplePreset());
    }

    void changesThatAreNotChoicesOrNotConnectedAreDropped()
    {
        QSignalSpy updates(m_manager.get(), &CameraManager::cameraStateUpdated);
        // 7 is not one of the tally light's choices. Such calls leave no trace in state, log or
        // requests, whereas a refusal while recording is reported to the user.
        m_manager->setPresetSetting(m_id, PresetSettings::TallyLight, 7);
        m_manager->setPresetSetting(m_id, PresetSettings::NoSetting, 0);
        m_manager->disconnectCamera(m_id);
        m_manager->setPresetSetting(m_id, PresetSettings::TallyLight, 0);
        m_manager->readPresetSettings(m_id);
        QTest::qWait(200);
        QCOMPARE(updates.count(), 0);
        QCOMPARE(m_cam->count("*", QStringLiteral("presets*")), 0);
        QCOMPARE(countMessages(QStringLiteral("Camera settings")), 0);
    }

    void refreshAllReconnectsAndRereads()
    {
        m_manager->addCamera(QStringLiteral("Off"), QStringLiteral("127.0.0.9"), 2);
        const QString off = idAt(*m_manager, QStringLiteral("127.0.0.9"));
        m_manager->disconnectCamera(off);
        QFile file(m_manager->configPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read after the camera was added and disconnected, so the comparison at the end covers
        // what refreshAll() does to the file: not a byte may change.
        const QByteArray saved = file.readAll();
        file.close();
        m_cam->clearLog();

        m_manager->refreshAll();
        // The manual disconnect is lifted within the call itself, before any answer has arrived.
        QVERIFY(!m_manager->isManuallyDisconnected(off));
        QTRY_COMPARE(statusOf(*m_manager, off), int(Error));
        QVERIFY(m_cam->waitForRequest("GET", QStringLiteral("system/product")));
        // Saving the temporary preset is a step of reading the settings, so this request shows
        // that they are being read again and not just the product.
        QVERIFY(m_cam->waitForRequest("PUT", kRead));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCameraManagerCommands)
#include "tst_cameramanager_commands.moc"
