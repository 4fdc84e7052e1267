#pragma once

// Shared by the kit's tests: the expected colours of both looks, the application fonts,
// and rendering a widget to sample its pixels.

#include "instrument/inst.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QImage>
#include <QObject>
#include <QProxyStyle>
#include <QString>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace InstTest {

struct ExpectedToken {
    const char* name;
    QColor Inst::Tokens::*field;
    const char* lightHex;
    double lightAlpha;
    const char* darkHex;
    double darkAlpha;
};

// The tokens of both looks as the style sheet and painters must see them.
inline const ExpectedToken kTokens[] = {
    {"panel", &Inst::Tokens::panel, "#f4f4f5", 1, "#07090c", 1},
    {"deck", &Inst::Tokens::deck, "#e6e8ec", 1, "#0b0d11", 1},
    {"section", &Inst::Tokens::section, "#fafbfc", 1, "#090b0f", 1},
    {"bezel", &Inst::Tokens::bezel, "#ccd0d6", 1, "#21262e", 1},
    {"accent", &Inst::Tokens::accent, "#0e85b8", 1, "#45c7f5", 1},
    {"pri", &Inst::Tokens::pri, "#21262e", 1, "#ccd1d9", 1},
    {"sec", &Inst::Tokens::sec, "#575e6b", 1, "#8c96a3", 1},
    {"mut", &Inst::Tokens::mut, "#7a828f", 1, "#66707d", 1},
    {"canvas", &Inst::Tokens::canvas, "#fcfcfa", 1, "#030507", 1},
    {"well", &Inst::Tokens::well, "#e6e9ec", 1, "#05070a", 1},
    {"led", &Inst::Tokens::led, "#1a854d", 1, "#38e07a", 1},
    {"ledDim", &Inst::Tokens::ledDim, "#b8ccbd", 1, "#246b40", 1},
    {"grid", &Inst::Tokens::grid, "#000000", 0.075, "#ffffff", 0.09},
    {"rule", &Inst::Tokens::rule, "#000000", 0.16, "#ffffff", 0.19},
    {"screen", &Inst::Tokens::screen, "#262b33", 1, "#ffffff", 0.92},
    {"screenDim", &Inst::Tokens::screenDim, "#6b7380", 1, "#ffffff", 0.45},
    {"outline", &Inst::Tokens::outline, "#000000", 0.14, "#ffffff", 0.20},
    {"red", &Inst::Tokens::red, "#ff3b30", 1, "#ff453a", 1},
    {"amber", &Inst::Tokens::amber, "#cc7300", 1, "#ff9f0a", 1},
};

inline QColor expected(const char* name, bool dark)
{
    for (const ExpectedToken& t : kTokens) {
        if (qstrcmp(t.name, name) == 0) {
            QColor c(QString::fromLatin1(dark ? t.darkHex : t.lightHex));
            c.setAlphaF(float(dark ? t.darkAlpha : t.lightAlpha));
            return c;
        }
    }
    return QColor();
}

// The application font of the program: IBM Plex Sans at 13 points.
inline void useApplicationFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* face : {":/fonts/IBMPlexSans-Regular.otf", ":/fonts/IBMPlexSans-Medium.otf",
                             ":/fonts/IBMPlexSans-SemiBold.otf", ":/fonts/IBMPlexSans-Bold.otf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(face));
    QApplication::setFont(QFont(QStringLiteral("IBM Plex Sans"), 13));
}

// Puts the look of one mode on a widget tree, as the main window does.
inline void setLook(QWidget* root, bool dark)
{
    Inst::setDark(dark);
    Inst::applyTo(root);
}

// Source-over of a translucent colour on an opaque ground.
inline QColor over(const QColor& top, const QColor& ground)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)),
                            float(top.greenF() * a + ground.greenF() * (1 - a)),
                            float(top.blueF() * a + ground.blueF() * (1 - a)));
}

inline QColor withAlpha(QColor c, double factor)
{
    c.setAlphaF(float(c.alphaF() * factor));
    return c;
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QString describe(const QColor& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The widget's own painting (and its children's) over a known ground.
inline QImage render(QWidget* widget, const QColor& ground)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline QColor pixel(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int count() const { return m_count; }
    void reset() { m_count = 0; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

// Counts how often widgets are polished, to tell a re-polish from none.
class CountingStyle : public QProxyStyle
{
public:
    CountingStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    using QProxyStyle::polish;
    void polish(QWidget* widget) override
    {
        ++m_polishes;
        QProxyStyle::polish(widget);
    }
    int polishes() const { return m_polishes; }

private:
    int m_polishes = 0;
};

} // namespace InstTest

// QCOMPARE-friendly colour check with a readable failure.
#define INST_VERIFY_COLOR(actual, wanted)                                                                              \
    QVERIFY2(InstTest::near((actual), (wanted)),                                                                       \
             qPrintable(                                                                                               \
                 QStringLiteral("got %1, wanted %2").arg(InstTest::describe(actual), InstTest::describe(wanted))))
