/*
 * Drives an OscListener over loopback UDP and checks the signals it emits and the exact "OSC:"
 * lines it logs. Packets come from the liblo command line tools where ordinary traffic is meant,
 * and from small byte builders where the bytes must be malformed or the timing controlled. Nearly
 * every test starts a listener of its own on one fixed port, attaches spies, sends, and then waits
 * with a timeout, because the listener works on its own thread. The log store is shared by the
 * whole process and is emptied around each test row. Tests that need the thread stopped at a known
 * point hold it inside a datagram and let it go later.
 */
#include "control/osc/osclistener.h"
#include "tests/control/osc/listenerhold.h"
#include "tests/control/osc/osclog.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <ip/IpEndpointName.h>

namespace {

// OSC wire pieces, built by hand so that malformed packets can be made too.
QByteArray oscString(const QByteArray& text)
{
    // The terminating NUL is added before the padding, so text whose length is already a multiple
    // of 4 grows by four bytes: "abc" becomes 4 bytes, "abcd" becomes 8, and an empty text becomes
    // 4 NULs.
    QByteArray out = text;
    out.append('\0');
    while (out.size() % 4)
        out.append('\0');
    return out;
}

// OSC numbers are big-endian, so the value is swapped on little-endian hosts: 1 gives the bytes 00
// 00 00 01. Bundle element lengths and blob lengths are written with it too.
QByteArray int32(qint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// Tags are passed without their comma, which is added here; rows that need a missing comma put the
// packet together from oscString() instead. Arguments must already be encoded and are not checked
// against the tags, so a caller can make the two disagree. message("/h", "i", int32(4)) is 4 + 4 +
// 4 = 12 bytes.
QByteArray message(const QByteArray& address, const QByteArray& tags = QByteArray(),
                   const QByteArray& arguments = QByteArray())
{
    return oscString(address) + oscString("," + tags) + arguments;
}

// Copies the bit pattern instead of converting the number, so 0.5f goes out as 3f 00 00 00.
QByteArray floatArg(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    return int32(qint32(bits));
}

// The header takes 16 bytes: "#bundle" with its NUL, then an 8-byte time tag of 1, which OSC
// defines as "immediately". Each element follows behind its own 4-byte length, so the first length
// sits at offset 16, where the malformed rows overwrite it.
QByteArray bundle(const QList<QByteArray>& elements)
{
    QByteArray out = oscString("#bundle") + QByteArray(7, '\0') + QByteArray(1, '\1');
    for (const QByteArray& element : elements)
        out += int32(qint32(element.size())) + element;
    return out;
}

// Each level wraps the packet in a one-element bundle and adds 20 bytes, 16 of header and 4 of
// length. The offsets and sizes worked out in the deep nesting tests rest on that number.
QByteArray nested(int depth, const QByteArray& inner)
{
    QByteArray packet = inner;
    for (int i = 0; i < depth; ++i)
        packet = bundle({packet});
    return packet;
}

// A tool that cannot be started, runs longer than ten seconds, crashes or exits with a code other
// than 0 gives false. A true result says the tool ran, not that a datagram arrived, since UDP
// reports no delivery.
bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Has to equal the listener's default port: the retry tests call start() without setPort() and
// hold this port to block it.
constexpr quint16 kPort = 58000;

// Counts the queued invocations that reach an object: the listener's hand-overs.
class HandOvers : public QObject
{
public:
    // The filter sees what is delivered from its construction on. Tests create it after
    // startListener(), so deliveries made during the start are not counted, and after the
    // listener, so that it is destroyed first.
    explicit HandOvers(QObject* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    // A queued call arrives as one MetaCall event however many messages it carries, which is why
    // the count measures batches and not messages. Returning false passes the event on; true would
    // swallow the messages being counted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

} // namespace

// Qt Test runs these slots in the order of their declaration. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row with init() and
// cleanup() around it.
class TestOscListener : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void oscsendMessages_data();
    void oscsendMessages();
    void oscsendfileBundle();
    void nestedBundlesInOrder();
    void deeplyNestedBundleIsDelivered();
    void malformedDatagrams_data();
    void malformedDatagrams();
    void emptyDatagramIsIgnored();
    void handlerWithoutSocket_data();
    void handlerWithoutSocket();
    void bindRetryLadder();
    void stopRightAfterStart();
    void stopRightAfterStarted();
    void stopWhileRetrying();
    void rebindMovesTheListener();
    void rebindThatOutwaitsTheOldThreadKeepsItsPort();
    void rebindToATakenPortKeepsTheOldOne_data();
    void rebindToATakenPortKeepsTheOldOne();
    void bindAddress();
    void burstIsHandedOverInOrder_data();
    void burstIsHandedOverInOrder();
    void singleDatagramOnAnIdleLinkIsNotHeld();
    void stopHandsOverWhatWasReceived();

private:
    bool startListener(OscListener& listener, quint16 port = kPort);
    void sendDatagram(const QByteArray& bytes, const QString& host = QStringLiteral("127.0.0.1"), quint16 port = kPort);
};

void TestOscListener::initTestCase()
{
    // The handler must be in place before any listener logs, since many tests compare the whole
    // list of lines. Without quietOthers, messages that do not start with "OSC:" still reach the
    // previous handler.
    OscLog::install();
    // A failure in initTestCase() keeps all the other tests from running, so a machine without the
    // tool gets one clear reason instead of a string of timeouts.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty(), "liblo-tools is not installed");
}

void TestOscListener::init()
{
    // Tests compare the complete log, often with an empty list, so a line left from an earlier row
    // would fail the next one.
    OscLog::clear();
}

void TestOscListener::cleanup()
{
    OscLog::clear();
}

// Returns true once the listener has reported the port it was asked for; no report within five
// seconds, or another port, gives false. The spy is attached before start(), so an early signal is
// still recorded. A bind address has to be set before this call.
bool TestOscListener::startListener(OscListener& listener, quint16 port)
{
    listener.setPort(port);
    QSignalSpy started(&listener, &OscListener::started);
    listener.start();
    if (!started.wait(5000))
        return false;
    return started.first().first().toInt() == port;
}

void TestOscListener::sendDatagram(const QByteArray& bytes, const QString& host, quint16 port)
{
    // Each call uses a new socket, so the sender's port varies from datagram to datagram. A failed
    // QCOMPARE marks the test as failed but returns from this helper alone; the calling test goes
    // on to its next line.
    QUdpSocket socket;
    QCOMPARE(socket.writeDatagram(bytes, QHostAddress(host), port), qint64(bytes.size()));
}

void TestOscListener::oscsendMessages_data()
{
    QTest::addColumn<QStringList>("command"); // address, types, values as oscsend takes them
    QTest::addColumn<QVariantList>("expected");

    // The float inputs in these tests are exact in binary, so widening them to double changes
    // nothing and they can be compared for equality. A value such as 0.1 would not equal its
    // widened float.
    QTest::newRow("float widened to double") << QStringList{"/camera/1/iris", "f", "0.5"} << QVariantList{0.5};
    QTest::newRow("true is skipped") << QStringList{"/camera/1/focus", "isTh", "3", "a", "5"}
                                     << QVariantList{3, QStringLiteral("a"), QVariant::fromValue<qint64>(5)};
    QTest::newRow("double") << QStringList{"/camera/2/cc/lift", "dddd", "0.125", "-0.5", "1", "0"}
                            << QVariantList{0.125, -0.5, 1.0, 0.0};
    QTest::newRow("utf-8 string") << QStringList{"/camera/1/preset/recall", "s", "Bühne 1"}
                                  << QVariantList{QStringLiteral("Bühne 1")};
    // This is 2^53 + 1, the first whole number a double cannot hold, so a detour through double
    // would come out as ...992 and fail.
    QTest::newRow("large int64") << QStringList{"/x", "h", "9007199254740993"}
                                 << QVariantList{QVariant::fromValue<qint64>(9007199254740993LL)};
    QTest::newRow("negative int") << QStringList{"/x", "i", "-7"} << QVariantList{-7};
    QTest::newRow("only skipped types") << QStringList{"/camera/1/autofocus", "TFNI"} << QVariantList{};
    // On this path T and F arrive as bool arguments, while the rows for other paths expect them to
    // be dropped.
    QTest::newRow("switch takes true and false")
        << QStringList{"/camera/1/audio/channel/0/phantom", "TFi", "1"} << QVariantList{true, false, 1};
    // N is dropped even on a switch path, so a single false is left.
    QTest::newRow("every switch row") << QStringList{"/camera/12/audio/channel/1/lowCut", "NF"} << QVariantList{false};
    QTest::newRow("padding") << QStringList{"/camera/0/audio/channel/1/padding", "T"} << QVariantList{true};
    QTest::newRow("number row skips true")
        << QStringList{"/camera/1/audio/channel/0/level", "Tf", "0.5"} << QVariantList{0.5};
    // Together with the next row this pins the match: a longer path or a different case is not a
    // switch path, and its T is dropped.
    QTest::newRow("switch path, longer") << QStringList{"/camera/1/audio/channel/0/phantom/x", "T"} << QVariantList{};
    QTest::newRow("switch path, other case") << QStringList{"/camera/1/audio/channel/0/Phantom", "T"} << QVariantList{};
    // The skipped c and m arguments do carry bytes, so they have to be stepped over for the f
    // between them to be read as 2.5.
    QTest::newRow("char and midi skipped") << QStringList{"/x", "cfm", "z", "2.5", "00903c7f"} << QVariantList{2.5};
    QTest::newRow("no arguments") << QStringList{"/camera/1/record/start"} << QVariantList{};
}

void TestOscListener::oscsendMessages()
{
    QFETCH(QStringList, command);
    QFETCH(QVariantList, expected);

    OscListener listener;
    // Pins the defaults that other tests rely on: port 58000, and an empty address, which stands
    // for every address.
    QCOMPARE(listener.port(), 58000);
    QCOMPARE(listener.bindAddress(), QString());
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    QVERIFY(runTool(QStringLiteral("oscsend"), QStringList{"127.0.0.1", QString::number(kPort)} + command));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);

    QCOMPARE(received.first().at(0).toString(), command.first());
    const QVariantList args = received.first().at(1).toList();
    QCOMPARE(args.size(), expected.size());
    for (int i = 0; i < args.size(); ++i) {
        // Types are compared first because QVariant converts between numeric types when comparing:
        // an int 5 would equal the expected qint64 5 and hide a wrong type.
        QCOMPARE(args.at(i).metaType(), expected.at(i).metaType());
        QCOMPARE(args.at(i), expected.at(i));
    }
    // Skipped argument types are ordinary input and must not be logged.
    QVERIFY(OscLog::lines().isEmpty());
}

void TestOscListener::oscsendfileBundle()
{
    // oscsendfile sends the lines of one time tag as one bundle.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("cue.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("/camera/1/iris f 2.5\n/camera/2/zoom f 0.25\n/camera/3/preset/recall s Wide\n");
    // Closing flushes the text to disk before the tool opens the file by name.
    file.close();

    OscListener listener;
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    QVERIFY(runTool(QStringLiteral("oscsendfile"), {"127.0.0.1", QString::number(kPort), file.fileName()}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, 5000);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("/camera/1/iris"));
    QCOMPARE(received.at(0).at(1).toList(), QVariantList{2.5});
    QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("/camera/2/zoom"));
    QCOMPARE(received.at(1).at(1).toList(), QVariantList{0.25});
    QCOMPARE(received.at(2).at(0).toString(), QStringLiteral("/camera/3/preset/recall"));
    QCOMPARE(received.at(2).at(1).toList(), QVariantList{QStringLiteral("Wide")});
}

