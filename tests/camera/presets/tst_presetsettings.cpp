/*
 * Checks the settings table of PresetSettings and the reading and changing of those settings
 * inside a camera preset's bytes. The first tests take the lookups alone: path to id, word to
 * value, value to name. The later ones build presets from SampleSettings with samplePreset(), run
 * readAll() or apply() on them and compare with the same sample, so the fixture serves as the
 * reference encoding. readAll() files a problem per id next to the values, while apply() returns
 * one text, empty on success. Each test builds its own data, so their order does not matter.
 */
#include "camera/presets/presetsettings.h"
#include "presetfixture.h"

#include <QtTest>

using namespace Wire;
using Id = PresetSettings::Id;
using Change = PresetSettings::Change;

// addColumn() and QFETCH carry the change lists through Qt's meta-type system, so the type is
// declared to it, outside any namespace as the macro requires.
Q_DECLARE_METATYPE(QList<PresetSettings::Change>)

namespace {

// Every id 0-10 must be in exactly one of the two tables.
bool coversEveryId(const PresetSettings::Values& v)
{
    for (Id id : PresetSettings::all()) {
        // Equal answers mean the id is in both tables or in neither, and either one breaks the
        // rule.
        if (v.values.contains(id) == v.problems.contains(id))
            return false;
    }
    // The loop looks at known ids only; the total also rejects a stray key such as NoSetting,
    // which would make it 12.
    return v.values.size() + v.problems.size() == 11;
}

} // namespace

// Qt Test pairs slots by name: one ending in _data fills the rows, and the slot without that
// ending runs once per row. Renaming one of a pair means renaming the other.
class TestPresetSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableRows();
    void fromPath_data();
    void fromPath();
    void parseWord_data();
    void parseWord();
    void choiceName_data();
    void choiceName();
    void readAllOfACameraPreset();
    void readAllProblems_data();
    void readAllProblems();
    void applyEveryChoice_data();
    void applyEveryChoice();
    void applyFailures_data();
    void applyFailures();
    void applySeveralChanges();
    void valuesTravelAsVariant();
};

void TestPresetSettings::tableRows()
{
    const QList<Id> ids = PresetSettings::all();
    QCOMPARE(ids.size(), 11);
    // An id doubles as its position: all() must list 0 to 10 in order, and info() must return the
    // row that carries the id asked for.
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(int(ids.at(i)), i);
        QCOMPARE(PresetSettings::info(ids.at(i)).id, ids.at(i));
        QVERIFY(!PresetSettings::info(ids.at(i)).choices.isEmpty());
    }
    // NoSetting has a row of its own without choices, so info() can be given a failed fromPath()
    // result without a check first.
    QCOMPARE(PresetSettings::info(PresetSettings::NoSetting).id, PresetSettings::NoSetting);
    QVERIFY(PresetSettings::info(PresetSettings::NoSetting).choices.isEmpty());
    QCOMPARE(PresetSettings::info(PresetSettings::FlickerFree).name, QStringLiteral("flicker-free mains frequency"));
}

void TestPresetSettings::fromPath_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("id");

    // The whole path must match, apart from case: SDI/Format is found, but sdi/format/ with its
    // extra slash gives NoSetting, as does an empty path.
    QTest::newRow("exact") << "tally/brightness" << int(PresetSettings::TallyBrightness);
    QTest::newRow("case is ignored") << "SDI/Format" << int(PresetSettings::SdiFormat);
    QTest::newRow("HDMI display") << "monitor/hdmi/display" << int(PresetSettings::HdmiStatusDisplay);
    QTest::newRow("trailing slash") << "sdi/format/" << int(PresetSettings::NoSetting);
    QTest::newRow("empty") << "" << int(PresetSettings::NoSetting);
}

void TestPresetSettings::fromPath()
{
    QFETCH(QString, word);
    QFETCH(int, id);
    QCOMPARE(int(PresetSettings::fromPath(word)), id);
}

