/*
 * Turns two style sheet templates with named placeholders into finished Qt style sheets in the
 * colours of the current tokens. Both public functions go through filled(), which builds one table
 * of names and values, copies the template and substitutes each name in turn. Nothing is cached or
 * applied here: the caller gets a plain string and has to set it on a widget or the application.
 * The string holds fixed colours, so after a change of tokens it must be fetched and set again.
 */
#include "instrument/inst.h"

#include <QPair>
#include <QVector>

namespace Inst {
namespace {

// Equal selectors are settled by order, so the instSize and instState rules must stay below the
// "go", "primary" and "alarm" faces: a "go" button with instState "alarm" turns red but keeps its
// radius of 5px. Selectors such as [tone="warn"] or [pulse="dim"] are matched when a widget is
// polished, so changing such a property on a visible widget needs a re-polish before it shows. The
// slider handle is 10px plus two 2px borders, 14px in all, which equals the 4px groove plus 5px of
// negative margin on each side; its radius of 7px makes it a circle.
const char kTemplate[] = R"QSS(
/* Labels */
QLabel { color: %pri%; background: transparent; }
QLabel[tone="sec"] { color: %sec%; }
QLabel[tone="muted"] { color: %mut%; }
QLabel[tone="go"] { color: %led%; }
QLabel[tone="warn"] { color: %amber%; }
QLabel[tone="bad"] { color: %red%; }
QLabel[tone="info"] { color: %accent%; }
QLabel:disabled { color: %mut%; }

/* Text fields and spin boxes */
QLineEdit, QAbstractSpinBox { background: %canvas%; color: %pri%; border: 1px solid %bezel%; border-radius: 4px; padding: 3px 8px; min-height: 20px; selection-background-color: %accent%; selection-color: %panel%; }
QLineEdit:focus, QAbstractSpinBox:focus { border: 1px solid %accent%; }
QLineEdit:disabled, QAbstractSpinBox:disabled { color: %mut%; }
QAbstractSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 16px; border: none; border-left: 1px solid %bezel%; }
QAbstractSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 16px; border: none; border-left: 1px solid %bezel%; }
QAbstractSpinBox::up-arrow { image: url(:/inst/arrows/up-%mode%.png); width: 8px; height: 5px; }
QAbstractSpinBox::down-arrow { image: url(:/inst/arrows/down-%mode%.png); width: 8px; height: 5px; }
QDateEdit::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: 18px; border: none; border-left: 1px solid %bezel%; }
QDateEdit::down-arrow { image: url(:/inst/arrows/down-%mode%.png); width: 8px; height: 5px; }

/* Push buttons: the plain face, then the "inst" faces */
QPushButton { background: %section%; color: %pri%; border: 1px solid %bezel%; border-radius: 4px; padding: 4px 11px; }
QPushButton:hover { border: 1px solid %sec%; }
QPushButton:pressed { background: %bezel%; }
QPushButton:disabled { color: %mut%; border: 1px solid %bezel%; }
QPushButton[inst="go"] { color: %led%; background: %led14%; border: 1px solid %led50%; border-radius: 5px; padding: 5px 14px; }
QPushButton[inst="go"]:hover { background: %led22%; }
QPushButton[inst="go"]:pressed { background: %led30%; }
QPushButton[inst="primary"] { color: %accent%; background: %acc14%; border: 1px solid %acc50%; border-radius: 5px; padding: 6px 14px; }
QPushButton[inst="primary"]:hover { background: %acc22%; }
QPushButton[inst="primary"]:pressed { background: %acc30%; }
QPushButton[inst="alarm"] { color: %red%; background: %red14%; border: 1px solid %red50%; border-radius: 5px; padding: 6px 14px; }
QPushButton[inst="alarm"]:hover { background: %red22%; }
QPushButton[inst="alarm"]:pressed { background: %red30%; }
QPushButton[inst="go"]:disabled, QPushButton[inst="primary"]:disabled, QPushButton[inst="alarm"]:disabled { color: %mut%; background: transparent; border: 1px solid %bezel%; }
QPushButton[instSize="small"] { padding: 3px 12px; }
QPushButton[instState="alarm"] { color: %red%; background: %red14%; border: 1px solid %red50%; }
QPushButton[instState="alarm"]:hover { background: %red22%; }
QPushButton[inst="seg"] { color: %sec%; background: %section%; border: 1px solid %bezel%; border-radius: 5px; padding: 5px 10px; }
QPushButton[inst="seg"]:hover { border: 1px solid %sec%; }
QPushButton[inst="seg"]:checked { color: %panel%; background: %accent%; border: 1px solid %accent%; }
QPushButton[inst="seg"]:disabled { color: %mut%; }
QPushButton[inst="tab"] { color: %sec%; background: transparent; border: none; border-radius: 11px; padding: 4px 14px; }
QPushButton[inst="tab"]:hover { color: %pri%; }
QPushButton[inst="tab"]:checked { color: %panel%; background: %accent%; }
QPushButton[inst="help"] { color: %sec%; background: %section%; border: 1px solid %bezel%; border-radius: 10px; padding: 0; }

