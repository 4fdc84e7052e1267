// Property setters, button faces and the panel-building functions.

#include "instfixture.h"

#include "instrument/inst.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using namespace InstTest;

// The tests call each helper on a small widget and read back its properties, font and layout.
// Repolishing leaves no trace on a widget, so it is seen through m_style, the application style,
// whose polish count is read before and after a call. All tests share that count, so what matters
// is the difference and not the number. Cases with several inputs come from a _data() function,
// which Qt Test runs before the function of the same name.
class TestInstHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void setToneRepolishesOnlyOnChange_data();
    void setToneRepolishesOnlyOnChange();
    void setToneRecoloursShownLabel();
    void nullWidgetsAreIgnored();
    void caption();
    void buttonFaces_data();
    void buttonFaces();
    void setAlarmAlwaysRepolishes();
    void setTablePulse();
    void setSmall();
    void makeScrollContent();
    void styleTable();
    void labels_data();
    void labels();
    void wrapInRow_data();
    void wrapInRow();

private:
    // Belongs to QApplication after setStyle(), so it is not deleted here. The pointer stays good
    // as long as no other application style is set.
    CountingStyle* m_style = nullptr;
};

void TestInstHelpers::initTestCase()
{
    useApplicationFonts();
    // Installed before any test makes a widget, so that their polishing goes through the counter.
    m_style = new CountingStyle;
    QApplication::setStyle(m_style);
}

// The first three rows must not repolish: the tone is compared by its characters, whether it is
// stored as text or as bytes, and a missing property equals an empty tone. The others are real
// changes, including "Warn" to "warn", which differ in case only.
void TestInstHelpers::setToneRepolishesOnlyOnChange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<bool>("repolished");
    QTest::newRow("same tone stored as text") << QVariant(QStringLiteral("sec")) << QByteArray("sec") << false;
    QTest::newRow("same tone stored as bytes") << QVariant(QByteArray("warn")) << QByteArray("warn") << false;
    QTest::newRow("no tone, none asked") << QVariant() << QByteArray("") << false;
    QTest::newRow("other tone") << QVariant(QStringLiteral("sec")) << QByteArray("bad") << true;
    QTest::newRow("first tone") << QVariant() << QByteArray("go") << true;
    QTest::newRow("case matters") << QVariant(QStringLiteral("Warn")) << QByteArray("warn") << true;
}

void TestInstHelpers::setToneRepolishesOnlyOnChange()
{
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, asked);
    QFETCH(bool, repolished);
    QWidget host;
    auto* label = new QLabel(QStringLiteral("status"), &host);
    label->setProperty("tone", stored);
    setLook(&host, true);
    // Gets the first polish out of the way. Otherwise it could happen later and be counted as if
    // setTone() had caused it.
    label->ensurePolished();

    const int before = m_style->polishes();
    Inst::setTone(label, asked.constData());
    QCOMPARE(m_style->polishes() > before, repolished);
    // Without a change the stored value must be left as it was. For "Warn" and "warn" the property
    // ends as "warn"; for the unset case both sides are empty.
    QCOMPARE(label->property("tone").toByteArray(), repolished ? asked : stored.toByteArray());
    // A changed tone is stored as bytes. An unchanged one keeps its earlier type, so the type is
    // checked only after a change.
    if (repolished)
        QCOMPARE(label->property("tone").metaType(), QMetaType::fromType<QByteArray>());
}

// Follows a tone through to the text colour of a visible label. The palette is read straight after
// setTone() with no wait, so the new colour must be in place when the call returns.
void TestInstHelpers::setToneRecoloursShownLabel()
{
    QWidget host;
    auto* label = new QLabel(QStringLiteral("REC"), &host);
    (new QHBoxLayout(&host))->addWidget(label);
    setLook(&host, false);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(label->palette().color(QPalette::WindowText).name(), expected("pri", false).name());
    for (const char* tone : {"bad", "go", "info"}) {
        Inst::setTone(label, tone);
        // The tones and the colour tokens have different names: "bad" is drawn in red, "go" in led
        // and "info" in accent.
        const char* token = qstrcmp(tone, "bad") == 0 ? "red" : qstrcmp(tone, "go") == 0 ? "led" : "accent";
        QCOMPARE(label->palette().color(QPalette::WindowText).name(), expected(token, false).name());
    }
}

// There is nothing to compare: the test passes if every call returns without a crash.
void TestInstHelpers::nullWidgetsAreIgnored()
{
    Inst::setTone(nullptr, "bad");
    Inst::style(nullptr, Inst::Go);
    Inst::setAlarm(nullptr, true);
    Inst::setTablePulse(nullptr, "bright");
    Inst::setSmall(nullptr);
}

