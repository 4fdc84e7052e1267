// The MIDI tab with a scripted desk behind the listener's input seam: the listener thread, the
// mapping, the bridge and the panel's widgets are the real ones.

#include "app/panels/midipanel.h"
#include "app/startup.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "control/midi/midibridge.h"
#include "control/midi/midilistener.h"
#include "control/midi/midimapping.h"
#include "instrument/inst.h"
#include "instrument/instindicators.h"
#include "instrument/instinputs.h"
#include "tests/app/promptanswers.h"
#include "tests/support/midiroad.h"
#include "tests/support/screenshots.h"
#include "tests/support/scripteddesk.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// One panel with everything it works with, as the main window wires it.
struct Rig {
    // The input factory handed to the listener is built from this same desk, so a test can script
    // failures, change the port list or send bytes through it while the listener uses it on its
    // own thread.
    std::shared_ptr<ScriptedDesk> desk = std::make_shared<ScriptedDesk>();
    CameraManager manager;
    MidiMapping mapping;
    MidiListener listener;
    // The bridge is built from the addresses of the manager and the mapping, so both have to be
    // declared above it: members are constructed in declaration order and destroyed in reverse.
    MidiBridge bridge{&manager, &mapping};
    std::unique_ptr<MidiPanel> panel;
    // Declared after the panel, so it would be destroyed before it, while the panel still holds
    // the hook made from it. The destructor drops the panel by hand first, which keeps that order
    // harmless.
    PromptAnswers prompts;

    // With false the listener keeps its default input and talks to whatever MIDI system the
    // machine has; withoutMidiSystem uses this for its second row.
    explicit Rig(bool scripted = true)
    {
        manager.setOffline(true);
        if (scripted)
            listener.setInputFactory(ScriptedDesk::factory(desk));
        // Done before any panel exists. Qt runs slots in the order they were connected, so
        // connections made here on the listener come ahead of those the panel makes later.
        wireToBridge(listener, bridge);
    }
    ~Rig()
    {
        // The order matters. The panel holds plain pointers to the listener, mapping, bridge and
        // manager, so it goes first. Then the port is closed and the thread is joined, because a
        // QThread that is destroyed while it still runs ends the program.
        panel.reset();
        listener.closePort();
        listener.wait();
    }
    // Kept apart from the constructor so that a test can first script the desk and add cameras,
    // mappings and triggers. What is added beforehand is there when the tables are first built;
    // what comes later tests the rebuild.
    void makePanel()
    {
        panel = std::make_unique<MidiPanel>(&listener, &mapping, &bridge, &manager);
        // Warnings go to the recorder instead of a message box, which would wait for a click and
        // hold up the test. The tests then read them through shown() and asked.
        panel->prompt = prompts.hook();
        panel->resize(1180, 900);
        panel->show();
    }

    // Returns the id under which rows refer to the camera. For example ("Alpha", 1) gives the id
    // "cam-alpha" and the address 127.0.0.41. The index also sets the camera's place in the combo
    // boxes, so it decides which item number a test has to pick.
    QString addCamera(const QString& name, int index, const QStringList& presets = {})
    {
        Camera camera;
        camera.id = QStringLiteral("cam-%1").arg(name.toLower());
        camera.name = name;
        camera.ip = QStringLiteral("127.0.0.%1").arg(40 + index);
        camera.index = index;
        manager.cameraList()->addCamera(camera);
        if (!presets.isEmpty()) {
            // The camera has to be in the list before its state can be looked up by id. The
            // presets are assigned straight into that state, so the signal that tells the panel
            // about them is emitted by hand.
            manager.cameraList()->state(camera.id)->presets = presets;
            Q_EMIT manager.cameraStateUpdated(camera.id);
        }
        return camera.id;
    }

