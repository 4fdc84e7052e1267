#include "app/failurereports.h"
#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/httptransferthread.h"
#include "tests/support/standincamera.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTest>

namespace {

using Failure = HttpTransferThread::Failure;

// The expected lines in the tests spell this address out, so a new value here has to be carried
// into them too.
const QString CamA = QStringLiteral("127.0.0.5");
// An address that the first one is a prefix of, so that a camera's outage cannot end another's.
const QString CamB = QStringLiteral("127.0.0.55");

// The "GET" diagnostics of the reports, which go to the log file only.
struct GetDiagnostics {
    // Qt calls a message handler in the thread that logs, so one thread may append to lines while
    // a test reads them in another.
    QMutex lock;
    QStringList lines;
    // Null until initTestCase() installs the capture; messages that are not captured are handed on
    // to it.
    QtMessageHandler previous = nullptr;
};

GetDiagnostics& diagnostics()
{
    // A handler is a plain function pointer and carries no state of its own, so it finds its data
    // through this static, which lives until the program ends.
    static GetDiagnostics d;
    return d;
}

// Keeps a line that starts with "GET " and stops there, so Qt Test does not see it; anything else
// goes on to the handler that was there before. The lock covers the append alone, so forwarding
// runs without it.
void captureGetDiagnostics(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    GetDiagnostics& d = diagnostics();
    if (text.startsWith(QLatin1String("GET "))) {
        QMutexLocker locker(&d.lock);
        d.lines << text;
        return;
    }
    if (d.previous)
        d.previous(type, context, text);
}

// The copy is made while the lock is still held, so the caller can sort or compare it while more
// lines arrive.
QStringList getDiagnostics()
{
    QMutexLocker locker(&diagnostics().lock);
    return diagnostics().lines;
}

// Two saved cameras, the reports under test and what they pass on.
struct Rig {
    Rig() : warnings(&reports, &FailureReports::warningReported), errors(&reports, &FailureReports::errorReported)
    {
        idA = add(QStringLiteral("Cam A"), CamA, 1);
        idB = add(QStringLiteral("Cam B"), CamB, 2);
    }
    // The id is made from the index: 2 gives "cam-2", which namesTheCamera_data() relies on. The
    // camera starts in Error, so setting Connected later is a real change.
    QString add(const QString& name, const QString& ip, int index)
    {
        Camera camera;
        camera.id = QStringLiteral("cam-%1").arg(index);
        camera.name = name;
        camera.ip = ip;
        camera.index = index;
        camera.status = Error;
        list.addCamera(camera);
        return camera.id;
    }
    // The number of lines passed on (warnings and errors alike) with this text.
    int linesOf(const QString& text) const
    {
        // Compares the first argument of each signal with the whole text, so a line that differs
        // in its ending alone is not counted.
        int n = 0;
        for (const QSignalSpy* spy : {&warnings, &errors}) {
            for (const QList<QVariant>& args : *spy)
                n += args.at(0).toString() == text ? 1 : 0;
        }
        return n;
    }
    // The slot is given nothing but the id, so the new status must be in the list before the call.
    // The id has to belong to a saved camera, as the pointer is used unchecked.
    void connectAgain(const QString& id, int status = Connected)
    {
        list.camera(id)->status = status;
        reports.onCameraStatusChanged(id);
    }
    void failWrite(const QString& ip, const QString& endpoint)
    {
        reports.onWriteFinished(ip, endpoint, false, QStringLiteral("refused"), "PUT");
    }

    // Members are built in this order: reports takes the address of list, and the spies connect to
    // reports, so neither may move up.
    CameraList list;
    FailureReports reports{&list};
    QSignalSpy warnings;
    QSignalSpy errors;
    QString idA;
    QString idB;
};

} // namespace

