// The system tab against stand-in cameras: the recording format and its lists (the current
// camera's own), the container's command, record and stop, write errors, the reference word,
// plain text and the refresh. Every control's command, the readings, the preset-borne rows'
// changes and the controls that follow the model are in the tables of the four value tabs.

#include "app/panels/presetcontrol.h"
#include "app/panels/systempanel.h"
#include "instrument/inst.h"
#include "instrument/instinputs.h"
#include "tests/app/panels/valuetabs.h"

#include <QAbstractItemView>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

using namespace PanelTest;
using Script = StandinCamera::Script;

namespace {

// A model that offers every control of the tab.
const QString kFullModel = QStringLiteral("URSA Broadcast G2");

// Builds one entry of the camera's format list. Only size, description, codecs and sensor size
// vary between tests; the frame rates and the off-speed range of 5 to 60 are fixed. The sensor
// defaults to 3840 × 2160, so a case about the sensor size has to pass its own, 0 × 0 included.
QJsonObject supported(int width, int height, const QString& description, const QStringList& codecs,
                      int sensorWidth = 3840, int sensorHeight = 2160)
{
    return QJsonObject{{"recordResolution", frameSize(width, height)},
                       {"sensorResolution", frameSize(sensorWidth, sensorHeight)},
                       {"resolutionDescriptor", QJsonObject{{"description", description}}},
                       {"codecs", QJsonArray::fromStringList(codecs)},
                       {"frameRates", QJsonArray{"24", "25"}},
                       {"minOffSpeedFrameRate", 5},
                       {"maxOffSpeedFrameRate", 60}};
}

void setFormats(StandinCamera& camera, const QJsonArray& formats)
{
    camera.setState(QStringLiteral("system/supportedFormats"), QJsonObject{{"supportedFormats", formats}});
}

} // namespace

class TestSystemPanel : public PanelFixture<SystemPanel>
{
    Q_OBJECT

private:
    // Waits up to five seconds for the hold to end and returns false if it doesn't, so callers
    // wrap it in QVERIFY. The wait runs the event loop, which the timers and the network replies
    // behind the hold need.
    bool holdEnds()
    {
        return QTest::qWaitFor([this] { return !m_panel->isHolding(); }, 5000);
    }

private Q_SLOTS:
    // Qt Test runs init before and cleanup after each test function and each data row, so a row
    // starts with a newly opened panel and no hold left from the row before.
    void init();
    void cleanup();

    void fullFormatBody_data();
    void fullFormatBody();
    void offSpeedRateGoesOutOnlyWhileOffSpeedIsOn();
    void containerChoiceSendsCodecAndContainer();
    void formatListsBelongToTheCamera();
    void resolutionFollowsTheRecordSize();
    void recordAndStop();
    void writeErrorShowsAndIsLogged();
    void referenceWord_data();
    void referenceWord();
    void networkTextIsShownAsPlainText();
    void codecDisplayName_data();
    void codecDisplayName();
    void refreshReadsStateAndSettings();
};

void TestSystemPanel::init()
{
    open(1180, 900, kFullModel);
}

void TestSystemPanel::cleanup()
{
    close();
}

