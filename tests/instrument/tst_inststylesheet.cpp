// The style sheet: every placeholder filled for the mode, the rules as the look defines
// them, and what they do to real widgets once polished.

#include "instfixture.h"

#include "instrument/inst.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QtTest>

using namespace InstTest;

namespace {

// One expected rule of the sheet: its selector and its declarations, with %name% placeholders that
// filled() replaces for a mode. The kRules entries are compared with the real sheet by position,
// so adding, removing or moving a rule in the sheet needs the same change in the table. Order
// carries meaning as well, since of two matching rules with equal specificity the later one wins.
// Spacing and line breaks do not matter, because both sides are normalised first.
struct Rule {
    const char* selector;
    const char* declarations;
};

// The rules in their order, with the placeholders the sheet fills in.
const Rule kRules[] = {
    {"QLabel", "color: %pri%; background: transparent;"},
    {"QLabel[tone=\"sec\"]", "color: %sec%;"},
    {"QLabel[tone=\"muted\"]", "color: %mut%;"},
    {"QLabel[tone=\"go\"]", "color: %led%;"},
    {"QLabel[tone=\"warn\"]", "color: %amber%;"},
    {"QLabel[tone=\"bad\"]", "color: %red%;"},
    {"QLabel[tone=\"info\"]", "color: %accent%;"},
    {"QLabel:disabled", "color: %mut%;"},
    {"QLineEdit, QAbstractSpinBox",
     "background: %canvas%; color: %pri%; border: 1px solid %bezel%; border-radius: 4px; padding: 3px 8px; "
     "min-height: 20px; selection-background-color: %accent%; selection-color: %panel%;"},
    {"QLineEdit:focus, QAbstractSpinBox:focus", "border: 1px solid %accent%;"},
    {"QLineEdit:disabled, QAbstractSpinBox:disabled", "color: %mut%;"},
    {"QAbstractSpinBox::up-button", "subcontrol-origin: border; subcontrol-position: top right; width: 16px; border: "
                                    "none; border-left: 1px solid %bezel%;"},
    {"QAbstractSpinBox::down-button", "subcontrol-origin: border; subcontrol-position: bottom right; width: 16px; "
                                      "border: none; border-left: 1px solid %bezel%;"},
    {"QAbstractSpinBox::up-arrow", "image: url(:/inst/arrows/up-%mode%.png); width: 8px; height: 5px;"},
    {"QAbstractSpinBox::down-arrow", "image: url(:/inst/arrows/down-%mode%.png); width: 8px; height: 5px;"},
    {"QDateEdit::drop-down", "subcontrol-origin: border; subcontrol-position: center right; width: 18px; border: none; "
                             "border-left: 1px solid %bezel%;"},
    {"QDateEdit::down-arrow", "image: url(:/inst/arrows/down-%mode%.png); width: 8px; height: 5px;"},
    {"QPushButton",
     "background: %section%; color: %pri%; border: 1px solid %bezel%; border-radius: 4px; padding: 4px 11px;"},
    {"QPushButton:hover", "border: 1px solid %sec%;"},
    {"QPushButton:pressed", "background: %bezel%;"},
    {"QPushButton:disabled", "color: %mut%; border: 1px solid %bezel%;"},
    {"QPushButton[inst=\"go\"]",
     "color: %led%; background: %led14%; border: 1px solid %led50%; border-radius: 5px; padding: 5px 14px;"},
    {"QPushButton[inst=\"go\"]:hover", "background: %led22%;"},
    {"QPushButton[inst=\"go\"]:pressed", "background: %led30%;"},
    {"QPushButton[inst=\"primary\"]",
     "color: %accent%; background: %acc14%; border: 1px solid %acc50%; border-radius: 5px; padding: 6px 14px;"},
    {"QPushButton[inst=\"primary\"]:hover", "background: %acc22%;"},
    {"QPushButton[inst=\"primary\"]:pressed", "background: %acc30%;"},
    {"QPushButton[inst=\"alarm\"]",
     "color: %red%; background: %red14%; border: 1px solid %red50%; border-radius: 5px; padding: 6px 14px;"},
    {"QPushButton[inst=\"alarm\"]:hover", "background: %red22%;"},
    {"QPushButton[inst=\"alarm\"]:pressed", "background: %red30%;"},
    {"QPushButton[inst=\"go\"]:disabled, QPushButton[inst=\"primary\"]:disabled, QPushButton[inst=\"alarm\"]:disabled",
     "color: %mut%; background: transparent; border: 1px solid %bezel%;"},
    {"QPushButton[instSize=\"small\"]", "padding: 3px 12px;"},
    {"QPushButton[instState=\"alarm\"]", "color: %red%; background: %red14%; border: 1px solid %red50%;"},
    {"QPushButton[instState=\"alarm\"]:hover", "background: %red22%;"},
    {"QPushButton[inst=\"seg\"]",
     "color: %sec%; background: %section%; border: 1px solid %bezel%; border-radius: 5px; padding: 5px 10px;"},
    {"QPushButton[inst=\"seg\"]:hover", "border: 1px solid %sec%;"},
    {"QPushButton[inst=\"seg\"]:checked", "color: %panel%; background: %accent%; border: 1px solid %accent%;"},
    {"QPushButton[inst=\"seg\"]:disabled", "color: %mut%;"},
    {"QPushButton[inst=\"tab\"]",
     "color: %sec%; background: transparent; border: none; border-radius: 11px; padding: 4px 14px;"},
    {"QPushButton[inst=\"tab\"]:hover", "color: %pri%;"},
    {"QPushButton[inst=\"tab\"]:checked", "color: %panel%; background: %accent%;"},
    {"QPushButton[inst=\"help\"]",
     "color: %sec%; background: %section%; border: 1px solid %bezel%; border-radius: 10px; padding: 0;"},
    {"QTableView",
     "background: transparent; alternate-background-color: transparent; color: %pri%; border: none; "
     "gridline-color: transparent; outline: 0; selection-background-color: transparent; selection-color: %pri%;"},
    {"QTableView::item", "border: none; border-top: 1px solid %grid%; padding: 0 10px 0 0;"},
    {"QTableView::item:selected", "background: %acc14%; color: %pri%;"},
    {"QTableView[pulse=\"bright\"]::item:selected", "background: %amber40%;"},
    {"QTableView[pulse=\"dim\"]::item:selected", "background: %amber16%;"},
    {"QTableView QLineEdit, QTableView QAbstractSpinBox",
     "background: transparent; border: 1px solid transparent; border-radius: 3px; padding: 2px 6px;"},
    {"QTableView QLineEdit:focus, QTableView QAbstractSpinBox:focus",
     "background: %canvas%; border: 1px solid %accent%;"},
    {"QTableView QAbstractSpinBox::up-button, QTableView QAbstractSpinBox::down-button",
     "border-left: 1px solid transparent;"},
    {"QHeaderView", "background: transparent;"},
    {"QHeaderView::section", "background: transparent; color: %mut%; border: none; padding: 0 10px 5px 5px;"},
    {"QTableCornerButton::section", "background: transparent; border: none;"},
    {"QTextEdit", "background: %canvas%; color: %screen%; border: 1px solid %grid%; border-radius: 6px; padding: 4px; "
                  "selection-background-color: %accent%; selection-color: %panel%;"},
    {"QPlainTextEdit, QListWidget",
     "background: %canvas%; color: %screen%; border: 1px solid %grid%; border-radius: 6px; padding: 4px; "
     "selection-background-color: %accent%; selection-color: %panel%; outline: 0;"},
    {"QListWidget::item", "padding: 3px 6px; border-radius: 3px;"},
    {"QListWidget::item:selected", "background: %acc14%; color: %pri%;"},
    {"QSlider:horizontal", "min-height: 18px;"},
    {"QSlider::groove:horizontal", "height: 4px; background: %bezel%; border-radius: 2px;"},
    {"QSlider::sub-page:horizontal", "background: %accent%; border-radius: 2px;"},
    {"QSlider::add-page:horizontal", "background: %bezel%; border-radius: 2px;"},
    {"QSlider::handle:horizontal",
     "width: 10px; height: 10px; margin: -5px 0; border-radius: 7px; background: %accent%; border: 2px solid %panel%;"},
    {"QSlider[tint=\"red\"]::sub-page:horizontal, QSlider[tint=\"red\"]::handle:horizontal", "background: %red%;"},
    {"QSlider[tint=\"green\"]::sub-page:horizontal, QSlider[tint=\"green\"]::handle:horizontal", "background: %led%;"},
    {"QSlider[tint=\"luma\"]::sub-page:horizontal, QSlider[tint=\"luma\"]::handle:horizontal", "background: %pri%;"},
    {"QSlider::sub-page:horizontal:disabled, QSlider::handle:horizontal:disabled", "background: %mut%;"},
    {"QProgressBar",
     "background: %canvas%; color: %pri%; border: 1px solid %bezel%; border-radius: 4px; text-align: center; "
     "min-height: 16px; max-height: 16px;"},
    {"QProgressBar::chunk", "background: %acc50%; border-radius: 3px;"},
    {"QStatusBar", "background: %deck%; color: %mut%; border-top: 1px solid %bezel%;"},
    {"QStatusBar::item", "border: none;"},
    {"QStatusBar QLabel", "padding: 1px 10px;"},
    {"QScrollArea", "background: transparent; border: none;"},
    {"QWidget#instContent", "background: %panel%;"},
    {"QWidget#instSectionContent", "background: %section%;"},
    {"QScrollBar:vertical", "background: transparent; width: 10px; margin: 0;"},
    {"QScrollBar::handle:vertical", "background: %bezel%; border-radius: 3px; min-height: 28px; margin: 2px;"},
    {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", "height: 0;"},
    {"QScrollBar:horizontal", "background: transparent; height: 10px; margin: 0;"},
    {"QScrollBar::handle:horizontal", "background: %bezel%; border-radius: 3px; min-width: 28px; margin: 2px;"},
    {"QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal", "width: 0;"},
    {"QScrollBar::add-page, QScrollBar::sub-page", "background: transparent;"},
    {"QComboBox", "combobox-popup: 0;"},
    {"QComboBox QAbstractItemView", "background: %section%; color: %pri%; border: 1px solid %bezel%; outline: 0; "
                                    "selection-background-color: %accent%; selection-color: %panel%;"},
};

// Trims the ends and turns each run of white space, line breaks included, into one space, so the
// sheet's layout has no influence on the comparison.
QString simplified(const QString& text)
{
    return text.simplified();
}

// Brings a declaration block into one form: split at semicolons, each part trimmed, joined again
// with "; " and closed with a semicolon. "color: red ;  border: none" becomes "color: red; border:
// none;". The order of the declarations is kept, so a different order counts as a difference. A
// semicolon inside a quoted value would be split too; the table has none.
QString normalisedDeclarations(const QString& block)
{
    QStringList parts;
    for (const QString& part : block.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString item = simplified(part);
        // The white space between the last semicolon and the brace survives SkipEmptyParts and
        // becomes empty only after trimming.
        if (!item.isEmpty())
            parts << item;
    }
    return parts.join(QStringLiteral("; ")) + QLatin1Char(';');
}

// Reads a sheet into selector and declaration pairs in sheet order. It is a plain scan from brace
// to brace: the text before `{` is the selector and the text up to the next `}` the declarations,
// which fits style sheets because their blocks do not nest. The sheet is taken by value since its
// comments are cut out first.
QList<QPair<QString, QString>> parse(QString sheet)
{
    // The lazy `.*?` stops at the first comment end; a greedy match would also swallow the rules
    // between two comments. The option lets the dot cross line breaks.
    sheet.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    QList<QPair<QString, QString>> rules;
    int at = 0;
    while (true) {
        const int open = sheet.indexOf(QLatin1Char('{'), at);
        if (open < 0)
            break;
        const int close = sheet.indexOf(QLatin1Char('}'), open);
        // Both strings leave the braces out: `at` is just behind the previous closing brace, and
        // the length is reduced by one for the opening one.
        rules.append(
            {simplified(sheet.mid(at, open - at)), normalisedDeclarations(sheet.mid(open + 1, close - open - 1))});
        at = close + 1;
    }
    return rules;
}

// The placeholder values of one mode, worked out from the expected token colours.
QString filled(QString text, bool dark)
{
    // For opaque colours: name() writes #rrggbb and would lose an alpha.
    auto hex = [&](const char* token) { return expected(token, dark).name(); };
    // Builds the rgba() text from the expected colour instead of calling Inst::rgba, so an error
    // there cannot cancel itself out. The colour's own alpha is multiplied by the factor: dark
    // `led` at 0.14 gives rgba(56,224,122,0.140). QString::number ignores the locale, so the
    // decimal separator stays a point.
    auto tint = [&](const char* token, double factor) {
        const QColor c = expected(token, dark);
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(QString::number(c.alphaF() * factor, 'f', 3));
    };
    // The keys include both percent signs, so "%led%" cannot match inside "%led14%" and the order
    // of the list is free. `grid` and `screen` go through tint with factor 1 because they carry an
    // alpha of their own, which hex would drop.
    const QList<QPair<QString, QString>> values = {
        {"%mode%", dark ? "dark" : "light"},
        {"%led14%", tint("led", 0.14)},
        {"%led22%", tint("led", 0.22)},
        {"%led30%", tint("led", 0.30)},
        {"%led50%", tint("led", 0.50)},
        {"%amber40%", tint("amber", 0.40)},
        {"%amber16%", tint("amber", 0.16)},
        {"%red14%", tint("red", 0.14)},
        {"%red22%", tint("red", 0.22)},
        {"%red30%", tint("red", 0.30)},
        {"%red50%", tint("red", 0.50)},
        {"%acc14%", tint("accent", 0.14)},
        {"%acc22%", tint("accent", 0.22)},
        {"%acc30%", tint("accent", 0.30)},
        {"%acc50%", tint("accent", 0.50)},
        {"%grid%", tint("grid", 1)},
        {"%screen%", tint("screen", 1)},
        {"%pri%", hex("pri")},
        {"%sec%", hex("sec")},
        {"%mut%", hex("mut")},
        {"%panel%", hex("panel")},
        {"%deck%", hex("deck")},
        {"%section%", hex("section")},
        {"%bezel%", hex("bezel")},
        {"%accent%", hex("accent")},
        {"%canvas%", hex("canvas")},
        {"%led%", hex("led")},
        {"%amber%", hex("amber")},
        {"%red%", hex("red")},
    };
    // The inserted values contain no percent sign, so a replacement cannot create a new
    // placeholder.
    for (const auto& pair : values)
        text.replace(pair.first, pair.second);
    return text;
}

} // namespace

// Tests the sheet on two levels. The first tests compare its text with kRules; the others put it
// on real widgets, show them and compare palettes or grabbed pixels with the expected tokens. The
// second level is needed because correct text can still lose to another rule or miss a widget
// whose properties changed after it was polished. There is no init() here, so each test that
// depends on the mode sets it itself, through Inst::setDark or setLook.
class TestInstStyleSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // The shared light and dark rows. Qt Test does not run a slot whose name ends in `_data` as a
    // test.
    void modes_data();
    // Qt Test looks for the rows of a test under its own name plus `_data`, so each test that
    // shares the table needs a forwarder like this one.
    void noPlaceholderLeft_data() { modes_data(); }
    void noPlaceholderLeft();
    void rulesMatchTheLook_data() { modes_data(); }
    void rulesMatchTheLook();
    void toneColoursLabel_data();
    void toneColoursLabel();
    void disabledLabelIsMuted_data() { modes_data(); }
    void disabledLabelIsMuted();
    void buttonFaces_data();
    void buttonFaces();
    void tablePulse_data();
    void tablePulse();
    void arrowImages_data();
    void arrowImages();
    void spinBoxDrawsArrowsOfItsMode_data() { modes_data(); }
    void spinBoxDrawsArrowsOfItsMode();
    void menuBarAndMenusTakeTheLook_data() { modes_data(); }
    void menuBarAndMenusTakeTheLook();
};