    // Gives null when the panel has no child with this type and object name. The accessors below
    // use the result directly, so the names here and the object names set in the panel have to
    // change together.
    template <typename T>
    T* find(const char* name) const
    {
        return panel->findChild<T*>(QString::fromLatin1(name));
    }
    QComboBox* ports() const { return find<QComboBox>("portCombo"); }
    QString status() const { return find<QLabel>("statusLabel")->text(); }
    QTableWidget* cc() const { return find<QTableWidget>("ccTable"); }
    QTableWidget* triggers() const { return find<QTableWidget>("triggerTable"); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QColor dot() const { return find<InstDot>("activityDot")->color(); }

    // Chooses a port and waits until the listener reports it open.
    bool openPort(int item)
    {
        // The spy is connected before the choice, so the signal cannot slip by. The item counts
        // "(None)" as 0, which makes openPort(2) choose "Desk B" in the default list. Passing the
        // item already current would time out, since the combo box then reports no change.
        QSignalSpy opened(&listener, &MidiListener::portOpened);
        ports()->setCurrentIndex(item);
        return opened.wait(5000);
    }
};

template <typename T>
T* cell(QTableWidget* table, int row, int column)
{
    // Null when the cell has no widget or one of another type. A rebuild replaces the editors, so
    // a pointer taken from here is good until the next rebuild and has to be fetched again after
    // it.
    return qobject_cast<T*>(table->cellWidget(row, column));
}

QPushButton* rowButton(QTableWidget* table, int row)
{
    // The widget in column 0 is a container around the button, which is why the button is searched
    // for among its children and not taken with cell().
    return table->cellWidget(row, 0)->findChild<QPushButton*>();
}

// Types into a cell's line edit and presses Return, as the operator does.
void type(QTableWidget* table, int row, int column, const QString& text)
{
    QLineEdit* edit = cell<QLineEdit>(table, row, column);
    // A failed check here returns from this helper alone; the calling test carries on with the
    // failure recorded.
    QVERIFY(edit);
    // Setting the text from code does not emit editingFinished, so nothing is committed yet. The
    // Return key on the next line does that.
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Lets every event already posted run, then returns: what is still to come was posted later.
void settle()
{
    bool done = false;
    // A zero timer fires once the event loop gets round to it, after the events already waiting.
    // Events posted by those events may run later still, so a test that must see them calls
    // settle() twice.
    QTimer::singleShot(0, [&done] { done = true; });
    QTRY_VERIFY(done);
}

QStringList items(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The channel is counted from 0 as stored, while the table shows it from 1: mapEntry(4, 20)
// appears as channel 5, CC 20. An empty camera id means every camera and is shown as "All".
MidiMapEntry mapEntry(int channel, int cc, const QString& cameraId = QString())
{
    return {channel, cc, cameraId, QStringLiteral("lens/iris:normalised"), 0, 1, MidiMapEntry::Linear};
}

// For notes and program changes the channel is stored from 0 and shown one higher. For an MSC GO
// the same field holds the device ID and is shown as it is. In either case -1 stands for a field
// left empty.
MidiTriggerEntry triggerEntry(MidiTriggerEntry::Type type, int channel, int number, const QString& cue = QString(),
                              const QString& argument = QString(), const QString& cameraId = QString())
{
    return {type, channel, number, cue, QStringLiteral("preset/recall"), argument, cameraId};
}

} // namespace

class TestMidiPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The look is shared by the whole process. A test that switches to the light look may leave
    // early on a failed check, so the dark look is set again before each test.
    void init() { Inst::setDark(true); }

    void portListAndChoice();
    void portErrorKeepsTheChoice();
    void withoutMidiSystem_data();
    void withoutMidiSystem();
    void refreshKeepsTheOpenPort();
    void refreshDropsAVanishedPort();
    void refreshReopensAPortPluggedInAgain();
    void savedNameReopensThePort_data();
    void savedNameReopensThePort();
    void activityDotFlashes();
    void ccLearnFillsTheRow();
    void learnWithoutRowsStaysOff();
    void ccChannelsAndNumbers_data();
    void ccChannelsAndNumbers();
    void ccEditorsWriteTheRow();
    void returnThenLeavingWritesTwice();
    void addAndRemoveRows();
    void addTakesAnUnusedCcNumber_data();
    void addTakesAnUnusedCcNumber();
    void cameraColumnIsKeyedById();
    void removedCameraKeepsItsId();
    void triggerCells_data();
    void triggerCells();
    void triggerLearn_data();
    void triggerLearn();
    void newTriggerRow();
    void presetColumn();
    void firedTriggerFlashes();
    void rebuildFromInsideACellSignal();
    void deferredEditOfARebuiltTable();
    void screenshotsInBothLooks();
};

// Item 0 is "(None)", so the desk's ports start at 1. The open calls recorded by the desk tell a
// real opening from a mere change of the combo box.
void TestMidiPanel::portListAndChoice()
{
    Rig rig;
    rig.makePanel();
    QCOMPARE(items(rig.ports()), (QStringList{"(None)", "Desk A", "Desk B", "Desk C"}));
    QCOMPARE(rig.ports()->currentIndex(), 0);
    QCOMPARE(rig.status(), QStringLiteral("No device selected"));
    QCOMPARE(rig.panel->currentPortName(), QString());

    QVERIFY(rig.openPort(2));
    QCOMPARE(rig.desk->openCalls(), QStringList{"Desk B"});
    QCOMPARE(rig.status(), QStringLiteral("Connected: Desk B"));
    QCOMPARE(rig.panel->currentPortName(), QStringLiteral("Desk B"));

    // Choosing the port again, by name, opens nothing more.
    rig.panel->selectPortByName(QStringLiteral("Desk B"));
    // An empty name and a name that is not listed both leave the choice and the open port as they
    // are. Had either closed or reopened the port, the checks after settle() would show it.
    rig.panel->selectPortByName(QString());
    rig.panel->selectPortByName(QStringLiteral("Desk Z"));
    settle();
    QCOMPARE(rig.desk->openCalls(), QStringList{"Desk B"});
    QCOMPARE(rig.ports()->currentIndex(), 2);
    QCOMPARE(rig.panel->currentPortName(), QStringLiteral("Desk B"));

    rig.ports()->setCurrentIndex(0);
    // Choosing "(None)" ends the listener's thread; wait() returns true once it has finished, and
    // false if it is still running after five seconds.
    QVERIFY(rig.listener.wait(5000));
    QCOMPARE(rig.status(), QStringLiteral("No device selected"));
    QCOMPARE(rig.panel->currentPortName(), QString());
}

void TestMidiPanel::portErrorKeepsTheChoice()
{
    Rig rig;
    // Creating the input and listing the ports still work, so the panel fills its combo box as
    // usual and the failure comes when the chosen port is opened.
    rig.desk->failAt = QStringLiteral("open");
    rig.makePanel();
    QSignalSpy failed(&rig.listener, &MidiListener::portError);
    rig.ports()->setCurrentIndex(1);
    QVERIFY(failed.wait(5000));
    QCOMPARE(rig.status(), QStringLiteral("Error: scripted failure at open"));
    // A failed opening does not fall back to "(None)". The port stays chosen and its name stays
    // the one to save.
    QCOMPARE(rig.ports()->currentIndex(), 1);
    QCOMPARE(rig.panel->currentPortName(), QStringLiteral("Desk A"));
}

void TestMidiPanel::withoutMidiSystem_data()
{
    QTest::addColumn<bool>("scripted");
    QTest::newRow("no sequencer") << true;
    QTest::newRow("this machine's MIDI system") << false;
}

void TestMidiPanel::withoutMidiSystem()
{
    QFETCH(bool, scripted);
    Rig rig(scripted);
    if (scripted) {
        // This fails earlier than "open" does: the input itself cannot be created, so there is no
        // list of ports to show and the reason has to come from listing them.
        rig.desk->failAt = QStringLiteral("create");
    } else {
        QString reason;
        // The row needs a machine where listing fails with a reason. Ports in the list, or an
        // empty list without a reason, mean that the MIDI system works and there is nothing to
        // test.
        if (!rig.listener.portNames(&reason).isEmpty() || reason.isEmpty())
            QSKIP("this machine has a MIDI system");
    }
    rig.makePanel();
    QCOMPARE(items(rig.ports()), QStringList{"(None)"});
    // The prefix "Error: " is 7 characters long, so a size above 8 asks for at least two
    // characters of reason after it. The real system's wording is not known here, so no more than
    // that is checked for both rows.
    QVERIFY2(rig.status().startsWith(QStringLiteral("Error: ")) && rig.status().size() > 8, qPrintable(rig.status()));
    if (scripted)
        QCOMPARE(rig.status(),
                 QStringLiteral("Error: MidiInAlsa::initialize: error creating ALSA sequencer client object."));

    // Refreshing while the failure lasts must leave the single "(None)" item and not add a second
    // one.
    rig.button("refreshButton")->click();
    QCOMPARE(items(rig.ports()), QStringList{"(None)"});
    if (!scripted)
        return;
    // The system comes back: its ports are listed and the reason goes.
    rig.desk->failAt.clear();
    rig.button("refreshButton")->click();
    QCOMPARE(items(rig.ports()), (QStringList{"(None)", "Desk A", "Desk B", "Desk C"}));
    QCOMPARE(rig.status(), QStringLiteral("No device selected"));
}

void TestMidiPanel::refreshKeepsTheOpenPort()
{
    Rig rig;
    rig.makePanel();
    QVERIFY(rig.openPort(3));
    QCOMPARE(rig.panel->currentPortName(), QStringLiteral("Desk C"));

    // A device plugged in meanwhile moves the open one down the list.
    rig.desk->setPorts({"Desk 0", "Desk A", "Desk B", "Desk C"});
    // The spy starts after the port was opened, so it counts errors caused by the refresh alone.
    QSignalSpy errors(&rig.listener, &MidiListener::portError);
    rig.button("refreshButton")->click();
    QCOMPARE(items(rig.ports()), (QStringList{"(None)", "Desk 0", "Desk A", "Desk B", "Desk C"}));
    // "Desk C" moves from item 3 to item 4. The choice has to follow the name: keeping the item
    // number would show "Desk B" while "Desk C" is the port that is open.
    QCOMPARE(rig.ports()->currentText(), QStringLiteral("Desk C"));
    QCOMPARE(rig.panel->currentPortName(), QStringLiteral("Desk C"));
    QCOMPARE(rig.status(), QStringLiteral("Connected: Desk C"));
    settle();
    QVERIFY(rig.listener.isRunning());
    // Still one open call after the refresh. Moving the combo box to the new item must not count
    // as a new choice, or the desk would be closed and reopened in the middle of a show.
    QCOMPARE(rig.desk->openCalls(), QStringList{"Desk C"});
    QCOMPARE(errors.count(), 0);
}

void TestMidiPanel::refreshDropsAVanishedPort()
{
    Rig rig;
    rig.makePanel();
    QVERIFY(rig.openPort(1));
    rig.desk->setPorts({"Desk B"});
    rig.button("refreshButton")->click();
    QCOMPARE(items(rig.ports()), (QStringList{"(None)", "Desk B"}));
    QCOMPARE(rig.ports()->currentIndex(), 0);
    QCOMPARE(rig.status(), QStringLiteral("No device selected"));
    // What the combo no longer shows is not left open behind it; its name stays the one to save.
    QVERIFY(rig.listener.wait(5000));
    // The combo box shows "(None)", yet the panel still reports the lost port. Without this,
    // saving while the device is unplugged would lose it for the next start.
    QCOMPARE(rig.panel->currentPortName(), QStringLiteral("Desk A"));

    // Plugged in again: the next Refresh opens it.
    rig.desk->setPorts({"Desk B", "Desk A"});
    QSignalSpy opened(&rig.listener, &MidiListener::portOpened);
    rig.button("refreshButton")->click();
    QVERIFY(opened.wait(5000));
    QCOMPARE(rig.ports()->currentText(), QStringLiteral("Desk A"));
    // The same name opened twice: once by the choice, once by the refresh that found the device
    // again.
    QCOMPARE(rig.desk->openCalls(), (QStringList{"Desk A", "Desk A"}));
    QCOMPARE(rig.status(), QStringLiteral("Connected: Desk A"));

    // "(None)" is a choice too: no port, and none to save.
    rig.desk->setPorts({"Desk B"});
    rig.button("refreshButton")->click();
    // The refresh has already put the combo box on item 0, and setting the current item again
    // reports no change. Going through "Desk B" makes the following step to "(None)" a real
    // choice, which clears the remembered name.
    rig.ports()->setCurrentIndex(1);
    rig.ports()->setCurrentIndex(0);
    QCOMPARE(rig.panel->currentPortName(), QString());
    rig.desk->setPorts({"Desk B", "Desk A"});
    rig.button("refreshButton")->click();
    // "Desk A" is listed again but stays closed, because choosing "(None)" made the panel forget
    // it.
    QCOMPARE(rig.ports()->currentIndex(), 0);
}

void TestMidiPanel::refreshReopensAPortPluggedInAgain()
{
    Rig rig;
    rig.desk->setPorts({"Midi Through:Midi Through Port-0 14:0", "Desk:Desk MIDI 1 20:0"});
    rig.makePanel();
    QVERIFY(rig.openPort(2));

    // Unplugged and plugged back between two Refreshes: ALSA gives it other numbers, and the
    // handle the listener holds belongs to the device that went away.
    rig.desk->setPorts({"Midi Through:Midi Through Port-0 14:0", "Desk:Desk MIDI 1 24:0"});
    // The spy starts after the first opening, so its first entry belongs to the reopening with the
    // new numbers.
    QSignalSpy opened(&rig.listener, &MidiListener::portOpened);
    rig.button("refreshButton")->click();
    QVERIFY(opened.wait(5000));
    QCOMPARE(opened.first().at(0).toString(), QStringLiteral("Desk:Desk MIDI 1 24:0"));
    // Unlike refreshKeepsTheOpenPort, a second opening is required here: the full name changed
    // from 20:0 to 24:0, so the match is made without the numbers, and a matching port with other
    // numbers has to be opened afresh.
    QCOMPARE(rig.desk->openCalls(), (QStringList{"Desk:Desk MIDI 1 20:0", "Desk:Desk MIDI 1 24:0"}));
    QCOMPARE(rig.ports()->currentText(), QStringLiteral("Desk:Desk MIDI 1 24:0"));
    QCOMPARE(rig.panel->currentPortName(), QStringLiteral("Desk:Desk MIDI 1 24:0"));
    QCOMPARE(rig.status(), QStringLiteral("Connected: Desk:Desk MIDI 1 24:0"));
    QVERIFY(rig.listener.isRunning());
}

// The rows fix how a saved name is matched: the exact name first, then the name without the ALSA
// "client:port" numbers at its end. Any other difference, such as letter case, is another device.
void TestMidiPanel::savedNameReopensThePort_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("opened"); // empty: nothing is opened