/* Tables and headers; a cell editor has no face of its own until it has focus */
QTableView { background: transparent; alternate-background-color: transparent; color: %pri%; border: none; gridline-color: transparent; outline: 0; selection-background-color: transparent; selection-color: %pri%; }
QTableView::item { border: none; border-top: 1px solid %grid%; padding: 0 10px 0 0; }
QTableView::item:selected { background: %acc14%; color: %pri%; }
QTableView[pulse="bright"]::item:selected { background: %amber40%; }
QTableView[pulse="dim"]::item:selected { background: %amber16%; }
QTableView QLineEdit, QTableView QAbstractSpinBox { background: transparent; border: 1px solid transparent; border-radius: 3px; padding: 2px 6px; }
QTableView QLineEdit:focus, QTableView QAbstractSpinBox:focus { background: %canvas%; border: 1px solid %accent%; }
QTableView QAbstractSpinBox::up-button, QTableView QAbstractSpinBox::down-button { border-left: 1px solid transparent; }
QHeaderView { background: transparent; }
QHeaderView::section { background: transparent; color: %mut%; border: none; padding: 0 10px 5px 5px; }
QTableCornerButton::section { background: transparent; border: none; }

/* Text views and lists; QListWidget, not QListView, so combo pop-ups keep their own face */
QTextEdit { background: %canvas%; color: %screen%; border: 1px solid %grid%; border-radius: 6px; padding: 4px; selection-background-color: %accent%; selection-color: %panel%; }
QPlainTextEdit, QListWidget { background: %canvas%; color: %screen%; border: 1px solid %grid%; border-radius: 6px; padding: 4px; selection-background-color: %accent%; selection-color: %panel%; outline: 0; }
QListWidget::item { padding: 3px 6px; border-radius: 3px; }
QListWidget::item:selected { background: %acc14%; color: %pri%; }

/* Sliders: a thin well, the travelled part carries the tint */
QSlider:horizontal { min-height: 18px; }
QSlider::groove:horizontal { height: 4px; background: %bezel%; border-radius: 2px; }
QSlider::sub-page:horizontal { background: %accent%; border-radius: 2px; }
QSlider::add-page:horizontal { background: %bezel%; border-radius: 2px; }
QSlider::handle:horizontal { width: 10px; height: 10px; margin: -5px 0; border-radius: 7px; background: %accent%; border: 2px solid %panel%; }
QSlider[tint="red"]::sub-page:horizontal, QSlider[tint="red"]::handle:horizontal { background: %red%; }
QSlider[tint="green"]::sub-page:horizontal, QSlider[tint="green"]::handle:horizontal { background: %led%; }
QSlider[tint="luma"]::sub-page:horizontal, QSlider[tint="luma"]::handle:horizontal { background: %pri%; }
QSlider::sub-page:horizontal:disabled, QSlider::handle:horizontal:disabled { background: %mut%; }

/* Progress bar, status bar, scroll areas, scroll bars, combo boxes */
QProgressBar { background: %canvas%; color: %pri%; border: 1px solid %bezel%; border-radius: 4px; text-align: center; min-height: 16px; max-height: 16px; }
QProgressBar::chunk { background: %acc50%; border-radius: 3px; }
QStatusBar { background: %deck%; color: %mut%; border-top: 1px solid %bezel%; }
QStatusBar::item { border: none; }
QStatusBar QLabel { padding: 1px 10px; }
QScrollArea { background: transparent; border: none; }
QWidget#instContent { background: %panel%; }
QWidget#instSectionContent { background: %section%; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: %bezel%; border-radius: 3px; min-height: 28px; margin: 2px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: %bezel%; border-radius: 3px; min-width: 28px; margin: 2px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
/* A scrolling list instead of the native menu, so the pop-up takes the rule below */
QComboBox { combobox-popup: 0; }
QComboBox QAbstractItemView { background: %section%; color: %pri%; border: 1px solid %bezel%; outline: 0; selection-background-color: %accent%; selection-color: %panel%; }
)QSS";

