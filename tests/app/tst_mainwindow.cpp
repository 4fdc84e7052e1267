/*
 * Drives the whole main window by clicks, keys and hand-emitted signals and checks what its
 * labels, tabs, log, saved files and network peers show. Windows built with the offline flag leave
 * the network and the settings store alone; tests that need saved files, running timers or open
 * ports build theirs without it, with quiet timings. main() points the per-user folders into one
 * temporary folder before the application exists. The data folder, QSettings and the look held by
 * Inst are shared by the tests, so a test sets up or puts back what it and later ones rely on.
 * Boxes and file dialogs are answered through hooks, so that none waits for a person.
 */
#include "app/configstore.h"
#include "app/kevraversion.h"
#include "app/mainwindow.h"
#include "app/panels/camerapanel.h"
#include "app/panels/logpanel.h"
#include "app/panels/midipanel.h"
#include "app/panels/oscmonitor.h"
#include "app/panels/presetpanel.h"
#include "app/panels/videopanel.h"
#include "app/startup.h"
#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "control/midi/midilistener.h"
#include "control/midi/midimapping.h"
#include "control/osc/osclistener.h"
#include "control/osc/oscsender.h"
#include "control/switcher/switchermanager.h"
#include "instrument/inst.h"
#include "instrument/instframes.h"
#include "instrument/instindicators.h"
#include "instrument/insttabs.h"
#include "tests/app/oscdump.h"
#include "tests/app/oscsend.h"
#include "tests/app/promptanswers.h"
#include "tests/app/quiettimings.h"
#include "tests/app/savedcamera.h"
#include "tests/control/osc/listenerhold.h"
#include "tests/support/fake-arp/fakearp.h"
#include "tests/support/screenshots.h"
#include "tests/support/scripteddesk.h"
#include "tests/support/standincamera.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Points at a local of main(), which sets it before a test runs and outlives them all; nothing
// here deletes it.
QTemporaryDir* home = nullptr;

// The version project(VERSION) gives in the top-level CMakeLists.txt; empty when unreadable.
QString projectVersion()
{
    // The macro is the source folder of this test, fixed when it is built, so the path climbs two
    // levels from there. The test therefore needs the source tree at run time.
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../CMakeLists.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Takes the digits and dots after VERSION: "project(Name VERSION 1.2.3" gives "1.2.3". The \s+
    // also spans line breaks, so the call may be written over several lines. Without a match the
    // captured text is empty, the same as for an unreadable file.
    const QRegularExpression project(QStringLiteral("project\\(\\S+\\s+VERSION\\s+([0-9.]+)"));
    return project.match(QString::fromUtf8(file.readAll())).captured(1);
}

// Counts the events of one type an object receives.
class EventWatch : public QObject
{
public:
    // Works as an event filter on the target, so an event is counted before the target handles it.
    // The watch must live as long as counting is wanted, since Qt drops the filter when the watch
    // is destroyed.
    EventWatch(QObject* target, QEvent::Type type, int& count) : m_type(type), m_count(count)
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        m_count += event->type() == m_type ? 1 : 0;
        // False lets the event go on to the target; true would swallow it and change what is being
        // observed.
        return false;
    }

private:
    QEvent::Type m_type;
    // A reference to the caller's counter, which has to outlive the watch.
    int& m_count;
};

QComboBox* selector(MainWindow& window)
{
    return window.findChild<QComboBox*>(QStringLiteral("cameraSelector"));
}

void selectCamera(MainWindow& window, const QString& id)
{
    QComboBox* combo = selector(window);
    // The entries carry the camera id as their data, so the choice does not depend on text or
    // position. For an id that is not in the list findData() gives -1, which leaves the selector
    // with no entry chosen.
    combo->setCurrentIndex(combo->findData(id));
}

QString labelText(MainWindow& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QLatin1String(name));
    // A missing label gives a text that names it, so the comparison fails with a readable message
    // instead of the test crashing on a null pointer.
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

QStringList allFiles(const QString& folder)
{
    // Lists files and folders at any depth, hidden ones too. An empty result therefore means that
    // not even an empty subfolder has been made.
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Depends on the environment set in main() and on the application's identity, so it must not be
// called before both are in place. It then lies inside the temporary home.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Picks an entry as the operator does: the list moves to it (when it is not there yet) and
// reports the choice.
void choose(QComboBox* combo, int index)
{
    // QComboBox sends activated for a user's choice and not for setCurrentIndex(), so the signal
    // is emitted by hand. That also covers picking the entry already shown: choose(combo, 0) at
    // index 0 changes nothing in the list but still reports a choice.
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// The window's boxes and file dialogs are answered by the test.
void answerThrough(MainWindow& window, PromptAnswers& answers)
{
    // Both hooks have to be set before anything asks, since a real modal box or file dialog would
    // stop the test until someone closed it.
    window.prompt = answers.hook();
    window.chooseFile = answers.fileHook();
}

// Makes the folders on the way, so it also works right after the data folder was removed. A failed
// check in here marks the test as failed but returns from this helper alone; the calling test goes
// on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Qt Test runs the slots in the order of this list. offlineWindowTouchesNothing() has to stay
// first, because it expects the temporary home to be empty and later tests write into it.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offlineWindowTouchesNothing();
    void connectionIndicator_data();
    void connectionIndicator();
    void statusBarTexts();
    void messageRateCountsTheLastSecond();
    void menusAndTheirStates();
    void aboutTextAndFeedbackPage();
    void oneVersionEverywhere();
    void appearanceIsStoredAndApplied();
    void offlineAppearanceLeavesTheStoreAlone();
    void followsTheSystemScheme();
    void menuBarAndMenusTakeTheLook_data();
    void menuBarAndMenusTakeTheLook();
    void windowReadByAssistiveTechnology();
    void oscStateReachesTheDesk();
    void selectionSurvivesListChanges();
    void camerasAndPresetsTabs();
    void removeSelectedClickedTwiceRemovesOneCamera_data();
    void removeSelectedClickedTwiceRemovesOneCamera();
    void lastCameraIsSelectedAfterRestart();
    void discoveredCameras();
    void discoveryDoesNotWaitForArp();
    void failureReportsReachTheLogPanel();
    void videoWarningChip();
    void startupMessages();
    void savedCameraAddresses_data();
    void savedCameraAddresses();
    void exportAndImportReportTheirOutcome();
    void loadConfigRefusesWhatIsNotAConfiguration_data();
    void loadConfigRefusesWhatIsNotAConfiguration();
    void listenPortChangeThatDoesNotTakeEffect_data();
    void listenPortChangeThatDoesNotTakeEffect();
    void boxesGoThroughTheWindow();
    void closeSavesConfigurationAndPlacement();
    void autosaveKeepsUnusableDeskEntries();
    void firstSizeFitsTheScreen();
    void minimumSizeShowsEveryCaptionWhole();
    void midiAndOscTabsFollowTheConfiguration();
    void midiPortChoiceSurvivesRestarts();
    void screenshotsInBothLooks();
};

void TestMainWindow::offlineWindowTouchesNothing()
{
    StandinCamera camera(QStringLiteral("127.0.0.21"));
    QVERIFY(camera.listen());
    // The import file lies in a folder of its own, because the home folder must still be empty at
    // the end.
    QTemporaryDir elsewhere;
    const QString importFile = elsewhere.filePath(QStringLiteral("import.kevra"));
    writeFile(importFile,
              R"({"version": 2, "cameras": [{"id": "c1", "name": "Stand-in", "ip": "127.0.0.21", "index": 1}],
                              "settings": {"oscPort": 58400}})");

    {
        MainWindow window(nullptr, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.cameras() && window.oscInput() && window.oscOutput() && window.midiInput()
                && window.midiMappings() && window.switcher() && window.configuration() && window.log());
        QVERIFY(window.cameras()->isOffline());
        QVERIFY(window.cameras()->api()->offline);
        // The search goes through all levels of children, so a timer started by a panel deep
        // inside the window is found as well and named in the failure.
        for (const QTimer* timer : window.findChildren<QTimer*>())
            QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));

        QVERIFY(window.loadConfigFromFile(importFile));
        QCOMPARE(window.cameras()->cameraList()->count(), 1);
        QCOMPARE(window.configuration()->listenPort, 58400);
        // The import has put the port into the configuration, yet no listener was started for it.
        QVERIFY(!window.oscInput()->isRunning());
        // Asked to refresh with a saved camera whose address really listens: a request that
        // slipped out would arrive and be counted below.
        window.cameras()->refreshAll();
        window.close();
    }
    // A client that is not offline reaches the camera, and is the only one it has heard from.
    CameraApi online;
    QSignalSpy answered(&online, &CameraApi::getFinished);
    online.get(camera.ip(), QStringLiteral("lens/iris"));
    QVERIFY(answered.wait(5000));
    QCOMPARE(camera.requestCount(), 1);
    QCOMPARE(allFiles(home->path()), QStringList());
}

// Each row is a status with the camera's texts and what the header must then show. Texts that the
// camera did not give are left out together with their separator: without firmware the line goes
// straight from the model to the address.
void TestMainWindow::connectionIndicator_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("text");
    // Two checks of colour: tone is the property set on the label, while token names the colour of
    // the dot, which the test looks up in the current look.
    QTest::addColumn<QByteArray>("tone");
    QTest::addColumn<QString>("token");

    QTest::newRow("connecting") << int(Connecting) << ""
                                << ""
                                << "Connecting to 127.0.0.5…" << QByteArray("info") << "accent";
    QTest::newRow("connected") << int(Connected) << "Studio Camera 4K Pro"
                               << "8.6"
                               << "Studio Camera 4K Pro  •  FW 8.6  •  127.0.0.5" << QByteArray("go") << "led";
    QTest::newRow("connected, no firmware") << int(Connected) << "Studio Camera 4K Pro"
                                            << ""
                                            << "Studio Camera 4K Pro  •  127.0.0.5" << QByteArray("go") << "led";
    // Texts that look like markup must appear letter by letter, tags included.
    QTest::newRow("connected, markup in the camera's texts")
        << int(Connected) << "<b>Studio</b>"
        << "<i>8.6</i>"
        << "<b>Studio</b>  •  FW <i>8.6</i>  •  127.0.0.5" << QByteArray("go") << "led";
    // Without a model the word "Connected" takes its place, and the firmware is then not shown
    // although it is known.
    QTest::newRow("connected, no model") << int(Connected) << ""
                                         << "8.6"
                                         << "Connected  •  127.0.0.5" << QByteArray("go") << "led";
    QTest::newRow("error") << int(Error) << ""
                           << ""
                           << "Connection failed — 127.0.0.5" << QByteArray("bad") << "red";
    QTest::newRow("not a camera") << int(NotACamera) << "HyperDeck Studio"
                                  << ""
                                  << "Not a camera — HyperDeck Studio at 127.0.0.5" << QByteArray("bad") << "red";
    QTest::newRow("invalid address") << int(InvalidAddress) << ""
                                     << ""
                                     << "Invalid address — 127.0.0.5" << QByteArray("bad") << "red";
    QTest::newRow("disconnected") << int(Disconnected) << ""
                                  << ""
                                  << "Disconnected — 127.0.0.5" << QByteArray("muted") << "mut";
}

void TestMainWindow::connectionIndicator()
{
    QFETCH(int, status);
    QFETCH(QString, model);
    QFETCH(QString, firmware);
    QFETCH(QString, text);
    QFETCH(QByteArray, tone);
    QFETCH(QString, token);

    MainWindow window(nullptr, true);
    auto* label = window.findChild<QLabel*>(QStringLiteral("connectionLabel"));
    auto* dot = window.findChild<InstDot*>(QStringLiteral("connectionDot"));
    QCOMPARE(label->text(), QStringLiteral("No camera selected"));
    QCOMPARE(label->property("tone").toByteArray(), QByteArray("muted"));
    QCOMPARE(dot->color(), Inst::tokens().mut);

    // The camera arrives connecting; its status then moves to the row's.
    const QString id = addCamera(window, QStringLiteral("A"), QStringLiteral("127.0.0.5"), 1, Connecting);
    QCOMPARE(window.currentCameraId(), id);
    // Points into the window's own list, so the fields set below are what the window reads.
    // Nothing is announced by writing them.
    Camera* camera = window.cameras()->cameraList()->camera(id);
    camera->status = status;
    camera->model = model;
    camera->firmware = firmware;
    // Emitted by hand because the fields were changed directly; without it the header would still
    // show the connecting state.
    Q_EMIT window.cameras()->cameraStatusChanged(id);

    const Inst::Tokens& t = Inst::tokens();
    // A token name that is missing here gives an invalid colour, so a misspelt row fails the
    // comparison instead of passing unnoticed.
    const QHash<QString, QColor> colours{{"accent", t.accent}, {"led", t.led}, {"red", t.red}, {"mut", t.mut}};
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText); // the model and firmware are the camera's
    QCOMPARE(label->property("tone").toByteArray(), tone);
    QCOMPARE(dot->color(), colours.value(token));
}

