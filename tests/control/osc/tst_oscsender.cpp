/*
 * Sends OSC over real UDP on the loopback and checks what arrives, read either by the external
 * oscdump program or by a Peer socket. A test points its sender at a port, enables it and sends;
 * Peer::take() collects the datagrams and parse() turns each back into address, type tags and
 * value for comparison with expectedState(), the counterpart of sampleState(). The failure tests
 * count the log lines held by OscLog, which is installed once and cleared before each test. Ports
 * 58001 to 58004 are fixed and have to be free when the tests run.
 */
#include "camera/camera.h"
#include "control/osc/oscsender.h"
#include "tests/control/osc/osclog.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <osc/OscReceivedElements.h>

namespace {

// The values differ from field to field, and the two audio channels have opposite switches, so a
// mixed-up field or channel shows in the comparison. The umlaut in the second input name checks
// that text travels as UTF-8.
CameraState sampleState()
{
    CameraState s;
    s.focus = 0.25;
    s.apertureStop = 5.6;
    s.irisNormalised = 0.1;
    s.zoomNormalised = 0.75;
    s.iso = 1600;
    s.whiteBalance = 3200;
    s.whiteBalanceTint = -10;
    s.gain = 6;
    s.shutterAngle = 17280;
    s.ndFilterStop = 2;
    s.recording = true;
    s.audio[0].gain = -12.5;
    s.audio[0].input = QStringLiteral("XLR Mic");
    s.audio[0].phantomPower = true;
    s.audio[0].padding = false;
    s.audio[0].lowCutFilter = true;
    s.audio[1].gain = 3.25;
    s.audio[1].input = QStringLiteral("Kamera Ü");
    s.audio[1].phantomPower = false;
    s.audio[1].padding = true;
    s.audio[1].lowCutFilter = false;
    return s;
}

// The 21 messages of sampleState() for OSC index 3: address, type tag, value.
struct Expected {
    const char* address;
    char type;
    QVariant value;
};

// Rows stand in sending order, because eachDatagramOfAState() compares by index. A message added
// to the state needs a row here, a line in oscdumpReceivesState() and new counts wherever 21 or 20
// is written out.
QList<Expected> expectedState()
{
    // Booleans travel as integers, so recording = true becomes 1 under record/status, and doubles
    // shrink to float32, so an aperture of 5.6 is expected as 5.6f.
    return {
        {"/camera/3/focus/value", 'f', 0.25f},
        {"/camera/3/iris/value", 'f', 5.6f},
        {"/camera/3/iris/normalized/value", 'f', 0.1f},
        {"/camera/3/zoom/value", 'f', 0.75f},
        {"/camera/3/iso/value", 'i', 1600},
        {"/camera/3/wb/value", 'i', 3200},
        {"/camera/3/tint/value", 'i', -10},
        {"/camera/3/gain/value", 'i', 6},
        {"/camera/3/shutter/angle/value", 'i', 17280},
        {"/camera/3/nd/value", 'f', 2.0f},
        {"/camera/3/record/status", 'i', 1},
        {"/camera/3/audio/channel/0/gain/value", 'f', -12.5f},
        {"/camera/3/audio/channel/0/input/value", 's', QStringLiteral("XLR Mic")},
        {"/camera/3/audio/channel/0/phantomPower/value", 'i', 1},
        {"/camera/3/audio/channel/0/padding/value", 'i', 0},
        {"/camera/3/audio/channel/0/lowCutFilter/value", 'i', 1},
        {"/camera/3/audio/channel/1/gain/value", 'f', 3.25f},
        {"/camera/3/audio/channel/1/input/value", 's', QStringLiteral("Kamera Ü")},
        {"/camera/3/audio/channel/1/phantomPower/value", 'i', 0},
        {"/camera/3/audio/channel/1/padding/value", 'i', 1},
        {"/camera/3/audio/channel/1/lowCutFilter/value", 'i', 0},
    };
}

// One received datagram, read as a lone OSC message with one argument.
struct Received {
    bool bundle = false;
    QString address;
    // The whole tag string, so a message with two integers would read "ii" and fail a comparison
    // with "i".
    QByteArray types;
    QVariant value;
};

// oscpack reads the bytes in place, while the result holds copies and can outlive the datagram.
// Malformed bytes make oscpack throw instead of returning a result.
Received parse(const QByteArray& bytes)
{
    Received r;
    osc::ReceivedPacket packet(bytes.constData(), osc::osc_bundle_element_size_t(bytes.size()));
    if (packet.IsBundle()) {
        r.bundle = true;
        return r;
    }
    osc::ReceivedMessage m(packet);
    r.address = QString::fromUtf8(m.AddressPattern());
    r.types = m.TypeTags();
    auto arg = m.ArgumentsBegin();
    // Without an argument the value stays an invalid QVariant, which equals none of the expected
    // values.
    if (arg == m.ArgumentsEnd())
        return r;
    switch (arg->TypeTag()) {
    case 'f': r.value = arg->AsFloat(); break;
    case 'i': r.value = int(arg->AsInt32()); break;
    case 's': r.value = QString::fromUtf8(arg->AsString()); break;
    default: break;
    }
    return r;
}

// A UDP peer on the loopback that collects datagrams.
class Peer
{
public:
    // Binding at construction means that datagrams sent from then on wait in the socket until
    // take() reads them. The port is given up when the Peer goes out of scope, which lets the next
    // test bind it again.
    explicit Peer(quint16 port) { QVERIFY(m_socket.bind(QHostAddress::LocalHost, port)); }

