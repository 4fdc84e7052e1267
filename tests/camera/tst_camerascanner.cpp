// The subnet probe of CameraScanner over loopback subnets: every address of 127/8 is local in
// the test's network namespace, so absent devices refuse at once and stand-ins answer on :80.

#include "camera/camerascanner.h"
#include "tests/support/standincamera.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Listens at one address, accepts every connection and never answers.
class HangingServer : public QTcpServer
{
public:
    // The counter belongs to the caller and is changed through the pointer on each connect and
    // disconnect, so it must outlive the server.
    explicit HangingServer(int* openConnections) : m_open(openConnections)
    {
        // One call may find several waiting connections, so the loop drains the queue. The
        // accepted sockets are children of the server and go with it if the client never closes
        // them.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++*m_open;
                ++accepted;
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    --*m_open;
                    // Deletion is deferred because this runs inside the socket's own signal;
                    // deleting it directly would destroy the sender while it is still emitting.
                    socket->deleteLater();
                });
            }
        });
    }
    // Counts connections ever accepted and never falls, whereas the shared counter behind m_open
    // falls again when a client disconnects.
    int accepted = 0;

private:
    int* m_open;
};

// Hanging servers at 127.0.0.first to 127.0.0.last.
struct HangingDevices {
    // Connections open at this moment over all servers. Each server holds the address of this
    // field, so the struct must stay where it is once listen() has run. Declared before the
    // servers, it is also destroyed after them.
    int open = 0;
    std::vector<std::unique_ptr<HangingServer>> servers;

    // Both ends are included, so listen(1, 60) opens 60 servers. The first address that cannot be
    // taken ends the loop with false; the servers opened before it keep listening.
    bool listen(int first, int last)
    {
        for (int i = first; i <= last; ++i) {
            servers.push_back(std::make_unique<HangingServer>(&open));
            if (!servers.back()->listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(i)), 80))
                return false;
        }
        return true;
    }
    int accepted() const
    {
        int total = 0;
        for (const auto& server : servers)
            total += server->accepted;
        return total;
    }
};

// Answers every request with the given bytes as they are and keeps the connection open; an
// endless one then sends filler for as long as the peer takes it (up to a bound, so that a
// client that never stops reading cannot make the test fill memory).
class RawDevice : public QTcpServer
{
public:
    static constexpr qint64 FillerBound = qint64(64) << 20;

    // The request sets off the answer, and from then on bytesWritten drives the sending: when a
    // write has gone out, the handler decides whether another chunk follows. Nothing here closes a
    // connection, so its end comes from the client.
    RawDevice(const QByteArray& answer, bool endless) : m_answer(answer), m_endless(endless)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // The empty line marks the end of the request's headers. The property is kept
                    // per socket, so further data on a connection brings no second answer, while a
                    // new connection gets its own.
                    if (socket->property("answered").toBool() || !socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->setProperty("answered", true);
                    socket->write(m_answer);
                });
                connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 bytes) {
                    sent += bytes;
                    // Topping up only below one chunk of unsent data paces the filler by the peer:
                    // when it stops reading, bytesWritten stops coming and nothing more is queued.
                    // For a device that is not endless, the count still covers the answer itself,
                    // which lets a test see that it went out.
                    if (m_endless && socket->bytesToWrite() < Chunk && sent < FillerBound)
                        socket->write(QByteArray(Chunk, 'x'));
                });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++closedByPeer;
                    socket->deleteLater();
                });
            }
        });
    }
    qint64 sent = 0;
    int closedByPeer = 0;

private:
    static constexpr int Chunk = 64 * 1024;
    QByteArray m_answer;
    bool m_endless;
};

// An endless answer served from a thread of its own, so that it goes on for as long as the
// client takes it while the test's thread (the scanner's) is kept busy. Counts what it sent.
class StreamingDevice : public QThread
{
public:
    static constexpr qint64 FillerBound = qint64(64) << 20;

