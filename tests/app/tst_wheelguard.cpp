/*
 * Checks that a wheel notch over a combo box, spin box, slider or dial scrolls the view around it
 * and leaves the control's value alone while a WheelGuard filters the application's events. The
 * tests build real widgets, wait until the window is exposed, send a synthetic notch through
 * turnWheel() and then compare values and scroll positions. The guard sits in a member that init()
 * fills and cleanup() clears, so each data row starts with a fresh filter.
 */
#include "app/wheelguard.h"

#include <QApplication>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <functional>
#include <memory>

namespace {

// A wheel notch as the window system delivers it (spontaneous), so that QApplication
// propagates an unaccepted wheel to the parents as it does for a real mouse.
void turnWheel(QWidget* target, int angle = -120)
{
    const QPointF local(4, 4);
    // The angle counts eighths of a degree, so -120 is one 15-degree notch towards the user, which
    // raises a vertical scroll bar's value.
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify() keeps the spontaneous flag that sendEvent() would clear.
    qApp->notify(target, &event);
}

// value() reads the widget through a captured raw pointer, so it may be called only while the
// widget is alive.
struct Control {
    QWidget* widget;
    std::function<double()> value;
};

// The starting value lies between the ends of the range, so a notch in either direction has room
// to change it. The widget has no parent yet, so the caller must give it an owner. An unlisted
// kind falls through to the slider.
Control makeControl(const QString& kind)
{
    if (kind == QLatin1String("combo")) {
        auto* combo = new QComboBox;
        for (int i = 0; i < 10; ++i)
            combo->addItem(QString::number(i));
        combo->setCurrentIndex(5);
        return {combo, [combo] { return double(combo->currentIndex()); }};
    }
    if (kind == QLatin1String("editable combo")) {
        auto* combo = new QComboBox;
        combo->setEditable(true);
        combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        combo->setCurrentIndex(1);
        return {combo, [combo] { return double(combo->currentIndex()); }};
    }
    if (kind == QLatin1String("spin")) {
        auto* spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        return {spin, [spin] { return double(spin->value()); }};
    }
    if (kind == QLatin1String("double spin")) {
        auto* spin = new QDoubleSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        return {spin, [spin] { return spin->value(); }};
    }
    if (kind == QLatin1String("dial")) {
        auto* dial = new QDial;
        dial->setRange(0, 100);
        dial->setValue(50);
        return {dial, [dial] { return double(dial->value()); }};
    }
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    return {slider, [slider] { return double(slider->value()); }};
}

// The widget the wheel lands on: the line edit inside an editable combo box or a spin box.
QWidget* wheelTarget(QWidget* control)
{
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        return combo->lineEdit();
    // The line edit of a spin box has no public accessor, so it is looked up as a child object.
    if (auto* edit = control->findChild<QLineEdit*>())
        return edit;
    return control;
}

} // namespace

class TestWheelGuard : public QObject
{
    Q_OBJECT

private:
    WheelGuard* guard = nullptr;

private Q_SLOTS:
    void init();
    void cleanup();
    void scrollAreaScrollsOverValueControls_data();
    void scrollAreaScrollsOverValueControls();
    void tableScrollsOverItsCellControls();
    void scrollBarsStillTakeTheWheel();
    void controlWithoutParentKeepsItsValue();
};

void TestWheelGuard::init()
{
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}

void TestWheelGuard::cleanup()
{
    // Qt drops a destroyed event filter by itself, so this also uninstalls the guard, and it does
    // no harm when the test has already removed it.
    delete guard;
    guard = nullptr;
}

void TestWheelGuard::scrollAreaScrollsOverValueControls_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"combo", "editable combo", "spin", "double spin", "slider", "dial"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestWheelGuard::scrollAreaScrollsOverValueControls()
{
    QFETCH(QString, kind);
    QScrollArea area;
    area.resize(300, 200);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    const Control control = makeControl(kind);
    layout->addWidget(control.widget);
    layout->addSpacing(2000);
    // The area sizes the widget from its size hint here, so the layout must be filled first. The
    // 2000 pixels of spacing then exceed the 200 pixel view and give the scroll bar a range.
    area.setWidget(content);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    const double before = control.value();
    QCOMPARE(area.verticalScrollBar()->value(), 0);
    turnWheel(wheelTarget(control.widget));
    QCOMPARE(control.value(), before);
    QVERIFY(area.verticalScrollBar()->value() > 0);

    // The same notch without the guard moves the control: the wheel really reached it.
    qApp->removeEventFilter(guard);
    area.verticalScrollBar()->setValue(0);
    turnWheel(wheelTarget(control.widget));
    QVERIFY(control.value() != before);
}

void TestWheelGuard::tableScrollsOverItsCellControls()
{
    QTableWidget table(200, 2);
    table.resize(300, 300);
    const Control control = makeControl(QStringLiteral("combo"));
    table.setCellWidget(0, 1, control.widget);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    turnWheel(control.widget);
    QCOMPARE(control.value(), 5.0);
    // A table scrolls vertically by item unless told otherwise, so this value counts rows and can
    // be held against wheelScrollLines().
    const int afterCell = table.verticalScrollBar()->value();
    QVERIFY(afterCell > 0);

    // A notch moves the usual few rows, not a page.
    QVERIFY(afterCell <= QApplication::wheelScrollLines());

    turnWheel(table.viewport());
    QVERIFY(table.verticalScrollBar()->value() > afterCell);
}

void TestWheelGuard::scrollBarsStillTakeTheWheel()
{
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.resize(20, 200);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // QScrollBar shares the base class QAbstractSlider with QSlider and QDial, so a guard that
    // matched on the base class would block scroll bars too.
    QVERIFY(!WheelGuard::guards(&bar));
    turnWheel(&bar);
    QVERIFY(bar.value() > 0);
}

void TestWheelGuard::controlWithoutParentKeepsItsValue()
{
    const Control control = makeControl(QStringLiteral("slider"));
    // No layout or parent adopts this slider, so the pointer owns it and must outlive the last
    // control.value().
    std::unique_ptr<QWidget> owner(control.widget);
    control.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(control.widget));
    turnWheel(control.widget);
    QCOMPARE(control.value(), 50.0);
}

QTEST_MAIN(TestWheelGuard)
#include "tst_wheelguard.moc"