// Sends the signals of the listeners and of the switcher by hand, so no socket, MIDI port or
// switcher is needed, and reads the labels straight after each one.
void TestMainWindow::statusBarTexts()
{
    MainWindow window(nullptr, true);
    QCOMPARE(labelText(window, "oscStatus"), QStringLiteral("OSC: starting..."));
    QCOMPARE(labelText(window, "camerasStatus"), QStringLiteral("Cameras: 0"));
    QCOMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: —"));
    QCOMPARE(labelText(window, "switcherStatus"), QStringLiteral("SW: —"));
    QCOMPARE(labelText(window, "rateStatus"), QStringLiteral("0 msg/s"));

    Q_EMIT window.oscInput()->started(58000);
    QCOMPARE(labelText(window, "oscStatus"), QStringLiteral("OSC: in 58000"));
    // Must come before the signal: it announces the warning to Qt Test, which keeps it out of the
    // output and fails the test if it does not come.
    QTest::ignoreMessage(QtWarningMsg, "OSC listen error: \"bind: Address in use\"");
    Q_EMIT window.oscInput()->listenError(QStringLiteral("bind: Address in use"));
    QCOMPARE(labelText(window, "oscStatus"), QStringLiteral("OSC: ERROR"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("OSC: bind: Address in use"));

    Q_EMIT window.midiInput()->portOpened(QStringLiteral("Desk MIDI 1"));
    QCOMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: Desk MIDI 1"));
    // A port and a switcher name themselves: their names are never read as markup.
    for (const char* name : {"midiStatus", "switcherStatus"})
        QCOMPARE(window.findChild<QLabel*>(QLatin1String(name))->textFormat(), Qt::PlainText);
    Q_EMIT window.midiInput()->portError(QStringLiteral("gone"));
    QCOMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: error"));

    Q_EMIT window.switcher()->connected(QStringLiteral("ATEM Mini"));
    QCOMPARE(labelText(window, "switcherStatus"), QStringLiteral("SW: ATEM Mini"));
    Q_EMIT window.switcher()->disconnected();
    QCOMPARE(labelText(window, "switcherStatus"), QStringLiteral("SW: off"));
    Q_EMIT window.switcher()->connectionFailed(QStringLiteral("no SDK"));
    QCOMPARE(labelText(window, "switcherStatus"), QStringLiteral("SW: error"));
    // A failed switcher connection is told twice: in short on the label and with its reason in the
    // log, where it has to be the newest entry.
    QCOMPARE(window.log()->shownEntries().last().message, QStringLiteral("Switcher connection failed: no SDK"));
    QCOMPARE(window.log()->shownEntries().last().level, QStringLiteral("ERROR"));

    const QString a = addCamera(window, QStringLiteral("A"), QStringLiteral("127.0.0.5"), 1, Connected);
    addCamera(window, QStringLiteral("B"), QStringLiteral("127.0.0.6"), 2, Error);
    QCOMPARE(labelText(window, "camerasStatus"), QStringLiteral("Cameras: 2"));
    // Adding cameras shows the bare number, although one of them is already connected. The status
    // signal is what switches the label to the "1/2 connected" form.
    Q_EMIT window.cameras()->cameraStatusChanged(a);
    QCOMPARE(labelText(window, "camerasStatus"), QStringLiteral("Cameras: 1/2 connected"));
}

void TestMainWindow::messageRateCountsTheLastSecond()
{
    // The program's one-second interval: the count stays up a whole second, which a loaded
    // machine does not miss.
    MainWindow window(nullptr, false, quietTimings());
    // Three messages inside one interval must show as 3. No more follow, so the next interval has
    // to bring the label back to 0; a count that was never reset would stay at 3 and run into the
    // time limit.
    for (int i = 0; i < 3; ++i)
        Q_EMIT window.oscInput()->messageReceived(QStringLiteral("/camera/1/iris"), {0.5});
    QTRY_COMPARE_WITH_TIMEOUT(labelText(window, "rateStatus"), QStringLiteral("3 msg/s"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(window, "rateStatus"), QStringLiteral("0 msg/s"), 5000);
}

void TestMainWindow::menusAndTheirStates()
{
    MainWindow window(nullptr, true);
    QStringList menus;
    QHash<QString, QAction*> actions;
    for (QAction* menu : window.menuBar()->actions()) {
        menus << menu->text();
        // Collects the entries of all menus under their text, the & of the shortcut letter
        // included. An entry of the menu bar without a menu would crash here, so each has to have
        // one.
        for (QAction* action : menu->menu()->actions()) {
            if (!action->isSeparator())
                actions.insert(action->text(), action);
        }
    }
    QCOMPARE(menus, (QStringList{"&File", "&View", "&Camera", "&Help"}));
    // Some of these texts end in three dots and some in the single character "…", and the lookup
    // takes them as they are. The literals are UTF-8, hence fromUtf8() instead of a Latin-1
    // conversion, which would spoil that character.
    for (const char* text :
         {"&Save Config...", "&Load Config...", "&Quit", "&Verbose Logging", "Open &Log File", "Show Log &Folder",
          "&Add Camera...", "&Refresh All", "Check for Updates…", "About Kevra Control", "Send Feedback…"})
        QVERIFY2(actions.contains(QString::fromUtf8(text)), text);
    QCOMPARE(actions.value(QStringLiteral("&Save Config..."))->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(actions.value(QStringLiteral("&Load Config..."))->shortcut(), QKeySequence(QKeySequence::Open));

    QAction* updates = actions.value(QStringLiteral("Check for Updates…"));
    QVERIFY(!updates->isEnabled());
    // On macOS the role decides where Qt puts an item: the first two move to the application menu,
    // while NoRole keeps the feedback item where it is. Without a set role Qt guesses from the
    // text.
    QCOMPARE(updates->menuRole(), QAction::ApplicationSpecificRole);
    QCOMPARE(actions.value(QStringLiteral("About Kevra Control"))->menuRole(), QAction::AboutRole);
    QCOMPARE(actions.value(QStringLiteral("Send Feedback…"))->menuRole(), QAction::NoRole);

    // The verbose item and the log panel's switch follow each other.
    QAction* verbose = actions.value(QStringLiteral("&Verbose Logging"));
    QVERIFY(verbose->isCheckable());
    QVERIFY(!verbose->isChecked());
    // Tried in both directions: the panel's switch must tick the menu item, and clearing the item
    // must switch the panel back.
    window.log()->setVerbose(true);
    QVERIFY(verbose->isChecked());
    verbose->setChecked(false);
    QVERIFY(!window.log()->isVerbose());

    // Not offline the updater exists, but this platform has no update framework.
    MainWindow online(nullptr, false, quietTimings());
    for (QAction* menu : online.menuBar()->actions()) {
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == QStringLiteral("Check for Updates…"))
                QVERIFY(!action->isEnabled());
        }
    }
}

void TestMainWindow::aboutTextAndFeedbackPage()
{
    // Only the start of the text is compared, up to the opening of the small print, so that part
    // may change without touching this test.
    const QString about = MainWindow::aboutText();
    QVERIFY(about.startsWith(QStringLiteral("<h2>Kevra Control</h2><p>Version %1</p>"
                                            "<p>Blackmagic camera control for live entertainment.</p>"
                                            "<p>Drives Blackmagic cameras over their network REST API, from the desk "
                                            "via OSC and MIDI.</p><p style='color: gray; font-size: 11px;'>")
                                 .arg(projectVersion())));

    const QUrl url = MainWindow::feedbackUrl();
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QVERIFY(url.host().endsWith(QStringLiteral(".example")));
    QCOMPARE(url.path(), QStringLiteral("/feedback"));
    // Fully decoded, so a system name with spaces compares as it is written. The order of the
    // three items is checked too.
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0), qMakePair(QStringLiteral("app"), QStringLiteral("kevra-control")));
    QCOMPARE(items.at(1), qMakePair(QStringLiteral("version"), projectVersion()));
    QCOMPARE(items.at(2), qMakePair(QStringLiteral("os"), QSysInfo::prettyProductName()));
}

// The header, the About box, the feedback page and the application's identity show one
// version, the one the build generates.
void TestMainWindow::oneVersionEverywhere()
{
    const QString version = projectVersion();
    // Has to come first: projectVersion() gives an empty text when it finds nothing, and some of
    // the checks below could then pass without comparing a version.
    QVERIFY(!version.isEmpty());
    QCOMPARE(QLatin1String(Kevra::Version), version);
    QCOMPARE(QCoreApplication::applicationVersion(), version);
    MainWindow window(nullptr, true);
    QCOMPARE(window.findChild<InstModuleHeader*>()->infoLabel()->text(), QStringLiteral("v") + version);
    QVERIFY(MainWindow::aboutText().contains(QStringLiteral("<p>Version %1</p>").arg(version)));
    QCOMPARE(QUrlQuery(MainWindow::feedbackUrl()).queryItemValue(QStringLiteral("version")), version);
}

void TestMainWindow::appearanceIsStoredAndApplied()
{
    // Stored before the window is built, because the stored choice is read while it starts.
    QSettings().setValue(QStringLiteral("app.appearance"), QStringLiteral("dark"));
    MainWindow window(nullptr, false, quietTimings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Inst::tokens().dark);
    auto* picker = window.findChild<InstAppearanceSelector*>();
    QCOMPARE(picker->appearance(), Inst::Dark);

    // The position is relative to the picker, whose segments lie side by side: x = 36 falls on the
    // light one and x = 59 on the dark one. A change of the picker's widths has to be carried into
    // every test that clicks it.
    QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, QPoint(36, 10)); // the light segment
    QCOMPARE(QSettings().value(QStringLiteral("app.appearance")).toString(), QStringLiteral("light"));
    QCOMPARE(Inst::appearance(), Inst::Light);
    QVERIFY(!Inst::tokens().dark);
    QCOMPARE(window.centralWidget()->palette().color(QPalette::Window), Inst::tokens().panel);
    QCOMPARE(window.findChild<InstDot*>(QStringLiteral("connectionDot"))->color(), Inst::tokens().mut);

    // The stored choice is what the next window starts with.
    Inst::setAppearance(Inst::Dark);
    Inst::setDark(true);
    MainWindow next(nullptr, false, quietTimings());
    QCOMPARE(Inst::appearance(), Inst::Light);
    QVERIFY(!Inst::tokens().dark);
    QCOMPARE(next.findChild<InstAppearanceSelector*>()->appearance(), Inst::Light);

    // Ends with dark both in the store and on screen, which is the look the other tests put back
    // as well.
    QTest::mouseClick(next.findChild<InstAppearanceSelector*>(), Qt::LeftButton, Qt::NoModifier, QPoint(59, 10));
    QCOMPARE(QSettings().value(QStringLiteral("app.appearance")).toString(), QStringLiteral("dark"));
    QVERIFY(Inst::tokens().dark);
}

void TestMainWindow::offlineAppearanceLeavesTheStoreAlone()
{
    QSettings().setValue(QStringLiteral("app.appearance"), QStringLiteral("dark"));
    // Writes the value out at once, so the later read compares with what is really stored.
    QSettings().sync();
    MainWindow window(nullptr, true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<InstAppearanceSelector*>(), Qt::LeftButton, Qt::NoModifier, QPoint(36, 10));
    QVERIFY(!Inst::tokens().dark);
    // The click has changed the look for this run, but the stored value must still be the one from
    // before.
    QCOMPARE(QSettings().value(QStringLiteral("app.appearance")).toString(), QStringLiteral("dark"));
    Inst::setAppearance(Inst::Dark);
    Inst::setDark(true);
}

