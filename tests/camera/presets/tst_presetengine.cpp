#include "camera/cameraapi.h"
#include "camera/presets/presetengine.h"
#include "presetfixture.h"
#include "tests/support/standincamera.h"

#include <QSignalSpy>
#include <QtTest>

using Change = PresetSettings::Change;
using Script = StandinCamera::Script;

// Lets a test data column carry a list of maps, which QFETCH reads back by its exact type.
Q_DECLARE_METATYPE(QList<QVariantMap>)

namespace {

// R is the preset the camera saves its current settings to for a read, S the one a patched copy is
// uploaded as. Both are written out so that namesAndPaths() can hold the engine's own names and
// encoding against them.
const QString R = QStringLiteral("presets/Kevra-Settings-Read.cset");
const QString S = QStringLiteral("presets/Kevra-Settings-Set.cset");
const QString Active = QStringLiteral("presets/active");

// Filled by captureMessages() while a test runs and emptied by init(), so a test sees just its own
// lines.
QStringList g_log;

// Keeps info and warning messages with a prefix for their level. Messages of other types are
// swallowed while this handler is installed.
void captureMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtInfoMsg)
        g_log.append(QStringLiteral("INFO ") + text);
    else if (type == QtWarningMsg)
        g_log.append(QStringLiteral("WARN ") + text);
}

// A list of one entry rather than a string, so that expected sequences can be joined with +.
QStringList req(const char* method, const QString& endpoint)
{
    return {QString::fromLatin1(method) + QLatin1Char(' ') + endpoint};
}

// One save-and-read of the camera's settings: save, download, delete.
QStringList readRound()
{
    return req("PUT", R) + req("GET", R) + req("DELETE", R);
}

// The delete of S goes out before the upload. The POST goes to the bare collection, so its entry
// here carries no name; the name travels in a header that setThroughReadBack() checks.
QStringList uploadRound()
{
    return req("DELETE", S) + req("POST", QStringLiteral("presets"));
}

// Starts from the sample's defaults at every call, so overrides do not add up: {tally: 0} followed
// by {brightness: 7} gives a camera with brightness 7 and the default tally. Keys not listed here
// are ignored without a word.
SampleSettings withOverrides(const QVariantMap& overrides)
{
    SampleSettings s;
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        const int v = it.value().toInt();
        if (it.key() == QLatin1String("sdiFormat"))
            s.sdiFormat = v;
        else if (it.key() == QLatin1String("tally"))
            s.tally = v;
        else if (it.key() == QLatin1String("brightness"))
            s.brightness = v;
        else if (it.key() == QLatin1String("lens"))
            s.lens = quint64(v);
        else if (it.key() == QLatin1String("exposure"))
            s.exposure = quint64(v);
    }
    return s;
}

} // namespace

class TestPresetEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void namesAndPaths_data();
    void namesAndPaths();
    void describeChanges();
    void readsTheCamera();
    void setAlreadySet();
    void setThroughReadBack();
    void queuedChangesMerge();
    void twoCamerasAtOnce();
    void saveAndDownloadRetries_data();
    void saveAndDownloadRetries();
    void downloadOverTheBoundSaysTooLong();
    void cameraChangesDuringUpload_data();
    void cameraChangesDuringUpload();
    void changeFailsBeforeRecall_data();
    void changeFailsBeforeRecall();
    void recallNotTaken_data();
    void recallNotTaken();
    void readBackMisses();
    void readBackFailsSixTimes();
    void refusesWhileRecording();
    void offlineDoesNothing();
    void nothingFiresAfterTheEngineIsGone();

private:
    QStringList wire() const;
    QList<QVariantList> finishedCalls() const { return *finished; }
    // Counts from the start of the test, not from the last call: after waitFinished(1),
    // waitFinished(2) waits for one more.
    bool waitFinished(int count);

    // These pointers are built by init() and freed by cleanup(). A test that frees one early must
    // null it, as nothingFiresAfterTheEngineIsGone() does, or cleanup() would delete it twice.
    StandinCamera* cam = nullptr;
    CameraApi* api = nullptr;
    PresetEngine* engine = nullptr;
    // Arguments of finished as the tests index them: 0 camera id, 1 success, 2 the values, 3 a
    // flag about those values, 4 the message, 5 the settings asked for.
    QSignalSpy* finished = nullptr;
    // Arguments of progress: 0 camera id, 1 phase number, 2 the text shown, 3 the settings being
    // changed.
    QSignalSpy* progress = nullptr;
    QtMessageHandler previousHandler = nullptr;
    const QString id = QStringLiteral("cam-1");
};

void TestPresetEngine::initTestCase()
{
    // The signal spies store arguments as QVariants, so the type has to be known to the
    // meta-object system before the first spy is made.
    qRegisterMetaType<PresetSettings::Values>();
}

