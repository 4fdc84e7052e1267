/*
 * Gives Qt's accessibility layer an interface for each kit widget class named in factory, and
 * sends events when what such a widget shows has changed. Once install has handed factory to Qt,
 * Qt calls it with a class name when a widget's interface is first needed, and caches what it
 * returns. The interfaces read text and state from the widget at each call. What has to outlast a
 * call sits on the widgets themselves: followCellEditors leaves dynamic properties on cell editors
 * and linkCaptions leaves a named child object on a field, and ComboInterface reads both back for
 * its relations. Send the change events after the widget holds its new content, because a client
 * may answer one by reading the interface at once.
 */
#include "instrument/instaccessible.h"

#include "instrument/inst.h"
#include "instrument/instframes.h"
#include "instrument/instindicators.h"
#include "instrument/instinputs.h"
#include "instrument/insttabs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringList>
#include <QTableWidget>

namespace {

// Qt hands back the interface it has cached for the object or makes one through the installed
// factories, and its cache keeps ownership, so no caller here may delete the result. It can be
// null.
QAccessibleInterface* interfaceOf(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// A button text as it reads: "&" marks a mnemonic, "&&" is a literal ampersand.
QString withoutMnemonic(const QString& text)
{
    // For example "Save && &Close" becomes "Save & Close": the first "&" sees another after it and
    // the pair gives one ampersand, while the "&" before "C" is dropped. A single "&" at the very
    // end is dropped too.
    QString plain;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                plain += text.at(++i);
            continue;
        }
        plain += text.at(i);
    }
    return plain;
}

QString joined(const QStringList& parts)
{
    // Empty parts are left out before joining, so that {"12.5", ""} gives "12.5" with no trailing
    // space.
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QLatin1Char(' '));
}

// A kit widget with actions of its own: offered before the standard ones, and offered and done
// only while the widget is enabled.
class ActingInterface : public QAccessibleWidget
{
public:
    // Every name in the list leads to the same act(), so a subclass may pass several names only
    // where they mean the same thing, as toggle and press do for a check box.
    ActingInterface(QWidget* widget, QAccessible::Role role, const QStringList& actions)
        : QAccessibleWidget(widget, role), m_actions(actions)
    {
    }

