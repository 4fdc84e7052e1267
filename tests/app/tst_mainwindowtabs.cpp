// The window's wiring of the camera tabs, in the real program window against two stand-in
// cameras (127.0.0.2 and 127.0.0.3): the camera chosen in the selector is the one each tab
// shows and commands; a change of the camera list that keeps that camera leaves the tabs
// alone; with no camera left every tab lets the last one go and locks, showing no camera's
// values, while a camera whose link is lost stays the tab's. Also what the tabs show before any
// camera is chosen, and that a value typed but not committed stays with its camera.

#include "app/mainwindow.h"
#include "app/panels/audiopanel.h"
#include "app/panels/colorpanel.h"
#include "app/panels/logpanel.h"
#include "app/panels/presetpanel.h"
#include "app/panels/systempanel.h"
#include "app/panels/videopanel.h"
#include "app/startup.h"
#include "control/osc/oscsender.h"
#include "instrument/inst.h"
#include "instrument/insttabs.h"
#include "tests/app/oscdump.h"
#include "tests/app/panels/panelfixture.h"
#include "tests/app/quiettimings.h"
#include "tests/app/tabcontrols.h"
#include "tests/app/windowsteps.h"
#include "tests/support/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace PanelTest;

Q_DECLARE_METATYPE(StandinCamera::Shapes)