// Qt Test calls init() before each data row as well, so a row that expects exactly one log-file
// line does not see those of the row before it.
class TestFailureReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void silentGetWarnsOncePerRun();
    void silentGetNamesItsCause_data();
    void silentGetNamesItsCause();
    void answeredGetErrorsGoToTheLogFileOnly_data();
    void answeredGetErrorsGoToTheLogFileOnly();
    void aReplyOverTheBoundIsLoggedAsTooLong();
    void writeFailuresOncePerOutage();
    void outageEnds_data();
    void outageEnds();
    void namesTheCamera_data();
    void namesTheCamera();
    void namesTheVerbSent_data();
    void namesTheVerbSent();
};

void TestFailureReports::initTestCase()
{
    diagnostics().previous = qInstallMessageHandler(captureGetDiagnostics);
}

void TestFailureReports::init()
{
    QMutexLocker locker(&diagnostics().lock);
    diagnostics().lines.clear();
}

void TestFailureReports::silentGetWarnsOncePerRun()
{
    Rig rig;
    const QString isoWarning = QStringLiteral(
        "GET 127.0.0.5/video/iso: no reply, timed out (further failures not logged)");
    // Status 0 goes with a failure that brought no HTTP status. Twenty of them must give one
    // warning, not twenty.
    for (int i = 0; i < 20; ++i)
        rig.reports.onGetFailed(CamA, QStringLiteral("video/iso"), 0, Failure::TimedOut);
    QCOMPARE(rig.warnings.size(), 1);
    QCOMPARE(rig.linesOf(isoWarning), 1);
    QCOMPARE(rig.errors.size(), 0);

    // Each address and endpoint has its own warning.
    rig.reports.onGetFailed(CamA, QStringLiteral("video/gain"), 0, Failure::TimedOut);
    // With these two the total is three warnings: two endpoints of the first camera and one of the
    // second. The check at the end expects that same number after the camera has connected again.
    rig.reports.onGetFailed(CamB, QStringLiteral("video/iso"), 0, Failure::TimedOut);
    QCOMPARE(rig.linesOf(QStringLiteral("GET 127.0.0.5/video/gain: no reply, timed out (further failures not logged)")),
             1);
    QCOMPARE(rig.linesOf(QStringLiteral("GET 127.0.0.55/video/iso: no reply, timed out (further failures not logged)")),
             1);

    // The camera connecting again does not make the same silence worth a second warning.
    rig.connectAgain(rig.idA);
    rig.reports.onGetFailed(CamA, QStringLiteral("video/iso"), 0, Failure::TimedOut);
    QCOMPARE(rig.linesOf(isoWarning), 1);
    QCOMPARE(rig.warnings.size(), 3);
    QVERIFY(getDiagnostics().isEmpty());
}

void TestFailureReports::silentGetNamesItsCause_data()
{
    QTest::addColumn<Failure>("failure");
    // Empty where nothing may be passed on; the test then checks for silence instead of a text.
    QTest::addColumn<QString>("warning");

    const QString line = QStringLiteral("GET 127.0.0.5/video/iso: no reply, %1 (further failures not logged)");
    QTest::newRow("refused") << Failure::Refused << line.arg("connection refused");
    QTest::newRow("unknown name") << Failure::NameNotResolved << line.arg("name not resolved");
    QTest::newRow("unreachable") << Failure::Unreachable << line.arg("unreachable");
    QTest::newRow("timed out") << Failure::TimedOut << line.arg("timed out");
    // Never sent: the camera's "Invalid address" status says it once instead.
    QTest::newRow("invalid address") << Failure::InvalidAddress << QString();
    QTest::newRow("cut inside its headers") << Failure::Incomplete << line.arg("incomplete reply");
    // Nothing more is known than that no answer came.
    QTest::newRow("no answer") << Failure::NoAnswer
                               << QStringLiteral("GET 127.0.0.5/video/iso: no reply (further failures not logged)");
}

