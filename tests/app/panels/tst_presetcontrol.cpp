// PresetControl: the status it works out from a camera state, how it locks and labels real
// widgets, and the road of a click to a stand-in camera through the real camera manager and
// preset engine.

#include "app/panels/presetcontrol.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "instrument/inst.h"
#include "tests/camera/presets/presetfixture.h"
#include "tests/camera/tst_cameramanager_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace ManagerTest;

namespace {

// It has a paragraph break of its own, so a tip with a lock explanation in front reads as three
// paragraphs.
const QString Help = QStringLiteral("Tally light brightness.\n\nHow it works.");

// Which status hook a table row installs: none, or one whose status has locked set or clear. It
// travels through the test data as an int.
enum class Hook { None, Locked, Unlocked };

// One control of each form, all bound to the tally light brightness (Low 0, Medium 1, High 2).
struct Forms {
    // The widgets are declared before the three controls. Members are destroyed in reverse order,
    // so the controls go first, while the widgets they were given pointers to still exist.
    QWidget bezel;
    QPushButton low{QStringLiteral("LOW")};
    QPushButton medium{QStringLiteral("MED")};
    QPushButton high{QStringLiteral("HIGH")};
    QPushButton toggleButton{QStringLiteral("HIGH")};
    QComboBox combo;
    std::unique_ptr<PresetControl> group;
    std::unique_ptr<PresetControl> toggle;
    std::unique_ptr<PresetControl> list;

    // The controls start with no camera id set here. That is enough for tests that pass a
    // hand-made state to refresh(); tests that click or call restore() on the real camera call
    // setCamera() first.
    explicit Forms(CameraManager* manager)
    {
        for (QPushButton* button : {&low, &medium, &high, &toggleButton})
            Inst::style(button, Inst::Seg);
        // Row number and item data are equal, so the tests can use a brightness value directly as
        // a combo index.
        combo.addItem(QStringLiteral("Low"), 0);
        combo.addItem(QStringLiteral("Medium"), 1);
        combo.addItem(QStringLiteral("High"), 2);
        group = std::make_unique<PresetControl>(manager, PresetSettings::TallyBrightness,
                                                QList<QPair<int, QPushButton*>>{{0, &low}, {1, &medium}, {2, &high}},
                                                nullptr);
        // The two numbers are the off and on values: unchecked is 0, checked is 2. Medium (1)
        // therefore shows as unchecked.
        toggle = std::make_unique<PresetControl>(manager, PresetSettings::TallyBrightness, &toggleButton, 0, 2,
                                                 nullptr);
        list = std::make_unique<PresetControl>(manager, PresetSettings::TallyBrightness, &combo, nullptr);
        // The three controls share one bezel, so its tooltip comes from whichever of them wrote to
        // it last.
        for (PresetControl* control : all()) {
            control->helpText = Help;
            control->bezelWidget = &bezel;
        }
    }
    QList<PresetControl*> all() const { return {group.get(), toggle.get(), list.get()}; }
    QList<QPushButton*> groupButtons() { return {&low, &medium, &high}; }
    // The value serves as the list index, which works because the brightness values run 0, 1, 2 in
    // button order.
    QPushButton* buttonFor(int value) { return groupButtons().at(value); }
    void setCamera(const QString& id)
    {
        for (PresetControl* control : all())
            control->cameraId = id;
    }
};

// Builds the tooltip a widget should carry: the explanation, a blank line, then the help text.
// With no explanation the help text stands alone, without leading blank lines.
QString expectedTip(const QString& detail)
{
    return detail.isEmpty() ? Help : detail + QStringLiteral("\n\n") + Help;
}

} // namespace