void TestOscListener::nestedBundlesInOrder()
{
    OscListener listener;
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    // Elements are delivered depth first in wire order, so the message of the inner bundle comes
    // after its two outer neighbours.
    sendDatagram(bundle({message("/a", "i", int32(1)), message("/b", "f", floatArg(0.75f)),
                         bundle({message("/c", "s", oscString("deep"))})}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, 5000);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("/a"));
    QCOMPARE(received.at(0).at(1).toList(), QVariantList{1});
    QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("/b"));
    QCOMPARE(received.at(1).at(1).toList(), QVariantList{0.75});
    QCOMPARE(received.at(2).at(0).toString(), QStringLiteral("/c"));
    QCOMPARE(received.at(2).at(1).toList(), QVariantList{QStringLiteral("deep")});
}

void TestOscListener::deeplyNestedBundleIsDelivered()
{
    OscListener listener;
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    // The innermost message is 16 bytes and 200 levels add 20 each, 4016 in all. The check below
    // keeps the packet within 4096 bytes should the depth or the message be changed.
    const QByteArray packet = nested(200, message("/deep", "i", int32(9)));
    QVERIFY(packet.size() <= 4096);
    sendDatagram(packet);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/deep"));
    QCOMPARE(received.first().at(1).toList(), QVariantList{9});
    QVERIFY(OscLog::lines().isEmpty());
}