void TestPresetEngine::init()
{
    cam = new StandinCamera(QStringLiteral("127.0.0.2"), 80);
    QVERIFY2(cam->listen(), qPrintable(cam->errorString()));
    cam->setCurrentSettings(samplePreset());
    api = new CameraApi;
    engine = new PresetEngine(api);
    // Short delays keep the retry tests quick. rereadDelayMs has to stay well above the 30 ms that
    // waitFinished() adds: recallNotTaken() expects exactly one finish before the delayed read,
    // and a shorter delay would let the second one slip in.
    engine->timing.retryDelayMs = 20;
    engine->timing.checkDelayMs = 50;
    engine->timing.rereadDelayMs = 100;
    finished = new QSignalSpy(engine, &PresetEngine::finished);
    progress = new QSignalSpy(engine, &PresetEngine::progress);
    g_log.clear();
    // The handler is global to the process, so the previous one is kept and put back in cleanup().
    previousHandler = qInstallMessageHandler(captureMessages);
}

void TestPresetEngine::cleanup()
{
    // Whatever happened, the camera keeps none of the engine's temporary presets.
    const bool clean = QTest::qWaitFor(
        [&] {
            return !cam->hasPreset(PresetEngine::readPresetName()) && !cam->hasPreset(PresetEngine::setPresetName());
        },
        3000);
    // Taken while the camera still exists, for the failure message at the end.
    const QStringList left = cam->presetNames();
    qInstallMessageHandler(previousHandler);
    // Freed from the observer inwards: the spies watch the engine, the engine was given the API,
    // and the API talks to the camera. Deleting a null pointer does nothing, so members a test has
    // already freed are fine here.
    delete finished;
    delete progress;
    finished = progress = nullptr;
    delete engine;
    delete api;
    delete cam;
    engine = nullptr;
    api = nullptr;
    cam = nullptr;
    QVERIFY2(clean, qPrintable(QStringLiteral("left on the camera: ") + left.join(QStringLiteral(", "))));
}

QStringList TestPresetEngine::wire() const
{
    QStringList out;
    for (const StandinCamera::Request& r : cam->requests())
        out.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.endpoint);
    return out;
}

bool TestPresetEngine::waitFinished(int count)
{
    // Waits for at least this many finishes, but the last line demands the exact number, so a
    // surplus finish within the extra 30 ms fails the test too.
    if (!QTest::qWaitFor([&] { return finished->count() >= count; }, 10000))
        return false;
    // Let the fire-and-forget deletes that go out with the last step reach the camera.
    QTest::qWait(30);
    return finished->count() == count;
}

void TestPresetEngine::namesAndPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("path");

    QTest::newRow("read preset") << PresetEngine::readPresetName() << true << R;
    QTest::newRow("set preset") << PresetEngine::setPresetName() << true << S;
    // The prefix is matched without regard to case, yet the path keeps the spelling it was given.
    QTest::newRow("lower case") << "kevra-settings-read.cset" << true << "presets/kevra-settings-read.cset";
    QTest::newRow("prefix not at the start") << "My Kevra-Look.cset" << false << "presets/My%20Kevra-Look.cset";
    QTest::newRow("space") << "Look 1.cset" << false << "presets/Look%201.cset";
    // Slash and question mark are encoded so that the name stays one path segment and starts no
    // query: a/b?c.cset becomes a%2Fb%3Fc.cset.
    QTest::newRow("slash and query") << "a/b?c.cset" << false << "presets/a%2Fb%3Fc.cset";
    // Dots are unreserved and stay, but the encoded slash keeps the name from climbing out of
    // presets/.
    QTest::newRow("dot-dot") << "../x" << false << "presets/..%2Fx";
    QTest::newRow("unreserved kept") << "A-z_0.9~" << false << "presets/A-z_0.9~";
    // The letter is two bytes in UTF-8, C3 and A4, and each is percent-encoded on its own.
    QTest::newRow("UTF-8") << QString::fromUtf8("Szene \xC3\xA4") << false << "presets/Szene%20%C3%A4";
}

void TestPresetEngine::namesAndPaths()
{
    QFETCH(QString, name);
    QFETCH(bool, own);
    QFETCH(QString, path);
    QCOMPARE(PresetEngine::isOwnPreset(name), own);
    QCOMPARE(PresetEngine::presetPath(name), path);
}

void TestPresetEngine::describeChanges()
{
    QCOMPARE(PresetEngine::describe({{PresetSettings::TallyLight, 1}, {PresetSettings::TallyBrightness, 2}}),
             QStringLiteral("the tally light to On and the tally light brightness to High"));
    // No changes give an empty text, not a stray "and" or "to".
    QCOMPARE(PresetEngine::describe({}), QString());
}

void TestPresetEngine::readsTheCamera()
{
    engine->read(id, cam->ip());
    // The first read is still running, since its requests need the event loop. A queued second
    // read would show up as another round in wire().
    engine->read(id, cam->ip()); // busy: dropped, not queued
    QVERIFY(waitFinished(1));

    QCOMPARE(wire(), readRound());
    const QVariantList call = finished->at(0);
    QCOMPARE(call.at(0).toString(), id);
    QVERIFY(call.at(1).toBool());
    QVERIFY(call.at(3).toBool());
    QCOMPARE(call.at(4).toString(), QStringLiteral("Read from the camera."));
    // A read asks for no change, so the list of settings is empty.
    QCOMPARE(call.at(5).value<QList<int>>(), QList<int>());
    const auto values = call.at(2).value<PresetSettings::Values>();
    // Default-built, like the file init() loaded into the camera, so the two must agree on every
    // setting.
    const SampleSettings sample;
    QVERIFY(values.problems.isEmpty());
    for (PresetSettings::Id setting : PresetSettings::all())
        QCOMPARE(values.values.value(setting), sample.value(setting));

    QCOMPARE(progress->count(), 1);
    QCOMPARE(progress->at(0).at(1).toInt(), 1);
    QCOMPARE(progress->at(0).at(2).toString(), QStringLiteral("Reading the camera…"));
    QCOMPARE(g_log, QStringList{QStringLiteral("INFO Camera settings (127.0.0.2): Read from the camera.")});
}

