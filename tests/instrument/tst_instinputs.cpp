// Toggles, check boxes, check rows and combo boxes: Qt's behaviour, the kit's measures and
// the token colours they paint in each look.

#include "instfixture.h"

#include "instrument/instinputs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QtTest>

using namespace InstTest;

namespace {

// Whether some pixel of the rectangle is close to the colour (text is antialiased).
bool anyNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    // bottom() and right() are the last row and column inside a QRect, so the loops include them:
    // QRect(36, 0, 6, 30) covers x 36 to 41 and y 0 to 29. An empty rectangle finds nothing and
    // gives false.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(pixel(image, x, y), colour, tolerance))
                return true;
        }
    }
    return false;
}

// Whether every pixel of the rectangle is the colour.
bool allNear(const QImage& image, const QRect& area, const QColor& colour)
{
    // The first pixel that differs ends the search. An empty rectangle gives true, so a wrongly
    // computed area would pass unnoticed.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!near(pixel(image, x, y), colour))
                return false;
        }
    }
    return true;
}

} // namespace

// Drives the input widgets with real clicks and focus, and compares sizes and painted pixels with
// token colours. Tests that need events or focus put the widget in a shown host window and wait
// for it; the others render it directly at a fixed size so that pixel positions are known. Block
// characters stand in for text where an exact text colour is needed, since they give solid areas.
// The look is shared state, so each painting test sets it first.
class TestInstInputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void modes_data();

    void clickAnywhereToggles_data();
    void clickAnywhereToggles();
    void toggleMeasures();
    void togglePaints_data();
    void togglePaints();
    void checkMeasures();
    // The toggle's rows serve the check box too, so a change to their columns or states affects
    // both tests.
    void checkPaints_data() { togglePaints_data(); }
    void checkPaints();
    void checkShowsFocus();
    void checkRow();
    void comboMeasures();
    void comboFaces_data();
    void comboFaces();
    void comboText_data() { modes_data(); }
    void comboText();

private:
    static QColor ground(bool dark) { return expected("panel", dark); }
};

void TestInstInputs::initTestCase()
{
    // Several expected sizes below are computed from font metrics, so the fonts must be ready
    // before the first widget is built.
    useApplicationFonts();
}

void TestInstInputs::modes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestInstInputs::clickAnywhereToggles_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("onText");
    // The three kinds share one test body because each is a QCheckBox. The number is kept in the
    // row and turned into a widget in the test, since the host must exist first.
    for (int kind : {0, 1, 2}) {
        const char* name = kind == 0 ? "toggle" : kind == 1 ? "check" : "check row";
        QTest::addRow("%s on its text", name) << kind << true;
        QTest::addRow("%s on its box", name) << kind << false;
    }
}

void TestInstInputs::clickAnywhereToggles()
{
    QFETCH(int, kind);
    QFETCH(bool, onText);
    QWidget host;
    // The host becomes the parent of whichever kind is made and deletes it at the end of the row.
    QCheckBox* box = nullptr;
    if (kind == 0)
        box = new InstToggle(QStringLiteral("Phantom power"), &host);
    else if (kind == 1)
        box = new InstCheck(QStringLiteral("Verbose logging"), &host);
    else
        box = new InstCheckRow(QStringLiteral("CH1"), QStringLiteral("Left input"), QStringLiteral("-12 dB"), &host);
    (new QHBoxLayout(&host))->addWidget(box);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(box->cursor().shape(), Qt::PointingHandCursor);
    // The minimum equals the hint, so a layout cannot squeeze the widget until its text is cut.
    QCOMPARE(box->minimumSizeHint(), box->sizeHint());

    QSignalSpy toggled(box, &QCheckBox::toggled);
    // One point is 4 px from the right edge, the other inside the box at the left. A plain
    // QCheckBox leaves it to the style which part reacts; here both ends must.
    const QPoint at = onText ? QPoint(box->width() - 4, box->height() / 2) : QPoint(7, box->height() / 2);
    QTest::mouseClick(box, Qt::LeftButton, {}, at);
    QVERIFY(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, at);
    QVERIFY(!box->isChecked());
    // Two clicks give exactly two signals, so no click is handled twice on its way through the
    // widget.
    QCOMPARE(toggled.count(), 2);
}

