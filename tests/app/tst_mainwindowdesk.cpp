// The desk's roads through the real program window, against stand-in cameras (127.0.0.2 and
// 127.0.0.3) and a scripted MIDI desk behind the window's own MIDI input: every kind of MIDI
// message a mapping or trigger knows reaches the camera through the window's wiring; the MIDI
// status after a port that failed to open goes back to no port when "(None)" is chosen; and a
// camera the operator disconnected takes no command from a tab, the desk or OSC until it is
// connected again, while the other camera does.

#include "app/mainwindow.h"
#include "app/panels/audiopanel.h"
#include "app/panels/camerapanel.h"
#include "app/panels/colorpanel.h"
#include "app/panels/midipanel.h"
#include "app/panels/slidercoalescer.h"
#include "app/panels/systempanel.h"
#include "app/panels/videopanel.h"
#include "app/startup.h"
#include "control/midi/midilistener.h"
#include "control/midi/midimapping.h"
#include "control/osc/osclistener.h"
#include "instrument/insttabs.h"
#include "tests/app/panels/panelfixture.h"
#include "tests/app/quiettimings.h"
#include "tests/app/tabcontrols.h"
#include "tests/app/windowsteps.h"
#include "tests/support/scripteddesk.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace PanelTest;

namespace {

// Every control is offered by this model, so none is disabled for the model's own reasons.
const QString kModel = QStringLiteral("URSA Broadcast G2");

// One message from the desk's OSC tool to the window's listener.
bool sendOsc(const QStringList& message)
{
    QProcess oscsend;
    oscsend.start(QStringLiteral("oscsend"), QStringList{"127.0.0.1", "58000"} + message);
    return oscsend.waitForFinished(10000) && oscsend.exitCode() == 0;
}

QString labelText(const MainWindow& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

MidiTriggerEntry recall(MidiTriggerEntry::Type type, int channel, int number, const QString& cue = QString())
{
    MidiTriggerEntry trigger;
    trigger.type = type;
    trigger.channel = channel;
    trigger.noteOrPgm = number;
    trigger.mscCue = cue;
    trigger.action = QStringLiteral("preset/recall");
    trigger.argument = QStringLiteral("Look.cset");
    return trigger;
}

MidiMapEntry zoomOn(int cc, const QString& cameraId = QString())
{
    MidiMapEntry entry;
    entry.channel = 0;
    entry.cc = cc;
    entry.cameraId = cameraId;
    entry.parameter = QStringLiteral("lens/zoom:normalised");
    entry.min = 0;
    entry.max = 1;
    return entry;
}

// The commands to one endpoint a stand-in received.
QList<QJsonObject> bodies(const StandinCamera& camera, const QString& endpoint)
{
    QList<QJsonObject> out;
    for (const StandinCamera::Request& request : camera.requests("PUT", endpoint))
        out << request.json();
    return out;
}

} // namespace

class TestMainWindowDesk : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateHome> m_home;
    std::shared_ptr<ScriptedDesk> m_desk;
    std::unique_ptr<StandinCamera> m_camA;
    std::unique_ptr<StandinCamera> m_camB;
    std::unique_ptr<MainWindow> m_window;
    QString m_idA;
    QString m_idB;

    // The window on the scripted desk, with camera A (and camera B when asked) connected and A
    // selected; the desk's "Desk A" port open through the MIDI tab.
    void open(bool withB)
    {
        m_camA = standin(kCamA, kModel);
        QVERIFY(m_camA->isListening());
        if (withB) {
            m_camB = standin(kCamB, kModel);
            QVERIFY(m_camB->isListening());
        }
        m_window = std::make_unique<MainWindow>(nullptr, false, quietTimings(), ScriptedDesk::factory(m_desk));
        m_window->resize(1200, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_idA = connectCamera(*m_window->cameras(), *m_camA, QStringLiteral("A"), 1);
        QVERIFY(!m_idA.isEmpty());
        if (withB) {
            m_idB = connectCamera(*m_window->cameras(), *m_camB, QStringLiteral("B"), 2);
            QVERIFY(!m_idB.isEmpty());
        }
        QCOMPARE(m_window->currentCameraId(), m_idA);
        QSignalSpy opened(m_window->midiInput(), &MidiListener::portOpened);
        m_window->findChild<MidiPanel*>()->selectPortByName(QStringLiteral("Desk A"));
        QVERIFY(opened.wait(5000));
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void midiReachesTheCameraThroughTheWindow_data();
    void midiReachesTheCameraThroughTheWindow();
    void noPortAfterAFailedOpen();
    void handDisconnectedCameraTakesNoCommand();
};

void TestMainWindowDesk::init()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->ok());
    m_desk = std::make_shared<ScriptedDesk>();
}

void TestMainWindowDesk::cleanup()
{
    m_window.reset();
    m_camB.reset();
    m_camA.reset();
    m_desk.reset();
    m_home.reset();
}