// The rows ask where two fields of the body come from. The sensor size is the chosen format's own,
// else the camera's current one, else the record size. The off-speed rate is a whole number, cut
// off and not rounded.
void TestSystemPanel::fullFormatBody_data()
{
    QTest::addColumn<QJsonArray>("formats");
    QTest::addColumn<QJsonObject>("format"); // the camera's "system/format"
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("body");

    // With HD as the only listed format, the Ultra HD item below it is one the panel adds itself.
    // That makes "Down" reach an item that has no entry in the camera's list.
    const QJsonArray hdOnly{supported(1920, 1080, "HD", {"ProRes:HQ"}, 1920, 1080)};
    // The values are picked to tell the sources apart. The sensor size 4096 × 2160 equals no
    // record size here, so seeing it in a body means it came from this object. The rate 47.952
    // gives 47 when truncated but would give 48 when rounded.
    const QJsonObject format{{"codec", "ProRes:HQ"},
                             {"frameRate", "25"},
                             {"offSpeedEnabled", false},
                             {"offSpeedFrameRate", 47.952},
                             {"minOffSpeedFrameRate", 5},
                             {"maxOffSpeedFrameRate", 60},
                             {"recordResolution", frameSize(1920, 1080)},
                             {"sensorResolution", frameSize(4096, 2160)}};
    // The body for HD with nothing else changed. The listed format's sensor size, 1920 × 1080,
    // goes out although the camera reports 4096 × 2160, and the minimum and maximum rates the
    // camera reports are left out.
    const QJsonObject sent{{"recordResolution", frameSize(1920, 1080)},
                           {"sensorResolution", frameSize(1920, 1080)},
                           {"codec", "ProRes:HQ"},
                           {"frameRate", "25"},
                           {"offSpeedEnabled", false},
                           {"offSpeedFrameRate", 47}};

    // The extra Ultra HD item: no format lists it, so the camera's sensor size goes out.
    QJsonObject ultra = sent;
    ultra["recordResolution"] = frameSize(3840, 2160);
    ultra["sensorResolution"] = frameSize(4096, 2160);
    QTest::newRow("extra Ultra HD, camera's sensor size") << hdOnly << format << "resolution:key:Down" << ultra;
    // A camera that reports 0 × 0 has no usable sensor size either, so the last choice is the
    // record size itself: 3840 × 2160 for both.
    QJsonObject noSensor = format;
    noSensor["sensorResolution"] = frameSize(0, 0);
    QJsonObject ultraNoSensor = ultra;
    ultraNoSensor["sensorResolution"] = frameSize(3840, 2160);
    QTest::newRow("extra Ultra HD, no sensor size: the record size")
        << hdOnly << noSensor << "resolution:key:Down" << ultraNoSensor;
    // Here Ultra HD is listed, but with a sensor of 0 × 0. It has to count as not given, so the
    // expected body is the one of the unlisted item, with the camera's 4096 × 2160.
    const QJsonArray zeroSensor{supported(1920, 1080, "HD", {"ProRes:HQ"}, 1920, 1080),
                                supported(3840, 2160, "UHD", {"ProRes:HQ"}, 0, 0)};
    QTest::newRow("format with zero sensor sizes") << zeroSensor << format << "resolution:key:Down" << ultra;
    // A listed format with a real sensor size wins over the camera's current one: 3840 × 2160 goes
    // out, not 4096 × 2160.
    QJsonObject own = sent;
    own["recordResolution"] = frameSize(3840, 2160);
    own["sensorResolution"] = frameSize(3840, 2160);
    QTest::newRow("the format's own sensor size") << QJsonArray{supported(1920, 1080, "HD", {"ProRes:HQ"}, 1920, 1080),
                                                                supported(3840, 2160, "UHD", {"ProRes:HQ"})}
                                                  << format << "resolution:key:Down" << own;
    // The click turns off-speed on from a state where it is off. The box was filled from the
    // camera's 47.952, so 47 goes out together with the switch.
    QJsonObject offSpeedOn = sent;
    offSpeedOn["offSpeedEnabled"] = true;
    offSpeedOn["sensorResolution"] = frameSize(1920, 1080);
    QTest::newRow("off-speed on: the box's rate truncated") << hdOnly << format << "offSpeed:click" << offSpeedOn;
    // The same click from the opposite state, so it turns off-speed off. The rate is still part of
    // the body, again as 47.
    QJsonObject wasOn = format;
    wasOn["offSpeedEnabled"] = true;
    QTest::newRow("off-speed off: the camera's rate truncated") << hdOnly << wasOn << "offSpeed:click" << sent;
    // A rate of 0 must not be sent back to the camera; 60 takes its place. The row starts with
    // off-speed on, as the click has to switch it off.
    QJsonObject noRate = wasOn;
    noRate["offSpeedFrameRate"] = 0;
    QJsonObject sixty = sent;
    sixty["offSpeedFrameRate"] = 60;
    QTest::newRow("off-speed off, no rate: 60") << hdOnly << noRate << "offSpeed:click" << sixty;
}

