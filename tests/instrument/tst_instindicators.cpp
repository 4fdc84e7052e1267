// Dots, segment displays, chips, value displays and readouts: their measures, their
// behaviour, and the token colours they paint in each look.

#include "instfixture.h"

#include "instrument/instindicators.h"

#include <QLabel>
#include <QtTest>

using namespace InstTest;

// Checks the indicator widgets against worked sizes and single painted pixels. A data slot
// supplies rows; the slot it is named for builds a fresh widget per row, compares its size or
// state and, where colour matters, renders it over a plain ground and compares pixels with a mix
// of the named token. Inst::setDark is shared by the whole program, so each painting test sets the
// look before it builds its widget. Only readoutBarPaints opens a window; the others query or
// render widgets that are never shown.
class TestInstIndicators : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test does not run a slot whose name ends in _data as a test, so this one can sit among
    // the slots and serve only as the shared source of look rows.
    void modes_data();

    void ledMeasures_data();
    void ledMeasures();
    void ledReserveKeepsSize();
    void ledCanShow_data();
    void ledCanShow();
    void ledPaintsSegments_data();
    void ledPaintsSegments();
    void dotPaints_data() { modes_data(); }
    void dotPaints();
    void chip_data();
    void chip();
    void valueSplit_data();
    void valueSplit();
    void valueShowsNumberOrWords();
    void valueReserve();
    void status();
    void readout();
    void readoutBarPaints_data() { modes_data(); }
    void readoutBarPaints();

private:
    // The backdrop handed to render() and the bottom layer of the blends below. Both must come
    // from the same token, or a translucent fill would be compared with a mix over the wrong
    // colour.
    static QColor ground(bool dark) { return expected("panel", dark); }
};

void TestInstIndicators::initTestCase()
{
    // Qt Test calls this slot once before the first test, so the fonts are in place before any
    // text is measured or painted.
    useApplicationFonts();
}

void TestInstIndicators::modes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The expected widths are built from the digit height h: a digit takes 0.56 h, a point or colon
// 0.3 h, and each gap between two characters 0.07 h. The hint adds one stroke of 0.12 h in both
// directions and rounds up.
void TestInstIndicators::ledMeasures_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    QTest::addColumn<QSize>("hint");
    // Three digits 57.12, the point 10.2 and three gaps 7.14 make 74.46. With the stroke of 4.08
    // that is 78.54, so 79 wide; 34 + 4.08 = 38.08 gives 39 high.
    QTest::newRow("12.5 at 34") << 34 << "12.5" << 74.46 << QSize(79, 39);
    // No characters still leave room for the stroke: 4.08 rounds up to 5, and the height is the
    // same as with text.
    QTest::newRow("empty") << 34 << "" << 0.0 << QSize(5, 39);
    QTest::newRow("one digit") << 22 << "8" << 12.32 << QSize(15, 25);
    // Five characters have four gaps: 44.8 + 6.0 + 5.6 = 56.4, and the stroke of 2.4 brings it to
    // 58.8, so 59.
    QTest::newRow("time") << 20 << "01:23" << 4 * 11.2 + 6.0 + 4 * 1.4 << QSize(59, 23);
}

