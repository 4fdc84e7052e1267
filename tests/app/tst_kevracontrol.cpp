// The real program, started as a person would start it, inside the test's private network
// namespace with a temporary home folder: its cameras are stand-in cameras on loopback, its
// OSC peers are liblo's oscsend and oscdump.

#include "tests/support/fake-arp/fakearp.h"
#include "tests/support/programhome.h"
#include "tests/support/standincamera.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

namespace {

// The program listens on the first port, where oscsend() sends, and sends to the second, where
// oscdump listens. Both sides take the numbers from here and so cannot drift apart.
constexpr int ListenPort = 58501;
constexpr int OutPort = 58502;

// Each pair is a camera's address and its index, the number that appears in OSC paths such as
// /camera/2/iris.
QByteArray configFor(const QList<QPair<QString, int>>& cameras)
{
    return ProgramHome::config(cameras, ListenPort, OutPort, true);
}

// One run of kevra-control in its own temporary home.
class Program
{
public:
    // Only prepares the process. The tests put their files into the home folder between
    // construction and start(), so that the program finds them when it loads. KEVRA_BUILD_DIR has
    // to name the build folder, or the path to the program is wrong.
    Program()
    {
        process.setProcessEnvironment(home.environment());
        process.setProgram(qEnvironmentVariable("KEVRA_BUILD_DIR") + QStringLiteral("/app/kevra-control"));
        process.setArguments({QStringLiteral("--verbose")});
        // The program's standard error appears among the test's own output, which helps when a run
        // fails.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    // Asks the program to end and kills it only if it is still there after 5 s. The last wait
    // collects the killed process, so QProcess is not destroyed while it runs. After a test in
    // which the program has already ended, these calls have nothing left to do.
    ~Program()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }

    QString dataFolder() const { return home.dataFolder(); }
    QString configPath() const { return dataFolder() + QStringLiteral("/config.json"); }
    // Gives an empty string when there is no log file or it cannot be read, so a check on its
    // contents simply fails.
    QString log() const
    {
        const QStringList files = QDir(home.stateFolder()).entryList({QStringLiteral("kevra-*.log")}, QDir::Files);
        if (files.isEmpty())
            return QString();
        QFile file(home.stateFolder() + QLatin1Char('/') + files.first());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Returns nothing because QVERIFY leaves the function with a plain return when it fails.
    void seed(const QString& name, const QByteArray& bytes) { QVERIFY(home.seed(name, bytes)); }

    // True means only that the process was launched. Whether it has loaded its configuration and
    // reached the cameras is for waitFor() to find out.
    bool start()
    {
        process.start();
        return process.waitForStarted(5000);
    }

    // Declared before the process and so destroyed after it: the folder stays until the program
    // has gone.
    ProgramHome home;
    QProcess process;
};

// Waits while the event loop runs, so the stand-in cameras keep answering.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so it is tried at least once, and a condition that
    // has come true during the last pause still counts.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Blocks until oscsend has ended. The arguments are the OSC path, the type letters and the values,
// for example "/camera/2/iris", "f", "4". A tool that cannot be started gives a negative result
// and so false.
bool oscsend(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("oscsend"),
                             QStringList{QStringLiteral("127.0.0.1"), QString::number(ListenPort)} + arguments)
           == 0;
}

} // namespace

class TestKevraControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drivesTwoCamerasFromOscAndReportsTheirState();
    void unusableConfigurationIsKeptAsideAndTheBackupUsed();
    void stopSignalSavesAndEnds_data();
    void stopSignalSavesAndEnds();
};

void TestKevraControl::drivesTwoCamerasFromOscAndReportsTheirState()
{
    StandinCamera first(QStringLiteral("127.0.0.31"));
    StandinCamera second(QStringLiteral("127.0.0.32"));
    QVERIFY(first.listen());
    QVERIFY(second.listen());

    QProcess dump;
    // Started before the program so that no early message is missed. The -L option makes oscdump
    // write line by line; into a pipe it would otherwise hold its output back.
    dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(OutPort)});
    QVERIFY(dump.waitForStarted(3000));
    // A failing check returns from the middle of the test, and the guard stops oscdump on that
    // path too.
    const auto stopDump = qScopeGuard([&] {
        dump.kill();
        dump.waitForFinished(2000);
    });

    Program program;
    program.seed(QStringLiteral("config.json"), configFor({{first.ip(), 1}, {second.ip(), 2}}));
    QVERIFY(program.start());

    // Connected: pinged, fully fetched and followed live.
    QVERIFY(waitFor([&] { return first.webSocketCount() > 0 && second.webSocketCount() > 0; }, 15000));
    QVERIFY(first.count("GET", "camera/id") >= 1);
    QVERIFY(second.count("GET", "lens/iris") >= 1);

    // A camera reports a change; its state goes out over OSC under its own index.
    QString out;
    // Output arrives in pieces that may cut a line in two, so it is collected in one string and
    // the whole string is searched each time. Earlier output stays in it, so a pattern must name a
    // value that has not been sent before.
    auto dumped = [&](const QString& pattern) {
        return waitFor(
            [&] {
                out += QString::fromUtf8(dump.readAllStandardOutput());
                return out.contains(QRegularExpression(pattern));
            },
            10000);
    };
    first.setState(QStringLiteral("video/iso"), QJsonObject{{QStringLiteral("iso"), 1600}}, true);
    QVERIFY2(dumped(QStringLiteral(" /camera/1/iso/value i 1600")), qPrintable(out));

    // A desk message reaches the camera it names as a PUT, and comes back as its state.
    first.clearLog();
    second.clearLog();
    QVERIFY(waitFor(
        [&] {
            // OSC travels over UDP, which does not promise delivery, so the message is sent again
            // after each 500 ms without a PUT. For the same reason the result of oscsend() is not
            // needed here.
            oscsend({QStringLiteral("/camera/2/iris"), QStringLiteral("f"), QStringLiteral("4")});
            return second.waitForRequest("PUT", QStringLiteral("lens/iris"), 500);
        },
        10000));
    // The wait above has seen such a request, so the list is not empty.
    const StandinCamera::Request put = second.requests("PUT", QStringLiteral("lens/iris")).first();
    QCOMPARE(put.json(), (QJsonObject{{QStringLiteral("apertureStop"), 4.0}}));
    // The message named camera 2, and camera 1 must not have been written to.
    QCOMPARE(first.count("PUT", QStringLiteral("lens/iris")), 0);
    QVERIFY2(dumped(QStringLiteral(" /camera/2/iris/value f 4\\.0")), qPrintable(out));
}

