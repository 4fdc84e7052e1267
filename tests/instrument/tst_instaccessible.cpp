// What assistive technology reads from the kit's widgets, asked in process the way the desktop's
// accessibility bridge asks: role, name, value, state, actions, parts and labels, before and
// after a change. (The change events themselves reach only an active platform bridge, which an
// in-process test cannot switch on through Qt's public API.)

#include "instfixture.h"

#include "instrument/instaccessible.h"
#include "instrument/instrument.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

using namespace InstTest;

namespace {

// Builds the widget under test in the host and hands back the one to ask.
using Build = std::function<QWidget*(QWidget* host)>;
// Builds a caption and the field it names in the host.
using BuildLinked = std::function<QPair<QLabel*, QWidget*>(QWidget* host)>;

// Hands the widget back so that a builder can add and return it in one statement. The host must
// already have a layout, which Host's constructor gives it; adding to the layout also makes the
// host the owner.
QWidget* add(QWidget* host, QWidget* widget)
{
    host->layout()->addWidget(widget);
    return widget;
}

// What the labelled-by relation of a field reads, caption by caption.
QString labelsOf(QWidget* field)
{
    QStringList names;
    for (const auto& relation : QAccessible::queryAccessibleInterface(field)->relations(QAccessible::Label))
        names << relation.first->text(QAccessible::Name);
    return names.join(QLatin1Char('|'));
}

// The widgets of the table, each built into a host.
namespace Make {

// A new toggle starts unchecked, and the table relies on that: its row lists "checkable" but not
// "checked".
QWidget* toggleOff(QWidget* h)
{
    return add(h, new InstToggle(QStringLiteral("Phantom power")));
}

QWidget* toggleOn(QWidget* h)
{
    auto* w = new InstToggle(QStringLiteral("Enable"));
    w->setChecked(true);
    return add(h, w);
}

QWidget* toggleDisabled(QWidget* h)
{
    auto* w = new InstToggle(QStringLiteral("Enable"));
    w->setEnabled(false);
    return add(h, w);
}

// The ampersand marks a shortcut letter and is not part of the name, so the table expects
// "Verbose".
QWidget* checkWithMnemonic(QWidget* h)
{
    return add(h, new InstCheck(QStringLiteral("&Verbose")));
}

// The check has no text of its own. Passing it to the caption helper links the two, and the name
// "MUTE" can come only from that link.
QWidget* checkWithCaption(QWidget* h)
{
    auto* w = new InstCheck;
    add(h, Inst::caption(QStringLiteral("MUTE"), h, w));
    return add(h, w);
}

// Tristate is switched on before the partial state is set. The row expects "mixed" without
// "checked", as the two states exclude each other here.
QWidget* checkPartly(QWidget* h)
{
    auto* w = new InstCheck(QStringLiteral("All"));
    w->setTristate(true);
    w->setCheckState(Qt::PartiallyChecked);
    return add(h, w);
}

// The three texts are read as one name, joined by spaces: "CH1 Main left -6 dB".
QWidget* checkRow(QWidget* h)
{
    return add(h, new InstCheckRow(QStringLiteral("CH1"), QStringLiteral("Main left"), QStringLiteral("-6 dB")));
}

// Picks the second entry so that the row shows the current text being read, "1080p50", and not
// just the first item.
QWidget* combo(QWidget* h)
{
    auto* w = new InstCombo;
    w->addItems({QStringLiteral("1080p25"), QStringLiteral("1080p50")});
    w->setCurrentIndex(1);
    return add(h, w);
}

QWidget* comboDisabled(QWidget* h)
{
    QWidget* w = combo(h);
    w->setEnabled(false);
    return w;
}

// Name and value differ here: the label gives "Format", the current item gives "1080p25".
QWidget* comboWithFieldLabel(QWidget* h)
{
    auto* w = new InstCombo;
    w->addItem(QStringLiteral("1080p25"));
    add(h, makeFieldLabel(QStringLiteral("Format"), w));
    return add(h, w);
}

// As the window's camera selector sits in its bezel.
QWidget* comboInBezel(QWidget* h)
{
    // The bezel goes into the host, but the combo inside it is returned, because the row asks the
    // combo whether it took its name from the bezel.
    auto* bezel = new InstBezel(QStringLiteral("Camera"));
    auto* w = new InstCombo(bezel);
    w->addItem(QStringLiteral("(No cameras configured)"));
    bezel->body->addWidget(w);
    add(h, bezel);
    return w;
}

// Serves three rows of the table: the tab list itself and, through the child column, its first and
// second tab. The first tab added is the current one.
QWidget* tabs(QWidget* h)
{
    auto* w = new InstTabs;
    w->addTab(new QWidget, QStringLiteral("Cameras"));
    w->addTab(new QWidget, QStringLiteral("Log"));
    return add(h, w);
}

// No appearance is set, so the rows see the selector's starting choice, which they expect to be
// Dark in both modes.
QWidget* selector(QWidget* h)
{
    return add(h, new InstAppearanceSelector);
}

QWidget* header(QWidget* h)
{
    return add(h, new InstModuleHeader(QStringLiteral("Kevra Control")));
}

QWidget* bezel(QWidget* h)
{
    return add(h, new InstBezel(QStringLiteral("Connection")));
}

QWidget* section(QWidget* h)
{
    return add(h, new InstSection(QStringLiteral("Lens Control")));
}

QWidget* screen(QWidget* h)
{
    return add(h, new InstScreen);
}

QWidget* readoutBar(QWidget* h)
{
    return add(h, new InstReadoutBar);
}

QWidget* led(QWidget* h)
{
    auto* w = new InstLed(22);
    w->setText(QStringLiteral("12.5"));
    return add(h, w);
}

QWidget* chip(QWidget* h)
{
    return add(h, new InstChip(QStringLiteral("⚠ COLOR BARS ACTIVE"), InstChip::Bad));
}

QWidget* valueNumber(QWidget* h)
{
    auto* w = new InstValue(22);
    w->setText(QStringLiteral("5600 K"));
    return add(h, w);
}

// Words in place of a number must read just as they were set, like the number above.
QWidget* valueWords(QWidget* h)
{
    auto* w = new InstValue(22);
    w->setText(QStringLiteral("AUTO"));
    return add(h, w);
}

QWidget* status(QWidget* h)
{
    auto* w = new InstStatus;
    w->setText(QStringLiteral("rec - card 1"));
    return add(h, w);
}

// The name joins caption, number and unit into "Frame rate 25 fps", while the value leaves the
// caption out: "25 fps".
QWidget* readoutNumber(QWidget* h)
{
    auto* w = new InstReadout(QStringLiteral("Frame rate"));
    w->setValue(QStringLiteral("25"), QStringLiteral("fps"));
    return add(h, w);
}

// A unit is passed here too, but the row expects "White balance AUTO" without the "K", since a
// unit belongs only to a number.
QWidget* readoutWords(QWidget* h)
{
    auto* w = new InstReadout(QStringLiteral("White balance"));
    w->setValue(QStringLiteral("AUTO"), QStringLiteral("K"));
    return add(h, w);
}

// The placeholder is read like a value, so name and value become "Iris --" and "--".
QWidget* readoutIdle(QWidget* h)
{
    auto* w = new InstReadout(QStringLiteral("Iris"));
    w->setIdle(QStringLiteral("--"));
    return add(h, w);
}

// No colour is set, and the row expects "green", so a new dot already reads as a colour.
QWidget* dot(QWidget* h)
{
    return add(h, new InstDot(8));
}

// The tokens of the row's mode are current while it builds.
QWidget* dotRed(QWidget* h)
{
    // The red differs between the two modes, so the colour is taken from the current tokens. The
    // dot must still read as "red" in both.
    auto* w = new InstDot(8);
    w->setColor(Inst::tokens().red);
    return add(h, w);
}

// A name given by the owner replaces the colour as the name only: the row expects "Tally" with the
// value "amber".
QWidget* dotNamed(QWidget* h)
{
    auto* w = new InstDot(8);
    w->setColor(Inst::tokens().amber);
    w->setAccessibleName(QStringLiteral("Tally"));
    return add(h, w);
}

} // namespace Make

// The states the rows speak about, by name.
QStringList statesOf(const QAccessible::State& s)
{
    // The order of these checks is part of the contract: everyKitWidget compares the joined names
    // as one string, so a row must list its states in this order. "checked" before "checkable"
    // would fail.
    QStringList names;
    if (s.checkable)
        names << QStringLiteral("checkable");
    if (s.checked)
        names << QStringLiteral("checked");
    if (s.checkStateMixed)
        names << QStringLiteral("mixed");
    if (s.selectable)
        names << QStringLiteral("selectable");
    if (s.selected)
        names << QStringLiteral("selected");
    if (s.expandable)
        names << QStringLiteral("expandable");
    if (s.expanded)
        names << QStringLiteral("expanded");
    if (s.focusable)
        names << QStringLiteral("focusable");
    if (s.disabled)
        names << QStringLiteral("disabled");
    if (s.invisible)
        names << QStringLiteral("invisible");
    return names;
}

// An interface without an action interface yields an empty list, so display widgets can be
// compared in the same way as buttons.
QStringList actionsOf(QAccessibleInterface* iface)
{
    QAccessibleActionInterface* actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

// A shown host in the look of one mode, holding what a row builds.
struct Host {
    // The layout must exist before a row builds, because add() puts widgets into it. The mode is
    // only stored here and takes effect in show().
    explicit Host(bool dark)
    {
        new QVBoxLayout(&widget);
        widget.resize(420, 320);
        m_dark = dark;
    }
    // Call this after the widgets are in place: the look is applied to the tree as it stands,
    // before it becomes visible.
    void show()
    {
        setLook(&widget, m_dark);
        widget.show();
    }
    // Held by value, so the widgets built into it are deleted when the test function returns.
    // Interfaces and widget pointers must not be used beyond that.
    QWidget widget;
    bool m_dark = false;
};

} // namespace

// Lets the test table carry builders as column values; QFETCH needs the type to be known to Qt's
// meta-type system. It has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Build)
Q_DECLARE_METATYPE(BuildLinked)

class TestInstAccessible : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    // A helper shared by the tests that run once per mode. Its name ends in "_data", so Qt Test
    // does not run it as a test of its own.
    void modes_data();