    QStringList actionNames() const override
    {
        // Enabled is asked at each call, not stored, so the list follows the widget as it is
        // enabled and disabled.
        return (widget()->isEnabled() ? m_actions : QStringList()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        // The name is matched before the enabled check: one of the widget's own actions asked for
        // while it is disabled ends here without effect, and is not passed to the base class as if
        // it were unknown.
        if (!m_actions.contains(name)) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (widget()->isEnabled())
            act();
    }

protected:
    // What each of the widget's own actions does.
    virtual void act() = 0;

private:
    QStringList m_actions;
};

// --- Check boxes: the toggle, the check box and the check row -------------------------------

class CheckBoxInterface : public ActingInterface
{
public:
    explicit CheckBoxInterface(QWidget* widget)
        : ActingInterface(widget, QAccessible::CheckBox, {toggleAction(), pressAction()})
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        // The name is sought in three steps: the accessible name set on the widget, its own text
        // without mnemonics, then the label whose buddy it is. The last serves a box that has no
        // text and is described by a label beside it.
        const QString own = withoutMnemonic(button()->text());
        return own.isEmpty() ? InstAccessible::captionOf(widget()) : own;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* box = qobject_cast<const QCheckBox*>(widget());
        s.checkable = true;
        // The cast gives null for a button that is not a QCheckBox, which then has no mixed state.
        s.checkStateMixed = box && box->checkState() == Qt::PartiallyChecked;
        // QCheckBox reports isChecked() as true while it is partially checked, so the mixed state
        // is taken out here; otherwise a half-set box would be read as checked and mixed at once.
        s.checked = button()->isChecked() && !s.checkStateMixed;
        return s;
    }

protected:
    // As a click does, so that every handler a panel connected runs.
    void act() override { button()->click(); }

private:
    // An unchecked cast: factory may give this interface only to classes that derive from
    // QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// --- Combo box ------------------------------------------------------------------------------

const char* const CellColumnProperty = "instCellColumn";
// This object name is what singles out the links among a field's children. CaptionLinks has no
// Q_OBJECT, so findChild matches it as a plain QObject, and no other direct child of a field may
// carry the name.
const char* const CaptionLinksName = "instCaptionLinks";

// The captions InstAccessible::linkCaptions gave a field, kept with the field.
class CaptionLinks : public QObject
{
public:
    // Being a child of the field, the object is deleted with it and needs no other cleanup.
    explicit CaptionLinks(QWidget* field) : QObject(field) { setObjectName(QLatin1String(CaptionLinksName)); }
    // Guarded pointers, because a caption can be deleted before its field; its entry then turns
    // null and linkedCaptions skips it.
    QList<QPointer<QWidget>> captions;
};

QList<QWidget*> linkedCaptions(const QWidget* field)
{
    QList<QWidget*> captions;
    if (const auto* links = field->findChild<CaptionLinks*>(QLatin1String(CaptionLinksName),
                                                            Qt::FindDirectChildrenOnly)) {
        for (const QPointer<QWidget>& caption : links->captions) {
            if (caption)
                captions << caption;
        }
    }
    return captions;
}

// The header of the column whose cell holds this editor, as the table's interface offers it.
QAccessibleInterface* columnHeaderOf(QWidget* editor)
{
    // followCellEditors sets this property on combo boxes in table cells; a box without it is not
    // treated as a cell editor and gets no column header.
    const QVariant column = editor->property(CellColumnProperty);
    if (!column.isValid())
        return nullptr;
    QTableWidget* table = nullptr;
    // The climb takes as many steps as needed, since a cell widget's parent is the table's
    // viewport and the editor may sit one level deeper, inside a row widget.
    for (QWidget* up = editor->parentWidget(); up && !table; up = up->parentWidget())
        table = qobject_cast<QTableWidget*>(up);
    QAccessibleInterface* cells = table ? interfaceOf(table) : nullptr;
    if (!cells)
        return nullptr;
    // The header row comes first, after the corner where the table has a row header.
    int header = 0;
    // The bound allows one child more than there are columns, to leave room for the corner. With a
    // corner and column 1 wanted, child 0 is passed over without counting, child 1 is header 0 and
    // child 2 is header 1, which is returned. The role test stands before header++ so that the
    // corner does not shift the count.
    for (int i = 0; i <= table->columnCount() && i < cells->childCount(); ++i) {
        QAccessibleInterface* cell = cells->child(i);
        if (cell && cell->role() == QAccessible::ColumnHeader && header++ == column.toInt())
            return cell;
    }
    return nullptr;
}

// Its pop-up list is its child, and its line edit while it is editable, as for Qt's combo box.
class ComboInterface : public ActingInterface
{
public:
    explicit ComboInterface(QWidget* widget)
        : ActingInterface(widget, QAccessible::ComboBox, {showMenuAction(), pressAction()})
    {
    }

    // This count, child and indexOfChild have to agree on one order: the list at 0, the line edit
    // at 1 while there is one.
    int childCount() const override { return combo()->lineEdit() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0) {
            // QComboBox creates its view on the first call to view(), so the list can be reported
            // as a child before the pop-up has been opened.
            return interfaceOf(combo()->view()); // made now if it was not yet
        }
        if (index == 1 && combo()->lineEdit())
            return interfaceOf(combo()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == combo()->view())
            return 0;
        if (combo()->lineEdit() && child->object() == combo()->lineEdit())
            return 1;
        return -1;
    }

