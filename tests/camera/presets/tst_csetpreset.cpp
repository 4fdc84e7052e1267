/*
 * Tests the codec that reads, compares and patches preset files in their wire format. Data
 * functions build files from the Wire helpers, and the matching test functions pass each one to
 * the codec and check the result code, the value or message, and the exact bytes left behind. The
 * checks climb from the plain field walk, through reading and writing a field by path, to
 * comparing whole files and handling the 3G-SDI level. The last two tests feed in damaged files
 * and have protoc decode a patched one.
 */
#include "camera/presets/csetpreset.h"
#include "camera/presets/csetpreset_p.h"
#include "presetfixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

using namespace CsetPreset;
using namespace Wire;

namespace {

// "3/0,202/0" -> the path steps.
QList<Step> pathOf(const QString& text)
{
    // A step is a field number and a zero-based occurrence, so "32/1,8/0" means the first field 8
    // inside the second field 32. Empty text gives no steps, and a part without a slash breaks the
    // precondition of pieces.at(1).
    QList<Step> steps;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(QLatin1Char('/'));
        steps.append({pieces.at(0).toInt(), pieces.at(1).toInt()});
    }
    return steps;
}

FieldSpec specOf(const QStringList& sectionNames, const QString& path)
{
    return {sectionNames, pathOf(path)};
}

// Renders each field as number/wireType[begin,end)=value. The range covers only the payload,
// without the key or the length prefix. Fields reported before a fault stay in the text, so a row
// can check both how far the walk came and that it failed.
QString walkText(const QByteArray& data, qint64 begin, qint64 end, bool* ok)
{
    QStringList fields;
    *ok = forEachField(data, begin, end, [&](const Field& f) {
        fields.append(
            QStringLiteral("%1/%2[%3,%4)=%5").arg(f.number).arg(f.wireType).arg(f.begin).arg(f.end).arg(f.value));
    });
    return fields.join(QLatin1Char(' '));
}

// A message nested `depth` levels deep through field 1, with a varint at the bottom.
QByteArray nested(int depth)
{
    // Starts from the innermost message and wraps it once per round, so each length prefix is
    // computed from a finished payload. Depth 0 is the bare varint.
    QByteArray inner = num(1, 1);
    for (int i = 0; i < depth; ++i)
        inner = bytes(1, inner);
    return inner;
}

// protoc's own schema-less reading of the bytes, one text line per field.
bool decodeRaw(const QString& protoc, const QByteArray& data, QStringList& lines)
{
    QProcess process;
    process.start(protoc, {QStringLiteral("--decode_raw")});
    if (!process.waitForStarted())
        return false;
    process.write(data);
    // protoc reads its input up to the end of the stream. Without closing the channel it would
    // keep waiting until the timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    return true;
}

// The output settings are stored once in each of these sections, so a path looked up here can have
// two sites.
const QStringList outputSections{QStringLiteral("hmi"), QStringLiteral("ui")};
// Sections whose contents sameSettings() is told to leave out of the comparison.
const QStringList ignored{QStringLiteral("lens"), QStringLiteral("exposure")};

} // namespace

class TestCsetPreset : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walk_data();
    void walk();
    void walkReportsFileOffsetsInsideARange();
    void readField_data();
    void readField();
    void setField_data();
    void setField();
    void sameSettings_data();
    void sameSettings();
    void read3gLevel_data();
    void read3gLevel();
    void set3gLevel_data();
    void set3gLevel();
    void levelNames();
    void brokenFilesNeverReadOutOfBounds();
    void patchedFileDecodesIndependently();
};

