#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "control/midi/midibridge.h"
#include "control/midi/midimapping.h"
#include "tests/support/standincamera.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// QTRY_COMPARE returns at its first match and cannot show that a surplus write never comes. Tests
// that must rule one out sleep this long and count again.
constexpr int kQuietMs = 120; // long enough for a flush and a local PUT to land

// An empty cameraId sends the recall to every saved camera. An MSC go event carries a cue and no
// number, the other kinds a number and no cue, so a note trigger with cue "7" still fires below.
MidiTriggerEntry recall(MidiTriggerEntry::Type type, int channel, int number, const QString& preset,
                        const QString& cameraId = QString(), const QString& cue = QString())
{
    // Filled by position: the cue comes fourth, before action and argument. Several neighbours are
    // strings, so a swapped pair would still compile.
    return MidiTriggerEntry{type, channel, number, cue, QStringLiteral("preset/recall"), preset, cameraId};
}

} // namespace

class TestMidiBridge : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StandinCamera> cam1;
    std::unique_ptr<StandinCamera> cam2;
    std::unique_ptr<CameraManager> manager;
    std::unique_ptr<MidiMapping> mapping;
    std::unique_ptr<MidiBridge> bridge;
    QString id1;
    QString id2;

    // Looks the new camera up by address to learn its id. The result is empty if the list does not
    // hold it, which init() turns into a failure.
    QString addCamera(StandinCamera& cam, int index)
    {
        manager->addCamera(QStringLiteral("Cam %1").arg(index), cam.ip(), index);
        const Camera* camera = manager->cameraList()->cameraByIp(cam.ip());
        return camera ? camera->id : QString();
    }
    int puts(const StandinCamera& cam, const QString& endpoint) const { return cam.count("PUT", endpoint); }
    // Gives an empty object when nothing was sent. A missing key reads as 0, so a test that
    // expects 0 must check the count or the keys first.
    QJsonObject lastPut(const StandinCamera& cam, const QString& endpoint) const
    {
        const QList<StandinCamera::Request> found = cam.requests("PUT", endpoint);
        return found.isEmpty() ? QJsonObject() : found.last().json();
    }

    // The event that a trigger of this type listens for.
    void sendEvent(int type, int channel, int number, const QString& cue)
    {
        switch (type) {
        case MidiTriggerEntry::NoteOn: bridge->onNoteOn(channel, number, 100); break;
        case MidiTriggerEntry::ProgramChange: bridge->onProgramChange(channel, number); break;
        default: bridge->onMscGo(channel, cue); break;
        }
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // The two loopback addresses let cameraByIp() tell the cameras apart. Both must listen
        // before addCamera(), which leads to the connection awaited below.
        cam1 = std::make_unique<StandinCamera>(QStringLiteral("127.0.0.2"));
        cam2 = std::make_unique<StandinCamera>(QStringLiteral("127.0.0.3"));
        QVERIFY(cam1->listen());
        QVERIFY(cam2->listen());
        manager = std::make_unique<CameraManager>();
        manager->setPollInterval(60000);
        id1 = addCamera(*cam1, 1);
        id2 = addCamera(*cam2, 2);
        QVERIFY(!id1.isEmpty() && !id2.isEmpty());
        mapping = std::make_unique<MidiMapping>();
        bridge = std::make_unique<MidiBridge>(manager.get(), mapping.get());
        // Short enough to run out within a test, yet long enough for the repeats in
        // repeatsAreHeldUntilNoteOffOrHoldEnds to fall inside it.
        bridge->timing.triggerHoldMs = 60;
        // A camera that connects has its preset-borne settings read; let that finish so
        // its temporary preset traffic is not taken for the bridge's.
        for (StandinCamera* cam : {cam1.get(), cam2.get()}) {
            // The DELETE of the temporary preset marks the end of that read. If the log were
            // cleared earlier, the rest of the read would count as the test's own traffic.
            QVERIFY(cam->waitForRequest("DELETE", QStringLiteral("presets/Kevra-Settings-Read.cset")));
            cam->clearLog();
        }
    }

    void cleanup()
    {
        bridge.reset();
        mapping.reset();
        manager.reset();
        cam1.reset();
        cam2.reset();
    }

    // Linear gives min + (max - min) * value / 127 and Log gives min * (max / min)^(value / 127).
    // ISO, video gain, white balance, tint and shutter angle then lose their fraction, while iris,
    // ND stop, zoom and audio gain keep it.
    void ccIsScaledIntoTheBody_data()
    {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("expected");
        const int lin = MidiMapEntry::Linear;
        const int log = MidiMapEntry::Log;

        QTest::newRow("iris top") << "lens/iris:normalised" << 0.0 << 1.0 << lin << 127 << 1.0;
        QTest::newRow("iris bottom") << "lens/iris:normalised" << 0.0 << 1.0 << lin << 0 << 0.0;
        QTest::newRow("iris middle") << "lens/iris:normalised" << 0.0 << 1.0 << lin << 64 << 64 / 127.0;
        QTest::newRow("iso log bottom") << "video/iso:iso" << 100.0 << 25600.0 << log << 0 << 100.0;
        QTest::newRow("iso log top") << "video/iso:iso" << 100.0 << 25600.0 << log << 127 << 25600.0;
        // 100 * 256^(64 / 127) is about 1635.3, so 1635 is sent.
        QTest::newRow("iso log middle, truncated")
            << "video/iso:iso" << 100.0 << 25600.0 << log << 64 << std::trunc(100 * std::pow(256.0, 64 / 127.0));
        // A log scale cannot start at 0, so this range falls back to linear: 25600 * 64 / 127 is
        // about 12900.8, cut to 12900.
        QTest::newRow("iso log from 0 is linear") << "video/iso:iso" << 0.0 << 25600.0 << log << 64 << 12900.0;
        // -12 + 48 / 127 is about -11.62; cutting toward zero gives -11, where rounding down would
        // give -12.
        QTest::newRow("gain truncated toward zero") << "video/gain:gain" << -12.0 << 36.0 << lin << 1 << -11.0;
        // 2500 + 7500 * 64 / 127 is about 6279.5; rounding to the nearest integer would give 6280.
        QTest::newRow("white balance integer")
            << "video/whiteBalance:whiteBalance" << 2500.0 << 10000.0 << lin << 64 << 6279.0;
        QTest::newRow("tint integer") << "video/whiteBalanceTint:whiteBalanceTint" << -50.0 << 50.0 << lin << 1
                                      << -49.0;
        QTest::newRow("shutter integer") << "video/shutter:shutterAngle" << 100.0 << 36000.0 << lin << 3 << 948.0;
        QTest::newRow("nd stop stays fractional") << "video/ndFilter:stop" << 0.0 << 4.0 << lin << 64 << 256 / 127.0;
        QTest::newRow("zoom stays fractional") << "lens/zoom:normalised" << 0.0 << 2.0 << lin << 64 << 128 / 127.0;
        // Same range and value as the video gain row, but -11.62 is kept: the cut depends on the
        // parameter, not on the range.
        QTest::newRow("audio gain stays fractional")
            << "audio/channel/0/level:gain" << -12.0 << 36.0 << lin << 1 << -12 + 48 / 127.0;
        QTest::newRow("hue") << "colorCorrection/color:hue" << -1.0 << 1.0 << lin << 127 << 1.0;
    }
    void ccIsScaledIntoTheBody()
    {
        QFETCH(QString, parameter);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, scale);
        QFETCH(int, value);
        QFETCH(double, expected);
        mapping->addMapping({0, 7, id1, parameter, min, max, MidiMapEntry::Scale(scale)});
        // The text before the first colon is the endpoint, the rest is the JSON key: video/iso:iso
        // becomes a PUT to video/iso with the key iso.
        const QString endpoint = parameter.section(':', 0, 0);
        const QString key = parameter.section(':', 1);

        bridge->onCcChanged(0, 7, value);
        QTRY_COMPARE(puts(*cam1, endpoint), 1);
        const QJsonObject body = lastPut(*cam1, endpoint);
        // Checked before the value, because a missing key reads as 0 and would satisfy the row
        // that expects 0.
        QCOMPARE(body.keys(), QStringList{key});
        QCOMPARE(body.value(key).toDouble(), expected);
    }

    // Without a colon there is no key to hold the scaled value, so the request still goes out, but
    // with an empty object.
    void parameterWithoutKeySendsEmptyBody()
    {
        mapping->addMapping({0, 7, id1, QStringLiteral("lens/focus"), 0, 1, MidiMapEntry::Linear});
        bridge->onCcChanged(0, 7, 100);
        QTRY_COMPARE(puts(*cam1, "lens/focus"), 1);
        QCOMPARE(cam1->requests("PUT", "lens/focus").last().body, QByteArray("{}"));
    }

    // An empty id means every camera, a known id that camera alone, and an unknown id none. The
    // last must send nothing rather than fall back to every camera.
    void ccReachesItsTargets()
    {
        mapping->addMapping({0, 1, QString(), QStringLiteral("lens/zoom:normalised"), 0, 1, MidiMapEntry::Linear});
        mapping->addMapping({0, 2, id2, QStringLiteral("lens/focus:focus"), 0, 1, MidiMapEntry::Linear});
        mapping->addMapping(
            {0, 3, QStringLiteral("not-saved"), QStringLiteral("lens/iris:normalised"), 0, 1, MidiMapEntry::Linear});
        bridge->onCcChanged(0, 1, 127);
        bridge->onCcChanged(0, 2, 127);
        bridge->onCcChanged(0, 3, 127);
        bridge->onCcChanged(1, 1, 127); // no mapping on channel 2
        QTRY_COMPARE(puts(*cam1, "lens/zoom"), 1);
        QTRY_COMPARE(puts(*cam2, "lens/zoom"), 1);
        QTRY_COMPARE(puts(*cam2, "lens/focus"), 1);
        QTest::qWait(kQuietMs);
        QCOMPARE(puts(*cam1, "lens/focus"), 0);
        QCOMPARE(puts(*cam1, "lens/iris") + puts(*cam2, "lens/iris"), 0);
        QCOMPARE(puts(*cam1, "lens/zoom"), 1);
    }

    // Sends 224 values, 0 up to 127 and back down to 32, without returning to the event loop. They
    // must collapse into one write that holds 32 / 127.
    void fastStreamIsCoalescedToTheLastValue()
    {
        mapping->addMapping({0, 7, id1, QStringLiteral("lens/iris:normalised"), 0, 1, MidiMapEntry::Linear});
        for (int v = 0; v <= 127; ++v)
            bridge->onCcChanged(0, 7, v);
        for (int v = 127; v >= 32; --v)
            bridge->onCcChanged(0, 7, v);
        QTRY_COMPARE(puts(*cam1, "lens/iris"), 1);
        QTest::qWait(kQuietMs);
        QCOMPARE(puts(*cam1, "lens/iris"), 1);
        QCOMPARE(lastPut(*cam1, "lens/iris").value("normalised").toDouble(), 32 / 127.0);
    }

    // Pending values are kept per endpoint and key, not per endpoint alone: the second hue
    // replaces the first and leaves saturation untouched, so three events make two writes.
    void twoKeysOfOneEndpointKeepTheirOwnValue()
    {
        mapping->addMapping({0, 1, id1, QStringLiteral("colorCorrection/color:hue"), -1, 1, MidiMapEntry::Linear});
        mapping->addMapping(
            {0, 2, id1, QStringLiteral("colorCorrection/color:saturation"), 0, 2, MidiMapEntry::Linear});
        bridge->onCcChanged(0, 1, 0);
        bridge->onCcChanged(0, 2, 127);
        bridge->onCcChanged(0, 1, 127);
        QTRY_COMPARE(puts(*cam1, "colorCorrection/color"), 2);
        double hue = 0;
        double saturation = 0;
        for (const StandinCamera::Request& r : cam1->requests("PUT", "colorCorrection/color")) {
            const QJsonObject body = r.json();
            QCOMPARE(body.size(), 1);
            if (body.contains("hue"))
                hue = body.value("hue").toDouble();
            else
                saturation = body.value("saturation").toDouble();
        }
        QCOMPARE(hue, 1.0);
        QCOMPARE(saturation, 2.0);
    }

    // One write at a time, so that the camera sees them in the order the bridge sent them.
    void flushKeepsTheOrderOfUpdates()
    {
        bridge->timing.maxInFlightPerCamera = 1;
        mapping->addMapping({0, 1, id1, QStringLiteral("lens/iris:normalised"), 0, 1, MidiMapEntry::Linear});
        mapping->addMapping({0, 2, id1, QStringLiteral("lens/zoom:normalised"), 0, 1, MidiMapEntry::Linear});
        mapping->addMapping({0, 3, id1, QStringLiteral("video/iso:iso"), 100, 25600, MidiMapEntry::Log});
        mapping->addMapping({0, 4, id1, QStringLiteral("lens/focus:focus"), 0, 1, MidiMapEntry::Linear});
        bridge->onCcChanged(0, 1, 10);
        bridge->onCcChanged(0, 2, 20);
        bridge->onCcChanged(0, 3, 0);
        bridge->onCcChanged(0, 4, 40);
        bridge->onCcChanged(0, 1, 127); // the newest update goes last
        QTRY_COMPARE(cam1->count("PUT", "*"), 4);
        QTest::qWait(kQuietMs);
        const QList<StandinCamera::Request> sent = cam1->requests("PUT", "*");
        QStringList order;
        for (const StandinCamera::Request& r : sent)
            order << r.endpoint;
        // The second iris value moves its entry to the end instead of replacing it in place. Five
        // events thus make four writes, and iris, though touched first, arrives last.
        QCOMPARE(order, (QStringList{"lens/zoom", "video/iso", "lens/focus", "lens/iris"}));
        QCOMPARE(sent.last().json().value("normalised").toDouble(), 1.0);
    }

    // A fader far faster than its camera: the bridge keeps at most timing.maxInFlightPerCamera
    // writes waiting at it, later values replace the held one, nothing overtakes it, and the
    // other camera is not held up.
    void slowCameraHoldsValuesInOrder()
    {
        bridge->timing.maxInFlightPerCamera = 1;
        mapping->addMapping({0, 7, id1, QStringLiteral("lens/iris:normalised"), 0, 127, MidiMapEntry::Linear});
        mapping->addMapping({0, 8, id1, QStringLiteral("video/iso:iso"), 0, 127, MidiMapEntry::Linear});
        mapping->addMapping({1, 8, id2, QStringLiteral("video/iso:iso"), 0, 127, MidiMapEntry::Linear});
        // Delays just the first iris write. With an allowance of one, everything later for camera
        // 1 has to be held until that write is answered.
        cam1->addScript("PUT", QStringLiteral("lens/iris"), StandinCamera::Script::passThrough().after(2500).once());
        for (int v = 1; v <= 100; ++v) {
            bridge->onCcChanged(0, 7, v);
            // On camera 1 the ISO value queues behind iris 50. When iris 51 replaces that value it
            // moves to the back, which leaves ISO in front.
            if (v == 50) {
                bridge->onCcChanged(0, 8, 16);
                bridge->onCcChanged(1, 8, 4);
            }
            bridge->flushPending(); // a flush tick after every value
        }
        // The first value took camera 1's allowance; camera 2's command went out all the same.
        QTRY_COMPARE(puts(*cam2, "video/iso"), 1);
        QCOMPARE(cam1->count("PUT", "*"), 1);

        QTRY_COMPARE_WITH_TIMEOUT(cam1->count("PUT", "*"), 3, 10000);
        QTest::qWait(kQuietMs);
        const QList<StandinCamera::Request> sent = cam1->requests("PUT", "*");
        // The 101 values for camera 1 end as three writes: iris 1, ISO 16 and iris 100. Iris 2 to
        // 99 were replaced while held.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).json().value("normalised").toDouble(), 1.0);
        // The held ISO value came before the later iris values, so it goes first.
        QCOMPARE(sent.at(1).endpoint, QStringLiteral("video/iso"));
        QCOMPARE(sent.at(1).json().value("iso").toInt(), 16);
        QCOMPARE(sent.at(2).json().value("normalised").toDouble(), 100.0);
    }

    void eachTriggerKindRecallsItsPreset_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("cue");
        QTest::newRow("note on") << int(MidiTriggerEntry::NoteOn) << 9 << 36 << QString();
        QTest::newRow("program change") << int(MidiTriggerEntry::ProgramChange) << 3 << 12 << QString();
        QTest::newRow("msc go") << int(MidiTriggerEntry::MscGo) << 5 << 0 << "2.5";
    }
    void eachTriggerKindRecallsItsPreset()
    {
        QFETCH(int, type);
        QFETCH(int, channel);
        QFETCH(int, number);
        QFETCH(QString, cue);
        // The leading space belongs to the name: signal and request both have to carry it
        // untrimmed.
        mapping->addTrigger(recall(MidiTriggerEntry::Type(type), channel, number, " Look 1.cset", id2, cue));
        QSignalSpy fired(bridge.get(), &MidiBridge::triggerFired);

        sendEvent(type, channel, number, cue);
        // triggerFired is emitted inside the call, so the spy can be read at once; the write
        // follows later and has to be waited for.
        QCOMPARE(fired.count(), 1);
        QCOMPARE(fired.at(0).at(0).toString(), QStringLiteral("preset/recall"));
        QCOMPARE(fired.at(0).at(1).toString(), QStringLiteral(" Look 1.cset"));
        QTRY_COMPARE(puts(*cam2, "presets/active"), 1);
        QCOMPARE(lastPut(*cam2, "presets/active"), (QJsonObject{{"preset", " Look 1.cset"}}));
        QTest::qWait(kQuietMs);
        QCOMPARE(puts(*cam1, "presets/active"), 0);
    }

    void recallWithoutCameraGoesToEveryCamera()
    {
        mapping->addTrigger(recall(MidiTriggerEntry::NoteOn, 0, 60, "Wide.cset"));
        bridge->onNoteOn(0, 60, 1);
        QTRY_COMPARE(puts(*cam1, "presets/active"), 1);
        QTRY_COMPARE(puts(*cam2, "presets/active"), 1);
    }

    // Notes and program changes need the same channel. MSC compares device ids, where 127 matches
    // from either side: trigger 5 with event 127, or trigger 127 with event 6. A trigger with its
    // device unset, -1, stays silent even for all-call.
    void triggerChannelAndDeviceMatching_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("triggerChannel");
        QTest::addColumn<int>("eventChannel");
        QTest::addColumn<bool>("fires");
        const int note = MidiTriggerEntry::NoteOn;
        const int pgm = MidiTriggerEntry::ProgramChange;
        const int msc = MidiTriggerEntry::MscGo;
        QTest::newRow("note, same channel") << note << 4 << 4 << true;
        QTest::newRow("note, other channel") << note << 4 << 5 << false;
        QTest::newRow("program, other channel") << pgm << 0 << 15 << false;
        QTest::newRow("msc, same device") << msc << 5 << 5 << true;
        QTest::newRow("msc, other device") << msc << 5 << 6 << false;
        QTest::newRow("msc, all-call") << msc << 5 << 127 << true;
        QTest::newRow("msc, trigger for any device") << msc << 127 << 6 << true;
        QTest::newRow("msc, unset device, all-call") << msc << -1 << 127 << false;
    }
    void triggerChannelAndDeviceMatching()
    {
        QFETCH(int, type);
        QFETCH(int, triggerChannel);
        QFETCH(int, eventChannel);
        QFETCH(bool, fires);
        mapping->addTrigger(recall(MidiTriggerEntry::Type(type), triggerChannel, 20, "A.cset", id1, "7"));
        QSignalSpy fired(bridge.get(), &MidiBridge::triggerFired);
        sendEvent(type, eventChannel, 20, "7");
        QCOMPARE(fired.count(), fires ? 1 : 0);
        if (fires)
            QTRY_COMPARE(puts(*cam1, "presets/active"), 1);
        QTest::qWait(kQuietMs);
        QCOMPARE(puts(*cam1, "presets/active"), fires ? 1 : 0);
    }

    // A trigger fires once and then holds back repeats. A note is re-armed by its note off, while
    // program change and MSC go wait for triggerHoldMs. The count goes to 2 with the notes, to 4
    // with the first program change and go, and to 6 after the hold.
    void repeatsAreHeldUntilNoteOffOrHoldEnds()
    {
        mapping->addTrigger(recall(MidiTriggerEntry::NoteOn, 0, 60, "A.cset", id1));
        mapping->addTrigger(recall(MidiTriggerEntry::ProgramChange, 0, 60, "B.cset", id1));
        mapping->addTrigger(recall(MidiTriggerEntry::MscGo, 1, 0, "C.cset", id1, "1"));
        QSignalSpy fired(bridge.get(), &MidiBridge::triggerFired);

        bridge->onNoteOn(0, 60, 100);
        bridge->onNoteOn(0, 60, 100);
        QCOMPARE(fired.count(), 1);
        bridge->onNoteOff(0, 60);
        bridge->onNoteOn(0, 60, 100);
        QCOMPARE(fired.count(), 2);

        const int holdMs = bridge->timing.triggerHoldMs;
        QElapsedTimer sinceFired; // started before the hold is, so it never reads less
        sinceFired.start();
        bridge->onProgramChange(0, 60);
        bridge->onProgramChange(0, 60);
        bridge->onNoteOff(0, 60); // re-arms notes only
        bridge->onProgramChange(0, 60);
        bridge->onMscGo(1, "1");
        bridge->onMscGo(1, "1");
        QCOMPARE(fired.count(), 4);
        QVERIFY(sinceFired.elapsed() < holdMs); // the repeats came inside the hold

        // Once the hold ends the same messages fire again, and not before: repeated until they do.
        QTRY_VERIFY_WITH_TIMEOUT((bridge->onProgramChange(0, 60), fired.count() == 5), 5000);
        // The wait above sends a program change on every pass, so a held repeat must not restart
        // the hold, or it might never end. A further pass after the firing falls into the new hold
        // and leaves the count at 5.
        QVERIFY2(sinceFired.elapsed() >= holdMs, qPrintable(QString::number(sinceFired.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT((bridge->onMscGo(1, "1"), fired.count() == 6), 5000);
        QVERIFY(sinceFired.elapsed() >= holdMs);
        // Six firings give six writes: recalls are not merged the way controller values are, even
        // for one camera and endpoint.
        QTRY_COMPARE(puts(*cam1, "presets/active"), 6);
    }

    // A recall that cannot be carried out emits no signal, while an action other than
    // preset/recall is announced through triggerFired but sends nothing. The text cam1 is swapped
    // for the real id in the test, because data functions run before init(), when no id exists
    // yet.
    void triggersThatDoNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<bool>("emits");
        QTest::newRow("recall without a preset name") << "preset/recall"
                                                      << "   "
                                                      << "cam1" << false;
        QTest::newRow("recall for a camera not saved") << "preset/recall"
                                                       << "A.cset"
                                                       << "not-saved" << false;
        QTest::newRow("other action") << "lens/autoFocus"
                                      << "x"
                                      << "cam1" << true;
        QTest::newRow("no action") << ""
                                   << ""
                                   << "" << true;
    }
    void triggersThatDoNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, argument);
        QFETCH(QString, camera);
        QFETCH(bool, emits);
        MidiTriggerEntry t{MidiTriggerEntry::NoteOn,       0, 60, QString(), action, argument,
                           camera == "cam1" ? id1 : camera};
        mapping->addTrigger(t);
        QSignalSpy fired(bridge.get(), &MidiBridge::triggerFired);
        bridge->onNoteOn(0, 60, 100);
        QCOMPARE(fired.count(), emits ? 1 : 0);
        QTest::qWait(kQuietMs);
        QCOMPARE(cam1->count("PUT", "*") + cam2->count("PUT", "*"), 0);
    }

    // The manager and mapping are declared before the bridge so that they outlive it. With no
    // saved camera, even a recall meant for every camera has no target and stays silent.
    void recallWithNoSavedCameraEmitsNothing()
    {
        CameraManager empty;
        MidiMapping triggers;
        triggers.addTrigger(recall(MidiTriggerEntry::NoteOn, 0, 60, "A.cset"));
        MidiBridge lonely(&empty, &triggers);
        QSignalSpy fired(&lonely, &MidiBridge::triggerFired);
        lonely.onNoteOn(0, 60, 100);
        QCOMPARE(fired.count(), 0);
    }

    // Slots run in the order they were connected, so the first clears the mapping before the
    // second reads action and argument. The strings passed with the signal must therefore not
    // refer into the trigger that has just been removed.
    void triggerFiredMayEditTheMapping()
    {
        mapping->addTrigger(recall(MidiTriggerEntry::NoteOn, 0, 60, "A.cset", id1));
        QStringList heard;
        connect(bridge.get(), &MidiBridge::triggerFired, this,
                [this](const QString&, const QString&) { mapping->clear(); });
        connect(bridge.get(), &MidiBridge::triggerFired, this,
                [&heard](const QString& action, const QString& argument) { heard << action << argument; });
        bridge->onNoteOn(0, 60, 100);
        QCOMPARE(heard, (QStringList{"preset/recall", "A.cset"}));
    }
};

QTEST_GUILESS_MAIN(TestMidiBridge)
#include "tst_midibridge.moc"
