/*
 * Exercises MidiMapping, which holds controller mappings and triggers, by reading it from JSON,
 * editing it, searching it and writing it back. Most tests build their own instance, either
 * through addMapping and addTrigger or from a JSON literal, and then compare its lists, its
 * counts, its change signal or its written JSON. Elements that fromJson cannot use are followed
 * separately: they stay out of the lists and searches but must reappear in toJson at their old
 * place. Tests share no state; files go into a temporary directory made for the one test.
 */
#include "control/midi/midimapping.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Malformed text gives an empty object here, not an error, because QJsonDocument::fromJson then
// returns a null document. A typo in a literal therefore shows up only as a failed comparison
// later on.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds an MSC trigger whose device number is carried in the channel field. The note number,
// argument and camera keep the defaults of MidiTriggerEntry.
MidiTriggerEntry msc(int device, const QString& cue)
{
    MidiTriggerEntry t;
    t.type = MidiTriggerEntry::MscGo;
    t.channel = device;
    t.mscCue = cue;
    t.action = QStringLiteral("preset/recall");
    return t;
}

} // namespace

// QCOMPARE on whole lists relies on this operator. It stands outside the unnamed namespace so that
// the list comparison inside Qt can find it through its argument types. The limits are compared
// exactly, so a round trip may not alter them even slightly. A field added to the entry must be
// added here too, or the round-trip test will not notice its loss.
bool operator==(const MidiMapEntry& a, const MidiMapEntry& b)
{
    return a.channel == b.channel && a.cc == b.cc && a.cameraId == b.cameraId && a.parameter == b.parameter
           && a.min == b.min && a.max == b.max && a.scale == b.scale;
}

bool operator==(const MidiTriggerEntry& a, const MidiTriggerEntry& b)
{
    return a.type == b.type && a.channel == b.channel && a.noteOrPgm == b.noteOrPgm && a.mscCue == b.mscCue
           && a.action == b.action && a.argument == b.argument && a.cameraId == b.cameraId;
}

class TestMidiMapping : public QObject
{
    Q_OBJECT

private:
    // The parent owns the returned object, so callers keep a QObject alive for as long as they use
    // it. Other tests depend on the exact contents: two mappings, then three triggers, with cc 7
    // as the second mapping.
    static MidiMapping* sample(QObject* parent)
    {
        auto* m = new MidiMapping(parent);
        // The two mappings differ in scale, and one has a camera while the other has none, so both
        // written forms of each are covered.
        m->addMapping({3, 74, QStringLiteral("cam-1"), QStringLiteral("video/iso:iso"), 100, 25600, MidiMapEntry::Log});
        m->addMapping({0, 7, QString(), QStringLiteral("colorCorrection/color:hue"), -1, 1, MidiMapEntry::Linear});
        m->addTrigger({MidiTriggerEntry::ProgramChange, 15, 12, QString(), QStringLiteral("preset/recall"),
                       QStringLiteral("Look 2.cset"), QStringLiteral("cam-2")});
        // The spaces around the file name are deliberate: a reader or writer that trimmed the
        // argument would fail the round trip.
        m->addTrigger({MidiTriggerEntry::MscGo, 127, 60, QStringLiteral("1.5"), QStringLiteral("preset/recall"),
                       QStringLiteral(" Wide .cset"), QString()});
        // Channel and note of -1 must come back as -1, not be replaced by the defaults 0 and 60
        // that apply to absent keys.
        m->addTrigger(
            {MidiTriggerEntry::NoteOn, -1, -1, QString(), QStringLiteral("preset/recall"), QString(), QString()});
        return m;
    }

private Q_SLOTS:
    void roundTripThroughJsonAndFile()
    {
        QObject owner;
        MidiMapping* original = sample(&owner);

        MidiMapping copy;
        QSignalSpy changed(&copy, &MidiMapping::mappingChanged);
        copy.fromJson(original->toJson());
        // Both lists are replaced in one call, yet listeners must hear of it once, not once per
        // list or per element.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(copy.entries(), original->entries());
        QCOMPARE(copy.triggers(), original->triggers());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("midi_mappings.json"));
        QVERIFY(original->save(path));
        MidiMapping loaded;
        QVERIFY(loaded.load(path));
        QCOMPARE(loaded.entries(), original->entries());
        QCOMPARE(loaded.triggers(), original->triggers());