void TestInstStyleSheet::initTestCase()
{
    // Done once for the whole run, before any test creates a widget.
    useApplicationFonts();
}

void TestInstStyleSheet::modes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestInstStyleSheet::noPlaceholderLeft()
{
    QFETCH(bool, dark);
    Inst::setDark(dark);
    const QString sheet = Inst::styleSheet();
    // Run first because its match names the forgotten placeholder in the failure message. The
    // check after it is wider and also catches a lone percent sign.
    const QRegularExpression placeholder(QStringLiteral("%[A-Za-z0-9]+%"));
    QVERIFY2(!placeholder.match(sheet).hasMatch(), qPrintable(placeholder.match(sheet).captured()));
    QVERIFY(!sheet.contains(QLatin1Char('%')));
    QVERIFY(sheet.contains(dark ? QStringLiteral(":/inst/arrows/up-dark.png")
                                : QStringLiteral(":/inst/arrows/up-light.png")));
    // Light must not refer to dark arrows or the reverse; a fixed file name in the sheet would
    // pass the previous check in one mode and fail here in the other.
    QVERIFY(!sheet.contains(dark ? QStringLiteral("-light.png") : QStringLiteral("-dark.png")));
}

void TestInstStyleSheet::rulesMatchTheLook()
{
    QFETCH(bool, dark);
    Inst::setDark(dark);
    const QList<QPair<QString, QString>> actual = parse(Inst::styleSheet());
    // The loop uses one index for both lists. QCOMPARE leaves the function on a mismatch, so
    // kRules is not read past its end. The cast gives both sides the same type, as QCOMPARE
    // requires.
    QCOMPARE(actual.size(), int(std::size(kRules)));
    for (int i = 0; i < actual.size(); ++i) {
        // With the selector checked first, a missing or moved rule shows up as two different
        // selectors and not as puzzling declarations.
        QCOMPARE(actual.at(i).first, simplified(QString::fromUtf8(kRules[i].selector)));
        QCOMPARE(actual.at(i).second, normalisedDeclarations(filled(QString::fromUtf8(kRules[i].declarations), dark)));
    }
}

