// The OSC tab on loopback: the real listener thread and sender, liblo's oscsend and oscdump as
// the desk, the panel's widgets offscreen.

#include "app/panels/oscmonitor.h"
#include "app/startup.h"
#include "control/osc/osclistener.h"
#include "control/osc/oscmapping.h"
#include "control/osc/oscsender.h"
#include "instrument/inst.h"
#include "instrument/instinputs.h"
#include "tests/app/oscdump.h"
#include "tests/app/oscsend.h"
#include "tests/control/osc/osclog.h"
#include "tests/support/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUdpSocket>

#include <memory>

namespace {

// Whether nothing holds the UDP port on that address (a bind without address sharing succeeds).
bool portIsFree(const QString& address, int port)
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(address), quint16(port), QAbstractSocket::DontShareAddress);
}

// A listener whose first run ignores every stop until the test lets it go; later runs are real.
class StuckListener : public OscListener
{
public:
    // The gate opens before the wait, so a run still parked in it can end. Waiting here and not in
    // a base destructor matters because run() uses the semaphores below, which are destroyed as
    // soon as this body is done.
    ~StuckListener() override
    {
        gate.release();
        wait();
    }

    // Released by the stuck run once it is inside run(), so a test can be sure the thread is busy
    // before it asks for a stop.
    QSemaphore entered;
    // Starts with no permits, so the first run blocks until a test or the destructor releases one.
    QSemaphore gate;
    bool stuck = true;

protected:
    void run() override
    {
        if (stuck) {
            // Cleared before blocking, so the next start() of the same object takes the real path.
            stuck = false;
            entered.release();
            gate.acquire();
            // Ends without entering OscListener::run(): this run binds no port, and the started
            // signal with a port number has to come from a later one.
            return;
        }
        OscListener::run();
    }
};

// The listener, sender and panel of one test. The panel and its log connection take the listener
// pointer in makePanel(), so a test that wants another listener sets it before that call. The
// destructor uses the pointer again, so it must still lead to a living object then.
struct Rig {
    OscListener ownListener;
    OscListener* listener = &ownListener;
    OscSender sender;
    std::unique_ptr<OscMonitor> panel;

    ~Rig()
    {
        // A box with the focus finishes its editing when its window goes: let it while the panel
        // is whole.
        if (panel)
            panel->hide();
        // The panel was given plain pointers to the listener and the sender, so it goes before
        // either of them.
        panel.reset();
        // The thread has to end before the member listener is destroyed, and its port has to be
        // free for the next data row, which may bind the same number.
        listener->stopListening();
        listener->wait(5000);
    }
    // Tells the panel which port to show but starts nothing. A test that needs traffic calls
    // start() with the same port afterwards.
    void makePanel(int listenPort = 58000)
    {
        panel = std::make_unique<OscMonitor>(listener, &sender, listenPort);
        // The log gets its lines through this connection. With the panel as receiver, a signal
        // from the listener thread is queued to the panel's thread, and the connection ends with
        // the panel.
        QObject::connect(listener, &OscListener::messageReceived, panel.get(), &OscMonitor::logMessage);
        panel->resize(1180, 720);
        panel->show();
    }
    // Starts the listener as the window does and waits until it is bound.
    bool start(int port, const QString& address = QString())
    {
        listener->setPort(port);
        listener->setBindAddress(address);
        // The spy is set up before start(), as the new thread may report at once. The reported
        // port is compared too, so a listener bound elsewhere counts as a failed start.
        QSignalSpy started(listener, &OscListener::started);
        listener->start();
        return started.wait(5000) && started.last().at(0).toInt() == port;
    }