    const QStringList usb{"Midi Through:Midi Through Port-0 14:0", "USB MIDI:USB MIDI MIDI 1 24:0"};
    QTest::newRow("same name") << usb << "USB MIDI:USB MIDI MIDI 1 24:0"
                               << "USB MIDI:USB MIDI MIDI 1 24:0";
    // ALSA can give a device another client number after a restart or a replug. The part before
    // the numbers is equal, so 20:0 finds 24:0.
    QTest::newRow("other client number") << usb << "USB MIDI:USB MIDI MIDI 1 20:0"
                                         << "USB MIDI:USB MIDI MIDI 1 24:0";
    QTest::newRow("other port number") << usb << "USB MIDI:USB MIDI MIDI 1 24:1"
                                       << "USB MIDI:USB MIDI MIDI 1 24:0";
    // The names differ at "MIDI 2" against "MIDI 1", ahead of the trailing numbers, so they are
    // not the same port even though both end in 24:0.
    QTest::newRow("another device") << usb << "USB MIDI:USB MIDI MIDI 2 24:0"
                                    << "";
    // Without their numbers both names are equal. Taking the first similar one would open 20:0, so
    // the expected 28:0 shows that the exact name is tried before the similar ones.
    QTest::newRow("exact before similar")
        << QStringList{"Twin:Twin MIDI 1 20:0", "Twin:Twin MIDI 1 28:0"} << "Twin:Twin MIDI 1 28:0"
        << "Twin:Twin MIDI 1 28:0";
    // This name has no numbers at its end, so nothing may be cut from it before it is compared.
    QTest::newRow("JACK name") << QStringList{"Kevra Desk:out", "Other:out"} << "Kevra Desk:out"
                               << "Kevra Desk:out";
    QTest::newRow("case matters") << QStringList{"Kevra Desk:out"} << "kevra desk:out"
                                  << "";
}

void TestMidiPanel::savedNameReopensThePort()
{
    QFETCH(QStringList, listed);
    QFETCH(QString, saved);
    QFETCH(QString, opened);
    Rig rig;
    std::vector<std::string> names;
    for (const QString& name : listed)
        names.push_back(name.toStdString());
    rig.desk->setPorts(names);
    rig.makePanel();

    QSignalSpy done(&rig.listener, &MidiListener::portOpened);
    rig.panel->selectPortByName(saved);
    // Rows without a match first check that nothing was opened. Then the device is added to the
    // list and refreshed, and the expected name becomes the saved one, so the checks at the end
    // serve both kinds of row.
    if (opened.isEmpty()) {
        settle();
        QCOMPARE(rig.ports()->currentIndex(), 0);
        QVERIFY(!rig.listener.isRunning());
        // The saved name is kept for the next save, and the device opens once it is listed.
        QCOMPARE(rig.panel->currentPortName(), saved);
        names.push_back(saved.toStdString());
        rig.desk->setPorts(names);
        rig.button("refreshButton")->click();
        opened = saved;
    }
    // The spy was created before the name was selected and has seen no signal in the rows that
    // opened nothing, so this waits for the one opening expected in every row.
    QVERIFY(done.wait(5000));
    QCOMPARE(rig.desk->openCalls(), QStringList{opened});
    QCOMPARE(rig.panel->currentPortName(), opened);
    QCOMPARE(rig.status(), QStringLiteral("Connected: %1").arg(opened));
}

void TestMidiPanel::activityDotFlashes()
{
    Rig rig;
    rig.makePanel();
    const Inst::Tokens t = Inst::tokens(); // the dark look's, kept
    QCOMPARE(rig.dot(), t.mut);
    QVERIFY(rig.openPort(1));
    // The dot as it is right after the panel heard each message (these run after its slots).
    QList<QColor> seen;
    // Connected after the panel was made, so each call reads the colour the panel has just set.
    // Reading the dot from the test body instead could miss a short flash.
    const auto look = [&rig, &seen] { seen << rig.dot(); };
    connect(&rig.listener, &MidiListener::ccChanged, this, look);
    connect(&rig.listener, &MidiListener::noteOn, this, look);
    connect(&rig.listener, &MidiListener::programChange, this, look);
    connect(&rig.listener, &MidiListener::mscGo, this, look);
    connect(&rig.listener, &MidiListener::noteOff, this, look);
    int count = 0;
    // One message for each of the first four signals connected above, in the same order.
    for (const char* message : {"B0 01 10", "90 3C 40", "C0 05", "F0 7F 01 02 01 01 31 F7"}) {
        rig.desk->send(message);
        ++count;
        QTRY_COMPARE(seen.size(), count);
        QCOMPARE(seen.last(), t.led);
        // Waits for the flash to fade before the next message. Otherwise a dot still lit from the
        // last message would pass for a new flash.
        QTRY_COMPARE(rig.dot(), t.mut);
    }
    // A note-off is no activity of its own.
    rig.desk->send("80 3C 00");
    ++count;
    QTRY_COMPARE(seen.size(), count);
    // The dot had gone back to the idle colour before the note-off was sent, so finding it idle
    // here means that the note-off lit nothing.
    QCOMPARE(seen.last(), t.mut);

    Inst::setDark(false);
    // The dot keeps the colour it was given until applyLook() reads the tokens of the new look.
    rig.panel->applyLook();
    QCOMPARE(rig.dot(), Inst::tokens().mut);
    // Guards the check above: if both looks had the same idle colour, a dot that was not updated
    // would pass as well.
    QVERIFY(Inst::tokens().mut != t.mut);
}

