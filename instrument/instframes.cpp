#include "instrument/instframes.h"

#include "instrument/instindicators.h"
#include "instrument/instpaint.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace {

using InstPaint::outlinePen;
using InstPaint::withAlpha;

constexpr int kSegments = 3;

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
    if (appearance == m_current)
        return;
    m_current = appearance;
    update();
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
        if (QRectF(1.5 + 23 * i, 0, 23, 20).contains(p))
            return i;
    }
    return -1;
}

bool InstAppearanceSelector::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tips[kSegments] = {tr("System default"), tr("Light"), tr("Dark")};
        const int segment = segmentAt(help->pos());
        QToolTip::showText(help->globalPos(), segment >= 0 ? tips[segment] : QString(), this);
        return true;
    }
    return QWidget::event(event);
}

void InstAppearanceSelector::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const int segment = segmentAt(event->position().toPoint());
    if (segment < 0 || event->button() != Qt::LeftButton)
        return;
    const auto value = static_cast<Inst::Appearance>(segment);
    if (value == m_current)
        return;
    m_current = value;
    update();
    if (onChanged)
        onChanged(value);
}

void InstAppearanceSelector::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF pill(0.5, 0.5, width() - 1, height() - 1);
    p.setPen(outlinePen(t.bezel));
    p.setBrush(withAlpha(t.bezel, 0.55));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    for (int i = 0; i < kSegments; ++i) {
        const double x = 2 + 23 * i;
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
            QPainterPath bite;
            bite.addEllipse(c + QPointF(2.5, -2), 3.9, 3.9);
            p.fillPath(disc.subtracted(bite), ink);
            break;
        }
        }
    }
}

// --- InstModuleHeader ----------------------------------------------------------------------

InstModuleHeader::InstModuleHeader(const QString& title, QWidget* parent) : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(14, 6, 12, 7);
    m_layout->setSpacing(8);

    m_dot = new InstDot(8, this);
    m_layout->addWidget(m_dot);

    m_titleLabel = new QLabel(title.toUpper(), this);
    m_titleLabel->setFont(Inst::mono(12.5, QFont::Medium, 2));
    m_titleLabel->setProperty("tone", QStringLiteral("sec"));
    m_layout->addWidget(m_titleLabel);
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

InstBezel::InstBezel(const QString& title, QWidget* parent) : QFrame(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 8, 10, 9);
    m_layout->setSpacing(6);
    row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(Inst::caption(title.toUpper(), this));
    body = new QVBoxLayout;
    body->setSpacing(6);
    m_layout->addLayout(row);
    m_layout->addLayout(body);
}

void InstBezel::setRowOnly()
{
    m_layout->setSpacing(0);
}

void InstBezel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void InstBezel::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    const double a = m_active ? 1.5 : 1.0;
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

InstSection::InstSection(const QString& title, QWidget* parent) : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setMinimumHeight(34);
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setContentsMargins(11, 6, 8, 6);
    m_headerRow->setSpacing(6);
    m_title = new QLabel(title.toUpper(), m_header);
    m_title->setFont(Inst::mono(11.5, QFont::DemiBold, 1.4));
    m_title->setProperty("tone", QStringLiteral("sec"));
    m_headerRow->addWidget(m_title);
    m_headerRow->addStretch();
    layout->addWidget(m_header);

    auto* bodyWidget = new QWidget(this);
    body = new QVBoxLayout(bodyWidget);
    body->setContentsMargins(11, 10, 11, 12);
    body->setSpacing(8);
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
    if (event->type() != QEvent::EnabledChange)
        return;
    if (!isEnabled()) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.38);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

void InstSection::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    const double a = m_active ? 1.5 : 1.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(a / 2, a / 2, width() - a, height() - a), 6, 6);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    p.setClipPath(path);
    p.fillRect(rect(), t.section);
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