void TestCsetPreset::walk_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("fields");

    QTest::newRow("empty") << QByteArray() << true << QString();
    QTest::newRow("varint") << num(1, 150) << true << "1/0[1,3)=150";
    // The offsets follow from the sizes: the first field takes bytes 0 and 1, the fixed64 key is
    // byte 2 and its data 3 to 10, the string has its key at 11 and its length at 12, and the
    // fixed32 key is byte 16. The value is 0 for everything but a varint.
    QTest::newRow("every wire type") << num(1, 5) + fixed64(2, 9) + bytes(3, "abc") + fixed32(4, 1) << true
                                     << "1/0[1,2)=5 2/1[3,11)=0 3/2[13,16)=0 4/5[17,21)=0";
    // 64 bits at seven per byte need ten bytes, the longest varint the walk accepts. The
    // eleven-byte row below is one past that limit.
    QTest::newRow("ten-byte varint") << num(1, ~quint64(0)) << true << "1/0[1,11)=18446744073709551615";
    QTest::newRow("two-byte key") << num(300, 1) << true << "300/0[2,3)=1";
    QTest::newRow("empty payload") << bytes(5, QByteArray()) << true << "5/2[2,2)=0";
    // 81 00 also means 1, with a needless second byte. The walk accepts it and reports the
    // two-byte range, which matters when a value is patched in place.
    QTest::newRow("non-minimal varint") << raw({0x08, 0x81, 0x00}) << true << "1/0[1,3)=1";
    QTest::newRow("eleven-byte varint") << raw({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})
                                        << false << QString();
    QTest::newRow("key at the end, no value") << raw({0x08}) << false << QString();
    // The first field is complete and gets reported. The second ends on a byte whose high bit
    // promises another one.
    QTest::newRow("truncated value varint") << num(1, 2) + raw({0x10, 0x96}) << false << "1/0[1,2)=2";
    QTest::newRow("truncated key varint") << raw({0x88}) << false << QString();
    QTest::newRow("length one past the end") << raw({0x0a, 0x04, 'a', 'b', 'c'}) << false << QString();
    // A length of 2^63 turns negative when converted to qint64, so a bounds check done after such
    // a conversion would let it through.
    QTest::newRow("length beyond any file") << key(1, 2) + varint(quint64(1) << 63) + "abc" << false << QString();
    QTest::newRow("length varint missing") << key(1, 2) << false << QString();
    QTest::newRow("fixed64 short") << key(1, 1) + QByteArray(7, 'x') << false << QString();
    QTest::newRow("fixed32 short") << key(1, 5) + QByteArray(3, 'x') << false << QString();
    // Groups are refused rather than skipped, so the intact field 3 behind the group start is not
    // reported.
    QTest::newRow("group start after a field") << num(1, 1) + key(2, 3) + num(3, 1) << false << "1/0[1,2)=1";
    QTest::newRow("group end") << key(2, 4) << false << QString();
    QTest::newRow("wire type 6") << key(2, 6) + "\x01" << false << QString();
    QTest::newRow("wire type 7") << key(2, 7) + "\x01" << false << QString();
    QTest::newRow("field number 0") << raw({0x00, 0x01}) << false << QString();
}

void TestCsetPreset::walk()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(QString, fields);

    // Starts as false so that the second comparison depends on what walkText() stores.
    bool walked = false;
    QCOMPARE(walkText(data, 0, data.size(), &walked), fields);
    QCOMPARE(walked, ok);
}

void TestCsetPreset::walkReportsFileOffsetsInsideARange()
{
    // The nested message fills bytes 4 to 9: field 3 has its key at 4 and its value at 5, and
    // field 5 has its key at 6, its length at 7 and "xy" at 8 and 9. The offsets count from the
    // start of the file, not of the range.
    const QByteArray data = num(1, 1) + bytes(2, num(3, 4) + bytes(5, "xy")) + num(6, 1);
    bool ok = false;
    QCOMPARE(walkText(data, 4, 10, &ok), QStringLiteral("3/0[5,6)=4 5/2[8,10)=0"));
    QVERIFY(ok);
    // A range that stops inside a field is malformed, even though the data goes on.
    QCOMPARE(walkText(data, 4, 9, &ok), QStringLiteral("3/0[5,6)=4"));
    QVERIFY(!ok);
    // Ranges outside the data are refused instead of read.
    walkText(data, 0, data.size() + 1, &ok);
    QVERIFY(!ok);
    walkText(data, -1, 2, &ok);
    QVERIFY(!ok);
}