// Failures without a status each read as what they are, once per run as before; a request
// never sent is not reported.
void TestFailureReports::silentGetNamesItsCause()
{
    QFETCH(Failure, failure);
    QFETCH(QString, warning);
    Rig rig;
    for (int i = 0; i < 3; ++i)
        rig.reports.onGetFailed(CamA, QStringLiteral("video/iso"), 0, failure);
    QCOMPARE(rig.errors.size(), 0);
    // Must return here, since reading the first entry of an empty spy would be out of range.
    if (warning.isEmpty()) {
        QCOMPARE(rig.warnings.size(), 0);
        return;
    }
    QCOMPARE(rig.warnings.size(), 1);
    QCOMPARE(rig.warnings.at(0).at(0).toString(), warning);
}

void TestFailureReports::answeredGetErrorsGoToTheLogFileOnly_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("diagnostic");

    // In the log-file lines the address and endpoint stand in quotes, in the warnings passed on
    // they do not, so the two forms cannot be taken for each other.
    const QString unsupported = QStringLiteral(
        R"(GET "127.0.0.5/video/ndFilter" not supported by the camera, HTTP %1)");
    const QString failed = QStringLiteral(R"(GET "127.0.0.5/video/ndFilter" failed: "%1")");
    QTest::newRow("not found") << 404 << Failure::HttpStatus << unsupported.arg(404);
    QTest::newRow("method not allowed") << 405 << Failure::HttpStatus << unsupported.arg(405);
    QTest::newRow("not implemented") << 501 << Failure::HttpStatus << unsupported.arg(501);
    QTest::newRow("server error") << 500 << Failure::HttpStatus
                                  << R"(GET "127.0.0.5/video/ndFilter" failed with HTTP 500)";
    // The status came, but is not why the GET failed.
    QTest::newRow("reply too long") << 200 << Failure::TooLong << failed.arg("too long");
    // The cause wins over the status: a 404 whose reply ran too long reads "too long", not "not
    // supported".
    QTest::newRow("too long after not found") << 404 << Failure::TooLong << failed.arg("too long");
    QTest::newRow("reply cut off") << 200 << Failure::Incomplete << failed.arg("incomplete reply");
}

// Endpoints the camera does not offer, or could not serve, warn nobody; the log file hears of
// each once per run.
void TestFailureReports::answeredGetErrorsGoToTheLogFileOnly()
{
    QFETCH(int, httpStatus);
    QFETCH(Failure, failure);
    QFETCH(QString, diagnostic);

    Rig rig;
    for (int i = 0; i < 3; ++i)
        rig.reports.onGetFailed(CamA, QStringLiteral("video/ndFilter"), httpStatus, failure);
    QCOMPARE(rig.warnings.size(), 0);
    QCOMPARE(rig.errors.size(), 0);
    // The whole list is compared, so a second line from the repeated calls would fail here as well
    // as a wrong text.
    QCOMPARE(getDiagnostics(), QStringList{diagnostic});

    // An endpoint that answered with an error and then falls silent still gets its warning.
    rig.reports.onGetFailed(CamA, QStringLiteral("video/ndFilter"), 0, Failure::TimedOut);
    rig.reports.onGetFailed(CamA, QStringLiteral("video/ndFilter"), 0, Failure::TimedOut);
    // One warning from two silences, although three answered errors came first: those have not
    // used up the endpoint's warning.
    QCOMPARE(rig.warnings.size(), 1);
    QCOMPARE(rig.linesOf(
                 QStringLiteral("GET 127.0.0.5/video/ndFilter: no reply, timed out (further failures not logged)")),
             1);
}