void TestInstInputs::toggleMeasures()
{
    InstToggle toggle(QStringLiteral("Low cut"));
    QCOMPARE(toggle.font().pointSizeF(), 12.5);
    QCOMPARE(toggle.font().weight(), QFont::Medium);
    const QFontMetrics fm(toggle.font());
    // The 45 px hold the track, the gap and the margin, and the height never falls below the 20 px
    // of the track even with a small font.
    QCOMPARE(toggle.sizeHint(), QSize(fm.horizontalAdvance(QStringLiteral("Low cut")) + 45, qMax(fm.height(), 20)));
    // Braces are needed: with round brackets the line would declare a function instead of a
    // toggle.
    InstToggle bare{QString()};
    QCOMPARE(bare.sizeHint().width(), 45);
    QVERIFY(bare.sizeHint().height() >= 20);
}

void TestInstInputs::togglePaints_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    for (bool dark : {false, true}) {
        const char* m = dark ? "dark" : "light";
        QTest::addRow("%s off", m) << dark << false << true;
        QTest::addRow("%s on", m) << dark << true << true;
        // There is no row for a disabled widget that is off. checkPaints relies on that when it
        // compares the edge of an unchecked box without fading it.
        QTest::addRow("%s on, disabled", m) << dark << true << false;
    }
}

void TestInstInputs::togglePaints()
{
    QFETCH(bool, dark);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    Inst::setDark(dark);
    // Full blocks leave solid pixels of the text colour, so the search further down can use a
    // tolerance of only 3.
    InstToggle toggle(QStringLiteral("████"));
    toggle.setChecked(checked);
    toggle.setEnabled(enabled);
    // The height is set above the hint so that the track must be centred: (30 - 20) / 2 = 5.
    toggle.resize(toggle.sizeHint().width(), 30);
    const QImage image = render(&toggle, ground(dark));
    const double opacity = enabled ? 1.0 : 0.4;
    // Gives the colour of one faded layer on the ground. A disabled accent becomes 0.4 accent and
    // 0.6 panel.
    auto seen = [&](const QColor& c) { return over(withAlpha(c, opacity), ground(dark)); };

    // A 30 px widget draws its 20 px track from y 5 to 25.
    const int trackX = checked ? 10 : 22;
    // The knob sits at the right when on and at the left when off, and the track is probed at the
    // opposite end so that the knob does not cover it.
    const int knobX = checked ? 24 : 10;
    const QColor track = expected(checked ? "accent" : "bezel", dark);
    INST_VERIFY_COLOR(pixel(image, trackX, 15), seen(track));
    INST_VERIFY_COLOR(pixel(image, trackX, 5), seen(track));
    INST_VERIFY_COLOR(pixel(image, trackX, 24), seen(track));
    // Rows 4 and 25 lie just outside the track, so together with rows 5 and 24 they pin its edges
    // to the pixel.
    INST_VERIFY_COLOR(pixel(image, trackX, 4), ground(dark));
    INST_VERIFY_COLOR(pixel(image, trackX, 25), ground(dark));
    // The painter's opacity applies to each layer: the knob over the faded track.
    INST_VERIFY_COLOR(pixel(image, knobX, 15), over(withAlpha(Qt::white, opacity), seen(track)));
    // The text starts at x 43, in `pri`.
    QVERIFY(allNear(image, QRect(36, 0, 6, 30), ground(dark)));
    // In the disabled rows the text fades with the rest: the expected colour is 0.4 of `pri` on
    // the ground.
    QVERIFY(anyNear(image, QRect(43, 5, toggle.width() - 43, 20), seen(expected("pri", dark)), 3));
}

void TestInstInputs::checkMeasures()
{
    InstCheck bare;
    // Without text only the box and its margins remain, and the text gap is dropped: the width is
    // 15, not 26.
    QCOMPARE(bare.sizeHint(), QSize(15, 19));
    InstCheck check(QStringLiteral("Verbose"));
    const QFontMetrics fm(check.font());
    QCOMPARE(check.sizeHint(), QSize(fm.horizontalAdvance(QStringLiteral("Verbose")) + 26, qMax(fm.height(), 19)));
}

