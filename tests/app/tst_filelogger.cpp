/*
 * Exercises the one shared FileLogger against a real log file in a temporary home folder, and then
 * the Qt message handler that feeds it. The tests form a sequence and need their declared order:
 * the first fixes the path, the next opens the file, a later one closes it, and the rotation test
 * reopens it for those that follow. Because the file keeps growing, tests that append to it mostly
 * note the line count first and compare with that. A test that changes the verbose switch sets it
 * back, since the logger outlives the test.
 */
#include "app/filelogger.h"
#include "app/messagehandler.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

namespace {

// Filled by capturingHandler(), which stands in for the handler that was installed before the
// application's own.
QStringList captured;

void capturingHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    captured << message;
}

// Gives an empty list when the file cannot be opened. A final line break leaves an empty last
// piece, which is dropped: "a\nb\n" splits into "a", "b" and "", and two lines remain. A last line
// without a line break is kept.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Group 1 is the level and group 2 the text. The space between them is optional, so a line with an
// empty text matches whether or not it ends in a space.
const QRegularExpression
    lineFormat(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (\\S+) ?(.*)$"));

} // namespace

class TestFileLogger : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir home;
    FileLogger* logger = nullptr;
    // Set by the first test and read by the later ones, so those cannot be run without it.
    QString path;

    QStringList lines() const { return readLines(path); }

private Q_SLOTS:
    void initTestCase();
    void pathBeforeOpenNamesTodayAndMakesTheFolder();
    void openWritesOneBannerPerOpen();
    void linesCarryTimeLevelAndText_data();
    void linesCarryTimeLevelAndText();
    void debugLinesOnlyWhileVerbose();
    void afterCloseLinesOnlyAreSignalled();
    void rotatesAboveTwentyMebibytes();
    void concurrentWritersGiveWholeLines();
    void loggingFromInsideWriteIsDropped();
    void handlerMapsTypesAndFallsBackWithoutFile();
    void verboseSwitch_data();
    void verboseSwitch();
};

void TestFileLogger::initTestCase()
{
    QVERIFY(home.isValid());
    // The environment is set before the logger is first fetched, so that no path derived from it
    // can lead to the home folder of whoever runs the tests.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    logger = FileLogger::instance();
}

void TestFileLogger::pathBeforeOpenNamesTodayAndMakesTheFolder()
{
    const QString folder = home.path() + QStringLiteral("/state/KevraControl");
    QVERIFY(!QDir(folder).exists());
    // Asking for the known path must leave the disk untouched, hence the second look at the
    // folder. Only logFilePath() creates it.
    QCOMPARE(logger->knownLogFilePath(), FileLogger::todaysLogFilePath());
    QVERIFY(!QDir(folder).exists());

    path = logger->logFilePath();
    QCOMPARE(path,
             folder + QStringLiteral("/kevra-%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    QVERIFY(QDir(folder).exists());
}

void TestFileLogger::openWritesOneBannerPerOpen()
{
    QVERIFY(logger->open());
    // Opening an open log succeeds but writes nothing, so the file still holds a single banner.
    QVERIFY(logger->open());
    QCOMPARE(logger->logFilePath(), path);
    const QStringList all = lines();
    QCOMPARE(all.size(), 1);
    QVERIFY(all.first().endsWith(QStringLiteral(" INFO === Kevra Control session started ===")));
}

void TestFileLogger::linesCarryTimeLevelAndText_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("message");
    QTest::newRow("info") << QStringLiteral("INFO") << QStringLiteral("OSC: listening");
    QTest::newRow("warn") << "WARN"
                          << "Config: \"x\" missing";
    QTest::newRow("error") << QStringLiteral("ERROR") << QStringLiteral("camera gone");
    QTest::newRow("user") << QStringLiteral("USER") << QStringLiteral("take 3 starts");
    // The separator has no text, which makes it the case where the line ends in a space.
    QTest::newRow("separator") << QStringLiteral("----") << QStringLiteral("");
    // The level is expected in the file just as it was passed, in lower case.
    QTest::newRow("lower-case debug is no DEBUG") << QStringLiteral("debug") << QStringLiteral("written anyway");
}

void TestFileLogger::linesCarryTimeLevelAndText()
{
    QFETCH(QString, level);
    QFETCH(QString, message);
    QSignalSpy spy(logger, &FileLogger::logged);
    QVERIFY(logger->write(level, message));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), level);

    const QString last = lines().last();
    const auto match = lineFormat.match(last);
    QVERIFY2(match.hasMatch(), qPrintable(last));
    QCOMPARE(match.captured(1), level);
    QCOMPARE(match.captured(2), message);
    // The pattern would accept a missing space, so the end is checked separately: "----" with an
    // empty text has to end in "---- ".
    QVERIFY(last.endsWith(message.isEmpty() ? QString(level + QLatin1Char(' ')) : QString(QLatin1Char(' ') + message)));
}