    // Looks a child up by object name and type and gives null when none matches. The accessors
    // below pass that null on, so renaming a widget in the panel breaks the tests that use it.
    template <typename T>
    T* find(const char* name) const
    {
        return panel->findChild<T*>(QString::fromLatin1(name));
    }
    QSpinBox* listenPort() const { return find<QSpinBox>("listenPort"); }
    QComboBox* inbound() const { return find<QComboBox>("inboundInterface"); }
    QComboBox* outbound() const { return find<QComboBox>("outboundInterface"); }
    QLineEdit* destination() const { return find<QLineEdit>("destinationIp"); }
    QSpinBox* outPort() const { return find<QSpinBox>("outboundPort"); }
    QCheckBox* enable() const { return find<QCheckBox>("outputEnable"); }
    QLabel* note() const { return find<QLabel>("outputNote"); }
    QLabel* inboundNote() const { return find<QLabel>("inboundNote"); }
    QPlainTextEdit* log() const { return find<QPlainTextEdit>("messageLog"); }
    QStringList lines() const
    {
        // Splitting an empty text gives one empty string, so an empty log would count as one line
        // without this case.
        const QString text = log()->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    // Sends one message and waits until the listener handed it over.
    bool deliver(int port, const QStringList& message)
    {
        // The spy comes before the send so that a quick reply is not missed. Success means that
        // the listener emitted the message, not that the log shows it yet, which is why callers
        // poll the line count with QTRY_COMPARE.
        QSignalSpy received(listener, &OscListener::messageReceived);
        return oscsend(port, message) && received.wait(5000);
    }
};

// setValue() does not emit editingFinished, so it is emitted by hand. This needs neither focus nor
// an exposed window, unlike enterPort(), which sends real keys.
void typePort(QSpinBox* box, int port)
{
    box->setValue(port);
    Q_EMIT box->editingFinished();
}

// Types a port into the box as the operator does and confirms it with Return.
void enterPort(QSpinBox* box, int port)
{
    box->setFocus();
    // With the old number selected, the typed digits replace it and are not added to it.
    box->selectAll();
    QTest::keyClicks(box, QString::number(port));
    QTest::keyClick(box, Qt::Key_Return);
}

QStringList items(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// Each test builds its own Rig. Test functions that start a listener use port numbers of their
// own, while the rows of a data-driven test reuse theirs one after another and so depend on the
// Rig letting the port go.
class TestOscMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void inboundChangeRebinds_data();
    void inboundChangeRebinds();
    void sameValuesDoNotRestart();
    void nothingLoggedWhilePausedOrHidden();
    void lineFormat_data();
    void lineFormat();
    void lowerLineLimitKeepsTheNewest();
    void clearEmptiesTheLog();
    void stormIsShownInFewAppends();
    void outputReachesTheDesk();
    void refusedDestination_data();
    void refusedDestination();
    void failedOutputShowsAWarning();
    void stuckListenerComesBackOnItsPort();
    void takenPortIsRefusedAtOnce();
    void showingSettingsChangesNothing_data();
    void showingSettingsChangesNothing();
    void interfaceLists();
    void interfaceItems();
    void referenceNamesTheAddresses();
    void screenshotsInBothLooks();
};

void TestOscMonitor::initTestCase()
{
    OscLog::install();
    // A failure here ends the run before the first test function, with one clear reason in place
    // of a failed deliver() in test after test.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty(), "liblo-tools is not installed");
}

void TestOscMonitor::init()
{
    // Runs before each test function and each data row, so a screenshot test that stopped in the
    // light look does not affect what follows.
    Inst::setDark(true);
    OscLog::clear();
}

void TestOscMonitor::inboundChangeRebinds_data()
{
    QTest::addColumn<int>("newPort");
    QTest::addColumn<QString>("newAddress"); // the inbound item's data
    QTest::addColumn<QString>("freedAddress");
    QTest::addColumn<int>("freedPort"); // bound before, free after

    QTest::newRow("port") << 58102 << QString() << QString("0.0.0.0") << 58101;
    QTest::newRow("interface") << 58101 << QString("127.0.0.1") << QString("127.0.0.2") << 58101;
    QTest::newRow("both") << 58103 << QString("127.0.0.1") << QString("0.0.0.0") << 58101;
}

void TestOscMonitor::inboundChangeRebinds()
{
    QFETCH(int, newPort);
    QFETCH(QString, newAddress);
    QFETCH(QString, freedAddress);
    QFETCH(int, freedPort);
    Rig rig;
    rig.makePanel(58101);
    QVERIFY(rig.start(58101));
    QVERIFY(!portIsFree(freedAddress, freedPort));
    QVERIFY(rig.deliver(58101, {"/before"}));
    QTRY_COMPARE(rig.lines().size(), 1);

    QSignalSpy changed(rig.panel.get(), &OscMonitor::listenPortChanged);
    QSignalSpy started(rig.listener, &OscListener::started);
    {
        // The box is changed silently, so the new address is not applied by itself. typePort()
        // then applies both boxes in one go, and the signal count below can be exactly one.
        const QSignalBlocker quiet(rig.inbound());
        rig.inbound()->setCurrentIndex(rig.inbound()->findData(newAddress));
    }
    typePort(rig.listenPort(), newPort);
    // In the "interface" row the port number does not change, yet the signal is still expected
    // once: a new address alone counts as a change.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), newPort);
    QVERIFY(started.wait(5000));
    QCOMPARE(rig.listener->port(), newPort);
    QCOMPARE(rig.listener->bindAddress(), newAddress);

    QVERIFY(rig.deliver(newPort, {"/camera/1/iris", "f", "2.8"}));
    QTRY_COMPARE(rig.lines().size(), 2);
    QVERIFY2(rig.lines().last().endsWith(QStringLiteral("  /camera/1/iris  2.8")), qPrintable(rig.lines().last()));
    QTRY_VERIFY(portIsFree(freedAddress, freedPort));
}

void TestOscMonitor::sameValuesDoNotRestart()
{
    Rig rig;
    rig.makePanel(58111);
    QVERIFY(rig.start(58111, QStringLiteral("127.0.0.1")));
    // Brings the boxes in line with the running listener. Without it the inbound box would still
    // stand at all interfaces, and the first typePort() would be a real change of address.
    rig.panel->setOscSettings(58111, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), 58001, false, QString());
    QSignalSpy changed(rig.panel.get(), &OscMonitor::listenPortChanged);
    QSignalSpy finished(rig.listener, &QThread::finished);

