/*
 * Raises real stop signals at SignalWatcher and checks that the first one arrives as stopRequested
 * through the event loop, while a second one kills the process. The first-signal tests run in the
 * test process itself. The second-signal test cannot, so it starts this same executable again as a
 * child, selected by an environment variable in main(), and follows it through the lines it
 * prints: ready, stopping and, if the hang was allowed to finish, not ended.
 */
#include "app/signalwatcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

// Run as a child of the test: watches the stop signals and, on the first, hangs the way a
// slow stop would; a stop that outlives the hang says so and ends normally.
int hangingChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::stopRequested, &app, [&app](int signal) {
        std::printf("stopping %d\n", signal);
        // Stdout is a pipe here and therefore block-buffered: without the flush the parent would
        // not see the line during the hang, and a process killed by a signal never writes out what
        // is still buffered.
        std::fflush(stdout);
        QThread::sleep(5);
        std::printf("not ended\n");
        std::fflush(stdout);
        app.exit(0);
    });
    // Printed after the watcher is built, because a signal sent earlier would meet the default
    // action and end the child at once.
    std::printf("ready %d\n", watcher.isWatching() ? 1 : 0);
    std::fflush(stdout);
    return app.exec();
}

bool defaultAction(int signal)
{
    // A null new action makes sigaction() a pure query, so the check leaves the installed handler
    // as it was.
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

class TestSignalWatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstSignalArrivesOnTheGuiThread_data();
    void firstSignalArrivesOnTheGuiThread();
    void signalFromAnotherThread();
    void secondSignalEndsAtOnce_data();
    void secondSignalEndsAtOnce();
};

void TestSignalWatcher::firstSignalArrivesOnTheGuiThread_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QStringLiteral("SIGHUP");
}

void TestSignalWatcher::firstSignalArrivesOnTheGuiThread()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    {
        SignalWatcher watcher;
        QVERIFY(watcher.isWatching());
        QVERIFY(!defaultAction(signal));
        QSignalSpy stop(&watcher, &SignalWatcher::stopRequested);
        QThread* gui = QThread::currentThread();
        QThread* reportedOn = nullptr;
        connect(&watcher, &SignalWatcher::stopRequested, this, [&] { reportedOn = QThread::currentThread(); });

        QCOMPARE(raise(signal), 0);
        QVERIFY(stop.isEmpty()); // nothing is done inside the handler
        QVERIFY(stop.wait(5000));
        QCOMPARE(stop.size(), 1);
        QCOMPARE(stop.first().first().toInt(), signal);
        QCOMPARE(reportedOn, gui);
        QCOMPARE(SignalWatcher::signalName(signal), name);
    }
    // Gone with the watcher: the signal's own action again.
    QVERIFY(defaultAction(signal));
}

void TestSignalWatcher::signalFromAnotherThread()
{
    SignalWatcher watcher;
    QSignalSpy stop(&watcher, &SignalWatcher::stopRequested);
    // pthread_kill() on the thread itself makes the handler run in the sender, whereas a signal
    // sent to the whole process could land on another thread.
    std::unique_ptr<QThread> sender(QThread::create([] { pthread_kill(pthread_self(), SIGTERM); }));
    sender->start();
    QVERIFY(sender->wait(5000));
    QVERIFY(stop.wait(5000));
    QCOMPARE(stop.first().first().toInt(), int(SIGTERM));
}

void TestSignalWatcher::secondSignalEndsAtOnce_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM);
    QTest::newRow("SIGINT, then SIGTERM") << int(SIGINT) << int(SIGTERM);
    QTest::newRow("SIGHUP, then SIGINT") << int(SIGHUP) << int(SIGINT);
}

void TestSignalWatcher::secondSignalEndsAtOnce()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KEVRA_SIGNAL_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    // Collects output until the text turns up. After 10 s of silence it returns what came so far,
    // so callers have to test the result again.
    auto waitForLine = [&](const QByteArray& text) {
        QByteArray out;
        while (!out.contains(text)) {
            if (!child.waitForReadyRead(10000))
                return out;
            out += child.readAllStandardOutput();
        }
        return out;
    };
    QVERIFY(waitForLine("ready 1").contains("ready 1"));

    QCOMPARE(::kill(pid_t(child.processId()), first), 0);
    const QByteArray stopping = "stopping " + QByteArray::number(first);
    QVERIFY(waitForLine(stopping).contains(stopping));
    // The first stop is under way and hangs: the child still runs.
    QCOMPARE(child.state(), QProcess::Running);

    // The second signal ends it by itself, before the hang is over.
    QCOMPARE(::kill(pid_t(child.processId()), second), 0);
    QVERIFY(child.waitForFinished(30000));
    const QByteArray rest = child.readAllStandardOutput();
    QVERIFY2(!rest.contains("not ended"), "the child ended only once the first stop was over");
    // Death by a signal is a CrashExit, and on Unix QProcess then gives the signal number as the
    // exit code. A child that outlived its hang would show a NormalExit with code 0.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), second);
}

int main(int argc, char** argv)
{
    // Tested before an application object is built, since hangingChild() makes its own and a
    // process may hold just one.
    if (qEnvironmentVariableIsSet("KEVRA_SIGNAL_CHILD"))
        return hangingChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestSignalWatcher test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signalwatcher.moc"