void TestInstStyleSheet::toneColoursLabel_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QByteArray>("tone");
    // The `tone` property may hold a QString or a QByteArray, and the attribute selector has to
    // match either.
    QTest::addColumn<bool>("asBytes");
    QTest::addColumn<QString>("token");
    for (bool dark : {false, true}) {
        const char* mode = dark ? "dark" : "light";
        // Tone names and token names are separate: "go" is drawn in `led` and "warn" in `amber`.
        // An empty tone stands for no property at all and expects the plain label colour.
        const struct {
            const char* tone;
            const char* token;
        } rows[] = {{"", "pri"},       {"sec", "sec"}, {"muted", "mut"},  {"go", "led"},
                    {"warn", "amber"}, {"bad", "red"}, {"info", "accent"}};
        for (const auto& row : rows) {
            // The empty tone appears as "none" in the row name. Its text and bytes rows take the
            // same path, because no property is set for it.
            QTest::addRow("%s %s as text", mode, row.tone[0] ? row.tone : "none")
                << dark << QByteArray(row.tone) << false << QString::fromLatin1(row.token);
            QTest::addRow("%s %s as bytes", mode, row.tone[0] ? row.tone : "none")
                << dark << QByteArray(row.tone) << true << QString::fromLatin1(row.token);
        }
    }
}