namespace {

// Every control is offered by this model, so none is disabled for the model's own reasons.
const QString kModel = QStringLiteral("URSA Broadcast G2");

// The camera changes a value and tells the live link about it.
void changeLive(StandinCamera& camera, const QString& endpoint, const QJsonObject& changes)
{
    changeState(camera, endpoint, changes);
    camera.pushEvent(QLatin1Char('/') + endpoint, camera.stateObject(endpoint));
}

QString presetNames(const QWidget* panel)
{
    const auto* list = panel->findChild<QListWidget*>(QStringLiteral("presetList"));
    QStringList names;
    for (int row = 0; list && row < list->count(); ++row)
        names << list->item(row)->data(Qt::UserRole).toString();
    return names.join(QStringLiteral(", "));
}

// A preset-borne row as it is with no camera: locked, and saying why.
bool lockedForNoCamera(const QWidget* panel, const QString& name)
{
    const auto* widget = panel->findChild<QWidget*>(name);
    return widget && !widget->isEnabled() && widget->toolTip().startsWith(QStringLiteral("No camera connected."));
}

// One tab of the table below: how it shows a camera, a command it sends, a change of the
// camera's state, what a change of the camera list must leave alone and what it shows with no
// camera at all.
struct TabCase {
    std::function<QWidget*(MainWindow&)> panel;
    std::function<QString(const QWidget*)> camera; // the camera the tab works on
    std::function<void(StandinCamera& a, StandinCamera& b)> prepare;
    std::function<QString(const QWidget*)> shown;
    QString shownA;
    QString shownB;
    std::function<void(StandinCamera& b, CameraManager& manager, const QString& idB)> change;
    QString changed; // what `shown` gives once the change reached the tab
    std::function<bool(QWidget*)> send;
    QByteArray method;
    QString endpoint;
    std::function<bool(const QWidget*)> kept; // the hold, or the Presets selection
    std::function<bool(const QWidget*)> cleared;
};

// A value tab's row: a control that shows one value of the camera's state, and a command.
struct ValueRow {
    QString control;
    QString endpoint; // where the camera keeps the value
    QJsonObject a, b, change;
    QString shownA, shownB, changed;
    QString action; // an operator's action that sends `command`
    QString command;
    std::function<bool(const QWidget*)> cleared;
};

template <typename Panel>
TabCase valueTab(const ValueRow& row)
{
    TabCase c;
    c.panel = [](MainWindow& window) -> QWidget* { return window.findChild<Panel*>(); };
    c.camera = [](const QWidget* panel) { return static_cast<const Panel*>(panel)->currentCamera(); };
    c.prepare = [row](StandinCamera& a, StandinCamera& b) {
        changeState(a, row.endpoint, row.a);
        changeState(b, row.endpoint, row.b);
    };
    c.shown = [row](const QWidget* panel) { return PanelTest::shown(panel, row.control); };
    c.shownA = row.shownA;
    c.shownB = row.shownB;
    c.change = [row](StandinCamera& b, CameraManager&, const QString&) { changeLive(b, row.endpoint, row.change); };
    c.changed = row.changed;
    c.send = [row](QWidget* panel) { return act(panel, row.action); };
    c.method = "PUT";
    c.endpoint = row.command;
    c.kept = [](const QWidget* panel) { return static_cast<const Panel*>(panel)->isHolding(); };
    c.cleared = row.cleared;
    return c;
}

std::function<bool(const QWidget*)> lockedRow(const QString& name)
{
    return [name](const QWidget* panel) { return lockedForNoCamera(panel, name); };
}

TabCase caseFor(const QString& tab)
{
    if (tab == QLatin1String("Video"))
        return valueTab<VideoPanel>({"iso",
                                     "video/iso",
                                     {{"iso", 1600}},
                                     {{"iso", 200}},
                                     {{"iso", 3200}},
                                     "1600",
                                     "200",
                                     "3200",
                                     "iso:index:0",
                                     "video/iso",
                                     lockedRow("sdiFormat0")});
    if (tab == QLatin1String("Color"))
        return valueTab<ColorPanel>({"liftRed", "colorCorrection/lift", wheel(0.1, 0, 0, 0), wheel(-0.1, 0, 0, 0),
                                     wheel(0.3, 0, 0, 0), "100", "-100", "300", "reset:click", "colorCorrection/lift",
                                     lockedRow("dynamicRange0")});
    if (tab == QLatin1String("Audio")) {
        // The camera's own input list goes with it.
        const auto noInputs = [](const QWidget* panel) {
            const auto* inputs = panel->findChild<QComboBox*>(QStringLiteral("input0"));
            return inputs && inputs->count() == 0;
        };
        return valueTab<AudioPanel>({"gain0",
                                     "audio/channel/0/level",
                                     {{"gain", 3.5}},
                                     {{"gain", -10}},
                                     {{"gain", 2}},
                                     "3.5",
                                     "-10.0",
                                     "2.0",
                                     "padding0:click",
                                     "audio/channel/0/padding",
                                     noInputs});
    }
    if (tab == QLatin1String("System"))
        return valueTab<SystemPanel>({"timecode",
                                      "transports/0",
                                      {{"timecode", "01:00:00:00"}},
                                      {{"timecode", "02:00:00:00"}},
                                      {{"timecode", "03:00:00:00"}},
                                      "01:00:00:00",
                                      "02:00:00:00",
                                      "03:00:00:00",
                                      "colorBars:click",
                                      "camera/colorBars",
                                      lockedRow("tallyBrightness0")});
    TabCase c;
    c.panel = [](MainWindow& window) -> QWidget* { return window.findChild<PresetPanel*>(); };
    c.camera = [](const QWidget* panel) { return static_cast<const PresetPanel*>(panel)->currentCamera(); };
    c.prepare = [](StandinCamera& a, StandinCamera& b) {
        a.setPreset(QStringLiteral("A look.cset"), "a");
        b.setPreset(QStringLiteral("B look.cset"), "b");
    };
    c.shown = presetNames;
    c.shownA = QStringLiteral("A look.cset");
    c.shownB = QStringLiteral("B look.cset");
    // The camera's preset store changes; the list follows at the camera's next fetch.
    c.change = [](StandinCamera& b, CameraManager& manager, const QString& idB) {
        b.setPreset(QStringLiteral("B close.cset"), "c");
        manager.fetchState(idB);
    };
    c.changed = QStringLiteral("B look.cset, B close.cset");
    c.send = [](QWidget* panel) {
        auto* list = panel->findChild<QListWidget*>(QStringLiteral("presetList"));
        auto* recall = panel->findChild<QPushButton*>(QStringLiteral("recallButton"));
        if (!list || !recall || list->count() == 0)
            return false;
        list->setCurrentRow(0);
        recall->click();
        return true;
    };
    c.method = "PUT";
    c.endpoint = QStringLiteral("presets/active");
    c.kept = [](const QWidget* panel) {
        const auto* list = panel->findChild<QListWidget*>(QStringLiteral("presetList"));
        return list && list->currentItem()
               && list->currentItem()->data(Qt::UserRole).toString() == QLatin1String("B look.cset");
    };
    c.cleared = [](const QWidget* panel) {
        return presetNames(panel).isEmpty()
               && PanelTest::shown(panel, QStringLiteral("activeLabel")) == QStringLiteral("Active: —");
    };
    return c;
}

} // namespace

