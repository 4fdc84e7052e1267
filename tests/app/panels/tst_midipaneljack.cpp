// End to end through a real MIDI system: a control change learned in the MIDI tab, then sent
// again from an RtMidi JACK output, reaches a stand-in camera as the mapped PUT. The JACK
// server, the system MIDI input, the listener, bridge, mapping, camera manager and panel are
// the real ones.

#include "app/panels/midipanel.h"
#include "tests/support/jackdesk.h"
#include "tests/support/midiroad.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <memory>

class TestMidiPanelJack : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<JackDesk> desk;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        desk = std::make_unique<JackDesk>();
        desk->startOrSkip();
    }

    void cleanupTestCase() { desk.reset(); }

    void learnedControlDrivesTheCamera()
    {
        // The bridge hears the listener first, then the panel.
        MidiRoad road;
        QVERIFY(road.start());
        StandinCamera& cam = road.camera;
        MidiMapping& mapping = road.mapping;
        MidiListener& listener = road.listener;

        MidiPanel panel(&listener, &mapping, &road.bridge, &road.manager);
        panel.show();
        auto* ports = panel.findChild<QComboBox*>(QStringLiteral("portCombo"));
        QStringList listed;
        for (int i = 1; i < ports->count(); ++i)
            listed << ports->itemText(i);
        if (!listed.contains(QLatin1String(JackDesk::PortName)))
            QSKIP(qPrintable("the system MIDI input here is not JACK's; ports: " + listed.join(", ")));

        // The port as a saved configuration names it.
        QSignalSpy opened(&listener, &MidiListener::portOpened);
        QSignalSpy failed(&listener, &MidiListener::portError);
        panel.selectPortByName(QString::fromLatin1(JackDesk::PortName));
        QTRY_COMPARE(opened.count() + failed.count(), 1);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        auto* status = panel.findChild<QLabel*>(QStringLiteral("statusLabel"));
        QCOMPARE(status->text(), QStringLiteral("Connected: Kevra Desk:out"));
        QCOMPARE(panel.currentPortName(), QStringLiteral("Kevra Desk:out"));

        panel.findChild<QPushButton*>(QStringLiteral("addMappingButton"))->click();
        QCOMPARE(mapping.count(), 1);
        auto* table = panel.findChild<QTableWidget*>(QStringLiteral("ccTable"));
        table->cellWidget(0, 0)->findChild<QPushButton*>()->click();
        panel.findChild<QPushButton*>(QStringLiteral("learnButton"))->click();

        QSignalSpy changed(&mapping, &MidiMapping::mappingChanged);
        desk->send("B3 15 40"); // MIDI channel 4, controller 21, half way
        QVERIFY(changed.wait(5000));
        QCOMPARE(mapping.entries().at(0).channel, 3);
        QCOMPARE(mapping.entries().at(0).cc, 21);
        QCOMPARE(status->text(), QStringLiteral("Learned: Ch 4, CC 21"));

        desk->send("B3 15 7F");
        QVERIFY(cam.waitForRequest("PUT", "lens/iris"));
        QCOMPARE(cam.requests("PUT", "lens/iris").last().json(), (QJsonObject{{"normalised", 1}}));
        // The learning message itself was no command: the one PUT is the full-scale one.
        QCOMPARE(cam.count("PUT", "lens/iris"), 1);

        listener.closePort();
        QVERIFY(listener.wait(2000));
        QCOMPARE(failed.count(), 0);
    }
};

QTEST_MAIN(TestMidiPanelJack)
#include "tst_midipaneljack.moc"