void TestMidiPanel::ccLearnFillsTheRow()
{
    Rig rig;
    rig.mapping.addMapping(mapEntry(0, 1));
    rig.mapping.addMapping(mapEntry(0, 2));
    rig.mapping.addMapping(mapEntry(0, 3));
    rig.makePanel();
    QVERIFY(rig.openPort(1));
    QCOMPARE(rig.cc()->rowCount(), 3);

    // Clicking the row's button makes the row current, and learning writes to the current row.
    rowButton(rig.cc(), 2)->click();
    QCOMPARE(rig.cc()->currentRow(), 2);
    QPushButton* learn = rig.button("learnButton");
    learn->click();
    QVERIFY(learn->isChecked());
    QCOMPARE(learn->property("instState").toByteArray(), QByteArray("alarm"));
    QCOMPARE(rig.status(), QStringLiteral("Learning... move a MIDI control"));
    QCOMPARE(rig.cc()->property("pulse").toByteArray(), QByteArray("bright"));
    // The pulse alternates by timer. The bright phase is checked straight after the click; the dim
    // one has to be waited for.
    QTRY_COMPARE(rig.cc()->property("pulse").toByteArray(), QByteArray("dim"));

    QSignalSpy changed(&rig.mapping, &MidiMapping::mappingChanged);
    rig.desk->send("B9 07 40"); // MIDI channel 10, controller 7
    QVERIFY(changed.wait(5000));
    // The low half of the status byte B9 is the channel counted from 0, so 9 is stored and 10 is
    // shown. The checks that follow make sure that the parameter and the neighbouring row are left
    // alone.
    QCOMPARE(rig.mapping.entries().at(2).channel, 9);
    QCOMPARE(rig.mapping.entries().at(2).cc, 7);
    QCOMPARE(rig.mapping.entries().at(2).parameter, QStringLiteral("lens/iris:normalised"));
    QCOMPARE(rig.mapping.entries().at(1).cc, 2);
    QCOMPARE(rig.status(), QStringLiteral("Learned: Ch 10, CC 7"));
    QVERIFY(!learn->isChecked());
    // The property is removed, not set to an empty value: an invalid QVariant is what a widget
    // without the property returns.
    QVERIFY(!learn->property("instState").isValid());
    QVERIFY(!rig.cc()->property("pulse").isValid());
    QCOMPARE(cell<QLineEdit>(rig.cc(), 2, 1)->text(), QStringLiteral("10"));
    QCOMPARE(cell<QLineEdit>(rig.cc(), 2, 2)->text(), QStringLiteral("7"));

    // Learning is over: the next control change changes nothing.
    rig.desk->send("B4 09 40");
    QSignalSpy cc(&rig.listener, &MidiListener::ccChanged);
    QVERIFY(cc.wait(5000));
    settle();
    // The one change is the learned row itself; the control change sent afterwards added none.
    QCOMPARE(changed.count(), 1);

    // Without a current row, learning takes the first.
    rig.cc()->clearSelection();
    // clearSelection() leaves the table's current index in place, so the current row has to be
    // taken away separately by setting an invalid index.
    rig.cc()->setCurrentIndex(QModelIndex());
    learn->click();
    rig.desk->send("B0 30 40");
    QVERIFY(changed.wait(5000));
    // The byte 30 is hexadecimal, so the controller learned is 48. Row 0 takes it because no row
    // was current.
    QCOMPARE(rig.mapping.entries().at(0).cc, 48);
    QCOMPARE(rig.status(), QStringLiteral("Learned: Ch 1, CC 48"));
}

void TestMidiPanel::learnWithoutRowsStaysOff()
{
    Rig rig;
    rig.makePanel();
    // A text is put there first, so that the empty status checked below must come from the click
    // and not from a label that was empty all along.
    rig.panel->findChild<QLabel*>(QStringLiteral("statusLabel"))->setText(QStringLiteral("before"));
    for (const char* name : {"learnButton", "triggerLearnButton"}) {
        QPushButton* learn = rig.button(name);
        learn->click();
        QVERIFY(!learn->isChecked());
        QVERIFY(!learn->property("instState").isValid());
        QCOMPARE(rig.status(), QString());
    }
    // Positive control: with a row, the same click starts learning.
    rig.mapping.addMapping(mapEntry(0, 0));
    rig.button("learnButton")->click();
    QVERIFY(rig.button("learnButton")->isChecked());
    // A second click on the button gives up learning and clears the prompt text from the status
    // line.
    rig.button("learnButton")->click();
    QCOMPARE(rig.status(), QString());
}

// Channels are typed from 1 to 16 and stored from 0 to 15, while CC numbers are stored as typed. A
// refused value leaves the entry unchanged and puts the stored one back in the cell, so "17" turns
// into "5" again.
void TestMidiPanel::ccChannelsAndNumbers_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored"); // the channel or CC number afterwards
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("warning"); // empty: none, and the row is written

    const QString channel = QStringLiteral("Invalid Channel: MIDI channel must be 1–16.");
    const QString number = QStringLiteral("Invalid CC#: CC number must be 0–127.");
    // The row starts as channel 4 (shown 5), CC 20.
    QTest::newRow("channel 1") << 1 << "1" << 0 << "1"
                               << "";
    QTest::newRow("channel 16") << 1 << "16" << 15 << "16"
                                << "";
    // Spaces around the number are accepted, and the cell keeps the text as typed: a write from a
    // cell does not rebuild this table.
    QTest::newRow("channel with spaces") << 1 << " 7 " << 6 << " 7 "
                                         << "";
    QTest::newRow("channel 0") << 1 << "0" << 4 << "5" << channel;
    QTest::newRow("channel 17") << 1 << "17" << 4 << "5" << channel;
    QTest::newRow("channel word") << 1 << "ten" << 4 << "5" << channel;
    QTest::newRow("channel hex") << 1 << "0x3" << 4 << "5" << channel;
    QTest::newRow("channel decimal") << 1 << "2.5" << 4 << "5" << channel;
    // An empty cell is not an error. The row is written with its old channel, and the cell stays
    // empty until the next rebuild.
    QTest::newRow("channel empty keeps") << 1 << "" << 4 << ""
                                         << "";
    QTest::newRow("cc 0") << 2 << "0" << 0 << "0"
                          << "";
    QTest::newRow("cc 127") << 2 << "127" << 127 << "127"
                            << "";
    QTest::newRow("cc 128") << 2 << "128" << 20 << "20" << number;
    QTest::newRow("cc negative") << 2 << "-1" << 20 << "20" << number;
    QTest::newRow("cc word") << 2 << "mod" << 20 << "20" << number;
    QTest::newRow("cc empty keeps") << 2 << "" << 20 << ""
                                    << "";
}

void TestMidiPanel::ccChannelsAndNumbers()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(QString, warning);
    Rig rig;
    // The edits go to row 1. This first row is there to show, at the end of the test, that a write
    // does not land on the wrong row.
    rig.mapping.addMapping(mapEntry(0, 1));
    rig.mapping.addMapping(mapEntry(4, 20));
    rig.makePanel();
    QCOMPARE(cell<QLineEdit>(rig.cc(), 1, 1)->text(), QStringLiteral("5"));
    QCOMPARE(cell<QLineEdit>(rig.cc(), 0, 1)->text(), QStringLiteral("1"));

    QSignalSpy changed(&rig.mapping, &MidiMapping::mappingChanged);
    type(rig.cc(), 1, column, typed);
    if (warning.isEmpty()) {
        // wait() returns true for a signal that comes after the call, so this also shows that the
        // edit is posted and not written from inside the key press.
        QVERIFY(changed.wait(5000));
        settle();
        QCOMPARE(rig.prompts.shown(), QStringList());
    } else {
        QTRY_COMPARE(rig.prompts.shown(), QStringList{warning});
        QCOMPARE(rig.prompts.asked.first().icon, QMessageBox::Warning);
        QCOMPARE(changed.count(), 0);
    }
    const MidiMapEntry& entry = rig.mapping.entries().at(1);
    QCOMPARE(column == 1 ? entry.channel : entry.cc, stored);
    // The field beside the edited one must keep its starting value: CC 20 when the channel was
    // edited, channel 4 when the CC number was.
    QCOMPARE(column == 1 ? entry.cc : entry.channel, column == 1 ? 20 : 4);
    QCOMPARE(cell<QLineEdit>(rig.cc(), 1, column)->text(), shown);
    QCOMPARE(rig.mapping.entries().at(0).cc, 1);
}

void TestMidiPanel::ccEditorsWriteTheRow()
{
    Rig rig;
    const QString a = rig.addCamera(QStringLiteral("Alpha"), 1);
    const QString b = rig.addCamera(QStringLiteral("Bravo"), 2);
    rig.mapping.addMapping(mapEntry(0, 1));
    rig.makePanel();

    auto* camera = cell<QComboBox>(rig.cc(), 0, 3);
    QCOMPARE(items(camera), (QStringList{"All", "Alpha", "Bravo"}));
    QCOMPARE(camera->currentText(), QStringLiteral("All"));
    auto* parameter = cell<QComboBox>(rig.cc(), 0, 4);
    QCOMPARE(parameter->count(), int(MidiMapping::availableParameters().size()));
    QCOMPARE(parameter->currentText(), QStringLiteral("lens/iris → normalised"));

    // Item 0 is "All" and the cameras follow by index, so item 2 is Bravo. The combo boxes and
    // spin boxes write at once, which is why the stored entry can be read without waiting.
    camera->setCurrentIndex(2);
    QCOMPARE(rig.mapping.entries().at(0).cameraId, b);
    // The label with the arrow is for display; what is stored is the form with the colon.
    parameter->setCurrentIndex(parameter->findText(QStringLiteral("video/iso → iso")));
    QCOMPARE(rig.mapping.entries().at(0).parameter, QStringLiteral("video/iso:iso"));
    cell<QDoubleSpinBox>(rig.cc(), 0, 5)->setValue(100);
    cell<QDoubleSpinBox>(rig.cc(), 0, 6)->setValue(25600);
    cell<QComboBox>(rig.cc(), 0, 7)->setCurrentIndex(1);
    const MidiMapEntry entry = rig.mapping.entries().at(0);
    QCOMPARE(entry.min, 100.0);
    QCOMPARE(entry.max, 25600.0);
    QCOMPARE(entry.scale, MidiMapEntry::Log);
    QCOMPARE(entry.channel, 0);
    QCOMPARE(entry.cc, 1);

    // The table's own editors were not replaced by those writes; "All" goes back to every camera.
    QCOMPARE(cell<QComboBox>(rig.cc(), 0, 3), camera);
    camera->setCurrentIndex(1);
    QCOMPARE(rig.mapping.entries().at(0).cameraId, a);
    camera->setCurrentIndex(0);
    QCOMPARE(rig.mapping.entries().at(0).cameraId, QString());

    // A rebuild shows what is stored.
    rig.mapping.addMapping(mapEntry(1, 2));
    QCOMPARE(cell<QComboBox>(rig.cc(), 0, 4)->currentText(), QStringLiteral("video/iso → iso"));
    QCOMPARE(cell<QComboBox>(rig.cc(), 0, 7)->currentText(), QStringLiteral("Log"));
    QCOMPARE(cell<QDoubleSpinBox>(rig.cc(), 0, 6)->value(), 25600.0);
}