void TestInstStyleSheet::toneColoursLabel()
{
    QFETCH(bool, dark);
    QFETCH(QByteArray, tone);
    QFETCH(bool, asBytes);
    QFETCH(QString, token);
    QWidget host;
    auto* label = new QLabel(QStringLiteral("█████"), &host);
    // A large size makes the blocks big enough for the middle pixel to lie well inside them, away
    // from blended edges.
    label->setFont(Inst::sans(20, QFont::Normal));
    // Set before the look is applied. Qt evaluates property selectors when a widget is polished,
    // so a later change would need another polish to show.
    if (!tone.isEmpty())
        label->setProperty("tone", asBytes ? QVariant(tone) : QVariant(QString::fromUtf8(tone)));
    (new QHBoxLayout(&host))->addWidget(label);
    setLook(&host, dark);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QColor want = expected(qPrintable(token), dark);
    // Once polished, the sheet's text colour can be read from the label's palette, which checks
    // the chosen rule without depending on font rendering.
    QCOMPARE(label->palette().color(QPalette::WindowText).name(), want.name());
    // And the text is drawn in it: the middle of the full blocks.
    const QImage shot = label->grab().toImage();
    INST_VERIFY_COLOR(pixel(shot, shot.width() / 2, shot.height() / 2), want);
}