    void everyKitWidget_data();
    void everyKitWidget();
    void partsAndTheirParents_data();
    void partsAndTheirParents();
    void toggleSwitched_data() { modes_data(); }
    void toggleSwitched();
    void tabSelected_data() { modes_data(); }
    void tabSelected();
    void appearanceChangedThroughItsAction_data() { modes_data(); }
    void appearanceChangedThroughItsAction();
    void displaysReadWhatTheyShowNow();
    void captionsLabelTheirFields_data();
    void captionsLabelTheirFields();
    void bezelFollowsItsFields();
    void captionWithAnAmpersandKeepsItsLook();
    void dotsDescribedByTheirColour_data();
    void dotsDescribedByTheirColour();
    void comboListMarksNothingWhileClosed();
    void disabledComboOpensNothing_data();
    void disabledComboOpensNothing();
    void gridCaptionsLabelACombo();
    void cellsReadAsTheirEditors();
    void tabNamesItsPagesScrollArea();
    void otherWidgetsKeepQtsInterfaces();
};

void TestInstAccessible::initTestCase()
{
    // Loaded once before the first test, since the fonts affect the sizes and pixels that some
    // tests compare.
    useApplicationFonts();
}

// Appearance and dark mode are global to the kit. Qt Test calls this after every row, so a row
// that switched them cannot change the start of the next one.
void TestInstAccessible::cleanup()
{
    Inst::setAppearance(Inst::System);
    Inst::setDark(true);
}