void TestInstIndicators::ledMeasures()
{
    QFETCH(int, height);
    QFETCH(QString, text);
    QFETCH(double, width);
    QFETCH(QSize, hint);
    InstLed led(height);
    led.setText(text);
    // The width is a sum of fractions held in doubles, so it is compared within a tiny margin; the
    // failure message prints the width that was measured.
    QVERIFY2(qAbs(led.widthOf(text) - width) < 1e-9, qPrintable(QString::number(led.widthOf(text))));
    QCOMPARE(led.sizeHint(), hint);
    QCOMPARE(led.minimumSizeHint(), hint);
    QCOMPARE(led.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(led.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

void TestInstIndicators::ledReserveKeepsSize()
{
    InstLed led(34);
    // The reserve is a sample text whose width the hint keeps. "888.8" at 34 needs 95.88 plus the
    // stroke of 4.08, so 100 px, and none of the texts in the loop is wider.
    led.setReserve(QStringLiteral("888.8"));
    const QSize reserved = led.sizeHint();
    for (const char* text : {"1", "12.5", "100.0", ""}) {
        led.setText(QString::fromLatin1(text));
        QCOMPARE(led.sizeHint(), reserved);
    }
    // An empty reserve gives the width back to the text. A single digit then needs 19.04 + 4.08 =
    // 23.12, so 24 px.
    led.setReserve(QString());
    led.setText(QStringLiteral("1"));
    QCOMPARE(led.sizeHint().width(), int(std::ceil(0.56 * 34 + 0.12 * 34)));
}

// A text is showable when it is not empty and has only characters the display can form. The rows
// cover digits, point, colon, space and both the ASCII hyphen and the true minus sign U+2212; one
// foreign character, such as the slash in "1/60", rejects the whole text.
void TestInstIndicators::ledCanShow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shows");
    QTest::newRow("number") << "5600" << true;
    QTest::newRow("decimal") << "-3.5" << true;
    QTest::newRow("time") << "01:02:03" << true;
    QTest::newRow("spaces") << " 12 " << true;
    QTest::newRow("minus sign") << QString(QChar(0x2212)) + "2" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters") << "AUTO" << false;
    QTest::newRow("plus") << "+3" << false;
    QTest::newRow("slash") << "1/60" << false;
}

void TestInstIndicators::ledCanShow()
{
    QFETCH(QString, text);
    QFETCH(bool, shows);
    QCOMPARE(InstLed::canShow(text), shows);
}

// Each row names one pixel and the strengths of the two strokes that cover it. core is the alpha
// of the top stroke and glow that of the wider one beneath; both are shares of the token colour.
void TestInstIndicators::ledPaintsSegments_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tone");
    QTest::addColumn<bool>("dim");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("token");
    QTest::addColumn<double>("core");
    QTest::addColumn<double>("glow");
    // Height 34: stroke 4.08, painter moved by 2.04; segment a runs at y 4.3, b at x 18.8,
    // the '.' of "1.5" sits at (28.6, 32.6).
    for (bool dark : {false, true}) {
        const char* m = dark ? "dark" : "light";
        QTest::addRow("%s 8 lights a", m)
            << dark << "8" << int(InstLed::Go) << false << QPoint(11, 4) << "led" << 1.0 << 0.2;
        // Dimming scales both strokes by 0.3: the core falls from 1.0 to 0.3 and the glow from 0.2
        // to 0.06. With a full core the glow is hidden at this pixel, so only this row lets it
        // affect the result.
        QTest::addRow("%s 8 dim", m) << dark << "8" << int(InstLed::Go) << true << QPoint(11, 4) << "led" << 0.3
                                     << 0.06;
        // A character that has no segment pattern is not skipped: its place still shows the faint
        // unlit segment.
        QTest::addRow("%s E is a ghost", m)
            << dark << "E" << int(InstLed::Go) << false << QPoint(11, 4) << "led" << 0.06 << 0.0;
        QTest::addRow("%s 1 leaves a unlit", m)
            << dark << "1" << int(InstLed::Go) << false << QPoint(11, 4) << "led" << 0.06 << 0.0;
        QTest::addRow("%s 1 lights b", m)
            << dark << "1" << int(InstLed::Go) << false << QPoint(18, 11) << "led" << 1.0 << 0.2;
        QTest::addRow("%s warn", m) << dark << "7" << int(InstLed::Warn) << false << QPoint(11, 4) << "amber" << 1.0
                                    << 0.2;
        // The hyphen lights the middle segment, at half the digit height: 2.04 + 17 = 19.04, so
        // row 19.
        QTest::addRow("%s bad", m) << dark << "-" << int(InstLed::Bad) << false << QPoint(11, 19) << "red" << 1.0
                                   << 0.2;
        QTest::addRow("%s point", m) << dark << "1.5" << int(InstLed::Go) << false << QPoint(28, 32) << "led" << 1.0
                                     << 0.2;
        // A space differs from an unlit digit: not even the faint segment is drawn, so the pixel
        // stays pure ground.
        QTest::addRow("%s space paints nothing", m)
            << dark << " " << int(InstLed::Go) << false << QPoint(11, 4) << "led" << 0.0 << 0.0;
    }
}

void TestInstIndicators::ledPaintsSegments()
{
    QFETCH(bool, dark);
    QFETCH(QString, text);
    QFETCH(int, tone);
    QFETCH(bool, dim);
    QFETCH(QPoint, at);
    QFETCH(QString, token);
    QFETCH(double, core);
    QFETCH(double, glow);
    Inst::setDark(dark);
    InstLed led(34);
    led.setText(text);
    led.setTone(static_cast<InstLed::Tone>(tone));
    led.setDim(dim);
    // No layout ever sizes this widget, so it takes its own hint; the probe points in the rows
    // hold only for that size.
    led.resize(led.sizeHint());
    const QColor c = expected(qPrintable(token), dark);
    // A lit segment: glow stroke, then core stroke on top; an unlit one: one faint stroke.
    const QColor want = over(withAlpha(c, core), over(withAlpha(c, glow), ground(dark)));
    // For the dim row the mix is 0.3 of the token over 0.06 of it, in all 0.342 token and 0.658
    // ground. For a plain lit row it is the token itself.
    INST_VERIFY_COLOR(pixel(render(&led, ground(dark)), at.x(), at.y()), want);
}

void TestInstIndicators::dotPaints()
{
    QFETCH(bool, dark);
    Inst::setDark(dark);
    InstDot dot(10);
    // The dot has not been resized here, so its size must already be set by the constructor.
    QCOMPARE(dot.size(), QSize(10, 10));
    QCOMPARE(dot.sizeHint(), QSize(10, 10));
    INST_VERIFY_COLOR(pixel(render(&dot, ground(dark)), 5, 5), expected("led", dark));
    // The corner of the square lies outside the round dot and must keep the ground.
    INST_VERIFY_COLOR(pixel(render(&dot, ground(dark)), 0, 0), ground(dark));

    // A colour given by the owner stays across a change of look.
    dot.setColor(QColor(0x12, 0x34, 0x56));
    // This leaves the shared look flipped when the test ends, which is harmless only because
    // painting tests set the look themselves.
    Inst::setDark(!dark);
    INST_VERIFY_COLOR(pixel(render(&dot, ground(!dark)), 5, 5), QColor(0x12, 0x34, 0x56));
}

void TestInstIndicators::chip_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("token");
    for (bool dark : {false, true}) {
        const char* m = dark ? "dark" : "light";
        QTest::addRow("%s go", m) << dark << int(InstChip::Go) << "led";
        QTest::addRow("%s info", m) << dark << int(InstChip::Info) << "accent";
        QTest::addRow("%s warn", m) << dark << int(InstChip::Warn) << "amber";
        QTest::addRow("%s bad", m) << dark << int(InstChip::Bad) << "red";
        QTest::addRow("%s neutral", m) << dark << int(InstChip::Neutral) << "sec";
        // A tone outside the enum must fall back to the same colour as Neutral instead of failing.
        QTest::addRow("%s out of range", m) << dark << 7 << "sec";
    }
}

