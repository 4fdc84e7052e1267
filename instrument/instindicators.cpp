/*
 * Draws the kit's read-only indicators: a dot, a segment display and text chips, and composites
 * that join these with plain labels. InstValue and InstReadout choose by the text between the
 * segment display and a word label, since the display can draw only digits, spaces, minus signs,
 * points and colons. InstValue finds number and unit in one string, while InstReadout is given
 * them apart. Setters ask for a new layout only where the size can change, and otherwise just for
 * a repaint. Changes of shown text are passed on to InstAccessible or set as the accessible name.
 */
#include "instrument/instindicators.h"

#include "instrument/inst.h"
#include "instrument/instaccessible.h"
#include "instrument/instpaint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace {

using InstPaint::outlinePen;
using InstPaint::withAlpha;

// The typographic minus sign, which canShow() and the painting treat like the ASCII hyphen.
const QChar kMinus(0x2212);

} // namespace

// --- InstDot -------------------------------------------------------------------------------

InstDot::InstDot(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

void InstDot::setColor(const QColor& color)
{
    m_color = color;
    // Until the first call the dot takes the led token at each paint and so follows the
    // appearance; from then on it keeps the colour given here.
    m_hasColor = true;
    update();
    InstAccessible::shownColourChanged(this);
}

QSize InstDot::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void InstDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_hasColor ? m_color : Inst::tokens().led);
    p.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
}

// --- InstLed -------------------------------------------------------------------------------

InstLed::InstLed(int height, QWidget* parent) : QWidget(parent), m_height(height)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double InstLed::advanceOf(QChar c) const
{
    // Points and colons take about half a digit's width: at height 34 a digit advances by 19.04
    // and a point by 10.2.
    return (c == QLatin1Char('.') || c == QLatin1Char(':')) ? 0.30 * m_height : 0.56 * m_height;
}

double InstLed::widthOf(const QString& text) const
{
    // Without this the gap count below would be -1 and give an empty text a negative width.
    if (text.isEmpty())
        return 0;
    double width = 0;
    for (QChar c : text)
        width += advanceOf(c);
    // There is one gap fewer than there are characters. "12.5" at height 34 takes 67.32 for the
    // characters and 7.14 for three gaps, 74.46 in all.
    return width + (text.size() - 1) * 0.07 * m_height;
}

bool InstLed::canShow(const QString& text)
{
    // Empty text counts as not showable, so InstReadout::setValue() hides the display for it.
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!(c.isDigit() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.')
              || c == QLatin1Char(':') || c == kMinus))
            return false;
    }
    return true;
}

QSize InstLed::sizeHint() const
{
    // A reserve alone decides the size, which keeps the display still while its digits change. It
    // should be the widest text expected, as a longer one doesn't widen the display.
    const QString& shown = m_reserve.isEmpty() ? m_text : m_reserve;
    // The extra 0.12 of the height is one stroke width, half of it for each side. "12.5" at height
    // 34 gives 79 by 39 after rounding up.
    return QSize(int(std::ceil(widthOf(shown) + 0.12 * m_height)), int(std::ceil(m_height + 0.12 * m_height)));
}

QSize InstLed::minimumSizeHint() const
{
    return sizeHint();
}

void InstLed::setText(const QString& text)
{
    if (text == m_text)
        return;
    const double before = widthOf(m_text);
    m_text = text;
    // All digits are equally wide, so going from "10" to "11" needs only a repaint, while "9" to
    // "10" needs a new layout. With a reserve the text has no say in the size.
    if (m_reserve.isEmpty() && !qFuzzyCompare(widthOf(m_text), before))
        updateGeometry();
    update();
    InstAccessible::shownTextChanged(this);
}

void InstLed::setReserve(const QString& text)
{
    m_reserve = text;
    updateGeometry();
    update();
}

void InstLed::setTone(Tone tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    update();
}

void InstLed::setDim(bool dim)
{
    if (dim == m_dim)
        return;
    m_dim = dim;
    update();
}

