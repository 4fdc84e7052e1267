// The appearance selector, module header, bezel, section, screen and tabs.

#include "instfixture.h"

#include "instrument/instframes.h"
#include "instrument/instindicators.h"
#include "instrument/insttabs.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace InstTest;

// Builds the instrument widgets one at a time and checks their geometry, state changes and painted
// pixels. Layout tests read margins, fonts and layout items straight from the widget, while paint
// tests take an image and compare single pixels with colours looked up by role name and look. The
// look has to be set before the image is taken, either with Inst::setDark or with setLook on a
// host widget. Mouse tests show the widget and wait for exposure first. Paint tests run once per
// look through a shared data table, and the tests otherwise build their own widgets, so they don't
// depend on each other's order.
class TestInstFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void modes_data();

    void segmentAt_data();
    void segmentAt();
    void selectorClicks();
    void selectorTooltips();
    // Qt Test finds a test's table by the name of the test plus _data, so each paint test that
    // needs just the two looks has a slot of its own that forwards to modes_data.
    void selectorPaints_data() { modes_data(); }
    void selectorPaints();
    void headerLayout();
    void headerPaints_data() { modes_data(); }
    void headerPaints();
    void bezel();
    void bezelPaints_data();
    void bezelPaints();
    void section();
    void sectionFadesWhileDisabled();
    void bezelFadesOnceWhileDisabled_data();
    void bezelFadesOnceWhileDisabled();
    void sectionPaints_data() { modes_data(); }
    void sectionPaints();
    void screenPaints_data() { modes_data(); }
    void screenPaints();
    void tabs();
    void tabStripPaints_data() { modes_data(); }
    void tabStripPaints();

private:
    // The colour laid behind a widget when it is rendered alone. Expected values for translucent
    // or uncovered pixels are mixed with this same colour, so both sides have to use it.
    static QColor ground(bool dark) { return expected("panel", dark); }
};

// Qt Test calls this once before the first test, so the fonts are in place before a widget is
// built.
void TestInstFrames::initTestCase()
{
    useApplicationFonts();
}

// Qt Test doesn't run slots ending in _data as tests, so this one can sit among the private slots
// without a matching test.
void TestInstFrames::modes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The rows pin both sides of each boundary. The second segment runs from x 25 to 47 and the third
// from 48 to 70, 23 pixels each, and x 71 is already outside although the widget is 72 wide. The
// last two rows leave the 20 pixel height at the bottom and the top, where x 30 alone would give
// segment 1.
void TestInstFrames::segmentAt_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("segment");
    QTest::newRow("left of the pill") << QPoint(1, 10) << -1;
    QTest::newRow("first") << QPoint(12, 10) << 0;
    QTest::newRow("last of first") << QPoint(24, 10) << 0;
    QTest::newRow("first of second") << QPoint(25, 10) << 1;
    QTest::newRow("second") << QPoint(47, 10) << 1;
    QTest::newRow("third") << QPoint(48, 10) << 2;
    QTest::newRow("last of third") << QPoint(70, 10) << 2;
    QTest::newRow("right of the pill") << QPoint(71, 10) << -1;
    QTest::newRow("below") << QPoint(30, 21) << -1;
    QTest::newRow("above") << QPoint(30, -1) << -1;
}

void TestInstFrames::segmentAt()
{
    QFETCH(QPoint, pos);
    QFETCH(int, segment);
    // The selector is neither resized nor shown here, so the hit test has to work from its fixed
    // geometry and not from a laid out size.
    InstAppearanceSelector selector;
    QCOMPARE(selector.segmentAt(pos), segment);
}