    // Named by what it shows, as Qt's own combo box is where the desktop's bridge offers it no
    // value: a screen reader reads the choice from the name and the caption from the relation.
    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the box is not used here: both Name and Value give the shown
        // text, and captions reach the client through relations.
        switch (t) {
        case QAccessible::Name:
        case QAccessible::Value: return shownText();
        default: return QAccessibleWidget::text(t);
        }
    }

    // Labelled by its buddy caption, by the captions linked to it, and in a table by its column's
    // header.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        // The base class contributes the buddy label; the two sources below are added after it, so
        // a box can have several labels, in the order buddy, linked captions, column header.
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found = QAccessibleWidget::relations(match);
        // A caller that did not ask for labels gets the base result alone, which also saves the
        // search through the table.
        if (!(match & QAccessible::Label))
            return found;
        for (QWidget* caption : linkedCaptions(widget())) {
            if (QAccessibleInterface* label = interfaceOf(caption))
                found.append({label, QAccessible::Label});
        }
        if (QAccessibleInterface* header = columnHeaderOf(widget()))
            found.append({header, QAccessible::Label});
        return found;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // The view is visible just while the pop-up is open, so it stands for the expanded state,
        // here and in act().
        s.expanded = combo()->view()->isVisible();
        s.editable = combo()->isEditable();
        s.hasPopup = true;
        return s;
    }

protected:
    void act() override
    {
        // One action both opens and closes: showing the menu a second time while it is open hides
        // it.
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    // As the face shows it: the placeholder while nothing is chosen.
    QString shownText() const
    {
        // An editable box reads as what is typed, which need not match an item and may be empty.
        // shownBy follows the same cases for table cells; keep the two in step, or a cell and the
        // box in it would read differently.
        if (combo()->lineEdit())
            return combo()->lineEdit()->text();
        if (combo()->currentIndex() < 0)
            return combo()->placeholderText();
        return combo()->currentText();
    }
};

// --- Tabs -----------------------------------------------------------------------------------

QList<QPushButton*> tabButtons(const InstTabs* tabs)
{
    QList<QPushButton*> buttons;
    // Pages without a button are skipped, so an index into this list is not always a page number:
    // with three pages and no button for page 1, the list holds the buttons of pages 0 and 2. A
    // null tabs gives an empty list.
    for (int i = 0; tabs && i < tabs->stack()->count(); ++i) {
        if (QPushButton* button = tabs->tabButton(i))
            buttons << button;
    }
    return buttons;
}

// The page tabs, in order, then the stack of pages; the strip that holds the tabs is not a level
// of its own.
class PageTabListInterface : public QAccessibleWidget
{
public:
    explicit PageTabListInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTabList) {}

    // The extra child is the stack. With three tabs the buttons are children 0 to 2, the stack is
    // child 3 and the count is 4; child and indexOfChild keep to the same numbering.
    int childCount() const override { return int(tabButtons(tabs()).size()) + 1; }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QPushButton*> buttons = tabButtons(tabs());
        if (index >= 0 && index < buttons.size())
            return interfaceOf(buttons.at(index));
        return index == buttons.size() ? interfaceOf(tabs()->stack()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object())
            return -1;
        // The list is built anew at each call, so tabs added or removed later need no update here.
        const QList<QPushButton*> buttons = tabButtons(tabs());
        for (int i = 0; i < buttons.size(); ++i) {
            if (buttons.at(i) == child->object())
                return i;
        }
        return child->object() == tabs()->stack() ? int(buttons.size()) : -1;
    }

private:
    InstTabs* tabs() const { return qobject_cast<InstTabs*>(widget()); }
};

class PageTabInterface : public ActingInterface
{
public:
    explicit PageTabInterface(QWidget* widget) : ActingInterface(widget, QAccessible::PageTab, {pressAction()}) {}

