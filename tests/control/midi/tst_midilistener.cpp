/*
 * Drives MidiListener without MIDI hardware, by giving it a scripted input through its input
 * factory. Each test gets a new Script, which holds the ports, pending messages and failure point
 * and logs the calls made on the input. The listener's thread works on the input while the test
 * thread holds, releases and inspects it through the Script's mutex. Recorder turns the resulting
 * signals into text lines, so a test can compare both what was reported and what was done to the
 * input.
 */
#include "control/midi/midiinput.h"
#include "control/midi/midilistener.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <rtmidi/RtMidi.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// What a scripted input does and what was done to it; shared between the test and the
// listener thread.
struct Script {
    // Guards what both threads touch while a listener runs. failAt and ports are read without it,
    // and the tests fill queue directly, so set these before openPort starts a thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> ports{"Desk A", "Desk B", "Desk C"};
    // getMessage takes one entry per call from the front; an empty queue gives an empty message.
    std::deque<std::vector<unsigned char>> queue;
    QStringList calls;
    QString failAt;     // "create", "open" or "getMessage": throws RtMidiError there
    bool block = false; // getMessage blocks until released
    // True while getMessage waits on a hold, which tells a test that the listener thread is really
    // stuck inside the input.
    bool blocked = false;
    // Inputs constructed minus inputs destroyed; 0 at the end of a test means the listener leaked
    // none.
    int alive = 0;

    // Takes the mutex itself, so a caller must not hold it already: std::mutex is not recursive
    // and would deadlock.
    void record(const QString& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls << call;
    }
    QStringList recorded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // Takes effect at the next getMessage call, not at once. Poll isBlocked() afterwards before
    // relying on the thread being stuck.
    void hold()
    {
        std::lock_guard<std::mutex> lock(mutex);
        block = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        block = false;
        changed.notify_all();
    }
    bool isBlocked()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocked;
    }
    int inputsAlive()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return alive;
    }
    // Throws the same exception type as RtMidi. The text, such as "scripted failure at open", is
    // what the tests expect to find again in portError.
    void failIf(const char* where)
    {
        if (failAt == QLatin1String(where))
            throw RtMidiError(std::string("scripted failure at ") + where, RtMidiError::DRIVER_ERROR);
    }
};

// The MidiInput handed to the listener. It keeps no state of its own but the shared Script, so the
// log can still be read after the input is destroyed.
class ScriptedInput : public MidiInput
{
public:
    // Counted but not logged, so a call log starts with what the listener did to the input
    // afterwards.
    explicit ScriptedInput(std::shared_ptr<Script> script) : m_script(std::move(script))
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        ++m_script->alive;
    }
    ~ScriptedInput() override
    {
        // Logged before the lock below is taken, because record() locks the same mutex.
        m_script->record(QStringLiteral("destroyed"));
        std::lock_guard<std::mutex> lock(m_script->mutex);
        --m_script->alive;
    }
    unsigned int portCount() override { return unsigned(m_script->ports.size()); }
    std::string portName(unsigned int index) override { return m_script->ports.at(index); }
    void openPort(unsigned int index, const std::string& name) override
    {
        // Fails before logging, so a refused open leaves no "open" entry.
        m_script->failIf("open");
        m_script->record(QStringLiteral("open %1 %2").arg(index).arg(QString::fromStdString(name)));
    }
    void ignoreTypes(bool sysex, bool timing, bool activeSensing) override
    {
        // The flags come out as 0 or 1. The tests expect "ignore 0 1 1": sysex must pass, since
        // show control arrives as sysex, while timing and active sensing are filtered out.
        m_script->record(QStringLiteral("ignore %1 %2 %3").arg(sysex).arg(timing).arg(activeSensing));
    }
    void getMessage(std::vector<unsigned char>& message) override
    {
        m_script->failIf("getMessage");
        std::unique_lock<std::mutex> lock(m_script->mutex);
        m_script->blocked = m_script->block;
        // Waiting gives up the mutex, so the test can still call isBlocked() and release()
        // meanwhile. With no hold set the predicate is already true and this returns at once.
        m_script->changed.wait(lock, [this] { return !m_script->block; });
        m_script->blocked = false;
        // Clearing first makes an empty vector mean "nothing pending", as with RtMidi's own
        // getMessage.
        message.clear();
        if (!m_script->queue.empty()) {
            message = m_script->queue.front();
            m_script->queue.pop_front();
        }
    }
    void closePort() override { m_script->record(QStringLiteral("close")); }

private:
    std::shared_ptr<Script> m_script;
};

