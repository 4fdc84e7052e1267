// The look: tokens of both modes, appearance choice, fonts, palette and applying it.

#include "instfixture.h"

#include "instrument/inst.h"

#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QRawFont>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace InstTest;

// Checks the process-wide look end to end: token colours, the stored appearance, fonts, bundled
// resources and the effect on live widgets. Tokens, appearance and application palette are shared
// by the whole process, so init() puts the last two back before each test function and each data
// row. The light or dark mode is not reset there, so a test that depends on it calls Inst::setDark
// first; startsDark is the exception, since it must see the untouched set. A test with a `_data`
// partner runs once per row, and its QFETCH names and types must match the addColumn calls.
class TestInstLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Qt Test runs slots in declaration order, so this one has to stay first: later tests leave
    // the mode wherever their last row put it.
    void startsDark();
    void tokens_data();
    void tokens();
    void setDarkReportsChange();
    void rgba_data();
    void rgba();
    void appearanceNames_data();
    void appearanceNames();
    void wantsDark_data();
    void wantsDark();
    void span_data();
    void span();
    void palette_data();
    void palette();
    void monoFont_data();
    void monoFont();
    void sansFollowsApplicationFont();
    void bundledFaces_data();
    void bundledFaces();
    void bundledIconAndLicences();
    void applyToGivesLookAndRepaints();

private:
    // The application palette before any test touched it. init() restores it, and wantsDark()
    // derives its palettes from it.
    QPalette m_systemPalette;
};

void TestInstLook::initTestCase()
{
    // Read here because initTestCase() runs before the first init(), which already needs the
    // value.
    m_systemPalette = QApplication::palette();
}

void TestInstLook::init()
{
    // wantsDark() replaces the application palette; without this line its last window colour would
    // carry over into the tests that follow.
    QApplication::setPalette(m_systemPalette);
    Inst::setAppearance(Inst::System);
}

void TestInstLook::startsDark()
{
    // The kit builds the dark set before main runs.
    QVERIFY(Inst::tokens().dark);
    // System was chosen by init() a moment ago, so this reads back a set value, not the start
    // value.
    QCOMPARE(Inst::appearance(), Inst::System);
    // The result tells whether the mode changed: asking for dark while dark is already set gives
    // false.
    QCOMPARE(Inst::setDark(true), false);
    QVERIFY(Inst::tokens().dark);
}

void TestInstLook::tokens_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("index");
    for (bool dark : {false, true}) {
        // A row carries just the mode and an index into kTokens, so the pointer-to-member in the
        // entry needs no metatype of its own.
        for (int i = 0; i < int(std::size(kTokens)); ++i)
            QTest::addRow("%s %s", dark ? "dark" : "light", kTokens[i].name) << dark << i;
    }
}

void TestInstLook::tokens()
{
    QFETCH(bool, dark);
    QFETCH(int, index);
    const ExpectedToken& want = kTokens[index];
    Inst::setDark(dark);
    // `field` is a pointer to a member of the token set. It is read after setDark, which refills
    // that set.
    const QColor& got = Inst::tokens().*(want.field);
    QCOMPARE(Inst::tokens().dark, dark);
    // QColor::name() gives #rrggbb and drops the alpha, which is why alpha has a comparison of its
    // own.
    QCOMPARE(got.name(), QString::fromLatin1(dark ? want.darkHex : want.lightHex));
    // Alpha goes through QColor's integer storage and comes back slightly off, so both sides are
    // rounded to thousandths: 0.075 becomes 75 on each.
    QCOMPARE(qRound(got.alphaF() * 1000), qRound((dark ? want.darkAlpha : want.lightAlpha) * 1000));
}

void TestInstLook::setDarkReportsChange()
{
    // Fixes the starting mode. The result is ignored because it depends on which test ran before.
    Inst::setDark(true);
    // The address is kept to show that a reference taken before a switch stays valid and sees the
    // new colours.
    const Inst::Tokens* set = &Inst::tokens();
    QCOMPARE(Inst::setDark(false), true);
    QCOMPARE(&Inst::tokens(), set); // one process-wide instance, rebuilt in place
    QCOMPARE(Inst::tokens().panel.name(), QStringLiteral("#f4f4f5"));
    QCOMPARE(Inst::setDark(false), false);
    QCOMPARE(Inst::setDark(true), true);
    QCOMPARE(Inst::tokens().panel.name(), QStringLiteral("#07090c"));
}