// `[tone="warn"]` and `:disabled` have equal specificity, so the sheet's order decides: the
// disabled rule stands after the tone rules and wins. Moving it above them would keep a disabled
// warning amber.
void TestInstStyleSheet::disabledLabelIsMuted()
{
    QFETCH(bool, dark);
    QWidget host;
    auto* label = new QLabel(QStringLiteral("warning"), &host);
    label->setProperty("tone", QStringLiteral("warn"));
    (new QHBoxLayout(&host))->addWidget(label);
    setLook(&host, dark);
    label->setEnabled(false);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The groups are named, so the result does not depend on the label's current state. The active
    // group keeps amber, ready for when the label is enabled again.
    QCOMPARE(label->palette().color(QPalette::Disabled, QPalette::WindowText).name(), expected("mut", dark).name());
    QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText).name(), expected("amber", dark).name());
}

void TestInstStyleSheet::buttonFaces_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("face");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("alarmState");
    QTest::addColumn<QString>("token");
    // How much of the token covers the window: 1.0 is a solid face, less is a tint over `panel`.
    // Disabled go and alarm buttons have a transparent face, so their rows expect plain `panel`.
    QTest::addColumn<double>("alpha");
    for (bool dark : {false, true}) {
        const char* m = dark ? "dark" : "light";
        QTest::addRow("%s plain", m) << dark << int(Inst::Plain) << true << false << false << "section" << 1.0;
        QTest::addRow("%s go", m) << dark << int(Inst::Go) << true << false << false << "led" << 0.14;
        QTest::addRow("%s primary", m) << dark << int(Inst::Primary) << true << false << false << "accent" << 0.14;
        QTest::addRow("%s alarm", m) << dark << int(Inst::Alarm) << true << false << false << "red" << 0.14;
        QTest::addRow("%s go disabled", m) << dark << int(Inst::Go) << false << false << false << "panel" << 1.0;
        QTest::addRow("%s alarm disabled", m) << dark << int(Inst::Alarm) << false << false << false << "panel" << 1.0;
        QTest::addRow("%s seg", m) << dark << int(Inst::Seg) << true << false << false << "section" << 1.0;
        QTest::addRow("%s seg checked", m) << dark << int(Inst::Seg) << true << true << false << "accent" << 1.0;
        // The alarm state is separate from the face: a Plain button shows the same red tint as an
        // Alarm one while it is set.
        QTest::addRow("%s plain in alarm", m) << dark << int(Inst::Plain) << true << false << true << "red" << 0.14;
    }
}