void TestSystemPanel::fullFormatBody()
{
    QFETCH(QJsonArray, formats);
    QFETCH(QJsonObject, format);
    QFETCH(QString, action);
    QFETCH(QJsonObject, body);

    // The formats and the current format are in place before the camera is selected, so the lists
    // are built from them. An empty id means the camera could not be used, and QVERIFY then leaves
    // the test before anything touches m_other.
    QVERIFY(!selectOther([&](StandinCamera& camera) {
                 setFormats(camera, formats);
                 camera.setState(QStringLiteral("system/format"), format);
             }).isEmpty());
    // The actions rely on this starting point: from HD, one "Down" lands on Ultra HD. Starting on
    // another item, the key would move elsewhere and the body would differ for the wrong reason.
    QCOMPARE(shown(m_panel.get(), "resolution"), QStringLiteral("1920 × 1080  (HD)"));
    QVERIFY(act(m_panel.get(), action));
    QVERIFY(m_other->waitForRequest("PUT", QStringLiteral("system/format")));
    // Compares the full list of commands and the full objects. A second command, a missing field
    // or an extra one fails the row, not just a wrong value.
    PANEL_COMPARE_COMMANDS(*m_other, (QList<Command>{{"system/format", body}}));
}

void TestSystemPanel::offSpeedRateGoesOutOnlyWhileOffSpeedIsOn()
{
    // The first camera starts with off-speed off, which is why the box is disabled here.
    auto* rate = child<QDoubleSpinBox>("offSpeedRate");
    QVERIFY(!rate->isEnabled());
    // Setting a value from code changes the box even while it is disabled. No hold may begin,
    // since a hold would mean that a command went out. The 30 stays in the box and is the rate
    // expected with the switch below.
    rate->setValue(30);
    QVERIFY(!m_panel->isHolding());

    // Switched on, the switch is the first command (the disabled box sent none), and a typed
    // rate goes out once, when committed.
    QVERIFY(act(m_panel.get(), "offSpeed:click"));
    QVERIFY(rate->isEnabled());
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("system/format")));
    const Command switchedOn{"system/format", formatBody({{"offSpeedEnabled", true}, {"offSpeedFrameRate", 30}})};
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{switchedOn}));
    QVERIFY(act(m_panel.get(), "offSpeedRate:type:48.5"));
    // One PUT to this endpoint is already in the log, so the test waits for the count to reach two
    // before it compares.
    QVERIFY(m_cam->waitUntil([&] { return m_cam->count("PUT", QStringLiteral("system/format")) >= 2; }));
    // The typed 48.5 goes out as 48. The list holds exactly two commands, so no half-typed rate
    // such as 4 or 48 went out ahead of the committed one.
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{switchedOn,
                                                   {"system/format", formatBody({{"offSpeedEnabled", true},
                                                                                 {"offSpeedFrameRate", 48}})}}));
}

void TestSystemPanel::containerChoiceSendsCodecAndContainer()
{
    // The codec is set under both endpoints, since the container row reads with one and the format
    // with the other; the two have to agree for a consistent camera.
    QVERIFY(!selectOther([](StandinCamera& camera) {
                 camera.setState(QStringLiteral("system/codecFormat"),
                                 QJsonObject{{"codec", "BRaw:Q0"}, {"container", "BRAW"}});
                 changeState(camera, QStringLiteral("system/format"), QJsonObject{{"codec", "BRaw:Q0"}});
             }).isEmpty());
    // With a BRAW codec the list offers both containers. The first camera, checked at the end,
    // offers MOV alone.
    QCOMPARE(itemTexts(child<QComboBox>("container")), (QStringList{"MOV", "BRAW"}));
    QCOMPARE(shown(m_panel.get(), "container"), QStringLiteral("BRAW"));
    QCOMPARE(shown(m_panel.get(), "codec"), QStringLiteral("BRAW Q0"));
    // BRAW is the second item, so "Up" selects MOV.
    QVERIFY(act(m_panel.get(), "container:key:Up"));
    QVERIFY(m_other->waitForRequest("PUT", QStringLiteral("system/codecFormat")));
    // The codec goes along unchanged and in the camera's own spelling, "BRaw:Q0", not in the "BRAW
    // Q0" that the codec list shows.
    PANEL_COMPARE_COMMANDS(*m_other, (QList<Command>{{"system/codecFormat",
                                                      QJsonObject{{"codec", "BRaw:Q0"}, {"container", "MOV"}}}}));
    // The camera took it, so the choice stays once the hold ends.
    QVERIFY(holdEnds());
    // An explicit fetch after the hold, so that MOV below is what the camera answers and not
    // merely the user's choice still standing in the control.
    QVERIFY(refetch(*m_manager, m_panel->currentCamera()));
    QCOMPARE(shown(m_panel.get(), "container"), QStringLiteral("MOV"));

    // Back on the first camera the list is its own again.
    m_panel->setCurrentCamera(m_id);
    QCOMPARE(itemTexts(child<QComboBox>("container")), QStringList{"MOV"});
}