void TestInstIndicators::chip()
{
    QFETCH(bool, dark);
    QFETCH(int, tone);
    QFETCH(QString, token);
    Inst::setDark(dark);
    // The chip starts as Go and gets the row's tone afterwards, so the colours seen below prove
    // that setTone replaces the first tone.
    InstChip chip(QStringLiteral("REC"), InstChip::Go);
    chip.setTone(static_cast<InstChip::Tone>(tone));
    QCOMPARE(chip.font().pointSizeF(), 11.0);
    QCOMPARE(chip.font().weight(), QFont::DemiBold);
    const QFontMetrics fm(chip.font());
    // The hint is the text with 8 px at each side and 2 px above and below.
    QCOMPARE(chip.sizeHint(), QSize(fm.horizontalAdvance(QStringLiteral("REC")) + 16, fm.height() + 4));
    chip.resize(chip.sizeHint());
    const QImage image = render(&chip, ground(dark));
    const QColor c = expected(qPrintable(token), dark);
    // x 4 lies in the left padding, clear of any letter, so only the fill is seen: 0.18 of the
    // tone and 0.82 of the ground.
    INST_VERIFY_COLOR(pixel(image, 4, chip.height() / 2), over(withAlpha(c, 0.18), ground(dark)));
    INST_VERIFY_COLOR(pixel(image, 0, 0), ground(dark)); // the pill's rounded corner

    // The text is drawn in the tone colour itself.
    bool found = false;
    // Which pixel a letter covers depends on the font, so the middle row is scanned between the
    // paddings. The tolerance of 12 allows for smoothed letter edges.
    for (int x = 8; x < chip.width() - 8 && !found; ++x)
        found = near(pixel(image, x, chip.height() / 2), c, 12);
    QVERIFY(found);

    chip.setText(QStringLiteral("RECORDING"));
    QCOMPARE(chip.sizeHint().width(), fm.horizontalAdvance(QStringLiteral("RECORDING")) + 16);
}