void TestInstStyleSheet::buttonFaces()
{
    QFETCH(bool, dark);
    QFETCH(int, face);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    QFETCH(bool, alarmState);
    QFETCH(QString, token);
    QFETCH(double, alpha);
    QWidget host;
    auto* button = new QPushButton(QStringLiteral("GO"), &host);
    Inst::style(button, static_cast<Inst::Button>(face));
    (new QHBoxLayout(&host))->addWidget(button);
    setLook(&host, dark);
    button->setEnabled(enabled);
    // Qt ignores setChecked on a button that is not checkable, so the checked seg row also depends
    // on Inst::style having made it checkable.
    button->setChecked(checked);
    // Called after the look is in place, so setAlarm itself has to make the changed property take
    // effect.
    Inst::setAlarm(button, alarmState);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Inside the face, clear of the border and the caption.
    const QImage shot = host.grab().toImage();
    const QRect g = button->geometry();
    // The screen shows a mix, not the token: at 0.14 the pixel is 14 % token and 86 % `panel`.
    const QColor want = over(withAlpha(expected(qPrintable(token), dark), alpha), expected("panel", dark));
    // 4 px in is past the 1 px border and still inside the left padding, which is 10 px or more
    // for the faces tested here.
    INST_VERIFY_COLOR(pixel(shot, g.left() + 4, g.center().y()), want);
}