void TestMainWindow::followsTheSystemScheme()
{
    const QPalette original = QApplication::palette();
    QPalette light = original;
    // Two palettes that differ from the original in the window colour alone, one light and one
    // dark; that colour is enough to tell the schemes apart here.
    light.setColor(QPalette::Window, Qt::white);
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    QApplication::setPalette(light);
    Inst::setAppearance(Inst::System);

    MainWindow window(nullptr, true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!Inst::tokens().dark);

    // The platform's palette turning dark is how Qt 6.4 tells of a new system scheme.
    QApplication::setPalette(dark);
    // The change reaches the window as an event, so the test has to wait for it; a check straight
    // after setPalette() would come too early.
    QTRY_VERIFY(Inst::tokens().dark);
    QCOMPARE(window.centralWidget()->palette().color(QPalette::Window), Inst::tokens().panel);
    QApplication::setPalette(light);
    QTRY_VERIFY(!Inst::tokens().dark);

    // A forced look does not follow, also once the window has seen the change.
    Inst::setAppearance(Inst::Light);
    int seen = 0;
    // A look that stays the same proves nothing until the change has arrived. The counter shows
    // that the window has received the event, and only then is the look checked.
    EventWatch watch(&window, QEvent::ApplicationPaletteChange, seen);
    QApplication::setPalette(dark);
    QTRY_VERIFY(seen > 0);
    QVERIFY(!Inst::tokens().dark);

    // The palette belongs to the whole application, so it goes back to what later windows expect.
    QApplication::setPalette(original);
    Inst::setAppearance(Inst::Dark);
    Inst::setDark(true);
}

namespace {

// Compares channel by channel: with a tolerance of 2, (40,40,40) and (42,39,40) are the same
// colour, while (43,40,40) is another. Opacity is not looked at.
bool sameColour(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString rgb(const QColor& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// How close the inkiest pixel of a rectangle comes to a text colour: the stems of the glyphs
// are drawn in it at full cover.
int closestInk(const QImage& image, const QRect& area, const QColor& ink)
{
    // Starts at the largest distance there can be, which is also the result for an empty
    // rectangle, so an area without pixels fails the check for text.
    int best = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance of a pixel is its largest channel difference, and the smallest such
            // distance wins. For the ink (200,200,200) a pixel (195,190,200) counts 10, so the
            // paler edges of smoothed glyphs do not matter as long as one pixel is close.
            best = std::min(best, std::max({std::abs(c.red() - ink.red()), std::abs(c.green() - ink.green()),
                                            std::abs(c.blue() - ink.blue())}));
        }
    }
    return best;
}

// The menu bar as the window shows it, and the File menu opened from it: ground, text, frame.
void verifyMenusInTheLook(MainWindow& window)
{
    // A failed check in here returns from this helper alone, so a caller that goes on to further
    // steps has to ask whether the test has already failed.
    const Inst::Tokens& t = Inst::tokens();
    QMenuBar* bar = window.menuBar();
    const QImage shot = window.grab().toImage();
    const QRect barArea = bar->geometry();
    // Taken near the right end, beyond the menu titles, so the pixel shows the ground and not a
    // letter. Widget coordinates are used as image pixels, which holds at a device pixel ratio of
    // 1.
    const QColor ground = shot.pixelColor(barArea.right() - 4, barArea.center().y());
    QVERIFY2(sameColour(ground, t.deck, 2), qPrintable(rgb(ground) + QStringLiteral(" for deck ") + rgb(t.deck)));
    // The same column in the bar's last row, where the line that closes the bar is drawn.
    const QColor rule = shot.pixelColor(barArea.right() - 4, barArea.bottom());
    QVERIFY2(sameColour(rule, t.bezel, 2), qPrintable(rgb(rule) + QStringLiteral(" for bezel ") + rgb(t.bezel)));
    QAction* fileAction = bar->actions().first();
    // The bar gives the place of a title in its own coordinates; the picture is of the whole
    // window, so the place is moved by the bar's corner.
    const QRect fileItem = bar->actionGeometry(fileAction).translated(barArea.topLeft());
    QVERIFY2(closestInk(shot, fileItem, t.pri) <= 12, "the menu titles are not written in the primary text colour");

    QMenu* file = fileAction->menu();
    // popup() returns at once, unlike exec(), which would wait for the menu to be closed.
    file->popup(window.mapToGlobal(QPoint(0, barArea.bottom() + 1)));
    QVERIFY(QTest::qWaitForWindowExposed(file));
    const QImage menu = file->grab().toImage();
    // Hidden before the colours are checked, since a failing check leaves the function and the
    // menu would stay open over the window.
    file->hide();
    const QColor face = menu.pixelColor(menu.width() - 4, menu.height() / 2);
    QVERIFY2(sameColour(face, t.section, 2), qPrintable(rgb(face) + QStringLiteral(" for section ") + rgb(t.section)));
    // The outermost column is the frame, four pixels in from the other side is the face of the
    // menu; half the height keeps both away from the corners.
    const QColor frame = menu.pixelColor(0, menu.height() / 2);
    QVERIFY2(sameColour(frame, t.bezel, 2), qPrintable(rgb(frame) + QStringLiteral(" for bezel ") + rgb(t.bezel)));
    const QRect quitItem = file->actionGeometry(file->actions().last());
    QVERIFY2(closestInk(menu, quitItem, t.pri) <= 12, "the menu items are not written in the primary text colour");
}

} // namespace

// The menu bar is drawn inside the window here, so it and its menus take the look and follow
// a change of it like the rest of the window.
void TestMainWindow::menuBarAndMenusTakeTheLook_data()
{
    // Either start is tried, because the menus must take the look they are built with and also
    // follow a change in both directions.
    QTest::addColumn<bool>("startDark");
    QTest::newRow("dark, then light") << true;
    QTest::newRow("light, then dark") << false;
}

void TestMainWindow::menuBarAndMenusTakeTheLook()
{
    QFETCH(bool, startDark);
    // A failed check leaves the function at once, so the look is put back by a guard and not by
    // lines at the end.
    const auto restore = qScopeGuard([] {
        Inst::setAppearance(Inst::Dark);
        Inst::setDark(true);
    });
    Inst::setAppearance(startDark ? Inst::Dark : Inst::Light);
    MainWindow window(nullptr, true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A native menu bar is drawn outside the window and would be missing from its picture, which
    // would make the pixel checks meaningless.
    QVERIFY(!window.menuBar()->isNativeMenuBar());
    QCOMPARE(Inst::tokens().dark, startDark);
    verifyMenusInTheLook(window);
    // A failure inside the helper does not end this function. Without this return the second round
    // would go on and bury the first message under later ones.
    if (QTest::currentTestFailed())
        return;

    // The other look picked in the header.
    auto* picker = window.findChild<InstAppearanceSelector*>();
    QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, QPoint(startDark ? 36 : 59, 10));
    QCOMPARE(Inst::tokens().dark, !startDark);
    verifyMenusInTheLook(window);
}

// What a screen reader finds in the window: the camera selector named by its choice and
// labelled by its bezel's caption, the tabs as page tabs under their own names, the appearance
// as three radio buttons.
void TestMainWindow::windowReadByAssistiveTechnology()
{
    MainWindow window(nullptr, true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface* cameraSelector = QAccessible::queryAccessibleInterface(selector(window));
    QCOMPARE(cameraSelector->role(), QAccessible::ComboBox);
    QCOMPARE(cameraSelector->text(QAccessible::Name), QStringLiteral("(No cameras configured)"));
    QCOMPARE(cameraSelector->text(QAccessible::Value), QStringLiteral("(No cameras configured)"));
    // Gives the interfaces that label the selector, each paired with its relation. Exactly one is
    // expected, so a second caption tied to it would fail as well.
    const auto labels = cameraSelector->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->text(QAccessible::Name), QStringLiteral("Camera"));

    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(window.findChild<InstTabs*>());
    QCOMPARE(tabs->role(), QAccessible::PageTabList);
    QStringList tabNames;
    // Children that are not page tabs are passed over, so the list holds nothing but the names of
    // the tabs.
    for (int i = 0; i < tabs->childCount(); ++i) {
        if (tabs->child(i)->role() == QAccessible::PageTab)
            tabNames << tabs->child(i)->text(QAccessible::Name);
    }
    QVERIFY2(tabNames.contains(QStringLiteral("Log")), qPrintable(tabNames.join(QLatin1Char(','))));

    QAccessibleInterface* appearance = QAccessible::queryAccessibleInterface(
        window.findChild<InstAppearanceSelector*>());
    // The third child is checked to be the ticked one, which relies on the dark look that the
    // earlier tests leave behind.
    QCOMPARE(appearance->childCount(), 3);
    QCOMPARE(appearance->child(2)->text(QAccessible::Name), QStringLiteral("Dark"));
    QCOMPARE(appearance->child(2)->role(), QAccessible::RadioButton);
    QVERIFY(appearance->child(2)->state().checked);

    // The log tab's fields have no caption on screen, yet each has a name.
    QPlainTextEdit* logView = window.log()->findChild<QPlainTextEdit*>();
    QLineEdit* noteField = window.log()->findChild<QLineEdit*>();
    QVERIFY(logView && noteField);
    QCOMPARE(QAccessible::queryAccessibleInterface(logView)->text(QAccessible::Name), QStringLiteral("Log"));
    QCOMPARE(QAccessible::queryAccessibleInterface(noteField)->text(QAccessible::Name), QStringLiteral("Note"));
}

// The gathering itself is OscStateOutput's; here only that state updates reach it and it
// reaches the desk.
void TestMainWindow::oscStateReachesTheDesk()
{
    OscDump dump(58411);
    QVERIFY(dump.started());
    MainWindow window(nullptr, true);
    QStringList ids;
    for (int i = 1; i <= 2; ++i)
        ids << addCamera(window, QStringLiteral("Cam %1").arg(i), QStringLiteral("127.0.0.%1").arg(40 + i), i,
                         Connected);
    window.oscOutput()->setDestination(QStringLiteral("127.0.0.1"), 58411);
    window.oscOutput()->setEnabled(true);
    // Checked before a state update is sent, because UDP gives the sender no sign of a datagram
    // that nobody received.
    QVERIFY(dump.listening(*window.oscOutput()));

    // A value that differs from the default, so the message at the end shows that the camera's
    // state was sent and not just a blank one.
    window.cameras()->cameraList()->state(ids.at(1))->recording = true;
    // The updates alternate, three for each camera. Gathered, they still give one set of 21
    // messages per camera, 42 in all, and not 126.
    for (int i = 0; i < 6; ++i)
        Q_EMIT window.cameras()->cameraStateUpdated(ids.at(i % 2));
    QTRY_COMPARE_WITH_TIMEOUT(dump.messages().size(), 2 * 21, 5000);
    QCOMPARE(dump.countFor(1), 21);
    QCOMPARE(dump.countFor(2), 21);
    QVERIFY(dump.messages().contains(QStringLiteral("/camera/2/record/status i 1")));
}

// The camera that is shown is kept by its id, so entries may move in the selector without changing
// the choice.
void TestMainWindow::selectionSurvivesListChanges()
{
    MainWindow window(nullptr, true);
    QCOMPARE(selector(window)->count(), 1);
    QCOMPARE(selector(window)->itemText(0), QStringLiteral("(No cameras configured)"));
    QVERIFY(window.currentCameraId().isEmpty());

    const QString a = addCamera(window, QStringLiteral("Alpha"), QStringLiteral("127.0.0.51"), 1, Disconnected);
    const QString b = addCamera(window, QStringLiteral("Beta"), QStringLiteral("127.0.0.52"), 2, Disconnected);
    // The trailing space belongs to the entry's text and has to be kept in the comparison.
    QCOMPARE(selector(window)->itemText(1), QStringLiteral("[2] Beta  (127.0.0.52) "));
    QCOMPARE(window.currentCameraId(), a);
    selectCamera(window, b);
    // Index 0 sorts before the others, so Beta moves from the second place to the third. A choice
    // kept by position would now show Alpha.
    addCamera(window, QStringLiteral("Gamma"), QStringLiteral("127.0.0.53"), 0, Disconnected);
    QCOMPARE(selector(window)->count(), 3);
    QCOMPARE(selector(window)->itemText(0), QStringLiteral("[0] Gamma  (127.0.0.53) "));
    QCOMPARE(window.currentCameraId(), b);

    // With the chosen camera gone the window must not point at a missing id; it goes to the first
    // entry that is left.
    window.cameras()->cameraList()->removeCamera(b);
    QCOMPARE(window.currentCameraId(), selector(window)->itemData(0).toString());
}

