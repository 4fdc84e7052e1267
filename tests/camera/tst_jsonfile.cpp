/*
 * Checks JsonFile against real files in a temporary folder: a written object reads back equal, a
 * failed write leaves the old content in place, and an unusable file yields the step and the
 * reason of the failure. Tests prepare the disk state, partly through put(), call JsonFile, then
 * look at the disk and at the returned Outcome. Each test function makes its own QTemporaryDir,
 * which removes its files at the end, so rows share nothing.
 */
#include "camera/jsonfile.h"
#include "tests/support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An empty result means either an empty file or one that cannot be opened, so compare against
// non-empty bytes.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE leave the function with a plain return, so a helper that uses them has to
// return void. The file is closed, and so flushed, when the QFile goes out of scope.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestJsonFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writtenObjectReadsBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        put(path, "old");
        const QJsonObject object{{QStringLiteral("name"), QStringLiteral("Wide")}, {QStringLiteral("index"), 3}};
        QVERIFY(JsonFile::writeObject(path, object).ok());
        QVERIFY(contents(path).contains("\n    \"index\": 3")); // indented, one key per line

        // The stale key shows that readObject replaces the whole object: a merge would leave it
        // behind and the comparison with the written object would fail.
        QJsonObject read{{QStringLiteral("stale"), true}};
        const JsonFile::Outcome outcome = JsonFile::readObject(path, &read);
        QVERIFY(outcome.ok());
        QVERIFY(outcome.reason.isEmpty());
        QCOMPARE(read, object);
        // Hidden files are listed too, since a temporary file may have a name that starts with a
        // dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
    }

    void failedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("step");
        QTest::newRow("no such folder") << "folder" << int(JsonFile::Outcome::Open);
        QTest::newRow("a folder where the file goes") << "directory" << int(JsonFile::Outcome::Open);
        QTest::newRow("a full disk") << "full disk" << int(JsonFile::Outcome::Write);
    }

    void failedWriteKeepsTheOldFile()
    {
        QFETCH(QString, obstacle);
        QFETCH(int, step);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("cameras.json"));
        const QByteArray before = "{\"cameras\": []}\n";
        const QByteArray bigger(4096, 'x');
        JsonFile::Outcome outcome;
        if (obstacle == QLatin1String("folder")) {
            path = dir.filePath(QStringLiteral("missing/cameras.json"));
            outcome = JsonFile::write(path, bigger);
            QVERIFY(!QFileInfo::exists(path));
        } else if (obstacle == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
            outcome = JsonFile::write(path, bigger);
            QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        } else {
            put(path, before);
            {
                // The inner scope ends the full-disk condition before the file is read again and
                // before the retry below, which has to succeed.
                FullDisk full;
                QVERIFY(full.ok());
                outcome = JsonFile::write(path, bigger);
            }
            QCOMPARE(contents(path), before);
        }
        QCOMPARE(int(outcome.step), step);
        QVERIFY(!outcome.ok());
        QVERIFY2(!outcome.reason.isEmpty(), "a failure says why");
        // No temporary file is left behind.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty() || left == QStringList{"cameras.json"}, qPrintable(left.join(QLatin1Char(' '))));

        // Once the obstacle is gone the same write goes through.
        if (obstacle == QLatin1String("directory"))
            QVERIFY(QDir(path).removeRecursively());
        // Nothing creates the missing folder, so that row has no retry.
        if (obstacle != QLatin1String("folder")) {
            QVERIFY(JsonFile::write(path, bigger).ok());
            QCOMPARE(contents(path), bigger);
        }
    }

    void unusableFileSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("text"); // empty: no file
        QTest::addColumn<bool>("directory");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << false << int(JsonFile::Outcome::Missing) << "^no such file$";
        QTest::newRow("a folder") << QByteArray() << true << int(JsonFile::Outcome::Open) << "^cannot be read: .+";
        // The offset is the length of the text: {"cameras": [ has 13 characters, and the parser
        // runs out of input behind the last one.
        QTest::newRow("cut off") << QByteArray("{\"cameras\": [") << false << int(JsonFile::Outcome::Parse)
                                 << "^does not parse: .+ at offset 13$";
        QTest::newRow("an array") << QByteArray("[1, 2]") << false << int(JsonFile::Outcome::Parse)
                                  << "^is not a JSON object$";
        // The file holds one space, because an empty text in this table means that no file is
        // written.
        QTest::newRow("empty") << QByteArray(" ") << false << int(JsonFile::Outcome::Parse) << "^does not parse: ";
    }

    void unusableFileSaysWhy()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, directory);
        QFETCH(int, step);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        if (directory)
            QVERIFY(QDir().mkpath(path));
        else if (!text.isEmpty())
            put(path, text);

        // readObject must leave the caller's object alone on failure, so it starts with a key that
        // would be missed.
        const QJsonObject untouched{{QStringLiteral("kept"), 1}};
        QJsonObject object = untouched;
        const JsonFile::Outcome outcome = JsonFile::readObject(path, &object);
        QCOMPARE(int(outcome.step), step);
        QVERIFY(!outcome.ok());
        QVERIFY2(QRegularExpression(reason).match(outcome.reason).hasMatch(), qPrintable(outcome.reason));
        QCOMPARE(object, untouched);
    }
};

QTEST_GUILESS_MAIN(TestJsonFile)
#include "tst_jsonfile.moc"
