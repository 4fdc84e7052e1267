/*
 * Lays out and paints the framed containers of a screen, from the top bar down to single captioned
 * groups, together with the appearance switch in the bar. Constructors build the layouts once;
 * owners then add content through the public row and body layouts or through addNotice() and
 * addHeaderWidget(). State setters store a value and ask for a repaint, and the paint methods turn
 * it into colours and outline widths without touching the layout. Bezels also watch their children
 * to keep the caption linked to a lone field, and bezels and sections fade when their enabled
 * state changes.
 */
#include "instrument/instframes.h"

#include "instrument/instaccessible.h"
#include "instrument/instindicators.h"
#include "instrument/instpaint.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace {

using InstPaint::outlinePen;
using InstPaint::withAlpha;

// A segment's index doubles as its Inst::Appearance value, so hit test, painting and choose() all
// rely on the enum counting from 0 in display order.
constexpr int kSegments = 3;

// An input with no text of its own, which a caption beside it names.
bool isField(const QWidget* widget)
{
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget)
           || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget)
           || qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
           || qobject_cast<const QTextEdit*>(widget);
}

// A disabled frame and everything in it show at 38 %.
void fadeWhileDisabled(QWidget* frame)
{
    // setGraphicsEffect() takes ownership of the new effect and deletes the one installed before,
    // so repeated changes don't pile up. It also means that another effect set on the frame would
    // be replaced here.
    if (!frame->isEnabled()) {
        auto* effect = new QGraphicsOpacityEffect(frame);
        effect->setOpacity(0.38);
        frame->setGraphicsEffect(effect);
    } else {
        frame->setGraphicsEffect(nullptr);
    }
}

} // namespace

// --- InstAppearanceSelector ----------------------------------------------------------------

InstAppearanceSelector::InstAppearanceSelector(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tr("Appearance"));
}

void InstAppearanceSelector::setAppearance(Inst::Appearance appearance)
{
    // The owner's way in: unlike choose() it doesn't call onChanged, so restoring a stored value
    // is not reported back as a user's choice.
    if (appearance == m_current)
        return;
    setCurrent(appearance);
}

void InstAppearanceSelector::choose(Inst::Appearance appearance)
{
    if (appearance == m_current)
        return;
    setCurrent(appearance);
    if (onChanged)
        onChanged(appearance);
}

void InstAppearanceSelector::setCurrent(Inst::Appearance appearance)
{
    // Two segments change state at once, the one left and the one taken. Both are reported only
    // after m_current holds the new value, so that a listener asking back finds the new state.
    const Inst::Appearance before = m_current;
    m_current = appearance;
    update();
    InstAccessible::segmentToggled(this, int(before));
    InstAccessible::segmentToggled(this, int(appearance));
}

QString InstAppearanceSelector::segmentName(int segment)
{
    switch (segment) {
    case Inst::System: return tr("System");
    case Inst::Light: return tr("Light");
    case Inst::Dark: return tr("Dark");
    default: return QString();
    }
}

QString InstAppearanceSelector::segmentToolTip(int segment)
{
    return segment == Inst::System ? tr("System default") : segmentName(segment);
}

QSize InstAppearanceSelector::sizeHint() const
{
    return QSize(72, 20);
}

QSize InstAppearanceSelector::minimumSizeHint() const
{
    return sizeHint();
}

int InstAppearanceSelector::segmentAt(const QPoint& pos) const
{
    const QPointF p(pos);
    for (int i = 0; i < kSegments; ++i) {
        // The cells are 23 wide and meet without gaps at 1.5, 24.5, 47.5 and 70.5, so a whole
        // pixel position never lies on a shared edge. A position of x = 30 gives segment 1; x = 1
        // and x = 71 lie in the rounded ends and give -1.
        if (QRectF(1.5 + 23 * i, 0, 23, 20).contains(p))
            return i;
    }
    return -1;
}