class TestPresetControl : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<StandinCamera> m_cam;
    std::unique_ptr<CameraManager> m_manager;
    QString m_id;

    // Looks the state up afresh on each call and dereferences the result unchecked, so m_id must
    // already name a camera in the list.
    CameraState& state() { return *m_manager->cameraList()->state(m_id); }
    // The engine has reported and the camera has its temporary presets deleted (the engine
    // does not wait for those deletions).
    bool idle()
    {
        // The known flag matters as well as the busy flag: not busy alone would also hold if no
        // values had been reported yet.
        return state().presetValuesKnown && !state().presetBusy && !m_cam->hasPreset(PresetEngine::readPresetName())
               && !m_cam->hasPreset(PresetEngine::setPresetName());
    }
    // Returns -1 when the state holds no value for this setting, which matches none of the three
    // brightness values.
    int heldBrightness() { return state().presetValues.values.value(PresetSettings::TallyBrightness, -1); }
    // The write requests since the log was last cleared, in order.
    QStringList writes() const
    {
        // Each entry is method, space, endpoint, such as "PUT presets/Kevra-Settings-Read.cset".
        // GET requests are dropped, so the first entry is the first request that could change
        // something on the camera.
        QStringList out;
        for (const StandinCamera::Request& request : m_cam->requests()) {
            if (request.method != "GET")
                out << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.endpoint;
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void statusTable_data();
    void statusTable();
    void reasonDisablesOneButton();
    void top_data();
    void top();
    void wordLabel();

    void clickingTheHeldValueSendsNothing_data();
    void clickingTheHeldValueSendsNothing();
    void toggleSendsTheOtherValue();
    void confirmHookCanCancel();
};

void TestPresetControl::initTestCase()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->ok());
    m_cam = makeCamera(QStringLiteral("127.0.0.31"));
    QVERIFY(m_cam->isListening());
    // The settings go in before the camera is added to the manager, so the engine's first read
    // finds them. The closing check expects High (2) from this sample.
    m_cam->setCurrentSettings(samplePreset());
    Timings timings;
    timings.pollMs = 60000; // the preset values come from the engine, not the poll
    // Two poll periods long, so the long wait between polls does not exceed it.
    timings.lossAgeMs = 120000;
    m_manager = makeManager(timings);
    m_id = addConnected(*m_manager, *m_cam, QStringLiteral("Cam"), 1);
    QVERIFY(!m_id.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
    QCOMPARE(heldBrightness(), 2);
}

void TestPresetControl::cleanupTestCase()
{
    // Torn down in reverse order of creation: the manager goes before the camera it talks to, and
    // the home directory last.
    m_manager.reset();
    m_cam.reset();
    m_home.reset();
}