void TestInstLook::rgba_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("token");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("text");
    // The text is the colour's own alpha times the factor, with three decimals. An opaque colour
    // at 0.14 gives 0.140; the dark `screen` row halves an alpha of 0.92 to 0.460.
    QTest::newRow("dark led at 14 %") << true << "led" << 0.14 << "rgba(56,224,122,0.140)";
    QTest::newRow("light grid keeps its alpha") << false << "grid" << 1.0 << "rgba(0,0,0,0.075)";
    QTest::newRow("dark grid keeps its alpha") << true << "grid" << 1.0 << "rgba(255,255,255,0.090)";
    QTest::newRow("light amber at 40 %") << false << "amber" << 0.4 << "rgba(204,115,0,0.400)";
    QTest::newRow("dark screen alpha times factor") << true << "screen" << 0.5 << "rgba(255,255,255,0.460)";
}

void TestInstLook::rgba()
{
    QFETCH(bool, dark);
    QFETCH(QString, token);
    QFETCH(double, factor);
    QFETCH(QString, text);
    Inst::setDark(dark);
    QColor color;
    // Finds the member by its table name; a name that is not in kTokens would leave the colour
    // invalid.
    for (const ExpectedToken& t : kTokens) {
        if (token == QLatin1String(t.name))
            color = Inst::tokens().*(t.field);
    }
    QCOMPARE(Inst::rgba(color, factor), text);
}

void TestInstLook::appearanceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("appearance");
    QTest::addColumn<QString>("nameBack");
    QTest::newRow("light") << "light" << int(Inst::Light) << "light";
    QTest::newRow("system") << "system" << int(Inst::System) << "system";
    QTest::newRow("dark") << "dark" << int(Inst::Dark) << "dark";
    // Names match exactly. Another case, a leading space, an empty string or an unknown word ends
    // up as Dark, and so reads back as "dark".
    QTest::newRow("capitalised is not light") << "Light" << int(Inst::Dark) << "dark";
    QTest::newRow("empty") << "" << int(Inst::Dark) << "dark";
    QTest::newRow("unknown") << "sepia" << int(Inst::Dark) << "dark";
    QTest::newRow("padded") << " light" << int(Inst::Dark) << "dark";
}

void TestInstLook::appearanceNames()
{
    QFETCH(QString, name);
    QFETCH(int, appearance);
    QFETCH(QString, nameBack);
    QCOMPARE(int(Inst::appearanceFromName(name)), appearance);
    QCOMPARE(Inst::appearanceName(Inst::appearanceFromName(name)), nameBack);
    // The same fallback in the other direction: 7 is none of the named appearances.
    QCOMPARE(Inst::appearanceName(static_cast<Inst::Appearance>(7)), QStringLiteral("dark"));
}

void TestInstLook::wantsDark_data()
{
    QTest::addColumn<int>("appearance");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("dark");
    // A fixed choice wins over the system palette, so Light and Dark are each tried against both
    // kinds of window colour.
    QTest::newRow("light, dark system") << int(Inst::Light) << "#1e1e1e" << false;
    QTest::newRow("light, light system") << int(Inst::Light) << "#efefef" << false;
    QTest::newRow("dark, light system") << int(Inst::Dark) << "#efefef" << true;
    QTest::newRow("dark, dark system") << int(Inst::Dark) << "#1e1e1e" << true;
    QTest::newRow("system, dark palette") << int(Inst::System) << "#1e1e1e" << true;
    QTest::newRow("system, light palette") << int(Inst::System) << "#efefef" << false;
    // The switch point. For a grey, lightness equals the channel value: #7f is 127 and counts as
    // dark, #80 is 128 and counts as light.
    QTest::newRow("system, lightness 127") << int(Inst::System) << "#7f7f7f" << true;
    QTest::newRow("system, lightness 128") << int(Inst::System) << "#808080" << false;
}

void TestInstLook::wantsDark()
{
    QFETCH(int, appearance);
    QFETCH(QString, window);
    QFETCH(bool, dark);
    // Starting from the saved palette keeps the window colour as the one thing that differs
    // between rows.
    QPalette palette = m_systemPalette;
    palette.setColor(QPalette::Window, QColor(window));
    QApplication::setPalette(palette);
    Inst::setAppearance(static_cast<Inst::Appearance>(appearance));
    QCOMPARE(int(Inst::appearance()), appearance);
    // For Light and Dark the `dark` column holds the choice, not the state of the system: Light
    // over #1e1e1e expects false although the palette is dark.
    if (appearance == Inst::System)
        QCOMPARE(Inst::systemIsDark(), dark);
    QCOMPARE(Inst::wantsDark(), dark);
}

