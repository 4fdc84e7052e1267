/*
 * Tests the table that turns an OSC address into a command for a camera. findMapping returns a
 * pointer to the first matching row and writes the number found in the address through its second
 * argument, or returns null and leaves that number alone. A new OscMapping already holds the 35
 * default rows; addMapping appends to them and loadDefaults puts the default table back. The
 * lookup remembers addresses it was asked before, so several tests ask twice, or change the rows
 * between two questions, to show that a remembered answer is never a stale one.
 */
#include "control/osc/oscmapping.h"

#include <QtTest>

class TestOscMapping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addressVocabulary_data();
    void addressVocabulary();
    void lookup_data();
    void lookup();
    void noMatchLeavesIndexAlone();
    void reloadKeepsThirtyFiveRows();
    void laterDuplicateIsNeverFound();
    void specialCharactersKeepTheirMeaning();
    void answersFollowChangedRows();
    void manyDistinctAddresses();
};

// Every input address a desk may send, with the command it must become.
void TestOscMapping::addressVocabulary_data()
{
    // One test row for each of the 35 table rows, in the same order. A new default row needs a
    // line here and new numbers in reloadKeepsThirtyFiveRows.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("payload");

    // The order counts, as the key lists are compared element by element.
    const QStringList rgbl{"red", "green", "blue", "luma"};
    // The address doubles as the name of the test row. Raw rows have no keys, and of these only
    // record/start has a payload, a fixed one.
    auto row = [](const char* address, const char* endpoint, const QStringList& keys, bool raw = false,
                  const QString& payload = QString()) {
        QTest::newRow(address) << QString::fromLatin1(address) << QString::fromLatin1(endpoint) << keys << raw
                               << payload;
    };
    row("/camera/1/focus", "lens/focus", {"focus"});
    row("/camera/1/autofocus", "lens/focus/doAutoFocus", {}, true);
    row("/camera/1/iris", "lens/iris", {"apertureStop"});
    row("/camera/1/iris/normalized", "lens/iris", {"normalised"});
    row("/camera/1/zoom", "lens/zoom", {"normalised"});
    row("/camera/1/zoom/speed", "lens/zoom", {"speed"});
    row("/camera/1/iso", "video/iso", {"iso"});
    row("/camera/1/gain", "video/gain", {"gain"});
    row("/camera/1/wb", "video/whiteBalance", {"whiteBalance"});
    row("/camera/1/tint", "video/whiteBalanceTint", {"whiteBalanceTint"});
    row("/camera/1/shutter/angle", "video/shutter", {"shutterAngle"});
    row("/camera/1/shutter/speed", "video/shutter", {"shutterSpeed"});
    row("/camera/1/nd", "video/ndFilter", {"stop"});
    row("/camera/1/autoexposure", "video/autoExposure", {"mode"});
    row("/camera/1/cc/lift", "colorCorrection/lift", rgbl);
    row("/camera/1/cc/gamma", "colorCorrection/gamma", rgbl);
    row("/camera/1/cc/gain", "colorCorrection/gain", rgbl);
    row("/camera/1/cc/offset", "colorCorrection/offset", rgbl);
    row("/camera/1/cc/contrast", "colorCorrection/contrast", {"pivot", "adjust"});
    row("/camera/1/cc/saturation", "colorCorrection/color", {"saturation"});
    row("/camera/1/cc/hue", "colorCorrection/color", {"hue"});
    row("/camera/1/cc/lumacontribution", "colorCorrection/lumaContribution", {"lumaContribution"});
    row("/camera/1/record/start", "transports/0/record", {}, true, "{\"recording\":true}");
    row("/camera/1/record/stop", "transports/0/stop", {}, true);
    row("/camera/1/audio/channel/0/level", "audio/channel/0/level", {"gain"});
    row("/camera/1/audio/channel/0/input", "audio/channel/0/input", {"input"});
    row("/camera/1/audio/channel/0/phantom", "audio/channel/0/phantomPower", {"enabled"});
    row("/camera/1/audio/channel/0/padding", "audio/channel/0/padding", {"enabled"});
    row("/camera/1/audio/channel/0/lowCut", "audio/channel/0/lowCutFilter", {"enabled"});
    row("/camera/1/audio/channel/1/level", "audio/channel/1/level", {"gain"});
    row("/camera/1/audio/channel/1/input", "audio/channel/1/input", {"input"});
    row("/camera/1/audio/channel/1/phantom", "audio/channel/1/phantomPower", {"enabled"});
    row("/camera/1/audio/channel/1/padding", "audio/channel/1/padding", {"enabled"});
    row("/camera/1/audio/channel/1/lowCut", "audio/channel/1/lowCutFilter", {"enabled"});
    row("/camera/1/preset/recall", "presets/active", {"preset"});
}