void InstLed::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    const QColor c = m_tone == Bad ? t.red : m_tone == Warn ? t.amber : t.led;
    // Dimming scales the lit strokes and their glow but not the ghost, so unlit segments stay as
    // visible as before.
    const double n = m_dim ? 0.3 : 1.0;
    const double g = 0.2 * n;
    const double h = m_height;
    const double s = 0.12 * h;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Strokes are centred on their lines, so half a stroke width is kept free at the left and top.
    p.translate(s / 2, s / 2);
    if (m_text.isEmpty())
        return;

    const QColor glow = withAlpha(c, g);
    const QColor core = withAlpha(c, n);
    const QColor ghost = withAlpha(c, 0.06);

    // Characters run from the left edge, also when a reserve makes the display wider than its
    // text.
    double x = 0;
    for (QChar ch : m_text) {
        const double adv = advanceOf(ch);
        if (ch == QLatin1Char('.') || ch == QLatin1Char(':')) {
            const double cx = x + adv / 2;
            const double coreR = 0.075 * h;
            const double haloR = coreR * 1.8;
            // A point sits near the base line; a colon has its dots at a third and two thirds of
            // the height. The wide halo goes down first and the core on top of it.
            QVector<double> ys;
            if (ch == QLatin1Char('.'))
                ys = {0.9 * h};
            else
                ys = {0.33 * h, 0.67 * h};
            p.setPen(Qt::NoPen);
            for (double y : ys) {
                p.setBrush(glow);
                p.drawEllipse(QPointF(cx, y), haloR, haloR);
                p.setBrush(core);
                p.drawEllipse(QPointF(cx, y), coreR, coreR);
            }
        } else if (ch != QLatin1Char(' ')) {
            // The ends are drawn in by l so that the round caps of neighbouring segments don't run
            // into each other. At height 34 both m and l are 2.244 and the verticals lie at x +
            // 2.244 and x + 16.796; the top bar then runs from x + 4.488 to x + 14.552, and its
            // caps of 2.04 stop just short of them.
            const double m = 0.55 * s;
            const double l = 0.066 * h;
            const double xl = x + m;
            const double xr = x + adv - m;
            // The order is fixed: entry i belongs to the letter 'a' + i, which is looked up in lit
            // below.
            const QLineF segments[7] = {
                {xl + l, m, xr - l, m},             // a
                {xr, l + m, xr, 0.5 * h - l},       // b
                {xr, 0.5 * h + l, xr, h - m - l},   // c
                {xl + l, h - m, xr - l, h - m},     // d
                {xl, 0.5 * h + l, xl, h - m - l},   // e
                {xl, l + m, xl, 0.5 * h - l},       // f
                {xl + l, 0.5 * h, xr - l, 0.5 * h}, // g
            };
            // A character without an entry keeps this empty string and shows seven ghost segments.
            // A space never gets here and leaves its place blank.
            const char* lit = "";
            switch (ch.unicode()) {
            case '0': lit = "abcdef"; break;
            case '1': lit = "bc"; break;
            case '2': lit = "abged"; break;
            case '3': lit = "abgcd"; break;
            case '4': lit = "fgbc"; break;
            case '5': lit = "afgcd"; break;
            case '6': lit = "afgedc"; break;
            case '7': lit = "abc"; break;
            case '8': lit = "abcdefg"; break;
            case '9': lit = "abcdfg"; break;
            case '-': lit = "g"; break;
            default:
                if (ch == kMinus)
                    lit = "g";
                break;
            }
            p.setBrush(Qt::NoBrush);
            for (int i = 0; i < 7; ++i) {
                if (std::strchr(lit, 'a' + i)) {
                    // The glow is twice as wide as the core and drawn beneath it, so it shows as a
                    // rim on both sides.
                    p.setPen(outlinePen(glow, 2 * s, Qt::RoundCap));
                    p.drawLine(segments[i]);
                    p.setPen(outlinePen(core, s, Qt::RoundCap));
                    p.drawLine(segments[i]);
                } else {
                    p.setPen(outlinePen(ghost, s, Qt::RoundCap));
                    p.drawLine(segments[i]);
                }
            }
        }
        // Has to match the advance and gap that widthOf() adds up, or the text would no longer fit
        // the size hint.
        x += adv + 0.07 * h;
    }
}

// --- InstChip ------------------------------------------------------------------------------