void TestInstLook::span_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 s";
    // Each unit runs to one and a half of the next larger one, and fractions are cut off: seconds
    // below 90 s, minutes below 90 min, hours below 36 h, then days.
    QTest::newRow("last second count") << qint64(89999) << "89 s";
    // 90000 ms is 1.5 minutes, cut to 1; the sign is dropped.
    QTest::newRow("negative is its magnitude") << qint64(-90000) << "1 min";
    QTest::newRow("last minute count") << qint64(5399999) << "89 min";
    QTest::newRow("first hour count") << qint64(5400000) << "1 h";
    QTest::newRow("last hour count") << qint64(129599999) << "35 h";
    // 129600000 ms is 1.5 days, cut to 1, and the unit keeps its plural form even then.
    QTest::newRow("one day is plural") << qint64(129600000) << "1 days";
    QTest::newRow("many days") << qint64(10) * 86400000 << "10 days";
}

void TestInstLook::span()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(Inst::span(ms), text);
    QCOMPARE(Inst::pt(11.5), 11.5);
}

void TestInstLook::palette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestInstLook::palette()
{
    QFETCH(bool, dark);
    Inst::setDark(dark);
    const QPalette p = Inst::palette();
    // Role to token, with the group spelled out. The disabled rows show that text roles turn to
    // `mut` while the window keeps `panel`.
    const struct {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        const char* token;
    } rows[] = {
        {QPalette::Active, QPalette::Window, "panel"},
        {QPalette::Inactive, QPalette::WindowText, "pri"},
        {QPalette::Active, QPalette::Base, "canvas"},
        {QPalette::Active, QPalette::AlternateBase, "section"},
        {QPalette::Active, QPalette::Text, "pri"},
        {QPalette::Active, QPalette::Button, "section"},
        {QPalette::Active, QPalette::ButtonText, "pri"},
        {QPalette::Active, QPalette::Highlight, "accent"},
        {QPalette::Active, QPalette::HighlightedText, "panel"},
        {QPalette::Active, QPalette::PlaceholderText, "mut"},
        {QPalette::Active, QPalette::Link, "accent"},
        {QPalette::Disabled, QPalette::Window, "panel"},
        {QPalette::Disabled, QPalette::WindowText, "mut"},
        {QPalette::Disabled, QPalette::Text, "mut"},
        {QPalette::Disabled, QPalette::ButtonText, "mut"},
    };
    for (const auto& row : rows)
        QCOMPARE(p.color(row.group, row.role).name(), expected(row.token, dark).name());
}

void TestInstLook::monoFont_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<double>("spacing");
    QTest::newRow("caption") << 10.5 << 600 << 1.2;
    QTest::newRow("value, no spacing") << 12.5 << 500 << 0.0;
    QTest::newRow("regular") << 11.5 << 400 << 0.0;
}

void TestInstLook::monoFont()
{
    QFETCH(double, size);
    QFETCH(int, weight);
    QFETCH(double, spacing);
    const QFont font = Inst::mono(size, static_cast<QFont::Weight>(weight), spacing);
    QCOMPARE(font.family(), QStringLiteral("IBM Plex Mono"));
    // family() returns what was asked for, QFontInfo what was found, so this line fails if the
    // font system substitutes another face.
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("IBM Plex Mono"));
    QCOMPARE(font.pointSizeF(), size);
    QCOMPARE(int(font.weight()), weight);
    QCOMPARE(font.styleHint(), QFont::Monospace);
    QCOMPARE(font.styleStrategy(), QFont::PreferDefault);
    if (spacing != 0) {
        QCOMPARE(font.letterSpacingType(), QFont::AbsoluteSpacing);
        // 1.2 px is 76.8 steps, so it comes back as a neighbouring whole step, less than 1/64
        // away.
        QVERIFY(qAbs(font.letterSpacing() - spacing) <= 1.0 / 64); // stored in 1/64 px
    } else {
        QCOMPARE(font.letterSpacing(), 0.0);
    }
    // A plain weight number means the same as the enum value.
    QVERIFY(Inst::mono(size, weight, spacing) == font);
}

void TestInstLook::sansFollowsApplicationFont()
{
    // Has to come before sans(), whose family is expected to be that of the application font.
    useApplicationFonts();
    const QFont font = Inst::sans(11.5, QFont::Medium);
    QCOMPARE(font.family(), QStringLiteral("IBM Plex Sans"));
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("IBM Plex Sans"));
    QCOMPARE(font.pointSizeF(), 11.5);
    QCOMPARE(font.weight(), QFont::Medium);
    QVERIFY(Inst::sans(11.5, 500) == font);
}