void TestOscMapping::addressVocabulary()
{
    QFETCH(QString, address);
    QFETCH(QString, endpoint);
    QFETCH(QStringList, keys);
    QFETCH(bool, raw);
    QFETCH(QString, payload);

    OscMapping mapping;
    // Starts at a value the test does not expect, so that the 1 below has to come from the lookup.
    int index = -1;
    const OscMapEntry* entry = mapping.findMapping(address, index);
    QVERIFY(entry);
    QCOMPARE(index, 1);
    QCOMPARE(entry->endpoint, endpoint);
    QCOMPARE(entry->keys, keys);
    QCOMPARE(entry->raw, raw);
    QCOMPARE(entry->payload, payload);
    QCOMPARE(entry->method, QStringLiteral("PUT"));
    // Rebuilds the pattern from the address. Only the camera number becomes {id}; the channel
    // stays literal, so "/camera/1/audio/channel/1/level" gives
    // "/camera/{id}/audio/channel/1/level", and channels 0 and 1 have separate rows.
    QCOMPARE(entry->pattern, QString(address).replace(QStringLiteral("/camera/1/"), QStringLiteral("/camera/{id}/")));
}

void TestOscMapping::lookup_data()
{
    QTest::addColumn<QString>("address");
    // For rows with 0 the index column is not looked at.
    QTest::addColumn<int>("row"); // 1-based position in the table; 0 = no row
    QTest::addColumn<int>("index");

    QTest::newRow("iris") << "/camera/1/iris" << 3 << 1;
    QTest::newRow("iris normalized, not iris") << "/camera/1/iris/normalized" << 4 << 1;
    QTest::newRow("index 0") << "/camera/0/focus" << 1 << 0;
    QTest::newRow("leading zeros") << "/camera/007/focus" << 1 << 7;
    // {id} accepts any text without a slash, so an address can match although no number comes out
    // of it. The index is then -1, the same as for a number too large for an int. "-2" is a number
    // and comes through as -2, so a match alone does not mean that the index is usable.
    QTest::newRow("letters") << "/camera/x/focus" << 1 << -1;
    QTest::newRow("negative") << "/camera/-2/focus" << 1 << -2;
    QTest::newRow("too large for int") << "/camera/99999999999/focus" << 1 << -1;
    QTest::newRow("just above int max") << "/camera/2147483648/iris" << 3 << -1;
    QTest::newRow("int max") << "/camera/2147483647/iris" << 3 << 2147483647;
    // Two patterns end in "/gain". Matching covers the whole address, so each one finds its own
    // row.
    QTest::newRow("cc gain") << "/camera/1/cc/gain" << 17 << 1;
    QTest::newRow("video gain") << "/camera/1/gain" << 8 << 1;
    QTest::newRow("capital Camera") << "/Camera/1/iris" << 0 << 0;
    QTest::newRow("capital IRIS") << "/camera/1/IRIS" << 0 << 0;
    // {id} needs at least one character, and a slash inside it is refused further down.
    QTest::newRow("empty index") << "/camera//iris" << 0 << 0;
    QTest::newRow("trailing slash") << "/camera/1/iris/" << 0 << 0;
    QTest::newRow("extra segment") << "/camera/1/iris/extra" << 0 << 0;
    QTest::newRow("index with slash") << "/camera/1/2/iris" << 0 << 0;
    QTest::newRow("lowCut is case-sensitive") << "/camera/1/audio/channel/0/lowcut" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
    // "$" matches before a final line feed too.
    QTest::newRow("line feed at the end") << "/camera/4/iris\n" << 3 << 4;
    QTest::newRow("two line feeds at the end") << "/camera/4/iris\n\n" << 0 << 0;
    QTest::newRow("line feed after the index") << "/camera/4\n/focus" << 1 << 4; // toInt skips white space
}