// The Cameras and Presets tabs in their places, and the camera choice shared by the selector and
// the tabs.
void TestMainWindow::camerasAndPresetsTabs()
{
    MainWindow window(nullptr, true);
    auto* tabs = window.findChild<InstTabs*>();
    QStringList titles;
    // Relies on tabButton() giving null past the last tab, which ends the loop.
    for (int i = 0; tabs->tabButton(i); ++i)
        titles << tabs->tabButton(i)->text();
    const QStringList order{"CAMERAS", "VIDEO", "COLOR", "AUDIO", "SYSTEM", "PRESETS", "MIDI", "OSC", "LOG"};
    QCOMPARE(titles.first(), QStringLiteral("CAMERAS"));
    QVERIFY(titles.contains(QStringLiteral("PRESETS")));
    int last = -1;
    for (const QString& title : titles) {
        // Each title has to stand later in the list than the one before it. A title the list does
        // not know gives -1 and fails even in the first place, and a repeated one fails because
        // its position is not larger. Titles of the list that are missing are not noticed here,
        // hence the two checks above.
        QVERIFY2(order.indexOf(title) > last, qPrintable(titles.join(QLatin1Char(' '))));
        last = int(order.indexOf(title));
    }

    const QString a = addCamera(window, QStringLiteral("Alpha"), QStringLiteral("127.0.0.54"), 1, Disconnected);
    const QString b = addCamera(window, QStringLiteral("Beta"), QStringLiteral("127.0.0.55"), 2, Disconnected);
    auto* panel = window.findChild<CameraPanel*>();
    auto* table = panel->findChild<QTableWidget*>(QStringLiteral("cameraTable"));
    auto* presets = window.findChild<PresetPanel*>();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(window.currentCameraId(), a);
    QCOMPARE(presets->currentCamera(), a);
    // The id lies in the user data of column 2, so the row is compared by camera and not by name.
    QCOMPARE(table->item(table->currentRow(), 2)->data(Qt::UserRole).toString(), a);

    // A row picked on the Cameras tab picks the camera everywhere.
    table->setCurrentCell(1, 2);
    // One choice, three views of it: the table row, the selector and the presets tab. Each way of
    // choosing has to move the other two.
    QCOMPARE(window.currentCameraId(), b);
    QCOMPARE(presets->currentCamera(), b);
    // And the selector's choice moves the row.
    selectCamera(window, a);
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(presets->currentCamera(), a);
}

void TestMainWindow::removeSelectedClickedTwiceRemovesOneCamera_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("a double click") << true;
    QTest::newRow("two clicks") << false;
}

// The window picks another camera once the selected one is gone; the Cameras tab must not take
// that as the operator's choice of the next camera to remove.
void TestMainWindow::removeSelectedClickedTwiceRemovesOneCamera()
{
    QFETCH(bool, doubleClick);
    MainWindow window(nullptr, true);
    // The camera to keep is connected and the one to remove is not, and the kept one comes first,
    // so it is the one the window falls back to.
    const QString kept = addCamera(window, QStringLiteral("Alpha"), QStringLiteral("127.0.0.56"), 1, Connected);
    const QString removed = addCamera(window, QStringLiteral("Beta"), QStringLiteral("127.0.0.57"), 2, Disconnected);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* panel = window.findChild<CameraPanel*>();
    auto* table = panel->findChild<QTableWidget*>(QStringLiteral("cameraTable"));
    auto* remove = panel->findChild<QPushButton*>(QStringLiteral("removeButton"));
    // Finds the row by id, as the rows move when a camera goes. The click goes to the viewport,
    // because that is the widget which shows the cells and whose coordinates visualItemRect()
    // uses. When no row fits, the failure is recorded and the lambda alone returns.
    const auto clickRow = [table](const QString& id) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 2)->data(Qt::UserRole).toString() == id) {
                QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  table->visualItemRect(table->item(row, 2)).center());
                return;
            }
        }
        QFAIL("no row for the camera");
    };
    clickRow(removed);
    QCOMPARE(window.currentCameraId(), removed);
    QVERIFY(remove->isEnabled());

    // Counts the clicks the button accepted, so the test can tell a second click that was ignored
    // from one that was handled and did no harm.
    QSignalSpy clicks(remove, &QPushButton::clicked);
    if (doubleClick) {
        // Through the window, as the window system delivers it: press, release, press, release.
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           remove->mapTo(&window, remove->rect().center()));
    } else {
        QTest::mouseClick(remove, Qt::LeftButton);
        QTest::mouseClick(remove, Qt::LeftButton);
    }
    QList<QString> left;
    for (const Camera& camera : window.cameras()->cameraList()->allCameras())
        left << camera.id;
    QCOMPARE(left, QList<QString>{kept});
    QCOMPARE(clicks.count(), 1); // the second one met a disabled button
    QCOMPARE(table->rowCount(), 1);
    // The table has no selection although the header shows a camera: what the window falls back to
    // must not count as the operator's choice of a row, or the second click would have removed
    // that camera too.
    QVERIFY(table->selectedItems().isEmpty());
    QVERIFY(!remove->isEnabled());
    QCOMPARE(window.currentCameraId(), kept); // the header still shows a camera

    // Positive control: selected again, the other camera goes with one click.
    clickRow(kept);
    QVERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(window.cameras()->cameraList()->count(), 0);
}

void TestMainWindow::lastCameraIsSelectedAfterRestart()
{
    QDir(dataFolder()).removeRecursively();
    // Two saved cameras, and the stored last choice is the second, so a window that simply takes
    // the first one fails.
    writeFile(dataFolder() + QStringLiteral("/config.json"),
              R"({"version": 2, "cameras": [{"id": "cam-a", "name": "A", "ip": "127.0.0.61", "index": 1},
                                            {"id": "cam-b", "name": "B", "ip": "127.0.0.62", "index": 2}]})");
    QSettings().setValue(QStringLiteral("lastCameraId"), QStringLiteral("cam-b"));
    {
        MainWindow window(nullptr, false, quietTimings());
        QCOMPARE(window.currentCameraId(), QStringLiteral("cam-b"));
        // A new choice followed by a close: the id must reach the store by then. The block ends
        // the first window before the next one starts and reads it.
        selectCamera(window, QStringLiteral("cam-a"));
        window.close();
    }
    QCOMPARE(QSettings().value(QStringLiteral("lastCameraId")).toString(), QStringLiteral("cam-a"));
    MainWindow again(nullptr, false, quietTimings());
    QCOMPARE(again.currentCameraId(), QStringLiteral("cam-a"));
    // Left behind, the id would steer the first choice of windows in later tests.
    QSettings().remove(QStringLiteral("lastCameraId"));
    QDir(dataFolder()).removeRecursively();
}

void TestMainWindow::discoveredCameras()
{
    FakeArp arp;
    QVERIFY(arp.ok());
    // The three hardware addresses are the link to the saved cameras below: the first belongs to
    // Moved, the second to ByHand and the third to Live, and each of those is saved under another
    // IP address than the one given here.
    arp.add(QStringLiteral("127.0.0.71"), QStringLiteral("00:1b:63:00:00:01"));
    arp.add(QStringLiteral("127.0.0.72"), QStringLiteral("00:1b:63:00:00:02"));
    arp.add(QStringLiteral("127.0.0.73"), QStringLiteral("00:1b:63:00:00:03"));

    MainWindow window(nullptr, true);
    CameraList* list = window.cameras()->cameraList();
    const QString moved = addCamera(window, QStringLiteral("Moved"), QStringLiteral("127.0.0.81"), 1, Error);
    list->camera(moved)->mac = QStringLiteral("00:1b:63:00:00:01");
    const QString byHand = addCamera(window, QStringLiteral("ByHand"), QStringLiteral("127.0.0.82"), 2, Disconnected);
    list->camera(byHand)->mac = QStringLiteral("00:1b:63:00:00:02");
    // Marks the camera as disconnected by the operator, which is a different thing from its status
    // and is what must keep it where it is.
    list->camera(byHand)->disconnected = true;
    const QString live = addCamera(window, QStringLiteral("Live"), QStringLiteral("127.0.0.83"), 3, Connected);
    list->camera(live)->mac = QStringLiteral("00:1b:63:00:00:03");

    auto discover = [&](const QString& ip, bool isCamera = true, const QString& host = QString()) {
        DiscoveredCamera hit;
        hit.ip = ip;
        hit.hostname = host;
        hit.productName = QStringLiteral("Studio Camera 6K Pro");
        hit.isCamera = isCamera;
        // Calls the slot by name, with the type spelt as the meta-object system knows it. A wrong
        // name would not stop the build; the call would just do nothing at run time. Window and
        // test share a thread, so the slot has run when this returns.
        QMetaObject::invokeMethod(&window, "onAutoDiscoveredCamera", Q_ARG(DiscoveredCamera, hit));
    };

    // Known address and devices that are not cameras: no ARP lookup at all; the lookups of
    // the next two hits are the only ones.
    discover(QStringLiteral("127.0.0.81"));
    discover(QStringLiteral("127.0.0.90"), false);
    discover(QStringLiteral("127.0.0.72"));
    discover(QStringLiteral("127.0.0.73"));
    const QStringList looked{"-n 127.0.0.72", "-n 127.0.0.73"};
    QTRY_VERIFY(arp.calls().contains(looked.at(0)) && arp.calls().contains(looked.at(1)));
    QStringList calls = arp.calls();
    calls.sort();
    QCOMPARE(calls, looked);

    // A camera the operator disconnected and one that answers stay put; the camera found
    // after them moves, so their lookups' answers have been seen by then.
    discover(QStringLiteral("127.0.0.71"));
    QTRY_COMPARE(list->camera(moved)->ip, QStringLiteral("127.0.0.71"));
    // Moved to the new address, the camera goes from Error to Connecting, so a fresh attempt has
    // begun.
    QCOMPARE(list->camera(moved)->status, int(Connecting));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Relocated Moved: 127.0.0.81 → 127.0.0.71"));
    QCOMPARE(list->camera(byHand)->ip, QStringLiteral("127.0.0.82"));
    QCOMPARE(list->camera(live)->ip, QStringLiteral("127.0.0.83"));

    // With a host name the message shows that name; the last hit of this test has none and is
    // shown by its product name.
    discover(QStringLiteral("127.0.0.99"), true, QStringLiteral("Studio-Camera-6K-Pro.local"));
    QTRY_COMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Found Studio-Camera-6K-Pro.local (127.0.0.99) - add it on the Cameras tab"));
    // Offered on the Cameras tab, and only what was offered.
    const auto* offered = window.findChild<CameraPanel*>()->findChild<QListWidget*>(QStringLiteral("discoveredList"));
    // One entry after six hits: one address was known, one device was no camera, and the other
    // three belong to saved cameras.
    QCOMPARE(offered->count(), 1);
    QCOMPARE(offered->item(0)->data(CameraPanel::IpRole).toString(), QStringLiteral("127.0.0.99"));
    discover(QStringLiteral("127.0.0.98"));
    QTRY_COMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Found Studio Camera 6K Pro (127.0.0.98) - add it on the Cameras tab"));
}