void TestPresetEngine::setAlreadySet()
{
    // The sample camera already has its tally light on, so the job ends after its first read: no
    // upload, no recall and no second progress step.
    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 1}});
    QVERIFY(waitFinished(1));

    QCOMPARE(wire(), readRound());
    QVERIFY(finished->at(0).at(1).toBool());
    QCOMPARE(finished->at(0).at(4).toString(), QStringLiteral("Already set: the tally light to On."));
    // The setting is listed although nothing was sent for it: the list tells what was asked, not
    // what was changed.
    QCOMPARE(finished->at(0).at(5).value<QList<int>>(), QList<int>{PresetSettings::TallyLight});
    QCOMPARE(progress->count(), 1);
}

void TestPresetEngine::setThroughReadBack()
{
    // Brightness 2 is what the sample already holds. It drops out of the message and of the second
    // progress step, which name two settings, but stays in the list of settings asked for, which
    // has three.
    engine->set(id, cam->ip(),
                {{PresetSettings::TallyLight, 0},
                 {PresetSettings::TallyBrightness, 2},
                 {PresetSettings::FlickerFree, 1}});
    QVERIFY(waitFinished(1));

    // First read, upload, a second read to see whether the camera moved during the upload, recall,
    // read-back, and last the delete of the uploaded preset. R is deleted within its own round, S
    // after the read-back.
    QCOMPARE(wire(), readRound() + uploadRound() + readRound() + req("PUT", Active) + readRound() + req("DELETE", S));
    const QVariantList call = finished->at(0);
    QVERIFY(call.at(1).toBool());
    QCOMPARE(call.at(4).toString(),
             QStringLiteral("Tally light: Off; Flicker-free mains frequency: 60 Hz, read back from the camera."));
    QCOMPARE(call.at(5).value<QList<int>>(),
             (QList<int>{PresetSettings::TallyLight, PresetSettings::TallyBrightness, PresetSettings::FlickerFree}));

    // The camera now holds exactly its old file with the two fields patched.
    SampleSettings expected;
    expected.tally = 0;
    expected.flicker = 1;
    // Compared as hex so that a failure prints bytes that can be told apart.
    QCOMPARE(cam->currentSettings().toHex(' '), samplePreset(expected).toHex(' '));

    // value(0) yields a default request if none was recorded, so a missing upload fails in the
    // comparisons below rather than by an out-of-range access.
    const StandinCamera::Request upload = cam->requests(QByteArrayLiteral("POST"), QStringLiteral("presets")).value(0);
    QCOMPARE(upload.header("Content-Disposition"),
             QByteArrayLiteral("attachment; filename=\"Kevra-Settings-Set.cset\""));
    QCOMPARE(upload.header("Content-Type"), QByteArrayLiteral("application/octet-stream"));
    QCOMPARE(upload.body, samplePreset(expected));
    const StandinCamera::Request recall = cam->requests(QByteArrayLiteral("PUT"), Active).value(0);
    QCOMPARE(recall.body, QByteArrayLiteral("{\"preset\":\"Kevra-Settings-Set.cset\"}"));
    QCOMPARE(recall.header("Content-Type"), QByteArrayLiteral("application/json"));
    QCOMPARE(cam->requests(QByteArrayLiteral("PUT"), R).value(0).header("Content-Type"),
             QByteArrayLiteral("application/octet-stream"));

    QStringList phases;
    for (const QVariantList& p : std::as_const(*progress))
        phases.append(QString::number(p.at(1).toInt()) + QLatin1Char(' ') + p.at(2).toString());
    // The check read after the upload has no step of its own; it falls under step 2. Step 3
    // belongs to the read-back that follows the recall.
    QCOMPARE(phases, (QStringList{QStringLiteral("1 Reading the camera…"),
                                  QStringLiteral("2 Changing the tally light to Off and the flicker-free mains "
                                                 "frequency to 60 Hz…"),
                                  QStringLiteral("3 Checking…")}));
    QCOMPARE(progress->at(1).at(3).value<QList<int>>(),
             (QList<int>{PresetSettings::TallyLight, PresetSettings::FlickerFree}));
}

