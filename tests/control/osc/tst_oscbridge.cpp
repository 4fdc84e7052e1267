#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "camera/presets/presetengine.h"
#include "control/osc/oscbridge.h"
#include "control/osc/osclistener.h"
#include "control/osc/oscmapping.h"
#include "tests/camera/presets/presetfixture.h"
#include "tests/control/osc/osclog.h"
#include "tests/support/standincamera.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// One PUT as the camera saw it.
struct Put {
    QString camera;  // stand-in address
    QByteArray path; // the request target
    QByteArray body;
};
using Puts = QList<Put>;

// QCOMPARE on two Puts lists compares element by element and needs this operator. Such a
// comparison is sensitive to order.
bool operator==(const Put& a, const Put& b)
{
    return a.camera == b.camera && a.path == b.path && a.body == b.body;
}

// QCOMPARE finds this overload by the argument's type and prints the differing entry with it. The
// buffer comes from QTest::toString, and QTest frees it.
char* toString(const Put& put)
{
    return QTest::toString(
        QStringLiteral("%1 %2 %3").arg(put.camera, QString::fromUtf8(put.path), QString::fromUtf8(put.body)));
}

// True only if the tool started, ended within ten seconds, did not crash and returned 0. UDP gives
// no receipt, so true means that the datagram was sent, not that the listener got it.
bool runOscsend(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("oscsend"), QStringList{"127.0.0.1", "58000"} + arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Encodes one OSC message with a single float. "/camera/2/zoom" has 14 characters; the terminator
// and one pad byte make 16, the type tag adds 4 and the value 4, so 24 bytes go out.
QByteArray floatDatagram(const QByteArray& address, float value)
{
    QByteArray out = address;
    // OSC wants at least one NUL after the address, even when its length is already a multiple of
    // four: 16 characters take up 20 bytes.
    out.append('\0');
    while (out.size() % 4)
        out.append('\0');
    // The explicit length keeps the two NULs; without it the literal would end after "f" and the
    // value would start at the wrong offset.
    out += QByteArray(",f\0\0", 4);
    quint32 bits;
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000 and goes
    // out as the bytes 3F 80 00 00.
    std::memcpy(&bits, &value, 4);
    QByteArray arg(4, '\0');
    qToBigEndian(bits, arg.data());
    return out + arg;
}

} // namespace

// Lets a Puts list travel in a QVariant, which is how QTest stores the "expected" column and hands
// it back to QFETCH.
Q_DECLARE_METATYPE(Puts)

struct SilentCamera;

// The fixture lives as long as the whole run. A test that changes the bridge's timing or rate
// limit, or a camera's index, changes it for the tests after it unless it puts the old value back.
class TestOscBridge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void endToEnd_data();
    void endToEnd();
    void sharedEndpointDifferentKeys();
    void fastFaderCoalesces();
    void faderBurstOverTheWire();
    void flushKeepsTheOrderOfUpdates();
    void nothingPendingAfterAFlush();
    void slowCameraHoldsCommandsInOrder();
    void cameraThatNeverAnswers();
    void cameraRemovedWhileItsCommandsWait();
    void unknownIndexWarnsOncePerAddress();
    void indexZeroWithoutCameras();
    void targetsFollowTheCameraList();
    void buildBody_data();
    void buildBody();
    void rateLimit();
    void presetBorneSetting();
    void presetBorneRefusals_data();
    void presetBorneRefusals();
    void presetPathNeedsDigits();

private:
    Puts putsSince() const;
    Puts waitForPuts(int count);
    Puts putsWithControl(bool overTheWire = false);
    bool presetIdle(const QString& id) const;
    bool addSilentCamera(SilentCamera& silent);

    QTemporaryDir m_home;
    std::unique_ptr<StandinCamera> m_a;
    std::unique_ptr<StandinCamera> m_b;
    std::unique_ptr<CameraManager> m_manager;
    std::unique_ptr<OscListener> m_listener;
    std::unique_ptr<OscBridge> m_bridge;
    // Ids under which the camera list keeps the two cameras. They stay the same when a camera's
    // index changes, so state is looked up by id while OSC addresses name the index.
    QString m_idA;
    QString m_idB;
    // Control gains start at 1001 and rise by one with each control. That sets them apart from the
    // gains the tests send, such as 6 or 12, and from one another.
    int m_controlValue = 1000;
};

void TestOscBridge::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The environment is redirected before the manager is built, so that paths it derives from
    // these variables fall inside the temporary directory and not in the home of whoever runs the
    // test.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/share")));
    QStandardPaths::setTestModeEnabled(true);
    OscLog::install(true);
    qRegisterMetaType<Puts>();

    m_a = std::make_unique<StandinCamera>(QStringLiteral("127.0.0.2"));
    m_b = std::make_unique<StandinCamera>(QStringLiteral("127.0.0.3"));
    QVERIFY2(m_a->listen(), qPrintable(m_a->errorString()));
    QVERIFY2(m_b->listen(), qPrintable(m_b->errorString()));

    m_manager = std::make_unique<CameraManager>();
    // Shorter delays keep the preset reads and writes of this test quick. If the manager has no
    // such child, the delays stay as they are.
    if (auto* engine = m_manager->findChild<PresetEngine*>()) {
        engine->timing.retryDelayMs = 50;
        engine->timing.checkDelayMs = 50;
        engine->timing.rereadDelayMs = 100;
    }
    m_bridge = std::make_unique<OscBridge>(m_manager.get());
    m_listener = std::make_unique<OscListener>();
    // The direct calls in the tests use this same slot, so they skip only the socket and the
    // listener, not any of the bridge's own work.
    connect(m_listener.get(), &OscListener::messageReceived, m_bridge.get(), &OscBridge::onOscMessage);
    // The spy is attached before start() so that no emission goes uncounted.
    QSignalSpy started(m_listener.get(), &OscListener::started);
    m_listener->start();
    QVERIFY(started.wait(5000));

    // The last argument is the index that an address names: "/camera/1/..." reaches A and
    // "/camera/2/..." reaches B.
    m_manager->addCamera(QStringLiteral("A"), m_a->ip(), 1);
    m_manager->addCamera(QStringLiteral("B"), m_b->ip(), 2);
    CameraList* list = m_manager->cameraList();
    m_idA = list->cameraByIp(m_a->ip())->id;
    m_idB = list->cameraByIp(m_b->ip())->id;
    // The int() cast gives both sides the same type, which QCOMPARE requires.
    QTRY_COMPARE_WITH_TIMEOUT(list->camera(m_idA)->status, int(Connected), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(list->camera(m_idB)->status, int(Connected), 5000);
    // The read of the preset-borne settings that follows a connect puts presets too.
    QTRY_VERIFY_WITH_TIMEOUT(presetIdle(m_idA) && presetIdle(m_idB), 10000);
}