void TestInstLook::bundledFaces_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("styleName");
    const QString sans = QStringLiteral("IBM Plex Sans");
    const QString mono = QStringLiteral("IBM Plex Mono");
    QTest::newRow("sans regular") << ":/fonts/IBMPlexSans-Regular.otf" << sans << "Regular";
    QTest::newRow("sans medium") << ":/fonts/IBMPlexSans-Medium.otf" << sans << "Medium";
    QTest::newRow("sans semibold") << ":/fonts/IBMPlexSans-SemiBold.otf" << sans << "SemiBold";
    QTest::newRow("sans bold") << ":/fonts/IBMPlexSans-Bold.otf" << sans << "Bold";
    QTest::newRow("mono regular") << ":/inst/fonts/IBMPlexMono-Regular.ttf" << mono << "Regular";
    QTest::newRow("mono medium") << ":/inst/fonts/IBMPlexMono-Medium.ttf" << mono << "Medium";
    QTest::newRow("mono semibold") << ":/inst/fonts/IBMPlexMono-SemiBold.ttf" << mono << "SemiBold";
}

void TestInstLook::bundledFaces()
{
    // Each resource name carries the face it promises; read without registering it.
    QFETCH(QString, path);
    QFETCH(QString, family);
    QFETCH(QString, styleName);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // QRawFont loads the bytes without the font database, so an installed font of the same family
    // cannot stand in for a wrong resource. The pixel size 12 has no bearing on the names checked.
    const QRawFont face(file.readAll(), 12);
    QVERIFY(face.isValid());
    QCOMPARE(face.familyName(), family);
    QCOMPARE(face.styleName(), styleName);
    QCOMPARE(face.style(), QFont::StyleNormal);
}

void TestInstLook::bundledIconAndLicences()
{
    // A missing or unreadable resource gives a null image of size 0 x 0, so the size check covers
    // presence too.
    QCOMPARE(QImage(QStringLiteral(":/icons/KevraControl.png")).size(), QSize(512, 512));
    for (const char* path : {":/fonts/OFL.txt", ":/inst/fonts/OFL.txt"}) {
        QFile licence(QString::fromLatin1(path));
        QVERIFY2(licence.open(QIODevice::ReadOnly), path);
        QVERIFY(licence.readAll().contains("SIL Open Font License"));
    }
}

void TestInstLook::applyToGivesLookAndRepaints()
{
    Inst::applyTo(nullptr); // nothing happens

    // The main window's arrangement: the look on the central widget and on the status bar.
    QMainWindow window;
    // No parents are given here: the layout reparents the label to `central`, and setCentralWidget
    // hands `central` to the window, which deletes both.
    auto* central = new QWidget;
    auto* leaf = new QLabel(QStringLiteral("leaf"));
    (new QVBoxLayout(central))->addWidget(leaf);
    window.setCentralWidget(central);
    window.statusBar()->showMessage(QStringLiteral("message"));
    window.resize(240, 140);
    // The mode is set first because applyTo works with the tokens as they stand at the call.
    auto applyLook = [&](bool dark) {
        Inst::setDark(dark);
        Inst::applyTo(central);
        Inst::applyTo(window.statusBar());
    };
    // Starting dark makes the first loop step, light, a real change.
    applyLook(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* centralPaints = new PaintCounter(central);
    auto* leafPaints = new PaintCounter(leaf);
    // Back and forth: each change of look must win over what the previous one left behind.
    for (bool dark : {false, true, false}) {
        // Reset right before the change, so paints from showing the window or from the previous
        // step do not count.
        centralPaints->reset();
        leafPaints->reset();
        applyLook(dark);
        QCOMPARE(central->styleSheet(), Inst::styleSheet());
        // A plain child QWidget does not paint its palette's window colour unless this flag is
        // set.
        QVERIFY(central->autoFillBackground());
        QCOMPARE(central->palette().color(QPalette::Window).name(), expected("panel", dark).name());
        // The status bar keeps the sheet's own text colour on top of the palette.
        QCOMPARE(window.statusBar()->palette().color(QPalette::WindowText).name(), expected("mut", dark).name());
        // The label was never passed to applyTo; it gets its colour through its parent.
        QCOMPARE(leaf->palette().color(QPalette::WindowText).name(), expected("pri", dark).name());
        // Repaints are posted, not immediate, so these checks run the event loop until one
        // arrives.
        QTRY_VERIFY(centralPaints->count() > 0);
        QTRY_VERIFY(leafPaints->count() > 0);

        const QImage shot = window.grab().toImage();
        // This corner lies in the layout margin of `central`, clear of the label.
        INST_VERIFY_COLOR(pixel(shot, 2, 2), expected("panel", dark));
        const QRect bar = window.statusBar()->geometry();
        // The right end of the bar, because the message is drawn from the left.
        INST_VERIFY_COLOR(pixel(shot, bar.right() - 2, bar.center().y()), expected("deck", dark));
    }
}

// Supplies main() with a QApplication. The moc include is needed because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(TestInstLook)
#include "tst_instlook.moc"