    // Returns once count datagrams are in or the time is up, so the result can be shorter than
    // asked and callers check its size. It can also be longer: the inner loop empties the socket,
    // so with 22 waiting take(21) returns 22.
    QList<QNetworkDatagram> take(int count, int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_got.size() < count && clock.elapsed() < timeoutMs) {
            // Waits only when nothing is there yet, in slices of 50 ms so that the deadline is
            // checked again in between.
            if (!m_socket.hasPendingDatagrams())
                m_socket.waitForReadyRead(50);
            while (m_socket.hasPendingDatagrams())
                m_got.append(m_socket.receiveDatagram());
        }
        return std::exchange(m_got, {});
    }
    // Whatever arrives within a short while; for checking that nothing was sent.
    QList<QNetworkDatagram> quietFor(int ms) { return take(1 << 20, ms); }

private:
    QUdpSocket m_socket;
    QList<QNetworkDatagram> m_got;
};

} // namespace

// Each test builds its own OscSender and so starts with a fresh socket and a fresh record of
// failures; the log is shared between them, which is why init() clears it.
class TestOscSender : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void defaults();
    void oscdumpReceivesState();
    void eachDatagramOfAState();
    void indexZero();
    void singleValues();
    void enableAndDisable();
    void destinationChanges();
    void localInterface();
    void unusableInterfaceIsLoggedOnce();
    void sendFailureIsLoggedOnce();
    void refusedSendIsLoggedOnce();
    void stateGoesOnPastAFailedDatagram();
};

// A failure here stops the whole run, so oscdump has to be installed even though only one test
// uses it.
void TestOscSender::initTestCase()
{
    OscLog::install();
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("oscdump")).isEmpty(), "liblo-tools is not installed");
}

void TestOscSender::init()
{
    OscLog::clear();
}

void TestOscSender::defaults()
{
    OscSender sender;
    QCOMPARE(sender.destinationIp(), QStringLiteral("127.0.0.1"));
    QCOMPARE(sender.destinationPort(), 58001);
    QCOMPARE(sender.localInterface(), QString());
    QVERIFY(!sender.isEnabled());
}