// The columns up to "hook" describe a camera state, the rest the expected status. The rows pin a
// ladder of priorities: 5 for a change of this setting, 4 for a read, 3 for a failure, 2 for a
// missing value, recording or a locking hook, 1 for a change of another setting, 0 otherwise.
void TestPresetControl::statusTable_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QList<int>>("changing");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("carried"); // the preset holds a value for the setting
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QList<int>>("failedIds");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("hook");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QByteArray>("tone");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("locked");

    const int me = PresetSettings::TallyBrightness;
    const int other = PresetSettings::SdiFormat;
    const QString busyText = QStringLiteral("Changing the tally light brightness to Low…");
    const QString none;
    using L = QList<int>;

    // The values are known and carried in this row, so the missing connection alone causes the
    // lock. The widgets are still expected to show the value.
    QTest::newRow("disconnected") << false << false << 0 << L{} << true << true << none << false << L{} << none << false
                                  << int(Hook::None) << "" << QByteArray("muted") << "No camera connected." << 0
                                  << true;
    // This row and the next two differ in phase: 1, 2 and 3 give Reading, Switching and Checking
    // while this setting is among those being changed.
    QTest::newRow("this setting reading")
        << true << true << 1 << L{me} << true << true << none << false << L{} << busyText << false << int(Hook::None)
        << "Reading…" << QByteArray("muted") << busyText << 5 << true;
    QTest::newRow("this setting switching")
        << true << true << 2 << L{me} << true << true << none << false << L{} << busyText << false << int(Hook::None)
        << "Switching…" << QByteArray("muted") << busyText << 5 << true;
    // Two settings change together here, so the status must depend on this setting being in the
    // set, not on it being the sole entry.
    QTest::newRow("this setting checking")
        << true << true << 3 << L{other, me} << true << true << none << false << L{} << busyText << false
        << int(Hook::None) << "Checking…" << QByteArray("muted") << busyText << 5 << true;
    // The message describes somebody else's change, so it is replaced by a general sentence and
    // the word stays empty. The control is locked all the same, since changes go one at a time.
    QTest::newRow("another setting switching")
        << true << true << 2 << L{other} << true << true << none << false << L{} << busyText << false << int(Hook::None)
        << "" << QByteArray("muted") << "Another camera setting is being changed; these go one at a time." << 1 << true;
    // Busy with nothing in the changing set means a plain read. It ranks at 4, just below a change
    // of this setting.
    QTest::newRow("a read") << true << true << 1 << L{} << true << true << none << false << L{} << "Reading the camera…"
                            << false << int(Hook::None) << "Reading…" << QByteArray("muted") << "Reading the camera…"
                            << 4 << true;
    // No setting is listed as failed, yet the status is Failed because no values are known. Unlike
    // a failed change further down, this locks the control, as there is no camera value to show.
    QTest::newRow("read failed, values unknown")
        << true << false << 0 << L{} << false << false << none << true << L{} << "No answer." << false
        << int(Hook::None) << "Failed" << QByteArray("bad") << "No answer." << 3 << true;
    QTest::newRow("not read yet") << true << false << 0 << L{} << false << false << none << false << L{} << none
                                  << false << int(Hook::None) << "" << QByteArray("muted")
                                  << "Not read from the camera yet." << 0 << true;
    // The detail is the problem text made into a sentence: its first letter is raised and a full
    // stop is added.
    QTest::newRow("value not carried") << true << false << 0 << L{} << true << false
                                       << "this camera's presets do not carry the tally light brightness" << false
                                       << L{} << none << false << int(Hook::None) << "—" << QByteArray("muted")
                                       << "This camera's presets do not carry the tally light brightness." << 2 << true;
    // The text already ends in a full stop, so a second one must not be added.
    QTest::newRow("problem with its own full stop")
        << true << false << 0 << L{} << true << false << "the preset holds it twice." << false << L{} << none << false
        << int(Hook::None) << "—" << QByteArray("muted") << "The preset holds it twice." << 2 << true;
    // Without a problem text the detail stays empty, but the dash and the lock remain.
    QTest::newRow("value not carried, no problem text")
        << true << false << 0 << L{} << true << false << none << false << L{} << none << false << int(Hook::None) << "—"
        << QByteArray("muted") << "" << 2 << true;
    // Recording is on as well, and at the same priority of 2, so this row fixes which of the two
    // is asked first.
    QTest::newRow("locked status hook wins over recording")
        << true << false << 0 << L{} << true << true << none << false << L{} << none << true << int(Hook::Locked)
        << "Off" << QByteArray("sec") << "Not in this mode." << 2 << true;
    // The hook returns the same word, tone and detail as in the row above but does not lock. None
    // of it may show, and the recording status comes through.
    QTest::newRow("unlocked status hook is ignored")
        << true << false << 0 << L{} << true << true << none << false << L{} << none << true << int(Hook::Unlocked)
        << "Recording" << QByteArray("warn") << "Stop recording to change the tally light brightness." << 2 << true;
    QTest::newRow("recording") << true << false << 0 << L{} << true << true << none << false << L{} << none << true
                               << int(Hook::None) << "Recording" << QByteArray("warn")
                               << "Stop recording to change the tally light brightness." << 2 << true;
    // A failed change leaves the control unlocked, so a value can be picked again.
    QTest::newRow("this setting failed") << true << false << 0 << L{} << true << true << none << true << L{me}
                                         << "The camera did not take it: the tally light brightness reads High."
                                         << false << int(Hook::None) << "Failed" << QByteArray("bad")
                                         << "The camera did not take it: the tally light brightness reads High." << 3
                                         << false;
    // The message does name the tally light brightness, but the failure belongs to another
    // setting. The text must not appear here: after a failure the failed ids decide, not the
    // wording.
    QTest::newRow("another setting failed")
        << true << false << 0 << L{} << true << true << none << true << L{other}
        << "The camera did not take it: the tally light brightness reads High." << false << int(Hook::None) << ""
        << QByteArray("muted") << "" << 0 << false;
    // With no failure, a message that names the setting becomes the detail. The capitals differ
    // from the name used in the sentences above, so the match must ignore case.
    QTest::newRow("message names the setting")
        << true << false << 0 << L{} << true << true << none << false << L{}
        << "Tally Light Brightness: Low, read back." << false << int(Hook::None) << "" << QByteArray("muted")
        << "Tally Light Brightness: Low, read back." << 0 << false;
    // The message is about another setting, so nothing of it shows.
    QTest::newRow("idle") << true << false << 0 << L{} << true << true << none << false << L{}
                          << "SDI output format: 1080p, read back." << false << int(Hook::None) << ""
                          << QByteArray("muted") << "" << 0 << false;
}