void TestInstAccessible::modes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestInstAccessible::everyKitWidget_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<Build>("build");
    QTest::addColumn<int>("child"); // -1: the widget itself, else that part of it
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QStringList>("actions");

    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString press = QAccessibleActionInterface::pressAction();
    const QString focus = QAccessibleActionInterface::setFocusAction();
    const QString menu = QAccessibleActionInterface::showMenuAction();
    const QStringList box{toggle, press, focus};
    const QStringList list{menu, press, focus};
    const QStringList radio{press, toggle};
    using R = QAccessible::Role;

    for (const bool dark : {false, true}) {
        const auto row = [dark](const char* name, const Build& build, int child, QAccessible::Role role,
                                const QString& accessibleName, const QString& value, const QStringList& states,
                                const QStringList& actions) {
            QTest::addRow("%s, %s", dark ? "dark" : "light", name)
                << dark << build << child << role << accessibleName << value << states << actions;
        };
        const QStringList checkable{"checkable", "focusable"};
        row("toggle, off", &Make::toggleOff, -1, R::CheckBox, "Phantom power", "", checkable, box);
        row("toggle, on", &Make::toggleOn, -1, R::CheckBox, "Enable", "", {"checkable", "checked", "focusable"}, box);
        row("toggle, disabled", &Make::toggleDisabled, -1, R::CheckBox, "Enable", "",
            {"checkable", "focusable", "disabled"}, {});
        row("check, mnemonic in its text", &Make::checkWithMnemonic, -1, R::CheckBox, "Verbose", "", checkable, box);
        row("check, named by its caption", &Make::checkWithCaption, -1, R::CheckBox, "MUTE", "", checkable, box);
        row("check, part checked", &Make::checkPartly, -1, R::CheckBox, "All", "", {"checkable", "mixed", "focusable"},
            box);
        row("check row", &Make::checkRow, -1, R::CheckBox, "CH1 Main left -6 dB", "", checkable, box);
        const QStringList expandable{"expandable", "focusable"};
        // A combo box is named by its choice, caption or not: the caption comes through the link.
        row("combo, no caption", &Make::combo, -1, R::ComboBox, "1080p50", "1080p50", expandable, list);
        row("combo, with its field label", &Make::comboWithFieldLabel, -1, R::ComboBox, "1080p25", "1080p25",
            expandable, list);
        row("combo, the one field of a bezel", &Make::comboInBezel, -1, R::ComboBox, "(No cameras configured)",
            "(No cameras configured)", expandable, list);
        row("combo, disabled", &Make::comboDisabled, -1, R::ComboBox, "1080p50", "1080p50",
            {"expandable", "focusable", "disabled"}, {});
        row("tabs", &Make::tabs, -1, R::PageTabList, "", "", {}, {});
        row("tab, selected", &Make::tabs, 0, R::PageTab, "Cameras", "", {"selectable", "selected", "focusable"},
            {press, focus});
        // Tab focus reaches the checked button of an exclusive group only.
        row("tab, not selected", &Make::tabs, 1, R::PageTab, "Log", "", {"selectable"}, {press});
        row("appearance selector", &Make::selector, -1, R::Grouping, "Appearance", "", {}, {});
        row("appearance, system", &Make::selector, 0, R::RadioButton, "System", "", {"checkable"}, radio);
        row("appearance, light", &Make::selector, 1, R::RadioButton, "Light", "", {"checkable"}, radio);
        row("appearance, dark (chosen)", &Make::selector, 2, R::RadioButton, "Dark", "", {"checkable", "checked"},
            radio);
        row("module header", &Make::header, -1, R::Grouping, "Kevra Control", "", {}, {});
        row("bezel", &Make::bezel, -1, R::Grouping, "Connection", "", {}, {});
        row("section", &Make::section, -1, R::Grouping, "Lens Control", "", {}, {});
        row("screen", &Make::screen, -1, R::Grouping, "", "", {}, {});
        row("readout bar", &Make::readoutBar, -1, R::Grouping, "", "", {}, {});
        row("segment display", &Make::led, -1, R::StaticText, "12.5", "12.5", {}, {});
        row("chip", &Make::chip, -1, R::StaticText, "⚠ COLOR BARS ACTIVE", "⚠ COLOR BARS ACTIVE", {}, {});
        row("value, a number", &Make::valueNumber, -1, R::StaticText, "5600 K", "5600 K", {}, {});
        row("value, words", &Make::valueWords, -1, R::StaticText, "AUTO", "AUTO", {}, {});
        row("status, as written", &Make::status, -1, R::StaticText, "rec - card 1", "rec - card 1", {}, {});
        row("readout, a number", &Make::readoutNumber, -1, R::StaticText, "Frame rate 25 fps", "25 fps", {}, {});
        row("readout, words", &Make::readoutWords, -1, R::StaticText, "White balance AUTO", "AUTO", {}, {});
        row("readout, idle", &Make::readoutIdle, -1, R::StaticText, "Iris --", "--", {}, {});
        // A dot means what its owner says; its colour is only its description.
        row("dot, uncoloured", &Make::dot, -1, R::StaticText, "", "", {}, {});
        row("dot, coloured by a token", &Make::dotRed, -1, R::StaticText, "", "", {}, {});
        row("dot, named by its owner", &Make::dotNamed, -1, R::StaticText, "Tally", "", {}, {});
    }
}

void TestInstAccessible::everyKitWidget()
{
    QFETCH(bool, dark);
    QFETCH(Build, build);
    QFETCH(int, child);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QStringList, states);
    QFETCH(QStringList, actions);

    // Tokens of the mode first: rows that colour a dot read them while they build.
    Inst::setDark(dark);
    // Declared before the build and shown after it: the builder needs the layout, and the look
    // needs the finished tree.
    Host host(dark);
    QWidget* widget = build(&host.widget);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->isValid());
    // Rows with a child index ask a part and not the whole. The pointer is moved on to that part,
    // so the checks below serve both kinds of row.
    if (child >= 0) {
        iface = iface->child(child);
        QVERIFY(iface && iface->isValid());
    }
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Value), value);
    // Joining the lists makes a failure print both as one readable line. It also makes order
    // count, so "checkable focusable" does not equal "focusable checkable".
    QCOMPARE(statesOf(iface->state()).join(QLatin1Char(' ')), states.join(QLatin1Char(' ')));
    QCOMPARE(actionsOf(iface).join(QLatin1Char(' ')), actions.join(QLatin1Char(' ')));
    QVERIFY(!iface->state().invisible);
}