void TestOscBridge::cleanupTestCase()
{
    m_listener.reset();
    m_bridge.reset();
    m_manager.reset();
}

void TestOscBridge::init()
{
    // The control has to come before the clearing. The other way round, a late PUT of the previous
    // test, or the control itself, would land in the fresh log and be counted for the next test.
    putsWithControl(); // whatever the last test left pending has arrived
    m_a->clearLog();
    m_b->clearLog();
    OscLog::clear();
}

// Not being busy is not enough, since that also holds before the first read has begun; the values
// must be known or the read must have failed. An id without state counts as not idle.
bool TestOscBridge::presetIdle(const QString& id) const
{
    const CameraState* state = m_manager->cameraList()->state(id);
    return state && !state->presetBusy && (state->presetValuesKnown || state->presetFailed);
}

// Collects the PUTs since the logs were last cleared: all of A's in order of arrival, then all of
// B's. The order between the two cameras is therefore not one of time, and a third camera is not
// included.
Puts TestOscBridge::putsSince() const
{
    Puts puts;
    for (const StandinCamera* camera : {m_a.get(), m_b.get()}) {
        for (const StandinCamera::Request& r : camera->requests("PUT", QStringLiteral("*")))
            puts.append({camera->ip(), r.rawPath, r.body});
    }
    return puts;
}

// Waits for count PUTs, then shows that no more follow.
Puts TestOscBridge::waitForPuts(int count)
{
    (void)QTest::qWaitFor([&] { return putsSince().size() >= count; }, 5000);
    // A timeout of the wait above is not reported here. The list then comes back short, and the
    // caller's comparison of the size fails.
    return putsWithControl();
}

// The positive control of every "nothing (more) was sent": a command to both cameras, sent
// after the messages under test, goes out after whatever they caused; once it has arrived,
// so has everything else. Returns the PUTs other than the control's, and a marker entry when
// the control itself never arrived.
Puts TestOscBridge::putsWithControl(bool overTheWire)
{
    // A new number for each call, so that a control of an earlier call in the same test cannot
    // pass for this one.
    const int value = ++m_controlValue;
    // Created before the command goes out, so that the answers to it are counted.
    QSignalSpy answered(m_manager->api(), &CameraApi::putFinished);
    // The control must take the same road as the messages under test. Called directly, it could
    // reach the bridge while their datagrams still wait in the socket, and would then prove
    // nothing.
    if (overTheWire)
        runOscsend({"/camera/0/gain", "i", QString::number(value)});
    else
        m_bridge->onOscMessage(QStringLiteral("/camera/0/gain"), {value});
    const QByteArray body = QStringLiteral(R"({"gain":%1})").arg(value).toUtf8();
    auto isControl = [&](const Put& put) { return put.path.endsWith("/video/gain") && put.body == body; };
    // Recognises the controls of earlier calls too, so that they can be left out of the result.
    // From {"gain":1001} the first 8 characters and the closing brace are cut, which leaves 1001;
    // a gain of 12 is not above 1000 and stays in the list.
    auto isAnyControl = [](const Put& put) {
        return put.path.endsWith("/video/gain") && put.body.startsWith(R"({"gain":)")
               && put.body.mid(8).chopped(1).toInt() > 1000;
    };
    const bool arrived = QTest::qWaitFor(
        [&] {
            const Puts puts = putsSince();
            // Index 0 addresses both A and B, so one PUT from each is expected. A third camera
            // that a test has added may get the control as well, but putsSince() does not look at
            // it.
            if (std::count_if(puts.cbegin(), puts.cend(), isControl) != 2)
                return false;
            // And its answers are back, so the next test finds the client's connections idle.
            return std::count_if(answered.cbegin(), answered.cend(),
                                 [](const QList<QVariant>& args) {
                                     // The second argument of the signal holds the endpoint
                                     // without the API prefix.
                                     return args.at(1).toString() == QLatin1String("video/gain");
                                 })
                   >= 2;
        },
        5000);
    Puts others;
    for (const Put& put : putsSince()) {
        if (!isAnyControl(put))
            others.append(put);
    }
    // Without the extra entry, a dead bridge would give an empty list and every test that expects
    // no PUTs would pass. It is also added when the PUTs came but their answers did not.
    if (!arrived)
        others.append({QStringLiteral("control"), "never arrived", body});
    return others;
}