void TestOscListener::malformedDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("delivered"); // addresses handed on before the fault

    // Two warnings are told apart: a size that is not a multiple of 4 is reported with its number,
    // while any fault found further in gives this text. Both are compared exactly, including the
    // spaces around the number.
    const QString exception = QStringLiteral("OSC: exception processing packet, dropped");
    const QByteArray good = message("/ok", "i", int32(1));

    QTest::newRow("3 bytes") << QByteArray("abc") << "OSC: dropped malformed packet (size= 3 )" << QStringList();
    QTest::newRow("13 bytes") << QByteArray(13, 'x') << "OSC: dropped malformed packet (size= 13 )" << QStringList();
    // 16 bytes pass the size check, but there is no NUL among them, so the address never ends.
    QTest::newRow("unterminated address") << QByteArray(16, 'x') << exception << QStringList();
    QTest::newRow("unterminated string argument")
        << oscString("/s") + oscString(",s") + QByteArray("abcd") << exception << QStringList();
    // The i in front of the unknown tag is valid, yet the message is dropped as a whole instead of
    // being delivered with one argument.
    QTest::newRow("unknown type tag") << message("/t", "iX", int32(1) + int32(2)) << exception << QStringList();
    QTest::newRow("type tags without comma")
        << oscString("/t") + oscString("i") + int32(1) << exception << QStringList();
    QTest::newRow("argument missing") << message("/t", "if", int32(1)) << exception << QStringList();
    QTest::newRow("unclosed array") << message("/t", "[i", int32(1)) << exception << QStringList();
    QTest::newRow("blob length past the end")
        << message("/t", "bi", int32(0x7ffffff0) + int32(1)) << exception << QStringList();
    // Behind the oversized first length the bytes form a valid blob, length 4 and four bytes, so
    // the fault lies in the first length alone.
    QTest::newRow("blob length past the end, then a blob")
        << message("/t", "bb", int32(0x3fd00000) + int32(4) + QByteArray(4, 'z')) << exception << QStringList();
    // The blob claims 64 bytes where 8 follow. The good message in front is not delivered either:
    // a length that does not fit must be found before anything is handed on.
    QTest::newRow("blob past its bundle element")
        << bundle({good, bundle({message("/t", "b", int32(64) + QByteArray(8, 'z'))}), good}) << exception
        << QStringList();
    QTest::newRow("blob without its length") << message("/t", "b") << exception << QStringList();
    QTest::newRow("last blob runs past the end")
        << message("/t", "ib", int32(1) + int32(64) + QByteArray(8, 'z')) << exception << QStringList();

    QByteArray runsPast = bundle({good});
    // The one element is 12 bytes long and its length at offset 16 is raised to 76, while 12 bytes
    // remain behind it.
    qToBigEndian(qint32(good.size() + 64), runsPast.data() + 16);
    QTest::newRow("bundle element runs past the end") << runsPast << exception << QStringList();
    QByteArray oddLength = bundle({good});
    // Changes the length from 12 to 11, which stays within the packet, so the alignment is what
    // has to be noticed.
    qToBigEndian(qint32(good.size() - 1), oddLength.data() + 16);
    QTest::newRow("bundle element length not a multiple of 4") << oddLength << exception << QStringList();
    QByteArray wraps = bundle({good});
    // A bounds check done in 32 bits would see an element of size 0 here and accept it.
    qToBigEndian(quint32(0xfffffffc), wraps.data() + 16); // 4 + length wraps around to 0
    QTest::newRow("bundle element of almost 4 GiB") << wraps << exception << QStringList();
    // Just the 8 bytes of the name, with no time tag behind them.
    QTest::newRow("bundle too short") << oscString("#bundle") << exception << QStringList();
    // In contrast to the lengths that overrun, a zero length comes to light when its turn comes,
    // so the message in front of it has already been delivered.
    QTest::newRow("empty bundle element") << bundle({good, QByteArray()}) << exception << QStringList{"/ok"};
    // The framing is sound and the fault is an unknown type tag, so /ok has gone out by the time
    // it is met. The fault ends the whole packet: /late is valid but must not arrive.
    QTest::newRow("good message, then a bad one")
        << bundle({good, message("/bad", "iX", int32(1) + int32(2)), message("/late")}) << exception
        << QStringList{"/ok"};

    QByteArray deep = nested(150, good);
    // The innermost length lies behind 150 headers and 149 outer lengths, at 2400 + 596 = 2996. It
    // is set to the size of the whole packet, 3012, while 12 bytes follow it. All the outer
    // lengths stay correct, so the fault shows at the deepest level.
    qToBigEndian(qint32(deep.size()), deep.data() + 16 * 150 + 4 * 149); // innermost length runs past
    QTest::newRow("deeply nested, innermost runs past") << deep << exception << QStringList();
    // 210 levels around 12 bytes make 4212, cut to 4096. The outermost length still says 4192 with
    // 4076 bytes left. 4096 is a multiple of 4, so the size check does not catch it.
    QTest::newRow("deeply nested to the end of the buffer")
        << nested(210, good).left(4096) << exception << QStringList();
}