void TestSystemPanel::formatListsBelongToTheCamera()
{
    auto* resolution = child<QComboBox>("resolution");
    auto* codec = child<QComboBox>("codec");
    const QStringList firstResolutions{"3840 × 2160  (Ultra HD)", "1920 × 1080  (HD)"};
    const QStringList firstCodecs{"ProRes HQ", "ProRes 422", "ProRes LT", "BRAW Q0", "BRAW 5:1", "ProRes Proxy"};
    QCOMPARE(itemTexts(resolution), firstResolutions);
    QCOMPARE(itemTexts(codec), firstCodecs);

    // connectOther only connects the camera. The switch is a separate call further down, because
    // this test needs the id to fetch again later and to tell the cameras apart.
    const QString second = connectOther([](StandinCamera& camera) {
        // Three entries for three rules. The size 1920 × 1080 comes twice, so it must give one
        // item, named by the first entry, while the codec of the second entry still joins the
        // codec list. The empty description of 2880 × 2160 must leave no empty brackets.
        setFormats(camera,
                   QJsonArray{supported(1920, 1080, "HD", {"BRaw:Q0", "BRaw:5_1"}),
                              supported(1920, 1080, "HD again", {"BRaw:3_1"}), supported(2880, 2160, "", {"BRaw:Q0"})});
        camera.setState(QStringLiteral("system/codecFormat"), QJsonObject{{"codec", "BRaw:5_1"}, {"container", "MOV"}});
        camera.setState(QStringLiteral("system/format"), QJsonObject{{"codec", "BRaw:5_1"},
                                                                     {"frameRate", "25"},
                                                                     {"recordResolution", frameSize(2880, 2160)}});
    });
    QVERIFY(!second.isEmpty());
    m_panel->setCurrentCamera(second);
    // The camera's sizes come first, in its order, and the missing Ultra HD is added behind them.
    // HD isn't added, as the camera lists it.
    QCOMPARE(itemTexts(resolution), (QStringList{"1920 × 1080  (HD)", "2880 × 2160", "3840 × 2160  (Ultra HD)"}));
    // The codecs of all three entries come first in the order they appear, 3:1 among them from the
    // repeated HD entry. The ProRes codecs that no entry names follow.
    QCOMPARE(itemTexts(codec),
             (QStringList{"BRAW Q0", "BRAW 5:1", "BRAW 3:1", "ProRes HQ", "ProRes 422", "ProRes LT", "ProRes Proxy"}));
    QCOMPARE(resolution->currentText(), QStringLiteral("2880 × 2160"));
    QCOMPARE(codec->currentText(), QStringLiteral("BRAW 5:1"));

    // The same formats again leave an open list alone.
    QSignalSpy removed(resolution->model(), &QAbstractItemModel::rowsRemoved);
    resolution->showPopup();
    QTRY_VERIFY(resolution->view()->isVisible());
    // This brings the same formats in again while the list is open. A rebuild here would pull the
    // list away from under the user's pointer.
    QVERIFY(refetch(*m_manager, second));
    QVERIFY(resolution->view()->isVisible());
    QCOMPARE(removed.count(), 0);
    resolution->hidePopup();

    // Formats that change on the same camera change the lists.
    setFormats(*m_other, QJsonArray{supported(2880, 2160, "", {"BRaw:Q0"})});
    QVERIFY(refetch(*m_manager, second));
    QCOMPARE(itemTexts(resolution), (QStringList{"2880 × 2160", "3840 × 2160  (Ultra HD)", "1920 × 1080  (Full HD)"}));
    // The list was rebuilt, but the camera still records at 2880 × 2160, so the selection must
    // find that item again.
    QCOMPARE(resolution->currentText(), QStringLiteral("2880 × 2160"));

    // And back on the first camera, its own lists and values; switching sent nothing: a
    // command after it is the only one either camera sees.
    m_panel->setCurrentCamera(m_id);
    QCOMPARE(itemTexts(resolution), firstResolutions);
    QCOMPARE(itemTexts(codec), firstCodecs);
    QCOMPARE(codec->currentText(), QStringLiteral("ProRes HQ"));
    // The colour bars command is a marker. Waiting for it gives anything the switches might have
    // sent time to arrive, so the comparisons below aren't made too early.
    QVERIFY(act(m_panel.get(), "colorBars:click"));
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("camera/colorBars")));
    PANEL_COMPARE_COMMANDS(*m_cam, (QList<Command>{{"camera/colorBars", QJsonObject{{"enabled", true}}}}));
    // Covers the whole test for the second camera: selecting it, opening its list, changing its
    // formats and leaving it must not write to it.
    QCOMPARE(received(*m_other).size(), 0);
}