void TestOscBridge::endToEnd_data()
{
    QTest::addColumn<QStringList>("message"); // as oscsend takes it: address, types, values
    QTest::addColumn<Puts>("expected");

    const QString a = QStringLiteral("127.0.0.2");
    const QString b = QStringLiteral("127.0.0.3");
    const QByteArray api = "/control/api/v1/";

    // OSC type "f" has 32 bits. The nearest such value to 5.6 is written as 5.599999904632568 once
    // it is widened to the double that JSON uses.
    QTest::newRow("float widened") << QStringList{"/camera/1/iris", "f", "5.6"}
                                   << Puts{{a, api + "lens/iris", R"({"apertureStop":5.599999904632568})"}};
    QTest::newRow("int") << QStringList{"/camera/2/iso", "i", "1600"}
                         << Puts{{b, api + "video/iso", R"({"iso":1600})"}};
    QTest::newRow("int64") << QStringList{"/camera/1/wb", "h", "5600"}
                           << Puts{{a, api + "video/whiteBalance", R"({"whiteBalance":5600})"}};
    QTest::newRow("double") << QStringList{"/camera/1/tint", "d", "-10"}
                            << Puts{{a, api + "video/whiteBalanceTint", R"({"whiteBalanceTint":-10})"}};
    QTest::newRow("text stays text") << QStringList{"/camera/1/focus", "s", "0.5"}
                                     << Puts{{a, api + "lens/focus", R"({"focus":"0.5"})"}};
    // Arguments go to the keys in the order red, green, blue, luma, while the JSON object writes
    // its keys alphabetically. So the first argument, -0.125, stands last in the body.
    QTest::newRow("multi-key") << QStringList{"/camera/1/cc/lift", "ffff", "-0.125", "0.25", "0.5", "1"}
                               << Puts{{a, api + "colorCorrection/lift",
                                        R"({"blue":0.5,"green":0.25,"luma":1,"red":-0.125})"}};
    // Two arguments fill red and green; the keys left without an argument do not appear in the
    // body at all.
    QTest::newRow("multi-key, fewer arguments")
        << QStringList{"/camera/1/cc/gamma", "ff", "0.25", "0.5"}
        << Puts{{a, api + "colorCorrection/gamma", R"({"green":0.5,"red":0.25})"}};
    QTest::newRow("extra arguments ignored")
        << QStringList{"/camera/1/zoom", "ff", "0.5", "0.75"} << Puts{{a, api + "lens/zoom", R"({"normalised":0.5})"}};
    // A known address without arguments is still sent, with an empty object.
    QTest::newRow("no arguments") << QStringList{"/camera/1/iris"} << Puts{{a, api + "lens/iris", "{}"}};
    // The argument plays no part in a raw payload: recording starts although the value sent is 0.
    QTest::newRow("raw payload") << QStringList{"/camera/1/record/start", "i", "0"}
                                 << Puts{{a, api + "transports/0/record", R"({"recording":true})"}};
    QTest::newRow("raw, empty payload") << QStringList{"/camera/2/autofocus", "f", "1"}
                                        << Puts{{b, api + "lens/focus/doAutoFocus", "{}"}};
    // The audio switches are JSON booleans at the camera.
    QTest::newRow("switch, int 1") << QStringList{"/camera/1/audio/channel/0/phantom", "i", "1"}
                                   << Puts{{a, api + "audio/channel/0/phantomPower", R"({"enabled":true})"}};
    QTest::newRow("switch, int 0") << QStringList{"/camera/2/audio/channel/0/padding", "i", "0"}
                                   << Puts{{b, api + "audio/channel/0/padding", R"({"enabled":false})"}};
    // Whatever is not zero switches on, negative numbers included.
    QTest::newRow("switch, int -2") << QStringList{"/camera/1/audio/channel/0/lowCut", "i", "-2"}
                                    << Puts{{a, api + "audio/channel/0/lowCutFilter", R"({"enabled":true})"}};
    // The value is tested as a floating-point number. Cut to an integer first, 0.5 would become 0
    // and switch the phantom power off.
    QTest::newRow("switch, float 0.5") << QStringList{"/camera/1/audio/channel/1/phantom", "f", "0.5"}
                                       << Puts{{a, api + "audio/channel/1/phantomPower", R"({"enabled":true})"}};
    QTest::newRow("switch, float 0") << QStringList{"/camera/1/audio/channel/1/padding", "f", "0"}
                                     << Puts{{a, api + "audio/channel/1/padding", R"({"enabled":false})"}};
    // The OSC types T and F carry the value in the type tag itself, so oscsend gets no value after
    // them.
    QTest::newRow("switch, true") << QStringList{"/camera/1/audio/channel/1/lowCut", "T"}
                                  << Puts{{a, api + "audio/channel/1/lowCutFilter", R"({"enabled":true})"}};
    QTest::newRow("switch, false") << QStringList{"/camera/2/audio/channel/1/phantom", "F"}
                                   << Puts{{b, api + "audio/channel/1/phantomPower", R"({"enabled":false})"}};
    QTest::newRow("switch, every camera") << QStringList{"/camera/0/audio/channel/0/padding", "T"}
                                          << Puts{{a, api + "audio/channel/0/padding", R"({"enabled":true})"},
                                                  {b, api + "audio/channel/0/padding", R"({"enabled":true})"}};
    // Number rows skip true and false, as before.
    QTest::newRow("level skips true") << QStringList{"/camera/1/audio/channel/0/level", "Tf", "-6"}
                                      << Puts{{a, api + "audio/channel/0/level", R"({"gain":-6})"}};
    QTest::newRow("level, int") << QStringList{"/camera/1/audio/channel/1/level", "i", "1"}
                                << Puts{{a, api + "audio/channel/1/level", R"({"gain":1})"}};
    // The skipped false was the only argument, so the result is the same as with none.
    QTest::newRow("iris skips false") << QStringList{"/camera/1/iris", "F"} << Puts{{a, api + "lens/iris", "{}"}};
    QTest::newRow("preset recall") << QStringList{"/camera/2/preset/recall", "s", "Look 1"}
                                   << Puts{{b, api + "presets/active", R"({"preset":"Look 1"})"}};
    // A is listed before B because putsSince() collects in that order.
    QTest::newRow("index 0 is every camera")
        << QStringList{"/camera/0/nd", "f", "2"}
        << Puts{{a, api + "video/ndFilter", R"({"stop":2})"}, {b, api + "video/ndFilter", R"({"stop":2})"}};
    // With nothing expected the first wait in endToEnd() ends at once, and it is the control that
    // shows that no PUT came.
    QTest::newRow("unknown index") << QStringList{"/camera/5/gain", "i", "6"} << Puts{};
    // 99999999999 is above the largest 32-bit int, 2147483647, and must not wrap round to the
    // index of a real camera.
    QTest::newRow("index too large for an int") << QStringList{"/camera/99999999999/gain", "i", "6"} << Puts{};
    QTest::newRow("no row") << QStringList{"/camera/1/sharpness", "f", "1"} << Puts{};
}