class TestMainWindowTabs : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<StandinCamera> m_camA;
    std::unique_ptr<StandinCamera> m_camB;
    std::unique_ptr<MainWindow> m_window;
    QString m_idA;
    QString m_idB;

    // The window with camera A and camera B connected, A selected; `prepare` sets the two
    // stand-ins up before they connect.
    void openWithTwoCameras(const std::function<void(StandinCamera&, StandinCamera&)>& prepare)
    {
        m_camA = standin(kCamA, kModel);
        m_camB = standin(kCamB, kModel);
        QVERIFY(m_camA->isListening() && m_camB->isListening());
        if (prepare)
            prepare(*m_camA, *m_camB);
        m_window = std::make_unique<MainWindow>(nullptr, false, quietTimings());
        m_window->resize(1200, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_idA = connectCamera(*m_window->cameras(), *m_camA, QStringLiteral("A"), 1);
        m_idB = connectCamera(*m_window->cameras(), *m_camB, QStringLiteral("B"), 2);
        QVERIFY(!m_idA.isEmpty() && !m_idB.isEmpty());
        QCOMPARE(m_window->currentCameraId(), m_idA);
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void tabsFollowTheSelectedCamera_data();
    void tabsFollowTheSelectedCamera();
    void noCameraLocksTheTabs_data();
    void noCameraLocksTheTabs();
    void lockedTabsInBothLooks();
    void presetRowsLockedBeforeAnyCamera_data();
    void presetRowsLockedBeforeAnyCamera();
    void typedValueStaysWithItsCamera_data();
    void typedValueStaysWithItsCamera();
    void failedPresetSaveKeepsTheNameAndIsLogged();
    void changeAtTheCameraReachesTabsAndDesk_data();
    void changeAtTheCameraReachesTabsAndDesk();
};

void TestMainWindowTabs::init()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->ok());
}

void TestMainWindowTabs::cleanup()
{
    m_window.reset();
    m_camB.reset();
    m_camA.reset();
    m_home.reset();
}

void TestMainWindowTabs::tabsFollowTheSelectedCamera_data()
{
    QTest::addColumn<QString>("tab");
    for (const char* tab : {"Video", "Color", "Audio", "System", "Presets"})
        QTest::newRow(tab) << QString::fromLatin1(tab);
}

void TestMainWindowTabs::tabsFollowTheSelectedCamera()
{
    QFETCH(QString, tab);
    const TabCase c = caseFor(tab);
    openWithTwoCameras(c.prepare);
    QWidget* panel = c.panel(*m_window);
    QVERIFY(panel);
    showTab(*m_window, tab);
    QTRY_COMPARE(c.shown(panel), c.shownA);

    // Choosing B shows B, and a change of B's state reaches the tab.
    selectCamera(*m_window, m_idB);
    QCOMPARE(c.camera(panel), m_idB);
    QTRY_COMPARE(c.shown(panel), c.shownB);
    c.change(*m_camB, *m_window->cameras(), m_idB);
    QTRY_COMPARE_WITH_TIMEOUT(c.shown(panel), c.changed, 5000);

    // A command goes to B only; a change of the camera list that keeps B (A renamed) leaves
    // the tab's hold or selection alone.
    m_camA->clearLog();
    m_camB->clearLog();
    QVERIFY(c.send(panel));
    QVERIFY(c.kept(panel));
    m_window->cameras()->cameraList()->updateCamera(m_idA, QStringLiteral("A renamed"), kCamA, 1);
    QCOMPARE(m_window->currentCameraId(), m_idB);
    QVERIFY(c.kept(panel));
    QVERIFY(m_camB->waitForRequest(c.method, c.endpoint));
    QCOMPARE(m_camA->count("PUT", QStringLiteral("*")), 0);
    QCOMPARE(c.camera(panel), m_idB);

    // With every camera gone the tab lets the last one go.
    QVERIFY(!c.cleared(panel));
    m_window->cameras()->removeCamera(m_idA);
    QCOMPARE(c.camera(panel), m_idB);
    m_window->cameras()->removeCamera(m_idB);
    QVERIFY(m_window->currentCameraId().isEmpty());
    QVERIFY(c.camera(panel).isEmpty());
    QVERIFY(c.cleared(panel));
}

void TestMainWindowTabs::noCameraLocksTheTabs_data()
{
    QTest::addColumn<QString>("tab");
    for (const char* tab : {"Video", "Color", "Audio", "System"})
        QTest::newRow(tab) << QString::fromLatin1(tab);
}