void TestCsetPreset::readField_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<quint64>("value");

    // Holds format 1 and level 0, so a row that reads 201 and one that reads 202 expect different
    // values.
    const QByteArray output = bytes(3, num(201, 1) + num(202, 0));
    const QByteArray sample = samplePreset();
    const QStringList hmi{QStringLiteral("hmi")};
    const QStringList metering{QStringLiteral("metering")};

    QTest::newRow("empty") << QByteArray() << outputSections << "3/0,202/0" << int(EmptyFile) << quint64(0);
    QTest::newRow("only a non-section field")
        << num(1, 1) << outputSections << "3/0,202/0" << int(NoSection) << quint64(0);
    QTest::newRow("section field without payload")
        << bytes(10, bytes(1, "hmi")) << outputSections << "3/0,202/0" << int(NoSection) << quint64(0);
    QTest::newRow("field 10 as a varint is no section")
        << num(10, 5) << outputSections << "3/0,202/0" << int(NoSection) << quint64(0);
    QTest::newRow("no section of that name")
        << section(QStringLiteral("metering"), output) << outputSections << "3/0,202/0" << int(NoSection) << quint64(0);
    QTest::newRow("section names are case-sensitive")
        << section(QStringLiteral("HMI"), output) << outputSections << "3/0,202/0" << int(NoSection) << quint64(0);
    QTest::newRow("sample SDI format") << sample << outputSections << "3/0,201/0" << int(Ok) << quint64(1);
    QTest::newRow("sample 3G level") << sample << outputSections << "3/0,202/0" << int(Ok) << quint64(0);
    // The wanted field is intact, yet one bad byte at the end of the file spoils the read: the top
    // level must be well-formed all the way through before a value counts.
    QTest::newRow("key byte at the end") << sample + raw({0x08}) << outputSections << "3/0,202/0" << int(NotAPreset)
                                         << quint64(0);
    QTest::newRow("group after the wanted field")
        << sample + key(5, 3) << outputSections << "3/0,202/0" << int(NotAPreset) << quint64(0);
    QTest::newRow("length one more than left")
        << sample + raw({0x2a, 0x02, 0x00}) << outputSections << "3/0,202/0" << int(NotAPreset) << quint64(0);
    // "hmi" alone would give an answer, but the broken "ui" entry makes the whole file unreadable
    // instead of being passed over.
    QTest::newRow("malformed section message")
        << section(QStringLiteral("hmi"), output) + bytes(10, bytes(1, "ui") + raw({0x10})) << outputSections
        << "3/0,202/0" << int(NotAPreset) << quint64(0);
    QTest::newRow("malformed payload on the path") << section(QStringLiteral("hmi"), output + key(9, 7))
                                                   << outputSections << "3/0,202/0" << int(NotAPreset) << quint64(0);
    QTest::newRow("malformed tail deeper on the path")
        << section(QStringLiteral("hmi"), bytes(3, num(202, 1) + raw({0x08}))) << outputSections << "3/0,202/0"
        << int(NotAPreset) << quint64(0);
    // Contrast with the rows above: a payload is checked only if the path leads into it. The lens
    // bytes are malformed but opaque, so the read succeeds.
    QTest::newRow("malformed section payload that is not looked at")
        << section(QStringLiteral("lens"), raw({0xff})) + section(QStringLiteral("hmi"), output) << outputSections
        << "3/0,202/0" << int(Ok) << quint64(0);
    QTest::newRow("wire type 6 inside an opaque payload")
        << section(QStringLiteral("hmi"), output + bytes(7, key(1, 6))) << outputSections << "3/0,202/0" << int(Ok)
        << quint64(0);
    QTest::newRow("hmi alone") << section(QStringLiteral("hmi"), output) << outputSections << "3/0,201/0" << int(Ok)
                               << quint64(1);
    // With 1 in one section and 0 in the other there is no single answer, so neither is picked and
    // the value stays 0.
    QTest::newRow("sites disagree") << section(QStringLiteral("hmi"), bytes(3, num(202, 1)))
                                           + section(QStringLiteral("ui"), bytes(3, num(202, 0)))
                                    << outputSections << "3/0,202/0" << int(SitesDisagree) << quint64(0);
    // Only sections that carry the field count as sites, so one that lacks it neither fails the
    // read nor causes a disagreement.
    QTest::newRow("section without the field next to one with it")
        << section(QStringLiteral("hmi"), bytes(4, num(1, 1))) + section(QStringLiteral("ui"), output) << outputSections
        << "3/0,202/0" << int(Ok) << quint64(0);
    QTest::newRow("inner step is a varint")
        << section(QStringLiteral("hmi"), num(3, 1)) << outputSections << "3/0,202/0" << int(NoField) << quint64(0);
    QTest::newRow("last step is length-delimited") << section(QStringLiteral("hmi"), bytes(3, bytes(202, "x")))
                                                   << outputSections << "3/0,202/0" << int(NoField) << quint64(0);
    // Occurrences are counted by field number, whatever the wire type. Step 202/0 therefore lands
    // on the empty string, and the varint behind it would be 202/1.
    QTest::newRow("a wrongly typed first field is not skipped")
        << section(QStringLiteral("hmi"), bytes(3, bytes(202, "") + num(202, 1))) << outputSections << "3/0,202/0"
        << int(NoField) << quint64(0);
    QTest::newRow("a later field of the number is ignored")
        << section(QStringLiteral("hmi"), bytes(3, num(202, 1) + num(202, 0))) << outputSections << "3/0,202/0"
        << int(Ok) << quint64(1);
    // The sample writes the HDMI entry second with its text flag at 1, while the SDI entry has 0.
    // Entering the wrong one would show in the value.
    QTest::newRow("second field 32 entered") << sample << metering << "32/1,8/0" << int(Ok) << quint64(1);
    QTest::newRow("first field 32 entered") << sample << metering << "32/0,14/0" << int(Ok) << quint64(4);
    QTest::newRow("field 32 present once") << section(QStringLiteral("metering"), bytes(32, num(8, 1))) << metering
                                           << "32/1,8/0" << int(NoField) << quint64(0);
    QTest::newRow("empty path") << sample << outputSections << "" << int(NoField) << quint64(0);
    // A repeated name or payload inside one section follows the protobuf rule for singular fields:
    // the last one counts.
    QTest::newRow("last name wins") << bytes(10, bytes(1, "ui") + bytes(1, "hmi") + bytes(2, bytes(3, num(202, 1))))
                                    << hmi << "3/0,202/0" << int(Ok) << quint64(1);
    QTest::newRow("last payload wins") << bytes(10, bytes(1, "hmi") + bytes(2, bytes(3, num(202, 1)))
                                                        + bytes(2, bytes(3, num(202, 0))))
                                       << hmi << "3/0,202/0" << int(Ok) << quint64(0);
    // The 3000 levels sit in field 7, which the path does not enter, so they remain opaque bytes
    // and their depth has no effect.
    QTest::newRow("nesting far deeper than a preset, off the path")
        << section(QStringLiteral("hmi"), output + bytes(7, nested(3000))) << outputSections << "3/0,202/0" << int(Ok)
        << quint64(0);
    // Here the path enters the first two levels. Its last step meets another nested message where
    // a varint is needed, so the result is NoField.
    QTest::newRow("nesting far deeper than a preset, on the path")
        << section(QStringLiteral("hmi"), bytes(3, nested(3000))) << outputSections << "3/0,1/0" << int(NoField)
        << quint64(0);
    QTest::newRow("huge payload in another section")
        << section(QStringLiteral("lens"), bytes(1, QByteArray(16 << 20, '\0'))) + sample << outputSections
        << "3/0,201/0" << int(Ok) << quint64(1);
}