void TestMainWindowDesk::midiReachesTheCameraThroughTheWindow_data()
{
    QTest::addColumn<std::function<void(MidiMapping&)>>("setup");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QList<QJsonObject>>("expected");

    const QJsonObject look{{"preset", "Look.cset"}};
    QTest::newRow("control change") << std::function<void(MidiMapping&)>([](MidiMapping& m) {
        m.addMapping(zoomOn(7));
    }) << QStringList{"B0077F"} << "lens/zoom"
                                    << QList<QJsonObject>{{{"normalised", 1.0}}};
    const auto note = [](MidiMapping& m) { m.addTrigger(recall(MidiTriggerEntry::NoteOn, 0, 60)); };
    QTest::newRow("note on") << std::function<void(MidiMapping&)>(note) << QStringList{"903C40"} << "presets/active"
                             << QList<QJsonObject>{look};
    // Within the trigger's hold only the note's release lets it fire again.
    QTest::newRow("note off") << std::function<void(MidiMapping&)>(note) << QStringList{"903C40", "803C00", "903C40"}
                              << "presets/active" << QList<QJsonObject>{look, look};
    QTest::newRow("program change") << std::function<void(MidiMapping&)>(
        [](MidiMapping& m) { m.addTrigger(recall(MidiTriggerEntry::ProgramChange, 1, 5)); })
                                    << QStringList{"C105"} << "presets/active" << QList<QJsonObject>{look};
    QTest::newRow("MSC GO") << std::function<void(MidiMapping&)>([](MidiMapping& m) {
        m.addTrigger(recall(MidiTriggerEntry::MscGo, 1, 0, QStringLiteral("1.5")));
    }) << QStringList{"F07F01020101312E35003100F7"}
                            << "presets/active" << QList<QJsonObject>{look};
}

// Through the window's own MIDI input and wiring, not a road a test builds itself.
void TestMainWindowDesk::midiReachesTheCameraThroughTheWindow()
{
    QFETCH(std::function<void(MidiMapping&)>, setup);
    QFETCH(QStringList, messages);
    QFETCH(QString, endpoint);
    QFETCH(QList<QJsonObject>, expected);
    open(false);
    setup(*m_window->midiMappings());
    m_camA->clearLog();
    for (const QString& message : messages)
        m_desk->send(message.toLatin1().constData());
    QVERIFY2(m_camA->waitUntil([&] { return bodies(*m_camA, endpoint).size() >= expected.size(); }),
             qPrintable(QStringLiteral("%1 of %2 commands to %3")
                            .arg(bodies(*m_camA, endpoint).size())
                            .arg(expected.size())
                            .arg(endpoint)));
    QCOMPARE(bodies(*m_camA, endpoint), expected);
}

void TestMainWindowDesk::noPortAfterAFailedOpen()
{
    m_desk->failAt = QStringLiteral("open");
    MainWindow window(nullptr, false, quietTimings(), ScriptedDesk::factory(m_desk));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* midi = window.findChild<MidiPanel*>();
    auto* ports = midi->findChild<QComboBox*>(QStringLiteral("portCombo"));
    QVERIFY(ports);
    QCOMPARE(ports->currentText(), QStringLiteral("(None)"));

    QSignalSpy failed(window.midiInput(), &MidiListener::portError);
    QTest::keyClick(ports, Qt::Key_Down);
    QCOMPARE(ports->currentText(), QStringLiteral("Desk A"));
    QVERIFY(failed.wait(5000));
    QTRY_COMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: error"));

    QTest::keyClick(ports, Qt::Key_Up);
    QCOMPARE(ports->currentText(), QStringLiteral("(None)"));
    QTRY_COMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: —"));
    QCOMPARE(midi->findChild<QLabel*>(QStringLiteral("statusLabel"))->text(), QStringLiteral("No device selected"));

    // A port that opens shows, and "(None)" closes it the same way.
    m_desk->failAt.clear();
    QSignalSpy opened(window.midiInput(), &MidiListener::portOpened);
    QTest::keyClick(ports, Qt::Key_Down);
    QVERIFY(opened.wait(5000));
    QTRY_COMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: Desk A"));
    QTest::keyClick(ports, Qt::Key_Up);
    QTRY_COMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: —"));
    QVERIFY(window.midiInput()->wait(5000));
}