void TestInstFrames::selectorClicks()
{
    InstAppearanceSelector selector;
    QCOMPARE(selector.appearance(), Inst::Dark);
    QCOMPARE(selector.sizeHint(), QSize(72, 20));
    QCOMPARE(selector.minimumSizeHint(), QSize(72, 20));
    QCOMPARE(selector.accessibleName(), QStringLiteral("Appearance"));
    QCOMPARE(selector.cursor().shape(), Qt::PointingHandCursor);
    selector.resize(72, 20);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));

    QList<Inst::Appearance> calls;
    // Records the callbacks in order, so that the checks below catch a missing, doubled or swapped
    // call.
    selector.onChanged = [&](Inst::Appearance a) { calls << a; };

    // Three clicks that must change nothing: x 60 hits the segment already chosen, the second uses
    // the wrong button on a valid segment, and x 1 lies left of the pill.
    QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(60, 10)); // already dark
    QTest::mouseClick(&selector, Qt::RightButton, {}, QPoint(36, 10));
    QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(1, 10));
    QVERIFY(calls.isEmpty());
    QCOMPARE(selector.appearance(), Inst::Dark);

    // x 36 is segment 1, Light, and x 12 is segment 0, System. Each click moves the choice and
    // reports it once.
    QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(36, 10));
    QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(12, 10));
    QCOMPARE(calls, (QList<Inst::Appearance>{Inst::Light, Inst::System}));
    QCOMPARE(selector.appearance(), Inst::System);

    // Setting the choice from code moves it without calling back: the count stays at the two
    // clicks. An owner can therefore call setAppearance from its own handler without a loop.
    selector.setAppearance(Inst::Dark);
    QCOMPARE(selector.appearance(), Inst::Dark);
    QCOMPARE(calls.size(), 2);

    // Without a callback a click still moves the choice.
    selector.onChanged = nullptr;
    QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(36, 10));
    QCOMPARE(selector.appearance(), Inst::Light);
}

void TestInstFrames::selectorTooltips()
{
    InstAppearanceSelector selector;
    selector.resize(72, 20);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    // The row with the empty tip has to stay last. It checks that a tip already on screen goes
    // away, and that needs the "Dark" tip of the row before it.
    const struct {
        int x;
        const char* tip;
    } rows[] = {{12, "System default"}, {36, "Light"}, {60, "Dark"}, {71, ""}};
    for (const auto& row : rows) {
        // The event is built by hand with both the local and the global position, so the test
        // doesn't wait for the hover delay or depend on where the real pointer is.
        QHelpEvent event(QEvent::ToolTip, QPoint(row.x, 10), selector.mapToGlobal(QPoint(row.x, 10)));
        // sendEvent returns what the widget's handler returns, so the selector has to report the
        // event as handled even at x 71, where it has no tip to show.
        QVERIFY(QApplication::sendEvent(&selector, &event));
        if (row.tip[0])
            QCOMPARE(QToolTip::text(), QString::fromLatin1(row.tip));
        else
            QTRY_VERIFY(!QToolTip::isVisible()); // hidden after a short fade
    }
}

void TestInstFrames::selectorPaints()
{
    QFETCH(bool, dark);
    Inst::setDark(dark);
    InstAppearanceSelector selector;
    selector.resize(72, 20);
    selector.setAppearance(Inst::Dark);
    const QImage image = render(&selector, ground(dark));
    // The pill's face is translucent, so its expected colour is bezel at 55 % laid over the ground
    // used for the render.
    const QColor pill = over(withAlpha(expected("bezel", dark), 0.55), ground(dark));
    // The chosen (third) segment is an accent face with its crescent in `panel`.
    INST_VERIFY_COLOR(pixel(image, 51, 10), expected("accent", dark));
    // Both samples lie in the third segment, x 48 to 70: x 51 is three pixels in, clear of the
    // icon, and x 55 is on the icon itself.
    INST_VERIFY_COLOR(pixel(image, 55, 11), expected("panel", dark));
    // The others: the pill's face, their icons in `sec` (the sun's disc, the half-filled circle).
    INST_VERIFY_COLOR(pixel(image, 28, 10), pill);
    INST_VERIFY_COLOR(pixel(image, 35, 9), expected("sec", dark));
    INST_VERIFY_COLOR(pixel(image, 10, 9), expected("sec", dark));
    INST_VERIFY_COLOR(pixel(image, 15, 9), pill); // the circle's right half stays open

    // Moves the choice on the same widget and renders again. x 28 and x 51 are each three pixels
    // into their segment, so the accent must appear at the first and the plain pill come back at
    // the second.
    selector.setAppearance(Inst::Light);
    const QImage light = render(&selector, ground(dark));
    INST_VERIFY_COLOR(pixel(light, 28, 10), expected("accent", dark));
    INST_VERIFY_COLOR(pixel(light, 35, 9), expected("panel", dark));
    INST_VERIFY_COLOR(pixel(light, 51, 10), pill);
}