void TestOscListener::malformedDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, warning);
    QFETCH(QStringList, delivered);

    OscListener listener;
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    sendDatagram(datagram);
    // Waiting for the warning first ensures the bad datagram has been dealt with before the next
    // one is sent.
    QTRY_COMPARE_WITH_TIMEOUT(OscLog::lines().size(), 1, 5000);
    QCOMPARE(OscLog::lines().first(), warning);

    // The listener goes on serving.
    sendDatagram(message("/after", "f", floatArg(1.5f)));
    // Counts the messages delivered before the fault plus /after, so a message let through from
    // behind the fault would make the count or the order wrong.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), delivered.size() + 1, 5000);
    for (int i = 0; i < delivered.size(); ++i)
        QCOMPARE(received.at(i).at(0).toString(), delivered.at(i));
    QCOMPARE(received.last().at(0).toString(), QStringLiteral("/after"));
    QCOMPARE(received.last().at(1).toList(), QVariantList{1.5});
    // Checked again after /after has arrived, when a second warning for the bad datagram would
    // already be in the log: one datagram gives one line.
    QCOMPARE(OscLog::lines().size(), 1);
}

void TestOscListener::emptyDatagramIsIgnored()
{
    // oscpack's receive loop hands only datagrams with content to the handler.
    OscListener listener;
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    sendDatagram(QByteArray());
    // Serves as a marker: it is sent second, so once it has arrived as the first message, the
    // empty datagram has produced none.
    sendDatagram(message("/after"));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/after"));
}