void TestFileLogger::debugLinesOnlyWhileVerbose()
{
    QSignalSpy spy(logger, &FileLogger::logged);
    const int before = lines().size();
    logger->verbose = false;
    // A suppressed line counts as success: write() returns true, though nothing reaches the file
    // or the signal.
    QVERIFY(logger->write(QStringLiteral("DEBUG"), QStringLiteral("hidden")));
    QCOMPARE(lines().size(), before);
    QCOMPARE(spy.size(), 0);

    logger->verbose = true;
    logger->write(QStringLiteral("DEBUG"), QStringLiteral("shown"));
    // Switched off before the checks, because a failing check returns at once and would leave
    // later tests verbose.
    logger->verbose = false;
    QCOMPARE(lines().size(), before + 1);
    QVERIFY(lines().last().endsWith(QStringLiteral(" DEBUG shown")));
    QCOMPARE(spy.size(), 1);
}

void TestFileLogger::afterCloseLinesOnlyAreSignalled()
{
    logger->close();
    QVERIFY(!logger->isOpen());
    QVERIFY(lines().last().endsWith(QStringLiteral(" INFO === Kevra Control session ended ===")));
    const int before = lines().size();

    QSignalSpy spy(logger, &FileLogger::logged);
    // Without a file, write() returns false but still emits the signal, so listeners keep getting
    // lines.
    QVERIFY(!logger->write(QStringLiteral("INFO"), QStringLiteral("nowhere")));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(lines().size(), before);
    // Closing twice must not add a second closing banner.
    logger->close();
    QCOMPARE(lines().size(), before);
}

void TestFileLogger::rotatesAboveTwentyMebibytes()
{
    QVERIFY(!logger->isOpen());
    {
        QFile big(path);
        // 25 MiB is 26214400 bytes, above the limit of 20 MiB, which is 20971520. Growing the
        // closed file leaves its size as the only reason to rotate.
        QVERIFY(big.resize(25 * 1024 * 1024)); // sparse: no real 25 MiB written
        // An older copy already occupies the name that rotation uses, so the test also shows that
        // it gets replaced. The block ends here so that the file is flushed and closed before the
        // logger works on it.
        QFile older(path + QStringLiteral(".1"));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older copy\n");
    }
    QVERIFY(logger->open()); // the banner is the first line counted
    for (int i = 2; i < FileLogger::SizeCheckEveryLines; ++i)
        logger->write(QStringLiteral("INFO"), QStringLiteral("line %1").arg(i));
    QCOMPARE(QFileInfo(path + QStringLiteral(".1")).size(), qint64(sizeof("an older copy\n") - 1));
    QVERIFY(QFileInfo(path).size() > 25 * 1024 * 1024);

    // This line completes the count. It still goes into the old file, and the rotation follows it.
    logger->write(QStringLiteral("INFO"), QStringLiteral("line 200"));
    const QString copy = path + QStringLiteral(".1");
    QVERIFY(QFileInfo(copy).size() > 25 * 1024 * 1024);
    QFile old(copy);
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The last 20 bytes are enough for the 15 bytes compared, and the 25 MiB before them need not
    // be read.
    old.seek(old.size() - 20);
    QVERIFY(old.readAll().endsWith(" INFO line 200\n"));

    const QStringList fresh = lines();
    QCOMPARE(fresh.size(), 1);
    QVERIFY2(fresh.first().endsWith(QStringLiteral(" INFO === log rotated (previous in %1) ===").arg(copy)),
             qPrintable(fresh.first()));

    logger->write(QStringLiteral("INFO"), QStringLiteral("after"));
    // A second line in the new file shows that writing goes on there without another rotation.
    QCOMPARE(lines().size(), 2);
}

void TestFileLogger::concurrentWritersGiveWholeLines()
{
    QVERIFY(logger->isOpen());
    constexpr int threads = 4;
    constexpr int perThread = 400;
    const int before = lines().size();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t] {
            // Each thread repeats its own letter 120 times, so text mixed in from another thread
            // would show.
            const QString filler(120, QLatin1Char('a' + t));
            for (int i = 0; i < perThread; ++i)
                logger->write(QStringLiteral("INFO"), QStringLiteral("t%1 n%2 %3").arg(t).arg(i).arg(filler));
        });
    }
    // The file is read only after the last writer has finished.
    for (auto& worker : workers)
        worker.join();

    const QStringList all = lines().mid(before);
    // 1600 lines of about 158 bytes make some 250 kB, far below the rotation limit, so no line can
    // have moved to the copy.
    QCOMPARE(all.size(), threads * perThread);
    int next[threads] = {};
    // One letter followed by 119 repeats of it, which is the 120-letter filler unbroken.
    const QRegularExpression body(QStringLiteral("^t(\\d) n(\\d+) ([a-d])\\3{119}$"));
    for (const QString& line : all) {
        const auto outer = lineFormat.match(line);
        QVERIFY2(outer.hasMatch(), qPrintable(line));
        const auto inner = body.match(outer.captured(2));
        QVERIFY2(inner.hasMatch(), qPrintable(line));
        const int t = inner.captured(1).toInt();
        QCOMPARE(inner.captured(3).at(0), QLatin1Char('a' + t));
        // Lines of different threads may alternate, but those of one thread must keep their order,
        // so each thread has its own counter starting at 0.
        QCOMPARE(inner.captured(2).toInt(), next[t]++);
    }
}