// Jobs for two cameras run side by side, each on its own camera's settings, with nothing of
// one reaching the other.
void TestPresetEngine::twoCamerasAtOnce()
{
    StandinCamera other(QStringLiteral("127.0.0.3"), 80);
    QVERIFY2(other.listen(), qPrintable(other.errorString()));
    SampleSettings otherSettings;
    // Differs from the first camera in tally, brightness and lens, so a value or a file that
    // crossed over would show in the comparisons below.
    otherSettings.tally = 0;
    otherSettings.brightness = 1;
    otherSettings.lens = 900;
    other.setCurrentSettings(samplePreset(otherSettings));
    const QString otherId = QStringLiteral("cam-2");

    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 0}});
    engine->set(otherId, other.ip(), {{PresetSettings::TallyBrightness, 2}});
    // Busy is judged per camera: the second set() above went ahead beside the first camera's job,
    // while this read meets that job and is dropped.
    engine->read(id, cam->ip()); // busy: dropped
    QVERIFY(waitFinished(2));
    // cleanup() watches only the member camera. The delete of S on this one has to be awaited
    // here, before its requests are compared and before it goes out of scope.
    QVERIFY(QTest::qWaitFor([&] { return !other.hasPreset(PresetEngine::setPresetName()); }, 3000));

    // Keyed by camera id, because the order in which two independent jobs finish is not fixed.
    QHash<QString, QVariantList> byCamera;
    for (const QVariantList& call : finishedCalls())
        byCamera.insert(call.at(0).toString(), call);
    QCOMPARE(byCamera.keys().size(), 2);
    QVERIFY(byCamera.value(id).at(1).toBool());
    QVERIFY(byCamera.value(otherId).at(1).toBool());
    QCOMPARE(byCamera.value(id).at(4).toString(), QStringLiteral("Tally light: Off, read back from the camera."));
    QCOMPARE(byCamera.value(otherId).at(4).toString(),
             QStringLiteral("Tally light brightness: High, read back from the camera."));
    // The setting that was not asked for keeps its own camera's value: brightness 2 on the first,
    // tally 0 on the second.
    QCOMPARE(byCamera.value(id).at(2).value<PresetSettings::Values>().values.value(PresetSettings::TallyBrightness), 2);
    QCOMPARE(byCamera.value(otherId).at(2).value<PresetSettings::Values>().values.value(PresetSettings::TallyLight), 0);

    // Each camera holds its own old file with its own change, and saw only its own job.
    SampleSettings first;
    first.tally = 0;
    QCOMPARE(cam->currentSettings().toHex(' '), samplePreset(first).toHex(' '));
    // From here on the same object describes the expected end state: its old settings with
    // brightness raised from 1 to 2.
    otherSettings.brightness = 2;
    QCOMPARE(other.currentSettings().toHex(' '), samplePreset(otherSettings).toHex(' '));
    const QStringList job = readRound() + uploadRound() + readRound() + req("PUT", Active) + readRound()
                            + req("DELETE", S);
    QCOMPARE(wire(), job);
    QStringList otherWire;
    for (const StandinCamera::Request& r : other.requests())
        otherWire.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.endpoint);
    QCOMPARE(otherWire, job);
    QCOMPARE(other.requests("POST", QStringLiteral("presets")).value(0).body, samplePreset(otherSettings));

    QSet<QString> progressed;
    for (const QVariantList& p : std::as_const(*progress))
        progressed.insert(p.at(0).toString());
    QCOMPARE(progressed, (QSet<QString>{id, otherId}));
}

void TestPresetEngine::queuedChangesMerge()
{
    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 0}});
    // Once the upload is seen, the first job has its file built, so later changes can no longer
    // join it and have to queue.
    QVERIFY(cam->waitForRequest("POST", QStringLiteral("presets")));
    engine->set(id, cam->ip(), {{PresetSettings::TallyBrightness, 0}});
    engine->read(id, cam->ip());                                        // busy: dropped
    engine->set(id, cam->ip(), {{PresetSettings::TallyBrightness, 1}}); // updates the queued value
    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 1}});      // joins the queue
    QCOMPARE(finished->count(), 0);
    QVERIFY(waitFinished(2));

    const QStringList job = readRound() + uploadRound() + readRound() + req("PUT", Active) + readRound()
                            + req("DELETE", S);
    // Three queued calls make one further job, not three: brightness goes from 0 to 1 inside the
    // queue, and the tally change is added to it.
    QCOMPARE(wire(), job + job);
    QCOMPARE(finished->at(0).at(4).toString(), QStringLiteral("Tally light: Off, read back from the camera."));
    // Settings are named in the order they entered the queue, so updating the brightness kept its
    // place ahead of the tally light.
    QCOMPARE(finished->at(1).at(4).toString(),
             QStringLiteral("Tally light brightness: Medium; Tally light: On, read back from the camera."));
    QCOMPARE(finished->at(1).at(5).value<QList<int>>(),
             (QList<int>{PresetSettings::TallyBrightness, PresetSettings::TallyLight}));
    SampleSettings expected;
    // The tally light went off in the first job and on again in the second, which is the sample's
    // default, so brightness is the one difference left.
    expected.brightness = 1;
    QCOMPARE(cam->currentSettings(), samplePreset(expected));
}

