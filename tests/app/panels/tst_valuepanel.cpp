// The discipline the video, colour, audio and system tabs share, run for each of them against
// two stand-in cameras: the camera's state shows in the controls and is never echoed back; a
// command holds the ordinary controls while preset-borne rows still follow the camera; the
// re-fetch that ends the hold comes about 800 ms after the last command; the hold timer ends a
// hold without a fetch; a camera switch ends the hold and shows the new camera at once.

#include "app/mainwindow.h"
#include "app/panels/audiopanel.h"
#include "app/panels/colorpanel.h"
#include "app/panels/systempanel.h"
#include "app/panels/videopanel.h"
#include "app/startup.h"
#include "instrument/inst.h"
#include "instrument/insttabs.h"
#include "tests/app/panels/panelfixture.h"
#include "tests/app/quiettimings.h"
#include "tests/support/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSettings>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>

#include <functional>

using namespace PanelTest;

namespace {

using Values = QList<QPair<QString, QJsonObject>>; // endpoint, value
using Shown = QList<QPair<QString, QString>>;      // control, text

// One tab's data for the shared test. The fields depend on each other: `watched` must belong to
// another endpoint than the action, must show something other than `changedText` under stateA, and
// `change` must be what turns the one into the other.
struct PanelCase {
    using Factory = std::function<ValuePanel*(CameraManager*, const ValuePanel::Timing&)>;
    // Left empty for an unknown tab name, which the test takes as a failure.
    Factory make;
    Values stateA;
    Shown shownA;
    Values stateB;
    Shown shownB;
    QString action;       // a command, given twice; both times it sends to `endpoint`
    QString secondAction; // a second command to the same endpoint
    QString endpoint;
    QString watched; // an ordinary control the hold keeps still
    QPair<QString, QJsonObject> change;
    QString changedText; // what `watched` shows once the change may show
    QString presetWord;  // a preset-borne row's word label; empty when the tab has none
};

// Turns a panel class into a factory, so the test can build any of the four through the common
// base. The return type is spelled out because the lambda would otherwise return a T*. The panel
// has no parent, as the caller takes ownership.
template <typename T>
PanelCase::Factory makeOf()
{
    return [](CameraManager* manager, const ValuePanel::Timing& timing) -> ValuePanel* {
        return new T(manager, nullptr, timing);
    };
}

// A video format at a fixed 3840 × 2160: "50" gives the name "2160p50". The explicit QString makes
// the sum a real string, also where Qt's string builder turns "+" into a type of its own.
QJsonObject rate(const QString& r)
{
    return QJsonObject{{"name", QString(QStringLiteral("2160p") + r)},
                       {"frameRate", r},
                       {"width", 3840},
                       {"height", 2160}};
}

// Picks the case by the name used in the data rows. To cover a new tab, add a branch here and a
// row with the same name in discipline_data.
PanelCase caseFor(const QString& name)
{
    PanelCase c;
    if (name == QLatin1String("video")) {
        c.make = makeOf<VideoPanel>();
        c.stateA = {{"video/iso", {{"iso", 1600}}},
                    {"video/gain", {{"gain", 6}}},
                    {"video/whiteBalance", {{"whiteBalance", 3200}}},
                    {"video/whiteBalanceTint", {{"whiteBalanceTint", 5}}},
                    {"video/shutter", {{"shutterSpeed", 100}}},
                    {"video/ndFilter", {{"stop", 2.0}}},
                    {"video/autoExposure", {{"mode", "Continuous"}, {"type", "Shutter"}}},
                    {"lens/iris", {{"apertureStop", 2.8}}},
                    {"lens/focus", {{"focus", 0.25}}},
                    {"lens/zoom", {{"normalised", 0.5}}},
                    {"system/videoFormat", rate("50")},
                    {"system/format", {{"frameRate", "50"}}}};
        // Lists what the user reads, not what was sent: the shutter 100 shows as 1/100, and the
        // focus 0.25 as slider position 250 with the text 0.250. The SDI and flicker rows at the
        // end have no entry in stateA; they belong to the preset the camera is served with.
        c.shownA = {{"iso", "1600"},
                    {"gain", "6"},
                    {"gainValue", "6 dB"},
                    {"whiteBalance", "3200"},
                    {"whiteBalanceValue", "3200K"},
                    {"wbPreset3200", "on"},
                    {"wbPreset5600", "off"},
                    {"tint", "5"},
                    {"tintValue", "5"},
                    {"shutter", "1/100"},
                    {"nd", "2 stops"},
                    {"exposureMode", "Shutter"},
                    {"iris", "f/2.8"},
                    {"focus", "250"},
                    {"focusValue", "0.250"},
                    {"zoom", "500"},
                    {"zoomValue", "0.500"},
                    {"frameRate", "50 fps"},
                    {"sdiFormat1", "on"},
                    {"sdiLevel0", "on"},
                    {"flicker0", "on"}};
        // Nearly all values differ from camera A's, so a control that still shows A after the
        // switch is noticed. An exposure mode of "Off" has to read "Manual".
        c.stateB = {{"video/iso", {{"iso", 200}}},
                    {"video/gain", {{"gain", -6}}},
                    {"video/whiteBalance", {{"whiteBalance", 6500}}},
                    {"video/shutter", {{"shutterSpeed", 25}}},
                    {"video/autoExposure", {{"mode", "Off"}, {"type", ""}}},
                    {"lens/iris", {{"apertureStop", 8.0}}},
                    {"lens/focus", {{"focus", 0.9}}},
                    {"system/videoFormat", rate("24")},
                    {"system/format", {{"frameRate", "24"}}}};
        c.shownB = {{"iso", "200"},         {"gain", "-6"},      {"gainValue", "-6 dB"},
                    {"wbPreset6500", "on"}, {"shutter", "1/25"}, {"exposureMode", "Manual"},
                    {"iris", "f/8.0"},      {"focus", "900"},    {"frameRate", "24 fps"}};
        // Twice the same key works here because it moves one item down each time, so a new value
        // goes out each time.
        c.action = QStringLiteral("iso:key:Down");
        c.secondAction = QStringLiteral("iso:key:Down");
        c.endpoint = QStringLiteral("video/iso");
        c.watched = QStringLiteral("gain");
        c.change = {"video/gain", {{"gain", 20}}};
        c.changedText = QStringLiteral("20");
        c.presetWord = QStringLiteral("flickerWord");
    } else if (name == QLatin1String("color")) {
        c.make = makeOf<ColorPanel>();
        // The wheel's values are red, green, blue and luma, and the sliders count in thousandths:
        // lift 0.1, 0.2, 0.3, 0.4 gives 100, 200, 300, 400. Negative values and values above 1 are
        // included, such as gamma red -0.5 for -500 and gain blue 2 for 2000.
        c.stateA = {{"colorCorrection/lift", wheel(0.1, 0.2, 0.3, 0.4)},
                    {"colorCorrection/gamma", wheel(-0.5, 0, 0, 1.5)},
                    {"colorCorrection/gain", wheel(1.5, 1, 2, 1)},
                    {"colorCorrection/offset", wheel(-1, 0, 0, 0)},
                    {"colorCorrection/contrast", {{"pivot", 0.4}, {"adjust", 1.2}}},
                    {"colorCorrection/color", {{"hue", 0.1}, {"saturation", 1.3}}}};
        c.shownA = {{"liftRed", "100"},     {"liftGreen", "200"},   {"liftBlue", "300"}, {"liftLuma", "400"},
                    {"gammaRed", "-500"},   {"gammaLuma", "1500"},  {"gainRed", "1500"}, {"gainBlue", "2000"},
                    {"offsetRed", "-1000"}, {"pivot", "400"},       {"adjust", "1200"},  {"hue", "100"},
                    {"saturation", "1300"}, {"dynamicRange1", "on"}};
        // Gain isn't set for camera B, yet it is expected at 1000: the 1500 of camera A must not
        // stay behind in a control that the new camera's case doesn't mention.
        c.stateB = {{"colorCorrection/lift", wheel(-0.1, 0, 0, 0)},
                    {"colorCorrection/color", {{"hue", -0.2}, {"saturation", 0.5}}}};
        c.shownB = {
            {"liftRed", "-100"}, {"liftGreen", "0"}, {"hue", "-200"}, {"saturation", "500"}, {"gainRed", "1000"}};
        // Two different values, because setting a slider to the value it already has sends
        // nothing. The test alternates the two actions, 1700, 1800, 1700, 1800, so there is a
        // change each time.
        c.action = QStringLiteral("saturation:set:1700");
        c.secondAction = QStringLiteral("saturation:set:1800");
        c.endpoint = QStringLiteral("colorCorrection/color");
        c.watched = QStringLiteral("liftRed");
        c.change = {"colorCorrection/lift", wheel(0.7, 0.2, 0.3, 0.4)};
        c.changedText = QStringLiteral("700");
        c.presetWord = QStringLiteral("dynamicRangeWord");
    } else if (name == QLatin1String("audio")) {
        c.make = makeOf<AudioPanel>();
        // Switches that are on for one channel are left out for the other, so a control wired to
        // the wrong channel shows up as "on" where "off" is expected.
        c.stateA = {{"audio/channel/0/level", {{"gain", 3.5}}},
                    {"audio/channel/0/input", {{"input", "XLR1 - Mic"}}},
                    {"audio/channel/0/phantomPower", {{"enabled", true}}},
                    {"audio/channel/0/padding", {{"enabled", true}}},
                    {"audio/channel/1/level", {{"gain", -4}}},
                    {"audio/channel/1/input", {{"input", "XLR2 - Line"}}},
                    {"audio/channel/1/lowCutFilter", {{"enabled", true}}}};
        c.shownA = {{"gain0", "3.5"},          {"input0", "XLR1 - Mic"}, {"phantom0", "on"},  {"padding0", "on"},
                    {"lowCut0", "off"},        {"gain1", "-4.0"},        {"phantom1", "off"}, {"padding1", "off"},
                    {"input1", "XLR2 - Line"}, {"lowCut1", "on"}};
        c.stateB = {{"audio/channel/0/level", {{"gain", -10}}},
                    {"audio/channel/0/input", {{"input", "Camera - Mono"}}},
                    {"audio/channel/1/padding", {{"enabled", true}}}};
        c.shownB = {{"gain0", "-10.0"},
                    {"input0", "Camera - Mono"},
                    {"phantom0", "off"},
                    {"padding1", "on"},
                    {"lowCut1", "off"}};
        // A click flips the switch, so the same action gives a command however often it is used.
        // presetWord stays empty in this case, which makes the test skip the recording step.
        c.action = QStringLiteral("lowCut0:click");
        c.secondAction = QStringLiteral("lowCut0:click");
        c.endpoint = QStringLiteral("audio/channel/0/lowCutFilter");
        c.watched = QStringLiteral("gain1");
        c.change = {"audio/channel/1/level", {{"gain", 10}}};
        c.changedText = QStringLiteral("10.0");
    } else if (name == QLatin1String("system")) {
        c.make = makeOf<SystemPanel>();
        // Off-speed is on here, so the rate box is active and shows 48.00. The voltage 14000 is in
        // millivolts and shows as 14.0 V.
        c.stateA = {{"camera/programFeedDisplay", {{"enabled", true}}},
                    {"camera/power", {{"source", "Battery"}, {"milliVolt", 14000}}},
                    {"monitoring/HDMI/zebra", {{"enabled", true}}},
                    {"monitoring/MainSDI/cleanFeed", {{"enabled", true}}},
                    {"media/active", {{"deviceName", "CFast 1"}}},
                    {"transports/0", {{"recording", false}, {"timecode", "01:00:00:00"}}},
                    {"system/format",
                     {{"codec", "ProRes:422"},
                      {"frameRate", "25"},
                      {"offSpeedEnabled", true},
                      {"offSpeedFrameRate", 48},
                      {"minOffSpeedFrameRate", 5},
                      {"maxOffSpeedFrameRate", 60},
                      {"recordResolution", QJsonObject{{"width", 1920}, {"height", 1080}}}}},
                    {"system/codecFormat", {{"codec", "ProRes:422"}, {"container", "MOV"}}}};
        c.shownA = {{"programFeed", "on"},     {"colorBars", "off"},          {"power", "Battery  •  14.0 V"},
                    {"HDMI/zebra", "on"},      {"HDMI/cleanFeed", "off"},     {"MainSDI/cleanFeed", "on"},
                    {"storage", "CFast 1"},    {"timecode", "01:00:00:00"},   {"offSpeed", "on"},
                    {"offSpeedRate", "48.00"}, {"range", "5.00 – 60.00 fps"}, {"resolution", "1920 × 1080  (HD)"},
                    {"codec", "ProRes 422"},   {"container", "MOV"},          {"recordChip", "STOPPED"},
                    {"tally", "on"},           {"tallyBrightness2", "on"},    {"reference0", "on"},
                    {"statusText0", "on"},     {"statusDisplay1", "Director"}};
        c.stateB = {{"camera/programFeedDisplay", {{"enabled", false}}},
                    {"media/active", {{"deviceName", "SD2"}}},
                    {"transports/0", {{"recording", false}, {"timecode", "02:00:00:00"}}}};
        c.shownB = {{"programFeed", "off"},
                    {"storage", "SD2"},
                    {"timecode", "02:00:00:00"},
                    {"resolution", "3840 × 2160  (Ultra HD)"},
                    {"offSpeed", "off"}};
        c.action = QStringLiteral("colorBars:click");
        c.secondAction = QStringLiteral("colorBars:click");
        c.endpoint = QStringLiteral("camera/colorBars");
        c.watched = QStringLiteral("programFeed");
        c.change = {"camera/programFeedDisplay", {{"enabled", false}}};
        c.changedText = QStringLiteral("off");
        c.presetWord = QStringLiteral("tallyWord");
    }
    return c;
}

// Gathers all wrong controls into one message instead of stopping at the first, so a failed run
// names them together. An empty result means that everything matches.
QString mismatches(const QWidget* panel, const Shown& expected)
{
    QStringList wrong;
    for (const auto& entry : expected) {
        const QString text = shown(panel, entry.first);
        if (text != entry.second)
            wrong << QStringLiteral("%1 shows \"%2\", not \"%3\"").arg(entry.first, text, entry.second);
    }
    return wrong.join(QStringLiteral("; "));
}

// Only changes what the camera will answer; no event goes out. Before the connection that is
// enough, since the first fetch reads it. For a connected camera use changeLive.
void serve(StandinCamera& camera, const Values& values)
{
    for (const auto& entry : values)
        changeState(camera, entry.first, entry.second);
}

// The camera changes a value and tells the live link about it.
void changeLive(StandinCamera& camera, const QString& endpoint, const QJsonObject& value)
{
    // First the camera's own state, then the event: a later fetch must return the same value that
    // was announced, or it would undo the change.
    serve(camera, {{endpoint, value}});
    // The event's name has a leading slash that the endpoint names in this file don't have. Its
    // content is read back from the camera after the change.
    camera.pushEvent(QLatin1Char('/') + endpoint, camera.stateObject(endpoint));
}

} // namespace