void TestFileLogger::loggingFromInsideWriteIsDropped()
{
    int nested = 0;
    auto connection = connect(
        logger, &FileLogger::logged, this,
        [&](const QString& level, const QString&) {
            // Only the outer line triggers a nested write. The nested one uses WARN, so it could
            // not set off a further round even if it were signalled.
            if (level == QLatin1String("INFO")) {
                ++nested;
                logger->write(QStringLiteral("WARN"), QStringLiteral("from inside"));
            }
        },
        Qt::DirectConnection);
    const int before = lines().size();
    logger->write(QStringLiteral("INFO"), QStringLiteral("outer"));
    // The lambda refers to a local variable and the logger lives on, so the connection must end
    // within this function.
    disconnect(connection);
    QCOMPARE(nested, 1);
    QCOMPARE(lines().size(), before + 1);
    QVERIFY(lines().last().endsWith(QStringLiteral(" INFO outer")));
}

void TestFileLogger::handlerMapsTypesAndFallsBackWithoutFile()
{
    QCOMPARE(logLevelFor(QtDebugMsg), QStringLiteral("DEBUG"));
    QCOMPARE(logLevelFor(QtInfoMsg), QStringLiteral("INFO"));
    QCOMPARE(logLevelFor(QtWarningMsg), QStringLiteral("WARN"));
    QCOMPARE(logLevelFor(QtCriticalMsg), QStringLiteral("ERROR"));
    QCOMPARE(logLevelFor(QtFatalMsg), QStringLiteral("ERROR"));

    // Installed first, so that the application's handler finds it as the previous one and falls
    // back to it when there is no file.
    QtMessageHandler testlibHandler = qInstallMessageHandler(capturingHandler);
    installMessageHandler();
    captured.clear();

    const int before = lines().size();
    qDebug("quiet");
    qInfo("an info");
    qCritical("a critical");
    QStringList all = lines().mid(before);
    // Two lines for three messages, as the debug message is held back while verbose is off.
    QCOMPARE(all.size(), 2);
    QVERIFY(all.at(0).endsWith(QStringLiteral(" INFO an info")));
    QVERIFY(all.at(1).endsWith(QStringLiteral(" ERROR a critical")));
    QVERIFY(captured.isEmpty());

    logger->verbose = true;
    qDebug() << "loud" << QStringLiteral("quoted");
    logger->verbose = false;
    QVERIFY(lines().last().endsWith(QStringLiteral(" DEBUG loud \"quoted\"")));

    logger->close();
    qWarning("to standard error");
    qDebug("still gated");
    // The test library's handler returns before the last checks, so a failure there is reported in
    // the usual way.
    qInstallMessageHandler(testlibHandler);
    // The debug message is missing here too: the verbose switch applies to the fallback as well as
    // to the file.
    QCOMPARE(captured, QStringList{QStringLiteral("to standard error")});
    QVERIFY(lines().last().endsWith(QStringLiteral("session ended ===")));
}

void TestFileLogger::verboseSwitch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("verbose");
    // The first element is the program name. The switch counts only as a whole argument in exactly
    // this spelling, at whatever position after it.
    QTest::newRow("none") << QStringList{"kevra-control"} << false;
    QTest::newRow("exact") << QStringList{"kevra-control", "--verbose"} << true;
    QTest::newRow("anywhere") << QStringList{"kevra-control", "-x", "--verbose", "y"} << true;
    QTest::newRow("capital V") << QStringList{"kevra-control", "--Verbose"} << false;
    QTest::newRow("one dash") << QStringList{"kevra-control", "-verbose"} << false;
    QTest::newRow("with value") << QStringList{"kevra-control", "--verbose=1"} << false;
}

void TestFileLogger::verboseSwitch()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, verbose);
    QCOMPARE(wantsVerboseLogging(arguments), verbose);
}

QTEST_GUILESS_MAIN(TestFileLogger)
#include "tst_filelogger.moc"