    QAccessibleInterface* parent() const override
    {
        // Climbs past the widgets between the button and its InstTabs, so that the parent reported
        // here is the interface that lists this tab as its child. With the direct parent instead,
        // a client going up and then down would meet a different tree.
        for (QWidget* up = widget()->parentWidget(); up; up = up->parentWidget()) {
            if (auto* tabs = qobject_cast<InstTabs*>(up))
                return interfaceOf(tabs);
        }
        return QAccessibleWidget::parent();
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return withoutMnemonic(button()->text());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isChecked();
        return s;
    }

protected:
    // As a click does: the group shows the tab's page.
    void act() override { button()->click(); }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// --- Appearance selector --------------------------------------------------------------------

// One painted segment, read as a radio button.
class SegmentInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // A segment has no widget or QObject behind it, so it refers to the selector through a guarded
    // pointer and answers as invalid, with empty results, once the selector is gone.
    SegmentInterface(InstAppearanceSelector* selector, int segment) : m_selector(selector), m_segment(segment) {}

    bool isValid() const override { return m_selector; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_selector ? m_selector->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_selector ? interfaceOf(m_selector) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::RadioButton; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return InstAppearanceSelector::segmentName(m_segment);
        case QAccessible::Description: return InstAppearanceSelector::segmentToolTip(m_segment);
        default: return QString();
        }
    }

    QRect rect() const override
    {
        if (!m_selector || !m_selector->isVisible())
            return QRect();
        // In the selector's own coordinates, segments are 22 wide and start 23 apart, which leaves
        // one pixel between them: they begin at x = 2, 25 and 48. mapToGlobal then gives the
        // screen position that clients expect.
        const QRect local(2 + 23 * m_segment, 2, 22, 16);
        return QRect(m_selector->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_selector) {
            s.invalid = true;
            return s;
        }
        s.checkable = true;
        // Segment numbers and the values of Inst::Appearance have to coincide: this compares them
        // as integers and doAction casts the segment back to the enum. Reordering the enum would
        // make the segments report and choose the wrong appearance.
        s.checked = int(m_selector->appearance()) == m_segment;
        s.disabled = !m_selector->isEnabled();
        s.invisible = !m_selector->isVisible();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the actions by asking for this interface, so without it the segment would offer
        // none. The cast is needed because the result travels as void*: the action base lies at
        // another address in the object than the first base.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!m_selector || !m_selector->isEnabled())
            return QStringList();
        return {pressAction(), toggleAction()};
    }

    // As a click on the segment does.
    void doAction(const QString& name) override
    {
        // Tested again here, since the selector may have been disabled or deleted after the client
        // read the action names. Press and toggle both choose the segment; any other name is
        // ignored.
        if (m_selector && m_selector->isEnabled() && (name == pressAction() || name == toggleAction()))
            m_selector->choose(static_cast<Inst::Appearance>(m_segment));
    }

    QStringList keyBindingsForAction(const QString&) const override { return QStringList(); }

private:
    QPointer<InstAppearanceSelector> m_selector;
    int m_segment = 0;
};