void TestMidiPanel::returnThenLeavingWritesTwice()
{
    Rig rig;
    rig.mapping.addMapping(mapEntry(0, 1));
    rig.makePanel();
    // A widget gets the keyboard focus when its window is active; without this wait the focus
    // changes below might not happen.
    QVERIFY(QTest::qWaitForWindowActive(rig.panel.get()));
    QLineEdit* channel = cell<QLineEdit>(rig.cc(), 0, 1);
    channel->setFocus();
    QTRY_VERIFY(channel->hasFocus());
    QSignalSpy changed(&rig.mapping, &MidiMapping::mappingChanged);
    channel->setText(QStringLiteral("3"));
    QTest::keyClick(channel, Qt::Key_Return);
    QVERIFY(changed.wait(5000));
    cell<QLineEdit>(rig.cc(), 0, 2)->setFocus();
    // The line edit finishes editing once on Return and again when it loses the focus, and each
    // time the row is written. The second write stores the same channel 2, so it does no harm;
    // settle() then makes sure that there is no third.
    QTRY_COMPARE(changed.count(), 2);
    settle();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(rig.mapping.entries().at(0).channel, 2);
}

void TestMidiPanel::addAndRemoveRows()
{
    Rig rig;
    rig.makePanel();
    QPushButton* remove = rig.button("removeMappingButton");
    // The remove button depends on a current row, not on the number of rows. It is still disabled
    // after three rows have been added, because adding one makes no row current.
    QVERIFY(!remove->isEnabled());
    for (int i = 0; i < 3; ++i)
        rig.button("addMappingButton")->click();
    QCOMPARE(rig.mapping.count(), 3);
    for (int i = 0; i < 3; ++i) {
        const MidiMapEntry& entry = rig.mapping.entries().at(i);
        QCOMPARE(entry.cc, i);
        QCOMPARE(entry.channel, 0);
        QCOMPARE(entry.parameter, QStringLiteral("lens/iris:normalised"));
        QCOMPARE(entry.min, 0.0);
        QCOMPARE(entry.max, 1.0);
        QVERIFY(entry.cameraId.isEmpty());
    }
    QCOMPARE(rig.cc()->rowCount(), 3);
    QVERIFY(!remove->isEnabled());

    rowButton(rig.cc(), 1)->click();
    QVERIFY(remove->isEnabled());
    rowButton(rig.cc(), 1)->click(); // the row's button again: no row
    QCOMPARE(rig.cc()->currentRow(), -1);
    QVERIFY(!remove->isEnabled());
    rowButton(rig.cc(), 1)->click();
    remove->click();
    QCOMPARE(rig.mapping.count(), 2);
    QCOMPARE(rig.mapping.entries().at(0).cc, 0);
    // The middle row had CC 1. Rows 0 and 2 are left, so it was the current row that went, not the
    // first or the last.
    QCOMPARE(rig.mapping.entries().at(1).cc, 2);
    QCOMPARE(rig.cc()->rowCount(), 2);

    // The trigger section works the same way on its own list.
    rig.button("addTriggerButton")->click();
    rig.button("addTriggerButton")->click();
    QCOMPARE(rig.mapping.triggerCount(), 2);
    QVERIFY(!rig.button("removeTriggerButton")->isEnabled());
    // New triggers are all alike. Giving the second one note 61 lets the check below tell which of
    // the two survived the removal of the first.
    rig.mapping.updateTrigger(1, triggerEntry(MidiTriggerEntry::NoteOn, 0, 61));
    rowButton(rig.triggers(), 0)->click();
    rig.button("removeTriggerButton")->click();
    QCOMPARE(rig.mapping.triggerCount(), 1);
    QCOMPARE(rig.mapping.triggers().at(0).noteOrPgm, 61);
    QCOMPARE(rig.mapping.count(), 2);
}

void TestMidiPanel::addTakesAnUnusedCcNumber_data()
{
    QTest::addColumn<QList<int>>("first");  // CC numbers mapped on MIDI channel 1
    QTest::addColumn<QList<int>>("second"); // on MIDI channel 2
    QTest::addColumn<int>("added");         // -1: nothing is added

    QList<int> all;
    for (int cc = 0; cc < 128; ++cc)
        all << cc;
    QTest::newRow("empty list") << QList<int>{} << QList<int>{} << 0;
    QTest::newRow("the gap a removal left") << QList<int>{0, 2} << QList<int>{} << 1;
    QTest::newRow("numbers out of order") << QList<int>{3, 0, 1} << QList<int>{} << 2;
    QTest::newRow("another channel's numbers are free here") << QList<int>{} << QList<int>{0, 1} << 0;
    // The first 127 values are the numbers 0 to 126, so 127 is the one left. It must still be
    // found, which tests the upper end of the search.
    QTest::newRow("the last number left") << all.mid(0, 127) << QList<int>{} << 127;
    // Taking channel 1 as full must not make the new row move to channel 2, although that channel
    // still has free numbers.
    QTest::newRow("every number taken") << all << QList<int>{0} << -1;
}

// A new row never repeats a channel and CC pair: the first mapping that matches would hide it.
void TestMidiPanel::addTakesAnUnusedCcNumber()
{
    QFETCH(QList<int>, first);
    QFETCH(QList<int>, second);
    QFETCH(int, added);
    Rig rig;
    for (const int cc : first)
        rig.mapping.addMapping(mapEntry(0, cc));
    for (const int cc : second)
        rig.mapping.addMapping(mapEntry(1, cc));
    rig.makePanel();
    const int before = rig.mapping.count();

    rig.button("addMappingButton")->click();
    settle();
    if (added < 0) {
        QCOMPARE(rig.mapping.count(), before);
        QCOMPARE(rig.cc()->rowCount(), before);
        QCOMPARE(rig.prompts.shown(), QStringList{"No Free CC Number: Every CC number of MIDI channel 1 has a mapping. "
                                                  "Change the channel of a mapping to add another."});
        return;
    }
    QCOMPARE(rig.mapping.count(), before + 1);
    const MidiMapEntry& entry = rig.mapping.entries().last();
    QCOMPARE(entry.channel, 0);
    QCOMPARE(entry.cc, added);
    QCOMPARE(entry.parameter, QStringLiteral("lens/iris:normalised"));
    // The lookup returns the first entry that matches. It equals the new last entry just when no
    // earlier row has the same channel and CC number, which is the rule this test is about.
    QCOMPARE(rig.mapping.findMapping(0, added), &entry);
    QCOMPARE(cell<QLineEdit>(rig.cc(), before, 2)->text(), QString::number(added));
    QVERIFY(rig.prompts.shown().isEmpty());
}