void TestCsetPreset::readField()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(quint64, value);

    // The qualifier is needed because the test slot of the same name hides the codec's function
    // inside this class. The other tests named after a codec function do the same.
    const ReadResult read = CsetPreset::readField(data, specOf(names, path));
    QCOMPARE(int(read.code), code);
    QCOMPARE(read.value, value);
}

void TestCsetPreset::setField_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");

    const QStringList sens{QStringLiteral("imageSens")};
    // Puts fields before and after the one under test, inside the section and at the top level, so
    // a write that strays shows up in the comparison. The explicit return type gives a real
    // QByteArray even where Qt is configured to make + return a lazy expression over temporaries.
    auto sensWith = [](const QByteArray& field) -> QByteArray {
        return num(1, 2) + section(QStringLiteral("imageSens"), num(9, 1) + field + fixed32(8, 2)) + num(11, 3);
    };

    QTest::newRow("5 to 6") << sensWith(num(7, 5)) << sens << "7/0" << quint64(6) << int(Ok) << sensWith(num(7, 6));
    // Both values take two bytes, ac 02 and ad 02, so the new one fits exactly over the old.
    QTest::newRow("300 to 301") << sensWith(num(7, 300)) << sens << "7/0" << quint64(301) << int(Ok)
                                << sensWith(num(7, 301));
    QTest::newRow("same value") << sensWith(num(7, 5)) << sens << "7/0" << quint64(5) << int(Ok) << sensWith(num(7, 5));
    // 127 fits in one byte and 128 needs two. A longer value would shift what follows and
    // invalidate the enclosing lengths, so the write is refused and the data stays as it was.
    QTest::newRow("127 to 128") << sensWith(num(7, 127)) << sens << "7/0" << quint64(128) << int(LengthChanged)
                                << sensWith(num(7, 127));
    // Shrinking is refused as well. The spare byte is not filled by writing 127 in padded form.
    QTest::newRow("128 to 127") << sensWith(num(7, 128)) << sens << "7/0" << quint64(127) << int(LengthChanged)
                                << sensWith(num(7, 128));
    QTest::newRow("non-minimal 1 to 0") << sensWith(key(7, 0) + raw({0x81, 0x00})) << sens << "7/0" << quint64(0)
                                        << int(LengthChanged) << sensWith(key(7, 0) + raw({0x81, 0x00}));
    // Unlike a read, a write does not need the copies to agree, and afterwards they do.
    QTest::newRow("both copies written although they disagree")
        << section(QStringLiteral("hmi"), bytes(3, num(202, 1))) + section(QStringLiteral("ui"), bytes(3, num(202, 0)))
        << outputSections << "3/0,202/0" << quint64(2) << int(Ok)
        << section(QStringLiteral("hmi"), bytes(3, num(202, 2))) + section(QStringLiteral("ui"), bytes(3, num(202, 2)));
    // 0 fits over the single byte in "hmi" but not over the two bytes in "ui". All sites must pass
    // the length check before any is written, or the copies would end up different.
    QTest::newRow("one copy cannot change, so neither does")
        << section(QStringLiteral("hmi"), bytes(3, num(202, 1)))
               + section(QStringLiteral("ui"), bytes(3, key(202, 0) + raw({0x81, 0x00})))
        << outputSections << "3/0,202/0" << quint64(0) << int(LengthChanged)
        << section(QStringLiteral("hmi"), bytes(3, num(202, 1)))
               + section(QStringLiteral("ui"), bytes(3, key(202, 0) + raw({0x81, 0x00})));
    QTest::newRow("empty") << QByteArray() << sens << "7/0" << quint64(1) << int(EmptyFile) << QByteArray();
    QTest::newRow("malformed tail") << sensWith(num(7, 5)) + key(3, 3) << sens << "7/0" << quint64(6) << int(NotAPreset)
                                    << sensWith(num(7, 5)) + key(3, 3);
    QTest::newRow("missing field is not added")
        << sensWith(num(6, 5)) << sens << "7/0" << quint64(1) << int(NoField) << sensWith(num(6, 5));
    QTest::newRow("missing section is not added")
        << sensWith(num(7, 5)) << outputSections << "3/0,202/0" << quint64(1) << int(NoSection) << sensWith(num(7, 5));
}