// Every listener signal as one line of text, in arrival order.
class Recorder : public QObject
{
public:
    // The recorder is the context object of each connection, so signals emitted on the listener
    // thread are queued to the thread the recorder lives on and need a running event loop or
    // sendPostedEvents() to arrive.
    explicit Recorder(MidiListener* l)
    {
        connect(l, &MidiListener::ccChanged, this,
                [this](int c, int n, int v) { add(QStringLiteral("cc %1 %2 %3").arg(c).arg(n).arg(v)); });
        connect(l, &MidiListener::noteOn, this,
                [this](int c, int n, int v) { add(QStringLiteral("noteOn %1 %2 %3").arg(c).arg(n).arg(v)); });
        connect(l, &MidiListener::noteOff, this,
                [this](int c, int n) { add(QStringLiteral("noteOff %1 %2").arg(c).arg(n)); });
        connect(l, &MidiListener::programChange, this,
                [this](int c, int p) { add(QStringLiteral("pgm %1 %2").arg(c).arg(p)); });
        connect(l, &MidiListener::mscGo, this,
                [this](int d, const QString& cue) { add(QStringLiteral("msc %1 [%2]").arg(d).arg(cue)); });
        connect(l, &MidiListener::portOpened, this, [this](const QString& n) { add("opened " + n); });
        connect(l, &MidiListener::portError, this, [this](const QString& e) { add("error " + e); });
    }
    void add(const QString& line)
    {
        // Notes a slot that ran away from the main thread, which would also make the unguarded
        // list below a data race.
        if (QThread::currentThread() != qApp->thread())
            offThread = true;
        lines << line;
    }
    QStringList lines;
    bool offThread = false;
};

std::vector<unsigned char> bytes(const char* hex)
{
    // fromHex skips the spaces, so "90 3C 00" becomes three bytes.
    const QByteArray b = QByteArray::fromHex(hex);
    return std::vector<unsigned char>(b.begin(), b.end());
}

} // namespace

class TestMidiListener : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<Script> script;
    // The factory holds its own reference to the Script. A "create" failure throws before any
    // ScriptedInput exists, so it leaves neither a "destroyed" entry nor a count in alive.
    void useScript(MidiListener& listener)
    {
        listener.setInputFactory([s = script]() -> std::unique_ptr<MidiInput> {
            s->failIf("create");
            return std::make_unique<ScriptedInput>(s);
        });
    }