    typePort(rig.listenPort(), 58111);
    // Setting the index a combo box already has emits nothing, so the signal is sent by hand.
    // Together with the lines around it, this covers the port box, the interface box and a direct
    // call of the slot.
    Q_EMIT rig.inbound()->currentIndexChanged(rig.inbound()->currentIndex());
    rig.panel->onListenPortChanged();
    QCOMPARE(changed.count(), 0);
    QVERIFY(rig.listener->isRunning());
    QCOMPARE(finished.count(), 0);
    QVERIFY(rig.deliver(58111, {"/still/here"}));

    // Positive control: another port is taken.
    typePort(rig.listenPort(), 58112);
    QCOMPARE(changed.count(), 1);
    // Compared without waiting: the old thread is expected to have ended by the time typePort()
    // returns.
    QCOMPARE(finished.count(), 1);
}

void TestOscMonitor::nothingLoggedWhilePausedOrHidden()
{
    Rig rig;
    rig.makePanel(58121);
    // Messages that arrive while the panel is hidden are not logged, so the window has to be up
    // before the first one is sent.
    QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
    QVERIFY(rig.start(58121));
    QPushButton* pause = rig.find<QPushButton>("pauseButton");
    QCOMPARE(pause->text(), QStringLiteral("Pause"));

    QVERIFY(rig.deliver(58121, {"/shown/1"}));
    QTRY_COMPARE(rig.lines().size(), 1);

    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    QVERIFY(rig.deliver(58121, {"/paused"}));
    QCOMPARE(rig.lines().size(), 1);
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    QVERIFY(rig.deliver(58121, {"/shown/2"}));
    QTRY_COMPARE(rig.lines().size(), 2);

    rig.panel->hide();
    QVERIFY(rig.deliver(58121, {"/hidden"}));
    QCOMPARE(rig.lines().size(), 2);
    rig.panel->show();
    QVERIFY(rig.deliver(58121, {"/shown/3"}));
    QTRY_COMPARE(rig.lines().size(), 3);
    // The lines are checked by position at the end, so a late line for /paused or /hidden would
    // push one of these out of its place and be noticed.
    QVERIFY(rig.lines().at(0).contains(QLatin1String("/shown/1")));
    QVERIFY(rig.lines().at(1).contains(QLatin1String("/shown/2")));
    QVERIFY(rig.lines().at(2).contains(QLatin1String("/shown/3")));
}

void TestOscMonitor::lineFormat_data()
{
    QTest::addColumn<QStringList>("message"); // as oscsend takes it
    QTest::addColumn<QString>("after");       // the line after the time stamp

    // As a 32-bit float 2.8 is really about 2.79999995, so these rows also prove that a float is
    // shown in its short form and not widened to double digits.
    QTest::newRow("float") << QStringList{"/camera/1/iris", "f", "2.8"} << "  /camera/1/iris  2.8";
    QTest::newRow("small float") << QStringList{"/x", "f", "0.1"} << "  /x  0.1";
    QTest::newRow("whole float") << QStringList{"/x", "f", "5"} << "  /x  5";
    QTest::newRow("double") << QStringList{"/x", "d", "0.1"} << "  /x  0.1";
    // A double keeps its twelve digits, so float and double cannot share one fixed, short
    // precision.
    QTest::newRow("precise double") << QStringList{"/x", "d", "0.123456789012"} << "  /x  0.123456789012";
    QTest::newRow("int and string") << QStringList{"/camera/2/cc/lift", "ifs", "3", "-0.25", "Bühne"}
                                    << "  /camera/2/cc/lift  3  -0.25  Bühne";
    QTest::newRow("markup stays text") << QStringList{"/a", "s", "<b>bold</b> &amp;"} << "  /a  <b>bold</b> &amp;";
    // The two spaces that separate address and arguments stay even when no argument follows, so
    // the expected line ends in blanks.
    QTest::newRow("no arguments") << QStringList{"/camera/1/record/start"} << "  /camera/1/record/start  ";
}