void TestInstFrames::headerLayout()
{
    InstModuleHeader header(QStringLiteral("Kevra Control"));
    // The header upper-cases the title itself, so callers pass it in normal case.
    QCOMPARE(header.titleLabel()->text(), QStringLiteral("KEVRA CONTROL"));
    QCOMPARE(header.titleLabel()->property("tone"), QVariant(QStringLiteral("sec")));
    QCOMPARE(header.titleLabel()->font().pointSizeF(), 12.5);
    // QFont stores letter spacing in steps of 1/64, so one step of rounding is allowed: about
    // 1.984 to 2.016 passes.
    QVERIFY(qAbs(header.titleLabel()->font().letterSpacing() - 2) <= 1.0 / 64);
    QCOMPARE(header.infoLabel()->property("tone"), QVariant(QStringLiteral("muted")));
    QCOMPARE(header.infoLabel()->font().pointSizeF(), 11.5);
    QCOMPARE(header.infoLabel()->font().weight(), QFont::Normal);
    QCOMPARE(header.dot()->size(), QSize(8, 8));
    // Without a colour of its own the dot paints in the "led" role, which headerPaints samples at
    // its centre.
    QVERIFY(!header.dot()->hasColor());
    QCOMPARE(header.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(header.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(header.layout()->contentsMargins(), QMargins(14, 6, 12, 7));
    QCOMPARE(header.layout()->spacing(), 8);

    header.setInfo(QStringLiteral("v0.1.0"));
    QCOMPARE(header.infoLabel()->text(), QStringLiteral("v0.1.0"));

    auto* chip = new InstChip(QString(), InstChip::Bad);
    header.addNotice(chip);
    auto* layout = header.layout();
    // Positions are counted from the info label, so the test doesn't fix how many items lie
    // between the title and the notice. The order checked is notice, 6 pixel gap, info, 2 pixel
    // gap, selector.
    const int info = layout->indexOf(header.infoLabel());
    QCOMPARE(layout->itemAt(info - 2)->widget(), chip);
    QCOMPARE(layout->itemAt(info - 1)->spacerItem()->sizeHint().width(), 6);
    QCOMPARE(layout->itemAt(info + 1)->spacerItem()->sizeHint().width(), 2);
    QCOMPARE(layout->itemAt(info + 2)->widget(), header.selector);
    QCOMPARE(layout->itemAt(0)->widget(), header.dot());
    QCOMPARE(layout->itemAt(1)->widget(), header.titleLabel());
}

void TestInstFrames::headerPaints()
{
    QFETCH(bool, dark);
    QWidget host;
    auto* header = new InstModuleHeader(QStringLiteral("Kevra Control"), &host);
    (new QVBoxLayout(&host))->addWidget(header);
    // With no margins and the host at the header's own height, the header fills the host and isn't
    // stretched, so its first and last pixel rows are the ones it draws itself.
    host.layout()->setContentsMargins(0, 0, 0, 0);
    host.resize(500, header->sizeHint().height());
    setLook(&host, dark);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QImage image = header->grab().toImage();
    const int h = image.height();
    // The top row is the start of the gradient, and the last row is a separate bezel line and not
    // the gradient's end.
    INST_VERIFY_COLOR(pixel(image, 200, 0), expected("deck", dark));
    INST_VERIFY_COLOR(pixel(image, 200, h - 1), expected("bezel", dark));
    // Between them the gradient runs from deck to panel.
    const QColor middle = pixel(image, 200, h / 2);
    const QColor deck = expected("deck", dark);
    const QColor panel = expected("panel", dark);
    // Which of the two colours is lighter may differ between the looks, hence qMin and qMax. The
    // extra 1 on each side absorbs rounding: with green values of 40 and 50, anything from 39 to
    // 51 passes. Only green is compared, so this is a range check and not an exact colour.
    QVERIFY(qMin(deck.green(), panel.green()) - 1 <= middle.green()
            && middle.green() <= qMax(deck.green(), panel.green()) + 1);
    // The dot is 8 by 8, so an offset of 4 lands in its middle, away from the smoothed edge.
    INST_VERIFY_COLOR(pixel(image, header->dot()->x() + 4, header->dot()->y() + 4), expected("led", dark));
}

void TestInstFrames::bezel()
{
    InstBezel bezel(QStringLiteral("Camera"));
    QCOMPARE(bezel.layout()->contentsMargins(), QMargins(10, 8, 10, 9));
    QCOMPARE(bezel.layout()->spacing(), 6);
    QCOMPARE(bezel.row->spacing(), 12);
    QCOMPARE(bezel.body->spacing(), 6);
    auto* caption = qobject_cast<QLabel*>(bezel.row->itemAt(0)->widget());
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("CAMERA"));
    QCOMPARE(caption->property("tone"), QVariant(QStringLiteral("muted")));
    // Row-only mode takes the outer layout's spacing from 6 to 0, so no gap is left below the row.
    bezel.setRowOnly();
    QCOMPARE(bezel.layout()->spacing(), 0);
    QVERIFY(!bezel.isActive());
    bezel.setActive(true);
    QVERIFY(bezel.isActive());
}

void TestInstFrames::bezelPaints_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("active");
    // Gives four rows: light, light active, dark and dark active. The active state changes both
    // the face and the border, so it is checked in each look.
    for (bool dark : {false, true}) {
        QTest::addRow("%s", dark ? "dark" : "light") << dark << false;
        QTest::addRow("%s active", dark ? "dark" : "light") << dark << true;
    }
}