void TestPresetEngine::saveAndDownloadRetries_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("log");

    // The first arg() call fills %1 with the failure text, the second fills %2 with the number of
    // tries left.
    const QString retry = QStringLiteral("INFO Camera settings (127.0.0.2): %1 Trying again (%2 more).");
    const QString saveFailed = QStringLiteral("The camera did not save its settings as a preset (HTTP 500).");
    const QString downloadFailed = QStringLiteral("The camera's settings could not be downloaded (HTTP 404).");

    // Two failed saves and then a complete round: three saves in all, which is the most the engine
    // makes for a plain read.
    QTest::newRow("save fails twice") << "PUT" << 2 << req("PUT", R) + req("PUT", R) + readRound() << true
                                      << "Read from the camera."
                                      << QStringList{retry.arg(saveFailed).arg(2), retry.arg(saveFailed).arg(1),
                                                     QStringLiteral(
                                                         "INFO Camera settings (127.0.0.2): Read from the camera.")};
    // A save that failed left nothing to download or remove, so neither GET nor DELETE follows.
    QTest::newRow("save fails three times")
        << "PUT" << 3 << req("PUT", R) + req("PUT", R) + req("PUT", R) << false << saveFailed
        << QStringList{retry.arg(saveFailed).arg(2), retry.arg(saveFailed).arg(1),
                       QStringLiteral("WARN Camera settings (127.0.0.2): ") + saveFailed};
    // After a failed download the retry starts over with a new save, and the preset just saved is
    // deleted first. Three attempts therefore show as three full rounds.
    QTest::newRow("download fails three times")
        << "GET" << 3 << readRound() + readRound() + readRound() << false << downloadFailed
        << QStringList{retry.arg(downloadFailed).arg(2), retry.arg(downloadFailed).arg(1),
                       QStringLiteral("WARN Camera settings (127.0.0.2): ") + downloadFailed};
}

void TestPresetEngine::saveAndDownloadRetries()
{
    QFETCH(QString, method);
    QFETCH(int, failures);
    QFETCH(QStringList, requests);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(QStringList, log);

    // The script answers the given number of requests with the error. The status codes have to
    // match those in the expected messages: 500 for a save, 404 for a download.
    cam->addScript(method.toLatin1(), R, Script::status(method == QLatin1String("PUT") ? 500 : 404).times(failures));
    engine->read(id, cam->ip());
    QVERIFY(waitFinished(1));

    QCOMPARE(wire(), requests);
    QCOMPARE(finished->at(0).at(1).toBool(), ok);
    QCOMPARE(finished->at(0).at(3).toBool(), ok);
    QCOMPARE(finished->at(0).at(4).toString(), message);
    QCOMPARE(g_log, log);
    // Retries are told in the log but bring no further progress step.
    QCOMPARE(progress->count(), 1);
}

// The reply came with status 200; the message names what went wrong instead.
void TestPresetEngine::downloadOverTheBoundSaysTooLong()
{
    // Twice the limit, so the reply is cut off whatever the exact bound is. It is served three
    // times, once per attempt, or a retry would succeed.
    cam->addScript("GET", R, Script::largeJson(2 * HttpTransferThread::MaxReplyBytes).times(3));
    engine->read(id, cam->ip());
    QVERIFY(waitFinished(1));

    QCOMPARE(finished->at(0).at(1).toBool(), false);
    QCOMPARE(finished->at(0).at(4).toString(),
             QStringLiteral("The camera's settings could not be downloaded (too long)."));
}

void TestPresetEngine::cameraChangesDuringUpload_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<QVariantMap>>("moves"); // what the camera holds after upload 1, 2, 3
    QTest::addColumn<int>("uploads");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("recalled");
    QTest::addColumn<int>("rebuilds");

    // The format is not the setting under test, so moving it stands for somebody else's change
    // that must survive the patch.
    const QVariantMap sdi2{{QStringLiteral("sdiFormat"), 2}};
    const QVariantMap sdi0{{QStringLiteral("sdiFormat"), 0}};

    // The read after the first upload finds format 2, so the patch is rebuilt on that file and
    // uploaded again. No move follows the second upload, and it is recalled: two uploads, one
    // rebuild.
    QTest::newRow("moved once: rebuilt from the new settings")
        << int(PresetSettings::TallyLight) << 0 << QList<QVariantMap>{sdi2} << 2 << true
        << "Tally light: Off, read back from the camera." << true << 1;
    // The format alternates, so each check differs from the read before it. After the third upload
    // the engine gives up instead of rebuilding, which leaves two rebuild lines for three uploads.
    QTest::newRow("kept moving: three uploads at most")
        << int(PresetSettings::TallyLight) << 0 << QList<QVariantMap>{sdi2, sdi0, sdi2} << 3 << false
        << "The camera's settings kept changing (is someone using its menu?), so nothing was changed. Try again in a "
           "moment."
        << false << 2;
    // The rebuild finds the tally light already off, so the job succeeds without a recall, and the
    // file uploaded earlier is merely deleted.
    QTest::newRow("moved to the wanted value")
        << int(PresetSettings::TallyLight) << 0 << QList<QVariantMap>{{{QStringLiteral("tally"), 0}}} << 1 << true
        << "Already set: the tally light to Off." << false << 1;
    // The rebuild is logged before the new file turns out to be unpatchable, hence one rebuild but
    // no second upload.
    QTest::newRow("moved to a value that cannot be patched")
        << int(PresetSettings::TallyBrightness) << 0 << QList<QVariantMap>{{{QStringLiteral("brightness"), 7}}} << 1
        << false
        << "Cannot change the tally light brightness to Low: the camera's preset holds a tally light brightness of 7, "
           "which Kevra Control does not know."
        << false << 1;
    // Lens and exposure values do not count as a change of settings, so the first upload is
    // recalled without a rebuild.
    QTest::newRow("only lens and exposure moved")
        << int(PresetSettings::TallyLight) << 0
        << QList<QVariantMap>{{{QStringLiteral("lens"), 900}, {QStringLiteral("exposure"), 90}}} << 1 << true
        << "Tally light: Off, read back from the camera." << true << 0;
}