void TestOscBridge::endToEnd()
{
    QFETCH(QStringList, message);
    QFETCH(Puts, expected);

    QVERIFY(runOscsend(message));
    (void)QTest::qWaitFor([&] { return putsSince().size() >= expected.size(); }, 5000);
    // The control is sent with oscsend as well, so it queues behind the message in the listener's
    // socket.
    const Puts puts = putsWithControl(true);
    // Checked before the loop, which uses the same index on both lists.
    QCOMPARE(puts.size(), expected.size());
    for (int i = 0; i < puts.size(); ++i) {
        QCOMPARE(puts.at(i).camera, expected.at(i).camera);
        QCOMPARE(puts.at(i).path, expected.at(i).path);
        QCOMPARE(puts.at(i).body, expected.at(i).body);
    }
}

// Hue and saturation go to one endpoint under different keys. A bridge that merged pending
// commands by endpoint alone would let the second replace the first, and the hue would be lost.
void TestOscBridge::sharedEndpointDifferentKeys()
{
    m_bridge->onOscMessage(QStringLiteral("/camera/1/cc/hue"), {0.25});
    m_bridge->onOscMessage(QStringLiteral("/camera/1/cc/saturation"), {1.5});
    const Puts puts = waitForPuts(2);
    QCOMPARE(puts.size(), 2);
    // A set, because only the two bodies matter here, not which of them came first.
    QSet<QByteArray> bodies;
    for (const Put& put : puts) {
        QCOMPARE(put.path, QByteArray("/control/api/v1/colorCorrection/color"));
        bodies.insert(put.body);
    }
    QCOMPARE(bodies, (QSet<QByteArray>{R"({"hue":0.25})", R"({"saturation":1.5})"}));
}

void TestOscBridge::fastFaderCoalesces()
{
    // Many messages inside one tick: one PUT per camera with the last value.
    for (int i = 1; i <= 10; ++i)
        m_bridge->onOscMessage(QStringLiteral("/camera/1/zoom"), {i / 10.0});
    // The loops do not return to the event loop, so no timer tick can fall between two messages
    // and send a value in the middle.
    for (int i = 1; i <= 10; ++i)
        m_bridge->onOscMessage(QStringLiteral("/camera/0/iris"), {double(i)});
    // One zoom for A, plus one iris each for A and B, since index 0 is kept pending for each
    // camera.
    const Puts puts = waitForPuts(3);
    QCOMPARE(puts.size(), 3);
    int zoom = 0;
    int iris = 0;
    for (const Put& put : puts) {
        if (put.path.endsWith("lens/zoom")) {
            ++zoom;
            QCOMPARE(put.body, QByteArray(R"({"normalised":1})"));
        } else {
            ++iris;
            QCOMPARE(put.body, QByteArray(R"({"apertureStop":10})"));
        }
    }
    QCOMPARE(zoom, 1);
    QCOMPARE(iris, 2);
}

void TestOscBridge::faderBurstOverTheWire()
{
    QUdpSocket socket;
    const int messages = 200;
    // The values rise from 0.005 to exactly 1, so a body with 1 can only come from the last
    // datagram.
    for (int i = 1; i <= messages; ++i)
        socket.writeDatagram(floatDatagram("/camera/2/zoom", float(i) / messages), QHostAddress::LocalHost, 58000);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<StandinCamera::Request> puts = m_b->requests("PUT", QStringLiteral("lens/zoom"));
            return !puts.isEmpty() && puts.last().body == R"({"normalised":1})";
        },
        5000));
    putsWithControl(true); // no later value follows
    const int sent = m_b->count("PUT", QStringLiteral("lens/zoom"));
    // How many ticks fall into the burst depends on the machine, so the bound is loose: fewer than
    // 100 PUTs for 200 messages shows that values were merged.
    QVERIFY2(sent < messages / 2, qPrintable(QString::number(sent)));
    QCOMPARE(m_b->requests("PUT", QStringLiteral("lens/zoom")).last().body, QByteArray(R"({"normalised":1})"));
    QCOMPARE(m_a->count("PUT", QStringLiteral("lens/zoom")), 0);
}

void TestOscBridge::flushKeepsTheOrderOfUpdates()
{
    // With the normal 16 ms a tick could send some of the commands early, and the order within a
    // single flush would no longer be what is tested.
    m_bridge->setRateLimitMs(1000); // one flush, by hand
    m_bridge->onOscMessage(QStringLiteral("/camera/1/iris"), {4.0});
    // Stop and start are separate endpoints and neither replaces the other. Swapped, they would
    // leave the camera stopped when the desk asked for a new recording.
    m_bridge->onOscMessage(QStringLiteral("/camera/1/record/stop"), {});
    m_bridge->onOscMessage(QStringLiteral("/camera/1/record/start"), {});
    m_bridge->onOscMessage(QStringLiteral("/camera/1/iso"), {800});
    m_bridge->onOscMessage(QStringLiteral("/camera/1/nd"), {1.0});
    m_bridge->onOscMessage(QStringLiteral("/camera/1/wb"), {4000});
    m_bridge->onOscMessage(QStringLiteral("/camera/1/iris"), {2.8}); // the newest update goes last
    m_bridge->flushPending();
    m_bridge->setRateLimitMs(16);

    // Seven messages give six PUTs: the second iris value replaces the first and also takes a new
    // place at the end.
    const Puts puts = waitForPuts(6);
    QStringList order;
    for (const Put& put : puts)
        order.append(QString::fromUtf8(put.path.mid(int(strlen("/control/api/v1/")))));
    QCOMPARE(order, (QStringList{"transports/0/stop", "transports/0/record", "video/iso", "video/ndFilter",
                                 "video/whiteBalance", "lens/iris"}));
    QCOMPARE(puts.last().body, QByteArray(R"({"apertureStop":2.8})"));
}