void TestInstFrames::bezelPaints()
{
    QFETCH(bool, dark);
    QFETCH(bool, active);
    Inst::setDark(dark);
    InstBezel bezel(QStringLiteral("Connection"));
    bezel.setActive(active);
    bezel.resize(200, 60);
    const QImage image = render(&bezel, ground(dark));
    // An active bezel keeps its section face and has the accent laid over it at 18 %, so the
    // expected colour is mixed from both.
    QColor face = expected("section", dark);
    if (active)
        face = over(withAlpha(expected("accent", dark), 0.18), face);
    INST_VERIFY_COLOR(pixel(image, 100, 50), face);
    // Halfway down the left edge lies on the border, clear of the rounded corners. Here the active
    // state swaps the colour outright and doesn't tint it.
    INST_VERIFY_COLOR(pixel(image, 0, 30), expected(active ? "accent" : "bezel", dark));
    INST_VERIFY_COLOR(pixel(image, 0, 0), ground(dark)); // the rounded corner
}

void TestInstFrames::section()
{
    InstSection section(QStringLiteral("Connected Cameras"));
    QCOMPARE(section.titleLabel()->text(), QStringLiteral("CONNECTED CAMERAS"));
    QCOMPARE(section.titleLabel()->property("tone"), QVariant(QStringLiteral("sec")));
    QCOMPARE(section.titleLabel()->font().pointSizeF(), 11.5);
    QCOMPARE(section.titleLabel()->font().weight(), QFont::DemiBold);
    QCOMPARE(section.headerWidget()->minimumHeight(), 34);
    QCOMPARE(section.headerWidget()->layout()->contentsMargins(), QMargins(11, 6, 8, 6));
    QCOMPARE(section.body->contentsMargins(), QMargins(11, 10, 11, 12));
    QCOMPARE(section.body->spacing(), 8);
    // The margin of 1 keeps the children off the outermost pixels, where sectionPaints expects the
    // border.
    QCOMPARE(section.layout()->contentsMargins(), QMargins(1, 1, 1, 1));

    // Header widgets sit at the right, after the title's stretch, in the order added.
    auto* first = new QPushButton(QStringLiteral("Add"));
    auto* second = new QPushButton(QStringLiteral("Remove"));
    section.addHeaderWidget(first);
    section.addHeaderWidget(second);
    // Index 0 is the title and index 1 the stretch, so added widgets start at index 2.
    QLayout* row = section.headerWidget()->layout();
    QCOMPARE(row->itemAt(1)->spacerItem() != nullptr, true);
    QCOMPARE(row->itemAt(2)->widget(), first);
    QCOMPARE(row->itemAt(3)->widget(), second);
    // Positions are valid only once the layout has run, so the section gets a size and is shown
    // before x is read.
    section.resize(400, 200);
    section.show();
    QVERIFY(QTest::qWaitForWindowExposed(&section));
    QVERIFY(first->x() > section.width() / 2);
    QVERIFY(second->x() > first->x());
}