void TestPresetEngine::cameraChangesDuringUpload()
{
    QFETCH(int, setting);
    QFETCH(int, value);
    QFETCH(QList<QVariantMap>, moves);
    QFETCH(int, uploads);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(bool, recalled);
    QFETCH(int, rebuilds);

    // The operator turns a knob while the patched file travels to the camera.
    int posted = 0;
    connect(cam, &StandinCamera::requestReceived, this, [&](const StandinCamera::Request& r) {
        // The camera is altered as an upload arrives, before the check read that follows it. The
        // index stops at the end of the list, so later uploads find the camera at rest.
        if (r.method == "POST" && posted < moves.size())
            cam->setCurrentSettings(samplePreset(withOverrides(moves.at(posted++))));
    });
    engine->set(id, cam->ip(), {{PresetSettings::Id(setting), value}});
    QVERIFY(waitFinished(1));

    QCOMPARE(cam->count("POST", QStringLiteral("presets")), uploads);
    QCOMPARE(cam->count("PUT", Active), recalled ? 1 : 0);
    QCOMPARE(finished->at(0).at(1).toBool(), ok);
    QCOMPARE(finished->at(0).at(4).toString(), message);

    // With three uploads and no recall this gives a read, three pairs of upload and check read,
    // and the delete of S. That delete closes every row, whether the job succeeded or not.
    QStringList expected = readRound() + uploadRound() + readRound();
    for (int i = 1; i < uploads; ++i)
        expected += uploadRound() + readRound();
    if (recalled)
        expected += req("PUT", Active) + readRound();
    expected += req("DELETE", S);
    QCOMPARE(wire(), expected);

    const QStringList rebuilt = g_log.filter(QStringLiteral("rebuilding"));
    QCOMPARE(rebuilt.size(), rebuilds);
    for (int i = 0; i < rebuilt.size(); ++i) {
        QCOMPARE(rebuilt.at(i),
                 QStringLiteral("INFO Camera settings (127.0.0.2): the camera changed during attempt %1 - "
                                "rebuilding from its new settings")
                     .arg(i + 1));
    }

    if (recalled) {
        // The patch went into what the camera held last, not into the first download.
        SampleSettings last = withOverrides(moves.last());
        // In the first row this expects format 2 from the camera's own move together with tally 0
        // from the patch. Patching the first download would have brought the old format back.
        last.set(PresetSettings::Id(setting), value);
        const PresetSettings::Values now = PresetSettings::readAll(cam->currentSettings());
        for (PresetSettings::Id other : PresetSettings::all())
            QCOMPARE(now.values.value(other), last.value(other));
    } else {
        // No recall went out, so the camera never made a preset active.
        QCOMPARE(cam->activePreset(), QString());
    }
}

void TestPresetEngine::changeFailsBeforeRecall_data()
{
    QTest::addColumn<QVariantMap>("camera"); // what the camera holds at the start
    QTest::addColumn<QString>("method");     // the request made to fail; empty: none
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("afterUpload"); // the failures start once the upload is in
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("message");

    const QString brightness = QStringLiteral("brightness");
    // The unknown value is found in the first read, before anything is uploaded, so there is no S
    // to delete.
    QTest::newRow("a setting that cannot be read")
        << QVariantMap{{brightness, 7}} << QString() << QString() << 0 << false << readRound()
        << "Cannot change the tally light brightness: the camera's preset holds a tally light brightness of 7, "
           "which Kevra Control does not know.";
    // S is deleted even though the upload was refused.
    QTest::newRow("upload refused") << QVariantMap() << "POST"
                                    << "presets" << 1 << false << readRound() + uploadRound() + req("DELETE", S)
                                    << "The camera refused the changed settings (HTTP 500). Nothing was changed.";
    // The check read gets the same three attempts as a first read. Without it the engine cannot
    // tell whether the camera moved, so it does not recall.
    QTest::newRow("re-read after the upload fails")
        << QVariantMap() << "PUT" << R << 3 << true
        << readRound() + uploadRound() + req("PUT", R) + req("PUT", R) + req("PUT", R) + req("DELETE", S)
        << "The camera did not save its settings as a preset (HTTP 500). Nothing was changed.";
}