// The menu bar and its menus where they are drawn inside the window: the bar in the deck colour
// like the status bar, the menus with the face of the combo boxes' pop-up lists.
const char kMenuTemplate[] = R"QSS(
QMenuBar { background: %deck%; color: %pri%; border: none; border-bottom: 1px solid %bezel%; padding: 1px 4px; }
QMenuBar::item { background: transparent; color: %pri%; padding: 4px 10px; border-radius: 4px; }
QMenuBar::item:selected { background: %acc14%; }
QMenuBar::item:pressed { background: %accent%; color: %panel%; }
QMenuBar::item:disabled { color: %mut%; }
QMenu { background: %section%; color: %pri%; border: 1px solid %bezel%; padding: 4px 0; }
QMenu::item { background: transparent; color: %pri%; padding: 5px 24px 5px 28px; }
QMenu::item:selected { background: %accent%; color: %panel%; }
QMenu::item:disabled { color: %mut%; }
QMenu::separator { height: 1px; background: %bezel%; margin: 4px 8px; }
)QSS";

// Every placeholder of a template replaced by the current token set's value.
QString filled(const char* sheetTemplate)
{
    // Read afresh on every call and used only until the function returns, so a sheet is always
    // made from one token set and never mixes the colours of two.
    const Tokens& t = tokens();
    // A new placeholder in a template needs a row here; without one its name stays in the sheet as
    // literal text, which is not valid style sheet syntax. QColor::name() gives "#rrggbb" and
    // drops the alpha, so it suits only the colours used opaque. The grid and screen colours and
    // the tints go through rgba() instead, where the number in the placeholder is the percentage:
    // "%led14%" is led with 0.14. "%mode%" is not a colour but a part of the arrow image names, so
    // a dark set loads up-dark.png and a light one up-light.png.
    const QVector<QPair<const char*, QString>> values = {
        {"%mode%", t.dark ? QStringLiteral("dark") : QStringLiteral("light")},
        {"%pri%", t.pri.name()},
        {"%sec%", t.sec.name()},
        {"%mut%", t.mut.name()},
        {"%panel%", t.panel.name()},
        {"%deck%", t.deck.name()},
        {"%section%", t.section.name()},
        {"%bezel%", t.bezel.name()},
        {"%accent%", t.accent.name()},
        {"%canvas%", t.canvas.name()},
        {"%led%", t.led.name()},
        {"%amber%", t.amber.name()},
        {"%red%", t.red.name()},
        {"%grid%", rgba(t.grid, 1)},
        {"%screen%", rgba(t.screen, 1)},
        {"%led14%", rgba(t.led, 0.14)},
        {"%led22%", rgba(t.led, 0.22)},
        {"%led30%", rgba(t.led, 0.30)},
        {"%led50%", rgba(t.led, 0.50)},
        {"%amber40%", rgba(t.amber, 0.40)},
        {"%amber16%", rgba(t.amber, 0.16)},
        {"%red14%", rgba(t.red, 0.14)},
        {"%red22%", rgba(t.red, 0.22)},
        {"%red30%", rgba(t.red, 0.30)},
        {"%red50%", rgba(t.red, 0.50)},
        {"%acc14%", rgba(t.accent, 0.14)},
        {"%acc22%", rgba(t.accent, 0.22)},
        {"%acc30%", rgba(t.accent, 0.30)},
        {"%acc50%", rgba(t.accent, 0.50)},
    };
    // The substitutions work on this copy; the template itself stays untouched and can be filled
    // again with other tokens.
    QString sheet = QString::fromUtf8(sheetTemplate);
    // Each pass replaces every occurrence of one name. The closing percent sign is part of the
    // name, so "%led%" does not match inside "%led14%", where a digit follows "led", and the rows
    // can stand in any order. A name that the template does not use simply finds nothing, which
    // lets the short menu template share the full table. A percent sign meant for the sheet itself
    // is left alone as long as it does not form one of these names.
    for (const auto& pair : values)
        sheet.replace(QLatin1String(pair.first), pair.second, Qt::CaseSensitive);
    return sheet;
}

} // namespace

// The sheet for the widgets, without any rule for menus. Its selectors name Qt classes, and Qt
// matches those against subclasses too, so setting it on a window or the application restyles
// every matching widget below it. A widget that paints itself without the style takes no face from
// it.
QString styleSheet()
{
    return filled(kTemplate);
}

// Kept apart from styleSheet() and not containing it. Setting a sheet on an object replaces the
// one it had, so a caller that wants both on the same object has to join the two strings first.
QString menuStyleSheet()
{
    return filled(kMenuTemplate);
}

} // namespace Inst