bool InstAppearanceSelector::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Outside the segments segmentAt() gives -1, whose tooltip text is empty, and QToolTip
        // hides the tip when it is given an empty text.
        QToolTip::showText(help->globalPos(), segmentToolTip(segmentAt(help->pos())), this);
        return true;
    }
    return QWidget::event(event);
}

void InstAppearanceSelector::mousePressEvent(QMouseEvent* event)
{
    // Accepted before the checks, so that a press with another button or beside the segments
    // doesn't go on to the parent widget.
    event->accept();
    const int segment = segmentAt(event->position().toPoint());
    if (segment < 0 || event->button() != Qt::LeftButton)
        return;
    choose(static_cast<Inst::Appearance>(segment));
}

void InstAppearanceSelector::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The half-pixel inset keeps a one-pixel outline whole; centred on the widget's edge, its
    // outer half would be cut off.
    const QRectF pill(0.5, 0.5, width() - 1, height() - 1);
    p.setPen(outlinePen(t.bezel));
    p.setBrush(withAlpha(t.bezel, 0.55));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    for (int i = 0; i < kSegments; ++i) {
        const double x = 2 + 23 * i;
        // Each chip is 22 wide and centred in its 23 wide click cell: segment 1 is painted from 25
        // to 47 with its icon centred at 36, inside the cell from 24.5 to 47.5.
        const QPointF c(x + 11, 10);
        const bool chosen = i == int(m_current);
        if (chosen) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(QRectF(x, 2, 22, 16), 8, 8);
        }
        const QColor ink = chosen ? t.panel : t.sec;
        switch (i) {
        case Inst::System: {
            p.setPen(outlinePen(ink, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, 4.4, 4.4);
            QPainterPath half;
            half.moveTo(c.x(), c.y() - 4.4);
            // Qt counts arc angles counter-clockwise from three o'clock, so 180 degrees from the
            // top run down the left side. Closing the path adds the vertical diameter, which
            // leaves the left half filled.
            half.arcTo(QRectF(c.x() - 4.4, c.y() - 4.4, 8.8, 8.8), 90, 180);
            half.closeSubpath();
            p.fillPath(half, ink);
            break;
        }
        case Inst::Light: {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(c, 2.5, 2.5);
            p.setPen(outlinePen(ink, 1.2, Qt::RoundCap));
            // Eight rays, 45 degrees apart. With round caps of 0.6 they begin about 3.3 from the
            // centre, which leaves a gap around the disc of radius 2.5.
            for (int ray = 0; ray < 8; ++ray) {
                const double angle = ray * M_PI / 4;
                const QPointF dir(std::cos(angle), std::sin(angle));
                p.drawLine(c + dir * 3.9, c + dir * 5.2);
            }
            break;
        }
        default: {
            QPainterPath disc;
            disc.addEllipse(c, 4.6, 4.6);
            // Cutting a smaller disc, shifted right and up, out of the first one leaves a crescent
            // that opens to the upper right.
            QPainterPath bite;
            bite.addEllipse(c + QPointF(2.5, -2), 3.9, 3.9);
            p.fillPath(disc.subtracted(bite), ink);
            break;
        }
        }
    }
}

// --- InstModuleHeader ----------------------------------------------------------------------