void TestPresetEngine::changeFailsBeforeRecall()
{
    QFETCH(QVariantMap, camera);
    QFETCH(QString, method);
    QFETCH(QString, endpoint);
    QFETCH(int, failures);
    QFETCH(bool, afterUpload);
    QFETCH(QStringList, requests);
    QFETCH(QString, message);

    const QByteArray before = samplePreset(withOverrides(camera));
    cam->setCurrentSettings(before);
    // Shared by both ways of arming the failures: at once, or when the upload arrives.
    const auto arm = [&] { cam->addScript(method.toLatin1(), endpoint, Script::status(500).times(failures)); };
    if (!method.isEmpty() && !afterUpload)
        arm();
    // Arming on the POST lets the first read's save of R succeed and makes the same request fail
    // in the check read.
    connect(cam, &StandinCamera::requestReceived, this, [&](const StandinCamera::Request& r) {
        if (!method.isEmpty() && afterUpload && r.method == "POST")
            arm();
    });
    engine->set(id, cam->ip(), {{PresetSettings::TallyBrightness, 0}});
    QVERIFY(waitFinished(1));

    QCOMPARE(wire(), requests);
    const QVariantList call = finished->at(0);
    QCOMPARE(call.at(1).toBool(), false);
    QCOMPARE(call.at(4).toString(), message);
    // The values are those read before anything was uploaded.
    QVERIFY(call.at(3).toBool());
    const PresetSettings::Values values = call.at(2).value<PresetSettings::Values>();
    QCOMPARE(values.values, PresetSettings::readAll(before).values);
    // In the first row this list is not empty: a value that cannot be read is reported beside the
    // values that can.
    QCOMPARE(values.problems, PresetSettings::readAll(before).problems);
    QCOMPARE(cam->currentSettings(), before);
    QCOMPARE(cam->activePreset(), QString());
    QCOMPARE(g_log.last(), QStringLiteral("WARN Camera settings (127.0.0.2): ") + message);
}

void TestPresetEngine::recallNotTaken_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("rereads");

    // An error reply settles that nothing changed. Silence does not, since the camera may have
    // acted without answering, so the second row needs a fresh read to find out.
    QTest::newRow("refused") << true << "The camera did not take the changed settings (HTTP 500). Nothing was changed."
                             << false;
    QTest::newRow("no answer") << false
                               << "The camera gave no answer when asked to take the tally light to Off, so it is not "
                                  "known whether anything was changed. Reading the camera again."
                               << true;
}

void TestPresetEngine::recallNotTaken()
{
    QFETCH(bool, answers);
    QFETCH(QString, message);
    QFETCH(bool, rereads);

    if (answers) {
        cam->addScript("PUT", Active, Script::status(500));
    } else {
        // The hanging recall is given up after 300 ms, well within the time waitFinished() allows.
        api->timing.writeTimeoutMs = 300;
        cam->addScript("PUT", Active, Script::hang());
    }
    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 0}});
    QVERIFY(waitFinished(1));

    QCOMPARE(finished->at(0).at(1).toBool(), false);
    // Neither outcome comes with values: success and this flag are both false.
    QCOMPARE(finished->at(0).at(3).toBool(), false);
    QCOMPARE(finished->at(0).at(4).toString(), message);
    // The recall is sent once and not retried, and S is deleted in both cases.
    const QStringList job = readRound() + uploadRound() + readRound() + req("PUT", Active) + req("DELETE", S);
    QCOMPARE(wire(), job);

    if (rereads) {
        // The fresh read comes after the wait, not at once.
        QCOMPARE(progress->count(), 2);
        QVERIFY(waitFinished(2));
        QCOMPARE(wire(), job + readRound());
        QCOMPARE(progress->at(2).at(1).toInt(), 1);
        QCOMPARE(finished->at(1).at(4).toString(), QStringLiteral("Read from the camera."));
    } else {
        // Twice the reread delay, here 200 ms, so a read that was wrongly scheduled would have
        // shown up by now.
        QTest::qWait(engine->timing.rereadDelayMs * 2);
        QCOMPARE(wire(), job);
    }
}

void TestPresetEngine::readBackMisses()
{
    // The camera loads the preset but its tally brightness does not follow.
    bool recalled = false;
    connect(cam, &StandinCamera::requestReceived, this, [&](const StandinCamera::Request& r) {
        if (r.method == "PUT" && r.endpoint == Active)
            recalled = true;
        else if (recalled && r.method == "PUT" && r.endpoint == R) {
            // Set at the read-back's save, which is the first PUT of R after the recall, so the
            // file read back has the tally light off but still the sample's brightness of 2, shown
            // as High.
            SampleSettings partly;
            partly.tally = 0;
            cam->setCurrentSettings(samplePreset(partly));
        }
    });
    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 0}, {PresetSettings::TallyBrightness, 0}});
    QVERIFY(waitFinished(1));

    QCOMPARE(finished->at(0).at(1).toBool(), false);
    // Unlike a recall that failed, a miss was measured, so the values read back are handed on; the
    // message names just the setting that did not follow.
    QVERIFY(finished->at(0).at(3).toBool());
    QCOMPARE(finished->at(0).at(4).toString(),
             QStringLiteral("The camera did not take it: the tally light brightness reads High."));
    QCOMPARE(finished->at(0).at(2).value<PresetSettings::Values>().values.value(PresetSettings::TallyLight), 0);
    QCOMPARE(wire(), readRound() + uploadRound() + readRound() + req("PUT", Active) + readRound() + req("DELETE", S));
}