void TestInstStyleSheet::tablePulse_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QByteArray>("pulse");
    QTest::addColumn<QString>("token");
    QTest::addColumn<double>("alpha");
    for (bool dark : {false, true}) {
        const char* m = dark ? "dark" : "light";
        // The row without a pulse is the base case: a selected row in the accent tint.
        QTest::addRow("%s selected", m) << dark << QByteArray() << "accent" << 0.14;
        QTest::addRow("%s bright", m) << dark << QByteArray("bright") << "amber" << 0.40;
        QTest::addRow("%s dim", m) << dark << QByteArray("dim") << "amber" << 0.16;
    }
}

void TestInstStyleSheet::tablePulse()
{
    QFETCH(bool, dark);
    QFETCH(QByteArray, pulse);
    QFETCH(QString, token);
    QFETCH(double, alpha);
    QWidget host;
    // The view does not own its model, so the model lives on the stack here.
    QStandardItemModel model(3, 2);
    auto* table = new QTableView(&host);
    table->setModel(&model);
    styleTable(table);
    (new QHBoxLayout(&host))->addWidget(table);
    host.resize(320, 200);
    setLook(&host, dark);
    // The tints belong to `::item:selected`, so without a selected row there would be nothing to
    // see.
    table->selectRow(1);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Pulse on, then off again: the cleared property gives the accent tint back.
    for (const QByteArray& step : {pulse, QByteArray()}) {
        // constData() of an empty QByteArray points to an empty string, not null, so clearing is
        // done by passing "".
        Inst::setTablePulse(table, step.constData());
        // Chosen by the current step, not by the row's pulse: the second pass expects accent even
        // in the amber rows.
        const QColor tint = step.isEmpty() ? withAlpha(expected("accent", dark), 0.14)
                                           : withAlpha(expected(qPrintable(token), dark), alpha);
        // Two coats cover more than one: a 40 % tint laid on twice hides 64 % of the ground, a 14
        // % tint about 26 %.
        const QColor ground = expected("panel", dark);
        // visualRect is in viewport coordinates, so the point is mapped to the host before the
        // host's image is read. The host is grabbed because the table is transparent and `panel`
        // comes from behind it.
        const QRect cell = table->visualRect(model.index(1, 0));
        const QPoint at = table->viewport()->mapTo(&host, cell.center() + QPoint(0, 3));
        const QColor got = pixel(host.grab().toImage(), at.x(), at.y());
        // Qt lays a translucent selection on both the row and the item, so one or two coats.
        QVERIFY2(near(got, over(tint, ground)) || near(got, over(tint, over(tint, ground))),
                 qPrintable(describe(got) + " vs " + describe(over(tint, ground))));
    }
}

void TestInstStyleSheet::arrowImages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("colour");
    for (const char* mode : {"light", "dark"}) {
        // The colour is baked into the image files, so a new value for the `sec` token means
        // redrawing the arrows of that mode.
        const QString sec = expected("sec", qstrcmp(mode, "dark") == 0).name();
        for (const char* dir : {"up", "down"}) {
            const bool up = qstrcmp(dir, "up") == 0;
            const QString base = QStringLiteral(":/inst/arrows/%1-%2").arg(QLatin1String(dir), QLatin1String(mode));
            QTest::addRow("%s-%s", dir, mode) << QString(base + ".png") << QSize(8, 5) << up << sec;
            // Twice the 8 x 5 size that the sheet gives the arrow. Qt picks an @2x file by name on
            // high-density screens, so the suffix has to stay exactly like this.
            QTest::addRow("%s-%s@2x", dir, mode) << QString(base + "@2x.png") << QSize(16, 10) << up << sec;
        }
    }
}

