// End to end through a real MIDI system: a JACK server with its dummy driver, a desk that is
// an RtMidi JACK output, the listener on the system MIDI input, the bridge and a stand-in camera.

#include "tests/support/jackdesk.h"
#include "tests/support/midiroad.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

class TestMidiJack : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<JackDesk> desk;

    void send(const char* hex) { desk->send(hex); }

private Q_SLOTS:
    void initTestCase()
    {
        // Moves Qt's standard paths to test locations, so a run does not touch the user's own
        // settings.
        QStandardPaths::setTestModeEnabled(true);
        desk = std::make_unique<JackDesk>();
        desk->startOrSkip();
    }

    void cleanupTestCase() { desk.reset(); }

    void deskDrivesTheCamera()
    {
        MidiRoad road;
        QVERIFY(road.start());
        StandinCamera& cam = road.camera;
        MidiMapping& mapping = road.mapping;
        MidiListener& listener = road.listener;
        mapping.addMapping({0, 7, QString(), QStringLiteral("lens/iris:normalised"), 0, 1, MidiMapEntry::Linear});
        // The desk later sends controller value 0 here, which must land exactly on the lower
        // bound, 100, even though the curve is logarithmic.
        mapping.addMapping({2, 16, QString(), QStringLiteral("video/iso:iso"), 100, 25600, MidiMapEntry::Log});
        const auto recall = [&mapping](MidiTriggerEntry::Type type, int channel, int number, const char* cue,
                                       const char* preset) {
            mapping.addTrigger({type, channel, number, QString::fromLatin1(cue), QStringLiteral("preset/recall"),
                                QString::fromLatin1(preset), QString()});
        };
        recall(MidiTriggerEntry::NoteOn, 0, 60, "", "Note.cset");
        recall(MidiTriggerEntry::ProgramChange, 1, 5, "", "Program.cset");
        recall(MidiTriggerEntry::MscGo, 1, 0, "1.5", "Cue.cset");

        QSignalSpy opened(&listener, &MidiListener::portOpened);
        QSignalSpy failed(&listener, &MidiListener::portError);
        QSignalSpy noteOff(&listener, &MidiListener::noteOff);

        const QStringList ports = MidiListener::availablePorts();
        const int index = int(ports.indexOf(QString::fromLatin1(JackDesk::PortName)));
        if (index < 0)
            QSKIP(qPrintable("the system MIDI input here is not JACK's; ports: " + ports.join(", ")));

        listener.openPort(index);
        // Either signal ends the wait, so a refused port shows its own error text in the next
        // check instead of a bare timeout.
        QTRY_COMPARE(opened.count() + failed.count(), 1);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("Kevra Desk:out"));

        send("B0 07 7F");
        QVERIFY(cam.waitForRequest("PUT", "lens/iris"));
        QCOMPARE(cam.requests("PUT", "lens/iris").last().json(), (QJsonObject{{"normalised", 1}}));

        send("B2 10 00");
        QVERIFY(cam.waitForRequest("PUT", "video/iso"));
        // Compares raw bytes rather than parsed JSON, so that 100 must be written as a plain
        // integer.
        QCOMPARE(cam.requests("PUT", "video/iso").last().body, QByteArray(R"({"iso":100})"));

        // Matching on the preset name keeps an earlier recall from satisfying the wait for a later
        // one.
        const auto recalled = [&cam](const char* preset) {
            return cam.waitFor([preset](const StandinCamera::Request& r) {
                return r.method == "PUT" && r.endpoint == QLatin1String("presets/active")
                       && r.json().value("preset").toString() == QLatin1String(preset);
            });
        };
        send("90 3C 64");
        QVERIFY(recalled("Note.cset"));
        // Note on with velocity 0 means note off. It must not recall the preset again, which the
        // final count of 3 confirms.
        send("90 3C 00");
        QTRY_COMPARE(noteOff.count(), 1);
        QCOMPARE(noteOff.at(0), (QVariantList{0, 60}));
        send("C1 05");
        QVERIFY(recalled("Program.cset"));
        // Show control GO for device 1: 31 2E 35 is the cue "1.5", 00 ends it, and 31 names cue
        // list "1".
        send("F0 7F 01 02 01 01 31 2E 35 00 31 F7");
        QVERIFY(recalled("Cue.cset"));
        QCOMPARE(cam.count("PUT", "presets/active"), 3);

        listener.closePort();
        QVERIFY(listener.wait(2000));
        QCOMPARE(failed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMidiJack)
#include "tst_midijack.moc"