// Checks the output against an independent OSC reader, so that a mistake shared by the sender and
// parse() cannot hide.
void TestOscSender::oscdumpReceivesState()
{
    QProcess dump;
    // -L makes oscdump flush each line; written to a pipe, its output would otherwise sit in a
    // buffer.
    dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QStringLiteral("58001")});
    QVERIFY(dump.waitForStarted(5000));

    OscSender sender; // default destination 127.0.0.1:58001
    sender.setEnabled(true);
    // oscdump gives no sign of being ready: probe until it echoes.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("/probe") && clock.elapsed() < 10000) {
        // A datagram sent before oscdump has its port open is lost, hence a new probe in each
        // round.
        sender.sendInt(QStringLiteral("/probe"), 1);
        dump.waitForReadyRead(100);
        out += dump.readAllStandardOutput();
    }
    QVERIFY2(out.contains("/probe"), out.constData());

    sender.sendState(3, sampleState());
    QStringList lines;
    out.clear();
    clock.restart();
    while (clock.elapsed() < 10000) {
        dump.waitForReadyRead(100);
        out += dump.readAllStandardOutput();
        // The collected output is split again from the start in each round, because a read can end
        // in the middle of a line.
        lines.clear();
        for (const QByteArray& line : out.split('\n')) {
            // With T as the time tag, "T /camera/3/iso/value i 1600" becomes "/camera/3/iso/value
            // i 1600"; late probe echoes fail the test for /camera/ and are skipped.
            if (line.contains("/camera/"))
                lines.append(QString::fromUtf8(line).section(QLatin1Char(' '), 1)); // drop the time tag
        }
        if (lines.size() >= 21)
            break;
    }
    dump.kill();
    dump.waitForFinished(5000);

    const QStringList expected{
        "/camera/3/focus/value f 0.250000",
        "/camera/3/iris/value f 5.600000",
        "/camera/3/iris/normalized/value f 0.100000",
        "/camera/3/zoom/value f 0.750000",
        "/camera/3/iso/value i 1600",
        "/camera/3/wb/value i 3200",
        "/camera/3/tint/value i -10",
        "/camera/3/gain/value i 6",
        "/camera/3/shutter/angle/value i 17280",
        "/camera/3/nd/value f 2.000000",
        "/camera/3/record/status i 1",
        "/camera/3/audio/channel/0/gain/value f -12.500000",
        "/camera/3/audio/channel/0/input/value s \"XLR Mic\"",
        "/camera/3/audio/channel/0/phantomPower/value i 1",
        "/camera/3/audio/channel/0/padding/value i 0",
        "/camera/3/audio/channel/0/lowCutFilter/value i 1",
        "/camera/3/audio/channel/1/gain/value f 3.250000",
        "/camera/3/audio/channel/1/input/value s \"Kamera Ü\"",
        "/camera/3/audio/channel/1/phantomPower/value i 0",
        "/camera/3/audio/channel/1/padding/value i 1",
        "/camera/3/audio/channel/1/lowCutFilter/value i 0",
    };
    QCOMPARE(lines, expected);
}

void TestOscSender::eachDatagramOfAState()
{
    Peer peer(58002);
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    sender.setEnabled(true);
    sender.sendState(3, sampleState());

    const QList<QNetworkDatagram> got = peer.take(21);
    const QList<Expected> expected = expectedState();
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        const Received r = parse(got.at(i).data());
        QVERIFY(!r.bundle);
        QCOMPARE(r.address, QString::fromLatin1(expected.at(i).address));
        QCOMPARE(r.types, QByteArray(1, expected.at(i).type));
        // Floats arrive as the double rounded to float32, bit for bit.
        QCOMPARE(r.value, expected.at(i).value);
    }
    // take(21) stops as soon as 21 are in, so a surplus datagram might only show up here.
    QVERIFY(peer.quietFor(50).isEmpty());
}

// The index goes into the address unchanged, with 0 as a valid value, and a default-constructed
// state still yields all 21 messages.
void TestOscSender::indexZero()
{
    Peer peer(58002);
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    sender.setEnabled(true);
    sender.sendState(0, CameraState());
    const QList<QNetworkDatagram> got = peer.take(21);
    QCOMPARE(got.size(), 21);
    QCOMPARE(parse(got.first().data()).address, QStringLiteral("/camera/0/focus/value"));
    QCOMPARE(parse(got.last().data()).address, QStringLiteral("/camera/0/audio/channel/1/lowCutFilter/value"));
}

void TestOscSender::singleValues()
{
    Peer peer(58002);
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    sender.setEnabled(true);
    sender.sendFloat(QStringLiteral("/f"), 0.5f);
    sender.sendInt(QStringLiteral("/i"), -3);
    sender.sendString(QStringLiteral("/s"), QStringLiteral("Grün"));
    const QList<QNetworkDatagram> got = peer.take(3);
    QCOMPARE(got.size(), 3);
    Received r = parse(got.at(0).data());
    QCOMPARE(r.address, QStringLiteral("/f"));
    QCOMPARE(r.value, QVariant(0.5f));
    r = parse(got.at(1).data());
    QCOMPARE(r.types, QByteArray("i"));
    QCOMPARE(r.value, QVariant(-3));
    r = parse(got.at(2).data());
    QCOMPARE(r.types, QByteArray("s"));
    QCOMPARE(r.value, QVariant(QStringLiteral("Grün")));
}