void TestInstFrames::sectionFadesWhileDisabled()
{
    QWidget host;
    auto* section = new InstSection(QStringLiteral("Audio"), &host);
    auto* inside = new QLabel(QStringLiteral("inside"));
    section->body->addWidget(inside);
    // The effect exists only while the section is disabled. An enabled section carries none.
    QVERIFY(!section->graphicsEffect());
    section->setEnabled(false);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(section->graphicsEffect());
    QVERIFY(effect);
    QCOMPARE(effect->opacity(), 0.38);
    QVERIFY(!inside->isEnabled());
    // QWidget deletes its old effect when another one or none is set. The QPointer turns null at
    // that moment, which shows that the effect was destroyed and not just detached.
    QPointer<QGraphicsEffect> old(effect);
    section->setEnabled(true);
    QVERIFY(!section->graphicsEffect());
    QVERIFY(old.isNull());
}

void TestInstFrames::bezelFadesOnceWhileDisabled_data()
{
    QTest::addColumn<bool>("inSection");
    QTest::newRow("on its own") << false;
    QTest::newRow("inside a section") << true;
}

// A bezel of its own fades as a section does when its page is disabled; inside a section the
// section's fade is the only one.
void TestInstFrames::bezelFadesOnceWhileDisabled()
{
    QFETCH(bool, inSection);
    QWidget page;
    auto* section = new InstSection(QStringLiteral("Exposure"), &page);
    auto* bezel = new InstBezel(QStringLiteral("ND Filter"), inSection ? static_cast<QWidget*>(section) : &page);
    if (inSection)
        section->body->addWidget(bezel);
    // Disables the page and not the bezel itself, so the bezel has to react to a state it inherits
    // from an ancestor.
    page.setEnabled(false);
    QVERIFY(!bezel->isEnabled());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(bezel->graphicsEffect());
    // Nested effects would multiply: 0.38 of 0.38 leaves about 0.14, and the bezel would be far
    // fainter than the section around it.
    QCOMPARE(effect != nullptr, !inSection);
    if (effect)
        QCOMPARE(effect->opacity(), 0.38);
    QVERIFY(section->graphicsEffect());
    // Enabling the page again must remove both effects, whichever widget carried one.
    page.setEnabled(true);
    QVERIFY(!bezel->graphicsEffect());
    QVERIFY(!section->graphicsEffect());
}

void TestInstFrames::sectionPaints()
{
    QFETCH(bool, dark);
    QWidget host;
    auto* section = new InstSection(QStringLiteral("Lens"), &host);
    // The host has no layout, so the section is sized by hand. It sits at 0, 0 with the host's
    // size, so image coordinates are also section coordinates.
    section->resize(300, 150);
    host.resize(300, 150);
    setLook(&host, dark);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QImage image = host.grab().toImage();
    // bottom() is the last row inside the header, not the first one below it. A header 34 high at
    // y 1 gives 34, so the samples are rows 34 and 36, and row 35 between them is left unchecked.
    const int headerBottom = section->headerWidget()->geometry().bottom();
    INST_VERIFY_COLOR(pixel(image, 250, 5), expected("deck", dark));
    INST_VERIFY_COLOR(pixel(image, 250, headerBottom), expected("deck", dark));
    INST_VERIFY_COLOR(pixel(image, 250, headerBottom + 2), expected("section", dark));
    INST_VERIFY_COLOR(pixel(image, 250, 140), expected("section", dark));
    INST_VERIFY_COLOR(pixel(image, 0, 75), expected("bezel", dark));
    INST_VERIFY_COLOR(pixel(image, 299, 75), expected("bezel", dark));

    section->setActive(true);
    const QImage active = host.grab().toImage();
    // The section's active tint is 10 %, weaker than the bezel's 18 %.
    INST_VERIFY_COLOR(pixel(active, 250, 140),
                      over(withAlpha(expected("accent", dark), 0.1), expected("section", dark)));
}

void TestInstFrames::screenPaints()
{
    QFETCH(bool, dark);
    Inst::setDark(dark);
    InstScreen screen;
    screen.resize(120, 60);
    const QImage image = render(&screen, ground(dark));
    INST_VERIFY_COLOR(pixel(image, 60, 30), expected("canvas", dark));
    INST_VERIFY_COLOR(pixel(image, 0, 0), ground(dark));
    // The grid hairline over the half-covered first column.
    const QColor edge = over(withAlpha(expected("canvas", dark), 0.5), ground(dark));
    // The layers are mixed in painting order: half of canvas over the ground first, then the
    // translucent grid line over that result. Swapping them would give another colour.
    INST_VERIFY_COLOR(pixel(image, 0, 30), over(expected("grid", dark), edge));
}