void TestOscMonitor::lineFormat()
{
    QFETCH(QStringList, message);
    QFETCH(QString, after);
    Rig rig;
    rig.makePanel(58131);
    QVERIFY(rig.start(58131));
    QVERIFY(rig.deliver(58131, message));
    QTRY_COMPARE(rig.lines().size(), 1);
    const QString line = rig.lines().first();
    const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]"));
    QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    // The stamp [hh:mm:ss.zzz] is 14 characters long, 12 for the time and 2 for the brackets, so
    // the rest starts with the two spaces before the address.
    QCOMPARE(line.mid(14), after);
}

void TestOscMonitor::lowerLineLimitKeepsTheNewest()
{
    Rig rig;
    rig.makePanel();
    auto* limit = rig.find<QSpinBox>("lineLimit");
    QCOMPARE(limit->value(), 500);
    QCOMPARE(limit->minimum(), 100);
    QCOMPARE(limit->maximum(), 10000);
    // Calls the slot directly, so no listener is needed. Of the messages 0 to 599 a limit of 500
    // keeps 100 to 599.
    for (int i = 0; i < 600; ++i)
        rig.panel->logMessage(QStringLiteral("/n/%1").arg(i), {i});
    QTRY_COMPARE(rig.lines().size(), 500);
    QVERIFY(rig.lines().first().endsWith(QStringLiteral("/n/100  100")));

    // Lowering the limit trims the log at once, without a new message: of 100 to 599 the last
    // hundred stay, 500 to 599. Message 600 then pushes out 500, which leaves 501 to 600.
    limit->setValue(100);
    QCOMPARE(rig.lines().size(), 100);
    QVERIFY(rig.lines().first().endsWith(QStringLiteral("/n/500  500")));
    QVERIFY(rig.lines().last().endsWith(QStringLiteral("/n/599  599")));
    rig.panel->logMessage(QStringLiteral("/n/600"), {600});
    QTRY_VERIFY(rig.lines().last().endsWith(QStringLiteral("/n/600  600")));
    QCOMPARE(rig.lines().size(), 100);
    QVERIFY(rig.lines().first().endsWith(QStringLiteral("/n/501  501")));
}

void TestOscMonitor::clearEmptiesTheLog()
{
    Rig rig;
    rig.makePanel();
    rig.panel->logMessage(QStringLiteral("/a"), {});
    // No polling here: the first line is expected in the log when logMessage() returns. The same
    // holds for the first line after a clear, even though it follows closely.
    QCOMPARE(rig.lines().size(), 1);
    rig.find<QPushButton>("clearButton")->click();
    QCOMPARE(rig.lines().size(), 0);
    rig.panel->logMessage(QStringLiteral("/b"), {});
    QCOMPARE(rig.lines().size(), 1);
}

// A storm of messages is shown in a few appends, the newest lines kept: the log never redraws
// once per message.
void TestOscMonitor::stormIsShownInFewAppends()
{
    Rig rig;
    rig.makePanel();
    // A known interval makes the limit on appends below computable.
    rig.panel->timing.logIntervalMs = 50;
    int appends = 0;
    // contentsChange reports characters removed and added. Counting only changes that add text
    // leaves out the pure removals made when old lines are trimmed.
    connect(rig.log()->document(), &QTextDocument::contentsChange, this,
            [&appends](int, int, int added) { appends += added > 0 ? 1 : 0; });
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < 300) {
        for (int i = 0; i < 100; ++i, ++sent)
            rig.panel->logMessage(QStringLiteral("/n/%1").arg(sent), {sent});
        // Lets the panel's timers fire between the bursts; without it the storm would be one long
        // call with no chance to show anything.
        QCoreApplication::processEvents();
    }
    // One arg() call fills both %1 places, giving the address and its argument. With 2000 messages
    // sent, the last line is 1999 and the first one kept is 1500.
    const QString newest = QStringLiteral("/n/%1  %1").arg(sent - 1);
    QTRY_VERIFY(rig.lines().last().endsWith(newest));
    QCOMPARE(rig.lines().size(), 500);
    QVERIFY(rig.lines().first().endsWith(QStringLiteral("/n/%1  %1").arg(sent - 500)));
    // One append at once, then one per interval at most (and a margin for a slow machine).
    QVERIFY2(appends <= 2 + int(clock.elapsed() / 50), qPrintable(QString::number(appends)));
    // Guards the test itself: with 500 messages or fewer nothing would have been dropped, and the
    // checks on the oldest line would prove nothing.
    QVERIFY(sent > 500);
}