void TestMidiPanel::cameraColumnIsKeyedById()
{
    Rig rig;
    // Indexes 2 and 3 leave 1 free for the camera added later, which then goes ahead of both.
    rig.addCamera(QStringLiteral("Alpha"), 2);
    const QString bravo = rig.addCamera(QStringLiteral("Bravo"), 3);
    rig.mapping.addMapping(mapEntry(0, 1, bravo));
    rig.mapping.addTrigger(triggerEntry(MidiTriggerEntry::NoteOn, 0, 60, {}, QStringLiteral("X.cset"), bravo));
    rig.makePanel();
    QCOMPARE(cell<QComboBox>(rig.cc(), 0, 3)->currentText(), QStringLiteral("Bravo"));

    // A camera with a lower OSC index moves every other one down the list.
    rig.addCamera(QStringLiteral("Charlie"), 1);
    QCOMPARE(items(cell<QComboBox>(rig.cc(), 0, 3)), (QStringList{"All", "Charlie", "Alpha", "Bravo"}));
    QCOMPARE(cell<QComboBox>(rig.cc(), 0, 3)->currentText(), QStringLiteral("Bravo"));
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 5)->currentText(), QStringLiteral("Bravo"));
    // Bravo has moved from item 2 to item 3. An edit of another cell has to leave the stored
    // camera id alone; were the row tied to the item number, it would now point to Alpha.
    type(rig.cc(), 0, 1, QStringLiteral("2"));
    QTRY_COMPARE(rig.mapping.entries().at(0).channel, 1);
    QCOMPARE(rig.mapping.entries().at(0).cameraId, bravo);
    type(rig.triggers(), 0, 2, QStringLiteral("2"));
    QTRY_COMPARE(rig.mapping.triggers().at(0).channel, 1);
    QCOMPARE(rig.mapping.triggers().at(0).cameraId, bravo);
}

void TestMidiPanel::removedCameraKeepsItsId()
{
    Rig rig;
    rig.addCamera(QStringLiteral("Alpha"), 1);
    const QString bravo = rig.addCamera(QStringLiteral("Bravo"), 2);
    rig.mapping.addMapping(mapEntry(0, 1, bravo));
    rig.mapping.addTrigger(triggerEntry(MidiTriggerEntry::NoteOn, 0, 60, {}, QStringLiteral("X.cset"), bravo));
    rig.makePanel();

    rig.manager.cameraList()->removeCamera(bravo);
    auto* camera = cell<QComboBox>(rig.cc(), 0, 3);
    QCOMPARE(items(camera), (QStringList{"All", "Alpha", "Missing camera"}));
    QCOMPARE(camera->currentText(), QStringLiteral("Missing camera"));
    // The extra item carries the id of the removed camera. Writing the row after another edit
    // therefore keeps that id, and the row does not silently widen to "All".
    QCOMPARE(camera->currentData().toString(), bravo);
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 5)->currentText(), QStringLiteral("Missing camera"));

    type(rig.cc(), 0, 2, QStringLiteral("9"));
    QTRY_COMPARE(rig.mapping.entries().at(0).cc, 9);
    QCOMPARE(rig.mapping.entries().at(0).cameraId, bravo);
    type(rig.triggers(), 0, 3, QStringLiteral("61"));
    QTRY_COMPARE(rig.mapping.triggers().at(0).noteOrPgm, 61);
    QCOMPARE(rig.mapping.triggers().at(0).cameraId, bravo);
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 5)->currentText(), QStringLiteral("Missing camera"));

    // The operator may still choose another camera for the row.
    cell<QComboBox>(rig.cc(), 0, 3)->setCurrentIndex(1);
    QCOMPARE(rig.mapping.entries().at(0).cameraId, QStringLiteral("cam-alpha"));
}

void TestMidiPanel::triggerCells_data()
{
    QTest::addColumn<int>("type");      // the row's stored type
    QTest::addColumn<int>("typeShown"); // the type the operator picks first (-1: unchanged)
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("channel"); // stored afterwards
    QTest::addColumn<int>("number");  // noteOrPgm stored afterwards
    QTest::addColumn<QString>("cue"); // mscCue stored afterwards
    QTest::addColumn<QString>("warning");

    const int note = MidiTriggerEntry::NoteOn;
    const int pgm = MidiTriggerEntry::ProgramChange;
    const int msc = MidiTriggerEntry::MscGo;
    const QString badChannel = QStringLiteral("Invalid Channel: MIDI channel must be 1–16.");
    const QString badDevice = QStringLiteral("Invalid Device ID: MSC Device ID must be 0–127.");
    const QString badValue = QStringLiteral("Invalid Value: Note / Program number must be 0–127.");
    // Note and program rows start as channel 2 (shown 3), number 40; MSC rows as device 5, cue "3".
    QTest::newRow("note channel 10") << note << -1 << 2 << "10" << 9 << 40 << ""
                                     << "";
    // An emptied cell in the trigger table stores -1, a field left open. The CC table differs:
    // there an empty cell keeps the old number.
    QTest::newRow("note channel emptied") << note << -1 << 2 << "" << -1 << 40 << ""
                                          << "";
    QTest::newRow("note channel 17") << note << -1 << 2 << "17" << 2 << 40 << "" << badChannel;
    QTest::newRow("program channel word") << pgm << -1 << 2 << "x" << 2 << 40 << "" << badChannel;
    QTest::newRow("note 127") << note << -1 << 3 << "127" << 2 << 127 << ""
                              << "";
    QTest::newRow("note 128") << note << -1 << 3 << "128" << 2 << 40 << "" << badValue;
    QTest::newRow("program emptied") << pgm << -1 << 3 << "" << 2 << -1 << ""
                                     << "";
    // A device ID runs from 0 to 127 and is stored as typed, without the step of one that channels
    // take.
    QTest::newRow("msc device 127") << msc << -1 << 2 << "127" << 127 << 40 << "3"
                                    << "";
    QTest::newRow("msc device 0") << msc << -1 << 2 << "0" << 0 << 40 << "3"
                                  << "";
    QTest::newRow("msc device 200") << msc << -1 << 2 << "200" << 5 << 40 << "3" << badDevice;
    QTest::newRow("msc cue with decimals") << msc << -1 << 3 << "101.2" << 5 << 40 << "101.2"
                                           << "";
    QTest::newRow("msc cue as the listener hands it") << msc << -1 << 3 << " 1.5 " << 5 << 40 << "1.5"
                                                      << "";
    // The cell holds 127, valid as a device ID but not as a channel from 1 to 16. The whole change
    // of type is refused, so the stored row stays an MSC GO with device 5.
    QTest::newRow("msc to note with device 127") << msc << note << 2 << "127" << 5 << 40 << "3" << badChannel;
    // The cells keep their text but change their meaning. "3" was channel 2 counted from 0 and is
    // now device 3, and the "40" in the number cell becomes the cue, while the stored note number
    // stays 40 as well.
    QTest::newRow("note to msc reads the cells anew") << note << msc << 2 << "3" << 3 << 40 << "40"
                                                      << "";
}

void TestMidiPanel::triggerCells()
{
    // This variable hides the helper type() inside the test, so the helper is called as ::type
    // further down.
    QFETCH(int, type);
    QFETCH(int, typeShown);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, channel);
    QFETCH(int, number);
    QFETCH(QString, cue);
    QFETCH(QString, warning);
    const auto storedType = MidiTriggerEntry::Type(type);
    const bool msc = storedType == MidiTriggerEntry::MscGo;

    Rig rig;
    // MSC rows are given the number 40 too. Their cell shows the cue instead, and the test checks
    // that edits to such a row keep the hidden number.
    rig.mapping.addTrigger(
        triggerEntry(storedType, msc ? 5 : 2, 40, msc ? QStringLiteral("3") : QString(), QStringLiteral("Show.cset")));
    rig.makePanel();
    QCOMPARE(cell<QLineEdit>(rig.triggers(), 0, 2)->text(), msc ? QStringLiteral("5") : QStringLiteral("3"));
    QCOMPARE(cell<QLineEdit>(rig.triggers(), 0, 3)->text(), msc ? QStringLiteral("3") : QStringLiteral("40"));

    QSignalSpy changed(&rig.mapping, &MidiMapping::mappingChanged);
    // The cell is typed first, then the type is picked: the type's change reads the typed text.
    if (typeShown >= 0) {
        cell<QLineEdit>(rig.triggers(), 0, column)->setText(typed);
        // The items of the type box are in the order of the enum's values, so the stored type can
        // be used as the item number.
        cell<QComboBox>(rig.triggers(), 0, 1)->setCurrentIndex(typeShown);
    } else {
        ::type(rig.triggers(), 0, column, typed);
    }
    if (warning.isEmpty()) {
        QTRY_COMPARE(changed.count(), 1);
        settle();
        QCOMPARE(rig.prompts.shown(), QStringList());
        if (typeShown >= 0)
            QCOMPARE(int(rig.mapping.triggers().at(0).type), typeShown);
    } else {
        QTRY_COMPARE(rig.prompts.shown(), QStringList{warning});
        QCOMPARE(changed.count(), 0);
        // A refused trigger cell is emptied, whereas a refused CC cell gets its stored value back.
        // The entry itself is unchanged in both tables.
        QCOMPARE(cell<QLineEdit>(rig.triggers(), 0, column)->text(), QString());
        QCOMPARE(rig.mapping.triggers().at(0).type, storedType);
    }
    const MidiTriggerEntry& trigger = rig.mapping.triggers().at(0);
    QCOMPARE(trigger.channel, channel);
    QCOMPARE(trigger.noteOrPgm, number);
    QCOMPARE(trigger.mscCue, cue);
    QCOMPARE(trigger.argument, QStringLiteral("Show.cset"));
    QCOMPARE(trigger.action, QStringLiteral("preset/recall"));
}