void TestInstInputs::checkPaints()
{
    QFETCH(bool, dark);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    Inst::setDark(dark);
    // Without text the box sits in the middle: x from 7.5 to 21.5 in a 29 px wide widget.
    InstCheck check;
    check.setChecked(checked);
    check.setEnabled(enabled);
    // The odd width puts the 14 px box on half pixels: (29 - 14) / 2 = 7.5. Its outline, centred
    // there, then fills column 7 completely, so the edge can be compared without blending.
    check.resize(29, 20);
    const QImage image = render(&check, ground(dark));
    const double opacity = enabled ? 1.0 : 0.45;
    auto seen = [&](const QColor& c) { return over(withAlpha(c, opacity), ground(dark)); };
    // The point is inside the box near its lower right corner, clear of the tick, so only the fill
    // is seen.
    INST_VERIFY_COLOR(pixel(image, 19, 14), seen(expected(checked ? "accent" : "canvas", dark)));
    // These two points lie beyond the left and right edges of the box and show that it is neither
    // wider nor shifted.
    INST_VERIFY_COLOR(pixel(image, 5, 10), ground(dark));
    INST_VERIFY_COLOR(pixel(image, 23, 10), ground(dark));
    // In the disabled row the tick mixes 0.45 panel with 0.55 of the box below it, which is itself
    // already faded.
    if (checked) // the tick, in `panel`, through its middle point, over the faded box
        INST_VERIFY_COLOR(pixel(image, 13, 13),
                          over(withAlpha(expected("panel", dark), opacity), seen(expected("accent", dark))));
    else
        INST_VERIFY_COLOR(pixel(image, 7, 10), expected("bezel", dark));
}

void TestInstInputs::checkShowsFocus()
{
    for (bool dark : {false, true}) {
        Inst::setDark(dark);
        QWidget host;
        auto* check = new InstCheck(QStringLiteral("Verbose"), &host);
        (new QHBoxLayout(&host))->addWidget(check);
        host.show();
        // A widget gets keyboard focus only in an active window, so being exposed is not enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        check->setFocus();
        QTRY_VERIFY(check->hasFocus());
        const QImage image = render(check, ground(dark));
        // With text the box moves to the left edge, so column 0 is its outline. The accent
        // replaces the usual `bezel` while the widget has focus, and the next check shows that the
        // fill stays as it was.
        INST_VERIFY_COLOR(pixel(image, 0, check->height() / 2), expected("accent", dark));
        INST_VERIFY_COLOR(pixel(image, 7, check->height() / 2), expected("canvas", dark));
    }
}

