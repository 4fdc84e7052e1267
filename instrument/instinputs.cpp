/*
 * Paints Qt's check boxes and combo box by hand, leaving state, keys and signals to the Qt base
 * classes. Each paintEvent reads Inst::tokens() afresh, so a colour change shows at the next
 * repaint. The size hints and the paint code share fixed pixel offsets: a number changed in one
 * has to be changed in the other, or text is cut off. The combo box also carries an event filter
 * that watches its pop-up list and clears the list's selection after it closes.
 */
#include "instrument/instinputs.h"

#include "instrument/inst.h"
#include "instrument/instpaint.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

#include <algorithm>

using InstPaint::outlinePen;

namespace {

// A double, so that centring keeps the half pixel: in a height of 19 the box starts at 2.5, and
// its one-pixel outline then covers whole pixels.
constexpr double kBoxSize = 14;

// The 14 x 14 box shared by the check box and the check row.
void paintBox(QPainter& p, const QRectF& box, bool checked, const QColor& outline)
{
    const Inst::Tokens& t = Inst::tokens();
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.accent);
        p.drawRoundedRect(box, 3.5, 3.5);
        const double x = box.left();
        const double y = box.top();
        QPainterPath tick;
        // The tick's offsets are measured for a 14-pixel box and do not scale with kBoxSize.
        tick.moveTo(x + 3.4, y + 7.3);
        tick.lineTo(x + 6.1, y + 10.4);
        tick.lineTo(x + 10.9, y + 3.6);
        p.setPen(QPen(t.panel, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // An open path is still filled if a brush is set, so the brush is removed before the
        // stroke.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(outlinePen(outline));
        p.setBrush(t.canvas);
        p.drawRoundedRect(box, 3.5, 3.5);
    }
}

const int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

// --- InstToggle ----------------------------------------------------------------------------

InstToggle::InstToggle(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    setFont(Inst::sans(12.5, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
}

QSize InstToggle::sizeHint() const
{
    const QFontMetrics fm(font());
    // The text starts at 43, after the 34-pixel track and a gap of 9, which leaves 2 pixels to
    // spare. The height never falls below the track's 20.
    return QSize(fm.horizontalAdvance(text()) + 45, std::max(fm.height(), 20));
}

QSize InstToggle::minimumSizeHint() const
{
    // The text is painted without eliding, so the widget must not be laid out narrower than its
    // hint.
    return sizeHint();
}

bool InstToggle::hitButton(const QPoint& pos) const
{
    // Qt's own test follows the style's indicator and label, which are not what is painted here,
    // so the whole widget takes the click.
    return rect().contains(pos);
}

void InstToggle::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    const double top = (height() - 20) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? t.accent : t.bezel);
    p.drawRoundedRect(QRectF(0, top, 34, 20), 10, 10);
    p.setBrush(QColor(Qt::white));
    // The 16-pixel knob keeps 2 pixels from either end of the track: it spans 2 to 18 when off and
    // 16 to 32 of 34 when on.
    p.drawEllipse(QRectF(isChecked() ? 16 : 2, top + 2, 16, 16));
    p.setPen(t.pri);
    p.setFont(font());
    p.drawText(QRect(43, 0, width() - 43, height()), kTextFlags, text());
}

// --- InstCheck -----------------------------------------------------------------------------

InstCheck::InstCheck(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    setFont(Inst::sans(12.5, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
}

QSize InstCheck::sizeHint() const
{
    // Without text only the box counts: 14 pixels and half a pixel on either side for the outline.
    if (text().isEmpty())
        return QSize(15, 19);
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 26, std::max(fm.height(), 19));
}

QSize InstCheck::minimumSizeHint() const
{
    return sizeHint();
}

bool InstCheck::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void InstCheck::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const double x = text().isEmpty() ? (width() - kBoxSize) / 2 : 0.5;
    const QRectF box(x, (height() - kBoxSize) / 2, kBoxSize, kBoxSize);
    paintBox(p, box, isChecked(), hasFocus() ? t.accent : t.bezel);
    if (!text().isEmpty()) {
        p.setPen(t.pri);
        p.setFont(font());
        p.drawText(QRect(24, 0, width() - 24, height()), kTextFlags, text());
    }
}

// --- InstCheckRow --------------------------------------------------------------------------

InstCheckRow::InstCheckRow(const QString& name, const QString& description, const QString& value, QWidget* parent)
    : QCheckBox(parent), m_name(name), m_description(description), m_value(value)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The base class is given no text, so the row's words have to be handed to assistive
    // technology here.
    setAccessibleName(QStringLiteral("%1 %2 %3").arg(name, description, value));
    // Must be the font paintEvent uses for the name and the value, or the columns would not fit
    // their text.
    const QFontMetrics fm(Inst::mono(12.5, QFont::Medium));
    m_nameWidth = fm.horizontalAdvance(name);
    m_valueWidth = fm.horizontalAdvance(value);
}

// Replaces the widths measured from this row's own text, so that several rows given the same
// numbers line up. The size hint depends on both widths, hence updateGeometry() as well as a
// repaint.
void InstCheckRow::setColumns(int nameColumn, int valueColumn)
{
    m_nameWidth = nameColumn;
    m_valueWidth = valueColumn;
    updateGeometry();
    update();
}

QSize InstCheckRow::sizeHint() const
{
    const QFontMetrics fm(Inst::sans(12.5, QFont::Normal));
    // With a name of 60, a value of 40 and a description of 200 the hint is 363; paintEvent then
    // starts the description at 99 and has 212 pixels for it, 12 more than it needs.
    return QSize(fm.horizontalAdvance(m_description) + nameWidth() + valueWidth() + 63, 24);
}