void TestMainWindow::discoveryDoesNotWaitForArp()
{
    FakeArp arp;
    QVERIFY(arp.ok());
    // The lookup takes this long, and the limit for the slot is worked out from it: 3 seconds give
    // 3000 ms. Waiting for the lookup inside the slot would reach that limit.
    const int hangSeconds = 3;
    arp.setHang(hangSeconds);
    MainWindow window(nullptr, true);
    DiscoveredCamera hit;
    hit.ip = QStringLiteral("127.0.0.97");
    hit.productName = QStringLiteral("Studio Camera 4K Plus");
    QElapsedTimer clock;
    clock.start();
    // Runs the slot directly, so the clock measures the time the window itself would have been
    // blocked.
    QMetaObject::invokeMethod(&window, "onAutoDiscoveredCamera", Q_ARG(DiscoveredCamera, hit));
    // Back before the lookup's child could have ended, and the child did run.
    QVERIFY2(clock.elapsed() < hangSeconds * 1000, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE(arp.calls(), QStringList{"-n 127.0.0.97"});
    // The lookup finds no hardware address, yet the camera is still announced. Five seconds leave
    // room for the three the lookup hangs.
    QTRY_VERIFY_WITH_TIMEOUT(window.statusBar()->currentMessage().startsWith(QStringLiteral("Found ")), 5000);
}

// Which failures pass is FailureReports' business; here only that the camera manager's and the
// REST client's signals reach it and what passes reaches the log panel.
void TestMainWindow::failureReportsReachTheLogPanel()
{
    MainWindow window(nullptr, true);
    // Saved as connected, so the bare status signal further down already announces a connected
    // camera without a change of its fields.
    const QString id = addCamera(window, QStringLiteral("Cam A"), QStringLiteral("127.0.0.5"), 1, Connected);
    CameraApi* api = window.cameras()->api();
    // Counts the shown entries by how they start, so the same helper serves for one full line and
    // for the number of all "GET " lines.
    auto linesLike = [&](const QString& start) {
        int n = 0;
        for (const LogPanel::Entry& entry : window.log()->shownEntries())
            n += entry.message.startsWith(start) ? 1 : 0;
        return n;
    };

    for (int i = 0; i < 20; ++i) {
        Q_EMIT api->getFailed(QStringLiteral("127.0.0.5"), QStringLiteral("video/iso"), 0,
                              HttpTransferThread::Failure::TimedOut);
        // An empty result follows each failure; it must neither add a line nor count as an answer
        // that lets the warning come again.
        Q_EMIT api->getFinished(QStringLiteral("127.0.0.5"), QStringLiteral("video/iso"), {});
    }
    QCOMPARE(linesLike(QStringLiteral("GET 127.0.0.5/video/iso: no reply, timed out (further failures not logged)")),
             1);
    QCOMPARE(window.log()->shownEntries().last().level, QStringLiteral("WARN"));
    // Replies that are only empty warn nobody.
    Q_EMIT api->getFinished(QStringLiteral("127.0.0.5"), QStringLiteral("presets"), {});
    QCOMPARE(linesLike(QStringLiteral("GET ")), 1);

    for (int i = 0; i < 3; ++i) {
        Q_EMIT api->putFinished(QStringLiteral("127.0.0.5"), QStringLiteral("lens/iris"), false,
                                QStringLiteral("refused"), "PUT");
        Q_EMIT window.cameras()->connectionError(id, QStringLiteral("refused"));
    }
    // Three rounds of two failures leave one line for the write and one for the camera.
    QCOMPARE(linesLike(QStringLiteral("PUT 127.0.0.5/lens/iris: refused")), 1);
    QCOMPARE(linesLike(QStringLiteral("[Cam A] refused")), 1);
    QCOMPARE(window.log()->shownEntries().last().level, QStringLiteral("ERROR"));

    // The camera connecting again ends the outage.
    Q_EMIT window.cameras()->cameraStatusChanged(id);
    Q_EMIT api->putFinished(QStringLiteral("127.0.0.5"), QStringLiteral("lens/iris"), false, QStringLiteral("refused"),
                            "PUT");
    Q_EMIT window.cameras()->connectionError(id, QStringLiteral("refused"));
    // Two lines now: one from the first outage and one from the failure after the camera was
    // connected again.
    QCOMPARE(linesLike(QStringLiteral("PUT 127.0.0.5/lens/iris: refused")), 2);
    QCOMPARE(linesLike(QStringLiteral("[Cam A] refused")), 2);
}

void TestMainWindow::videoWarningChip()
{
    MainWindow window(nullptr, true);
    // A widget counts as visible only once its window is shown, so without this the chip could
    // never pass isVisible().
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* chip = window.findChild<InstChip*>(QStringLiteral("videoWarningChip"));
    const QString bars = addCamera(window, QStringLiteral("Bars"), QStringLiteral("127.0.0.5"), 1, Connected);
    const QString plain = addCamera(window, QStringLiteral("Plain"), QStringLiteral("127.0.0.6"), 2, Connected);
    QVERIFY(chip->isHidden());

    CameraState* state = window.cameras()->cameraList()->state(bars);
    // Set in the shared state and then announced, as the flags alone tell the window nothing.
    state->colorBars = true;
    Q_EMIT window.cameras()->cameraStateUpdated(bars);
    QVERIFY(chip->isVisible());
    QCOMPARE(chip->text(), QStringLiteral("⚠ COLOR BARS ACTIVE"));
    state->programFeedDisplay = true;
    Q_EMIT window.cameras()->cameraStateUpdated(bars);
    // The second flag changes the text of the chip that is already showing, instead of replacing
    // the first warning.
    QCOMPARE(chip->text(), QStringLiteral("⚠ COLOR BARS + PROGRAM FEED ACTIVE"));
    // The effect comes with a timer and is therefore waited for, unlike the text, which is there
    // as soon as the signal returns.
    QTRY_VERIFY_WITH_TIMEOUT(chip->graphicsEffect() != nullptr, 2000); // blinking

    selectCamera(window, plain);
    QVERIFY(chip->isHidden());
    // The chip is tied to the chosen camera. With it hidden the effect has to go too, or the
    // blinking would run on unseen.
    QVERIFY(chip->graphicsEffect() == nullptr);
    selectCamera(window, bars);
    QVERIFY(chip->isVisible());
}

void TestMainWindow::startupMessages()
{
    // The first window finds no saved cameras and must say nothing. The folder is removed again
    // afterwards, since closing that window may have left files in it.
    QDir(dataFolder()).removeRecursively();
    {
        MainWindow empty(nullptr, false, quietTimings());
        QVERIFY(empty.statusBar()->currentMessage().isEmpty());
    }
    QDir(dataFolder()).removeRecursively();
    // Nothing answers at either address. The camera saved with a hardware address is the one that
    // the later hint names.
    writeFile(
        dataFolder() + QStringLiteral("/config.json"),
        R"({"version": 2, "cameras": [{"id": "a", "name": "Wide", "ip": "127.0.0.66", "index": 1, "mac": "00:1b:63:00:00:66"},
                                            {"id": "b", "name": "Tight", "ip": "127.0.0.67", "index": 2}]})");
    MainWindow::Timings timings = quietTimings();
    // Shortened so that the report comes within the three seconds the test waits for it.
    timings.startupReportMs = 300;
    MainWindow window(nullptr, false, timings);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Connecting to 2 camera(s)..."));

    // The message is shown before the window is; once the window shows, the four labels on
    // the left still give way to it, and come back when it ends.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList left{"oscStatus", "camerasStatus", "midiStatus", "switcherStatus"};
    // Gives the names of the visible labels in the order of the list, so the result can be
    // compared with the whole list or with an empty one.
    auto visibleLabels = [&] {
        QStringList visible;
        for (const QString& name : left) {
            if (window.findChild<QLabel*>(name)->isVisible())
                visible << name;
        }
        return visible;
    };
    QCOMPARE(visibleLabels(), QStringList());
    // A status bar hides its normal widgets while a temporary message shows, but not its permanent
    // ones, and the rate has to be among the latter.
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("rateStatus"))->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(
        window.statusBar()->currentMessage(),
        QStringLiteral("Wide not found at saved IP — try scanning the network on the Cameras tab to relocate"), 3000);
    QCOMPARE(visibleLabels(), QStringList());
    window.statusBar()->clearMessage();
    QCOMPARE(visibleLabels(), left);
    // A message that ends by its own time limit must bring the labels back just as clearMessage()
    // did.
    window.statusBar()->showMessage(QStringLiteral("brief"), 50);
    QCOMPARE(visibleLabels(), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(visibleLabels(), left, 3000);
    QDir(dataFolder()).removeRecursively();
}

void TestMainWindow::savedCameraAddresses_data()
{
    QTest::addColumn<QString>("file");    // the saved file the window reads its cameras from
    QTest::addColumn<QString>("refused"); // the second camera's address, as saved
    QTest::newRow("config.json, leading zero") << "config.json"
                                               << "127.0.0.03";
    QTest::newRow("config.json, two labels before .local") << "config.json"
                                                           << "cam.studio.local";
    QTest::newRow("cameras.json, leading zero and spaces") << "cameras.json"
                                                           << " 127.0.0.03 ";
}

// A saved file with a spaced and a refused camera address: the first connects, the second shows
// its status and sends nothing, and the next save keeps its text as it was.
void TestMainWindow::savedCameraAddresses()
{
    QFETCH(QString, file);
    QFETCH(QString, refused);
    StandinCamera spaced(QStringLiteral("127.0.0.2"));
    StandinCamera misread(QStringLiteral("127.0.0.3")); // where "127.0.0.03" would lead a resolver
    QVERIFY(spaced.listen());
    QVERIFY(misread.listen());
    QDir(dataFolder()).removeRecursively();
    // Runs after the window's block has ended, also when a check fails, so saved cameras do not
    // reach the next row.
    const auto cleanUp = qScopeGuard([] { QDir(dataFolder()).removeRecursively(); });
    const QJsonArray saved{QJsonObject{{"id", "spaced"}, {"name", "Spaced"}, {"ip", " 127.0.0.2"}, {"index", 1}},
                           QJsonObject{{"id", "refused"}, {"name", "Refused"}, {"ip", refused}, {"index", 2}}};
    QJsonObject root{{"cameras", saved}};
    // The version goes into config.json alone; the row for cameras.json is written without it.
    if (file == QLatin1String("config.json"))
        root.insert(QStringLiteral("version"), 2);
    writeFile(dataFolder() + QLatin1Char('/') + file, QJsonDocument(root).toJson());

    {
        MainWindow window(nullptr, false, quietTimings());
        CameraList* list = window.cameras()->cameraList();
        QTRY_COMPARE_WITH_TIMEOUT(list->camera(QStringLiteral("spaced"))->status, int(Connected), 5000);
        QCOMPARE(list->camera(QStringLiteral("spaced"))->ip, QStringLiteral("127.0.0.2"));
        // The refused text stays as it was saved, spaces included, so the operator sees what has
        // to be corrected.
        QCOMPARE(list->camera(QStringLiteral("refused"))->ip, refused);
        QCOMPARE(list->camera(QStringLiteral("refused"))->status, int(InvalidAddress));

        // The Cameras table and the log say why, naming the camera and its text.
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("cameraTable"));
        QStringList chips;
        // The status in column 7 is a widget placed in the cell and not the text of an item, so it
        // is read from the chip inside it.
        for (int row = 0; row < table->rowCount(); ++row)
            chips << table->cellWidget(row, 7)->findChild<InstChip*>()->text();
        QCOMPARE(chips, (QStringList{"CONNECTED", "INVALID ADDRESS"}));
        const QString reason =
            QStringLiteral("Camera \"Refused\": Invalid address \"%1\" - nothing is sent to it until the address "
                           "is corrected")
                .arg(refused);
        // Puts the level in front of the message, so one comparison covers both, and returns every
        // matching entry, so a repeated one shows too.
        const auto shown = [&](const QString& part) {
            QStringList lines;
            for (const LogPanel::Entry& entry : window.log()->shownEntries()) {
                if (entry.message.contains(part))
                    lines << entry.level + QLatin1Char(' ') + entry.message;
            }
            return lines;
        };
        QCOMPARE(shown(QStringLiteral("Refused")), QStringList{QStringLiteral("WARN ") + reason});

        // Picked, and asked to connect again: the status stays, and still nothing is sent (the
        // spaced camera is asked again, as the positive control).
        selectCamera(window, QStringLiteral("refused"));
        QCOMPARE(labelText(window, "connectionLabel"), QStringLiteral("Invalid address — %1").arg(refused));
        // Taken before the refresh. A larger number afterwards proves that the refresh has gone
        // out, and only then does the silence of the other address mean something.
        const int pings = spaced.count("GET", QStringLiteral("system/product"));
        window.cameras()->refreshAll();
        QTRY_VERIFY(spaced.count("GET", QStringLiteral("system/product")) > pings);
        QTRY_COMPARE(list->camera(QStringLiteral("spaced"))->status, int(Connected));
        QCOMPARE(list->camera(QStringLiteral("refused"))->status, int(InvalidAddress));
        // Neither a request nor a WebSocket connection may have reached 127.0.0.3.
        QCOMPARE(misread.requestCount(), 0);
        QCOMPARE(misread.webSocketConnections(), 0);
        QCOMPARE(shown(QStringLiteral("no reply")), QStringList());
        // Still the one warning from the start: asking again does not repeat it.
        QCOMPARE(shown(QStringLiteral("Refused")).size(), 1);

        // One row is enough for the pictures, as the others would overwrite them with the same
        // view under the same names.
        if (QLatin1String(QTest::currentDataTag()) == QLatin1String("config.json, leading zero")) {
            const QString folder = screenshotFolder();
            QVERIFY(!folder.isEmpty());
            // The clicks below change the stored look. A value that is not valid means the key was
            // absent, and then it is removed again instead of being written back.
            const QVariant appearance = QSettings().value(QStringLiteral("app.appearance"));
            window.resize(1200, 800);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            auto* picker = window.findChild<InstAppearanceSelector*>();
            for (const auto& look : {qMakePair(QStringLiteral("light"), QPoint(36, 10)),
                                     qMakePair(QStringLiteral("dark"), QPoint(59, 10))}) {
                QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, look.second);
                QCOMPARE(Inst::tokens().dark, look.first == QLatin1String("dark"));
                QVERIFY(window.grab().save(folder + QStringLiteral("/invalid-address-%1.png").arg(look.first)));
            }
            if (appearance.isValid())
                QSettings().setValue(QStringLiteral("app.appearance"), appearance);
            else
                QSettings().remove(QStringLiteral("app.appearance"));
        }
        window.close();
    }

    // Nothing lost: the refused text is saved as it was read, the spaced one without its space.
    QFile written(dataFolder() + QStringLiteral("/config.json"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QHash<QString, QString> ips;
    // The file read here is config.json also in the row that started from cameras.json, so the
    // cameras must have been carried over by the save.
    for (const QJsonValue& camera : QJsonDocument::fromJson(written.readAll()).object().value("cameras").toArray())
        ips.insert(camera.toObject().value("id").toString(), camera.toObject().value("ip").toString());
    QCOMPARE(ips.value(QStringLiteral("spaced")), QStringLiteral("127.0.0.2"));
    QCOMPARE(ips.value(QStringLiteral("refused")), refused);
}

// The menu item of this text.
static QAction* menuItem(MainWindow& window, const QString& text)
{
    // Searches one level of menus for the exact text, the & included, and gives null when there is
    // none. The callers use the result unchecked, so a renamed item has to be renamed in them as
    // well.
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

void TestMainWindow::exportAndImportReportTheirOutcome()
{
    QTemporaryDir elsewhere;
    MainWindow window(nullptr, true);
    PromptAnswers answers;
    answerThrough(window, answers);
    addCamera(window, QStringLiteral("Exported"), QStringLiteral("127.0.0.69"), 1, Disconnected);
    QAction* save = menuItem(window, QStringLiteral("&Save Config..."));
    QAction* load = menuItem(window, QStringLiteral("&Load Config..."));

    // A cancelled dialog does nothing.
    save->trigger();
    // The answers hold no path yet, which stands for a cancelled dialog. The question is still
    // recorded, so its title, start folder and filter can be checked.
    QCOMPARE(answers.files.size(), 1);
    QCOMPARE(answers.files.first().mode, FileChoice::Save);
    QCOMPARE(answers.files.first().title, QStringLiteral("Save Config"));
    QCOMPARE(answers.files.first().start, QDir::homePath() + QStringLiteral("/Kevra Config.kevra"));
    QCOMPARE(answers.files.first().filter, QStringLiteral("Kevra Config (*.kevra)"));
    QVERIFY(answers.asked.isEmpty());
    QVERIFY(window.statusBar()->currentMessage().isEmpty());

    const QString good = elsewhere.filePath(QStringLiteral("show.kevra"));
    answers.path = good;
    save->trigger();
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Config saved to %1").arg(good));
    QVERIFY(QFile::exists(good));

    window.statusBar()->clearMessage();
    // The folders on the way do not exist, so the file cannot be opened for writing and the save
    // has to fail.
    const QString bad = elsewhere.filePath(QStringLiteral("missing/folder/show.kevra"));
    answers.path = bad;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config: cannot open")));
    save->trigger();
    QCOMPARE(answers.shown(), QStringList{QStringLiteral("Save Error: Failed to save config to %1").arg(bad)});
    QCOMPARE(answers.asked.first().icon, QMessageBox::Warning);
    // The bar was cleared before the attempt, so an empty message shows that a failed save did not
    // claim success.
    QVERIFY(window.statusBar()->currentMessage().isEmpty());

    answers.clear();
    // Emptied so that the entry seen after loading must have come from the file and not from the
    // list as it was.
    window.cameras()->cameraList()->fromJsonArray({});
    answers.path = good;
    load->trigger();
    QCOMPARE(answers.files.first().mode, FileChoice::Open);
    QCOMPARE(answers.files.first().title, QStringLiteral("Load Config"));
    QCOMPARE(answers.files.first().start, QDir::homePath());
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Config loaded from %1").arg(good));
    QCOMPARE(selector(window)->itemText(0), QStringLiteral("[1] Exported  (127.0.0.69) "));

    answers.path = bad;
    // The same missing path now fails on reading. The warning is announced beforehand, as it would
    // otherwise end up in the output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config: cannot load")));
    load->trigger();
    QCOMPARE(answers.shown(), QStringList{QStringLiteral("Load Error: Failed to load config from %1").arg(bad)});
}

// Rows with a pattern are refused, the row without one loads. The patterns are anchored at both
// ends, so the reason has to be the whole text of the detail.
void TestMainWindow::loadConfigRefusesWhatIsNotAConfiguration_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("detail"); // a pattern; empty: the file loads

    // Valid JSON with a text where the list of cameras belongs. It also carries a port that is
    // fine by itself, which shows that a refused file is not applied in part.
    QTest::newRow("JSON that is not a configuration")
        << QByteArray(R"({"version": 2, "cameras": "oops", "settings": {"oscOutPort": 58499}})")
        << R"(^show\.kevra: "cameras" is not an array\nThe running configuration is unchanged\.$)";
    QTest::newRow("not JSON") << QByteArray("Kevra show file\n")
                              << R"(^show\.kevra: does not parse: .+ at offset [0-9]+\nThe running configuration is )"
                                 R"(unchanged\.$)";
    // Positive control: a camera with a value of the wrong type is still a configuration.
    QTest::newRow("a configuration with a bad value")
        << QByteArray(R"({"version": 2, "cameras": [{"id": "id-New", "name": "New", "ip": "127.0.0.73",
                          "index": 1, "mac": 12}], "settings": {"oscOutPort": 58499, "oscOutEnabled": "yes"}})")
        << QString();
}

