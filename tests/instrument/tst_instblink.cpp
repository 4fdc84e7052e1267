// The kit's blink: its period, its phase across runs, and a start while it runs.

#include "instrument/instblink.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QtTest>

class TestInstBlink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blinks();
};

void TestInstBlink::blinks()
{
    QObject owner;
    QElapsedTimer clock;
    QList<QPair<qint64, bool>> shown; // when, and which phase
    auto* blink = new InstBlink([&](bool on) { shown.append({clock.elapsed(), on}); }, true, &owner);
    QVERIFY(!blink->isActive());

    clock.start();
    blink->start();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 3000);
    QCOMPARE(shown.at(0).second, false);
    QVERIFY2(shown.at(0).first >= 550, qPrintable(QString::number(shown.at(0).first)));

    // A start while it runs neither restarts the period nor touches the phase.
    QTest::qWait(450);
    blink->start();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 3000);
    QCOMPARE(shown.at(1).second, true);
    const qint64 gap = shown.at(1).first - shown.at(0).first;
    QVERIFY2(gap >= 550 && gap < 1000, qPrintable(QString::number(gap))); // a restart: 1050 or more

    // Stopped, nothing more is shown; the next run goes on from the phase it stopped in, or
    // from the one its owner sets.
    blink->stop();
    QVERIFY(!blink->isActive());
    QVERIFY(blink->isOn());
    blink->setOn(false);
    blink->start();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 3000);
    QCOMPARE(shown.at(2).second, true);
    blink->stop();
    // Positive control: a blink started at the stop does show, twice, meanwhile.
    int control = 0;
    InstBlink running([&control](bool) { ++control; }, true, nullptr);
    running.start();
    QTRY_COMPARE_WITH_TIMEOUT(control, 2, 5000);
    QCOMPARE(shown.size(), 3);
}

QTEST_GUILESS_MAIN(TestInstBlink)
#include "tst_instblink.moc"