    StreamingDevice(const QHostAddress& address, const QByteArray& head) : m_address(address), m_head(head) {}
    // run() uses the members of this object, so the thread must have ended before they are
    // destroyed: quit() ends its event loop and wait() blocks until run() has returned.
    ~StreamingDevice() override
    {
        quit();
        wait();
    }

    // False when the address could not be taken.
    bool listen()
    {
        // Listening happens in the new thread, so the caller polls until the outcome is known.
        // Zero means not tried yet, 1 listening and -1 failed; run() stores one of the last two in
        // either case, which ends the loop.
        start();
        while (m_listening.load() == 0)
            QThread::msleep(5);
        return m_listening.load() > 0;
    }

    // Atomic because the device's thread writes these counters while the test's thread reads them,
    // even in the middle of a transfer.
    std::atomic<qint64> sent{0};
    std::atomic<int> closedByPeer{0};

protected:
    void run() override
    {
        // The server is created here, not as a member, so that it and its sockets belong to this
        // thread and are served by the exec() below. It is destroyed when run() returns.
        QTcpServer server;
        // This releases the caller waiting in listen(), perhaps before the handlers below are
        // connected. No connection is lost by that, because newConnection is not emitted until
        // exec() runs.
        m_listening.store(server.listen(m_address, 80) ? 1 : -1);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // The context object is the socket and not this: the QThread object lives in the
                // thread that created it, so with this as context the handler would be queued to
                // the test's thread and would stall whenever that one is busy.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->property("answered").toBool() || !socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->setProperty("answered", true);
                    socket->write(m_head);
                });
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 bytes) {
                    sent += bytes;
                    if (socket->bytesToWrite() < Chunk && sent < FillerBound)
                        socket->write(QByteArray(Chunk, 'x'));
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    ++closedByPeer;
                    socket->deleteLater();
                });
            }
        });
        if (m_listening.load() > 0)
            exec();
    }

private:
    static constexpr int Chunk = 64 * 1024;
    QHostAddress m_address;
    QByteArray m_head;
    std::atomic<int> m_listening{0};
};

std::unique_ptr<StandinCamera> standin(const QString& ip)
{
    auto camera = std::make_unique<StandinCamera>(ip);
    if (!camera->listen())
        qWarning("stand-in at %s: %s", qPrintable(ip), qPrintable(camera->errorString()));
    return camera;
}

// Keyed by address, so repeated reports of one device collapse into the last. Comparing the size
// of the result with the spy's count therefore shows whether an address was reported twice.
QHash<QString, DiscoveredCamera> foundByIp(const QSignalSpy& spy)
{
    QHash<QString, DiscoveredCamera> found;
    for (const QList<QVariant>& arguments : spy) {
        const auto camera = arguments.at(0).value<DiscoveredCamera>();
        found.insert(camera.ip, camera);
    }
    return found;
}

} // namespace