// split trims the text and takes a leading number; what follows it, with or without a space, is
// the unit. If the text does not open with a clean number, the number is empty and the whole
// trimmed text becomes the unit, so nothing is lost.
void TestInstIndicators::valueSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("unit");
    QTest::newRow("kelvin") << "5600 K"
                            << "5600"
                            << "K";
    QTest::newRow("plus sign dropped") << "+3.0 dB"
                                       << "3.0"
                                       << "dB";
    QTest::newRow("negative") << "-6 dB"
                              << "-6"
                              << "dB";
    // The slash is not accepted after the digits, so "1/60" must not turn into the number 1 with a
    // unit of "/60".
    QTest::newRow("shutter fraction") << "1/60"
                                      << ""
                                      << "1/60";
    QTest::newRow("words") << "AUTO"
                           << ""
                           << "AUTO";
    QTest::newRow("percent") << "50%"
                             << "50"
                             << "%";
    QTest::newRow("degrees") << "180°"
                             << "180"
                             << "°";
    QTest::newRow("letter right after") << "12dB"
                                        << "12"
                                        << "dB";
    QTest::newRow("lone hyphen") << "-"
                                 << ""
                                 << "-";
    QTest::newRow("padded") << "  24 fps "
                            << "24"
                            << "fps";
    QTest::newRow("no break space") << QString::fromUtf8("800\u00a0ISO") << "800"
                                    << "ISO";
    QTest::newRow("time") << "01:02"
                          << "01:02"
                          << "";
    QTest::newRow("comma breaks it") << "1,5 dB"
                                     << ""
                                     << "1,5 dB";
    // A minus counts only as the first character of a number; inside one it makes the whole text
    // words.
    QTest::newRow("minus only inside") << "3-4"
                                       << ""
                                       << "3-4";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestInstIndicators::valueSplit()
{
    QFETCH(QString, text);
    QFETCH(QString, number);
    QFETCH(QString, unit);
    // Both outputs start with junk, so a branch that leaves one of them unwritten fails, even
    // where the expected result is empty.
    QString gotNumber = QStringLiteral("junk");
    QString gotUnit = QStringLiteral("junk");
    InstValue::split(text, &gotNumber, &gotUnit);
    QCOMPARE(gotNumber, number);
    QCOMPARE(gotUnit, unit);
}