void TestOscListener::handlerWithoutSocket_data()
{
    QTest::addColumn<bool>("null");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("warning");

    // Each faulty row has one thing wrong: here the size is a valid multiple of 4 and the pointer
    // is null, while the next two rows pass real data with a bad size.
    QTest::newRow("null data") << true << 8 << "OSC: dropped malformed packet (size= 8 )";
    QTest::newRow("size 0") << false << 0 << "OSC: dropped malformed packet (size= 0 )";
    QTest::newRow("negative size") << false << -4 << "OSC: dropped malformed packet (size= -4 )";
    QTest::newRow("good") << false << 12 << QString();
}

void TestOscListener::handlerWithoutSocket()
{
    QFETCH(bool, null);
    QFETCH(int, size);
    QFETCH(QString, warning);

    OscListener listener;
    // The listener is never started; the handler is called directly on the test's thread, which
    // allows arguments that no socket would supply.
    OscHandler handler(&listener);
    QSignalSpy received(&listener, &OscListener::messageReceived);
    const QByteArray packet = message("/h", "i", int32(4));
    // The "good" row passes 12 as its size, so the packet built here has to stay that long.
    QCOMPARE(packet.size(), 12);
    handler.ProcessPacket(null ? nullptr : packet.constData(), size, IpEndpointName());
    // Delivers whatever was queued for the listener, so that a count of 0 below means nothing was
    // sent and not merely that it was still waiting.
    QCoreApplication::processEvents();
    if (warning.isEmpty()) {
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().at(1).toList(), QVariantList{4});
        QVERIFY(OscLog::lines().isEmpty());
    } else {
        QCOMPARE(received.count(), 0);
        QCOMPARE(OscLog::lines(), QStringList{warning});
    }
}

void TestOscListener::bindRetryLadder()
{
    QUdpSocket holder;
    // DontShareAddress makes the hold exclusive, so the listener's own bind fails for as long as
    // this socket is open.
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, kPort, QAbstractSocket::DontShareAddress));

    OscListener listener;
    // Five short waits, 150 ms together, let the whole ladder run out quickly; the default begins
    // with a wait of 500 ms.
    listener.timing.retryDelaysMs = {{10, 20, 30, 40, 50}};
    listener.timing.sleepStepMs = 5;
    QSignalSpy errors(&listener, &OscListener::listenError);
    QSignalSpy started(&listener, &OscListener::started);
    listener.start();

    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("unable to bind udp socket\n"));
    // Three more silent retries at the last delay.
    QTest::qWait(200);
    // One line per rung and none after the fifth: later attempts go on at the last delay without
    // logging, and listenError is not emitted again.
    const QStringList expected{
        "OSC: port 58000 busy, retrying in 10 ms (attempt 1 )", "OSC: port 58000 busy, retrying in 20 ms (attempt 2 )",
        "OSC: port 58000 busy, retrying in 30 ms (attempt 3 )", "OSC: port 58000 busy, retrying in 40 ms (attempt 4 )",
        "OSC: port 58000 busy, retrying in 50 ms (attempt 5 )",
    };
    QCOMPARE(OscLog::lines(), expected);
    QCOMPARE(errors.count(), 1);
    QVERIFY(listener.isRunning());
    QCOMPARE(started.count(), 0);

    // Once the port is free the next attempt binds.
    holder.close();
    QVERIFY(started.wait(5000));
    QCOMPARE(started.first().first().toInt(), int(kPort));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    sendDatagram(message("/bound"));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    // The bind that finally succeeds adds no line of its own.
    QCOMPARE(OscLog::lines(), expected);
}

void TestOscListener::stopRightAfterStart()
{
    // The stop races with the thread's startup and may come before or after the bind, so it is
    // repeated 20 times. Every round uses the same port.
    for (int round = 0; round < 20; ++round) {
        OscListener listener;
        listener.setPort(kPort);
        QElapsedTimer clock;
        clock.start();
        listener.start();
        listener.stopListening();
        QVERIFY(listener.wait(2000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }
}

void TestOscListener::stopRightAfterStarted()
{
    for (int round = 0; round < 10; ++round) {
        OscListener listener;
        listener.setPort(kPort);
        bool stopped = false;
        // With the listener as context the lambda runs on the thread that owns it, here the
        // test's, so the stop comes as soon as the event loop handles the signal.
        connect(&listener, &OscListener::started, &listener, [&] {
            listener.stopListening();
            stopped = true;
        });
        QElapsedTimer clock;
        listener.start();
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 5000);
        // Started once the stop has been requested, so the time measured is that of the shutdown
        // without the startup.
        clock.start();
        QVERIFY(listener.wait(2000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }
    // The stop check breaks a loop whose break came before it waited, at the default period.
    OscListener listener;
    QVERIFY(startListener(listener));
    // Gives the thread time to settle into waiting for datagrams, the opposite case to the rounds
    // above.
    QTest::qWait(50);
    QElapsedTimer clock;
    clock.start();
    listener.stopListening();
    QVERIFY(listener.wait(2000));
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
}

void TestOscListener::stopWhileRetrying()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, kPort, QAbstractSocket::DontShareAddress));
    OscListener listener; // default ladder: the first wait is 500 ms in 100 ms steps
    listener.start();
    // The first "busy" line shows that the thread has failed to bind and is about to wait or
    // already waiting.
    QTRY_COMPARE_WITH_TIMEOUT(OscLog::lines().size(), 1, 5000);
    QElapsedTimer clock;
    clock.start();
    listener.stopListening();
    QVERIFY(listener.wait(2000));
    // 400 ms is less than the first wait of 500 ms, so passing shows that the wait was cut short
    // at one of its steps and not slept through.
    QVERIFY2(clock.elapsed() < 400, qPrintable(QString::number(clock.elapsed())));
    // The stop must not lead to another bind attempt, which would have logged a second line.
    QCOMPARE(OscLog::lines().size(), 1);
}