// Through the real client: a camera's reply that passes the bound came with status 200, which is
// not why it failed; an error status beside it still reads as before.
void TestFailureReports::aReplyOverTheBoundIsLoggedAsTooLong()
{
    StandinCamera camera(QStringLiteral("127.0.0.2"));
    QVERIFY2(camera.listen(), qPrintable(camera.errorString()));
    // Twice the bound, so the reply passes it clearly, while the other endpoint answers with a
    // plain error status.
    camera.addScript("GET", QStringLiteral("video/iso"),
                     StandinCamera::Script::largeJson(2 * HttpTransferThread::MaxReplyBytes).always());
    camera.addScript("GET", QStringLiteral("video/gain"), StandinCamera::Script::status(500).always());
    CameraList list;
    FailureReports reports(&list);
    CameraApi api;
    connect(&api, &CameraApi::getFailed, &reports, &FailureReports::onGetFailed);

    api.get(camera.ip(), QStringLiteral("video/iso"));
    api.get(camera.ip(), QStringLiteral("video/gain"));
    QTRY_COMPARE_WITH_TIMEOUT(getDiagnostics().size(), 2, 10000);
    QStringList lines = getDiagnostics();
    // The two requests run side by side and may end in either order; sorted, the "gain" line comes
    // before the "iso" line.
    lines.sort();
    QCOMPARE(lines, (QStringList{QStringLiteral(R"(GET "127.0.0.2/video/gain" failed with HTTP 500)"),
                                 QStringLiteral(R"(GET "127.0.0.2/video/iso" failed: "too long")")}));
}

// A write failing again and again during one outage: one line for the camera, one per endpoint.
void TestFailureReports::writeFailuresOncePerOutage()
{
    Rig rig;
    for (int i = 0; i < 5; ++i) {
        rig.failWrite(CamA, QStringLiteral("lens/iris"));
        rig.reports.onConnectionError(rig.idA, QStringLiteral("refused"));
    }
    rig.failWrite(CamA, QStringLiteral("lens/focus"));
    QCOMPARE(rig.linesOf(QStringLiteral("PUT 127.0.0.5/lens/iris: refused")), 1);
    QCOMPARE(rig.linesOf(QStringLiteral("PUT 127.0.0.5/lens/focus: refused")), 1);
    QCOMPARE(rig.linesOf(QStringLiteral("[Cam A] refused")), 1);
    // Eleven calls, three lines: one for each of the two endpoints and one for the camera itself.
    QCOMPARE(rig.errors.size(), 3);
    QCOMPARE(rig.warnings.size(), 0);
}

// What happens between the two rounds of failures in outageEnds().
enum class Ending { WriteSucceeds, CameraConnects, CameraFailsOtherwise, OtherCameraConnects, UnknownCamera };
// Lets the enum travel through the test table. The macro has to stand at global scope, after the
// enum and before its first use in a column.
Q_DECLARE_METATYPE(Ending)

void TestFailureReports::outageEnds_data()
{
    QTest::addColumn<Ending>("ending");
    // How often each line has been passed on once every write has failed again.
    QTest::addColumn<int>("irisLines");
    QTest::addColumn<int>("focusLines");
    QTest::addColumn<int>("cameraLines");
    QTest::addColumn<int>("otherCameraLines");

    // The success is on lens/focus, so that line alone comes a second time; lens/iris and the
    // camera's own line stay at one.
    QTest::newRow("a write to the endpoint succeeds") << Ending::WriteSucceeds << 1 << 2 << 1 << 1;
    // Three lines of the first camera come twice. The second camera stays at one, although its
    // address begins with the first one's.
    QTest::newRow("the camera connects again") << Ending::CameraConnects << 2 << 2 << 2 << 1;
    QTest::newRow("the camera changes to another status") << Ending::CameraFailsOtherwise << 1 << 1 << 1 << 1;
    QTest::newRow("another camera connects") << Ending::OtherCameraConnects << 1 << 1 << 1 << 2;
    QTest::newRow("a status change of no saved camera") << Ending::UnknownCamera << 1 << 1 << 1 << 1;
}