void TestCsetPreset::setField()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);
    QFETCH(QString, path);
    QFETCH(quint64, value);
    QFETCH(int, code);
    QFETCH(QByteArray, expected);

    QCOMPARE(int(CsetPreset::setField(data, specOf(names, path), value)), code);
    // setField() patches the array in place, so the fetched copy is checked even when the call
    // fails. Hex text makes a mismatch readable in the test output.
    QCOMPARE(data.toHex(' '), expected.toHex(' '));
}

void TestCsetPreset::sameSettings_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");

    const QByteArray sample = samplePreset();
    SampleSettings lensMoved;
    lensMoved.lens = 900;
    lensMoved.exposure = 90;
    SampleSettings hmiMoved;
    hmiMoved.tally = 0;
    const QByteArray ui = section(QStringLiteral("ui"), num(1, 1));

    QTest::newRow("identical") << sample << sample << true;
    QTest::newRow("an empty side") << sample << QByteArray() << false;
    // Two empty files do not count as the same although their bytes are equal, because an empty
    // file is not a readable preset.
    QTest::newRow("both empty") << QByteArray() << QByteArray() << false;
    QTest::newRow("a malformed side") << sample << sample + key(1, 7) << false;
    // Only the two ignored sections differ, so the files still match.
    QTest::newRow("lens and exposure differ") << sample << samplePreset(lensMoved) << true;
    QTest::newRow("hmi and ui differ") << sample << samplePreset(hmiMoved) << false;
    // Sections are matched by name and also by number, so a repeated section is not folded into
    // one.
    QTest::newRow("two ui sections against one") << ui + ui << ui << false;
    QTest::newRow("two equal ui sections") << ui + ui << ui + ui << true;
    QTest::newRow("sections in another order")
        << section(QStringLiteral("hmi"), num(1, 1)) + ui << ui + section(QStringLiteral("hmi"), num(1, 1)) << true;
    // Top-level varints are compared by value, so 01 and 81 00 are equal. Inside a section the
    // bytes must match exactly, as the last row shows with the same two encodings.
    QTest::newRow("top-level varint encoded two ways") << num(1, 1) + ui << key(1, 0) + raw({0x81, 0x00}) + ui << true;
    // The order of plain top-level fields matters, unlike the order of differently named sections.
    QTest::newRow("top-level fields swapped") << num(1, 1) + num(2, 1) + ui << num(2, 1) + num(1, 1) + ui << false;
    QTest::newRow("top-level fixed field differs") << fixed32(3, 1) + ui << fixed32(3, 2) + ui << false;
    QTest::newRow("extra top-level field") << sample << sample + num(100, 0) << false;
    QTest::newRow("section bytes compared exactly")
        << section(QStringLiteral("hmi"), num(1, 1)) << section(QStringLiteral("hmi"), key(1, 0) + raw({0x81, 0x00}))
        << false;
}