void TestOscListener::rebindMovesTheListener()
{
    OscListener listener;
    QVERIFY(listener.rebind(kPort, QString())); // a stopped listener just starts
    QSignalSpy started(&listener, &OscListener::started);
    QVERIFY(started.wait(5000));
    QSignalSpy received(&listener, &OscListener::messageReceived);

    QVERIFY(listener.rebind(kPort + 1, QStringLiteral("127.0.0.1")));
    QCOMPARE(listener.port(), int(kPort) + 1);
    QCOMPARE(listener.bindAddress(), QStringLiteral("127.0.0.1"));
    // A true result from rebind() means the change was accepted; the started signal tells when the
    // new port is in use.
    QVERIFY(started.wait(5000));
    QCOMPARE(started.last().at(0).toInt(), int(kPort) + 1);
    // Sent first on purpose: if the old port were still served, /old would be the first message
    // received. The tool succeeds without anyone listening.
    QVERIFY(runTool(QStringLiteral("oscsend"), {"127.0.0.1", QString::number(kPort), "/old", "i", "1"}));
    QVERIFY(runTool(QStringLiteral("oscsend"), {"127.0.0.1", QString::number(kPort + 1), "/new", "i", "2"}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/new"));
    QVERIFY(OscLog::lines().isEmpty());
}

// The thread is held inside a datagram while a rebind waits for it: its receive loop is broken
// already, so once let go it ends, and the listener has to come back on the port it had.
void TestOscListener::rebindThatOutwaitsTheOldThreadKeepsItsPort()
{
    ListenerHold hold;
    OscListener listener;
    listener.timing.stopWaitMs = 200;
    QVERIFY(startListener(listener));
    QSignalSpy started(&listener, &OscListener::started);
    QSignalSpy received(&listener, &OscListener::messageReceived);
    // The three bytes are a malformed packet, used to bring the thread to the point where it is
    // held. The calls after held() can then count on it being stuck there.
    sendDatagram("abc");
    QVERIFY(hold.held());
    // A failed check returns from the test at once. The guard is declared after the hold and the
    // listener, so it runs before either is destroyed, frees the thread and waits for it to end.
    const auto letGo = qScopeGuard([&] {
        hold.release();
        listener.stopListening();
        listener.wait(15000);
    });

    QSignalSpy failed(&listener, &OscListener::rebindFailed);
    // The wait for the old thread runs out after the 200 ms set above, so the call fails, and port
    // and address must read as they did before it.
    QVERIFY(!listener.rebind(kPort + 1, QStringLiteral("127.0.0.1")));
    QCOMPARE(failed.count(), 1);
    // The extra parentheses are needed because braces do not shield the comma in the list from the
    // macro.
    QCOMPARE(failed.first(), (QVariantList{int(kPort) + 1, "the listener did not stop within 200 ms"}));
    QCOMPARE(listener.port(), int(kPort));
    QCOMPARE(listener.bindAddress(), QString());
    QVERIFY(listener.isRunning());
    QCOMPARE(OscLog::lines(), QStringList{"OSC: the listener did not stop within 200 ms; port 58001 not taken, it "
                                          "listens on port 58000 again once it has stopped"});

    // Nobody calls start() again: the old thread ends once it is let go, and the listener has to
    // come back on port 58000 by itself.
    hold.release();
    QVERIFY(started.wait(5000));
    QCOMPARE(started.last().at(0).toInt(), int(kPort));
    QVERIFY(runTool(QStringLiteral("oscsend"), {"127.0.0.1", QString::number(kPort), "/after", "i", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/after"));

    // With the thread free, the same rebind takes effect.
    QVERIFY(listener.rebind(kPort + 1, QStringLiteral("127.0.0.1")));
    QVERIFY(started.wait(5000));
    QCOMPARE(started.last().at(0).toInt(), int(kPort) + 1);
    QVERIFY(runTool(QStringLiteral("oscsend"), {"127.0.0.1", QString::number(kPort + 1), "/moved"}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 5000);
    QCOMPARE(received.last().at(0).toString(), QStringLiteral("/moved"));
}

void TestOscListener::rebindToATakenPortKeepsTheOldOne_data()
{
    QTest::addColumn<QString>("heldAddress"); // where the other program holds the new port
    QTest::addColumn<QString>("newAddress");  // the listener's new bind address

    // The rows cover both directions of the conflict: a hold on every address blocks a single one,
    // and a hold on a single address blocks binding to every one. An empty new address stands for
    // every address.
    QTest::newRow("every address, held on every address") << "0.0.0.0" << QString();
    QTest::newRow("one address, held on every address") << "0.0.0.0"
                                                        << "127.0.0.1";
    QTest::newRow("every address, held on one") << "127.0.0.1" << QString();
}

// Another program holds the new port: the listener stays bound where it was, without a gap, and
// says why at once instead of retrying on the new port with nothing listening.
void TestOscListener::rebindToATakenPortKeepsTheOldOne()
{
    QFETCH(QString, heldAddress);
    QFETCH(QString, newAddress);
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress(heldAddress), kPort + 1, QAbstractSocket::DontShareAddress));
    OscListener listener;
    // With delays this short, retries on the taken port would show up in the log while the test is
    // still running.
    listener.timing.retryDelaysMs = {{10, 20, 30, 40, 50}};
    QVERIFY(startListener(listener));
    QSignalSpy started(&listener, &OscListener::started);
    // Watches for the thread ending. With started also at 0 further down, this shows that the old
    // binding was kept and not closed and opened again.
    QSignalSpy finished(&listener, &QThread::finished);
    QSignalSpy failed(&listener, &OscListener::rebindFailed);
    QSignalSpy received(&listener, &OscListener::messageReceived);

    QVERIFY(!listener.rebind(kPort + 1, newAddress));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toInt(), int(kPort) + 1);
    // The system's own text for the failed bind is passed on as the reason.
    QCOMPARE(failed.first().at(1).toString(), QStringLiteral("Address already in use"));
    QCOMPARE(listener.port(), int(kPort));
    QCOMPARE(listener.bindAddress(), QString());
    QVERIFY(listener.isRunning());
    QVERIFY(runTool(QStringLiteral("oscsend"), {"127.0.0.1", QString::number(kPort), "/old", "i", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/old"));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(started.count(), 0);
    // One line saying so, and no retries on the taken port.
    const QStringList said{"OSC: port 58001 cannot be bound (Address already in use); still listening on port 58000"};
    QCOMPARE(OscLog::lines(), said);

    // Once the other program lets go, the same change takes effect.
    holder.close();
    QVERIFY(listener.rebind(kPort + 1, newAddress));
    QVERIFY(started.wait(5000));
    QCOMPARE(started.last().at(0).toInt(), int(kPort) + 1);
    QVERIFY(runTool(QStringLiteral("oscsend"), {"127.0.0.1", QString::number(kPort + 1), "/new"}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 5000);
    QCOMPARE(received.last().at(0).toString(), QStringLiteral("/new"));
    // The rebind that succeeds must add neither a failure signal nor a log line, so both are still
    // as the first attempt left them.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(OscLog::lines(), said);
}

void TestOscListener::bindAddress()
{
    // Bound to one address: another loopback address does not reach it.
    {
        OscListener listener;
        listener.setBindAddress(QStringLiteral("127.0.0.1"));
        QVERIFY(startListener(listener));
        QSignalSpy received(&listener, &OscListener::messageReceived);
        sendDatagram(message("/elsewhere"), QStringLiteral("127.0.0.5"));
        sendDatagram(message("/here"), QStringLiteral("127.0.0.1"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
        // Leaves time for a stray second message before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().at(0).toString(), QStringLiteral("/here"));
    }
    // A name that does not resolve binds every address.
    OscListener listener;
    // The .invalid domain is reserved and never resolves, so the fallback does not depend on the
    // network the test runs in.
    listener.setBindAddress(QStringLiteral("no-such-host.invalid"));
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    sendDatagram(message("/elsewhere"), QStringLiteral("127.0.0.5"));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/elsewhere"));
}

void TestOscListener::burstIsHandedOverInOrder_data()
{
    QTest::addColumn<int>("handOverAfterMs");
    QTest::addColumn<int>("handOverMessages");
    QTest::addColumn<int>("handOvers"); // for the burst's 110 messages

    // Neither limit is reached by 110 messages within a minute, so the batch goes over when
    // nothing more is waiting.
    QTest::newRow("one hand-over for the burst") << 60000 << 1000 << 1;
    // 110 messages at a limit of 40 split into 40, 40 and 30. Both times the limit is met exactly
    // by a single message, so no bundle straddles a split.
    QTest::newRow("split at the message limit") << 60000 << 40 << 3;
    // At an age limit of 0 each datagram goes over by itself. There are 100 and not 110 because
    // the two messages of a bundle travel together.
    QTest::newRow("a batch that is old enough goes at once") << 0 << 1000 << 100;
}

void TestOscListener::burstIsHandedOverInOrder()
{
    QFETCH(int, handOverAfterMs);
    QFETCH(int, handOverMessages);
    QFETCH(int, handOvers);

    ListenerHold hold;
    OscListener listener;
    listener.timing.handOverAfterMs = handOverAfterMs;
    listener.timing.handOverMessages = handOverMessages;
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    const HandOvers handedOver(&listener);

    // While the thread is held, 100 datagrams (every tenth a bundle of two) queue up.
    sendDatagram("abc");
    QVERIFY(hold.held());
    QList<QPair<QString, QVariantList>> sent;
    for (int i = 0; i < 100; ++i) {
        // Hits i = 9, 19, ... 99: ten bundles of two and 90 single messages make the 110 that the
        // table counts on.
        if (i % 10 == 9) {
            sendDatagram(bundle({message("/bundle/a", "i", int32(i)), message("/bundle/b", "s", oscString("b"))}));
            sent.append({QStringLiteral("/bundle/a"), QVariantList{i}});
            sent.append({QStringLiteral("/bundle/b"), QVariantList{QStringLiteral("b")}});
        } else {
            // Four addresses recur with changing values, so merging messages by address or
            // reordering them would show in the comparison.
            const QByteArray address = "/burst/" + QByteArray::number(i % 4);
            sendDatagram(message(address, "i", int32(i)));
            sent.append({QString::fromLatin1(address), QVariantList{i}});
        }
    }
    hold.release();

    QTRY_COMPARE_WITH_TIMEOUT(received.count(), sent.size(), 10000);
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(received.at(i).at(0).toString(), sent.at(i).first);
        QCOMPARE(received.at(i).at(1).toList(), sent.at(i).second);
    }
    // Read after every message has arrived, when the count for the burst is complete.
    QCOMPARE(handedOver.count, handOvers);

    // The link is idle again: one more datagram goes over on its own.
    sendDatagram(message("/after", "i", int32(7)));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), sent.size() + 1, 5000);
    QCOMPARE(received.last().at(1).toList(), QVariantList{7});
    QCOMPARE(handedOver.count, handOvers + 1);
}

void TestOscListener::singleDatagramOnAnIdleLinkIsNotHeld()
{
    // Limits no single datagram reaches: one that waited for more or for its age would not
    // arrive within the test's time.
    OscListener listener;
    listener.timing.handOverAfterMs = 600000;
    listener.timing.handOverMessages = 1000;
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);
    const HandOvers handedOver(&listener);

    sendDatagram(message("/camera/1/iris", "f", floatArg(0.5f)));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/camera/1/iris"));
    QCOMPARE(received.first().at(1).toList(), QVariantList{0.5});
    // Exactly one queued call for one datagram; the second datagram below must bring exactly one
    // more.
    QCOMPARE(handedOver.count, 1);

    sendDatagram(message("/camera/1/zoom", "f", floatArg(0.25f)));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 5000);
    QCOMPARE(received.last().at(0).toString(), QStringLiteral("/camera/1/zoom"));
    QCOMPARE(handedOver.count, 2);
}

void TestOscListener::stopHandsOverWhatWasReceived()
{
    // A stop that comes while a batch waits for the rest of its burst still delivers the batch.
    ListenerHold hold;
    OscListener listener;
    // Ten minutes, so that age cannot be what sends the batch: what delivers /first has to be the
    // stop.
    listener.timing.handOverAfterMs = 600000;
    QVERIFY(startListener(listener));
    QSignalSpy received(&listener, &OscListener::messageReceived);

    sendDatagram("abc");
    QVERIFY(hold.held());
    sendDatagram(message("/first", "i", int32(1)));
    sendDatagram("abcdefg"); // held here, with /first gathered and /never still waiting
    sendDatagram(message("/never", "i", int32(2)));
    // Lets the thread go on from "abc" through /first to the second malformed datagram, where
    // held() waits for it again.
    hold.release();
    QVERIFY(hold.held());
    // Requested while the thread is still held, so the stop is already pending when it moves on
    // and /never is left unread.
    listener.stopListening();
    hold.release();

    QVERIFY(listener.wait(5000));
    // The thread has ended by now, yet its last batch still has to reach the signal through this
    // thread's event loop.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/first"));
    QCOMPARE(received.first().at(1).toList(), QVariantList{1});
    // Handles anything still queued, so that a late /never would be seen by the last count.
    QCoreApplication::processEvents();
    QCOMPARE(received.count(), 1);
}

// Runs the tests under a QCoreApplication: signals and timers need its event loop, but no display
// is required.
QTEST_GUILESS_MAIN(TestOscListener)
#include "tst_osclistener.moc"