void TestSystemPanel::resolutionFollowsTheRecordSize()
{
    QVERIFY(!selectOther([](StandinCamera& camera) {
                 changeState(camera, QStringLiteral("system/format"),
                             QJsonObject{{"recordResolution", frameSize(1920, 1080)}});
             }).isEmpty());
    QCOMPARE(shown(m_panel.get(), "resolution"), QStringLiteral("1920 × 1080  (HD)"));

    // Recording HD while the output runs Ultra HD: the recorded size is the one shown.
    const CameraState* state = m_manager->cameraList()->state(m_panel->currentCamera());
    // The event comes over the live link and changes the output size only.
    m_other->pushEvent(QStringLiteral("/system/videoFormat"),
                       QJsonObject{{"name", "2160p25"}, {"frameRate", "25"}, {"width", 3840}, {"height", 2160}});
    // Waits until the event has reached the state. Without this the check of the label would pass
    // simply because nothing had arrived yet.
    QTRY_COMPARE(state->videoWidth, 3840);
    // The recorded width has to stay at 1920 while the output width is 3840; the resolution row
    // depends on the two being kept apart.
    QCOMPARE(state->recordWidth, 1920);
    QCOMPARE(shown(m_panel.get(), "resolution"), QStringLiteral("1920 × 1080  (HD)"));
}

void TestSystemPanel::recordAndStop()
{
    auto* chip = child<InstChip>("recordChip");
    auto* dot = child<InstDot>("recordDot");
    QCOMPARE(chip->text(), QStringLiteral("STOPPED"));
    QCOMPARE(chip->tone(), InstChip::Neutral);
    QVERIFY(!dot->isVisible());

    QVERIFY(act(m_panel.get(), "record:click"));
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("transports/0/record")));
    // The camera's answer shows once the hold ends, and the dot blinks.
    QTRY_COMPARE_WITH_TIMEOUT(chip->text(), QStringLiteral("REC"), 5000);
    QCOMPARE(chip->tone(), InstChip::Bad);
    QCOMPARE(chip->accessibleName(), QStringLiteral("Recording"));
    QVERIFY(dot->isVisible());
    // Colours compare with their alpha, so this has to come while the dot is still at full
    // strength, before the first dimming.
    QCOMPARE(dot->color(), Inst::tokens().red);
    // It dims and comes back; recording again keeps the blink where it was.
    QTRY_VERIFY(dot->color().alpha() < 255);
    // Kept for two checks: that setting the recording state again leaves the dot dimmed, and that
    // the next dimming reaches the same value.
    const int dimmed = dot->color().alpha();
    // The panel is told about recording again with each state that arrives. If that restarted the
    // blink, the dot would jump back to 255 here, and frequent updates would keep it from ever
    // dimming.
    m_panel->setRecording(true);
    QCOMPARE(dot->color().alpha(), dimmed);
    QTRY_COMPARE(dot->color().alpha(), 255);
    QTRY_COMPARE(dot->color().alpha(), dimmed);

    // The hold of the record command is over before "stop" is clicked, so the wait for STOPPED
    // below concerns the stop command alone.
    QVERIFY(holdEnds());
    QVERIFY(act(m_panel.get(), "stop:click"));
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("transports/0/stop")));
    QTRY_COMPARE_WITH_TIMEOUT(chip->text(), QStringLiteral("STOPPED"), 5000);
    QCOMPARE(chip->accessibleName(), QStringLiteral("Stopped"));
    QVERIFY(!dot->isVisible());
}