void TestInstStyleSheet::arrowImages()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, up);
    QFETCH(QString, colour);
    // This format stores colour and alpha separately. A premultiplied one would round the colour
    // of half-transparent edge pixels and upset the exact comparison below.
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), size);
    const QColor want(colour);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Fully transparent pixels may hold any colour, but a soft edge must carry the exact
            // one or it would show as a fringe. The mask removes the alpha byte.
            if (c.alpha() > 0)
                QCOMPARE(c.rgb() & 0xffffff, want.rgb() & 0xffffff);
        }
    }
    // A solid triangle: the wide end is opaque in the middle, the tip's corners are empty.
    const int wide = up ? image.height() - 1 : 0;
    const int tip = up ? 0 : image.height() - 1;
    // The width is even, so the middle is two columns: 3 and 4 of 8, or 7 and 8 of 16.
    QCOMPARE(image.pixelColor(image.width() / 2, wide).alpha(), 255);
    QCOMPARE(image.pixelColor(image.width() / 2 - 1, wide).alpha(), 255);
    // Empty corners at the tip rule out a filled rectangle, and also an arrow pointing the wrong
    // way.
    QCOMPARE(image.pixelColor(0, tip).alpha(), 0);
    QCOMPARE(image.pixelColor(image.width() - 1, tip).alpha(), 0);
}

void TestInstStyleSheet::spinBoxDrawsArrowsOfItsMode()
{
    QFETCH(bool, dark);
    QWidget host;
    auto* spin = new QSpinBox(&host);
    // A fixed size keeps the layout from stretching the box, so the button column stays at the
    // right edge of a known width.
    spin->setFixedSize(90, 28);
    (new QHBoxLayout(&host))->addWidget(spin);
    setLook(&host, dark);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Somewhere in the button column an arrow pixel carries the mode's `sec`.
    const QImage shot = spin->grab().toImage();
    const QColor want = expected("sec", dark);
    bool found = false;
    for (int y = 0; y < shot.height() && !found; ++y) {
        // Limited to the 16 px that the sheet gives the buttons, which keeps the digits of the
        // value out of the search. Both loops stop at the first hit.
        for (int x = shot.width() - 16; x < shot.width() && !found; ++x)
            found = near(pixel(shot, x, y), want, 2);
    }
    QVERIFY(found);
}

// A menu bar inside the window: its rules filled for the mode, the bar in `deck` with a `bezel`
// rule below, its menus (windows of their own) in `section` with the look's palette.
void TestInstStyleSheet::menuBarAndMenusTakeTheLook()
{
    QFETCH(bool, dark);
    // A null menu bar has to be accepted without effect.
    Inst::applyToMenuBar(nullptr);
    // Before the sheet is read, since menuStyleSheet fills in the colours of the current mode.
    Inst::setDark(dark);
    // Menu rules have a sheet of their own; kRules has no entry for QMenuBar or QMenu.
    const QString sheet = Inst::menuStyleSheet();
    QVERIFY2(!sheet.contains(QLatin1Char('%')), qPrintable(sheet));
    QVERIFY(sheet.contains(expected("deck", dark).name()));

    QMainWindow window;
    window.setCentralWidget(new QWidget);
    // The menu exists before the look is applied, so this covers reaching menus that are already
    // in the bar.
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&File"));
    menu->addAction(QStringLiteral("&Quit"));
    window.resize(300, 120);
    Inst::applyToMenuBar(window.menuBar());
    // The palette says `panel` while the painted face checked further down is `section`: the sheet
    // draws over the palette, and both are part of the look.
    QCOMPARE(menu->palette().color(QPalette::Window).name(), expected("panel", dark).name());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage bar = window.menuBar()->grab().toImage();
    // Near the right end, past the single File entry, so no text is in the way.
    INST_VERIFY_COLOR(pixel(bar, bar.width() - 4, bar.height() / 2), expected("deck", dark));
    INST_VERIFY_COLOR(pixel(bar, bar.width() - 4, bar.height() - 1), expected("bezel", dark));
    // popup() returns at once, where exec() would block until the menu closes. The menu is a
    // window of its own, so it is waited for and grabbed separately.
    menu->popup(window.mapToGlobal(QPoint(0, bar.height())));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QImage face = menu->grab().toImage();
    // Close to the right edge but inside the border, beyond the short caption; column 0 in the
    // next check is the border itself.
    INST_VERIFY_COLOR(pixel(face, face.width() - 4, face.height() / 2), expected("section", dark));
    INST_VERIFY_COLOR(pixel(face, 0, face.height() / 2), expected("bezel", dark));
}

// Generates main() with a QApplication, which widgets and style sheets need.
QTEST_MAIN(TestInstStyleSheet)
#include "tst_inststylesheet.moc"