void TestInstInputs::checkRow()
{
    InstCheckRow row(QStringLiteral("CH1"), QStringLiteral("Left input"), QStringLiteral("-12 dB"));
    // The row keeps its three strings apart from QCheckBox::text(), which stays empty. A screen
    // reader would then have nothing to say, so they are joined into the accessible name.
    QCOMPARE(row.accessibleName(), QStringLiteral("CH1 Left input -12 dB"));
    QCOMPARE(row.text(), QString());
    QCOMPARE(row.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(row.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    const QFontMetrics mono(Inst::mono(12.5, QFont::Medium));
    const QFontMetrics sans(Inst::sans(12.5, QFont::Normal));
    const int name = mono.horizontalAdvance(QStringLiteral("CH1"));
    const int value = mono.horizontalAdvance(QStringLiteral("-12 dB"));
    const int description = sans.horizontalAdvance(QStringLiteral("Left input"));
    // The 63 px are what the row needs besides its texts: 39 of them lie before the description,
    // around the name, and 24 after it.
    QCOMPARE(row.sizeHint(), QSize(description + name + value + 63, 24));
    // Fixed columns replace the measured widths of the name and the value, in that order. Rows
    // given the same pair line up below each other whatever their texts.
    row.setColumns(80, 60);
    QCOMPARE(row.sizeHint(), QSize(description + 80 + 60 + 63, 24));

    // Box, then the name in `pri` from x 27, the description in `sec` from name width + 39.
    for (bool dark : {false, true}) {
        // The same row is rendered in both looks, so it must take its colours when it paints and
        // not keep those of its construction.
        Inst::setDark(dark);
        row.resize(400, 24);
        row.setChecked(false);
        const QImage image = render(&row, ground(dark));
        INST_VERIFY_COLOR(pixel(image, 7, 12), expected("canvas", dark));
        // These are thin, smoothed letters, not blocks, so few pixels reach the full colour and
        // the tolerance is 40.
        QVERIFY(anyNear(image, QRect(27, 0, 60, 24), expected("pri", dark), 40));
        QVERIFY(anyNear(image, QRect(80 + 39, 0, 120, 24), expected("sec", dark), 40));
        // The value is looked for in the last 60 px, the width its column was given.
        QVERIFY(anyNear(image, QRect(400 - 60, 0, 60, 24), expected("pri", dark), 40));
    }
}

void TestInstInputs::comboMeasures()
{
    InstCombo combo;
    QCOMPARE(combo.font().family(), QStringLiteral("IBM Plex Mono"));
    QCOMPARE(combo.font().pointSizeF(), 12.5);
    QCOMPARE(combo.font().weight(), QFont::Medium);
    QCOMPARE(combo.maxVisibleItems(), 12);
    QCOMPARE(combo.cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!combo.pill);
    QVERIFY(!combo.inCell);
    QCOMPARE(combo.sizeHint(), QSize(43, 28));
    // The minimum is a fixed size and does not follow the items. For an empty combo it is even
    // larger than the hint of 43.
    QCOMPARE(combo.minimumSizeHint(), QSize(90, 28));
    combo.addItems({QStringLiteral("1080p25"), QStringLiteral("2160p29.97"), QStringLiteral("720p")});
    const QFontMetrics fm(combo.font());
    // The hint follows the widest item and not the current one, so changing the selection does not
    // shift the layout.
    QCOMPARE(combo.sizeHint(), QSize(fm.horizontalAdvance(QStringLiteral("2160p29.97")) + 43, 28));
    QCOMPARE(combo.minimumSizeHint(), QSize(90, 28));
}

void TestInstInputs::comboFaces_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("kind"); // 0 plain, 1 pill, 2 in a cell
    QTest::addColumn<bool>("focus");
    QTest::addColumn<QString>("edge");   // token at the left edge, empty for none
    QTest::addColumn<QString>("inside"); // token of the face, empty for none
    for (bool dark : {false, true}) {
        const char* m = dark ? "dark" : "light";
        QTest::addRow("%s plain", m) << dark << 0 << false << "bezel"
                                     << "canvas";
        QTest::addRow("%s plain, focus", m) << dark << 0 << true << "accent"
                                            << "canvas";
        QTest::addRow("%s pill", m) << dark << 1 << false << "outline"
                                    << "";
        // In a cell the combo draws neither edge nor face, so both probes expect the bare ground.
        // Focus then adds only the edge.
        QTest::addRow("%s in a cell", m) << dark << 2 << false << ""
                                         << "";
        QTest::addRow("%s in a cell, focus", m) << dark << 2 << true << "accent"
                                                << "";
    }
}

void TestInstInputs::comboFaces()
{
    QFETCH(bool, dark);
    QFETCH(int, kind);
    QFETCH(bool, focus);
    QFETCH(QString, edge);
    QFETCH(QString, inside);
    Inst::setDark(dark);
    QWidget host;
    auto* combo = new InstCombo(&host);
    // At most one of the two flags is set in a row, and kind 0 leaves both off.
    combo->pill = kind == 1;
    combo->inCell = kind == 2;
    // A second widget that can take focus is needed for the rows without it: an active window
    // would otherwise tend to give focus to the combo.
    auto* other = new QLineEdit(&host);
    auto* layout = new QHBoxLayout(&host);
    layout->addWidget(combo);
    layout->addWidget(other);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    (focus ? static_cast<QWidget*>(combo) : other)->setFocus();
    // Focus may change only after events have run, so this waits for it before anything is
    // painted.
    QTRY_COMPARE(combo->hasFocus(), focus);
    // The layout has already sized the combo, so the fixed size must come after show(); set
    // earlier, it would be overwritten and the probe points would miss.
    combo->resize(160, 28);
    const QImage image = render(combo, ground(dark));
    const QColor g = ground(dark);
    // An empty token means that nothing is drawn there, so the ground itself is expected.
    const QColor edgeColour = edge.isEmpty() ? g : expected(qPrintable(edge), dark);
    const QColor faceColour = inside.isEmpty() ? g : expected(qPrintable(inside), dark);
    // The pill's edge at mid-height is half the face's height from its rounded ends: use the top.
    const QPoint edgeAt = kind == 1 ? QPoint(80, 0) : QPoint(0, 14);
    // The edge is blended because a token may be translucent; an opaque one comes through over()
    // unchanged.
    INST_VERIFY_COLOR(pixel(image, edgeAt.x(), edgeAt.y()), over(edgeColour, g));
    INST_VERIFY_COLOR(pixel(image, 150, 14), faceColour);
    // The chevron at the left, in `mut` (19 for the pill, 16 otherwise).
    const int x0 = kind == 1 ? 19 : 16;
    // A small area is searched because the chevron is made of slanted, smoothed strokes, and the
    // exact pixel that reaches the full colour is not fixed.
    QVERIFY(anyNear(image, QRect(x0 - 2, 13, 4, 4), over(expected("mut", dark), faceColour), 12));
    // No items and no placeholder: nothing but the face in the text rectangle.
    QVERIFY(allNear(image, QRect(x0 + 11, 4, 160 - 9 - x0 - 11, 20), faceColour));
}

void TestInstInputs::comboText()
{
    QFETCH(bool, dark);
    Inst::setDark(dark);
    InstCombo combo;
    combo.resize(160, 28);
    // The placeholder and the item use the same glyphs, so the two states can differ only in
    // colour.
    combo.setPlaceholderText(QStringLiteral("██████"));
    combo.addItem(QStringLiteral("██████"));
    // Index -1 means no current item, the state in which the placeholder is painted. It is set
    // outright so that the test does not depend on whether addItem selected the first item.
    combo.setCurrentIndex(-1);
    const QColor canvas = expected("canvas", dark);
    const QRect text(27, 4, 160 - 9 - 27, 20);
    QVERIFY(anyNear(render(&combo, ground(dark)), text, expected("mut", dark), 3));

    combo.setCurrentIndex(0);
    QImage image = render(&combo, ground(dark));
    QVERIFY(anyNear(image, text, expected("pri", dark), 3));
    // The placeholder's colour must be gone, which shows that the item's text replaces it and is
    // not drawn over it.
    QVERIFY(!anyNear(image, text, expected("mut", dark), 3));

    combo.pill = true;
    image = render(&combo, ground(dark));
    // The pill insets its text further, to x 30 at the left and 13 px at the right, and uses
    // `screen` for it. Its face is empty, so that colour is mixed with the ground.
    QVERIFY(anyNear(image, QRect(30, 4, 160 - 13 - 30, 20), over(expected("screen", dark), ground(dark)), 3));
    combo.pill = false;

    // A long text is cut before the right edge of the text rectangle.
    combo.setItemText(0, QString(40, QChar(0x2588)));
    image = render(&combo, ground(dark));
    // Forty blocks are far wider than the 124 px text area, so without cutting they would run
    // through x 152 to 157.
    QVERIFY(allNear(image, QRect(160 - 8, 4, 6, 20), canvas));
    // Text must still be painted close to the cut, or a combo that drew nothing at all would pass
    // the check above.
    QVERIFY(anyNear(image, QRect(120, 4, 20, 20), expected("pri", dark), 3));
}

// This is a main() of its own, so these tests run as a separate program and the look left by the
// last one cannot reach other tests.
QTEST_MAIN(TestInstInputs)
#include "tst_instinputs.moc"