void TestCsetPreset::sameSettings()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);

    QCOMPARE(CsetPreset::sameSettings(a, b, ignored), same);
    // The arguments are swapped to show that the result is symmetric. A one-way check could miss a
    // field that only the second file has.
    QCOMPARE(CsetPreset::sameSettings(b, a, ignored), same);
}

void TestCsetPreset::read3gLevel_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("level");
    // The message is empty exactly when a level was found, so a caller can use it as the failure
    // flag.
    QTest::addColumn<QString>("problem");

    SampleSettings b;
    b.level = 1;
    SampleSettings odd;
    odd.level = 2;

    // Level 0 is a valid answer, so LevelA must stay distinct from the LevelUnknown that a failed
    // read returns.
    QTest::newRow("A") << samplePreset() << int(LevelA) << QString();
    QTest::newRow("B") << samplePreset(b) << int(LevelB) << QString();
    QTest::newRow("neither") << samplePreset(odd) << int(LevelUnknown)
                             << "the camera's preset holds a 3G-SDI level of 2, which is neither A (0) nor B (1)";
    QTest::newRow("empty") << QByteArray() << int(LevelUnknown) << "the preset file is empty";
    QTest::newRow("not a preset") << raw({0x08}) << int(LevelUnknown)
                                  << "the preset file is not one this camera wrote (it does not read as a preset)";
    QTest::newRow("no output section")
        << section(QStringLiteral("metering"), num(1, 1)) << int(LevelUnknown)
        << "the camera's presets have no output settings in them, so the 3G-SDI level cannot be read on this camera";
    QTest::newRow("no field")
        << section(QStringLiteral("hmi"), num(1, 1)) << int(LevelUnknown)
        << "the camera's presets do not carry the 3G-SDI level, so it cannot be read on this camera";
    QTest::newRow("disagree") << section(QStringLiteral("hmi"), bytes(3, num(202, 1)))
                                     + section(QStringLiteral("ui"), bytes(3, num(202, 0)))
                              << int(LevelUnknown)
                              << "the camera's preset holds the 3G-SDI level twice, and the two disagree";
}