class TestValuePanel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<StandinCamera> m_camA;
    std::unique_ptr<StandinCamera> m_camB;
    std::unique_ptr<CameraManager> m_manager;
    QString m_idA;
    QString m_idB;
    PanelCase m_case;

    // Builds and shows the panel on camera A, which must already be connected. The caller owns it,
    // and its end also ends the signal connection made here.
    std::unique_ptr<ValuePanel> makePanel(const ValuePanel::Timing& timing)
    {
        std::unique_ptr<ValuePanel> panel(m_case.make(m_manager.get(), timing));
        panel->resize(1180, 900);
        panel->show();
        // The test has no main window to pass updates on, so the manager's signal is connected to
        // the panel directly. Without it no live value or re-fetch would reach the controls.
        connect(m_manager.get(), &CameraManager::cameraStateUpdated, panel.get(), &ValuePanel::updateFromState);
        // Comes last, so the panel is shown and connected when it takes over the camera's state.
        panel->setCurrentCamera(m_idA);
        return panel;
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void discipline_data();
    void discipline();
    void screenshotsInBothLooks();
};

void TestValuePanel::init()
{
    // The private home has to exist before the manager is made, so that what the manager reads and
    // saves stays in it.
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->ok());
    m_manager = quietManager();
}

void TestValuePanel::cleanup()
{
    // Taken down in the reverse order of use: the manager first, while the cameras it talks to are
    // still there, and the home at the very end.
    m_manager.reset();
    m_camB.reset();
    m_camA.reset();
    m_home.reset();
}