// The tree the bridge walks: every part's parent is the whole, and the whole finds each part at
// its index. Displays keep their inner labels to themselves, as a label has no parts.
void TestInstAccessible::partsAndTheirParents_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QStringList>("parts"); // names of the parts, in order

    // Four parts for three tabs: the last, unnamed one stands for the pages.
    QTest::newRow("tabs: the page tabs, then the pages") << Build([](QWidget* h) {
        auto* w = new InstTabs;
        w->addTab(new QWidget, QStringLiteral("Cameras"));
        w->addTab(new QWidget, QStringLiteral("Video"));
        w->addTab(new QWidget, QStringLiteral("Log"));
        return add(h, w);
    }) << QStringList{"Cameras", "Video", "Log", ""};
    QTest::newRow("appearance selector: three radio buttons")
        << Build([](QWidget* h) { return add(h, new InstAppearanceSelector); })
        << QStringList{"System", "Light", "Dark"};
    // A combo with no items still has its pop-up list as its one part, and that part has no name.
    QTest::newRow("combo: its pop-up list")
        << Build([](QWidget* h) { return add(h, new InstCombo); }) << QStringList{""};
    // These widgets are built from inner labels, yet they must report no parts, or a reader would
    // meet the same text twice.
    QTest::newRow("value: no parts") << Build([](QWidget* h) {
        auto* w = new InstValue(22);
        w->setText(QStringLiteral("0 dB"));
        return add(h, w);
    }) << QStringList{};
    QTest::newRow("readout: no parts") << Build([](QWidget* h) {
        return add(h, new InstReadout(QStringLiteral("Iris")));
    }) << QStringList{};
    QTest::newRow("status: no parts") << Build([](QWidget* h) { return add(h, new InstStatus); }) << QStringList{};
}

void TestInstAccessible::partsAndTheirParents()
{
    QFETCH(Build, build);
    QFETCH(QStringList, parts);
    Host host(true);
    QWidget* widget = build(&host.widget);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));

    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(widget);
    // Compared before the loop, so a missing or extra part fails here and not at some index
    // further on.
    QCOMPARE(whole->childCount(), int(parts.size()));
    for (int i = 0; i < parts.size(); ++i) {
        QAccessibleInterface* part = whole->child(i);
        QVERIFY(part && part->isValid());
        QCOMPARE(part->text(QAccessible::Name), parts.at(i));
        // Compares pointers, not contents: walking down to a part and up again has to end at the
        // very same interface object.
        QCOMPARE(part->parent(), whole);
        QCOMPARE(whole->indexOfChild(part), i);
        QCOMPARE(whole->child(i), part); // the same one each time
    }
    // The index just past the last part must give null. For a widget without parts that is index
    // 0, and it is the only lookup made.
    QVERIFY(!whole->child(int(parts.size())));
}

void TestInstAccessible::toggleSwitched()
{
    QFETCH(bool, dark);
    Host host(dark);
    auto* toggle = static_cast<InstToggle*>(add(&host.widget, new InstToggle(QStringLiteral("Phantom power"))));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    // Set up before the first change so that it counts every switch. The counts below are running
    // totals: one after the action, two after the click.
    QSignalSpy toggled(toggle, &QAbstractButton::toggled);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(toggle);
    QVERIFY(!iface->state().checked);

    // Through its action: the handlers a panel connects run, as for a click.
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(toggled.count(), 1);
    QVERIFY(toggle->isChecked());
    // The interface was fetched before the switch and is not asked for again, so this shows that
    // it reads the toggle's present state.
    QVERIFY(iface->state().checked);

    // By the mouse: the interface reads the new state too.
    QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(60, toggle->height() / 2));
    QCOMPARE(toggled.count(), 2);
    QVERIFY(!iface->state().checked);

    // A disabled toggle offers no action and ignores one.
    toggle->setEnabled(false);
    QVERIFY(!actionsOf(iface).contains(QAccessibleActionInterface::toggleAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The total is still two, so the action called on the disabled toggle did not get through.
    QCOMPARE(toggled.count(), 2);
}

void TestInstAccessible::tabSelected()
{
    QFETCH(bool, dark);
    Host host(dark);
    auto* tabs = static_cast<InstTabs*>(add(&host.widget, new InstTabs));
    for (const char* title : {"Cameras", "Video", "Log"})
        tabs->addTab(new QLabel(QString::fromLatin1(title)), QString::fromLatin1(title));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tabs);
    // Both tab interfaces are fetched once, before any change, and used to the end. They must keep
    // following their tabs.
    QAccessibleInterface* cameras = list->child(0);
    QAccessibleInterface* log = list->child(2);

    // Log is the third tab, so pressing it has to make index 2 current. The two checks after that
    // show the selection moved and was not just added.
    log->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(tabs->currentIndex(), 2);
    QVERIFY(log->state().selected);
    QVERIFY(!cameras->state().selected);

    // Chosen by the program or the mouse, the interfaces follow.
    tabs->setCurrentIndex(1);
    QVERIFY(list->child(1)->state().selected);
    QVERIFY(!log->state().selected);
    // Index 1 was current, so clicking the first tab has to change three things: the tab widget's
    // index, this tab's state and that of the tab left behind.
    QTest::mouseClick(tabs->tabButton(0), Qt::LeftButton);
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(cameras->state().selected);
    QVERIFY(!list->child(1)->state().selected);
}