void TestCsetPreset::read3gLevel()
{
    QFETCH(QByteArray, data);
    QFETCH(int, level);
    QFETCH(QString, problem);

    const QPair<Level3g, QString> read = CsetPreset::read3gLevel(data);
    QCOMPARE(int(read.first), level);
    QCOMPARE(read.second, problem);
}

void TestCsetPreset::set3gLevel_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QByteArray>("expected");

    SampleSettings b;
    b.level = 1;
    SampleSettings odd;
    odd.level = 5;
    const QByteArray wide = section(QStringLiteral("hmi"), bytes(3, key(202, 0) + raw({0x81, 0x00})));

    QTest::newRow("A to B") << samplePreset() << int(LevelB) << QString() << samplePreset(b);
    QTest::newRow("B to A") << samplePreset(b) << int(LevelA) << QString() << samplePreset();
    // LevelUnknown is a possible argument but not something to store, so it is refused before the
    // data changes.
    QTest::newRow("no level chosen") << samplePreset() << int(LevelUnknown) << "no level was chosen" << samplePreset();
    // The stored value is examined before the write. A 5 has no known meaning here, so it is
    // reported and kept, not replaced by 0.
    QTest::newRow("a value that is neither")
        << samplePreset(odd) << int(LevelA)
        << "the camera's preset holds a 3G-SDI level of 5, which is neither A (0) nor B (1)" << samplePreset(odd);
    QTest::newRow("a value stored in two bytes")
        << wide << int(LevelA) << "the camera's preset holds a 3G-SDI level of 1, which is neither A (0) nor B (1)"
        << wide;
    QTest::newRow("empty") << QByteArray() << int(LevelA) << "the preset file is empty" << QByteArray();
}

void TestCsetPreset::set3gLevel()
{
    QFETCH(QByteArray, data);
    QFETCH(int, level);
    QFETCH(QString, problem);
    QFETCH(QByteArray, expected);

    QCOMPARE(CsetPreset::set3gLevel(data, Level3g(level)), problem);
    QCOMPARE(data.toHex(' '), expected.toHex(' '));
}

void TestCsetPreset::levelNames()
{
    QCOMPARE(levelName(LevelA), QStringLiteral("A"));
    QCOMPARE(levelName(LevelB), QStringLiteral("B"));
    // An unknown level is shown as an em dash, U+2014.
    QCOMPARE(levelName(LevelUnknown), QString(QChar(0x2014)));
}