void TestValuePanel::discipline_data()
{
    QTest::addColumn<QString>("panel");
    QTest::newRow("video") << "video";
    QTest::newRow("color") << "color";
    QTest::newRow("audio") << "audio";
    QTest::newRow("system") << "system";
}

// Runs in three parts, each with a panel and timing of its own. The first two panels live in inner
// blocks, so each is gone before the next is built and its timers can't disturb the later
// measurements.
void TestValuePanel::discipline()
{
    QFETCH(QString, panel);
    m_case = caseFor(panel);
    QVERIFY(m_case.make);

    // A model that offers every control, so that nothing is disabled for its own reasons.
    m_camA = standin(kCamA, QStringLiteral("URSA Broadcast G2"));
    m_camB = standin(kCamB, QStringLiteral("URSA Broadcast G2"));
    QVERIFY(m_camA->isListening() && m_camB->isListening());
    // The states are in place before the cameras are connected, so the first fetch brings them and
    // no event is needed.
    serve(*m_camA, m_case.stateA);
    serve(*m_camB, m_case.stateB);
    m_idA = connectCamera(*m_manager, *m_camA, QStringLiteral("A"), 1);
    m_idB = connectCamera(*m_manager, *m_camB, QStringLiteral("B"), 2);
    QVERIFY(!m_idA.isEmpty() && !m_idB.isEmpty());

    {
        // The camera's state shows in every control and nothing goes back, also when the
        // whole state arrives again. The re-fetch interval is the program's, the hold timer far
        // off, so only the re-fetch can end the hold.
        ValuePanel::Timing timing;
        // Eight seconds against a re-fetch after about 800 ms: if the hold ends early, it was the
        // fetch.
        timing.holdMs = 8000;
        std::unique_ptr<ValuePanel> first = makePanel(timing);
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        QVERIFY2(mismatches(first.get(), m_case.shownA).isEmpty(), qPrintable(mismatches(first.get(), m_case.shownA)));
        // The controls are filled a second time with the values they already show. A control that
        // reports being filled as a user's change would send a command now, which the counts below
        // would reveal.
        QVERIFY(refetch(*m_manager, m_idA));
        QVERIFY2(mismatches(first.get(), m_case.shownA).isEmpty(), qPrintable(mismatches(first.get(), m_case.shownA)));
        QCOMPARE(received(*m_camA).size(), 0);
        QCOMPARE(received(*m_camB).size(), 0);
        m_camA->clearLog();

        // The re-fetch that ends the hold comes about 800 ms after the command: measured from
        // before the command (the hold starts when it is sent) to the fetch's arrival (after it
        // was sent), never shorter than the interval less a coarse timer's 5 %.
        QElapsedTimer clock;
        // -1 stands for "not seen yet". The handler stores only the first matching GET, as a full
        // fetch consists of many.
        qint64 fetchAt = -1;
        const QStringList fetched = expectedFullFetch();
        // The panel is the context object, so the connection ends with this block. The handler
        // refers to the block's local variables and must not run after them.
        connect(m_camA.get(), &StandinCamera::requestReceived, first.get(), [&](const StandinCamera::Request& r) {
            if (r.method == "GET" && fetched.contains(r.endpoint) && fetchAt < 0)
                fetchAt = clock.elapsed();
        });
        clock.start();
        QVERIFY(act(first.get(), m_case.action));
        QVERIFY(m_camA->waitForRequest("PUT", m_case.endpoint));
        QVERIFY(first->isHolding());
        // The limit lies beyond the eight seconds of the hold timer, so a fetch that comes much
        // too late is still measured and reported with its time.
        QVERIFY(m_camA->waitUntil([&] { return fetchAt >= 0; }, 10000));
        // With an interval of 800 ms the lower limit is 760. The upper one is 8000 - 2000 = 6000
        // ms, wide enough for a busy machine and still clear of the hold timer.
        QVERIFY2(fetchAt >= timing.refetchMs * 95 / 100 && fetchAt < timing.holdMs - 2000,
                 qPrintable(QStringLiteral("re-fetch %1 ms after").arg(fetchAt)));
        QTRY_VERIFY(!first->isHolding());
        QVERIFY(m_camA->waitUntil([&] { return stateGets(*m_camA) >= fetched.size(); }));
        // One command in all, the action itself. The values the re-fetch brought were not sent
        // back.
        QCOMPARE(received(*m_camA).size(), 1);
    }
    {
        // The hold timer ends a hold on its own, without a fetch.
        ValuePanel::Timing timing;
        // The reverse of the block above: the re-fetch is an hour away, so only the hold timer can
        // end this hold.
        timing.holdMs = 1000;
        timing.refetchMs = 3600 * 1000;
        std::unique_ptr<ValuePanel> quick = makePanel(timing);
        // Lets the work on the camera's preset finish before the log is cleared, so the log begins
        // with the manager at rest.
        QVERIFY(m_camA->waitUntil([&] { return !m_manager->cameraList()->state(m_idA)->presetBusy; }));
        m_camA->clearLog();
        // The second action, since the camera already has the value of the first; repeating a
        // slider's value would send nothing and start no hold.
        QVERIFY(act(quick.get(), m_case.secondAction));
        QVERIFY(m_camA->waitForRequest("PUT", m_case.endpoint));
        QVERIFY(quick->isHolding());
        QTRY_VERIFY_WITH_TIMEOUT(!quick->isHolding(), 3000);
        // The hold ended and no state was read, so the timer did it alone.
        QCOMPARE(stateGets(*m_camA), 0);
    }

    // A hold long enough that no loaded machine misses it.
    ValuePanel::Timing slow;
    // The checks below have to fit into the four seconds before the re-fetch, which is the earlier
    // of the two ways the hold can end.
    slow.refetchMs = 4000;
    slow.holdMs = 8000;
    std::unique_ptr<ValuePanel> held = makePanel(slow);
    const QString before = shown(held.get(), m_case.watched);
    // If the control already showed the changed text, the later comparisons couldn't tell a value
    // kept out from one let in.
    QVERIFY(before != m_case.changedText);
    QVERIFY(act(held.get(), m_case.action));
    QTRY_VERIFY(held->isHolding()); // a slider's command goes out once the slider rested

    // Within the hold a live value leaves the ordinary control alone...
    QSignalSpy updates(m_manager.get(), &CameraManager::cameraStateUpdated);
    changeLive(*m_camA, m_case.change.first, m_case.change.second);
    // The update must have gone through the manager before the control is read. Otherwise it would
    // look held only because the value was still on its way.
    QVERIFY(updates.wait(5000));
    QCOMPARE(shown(held.get(), m_case.watched), before);
    // ...while a preset-borne row follows the camera into recording.
    if (!m_case.presetWord.isEmpty()) {
        auto* word = held->findChild<QLabel*>(m_case.presetWord);
        QVERIFY(word);
        // Rules out that the word was there before the event, so its appearance below is the
        // panel's reaction.
        QVERIFY(word->text() != QStringLiteral("RECORDING"));
        changeLive(*m_camA, QStringLiteral("transports/0"), QJsonObject{{"recording", true}});
        QTRY_COMPARE(word->text(), QStringLiteral("RECORDING"));
        QCOMPARE(word->property("tone").toByteArray(), QByteArray("warn"));
    }
    // Proves that the checks above ran inside the hold. On a machine so slow that the hold had
    // already ended, the test fails here instead of passing by chance.
    QVERIFY(held->isHolding());
    QCOMPARE(shown(held.get(), m_case.watched), before);

    // A camera switch ends the hold and shows the other camera at once.
    held->setCurrentCamera(m_idB);
    QVERIFY(!held->isHolding());
    // Compared without waiting: the state of camera B is already with the manager, and the switch
    // must show it without a new fetch.
    QVERIFY2(mismatches(held.get(), m_case.shownB).isEmpty(), qPrintable(mismatches(held.get(), m_case.shownB)));
    // And back, without a hold, the change the hold kept out shows.
    held->setCurrentCamera(m_idA);
    // The manager took the live value in during the hold; only the display was kept back. So the
    // change is there as soon as the camera is shown again.
    QCOMPARE(shown(held.get(), m_case.watched), m_case.changedText);
    // Neither switch wrote to camera B: read once a command after them reached camera A.
    m_camA->clearLog();
    QVERIFY(act(held.get(), m_case.secondAction));
    QVERIFY(m_camA->waitForRequest("PUT", m_case.endpoint));
    // Camera B's log is never cleared in this test, so the zero covers everything from its
    // connection on.
    QCOMPARE(received(*m_camB).size(), 0);
}