// A group of three radio buttons, made as they are first asked for and kept until the selector
// goes.
class AppearanceInterface : public QAccessibleWidget
{
public:
    explicit AppearanceInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
    ~AppearanceInterface() override
    {
        // The segments have no QObject whose end would make Qt drop them, so they are removed from
        // the cache by id here. An id of 0 marks a segment nobody has asked for.
        for (QAccessible::Id id : m_segments) {
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return kSegments; }

    QAccessibleInterface* child(int index) const override
    {
        auto* selector = qobject_cast<InstAppearanceSelector*>(widget());
        // The range check also guards calls with an index that comes from elsewhere, as in childAt
        // and segmentToggled.
        if (!selector || index < 0 || index >= kSegments)
            return nullptr;
        // Registering passes ownership to Qt's cache, and only the id is kept. Later calls look
        // the same object up again, so a segment keeps its identity, on which indexOfChild relies.
        if (!m_segments[index])
            m_segments[index] = QAccessible::registerAccessibleInterface(new SegmentInterface(selector, index));
        return QAccessible::accessibleInterface(m_segments[index]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; child && i < kSegments; ++i) {
            // Compared by address, and without creating anything: a segment not made yet cannot be
            // the child that was passed in.
            if (m_segments[i] && QAccessible::accessibleInterface(m_segments[i]) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        auto* selector = qobject_cast<InstAppearanceSelector*>(widget());
        if (!selector || !selector->isVisible())
            return nullptr;
        // The point comes in screen coordinates and is mapped to the selector first. If segmentAt
        // gives an index outside 0 to 2, child turns it into null.
        return child(selector->segmentAt(selector->mapFromGlobal(QPoint(x, y))));
    }

private:
    static constexpr int kSegments = 3;
    // Mutable because the const child() fills in the ids on demand.
    mutable QAccessible::Id m_segments[kSegments] = {0, 0, 0};
};

// --- Groupings and displays -----------------------------------------------------------------

using WidgetText = QString (*)(const QWidget*);

// A frame that groups what it holds, named by its title as written.
class GroupInterface : public QAccessibleWidget
{
public:
    GroupInterface(QWidget* widget, WidgetText title) : QAccessibleWidget(widget, QAccessible::Grouping), m_title(title)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // A null title function is allowed and means that the frame has no title to read; the base
        // class then answers, as it does when the widget has an accessible name.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && m_title)
            return m_title(widget());
        return QAccessibleWidget::text(t);
    }

private:
    WidgetText m_title = nullptr;
};

// A read-only display, read as a label: named by what it shows unless it has a name of its own,
// with what it shows as its value. Its inner labels and displays are its own business.
class DisplayInterface : public QAccessibleWidget
{
public:
    DisplayInterface(QWidget* widget, WidgetText name, WidgetText value)
        : QAccessibleWidget(widget, QAccessible::StaticText), m_name(name), m_value(value)
    {
    }

    // With no children reported, a client does not read the inner labels a second time after the
    // display's own text.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        // Both functions are called without a null check, so unlike GroupInterface this class
        // needs both. Only the name gives way to an accessible name; the value goes on telling
        // what is shown.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return m_name(widget());
        if (t == QAccessible::Value)
            return m_value(widget());
        return QAccessibleWidget::text(t);
    }

private:
    WidgetText m_name = nullptr;
    WidgetText m_value = nullptr;
};

QString readoutReading(const QWidget* widget)
{
    const auto* readout = qobject_cast<const InstReadout*>(widget);
    if (!readout)
        return QString();
    // isHidden() tells whether the part itself was hidden, not whether it can be seen now, so a
    // readout on a page that is not current still gives its reading. While the display is hidden,
    // the words take its place.
    if (readout->display()->isHidden())
        return readout->wordsLabel()->text();
    // A display of "12.5" with the unit "dB" reads "12.5 dB"; with the unit label hidden it reads
    // "12.5".
    return joined(
        {readout->display()->text(), readout->unitLabel()->isHidden() ? QString() : readout->unitLabel()->text()});
}

// The colour a dot shows, in a word where it is one of the look's.
QString dotColour(const QWidget* widget)
{
    const auto* dot = qobject_cast<const InstDot*>(widget);
    if (!dot)
        return QString();
    const Inst::Tokens& t = Inst::tokens();
    // A dot with no colour of its own is taken to show the led token.
    const QColor shown = dot->hasColor() ? dot->color() : t.led;
    struct Word {
        QColor Inst::Tokens::*token;
        const char* word;
    };
    // The table holds pointers to token members, not colours: it is built once, while the tokens
    // are fetched at each call, so the words keep matching if the tokens change. The words are
    // marked for translation here and translated when read.
    static const Word words[] = {
        {&Inst::Tokens::led, QT_TRANSLATE_NOOP("InstDot", "green")},
        {&Inst::Tokens::accent, QT_TRANSLATE_NOOP("InstDot", "blue")},
        {&Inst::Tokens::amber, QT_TRANSLATE_NOOP("InstDot", "amber")},
        {&Inst::Tokens::red, QT_TRANSLATE_NOOP("InstDot", "red")},
        {&Inst::Tokens::mut, QT_TRANSLATE_NOOP("InstDot", "grey")},
        {&Inst::Tokens::sec, QT_TRANSLATE_NOOP("InstDot", "grey")},
        {&Inst::Tokens::ledDim, QT_TRANSLATE_NOOP("InstDot", "dim green")},
    };
    // A dot dimmed to blink shows the same colour.
    for (const Word& word : words) {
        // rgb() leaves out the alpha, so a colour made partly transparent still matches. The first
        // match wins, so if two tokens have equal colours the earlier word is used.
        if ((t.*word.token).rgb() == shown.rgb())
            return QCoreApplication::translate("InstDot", word.word);
    }
    // A colour that matches no token is given as its hex name, such as "#ff8000".
    return shown.name();
}

// A status dot: named by what it means, which only its owner knows (its accessible name); the
// colour it shows is only its description, and it has no value.
class DotInterface : public QAccessibleWidget
{
public:
    explicit DotInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        // There is no fallback: a dot whose owner gave it no accessible name reads as unnamed, and
        // its colour is found in the description alone.
        case QAccessible::Name: return widget()->accessibleName();
        case QAccessible::Description:
            return widget()->accessibleDescription().isEmpty() ? dotColour(widget())
                                                               : widget()->accessibleDescription();
        case QAccessible::Value: return QString();
        default: return QAccessibleWidget::text(t);
        }
    }
};

