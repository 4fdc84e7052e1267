/*
 * Checks how ArpLookup runs the "arp" command and reads its output, with a FakeArp taking the
 * place of the real program. A test sets the entries, table or hang the fake shows, calls
 * ArpLookup, and compares the answer and the argument lists the fake recorded. Blocking lookups
 * return their answer; asynchronous ones deliver through callbacks that lookupInto and
 * readTableInto turn into records, which fill once the test's event loop runs. Warnings gather in
 * one list for the whole run, so the test that counts them has to come first.
 */
#include "camera/arplookup.h"
#include "tests/support/fake-arp/fakearp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTest>

using MacTable = QHash<QString, QString>;

namespace {

// Grows for the whole run and is never cleared, so a count taken from it also covers the tests
// that ran before.
QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
}

int arpWarnings()
{
    int n = 0;
    for (const QString& line : g_warnings)
        n += line.startsWith(QLatin1String("ARP:")) ? 1 : 0;
    return n;
}

// Waits for the asynchronous lookup's answer.
struct AsyncAnswer {
    // The flag is there to wait on, and the count tells one answer from a repeated one. An
    // untouched mac compares equal to an empty answer, so a test has to see called before mac
    // means anything.
    bool called = false;
    int calls = 0;
    QString mac;
};

// The callback writes through a reference, so answer has to live until it has run or until context
// is gone.
void lookupInto(AsyncAnswer& answer, const QString& ip, QObject* context, int timeoutMs = 2000)
{
    ArpLookup::lookupMac(
        ip, context,
        [&answer](const QString& mac) {
            answer.called = true;
            ++answer.calls;
            answer.mac = mac;
        },
        timeoutMs);
}

struct TableAnswer {
    int calls = 0;
    MacTable table;
};

// Hands back the process that readTable started, so a test can check its owner and the moment of
// its deletion.
QProcess* readTableInto(TableAnswer& answer, QObject* context, int timeoutMs = 2000)
{
    return ArpLookup::readTable(
        context,
        [&answer](const MacTable& table) {
            ++answer.calls;
            answer.table = table;
        },
        timeoutMs);
}

} // namespace

class TestArpLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qInstallMessageHandler(collectWarnings); }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    // First on purpose: the "cannot be used" warning comes once per run.
    void arpThatFailsToStartIsReportedOnceAndLaterLookupsRun()
    {
        FakeArp arp;
        QVERIFY(arp.ok());
        QVERIFY(arp.useBrokenArp());
        // Makes sure the lookups below resolve to the broken program and not to a system "arp"
        // elsewhere on the path.
        QCOMPARE(ArpLookup::program(), arp.scratch() + QStringLiteral("/broken/arp"));

        QObject context;
        AsyncAnswer first;
        AsyncAnswer second;
        lookupInto(first, QStringLiteral("127.0.0.2"), &context);
        QVERIFY(!first.called); // never from inside the call
        lookupInto(second, QStringLiteral("127.0.0.3"), &context);
        QTRY_VERIFY(first.called && second.called);
        QCOMPARE(first.mac, QString());
        QCOMPARE(first.calls, 1);
        QCOMPARE(ArpLookup::macForIp(QStringLiteral("127.0.0.2")), QString());
        TableAnswer table;
        // A process comes back even though the program cannot start; the failure arrives later,
        // through the callback, as an empty table.
        QVERIFY(readTableInto(table, &context));
        QCOMPARE(table.calls, 0);
        QTRY_COMPARE(table.calls, 1);
        QCOMPARE(table.table, MacTable());
        // Four attempts have failed by now: two asynchronous lookups, a blocking one and a table
        // read. Together they log one warning.
        QCOMPARE(arpWarnings(), 1);

        // Once "arp" works again, lookups find MACs.
        arp.usePathFirst(arp.folder());
        arp.add(QStringLiteral("127.0.0.2"), QStringLiteral("0:1B:63:84:45:E6"));
        AsyncAnswer third;
        lookupInto(third, QStringLiteral("127.0.0.2"), &context);
        QTRY_VERIFY(third.called);
        QCOMPARE(third.mac, QStringLiteral("00:1b:63:84:45:e6"));
        QCOMPARE(arpWarnings(), 1);
    }

    void normalizeMac_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString mac = QStringLiteral("00:1b:63:84:45:e6");
        // Accepted spellings become six two-digit lower-case groups joined by colons, so 0:1B
        // turns into 00:1b. Text without exactly six groups of one or two digits gives an empty
        // string, not a partial MAC.
        QTest::newRow("short groups, upper case") << "0:1B:63:84:45:E6" << mac;
        QTest::newRow("hyphens") << "00-1B-63-84-45-E6" << mac;
        QTest::newRow("mixed separators") << "00:1b-63:84-45:e6" << mac;
        QTest::newRow("already normal") << mac << mac;
        QTest::newRow("five groups") << "00:1b:63:84:45" << QString();
        QTest::newRow("seven groups") << "00:1b:63:84:45:e6:01" << QString();
        QTest::newRow("three digits") << "000:1b:63:84:45:e6" << QString();
        QTest::newRow("empty group") << "00::63:84:45:e6" << QString();
        QTest::newRow("empty text") << QString() << QString();
        QTest::newRow("incomplete") << "(incomplete)" << QString();
    }

    void normalizeMac()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ArpLookup::normalizeMac(text), expected);
    }

    void parseTable_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<MacTable>("expected");
        using Table = MacTable;
        QTest::newRow("linux") << "? (192.168.1.20) at 7c:2e:0d:01:02:03 [ether] on eth0\n"
                                  "gateway (192.168.1.1) at 00:11:22:33:44:55 [ether] on eth0\n"
                               << Table{{"7c:2e:0d:01:02:03", "192.168.1.20"}, {"00:11:22:33:44:55", "192.168.1.1"}};
        QTest::newRow("macos, single-digit groups padded")
            << "? (10.0.0.7) at 0:1b:63:4:5:e6 on en0 ifscope [ethernet]\n"
               "? (10.0.0.255) at ff:ff:ff:ff:ff:ff on en0 ifscope [ethernet]\n"
            << Table{{"00:1b:63:04:05:e6", "10.0.0.7"}, {"ff:ff:ff:ff:ff:ff", "10.0.0.255"}};
        QTest::newRow("first line naming a MAC wins")
            << "? (10.0.0.7) at 00:1b:63:84:45:e6 on en0\n? (10.0.0.9) at 00:1B:63:84:45:E6 on en1\n"
            << Table{{"00:1b:63:84:45:e6", "10.0.0.7"}};
        QTest::newRow("incomplete entries and noise") << "? (10.0.0.3) at (incomplete) on en0\n"
                                                         "? (10.0.0.4) at <incomplete> on eth0\n"
                                                         "10.0.0.5 (10.0.0.5) -- no entry\n"
                                                         "Address HWtype HWaddress\n"
                                                      << Table{};
        QTest::newRow("an address that is no IPv4 address counts for nothing")
            << "? (10.0.0.300) at 00:1b:63:84:45:e6 on en0\n? (010.0.0.9) at 00:1b:63:84:45:e7 on en0\n"
               "? (10.0.0.9) at 00:1b:63:84:45:e6 on en1\n"
            << Table{{"00:1b:63:84:45:e6", "10.0.0.9"}};
        QTest::newRow("empty") << QString() << Table{};
    }

    void parseTable()
    {
        QFETCH(QString, output);
        // The alias is needed here: the comma in QHash<QString, QString> would split the macro's
        // arguments.
        QFETCH(MacTable, expected);
        QCOMPARE(ArpLookup::parseTable(output), expected);
        QCOMPARE(ArpLookup::tableArguments(), QStringList{QStringLiteral("-an")});
    }

    void macForIp()
    {
        FakeArp arp;
        QVERIFY(arp.ok());
        arp.add(QStringLiteral("127.0.0.2"), QStringLiteral("0:1b:63:84:45:E6"));

        QCOMPARE(ArpLookup::macForIp(QStringLiteral("127.0.0.2")), QStringLiteral("00:1b:63:84:45:e6"));
        QCOMPARE(arp.calls(), QStringList{QStringLiteral("-n 127.0.0.2")});

        // No entry: the answer comes when "arp" ends, not at the time-out.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ArpLookup::macForIp(QStringLiteral("127.0.0.8"), 5000), QString());
        // Half of the 5000 ms time-out leaves room for a slow process start and still proves that
        // the end of "arp" was noticed.
        QVERIFY(timer.elapsed() < 2500);
    }

    void lookupMacDoesNotBlock()
    {
        FakeArp arp;
        QVERIFY(arp.ok());
        arp.add(QStringLiteral("127.0.0.4"), QStringLiteral("00-1b-63-84-45-e7"));
        QObject context;
        AsyncAnswer found;
        AsyncAnswer none;
        lookupInto(found, QStringLiteral("127.0.0.4"), &context);
        lookupInto(none, QStringLiteral("127.0.0.5"), &context);
        QVERIFY(!found.called && !none.called);
        QTRY_VERIFY(found.called && none.called);
        QCOMPARE(found.mac, QString()); // hyphens are not the table's shape
        QCOMPARE(none.mac, QString());

        // The same address in colon form now gives a MAC, so the empty answer above came from the
        // spelling and not from the address.
        arp.setTable(QStringLiteral("? (127.0.0.4) at 00:1b:63:84:45:e7 [ether] on lo\n"));
        AsyncAnswer again;
        lookupInto(again, QStringLiteral("127.0.0.4"), &context);
        QTRY_VERIFY(again.called);
        QCOMPARE(again.mac, QStringLiteral("00:1b:63:84:45:e7"));
        QCOMPARE(again.calls, 1);
    }

    void readTableDoesNotBlock()
    {
        FakeArp arp;
        QVERIFY(arp.ok());
        arp.setTable(QStringLiteral("? (127.0.0.3) at 0:1b:63:84:45:E6 [ether] on lo\n"
                                    "? (127.0.0.9) at 00:1b:63:84:45:e6 [ether] on lo\n"));
        QObject context;
        TableAnswer answer;
        // A QPointer turns null when its object is deleted, which lets the test watch for the
        // deletion without touching freed memory.
        const QPointer<QProcess> process = readTableInto(answer, &context);
        QVERIFY(process);
        QCOMPARE(process->parent(), &context);
        QCOMPARE(answer.calls, 0); // never from inside the call
        QTRY_COMPARE(answer.calls, 1);
        // Both lines normalise to one MAC, so a single entry with the first address remains. The
        // extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(answer.table, (MacTable{{"00:1b:63:84:45:e6", "127.0.0.3"}}));
        QCOMPARE(arp.calls(), QStringList{QStringLiteral("-an")});
        // Deleted once it has answered, and it answers once.
        QTRY_VERIFY(process.isNull());
        QTest::qWait(100);
        QCOMPARE(answer.calls, 1);
    }

    // An "arp" that never ends is killed at the time-out: the answer comes then, empty, and no
    // child is left running.
    void overrunningArpIsKilled()
    {
        FakeArp arp;
        QVERIFY(arp.ok());
        arp.add(QStringLiteral("127.0.0.2"), QStringLiteral("00:1b:63:84:45:e6"));
        arp.setHang(47); // a length no other test uses, to find its children by
        // Counts processes whose command line is exactly "sleep 47", read from Linux's /proc.
        // Entries that are no process, or a process that has just ended, fail to open and are
        // skipped.
        auto hanging = [] {
            int n = 0;
            const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& pid : pids) {
                QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
                // Each argument in cmdline ends with a NUL byte, which makes 5 + 1 + 2 + 1 = 9
                // bytes; without the explicit length the array would stop at the first NUL. The
                // literal is in two pieces because \0 directly followed by 47 would be read as the
                // one octal escape \047.
                if (cmdline.open(QIODevice::ReadOnly)
                    && cmdline.readAll()
                           == QByteArray("sleep\0"
                                         "47\0",
                                         9))
                    ++n;
            }
            return n;
        };
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ArpLookup::macForIp(QStringLiteral("127.0.0.2"), 300), QString());
        QCOMPARE(ArpLookup::ipForMac(QStringLiteral("00:1b:63:84:45:e6"), 300), QString());
        QTRY_COMPARE_WITH_TIMEOUT(hanging(), 0, 3000);

        QObject context;
        AsyncAnswer answer;
        lookupInto(answer, QStringLiteral("127.0.0.2"), &context, 300);
        TableAnswer table;
        QVERIFY(readTableInto(table, &context, 300));
        // Seeing both children here shows that the search can find them, so the counts of zero
        // mean they are gone.
        QTRY_COMPARE_WITH_TIMEOUT(hanging(), 2, 3000); // both children run, and hang
        QTRY_VERIFY(answer.called && table.calls == 1);
        QCOMPARE(answer.mac, QString());
        QCOMPARE(table.table, MacTable());
        QTRY_COMPARE_WITH_TIMEOUT(hanging(), 0, 3000);
        QVERIFY(timer.elapsed() < 10000);
        // One run for each call: macForIp, ipForMac, lookupMac and readTable. None was started
        // again after its time-out.
        QCOMPARE(arp.calls().size(), 4);
    }

    void onlyIpv4TextReachesArp_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::newRow("option") << "-an";
        QTest::newRow("two words") << "127.0.0.2 -a";
        QTest::newRow("shell text") << "127.0.0.2;reboot";
        QTest::newRow("host name") << "camera.local";
        QTest::newRow("out of range") << "127.0.0.300";
        QTest::newRow("leading zero, which arp reads as octal") << "127.0.0.010";
        QTest::newRow("ipv6") << "::1";
        QTest::newRow("empty") << "";
    }

    void onlyIpv4TextReachesArp()
    {
        QFETCH(QString, ip);
        FakeArp arp;
        QVERIFY(arp.ok());
        // The blocking and the asynchronous way in both have to reject the text. The asynchronous
        // one still answers, so a caller is not left waiting.
        QCOMPARE(ArpLookup::macForIp(ip), QString());
        QObject context;
        AsyncAnswer answer;
        lookupInto(answer, ip, &context);
        QTRY_VERIFY(answer.called);
        QCOMPARE(answer.mac, QString());
        // An empty answer could also come from an "arp" that found nothing; only the empty call
        // list proves that it never ran.
        QCOMPARE(arp.calls(), QStringList());
    }

    void ipForMac()
    {
        FakeArp arp;
        QVERIFY(arp.ok());
        arp.setTable(QStringLiteral("? (127.0.0.3) at 00:1b:63:84:45:e6 [ether] on lo\n"
                                    "? (127.0.0.9) at 00:1b:63:84:45:e6 [ether] on lo\n"));
        QCOMPARE(ArpLookup::ipForMac(QStringLiteral("00-1B-63-84-45-E6")), QStringLiteral("127.0.0.3"));
        QCOMPARE(ArpLookup::ipForMac(QStringLiteral("00:1b:63:84:45:ff")), QString());
        // Each lookup reads the table afresh, so the second does not reuse what the first one
        // read.
        QCOMPARE(arp.calls(), (QStringList{QStringLiteral("-an"), QStringLiteral("-an")}));

        // A malformed MAC runs nothing.
        arp.clearCalls();
        QCOMPARE(ArpLookup::ipForMac(QString()), QString());
        QCOMPARE(ArpLookup::ipForMac(QStringLiteral("00:1b:63")), QString());
        QCOMPARE(arp.calls(), QStringList());
    }

    void lookupAfterContextIsGoneCallsNothing()
    {
        FakeArp arp;
        QVERIFY(arp.ok());
        arp.add(QStringLiteral("127.0.0.2"), QStringLiteral("00:1b:63:84:45:e6"));
        AsyncAnswer answer;
        TableAnswer table;
        {
            // Dies at the end of the block, before the event loop has had a turn, while the
            // records outside it stay valid for any callback that might still run.
            QObject context;
            lookupInto(answer, QStringLiteral("127.0.0.2"), &context);
            readTableInto(table, &context);
        }
        // Positive control: the same lookups with a living context answer.
        QObject living;
        AsyncAnswer control;
        TableAnswer controlTable;
        lookupInto(control, QStringLiteral("127.0.0.2"), &living);
        readTableInto(controlTable, &living);
        QTRY_VERIFY(control.called && controlTable.calls == 1);
        // Leaves time for a late answer from the first pair after the control pair has already
        // answered.
        QTest::qWait(300);
        QVERIFY(!answer.called);
        QCOMPARE(table.calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestArpLookup)
#include "tst_arplookup.moc"
