/*
 * Keeps the process-wide colour set, the chosen appearance and the mono font family, and turns
 * them into fonts, palettes and widget looks. To change the look, setAppearance records the
 * choice, wantsDark resolves it to dark or light, setDark rebuilds the colours, and applyTo and
 * applyToMenuBar put them on the widgets. None of these steps starts the next, so the caller runs
 * them in that order. Widgets that were given a palette or sheet keep the old colours until they
 * are applied again.
 */
#include "instrument/inst.h"

#include "instrument/instaccessible.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleHints>
#include <QWidget>
#include <QtGlobal>

// Static libraries drop an unreferenced resource object; referencing it here keeps the
// instrument bundle (mono faces, arrows) in every program that uses the look.
static void initInstrumentResources()
{
    // The macro declares a function of the global namespace, so this call has to stay outside
    // namespace Inst or it would not link.
    Q_INIT_RESOURCE(instrument);
}

namespace Inst {
namespace {

struct Rgba {
    float r, g, b, a;
};

// Ties one field of Tokens to its two colours. A colour added to Tokens needs a row in the table
// as well, otherwise makeTokens leaves it an invalid QColor.
struct TokenDef {
    QColor Tokens::*field;
    Rgba light;
    Rgba dark;
};

// The 19 colours, in their fixed order.
const TokenDef kTokenDefs[] = {
    {&Tokens::panel, {0.955f, 0.957f, 0.962f, 1.f}, {0.027f, 0.035f, 0.047f, 1.f}},
    {&Tokens::deck, {0.902f, 0.910f, 0.924f, 1.f}, {0.043f, 0.052f, 0.066f, 1.f}},
    {&Tokens::section, {0.982f, 0.984f, 0.988f, 1.f}, {0.035f, 0.044f, 0.057f, 1.f}},
    {&Tokens::bezel, {0.80f, 0.816f, 0.84f, 1.f}, {0.13f, 0.15f, 0.18f, 1.f}},
    {&Tokens::accent, {0.055f, 0.52f, 0.72f, 1.f}, {0.27f, 0.78f, 0.96f, 1.f}},
    {&Tokens::pri, {0.13f, 0.15f, 0.18f, 1.f}, {0.80f, 0.82f, 0.85f, 1.f}},
    {&Tokens::sec, {0.34f, 0.37f, 0.42f, 1.f}, {0.55f, 0.59f, 0.64f, 1.f}},
    {&Tokens::mut, {0.48f, 0.51f, 0.56f, 1.f}, {0.40f, 0.44f, 0.49f, 1.f}},
    {&Tokens::canvas, {0.99f, 0.988f, 0.982f, 1.f}, {0.012f, 0.018f, 0.027f, 1.f}},
    {&Tokens::well, {0.902f, 0.912f, 0.926f, 1.f}, {0.02f, 0.028f, 0.04f, 1.f}},
    {&Tokens::led, {0.10f, 0.52f, 0.30f, 1.f}, {0.22f, 0.88f, 0.48f, 1.f}},
    {&Tokens::ledDim, {0.72f, 0.80f, 0.74f, 1.f}, {0.14f, 0.42f, 0.25f, 1.f}},
    {&Tokens::grid, {0.f, 0.f, 0.f, 0.075f}, {1.f, 1.f, 1.f, 0.09f}},
    {&Tokens::rule, {0.f, 0.f, 0.f, 0.16f}, {1.f, 1.f, 1.f, 0.19f}},
    {&Tokens::screen, {0.15f, 0.17f, 0.20f, 1.f}, {1.f, 1.f, 1.f, 0.92f}},
    {&Tokens::screenDim, {0.42f, 0.45f, 0.50f, 1.f}, {1.f, 1.f, 1.f, 0.45f}},
    {&Tokens::outline, {0.f, 0.f, 0.f, 0.14f}, {1.f, 1.f, 1.f, 0.20f}},
    {&Tokens::red, {1.0f, 0.231f, 0.188f, 1.f}, {1.0f, 0.271f, 0.227f, 1.f}},
    {&Tokens::amber, {0.80f, 0.45f, 0.0f, 1.f}, {1.0f, 0.624f, 0.039f, 1.f}},
};

Tokens makeTokens(bool dark)
{
    Tokens t;
    t.dark = dark;
    for (const TokenDef& def : kTokenDefs) {
        const QColor light = QColor::fromRgbF(def.light.r, def.light.g, def.light.b, def.light.a);
        const QColor darkColor = QColor::fromRgbF(def.dark.r, def.dark.g, def.dark.b, def.dark.a);
        t.*(def.field) = dark ? darkColor : light;
    }
    return t;
}

// Being a local static, the set is built on first use, so code that asks for a colour during
// static initialisation still gets a filled one. It starts dark whatever the appearance says,
// until setDark is called.
Tokens& currentTokens()
{
    static Tokens set = makeTokens(true);
    return set;
}

// The choice as made, not its outcome: System stays System here, and wantsDark works out dark or
// light on each call.
Appearance g_appearance = System;
// Empty until registerFonts has run, which uses it as its "already done" mark.
QString monoFamily;

// Built before main runs, as the rest of the program expects; the kit's widgets are read by
// assistive technology through their own interfaces from the first query on.
struct StaticInit {
    StaticInit()
    {
        initInstrumentResources();
        currentTokens();
        InstAccessible::install();
    }
};
const StaticInit g_staticInit;

} // namespace

// The reference stays valid across a change of look, because setDark assigns into the same object;
// a copy would keep the old colours.
const Tokens& tokens()
{
    return currentTokens();
}

bool systemIsDark()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (const QStyleHints* hints = QGuiApplication::styleHints()) {
        const Qt::ColorScheme scheme = hints->colorScheme();
        if (scheme == Qt::ColorScheme::Dark)
            return true;
        if (scheme == Qt::ColorScheme::Light)
            return false;
    }
#endif
    // Reached when the platform reports no scheme or Qt is older than 6.5. Lightness runs from 0
    // to 255, so a window colour in the darker half counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Returns true only when the colours changed, so a caller can skip restyling when the look is
// already the wanted one.
bool setDark(bool dark)
{
    if (currentTokens().dark == dark)
        return false;
    currentTokens() = makeTokens(dark);
    return true;
}

void setAppearance(Appearance a)
{
    g_appearance = a;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (QStyleHints* hints = QGuiApplication::styleHints()) {
        Qt::ColorScheme scheme = Qt::ColorScheme::Light;
        // Unknown lifts an earlier override. systemIsDark reads the same hint, so without this it
        // would go on reporting the forced scheme after a switch back to System.
        if (a == System)
            scheme = Qt::ColorScheme::Unknown;
        else if (a == Dark)
            scheme = Qt::ColorScheme::Dark;
        hints->setColorScheme(scheme);
    }
#endif
}

Appearance appearance()
{
    return g_appearance;
}

bool wantsDark()
{
    switch (g_appearance) {
    case Dark: return true;
    case Light: return false;
    case System: break;
    }
    return systemIsDark();
}

// Matching is exact and anything unrecognised gives Dark, so an empty name or "Light" with a
// capital also ends up dark. The three names from appearanceName convert back unchanged.
Appearance appearanceFromName(const QString& name)
{
    if (name == QLatin1String("light"))
        return Light;
    if (name == QLatin1String("system"))
        return System;
    return Dark;
}

QString appearanceName(Appearance a)
{
    if (a == System)
        return QStringLiteral("system");
    if (a == Light)
        return QStringLiteral("light");
    return QStringLiteral("dark");
}

void registerFonts()
{
    if (!monoFamily.isEmpty())
        return;
    static const char* const faces[] = {
        ":/inst/fonts/IBMPlexMono-Regular.ttf",
        ":/inst/fonts/IBMPlexMono-Medium.ttf",
        ":/inst/fonts/IBMPlexMono-SemiBold.ttf",
    };
    for (const char* face : faces) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(face));
        // The loop goes on after the family is known, because each file brings its own weight and
        // has to be registered; only the first usable name is kept.
        if (id < 0 || !monoFamily.isEmpty())
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            monoFamily = families.first();
    }
    if (monoFamily.isEmpty()) {
        qWarning("Instrument: IBM Plex Mono is missing from the app's resources; using the system fixed font");
        // Storing the fallback also marks the work as done, so the warning appears once and not on
        // every call to mono.
        monoFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }
}