// A camera slower than the desk: the bridge keeps at most timing.maxInFlightPerCamera writes
// waiting at it, later values replace the held one, nothing overtakes it, and the other
// camera is not held up.
void TestOscBridge::slowCameraHoldsCommandsInOrder()
{
    // Small enough that two unanswered writes use up the camera's allowance.
    m_bridge->timing.maxInFlightPerCamera = 2;
    // Far longer than the messages below take, also in a loaded sanitizer build.
    m_a->addScript("PUT", QStringLiteral("lens/iris"), StandinCamera::Script::passThrough().after(4000).times(2));
    // Iris 1 and 2 go out and stay unanswered for four seconds. Values 3 to 10 replace one another
    // while held; then ISO joins the queue, and 11 to 20 replace the held iris behind it. What is
    // left to send is ISO 1600, then iris 20. The eighteen waits of 20 ms add up to about 0.4 s,
    // well inside the delay.
    for (int i = 1; i <= 20; ++i) {
        m_bridge->onOscMessage(QStringLiteral("/camera/1/iris"), {double(i)});
        if (i == 10) {
            m_bridge->onOscMessage(QStringLiteral("/camera/1/iso"), {1600});
            m_bridge->onOscMessage(QStringLiteral("/camera/2/iso"), {400});
            // Camera B's command goes at once.
            QTRY_COMPARE_WITH_TIMEOUT(m_b->count("PUT", QStringLiteral("video/iso")), 1, 3000);
        }
        if (i <= 2) // the first two go out, each in a flush of its own
            QTRY_COMPARE_WITH_TIMEOUT(m_a->count("PUT", QStringLiteral("*")), i, 3000);
        else
            QTest::qWait(20); // a flush tick or so between messages
    }
    // Two slow writes took the camera's allowance.
    QCOMPARE(m_a->count("PUT", QStringLiteral("*")), 2);

    // The two slow writes, then the ISO command and the last iris value once the answers have
    // freed the camera.
    QTRY_COMPARE_WITH_TIMEOUT(m_a->count("PUT", QStringLiteral("*")), 4, 10000);
    // The return value is not needed, because A's log is read directly below, with the parsed
    // bodies.
    putsWithControl();
    QList<StandinCamera::Request> puts = m_a->requests("PUT", QStringLiteral("*"));
    puts.removeLast(); // the control
    QCOMPARE(puts.size(), 4);
    QCOMPARE(puts.at(0).json().value("apertureStop").toDouble(), 1.0);
    QCOMPARE(puts.at(1).json().value("apertureStop").toDouble(), 2.0);
    // The held ISO command came before the later iris values, so it goes first.
    QCOMPARE(puts.at(2).endpoint, QStringLiteral("video/iso"));
    QCOMPARE(puts.at(3).json().value("apertureStop").toDouble(), 20.0);
    m_bridge->timing.maxInFlightPerCamera = 16;
}

// A third camera, at index 3, whose writes to "lens/iris" are accepted and never answered.
struct SilentCamera {
    StandinCamera standin{QStringLiteral("127.0.0.4")};
    QString id;
};

// Adds the silent camera and waits until it is connected with its presets read; its log starts empty.
bool TestOscBridge::addSilentCamera(SilentCamera& silent)
{
    if (!silent.standin.listen())
        return false;
    // The script is in place before the camera is known to the manager, so no iris write can be
    // answered by chance.
    silent.standin.addScript("PUT", QStringLiteral("lens/iris"), StandinCamera::Script::hang());
    m_manager->addCamera(QStringLiteral("Silent"), silent.standin.ip(), 3);
    silent.id = m_manager->cameraList()->cameraByIp(silent.standin.ip())->id;
    // The same two conditions as for A and B in initTestCase(): connecting starts a preset read,
    // whose PUTs would otherwise mix with those of the test.
    const bool ready = QTest::qWaitFor(
        [&] {
            const Camera* camera = m_manager->cameraList()->camera(silent.id);
            return camera && camera->status == Connected && presetIdle(silent.id);
        },
        10000);
    silent.standin.clearLog();
    return ready;
}