void TestOscSender::enableAndDisable()
{
    Peer peer(58002);
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);

    // Sending while disabled drops the values without a word in the log; they are not queued for
    // later.
    sender.sendState(1, CameraState());
    QVERIFY(peer.quietFor(50).isEmpty());

    sender.setEnabled(true);
    sender.sendInt(QStringLiteral("/one"), 1);
    QList<QNetworkDatagram> got = peer.take(1);
    QCOMPARE(got.size(), 1);
    // The system picks the source port when the socket is opened, so an equal port later on means
    // that the same socket is in use.
    const int firstPort = got.first().senderPort();

    // Enabling again keeps the socket, and with it the source port.
    sender.setEnabled(true);
    sender.sendInt(QStringLiteral("/two"), 2);
    got = peer.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().senderPort(), firstPort);

    sender.setEnabled(false);
    QVERIFY(!sender.isEnabled());
    sender.sendState(1, CameraState());
    sender.sendInt(QStringLiteral("/off"), 3);
    QVERIFY(peer.quietFor(50).isEmpty());

    sender.setEnabled(true);
    sender.sendInt(QStringLiteral("/again"), 4);
    got = peer.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(parse(got.first().data()).address, QStringLiteral("/again"));
    QVERIFY(OscLog::lines().isEmpty());
}

void TestOscSender::destinationChanges()
{
    Peer first(58002);
    Peer second(58003);
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    sender.setEnabled(true);
    sender.sendInt(QStringLiteral("/a"), 1);
    QList<QNetworkDatagram> got = first.take(1);
    QCOMPARE(got.size(), 1);
    const int sourcePort = got.first().senderPort();

    // Setting the destination it already has must not reopen the socket, which the unchanged
    // source port shows.
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    sender.sendInt(QStringLiteral("/b"), 2);
    got = first.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().senderPort(), sourcePort);

    sender.setDestination(QStringLiteral("127.0.0.1"), 58003);
    QCOMPARE(sender.destinationPort(), 58003);
    sender.sendInt(QStringLiteral("/c"), 3);
    QCOMPARE(second.take(1).size(), 1);
    QVERIFY(first.quietFor(50).isEmpty());

    // While disabled the values are only stored; enabling uses them.
    sender.setEnabled(false);
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    QCOMPARE(sender.destinationPort(), 58002);
    sender.sendInt(QStringLiteral("/d"), 4);
    QVERIFY(first.quietFor(50).isEmpty());
    sender.setEnabled(true);
    sender.sendInt(QStringLiteral("/e"), 5);
    got = first.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(parse(got.first().data()).address, QStringLiteral("/e"));
}

void TestOscSender::localInterface()
{
    Peer peer(58002);
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    // Linux treats the whole 127.x range as loopback, so this address can be bound without setup
    // and still differs from the usual 127.0.0.1.
    sender.setLocalInterface(QStringLiteral("127.0.0.7"));
    QCOMPARE(sender.localInterface(), QStringLiteral("127.0.0.7"));
    sender.setEnabled(true);
    sender.sendInt(QStringLiteral("/from"), 7);
    QList<QNetworkDatagram> got = peer.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().senderAddress(), QHostAddress(QStringLiteral("127.0.0.7")));

    sender.setLocalInterface(QString());
    sender.sendInt(QStringLiteral("/any"), 8);
    got = peer.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().senderAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
}

void TestOscSender::unusableInterfaceIsLoggedOnce()
{
    Peer peer(58002);
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    sender.setLocalInterface(QStringLiteral("192.0.2.1")); // not an address of this host
    sender.setEnabled(true);
    // isEnabled() tells what was asked for, not whether a socket could be opened.
    QVERIFY(sender.isEnabled());
    sender.sendState(1, CameraState());
    sender.sendInt(QStringLiteral("/lost"), 1);
    QVERIFY(peer.quietFor(50).isEmpty());
    // The 21 messages of the state and the single one were all dropped, yet only the failed
    // opening is logged, not each send.
    QCOMPARE(OscLog::lines().size(), 1);
    QVERIFY2(OscLog::lines().first().startsWith(
                 QLatin1String("OSC: output to \"127.0.0.1:58002\" from \"192.0.2.1\" could "
                               "not be opened: \"unable to bind udp socket\"")),
             qPrintable(OscLog::lines().first()));

    sender.sendState(1, CameraState());
    QCOMPARE(OscLog::lines().size(), 1);

    // Enabling again while no socket exists tries once more.
    sender.setEnabled(true);
    QCOMPARE(OscLog::lines().size(), 2);

    // A usable interface opens a socket straight away, without another setEnabled() call, and
    // success adds no line.
    sender.setLocalInterface(QStringLiteral("127.0.0.1"));
    sender.sendInt(QStringLiteral("/back"), 2);
    QCOMPARE(peer.take(1).size(), 1);
    QCOMPARE(OscLog::lines().size(), 2);
}