// A success ends that endpoint's outage; the camera connecting again ends them all, its own only.
void TestFailureReports::outageEnds()
{
    QFETCH(Ending, ending);
    QFETCH(int, irisLines);
    QFETCH(int, focusLines);
    QFETCH(int, cameraLines);
    QFETCH(int, otherCameraLines);

    Rig rig;
    // One round makes four different lines: two endpoints and the camera line of the first camera,
    // and one endpoint of the second.
    auto failAll = [&] {
        rig.failWrite(CamA, QStringLiteral("lens/iris"));
        rig.failWrite(CamA, QStringLiteral("lens/focus"));
        rig.reports.onConnectionError(rig.idA, QStringLiteral("refused"));
        rig.failWrite(CamB, QStringLiteral("lens/iris"));
    };
    failAll();
    QCOMPARE(rig.errors.size(), 4);

    switch (ending) {
    case Ending::WriteSucceeds:
        rig.reports.onWriteFinished(CamA, QStringLiteral("lens/focus"), true, QString(), "PUT");
        break;
    case Ending::CameraConnects: rig.connectAgain(rig.idA); break;
    case Ending::CameraFailsOtherwise:
        // Two statuses other than Connected, stored and announced one after the other; neither may
        // end the outage.
        rig.connectAgain(rig.idA, Connecting);
        rig.connectAgain(rig.idA, Disconnected);
        break;
    case Ending::OtherCameraConnects: rig.connectAgain(rig.idB); break;
    case Ending::UnknownCamera: rig.reports.onCameraStatusChanged(QStringLiteral("no-such-camera")); break;
    }
    // The second round shows which outages have ended: their lines are passed on again, the others
    // stay silent.
    failAll();

    QCOMPARE(rig.linesOf(QStringLiteral("PUT 127.0.0.5/lens/iris: refused")), irisLines);
    QCOMPARE(rig.linesOf(QStringLiteral("PUT 127.0.0.5/lens/focus: refused")), focusLines);
    QCOMPARE(rig.linesOf(QStringLiteral("[Cam A] refused")), cameraLines);
    QCOMPARE(rig.linesOf(QStringLiteral("PUT 127.0.0.55/lens/iris: refused")), otherCameraLines);
}

void TestFailureReports::namesTheCamera_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("line");

    // "cam-2" is the id that Rig gives its second camera, while "cam-9" is not in its list.
    QTest::newRow("a saved camera, by its name") << "cam-2"
                                                 << "[Cam B] Connection refused";
    QTest::newRow("no saved camera, by the id") << "cam-9"
                                                << "[cam-9] Connection refused";
}

void TestFailureReports::namesTheCamera()
{
    QFETCH(QString, id);
    QFETCH(QString, line);

    Rig rig;
    rig.reports.onConnectionError(id, QStringLiteral("Connection refused"));
    QCOMPARE(rig.errors.size(), 1);
    QCOMPARE(rig.errors.first().at(0).toString(), line);
}

void TestFailureReports::namesTheVerbSent_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("line");

    // The verb must come out at the start of the line as it went in, and the endpoint here has a
    // slash and a dot that must stay as they are.
    QTest::newRow("put") << QByteArray("PUT") << "PUT 127.0.0.5/presets/A.cset: gone";
    QTest::newRow("post") << QByteArray("POST") << "POST 127.0.0.5/presets/A.cset: gone";
    QTest::newRow("delete") << QByteArray("DELETE") << "DELETE 127.0.0.5/presets/A.cset: gone";
}

void TestFailureReports::namesTheVerbSent()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, line);

    Rig rig;
    rig.reports.onWriteFinished(CamA, QStringLiteral("presets/A.cset"), false, QStringLiteral("gone"), verb);
    QCOMPARE(rig.errors.size(), 1);
    QCOMPARE(rig.errors.first().at(0).toString(), line);
}

// A core application without a display is enough, as signals, timers and sockets need no more. The
// moc output is included below because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestFailureReports)

#include "tst_failurereports.moc"