void TestPresetSettings::parseWord_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("value");

    // A word that is not understood gives -1. 0 cannot serve for that, since it is a real value,
    // such as 4K or 50 Hz.
    QTest::newRow("4K") << int(PresetSettings::SdiFormat) << "4K" << 0;
    QTest::newRow("2160 alone") << int(PresetSettings::SdiFormat) << "2160" << -1;
    // Case, outer spaces and hyphen against space make no difference: Level-B, a padded level b
    // and a plain B all give 1.
    QTest::newRow("Level-B") << int(PresetSettings::Sdi3gLevel) << "Level-B" << 1;
    QTest::newRow("level b padded") << int(PresetSettings::Sdi3gLevel) << "  level b " << 1;
    QTest::newRow("B") << int(PresetSettings::Sdi3gLevel) << "B" << 1;
    QTest::newRow("Cine") << int(PresetSettings::HdmiStatusDisplay) << "Cine" << 3;
    QTest::newRow("director") << int(PresetSettings::SdiStatusDisplay) << "director" << 4;
    QTest::newRow("medium") << int(PresetSettings::TallyBrightness) << "medium" << 1;
    QTest::newRow("MED") << int(PresetSettings::TallyBrightness) << "MED" << 1;
    QTest::newRow("0 for the tally light") << int(PresetSettings::TallyLight) << "0" << 0;
    QTest::newRow("true for status text") << int(PresetSettings::SdiStatusText) << "True" << 1;
    QTest::newRow("50 Hz") << int(PresetSettings::FlickerFree) << "50 Hz" << 0;
    QTest::newRow("Extended Video") << int(PresetSettings::DynamicRange) << "Extended Video" << 2;
    // Words are looked up within one setting, so high gives -1 for the tally light instead of a
    // value borrowed from another row.
    QTest::newRow("a word of another setting") << int(PresetSettings::TallyLight) << "high" << -1;
    QTest::newRow("no setting") << int(PresetSettings::NoSetting) << "on" << -1;
}

void TestPresetSettings::parseWord()
{
    QFETCH(int, id);
    QFETCH(QString, word);
    QFETCH(int, value);
    QCOMPARE(PresetSettings::parseWord(Id(id), word), value);
}

void TestPresetSettings::choiceName_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");

    // U+2014, an em dash, is the answer for a value without a choice: 0 for the HDMI display, -1
    // for the tally light, or 0 asked of NoSetting.
    const QString none(QChar(0x2014));
    QTest::newRow("display 0 is no choice") << int(PresetSettings::HdmiStatusDisplay) << 0 << none;
    QTest::newRow("display 4") << int(PresetSettings::HdmiStatusDisplay) << 4 << "Director";
    QTest::newRow("SDI format 1") << int(PresetSettings::SdiFormat) << 1 << "1080p";
    QTest::newRow("dynamic range 2") << int(PresetSettings::DynamicRange) << 2 << "Extended Video";
    QTest::newRow("negative") << int(PresetSettings::TallyLight) << -1 << none;
    QTest::newRow("no setting") << int(PresetSettings::NoSetting) << 0 << none;
}

void TestPresetSettings::choiceName()
{
    QFETCH(int, id);
    QFETCH(int, value);
    QFETCH(QString, name);
    QCOMPARE(PresetSettings::choiceName(Id(id), value), name);
}

void TestPresetSettings::readAllOfACameraPreset()
{
    SampleSettings sample;
    sample.sdiFormat = 2;
    sample.level = 1;
    sample.tally = 0;
    sample.brightness = 1;
    sample.reference = 1;
    sample.dynamicRange = 2;
    sample.flicker = 1;
    // The two status texts differ (0 and 1), and so do the two status displays (4 and 3), so
    // reading the HDMI field in place of the SDI one shows up.
    sample.hdmiText = 0;
    sample.sdiText = 1;
    sample.hdmiDisplay = 4;
    sample.sdiDisplay = 3;
    const PresetSettings::Values v = PresetSettings::readAll(samplePreset(sample));
    // Checked before the values, so a failed read prints the problem texts, one per line, instead
    // of just a wrong number.
    QVERIFY2(v.problems.isEmpty(), qPrintable(QStringList(v.problems.values()).join(QLatin1Char('\n'))));
    // The fallback -99 is no setting's value, so an id absent from the table cannot pass as 0.
    for (Id id : PresetSettings::all())
        QCOMPARE(v.values.value(id, -99), sample.value(id));
}