void TestOscMapping::lookup()
{
    QFETCH(QString, address);
    QFETCH(int, row);
    QFETCH(int, index);

    OscMapping mapping;
    int cameraIndex = -1;
    const OscMapEntry* entry = mapping.findMapping(address, cameraIndex);
    if (row == 0) {
        QVERIFY(!entry);
        return;
    }
    QVERIFY(entry);
    // The result points into the table itself, so the distance from the first entry is the row
    // number, counted from 1.
    QCOMPARE(entry - mapping.entries().constData() + 1, qsizetype(row));
    QCOMPARE(cameraIndex, index);
}

void TestOscMapping::noMatchLeavesIndexAlone()
{
    OscMapping mapping;
    // Any value the lookup would not write by itself will do; 42 has to survive both calls.
    int cameraIndex = 42;
    QVERIFY(!mapping.findMapping(QStringLiteral("/mixer/fader/1"), cameraIndex));
    QCOMPARE(cameraIndex, 42);
    // The second answer may come from what the lookup remembers, and a remembered miss must leave
    // the index alone too.
    QVERIFY(!mapping.findMapping(QStringLiteral("/mixer/fader/1"), cameraIndex)); // asked again
    QCOMPARE(cameraIndex, 42);
}

void TestOscMapping::reloadKeepsThirtyFiveRows()
{
    OscMapping mapping;
    QCOMPARE(mapping.entries().size(), 35);
    // Must replace the rows, not append to them, which would give 70.
    mapping.loadDefaults();
    QCOMPARE(mapping.entries().size(), 35);
    QCOMPARE(mapping.entries().first().pattern, QStringLiteral("/camera/{id}/focus"));
    QCOMPARE(mapping.entries().last().pattern, QStringLiteral("/camera/{id}/preset/recall"));
}

void TestOscMapping::laterDuplicateIsNeverFound()
{
    OscMapping mapping;
    // Has the same pattern as default row 3. The earlier row wins, so an added row cannot override
    // a default one.
    mapping.addMapping(QStringLiteral("/camera/{id}/iris"), QStringLiteral("other"), QStringLiteral("PUT"),
                       {QStringLiteral("x")}, false, QString());
    mapping.addMapping(QStringLiteral("/desk/go"), QStringLiteral("transports/0/record"), QStringLiteral("PUT"), {},
                       true, QString());
    // Not -1, so that the check at the end shows that the lookup wrote the value.
    int cameraIndex = 5;
    const OscMapEntry* entry = mapping.findMapping(QStringLiteral("/camera/2/iris"), cameraIndex);
    QVERIFY(entry);
    QCOMPARE(entry->endpoint, QStringLiteral("lens/iris"));
    // A pattern without an index captures nothing.
    entry = mapping.findMapping(QStringLiteral("/desk/go"), cameraIndex);
    QVERIFY(entry);
    QCOMPARE(entry->endpoint, QStringLiteral("transports/0/record"));
    // A match without {id} sets the index to -1 instead of leaving the 5, so a number from an
    // earlier lookup is not mistaken for this one's.
    QCOMPARE(cameraIndex, -1);
}