template <typename Widget>
QString titleOf(const QWidget* widget)
{
    // An instance of this template, like one of textOf, fits WidgetText, so factory can pass it as
    // a plain function pointer. A widget of another class gives an empty string.
    const auto* typed = qobject_cast<const Widget*>(widget);
    return typed ? typed->title() : QString();
}

template <typename Widget>
QString textOf(const QWidget* widget)
{
    const auto* typed = qobject_cast<const Widget*>(widget);
    return typed ? typed->text() : QString();
}

QString readoutName(const QWidget* widget)
{
    const auto* readout = qobject_cast<const InstReadout*>(widget);
    // The name joins caption and reading, as in "Level 12.5 dB", while the value is the reading
    // alone; an empty caption leaves no leading space.
    return readout ? joined({readout->caption(), readoutReading(widget)}) : QString();
}

// --- Tables whose cells hold editors ---------------------------------------------------------

const char* const FollowedProperty = "instCellFollowed";

// The editor a cell widget is or holds (a widget put into a row, as wrapInRow does).
QWidget* editorIn(QWidget* cell)
{
    const auto isEditor = [](const QWidget* w) {
        return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w)
               || qobject_cast<const QAbstractSpinBox*>(w);
    };
    // The cell itself is tested before its children, because a spin box or an editable combo box
    // holds a line edit of its own; looking inside first would pick that inner part instead of the
    // editor.
    if (isEditor(cell))
        return cell;
    // Looks one level down and takes the first editor found; a cell with none, such as one that
    // holds just a button, gives null and is skipped by followCellEditors.
    for (QWidget* child : cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (isEditor(child))
            return child;
    }
    return nullptr;
}

// What an editor shows: its text, its choice, or its placeholder while it has neither.
QString shownBy(const QWidget* editor)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(editor)) {
        if (combo->lineEdit())
            return combo->lineEdit()->text();
        return combo->currentIndex() < 0 ? combo->placeholderText() : combo->currentText();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(editor))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    // The text of a spin box includes its prefix and suffix, so a unit set as suffix is read with
    // the number.
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(editor))
        return spin->text();
    return QString();
}