void TestMainWindowTabs::noCameraLocksTheTabs()
{
    QFETCH(QString, tab);
    const TabCase c = caseFor(tab);
    openWithTwoCameras(c.prepare);
    QWidget* panel = c.panel(*m_window);
    showTab(*m_window, tab);
    QTRY_COMPARE(c.shown(panel), c.shownA);
    const QStringList working = TabControls::enabled(panel);
    QVERIFY(!working.isEmpty());

    // A camera whose link is lost stays the tab's: its values and live controls stay.
    m_window->cameras()->setPollInterval(3600 * 1000);
    m_camA->setRefuseWebSockets(true);
    m_camA->closeWebSockets();
    QTRY_COMPARE(ManagerTest::statusOf(*m_window->cameras(), m_idA), int(Disconnected));
    QCOMPARE(TabControls::enabled(panel), working);
    QCOMPARE(c.shown(panel), c.shownA);

    // With no camera left the tab is locked and looks as it does before any camera.
    m_window->cameras()->removeCamera(m_idB);
    m_window->cameras()->removeCamera(m_idA);
    QVERIFY(m_window->currentCameraId().isEmpty());
    const QStringList left = TabControls::enabled(panel);
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 of %2 controls enabled: %3")
                                            .arg(left.size())
                                            .arg(TabControls::controlCount(panel))
                                            .arg(left.join(QStringLiteral(", ")))));
    MainWindow fresh(nullptr, true);
    const QStringList none = TabControls::look(c.panel(fresh));
    const QStringList shown = TabControls::look(panel);
    QVERIFY2(shown == none, qPrintable(QStringLiteral("shown: %1\nwith no camera: %2")
                                           .arg(TabControls::differences(shown, none).join(QStringLiteral("; ")),
                                                TabControls::differences(none, shown).join(QStringLiteral("; ")))));
    QVERIFY(TabControls::enabled(c.panel(fresh)).isEmpty());

    // The next camera opens the tab again with its own values.
    m_camB->clearLog();
    m_idB = connectCamera(*m_window->cameras(), *m_camB, QStringLiteral("B"), 2);
    QVERIFY(!m_idB.isEmpty());
    QCOMPARE(m_window->currentCameraId(), m_idB);
    QTRY_COMPARE(c.shown(panel), c.shownB);
    QTRY_COMPARE(TabControls::enabled(panel), working);
}

// How a tab looks with no camera, in each look, for a person to see.
void TestMainWindowTabs::lockedTabsInBothLooks()
{
    const QString folder = screenshotFolder();
    QVERIFY(!folder.isEmpty());
    for (const bool dark : {true, false}) {
        Inst::setAppearance(dark ? Inst::Dark : Inst::Light);
        MainWindow window(nullptr, true);
        window.resize(1200, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const char* tab : {"Video", "Color", "Audio", "System"}) {
            showTab(window, QString::fromLatin1(tab));
            QWidget* panel = caseFor(QString::fromLatin1(tab)).panel(window);
            QTRY_VERIFY(panel->isVisible());
            QVERIFY(TabControls::enabled(panel).isEmpty());
            const QString path = QStringLiteral("%1/tab-nocamera-%2-%3.png")
                                     .arg(folder, QString::fromLatin1(tab).toLower(),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"));
            QVERIFY(window.grab().save(path));
        }
    }
    Inst::setAppearance(Inst::Dark);
    Inst::setDark(true);
}

void TestMainWindowTabs::presetRowsLockedBeforeAnyCamera_data()
{
    QTest::addColumn<QString>("control");
    for (const char* control : {"sdiFormat0", "sdiLevel1", "flicker0", "dynamicRange2", "tally", "tallyBrightness1",
                                "reference0", "statusText1", "statusDisplay0"})
        QTest::newRow(control) << QString::fromLatin1(control);
}

// A click cannot leave a preset-borne button showing a state that was never sent.
void TestMainWindowTabs::presetRowsLockedBeforeAnyCamera()
{
    QFETCH(QString, control);
    MainWindow window(nullptr, true);
    QVERIFY(window.currentCameraId().isEmpty());
    QVERIFY2(lockedForNoCamera(&window, control),
             qPrintable(window.findChild<QWidget*>(control) ? window.findChild<QWidget*>(control)->toolTip()
                                                            : QStringLiteral("no %1").arg(control)));
}

void TestMainWindowTabs::typedValueStaysWithItsCamera_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("stateA");
    QTest::addColumn<QJsonObject>("stateB");
    QTest::addColumn<QString>("shownB");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("sent");

    QTest::newRow("audio gain") << "Audio"
                                << "gain0"
                                << "audio/channel/0/level" << QJsonObject{{"gain", 3.5}} << QJsonObject{{"gain", -10}}
                                << "-10.0"
                                << "-8"
                                << "gain" << -8.0;
    const QJsonObject offSpeed{{"offSpeedEnabled", true}, {"minOffSpeedFrameRate", 5}, {"maxOffSpeedFrameRate", 60}};
    QJsonObject a = offSpeed;
    a.insert(QStringLiteral("offSpeedFrameRate"), 48);
    QJsonObject b = offSpeed;
    b.insert(QStringLiteral("offSpeedFrameRate"), 30);
    QTest::newRow("off-speed rate") << "System"
                                    << "offSpeedRate"
                                    << "system/format" << a << b << "30.00"
                                    << "50"
                                    << "offSpeedFrameRate" << 50.0;
}