QFont sans(double pointSize, QFont::Weight weight)
{
    // Starts from the application's font, so family and other attributes follow it and only size
    // and weight are replaced.
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont mono(double pointSize, QFont::Weight weight, double letterSpacing)
{
    // Registers on first use, so callers need no set-up call, but the application object must
    // already exist for the font database to work.
    registerFonts();
    QFont font(monoFamily);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QString rgba(const QColor& color, double alphaFactor)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(double(color.alphaF()) * alphaFactor, 0, 'f', 3);
}

// Shortens a duration to one unit, ignoring its sign and rounding down. Each unit is kept until
// one and a half of the next: 89999 ms gives "89 s" and 90000 ms "1 min"; "89 min" is followed by
// "1 h", and hours run up to "35 h".
QString span(qint64 milliseconds)
{
    const qint64 ms = milliseconds < 0 ? -milliseconds : milliseconds;
    if (ms <= 89999)
        return QStringLiteral("%1 s").arg(ms / 1000);
    if (ms <= 5399999)
        return QStringLiteral("%1 min").arg(ms / 60000);
    if (ms <= 129599999)
        return QStringLiteral("%1 h").arg(ms / 3600000);
    return QStringLiteral("%1 days").arg(ms / 86400000);
}

double pt(double points)
{
    return points;
}

QPalette palette()
{
    const Tokens& t = tokens();
    QPalette p;
    p.setBrush(QPalette::All, QPalette::Window, t.panel);
    p.setBrush(QPalette::All, QPalette::WindowText, t.pri);
    p.setBrush(QPalette::All, QPalette::Base, t.canvas);
    p.setBrush(QPalette::All, QPalette::AlternateBase, t.section);
    p.setBrush(QPalette::All, QPalette::Text, t.pri);
    p.setBrush(QPalette::All, QPalette::Button, t.section);
    p.setBrush(QPalette::All, QPalette::ButtonText, t.pri);
    p.setBrush(QPalette::All, QPalette::Highlight, t.accent);
    // The panel colour contrasts with the accent in both looks: near black on bright blue when
    // dark, near white on deep blue when light.
    p.setBrush(QPalette::All, QPalette::HighlightedText, t.panel);
    p.setBrush(QPalette::All, QPalette::PlaceholderText, t.mut);
    p.setBrush(QPalette::All, QPalette::Link, t.accent);
    // These must follow the lines above, since setting a role for All also overwrites its Disabled
    // group.
    p.setBrush(QPalette::Disabled, QPalette::WindowText, t.mut);
    p.setBrush(QPalette::Disabled, QPalette::Text, t.mut);
    p.setBrush(QPalette::Disabled, QPalette::ButtonText, t.mut);
    return p;
}

void applyTo(QWidget* widget)
{
    if (!widget)
        return;
    const QPalette look = palette();
    widget->setPalette(look);
    widget->setAutoFillBackground(true);
    widget->setStyleSheet(styleSheet());
    // Polishing for a new sheet puts back the palette the widget had before its previous
    // polish, i.e. the previous look's; polish once more on top of the new palette.
    widget->style()->unpolish(widget);
    widget->setPalette(look);
    widget->style()->polish(widget);
    // Covers descendants at every depth. Self-painting widgets take their colours from the tokens
    // while painting, so they show the old look until a repaint is requested.
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->update();
    widget->update();
}

void applyToMenuBar(QMenuBar* menuBar)
{
    if (!menuBar || menuBar->isNativeMenuBar())
        return;
    const QPalette look = palette();
    menuBar->setPalette(look);
    menuBar->setStyleSheet(menuStyleSheet());
    // The same second polish as in applyTo, for the same reason.
    menuBar->style()->unpolish(menuBar);
    menuBar->setPalette(look);
    menuBar->style()->polish(menuBar);
    // The menus are windows of their own, which take no palette from the bar.
    const QList<QMenu*> menus = menuBar->findChildren<QMenu*>();
    // Reaches only the menus that belong to the bar at this moment; one added later needs another
    // call to get this palette.
    for (QMenu* menu : menus)
        menu->setPalette(look);
    menuBar->update();
}

} // namespace Inst