void TestInstHelpers::caption()
{
    QWidget parent;
    QLabel* label = Inst::caption(QStringLiteral("Port"), &parent);
    QCOMPARE(label->parentWidget(), &parent);
    QCOMPARE(label->text(), QStringLiteral("Port")); // callers pass capitals themselves
    // Compared as a QVariant holding text, so the type counts too: caption() stores a QString,
    // where setTone() stores bytes.
    QCOMPARE(label->property("tone"), QVariant(QStringLiteral("muted")));
    QCOMPARE(label->font().family(), QStringLiteral("IBM Plex Mono"));
    QCOMPARE(label->font().pointSizeF(), 10.5);
    QCOMPARE(label->font().weight(), QFont::DemiBold);
    QCOMPARE(label->font().letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps letter spacing in steps of 1/64, so 1.2 cannot be held exactly. 76/64 is 1.1875,
    // which is 0.0125 off and within the tolerance of about 0.0156.
    QVERIFY(qAbs(label->font().letterSpacing() - 1.2) <= 1.0 / 64);
}

// An invalid QVariant means that the face sets no "inst" property, as for plain. An invalid QSize
// means that the button keeps its free size; help is the one face with a fixed square.
void TestInstHelpers::buttonFaces_data()
{
    QTest::addColumn<int>("face");
    QTest::addColumn<QVariant>("inst");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<QSize>("fixedSize");
    const QString sans = QStringLiteral("IBM Plex Sans");
    const QString mono = QStringLiteral("IBM Plex Mono");
    QTest::newRow("plain") << int(Inst::Plain) << QVariant() << sans << 12.0 << 500 << 0.0 << false << QSize();
    QTest::newRow("go") << int(Inst::Go) << QVariant(QStringLiteral("go")) << mono << 13.5 << 600 << 0.0 << false
                        << QSize();
    QTest::newRow("primary") << int(Inst::Primary) << QVariant(QStringLiteral("primary")) << mono << 13.5 << 600 << 0.0
                             << false << QSize();
    QTest::newRow("seg") << int(Inst::Seg) << QVariant(QStringLiteral("seg")) << mono << 11.5 << 600 << 0.6 << true
                         << QSize();
    QTest::newRow("help") << int(Inst::Help) << QVariant(QStringLiteral("help")) << sans << 11.0 << 600 << 0.0 << false
                          << QSize(20, 20);
    QTest::newRow("alarm") << int(Inst::Alarm) << QVariant(QStringLiteral("alarm")) << mono << 13.5 << 600 << 0.0
                           << false << QSize();
}

void TestInstHelpers::buttonFaces()
{
    QFETCH(int, face);
    QFETCH(QVariant, inst);
    QFETCH(QString, family);
    QFETCH(double, size);
    QFETCH(int, weight);
    QFETCH(double, spacing);
    QFETCH(bool, checkable);
    QFETCH(QSize, fixedSize);
    // The long caption would ask for far more than 20 px, so the help row proves that its size is
    // forced and does not follow the text.
    QPushButton button(QStringLiteral("A rather long caption for a help button"));
    Inst::style(&button, static_cast<Inst::Button>(face));
    QCOMPARE(button.property("inst"), inst);
    QCOMPARE(button.font().family(), family);
    QCOMPARE(button.font().pointSizeF(), size);
    QCOMPARE(int(button.font().weight()), weight);
    QVERIFY(qAbs(button.font().letterSpacing() - spacing) <= 1.0 / 64);
    QCOMPARE(button.isCheckable(), checkable);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(button.focusPolicy(), Qt::TabFocus);
    // QSize() is (-1, -1) and not valid, so this block runs for the help row alone. Equal minimum
    // and maximum sizes are what make a widget fixed.
    if (fixedSize.isValid()) {
        QCOMPARE(button.minimumSize(), fixedSize);
        QCOMPARE(button.maximumSize(), fixedSize);
    }
    if (family.contains(QLatin1String("Mono")))
        QCOMPARE(button.font().styleHint(), QFont::Monospace);
}

// Unlike setTone(), setAlarm() must repolish on every call. The sequence includes a first "off" on
// a button that has no state and a repeated "on", neither of which changes anything.
void TestInstHelpers::setAlarmAlwaysRepolishes()
{
    QPushButton button(QStringLiteral("Learn"));
    button.ensurePolished();
    for (bool on : {false, true, true, false}) {
        const int before = m_style->polishes();
        Inst::setAlarm(&button, on);
        QVERIFY(m_style->polishes() > before);
        // Switching the alarm off must remove the property, not store an empty value in it.
        QCOMPARE(button.property("instState").isValid(), on);
        if (on)
            QCOMPARE(button.property("instState").toByteArray(), QByteArray("alarm"));
    }
}

void TestInstHelpers::setTablePulse()
{
    QTableView table;
    table.ensurePolished();
    // The order of the steps matters, since each starts from the pulse left by the one before. The
    // second "bright" repeats the first and must not repolish. The null pointer clears "dim" and
    // does repolish, after which "" finds nothing left to clear.
    const struct {
        const char* pulse;
        bool repolish;
        bool valid;
    } steps[] = {
        {"", false, false},  {"bright", true, true}, {"bright", false, true},
        {"dim", true, true}, {nullptr, true, false}, {"", false, false},
    };
    for (const auto& step : steps) {
        const int before = m_style->polishes();
        Inst::setTablePulse(&table, step.pulse);
        QCOMPARE(m_style->polishes() > before, step.repolish);
        QCOMPARE(table.property("pulse").isValid(), step.valid);
        if (step.valid)
            QCOMPARE(table.property("pulse").toByteArray(), QByteArray(step.pulse));
    }
}

// Small is a second property beside the face, so "inst" must still read primary. The font goes
// from the 13.5 pt of the face to 11.5 pt, and the spacing from 0 to 0.6.
void TestInstHelpers::setSmall()
{
    QPushButton button(QStringLiteral("Auto Focus"));
    Inst::style(&button, Inst::Primary);
    Inst::setSmall(&button);
    QCOMPARE(button.property("instSize"), QVariant(QStringLiteral("small")));
    QCOMPARE(button.property("inst"), QVariant(QStringLiteral("primary")));
    QCOMPARE(button.font().pointSizeF(), 11.5);
    QCOMPARE(button.font().weight(), QFont::DemiBold);
    QVERIFY(qAbs(button.font().letterSpacing() - 0.6) <= 1.0 / 64);
}

void TestInstHelpers::makeScrollContent()
{
    QWidget panel;
    QVBoxLayout* content = nullptr;
    // The leading :: is needed because this test method has the same name and would hide the
    // global function. The layout comes back through the reference argument, and the scroll area
    // is the return value.
    QScrollArea* area = ::makeScrollContent(&panel, content);
    QVERIFY(content);
    QVERIFY(area->widgetResizable());
    QCOMPARE(area->frameShape(), QFrame::NoFrame);
    QCOMPARE(area->widget()->objectName(), QStringLiteral("instContent"));
    QCOMPARE(content->parentWidget(), area->widget());
    QCOMPARE(content->contentsMargins(), QMargins());
    QCOMPARE(content->spacing(), 10);
    auto* outer = qobject_cast<QVBoxLayout*>(panel.layout());
    QVERIFY(outer);
    QCOMPARE(outer->contentsMargins(), QMargins());
    QCOMPARE(outer->indexOf(area), 0);

    // Sections the panel adds sit 10 px apart, flush with the content's edges.
    auto* first = new QWidget;
    first->setFixedHeight(40);
    auto* second = new QWidget;
    second->setFixedHeight(40);
    content->addWidget(first);
    content->addWidget(second);
    // Takes the height that is left: 400 less 40 + 10 + 40 is 310 px. The two fixed sections then
    // stay at the top with just the spacing between them.
    content->addStretch();
    panel.resize(300, 400);
    panel.show();
    // Geometry is read only after the window is up, when the layouts have placed the widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(first->geometry().top(), 0);
    QCOMPARE(first->geometry().left(), 0);
    // QRect::bottom() is the last row inside the widget, not the one after it. The first section
    // covers 0 to 39 and the second starts at 50, so 50 - 39 - 1 gives the gap of 10.
    QCOMPARE(second->geometry().top() - first->geometry().bottom() - 1, 10);

    // The pointer-to-pointer form fills in the same way.
    QWidget other;
    QVBoxLayout* viaPointer = nullptr;
    ::makeScrollContent(&other, &viaPointer);
    QVERIFY(viaPointer);
    QCOMPARE(viaPointer->spacing(), 10);
}

// The table has no model, so the helper must work before one is set.
void TestInstHelpers::styleTable()
{
    QTableView table;
    ::styleTable(&table);
    QCOMPARE(table.font().family(), QStringLiteral("IBM Plex Mono"));
    QCOMPARE(table.font().pointSizeF(), 12.5);
    QCOMPARE(table.font().weight(), QFont::Medium);
    const QHeaderView* header = table.horizontalHeader();
    QCOMPARE(header->font().pointSizeF(), 10.5);
    QCOMPARE(header->font().weight(), QFont::DemiBold);
    QVERIFY(qAbs(header->font().letterSpacing() - 1.2) <= 1.0 / 64);
    QCOMPARE(header->defaultAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QVERIFY(!header->highlightSections());
    QVERIFY(!header->sectionsClickable());
    // isHidden() is used because the table is never shown here: isVisible() would be false for a
    // header that nobody hid.
    QVERIFY(table.verticalHeader()->isHidden());
    // The hidden vertical header still decides the row height, so its section size matters.
    QCOMPARE(table.verticalHeader()->defaultSectionSize(), 28);
    QVERIFY(!table.showGrid());
    QCOMPARE(table.frameShape(), QFrame::NoFrame);
}

// The kind is a number that labels() turns into a call, because the helpers take different
// arguments. A note without a tone still carries the property, holding an empty string, so the row
// expects QVariant(QString()) and not an invalid QVariant.
void TestInstHelpers::labels_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QVariant>("tone");
    QTest::addColumn<bool>("wraps");
    const QString sans = QStringLiteral("IBM Plex Sans");
    const QString mono = QStringLiteral("IBM Plex Mono");
    QTest::newRow("note muted") << 0 << sans << 11.5 << 400 << QVariant(QStringLiteral("muted")) << true;
    QTest::newRow("note warn") << 1 << sans << 11.5 << 400 << QVariant(QStringLiteral("warn")) << true;
    QTest::newRow("note without tone") << 2 << sans << 11.5 << 400 << QVariant(QString()) << true;
    QTest::newRow("field label") << 3 << sans << 12.5 << 500 << QVariant(QStringLiteral("sec")) << false;
    QTest::newRow("scale label") << 4 << mono << 11.5 << 500 << QVariant(QStringLiteral("sec")) << false;
}

void TestInstHelpers::labels()
{
    QFETCH(int, kind);
    QFETCH(QString, family);
    QFETCH(double, size);
    QFETCH(int, weight);
    QFETCH(QVariant, tone);
    QFETCH(bool, wraps);
    const QString text = QStringLiteral("Near");
    QLabel* label = nullptr;
    switch (kind) {
    case 0: label = makeNote(text, "muted"); break;
    case 1: label = makeNote(text, "warn"); break;
    case 2: label = makeNote(text, nullptr); break;
    case 3: label = makeFieldLabel(text); break;
    // Kind 4 ends up here. A new kind needs its own case above, or it would be tested as a scale
    // label.
    default: label = makeScaleLabel(text); break;
    }
    // The label has no parent, so this pointer frees it, even when a failed check leaves the
    // function early.
    QScopedPointer<QLabel> owner(label);
    QVERIFY(!label->parentWidget());
    QCOMPARE(label->text(), text);
    QCOMPARE(label->font().family(), family);
    QCOMPARE(label->font().pointSizeF(), size);
    QCOMPARE(int(label->font().weight()), weight);
    QCOMPARE(label->property("tone"), tone);
    QCOMPARE(label->wordWrap(), wraps);
}

// The second column is the number of layout items: the widget alone, or the widget and a stretch
// when it is aligned left. Alignments travel as int and are cast back in the test.
void TestInstHelpers::wrapInRow_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("items");
    QTest::newRow("left adds a stretch") << int(Qt::AlignLeft | Qt::AlignVCenter) << 2;
    QTest::newRow("centred") << int(Qt::AlignCenter) << 1;
    QTest::newRow("right") << int(Qt::AlignRight) << 1;
}

void TestInstHelpers::wrapInRow()
{
    QFETCH(int, alignment);
    QFETCH(int, items);
    auto* inner = new QPushButton(QStringLiteral("▶"));
    // The row has no parent and is freed here. The button goes with it, because a layout makes its
    // widgets children of the widget it sits on.
    QScopedPointer<QWidget> row(::wrapInRow(inner, Qt::Alignment(alignment)));
    QVERIFY(!row->parentWidget());
    auto* layout = qobject_cast<QHBoxLayout*>(row->layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins());
    QCOMPARE(layout->count(), items);
    QCOMPARE(layout->itemAt(0)->widget(), inner);
    // The alignment must be set on the item itself, and the button's stretch must be 0, so that
    // spare width goes around the button and does not widen it.
    QCOMPARE(int(layout->itemAt(0)->alignment()), alignment);
    QCOMPARE(layout->stretch(0), 0);
    // spacerItem() is null for an item that holds a widget, so this proves that the second item is
    // the stretch.
    if (items == 2)
        QVERIFY(layout->itemAt(1)->spacerItem());
}

QTEST_MAIN(TestInstHelpers)
#include "tst_insthelpers.moc"