void TestSystemPanel::writeErrorShowsAndIsLogged()
{
    const QString second = connectOther([](StandinCamera&) {});
    QVERIFY(!second.isEmpty());
    // Both cameras refuse the same command, and go on refusing it however often it comes. The only
    // difference between the two failures is then which camera they belong to.
    m_other->addScript("PUT", QStringLiteral("camera/colorBars"), Script::status(500).always());
    m_cam->addScript("PUT", QStringLiteral("camera/colorBars"), Script::status(500).always());
    auto* status = child<QLabel>("statusLabel");

    // Another camera's failure is not this tab's.
    QSignalSpy failures(m_manager.get(), &CameraManager::connectionError);
    // Sent through the manager and not by a control, since the panel shows the first camera and
    // its controls would write there.
    m_manager->sendCommand(second, QStringLiteral("camera/colorBars"), QJsonObject{{"enabled", true}});
    // The failure has to be reported before the label is read; an empty label before that would
    // prove nothing.
    QVERIFY(failures.wait(5000));
    QCOMPARE(status->text(), QString());

    // Has to stand before the click. Qt Test fails the test if the announced message never comes,
    // so this also checks that the error is logged. The id is escaped because characters such as a
    // dot have a meaning of their own in a pattern.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^System PUT error for \"%1\" : \".+\"$")
                                                              .arg(QRegularExpression::escape(m_id))));
    QVERIFY(act(m_panel.get(), "colorBars:click"));
    QTRY_VERIFY(status->text().startsWith(QStringLiteral("⚠ ")));
    QCOMPARE(status->property("tone").toByteArray(), QByteArray("bad"));
    QCOMPARE(status->textFormat(), Qt::PlainText);
    // The text of the HTTP status 500 has to reach the label, so the user reads the reason and not
    // just that something failed.
    QVERIFY(status->text().contains(QStringLiteral("Internal Server Error")));
    // The re-fetch puts the camera's value back and leaves the error standing.
    QVERIFY(holdEnds());
    // The click had switched the control on, but the camera refused the value. The fetch therefore
    // returns "off" and the control follows it.
    QTRY_VERIFY(!child<InstToggle>("colorBars")->isChecked());
    QVERIFY(status->text().startsWith(QStringLiteral("⚠ ")));
    // The next command replaces it.
    QVERIFY(act(m_panel.get(), "programFeed:click"));
    // Compared at once, without waiting: the click itself has to replace the old error, before any
    // answer comes.
    QCOMPARE(status->text(), QStringLiteral("Sending…"));
}

// Reference 1 is the program return and 0 the internal one. The words and tips are compared to the
// letter, so a change of wording in the panel has to be made here as well. With the internal
// reference there is nothing to lock to, hence no word and no tip, and a calm tone.
void TestSystemPanel::referenceWord_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QByteArray>("tone");
    QTest::addColumn<QString>("tip");

    QTest::newRow("program, locked") << 1 << true << "LOCKED" << QByteArray("muted")
                                     << "The camera is locked to the program return.";
    QTest::newRow("program, no lock") << 1 << false << "NO LOCK" << QByteArray("warn")
                                      << "The camera is set to lock to the program return but is not locked: is "
                                         "the switcher's program return reaching its SDI input?";
    QTest::newRow("internal") << 0 << false << "" << QByteArray("muted") << "";
}

void TestSystemPanel::referenceWord()
{
    QFETCH(int, reference);
    QFETCH(bool, locked);
    QFETCH(QString, word);
    QFETCH(QByteArray, tone);
    QFETCH(QString, tip);

    // The word depends on two sources: the reference is part of the camera's preset, the lock is a
    // state endpoint of its own. Both are set before the camera is selected, so the first display
    // has them together.
    QVERIFY(!selectOther([&](StandinCamera& camera) {
                 SampleSettings settings;
                 settings.reference = reference;
                 camera.setCurrentSettings(samplePreset(settings));
                 camera.setState(QStringLiteral("camera/timingReferenceLock"), QJsonObject{{"locked", locked}});
             }).isEmpty());
    auto* label = child<QLabel>("referenceWord");
    QCOMPARE(label->text(), word);
    QCOMPARE(label->property("tone").toByteArray(), tone);
    QCOMPARE(label->toolTip(), tip);
    // The buttons carry the reference value in their names, so reference 1 must have "reference1"
    // checked.
    QVERIFY(child<QPushButton>(QStringLiteral("reference%1").arg(reference))->isChecked());
}