void TestMidiPanel::triggerLearn_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("cue");
    QTest::addColumn<QString>("status");

    // The learn row starts as an MSC GO trigger with cue "9" (kept by the other kinds).
    QTest::newRow("note on") << QByteArray("93 3E 64") << int(MidiTriggerEntry::NoteOn) << 3 << 62 << "9"
                             << "Learned trigger: Ch 4, Note 62";
    QTest::newRow("program change") << QByteArray("C3 0C") << int(MidiTriggerEntry::ProgramChange) << 3 << 12 << "9"
                                    << "Learned trigger: Ch 4, Program 12";
    // The bytes 31 30 31 2E 32 are the characters "101.2". The message has no note or program
    // number, so the row keeps its 40; the device 127 comes from the 7F after the first one.
    QTest::newRow("msc go") << QByteArray("F0 7F 7F 02 01 01 31 30 31 2E 32 F7") << int(MidiTriggerEntry::MscGo) << 127
                            << 40 << "101.2"
                            << "Learned trigger: MSC GO, Device 127, Cue 101.2";
}

void TestMidiPanel::triggerLearn()
{
    QFETCH(QByteArray, message);
    QFETCH(int, type);
    QFETCH(int, channel);
    QFETCH(int, number);
    QFETCH(QString, cue);
    QFETCH(QString, status);
    Rig rig;
    const QString alpha = rig.addCamera(QStringLiteral("Alpha"), 1, {QStringLiteral("Wide.cset")});
    // Row 0 is a bystander: learning writes to the current row 1, and this note must still be 1
    // afterwards.
    rig.mapping.addTrigger(triggerEntry(MidiTriggerEntry::NoteOn, 0, 1));
    rig.mapping.addTrigger(
        triggerEntry(MidiTriggerEntry::MscGo, 5, 40, QStringLiteral("9"), QStringLiteral("Wide.cset"), alpha));
    rig.makePanel();
    QVERIFY(rig.openPort(1));

    rowButton(rig.triggers(), 1)->click();
    QPushButton* learn = rig.button("triggerLearnButton");
    learn->click();
    QCOMPARE(learn->property("instState").toByteArray(), QByteArray("alarm"));
    QCOMPARE(rig.status(),
             QStringLiteral("Learning trigger... press a MIDI note, send a Program Change, or send an MSC GO"));
    QCOMPARE(rig.triggers()->property("pulse").toByteArray(), QByteArray("bright"));

    // A control change is no trigger: learning goes on.
    QSignalSpy cc(&rig.listener, &MidiListener::ccChanged);
    rig.desk->send("B0 01 01");
    QVERIFY(cc.wait(5000));
    // Learning goes on until a message of a kind that a trigger can have arrives, so a fader
    // touched by accident does not end it.
    QVERIFY(learn->isChecked());

    QSignalSpy changed(&rig.mapping, &MidiMapping::mappingChanged);
    rig.desk->send(message.constData());
    QVERIFY(changed.wait(5000));
    const MidiTriggerEntry& learned = rig.mapping.triggers().at(1);
    QCOMPARE(int(learned.type), type);
    QCOMPARE(learned.channel, channel);
    QCOMPARE(learned.noteOrPgm, number);
    QCOMPARE(learned.mscCue, cue);
    // Learning replaces what identifies the message and leaves what the trigger does: the action,
    // the preset and the camera stay.
    QCOMPARE(learned.action, QStringLiteral("preset/recall"));
    QCOMPARE(learned.argument, QStringLiteral("Wide.cset"));
    QCOMPARE(learned.cameraId, alpha);
    QCOMPARE(rig.mapping.triggers().at(0).noteOrPgm, 1);
    QCOMPARE(rig.status(), status);
    QVERIFY(!learn->isChecked());
    QVERIFY(!rig.triggers()->property("pulse").isValid());
    QCOMPARE(cell<QComboBox>(rig.triggers(), 1, 1)->currentIndex(), type);
}

void TestMidiPanel::newTriggerRow()
{
    Rig rig;
    // The names differ on purpose: an extension in capitals, one name without an extension, and
    // "Wide.cset" on both cameras. The preset list below has to shorten the first kind and list
    // the shared one once.
    rig.addCamera(QStringLiteral("Alpha"), 1, {QStringLiteral("Wide.cset"), QStringLiteral("Tight.CSET")});
    rig.addCamera(QStringLiteral("Bravo"), 2, {QStringLiteral("Wide.cset"), QStringLiteral("Stage")});
    rig.makePanel();
    QSignalSpy changed(&rig.mapping, &MidiMapping::mappingChanged);
    rig.button("addTriggerButton")->click();
    settle();
    QCOMPARE(changed.count(), 1); // the add, and nothing written back by building the row

    const MidiTriggerEntry& added = rig.mapping.triggers().at(0);
    QCOMPARE(added.type, MidiTriggerEntry::NoteOn);
    QCOMPARE(added.channel, -1);
    QCOMPARE(added.noteOrPgm, -1);
    QCOMPARE(added.action, QStringLiteral("preset/recall"));
    QVERIFY(added.argument.isEmpty() && added.cameraId.isEmpty() && added.mscCue.isEmpty());

    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 1)->currentText(), QStringLiteral("Note On"));
    for (int column : {2, 3}) {
        QCOMPARE(cell<QLineEdit>(rig.triggers(), 0, column)->text(), QString());
        QCOMPARE(cell<QLineEdit>(rig.triggers(), 0, column)->placeholderText(), QStringLiteral("—"));
    }
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 4)->currentText(), QStringLiteral("Recall Preset"));
    auto* camera = cell<QComboBox>(rig.triggers(), 0, 5);
    // An empty camera id also means "All", yet a new row shows a dash, since it has no preset
    // either. presetColumn shows the cell turning to "All" once a preset is picked.
    QCOMPARE(camera->currentIndex(), -1);
    QCOMPARE(camera->placeholderText(), QStringLiteral("—"));
    auto* preset = cell<QComboBox>(rig.triggers(), 0, 6);
    QCOMPARE(items(preset), (QStringList{"Wide", "Tight", "Stage"}));
    QCOMPARE(preset->currentIndex(), -1);
    QCOMPARE(preset->placeholderText(), QStringLiteral("—"));

    // An edit of another cell stores no preset the operator did not pick.
    type(rig.triggers(), 0, 3, QStringLiteral("60"));
    QTRY_COMPARE(rig.mapping.triggers().at(0).noteOrPgm, 60);
    // If the box had settled on its first item, this edit would have stored "Wide.cset" and armed
    // the trigger with a preset that was not chosen.
    QVERIFY(rig.mapping.triggers().at(0).argument.isEmpty());
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 6)->currentIndex(), -1);
}

void TestMidiPanel::presetColumn()
{
    Rig rig;
    const QString alpha = rig.addCamera(QStringLiteral("Alpha"), 1,
                                        {QStringLiteral("Wide.cset"), QStringLiteral("Tight.CSET")});
    rig.addCamera(QStringLiteral("Bravo"), 2, {QStringLiteral("Wide.cset"), QStringLiteral("Stage")});
    rig.mapping.addTrigger(triggerEntry(MidiTriggerEntry::NoteOn, 0, 60));
    rig.makePanel();

    // A preset written in capitals is listed without its extension and stored with it.
    auto* preset = cell<QComboBox>(rig.triggers(), 0, 6);
    preset->setCurrentIndex(preset->findText(QStringLiteral("Tight")));
    // The box shows the short name and stores the full one. Building the file name back from the
    // label would give the wrong case for this preset.
    QCOMPARE(rig.mapping.triggers().at(0).argument, QStringLiteral("Tight.CSET"));
    QCOMPARE(rig.mapping.triggers().at(0).cameraId, QString());
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 5)->currentText(), QStringLiteral("All"));

    // Picking a camera rebuilds the row: only that camera's presets are offered.
    cell<QComboBox>(rig.triggers(), 0, 5)->setCurrentIndex(1);
    QCOMPARE(rig.mapping.triggers().at(0).cameraId, alpha);
    QCOMPARE(items(cell<QComboBox>(rig.triggers(), 0, 6)), (QStringList{"Wide", "Tight"}));
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 6)->currentText(), QStringLiteral("Tight"));

    // A preset no listed camera has is still shown, as an extra item.
    rig.mapping.updateTrigger(0, triggerEntry(MidiTriggerEntry::NoteOn, 0, 60, {}, QStringLiteral("Old.cset"), alpha));
    QCOMPARE(items(cell<QComboBox>(rig.triggers(), 0, 6)), (QStringList{"Wide", "Tight", "Old"}));
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 6)->currentData().toString(), QStringLiteral("Old.cset"));

    // The list follows the camera's presets; an unchanged list leaves the editors alone.
    Q_EMIT rig.manager.cameraStateUpdated(alpha);
    QPointer<QWidget> before = rig.triggers()->cellWidget(0, 6);
    Q_EMIT rig.manager.cameraStateUpdated(alpha);
    settle();
    QCOMPARE(rig.triggers()->cellWidget(0, 6), before.data());
    rig.manager.cameraList()->state(alpha)->presets = {QStringLiteral("Wide.cset"), QStringLiteral("Old.cset")};
    Q_EMIT rig.manager.cameraStateUpdated(alpha);
    // "Old" is now one of the camera's own presets, so it appears once and no longer as an added
    // item.
    QCOMPARE(items(cell<QComboBox>(rig.triggers(), 0, 6)), (QStringList{"Wide", "Old"}));
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 6)->currentText(), QStringLiteral("Old"));
    // The replaced editor is deleted later from the event loop, so its pointer turns null after a
    // wait and not at once.
    QTRY_VERIFY(before.isNull());
}