void TestOscSender::sendFailureIsLoggedOnce()
{
    Peer peer(58002);
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    sender.setEnabled(true);
    const QString tooLong(5000, QLatin1Char('x')); // does not fit the 4096-byte buffer
    // The message is dropped whole rather than cut short, and the second failure on the same
    // socket stays silent.
    sender.sendString(QStringLiteral("/long"), tooLong);
    sender.sendString(QStringLiteral("/long"), tooLong);
    QCOMPARE(OscLog::lines().size(), 1);
    QVERIFY2(OscLog::lines().first().startsWith(QLatin1String("OSC: sending to \"127.0.0.1:58002\" failed:")),
             qPrintable(OscLog::lines().first()));
    QVERIFY(peer.quietFor(50).isEmpty());

    // Output itself goes on.
    sender.sendInt(QStringLiteral("/short"), 1);
    QCOMPARE(peer.take(1).size(), 1);

    // A new socket logs its own first failure.
    sender.setDestination(QStringLiteral("127.0.0.1"), 58003);
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    sender.sendString(QStringLiteral("/long"), tooLong);
    QCOMPARE(OscLog::lines().size(), 2);
}

void TestOscSender::refusedSendIsLoggedOnce()
{
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58004); // nobody listens there yet
    sender.setEnabled(true);
    // Every datagram comes back refused; the next send on the socket reports it.
    sender.sendState(1, CameraState());
    QCOMPARE(OscLog::lines().size(), 1);
    QVERIFY2(OscLog::lines().first().startsWith(
                 QLatin1String("OSC: sending to \"127.0.0.1:58004\" failed: \"Connection refused\"")),
             qPrintable(OscLog::lines().first()));
    sender.sendState(1, CameraState());
    QCOMPARE(OscLog::lines().size(), 1);

    // The kernel answers a burst of refused datagrams with a limited number of refusals; once
    // that allowance is back, one more datagram leaves its refusal pending on the socket.
    QTest::qWait(100);
    sender.sendInt(QStringLiteral("/nobody"), 1);

    // The desk starts listening while that refusal is pending: the first state after it
    // arrives whole, the datagram that collects the refusal included.
    Peer peer(58004);
    // The first send, for focus/value, runs into the pending refusal instead of going out. It has
    // to be tried again, or the list below would lack its address.
    sender.sendState(1, sampleState());
    const QList<QNetworkDatagram> got = peer.take(21);
    QStringList addresses;
    for (const QNetworkDatagram& datagram : got)
        addresses << parse(datagram.data()).address;
    QStringList expected;
    // The table is written for index 3 and this state went out as 1, so /camera/3/iso/value
    // becomes /camera/1/iso/value.
    for (const Expected& e : expectedState())
        expected << QString::fromLatin1(e.address).replace(QLatin1String("/camera/3/"), QLatin1String("/camera/1/"));
    QCOMPARE(addresses, expected);
    QCOMPARE(OscLog::lines().size(), 1);
}

void TestOscSender::stateGoesOnPastAFailedDatagram()
{
    Peer peer(58002);
    OscSender sender;
    sender.setDestination(QStringLiteral("127.0.0.1"), 58002);
    sender.setEnabled(true);
    CameraState state = sampleState();
    state.audio[0].input = QString(5000, QLatin1Char('x')); // this message does not fit the buffer

    sender.sendState(3, state);
    const QList<QNetworkDatagram> got = peer.take(20);
    QStringList addresses;
    for (const QNetworkDatagram& datagram : got)
        addresses << parse(datagram.data()).address;
    QStringList expected;
    for (const Expected& e : expectedState())
        expected << QString::fromLatin1(e.address);
    // Only the overlong name is missing, which leaves 20 of 21; the messages after it follow in
    // their usual order.
    expected.removeAll(QStringLiteral("/camera/3/audio/channel/0/input/value"));
    QCOMPARE(addresses, expected);
    QCOMPARE(OscLog::lines().size(), 1);
    QVERIFY2(OscLog::lines().first().startsWith(QLatin1String("OSC: sending to \"127.0.0.1:58002\" failed:")),
             qPrintable(OscLog::lines().first()));
}

// Runs on QCoreApplication, which is enough for sockets, processes and qWait() and needs no
// display.
QTEST_GUILESS_MAIN(TestOscSender)
#include "tst_oscsender.moc"