InstChip::InstChip(const QString& text, Tone tone, QWidget* parent) : QWidget(parent), m_text(text), m_tone(tone)
{
    setFont(Inst::sans(11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void InstChip::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint is measured from the text, and the fixed size policy holds the chip to it, so
    // a new text needs a new layout.
    updateGeometry();
    update();
    InstAccessible::shownTextChanged(this);
}

void InstChip::setTone(Tone tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    update();
}

QSize InstChip::sizeHint() const
{
    const QFontMetrics fm(font());
    // Leaves 8 pixels on each side of the text and 2 above and below.
    return QSize(fm.horizontalAdvance(m_text) + 16, fm.height() + 4);
}

QSize InstChip::minimumSizeHint() const
{
    return sizeHint();
}

void InstChip::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QColor c;
    switch (m_tone) {
    case Go: c = t.led; break;
    case Info: c = t.accent; break;
    case Warn: c = t.amber; break;
    case Bad: c = t.red; break;
    default: c = t.sec; break;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(c, 0.18));
    // A radius of half the height makes the ends full half circles.
    const double r = height() / 2.0;
    p.drawRoundedRect(QRectF(0, 0, width(), height()), r, r);
    p.setPen(c);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

// --- InstValue -----------------------------------------------------------------------------

InstValue::InstValue(int height, QWidget* parent) : QWidget(parent), m_height(height)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // The leading stretch keeps the value at the right edge, so numbers in a column line up there
    // when the widget is wider than its content.
    layout->addStretch();
    m_display = new InstLed(height, this);
    layout->addWidget(m_display, 0, Qt::AlignBottom);
    m_words = new QLabel(this);
    m_words->setFont(Inst::mono(12.5, QFont::Medium));
    m_words->hide();
    layout->addWidget(m_words, 0, Qt::AlignVCenter);
    m_unit = new QLabel(this);
    m_unit->setFont(Inst::sans(11.5, QFont::Normal));
    m_unit->setProperty("tone", QStringLiteral("muted"));
    m_unit->hide();
    layout->addWidget(m_unit, 0, Qt::AlignBottom);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void InstValue::split(const QString& text, QString* number, QString* unit)
{
    const QString t = text.trimmed();
    int start = 0;
    // A leading plus is left out of the number because the display has no segments for it; if the
    // text turns out to be words, it is kept.
    if (t.startsWith(QLatin1Char('+')))
        start = 1;
    int end = start;
    if (end < t.size()) {
        const QChar first = t.at(end);
        // A minus is taken only as the first character. "10-20" therefore stops after "10" and is
        // turned down below because of what follows.
        if (first.isDigit() || first == QLatin1Char('-') || first == QLatin1Char('.') || first == QLatin1Char(':')) {
            ++end;
            while (end < t.size()) {
                const QChar c = t.at(end);
                if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(':')))
                    break;
                ++end;
            }
        }
    }
    QString num = t.mid(start, end - start);
    QString rest = t.mid(end).trimmed();

    // A sign or point alone is no number: "-" has no digit and goes to the words.
    bool hasDigit = false;
    for (QChar c : num)
        hasDigit = hasDigit || c.isDigit();
    bool badFollower = false;
    if (end < t.size()) {
        // The number must be followed by a space, a letter, a percent or a degree sign. "+12.5 mm"
        // gives "12.5" and "mm", and "40%" gives "40" and "%", but "3/4" is not cut apart and
        // comes back whole as the unit, with an empty number.
        const QChar next = t.at(end);
        badFollower = !(next.isSpace() || next.isLetter() || next == QLatin1Char('%') || next == QChar(0x00B0));
    }
    if (!hasDigit || badFollower) {
        num.clear();
        rest = t;
    }
    // Either result may be left out by passing null.
    if (number)
        *number = num;
    if (unit)
        *unit = rest;
}

void InstValue::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    QString number;
    QString unit;
    split(text, &number, &unit);
    const bool numeric = !number.isEmpty();
    m_display->setVisible(numeric);
    m_words->setVisible(!numeric);
    if (numeric) {
        m_display->setText(number);
        m_unit->setText(unit);
        m_unit->setVisible(!unit.isEmpty());
    } else {
        // Without a number split() returns the whole trimmed text as the unit, so this is the full
        // wording.
        m_words->setText(unit);
        m_unit->hide();
    }
    // The full text, with a plus sign or spacing that the display leaves out.
    setAccessibleName(text);
    updateGeometry();
}

void InstValue::setReserve(const QString& text)
{
    QString number;
    QString unit;
    split(text, &number, &unit);
    m_reserveWidth = int(std::ceil(m_display->widthOf(number) + 0.12 * m_height));
    // Measured in the font of the unit label, plus the 5 pixels of layout spacing before it. Both
    // have to change together with the constructor.
    if (!unit.isEmpty())
        m_reserveWidth += QFontMetrics(Inst::sans(11.5, QFont::Normal)).horizontalAdvance(unit) + 5;
    updateGeometry();
}

void InstValue::setTone(InstLed::Tone tone)
{
    m_display->setTone(tone);
}

QSize InstValue::sizeHint() const
{
    QSize size = layout()->sizeHint();
    // The reserve is a lower bound here: a value wider than it still widens the widget, unlike the
    // reserve of InstLed. Hidden labels don't count in the layout's hint.
    size.setWidth(qMax(size.width(), m_reserveWidth));
    size.setHeight(qMax(size.height(), m_height));
    return size;
}

QSize InstValue::minimumSizeHint() const
{
    return sizeHint();
}

// --- InstStatus ----------------------------------------------------------------------------

InstStatus::InstStatus(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    m_main = new InstChip(QString(), InstChip::Neutral, this);
    m_detail = new InstChip(QString(), InstChip::Info, this);
    m_detail->hide();
    layout->addWidget(m_main);
    layout->addWidget(m_detail);
    layout->addStretch();
}