void TestMidiPanel::firedTriggerFlashes()
{
    Rig rig;
    rig.addCamera(QStringLiteral("Alpha"), 1);
    rig.mapping.addTrigger(triggerEntry(MidiTriggerEntry::NoteOn, 0, 60, {}, QStringLiteral("Show.cset")));
    rig.makePanel();
    QVERIFY(rig.openPort(1));
    QColor seen;
    // Connected after the panel was built, so it reads the colour the panel set for the trigger.
    // The note itself flashes the same dot in another colour, so reading it later could give
    // either.
    connect(&rig.bridge, &MidiBridge::triggerFired, this, [&rig, &seen] { seen = rig.dot(); });
    QSignalSpy fired(&rig.bridge, &MidiBridge::triggerFired);
    rig.desk->send("90 3C 64");
    QVERIFY(fired.wait(5000));
    QCOMPARE(fired.at(0), (QVariantList{"preset/recall", "Show.cset"}));
    QCOMPARE(seen, Inst::tokens().accent);
    QCOMPARE(rig.status(), QStringLiteral("Trigger: preset/recall → Show.cset"));
    QTRY_COMPARE(rig.dot(), Inst::tokens().mut);
}

// A type change rebuilds the table from inside the combo box's own signal; the combo box and the
// focused line edit beside it go only later, and nothing they do on the way writes again.
void TestMidiPanel::rebuildFromInsideACellSignal()
{
    Rig rig;
    rig.mapping.addTrigger(triggerEntry(MidiTriggerEntry::NoteOn, 0, 60));
    rig.makePanel();
    QVERIFY(QTest::qWaitForWindowActive(rig.panel.get()));
    QPointer<QLineEdit> channel = cell<QLineEdit>(rig.triggers(), 0, 2);
    QPointer<QComboBox> typeBox = cell<QComboBox>(rig.triggers(), 0, 1);
    channel->setFocus();
    QTRY_VERIFY(channel->hasFocus());
    // The text is typed but not committed. The change of type below has to pick it up, so "4" is
    // stored as channel 3 in the same single write.
    channel->setText(QStringLiteral("4"));

    QSignalSpy changed(&rig.mapping, &MidiMapping::mappingChanged);
    typeBox->setCurrentIndex(1);
    QCOMPARE(changed.count(), 1);
    // If the rebuild deleted the combo box at once, control would return into a destroyed object
    // when its signal handler ends.
    QVERIFY(typeBox); // still there while its signal runs out
    QCOMPARE(rig.mapping.triggers().at(0).type, MidiTriggerEntry::ProgramChange);
    QCOMPARE(rig.mapping.triggers().at(0).channel, 3);
    QTRY_VERIFY(typeBox.isNull() && channel.isNull());
    // The line edit that had the focus loses it while it is being taken away, which can finish its
    // edit once more. One change in total means that this late edit was dropped.
    settle();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(cell<QComboBox>(rig.triggers(), 0, 1)->currentText(), QStringLiteral("Pgm Change"));
    QCOMPARE(rig.prompts.shown(), QStringList());
}

// An edit posted by a cell that a rebuild then replaced is not written.
void TestMidiPanel::deferredEditOfARebuiltTable()
{
    Rig rig;
    rig.mapping.addMapping(mapEntry(0, 1));
    rig.makePanel();
    // A plain pointer is enough because the old editor is deleted from the event loop, and the
    // loop does not run between the rebuild and the key press.
    QLineEdit* stale = cell<QLineEdit>(rig.cc(), 0, 1);
    rig.mapping.addMapping(mapEntry(0, 2)); // rebuilds: the old editor waits for deletion
    QVERIFY(cell<QLineEdit>(rig.cc(), 0, 1) != stale);
    QSignalSpy changed(&rig.mapping, &MidiMapping::mappingChanged);
    // Channel 99 is out of range, so an edit that got through would show a warning even though it
    // writes nothing. Both the change count and the prompts are checked for that reason.
    stale->setText(QStringLiteral("99"));
    QTest::keyClick(stale, Qt::Key_Return);
    settle();
    // The first round runs the edit posted by the key press; the second runs whatever that round
    // posted in turn.
    settle();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(rig.prompts.shown(), QStringList());
    // Positive control: the same keys in the cell's own editor are written.
    type(rig.cc(), 0, 1, QStringLiteral("99"));
    QTRY_COMPARE(rig.prompts.shown(), QStringList{QStringLiteral("Invalid Channel: MIDI channel must be 1–16.")});
}

void TestMidiPanel::screenshotsInBothLooks()
{
    const QString folder = screenshotFolder();
    QVERIFY(!folder.isEmpty());
    for (const bool dark : {true, false}) {
        Inst::setDark(dark);
        Rig rig;
        rig.desk->setPorts({"Midi Through:Midi Through Port-0 14:0", "nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0"});
        const QString wide = rig.addCamera(QStringLiteral("Stage Left"), 1,
                                           {QStringLiteral("Wide.cset"), QStringLiteral("Interview.cset")});
        rig.addCamera(QStringLiteral("Stage Right"), 2, {QStringLiteral("Tight.cset")});
        rig.mapping.addMapping(mapEntry(0, 0));
        rig.mapping.addMapping({0, 1, wide, QStringLiteral("lens/focus:focus"), 0, 1, MidiMapEntry::Linear});
        rig.mapping.addMapping({1, 16, QString(), QStringLiteral("video/iso:iso"), 100, 25600, MidiMapEntry::Log});
        rig.mapping.addTrigger(triggerEntry(MidiTriggerEntry::NoteOn, 0, 60, {}, QStringLiteral("Wide.cset"), wide));
        rig.mapping.addTrigger(triggerEntry(MidiTriggerEntry::ProgramChange, 2, 5, {}, QStringLiteral("Tight.cset")));
        rig.mapping.addTrigger(triggerEntry(MidiTriggerEntry::MscGo, 127, 0, QStringLiteral("1.5")));
        rig.makePanel();
        rig.panel->resize(1180, 1000);
        Inst::applyTo(rig.panel.get());
        rig.panel->applyLook();
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
        QVERIFY(rig.openPort(2));
        rowButton(rig.cc(), 1)->click();
        // The status text has just changed. Handling the waiting layout requests now brings the
        // widths up to date before they are measured and the picture is taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* status = rig.find<QLabel>("statusLabel");
        // A label narrower than its size hint would cut off the long port name in the status line.
        QVERIFY2(status->width() >= status->sizeHint().width(), qPrintable(status->text()));
        auto* action = cell<QComboBox>(rig.triggers(), 0, 4);
        const QString path = folder
                             + (dark ? QStringLiteral("/midipanel-dark.png") : QStringLiteral("/midipanel-light.png"));
        // Saved before the last width check, so the picture is there to look at when that check
        // fails.
        QVERIFY(rig.panel->grab().save(path));
        QVERIFY(action->width() >= action->sizeHint().width());
    }
    Inst::setDark(true);
}

int main(int argc, char* argv[])
{
    // The order is fixed: the application object has to exist before the set-up and the fonts, and
    // both are in place before the first panel is built. QTEST_MAIN would leave no room for these
    // two steps.
    QApplication app(argc, argv);
    setUpApplication();
    Inst::registerFonts();
    TestMidiPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_midipanel.moc"