void TestKevraControl::unusableConfigurationIsKeptAsideAndTheBackupUsed()
{
    StandinCamera fromBackup(QStringLiteral("127.0.0.33"));
    QVERIFY(fromBackup.listen());

    Program program;
    // Ends inside the camera array, so it cannot be parsed as JSON.
    const QByteArray broken = "{\"version\": 2, \"cameras\": [";
    program.seed(QStringLiteral("config.json"), broken);
    program.seed(QStringLiteral("config.json.bak"), configFor({{fromBackup.ip(), 1}}));
    QVERIFY(program.start());

    // This camera's address stands only in the backup, so a request to it proves that the backup
    // was loaded.
    QVERIFY(waitFor([&] { return fromBackup.count("GET", QStringLiteral("system/product")) > 0; }, 15000));
    const QStringList aside =
        QDir(program.dataFolder()).entryList({QStringLiteral("config.json.broken-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(program.dataFolder() + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The unusable file must survive byte for byte, so that whoever wrote it can still recover its
    // contents.
    QCOMPARE(kept.readAll(), broken);
    const QString log = program.log();
    QVERIFY2(log.contains(QStringLiteral("WARN Config:")) && log.contains(QStringLiteral("is unusable")),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("Config: using the backup copy")));
}

void TestKevraControl::stopSignalSavesAndEnds_data()
{
    // The number is what gets sent to the process, and the name is what the log has to mention.
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QStringLiteral("SIGHUP");
}

void TestKevraControl::stopSignalSavesAndEnds()
{
    QFETCH(int, signal);
    QFETCH(QString, name);

    // Once connected, the program learns the camera's MAC address from the ARP table: a change
    // that only the next autosave, 30 s later, would write.
    FakeArp arp;
    QVERIFY(arp.ok());
    StandinCamera camera(QStringLiteral("127.0.0.34"));
    QVERIFY(camera.listen());
    // The entry is in place before the program starts, so it can be found as soon as the camera is
    // connected.
    arp.add(camera.ip(), QStringLiteral("7c:2e:0d:00:00:34"));

    Program program;
    program.seed(QStringLiteral("config.json"), configFor({{camera.ip(), 1}}));
    QVERIFY(program.start());
    QVERIFY(waitFor([&] { return camera.webSocketCount() > 0; }, 15000));
    // The camera list's own file has it as soon as it is learnt.
    QVERIFY(waitFor(
        [&] {
            QFile cameras(program.dataFolder() + QStringLiteral("/cameras.json"));
            return cameras.open(QIODevice::ReadOnly) && cameras.readAll().contains("7c:2e:0d:00:00:34");
        },
        10000));
    QFile config(program.configPath());
    QVERIFY(config.open(QIODevice::ReadOnly));
    // The configuration must not hold the address yet. Otherwise finding it there after the signal
    // would not prove that stopping had saved it.
    QVERIFY(!config.readAll().contains("7c:2e:0d:00:00:34"));
    // Closed so that the later open() reads the file as the program left it, even if it was
    // replaced rather than rewritten.
    config.close();

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(program.process.processId()), signal), 0);
    QVERIFY(program.process.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // A process ended by the signal's default action would count as a crash, so a normal exit with
    // code 0 shows that the program handled the signal itself.
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);

    QVERIFY(config.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(config.readAll()).object();
    // A missing array or entry yields an empty object here, and the comparison then fails instead
    // of the access.
    const QJsonObject savedCamera = saved.value(QStringLiteral("cameras")).toArray().at(0).toObject();
    QCOMPARE(savedCamera.value(QStringLiteral("mac")).toString(), QStringLiteral("7c:2e:0d:00:00:34"));
    // Read after the process has ended, when its log is complete.
    const QString log = program.log();
    QVERIFY2(log.contains(QStringLiteral("INFO Kevra Control: %1 received - saving and closing").arg(name)),
             qPrintable(log));
}

QTEST_GUILESS_MAIN(TestKevraControl)
#include "tst_kevracontrol.moc"