void TestMainWindowTabs::typedValueStaysWithItsCamera()
{
    QFETCH(QString, tab);
    QFETCH(QString, box);
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, stateA);
    QFETCH(QJsonObject, stateB);
    QFETCH(QString, shownB);
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QFETCH(double, sent);
    openWithTwoCameras([&](StandinCamera& a, StandinCamera& b) {
        changeState(a, endpoint, stateA);
        changeState(b, endpoint, stateB);
    });
    showTab(*m_window, tab);
    auto* spin = m_window->findChild<QDoubleSpinBox*>(box);
    QVERIFY(spin);
    QTRY_VERIFY(spin->isEnabled());

    // Typed for A, not committed, then B is chosen: B's value shows and Return sends nothing.
    spin->setFocus();
    QTRY_VERIFY(spin->hasFocus());
    spin->selectAll();
    QTest::keyClicks(spin, typed);
    QCOMPARE(spin->cleanText(), typed);
    selectCamera(*m_window, m_idB);
    QCOMPARE(spin->cleanText(), shownB);
    m_camA->clearLog();
    m_camB->clearLog();
    QTest::keyClick(spin, Qt::Key_Return);

    // Typed for B and committed: that goes to B, and it is the only command B receives.
    spin->selectAll();
    QTest::keyClicks(spin, typed);
    QTest::keyClick(spin, Qt::Key_Return);
    QVERIFY(m_camB->waitForRequest("PUT", endpoint));
    const QList<StandinCamera::Request> commands = m_camB->requests("PUT", endpoint);
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.first().json().value(key).toDouble(), sent);
    QCOMPARE(m_camA->count("PUT", QStringLiteral("*")), 0);
}

// A save the camera refuses keeps the typed name, and the log panel says why, as for a
// refused update or deletion; the same name saved again goes through and leaves the field.
void TestMainWindowTabs::failedPresetSaveKeepsTheNameAndIsLogged()
{
    openWithTwoCameras(nullptr);
    auto* panel = m_window->findChild<PresetPanel*>();
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("presetNameEdit"));
    auto* save = panel->findChild<QPushButton*>(QStringLiteral("saveButton"));
    QVERIFY(name && save);
    const auto logged = [this](const QString& start) {
        for (const LogPanel::Entry& entry : m_window->log()->shownEntries()) {
            if (entry.level == QLatin1String("ERROR") && entry.message.startsWith(start))
                return true;
        }
        return false;
    };
    showTab(*m_window, QStringLiteral("Presets"));

    m_camA->addScript("PUT", QStringLiteral("presets/*"), StandinCamera::Script::status(500).once());
    name->setText(QStringLiteral("Opening"));
    save->click();
    QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("PUT 127.0.0.2/presets/Opening.cset: ")), 5000);
    QCOMPARE(name->text(), QStringLiteral("Opening"));

    save->click();
    QTRY_VERIFY(m_camA->hasPreset(QStringLiteral("Opening.cset")));
    QTRY_VERIFY(name->text().isEmpty());
}