void TestInstFrames::tabs()
{
    InstTabs tabs;
    auto* video = new QLabel(QStringLiteral("video"));
    auto* colour = new QLabel(QStringLiteral("colour"));
    // addTab returns the new tab's index, and the first tab added becomes the current one without
    // a call to setCurrentIndex.
    QCOMPARE(tabs.addTab(video, QStringLiteral("Video")), 0);
    QCOMPARE(tabs.addTab(colour, QStringLiteral("Color")), 1);
    QPushButton* first = tabs.tabButton(0);
    QPushButton* second = tabs.tabButton(1);
    QVERIFY(first && second);
    QCOMPARE(first->text(), QStringLiteral("VIDEO"));
    QCOMPARE(first->property("inst"), QVariant(QStringLiteral("tab")));
    QVERIFY(first->isCheckable());
    QCOMPARE(first->focusPolicy(), Qt::TabFocus);
    QCOMPARE(first->font().pointSizeF(), 10.5);
    QVERIFY(first->isChecked());
    QVERIFY(!second->isChecked());
    QCOMPARE(tabs.currentIndex(), 0);

    tabs.resize(400, 300);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // Selecting works both ways: a click on a button must switch the page, and setCurrentIndex
    // below must move the checked button along with the page.
    QTest::mouseClick(second, Qt::LeftButton);
    QCOMPARE(tabs.currentIndex(), 1);
    QCOMPARE(tabs.stack()->currentWidget(), colour);
    QVERIFY(second->isChecked());
    QVERIFY(!first->isChecked());

    tabs.setCurrentIndex(0);
    QVERIFY(first->isChecked());
    QCOMPARE(tabs.stack()->currentWidget(), video);
    // No button, no page: the stack ignores it and nothing changes.
    tabs.setCurrentIndex(5);
    QCOMPARE(tabs.currentIndex(), 0);
    QVERIFY(first->isChecked());
    // The strip sits at the left, as wide as its buttons.
    QCOMPARE(first->parentWidget()->x(), 0);
    // The tabs are 400 wide, so a strip stretched across them would fail this limit.
    QVERIFY(first->parentWidget()->width() < 300);
}

void TestInstFrames::tabStripPaints()
{
    QFETCH(bool, dark);
    QWidget host;
    auto* tabs = new InstTabs(&host);
    tabs->addTab(new QWidget, QStringLiteral("Cameras"));
    tabs->addTab(new QWidget, QStringLiteral("Video"));
    tabs->resize(400, 200);
    host.resize(400, 200);
    setLook(&host, dark);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QWidget* strip = tabs->tabButton(0)->parentWidget();
    const QImage image = host.grab().toImage();
    // The image is of the whole host, so points inside a button or the strip have to be mapped to
    // host coordinates. The helper takes a point at mid height, x pixels from the widget's left
    // edge.
    auto at = [&](QWidget* w, int x) { return w->mapTo(&host, QPoint(x, w->height() / 2)); };
    const QPoint top = strip->mapTo(&host, QPoint(strip->width() / 2, 0));
    INST_VERIFY_COLOR(pixel(image, top.x(), top.y()), expected("bezel", dark));
    // The checked tab is an accent pill; its neighbour shows the strip's face.
    const QPoint first = at(tabs->tabButton(0), 5);
    // Five pixels in from the left edge samples the button's face beside its text.
    const QPoint second = at(tabs->tabButton(1), 5);
    INST_VERIFY_COLOR(pixel(image, first.x(), first.y()), expected("accent", dark));
    // The unchecked tab paints no face of its own: the strip's 55 % bezel over panel shows
    // through, the same mix as the appearance selector's pill.
    INST_VERIFY_COLOR(pixel(image, second.x(), second.y()),
                      over(withAlpha(expected("bezel", dark), 0.55), expected("panel", dark)));
}

QTEST_MAIN(TestInstFrames)
#include "tst_instframes.moc"
