#include "app/oscstateoutput.h"
#include "camera/cameralist.h"
#include "control/osc/oscsender.h"
#include "tests/app/oscdump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

constexpr int DeskPort = 58411;
// Every camera's state goes out as this many messages.
constexpr int MessagesPerState = 21;

// Three saved cameras, the OSC output towards oscdump, and the output under test.
struct Rig {
    explicit Rig(int gatherMs) : dump(DeskPort), output(&list, &sender, nullptr, OscStateOutput::Timing{gatherMs})
    {
        for (int i = 1; i <= 3; ++i) {
            Camera camera;
            camera.id = QStringLiteral("cam-%1").arg(i);
            camera.name = QStringLiteral("Cam %1").arg(i);
            camera.ip = QStringLiteral("127.0.0.%1").arg(40 + i);
            camera.index = i;
            camera.status = Connected;
            list.addCamera(camera);
            ids << camera.id;
        }
        sender.setDestination(QStringLiteral("127.0.0.1"), DeskPort);
    }
    // The output on and oscdump receiving.
    bool deskListening()
    {
        sender.setEnabled(true);
        return dump.started() && dump.listening(sender);
    }

    CameraList list;
    OscSender sender;
    OscDump dump;
    OscStateOutput output;
    QStringList ids;
};

} // namespace

class TestOscStateOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void gathersEachCameraOnce();
    void gathersNothingWhileOutputIsOff();
    void flushSendsWhatIsStillThere_data();
    void flushSendsWhatIsStillThere();
};

void TestOscStateOutput::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("oscdump")).isEmpty(), "liblo-tools is not installed");
}

void TestOscStateOutput::gathersEachCameraOnce()
{
    const int gatherMs = 500;
    Rig rig(gatherMs);
    QVERIFY(rig.deskListening());

    rig.list.state(rig.ids.at(2))->recording = true;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 10; ++i)
        rig.output.gather(rig.ids.at(i % 3));
    QVERIFY(clock.elapsed() < gatherMs);
    QCOMPARE(rig.output.pendingIds().size(), 3);
    QTest::qWait(50);
    QVERIFY(rig.output.isFlushPending()); // still gathering
    QCOMPARE(rig.dump.messages().size(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(rig.dump.messages().size(), 3 * MessagesPerState, 5000);
    QVERIFY(!rig.output.isFlushPending());
    QVERIFY(rig.output.pendingIds().isEmpty());
    // Camera 1 once more: once its second state is in, nothing else followed the first flush.
    rig.output.gather(rig.ids.at(0));
    QTRY_COMPARE_WITH_TIMEOUT(rig.dump.countFor(1), 2 * MessagesPerState, 5000);
    const QStringList messages = rig.dump.messages();
    QCOMPARE(messages.size(), 4 * MessagesPerState);
    for (int i = 2; i <= 3; ++i)
        QCOMPARE(rig.dump.countFor(i), MessagesPerState);
    QVERIFY(messages.contains(QStringLiteral("/camera/3/record/status i 1")));
    QVERIFY(messages.contains(QStringLiteral("/camera/1/record/status i 0")));
}

void TestOscStateOutput::gathersNothingWhileOutputIsOff()
{
    const int gatherMs = 150;
    Rig rig(gatherMs);
    QVERIFY(rig.deskListening());
    rig.sender.setEnabled(false);

    for (int i = 0; i < 5; ++i)
        rig.output.gather(rig.ids.at(0));
    QVERIFY(!rig.output.isFlushPending());
    QVERIFY(rig.output.pendingIds().isEmpty());

    // Switching output on afterwards sends nothing for updates made while it was off.
    rig.sender.setEnabled(true);
    QTest::qWait(gatherMs + 250);
    QCOMPARE(rig.dump.messages(), QStringList());

    // The same desk does receive what changes while output is on.
    rig.output.gather(rig.ids.at(0));
    QTRY_COMPARE_WITH_TIMEOUT(rig.dump.countFor(1), MessagesPerState, 5000);
    QCOMPARE(rig.dump.messages().size(), MessagesPerState);
}

enum class Meanwhile { Nothing, CameraRemoved, OutputOff, OutputOffAndOn };
Q_DECLARE_METATYPE(Meanwhile)

void TestOscStateOutput::flushSendsWhatIsStillThere_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<QList<int>>("sent"); // OSC indexes of the cameras sent by the flush

    QTest::newRow("nothing changes") << Meanwhile::Nothing << QList<int>{1, 2, 3};
    QTest::newRow("a camera is removed") << Meanwhile::CameraRemoved << QList<int>{1, 3};
    QTest::newRow("output goes off") << Meanwhile::OutputOff << QList<int>{};
    QTest::newRow("output goes off and on again") << Meanwhile::OutputOffAndOn << QList<int>{1, 2, 3};
}

// What happens between the gathering and the flush decides what the flush sends.
void TestOscStateOutput::flushSendsWhatIsStillThere()
{
    QFETCH(Meanwhile, meanwhile);
    QFETCH(QList<int>, sent);

    Rig rig(300);
    QVERIFY(rig.deskListening());
    for (const QString& id : rig.ids)
        rig.output.gather(id);
    switch (meanwhile) {
    case Meanwhile::Nothing: break;
    case Meanwhile::CameraRemoved: rig.list.removeCamera(rig.ids.at(1)); break;
    case Meanwhile::OutputOff: rig.sender.setEnabled(false); break;
    case Meanwhile::OutputOffAndOn:
        rig.sender.setEnabled(false);
        rig.sender.setEnabled(true);
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!rig.output.isFlushPending(), 5000);
    QVERIFY(rig.output.pendingIds().isEmpty());

    // Camera 1 once more, with output on: once its second state is in, so is all of the first flush.
    rig.sender.setEnabled(true);
    rig.output.gather(rig.ids.at(0));
    const int firstOfCamera1 = sent.contains(1) ? MessagesPerState : 0;
    QTRY_COMPARE_WITH_TIMEOUT(rig.dump.countFor(1), firstOfCamera1 + MessagesPerState, 5000);
    for (int index = 2; index <= 3; ++index)
        QCOMPARE(rig.dump.countFor(index), sent.contains(index) ? MessagesPerState : 0);
}

QTEST_GUILESS_MAIN(TestOscStateOutput)

#include "tst_oscstateoutput.moc"
