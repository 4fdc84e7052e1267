/*
 * Checks a queue that keeps one unsent command per key, sends them in order of last update and
 * limits the unanswered writes per camera. Commands go in under keys such as "A:iris"; a flush
 * passes the due ones to a callback, which logs them in a list shared by the helper and the tests.
 * That log grows through a test, so each later expectation repeats what went out before. Commands
 * name a camera by id while answers name it by IP address, so both cameras must be in the camera
 * list before a flush.
 */
#include "camera/cameralist.h"
#include "control/pendingwrites.h"

#include <QtTest>

namespace {

struct Command {
    QString cameraId;
    QString value;
};

const QString kIpA = QStringLiteral("127.0.0.2");
const QString kIpB = QStringLiteral("127.0.0.3");
// Ten minutes in milliseconds, far longer than a test takes, so under this default only
// writeFinished frees a held camera.
constexpr int kNoExpiry = 600000;

Camera camera(const QString& id, const QString& ip)
{
    Camera c;
    c.id = id;
    c.ip = ip;
    return c;
}

} // namespace

class TestPendingWrites : public QObject
{
    Q_OBJECT

private:
    CameraList cameras;
    PendingWrites<Command> pending;
    QStringList sent; // "camera:value", in the order flush sent them

    void flush(int limit, int expiryMs = kNoExpiry)
    {
        pending.flush(&cameras, limit, expiryMs,
                      [this](const Command& c) { sent << c.cameraId + QLatin1Char(':') + c.value; });
    }

private Q_SLOTS:
    void init()
    {
        cameras.addCamera(camera(QStringLiteral("A"), kIpA));
        cameras.addCamera(camera(QStringLiteral("B"), kIpB));
        pending = PendingWrites<Command>();
        sent.clear();
    }
    // init adds A and B before every test, so they are taken out here to keep them from piling up
    // in the shared list.
    void cleanup()
    {
        for (const Camera& camera : cameras.allCameras())
            cameras.removeCamera(camera.id);
    }

    void flushSendsTheNewestInOrderOfUpdate_data()
    {
        // Each insert is "key camera value".
        QTest::addColumn<QStringList>("inserts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a newer value replaces an unsent one")
            << QStringList{"A:iris A 1", "A:iris A 2", "A:iris A 3"} << QStringList{"A:3"};
        // The second iris insert drops value 1 and moves the key behind record and zoom, so the
        // order is start, 5, 2 and not 2, start, 5.
        QTest::newRow("the latest update goes last")
            << QStringList{"A:iris A 1", "A:record A start", "A:zoom A 5", "A:iris A 2"}
            << QStringList{"A:start", "A:5", "A:2"};
        QTest::newRow("keys of one endpoint keep their own value")
            << QStringList{"A:color:hue A h", "A:color:saturation A s"} << QStringList{"A:h", "A:s"};
        QTest::newRow("cameras interleave by update")
            << QStringList{"B:iris B 1", "A:iris A 2", "B:zoom B 3"} << QStringList{"B:1", "A:2", "B:3"};
        QTest::newRow("a camera that is not saved is dropped")
            << QStringList{"Z:iris Z 1", "A:iris A 2"} << QStringList{"A:2"};
    }
    void flushSendsTheNewestInOrderOfUpdate()
    {
        QFETCH(QStringList, inserts);
        QFETCH(QStringList, expected);
        for (const QString& insert : inserts) {
            // Keys may hold colons but no spaces: "A:color:hue A h" splits into the key
            // "A:color:hue", camera "A" and value "h".
            const QStringList parts = insert.split(QLatin1Char(' '));
            pending.insert(parts.at(0), Command{parts.at(1), parts.at(2)});
        }
        flush(16);
        QCOMPARE(sent, expected);
        QVERIFY(pending.isEmpty());
        // A second flush must add nothing, since sent commands have left the queue.
        flush(16);
        QCOMPARE(sent, expected);
    }

    // A camera with its allowance of unanswered writes keeps its commands, in order and each
    // replaced by newer values, while the other camera's go out; answers let them go.
    void unansweredWritesHoldACameraBack()
    {
        pending.insert("A:iris", {"A", "1"});
        pending.insert("A:zoom", {"A", "2"});
        pending.insert("A:iso", {"A", "3"});
        pending.insert("B:iris", {"B", "1"});
        pending.insert("A:focus", {"A", "4"});
        // With two writes allowed per camera, A's iris and zoom go out, iso and focus stay, and B
        // is not held up by A.
        flush(2);
        QCOMPARE(sent, (QStringList{"A:1", "A:2", "B:1"}));
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.unanswered(kIpA), 2);
        QCOMPARE(pending.unanswered(kIpB), 1);

        pending.insert("A:focus", {"A", "5"}); // replaces the held value, and is now the newest update
        pending.insert("B:zoom", {"B", "2"});
        // A still has two unanswered writes and sends nothing; B has one, so its zoom fits.
        flush(2);
        QCOMPARE(sent, (QStringList{"A:1", "A:2", "B:1", "B:2"}));

        // One answer frees one place, and iso takes it because its update is older than that of
        // the replaced focus.
        pending.writeFinished(kIpA);
        flush(2);
        QCOMPARE(sent, (QStringList{"A:1", "A:2", "B:1", "B:2", "A:3"}));
        pending.writeFinished(kIpA);
        pending.writeFinished(kIpB); // another camera's answer frees nothing at A
        flush(2);
        QCOMPARE(sent.size(), 6);
        QCOMPARE(sent.last(), QStringLiteral("A:5"));
        QVERIFY(pending.isEmpty());
    }

    void answersDoNotBankCredit()
    {
        for (int i = 0; i < 5; ++i)
            pending.writeFinished(kIpA); // answers to someone else's writes
        // The count stops at zero. Were it to reach -5, the second flush below would send "A:2"
        // although the limit is one.
        QCOMPARE(pending.unanswered(kIpA), 0);
        pending.insert("A:iris", {"A", "1"});
        flush(1);
        pending.insert("A:iris", {"A", "2"});
        flush(1);
        QCOMPARE(sent, QStringList{"A:1"});
        pending.writeFinished(kIpA);
        flush(1);
        QCOMPARE(sent, (QStringList{"A:1", "A:2"}));
    }

    void aSilentCameraIsTriedAgainAfterTheExpiry()
    {
        pending.insert("A:iris", {"A", "1"});
        flush(1);
        pending.insert("A:iris", {"A", "2"});
        pending.insert("B:iris", {"B", "1"});
        flush(1);
        QCOMPARE(sent, (QStringList{"A:1", "B:1"}));
        // The comma expression flushes again at every poll, so "A:2" goes out once the unanswered
        // write is more than about 30 ms old.
        QTRY_VERIFY_WITH_TIMEOUT((flush(1, 30), sent.size() == 3), 5000);
        QCOMPARE(sent.last(), QStringLiteral("A:2"));
        // One and not two: the expired write no longer counts, only the one just sent.
        QCOMPARE(pending.unanswered(kIpA), 1);
    }
};

QTEST_GUILESS_MAIN(TestPendingWrites)
#include "tst_pendingwrites.moc"