// The header's selector reached through its radio buttons, with the window's reaction to a pick:
// the appearance stored, the look re-applied.
void TestInstAccessible::appearanceChangedThroughItsAction()
{
    QFETCH(bool, dark);
    Host host(dark);
    auto* selector = static_cast<InstAppearanceSelector*>(add(&host.widget, new InstAppearanceSelector));
    // Set before the handler is attached, so the starting choice cannot end up in the list of
    // picks.
    selector->setAppearance(dark ? Inst::Dark : Inst::Light);
    QList<Inst::Appearance> picked;
    // Plays the part of the window. It captures by reference, which holds because the list and the
    // host live until the test returns, and the selector is the host's child.
    selector->onChanged = [&](Inst::Appearance appearance) {
        picked << appearance;
        Inst::setAppearance(appearance);
        setLook(&host.widget, Inst::wantsDark());
    };
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(selector);
    // The enum value doubles as the child index, so System, Light and Dark must keep the order of
    // the segments, 0, 1 and 2, that the table above uses.
    QAccessibleInterface* before = group->child(dark ? Inst::Dark : Inst::Light);
    QAccessibleInterface* other = group->child(dark ? Inst::Light : Inst::Dark);
    QVERIFY(before->state().checked);

    other->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // In the light row the selector starts at Light and the other button is Dark, so one pick,
    // Dark, is recorded and the tokens turn dark. The dark row is the mirror image.
    QCOMPARE(picked, QList<Inst::Appearance>{dark ? Inst::Light : Inst::Dark});
    QCOMPARE(Inst::tokens().dark, !dark);
    QVERIFY(other->state().checked);
    QVERIFY(!before->state().checked);

    // The chosen one pressed again changes nothing, like a click on it.
    other->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Still one pick: a radio button that is already checked cannot be switched off by its toggle
    // action.
    QCOMPARE(picked.size(), 1);

    // Set by the program (as the window does at start): shown, never reported back.
    selector->setAppearance(Inst::System);
    QVERIFY(group->child(Inst::System)->state().checked);
    QVERIFY(!other->state().checked);
    // The selector now shows System, but the handler has not run again. Reporting this back would
    // make the window react to its own change.
    QCOMPARE(picked.size(), 1);

    // The radio buttons sit where the segments are painted.
    const QPoint lightCentre = selector->mapToGlobal(QPoint(36, 10));
    QCOMPARE(group->childAt(lightCentre.x(), lightCentre.y()), group->child(Inst::Light));
    // Accessibility geometry is in screen coordinates, which is why the point was mapped to global
    // before being used for the lookup and for this rectangle.
    QVERIFY(group->child(Inst::Light)->rect().contains(lightCentre));
}

// Interfaces read their widget at every call: one asked before a change reads the change.
void TestInstAccessible::displaysReadWhatTheyShowNow()
{
    Host host(true);
    auto* led = static_cast<InstLed*>(add(&host.widget, new InstLed(22)));
    auto* chip = static_cast<InstChip*>(add(&host.widget, new InstChip(QStringLiteral("STBY"), InstChip::Bad)));
    auto* readout = static_cast<InstReadout*>(add(&host.widget, new InstReadout(QStringLiteral("Iris"))));
    auto* value = static_cast<InstValue*>(add(&host.widget, new InstValue(22)));
    auto* combo = static_cast<InstCombo*>(add(&host.widget, new InstCombo));
    combo->addItems({QStringLiteral("ISO 400"), QStringLiteral("ISO 800")});
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    const struct {
        QWidget* widget;
        const char* before;
        const char* after;
    } shown[] = {{led, "", "48.0"},
                 {chip, "STBY", "REC"},
                 {readout, "Iris", "Iris 2.8"},
                 {value, "", "-12 dB"},
                 {combo, "ISO 400", "ISO 800"}};
    QList<QAccessibleInterface*> asked;
    for (const auto& s : shown) {
        asked << QAccessible::queryAccessibleInterface(s.widget);
        QCOMPARE(asked.last()->text(QAccessible::Name), QString::fromUtf8(s.before));
    }

    led->setText(QStringLiteral("48.0"));
    chip->setText(QStringLiteral("REC"));
    readout->setValue(QStringLiteral("2.8"), QString());
    value->setText(QStringLiteral("-12 dB"));
    combo->setCurrentIndex(1);
    for (int i = 0; i < asked.size(); ++i) {
        QCOMPARE(QAccessible::queryAccessibleInterface(shown[i].widget), asked.at(i));
        QCOMPARE(asked.at(i)->text(QAccessible::Name), QString::fromUtf8(shown[i].after));
    }

    // Named by its owner, a display keeps the name; its value still follows what it shows.
    led->setAccessibleName(QStringLiteral("Gain"));
    led->setText(QStringLiteral("6"));
    QCOMPARE(asked.first()->text(QAccessible::Name), QStringLiteral("Gain"));
    QCOMPARE(asked.first()->text(QAccessible::Value), QStringLiteral("6"));
}

// A caption made with the kit's helpers is the label of its field: the field points to it, and
// is named by it, except a combo box, which is named by its choice and never given a name.
void TestInstAccessible::captionsLabelTheirFields_data()
{
    QTest::addColumn<BuildLinked>("build");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // what the caption reads as

    using Make = BuildLinked;
    QTest::newRow("field label and line edit") << Make([](QWidget* h) {
        auto* field = new QLineEdit;
        QLabel* caption = makeFieldLabel(QStringLiteral("Dest IP"), field);
        add(h, caption);
        add(h, field);
        return qMakePair(caption, static_cast<QWidget*>(field));
    }) << "Dest IP"
                                               << "Dest IP";
    QTest::newRow("caption and spin box") << Make([](QWidget* h) {
        auto* field = new QSpinBox;
        QLabel* caption = Inst::caption(QStringLiteral("PORT"), h, field);
        add(h, caption);
        add(h, field);
        return qMakePair(caption, static_cast<QWidget*>(field));
    }) << "PORT"
                                          << "PORT";
    QTest::newRow("linked afterwards") << Make([](QWidget* h) {
        QLabel* caption = Inst::caption(QStringLiteral("INDEX"), h);
        add(h, caption);
        auto* field = new InstCombo;
        field->addItem(QStringLiteral("3"));
        add(h, field);
        Inst::linkCaption(caption, field);
        return qMakePair(caption, static_cast<QWidget*>(field));
    }) << "3"
                                       << "INDEX";
    QTest::newRow("the one line edit of a bezel") << Make([](QWidget* h) {
        auto* bezel = new InstBezel(QStringLiteral("Name"));
        auto* field = new QLineEdit;
        bezel->body->addWidget(field);
        add(h, bezel);
        return qMakePair(bezel->captionLabel(), static_cast<QWidget*>(field));
    }) << "Name"
                                                  << "Name";
    QTest::newRow("caption in capitals, named as written") << Make([](QWidget* h) {
        auto* field = new QSpinBox;
        QLabel* caption = Inst::caption(QStringLiteral("MAX LINES"), h);
        caption->setAccessibleName(QStringLiteral("Max lines"));
        Inst::linkCaption(caption, field);
        add(h, caption);
        add(h, field);
        return qMakePair(caption, static_cast<QWidget*>(field));
    }) << "Max lines"
                                                           << "Max lines";
    QTest::newRow("caption in capitals and a combo box") << Make([](QWidget* h) {
        auto* field = new InstCombo;
        field->addItem(QStringLiteral("eth0"));
        QLabel* caption = Inst::caption(QStringLiteral("INTERFACE"), h);
        caption->setAccessibleName(QStringLiteral("Interface"));
        Inst::linkCaption(caption, field);
        add(h, caption);
        add(h, field);
        return qMakePair(caption, static_cast<QWidget*>(field));
    }) << "eth0"
                                                         << "Interface";
    QTest::newRow("the one combo of a bezel, beside a button") << Make([](QWidget* h) {
        auto* bezel = new InstBezel(QStringLiteral("Camera"));
        auto* field = new InstCombo;
        field->addItem(QStringLiteral("[1] Jib"));
        bezel->body->addWidget(field);
        bezel->row->addWidget(new QPushButton(QStringLiteral("Refresh All")));
        add(h, bezel);
        return qMakePair(bezel->captionLabel(), static_cast<QWidget*>(field));
    }) << "[1] Jib"
                                                               << "Camera";
}