// Load Config refuses a file that is not a configuration with the reason, and changes nothing.
void TestMainWindow::loadConfigRefusesWhatIsNotAConfiguration()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, detail);
    QTemporaryDir elsewhere;
    MainWindow window(nullptr, true);
    PromptAnswers answers;
    answerThrough(window, answers);
    addCamera(window, QStringLiteral("Kept"), QStringLiteral("127.0.0.72"), 1, Disconnected);
    const QString file = elsewhere.filePath(QStringLiteral("show.kevra"));
    writeFile(file, text);
    answers.path = file;
    auto* outPort = window.findChild<OscMonitor*>()->findChild<QSpinBox*>(QStringLiteral("outboundPort"));
    // Read before the load, so the check after it compares with the real state and not with an
    // assumed default.
    const int portBefore = outPort->value();

    // Announced for the refused rows alone; in the loading row no such warning comes, and one that
    // was announced but missing would fail the test.
    if (!detail.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config: cannot load")));
    menuItem(window, QStringLiteral("&Load Config..."))->trigger();
    if (detail.isEmpty()) {
        QVERIFY(answers.asked.isEmpty());
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Config loaded from %1").arg(file));
        QCOMPARE(selector(window)->itemText(0), QStringLiteral("[1] New  (127.0.0.73) "));
        QCOMPARE(window.oscOutput()->destinationPort(), 58499);
        QCOMPARE(outPort->value(), 58499);
        return;
    }
    QCOMPARE(answers.shown(), QStringList{QStringLiteral("Load Error: Failed to load config from %1").arg(file)});
    QCOMPARE(answers.asked.first().icon, QMessageBox::Warning);
    QVERIFY2(QRegularExpression(detail).match(answers.asked.first().detail).hasMatch(),
             qPrintable(answers.asked.first().detail));
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
    QCOMPARE(selector(window)->count(), 1);
    QCOMPARE(selector(window)->itemText(0), QStringLiteral("[1] Kept  (127.0.0.72) "));
    // The sender and its field on the OSC tab are two places that could drift apart, so both are
    // compared with the port from before.
    QCOMPARE(window.oscOutput()->destinationPort(), portBefore);
    QCOMPARE(outPort->value(), portBefore);
}

void TestMainWindow::listenPortChangeThatDoesNotTakeEffect_data()
{
    QTest::addColumn<bool>("byImport"); // else typed on the OSC tab
    QTest::addColumn<bool>("slowStop"); // else another program holds the new port
    QTest::addColumn<QString>("reason");

    // The reason is the text expected inside the message, so it is set into the longer lines
    // further down.
    QTest::newRow("OSC tab, taken port") << false << false << "Address already in use";
    QTest::newRow("OSC tab, old listener slow to stop") << false << true << "the listener did not stop within 200 ms";
    QTest::newRow("import, taken port") << true << false << "Address already in use";
    QTest::newRow("import, old listener slow to stop") << true << true << "the listener did not stop within 200 ms";
}