QSize InstCheckRow::minimumSizeHint() const
{
    return sizeHint();
}

bool InstCheckRow::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void InstCheckRow::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    paintBox(p, QRectF(0.5, (height() - kBoxSize) / 2, kBoxSize, kBoxSize), isChecked(), t.bezel);

    p.setPen(t.pri);
    p.setFont(Inst::mono(12.5, QFont::Medium));
    p.drawText(QRect(27, 0, nameWidth(), height()), kTextFlags, m_name);
    p.drawText(QRect(width() - valueWidth(), 0, valueWidth(), height()), kTextFlags, m_value);

    const QFont descFont = Inst::sans(12.5, QFont::Normal);
    const int left = nameWidth() + 39;
    // A row narrower than its columns would give a negative width; zero leaves the description out
    // instead.
    const int room = std::max(0, width() - valueWidth() - 12 - left);
    p.setPen(t.sec);
    p.setFont(descFont);
    const QString shown = QFontMetrics(descFont).elidedText(m_description, Qt::ElideRight, room);
    p.drawText(QRect(left, 0, room, height()), kTextFlags, shown);
}

// --- InstCombo -----------------------------------------------------------------------------

namespace {

// Clears the mark of the combo box's pop-up list once the list has closed, so the closed list
// marks no item that may no longer be the choice. Cleared after Qt has read the item the list
// was left on (it hides the list first); the pop-up is a window the combo box makes as a child
// of its own, as early as its first font change.
class ListCloseWatch : public QObject
{
public:
    explicit ListCloseWatch(InstCombo* combo) : QObject(combo), m_combo(combo)
    {
        combo->installEventFilter(this);
        // Catches a pop-up that already exists; later ones arrive through ChildAdded. The watch is
        // itself a child of the combo box by now and skips itself.
        for (QObject* child : combo->children()) {
            if (child != this)
                child->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_combo) {
            // The child may still be under construction here, so it is only treated as a QObject;
            // whether it is a window is asked when it hides.
            if (event->type() == QEvent::ChildAdded)
                static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        } else if (event->type() == QEvent::Hide && watched->isWidgetType()
                   && static_cast<QWidget*>(watched)->isWindow()) {
            // Queued on this object, so the call is dropped if the combo box and its watch are
            // destroyed first.
            QMetaObject::invokeMethod(this, &ListCloseWatch::clearMark, Qt::QueuedConnection);
        }
        // The filter only observes; returning true would keep the event from the combo box or its
        // pop-up.
        return false;
    }

private:
    void clearMark()
    {
        auto* list = m_combo->findChild<QAbstractItemView*>();
        QItemSelectionModel* selection = list ? list->selectionModel() : nullptr;
        if (!selection || list->window()->isVisible())
            return;                            // opened again meanwhile: the mark is Qt's and the operator's
        const QSignalBlocker quiet(selection); // no highlight signals: the operator highlighted nothing
        // Drops the list's current index along with its selection; the combo box's own
        // currentIndex() is kept apart from both.
        selection->clear();
    }

    InstCombo* m_combo = nullptr;
};

} // namespace

InstCombo::InstCombo(QWidget* parent) : QComboBox(parent)
{
    // Installed before setFont(), which may already create the pop-up. The combo box owns the
    // watch.
    new ListCloseWatch(this);
    setFont(Inst::mono(12.5, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setMaxVisibleItems(12);
}

QSize InstCombo::sizeHint() const
{
    const QFontMetrics fm(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    // Paint takes 35 pixels of the width for chevron and margins, or 42 for a pill, so the widest
    // item fits either way.
    return QSize(widest + 43, 28);
}

QSize InstCombo::minimumSizeHint() const
{
    // May be narrower than the items, because the text is elided: 90 pixels leave 55 for it, or 48
    // in a pill.
    return QSize(90, 28);
}

void InstCombo::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF r(0.5, 0.5, width() - 1, height() - 1);

    // Tested before pill, so a box with both flags gets no pill face, though the chevron's place
    // and the text colour still follow pill.
    if (inCell) {
        if (hasFocus()) {
            p.setPen(outlinePen(t.accent));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, 3, 3);
        }
    } else if (pill) {
        p.setPen(outlinePen(t.outline));
        p.setBrush(Qt::transparent);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    } else {
        p.setPen(outlinePen(hasFocus() ? t.accent : t.bezel));
        p.setBrush(t.canvas);
        p.drawRoundedRect(r, 4, 4);
    }

    const double x0 = pill ? 19 : 16;
    const double cy = height() / 2.0 + 0.5;
    QPainterPath chevron;
    chevron.moveTo(x0 - 4, cy - 2.2);
    chevron.lineTo(x0, cy + 2.2);
    chevron.lineTo(x0 + 4, cy - 2.2);
    p.setPen(QPen(t.mut, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);

    const int left = int(x0) + 11;
    const int right = width() - (pill ? 13 : 9);
    // Both edges are inclusive, hence the added 1: at a width of 100 the text runs from 27 to 91,
    // which is 65 pixels.
    const QRect textRect(left, 0, std::max(0, right - left + 1), height());
    QString shown;
    // With no choice and no placeholder the other branch runs and draws the empty current text.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        p.setPen(t.mut);
        shown = placeholderText();
    } else {
        p.setPen(pill ? t.screen : t.pri);
        shown = currentText();
    }
    p.setFont(font());
    p.drawText(textRect, kTextFlags, fontMetrics().elidedText(shown, Qt::ElideRight, textRect.width()));
}