// The operator disconnects camera A on the Cameras tab. Camera B, connected, is the positive
// control of every road: a command for every camera reaches B in the same round, and a second
// round follows, so A's commands would have arrived by the time B has both; the tab's slider
// commands are waited for until they have gone out (or been refused).
void TestMainWindowDesk::handDisconnectedCameraTakesNoCommand()
{
    open(true);
    MidiMapping& mapping = *m_window->midiMappings();
    mapping.addMapping(zoomOn(7));        // every camera
    mapping.addMapping(zoomOn(8, m_idA)); // camera A only
    QTRY_COMPARE(labelText(*m_window, "oscStatus"), QStringLiteral("OSC: in 58000"));
    auto* video = m_window->findChild<VideoPanel*>();
    QVERIFY(video);

    // A white-balance drag for A rests just as A is disconnected.
    auto* disconnect = m_window->findChild<CameraPanel*>()->findChild<QPushButton*>(QStringLiteral("disconnectButton"));
    auto* preset3200 = video->findChild<QPushButton*>(QStringLiteral("wbPreset3200"));
    QVERIFY(disconnect && preset3200);
    showTab(*m_window, QStringLiteral("Video"));
    QTRY_VERIFY(preset3200->isVisible());
    m_camA->clearLog();
    m_camB->clearLog();
    QVERIFY(disconnect->isEnabled());
    QVERIFY(act(video, QStringLiteral("whiteBalance:set:3000")));
    // Clicked at once, before the drag's command goes out (the Cameras tab is not shown).
    disconnect->click();
    auto* sliders = video->findChild<SliderCoalescer*>();
    QVERIFY(sliders);
    QTRY_VERIFY(!sliders->isPending());
    QVERIFY(m_window->cameras()->isManuallyDisconnected(m_idA));
    QCOMPARE(labelText(*m_window, "connectionLabel"), QStringLiteral("Disconnected — 127.0.0.2"));

    // Its tabs are locked as with no camera.
    {
        MainWindow fresh(nullptr, true);
        const auto tabs = [](MainWindow& window) {
            return QList<QWidget*>{window.findChild<VideoPanel*>(), window.findChild<ColorPanel*>(),
                                   window.findChild<AudioPanel*>(), window.findChild<SystemPanel*>()};
        };
        const QList<QWidget*> shown = tabs(*m_window);
        const QList<QWidget*> none = tabs(fresh);
        for (int i = 0; i < shown.size(); ++i) {
            const QStringList live = TabControls::enabled(shown.at(i));
            QVERIFY2(live.isEmpty(), qPrintable(QStringLiteral("%1: %2 controls enabled: %3")
                                                    .arg(QLatin1String(shown.at(i)->metaObject()->className()))
                                                    .arg(live.size())
                                                    .arg(live.join(QStringLiteral(", ")))));
            QCOMPARE(TabControls::differences(TabControls::look(shown.at(i)), TabControls::look(none.at(i))),
                     QStringList());
        }
    }

    // Two rounds of commands, from a tab, the desk and OSC.
    for (int round = 1; round <= 2; ++round) {
        QTest::mouseClick(preset3200, Qt::LeftButton);
        QTest::mouseClick(video->findChild<QPushButton*>(QStringLiteral("autoFocus")), Qt::LeftButton);
        QTRY_VERIFY(!sliders->isPending());
        m_desk->send("B0087F");
        m_desk->send(round == 1 ? "B00740" : "B0077F");
        QVERIFY(sendOsc({"/camera/1/iris", "f", "4"}));
        QVERIFY(sendOsc({"/camera/1/record/start"}));
        QVERIFY(sendOsc({"/camera/0/gain", "i", round == 1 ? "6" : "12"}));
        QVERIFY2(m_camB->waitUntil([&] {
            return bodies(*m_camB, QStringLiteral("lens/zoom")).size() >= round
                   && bodies(*m_camB, QStringLiteral("video/gain")).size() >= round;
        }),
                 qPrintable(describe(received(*m_camB))));
    }
    PANEL_COMPARE_COMMANDS(*m_camA, QList<Command>());
    QCOMPARE(bodies(*m_camB, QStringLiteral("video/gain")),
             (QList<QJsonObject>{QJsonObject{{"gain", 6}}, QJsonObject{{"gain", 12}}}));

    // Connected again, it takes every road's commands.
    QCOMPARE(disconnect->text(), QStringLiteral("Connect"));
    disconnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(ManagerTest::statusOf(*m_window->cameras(), m_idA), int(Connected), 5000);
    QTRY_VERIFY(preset3200->isVisible() && preset3200->isEnabled());
    QTest::mouseClick(preset3200, Qt::LeftButton);
    m_desk->send("B0087F");
    QVERIFY(sendOsc({"/camera/1/iris", "f", "4"}));
    QVERIFY2(m_camA->waitUntil([&] {
        return bodies(*m_camA, QStringLiteral("video/whiteBalance")).size() == 1
               && bodies(*m_camA, QStringLiteral("lens/zoom")).size() == 1
               && bodies(*m_camA, QStringLiteral("lens/iris")).size() == 1;
    }),
             qPrintable(describe(received(*m_camA))));
    QCOMPARE(bodies(*m_camA, QStringLiteral("video/whiteBalance")).first(), (QJsonObject{{"whiteBalance", 3200}}));
}

int main(int argc, char* argv[])
{
    // The settings store in a folder of the test's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    setUpApplication();
    TestMainWindowDesk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowdesk.moc"