// Feeds a hand-made state to the three kinds of control and expects the same status from each,
// then checks what their widgets show. The real camera's state is not used.
void TestPresetControl::statusTable()
{
    QFETCH(bool, connected);
    QFETCH(bool, busy);
    QFETCH(int, phase);
    QFETCH(QList<int>, changing);
    QFETCH(bool, known);
    QFETCH(bool, carried);
    QFETCH(QString, problem);
    QFETCH(bool, failed);
    QFETCH(QList<int>, failedIds);
    QFETCH(QString, message);
    QFETCH(bool, recording);
    QFETCH(int, hook);
    QFETCH(QString, word);
    QFETCH(QByteArray, tone);
    QFETCH(QString, detail);
    QFETCH(int, priority);
    QFETCH(bool, locked);

    CameraState camera;
    camera.presetBusy = busy;
    camera.presetPhase = phase;
    camera.presetChanging = QSet<int>(changing.cbegin(), changing.cend());
    camera.presetValuesKnown = known;
    // Another setting always has a value, so the map is never empty. A missing brightness must be
    // noticed by its own key.
    camera.presetValues.values.insert(PresetSettings::SdiFormat, 1);
    if (carried)
        camera.presetValues.values.insert(PresetSettings::TallyBrightness, 1);
    else if (!problem.isEmpty())
        camera.presetValues.problems.insert(PresetSettings::TallyBrightness, problem);
    camera.presetFailed = failed;
    camera.presetFailedIds = QSet<int>(failedIds.cbegin(), failedIds.cend());
    camera.presetMessage = message;
    camera.recording = recording;

    Forms forms(m_manager.get());
    for (PresetControl* control : forms.all()) {
        // The hook is left unset for these rows, which exercises the path without one.
        if (hook == int(Hook::None))
            continue;
        control->statusHook = [hook](const CameraState*) {
            PresetControl::Status own;
            own.word = QStringLiteral("Off");
            own.tone = "sec";
            own.detail = QStringLiteral("Not in this mode.");
            own.priority = 2;
            // The one field that differs between the two kinds of hook, so a difference in outcome
            // can come from nothing else.
            own.locked = hook == int(Hook::Locked);
            return own;
        };
    }

    for (PresetControl* control : forms.all()) {
        const PresetControl::Status status = control->refresh(&camera, connected);
        QCOMPARE(status.word, word);
        // Both sides are byte arrays, so the tones are compared by their text.
        QCOMPARE(QByteArray(status.tone), tone);
        QCOMPARE(status.detail, detail);
        QCOMPARE(status.priority, priority);
        QCOMPARE(status.locked, locked);
    }

    // The widgets show the camera's value, or none, and are locked with the explanation first.
    const int shown = carried ? 1 : -1;
    for (QPushButton* button : forms.groupButtons()) {
        // With a carried value of 1 only Medium is checked. With none carried, no button may be
        // checked.
        QCOMPARE(button->isChecked(), button == forms.buttonFor(1) && carried);
        QCOMPARE(button->isEnabled(), !locked);
        QCOMPARE(button->toolTip(), expectedTip(detail));
    }
    QVERIFY(!forms.toggleButton.isChecked()); // 1 is not the toggle's on value
    QCOMPARE(forms.toggleButton.isEnabled(), !locked);
    QCOMPARE(forms.combo.currentIndex(), shown == -1 ? -1 : 1);
    QCOMPARE(forms.combo.isEnabled(), !locked);
    QCOMPARE(forms.combo.toolTip(), expectedTip(detail));
    // The controls agreed on the status above, so it does not matter which of them wrote this tip
    // last.
    QCOMPARE(forms.bezel.toolTip(), expectedTip(detail));

    // The status word as a panel shows it.
    QLabel label;
    const PresetControl::Status status = forms.group->refresh(&camera, connected);
    // The word is shown in capitals, and the extra text follows the detail after a blank line.
    // With an empty detail the extra text must stand alone.
    PresetControl::show(&label, status, QStringLiteral("Extra."));
    QCOMPARE(label.text(), word.toUpper());
    QCOMPARE(label.property("tone").toByteArray(), tone);
    QCOMPARE(label.toolTip(), detail.isEmpty() ? QStringLiteral("Extra.") : detail + QStringLiteral("\n\nExtra."));
    // The same label is used again, so this also shows that the earlier extra text is replaced and
    // not left behind.
    PresetControl::show(&label, status, QString());
    QCOMPARE(label.toolTip(), detail);
    PresetControl::show(nullptr, status, QString()); // nothing happens
}