void TestCsetPreset::brokenFilesNeverReadOutOfBounds()
{
    // Under the address sanitizer any read past a buffer ends the run; here every cut and
    // every flipped byte of a real-looking preset must give an answer, never a crash.
    const QByteArray sample = samplePreset();
    // This path leads to the brightness, which is 2 in both output sections of the sample, so a
    // successful read of a cut file can only give 2.
    const FieldSpec location = specOf(outputSections, QStringLiteral("10/0,5/0"));
    for (int cut = 0; cut < sample.size(); ++cut) {
        QByteArray part = QByteArray(sample.constData(), cut); // a fresh buffer ending exactly there
        const ReadResult read = CsetPreset::readField(part, location);
        // Some cuts fall exactly between two top-level fields and leave a well-formed, shorter
        // file, so success is allowed here.
        if (read.code == Ok)
            QCOMPARE(read.value, quint64(2));
        QByteArray patched = part;
        if (CsetPreset::setField(patched, location, 1) != Ok)
            QCOMPARE(patched, part);
        // Each cut loses at least part of the last top-level field, which belongs to no ignored
        // section, so a cut file can never equal the whole one.
        QVERIFY(!CsetPreset::sameSettings(part, sample, ignored));
    }
    // The fixed seed makes each run produce the same 3000 files, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 3000; ++round) {
        QByteArray mutated = sample;
        // One to four bytes get a random value. It may equal the old one or land in a harmless
        // place, so a mutated file can still be valid and the results below are mostly not judged,
        // only that a failed write changes nothing.
        const int flips = 1 + int(random.bounded(4));
        for (int i = 0; i < flips; ++i)
            mutated[int(random.bounded(mutated.size()))] = char(random.bounded(256));
        QByteArray patched = mutated;
        CsetPreset::readField(mutated, location);
        if (CsetPreset::setField(patched, location, 0) != Ok)
            QCOMPARE(patched, mutated);
        CsetPreset::sameSettings(mutated, sample, ignored);
        CsetPreset::read3gLevel(mutated);
    }
}

void TestCsetPreset::patchedFileDecodesIndependently()
{
    const QString protoc = QStandardPaths::findExecutable(QStringLiteral("protoc"));
    // A missing protoc fails the test instead of skipping it, so a pass means the independent
    // decoding really ran.
    QVERIFY2(!protoc.isEmpty(), "protoc (protobuf-compiler) is needed for this check");

    // Opaque bytes the codec never interprets ride along in the lens section: a group,
    // a packed run and a nested message, all of which protoc does read.
    QByteArray original = samplePreset()
                          + section(QStringLiteral("lens"), key(20, 3) + num(1, 7) + key(20, 4)
                                                                + bytes(21, varint(3) + varint(270))
                                                                + bytes(22, num(1, 1)));
    QByteArray patched = original;
    // The level goes from 0 to 1, one byte in each of the two sections, so the size must stay the
    // same.
    QCOMPARE(int(CsetPreset::setField(patched, specOf(outputSections, QStringLiteral("3/0,202/0")), 1)), int(Ok));
    QCOMPARE(patched.size(), original.size());

    QStringList before;
    QStringList after;
    QVERIFY(decodeRaw(protoc, original, before));
    QVERIFY(decodeRaw(protoc, patched, after));
    // Guards against an empty or cut-short decoding, which would make the line-by-line comparison
    // pass too easily.
    QVERIFY(before.size() > 40);
    QCOMPARE(after.size(), before.size());
    QStringList changed;
    for (int i = 0; i < before.size(); ++i) {
        if (before.at(i) != after.at(i))
            changed.append(before.at(i).trimmed() + QStringLiteral(" -> ") + after.at(i).trimmed());
    }
    // Exactly the 3G-SDI level in "hmi" and in "ui", nothing else.
    QCOMPARE(changed, QStringList({QStringLiteral("202: 0 -> 202: 1"), QStringLiteral("202: 0 -> 202: 1")}));
    // The group in the lens section is still decoded as a group after the patch, although the
    // codec's own walk refuses group fields where it looks.
    QVERIFY(after.join(QLatin1Char('\n')).contains(QStringLiteral("20 {\n")));

    // The bytes confirm it: only the two one-byte sites moved.
    int differing = 0;
    for (int i = 0; i < original.size(); ++i)
        differing += original.at(i) != patched.at(i) ? 1 : 0;
    QCOMPARE(differing, 2);
}

// A core application is enough here, since neither the codec nor QProcess needs a window system.
QTEST_GUILESS_MAIN(TestCsetPreset)
#include "tst_csetpreset.moc"