void TestPresetSettings::readAllProblems_data()
{
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("problemCount");

    SampleSettings odd;
    odd.brightness = 7;
    // The section is found by its exact bytes, so this row relies on the default sample storing
    // field 7 as 0. If that default changes, the search below has to change with it.
    QByteArray noImageSens = samplePreset();
    const QByteArray imageSens = section(QStringLiteral("imageSens"), num(7, 0));
    noImageSens.remove(noImageSens.indexOf(imageSens), imageSens.size());
    // Both sections carry the tally light in field 4 inside field 10, here as 1 and 0. A preset
    // made of these two alone lacks the other ten settings, so its row counts 11 problems.
    const QByteArray hmi = section(QStringLiteral("hmi"), bytes(10, num(4, 1)));
    const QByteArray ui = section(QStringLiteral("ui"), bytes(10, num(4, 0)));
    // This is 4294967297. Cut to a 32-bit int it would become 1, a valid reference source, so the
    // value has to be judged at its full width.
    const QByteArray huge = section(QStringLiteral("metering"), num(10, (quint64(1) << 32) + 1));

    QTest::newRow("empty") << QByteArray() << int(PresetSettings::SdiStatusDisplay)
                           << "the camera's settings came back empty" << 11;
    // A preset must parse to its very end. One lost byte, or one bad key behind a complete preset,
    // puts the same problem on all 11 ids, even those whose own bytes are intact.
    QTest::newRow("truncated") << samplePreset().chopped(1) << int(PresetSettings::TallyLight)
                               << "the camera's settings do not read as a preset" << 11;
    // 0x0e is field 1 with wire type 6 (1 * 8 + 6), a type the wire format does not define.
    QTest::newRow("wire type 6 at the end") << samplePreset() + raw({0x0e}) << int(PresetSettings::SdiFormat)
                                            << "the camera's settings do not read as a preset" << 11;
    // One unknown value costs one setting: brightness 7 becomes a problem and the other ten are
    // still read.
    QTest::newRow("unknown brightness") << samplePreset(odd) << int(PresetSettings::TallyBrightness)
                                        << "the camera's preset holds a tally light brightness of 7, which Kevra "
                                           "Control does not know"
                                        << 1;
    QTest::newRow("no imageSens section") << noImageSens << int(PresetSettings::FlickerFree)
                                          << "this camera's presets do not carry the flicker-free mains frequency" << 1;
    QTest::newRow("copies disagree") << hmi + ui << int(PresetSettings::TallyLight)
                                     << "the camera's preset holds the tally light twice, and the two disagree" << 11;
    QTest::newRow("a value beyond int")
        << huge << int(PresetSettings::ReferenceSource)
        << "the camera's preset holds a reference source of 4294967297, which Kevra Control does not know" << 11;
}

void TestPresetSettings::readAllProblems()
{
    QFETCH(QByteArray, preset);
    QFETCH(int, id);
    QFETCH(QString, problem);
    QFETCH(int, problemCount);

    const PresetSettings::Values v = PresetSettings::readAll(preset);
    // Each row checks the text of one id. The count and coversEveryId() take care of the rest:
    // with 1 problem, the other 10 ids must have values.
    QCOMPARE(v.problems.value(Id(id)), problem);
    QCOMPARE(v.problems.size(), problemCount);
    QVERIFY(coversEveryId(v));
}

void TestPresetSettings::applyEveryChoice_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("value");

    // The rows come from the table itself, so a new choice is tested without an edit here. They
    // include values the sample already holds, where apply() must leave the bytes as they are.
    for (Id id : PresetSettings::all()) {
        const PresetSettings::Info& row = PresetSettings::info(id);
        for (const PresetSettings::Choice& choice : row.choices) {
            QTest::addRow("%s to %s", qPrintable(row.name), qPrintable(choice.name)) << int(id) << choice.value;
        }
    }
}

void TestPresetSettings::applyEveryChoice()
{
    QFETCH(int, id);
    QFETCH(int, value);

    const SampleSettings before;
    const QByteArray original = samplePreset(before);
    QByteArray preset = original;
    QCOMPARE(PresetSettings::apply(preset, {{Id(id), value}}), QString());

    // The result is byte for byte the file the camera would have written with that value.
    SampleSettings after = before;
    after.set(Id(id), value);
    QCOMPARE(preset.toHex(' '), samplePreset(after).toHex(' '));

    // Reading back also guards the neighbours: the changed id must hold the new value and the
    // others what the sample had before.
    const PresetSettings::Values v = PresetSettings::readAll(preset);
    QVERIFY(v.problems.isEmpty());
    for (Id other : PresetSettings::all())
        QCOMPARE(v.values.value(other), other == id ? value : before.value(other));
}