void TestOscMonitor::outputReachesTheDesk()
{
    Rig rig;
    rig.makePanel();
    QVERIFY(!rig.enable()->isChecked());
    QCOMPARE(rig.destination()->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.outPort()->value(), 58001);

    OscDump dump(58141);
    QVERIFY(dump.started());
    rig.destination()->setText(QStringLiteral("127.0.0.1"));
    typePort(rig.outPort(), 58141);
    // A new port is passed to the sender while output is off, and changing it must not switch
    // output on.
    QVERIFY(!rig.sender.isEnabled());
    QCOMPARE(rig.sender.destinationPort(), 58141);
    rig.outbound()->setCurrentIndex(rig.outbound()->findData(QStringLiteral("127.0.0.1")));
    QCOMPARE(rig.sender.localInterface(), QStringLiteral("127.0.0.1"));
    rig.enable()->click();
    QVERIFY(rig.sender.isEnabled());
    QVERIFY(rig.sender.isOpen());
    QVERIFY(rig.note()->isHidden());
    // The value is sent only once, and UDP does not repeat a lost datagram. The receiver has to be
    // ready first, since the polling afterwards only reads again what has arrived.
    QVERIFY(dump.listening(rig.sender));
    rig.sender.sendFloat(QStringLiteral("/camera/1/focus/value"), 0.5f);
    QTRY_VERIFY(dump.messages().contains(QStringLiteral("/camera/1/focus/value f 0.500000")));

    rig.enable()->click();
    QVERIFY(!rig.sender.isEnabled());
}

void TestOscMonitor::refusedDestination_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("word") << "desk";
    QTest::newRow("host name") << "localhost";
    QTest::newRow("short form") << "127.1";
    QTest::newRow("leading zero, which reaches 8.1.1.1") << "010.1.1.1";
    QTest::newRow("out of range") << "256.0.0.1";
    QTest::newRow("five parts") << "127.0.0.1.5";
    QTest::newRow("IPv6") << "::1";
    QTest::newRow("empty") << "";
}

void TestOscMonitor::refusedDestination()
{
    QFETCH(QString, typed);
    Rig rig;
    rig.makePanel();
    // A valid address goes in first, so the test can tell that a refused one leaves the sender's
    // destination as it was.
    rig.destination()->setText(QStringLiteral("127.0.0.5"));
    Q_EMIT rig.destination()->editingFinished();
    QCOMPARE(rig.sender.destinationIp(), QStringLiteral("127.0.0.5"));
    QVERIFY(rig.note()->isHidden());

    rig.destination()->setText(typed);
    Q_EMIT rig.destination()->editingFinished();
    QCOMPARE(rig.sender.destinationIp(), QStringLiteral("127.0.0.5"));
    QVERIFY(rig.destination()->property("refused").toBool());
    QVERIFY(!rig.note()->isHidden());
    QCOMPARE(rig.note()->text(), QStringLiteral("Not an IPv4 address"));
    QCOMPARE(rig.note()->property("tone").toByteArray(), QByteArray("bad"));
    // The refused text stays in the box, so the operator can correct it and need not type it all
    // again.
    QCOMPARE(rig.destination()->text(), typed);

    // The other outbound values still apply; a valid address clears the mark.
    typePort(rig.outPort(), 58145);
    QCOMPARE(rig.sender.destinationPort(), 58145);
    // The address box still holds the refused text at this point, so the new port has to go out
    // with the last accepted address.
    QCOMPARE(rig.sender.destinationIp(), QStringLiteral("127.0.0.5"));
    // The blanks around the address are dropped and do not make it invalid.
    rig.destination()->setText(QStringLiteral(" 127.0.0.6 "));
    Q_EMIT rig.destination()->editingFinished();
    QCOMPARE(rig.sender.destinationIp(), QStringLiteral("127.0.0.6"));
    QVERIFY(!rig.destination()->property("refused").toBool());
    QVERIFY(rig.note()->isHidden());
}

void TestOscMonitor::failedOutputShowsAWarning()
{
    Rig rig;
    // An address no interface here has: the socket cannot be bound, nothing leaves.
    rig.sender.setLocalInterface(QStringLiteral("192.0.2.1"));
    rig.sender.setDestination(QStringLiteral("127.0.0.1"), 58151);
    rig.sender.setEnabled(true);
    QVERIFY(!rig.sender.isOpen());
    // The panel is made after the output failed, so it has to read the sender's present state; a
    // signal sent earlier would not reach it.
    rig.makePanel();
    QVERIFY(rig.enable()->isChecked());
    QVERIFY(!rig.note()->isHidden());
    QCOMPARE(rig.note()->text(), QStringLiteral("Output could not be opened"));
    QCOMPARE(rig.note()->property("tone").toByteArray(), QByteArray("warn"));

    // The operator picks an interface that exists: output opens and the warning goes.
    rig.outbound()->setCurrentIndex(rig.outbound()->findData(QStringLiteral("127.0.0.1")));
    QCOMPARE(rig.sender.localInterface(), QStringLiteral("127.0.0.1"));
    QVERIFY(rig.sender.isOpen());
    QVERIFY(rig.note()->isHidden());
}