InstModuleHeader::InstModuleHeader(const QString& title, QWidget* parent) : QWidget(parent), m_titleText(title)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(14, 6, 12, 7);
    m_layout->setSpacing(8);

    m_dot = new InstDot(8, this);
    m_layout->addWidget(m_dot);

    m_titleLabel = new QLabel(title.toUpper(), this);
    // The label shows capitals; the accessible name keeps the title as it was written.
    m_titleLabel->setAccessibleName(title);
    m_titleLabel->setFont(Inst::mono(12.5, QFont::Medium, 2));
    m_titleLabel->setProperty("tone", QStringLiteral("sec"));
    m_layout->addWidget(m_titleLabel);
    // The stretch pushes everything added after it to the right end of the bar, and with it the
    // notices, which go in before the info text.
    m_layout->addStretch();

    m_infoLabel = new QLabel(this);
    m_infoLabel->setFont(Inst::mono(11.5, QFont::Normal, 0));
    m_infoLabel->setProperty("tone", QStringLiteral("muted"));
    m_layout->addWidget(m_infoLabel);
    m_layout->addSpacing(2);

    selector = new InstAppearanceSelector(this);
    m_layout->addWidget(selector);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InstModuleHeader::setInfo(const QString& text)
{
    m_infoLabel->setText(text);
}

void InstModuleHeader::addNotice(QWidget* widget)
{
    // Each insertion moves the info label on by one, so its index is looked up again for the
    // spacing. The first notice goes in at 3, after dot, title and stretch; the label is then at
    // 4, where the spacing goes. Later notices follow the earlier ones in the order of the calls.
    m_layout->insertWidget(m_layout->indexOf(m_infoLabel), widget);
    m_layout->insertSpacing(m_layout->indexOf(m_infoLabel), 6);
}

void InstModuleHeader::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, t.deck);
    gradient.setColorAt(1, t.panel);
    p.fillRect(rect(), gradient);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.bezel);
}

// --- InstBezel -----------------------------------------------------------------------------

InstBezel::InstBezel(const QString& title, QWidget* parent) : QFrame(parent), m_titleText(title)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 8, 10, 9);
    m_layout->setSpacing(6);
    // The two inner layouts have no parent until addLayout() below hands them to the bezel's own
    // layout. Widgets added to them afterwards become direct children of the bezel, which is what
    // linkCaptionToField() counts.
    row = new QHBoxLayout;
    row->setSpacing(12);
    m_caption = Inst::caption(title.toUpper(), this);
    // linkCaption() passes this name on to a field that has none: the title "Speed" shows as
    // "SPEED", but a line edit beside it is named "Speed".
    m_caption->setAccessibleName(title);
    row->addWidget(m_caption);
    body = new QVBoxLayout;
    body->setSpacing(6);
    m_layout->addLayout(row);
    m_layout->addLayout(body);
}

void InstBezel::setRowOnly()
{
    // Only the gap between caption row and body goes; the body layout stays in place.
    m_layout->setSpacing(0);
}

void InstBezel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // A repaint is enough, since the thicker active outline grows inward and leaves the layout as
    // it is.
    update();
}

// Children are complete once polished (at the latest when shown); until then their class is not
// known yet.
void InstBezel::childEvent(QChildEvent* event)
{
    QFrame::childEvent(event);
    // A removal matters as much as an arrival: it can take the linked field away, or leave one
    // field where there were two.
    if (event->type() == QEvent::ChildPolished || event->type() == QEvent::ChildRemoved)
        linkCaptionToField();
}

void InstBezel::linkCaptionToField()
{
    if (!m_caption)
        return;
    // A buddy other than the one remembered in m_linkedField was set from outside and is left
    // alone. m_linkedField therefore has to be kept in step with each link made or dropped below.
    QWidget* linked = m_caption->buddy();
    if (linked && linked != m_linkedField)
        return; // the owner's own link
    QWidget* field = nullptr;
    int fields = 0;
    // Only direct children count, so a field inside a wrapper widget is not found. Child windows
    // such as dialogs are passed over, as they are not shown beside the caption.
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() && isField(widget)) {
            field = widget;
            ++fields;
        }
    }
    // With two or more fields the caption would name just one of them at random, so no link is
    // made and an earlier one is dropped.
    if (fields != 1)
        field = nullptr;
    // Most child events change nothing here. Leaving now also keeps the field's name from being
    // cleared and given again each time.
    if (field == linked)
        return;
    // A name the bezel gave with its link goes with the link.
    if (m_namedField)
        m_namedField->setAccessibleName(QString());
    m_namedField = nullptr;
    m_linkedField = field;
    if (field) {
        // linkCaption() fills in only an empty name. A name that was empty before and is not
        // afterwards thus came from the link, and only such a name is cleared later; one set by
        // the owner survives.
        const bool named = !field->accessibleName().isEmpty();
        Inst::linkCaption(m_caption, field);
        if (!named && !field->accessibleName().isEmpty())
            m_namedField = field;
    } else {
        m_caption->setBuddy(nullptr);
    }
}