void TestInstAccessible::captionsLabelTheirFields()
{
    QFETCH(BuildLinked, build);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    Host host(true);
    const QPair<QLabel*, QWidget*> pair = build(&host.widget);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));

    QCOMPARE(pair.first->buddy(), pair.second);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(pair.second);
    QCOMPARE(field->text(QAccessible::Name), name);
    if (qobject_cast<QComboBox*>(pair.second))
        QCOMPARE(pair.second->accessibleName(), QString());
    const auto labels = field->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first, QAccessible::queryAccessibleInterface(pair.first));
    QCOMPARE(labels.first().first->text(QAccessible::Name), caption);
    // The caption still shows what it showed.
    QVERIFY(pair.first->text().compare(caption, Qt::CaseInsensitive) == 0);
}

// A bezel's caption labels its field only while the field is the only one, and never takes over
// a link its owner made.
void TestInstAccessible::bezelFollowsItsFields()
{
    Host host(true);
    auto* bezel = static_cast<InstBezel*>(add(&host.widget, new InstBezel(QStringLiteral("Camera"))));
    auto* first = new InstCombo;
    auto* second = new QLineEdit;
    bezel->body->addWidget(first);
    bezel->body->addWidget(second);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    QLabel* caption = bezel->captionLabel();
    QVERIFY(!caption->buddy());
    QCOMPARE(labelsOf(first), QString());

    delete second;
    QCOMPARE(caption->buddy(), first);
    QCOMPARE(labelsOf(first), QStringLiteral("Camera"));

    // A second field shown later: the caption no longer says which one it names.
    auto* later = new QSpinBox;
    bezel->body->addWidget(later);
    QTRY_VERIFY(later->isVisible());
    QVERIFY(!caption->buddy());
    QCOMPARE(labelsOf(first), QString());

    // The owner's own choice stays.
    Inst::linkCaption(caption, later);
    delete first;
    QCOMPARE(caption->buddy(), later);
    auto* another = new QLineEdit;
    bezel->body->addWidget(another);
    QTRY_VERIFY(another->isVisible());
    QCOMPARE(caption->buddy(), later);
}

// A buddy turns "&" into a mnemonic; such a caption names its field without one.
void TestInstAccessible::captionWithAnAmpersandKeepsItsLook()
{
    Host host(true);
    auto* field = new QLineEdit;
    // Passing the field makes it the caption's buddy, and with a buddy QLabel would take the
    // ampersand for a shortcut mark and not draw it as written.
    QLabel* caption = Inst::caption(QStringLiteral("IN & OUT"), &host.widget, field);
    add(&host.widget, caption);
    add(&host.widget, field);
    // The yardstick: a label with the same text but no buddy, which draws the ampersand as it is.
    // Font and tone must match the caption's, or the images would differ for other reasons. Both
    // are set before the host applies its look.
    auto* plain = new QLabel(QStringLiteral("IN & OUT"));
    plain->setFont(caption->font());
    plain->setProperty("tone", QStringLiteral("muted"));
    add(&host.widget, plain);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));

    // A swallowed ampersand would make the caption narrower, so comparing sizes first catches that
    // before the pixels are compared.
    QCOMPARE(caption->sizeHint(), plain->sizeHint());
    QCOMPARE(caption->grab().toImage(), plain->grab().toImage());
    // The look is only half of it: the name must also keep the ampersand and not read "IN  OUT".
    QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QStringLiteral("IN & OUT"));
}

// Named by its owner for what it means; its colour, dimmed or not, in a word as its description.
void TestInstAccessible::dotsDescribedByTheirColour_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("token"); // empty: no colour set
    QTest::addColumn<double>("alpha");
    QTest::addColumn<QString>("ownDescription");
    QTest::addColumn<QString>("description");
    for (const bool dark : {false, true}) {
        const char* mode = dark ? "dark" : "light";
        QTest::addRow("%s, uncoloured", mode) << dark << QString() << 1.0 << QString() << "green";
        QTest::addRow("%s, connected", mode) << dark << "led" << 1.0 << QString() << "green";
        QTest::addRow("%s, connecting", mode) << dark << "amber" << 1.0 << QString() << "amber";
        QTest::addRow("%s, idle", mode) << dark << "mut" << 1.0 << QString() << "grey";
        QTest::addRow("%s, recording, dimmed to blink", mode) << dark << "red" << 0.35 << QString() << "red";
        QTest::addRow("%s, its owner's description", mode) << dark << "accent" << 1.0 << "Lit while a cue fires"
                                                           << "Lit while a cue fires";
    }
}