        // The subdirectory does not exist, so save has to report failure and not create it.
        QVERIFY(!original->save(dir.filePath(QStringLiteral("missing/midi_mappings.json"))));
    }

    void writtenForm()
    {
        QObject owner;
        const QJsonObject json = sample(&owner)->toJson();
        // Whole objects are compared, so an additional key fails the test just as a missing one
        // does. The same holds for the first trigger below, which has no cue and so must have no
        // mscCue key.
        QCOMPARE(json.value("mappings").toArray().at(0).toObject(),
                 parse(R"({"channel":3,"cc":74,"cameraId":"cam-1","parameter":"video/iso:iso",
                           "min":100,"max":25600,"scale":"log"})"));
        QCOMPARE(json.value("mappings").toArray().at(1).toObject().value("scale").toString(), QStringLiteral("linear"));
        const QJsonArray triggers = json.value("triggers").toArray();
        QCOMPARE(triggers.at(0).toObject(),
                 parse(R"({"type":"program_change","channel":15,"noteOrPgm":12,"action":"preset/recall",
                           "argument":"Look 2.cset","cameraId":"cam-2"})"));
        QCOMPARE(triggers.at(1).toObject().value("type").toString(), QStringLiteral("msc_go"));
        QCOMPARE(triggers.at(1).toObject().value("mscCue").toString(), QStringLiteral("1.5"));
        QCOMPARE(triggers.at(2).toObject().value("type").toString(), QStringLiteral("note_on"));
    }

    // Each row gives one mapping as JSON and the values expected after reading. A key that is
    // absent or of the wrong type takes its default without making the mapping unusable: channel
    // "3" as a string is read as 0, not converted to 3.
    void defaultsForMissingOrMistypedKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("cc");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("scale");

        QTest::newRow("only a parameter")
            << QByteArray(R"({"parameter":"lens/focus:focus"})") << 0 << 0 << 0.0 << 1.0 << int(MidiMapEntry::Linear);
        QTest::newRow("mistyped numbers")
            << QByteArray(R"({"parameter":"lens/focus:focus","channel":"3","cc":true,"min":"1","max":null})") << 0 << 0
            << 0.0 << 1.0 << int(MidiMapEntry::Linear);
        // Scale names are case-sensitive: "LOG" falls back to linear, while the other keys of the
        // same element are still read.
        QTest::newRow("scale in capitals")
            << QByteArray(R"({"parameter":"lens/focus:focus","scale":"LOG","channel":2,"cc":9,"min":5,"max":6})") << 2
            << 9 << 5.0 << 6.0 << int(MidiMapEntry::Linear);
        QTest::newRow("scale log") << QByteArray(R"({"parameter":"lens/focus:focus","scale":"log"})") << 0 << 0 << 0.0
                                   << 1.0 << int(MidiMapEntry::Log);
    }
    void defaultsForMissingOrMistypedKeys()
    {
        QFETCH(QByteArray, json);
        MidiMapping m;
        m.fromJson(QJsonObject{{"mappings", QJsonArray{QJsonDocument::fromJson(json).object()}}});
        // Must precede at(0), which needs a non-empty list; a failed QCOMPARE leaves the test
        // function at once.
        QCOMPARE(m.count(), 1);
        const MidiMapEntry& e = m.entries().at(0);
        QTEST(e.channel, "channel");
        QTEST(e.cc, "cc");
        QTEST(e.min, "min");
        QTEST(e.max, "max");
        // QTEST needs the same type as the column, and the scale column holds an int, hence the
        // cast.
        QTEST(int(e.scale), "scale");
        QVERIFY(e.cameraId.isEmpty());
    }

    void triggerDefaultsAndLegacyNumber_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("noteOrPgm");

        // The number comes from noteOrCc only when noteOrPgm is absent. With both present, 5 wins
        // over 12. With neither, the default is 60.
        QTest::newRow("older key") << QByteArray(R"({"type":"note_on","noteOrCc":12})") << 0 << 12;
        QTest::newRow("current key wins") << QByteArray(R"({"type":"note_on","noteOrPgm":5,"noteOrCc":12})") << 0 << 5;
        QTest::newRow("neither key") << QByteArray(R"({"type":"program_change"})") << 1 << 60;
        // A noteOrPgm of the wrong type still counts as present, so the result is the default 60
        // and not the 12 from the older key.
        QTest::newRow("mistyped current key")
            << QByteArray(R"({"type":"msc_go","noteOrPgm":"5","noteOrCc":12})") << 2 << 60;
    }
    void triggerDefaultsAndLegacyNumber()
    {
        QFETCH(QByteArray, json);
        MidiMapping m;
        m.fromJson(QJsonObject{{"triggers", QJsonArray{QJsonDocument::fromJson(json).object()}}});
        QCOMPARE(m.triggerCount(), 1);
        const MidiTriggerEntry& t = m.triggers().at(0);
        QTEST(int(t.type), "type");
        QTEST(t.noteOrPgm, "noteOrPgm");
        QCOMPARE(t.channel, 0);
        QVERIFY(t.mscCue.isEmpty() && t.action.isEmpty() && t.argument.isEmpty() && t.cameraId.isEmpty());
    }

    // Mixes one usable element into each list with others that fail for different reasons: not an
    // object, no parameter, a parameter of the wrong form or type, an unknown parameter, or a type
    // that is missing, unknown, numeric or in the wrong case. The usable elements spell out each
    // key that toJson writes, since the final comparison is with the input as a whole.
    void unusableElementsAreKeptButNeverUsed()
    {
        const QJsonObject json = parse(R"({
            "mappings": [
                5, "lens/iris:normalised", null, [],
                {},
                {"channel":1,"cc":2,"parameter":"lens/iris"},
                {"channel":1,"cc":3,"parameter":"lens/iris:normalised/../../../system"},
                {"channel":1,"cc":4,"parameter":7},
                {"channel":1,"cc":5,"cameraId":"","parameter":"lens/iris:normalised","min":0,"max":1,
                 "scale":"linear"},
                {"channel":1,"cc":6,"parameter":"video/future:value","curve":"s"}
            ],
            "triggers": [
                7, null,
                {"channel":3},
                {"type":"NOTE_ON","channel":4},
                {"type":"Program_change","channel":5},
                {"type":2,"channel":6},
                {"type":"msc_go","channel":7,"noteOrPgm":60,"mscCue":"3","action":"","argument":"",
                 "cameraId":""},
                {"type":"osc_cue","channel":8,"action":"preset/recall","argument":"A.cset"}
            ]})");
        // Each one is logged once, when it is read.
        const QRegularExpression kept(
            QStringLiteral("^MIDI: (CC mapping|trigger) \\d+ .* - kept in the file, never used$"));
        // Nine of the ten mappings and seven of the eight triggers are unusable, so sixteen
        // warnings are expected. Each ignoreMessage call absorbs one message, and the test fails
        // if one does not arrive.
        for (int i = 0; i < 9 + 7; ++i)
            QTest::ignoreMessage(QtWarningMsg, kept);
        // Covers the opposite case: a seventeenth warning, or one with other wording, fails the
        // test. Together with the loop above, this fixes the number of warnings exactly.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

        MidiMapping m;
        m.fromJson(json);
        QCOMPARE(m.count(), 1);
        QCOMPARE(m.entries().at(0).cc, 5);
        // Channel 1, cc 6 does occur in the input, but on a kept element, so the search must miss
        // it.
        QCOMPARE(m.findMapping(1, 6), nullptr);
        // An empty object read with defaults would answer to channel 0, cc 0; this shows that it
        // was not turned into a mapping.
        QCOMPARE(m.findMapping(0, 0), nullptr);
        QCOMPARE(m.triggerCount(), 1);
        QCOMPARE(m.triggers().at(0).channel, 7);
        QCOMPARE(m.findTrigger(MidiTriggerEntry::NoteOn, 0, 60), nullptr);
        QCOMPARE(m.findTrigger(MidiTriggerEntry::NoteOn, 8, 60), nullptr);
        QCOMPARE(m.keptMappingCount(), 9);
        QCOMPARE(m.keptTriggerCount(), 7);

        // Written back exactly as read, in place; writing again logs nothing.
        QCOMPARE(m.toJson(), json);
        QCOMPARE(m.toJson(), json);
    }

    // Indexes passed to the edit methods count usable entries only, whereas the written array also
    // contains the kept elements. The test follows the cc numbers in that array to show that edits
    // hit the right entry and leave the kept ones, cc 2 and cc 4, in order.
    void keptElementsHoldTheirPlaceThroughEdits()
    {
        const QJsonObject json = parse(R"({
            "mappings": [
                {"channel":0,"cc":1,"parameter":"lens/iris:normalised"},
                {"channel":0,"cc":2,"parameter":"video/future:value"},
                {"channel":0,"cc":3,"parameter":"lens/zoom:normalised"},
                {"channel":0,"cc":4,"parameter":"video/later:value"}
            ],
            "triggers": [
                {"type":"later_kind","channel":1},
                {"type":"note_on","channel":2,"noteOrPgm":60,"action":"preset/recall","argument":"A.cset","cameraId":""}
            ]})");
        // Three warnings are due on reading: two for the mappings with unknown parameters and one
        // for the trigger of unknown type.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept in the file")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept in the file")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept in the file")));
        MidiMapping m;
        m.fromJson(json);
        QCOMPARE(m.count(), 2);

        // Reads the order from toJson and not from entries(), because only the written form shows
        // where the kept elements stand.
        auto ccs = [&] {
            QList<int> list;
            const QJsonArray mappings = m.toJson().value("mappings").toArray();
            for (const QJsonValue& v : mappings)
                list << v.toObject().value("cc").toInt();
            return list;
        };
        QCOMPARE(ccs(), (QList<int>{1, 2, 3, 4}));
        m.addMapping({0, 5, QString(), QStringLiteral("lens/focus:focus"), 0, 1, MidiMapEntry::Linear});
        QCOMPARE(ccs(), (QList<int>{1, 2, 3, 4, 5}));
        m.removeMapping(0); // cc 1
        QCOMPARE(ccs(), (QList<int>{2, 3, 4, 5}));
        // After cc 1 is gone, the usable entries are cc 3 and cc 5, so index 0 now means cc 3
        // although cc 2 comes first in the array.
        m.removeMapping(0); // cc 3
        QCOMPARE(ccs(), (QList<int>{2, 4, 5}));
        // The one usable entry left is cc 5; replacing it must leave its position after the kept
        // elements unchanged.
        m.updateMapping(0, {0, 9, QString(), QStringLiteral("lens/focus:focus"), 0, 1, MidiMapEntry::Linear});
        QCOMPARE(ccs(), (QList<int>{2, 4, 9}));

        // Index 0 is the note_on trigger, the second element in the JSON, so the kept one before
        // it must survive.
        m.removeTrigger(0);
        const QJsonArray triggers = m.toJson().value("triggers").toArray();
        QCOMPARE(triggers.size(), 1);
        QCOMPARE(triggers.at(0).toObject(), json.value("triggers").toArray().at(0).toObject());

        // A new reading replaces what was kept; clearing drops it.
        m.fromJson(parse(R"({"mappings":[],"triggers":[]})"));
        QCOMPARE(m.keptMappingCount(), 0);
        QCOMPARE(m.keptTriggerCount(), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept in the file")));
        m.fromJson(parse(R"({"mappings":[{"parameter":"x:y"}]})"));
        QCOMPARE(m.keptMappingCount(), 1);
        m.clear();
        QCOMPARE(m.toJson(), parse(R"({"mappings":[],"triggers":[]})"));
    }

    // Takes the kept elements through a real file, with a nested unknown key and a fractional
    // number. Parsed objects are compared, so whitespace and key order in the saved file do not
    // matter.
    void keptElementsSurviveSaveAndLoad()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("midi_mappings.json"));
        const QByteArray content = R"({"mappings":[{"channel":2,"cc":9,"parameter":"video/future:value",
                                         "min":0.1,"max":7,"extra":{"deep":[1,2]}}],"triggers":[{"type":"osc"}]})";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept in the file")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept in the file")));
        MidiMapping m;
        QVERIFY(m.load(path));
        QVERIFY(m.save(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object(), QJsonDocument::fromJson(content).object());
    }

    // An empty cue is expressed by the absence of its key, and reading that absence must give an
    // empty cue again.
    void emptyCueIsLeftOut()
    {
        MidiMapping m;
        m.addTrigger(msc(5, QString()));
        const QJsonObject written = m.toJson().value("triggers").toArray().at(0).toObject();
        QVERIFY(!written.contains("mscCue"));
        MidiMapping back;
        back.fromJson(m.toJson());
        QCOMPARE(back.triggers().at(0).mscCue, QString());
    }

    void loadRefusesWhatIsNotAnObject_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("write");
        // Content is empty both here and in the last row; the write flag is what separates a file
        // that does not exist from one of zero length.
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("array") << QByteArray(R"([{"mappings":[]}])") << true;
        QTest::newRow("broken JSON") << QByteArray(R"({"mappings": [)") << true;
        QTest::newRow("empty file") << QByteArray() << true;
    }
    void loadRefusesWhatIsNotAnObject()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, write);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("midi_mappings.json"));
        // The block ends the life of the QFile, which flushes and closes it before load opens the
        // same path.
        if (write) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Starting from a filled object shows that a refused load is all or nothing: the two
        // mappings and three triggers remain and no signal is sent.
        QObject owner;
        MidiMapping* m = sample(&owner);
        QSignalSpy changed(m, &MidiMapping::mappingChanged);
        QVERIFY(!m->load(path));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m->count(), 2);
        QCOMPARE(m->triggerCount(), 3);
    }

    // In contrast to the refused inputs, an object with neither key is valid and means two empty
    // lists. The earlier contents are replaced, with a single signal.
    void loadOfEmptyObjectEmptiesBothLists()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("midi_mappings.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{}");
        f.close();
        QObject owner;
        MidiMapping* m = sample(&owner);
        QSignalSpy changed(m, &MidiMapping::mappingChanged);
        QVERIFY(m->load(path));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m->count(), 0);
        QCOMPARE(m->triggerCount(), 0);
    }

    // Tries -1 and the index just past the end, such as 2 for two mappings and 3 for three
    // triggers, as well as index 0 of an empty list. None may change a list or emit the signal.
    void editsOutOfRangeDoNothing()
    {
        QObject owner;
        MidiMapping* m = sample(&owner);
        QSignalSpy changed(m, &MidiMapping::mappingChanged);
        m->removeMapping(-1);
        m->removeMapping(m->count());
        m->updateMapping(2, MidiMapEntry{});
        m->removeTrigger(3);
        m->updateTrigger(-1, MidiTriggerEntry{});
        MidiMapping empty;
        QSignalSpy emptyChanged(&empty, &MidiMapping::mappingChanged);
        empty.updateTrigger(0, MidiTriggerEntry{});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(emptyChanged.count(), 0);
        QCOMPARE(m->count(), 2);
        QCOMPARE(m->triggerCount(), 3);

        m->removeMapping(0);
        m->updateTrigger(2, msc(1, "9"));
        // Two edits within range give exactly two signals, which also proves that the spy was
        // connected while the earlier count stayed at zero.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m->entries().at(0).cc, 7);
        QCOMPARE(m->triggers().at(2).mscCue, QStringLiteral("9"));
    }

    void findMappingTakesTheFirst()
    {
        MidiMapping m;
        m.addMapping({0, 7, QString(), QStringLiteral("lens/iris:normalised"), 0, 1, MidiMapEntry::Linear});
        m.addMapping({0, 7, QString(), QStringLiteral("lens/zoom:normalised"), 0, 1, MidiMapEntry::Linear});
        m.addMapping({1, 7, QString(), QStringLiteral("lens/focus:focus"), 0, 1, MidiMapEntry::Linear});
        // Addresses are compared, so the result has to be the stored element itself. Entries 0 and
        // 1 share channel 0 and cc 7, and the earlier one wins.
        QCOMPARE(m.findMapping(0, 7), &m.entries().at(0));
        QCOMPARE(m.findMapping(1, 7), &m.entries().at(2));
        QCOMPARE(m.findMapping(2, 7), nullptr);
    }

    void findTrigger()
    {
        MidiMapping m;
        m.addTrigger({MidiTriggerEntry::NoteOn, -1, 60, QString(), QStringLiteral("preset/recall"), "A", QString()});
        m.addTrigger({MidiTriggerEntry::NoteOn, 2, 60, QString(), QStringLiteral("preset/recall"), "B", QString()});
        m.addTrigger(
            {MidiTriggerEntry::ProgramChange, 2, 60, QString(), QStringLiteral("preset/recall"), "C", QString()});
        m.addTrigger({MidiTriggerEntry::NoteOn, 2, 60, QString(), QStringLiteral("preset/recall"), "D", QString()});
        // Triggers 1 and 3 both match and the first is taken. Trigger 0 has the same note, but its
        // channel of -1 does not act as a wildcard.
        QCOMPARE(m.findTrigger(MidiTriggerEntry::NoteOn, 2, 60), &m.triggers().at(1));
        QCOMPARE(m.findTrigger(MidiTriggerEntry::ProgramChange, 2, 60), &m.triggers().at(2));
        // Even a search for channel -1 must not find the trigger stored with -1: such a trigger is
        // unset and matches nothing.
        QCOMPARE(m.findTrigger(MidiTriggerEntry::NoteOn, -1, 60), nullptr);
        QCOMPARE(m.findTrigger(MidiTriggerEntry::NoteOn, 2, 61), nullptr);
        QCOMPARE(m.findTrigger(MidiTriggerEntry::MscGo, 2, 60), nullptr);
    }

    // Device 127 works in both directions: a trigger set to 127 answers a message for device 5,
    // and a message to 127 reaches a trigger for device 6. A trigger with -1 is excluded even from
    // that. Cues must be equal character for character, so "1.0" does not match "1".
    void findTriggerMsc_data()
    {
        QTest::addColumn<int>("triggerDevice");
        QTest::addColumn<QString>("triggerCue");
        QTest::addColumn<int>("messageDevice");
        QTest::addColumn<QString>("messageCue");
        QTest::addColumn<bool>("found");

        QTest::newRow("same device") << 5 << "1" << 5 << "1" << true;
        QTest::newRow("other device") << 6 << "1" << 5 << "1" << false;
        QTest::newRow("trigger for any device") << 127 << "1" << 5 << "1" << true;
        QTest::newRow("all-call reaches any trigger") << 6 << "1" << 127 << "1" << true;
        QTest::newRow("cue compared exactly") << 5 << "1.0" << 5 << "1" << false;
        QTest::newRow("cue not trimmed") << 5 << " 1" << 5 << "1" << false;
        QTest::newRow("cue case") << 5 << "a" << 5 << "A" << false;
        QTest::newRow("unset device, all-call") << -1 << "1" << 127 << "1" << false;
        QTest::newRow("unset device, device 0") << -1 << "1" << 0 << "1" << false;
    }
    void findTriggerMsc()
    {
        QFETCH(int, triggerDevice);
        QFETCH(QString, triggerCue);
        QFETCH(int, messageDevice);
        QFETCH(QString, messageCue);
        QFETCH(bool, found);
        MidiMapping m;
        MidiTriggerEntry note;
        // Gives the leading non-MSC entry a channel derived from the message device, for example
        // 127 & 0x0F = 15, so that it is a near match which the search must pass over.
        note.channel = messageDevice & 0x0F;
        m.addTrigger(note);
        m.addTrigger(msc(triggerDevice, triggerCue));
        m.addTrigger(msc(triggerDevice, triggerCue));
        const MidiTriggerEntry* hit = m.findTriggerMsc(messageDevice, messageCue);
        // Index 1 is the first of two identical MSC triggers, so a hit on index 2 would fail as
        // surely as no hit.
        QCOMPARE(hit, found ? &m.triggers().at(1) : nullptr);
    }
};

// No test needs a window system, so the application object is created without a GUI. The moc
// output is included below because the class with Q_OBJECT is defined in a source file, not a
// header.
QTEST_GUILESS_MAIN(TestMidiMapping)
#include "tst_midimapping.moc"