void InstBezel::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Qt sends this event also when an ancestor is switched, so the fade follows the effective
    // state and not just the bezel's own flag.
    if (event->type() != QEvent::EnabledChange)
        return;
    // Inside a section the section's own fade covers it; a second would fade it twice.
    for (const QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const InstSection*>(up))
            return;
    }
    fadeWhileDisabled(this);
}

void InstBezel::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    const double a = m_active ? 1.5 : 1.0;
    // The inset is half the stroke width, so both outlines stay inside the widget: at 1.5 the
    // rectangle begins at 0.75 and is 1.5 narrower than the widget.
    const QRectF r(a / 2, a / 2, width() - a, height() - a);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.section);
    p.drawRoundedRect(r, 5, 5);
    if (m_active) {
        p.setBrush(withAlpha(t.accent, 0.18));
        p.drawRoundedRect(r, 5, 5);
    }
    p.setPen(outlinePen(m_active ? t.accent : t.bezel, a));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 5, 5);
}

// --- InstSection ---------------------------------------------------------------------------

InstSection::InstSection(const QString& title, QWidget* parent) : QFrame(parent), m_titleText(title)
{
    auto* layout = new QVBoxLayout(this);
    // Keeps header and body off the outline painted around them.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setMinimumHeight(34);
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setContentsMargins(11, 6, 8, 6);
    m_headerRow->setSpacing(6);
    m_title = new QLabel(title.toUpper(), m_header);
    m_title->setAccessibleName(title);
    m_title->setFont(Inst::mono(11.5, QFont::DemiBold, 1.4));
    m_title->setProperty("tone", QStringLiteral("sec"));
    m_headerRow->addWidget(m_title);
    m_headerRow->addStretch();
    layout->addWidget(m_header);

    auto* bodyWidget = new QWidget(this);
    body = new QVBoxLayout(bodyWidget);
    body->setContentsMargins(11, 10, 11, 12);
    body->setSpacing(8);
    // The stretch gives spare height to the body, while the header keeps its own.
    layout->addWidget(bodyWidget, 1);
}

void InstSection::addHeaderWidget(QWidget* widget)
{
    m_headerRow->addWidget(widget);
}

void InstSection::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void InstSection::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        fadeWhileDisabled(this);
}

void InstSection::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    const double a = m_active ? 1.5 : 1.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(a / 2, a / 2, width() - a, height() - a), 6, 6);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The clip rounds off the square fills. It has to be gone before the outline is drawn, because
    // the path is the centre line of that stroke and the clip would cut away its outer half.
    p.save();
    p.setClipPath(path);
    p.fillRect(rect(), t.section);
    // QRect's bottom() is the last row inside the rectangle, hence the + 1. A header 34 high at y
    // = 1 gives a strip of 35 rows, which includes the top margin.
    p.fillRect(QRect(0, 0, width(), m_header->geometry().bottom() + 1), t.deck);
    if (m_active)
        p.fillRect(rect(), withAlpha(t.accent, 0.1));
    p.restore();
    p.setPen(outlinePen(m_active ? t.accent : t.bezel, a));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// --- InstScreen ----------------------------------------------------------------------------

InstScreen::InstScreen(QWidget* parent) : QFrame(parent) {}

void InstScreen::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(outlinePen(t.grid));
    p.setBrush(t.canvas);
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 8, 8);
}