void TestPresetControl::reasonDisablesOneButton()
{
    Forms forms(m_manager.get());
    QList<int> asked;
    // The hook is asked once per button with that button's value. A non-empty answer disables the
    // button and leads its tooltip; an empty one leaves it enabled.
    forms.group->reasonHook = [&asked](const CameraState*, int value) {
        asked << value;
        return value == 0 ? QStringLiteral("Not with this output format.") : QString();
    };
    CameraState camera;
    camera.presetValuesKnown = true;
    camera.presetValues.values.insert(PresetSettings::TallyBrightness, 2);

    forms.group->refresh(&camera, true);
    QCOMPARE(asked, (QList<int>{0, 1, 2}));
    QVERIFY(!forms.low.isEnabled());
    QCOMPARE(forms.low.toolTip(), QStringLiteral("Not with this output format.\n\n") + Help);
    QVERIFY(forms.medium.isEnabled());
    QVERIFY(forms.high.isEnabled());
    QCOMPARE(forms.high.toolTip(), Help);

    // A locked control asks no reasons: every button is off with the lock's explanation.
    asked.clear();
    // Recording locks the whole control. The list was cleared just before, so an empty list
    // afterwards proves the hook was not called.
    camera.recording = true;
    forms.group->refresh(&camera, true);
    QCOMPARE(asked, QList<int>());
    for (QPushButton* button : forms.groupButtons()) {
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(),
                 expectedTip(QStringLiteral("Stop recording to change the tally light brightness.")));
    }
}

// The highest priority wins. Among equals the first with a word is taken, or simply the first if
// none has one.
void TestPresetControl::top_data()
{
    QTest::addColumn<QList<int>>("priorities");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("chosen"); // index into the list; -1: the starting status
    QTest::newRow("empty list") << QList<int>{} << QStringList{} << -1;
    QTest::newRow("higher priority later") << QList<int>{1, 5} << QStringList{"", "Switching…"} << 1;
    QTest::newRow("higher priority first") << QList<int>{5, 1} << QStringList{"Switching…", ""} << 0;
    QTest::newRow("equal, the first without a word") << QList<int>{0, 0} << QStringList{"", "Off"} << 1;
    QTest::newRow("equal, both with a word") << QList<int>{2, 2} << QStringList{"—", "Recording"} << 0;
    QTest::newRow("equal, neither with a word") << QList<int>{0, 0, 0} << QStringList{"", "", ""} << 0;
    // Index 2 wins with priority 5. The 4 after it must not displace it, even though it has a
    // word.
    QTest::newRow("lower later never wins")
        << QList<int>{3, 2, 5, 4} << QStringList{"Failed", "—", "Checking…", "Reading…"} << 2;
}