void TestSystemPanel::networkTextIsShownAsPlainText()
{
    // The values carry markup on purpose. A QLabel left at its default format guesses and would
    // render them as rich text, so whatever a device on the network sends could change how the tab
    // looks.
    m_cam->setState(QStringLiteral("camera/power"), QJsonObject{{"source", "<b>AC</b>"}, {"milliVolt", 12000}});
    m_cam->setState(QStringLiteral("media/active"), QJsonObject{{"deviceName", "<i>SD1</i>"}});
    m_cam->setState(QStringLiteral("transports/0"), QJsonObject{{"recording", false}, {"timecode", "10 <b>x</b>"}});
    QVERIFY(refetch(*m_manager, m_id));
    auto* timecode = child<InstValue>("timecode");
    // The value is split at the space: the part behind it goes to the unit label, so that label
    // needs the plain format just as much. text() still gives the whole string.
    QCOMPARE(timecode->text(), QStringLiteral("10 <b>x</b>"));
    QCOMPARE(timecode->unitLabel()->text(), QStringLiteral("<b>x</b>"));
    QCOMPARE(timecode->unitLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(timecode->wordsLabel()->textFormat(), Qt::PlainText);
    // The format is checked as well as the text, because some of these labels hold no markup at
    // this moment and would read the same with either format.
    for (const char* name : {"power", "storage", "range", "statusLabel", "tallyWord", "referenceWord", "overlayWord"})
        QCOMPARE(child<QLabel>(QLatin1String(name))->textFormat(), Qt::PlainText);
    // 12000 millivolts show as 12.0 V, and the tags stay visible as typed.
    QCOMPARE(shown(m_panel.get(), "power"), QStringLiteral("<b>AC</b>  •  12.0 V"));
    QCOMPARE(shown(m_panel.get(), "storage"), QStringLiteral("<i>SD1</i>"));
}

// Three steps are told apart here: the prefix "BRaw" becomes "BRAW", the colon becomes a space,
// and an underscore between numbers at the end becomes a colon, so "BRaw:12_1" gives "BRAW 12:1".
// The last two rows mark the limits: "3_1x" keeps its underscore, and the prefix is matched by
// case while the ratio is still converted.
void TestSystemPanel::codecDisplayName_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("name");

    QTest::newRow("ProRes") << "ProRes:HQ"
                            << "ProRes HQ";
    QTest::newRow("BRAW quality") << "BRaw:Q0"
                                  << "BRAW Q0";
    QTest::newRow("BRAW ratio") << "BRaw:5_1"
                                << "BRAW 5:1";
    QTest::newRow("BRAW ratio of two digits") << "BRaw:12_1"
                                              << "BRAW 12:1";
    QTest::newRow("ratio only at the end") << "BRaw:3_1x"
                                           << "BRAW 3_1x";
    QTest::newRow("lower-case braw stays") << "braw:5_1"
                                           << "braw 5:1";
}

void TestSystemPanel::codecDisplayName()
{
    QFETCH(QString, codec);
    QFETCH(QString, name);
    QCOMPARE(SystemPanel::codecDisplayName(codec), name);
}

void TestSystemPanel::refreshReadsStateAndSettings()
{
    // The command is here only to start a hold, so that there is one for the refresh to end.
    QVERIFY(act(m_panel.get(), "colorBars:click"));
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("camera/colorBars")));
    QVERIFY(m_panel->isHolding());
    // Empties the log, so the counts below hold only what the refresh asks for and the colour bars
    // command isn't among them.
    m_cam->clearLog();

    QVERIFY(act(m_panel.get(), "refresh:click"));
    // Checked right after the click: the refresh ends the hold itself and doesn't wait for the
    // answers. Otherwise the values it reads could be kept out of the controls.
    QVERIFY(!m_panel->isHolding());
    QCOMPARE(shown(m_panel.get(), "statusLabel"), QStringLiteral("Refreshing…"));
    // Reading the settings involves a PUT of its own to the presets, although it changes nothing
    // the user set.
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/Kevra-Settings-Read.cset")));
    QVERIFY(m_cam->waitUntil([&] { return stateGets(*m_cam) >= expectedFullFetch().size(); }));
    QTRY_COMPARE(shown(m_panel.get(), "statusLabel"), QString());
    // received() leaves the preset request above out, so a count of zero means the refresh sent no
    // command to the camera.
    QCOMPARE(received(*m_cam).size(), 0);
}

QTEST_MAIN(TestSystemPanel)
#include "tst_systempanel.moc"