void TestOscMonitor::stuckListenerComesBackOnItsPort()
{
    OscLog::clear();
    Rig rig;
    // Declared after the Rig and therefore destroyed before it. That is why the end of the test
    // removes the panel and points the Rig back to its own listener.
    StuckListener stuck;
    // Shortens the time allowed for a stop, so the refused change takes a fraction of a second.
    stuck.timing.stopWaitMs = 200;
    rig.listener = &stuck;
    rig.makePanel(58161);
    stuck.setPort(58161);
    stuck.start();
    // Without this wait the change could be asked for before the thread is parked in run(), and
    // the test would not show a stuck thread.
    QVERIFY(stuck.entered.tryAcquire(1, 5000));

    QSignalSpy changed(rig.panel.get(), &OscMonitor::listenPortChanged);
    {
        const QSignalBlocker quiet(rig.inbound());
        rig.inbound()->setCurrentIndex(rig.inbound()->findData(QStringLiteral("127.0.0.1")));
    }
    typePort(rig.listenPort(), 58162);
    // A change that cannot be carried out is undone as a whole: no signal, the listener's port and
    // address as before, and both boxes back, with index 0 standing for all interfaces.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(stuck.port(), 58161);
    QCOMPARE(stuck.bindAddress(), QString());
    QCOMPARE(rig.listenPort()->value(), 58161);
    QCOMPARE(rig.inbound()->currentIndex(), 0);
    QVERIFY(stuck.isRunning());
    const QStringList warnings = OscLog::lines();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QLatin1String("did not stop")), qPrintable(warnings.first()));

    // Once the old thread has ended, the port the panel shows is the one listened on.
    QSignalSpy started(&stuck, &OscListener::started);
    stuck.gate.release();
    // The test itself does not call start() again. The restart has to follow from the refused
    // change once the first run ends, and it is the first run that really binds the port.
    QVERIFY(started.wait(5000));
    QCOMPARE(started.last().at(0).toInt(), 58161);
    QVERIFY(rig.deliver(58161, {"/still"}));
    QCOMPARE(rig.listenPort()->value(), 58161);
    QCOMPARE(changed.count(), 0);

    // With the thread free, the same change goes through.
    typePort(rig.listenPort(), 58162);
    QCOMPARE(changed.count(), 1);
    QVERIFY(started.wait(5000));
    QCOMPARE(started.last().at(0).toInt(), 58162);
    QCOMPARE(stuck.port(), 58162);
    QVERIFY(rig.deliver(58162, {"/after"}));
    stuck.stopListening();
    QVERIFY(stuck.wait(5000));
    rig.panel.reset();
    rig.listener = &rig.ownListener;
}

// Another program holds the port typed in: the tab says so at once and the old port goes on
// listening.
void TestOscMonitor::takenPortIsRefusedAtOnce()
{
    QUdpSocket holder;
    // Bound on all IPv4 addresses without sharing, so the listener cannot take 58172 on any of
    // them.
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, 58172, QAbstractSocket::DontShareAddress));
    Rig rig;
    rig.makePanel(58171);
    QVERIFY(rig.start(58171));
    // enterPort() works with focus and key events, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
    QSignalSpy changed(rig.panel.get(), &OscMonitor::listenPortChanged);
    QSignalSpy started(rig.listener, &OscListener::started);

    enterPort(rig.listenPort(), 58172);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(rig.listener->port(), 58171);
    QCOMPARE(rig.listenPort()->value(), 58171);
    QVERIFY(rig.inboundNote());
    QVERIFY(!rig.inboundNote()->isHidden());
    QCOMPARE(rig.inboundNote()->text(),
             QStringLiteral("Port not changed to 58172 (Address already in use); still listening on 58171"));
    QCOMPARE(rig.inboundNote()->property("tone").toByteArray(), QByteArray("bad"));
    QVERIFY(rig.deliver(58171, {"/still/here"}));
    QTRY_COMPARE(rig.lines().size(), 1);
    // Uses contains() and not endsWith(), because a line without arguments ends in two spaces. The
    // bracket ties the address to the end of the stamp.
    QVERIFY2(rig.lines().last().contains(QStringLiteral("]  /still/here")), qPrintable(rig.lines().last()));

    // Once the other program lets go, the same entry moves the listener and the note goes.
    holder.close();
    enterPort(rig.listenPort(), 58172);
    QCOMPARE(changed.count(), 1);
    QVERIFY(started.wait(5000));
    QCOMPARE(started.last().at(0).toInt(), 58172);
    QVERIFY(rig.inboundNote()->isHidden());
    QVERIFY(rig.deliver(58172, {"/moved"}));
}