void TestPresetControl::top()
{
    QFETCH(QList<int>, priorities);
    QFETCH(QStringList, words);
    QFETCH(int, chosen);
    QList<PresetControl::Status> statuses;
    for (int i = 0; i < priorities.size(); ++i) {
        PresetControl::Status status;
        status.priority = priorities.at(i);
        status.word = words.at(i);
        // The detail carries the list index, so the test can tell which status was picked even
        // when priority and word are the same.
        status.detail = QString::number(i);
        statuses << status;
    }
    const PresetControl::Status best = PresetControl::top(statuses);
    // An empty list must give the default status: no text, muted, priority 0 and unlocked.
    if (chosen < 0) {
        QVERIFY(best.word.isEmpty() && best.detail.isEmpty());
        QCOMPARE(QByteArray(best.tone), QByteArray("muted"));
        QCOMPARE(best.priority, 0);
        QVERIFY(!best.locked);
    } else {
        QCOMPARE(best.detail, QString::number(chosen));
    }
}

void TestPresetControl::wordLabel()
{
    // The label comes back without a parent, so the unique_ptr may own and delete it.
    std::unique_ptr<QLabel> word(PresetControl::makeWord());
    QVERIFY(word->parent() == nullptr);
    QCOMPARE(word->property("tone").toString(), QStringLiteral("muted"));
    // Every status word a row shows fits without the label growing, so rows do not jump while
    // it changes.
    for (const char* text : {"READING…", "SWITCHING…", "CHECKING…", "FAILED", "RECORDING", "LOCKED", "NO LOCK"}) {
        // The samples are in capitals because show() displays words that way and capitals are
        // wider. They hold a non-ASCII ellipsis, hence the UTF-8 conversion.
        const QString shown = QString::fromUtf8(text);
        QVERIFY2(word->minimumWidth() >= QFontMetrics(word->font()).horizontalAdvance(shown), text);
    }
    // Words from a panel's own hook are shown as written, never as markup.
    PresetControl::Status status;
    // A QLabel left at its default text format would take this for rich text and hide the tags.
    status.word = QStringLiteral("<b>x</b>");
    PresetControl::show(word.get(), status, QString());
    QCOMPARE(word->textFormat(), Qt::PlainText);
    QVERIFY(PresetControl::note().startsWith(QStringLiteral("The camera has no direct control for this.")));
}

void TestPresetControl::clickingTheHeldValueSendsNothing_data()
{
    QTest::addColumn<bool>("useCombo");
    QTest::newRow("button group") << false;
    QTest::newRow("combo box") << true;
}