QString columnName(const QTableWidget* table, int column)
{
    const QTableWidgetItem* header = table->horizontalHeaderItem(column);
    if (!header)
        return QString();
    // The accessible text comes first, so a header drawn in another form, such as capitals, can
    // still be read as written. A column without a header item has an empty name.
    const QString written = header->data(Qt::AccessibleTextRole).toString();
    return written.isEmpty() ? header->text() : written;
}

bool is(const QString& key, const char* className)
{
    return key == QLatin1String(className);
}

} // namespace

namespace InstAccessible {

QAccessibleInterface* factory(const QString& key, QObject* object)
{
    // Qt asks with the widget's class name and then with those of its base classes, so null means
    // "not mine" and lets the search go on. It also means that a subclass of a kit class gets the
    // interface of that kit class.
    if (!object || !object->isWidgetType())
        return nullptr;
    // From here on the key alone decides. The interfaces cast their widget to the Qt class they
    // expect, so a new key must go to an interface whose casts fit that class.
    auto* widget = static_cast<QWidget*>(object);
    if (is(key, "InstToggle") || is(key, "InstCheck") || is(key, "InstCheckRow"))
        return new CheckBoxInterface(widget);
    if (is(key, "InstCombo"))
        return new ComboInterface(widget);
    if (is(key, "InstTabs"))
        return new PageTabListInterface(widget);
    if (is(key, "InstTabButton"))
        return new PageTabInterface(widget);
    if (is(key, "InstAppearanceSelector"))
        return new AppearanceInterface(widget);
    if (is(key, "InstBezel"))
        return new GroupInterface(widget, &titleOf<InstBezel>);
    if (is(key, "InstSection"))
        return new GroupInterface(widget, &titleOf<InstSection>);
    if (is(key, "InstModuleHeader"))
        return new GroupInterface(widget, &titleOf<InstModuleHeader>);
    // These two have no title to read, hence the null function.
    if (is(key, "InstScreen") || is(key, "InstReadoutBar"))
        return new GroupInterface(widget, nullptr);
    if (is(key, "InstLed"))
        return new DisplayInterface(widget, &textOf<InstLed>, &textOf<InstLed>);
    if (is(key, "InstChip"))
        return new DisplayInterface(widget, &textOf<InstChip>, &textOf<InstChip>);
    if (is(key, "InstValue"))
        return new DisplayInterface(widget, &textOf<InstValue>, &textOf<InstValue>);
    if (is(key, "InstStatus"))
        return new DisplayInterface(widget, &textOf<InstStatus>, &textOf<InstStatus>);
    if (is(key, "InstReadout"))
        return new DisplayInterface(widget, &readoutName, &readoutReading);
    if (is(key, "InstDot"))
        return new DotInterface(widget);
    return nullptr;
}

void install()
{
    QAccessible::installFactory(&factory);
}

QString captionOf(const QWidget* field)
{
    const QWidget* parent = field ? field->parentWidget() : nullptr;
    if (!parent)
        return QString();
    // Only labels with the same parent as the field are searched, and the first one whose buddy is
    // the field wins.
    for (QObject* child : parent->children()) {
        auto* label = qobject_cast<QLabel*>(child);
        if (label && label->buddy() == field) {
            // The label's interface is asked before its raw text, so that the caption reads here
            // just as it does when a client visits the label.
            QAccessibleInterface* iface = interfaceOf(label);
            return iface ? iface->text(QAccessible::Name) : label->text();
        }
    }
    return QString();
}

void linkCaptions(QWidget* field, const QList<QWidget*>& captions)
{
    if (!field)
        return;
    // An existing links object is reused, so a field has at most one however often this is called.
    // An empty list clears the captions, and a null entry is skipped when they are read.
    auto* links = field->findChild<CaptionLinks*>(QLatin1String(CaptionLinksName), Qt::FindDirectChildrenOnly);
    if (!links)
        links = new CaptionLinks(field);
    links->captions.clear();
    for (QWidget* caption : captions)
        links->captions << caption;
}

void shownTextChanged(QWidget* widget)
{
    // With an accessible name set, the name does not follow the shown text for the displays, so a
    // name event would announce a change that did not happen.
    if (!widget || !widget->accessibleName().isEmpty())
        return;
    // The event can live on the stack because updateAccessibility deals with it before returning.
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void followCellEditors(QTableWidget* table)
{
    if (!table)
        return;
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            QWidget* cell = table->cellWidget(row, column);
            QWidget* editor = cell ? editorIn(cell) : nullptr;
            // Cells without an editor are passed over. The mark keeps a second call from
            // connecting the same editor twice, so this can be run again after rows are added.
            if (!editor || editor->property(FollowedProperty).toBool())
                continue;
            editor->setProperty(FollowedProperty, true);
            // Read once for this editor: a header changed later does not alter a name already
            // given.
            const QString name = columnName(table, column);
            // A combo box is named by its choice; its header is its caption.
            if (qobject_cast<QComboBox*>(editor))
                editor->setProperty(CellColumnProperty, column);
            else if (editor->accessibleName().isEmpty() && !name.isEmpty())
                editor->setAccessibleName(name);
            // Rows removed or rebuilt leave the index invalid, and the editor goes with its cell.
            const QPersistentModelIndex index(table->model()->index(row, column));
            // Both the table and the index are checked when an editor changes, since either may be
            // gone by then. The persistent index moves with its row: if a row is inserted above
            // row 2, the text goes to row 3, where the editor now is.
            const QPointer<QTableWidget> guard(table);
            // The plain editor pointer is sound in the connections below because the editor is
            // also their context object: they end when it is destroyed.
            const auto follow = [guard, index, editor] {
                if (guard && index.isValid())
                    guard->model()->setData(index, shownBy(editor), Qt::AccessibleTextRole);
            };
            // Run once now, so that the cell has its text before the first edit. It is stored
            // under the accessible text role, apart from the text the cell displays.
            follow();
            if (auto* combo = qobject_cast<QComboBox*>(editor)) {
                // Both signals are needed: the index signal reports a new choice, and the text
                // signal reports typing in an editable box, which need not change the index.
                QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), editor, follow);
                QObject::connect(combo, &QComboBox::currentTextChanged, editor, follow);
            } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
                QObject::connect(edit, &QLineEdit::textChanged, editor, follow);
            } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
                // textChanged is declared by QDoubleSpinBox and QSpinBox, not by their common
                // base, so each type has its own branch.
                QObject::connect(spin, &QDoubleSpinBox::textChanged, editor, follow);
            } else if (auto* whole = qobject_cast<QSpinBox*>(editor)) {
                QObject::connect(whole, &QSpinBox::textChanged, editor, follow);
            }
        }
    }
}

void shownColourChanged(QWidget* dot)
{
    // The same condition as in DotInterface::text: with a description of its own, the dot does not
    // offer its colour, so a new colour changes nothing a client could read.
    if (!dot || !dot->accessibleDescription().isEmpty())
        return;
    QAccessibleEvent event(dot, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void segmentToggled(QWidget* selector, int segment)
{
    QAccessibleInterface* group = interfaceOf(selector);
    // Going through child makes the segment's interface if no client has asked for it yet, and
    // gives null for a segment outside 0 to 2.
    QAccessibleInterface* radio = group ? group->child(segment) : nullptr;
    if (!radio)
        return;
    QAccessible::State changed;
    // In a state change event the flags tell which states changed, not their new values, so
    // checked is set both when a segment is checked and when it is unchecked. The client gets the
    // new value from the segment's state().
    changed.checked = true;
    // Built from the interface rather than from an object, since a segment has no QObject to name
    // as the source.
    QAccessibleStateChangeEvent event(radio, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace InstAccessible