void TestOscMonitor::showingSettingsChangesNothing_data()
{
    QTest::addColumn<QString>("listenIface");
    QTest::addColumn<QString>("sendIface");
    QTest::addColumn<QString>("inboundShown");
    QTest::addColumn<QString>("outboundShown");

    QTest::newRow("loopback") << "127.0.0.1"
                              << "127.0.0.1"
                              << "Loopback only (127.0.0.1)"
                              << "Loopback only (127.0.0.1)";
    QTest::newRow("defaults") << ""
                              << ""
                              << "All interfaces"
                              << "Default";
    // 192.0.2.x is reserved for documentation, so no interface should have it. The boxes fall back
    // to their first item, while listener and sender must keep the address that was loaded.
    QTest::newRow("gone interfaces") << "192.0.2.7"
                                     << "192.0.2.8"
                                     << "All interfaces"
                                     << "Default";
}

void TestOscMonitor::showingSettingsChangesNothing()
{
    QFETCH(QString, listenIface);
    QFETCH(QString, sendIface);
    QFETCH(QString, inboundShown);
    QFETCH(QString, outboundShown);
    Rig rig;
    rig.makePanel();
    // As loaded from the configuration before the panel is shown the same values.
    rig.listener->setBindAddress(listenIface);
    rig.sender.setLocalInterface(sendIface);
    rig.sender.setDestination(QStringLiteral("127.0.0.9"), 58171);
    rig.sender.setEnabled(true);
    // Recorded and not assumed, because it differs by row: a sender set to an absent interface
    // cannot open its socket. The note must then be visible exactly when the output is not open.
    const bool open = rig.sender.isOpen();
    QSignalSpy changed(rig.panel.get(), &OscMonitor::listenPortChanged);

    rig.panel->setOscSettings(58170, listenIface, QStringLiteral("127.0.0.9"), 58171, true, sendIface);
    QCOMPARE(rig.listenPort()->value(), 58170);
    QCOMPARE(rig.inbound()->currentText(), inboundShown);
    QCOMPARE(rig.outbound()->currentText(), outboundShown);
    QCOMPARE(rig.destination()->text(), QStringLiteral("127.0.0.9"));
    QCOMPARE(rig.outPort()->value(), 58171);
    QVERIFY(rig.enable()->isChecked());

    QCOMPARE(changed.count(), 0);
    QVERIFY(!rig.listener->isRunning());
    // The box shows 58170 while the listener keeps 58000: filling in the boxes must not reach the
    // listener.
    QCOMPARE(rig.listener->port(), 58000);
    QCOMPARE(rig.listener->bindAddress(), listenIface);
    QCOMPARE(rig.sender.localInterface(), sendIface);
    QCOMPARE(rig.sender.destinationIp(), QStringLiteral("127.0.0.9"));
    QCOMPARE(rig.sender.isOpen(), open);
    QCOMPARE(rig.note()->isHidden(), open);

    // Positive control: the operator's own change does apply what the boxes show.
    Q_EMIT rig.outPort()->editingFinished();
    QCOMPARE(rig.sender.localInterface(), rig.outbound()->currentData().toString());
    QVERIFY(rig.sender.isOpen());
}

void TestOscMonitor::interfaceLists()
{
    Rig rig;
    rig.makePanel();
    // Between the default and loopback items, what the machine's interfaces offer.
    QStringList between;
    // The expected names come from the machine at run time, so the test holds on any set of
    // interfaces. The filter itself is tested with fixed data in interfaceItems().
    for (const auto& item : OscMonitor::interfaceItems(OscMonitor::machineInterfaces()))
        between << item.first;
    for (QComboBox* box : {rig.inbound(), rig.outbound()}) {
        QVERIFY(box->count() >= 2);
        QCOMPARE(box->itemData(0).toString(), QString());
        QCOMPARE(box->itemText(box->count() - 1), QStringLiteral("Loopback only (127.0.0.1)"));
        QCOMPARE(box->itemData(box->count() - 1).toString(), QStringLiteral("127.0.0.1"));
        // Leaves out the first and the last item. With only those two in the box, mid(1, 0) is
        // empty and matches a machine without usable interfaces.
        QCOMPARE(items(box).mid(1, box->count() - 2), between);
    }
    QCOMPARE(rig.inbound()->itemText(0), QStringLiteral("All interfaces"));
    QCOMPARE(rig.outbound()->itemText(0), QStringLiteral("Default"));
}