// The four tabs in the program's window, with a stand-in camera connected, in both looks:
// tab-<name>-dark.png and tab-<name>-light.png in the build folder's "screenshots".
void TestValuePanel::screenshotsInBothLooks()
{
    const QString folder = screenshotFolder();
    QVERIFY(!folder.isEmpty());
    m_camA = standin(kCamA, QStringLiteral("URSA Broadcast G2"));
    QVERIFY(m_camA->isListening());
    // One camera gets the states of all four tabs. Where two of them set the same value, the later
    // call counts: the frame rate in "system/format" ends as 25 from the system case, not 50 from
    // the video case.
    serve(*m_camA, caseFor(QStringLiteral("video")).stateA);
    serve(*m_camA, caseFor(QStringLiteral("system")).stateA);
    serve(*m_camA, caseFor(QStringLiteral("color")).stateA);
    serve(*m_camA, caseFor(QStringLiteral("audio")).stateA);

    for (const bool dark : {true, false}) {
        // Written before the window is built, as the window takes its look from the setting at the
        // start. The check of the tokens further down confirms that it did.
        QSettings().setValue(QStringLiteral("app.appearance"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        MainWindow window(nullptr, false, quietTimings());
        window.resize(1200, 1000);
        // The first window saved the camera; the second one loads it.
        if (!window.cameras()->cameraList()->cameraByIp(kCamA))
            window.cameras()->addCamera(QStringLiteral("Stage Left"), kCamA, 1);
        const QString id = window.currentCameraId();
        QVERIFY(!id.isEmpty());
        const CameraState* state = window.cameras()->cameraList()->state(id);
        // The pictures need finished controls: the preset read and no longer busy, and the formats
        // there for the lists. Taken earlier, they would show half-filled tabs.
        QTRY_VERIFY_WITH_TIMEOUT(state->presetValuesKnown && !state->presetBusy && !state->supportedFormats.isEmpty(),
                                 10000);
        // The audio values are waited for separately, with one from the served state that a camera
        // without it wouldn't report.
        QTRY_COMPARE(state->audio[1].input, QStringLiteral("XLR2 - Line"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(Inst::tokens().dark, dark);

        auto* tabs = window.findChild<InstTabs*>();
        QVERIFY(tabs);
        QStringList taken;
        // Runs until tabButton gives null, which is the case past the last tab, so the loop needs
        // no count and goes on working when tabs are added.
        for (int i = 0; tabs->tabButton(i); ++i) {
            const QString title = tabs->tabButton(i)->text().toLower();
            // Tabs other than these four are passed over; they get no picture and don't count as a
            // failure.
            if (!QStringList{"video", "color", "audio", "system"}.contains(title))
                continue;
            tabs->setCurrentIndex(i);
            // Gives the event loop a moment to lay out and paint the page that was just brought to
            // the front, before it is grabbed.
            QTest::qWait(50);
            const QString path = QStringLiteral("%1/tab-%2-%3.png")
                                     .arg(folder, title, dark ? QStringLiteral("dark") : QStringLiteral("light"));
            QVERIFY2(window.grab().save(path), qPrintable(path));
            taken << title;
        }
        // Checks the order as well as the names. A tab that was renamed, moved or dropped fails
        // here, where otherwise a picture would just be missing.
        QCOMPARE(taken, (QStringList{"video", "color", "audio", "system"}));
        window.close();
    }
    // The setting and the look are shared by the whole process, so they are put back to dark after
    // the light round.
    QSettings().setValue(QStringLiteral("app.appearance"), QStringLiteral("dark"));
    Inst::setAppearance(Inst::Dark);
    Inst::setDark(true);
}

// Written out instead of using QTEST_MAIN, because the setup has to run between creating the
// application and starting the tests.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The program's names and fonts, so that the pictures show what the program shows.
    setUpApplication();
    TestValuePanel test;
    // qExec returns the number of failed tests, so the exit code is 0 only when all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_valuepanel.moc"