void TestPresetEngine::readBackFailsSixTimes()
{
    // Armed at the recall, because the two reads before it save to R as well and have to succeed.
    connect(cam, &StandinCamera::requestReceived, this, [&](const StandinCamera::Request& r) {
        if (r.method == "PUT" && r.endpoint == Active)
            cam->addScript("PUT", R, Script::status(503).times(6));
    });
    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 0}});
    QVERIFY(waitFinished(1));

    QCOMPARE(finished->at(0).at(1).toBool(), false);
    QCOMPARE(finished->at(0).at(3).toBool(), false);
    QCOMPARE(finished->at(0).at(4).toString(),
             QStringLiteral("The camera took the tally light to Off, but could not be read back: The camera did not "
                            "save its settings as a preset (HTTP 503)."));
    // The read-back gets six attempts where a plain read gets three. No save succeeded, so there
    // is no GET or DELETE of R between them.
    QStringList job = readRound() + uploadRound() + readRound() + req("PUT", Active);
    for (int i = 0; i < 6; ++i)
        job += req("PUT", R);
    job += req("DELETE", S);
    QCOMPARE(wire(), job);
    // Six attempts have five retries between them, counted down from "5 more".
    QCOMPARE(g_log.filter(QStringLiteral("Trying again")).size(), 5);
    QVERIFY(g_log.filter(QStringLiteral("Trying again")).first().endsWith(QLatin1String("(5 more).")));

    // The delayed read finds the scripted failures used up and shows that the recall had worked:
    // the tally light is off.
    QVERIFY(waitFinished(2));
    QCOMPARE(wire(), job + readRound());
    QCOMPARE(finished->at(1).at(4).toString(), QStringLiteral("Read from the camera."));
    QCOMPARE(finished->at(1).at(2).value<PresetSettings::Values>().values.value(PresetSettings::TallyLight), 0);
}

void TestPresetEngine::refusesWhileRecording()
{
    bool recording = false;
    // Records each question put to the check, so the test can tell when the engine asks and for
    // which camera.
    QStringList asked;
    engine->setRecordingCheck([&](const QString& cameraId) {
        asked.append(cameraId);
        return recording;
    });
    // Recording starts while the first change is on its way to the camera.
    connect(cam, &StandinCamera::requestReceived, this, [&](const StandinCamera::Request& r) {
        if (r.method == "POST")
            recording = true;
    });
    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 0}});
    // This is the save of the first read, so the second change arrives while the first job is
    // running and has to queue.
    QVERIFY(cam->waitForRequest("PUT", R));
    engine->set(id, cam->ip(), {{PresetSettings::TallyBrightness, 0}});
    QVERIFY(waitFinished(2));

    QCOMPARE(finished->at(0).at(1).toBool(), false);
    QCOMPARE(finished->at(0).at(4).toString(), QStringLiteral("Stop recording to change the tally light."));
    QCOMPARE(finished->at(1).at(1).toBool(), false);
    QCOMPARE(finished->at(1).at(4).toString(), QStringLiteral("Stop recording to change the tally light brightness."));
    QCOMPARE(finished->at(1).at(5).value<QList<int>>(), QList<int>{PresetSettings::TallyBrightness});
    // Nothing was recalled, the upload was removed, and the queued change sent nothing at all.
    QCOMPARE(wire(), readRound() + uploadRound() + readRound() + req("DELETE", S));
    QCOMPARE(cam->currentSettings(), samplePreset());
    // Asked three times: before the first job, again just before its recall, and before the queued
    // change. Asking once at the start would have missed a recording begun during the upload.
    QCOMPARE(asked, (QStringList{id, id, id}));
}

void TestPresetEngine::offlineDoesNothing()
{
    api->offline = true;
    engine->read(id, cam->ip());
    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 0}});
    // Time for a stray request or signal to show up, as nothing is expected that could be waited
    // for.
    QTest::qWait(100);
    QCOMPARE(progress->count(), 0);
    QCOMPARE(finished->count(), 0);
    QCOMPARE(cam->requestCount(), 0);
}

void TestPresetEngine::nothingFiresAfterTheEngineIsGone()
{
    // Answers and timers that outlive the engine must find nothing to call (the sanitizers
    // catch any use of the freed engine).
    engine->set(id, cam->ip(), {{PresetSettings::TallyLight, 0}});
    // The worst moment to go: the recall has reached the camera and the engine is waiting for the
    // answer, with the read-back still to come.
    QVERIFY(cam->waitForRequest("PUT", Active));
    // The spies go first because they watch the engine. The pointers are nulled so that cleanup()
    // skips them.
    delete finished;
    delete progress;
    finished = progress = nullptr;
    delete engine;
    engine = nullptr;
    // Longer than the retry, check and reread delays set in init(), 20, 50 and 100 ms, so a timer
    // that outlived the engine would fire in this time.
    QTest::qWait(200);
    // The recall is the last request: no read-back and no delete followed it. That leaves S on the
    // camera, and cleanup() would fail over it if it were not removed below.
    QCOMPARE(wire().last(), req("PUT", Active).first());
    // The engine never got to clean up after itself; do it here.
    cam->removePreset(PresetEngine::setPresetName());
}

// Sets up a QCoreApplication without a GUI, which gives the network code and the timers the event
// loop they need.
QTEST_GUILESS_MAIN(TestPresetEngine)
#include "tst_presetengine.moc"