// A camera that takes writes and never answers blocks only itself, and only until the bridge
// stops waiting for it; then its newest value goes out.
void TestOscBridge::cameraThatNeverAnswers()
{
    SilentCamera silent;
    QVERIFY(addSilentCamera(silent));
    const auto restore = qScopeGuard([&] {
        m_bridge->timing = OscBridge::Timing();
        m_manager->removeCamera(silent.id);
    });
    m_bridge->timing.maxInFlightPerCamera = 2;
    m_bridge->timing.inFlightExpiryMs = 1000;
    auto irisPuts = [&] { return silent.standin.requests("PUT", QStringLiteral("lens/iris")); };

    // Started before the first write, so the time measured is never shorter than the time that
    // write has been waiting.
    QElapsedTimer clock;
    clock.start();
    m_bridge->onOscMessage(QStringLiteral("/camera/3/iris"), {1.0});
    // Waiting for the first write before sending the second keeps the two apart; otherwise 2.0
    // would replace 1.0 while still pending, and only one place would be taken.
    QTRY_COMPARE_WITH_TIMEOUT(irisPuts().size(), 1, 3000);
    m_bridge->onOscMessage(QStringLiteral("/camera/3/iris"), {2.0});
    QTRY_COMPARE_WITH_TIMEOUT(irisPuts().size(), 2, 3000);
    // The allowance is used up, so these seven values are held and only the last, 9, survives.
    for (int i = 3; i <= 9; ++i)
        m_bridge->onOscMessage(QStringLiteral("/camera/3/iris"), {double(i)});

    // Meanwhile the other cameras are driven as ever, and the silent one gets nothing more.
    const Puts others = putsWithControl();
    QCOMPARE(others, Puts());
    // On a slow machine the control may take longer than the expiry, and a third write is then
    // correct. The check is made only while the bridge must still be waiting.
    if (clock.elapsed() < m_bridge->timing.inFlightExpiryMs)
        QCOMPARE(irisPuts().size(), 2);

    // Once the bridge stops waiting for the two, the newest value goes out, once.
    QTRY_COMPARE_WITH_TIMEOUT(irisPuts().size(), 3, 10000);
    // Sent any earlier, the third write would have broken the limit of two.
    QVERIFY2(clock.elapsed() >= m_bridge->timing.inFlightExpiryMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(irisPuts().last().json().value("apertureStop").toDouble(), 9.0);
}

// Commands waiting for a camera that is removed are dropped with it; the others go on.
void TestOscBridge::cameraRemovedWhileItsCommandsWait()
{
    SilentCamera silent;
    QVERIFY(addSilentCamera(silent));
    const auto restore = qScopeGuard([&] { m_bridge->timing = OscBridge::Timing(); });
    m_bridge->timing.maxInFlightPerCamera = 1;
    // A minute is far longer than the test takes, so the held commands cannot be released by
    // expiry and only the removal can decide what becomes of them.
    m_bridge->timing.inFlightExpiryMs = 60000;

    m_bridge->onOscMessage(QStringLiteral("/camera/3/iris"), {1.0});
    QTRY_COMPARE_WITH_TIMEOUT(silent.standin.count("PUT", QStringLiteral("lens/iris")), 1, 3000);
    // Held: the camera has its one unanswered write.
    m_bridge->onOscMessage(QStringLiteral("/camera/3/iris"), {2.0});
    // Another endpoint is held as well, because the limit counts writes per camera and not per
    // endpoint.
    m_bridge->onOscMessage(QStringLiteral("/camera/3/zoom"), {0.5});
    m_bridge->onOscMessage(QStringLiteral("/camera/0/nd"), {2.0}); // every camera, the silent one too
    QTRY_COMPARE_WITH_TIMEOUT(m_a->count("PUT", QStringLiteral("video/ndFilter")), 1, 3000);

    m_manager->removeCamera(silent.id);
    QVERIFY(!m_manager->cameraList()->camera(silent.id));
    m_bridge->onOscMessage(QStringLiteral("/camera/3/iris"), {3.0}); // names no camera now
    const Puts others = putsWithControl();
    QCOMPARE(others.size(), 2); // the "nd" of A and B
    const QList<StandinCamera::Request> reached = silent.standin.requests("PUT", QStringLiteral("*"));
    QCOMPARE(reached.size(), 1);
    QCOMPARE(reached.first().json().value("apertureStop").toDouble(), 1.0);
}

void TestOscBridge::nothingPendingAfterAFlush()
{
    // 12 is below the range of the control gains, so this PUT is not filtered out of the results.
    m_bridge->onOscMessage(QStringLiteral("/camera/2/gain"), {12});
    QCOMPARE(waitForPuts(1).size(), 1);
    m_bridge->flushPending();
    // One and not zero, because the log was not cleared and still holds the first PUT. A flush
    // that kept its entries would send it again and give two.
    QCOMPARE(putsWithControl().size(), 1);
}

void TestOscBridge::unknownIndexWarnsOncePerAddress()
{
    m_bridge->onOscMessage(QStringLiteral("/camera/7/iris"), {2.0});
    // The same address again must not add a second line, while index 8 below gets a warning of its
    // own.
    m_bridge->onOscMessage(QStringLiteral("/camera/7/iris"), {2.0});
    m_bridge->onOscMessage(QStringLiteral("/camera/8/iris"), {2.0});
    m_bridge->onOscMessage(QStringLiteral("/camera/-3/iris"), {2.0});
    // 4294967297 is 2 to the power of 32 plus 1. Cut to 32 bits it would be 1 and drive camera A;
    // it is reported as -1 instead.
    m_bridge->onOscMessage(QStringLiteral("/camera/4294967297/iris"), {2.0});
    // Index 1 exists but the table has no such row. This case is dropped without a warning, so no
    // line for it is expected.
    m_bridge->onOscMessage(QStringLiteral("/camera/1/nosuchthing"), {2.0});
    QCOMPARE(OscLog::lines(),
             (QStringList{
                 R"(OSC: "/camera/7/iris" names camera index 7 but no camera has that index - ignored)",
                 R"(OSC: "/camera/8/iris" names camera index 8 but no camera has that index - ignored)",
                 R"(OSC: "/camera/-3/iris" names camera index -3 but no camera has that index - ignored)",
                 R"(OSC: "/camera/4294967297/iris" names camera index -1 but no camera has that index - ignored)",
             }));
    QCOMPARE(putsWithControl(), Puts());
}

void TestOscBridge::indexZeroWithoutCameras()
{
    CameraManager empty;
    QCOMPARE(empty.cameraList()->count(), 0);
    // A bridge of its own on an empty manager, not connected to the listener. Declared after the
    // manager, it is destroyed before it.
    OscBridge bridge(&empty);
    bridge.onOscMessage(QStringLiteral("/camera/0/zoom/speed"), {0.5});
    // The limit of one warning per address holds for index 0 too, which counts as unknown when the
    // list is empty.
    bridge.onOscMessage(QStringLiteral("/camera/0/zoom/speed"), {0.5});
    QCOMPARE(OscLog::lines(),
             QStringList{R"(OSC: "/camera/0/zoom/speed" names camera index 0 but no camera has that index - ignored)"});
}

void TestOscBridge::targetsFollowTheCameraList()
{
    CameraList* list = m_manager->cameraList();
    auto isoAt = [](const StandinCamera* camera) {
        QList<int> values;
        for (const StandinCamera::Request& r : camera->requests("PUT", QStringLiteral("video/iso")))
            values.append(r.json().value(QStringLiteral("iso")).toInt());
        std::sort(values.begin(), values.end()); // which values arrived, whatever their order
        return values;
    };
    // Each message flushed on its own, so that none replaces another.
    auto send = [this](const QString& address, int iso) {
        m_bridge->onOscMessage(address, {iso});
        m_bridge->flushPending();
    };
    send(QStringLiteral("/camera/1/iso"), 100);
    send(QStringLiteral("/camera/0/iso"), 200);
    QTRY_COMPARE_WITH_TIMEOUT(isoAt(m_a.get()), (QList<int>{100, 200}), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(isoAt(m_b.get()), (QList<int>{200}), 5000);

    // Camera A moves to index 3: index 1 names no camera, index 3 names A.
    list->updateCamera(m_idA, QStringLiteral("A"), m_a->ip(), 3);
    // 300 is in none of the expected lists. Since later checks compare the whole list again, it
    // would be noticed even if it arrived late.
    send(QStringLiteral("/camera/1/iso"), 300);
    send(QStringLiteral("/camera/3/iso"), 400);
    QTRY_COMPARE_WITH_TIMEOUT(isoAt(m_a.get()), (QList<int>{100, 200, 400}), 5000);
    // Camera B takes index 1.
    list->updateCamera(m_idB, QStringLiteral("B"), m_b->ip(), 1);
    send(QStringLiteral("/camera/1/iso"), 500);
    send(QStringLiteral("/camera/0/iso"), 600);
    QTRY_COMPARE_WITH_TIMEOUT(isoAt(m_b.get()), (QList<int>{200, 500, 600}), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(isoAt(m_a.get()), (QList<int>{100, 200, 400, 600}), 5000);

    // Puts back the indexes the other tests rely on. For a moment both cameras have index 1, but
    // no message is sent until B is at 2 again.
    list->updateCamera(m_idA, QStringLiteral("A"), m_a->ip(), 1);
    list->updateCamera(m_idB, QStringLiteral("B"), m_b->ip(), 2);
    send(QStringLiteral("/camera/2/iso"), 700);
    send(QStringLiteral("/camera/1/iso"), 800);
    QTRY_COMPARE_WITH_TIMEOUT(isoAt(m_b.get()), (QList<int>{200, 500, 600, 700}), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(isoAt(m_a.get()), (QList<int>{100, 200, 400, 600, 800}), 5000);
}

void TestOscBridge::buildBody_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QByteArray>("json");

    // Keys and arguments are paired by position, pivot with 0.5 and adjust with 1.25; the JSON
    // then shows them in alphabetical order.
    QTest::newRow("pairs in order") << QStringList{"pivot", "adjust"} << QVariantList{0.5, 1.25}
                                    << QByteArray(R"({"adjust":1.25,"pivot":0.5})");
    QTest::newRow("int stays an integer") << QStringList{"gain"} << QVariantList{1} << QByteArray(R"({"gain":1})");
    QTest::newRow("int64 cut like toInt")
        << QStringList{"gain"} << QVariantList{QVariant::fromValue<qint64>(-12)} << QByteArray(R"({"gain":-12})");
    // 0.5 is exact in binary, so no extra digits appear, unlike 5.6 in the end-to-end rows.
    QTest::newRow("float") << QStringList{"stop"} << QVariantList{QVariant::fromValue(0.5f)}
                           << QByteArray(R"({"stop":0.5})");
    QTest::newRow("string") << QStringList{"mode"} << QVariantList{QStringLiteral("Continuous")}
                            << QByteArray(R"({"mode":"Continuous"})");
    // buildBody() is given only keys and arguments, so the key decides: a bool under "mode"
    // becomes the text "true", under "enabled" a JSON boolean.
    QTest::newRow("bool elsewhere is text")
        << QStringList{"mode"} << QVariantList{true} << QByteArray(R"({"mode":"true"})");
    QTest::newRow("switch, true") << QStringList{"enabled"} << QVariantList{true} << QByteArray(R"({"enabled":true})");
    QTest::newRow("switch, false") << QStringList{"enabled"} << QVariantList{false}
                                   << QByteArray(R"({"enabled":false})");
    QTest::newRow("switch, int") << QStringList{"enabled"} << QVariantList{1} << QByteArray(R"({"enabled":true})");
    QTest::newRow("switch, int64 0") << QStringList{"enabled"} << QVariantList{QVariant::fromValue<qint64>(0)}
                                     << QByteArray(R"({"enabled":false})");
    QTest::newRow("switch, double") << QStringList{"enabled"} << QVariantList{0.25}
                                    << QByteArray(R"({"enabled":true})");
    // Only numbers and bools are turned into a switch; the text "1" passes through unchanged.
    QTest::newRow("switch, text stays text")
        << QStringList{"enabled"} << QVariantList{QStringLiteral("1")} << QByteArray(R"({"enabled":"1"})");
    QTest::newRow("more keys than arguments")
        << QStringList{"red", "green", "blue"} << QVariantList{0.1} << QByteArray(R"({"red":0.1})");
    QTest::newRow("no keys") << QStringList{} << QVariantList{1, 2} << QByteArray("{}");
}

void TestOscBridge::buildBody()
{
    QFETCH(QStringList, keys);
    QFETCH(QVariantList, args);
    QFETCH(QByteArray, json);
    // Compact output and sorted keys make the bytes predictable, so the body can be compared as
    // text.
    QCOMPARE(QJsonDocument(m_bridge->buildBody(keys, args)).toJson(QJsonDocument::Compact), json);
}

void TestOscBridge::rateLimit()
{
    // A separate bridge, so the limits set here do not touch the shared one.
    OscBridge bridge(m_manager.get());
    QCOMPARE(bridge.rateLimitMs(), 16);
    // Guards the default table against a row lost or added by mistake; a deliberate change of the
    // table has to change this number too.
    QCOMPARE(bridge.mapping()->entries().size(), 35);
    // Zero is raised to the smallest interval, 1 ms.
    bridge.setRateLimitMs(0);
    QCOMPARE(bridge.rateLimitMs(), 1);
    bridge.setRateLimitMs(40);
    QCOMPARE(bridge.rateLimitMs(), 40);
}

void TestOscBridge::presetBorneSetting()
{
    // A camera that records refuses preset changes; earlier tests may have started it.
    m_manager->sendCommandRaw(m_idA, QStringLiteral("transports/0/stop"), "{}");
    QVERIFY(m_a->waitForRequest("PUT", QStringLiteral("transports/0/stop")));
    // The PUT having arrived is not enough. The manager's own view of the camera must also say
    // that it no longer records before a preset change can be asked for.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->cameraList()->state(m_idA)->recording, 5000);
    m_a->setCurrentSettings(samplePreset());
    m_a->clearLog();

    // From a desk over the wire: matched whatever the case, sent at once to the preset engine
    // of that camera only.
    QVERIFY(runOscsend({"/CAMERA/1/SDI/3GLevel", "s", "Level-B"}));
    // The camera is idle before the command as well, so the wait for idle below could end at once.
    // Seeing the first preset request shows that the work has begun.
    QVERIFY(QTest::qWaitFor([&] { return m_a->count("*", QStringLiteral("presets/Kevra-Settings-*")) > 0; }, 5000));
    QTRY_VERIFY_WITH_TIMEOUT(presetIdle(m_idA) && m_manager->cameraList()->state(m_idA)->presetMessage.size() > 0,
                             10000);
    const CameraState* state = m_manager->cameraList()->state(m_idA);
    QVERIFY2(!state->presetFailed, qPrintable(state->presetMessage));
    // "Level-B" is stored as 1, the second of the choices a and b. The fallback of -1 makes a
    // missing value differ from both.
    QCOMPARE(state->presetValues.values.value(PresetSettings::Sdi3gLevel, -1), 1);
    QCOMPARE(m_b->count("*", QStringLiteral("presets/Kevra-Settings-*")), 0);
    QCOMPARE(m_a->count("PUT", QStringLiteral("transports/*")), 0);
    QVERIFY(OscLog::lines().isEmpty());
}

void TestOscBridge::presetBorneRefusals_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("warning");

    QTest::newRow("not a choice") << "/camera/1/sdi/3glevel" << QVariantList{QStringLiteral("c")}
                                  << "OSC: /camera/1/sdi/3glevel wants a | b - got c - ignored";
    QTest::newRow("no argument") << "/camera/1/sdi/3glevel" << QVariantList{}
                                 << "OSC: /camera/1/sdi/3glevel wants a | b - got nothing - ignored";
    // Blanks are trimmed away, so a word made only of them is reported like a missing argument.
    QTest::newRow("blank word") << "/camera/2/sdi/format" << QVariantList{QStringLiteral("  ")}
                                << "OSC: /camera/2/sdi/format wants 2160p | 1080p | 1080i - got nothing - ignored";
    // The number 2160 does not stand for "2160p"; a choice has to be given as its word.
    QTest::newRow("number shown as digits")
        << "/camera/2/sdi/format" << QVariantList{2160}
        << "OSC: /camera/2/sdi/format wants 2160p | 1080p | 1080i - got 2160 - ignored";
    // A trailing line feed does not keep the address from being taken as a preset-borne one, and
    // the warning repeats it as it came.
    QTest::newRow("line feed at the end")
        << "/camera/1/sdi/3glevel\n"
        << QVariantList{QStringLiteral("c")} << "OSC: /camera/1/sdi/3glevel\n wants a | b - got c - ignored";
    QTest::newRow("no such camera")
        << "/camera/7/tally/led" << QVariantList{QStringLiteral("on")}
        << "OSC: /camera/7/tally/led names camera index 7 but no camera has that index - ignored";
    // The digits are shown as received, whereas the warning for addresses of the table shows -1
    // for an index that does not fit.
    QTest::newRow("index too large for an int")
        << "/camera/99999999999/tally/led" << QVariantList{QStringLiteral("on")}
        << "OSC: /camera/99999999999/tally/led names camera index 99999999999 but no camera has that index - ignored";
}

void TestOscBridge::presetBorneRefusals()
{
    QFETCH(QString, address);
    QFETCH(QVariantList, args);
    QFETCH(QString, warning);

    // Every time, not once per address.
    m_bridge->onOscMessage(address, args);
    m_bridge->onOscMessage(address, args);
    QCOMPARE(OscLog::lines(), (QStringList{warning, warning}));
    QCOMPARE(putsWithControl(), Puts());
    // Counts requests of any method, so a refused value must not even start a read of the presets.
    QCOMPARE(m_a->count("*", QStringLiteral("presets/Kevra-Settings-*")), 0);
    QCOMPARE(m_b->count("*", QStringLiteral("presets/Kevra-Settings-*")), 0);
}

void TestOscBridge::presetPathNeedsDigits()
{
    // Not a preset-borne path: it reaches the table, finds no row and is dropped silently.
    m_bridge->onOscMessage(QStringLiteral("/camera/abc/sdi/3glevel"), {QStringLiteral("a")});
    // A trailing slash makes it a different path, and it is not matched although index and name
    // are right.
    m_bridge->onOscMessage(QStringLiteral("/camera/1/sdi/3glevel/"), {QStringLiteral("a")});
    QVERIFY(OscLog::lines().isEmpty());
    QCOMPARE(putsWithControl(), Puts());
    // GETs are taken off, so reads of the camera do not disturb the count. What remains is the
    // single PUT of the control, and no other method was used either.
    QCOMPARE(m_a->requestCount() - m_a->count("GET", QStringLiteral("*")), 1); // the control
}

// Runs the slots with a QCoreApplication, which gives the sockets and timers an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestOscBridge)
#include "tst_oscbridge.moc"