void TestMainWindowTabs::changeAtTheCameraReachesTabsAndDesk_data()
{
    QTest::addColumn<StandinCamera::Shapes>("shapes");
    // The camera tells the live link; otherwise it follows nothing there and the next fetch finds it.
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("timecode"); // shown after the change
    using Shapes = StandinCamera::Shapes;
    QTest::newRow("transport and focus keys in one object, live link") << Shapes::Combined << true << "10:20:30:12";
    QTest::newRow("transport and focus keys in one object, fetch") << Shapes::Combined << false << "10:20:30:12";
    QTest::newRow("shapes the vendor documents, live link") << Shapes::Published << true << "10:20:30:12";
    // Its own timecode runs on with every frame: only the live link follows it, no fetch asks.
    QTest::newRow("shapes the vendor documents, fetch") << Shapes::Published << false << "00:00:00:00";
}

// The camera starts recording, its timecode moves and its focus is turned at the camera: the
// System tab, the Video tab and the OSC desk all follow.
void TestMainWindowTabs::changeAtTheCameraReachesTabsAndDesk()
{
    QFETCH(StandinCamera::Shapes, shapes);
    QFETCH(bool, live);
    QFETCH(QString, timecode);
    const int deskPort = 58412;
    OscDump desk(deskPort);
    QVERIFY(desk.started());
    openWithTwoCameras([&](StandinCamera& a, StandinCamera&) {
        a.setShapes(shapes);
        a.setAnswerSubscriptions(live); // unanswered, nothing is followed and only a fetch tells
    });
    CameraManager& manager = *m_window->cameras();
    manager.setPollInterval(3600 * 1000); // every fetch below is the test's own
    OscSender& output = *m_window->oscOutput();
    output.setDestination(QStringLiteral("127.0.0.1"), deskPort);
    output.setEnabled(true);
    QVERIFY(desk.listening(output));

    auto* system = m_window->findChild<SystemPanel*>();
    auto* video = m_window->findChild<VideoPanel*>();
    QVERIFY(system && video);
    auto* chip = system->findChild<InstChip*>(QStringLiteral("recordChip"));
    QVERIFY(chip);
    showTab(*m_window, QStringLiteral("System"));
    QCOMPARE(chip->accessibleName(), QStringLiteral("Stopped"));
    QCOMPARE(shown(video, QStringLiteral("focusValue")), QStringLiteral("0.500"));

    m_camA->setRecording(true);
    m_camA->setTimecode(QStringLiteral("10:20:30:12"));
    m_camA->setFocus(0.8);
    if (!live)
        manager.fetchState(m_idA);

    QTRY_COMPARE_WITH_TIMEOUT(chip->accessibleName(), QStringLiteral("Recording"), 5000);
    QCOMPARE(chip->text(), QStringLiteral("REC"));
    QTRY_COMPARE(shown(video, QStringLiteral("focusValue")), QStringLiteral("0.800"));
    QCOMPARE(shown(video, QStringLiteral("focus")), QStringLiteral("800"));
    QTRY_COMPARE(shown(system, QStringLiteral("timecode")), timecode);
    QTRY_VERIFY_WITH_TIMEOUT(desk.messages().contains(QStringLiteral("/camera/1/record/status i 1")), 5000);
    QTRY_VERIFY(desk.messages().contains(QStringLiteral("/camera/1/focus/value f 0.800000")));
    if (shapes == StandinCamera::Shapes::Published && live) {
        // recording-system.png and recording-video.png in the build folder's "screenshots".
        const QString folder = screenshotFolder();
        QVERIFY(!folder.isEmpty());
        for (const char* tab : {"System", "Video"}) {
            showTab(*m_window, QLatin1String(tab));
            QTest::qWait(50);
            const QString path = QStringLiteral("%1/recording-%2.png").arg(folder, QString::fromLatin1(tab).toLower());
            QVERIFY2(m_window->grab().save(path), qPrintable(path));
        }
    }

    // And back: the camera stops, and the tab and the desk say so.
    m_camA->setRecording(false);
    if (!live)
        manager.fetchState(m_idA);
    QTRY_COMPARE_WITH_TIMEOUT(chip->accessibleName(), QStringLiteral("Stopped"), 5000);
    QTRY_COMPARE(desk.messages().filter(QStringLiteral("/camera/1/record/status")).last(),
                 QStringLiteral("/camera/1/record/status i 0"));
}

int main(int argc, char* argv[])
{
    // The settings store in a folder of the test's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    setUpApplication();
    TestMainWindowTabs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowtabs.moc"