void TestInstAccessible::dotsDescribedByTheirColour()
{
    QFETCH(bool, dark);
    QFETCH(QString, token);
    QFETCH(double, alpha);
    QFETCH(QString, ownDescription);
    QFETCH(QString, description);
    Inst::setDark(dark);
    Host host(dark);
    auto* dot = static_cast<InstDot*>(add(&host.widget, new InstDot(8)));
    dot->setAccessibleName(QStringLiteral("Camera link"));
    dot->setAccessibleDescription(ownDescription);
    const Inst::Tokens& t = Inst::tokens();
    const QHash<QString, QColor> colours{
        {"led", t.led}, {"amber", t.amber}, {"mut", t.mut}, {"red", t.red}, {"accent", t.accent}};
    if (!token.isEmpty()) {
        QColor colour = colours.value(token);
        colour.setAlphaF(float(alpha));
        dot->setColor(colour);
    }
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dot);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Camera link"));
    QCOMPARE(iface->text(QAccessible::Description), description);
    QCOMPARE(iface->text(QAccessible::Value), QString());
    // Asked again after a change, the same interface reads the new colour.
    dot->setColor(t.red);
    QCOMPARE(iface->text(QAccessible::Description), ownDescription.isEmpty() ? QStringLiteral("red") : ownDescription);
}

// The closed list marks nothing, however the choice changed (signals blocked too, as when a
// panel refills a list), so no stale mark can be read from it; the box's name is the choice.
// Open, the list marks the choice and then what the operator browses to.
void TestInstAccessible::comboListMarksNothingWhileClosed()
{
    Host host(true);
    auto* combo = static_cast<InstCombo*>(add(&host.widget, new InstCombo));
    combo->addItems({QStringLiteral("1/25"), QStringLiteral("1/50"), QStringLiteral("1/100")});
    combo->setCurrentIndex(1);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    QSignalSpy highlighted(combo, &QComboBox::highlighted);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
    QAccessibleInterface* list = iface->child(0);
    QVERIFY(list && list->tableInterface());
    const auto marked = [&] {
        QStringList names;
        for (QAccessibleInterface* cell : list->tableInterface()->selectedCells())
            names << cell->text(QAccessible::Name);
        return names.join(QLatin1Char('|'));
    };
    const auto name = [iface] { return iface->text(QAccessible::Name); };
    QCOMPARE(marked(), QString());
    QCOMPARE(name(), QStringLiteral("1/50"));

    // Open: the choice is marked; browsed, then left with Escape: nothing chosen, nothing marked.
    combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());
    QCOMPARE(marked(), QStringLiteral("1/50"));
    const int opened = int(highlighted.count());
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QCOMPARE(marked(), QStringLiteral("1/100"));
    QCOMPARE(highlighted.count(), opened + 1); // the operator's own highlight reports
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    QTRY_VERIFY(!combo->view()->isVisible());
    QCOMPARE(combo->currentIndex(), 1);
    QTRY_COMPARE(marked(), QString());
    QCOMPARE(highlighted.count(), opened + 1); // clearing the mark is no highlight
    QCOMPARE(name(), QStringLiteral("1/50"));

    // Chosen with Return: the item browsed to is the choice.
    combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());
    QTest::keyClick(combo->view(), Qt::Key_Up);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_VERIFY(!combo->view()->isVisible());
    QCOMPARE(combo->currentIndex(), 0);
    QTRY_COMPARE(marked(), QString());
    QCOMPARE(name(), QStringLiteral("1/25"));

    // Changed unseen, signals blocked or not: the name follows, the closed list stays unmarked.
    const int browsed = int(highlighted.count());
    {
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItems({QStringLiteral("1/48"), QStringLiteral("1/96")});
        combo->setCurrentIndex(1);
    }
    QCOMPARE(marked(), QString());
    QCOMPARE(name(), QStringLiteral("1/96"));
    combo->setCurrentIndex(0);
    QCOMPARE(marked(), QString());
    QCOMPARE(name(), QStringLiteral("1/48"));
    QCOMPARE(highlighted.count(), browsed);

    // Nothing chosen: name and value are the placeholder the face shows.
    combo->setPlaceholderText(QStringLiteral("—"));
    combo->setCurrentIndex(-1);
    QCOMPARE(name(), QStringLiteral("—"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("—"));
}

void TestInstAccessible::disabledComboOpensNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("show menu") << QAccessibleActionInterface::showMenuAction();
    QTest::newRow("press") << QAccessibleActionInterface::pressAction();
}

// Through its actions an enabled box opens its list; a disabled one offers none and opens
// nothing when asked anyway.
void TestInstAccessible::disabledComboOpensNothing()
{
    QFETCH(QString, action);
    Host host(true);
    auto* combo = static_cast<InstCombo*>(Make::combo(&host.widget));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(combo)->actionInterface();
    QVERIFY(actions);

    actions->doAction(action);
    QTRY_VERIFY(combo->view()->isVisible());
    combo->hidePopup();
    QTRY_VERIFY(!combo->view()->isVisible());

    combo->setEnabled(false);
    QVERIFY(!actions->actionNames().contains(action));
    actions->doAction(action);
    QCoreApplication::processEvents();
    QVERIFY(!combo->view()->isVisible());
    QVERIFY(!combo->view()->window()->isVisible());
    QCOMPARE(combo->currentIndex(), 1);
}

// A box in a grid is labelled by its row's and its column's captions, in that order, as
// written; linked again, it takes the new captions instead.
void TestInstAccessible::gridCaptionsLabelACombo()
{
    Host host(true);
    QLabel* row = makeFieldLabel(QStringLiteral("Display"));
    QLabel* column = Inst::caption(QStringLiteral("MAIN SDI"), &host.widget);
    column->setAccessibleName(QStringLiteral("Main SDI"));
    QLabel* other = Inst::caption(QStringLiteral("HDMI"), &host.widget);
    add(&host.widget, row);
    add(&host.widget, column);
    add(&host.widget, other);
    auto* combo = static_cast<InstCombo*>(Make::combo(&host.widget));
    InstAccessible::linkCaptions(combo, {row, column});
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    QCOMPARE(labelsOf(combo), QStringLiteral("Display|Main SDI"));
    QCOMPARE(QAccessible::queryAccessibleInterface(combo)->text(QAccessible::Name), QStringLiteral("1080p50"));
    QCOMPARE(combo->accessibleName(), QString());

    InstAccessible::linkCaptions(combo, {row, other});
    QCOMPARE(labelsOf(combo), QStringLiteral("Display|HDMI"));
    delete other;
    QCOMPARE(labelsOf(combo), QStringLiteral("Display"));
}