void TestOscMapping::specialCharactersKeepTheirMeaning()
{
    OscMapping mapping;
    // Apart from {id}, a pattern is a regular expression: the brackets and the bar offer a choice,
    // and the dot in the second pattern stands for any character.
    mapping.addMapping(QStringLiteral("/desk/(fader|knob)/{id}"), QStringLiteral("lens/zoom"), QStringLiteral("PUT"),
                       {QStringLiteral("normalised")}, false, QString());
    mapping.addMapping(QStringLiteral("/desk/go.{id}"), QStringLiteral("lens/focus"), QStringLiteral("PUT"),
                       {QStringLiteral("focus")}, false, QString());
    int cameraIndex = -1;
    const OscMapEntry* entry = mapping.findMapping(QStringLiteral("/desk/knob/3"), cameraIndex);
    QVERIFY(entry);
    QCOMPARE(entry->endpoint, QStringLiteral("lens/zoom"));
    // The number is taken from {id}, although the brackets before it form a group as well; reading
    // the first group would give "knob" and so -1.
    QCOMPARE(cameraIndex, 3);
    // The pattern's own text is not an address that it matches.
    QVERIFY(!mapping.findMapping(QStringLiteral("/desk/(fader|knob)/3"), cameraIndex));
    entry = mapping.findMapping(QStringLiteral("/desk/gox7"), cameraIndex);
    QVERIFY(entry);
    QCOMPARE(entry->endpoint, QStringLiteral("lens/focus"));
    QCOMPARE(cameraIndex, 7);
}

void TestOscMapping::answersFollowChangedRows()
{
    OscMapping mapping;
    int cameraIndex = -1;
    // Asked before the row exists, so that a miss for this address can be remembered. Adding the
    // row must make that answer void.
    QVERIFY(!mapping.findMapping(QStringLiteral("/desk/2/go"), cameraIndex));
    QVERIFY(mapping.findMapping(QStringLiteral("/camera/2/iris"), cameraIndex));

    mapping.addMapping(QStringLiteral("/desk/{id}/go"), QStringLiteral("transports/0/record"), QStringLiteral("PUT"),
                       {}, true, QString());
    const OscMapEntry* entry = mapping.findMapping(QStringLiteral("/desk/2/go"), cameraIndex);
    QVERIFY(entry);
    QCOMPARE(entry->endpoint, QStringLiteral("transports/0/record"));
    QCOMPARE(cameraIndex, 2);

    mapping.loadDefaults();
    cameraIndex = 9;
    // The added row is gone after the reload, and its remembered hit has to go with it; the index
    // stays at 9.
    QVERIFY(!mapping.findMapping(QStringLiteral("/desk/2/go"), cameraIndex));
    QCOMPARE(cameraIndex, 9);
    entry = mapping.findMapping(QStringLiteral("/camera/2/iris"), cameraIndex);
    QVERIFY(entry);
    // Must point into the table as it is now, at the third row, not at the entry found before the
    // reload.
    QCOMPARE(entry, &mapping.entries().at(2));
}

void TestOscMapping::manyDistinctAddresses()
{
    // More addresses than the lookup remembers, each asked twice, the second round in reverse.
    OscMapping mapping;
    const QString rows[] = {QStringLiteral("iris"), QStringLiteral("audio/channel/1/lowCut"),
                            QStringLiteral("nothing")};
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < 3000; ++n) {
            // The second round runs from 2999 down to 0. It begins with the addresses asked last,
            // which may still be remembered, and ends with those most likely dropped, so both ways
            // to an answer are used.
            const int i = round == 0 ? n : 2999 - n;
            // Hits on two different rows and misses take turns: 3 gives iris, 4 the lowCut row of
            // channel 1, and 5 an address without a row.
            const QString& word = rows[i % 3];
            // Reset for each address, so that a miss which writes an index and a hit which does
            // not are both noticed.
            int cameraIndex = -5;
            const OscMapEntry* entry = mapping.findMapping(QStringLiteral("/camera/%1/%2").arg(i).arg(word),
                                                           cameraIndex);
            if (i % 3 == 2) {
                QVERIFY(!entry);
                QCOMPARE(cameraIndex, -5);
                continue;
            }
            QVERIFY(entry);
            QCOMPARE(entry->pattern, QStringLiteral("/camera/{id}/") + word);
            // Every address has its own number, so an answer remembered for another address would
            // show here even if it named the right row.
            QCOMPARE(cameraIndex, i);
        }
    }
}

// The lookups need neither a display nor an event loop, so the runner without a GUI is enough.
QTEST_GUILESS_MAIN(TestOscMapping)
#include "tst_oscmapping.moc"