void TestPresetSettings::applyFailures_data()
{
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<QList<Change>>("changes");
    QTest::addColumn<QString>("problem");

    SampleSettings odd;
    odd.brightness = 7;
    SampleSettings wide;
    // Set to 0 so that the section searched for below, field 7 holding 0, is really in the preset.
    wide.flicker = 0;
    QByteArray twoByteFlicker = samplePreset(wide);
    const QByteArray flicker = section(QStringLiteral("imageSens"), num(7, 0));
    // 0x80 0x00 is a 0 spread over two bytes: the first holds seven zero bits and a mark that more
    // follow, the second adds nothing. It means the same number as a single 0x00, yet apply()
    // refuses to change it.
    twoByteFlicker.replace(twoByteFlicker.indexOf(flicker), flicker.size(),
                           section(QStringLiteral("imageSens"), key(7, 0) + raw({0x80, 0x00})));
    const QByteArray disagree = section(QStringLiteral("hmi"), bytes(10, num(4, 1)))
                                + section(QStringLiteral("ui"), bytes(10, num(4, 0)));

    // The first change is fine by itself but must not be applied: the bad second one makes the
    // whole call leave the preset alone.
    QTest::newRow("a valid change, then a value the setting lacks")
        << samplePreset() << QList<Change>{{PresetSettings::TallyLight, 0}, {PresetSettings::TallyBrightness, 5}}
        << "5 is not a value of the tally light brightness";
    QTest::newRow("no setting named") << samplePreset() << QList<Change>{{PresetSettings::NoSetting, 0}}
                                      << "no setting was named";
    // 42 is past the last id, 10, and gets the same answer as NoSetting.
    QTest::newRow("an id beyond the table") << samplePreset() << QList<Change>{{Id(42), 0}} << "no setting was named";
    QTest::newRow("display 0") << samplePreset() << QList<Change>{{PresetSettings::HdmiStatusDisplay, 0}}
                               << "0 is not a value of the status display on HDMI";
    // 0 is a valid brightness. The refusal comes from the 7 already stored, which apply() does not
    // overwrite.
    QTest::newRow("stored value unknown") << samplePreset(odd) << QList<Change>{{PresetSettings::TallyBrightness, 0}}
                                          << "the camera's preset holds a tally light brightness of 7, which Kevra "
                                             "Control does not know";
    QTest::newRow("stored in two bytes") << twoByteFlicker << QList<Change>{{PresetSettings::FlickerFree, 1}}
                                         << "the camera's preset holds the flicker-free mains frequency in a form "
                                            "Kevra Control cannot change";
    QTest::newRow("copies disagree") << disagree << QList<Change>{{PresetSettings::TallyLight, 1}}
                                     << "the camera's preset holds the tally light twice, and the two disagree";
    // The tally light copies disagree in this preset too, but the dynamic range was asked for, so
    // the problem reported is that one's absence.
    QTest::newRow("not carried") << disagree << QList<Change>{{PresetSettings::DynamicRange, 1}}
                                 << "this camera's presets do not carry the dynamic range";
    QTest::newRow("empty file") << QByteArray() << QList<Change>{{PresetSettings::TallyLight, 1}}
                                << "the camera's settings came back empty";
    QTest::newRow("broken file") << samplePreset() + key(1, 3) << QList<Change>{{PresetSettings::TallyLight, 1}}
                                 << "the camera's settings do not read as a preset";
}

void TestPresetSettings::applyFailures()
{
    QFETCH(QByteArray, preset);
    QFETCH(QList<Change>, changes);
    QFETCH(QString, problem);

    // apply() works on preset in place; comparing with this copy shows that a failed call changed
    // nothing.
    const QByteArray original = preset;
    QCOMPARE(PresetSettings::apply(preset, changes), problem);
    QCOMPARE(preset, original);
}

void TestPresetSettings::applySeveralChanges()
{
    QByteArray preset = samplePreset();
    const QByteArray original = preset;
    // An empty list of changes counts as success and leaves the bytes alone.
    QCOMPARE(PresetSettings::apply(preset, {}), QString());
    QCOMPARE(preset, original);

    // One setting may appear several times in a call: the tally light goes to 0, 1 and 0 again and
    // must end at 0, while the SDI display change listed between them is kept.
    QCOMPARE(PresetSettings::apply(preset, {{PresetSettings::TallyLight, 0},
                                            {PresetSettings::SdiStatusDisplay, 3},
                                            {PresetSettings::TallyLight, 1},
                                            {PresetSettings::TallyLight, 0}}),
             QString());
    SampleSettings expected;
    expected.tally = 0;
    expected.sdiDisplay = 3;
    QCOMPARE(preset.toHex(' '), samplePreset(expected).toHex(' '));
}

void TestPresetSettings::valuesTravelAsVariant()
{
    PresetSettings::Values v;
    v.values.insert(PresetSettings::TallyLight, 1);
    v.problems.insert(PresetSettings::FlickerFree, QStringLiteral("missing"));
    // fromValue() and value() need a type known to Qt's meta-type system, and the round trip must
    // keep both tables.
    const QVariant carried = QVariant::fromValue(v);
    PresetSettings::Values copy = carried.value<PresetSettings::Values>();
    // Changing the copy must not reach v, which still has to hold 1 below.
    copy.values.insert(PresetSettings::TallyLight, 0);
    QCOMPARE(copy.problems.value(PresetSettings::FlickerFree), QStringLiteral("missing"));
    QCOMPARE(v.values.value(PresetSettings::TallyLight), 1);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPresetSettings)
#include "tst_presetsettings.moc"