// The tests set up their devices first, start a scan, and judge it by the scanner's signals
// together with what the devices counted. Devices are declared before the scanner, so that at the
// end of a test the scanner goes first, while they still exist.
class TestCameraScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recognition()
    {
        auto camera = standin("127.0.0.10");
        camera->setSoftwareVersion(QStringLiteral("8.6"));
        auto bare404 = standin("127.0.0.11");
        // No product data at all: the Server header alone has to make this 404 a hit, under the
        // generic name. The same status from nginx at .14 must not be one.
        bare404->addScript("GET", "system/product",
                           StandinCamera::Script::status(404).withServer("blackmagicdesign/2.1"));
        auto deck = standin("127.0.0.12");
        deck->setProductName(QStringLiteral("HyperDeck Studio HD Mini"));
        auto webServer = standin("127.0.0.13");
        webServer->addScript("GET", "system/product",
                             StandinCamera::Script::raw("<html>hello</html>", "text/html").withServer("nginx"));
        auto other404 = standin("127.0.0.14");
        other404->addScript("GET", "system/product", StandinCamera::Script::status(404).withServer("nginx"));
        auto failing = standin("127.0.0.15");
        failing->addScript("GET", "system/product", StandinCamera::Script::status(500));
        auto plainPage = standin("127.0.0.16");
        // This script sets no Server header of its own. The body is not JSON, yet the device is
        // expected as a hit with the generic name, unlike the HTML page from nginx at .13.
        plainPage->addScript("GET", "system/product", StandinCamera::Script::raw("ok", "text/plain"));
        auto arrayAnswer = standin("127.0.0.17");
        // Valid JSON that is not an object, sent with an empty Server header, so neither the body
        // nor the header gives anything to recognise.
        arrayAnswer->addScript("GET", "system/product",
                               StandinCamera::Script::json(QJsonArray{1, 2}).withServer(QByteArray()));

        CameraScanner scanner;
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);
        QSignalSpy progress(&scanner, &CameraScanner::scanProgress);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        QSignalSpy status(&scanner, &CameraScanner::statusMessage);

        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.0.1")), 24);
        QVERIFY(scanner.isScanning());
        // The status message is already there when scanSubnet() returns, without a turn of the
        // event loop. A /24 has 256 addresses; without the network and broadcast address, 254
        // remain.
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("HTTP probing 254 addresses on subnet..."));
        QVERIFY(finished.wait(20000));
        QVERIFY(!scanner.isScanning());

        // Progress counts refused and unrecognised addresses as well as hits, one signal for each
        // address.
        QCOMPARE(progress.count(), 254);
        QCOMPARE(progress.last(), (QVariantList{254, 254}));
        const QHash<QString, DiscoveredCamera> hits = foundByIp(found);
        QCOMPARE(found.count(), hits.size()); // each address once
        // The hits are .10, .11, .12 and .16. The HyperDeck at .12 is reported too, but with
        // isCamera false.
        QCOMPARE(hits.keys().size(), 4);

        const DiscoveredCamera cam = hits.value(QStringLiteral("127.0.0.10"));
        QCOMPARE(cam.productName, QStringLiteral("Studio Camera 4K Pro"));
        QCOMPARE(cam.softwareVersion, QStringLiteral("8.6"));
        QVERIFY(cam.isCamera);
        QVERIFY(cam.hostname.isEmpty());
        const DiscoveredCamera byHeader = hits.value(QStringLiteral("127.0.0.11"));
        QCOMPARE(byHeader.productName, QStringLiteral("Blackmagic device"));
        QVERIFY(byHeader.isCamera);
        QVERIFY(byHeader.softwareVersion.isEmpty());
        QVERIFY(hits.contains(QStringLiteral("127.0.0.12")));
        QVERIFY(!hits.value(QStringLiteral("127.0.0.12")).isCamera);
        QCOMPARE(hits.value(QStringLiteral("127.0.0.16")).productName, QStringLiteral("Blackmagic device"));

        QCOMPARE(camera->count("GET", "system/product"), 1);
        QCOMPARE(camera->lastRequest().header("Content-Type"), QByteArrayLiteral("application/json"));
        QCOMPARE(finished.count(), 1);

        // A second probe of the same subnet in the same scan reports nobody again.
        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.0.1")), 24);
        QVERIFY(finished.wait(20000));
        // The hits stay at four while the camera's request count rises to two: the address is
        // asked again, and it is the repeated report that is suppressed.
        QCOMPARE(found.count(), 4);
        QCOMPARE(camera->count("GET", "system/product"), 2);
    }

    void subnetRange_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<int>("total");
        QTest::addColumn<QStringList>("probed");
        QTest::addColumn<QStringList>("skipped");
        QTest::newRow("/24") << "127.0.1.57" << 24 << 254 << QStringList{"127.0.1.1", "127.0.1.254"}
                             << QStringList{"127.0.1.0", "127.0.1.255"};
        QTest::newRow("/20 stops after 1024") << "127.0.16.57" << 20 << 1024 << QStringList{"127.0.16.1", "127.0.20.0"}
                                              << QStringList{"127.0.16.0", "127.0.20.1"};
        QTest::newRow("/30") << "127.0.2.5" << 30 << 2 << QStringList{"127.0.2.5", "127.0.2.6"}
                             << QStringList{"127.0.2.4", "127.0.2.7"};
        // Both addresses of a /31 count as network and broadcast address, so no host remains. This
        // is still an accepted scan: it announces 0 addresses and finishes.
        QTest::newRow("/31") << "127.0.3.4" << 31 << 0 << QStringList() << QStringList{"127.0.3.4", "127.0.3.5"};
        QTest::newRow("/32") << "127.0.3.9" << 32 << 0 << QStringList() << QStringList{"127.0.3.9"};
    }

    void subnetRange()
    {
        QFETCH(QString, address);
        QFETCH(int, prefix);
        QFETCH(int, total);
        QFETCH(QStringList, probed);
        QFETCH(QStringList, skipped);
        std::vector<std::unique_ptr<StandinCamera>> devices;
        // Devices also listen at the addresses that must be left out. They would answer if asked,
        // so a request count of zero proves that they were not probed.
        for (const QString& ip : probed + skipped)
            devices.push_back(standin(ip));

        CameraScanner scanner;
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        QSignalSpy status(&scanner, &CameraScanner::statusMessage);
        scanner.scanSubnet(QHostAddress(address), prefix);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("HTTP probing %1 addresses on subnet...").arg(total));
        if (total == 0) {
            // With no address to probe, the signal is emitted inside scanSubnet(). Waiting for it
            // here would run into the time-out, since it has already passed.
            QCOMPARE(finished.count(), 1); // nothing to wait for
        } else {
            QVERIFY(finished.wait(30000));
        }
        QCOMPARE(finished.count(), 1);
        QStringList hits = foundByIp(found).keys();
        // The hash has no fixed order. The sort is by text, so the expected lists in the data rows
        // must be in text order as well.
        hits.sort();
        QCOMPARE(hits, probed);
        for (const auto& device : devices)
            QCOMPARE(device->count("GET", "system/product"), probed.contains(device->ip()) ? 1 : 0);
    }

    void refusesWhatIsNoIpv4Subnet_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("prefix");
        QTest::newRow("IPv6") << "::1" << 24;
        QTest::newRow("no address") << "" << 24;
        QTest::newRow("prefix 0") << "127.0.0.1" << 0;
        QTest::newRow("prefix 33") << "127.0.0.1" << 33;
        QTest::newRow("negative prefix") << "127.0.0.1" << -8;
    }

    void refusesWhatIsNoIpv4Subnet()
    {
        QFETCH(QString, address);
        QFETCH(int, prefix);
        auto device = standin("127.0.0.1");
        CameraScanner scanner;
        QSignalSpy status(&scanner, &CameraScanner::statusMessage);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        scanner.scanSubnet(QHostAddress(address), prefix);
        QVERIFY(!scanner.isScanning());
        QTest::qWait(50);
        QCOMPARE(status.count(), 0);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(device->requestCount(), 0);
    }

    void atMost48ProbesInFlight()
    {
        HangingDevices hanging;
        // Sixty is more than the limit of 48, so 12 hanging addresses are left over to show that
        // waiting probes go out later. The extra server at .200 is counted apart from these.
        QVERIFY(hanging.listen(1, 60));
        auto late = std::make_unique<HangingServer>(&hanging.open);
        QVERIFY(late->listen(QHostAddress(QStringLiteral("127.0.0.200")), 80));

        CameraScanner scanner;
        // Must be well above the 150 ms pause below: if the first probes timed out during it,
        // progress would no longer be 0 and further probes would go out.
        scanner.timing.subnetProbeTimeoutMs = 600;
        scanner.timing.hostProbeTimeoutMs = 600;
        // Replaces name resolution, so any host name leads to .200 at once and the test needs no
        // resolver on the network.
        scanner.resolveHost = [](const QString&, std::function<void(const QList<QHostAddress>&)> done) {
            done({QHostAddress(QStringLiteral("127.0.0.200"))});
        };
        QSignalSpy progress(&scanner, &CameraScanner::scanProgress);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.0.1")), 24);

        // The first 48 addresses all hang: nothing finishes, so nothing more may go out.
        QTRY_COMPARE(hanging.open, 48);
        QTest::qWait(150);
        QCOMPARE(hanging.accepted(), 48);
        QCOMPARE(progress.count(), 0);

        // An mDNS host probe is not held back by the limit.
        QVERIFY(QMetaObject::invokeMethod(&scanner, "probeHost", Q_ARG(QString, QStringLiteral("Cam.local"))));
        QTRY_COMPARE(late->accepted, 1);

        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(progress.count(), 254);
        QCOMPARE(hanging.accepted(), 60); // every hanging address was probed exactly once
        QCOMPARE(late->accepted, 2);      // the host probe and the subnet probe of .200
    }

    void stop_data()
    {
        QTest::addColumn<int>("prefix");
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<int>("total");
        // Of 254 addresses, 48 are out and 206 have not been started. The /30 row has two hosts,
        // both out, so stop() finds none left to start.
        QTest::newRow("in the middle") << 24 << 48 << 254;
        QTest::newRow("with only the last probes out") << 30 << 2 << 2;
    }

    void stop()
    {
        QFETCH(int, prefix);
        QFETCH(int, inFlight);
        QFETCH(int, total);
        HangingDevices hanging;
        QVERIFY(hanging.listen(1, 60));
        CameraScanner scanner;
        // Long enough that no probe times out before stop() is called; the failures counted below
        // then come from the abort.
        scanner.timing.subnetProbeTimeoutMs = 10000;
        QSignalSpy progress(&scanner, &CameraScanner::scanProgress);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.0.1")), prefix);
        QTRY_COMPARE(hanging.open, inFlight);

        scanner.stop();
        QVERIFY(!scanner.isScanning());
        // No event loop runs between stop() and this check, so the scan must be finished, and the
        // aborted probes counted, before stop() returns.
        QCOMPARE(finished.count(), 1);
        // The aborted probes end as failures and still count for progress.
        QCOMPARE(progress.count(), inFlight);
        // Addresses that were never started do not count: in the first row the last progress is 48
        // of 254, not 254 of 254.
        QCOMPARE(progress.last(), (QVariantList{inFlight, total}));
        QTRY_COMPARE(hanging.open, 0);
        // Gives late replies a chance to cause a second finished signal or start further probes;
        // neither may happen after stop().
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(hanging.accepted(), inFlight);

        // The scanner can scan again, from the start.
        scanner.timing.subnetProbeTimeoutMs = 200;
        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.0.1")), 30);
        QVERIFY(finished.wait(5000));
        // Both hanging hosts time out after 200 ms. Ending at 2 of 2 shows that the counters began
        // anew and did not carry on from the stopped scan.
        QCOMPARE(progress.last(), (QVariantList{2, 2}));
    }

    // Probe answers are read up to a cap; what lies past it is judged by status and Server header.
    void oversizedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("padding");
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QString>("product"); // empty: not reported
        // The padding is sized from the scanner's own constant, so the rows stay on their side of
        // the cap if it changes. Twice the cap is past it by the padding alone, whatever the rest
        // of the JSON adds.
        const int cap = int(CameraScanner::MaxProbeBodyBytes);
        QTest::newRow("JSON within the cap is read") << 200 << cap / 2 << QByteArray("nginx") << "Studio Camera 4K Pro";
        QTest::newRow("JSON past the cap, Blackmagic server")
            << 200 << 2 * cap << QByteArray("BlackmagicDesign") << "Blackmagic device";
        QTest::newRow("JSON past the cap, other server") << 200 << 2 * cap << QByteArray("nginx") << "";
        QTest::newRow("404 past the cap, Blackmagic server")
            << 404 << 2 * cap << QByteArray("BlackmagicDesign") << "Blackmagic device";
    }

    void oversizedAnswers()
    {
        QFETCH(int, status);
        QFETCH(int, padding);
        QFETCH(QByteArray, server);
        QFETCH(QString, product);
        auto device = standin("127.0.4.1");
        // QJsonObject keeps its keys sorted, so "padding" is written before "productName". With
        // padding past the cap, the product name lies beyond what is read and cannot be recognised
        // from the body.
        const QJsonObject answer{{"productName", "Studio Camera 4K Pro"},
                                 {"padding", QString(padding, QLatin1Char('x'))}};
        device->addScript("GET", "system/product",
                          StandinCamera::Script::raw(QJsonDocument(answer).toJson(QJsonDocument::Compact),
                                                     "application/json")
                              .withStatus(status)
                              .withServer(server));
        CameraScanner scanner;
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.4.1")), 30);
        QVERIFY(finished.wait(10000));
        QCOMPARE(device->count("GET", "system/product"), 1);
        QCOMPARE(found.count(), product.isEmpty() ? 0 : 1);
        if (!product.isEmpty())
            QCOMPARE(found.at(0).at(0).value<DiscoveredCamera>().productName, product);
    }

    void endlessAnswerIsCutOff()
    {
        // Without a Content-Length on a connection that stays open, the body has no end, and the
        // JSON string it opens is never closed. The expected name can thus come only from the
        // Server header.
        RawDevice device("HTTP/1.1 200 OK\r\nServer: BlackmagicDesign\r\nContent-Type: application/json\r\n\r\n"
                         "{\"productName\": \"",
                         true);
        QVERIFY(device.listen(QHostAddress(QStringLiteral("127.0.5.1")), 80));
        CameraScanner scanner;
        scanner.timing.subnetProbeTimeoutMs = 30000; // data keeps coming: only the cap can end this probe
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.5.1")), 30);
        QVERIFY(finished.wait(10000));
        // The device learns of the closed connection through the event loop, possibly after the
        // scan has finished, hence the retry.
        QTRY_COMPARE(device.closedByPeer, 1);
        QVERIFY2(device.sent < 16 * CameraScanner::MaxProbeBodyBytes, qPrintable(QString::number(device.sent)));
        QCOMPARE(found.count(), 1);
        QCOMPARE(found.at(0).at(0).value<DiscoveredCamera>().productName, QStringLiteral("Blackmagic device"));
    }

    // The bound holds in the network thread: while the scanner's thread is busy, a device that
    // never stops answering can send no more than the bound and what the sockets hold.
    void endlessAnswerWhileTheThreadIsBusy()
    {
        StreamingDevice device(QHostAddress(QStringLiteral("127.0.5.5")),
                               "HTTP/1.1 200 OK\r\nServer: BlackmagicDesign\r\nContent-Type: application/json\r\n\r\n"
                               "{\"productName\": \"");
        QVERIFY(device.listen());
        CameraScanner scanner;
        scanner.timing.subnetProbeTimeoutMs = 30000; // data keeps coming: only the cap can end this probe
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.5.5")), 30);
        auto* probe = scanner.findChild<QNetworkReply*>();
        QVERIFY(probe);
        // Busy at the first sign of the answer, before the scanner's thread can look at its size.
        const qint64 bound = 16 * CameraScanner::MaxProbeBodyBytes;
        // Stays at -1 until the handler has run, so the check below also fails if no data ever
        // arrived.
        qint64 sentWhileBusy = -1;
        connect(probe, &QNetworkReply::readyRead, this, [&] {
            if (sentWhileBusy >= 0)
                return;
            QElapsedTimer busy;
            busy.start();
            // Blocks the scanner's thread for up to two seconds while the device goes on sending
            // from its own. Reaching the bound ends the loop early, and the strict comparison
            // below then fails.
            while (busy.elapsed() < 2000 && device.sent < bound)
                QThread::msleep(10);
            sentWhileBusy = device.sent;
        });
        QVERIFY(finished.wait(10000));
        QVERIFY2(sentWhileBusy >= 0 && sentWhileBusy < bound, qPrintable(QString::number(sentWhileBusy)));
        // Positive control: the device did stream past the cap, and the cut-off answer is judged.
        QVERIFY2(device.sent > CameraScanner::MaxProbeBodyBytes, qPrintable(QString::number(device.sent)));
        QTRY_COMPARE(device.closedByPeer.load(), 1);
        QCOMPARE(found.count(), 1);
        QCOMPARE(found.at(0).at(0).value<DiscoveredCamera>().productName, QStringLiteral("Blackmagic device"));
    }

    // An answer that is cut off before its end recognises nothing, whatever its head said.
    void cutOffAnswerRecognisesNothing_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("time-out") << false;
        QTest::newRow("stop") << true;
    }

    void cutOffAnswerRecognisesNothing()
    {
        QFETCH(bool, byStop);
        // Ten of the announced 100 bytes are sent. Status and header are those that make a
        // complete answer a hit in recognition(), so only the missing rest can be the reason for
        // reporting nothing.
        RawDevice device("HTTP/1.1 404 Not Found\r\nServer: BlackmagicDesign\r\nContent-Length: 100\r\n\r\n0123456789",
                         false);
        QVERIFY(device.listen(QHostAddress(QStringLiteral("127.0.6.1")), 80));
        CameraScanner scanner;
        // In the stop case the time-out is far off, so that stop() is what ends the probe.
        scanner.timing.subnetProbeTimeoutMs = byStop ? 30000 : 300;
        QSignalSpy found(&scanner, &CameraScanner::cameraFound);
        QSignalSpy progress(&scanner, &CameraScanner::scanProgress);
        QSignalSpy finished(&scanner, &CameraScanner::scanFinished);
        scanner.scanSubnet(QHostAddress(QStringLiteral("127.0.6.1")), 30);
        if (byStop) {
            QTRY_VERIFY(device.sent > 0);
            QTest::qWait(100); // the head reaches the scanner
            scanner.stop();
        } else {
            QVERIFY(finished.wait(5000));
        }
        QCOMPARE(finished.count(), 1);
        // The /30 has two hosts: the cut-off device and .2, where nobody listens. Both count as
        // done, though neither is reported.
        QCOMPARE(progress.count(), 2);
        QCOMPARE(found.count(), 0);
    }

    void destructionStopsTheScan()
    {
        HangingDevices hanging;
        QVERIFY(hanging.listen(1, 10));
        auto scanner = std::make_unique<CameraScanner>();
        QSignalSpy finished(scanner.get(), &CameraScanner::scanFinished);
        scanner->scanSubnet(QHostAddress(QStringLiteral("127.0.0.1")), 24);
        // Only ten addresses hang; the probes of the others are refused and make room for the
        // next, so these ten are what is still open.
        QTRY_COMPARE(hanging.open, 10);
        scanner.reset();
        // The spy keeps its records after the scanner is gone. The signal must have been emitted
        // during destruction, since the hanging probes kept the scan from ending before.
        QCOMPARE(finished.count(), 1);
        QTRY_COMPARE(hanging.open, 0);
    }
};

// The sockets, timers and spies need an event loop but no window system, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestCameraScanner)
#include "tst_camerascanner.moc"