void TestPresetControl::clickingTheHeldValueSendsNothing()
{
    QFETCH(bool, useCombo);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
    Forms forms(m_manager.get());
    forms.setCamera(m_id);
    // restore() brings the widgets to the value held for the camera, so the id has to be set
    // first.
    forms.group->restore();
    forms.list->restore();
    const int held = heldBrightness();
    // Always differs from the held value. Starting from High, the first data row goes from 2 to 0
    // and the second from 0 back to 2.
    const int other = held == 2 ? 0 : 2;
    QVERIFY(forms.buttonFor(held)->isChecked());
    QCOMPARE(forms.combo.currentData().toInt(), held);
    QVERIFY(forms.high.isEnabled());

    auto pick = [&](int value) {
        if (useCombo) {
            forms.combo.setCurrentIndex(value); // what the operator's choice in the popup does, then:
            // QComboBox emits activated() for a user's choice, not for setCurrentIndex(), so the
            // test emits it by hand.
            Q_EMIT forms.combo.activated(value);
        } else {
            forms.buttonFor(value)->click();
        }
    };

    // Clearing the log here means that the first entry of writes() later comes from the picks
    // below.
    m_cam->clearLog();
    pick(held);
    // The engine marks the camera busy at once when a change is handed to it.
    QVERIFY(!state().presetBusy);
    QVERIFY(forms.buttonFor(held)->isChecked());
    QCOMPARE(forms.combo.currentData().toInt(), held);

    // Positive control: another value goes to the camera, and the control keeps showing the
    // camera's value until a read confirms the new one.
    pick(other);
    // No event loop runs between the pick and these checks, so they see what the click handler
    // itself did, before the camera could answer.
    QVERIFY(state().presetBusy);
    QVERIFY(forms.buttonFor(held)->isChecked());
    QVERIFY(!forms.buttonFor(other)->isChecked());
    QCOMPARE(forms.combo.currentData().toInt(), held);
    // The first write of a change is the temporary read preset, so the engine starts by reading
    // the camera's present settings.
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/Kevra-Settings-Read.cset")));
    QCOMPARE(writes().first(), QStringLiteral("PUT presets/Kevra-Settings-Read.cset"));

    QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
    QCOMPARE(heldBrightness(), other);
    // Brings the widgets to the confirmed value before they are checked again.
    forms.group->restore();
    forms.list->restore();
    QVERIFY(forms.buttonFor(other)->isChecked());
    QVERIFY(!forms.buttonFor(held)->isChecked());
    QCOMPARE(forms.combo.currentData().toInt(), other);
}

void TestPresetControl::toggleSendsTheOtherValue()
{
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
    Forms forms(m_manager.get());
    forms.setCamera(m_id);
    forms.toggle->restore();
    // On means exactly 2. From 0 or 1 the button is off and a click asks for 2; from 2 it asks for
    // 0.
    const bool wasOn = heldBrightness() == 2;
    QCOMPARE(forms.toggleButton.isChecked(), wasOn);

    m_cam->clearLog();
    // click() flips the checkable button by itself, so the control has to set it back for the next
    // check to hold.
    forms.toggleButton.click();
    QVERIFY(state().presetBusy);
    QCOMPARE(forms.toggleButton.isChecked(), wasOn); // snapped back until the camera confirms
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/Kevra-Settings-Read.cset")));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
    QCOMPARE(heldBrightness(), wasOn ? 0 : 2);
    forms.toggle->restore();
    QCOMPARE(forms.toggleButton.isChecked(), !wasOn);
}

void TestPresetControl::confirmHookCanCancel()
{
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
    Forms forms(m_manager.get());
    forms.setCamera(m_id);
    forms.group->restore();
    const int held = heldBrightness();
    // Differs from the held value in each case: 1 gives 2, while 0 and 2 give 1.
    const int other = held == 1 ? 2 : 1;
    QList<int> asked;
    bool answer = false;
    forms.group->confirmHook = [&](int value) {
        asked << value;
        // The widgets are already back at the camera's value while the operator is asked.
        return answer && forms.buttonFor(held)->isChecked();
    };

    m_cam->clearLog();
    forms.buttonFor(held)->click();
    QCOMPARE(asked, QList<int>()); // the held value is not even asked about
    // The answer is still false here, so the hook is asked once and nothing reaches the engine.
    forms.buttonFor(other)->click();
    QCOMPARE(asked, QList<int>{other});
    QVERIFY(!state().presetBusy);
    QVERIFY(forms.buttonFor(held)->isChecked());
    QVERIFY(!forms.buttonFor(other)->isChecked());

    // The lambda holds this variable by reference, so the new answer takes effect without setting
    // the hook again. The second entry in the list shows that an earlier refusal is not
    // remembered.
    answer = true;
    forms.buttonFor(other)->click();
    QCOMPARE(asked, (QList<int>{other, other}));
    QVERIFY(state().presetBusy);
    QVERIFY(m_cam->waitForRequest("PUT", QStringLiteral("presets/Kevra-Settings-Read.cset")));
    QCOMPARE(writes().first(), QStringLiteral("PUT presets/Kevra-Settings-Read.cset"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
    QCOMPARE(heldBrightness(), other);
}

// Supplies main() with the application object that the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPresetControl)
#include "tst_presetcontrol.moc"