void TestInstIndicators::valueShowsNumberOrWords()
{
    InstValue value(22);
    QCOMPARE(value.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(value.unitLabel()->property("tone"), QVariant(QStringLiteral("muted")));
    value.setText(QStringLiteral("5600 K"));
    // isHidden is used because the parent is never shown: isVisible would be false for each child
    // whatever its state.
    QVERIFY(!value.display()->isHidden());
    QVERIFY(value.wordsLabel()->isHidden());
    QVERIFY(!value.unitLabel()->isHidden());
    QCOMPARE(value.display()->text(), QStringLiteral("5600"));
    QCOMPARE(value.unitLabel()->text(), QStringLiteral("K"));
    QCOMPARE(value.accessibleName(), QStringLiteral("5600 K"));
    QVERIFY(value.sizeHint().height() >= 22);

    value.setText(QStringLiteral("0.500"));
    // An empty unit hides its label, so it takes no room beside the digits. The trailing zeros are
    // kept, since the number stays text.
    QVERIFY(value.unitLabel()->isHidden());
    QCOMPARE(value.display()->text(), QStringLiteral("0.500"));

    value.setText(QStringLiteral(" AUTO "));
    QVERIFY(value.display()->isHidden());
    QVERIFY(!value.wordsLabel()->isHidden());
    QVERIFY(value.unitLabel()->isHidden());
    QCOMPARE(value.wordsLabel()->text(), QStringLiteral("AUTO"));
    // The accessible name keeps the text as it was given, spaces included, while the words label
    // shows it trimmed.
    QCOMPARE(value.accessibleName(), QStringLiteral(" AUTO "));

    // The same text again changes nothing, even what a caller changed meanwhile.
    value.wordsLabel()->setText(QStringLiteral("touched"));
    // Had setText filled the labels again, this would read "AUTO".
    value.setText(QStringLiteral(" AUTO "));
    QCOMPARE(value.wordsLabel()->text(), QStringLiteral("touched"));

    value.setTone(InstLed::Bad);
    QCOMPARE(value.display()->tone(), InstLed::Bad);
}

void TestInstIndicators::valueReserve()
{
    InstValue value(22);
    value.setReserve(QStringLiteral("0.000"));
    const int digits = int(std::ceil(value.display()->widthOf(QStringLiteral("0.000")) + 0.12 * 22));
    QCOMPARE(value.reserveWidth(), digits);
    value.setText(QStringLiteral("1"));
    QVERIFY(value.sizeHint().width() >= digits);

    value.setReserve(QStringLiteral("-12.0 dB"));
    // The unit part of the reserve is the text's advance in the unit's font plus a gap of 5 px. It
    // is added after the digits have been rounded up, so the order of the rounding matters.
    const int unit = QFontMetrics(Inst::sans(11.5, QFont::Normal)).horizontalAdvance(QStringLiteral("dB")) + 5;
    QCOMPARE(value.reserveWidth(),
             int(std::ceil(value.display()->widthOf(QStringLiteral("-12.0")) + 0.12 * 22)) + unit);
    value.setText(QStringLiteral("0 dB"));
    // "0 dB" needs less than the reserve, so the hint is exactly the reserved width and does not
    // shrink with the value.
    QCOMPARE(value.sizeHint().width(), value.reserveWidth());
}

void TestInstIndicators::status()
{
    InstStatus status;
    QCOMPARE(status.mainChip()->tone(), InstChip::Neutral);
    QCOMPARE(status.detailChip()->tone(), InstChip::Info);
    QVERIFY(status.detailChip()->isHidden());
    // The text is cut at the hyphen with spaces around it, and both parts are set in capitals.
    status.setText(QStringLiteral("rec - card 1"));
    QCOMPARE(status.mainChip()->text(), QStringLiteral("REC"));
    QCOMPARE(status.detailChip()->text(), QStringLiteral("CARD 1"));
    QVERIFY(!status.detailChip()->isHidden());
    // Without a second part the old detail must be cleared as well as hidden, or "CARD 1" would
    // linger in the chip.
    status.setText(QStringLiteral("idle"));
    QCOMPARE(status.mainChip()->text(), QStringLiteral("IDLE"));
    QCOMPARE(status.detailChip()->text(), QString());
    QVERIFY(status.detailChip()->isHidden());
    // A bare hyphen does not separate, so names that contain one stay whole.
    status.setText(QStringLiteral("a-b"));
    QCOMPARE(status.mainChip()->text(), QStringLiteral("A-B"));
    status.setTone(InstChip::Bad);
    status.setDetailTone(InstChip::Warn);
    QCOMPARE(status.mainChip()->tone(), InstChip::Bad);
    QCOMPARE(status.detailChip()->tone(), InstChip::Warn);
}

void TestInstIndicators::readout()
{
    InstReadoutBar bar;
    // The readout is a child of the bar, which deletes it; the pointer is only borrowed and must
    // not outlive the bar.
    InstReadout* iso = bar.addReadout(QStringLiteral("Iso"), 1);
    QCOMPARE(bar.count(), 1);
    QCOMPARE(iso->parentWidget(), &bar);
    QCOMPARE(iso->display()->digitHeight(), 34);
    // findChild returns the first label it reaches, so this check relies on the caption coming
    // before the words and unit labels.
    QCOMPARE(iso->findChild<QLabel*>()->text(), QStringLiteral("ISO"));

    iso->setValue(QStringLiteral("800"), QStringLiteral("ISO"));
    QVERIFY(!iso->display()->isHidden());
    QVERIFY(iso->wordsLabel()->isHidden());
    QVERIFY(!iso->unitLabel()->isHidden());
    QCOMPARE(iso->display()->text(), QStringLiteral("800"));

    // A value that cannot be drawn in segments goes to the words label. The unit passed with it is
    // dropped, not just hidden, so it is empty below.
    iso->setValue(QStringLiteral("AUTO"), QStringLiteral("ISO"));
    QVERIFY(iso->display()->isHidden());
    QVERIFY(!iso->wordsLabel()->isHidden());
    QVERIFY(iso->unitLabel()->isHidden());
    QCOMPARE(iso->wordsLabel()->text(), QStringLiteral("AUTO"));
    QCOMPARE(iso->unitLabel()->text(), QString());
    iso->setWordsTone("warn");
    QCOMPARE(iso->wordsLabel()->property("tone").toByteArray(), QByteArray("warn"));

    // Idle uses the digits, not the words, so it must also undo the words state left by "AUTO".
    iso->setIdle(QStringLiteral("----"));
    QVERIFY(!iso->display()->isHidden());
    QVERIFY(iso->display()->isDim());
    QVERIFY(iso->wordsLabel()->isHidden());
    // A real value after idle must bring the digits back to full strength; otherwise a live
    // reading would look idle.
    iso->setValue(QStringLiteral("400"), QString());
    QVERIFY(!iso->display()->isDim());
    QVERIFY(iso->unitLabel()->isHidden());
}

void TestInstIndicators::readoutBarPaints()
{
    QFETCH(bool, dark);
    Inst::setDark(dark);
    QWidget host;
    auto* bar = new InstReadoutBar(&host);
    bar->addReadout(QStringLiteral("Shutter"), 1)->setValue(QStringLiteral("180"), QStringLiteral("°"));
    InstReadout* second = bar->addReadout(QStringLiteral("Iris"), 1);
    second->setValue(QStringLiteral("2.8"), QString());
    bar->resize(360, 90);
    host.resize(360, 90);
    setLook(&host, dark);
    host.show();
    // The readouts get their places from the layout once the window is shown. Grabbing or mapping
    // a position earlier could use geometry that is not yet final.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QImage image = host.grab().toImage();
    const QColor well = expected("well", dark);
    INST_VERIFY_COLOR(pixel(image, 8, 45), well);
    // The grid hairline on the straight left edge, over the well's half-covered first column.
    const QColor edge = over(withAlpha(well, 0.5), expected("panel", dark));
    INST_VERIFY_COLOR(pixel(image, 0, 45), over(expected("grid", dark), edge));
    // Only the second readout draws its separator.
    const QPoint line = second->mapTo(&host, QPoint(0, second->height() / 2));
    INST_VERIFY_COLOR(pixel(image, line.x(), line.y()), expected("bezel", dark));
    // Two pixels further in the well is back, which shows that the separator is a thin line and
    // not a filled area.
    INST_VERIFY_COLOR(pixel(image, line.x() + 2, line.y()), well);
}

// Expands to a main() that creates a QApplication before the test object; no widget can be built
// without one.
QTEST_MAIN(TestInstIndicators)
#include "tst_instindicators.moc"
