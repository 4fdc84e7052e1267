// The mDNS side of CameraScanner and the browse layer under it. The browsers are the stand-in
// programs in tests/camera/fake-browse, put on PATH; host names resolve through an injected
// resolver to loopback stand-ins, so nothing here browses or resolves on a real network.

#include "camera/camerascanner.h"
#include "camera/servicebrowser.h"
#include "tests/support/standincamera.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>

// Lets the enum be used as a column type in the test data and fetched again with QFETCH.
Q_DECLARE_METATYPE(ServiceBrowser::Tool)

namespace {

// The Studio Camera appears on interfaces 4 and 7 and must count once. The removed instance is
// called "Add Camera", so a search for "Add" anywhere in the line would wrongly take it for a new
// one. Two services remain.
const QString DnsSdBlackmagic = QStringLiteral(
    "Browsing for _blackmagic._tcp\n"
    "DATE: ---Tue 05 Mar 2024---\n"
    "14:02:11.123  ...STARTING...\n"
    "Timestamp     A/R    Flags  if Domain               Service Type         Instance Name\n"
    "14:02:11.456  Add        3   4 local.               _blackmagic._tcp.    Studio Camera 6K Pro\n"
    "14:02:11.457  Add        3   7 local.               _blackmagic._tcp.    Studio Camera 6K Pro\n"
    "14:02:11.458  Rmv        0   4 local.               _blackmagic._tcp.    Add Camera\n"
    "14:02:11.459  Add        2   4 local.               _blackmagic._tcp.    URSA Broadcast G2\n");
const QString DnsSdHttp = QStringLiteral(
    "Browsing for _http._tcp\n"
    "Timestamp     A/R    Flags  if Domain               Service Type         Instance Name\n"
    "14:02:11.500  Add        2   4 local.               _http._tcp.          Office Printer\n");
// The tool writes special bytes as a backslash and three decimal digits: \032 is 32, a space. In
// \0326K the escape ends after the third digit and "6K" follows it. IPv4 and IPv6 lines of one
// instance must count once.
const QString AvahiBlackmagic = QStringLiteral("+;lo;IPv4;Studio\\032Camera\\0326K\\032Pro;_blackmagic._tcp;local\n"
                                               "+;lo;IPv6;Studio\\032Camera\\0326K\\032Pro;_blackmagic._tcp;local\n"
                                               "-;lo;IPv4;Gone\\032Camera;_blackmagic._tcp;local\n"
                                               "+;lo;IPv4;URSA\\032Broadcast\\032G2;_blackmagic._tcp;local\n");
const QString AvahiHttp = QStringLiteral("+;lo;IPv4;Office\\032Printer;_http._tcp;local\n");

// Signal 0 delivers nothing and only checks whether the process exists. A child that has ended but
// has not been waited for still exists, so a false result also means that it was reaped.
bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestCameraScannerBrowse : public QObject
{
    Q_OBJECT

    QString fakeBrowseDir;
    // PATH belongs to the whole process and the tests overwrite it, so the value is saved here for
    // cleanupTestCase() to restore.
    QByteArray originalPath;
    // Exchange folder between the tests and the fake browsers: writeCanned() puts their output
    // here, and recorded() reads their calls and process ids. init() replaces it, which deletes
    // the old folder with its contents, so no test sees records of another.
    std::unique_ptr<QTemporaryDir> output;
    std::unique_ptr<StandinCamera> studio;  // "Studio Camera 6K Pro" at 127.0.0.5
    std::unique_ptr<StandinCamera> printer; // a web server at 127.0.0.6
    // Names the resolver was asked for, in order and with repeats, so a name looked up twice
    // shows.
    QStringList lookups;
    // What the injected resolver answers. A name without an entry gives an empty list, as for a
    // host that does not resolve.
    QHash<QString, QList<QHostAddress>> hosts;

    // Only these stand-in folders on PATH ("dns-sd", "avahi"; none: no browser at all).
    void usePath(const QStringList& folders)
    {
        QStringList path;
        for (const QString& folder : folders)
            path << fakeBrowseDir + QLatin1Char('/') + folder;
        // Points PATH at the empty folder made by init(), so the search has a real place to look
        // in and finds no program.
        if (path.isEmpty())
            path << output->filePath(QStringLiteral("empty"));
        qputenv("PATH", path.join(QLatin1Char(':')).toUtf8());
    }
    // The file name joins tool and service type, for example "dns-sd-_blackmagic._tcp". A failed
    // QVERIFY leaves this helper only; the calling test goes on, though it is marked as failed.
    void writeCanned(const QString& tool, const QString& serviceType, const QString& text)
    {
        QFile file(output->filePath(tool + QLatin1Char('-') + serviceType));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // Reads for example "dns-sd.calls" or "dns-sd.pids", one entry per line. A missing file gives
    // an empty list, which is how a test sees that a tool did not run. The lines are sorted
    // because the two browses of a scan may write in either order.
    QStringList recorded(const QString& tool, const QString& kind) const
    {
        QFile file(output->filePath(tool + QLatin1Char('.') + kind));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    // Answers before it returns, so a probe can start within the same call that reported the
    // service. The scanner must not use this resolver after the test object is gone.
    void useResolver(CameraScanner& scanner)
    {
        scanner.resolveHost = [this](const QString& name, std::function<void(const QList<QHostAddress>&)> done) {
            lookups << name;
            done(hosts.value(name));
        };
    }
    static QStringList texts(const QSignalSpy& spy)
    {
        QStringList list;
        for (const QList<QVariant>& arguments : spy)
            list << arguments.at(0).toString();
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString source = qEnvironmentVariable("KEVRA_SOURCE_DIR");
        QVERIFY2(!source.isEmpty(), "KEVRA_SOURCE_DIR must name the source tree");
        fakeBrowseDir = source + QStringLiteral("/tests/camera/fake-browse");
        QVERIFY(QFileInfo(fakeBrowseDir + QStringLiteral("/dns-sd/dns-sd")).isExecutable());
        originalPath = qgetenv("PATH");
        studio = std::make_unique<StandinCamera>(QStringLiteral("127.0.0.5"));
        QVERIFY(studio->listen());
        studio->setProductName(QStringLiteral("Studio Camera 6K Pro"));
        printer = std::make_unique<StandinCamera>(QStringLiteral("127.0.0.6"));
        QVERIFY(printer->listen());
        // The printer is probed in several tests and must be turned down each time: a 404 together
        // with a foreign Server header recognises nothing.
        printer->addScript("GET", "system/product", StandinCamera::Script::status(404).withServer("CUPS/2.4").always());
    }

    void init()
    {
        output = std::make_unique<QTemporaryDir>();
        QVERIFY(output->isValid());
        QVERIFY(QDir(output->path()).mkdir(QStringLiteral("empty")));
        // Set again for each test because the folder is new; the fake browsers inherit it from the
        // environment.
        qputenv("KEVRA_FAKE_BROWSE_OUTPUT", output->path().toUtf8());
        studio->clearLog();
        printer->clearLog();
        lookups.clear();
        hosts.clear();
        // Host names may list an IPv6 address first; the probe takes the first IPv4 one.
        hosts.insert(QStringLiteral("Studio-Camera-6K-Pro.local"),
                     {QHostAddress(QStringLiteral("fe80::1")), QHostAddress(QStringLiteral("127.0.0.5"))});
        hosts.insert(QStringLiteral("Office-Printer.local"), {QHostAddress(QStringLiteral("127.0.0.6"))});
        // This host has only an IPv6 address. Its name is looked up, but there is no IPv4 address
        // to probe, so it can never be reported.
        hosts.insert(QStringLiteral("URSA-Broadcast-G2.local"), {QHostAddress(QStringLiteral("::1"))});
    }

    void cleanupTestCase() { qputenv("PATH", originalPath); }

    // An empty expected name means that the line announces nothing. The rows go through the
    // reasons for that: a removal, a header, another service type, missing fields, or a line in
    // the format of the other tool.
    void addedInstance_data()
    {
        QTest::addColumn<ServiceBrowser::Tool>("tool");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        const auto dnsSd = ServiceBrowser::Tool::DnsSd;
        const auto avahi = ServiceBrowser::Tool::AvahiBrowse;
        // The name is the last column and contains spaces itself, so it is the whole rest of the
        // line after the service type and not just the next word.
        QTest::newRow("dns-sd add") << dnsSd
                                    << "14:02:11.456  Add  3  4 local.  _blackmagic._tcp.  Studio Camera 6K Pro"
                                    << "Studio Camera 6K Pro";
        QTest::newRow("dns-sd remove") << dnsSd << "14:02:11.456  Rmv  0  4 local.  _blackmagic._tcp.  Studio Camera"
                                       << "";
        // "Add" stands in the name while the action column says Rmv, so the action has to be read
        // from its own column.
        QTest::newRow("dns-sd remove of a name holding Add")
            << dnsSd << "14:02:11.456  Rmv  0  4 local.  _blackmagic._tcp.  Add On Camera"
            << "";
        QTest::newRow("dns-sd header") << dnsSd << "Timestamp  A/R  Flags  if Domain  Service Type  Instance Name"
                                       << "";
        QTest::newRow("dns-sd other type") << dnsSd << "14:02:11.456  Add  2  4 local.  _http._tcp.  Printer"
                                           << "";
        // The line has the right action and type but ends before a name, which must not yield a
        // service.
        QTest::newRow("dns-sd empty name") << dnsSd << "14:02:11.456  Add  2  4 local.  _blackmagic._tcp."
                                           << "";
        QTest::newRow("dns-sd starting") << dnsSd << "14:02:11.123  ...STARTING..."
                                         << "";
        QTest::newRow("avahi add") << avahi << "+;eth0;IPv4;Studio\\032Camera\\0326K\\032Pro;_blackmagic._tcp;local"
                                   << "Studio Camera 6K Pro";
        // \195\169 are the bytes C3 A9, which only together form the letter é in UTF-8. The
        // escapes must therefore be turned into bytes first and decoded afterwards. A backslash
        // before a character that is no digit stands for that character.
        QTest::newRow("avahi UTF-8 and escapes")
            << avahi << "+;eth0;IPv6;Caf\\195\\169\\032No\\.1\\\\;_blackmagic._tcp;local"
            << QString::fromUtf8("Caf\xc3\xa9 No.1\\");
        QTest::newRow("avahi remove") << avahi << "-;eth0;IPv4;Studio;_blackmagic._tcp;local"
                                      << "";
        // A line with "=" describes a resolved service. Only "+" announces a new one.
        QTest::newRow("avahi resolved") << avahi
                                        << "=;eth0;IPv4;Studio;_blackmagic._tcp;local;studio.local;10.1.1.1;80;"
                                        << "";
        QTest::newRow("avahi other type") << avahi << "+;eth0;IPv4;Printer;_http._tcp;local"
                                          << "";
        QTest::newRow("avahi short line") << avahi << "+;eth0;IPv4;Studio"
                                          << "";
        QTest::newRow("dns-sd line for avahi") << avahi << "14:02:11.456  Add  3  4 local.  _blackmagic._tcp.  Cam"
                                               << "";
        QTest::newRow("no tool") << ServiceBrowser::Tool::None << "+;eth0;IPv4;Studio;_blackmagic._tcp;local"
                                 << "";
    }

    void addedInstance()
    {
        QFETCH(ServiceBrowser::Tool, tool);
        QFETCH(QString, line);
        QFETCH(QString, name);
        QCOMPARE(ServiceBrowser::addedInstance(tool, line, QStringLiteral("_blackmagic._tcp")), name);
    }

    // The column calls holds the exact arguments expected of the tool, one browse per service
    // type. The entries must be in sorted order because recorded() sorts what it returns.
    void browse_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("blackmagicOutput");
        QTest::addColumn<QString>("httpOutput");
        QTest::addColumn<QStringList>("calls");
        const QStringList dnsSdCalls{"-B _blackmagic._tcp local.", "-B _http._tcp local."};
        QTest::newRow("dns-sd") << QStringList{"dns-sd"} << "dns-sd" << DnsSdBlackmagic << DnsSdHttp << dnsSdCalls;
        QTest::newRow("avahi-browse") << QStringList{"avahi"} << "avahi-browse" << AvahiBlackmagic << AvahiHttp
                                      << QStringList{"--parsable --no-db-lookup --domain=local _blackmagic._tcp",
                                                     "--parsable --no-db-lookup --domain=local _http._tcp"};
        // The folder with avahi-browse comes first on PATH, and dns-sd is still the one expected
        // to run: the choice follows a fixed preference, not the order of the folders.
        QTest::newRow("dns-sd before avahi-browse")
            << QStringList{"avahi", "dns-sd"} << "dns-sd" << DnsSdBlackmagic << DnsSdHttp << dnsSdCalls;
    }

    // Follows a service through the whole chain: the tool's output gives an instance name, the
    // name gives a host name, the resolver gives an address, and the probe of that address decides
    // whether a camera is reported.
    void browse()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, tool);
        QFETCH(QString, blackmagicOutput);
        QFETCH(QString, httpOutput);
        QFETCH(QStringList, calls);
        usePath(path);
        writeCanned(tool, QStringLiteral("_blackmagic._tcp"), blackmagicOutput);
        writeCanned(tool, QStringLiteral("_http._tcp"), httpOutput);
        // The other browser, when also present, must not run.
        const QString other = tool == QLatin1String("dns-sd") ? QStringLiteral("avahi-browse")
                                                              : QStringLiteral("dns-sd");

        CameraScanner scanner;
        // Shortens the browse, which otherwise takes 4000 ms, so that wait() below has ample room
        // within its 5000 ms.
        scanner.timing.browseDurationMs = 700;
        useResolver(scanner);
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);
        QSignalSpy status(&scanner, &CameraScanner::statusMessage);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);

        scanner.scanMdns();
        QVERIFY(scanner.isScanning());
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!scanner.isScanning());

        // Both browses run side by side, so the three messages may come in any order and are
        // sorted. The summary must be the fourth and last.
        QStringList foundTexts = texts(status).mid(0, 3);
        foundTexts.sort();
        QCOMPARE(foundTexts, (QStringList{"mDNS: found Office Printer", "mDNS: found Studio Camera 6K Pro",
                                          "mDNS: found URSA Broadcast G2"}));
        QCOMPARE(status.count(), 4);
        // Studio Camera, URSA and printer make three. The second line for the Studio Camera and
        // the removed instance add nothing, so the sum is over distinct names.
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("mDNS: found 3 service(s)"));
        QStringList asked = lookups;
        asked.sort();
        // The host name is formed from the instance name, with hyphens for spaces and ".local" at
        // the end. Three entries also prove that the doubled instance was looked up once.
        QCOMPARE(asked, (QStringList{"Office-Printer.local", "Studio-Camera-6K-Pro.local", "URSA-Broadcast-G2.local"}));

        // Probes of resolved hosts may still be running when scanFinished arrives, so the report
        // is waited for.
        QTRY_COMPARE(found.count(), 1);
        const auto camera = found.at(0).at(0).value<DiscoveredCamera>();
        // The host lists fe80::1 first; the report must carry the IPv4 address that was really
        // probed.
        QCOMPARE(camera.ip, QStringLiteral("127.0.0.5"));
        QCOMPARE(camera.hostname, QStringLiteral("Studio-Camera-6K-Pro.local"));
        QCOMPARE(camera.productName, QStringLiteral("Studio Camera 6K Pro"));
        QCOMPARE(studio->count("GET", "system/product"), 1);
        QTRY_COMPARE(printer->count("GET", "system/product"), 1); // probed, not recognised

        // Exactly one call per service type: a browse that was started again would add a line.
        QCOMPARE(recorded(tool, QStringLiteral("calls")), calls);
        QVERIFY(recorded(other, QStringLiteral("calls")).isEmpty());
        for (const QString& pid : recorded(tool, QStringLiteral("pids")))
            QVERIFY2(!processAlive(pid.toLongLong()), "a browse outlived its scan");
        // Gives a second report, which must not come, the time to arrive.
        QTest::qWait(50);
        QCOMPARE(found.count(), 1);
    }

    void withoutBrowserTheSubnetProbeStillRuns()
    {
        usePath({});
        QStringList events;    // outlives the scanner, whose destructor still reports the end
        CameraScanner scanner; // the browse keeps its full 4000 ms when it runs: here it must end at once
        useResolver(scanner);
        QSignalSpy status(&scanner, &CameraScanner::statusMessage);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        QSignalSpy progress(&scanner, &CameraScanner::scanProgress);
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);

        connect(&scanner, &CameraScanner::statusMessage, this, [&](const QString& text) { events << text; });
        // Progress arrives 254 times; only the last one is recorded, to fix the end of the subnet
        // probe in the order of events.
        connect(&scanner, &CameraScanner::scanProgress, this, [&](int current, int total) {
            if (current == total)
                events << "subnet done";
        });
        connect(&scanner, &CameraScanner::scanFinished, this, [&] { events << "finished"; });

        scanner.scanInterface(QHostAddress(QStringLiteral("127.0.0.1")), 24);
        // Well before the 4000 ms a running browse would take.
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 3, 1500);
        // The browse fails at once, yet its message comes after the one of the subnet probe. The
        // missing tool must neither hold back nor end the other half of the scan.
        QCOMPARE(texts(status),
                 (QStringList{"Browsing for Blackmagic devices via mDNS...", "HTTP probing 254 addresses on subnet...",
                              "mDNS: no Blackmagic services found"}));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(progress.count(), 254);
        // The browse was over long before, so scanFinished has to wait for the slower half and
        // come after the last address.
        QCOMPARE(events.mid(events.size() - 2), (QStringList{"subnet done", "finished"}));
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(found.count(), 1); // the stand-in camera at 127.0.0.5
        // Found through the subnet alone, the camera has no host name.
        QVERIFY(found.at(0).at(0).value<DiscoveredCamera>().hostname.isEmpty());

        // The browse alone, too, ends at once.
        finished.clear();
        // With no subnet probe running, the end of the browse is also the end of the scan, so
        // scanFinished must follow quickly.
        scanner.scanMdns();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 1000);
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("mDNS: no Blackmagic services found"));
    }

    // Runs the two ways of finding a camera in both orders. Whichever reports an address first
    // wins, and the other must stay silent for the rest of that scan.
    void oneReportPerAddressPerScan()
    {
        usePath({"dns-sd"});
        writeCanned(QStringLiteral("dns-sd"), QStringLiteral("_blackmagic._tcp"), DnsSdBlackmagic);
        CameraScanner scanner;
        scanner.timing.browseDurationMs = 300;
        // While held, lookups wait until the test lets them answer.
        bool holdLookups = false;
        // Each entry is a lookup ready to be answered, with the addresses copied when it was
        // asked. This lets the test decide that the subnet probe is faster than the name
        // resolution.
        QList<std::function<void()>> heldLookups;
        scanner.resolveHost = [&](const QString& name, std::function<void(const QList<QHostAddress>&)> done) {
            lookups << name;
            auto answer = [done, addresses = hosts.value(name)] { done(addresses); };
            if (holdLookups)
                heldLookups << answer;
            else
                answer();
        };
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);

        // Found by its mDNS name first: reported with the host name, and not again by the subnet.
        scanner.scanMdns();
        QVERIFY(finished.wait(5000));
        QTRY_COMPARE(found.count(), 1);
        QCOMPARE(found.at(0).at(0).value<DiscoveredCamera>().hostname, QStringLiteral("Studio-Camera-6K-Pro.local"));
        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.0.1")), 24);
        QVERIFY(finished.wait(20000));
        // One request came through the host name and one through the subnet. The second is
        // recognised as well but not reported, as the address already was.
        QCOMPARE(studio->count("GET", "system/product"), 2);
        QCOMPARE(found.count(), 1);

        // A new scan forgets what the last one reported; the subnet now answers first, and the
        // mDNS name that resolves to a reported address is not probed at all.
        found.clear();
        studio->clearLog();
        lookups.clear();
        // The resolver captured this flag by reference, so the change applies to the scanner that
        // already uses it.
        holdLookups = true;
        scanner.scanInterface(QHostAddress(QStringLiteral("127.0.0.4")), 30);
        scanner.scanInterface(QHostAddress(QStringLiteral("127.0.0.1")), 24); // refused: still scanning
        QTRY_COMPARE(found.count(), 1);
        QVERIFY(found.at(0).at(0).value<DiscoveredCamera>().hostname.isEmpty());
        // The lookups must have been asked before they are released below; otherwise the loop
        // would have nothing to answer.
        QTRY_VERIFY(lookups.contains(QStringLiteral("Studio-Camera-6K-Pro.local")));
        for (const auto& answer : std::as_const(heldLookups))
            answer();
        // Counts the scanMdns(), the scanSubnet() and the scanInterface() call. The refused call
        // must not add an end of its own.
        QTRY_COMPARE(finished.count(), 3);
        QTest::qWait(100); // room for a probe that must not come
        // The log was cleared before this scan, so the single request is the one from the subnet
        // probe. The late answer for the host name led to the same address and sent nothing.
        QCOMPARE(studio->count("GET", "system/product"), 1);
        QCOMPARE(found.count(), 1);
        // Two browses from scanMdns() and two from the accepted scanInterface(). The refused call
        // would have raised this to six.
        QCOMPARE(recorded(QStringLiteral("dns-sd"), QStringLiteral("calls")).size(), 4); // two scans, two types

        // The same scan again: the names are remembered, so nothing is looked up twice.
        lookups.clear();
        // scanMdns() on its own continues with what the scanner remembers, whereas scanInterface()
        // above began with a clean slate.
        scanner.scanMdns();
        QVERIFY(finished.wait(5000));
        QVERIFY(lookups.isEmpty());
    }

    void stopEndsTheBrowse()
    {
        usePath({"dns-sd"});
        writeCanned(QStringLiteral("dns-sd"), QStringLiteral("_blackmagic._tcp"), DnsSdBlackmagic);
        CameraScanner scanner;
        scanner.timing.browseDurationMs = 300;
        // Keeps the callback for the camera's name, so that the test can answer it after stop().
        // Other names are never answered.
        std::function<void(const QList<QHostAddress>&)> pendingLookup;
        scanner.resolveHost = [&](const QString& name, std::function<void(const QList<QHostAddress>&)> done) {
            if (name == QLatin1String("Studio-Camera-6K-Pro.local"))
                pendingLookup = std::move(done);
        };
        QSignalSpy status(&scanner, &CameraScanner::statusMessage);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);

        scanner.scanMdns();
        QTRY_VERIFY(bool(pendingLookup));
        // Both processes must have recorded their ids before stop(), or the check that they are
        // gone could miss one.
        QTRY_COMPARE(recorded(QStringLiteral("dns-sd"), QStringLiteral("pids")).size(), 2);
        scanner.stop();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!scanner.isScanning());
        const QStringList pids = recorded(QStringLiteral("dns-sd"), QStringLiteral("pids"));
        // Checked with no event loop in between: by the time stop() returns, the processes must
        // have been ended and reaped.
        for (const QString& pid : pids)
            QVERIFY(!processAlive(pid.toLongLong()));

        // A lookup that answers after the stop probes nothing.
        pendingLookup({QHostAddress(QStringLiteral("127.0.0.5"))});
        // The browse was set to 300 ms, so a timer left running by stop() would fire within these
        // 400 ms and show up as a second end.
        QTest::qWait(400); // past the browse time: its end must not come any more
        QCOMPARE(finished.count(), 1);
        QCOMPARE(studio->requestCount(), 0);
        QCOMPARE(found.count(), 0);
        // The summary "found N service(s)" belongs to a browse that ran its full time. The message
        // for a single service ends in its name and may well be there.
        for (const QString& text : texts(status))
            QVERIFY(!text.endsWith(QLatin1String("service(s)")));
    }

    // No output is prepared and the browse keeps its full 4000 ms, so both processes are still
    // running when the scanner is destroyed.
    void destructionKillsTheBrowse()
    {
        usePath({"avahi"});
        auto scanner = std::make_unique<CameraScanner>();
        scanner->scanMdns();
        QTRY_COMPARE(recorded(QStringLiteral("avahi-browse"), QStringLiteral("pids")).size(), 2);
        scanner.reset();
        // The ids are read from the files after the scanner is gone and checked at once, so the
        // destructor must not return before both processes have been reaped.
        for (const QString& pid : recorded(QStringLiteral("avahi-browse"), QStringLiteral("pids")))
            QVERIFY(!processAlive(pid.toLongLong()));
    }
};

// The tests need an event loop for processes, timers and sockets but no display, which a
// QCoreApplication provides.
QTEST_GUILESS_MAIN(TestCameraScannerBrowse)
#include "tst_camerascannerbrowse.moc"