// A listen-port change that does not take effect, typed on the OSC tab or brought by an import,
// is told at once in the status bar and on the OSC tab, and input goes on arriving on the old port.
void TestMainWindow::listenPortChangeThatDoesNotTakeEffect()
{
    QFETCH(bool, byImport);
    QFETCH(bool, slowStop);
    QFETCH(QString, reason);
    QDir(dataFolder()).removeRecursively();
    // The window starts on the old port 58460 on the loopback address; the change to 58461 is what
    // will not take effect.
    writeFile(dataFolder() + QStringLiteral("/config.json"),
              R"({"version": 2, "settings": {"oscPort": 58460, "oscListenInterface": "127.0.0.1"}})");
    const auto tidy = qScopeGuard([] {
        QSettings().remove(QStringLiteral("geometry"));
        QDir(dataFolder()).removeRecursively();
    });
    QUdpSocket holder;
    // Takes the new port for itself, so that binding to it fails. DontShareAddress matters: with
    // sharing allowed both could hold the port and the change would go through.
    if (!slowStop)
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 58461, QAbstractSocket::DontShareAddress));
    ListenerHold hold;
    MainWindow window(nullptr, false, quietTimings());
    PromptAnswers answers;
    answerThrough(window, answers);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    OscListener* listener = window.oscInput();
    QTRY_COMPARE_WITH_TIMEOUT(labelText(window, "oscStatus"), QStringLiteral("OSC: in 58460"), 5000);
    // Makes the running listener slow to stop. It is stopped first, so that the shorter wait of
    // 200 ms is set while no thread runs, and then started again. The datagram gives it something
    // to handle, and held() confirms that it is now stuck there.
    if (slowStop) {
        listener->stopListening();
        QVERIFY(listener->wait(5000));
        listener->timing.stopWaitMs = 200;
        QSignalSpy restarted(listener, &OscListener::started);
        listener->start();
        QVERIFY(restarted.wait(5000));
        QUdpSocket peer;
        peer.writeDatagram("abc", QHostAddress(QStringLiteral("127.0.0.1")), 58460);
        QVERIFY(hold.held());
    }
    // On an early return the listener has to be let go before the window is destroyed, since the
    // window would otherwise wait for a thread that cannot end. Declared after the window, the
    // guard runs before the window goes.
    const auto letGo = qScopeGuard([&] { hold.release(); });
    QSignalSpy received(listener, &OscListener::messageReceived);
    auto* tabs = window.findChild<InstTabs*>();
    auto* osc = window.findChild<OscMonitor*>();
    auto* port = osc->findChild<QSpinBox*>(QStringLiteral("listenPort"));
    // The tab has to be in front, as the note checked below is visible only on a page that is
    // shown.
    tabs->tabButton(tabs->stack()->indexOf(osc))->click();
    QVERIFY(osc->isVisible());

    QElapsedTimer clock;
    clock.start();
    const QString refusal =
        QStringLiteral("OSC: port not changed to 58461 (%1) - still listening on 58460").arg(reason);
    if (byImport) {
        QTemporaryDir elsewhere;
        const QString file = elsewhere.filePath(QStringLiteral("show.kevra"));
        writeFile(file, R"({"version": 2, "cameras": [{"id": "id-Imp", "name": "Imported", "ip": "127.0.0.74",
                            "index": 1}], "settings": {"oscPort": 58461, "oscListenInterface": "127.0.0.1"}})");
        answers.path = file;
        menuItem(window, QStringLiteral("&Load Config..."))->trigger();
        // The import as a whole succeeds and its cameras are taken over, so the message tells
        // both: the file was loaded and the port was not changed.
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Config loaded from %1; %2").arg(file, refusal));
        QCOMPARE(selector(window)->itemText(0), QStringLiteral("[1] Imported  (127.0.0.74) "));
    } else {
        // Typed as an operator would: the old number is selected so that the new one replaces it,
        // and Return commits it.
        port->setFocus();
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("58461"));
        QTest::keyClick(port, Qt::Key_Return);
        QCOMPARE(window.statusBar()->currentMessage(), refusal);
    }
    // Well above the 200 ms the change may wait for the listener, but short enough to show that
    // the answer came at once.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(answers.asked.isEmpty());
    QCOMPARE(labelText(window, "oscStatus"), QStringLiteral("OSC: in 58460"));
    auto* note = osc->findChild<QLabel*>(QStringLiteral("inboundNote"));
    QVERIFY(note);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Port not changed to 58461 (%1); still listening on 58460").arg(reason));
    // The field jumps back to the port that is really in use, and so does the configuration, or
    // the next save would store a port that was refused.
    QCOMPARE(port->value(), 58460);
    QCOMPARE(window.configuration()->listenPort, 58460);

    // Created before the hold is released, since the listener may start again straight away and
    // the signal would be missed.
    QSignalSpy restarted(listener, &OscListener::started);
    hold.release();
    // The old listener was already told to stop when the wait ran out. Once let go it ends, and it
    // has to come up again on the old port; in the other rows it was never stopped.
    if (slowStop) {
        QVERIFY(restarted.wait(5000));
        QCOMPARE(restarted.last().at(0).toInt(), 58460);
    }
    // The proof that matters: a real OSC message to the old port still arrives, once, while the
    // note stays.
    QVERIFY(oscsend(58460, {"/still", "i", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/still"));
    QCOMPARE(listener->port(), 58460);
    QVERIFY(note->isVisible());
}

// Every box of the program, the panels' included, is answered through the window's one hook.
void TestMainWindow::boxesGoThroughTheWindow()
{
    MainWindow window(nullptr, true);
    PromptAnswers answers;
    window.prompt = answers.hook();

    menuItem(window, QStringLiteral("About Kevra Control"))->trigger();
    QCOMPARE(answers.asked.size(), 1);
    QCOMPARE(answers.asked.first().title, QStringLiteral("About Kevra Control"));
    QCOMPARE(answers.asked.first().text, MainWindow::aboutText());
    // The About text is HTML made by the program, so it is marked as such; the panel's notice
    // further down is not, since it may repeat what was typed.
    QVERIFY(answers.asked.first().programMarkup);
    QCOMPARE(answers.asked.first().iconPixmap.size(), QSize(64, 64));

    // A panel's notice.
    auto* cameras = window.findChild<CameraPanel*>();
    cameras->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("New"));
    // 300 is more than the 255 an address part can hold, so the panel has to refuse it with a
    // notice.
    cameras->findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("300.1.1.1"));
    cameras->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    QCOMPARE(answers.asked.size(), 2);
    QCOMPARE(answers.asked.last().title, QStringLiteral("Invalid Address"));
    QVERIFY(!answers.asked.last().programMarkup);

    // Every panel that asks reaches the same hook; a real box that shows instead is closed at
    // once, so a panel left out fails here instead of waiting for a person.
    QTimer closer;
    // A real modal box runs its own event loop, in which this timer still fires, so the box is
    // closed within about 50 ms.
    closer.setInterval(50);
    connect(&closer, &QTimer::timeout, this, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start();
    // The hooks are read from the panels after the window's was set, so a panel that did not pick
    // it up shows here under its name.
    const QList<std::pair<const char*, PromptHook>> panels{
        {"cameras", cameras->prompt},
        {"video", window.findChild<VideoPanel*>()->prompt},
        {"presets", window.findChild<PresetPanel*>()->prompt},
        {"midi", window.findChild<MidiPanel*>()->prompt},
    };
    for (const auto& [name, hook] : panels) {
        answers.clear();
        // Two things are checked: the answer that comes back, and that the question was recorded.
        // A real box closed by the timer could give the same answer but would leave no record.
        QCOMPARE(hook(Prompt::question(QString::fromLatin1(name), QStringLiteral("?"))), QMessageBox::No);
        QCOMPARE(answers.shown(), QStringList{QString::fromLatin1(name) + QStringLiteral(": ?")});
    }
}

void TestMainWindow::closeSavesConfigurationAndPlacement()
{
    QDir(dataFolder()).removeRecursively();
    // Removed so that the check at the end finds a placement saved by this window and not an older
    // one.
    QSettings().remove(QStringLiteral("geometry"));
    {
        MainWindow window(nullptr, false, quietTimings());
        addCamera(window, QStringLiteral("Saved"), QStringLiteral("127.0.0.68"), 4, Disconnected);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Closing is what saves: the file and the three settings read below have to be there
        // afterwards.
        window.close();
    }
    QFile saved(dataFolder() + QStringLiteral("/config.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(saved.readAll()).object();
    QCOMPARE(root.value(QLatin1String("cameras")).toArray().first().toObject().value(QLatin1String("name")).toString(),
             QStringLiteral("Saved"));
    QVERIFY(QSettings().contains(QStringLiteral("geometry")));
    QVERIFY(QSettings().contains(QStringLiteral("windowState")));
    QVERIFY(QSettings().contains(QStringLiteral("lastCameraId")));
    QSettings().remove(QStringLiteral("geometry"));
    QDir(dataFolder()).removeRecursively();
}

void TestMainWindow::autosaveKeepsUnusableDeskEntries()
{
    QDir(dataFolder()).removeRecursively();
    // Entries a newer program or a hand wrote: a parameter and a trigger type this one does
    // not know, between usable ones.
    const QJsonObject midi = QJsonDocument::fromJson(R"({
        "mappings": [
            {"channel": 0, "cc": 1, "cameraId": "", "parameter": "lens/iris:normalised", "min": 0, "max": 1,
             "scale": "linear"},
            {"channel": 0, "cc": 2, "cameraId": "", "parameter": "video/futureKnob:value", "min": 0, "max": 1,
             "scale": "s-curve"}],
        "triggers": [
            {"type": "osc_cue", "channel": 3, "noteOrPgm": 12, "action": "preset/recall",
             "argument": "Wide.cset", "cameraId": ""}]})")
                                 .object();
    // Parsing and writing again gives the text one fixed form. savedMidi() does the same to what
    // it reads, so the two can be compared as text, whatever spacing or key order the file has.
    const QByteArray midiText = QJsonDocument(midi).toJson();
    QJsonObject root{{"version", 2},
                     {"midi", midi},
                     {"settings", QJsonObject{{"oscPort", 58641}, {"oscListenInterface", "127.0.0.1"}}}};
    const QString path = dataFolder() + QStringLiteral("/config.json");
    writeFile(path, QJsonDocument(root).toJson());
    // Gives an empty text when the file cannot be opened, which differs from the expected text and
    // so fails the comparison.
    auto savedMidi = [](const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return QJsonDocument(QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String("midi")).toObject())
            .toJson();
    };
    // Zero for a file that is missing or unreadable, so it can be polled while the file is being
    // replaced.
    auto savedPort = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll())
                                                 .object()
                                                 .value(QLatin1String("settings"))
                                                 .toObject()
                                                 .value(QLatin1String("oscPort"))
                                                 .toInt()
                                           : 0;
    };

    MainWindow::Timings timings = quietTimings();
    timings.autosaveMs = 100;
    // Exactly two warnings are expected, one for the mapping and one for the trigger that cannot
    // be used. They are announced first; the last line then turns any further one that starts with
    // "MIDI:" into a failure, also one that a later autosave would repeat.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^MIDI: CC mapping 1 .*kept in the file")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^MIDI: trigger 0 .*kept in the file")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^MIDI:")));
    {
        MainWindow window(nullptr, false, timings);
        // Of two mappings one is usable, and the only trigger is not. The counts show that the odd
        // entries are not in use, while the file must still hold them.
        QCOMPARE(window.midiMappings()->count(), 1);
        QCOMPARE(window.midiMappings()->triggerCount(), 0);

        // The timer saves a change on its own: the entries stay, in the file and its copy.
        window.configuration()->listenPort = 58642;
        QTRY_COMPARE_WITH_TIMEOUT(savedPort(path), 58642, 5000);
        QCOMPARE(savedMidi(path), midiText);
        // The copy has to catch up with the new port as well, so it is waited for separately.
        QTRY_COMPARE_WITH_TIMEOUT(savedPort(path + QStringLiteral(".bak")), 58642, 5000);
        QCOMPARE(savedMidi(path + QStringLiteral(".bak")), midiText);
        window.close();
    }
    // Closing saves once more, and that save must not drop the entries either.
    QCOMPARE(savedMidi(path), midiText);
    QCOMPARE(savedMidi(path + QStringLiteral(".bak")), midiText);
    QDir(dataFolder()).removeRecursively();
}

// As large as the screen's free area allows, but never below the minimum size.
void TestMainWindow::firstSizeFitsTheScreen()
{
    MainWindow window(nullptr, true);
    const QSize available = window.screen()->availableGeometry().size();
    // The order matters: first cut to the screen, then raised to the minimum. With 1920 x 1000
    // free the result is 1200 x 1000; on a screen narrower than the minimum the minimum wins, even
    // if the window then sticks out.
    const QSize first = QSize(1200, 1100).boundedTo(available).expandedTo(window.minimumSize());
    QCOMPARE(window.size(), first);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Compared again after showing, because the window system or the layout could still have
    // changed the size.
    QCOMPARE(window.size(), first);
    QVERIFY(window.height() <= std::max(available.height(), window.minimumHeight()));
}