// A table's cell widgets: each cell reads as its editor shows it, changes included; each editor
// is named by its column as written, unless it has a name of its own, and a combo box among them
// by its choice, with its column's header as its caption.
void TestInstAccessible::cellsReadAsTheirEditors()
{
    Host host(true);
    auto* table = static_cast<QTableWidget*>(add(&host.widget, new QTableWidget(1, 5)));
    table->setHorizontalHeaderLabels({QString(), "CH", "CAMERA", "MIN", "NOTE"});
    const QStringList written{QString(), "Ch", "Camera", "Min", QString()};
    for (int column = 0; column < written.size(); ++column) {
        if (!written.at(column).isEmpty())
            table->horizontalHeaderItem(column)->setData(Qt::AccessibleTextRole, written.at(column));
    }
    auto* button = new QPushButton(QStringLiteral("▶"));
    table->setCellWidget(0, 0, wrapInRow(button, Qt::AlignCenter));
    auto* channel = new QLineEdit(QStringLiteral("3"));
    table->setCellWidget(0, 1, channel);
    auto* camera = new InstCombo;
    camera->addItems({QStringLiteral("All"), QStringLiteral("Cam 1")});
    table->setCellWidget(0, 2, wrapInRow(camera, Qt::AlignLeft));
    auto* min = new QDoubleSpinBox;
    min->setValue(0.5);
    table->setCellWidget(0, 3, min);
    auto* note = new QLineEdit;
    note->setPlaceholderText(QStringLiteral("—"));
    note->setAccessibleName(QStringLiteral("Note number"));
    table->setCellWidget(0, 4, note);
    InstAccessible::followCellEditors(table);
    InstAccessible::followCellEditors(table); // a second call changes nothing
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));

    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(table)->tableInterface();
    QVERIFY(cells);
    const auto cell = [cells](int column) { return cells->cellAt(0, column)->text(QAccessible::Name); };
    const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    QCOMPARE(cell(1), QStringLiteral("3"));
    QCOMPARE(cell(2), QStringLiteral("All"));
    QCOMPARE(cell(3), QStringLiteral("0.50"));
    QCOMPARE(cell(4), QStringLiteral("—"));
    QCOMPARE(cell(0), QString()); // a button is no editor
    QCOMPARE(name(channel), QStringLiteral("Ch"));
    QCOMPARE(name(camera), QStringLiteral("All"));
    QCOMPARE(labelsOf(camera), QStringLiteral("Camera"));
    QCOMPARE(camera->accessibleName(), QString());
    QCOMPARE(name(min), QStringLiteral("Min"));
    QCOMPARE(name(note), QStringLiteral("Note number"));
    // The cells take no editing of their own and show nothing under their editors.
    QCOMPARE(table->item(0, 1)->text(), QString());

    channel->setText(QStringLiteral("12"));
    camera->setCurrentIndex(1);
    min->setValue(2.25);
    note->setText(QStringLiteral("60"));
    QCOMPARE(cell(1), QStringLiteral("12"));
    QCOMPARE(cell(2), QStringLiteral("Cam 1"));
    QCOMPARE(name(camera), QStringLiteral("Cam 1"));
    QCOMPARE(cell(3), QStringLiteral("2.25"));
    QCOMPARE(cell(4), QStringLiteral("60"));

    // Rows rebuilt: old editors no longer write into the new rows' cells.
    table->setRowCount(0);
    table->setRowCount(1);
    channel->setText(QStringLiteral("7"));
    QVERIFY(!table->item(0, 1) || table->item(0, 1)->data(Qt::AccessibleTextRole).toString() != QStringLiteral("7"));
}

// A page's own scrolling area takes focus: it reads as its tab.
void TestInstAccessible::tabNamesItsPagesScrollArea()
{
    Host host(true);
    auto* tabs = static_cast<InstTabs*>(add(&host.widget, new InstTabs));
    auto* page = new QWidget;
    QVBoxLayout* content = nullptr;
    QScrollArea* area = makeScrollContent(page, content);
    auto* other = new QWidget;
    auto* otherArea = new QScrollArea(other);
    tabs->addTab(page, QStringLiteral("Video"));
    tabs->addTab(other, QStringLiteral("Log"));
    QCOMPARE(QAccessible::queryAccessibleInterface(area)->text(QAccessible::Name), QStringLiteral("Video"));
    // Only the page's content area: a scroll area of the page's own keeps what its owner gave it.
    QCOMPARE(otherArea->accessibleName(), QString());
}

// The factory answers for the kit's classes only; Qt's own widgets keep Qt's interfaces.
void TestInstAccessible::otherWidgetsKeepQtsInterfaces()
{
    // The host is never shown, since neither the factory nor the roles depend on visibility. It is
    // declared first and owns both widgets.
    QWidget host;
    auto* button = new QPushButton(QStringLiteral("Refresh All"), &host);
    auto* label = new QLabel(QStringLiteral("CONNECTION"), &host);
    // A null result tells Qt that this factory does not handle the class, so Qt goes on to its own
    // interfaces, as the role checks below confirm.
    QVERIFY(!InstAccessible::factory(QStringLiteral("QPushButton"), button));
    QVERIFY(!InstAccessible::factory(QStringLiteral("QLabel"), label));
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->role(), QAccessible::StaticText);
    // A known class name is not enough: without an object the factory has to return null and not
    // touch the pointer.
    QVERIFY(!InstAccessible::factory(QStringLiteral("InstToggle"), nullptr));
}

// Starts a full QApplication, which widgets and fonts need; a main without a GUI would not do
// here.
QTEST_MAIN(TestInstAccessible)
#include "tst_instaccessible.moc"