private Q_SLOTS:
    // Runs before each test and each data row, so logs and counts do not carry over.
    void init() { script = std::make_shared<Script>(); }

    void processMessage_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("note on, velocity 0 is off") << QByteArray("90 3C 00") << QStringList{"noteOff 0 60"};
        // The low four bits of the status byte are the channel, counted from 0: 9F gives 15, with
        // note 0x3C = 60 and velocity 0x40 = 64.
        QTest::newRow("note on, channel 16") << QByteArray("9F 3C 40") << QStringList{"noteOn 15 60 64"};
        QTest::newRow("note off, release velocity unused") << QByteArray("80 3C 40") << QStringList{"noteOff 0 60"};
        QTest::newRow("note on, two bytes") << QByteArray("90 3C") << QStringList{};
        QTest::newRow("note off, two bytes") << QByteArray("80 3C") << QStringList{};
        QTest::newRow("control change") << QByteArray("B1 07 7F") << QStringList{"cc 1 7 127"};
        QTest::newRow("control change, two bytes") << QByteArray("B1 07") << QStringList{};
        QTest::newRow("program change") << QByteArray("C2 05") << QStringList{"pgm 2 5"};
        QTest::newRow("program change, extra byte") << QByteArray("C2 05 09") << QStringList{"pgm 2 5"};
        QTest::newRow("pitch bend") << QByteArray("E0 00 40") << QStringList{};
        QTest::newRow("poly pressure") << QByteArray("A0 3C 10") << QStringList{};
        QTest::newRow("channel pressure") << QByteArray("D0 10") << QStringList{};
        // 3C has its top bit clear and so is no status byte; it must not be read as the rest of an
        // earlier message.
        QTest::newRow("data byte first") << QByteArray("3C 40 40") << QStringList{};
        QTest::newRow("song position") << QByteArray("F2 00 10") << QStringList{};
        QTest::newRow("one byte") << QByteArray("C0") << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        // The cue ends at the 00 byte; the cue list "1" after it is not reported.
        QTest::newRow("msc go, cue before cue list")
            << QByteArray("F0 7F 01 02 01 01 31 2E 35 00 31 F7") << QStringList{"msc 1 [1.5]"};
        // The device byte 7F is passed on as 127, and a GO without cue data yields cue "0".
        QTest::newRow("msc go, all-call, no cue") << QByteArray("F0 7F 7F 02 10 01 F7") << QStringList{"msc 127 [0]"};
        QTest::newRow("msc go, cue trimmed") << QByteArray("F0 7F 01 02 01 01 20 34 20 F7") << QStringList{"msc 1 [4]"};
        QTest::newRow("msc go, blank cue") << QByteArray("F0 7F 05 02 01 01 20 20 F7") << QStringList{"msc 5 [0]"};
        // Without a closing F7 the last byte still belongs to the cue: 31 32 must give "12", not
        // "1".
        QTest::newRow("msc go, no F7") << QByteArray("F0 7F 02 02 01 01 31 32") << QStringList{"msc 2 [12]"};
        // Byte E9 becomes U+00E9 directly. Read as UTF-8 it would be an incomplete sequence.
        QTest::newRow("msc go, high byte as code point")
            << QByteArray("F0 7F 03 02 01 01 41 E9 F7") << QStringList{QStringLiteral("msc 3 [A\u00e9]")};
        QTest::newRow("msc stop") << QByteArray("F0 7F 01 02 01 03 31 F7") << QStringList{};
        QTest::newRow("non-real-time universal") << QByteArray("F0 7E 01 02 01 01 31 F7") << QStringList{};
        QTest::newRow("sysex, not show control") << QByteArray("F0 7F 01 04 01 01 31 F7") << QStringList{};
        // A complete GO header, but one byte short: the no-cue row above shows that seven bytes
        // are accepted.
        QTest::newRow("sysex, six bytes") << QByteArray("F0 7F 01 02 01 01") << QStringList{};
        QTest::newRow("sysex, short") << QByteArray("F0 7F 01 F7") << QStringList{};
        QTest::newRow("sysex, two bytes") << QByteArray("F0 F7") << QStringList{};
    }
    void processMessage()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
        MidiListener listener;
        Recorder recorder(&listener);
        listener.processMessage(bytes(message.constData()));
        // Listener and recorder share a thread here, so a plain emit would have called the slots
        // directly. An empty list shows that processMessage defers its signals.
        QVERIFY2(recorder.lines.isEmpty(), "signals must be queued, not delivered inside processMessage");
        // Delivers the deferred signals at once, so rows that expect no signal need no waiting
        // time.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(recorder.lines, expected);
    }

    void invalidPortIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("past the last port") << 5;
        // The script lists three ports, so 0 to 2 are valid and 3 is the first index past the end.
        QTest::newRow("one past") << 3;
        QTest::newRow("no port") << -1;
    }
    void invalidPortIndex()
    {
        QFETCH(int, index);
        MidiListener listener;
        useScript(listener);
        Recorder recorder(&listener);
        listener.openPort(index);
        // The requested index is kept even though opening it fails.
        QCOMPARE(listener.currentPort(), index);
        QVERIFY(listener.wait(2000));
        QTRY_COMPARE(recorder.lines, QStringList{"error Invalid MIDI port index"});
        // The input was created to check the index, then dropped without being opened, configured
        // or closed.
        QCOMPARE(script->recorded(), QStringList{"destroyed"});
    }

    void opensPortAndDrainsQueueInOrder()
    {
        // Filled before the thread starts. Sixty numbered controller values followed by a cue show
        // that nothing is lost or reordered, even between message types.
        for (int i = 0; i < 60; ++i)
            script->queue.push_back({0xB0, 0x07, static_cast<unsigned char>(i)});
        script->queue.push_back(bytes("F0 7F 01 02 01 01 37 F7"));
        MidiListener listener;
        useScript(listener);
        Recorder recorder(&listener);
        listener.openPort(1);
        QCOMPARE(listener.currentPort(), 1);

        QStringList expected{"opened Desk B"};
        for (int i = 0; i < 60; ++i)
            expected << QStringLiteral("cc 0 7 %1").arg(i);
        expected << "msc 1 [7]";
        QTRY_COMPARE(recorder.lines, expected);
        QVERIFY(!recorder.offThread);
        QCOMPARE(script->recorded(), (QStringList{"open 1 RtMidi Input", "ignore 0 1 1"}));

        QSignalSpy closed(&listener, &MidiListener::portClosed);
        listener.closePort();
        QCOMPARE(listener.currentPort(), -1); // saved as no port
        QVERIFY(listener.wait(1000));
        // The port must be closed before its input is destroyed, and the exact comparison also
        // rules out a second open or close.
        QCOMPARE(script->recorded(), (QStringList{"open 1 RtMidi Input", "ignore 0 1 1", "close", "destroyed"}));
        QTRY_COMPARE(closed.count(), 1);
    }

    // The close may come before the new thread has done anything; the stop request must not be
    // lost when the thread starts up.
    void closeRightAfterOpenEndsThread()
    {
        MidiListener listener;
        useScript(listener);
        listener.openPort(0);
        listener.closePort();
        QVERIFY(listener.wait(1000));
        QVERIFY(!listener.isRunning());
        QCOMPARE(script->inputsAlive(), 0);
        const QStringList calls = script->recorded();
        // Whether the port was opened at all depends on timing, so both outcomes pass. Once
        // opened, though, it must also be closed.
        if (calls.contains("open 0 RtMidi Input"))
            QVERIFY(calls.contains("close"));
    }

    void rtMidiFailureBecomesPortError_data()
    {
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no MIDI service") << "create" << QStringList{"error scripted failure at create"};
        QTest::newRow("open refused") << "open" << QStringList{"error scripted failure at open"};
        // Here the port opens first and fails at the first poll, so the error follows a normal
        // "opened" line.
        QTest::newRow("port vanished") << "getMessage"
                                       << QStringList{"opened Desk A", "error scripted failure at getMessage"};
    }
    void rtMidiFailureBecomesPortError()
    {
        QFETCH(QString, failAt);
        QFETCH(QStringList, expected);
        script->failAt = failAt;
        MidiListener listener;
        useScript(listener);
        Recorder recorder(&listener);
        QSignalSpy closed(&listener, &MidiListener::portClosed);
        listener.openPort(0);
        QVERIFY(listener.wait(2000));
        QTRY_COMPARE(recorder.lines, expected);
        // The input must be destroyed when an exception ends the thread, too.
        QCOMPARE(script->inputsAlive(), 0);
        QCOMPARE(closed.count(), 0); // a failure is reported as such, not as a close
    }

    void openOnRunningListenerSwitchesPort()
    {
        MidiListener listener;
        useScript(listener);
        Recorder recorder(&listener);
        listener.openPort(0);
        // Waits until the first port is really open, so that the next call is a switch and not a
        // restart during startup.
        QTRY_COMPARE(recorder.lines, QStringList{"opened Desk A"});
        listener.openPort(2);
        QTRY_COMPARE(recorder.lines, (QStringList{"opened Desk A", "opened Desk C"}));
        QCOMPARE(listener.currentPort(), 2);
        QCOMPARE(script->inputsAlive(), 1);
        // The first input's whole life, up to its destruction, comes before any entry for the
        // second port.
        QCOMPARE(script->recorded().mid(0, 4),
                 (QStringList{"open 0 RtMidi Input", "ignore 0 1 1", "close", "destroyed"}));
    }

    void openWhileOldThreadStuckReportsError()
    {
        MidiListener listener;
        // Shortens the wait for the old thread to 50 ms, which the held getMessage is sure to
        // outlast.
        listener.timing.stopWaitMs = 50;
        useScript(listener);
        Recorder recorder(&listener);
        listener.openPort(0);
        QTRY_COMPARE(recorder.lines, QStringList{"opened Desk A"});
        script->hold();
        // Without this wait, openPort could stop the thread before it reached the hold, and no
        // error would come.
        QTRY_VERIFY(script->isBlocked());

        listener.openPort(1);
        QTRY_COMPARE(recorder.lines,
                     (QStringList{"opened Desk A", "error The previous MIDI port did not close in time"}));
        // The refused open changes nothing: port 0 stays current and its thread goes on running.
        QCOMPARE(listener.currentPort(), 0);
        QVERIFY(listener.isRunning());

        script->release();
        // No closePort is needed: the stop asked for by the failed openPort still stands, so the
        // thread ends by itself once released, and the listener can be opened again.
        QVERIFY(listener.wait(1000));
        listener.openPort(1);
        QTRY_COMPARE(recorder.lines.size(), 3);
        QCOMPARE(recorder.lines.last(), QStringLiteral("opened Desk B"));
        QCOMPARE(listener.currentPort(), 1);
    }

    void systemInputWithoutMidiServiceReportsRtMidisError()
    {
        if (QFile::exists(QStringLiteral("/dev/snd/seq")))
            QSKIP("this machine has an ALSA sequencer");
        // A JACK server of a name nobody runs, so the fallback finds none.
        qputenv("JACK_DEFAULT_SERVER", "kevra-absent-" + QByteArray::number(QCoreApplication::applicationPid()));
        // ignoreMessage also fails the test if the warning does not appear, so this checks that
        // the failure is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^MIDI: listing ports failed: .*ALSA")));
        QCOMPARE(MidiListener::availablePorts(), QStringList());

        // No script is installed here, so the listener uses its default input and meets the real
        // RtMidi failure.
        MidiListener listener;
        Recorder recorder(&listener);
        listener.openPort(0);
        QVERIFY(listener.wait(5000));
        QTRY_COMPARE(recorder.lines.size(), 1);
        QVERIFY2(recorder.lines.at(0).startsWith(QLatin1String("error MidiInAlsa::")),
                 qPrintable(recorder.lines.at(0)));
    }

    void portNamesComeThroughTheInput()
    {
        MidiListener listener;
        useScript(listener);
        // A marker value: a successful call must leave the caller's reason untouched.
        QString reason = QStringLiteral("unset");
        QCOMPARE(listener.portNames(&reason), (QStringList{"Desk A", "Desk B", "Desk C"}));
        QCOMPARE(reason, QStringLiteral("unset"));
        script->failAt = QStringLiteral("create");
        QCOMPARE(listener.portNames(&reason), QStringList());
        QCOMPARE(reason, QStringLiteral("scripted failure at create"));
        // The reason is optional even when listing fails.
        QCOMPARE(listener.portNames(), QStringList());
    }

    void isSamePort_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("same");

        QTest::newRow("equal") << "Desk:Desk MIDI 1 20:0"
                               << "Desk:Desk MIDI 1 20:0" << true;
        QTest::newRow("other client") << "Desk:Desk MIDI 1 20:0"
                                      << "Desk:Desk MIDI 1 24:0" << true;
        // Both parts of the trailing "20:0" are ignored, so a port is found again after its
        // numbers change.
        QTest::newRow("other port") << "Desk:Desk MIDI 1 20:0"
                                    << "Desk:Desk MIDI 1 20:1" << true;
        QTest::newRow("saved without numbers") << "Desk:Desk MIDI 1"
                                               << "Desk:Desk MIDI 1 24:0" << true;
        // The number inside the name does count: "MIDI 1" and "MIDI 2" are different ports.
        QTest::newRow("other device number") << "Desk:Desk MIDI 1 20:0"
                                             << "Desk:Desk MIDI 2 20:0" << false;
        QTest::newRow("other device") << "Desk:Desk MIDI 1 20:0"
                                      << "Pad:Pad MIDI 1 20:0" << false;
        QTest::newRow("case") << "desk:desk midi 1 20:0"
                              << "Desk:Desk MIDI 1 20:0" << false;
        // Once the numbers are set aside no name remains, and two nameless ports must not count as
        // equal.
        QTest::newRow("numbers are all") << "20:0"
                                         << "24:0" << false;
        QTest::newRow("JACK names") << "Kevra Desk:out"
                                    << "Kevra Desk:out" << true;
        QTest::newRow("empty") << ""
                               << "Desk:Desk MIDI 1 20:0" << false;
    }

    void isSamePort()
    {
        QFETCH(QString, saved);
        QFETCH(QString, listed);
        QFETCH(bool, same);
        QCOMPARE(MidiListener::isSamePort(saved, listed), same);
        // The comparison must not depend on which side was saved, so each row is checked both ways
        // round.
        QCOMPARE(MidiListener::isSamePort(listed, saved), same);
    }

    void destructorOutwaitsStuckThread()
    {
        // Made on the heap so that the test decides when the destructor runs.
        auto* listener = new MidiListener;
        listener->timing.stopWaitMs = 50;
        useScript(*listener);
        QSignalSpy opened(listener, &MidiListener::portOpened);
        listener->openPort(0);
        QVERIFY(opened.wait(2000));
        script->hold();
        QTRY_VERIFY(script->isBlocked());

        // The delete below blocks this thread, so the release has to come from another. At 200 ms
        // it falls well after the 50 ms stop wait, so the destructor must keep waiting beyond that
        // limit.
        std::thread releaser([s = script] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            s->release();
        });
        delete listener; // must neither abort nor leave the thread behind
        releaser.join();
        QCOMPARE(script->inputsAlive(), 0);
        // The input's destruction is the last logged call, so the thread did not touch it
        // afterwards.
        QCOMPARE(script->recorded().last(), QStringLiteral("destroyed"));
    }
};

QTEST_GUILESS_MAIN(TestMidiListener)
#include "tst_midilistener.moc"