// Made as small as it goes, the window still shows every tab caption, the camera selector inside
// its frame, the connection line and the status bar's texts whole, in both looks.
void TestMainWindow::minimumSizeShowsEveryCaptionWhole()
{
    const QString folder = screenshotFolder();
    QVERIFY(!folder.isEmpty());
    for (const bool dark : {true, false}) {
        // Set before the window is built, so the window starts in this look.
        Inst::setAppearance(dark ? Inst::Dark : Inst::Light);
        MainWindow window(nullptr, true);
        addCamera(window, QStringLiteral("Stage Left Wide"), QStringLiteral("192.168.100.111"), 12, Connected,
                  QStringLiteral("Blackmagic URSA Broadcast G2"), QStringLiteral("8.6.1"));
        // The longest texts the labels carry in use.
        const QList<QPair<const char*, QString>> texts{{"oscStatus", QStringLiteral("OSC: in 58000")},
                                                       {"camerasStatus", QStringLiteral("Cameras: 12/12 connected")},
                                                       {"midiStatus", QStringLiteral("MIDI: Midi Through Port-0")},
                                                       {"switcherStatus", QStringLiteral("SW: off")},
                                                       {"rateStatus", QStringLiteral("1200 msg/s")}};
        // Written straight into the labels, so the longest texts are there without the cameras,
        // ports and messages that would cause them.
        for (const auto& text : texts)
            window.findChild<QLabel*>(QLatin1String(text.first))->setText(text.second);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Far below what the window allows, so Qt stops at the minimum size, which is the size to
        // be checked.
        window.resize(1, 1);
        QTRY_COMPARE(window.size(), window.minimumSize());

        // Faults are collected and not reported one by one, so a single run names every text that
        // is cut.
        QStringList cut;
        // Shown at its full width (unless it elides its own text), and inside what holds it.
        const auto whole = [&cut](const QWidget* widget, const QString& what, const QWidget* within,
                                  bool elides = false) {
            const QRect shown(widget->mapTo(within, QPoint(0, 0)), widget->size());
            // Two ways to be cut: narrower than the widget asks for, or sticking out of what holds
            // it. A widget that shortens its own text is checked for the second alone.
            if ((!elides && widget->width() < widget->sizeHint().width()) || !within->rect().contains(shown))
                cut << QStringLiteral("%1 (%2 wide of %3, at %4,%5 in %6 x %7)")
                           .arg(what)
                           .arg(widget->width())
                           .arg(widget->sizeHint().width())
                           .arg(shown.x())
                           .arg(shown.y())
                           .arg(within->width())
                           .arg(within->height());
        };
        auto* tabs = window.findChild<InstTabs*>();
        for (int i = 0; tabs->tabButton(i); ++i)
            whole(tabs->tabButton(i), tabs->tabButton(i)->text(), &window);
        QComboBox* camera = selector(window);
        whole(camera, QStringLiteral("camera selector"), camera->parentWidget(), true);
        whole(window.findChild<QLabel*>(QStringLiteral("connectionLabel")), QStringLiteral("connection line"), &window);
        for (const auto& text : texts)
            whole(window.findChild<QLabel*>(QLatin1String(text.first)), text.second, window.statusBar());

        const QString path = folder
                             + (dark ? QStringLiteral("/mainwindow-minimum-dark.png")
                                     : QStringLiteral("/mainwindow-minimum-light.png"));
        // Saved before the collected faults are checked, so there is a picture to look at when the
        // test fails.
        QVERIFY(window.grab().save(path));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        // A floor for the minimum itself, 1020 by 560.
        QVERIFY2(window.width() >= 1020 && window.height() >= 560,
                 qPrintable(QStringLiteral("%1 x %2").arg(window.width()).arg(window.height())));

        // A status text that grows while the window is at its minimum widens the window.
        auto* midi = window.findChild<QLabel*>(QStringLiteral("midiStatus"));
        const int before = window.width();
        // A longer text asks for more room. The window stands at its minimum, so it has to grow
        // with that minimum instead of cutting the text.
        midi->setText(QStringLiteral("MIDI: USB MIDI Interface MIDI 1 20:0 (Lighting Desk)"));
        QTRY_VERIFY(window.width() > before);
        QTRY_COMPARE(window.size(), window.minimumSize());
        whole(midi, midi->text(), window.statusBar());
        // The rate stands at the other end of the bar and would be the one pushed out.
        whole(window.findChild<QLabel*>(QStringLiteral("rateStatus")), QStringLiteral("rate"), window.statusBar());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
    Inst::setAppearance(Inst::Dark);
    Inst::setDark(true);
}

void TestMainWindow::midiAndOscTabsFollowTheConfiguration()
{
    {
        MainWindow window(nullptr, true);
        auto* tabs = window.findChild<InstTabs*>();
        QStringList captions;
        for (int i = 0; i < tabs->stack()->count(); ++i)
            captions << tabs->tabButton(i)->text();
        // The three tabs have to follow one another directly. The first condition is needed
        // because a missing caption gives -1, and -1 + 1 would match a tab at position 0.
        QVERIFY2(captions.indexOf(QLatin1String("MIDI")) >= 0
                     && captions.indexOf(QLatin1String("MIDI")) + 1 == captions.indexOf(QLatin1String("OSC"))
                     && captions.indexOf(QLatin1String("OSC")) + 1 == captions.indexOf(QLatin1String("LOG")),
                 qPrintable(captions.join(QLatin1Char(' '))));

        // The configuration chooses and saves the MIDI port through the panel.
        const auto desk = std::make_shared<ScriptedDesk>();
        desk->setPorts({"Desk A 20:0", "Desk B 24:0"});
        // Has to be set before the refresh, which then lists the two scripted ports instead of
        // those of the machine.
        window.midiInput()->setInputFactory(ScriptedDesk::factory(desk));
        auto* midi = window.findChild<MidiPanel*>();
        midi->findChild<QPushButton*>(QStringLiteral("refreshButton"))->click();
        QSignalSpy opened(window.midiInput(), &MidiListener::portOpened);
        // The numbers at the end differ from the listed "Desk B 24:0", as they can after
        // replugging. The port is still found by its name, and what is saved is the name it has
        // now.
        window.configuration()->selectMidiPortByName(QStringLiteral("Desk B 20:0"));
        QVERIFY(opened.wait(5000));
        const QJsonObject settings =
            window.configuration()->buildRoot(true).value(QLatin1String("settings")).toObject();
        QCOMPARE(settings.value(QLatin1String("midiPortName")).toString(), QStringLiteral("Desk B 24:0"));

        // An import shows its OSC settings in the OSC tab.
        QTemporaryDir elsewhere;
        const QString file = elsewhere.filePath(QStringLiteral("show.kevra"));
        writeFile(file, R"({"version": 2, "settings": {"oscPort": 58420, "oscOutIp": "127.0.0.8",
                                                        "oscOutPort": 58421, "oscSendInterface": "127.0.0.1"}})");
        QVERIFY(window.loadConfigFromFile(file));
        auto* osc = window.findChild<OscMonitor*>();
        QCOMPARE(osc->findChild<QSpinBox*>(QStringLiteral("listenPort"))->value(), 58420);
        QCOMPARE(osc->findChild<QLineEdit*>(QStringLiteral("destinationIp"))->text(), QStringLiteral("127.0.0.8"));
        QCOMPARE(osc->findChild<QSpinBox*>(QStringLiteral("outboundPort"))->value(), 58421);
        QCOMPARE(osc->findChild<QComboBox*>(QStringLiteral("outboundInterface"))->currentData().toString(),
                 QStringLiteral("127.0.0.1"));
        // Offline the import fills the fields but opens no port.
        QVERIFY(!window.oscInput()->isRunning());
        // Closed and waited for, so the MIDI thread has ended before the window is destroyed.
        window.midiInput()->closePort();
        QVERIFY(window.midiInput()->wait(5000));
    }

    // At start the OSC tab shows what was loaded; its port change is what the next save keeps,
    // and a saved MIDI port that is not plugged in stays saved.
    QDir(dataFolder()).removeRecursively();
    writeFile(dataFolder() + QStringLiteral("/config.json"),
              R"({"version": 2, "settings": {"oscPort": 58440, "oscListenInterface": "127.0.0.1",
                  "oscOutIp": "127.0.0.8", "oscOutPort": 58441, "midiPortName": "Absent Desk:out"}})");
    {
        MainWindow window(nullptr, false, quietTimings());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* osc = window.findChild<OscMonitor*>();
        auto* port = osc->findChild<QSpinBox*>(QStringLiteral("listenPort"));
        QCOMPARE(port->value(), 58440);
        QCOMPARE(osc->findChild<QComboBox*>(QStringLiteral("inboundInterface"))->currentData().toString(),
                 QStringLiteral("127.0.0.1"));
        QCOMPARE(osc->findChild<QLineEdit*>(QStringLiteral("destinationIp"))->text(), QStringLiteral("127.0.0.8"));
        QCOMPARE(window.oscInput()->port(), 58440);

        QSignalSpy started(window.oscInput(), &OscListener::started);
        // Setting the value alone is not a finished entry; the signal that follows stands for
        // Return or leaving the field and is what applies the port.
        port->setValue(58442);
        Q_EMIT port->editingFinished();
        QVERIFY(started.wait(5000));
        QCOMPARE(started.last().at(0).toInt(), 58442);
        QCOMPARE(window.configuration()->listenPort, 58442);
        window.close();
    }
    QFile saved(dataFolder() + QStringLiteral("/config.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject settings =
        QJsonDocument::fromJson(saved.readAll()).object().value(QLatin1String("settings")).toObject();
    QCOMPARE(settings.value(QLatin1String("oscPort")).toInt(), 58442);
    QCOMPARE(settings.value(QLatin1String("oscListenInterface")).toString(), QStringLiteral("127.0.0.1"));
    // The desk was never plugged in during this run, yet its name has to survive the save.
    QCOMPARE(settings.value(QLatin1String("midiPortName")).toString(), QStringLiteral("Absent Desk:out"));
    QSettings().remove(QStringLiteral("geometry"));
    QDir(dataFolder()).removeRecursively();
}

void TestMainWindow::midiPortChoiceSurvivesRestarts()
{
    QDir(dataFolder()).removeRecursively();
    const QString config = dataFolder() + QStringLiteral("/config.json");
    const auto desk = std::make_shared<ScriptedDesk>();
    desk->setPorts({"Desk A 20:0", "Desk B 24:0"});
    // Puts the saved port and name into one text, such as "1 [Desk B 24:0]". A missing entry reads
    // -2, so it differs from the -1 that is saved when no port is chosen.
    const auto saved = [&config] {
        QFile file(config);
        const QJsonObject settings =
            file.open(QIODevice::ReadOnly)
                ? QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("settings")).toObject()
                : QJsonObject();
        return QStringLiteral("%1 [%2]")
            .arg(settings.value(QLatin1String("midiPort")).toInt(-2))
            .arg(settings.value(QLatin1String("midiPortName")).toString());
    };
    // Writes a configuration that holds one MIDI choice, with the listening side kept on the
    // loopback address.
    const auto seed = [&config](int port, const char* name) {
        writeFile(config, QStringLiteral(R"({"version": 2, "settings": {"oscPort": 58460,
                                              "oscListenInterface": "127.0.0.1", "midiPort": %1,
                                              "midiPortName": "%2"}})")
                              .arg(port)
                              .arg(QLatin1String(name))
                              .toUtf8());
    };
    const auto cleanUp = qScopeGuard([] {
        QSettings().remove(QStringLiteral("geometry"));
        QDir(dataFolder()).removeRecursively();
    });

    // The saved port opens at start; "(None)" closes it, the status bar says so, and no port is saved.
    seed(1, "Desk B 24:0");
    {
        MainWindow window(nullptr, false, quietTimings(), ScriptedDesk::factory(desk));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: Desk B 24:0"));
        // The desk is shared by all windows of this test, so its record of opened ports grows from
        // block to block.
        QCOMPARE(desk->openCalls(), QStringList{"Desk B 24:0"});
        auto* ports = window.findChild<MidiPanel*>()->findChild<QComboBox*>(QStringLiteral("portCombo"));
        choose(ports, 0);
        // The thread behind the port has to end before the label is read.
        QVERIFY(window.midiInput()->wait(5000));
        QTRY_COMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: —"));
        window.close();
    }
    QCOMPARE(saved(), QStringLiteral("-1 []"));

    // The next start opens none.
    {
        MainWindow window(nullptr, false, quietTimings(), ScriptedDesk::factory(desk));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.midiInput()->isRunning());
        QCOMPARE(window.findChild<MidiPanel*>()->findChild<QComboBox*>(QStringLiteral("portCombo"))->currentIndex(), 0);
        window.close();
    }
    // Unchanged since the first window, so the second start has opened nothing.
    QCOMPARE(desk->openCalls(), QStringList{"Desk B 24:0"});
    QCOMPARE(saved(), QStringLiteral("-1 []"));

    // A saved port that is not plugged in stays the choice while the list shows "(None)", until
    // "(None)" is picked; plugged in later, it is not opened.
    seed(-1, "Desk C 28:0");
    {
        MainWindow window(nullptr, false, quietTimings(), ScriptedDesk::factory(desk));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* panel = window.findChild<MidiPanel*>();
        auto* ports = panel->findChild<QComboBox*>(QStringLiteral("portCombo"));
        QCOMPARE(ports->currentIndex(), 0);
        // The list shows "(None)" for lack of a matching entry, but the panel still remembers the
        // saved name.
        QCOMPARE(panel->currentPortName(), QStringLiteral("Desk C 28:0"));
        // The list is already at this entry, so its index does not change; the choice is told by
        // the signal alone and has to clear the remembered name.
        choose(ports, 0);
        QCOMPARE(panel->currentPortName(), QString());
        window.close();
    }
    QCOMPARE(saved(), QStringLiteral("-1 []"));

    // A port the panel closes because it vanished shows as closed in the status bar.
    seed(1, "Desk B 24:0");
    {
        MainWindow window(nullptr, false, quietTimings(), ScriptedDesk::factory(desk));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: Desk B 24:0"));
        // The open port vanishes from the list. The refresh notices that, and the panel closes it
        // without the operator having chosen so.
        desk->setPorts({"Desk A 20:0"});
        window.findChild<MidiPanel*>()->findChild<QPushButton*>(QStringLiteral("refreshButton"))->click();
        QVERIFY(window.midiInput()->wait(5000));
        QTRY_COMPARE(labelText(window, "midiStatus"), QStringLiteral("MIDI: —"));
        window.close();
    }
    // Opened by the first and by the last window; the two in between added nothing.
    QCOMPARE(desk->openCalls(), (QStringList{"Desk B 24:0", "Desk B 24:0"}));
}

void TestMainWindow::screenshotsInBothLooks()
{
    const QString folder = screenshotFolder();
    QVERIFY(!folder.isEmpty());
    // Each look gets a window of its own, built after the look was set and filled with the same
    // content, so the two pictures differ in colour alone.
    for (const bool dark : {true, false}) {
        Inst::setAppearance(dark ? Inst::Dark : Inst::Light);
        MainWindow window(nullptr, true);
        window.resize(1200, 800);
        const QString a = addCamera(window, QStringLiteral("Stage Left"), QStringLiteral("10.0.0.11"), 1, Connected,
                                    QStringLiteral("Studio Camera 4K Pro"), QStringLiteral("8.6"));
        addCamera(window, QStringLiteral("Stage Right"), QStringLiteral("10.0.0.12"), 2, Error);
        // Makes the warning chip show in the picture too, next to log lines of three different
        // levels.
        window.cameras()->cameraList()->state(a)->colorBars = true;
        Q_EMIT window.cameras()->cameraStateUpdated(a);
        window.log()->logInfo(QStringLiteral("Live updates (10.0.0.11): following 42 of 42 settings."));
        window.log()->logWarning(
            QStringLiteral("GET 10.0.0.12/system/product: no reply, timed out (further failures not logged)"));
        window.log()->logError(QStringLiteral("[Stage Right] Connection refused"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(Inst::tokens().dark, dark);
        const QString path = folder
                             + (dark ? QStringLiteral("/mainwindow-dark.png")
                                     : QStringLiteral("/mainwindow-light.png"));
        QVERIFY(window.grab().save(path));
    }
    Inst::setAppearance(Inst::Dark);
    Inst::setDark(true);
}

// The order is what keeps the user's own files out of it: the variables must be set before the
// application, QSettings or QStandardPaths first look at them. The temporary folder is declared
// before the application, so it is removed after the application has gone. The exit code is the
// number of failed tests.
int main(int argc, char* argv[])
{
    // Nothing may reach the real home folder: every per-user location points into one
    // temporary folder, which the first test checks stays empty.
    QTemporaryDir folder;
    home = &folder;
    qputenv("HOME", folder.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_STATE_HOME", (folder.path() + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_CACHE_HOME", (folder.path() + QStringLiteral("/.cache")).toUtf8());
    QApplication app(argc, argv);
    setUpApplication();
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