void InstStatus::setText(const QString& text)
{
    m_text = text;
    // Only the first " - " divides, and a hyphen without spaces doesn't: "Running - step 2 - hot"
    // shows RUNNING and STEP 2 - HOT. The + 3 below skips the separator.
    const int dash = text.indexOf(QLatin1String(" - "), 0, Qt::CaseSensitive);
    const QString mainText = dash < 0 ? text : text.left(dash);
    const QString detailText = dash < 0 ? QString() : text.mid(dash + 3);
    m_main->setText(mainText.toUpper());
    m_detail->setText(detailText.toUpper());
    // An empty detail hides the second chip, which would otherwise remain as a small empty pill.
    m_detail->setVisible(!detailText.isEmpty());
    InstAccessible::shownTextChanged(this);
}

void InstStatus::setTone(InstChip::Tone tone)
{
    m_main->setTone(tone);
}

void InstStatus::setDetailTone(InstChip::Tone tone)
{
    m_detail->setTone(tone);
}

// --- InstReadout ---------------------------------------------------------------------------

InstReadout::InstReadout(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 9, 12, 9);
    layout->setSpacing(4);
    QLabel* captionLabel = Inst::caption(caption.toUpper(), this);
    captionLabel->setAccessibleName(caption);
    layout->addWidget(captionLabel);

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(5);
    m_display = new InstLed(34, row);
    rowLayout->addWidget(m_display, 0, Qt::AlignBottom);
    m_words = new QLabel(row);
    m_words->setFont(Inst::mono(15, QFont::Medium));
    m_words->setProperty("tone", QStringLiteral("sec"));
    m_words->hide();
    rowLayout->addWidget(m_words, 0, Qt::AlignVCenter);
    m_unit = new QLabel(row);
    m_unit->setFont(Inst::sans(11.5, QFont::Normal));
    m_unit->setProperty("tone", QStringLiteral("muted"));
    rowLayout->addWidget(m_unit, 0, Qt::AlignBottom);
    rowLayout->addStretch();
    // Fixed at the display's height, 39 for a height of 34, so the readout doesn't shrink when
    // words take the display's place.
    row->setFixedHeight(m_display->sizeHint().height());
    layout->addWidget(row);
}

void InstReadout::setValue(const QString& value, const QString& unit)
{
    // The whole value has to be drawable, as nothing is split off here: "12.5" goes to the
    // display, but "12.5 mm" passed as the value is shown as words.
    const bool numeric = InstLed::canShow(value);
    m_display->setVisible(numeric);
    m_words->setVisible(!numeric);
    if (numeric) {
        // Ends the dimming left by setIdle(); the tone of the words is not touched.
        m_display->setDim(false);
        m_display->setText(value);
        m_unit->setText(unit);
    } else {
        m_words->setText(value);
        m_unit->setText(QString());
    }
    m_unit->setVisible(numeric && !unit.isEmpty());
    InstAccessible::shownTextChanged(this);
}

void InstReadout::setWordsTone(const char* tone)
{
    Inst::setTone(m_words, tone);
}

void InstReadout::setIdle(const QString& text)
{
    // The idle text goes to the display without a canShow() check, so it should hold only
    // characters the display can draw. The next setValue() decides anew which parts are visible.
    m_words->hide();
    m_unit->hide();
    m_display->show();
    m_display->setText(text);
    m_display->setDim(true);
    InstAccessible::shownTextChanged(this);
}

void InstReadout::paintEvent(QPaintEvent*)
{
    // The line on the left edge divides a readout from the one before it, so the first in a bar
    // has none.
    if (m_first)
        return;
    QPainter p(this);
    p.fillRect(QRect(0, 0, 1, height()), Inst::tokens().bezel);
}

// --- InstReadoutBar ------------------------------------------------------------------------

InstReadoutBar::InstReadoutBar(QWidget* parent) : QFrame(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(1, 1, 1, 1);
    m_row->setSpacing(0);
}

InstReadout* InstReadoutBar::addReadout(const QString& caption, int stretch)
{
    auto* readout = new InstReadout(caption, this);
    // Set before the readout can be painted. The order of the addReadout() calls thus decides
    // which one goes without a dividing line.
    readout->m_first = m_count == 0;
    ++m_count;
    m_row->addWidget(readout, stretch);
    return readout;
}

void InstReadoutBar::paintEvent(QPaintEvent*)
{
    const Inst::Tokens& t = Inst::tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(outlinePen(t.grid, 1, Qt::SquareCap));
    p.setBrush(t.well);
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 8, 8);
}