void TestOscMonitor::interfaceItems()
{
    using Flag = QNetworkInterface::InterfaceFlag;
    const QNetworkInterface::InterfaceFlags upRunning = Flag::IsUp | Flag::IsRunning;
    const QList<OscMonitor::Interface> interfaces{
        {"lo", upRunning | Flag::IsLoopBack, {QHostAddress("127.0.0.1"), QHostAddress("::1")}},
        {"eth0", upRunning, {QHostAddress("fe80::1"), QHostAddress("192.168.1.57"), QHostAddress("10.0.0.2")}},
        {"eth1", Flag::IsUp, {QHostAddress("192.168.2.1")}},       // up, but no link
        {"wlan0", Flag::IsRunning, {QHostAddress("192.168.3.1")}}, // down
        {"tun0", upRunning | Flag::IsPointToPoint, {QHostAddress("172.16.0.1")}},
        {"eth2", upRunning, {}},
    };
    // Each IPv4 address of an interface that is up and running gets its own item, in the order
    // given. Loopback, IPv6 addresses and interfaces without an address drop out; a point-to-point
    // link stays.
    const QList<QPair<QString, QString>> expected{{"eth0 (192.168.1.57)", "192.168.1.57"},
                                                  {"eth0 (10.0.0.2)", "10.0.0.2"},
                                                  {"tun0 (172.16.0.1)", "172.16.0.1"}};
    QCOMPARE(OscMonitor::interfaceItems(interfaces), expected);
}

void TestOscMonitor::referenceNamesTheAddresses()
{
    Rig rig;
    rig.makePanel();
    auto* label = rig.find<QLabel>("referenceLabel");
    const QString text = label->text();
    QCOMPARE(label->textFormat(), Qt::RichText);
    // Every address of the address table, for camera 1.
    OscMapping table;
    // The loop runs over the default table, so an address added there but not to the reference
    // text makes this test fail.
    table.loadDefaults();
    for (const OscMapEntry& entry : table.entries()) {
        QString address = entry.pattern;
        address.replace(QLatin1String("{id}"), QLatin1String("1"));
        if (address.contains(QLatin1String("/channel/1/")))
            continue; // channel 0 stands for both
        QVERIFY2(text.contains(QStringLiteral("<code>%1</code> ").arg(address)), qPrintable(address));
    }
    // Switches take what the listener passes on for them: numbers, and true and false tags.
    for (const char* word : {"phantom", "padding", "lowCut"})
        QVERIFY(text.contains(
            QStringLiteral("channel/0/%1</code> &lt;int 0 or 1, or true or false&gt;").arg(QLatin1String(word))));
    QVERIFY(!text.contains(QLatin1String("&lt;bool&gt;")));
    QVERIFY(text.contains(QLatin1String("<code>monitor/sdi/display</code>")));
    QVERIFY(text.contains(QLatin1String("broadcasts to <b>all</b> connected cameras")));
}

void TestOscMonitor::screenshotsInBothLooks()
{
    const QString folder = screenshotFolder();
    QVERIFY(!folder.isEmpty());
    for (const bool dark : {true, false}) {
        Inst::setDark(dark);
        Rig rig;
        rig.makePanel(58181);
        rig.panel->resize(1180, 760);
        Inst::applyTo(rig.panel.get());
        QVERIFY(QTest::qWaitForWindowExposed(rig.panel.get()));
        QVERIFY(rig.start(58181));
        QVERIFY(rig.deliver(58181, {"/camera/1/iris", "f", "2.8"}));
        QVERIFY(rig.deliver(58181, {"/camera/1/focus", "f", "0.42"}));
        QVERIFY(rig.deliver(58181, {"/camera/0/preset/recall", "s", "Wide.cset"}));
        QVERIFY(rig.deliver(58181, {"/camera/2/cc/lift", "ffff", "0.01", "-0.02", "0", "0.05"}));
        QVERIFY(rig.deliver(58181, {"/camera/1/record/start"}));
        QTRY_COMPARE(rig.lines().size(), 5);
        // An unfinished address puts the outbound warning into the picture, and the port held
        // below adds the inbound one. Both come after the five messages, so the log is already
        // filled.
        rig.destination()->setText(QStringLiteral("10.0.0."));
        Q_EMIT rig.destination()->editingFinished();
        // Lives inside the loop, so port 58182 is free again before the second look binds it.
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 58182, QAbstractSocket::DontShareAddress));
        typePort(rig.listenPort(), 58182);
        QVERIFY(!rig.inboundNote()->isHidden());
        const QString path = folder
                             + (dark ? QStringLiteral("/oscmonitor-dark.png")
                                     : QStringLiteral("/oscmonitor-light.png"));
        QVERIFY(rig.panel->grab().save(path));
    }
    Inst::setDark(true);
}

// Written out in place of QTEST_MAIN because the application set-up and the fonts have to be in
// place after the QApplication exists and before the first panel is made.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    setUpApplication();
    Inst::registerFonts();
    TestOscMonitor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_oscmonitor.moc"
