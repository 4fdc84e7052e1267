// The stand-in camera over real HTTP and WebSocket, inside a loopback-only namespace.

#include "tests/camera/fullfetch.h"
#include "tests/support/standincamera.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <memory>

// Makes the enum usable as a test data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(StandinCamera::Shapes)

namespace {

// A copy of what a reply held, so tests can look at it after the reply itself is gone. A status of
// 0 means that no HTTP answer came, as after a dropped connection or a timeout; error then tells
// more.
struct HttpResult {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray server;
    QByteArray contentType;
    // False when send() gave up waiting before the reply ended in any way, so a test can tell a
    // client-side timeout from a reply that never finished.
    bool finished = false;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

HttpResult send(QNetworkAccessManager& nam, const QByteArray& method, const QString& url, const QByteArray& body = {},
                const Headers& headers = {}, int timeoutMs = 5000)
{
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(timeoutMs);
    for (const auto& h : headers)
        req.setRawHeader(h.first, h.second);
    QNetworkReply* reply = nam.sendCustomRequest(req, method, body);
    HttpResult r;
    // A reply that has already finished emits no further finished(), so the loop would then sit
    // until the timer ends it.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop is the context object, so a timer still pending when send() returns is dropped
        // with it and cannot reach a dead loop.
        QTimer::singleShot(timeoutMs + 2000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    r.finished = reply->isFinished();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    r.body = reply->isOpen() ? reply->readAll() : QByteArray();
    r.server = reply->rawHeader("Server");
    r.contentType = reply->rawHeader("Content-Type");
    reply->deleteLater();
    return r;
}

HttpResult putJson(QNetworkAccessManager& nam, const QString& url, const QJsonObject& o)
{
    return send(nam, "PUT", url, QJsonDocument(o).toJson(QJsonDocument::Compact),
                {{"Content-Type", "application/json"}});
}

// A WebSocket client that keeps every text it received.
struct WsPeer {
    QWebSocket socket;
    QStringList received;
    // Connects before open() is called, so the event the camera sends on opening is kept too. The
    // lambda holds this, so a peer has to stay where it was made; the QWebSocket member rules out
    // copies anyway.
    WsPeer()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString& t) { received.append(t); });
    }
    // Returns true once the connection is up and false if that takes longer than 5 seconds. A
    // refused connection would cost the full wait, which webSocketDropAndRefuse avoids by opening
    // the socket directly.
    bool open(const QString& url)
    {
        socket.open(QUrl(url));
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QJsonObject& o)
    {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    // Returns without waiting for the camera. Callers wait for the number of responses to grow
    // before they rely on the subscription.
    void subscribe(const QStringList& paths)
    {
        send({{"type", "request"},
              {"data", QJsonObject{{"action", "subscribe"}, {"properties", QJsonArray::fromStringList(paths)}}}});
    }
    // Parses the stored texts anew on each call and keeps their order of arrival, so index 0 is
    // the oldest message of that type.
    QList<QJsonObject> ofType(const QString& type) const
    {
        QList<QJsonObject> out;
        for (const QString& t : received) {
            const QJsonObject o = QJsonDocument::fromJson(t.toUtf8()).object();
            if (o.value("type").toString() == type)
                out.append(o);
        }
        return out;
    }
    // Gives the data part of the change events, where property and value sit directly. The
    // websocketOpened event is also of type event and is left out here by its action.
    QList<QJsonObject> changes() const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& o : ofType("event"))
            if (o["data"].toObject()["action"].toString() == QLatin1String("propertyValueChanged"))
                out.append(o["data"].toObject());
        return out;
    }
};

} // namespace

class TestStandinCamera : public QObject
{
    Q_OBJECT

private:
    // Made anew by init() for each test row, so state, log and scripts do not carry over.
    std::unique_ptr<StandinCamera> cam;
    std::unique_ptr<QNetworkAccessManager> nam;

private Q_SLOTS:
    // Qt Test calls this before each row, but after the data function has filled the table. The
    // _data functions therefore cannot use cam, and rows that need a URL spell it out. A fresh
    // network manager also means that no kept-alive connection from an earlier row is reused.
    void init()
    {
        cam = std::make_unique<StandinCamera>();
        QVERIFY2(cam->listen(), qPrintable(cam->errorString()));
        nam = std::make_unique<QNetworkAccessManager>();
    }
    void cleanup()
    {
        // The client goes first, so its connections are closed while the camera still exists.
        nam.reset();
        cam.reset();
    }

    void fullFetchEndpointsAnswer_data()
    {
        QTest::addColumn<QString>("endpoint");
        for (const QString& ep : expectedFullFetch())
            QTest::newRow(qPrintable(ep)) << ep;
        QTest::newRow("system/product") << QStringLiteral("system/product");
        QTest::newRow("camera/id") << QStringLiteral("camera/id");
    }
    void fullFetchEndpointsAnswer()
    {
        QFETCH(QString, endpoint);
        const HttpResult r = send(*nam, "GET", cam->apiUrl(endpoint));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.contentType, QByteArray("application/json"));
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        // An endpoint may answer with an array or an object, but an empty one of either kind
        // fails, since it would satisfy a mere status check.
        QVERIFY(doc.isArray() ? !doc.array().isEmpty() : !doc.object().isEmpty());
        QCOMPARE(r.server, QByteArray("BlackmagicDesign"));
    }

    void identity()
    {
        cam->setProductName("HyperDeck Studio HD Plus");
        cam->setSoftwareVersion("9.0");
        cam->setIsCamera(false);
        cam->setServerHeader({});
        const HttpResult product = send(*nam, "GET", cam->apiUrl("system/product"));
        QCOMPARE(product.json()["productName"].toString(), QStringLiteral("HyperDeck Studio HD Plus"));
        QCOMPARE(product.json()["softwareVersion"].toString(), QStringLiteral("9.0"));
        QVERIFY(product.server.isEmpty());
        QCOMPARE(send(*nam, "GET", cam->apiUrl("camera/id")).status, 404);
    }

    void putMergesAndLogs()
    {
        const HttpResult r = putJson(*nam, cam->apiUrl("lens/iris"), {{"apertureStop", 2.8}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.error, QNetworkReply::NoError);
        const QJsonObject iris = send(*nam, "GET", cam->apiUrl("lens/iris")).json();
        QCOMPARE(iris["apertureStop"].toDouble(), 2.8);
        QCOMPARE(iris["normalised"].toDouble(), 0.4); // untouched keys stay

        QCOMPARE(cam->requestCount(), 2);
        const StandinCamera::Request put = cam->requests().first();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.endpoint, QStringLiteral("lens/iris"));
        QCOMPARE(put.rawPath, QByteArray("/control/api/v1/lens/iris"));
        QCOMPARE(put.header("content-type"), QByteArray("application/json"));
        QCOMPARE(put.json()["apertureStop"].toDouble(), 2.8);
        // An endpoint pattern ending in * matches by prefix, and * alone matches any method or
        // endpoint: one GET under lens/, two requests in all.
        QCOMPARE(cam->count("GET", "lens/*"), 1);
        QCOMPARE(cam->count("*", "*"), 2);
        cam->clearLog();
        QCOMPARE(cam->requestCount(), 0);
    }

    // An array endpoint takes an array and stores it whole, with no merging by key. The errors
    // table has the opposite case, where an array sent to an object endpoint gives 400.
    void arrayEndpointReplacedByArray()
    {
        const QJsonArray inputs{QJsonObject{{"input", "XLR1 - Mic"}, {"available", true}}};
        QCOMPARE(
            send(*nam, "PUT", cam->apiUrl("audio/channel/0/supportedInputs"), QJsonDocument(inputs).toJson()).status,
            200);
        QCOMPARE(cam->state("audio/channel/0/supportedInputs").toArray(), inputs);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QString api = QStringLiteral("http://127.0.0.2/control/api/v1/");
        QTest::newRow("GET unknown") << QByteArray("GET") << api + "lens/nothing" << QByteArray() << 404;
        QTest::newRow("PUT unknown") << QByteArray("PUT") << api + "video/nothing" << QByteArray("{\"a\":1}") << 404;
        QTest::newRow("outside the API") << QByteArray("GET") << QStringLiteral("http://127.0.0.2/index.html")
                                         << QByteArray() << 404;
        QTest::newRow("PUT not JSON") << QByteArray("PUT") << api + "lens/iris" << QByteArray("iris") << 400;
        QTest::newRow("PUT array on object") << QByteArray("PUT") << api + "lens/iris" << QByteArray("[1]") << 400;
        QTest::newRow("POST on value") << QByteArray("POST") << api + "lens/iris" << QByteArray("{}") << 405;
        QTest::newRow("missing preset") << QByteArray("GET") << api + "presets/none.cset" << QByteArray() << 404;
        QTest::newRow("delete missing preset")
            << QByteArray("DELETE") << api + "presets/none.cset" << QByteArray() << 404;
        // presets/active is not a preset name but the slot for recalling one, so the 404 is about
        // the preset named in the body.
        QTest::newRow("recall missing preset")
            << QByteArray("PUT") << api + "presets/active" << QByteArray("{\"preset\":\"none.cset\"}") << 404;
        // errors() sends no headers, so the upload lacks the Content-Disposition that would carry
        // the file name.
        QTest::newRow("upload without name") << QByteArray("POST") << api + "presets" << QByteArray("x") << 400;
    }
    void errors()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, url);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // None of these requests may touch the state. lens/iris is the one to watch, since three
        // of the rows aim at it with a body.
        const QJsonObject before = cam->stateObject("lens/iris");
        QCOMPARE(send(*nam, method, url, body).status, status);
        QCOMPARE(cam->stateObject("lens/iris"), before);
    }

    void transportAndFocusShapes_data()
    {
        QTest::addColumn<StandinCamera::Shapes>("shapes");
        QTest::addColumn<QJsonObject>("recording"); // "transports/0" while it records
        QTest::addColumn<QJsonObject>("stopped");
        QTest::addColumn<QString>("timecodeAt");  // the endpoint that holds the timecode
        QTest::addColumn<QJsonValue>("timecode"); // 10:20:30:12 as it holds it
        QTest::addColumn<QString>("focusKey");
        QTest::addColumn<QStringList>("ownPaths");     // endpoints only this shape has
        QTest::addColumn<QStringList>("recordPushes"); // the properties a record pushes
        // Here one object holds both the recording flag and the timecode, so a record pushes that
        // one property.
        QTest::newRow("combined") << StandinCamera::Shapes::Combined
                                  << QJsonObject{{"recording", true}, {"timecode", "10:00:00:00"}}
                                  << QJsonObject{{"recording", false}, {"timecode", "10:00:00:00"}} << "transports/0"
                                  << QJsonValue("10:20:30:12") << "focus" << QStringList()
                                  << QStringList{"/transports/0"};
        // Here the mode, the recording flag and the timecode are three endpoints, so a record
        // pushes two properties, the transport first. The timecode is a number with one hex digit
        // per decimal digit: 10:20:30:12 becomes 0x10203012, which JSON carries as 270544914.
        QTest::newRow("published") << StandinCamera::Shapes::Published << QJsonObject{{"mode", "InputRecord"}}
                                   << QJsonObject{{"mode", "InputPreview"}} << "transports/0/timecode"
                                   << QJsonValue(0x10203012) << "normalised"
                                   << QStringList{"transports/0/record", "transports/0/timecode"}
                                   << QStringList{"/transports/0", "/transports/0/record"};
    }

    // What the transport and focus endpoints answer and push, in each shape, as the actions and
    // a change at the camera move them.
    void transportAndFocusShapes()
    {
        QFETCH(StandinCamera::Shapes, shapes);
        QFETCH(QJsonObject, recording);
        QFETCH(QJsonObject, stopped);
        QFETCH(QString, timecodeAt);
        QFETCH(QJsonValue, timecode);
        QFETCH(QString, focusKey);
        QFETCH(QStringList, ownPaths);
        QFETCH(QStringList, recordPushes);
        cam->setShapes(shapes);
        const auto get = [this](const QString& endpoint) { return send(*nam, "GET", cam->apiUrl(endpoint)); };
        for (const char* path : {"transports/0/record", "transports/0/timecode"})
            QCOMPARE(get(path).status, ownPaths.contains(QLatin1String(path)) ? 200 : 404);
        QCOMPARE(get("transports/0").json(), stopped);
        QCOMPARE(get("lens/focus").json(), (QJsonObject{{focusKey, 0.5}}));

        WsPeer peer;
        QVERIFY(peer.open(cam->webSocketUrl()));
        const QStringList paths{"/transports/0", "/transports/0/record", "/transports/0/timecode", "/lens/focus"};
        // One request per path gives one response per path, four in all. In the combined shape two
        // of them are refusals, which still count as responses.
        for (const QString& path : paths)
            peer.subscribe({path});
        QTRY_COMPARE(peer.ofType("response").size(), paths.size());
        // Lists the changed properties in order of arrival, skipping the first from changes, so
        // each step below can look at its own pushes alone.
        const auto pushed = [&peer](qsizetype from) {
            QStringList properties;
            for (const QJsonObject& change : peer.changes().mid(from))
                properties << change["property"].toString();
            return properties;
        };

        QCOMPARE(send(*nam, "PUT", cam->apiUrl("transports/0/record")).status, 200);
        QCOMPARE(get("transports/0").json(), recording);
        if (ownPaths.contains(QLatin1String("transports/0/record")))
            QCOMPARE(get("transports/0/record").json(), (QJsonObject{{"recording", true}}));
        // The whole list is compared, so the order of the pushes counts as well as their number.
        QTRY_COMPARE(pushed(0), recordPushes);

        qsizetype seen = peer.changes().size();
        cam->setTimecode(QStringLiteral("10:20:30:12"));
        QCOMPARE(get(timecodeAt).json().value("timecode"), timecode);
        QTRY_COMPARE(pushed(seen), QStringList{"/" + timecodeAt});

        seen = peer.changes().size();
        // The position has to differ from the 0.5 it starts with, because a value that does not
        // change is not pushed.
        cam->tuning.autoFocusPosition = 0.7;
        QCOMPARE(send(*nam, "PUT", cam->apiUrl("lens/focus/doAutoFocus"), "{}").status, 200);
        QCOMPARE(get("lens/focus").json(), (QJsonObject{{focusKey, 0.7}}));
        QTRY_COMPARE(pushed(seen), QStringList{"/lens/focus"});

        QCOMPARE(send(*nam, "PUT", cam->apiUrl("transports/0/stop")).status, 200);
        // Compared by key and not as a whole object: in the combined shape the timecode is
        // 10:20:30:12 by now, while stopped holds 10:00:00:00. A key that the shape lacks is
        // undefined on both sides and so compares equal.
        QCOMPARE(get("transports/0").json().value("mode"), stopped.value("mode"));
        QCOMPARE(get("transports/0").json().value("recording"), stopped.value("recording"));
        if (ownPaths.contains(QLatin1String("transports/0/record")))
            QCOMPARE(get("transports/0/record").json(), (QJsonObject{{"recording", false}}));

        // A reset keeps the shapes.
        cam->resetState();
        // After the reset the whole object can be compared again, because the timecode is back at
        // its start.
        QCOMPARE(get("transports/0").json(), stopped);
        QCOMPARE(get("lens/focus").json(), (QJsonObject{{focusKey, 0.5}}));
    }

    void scripts_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("times");
        QTest::addColumn<QList<int>>("statuses"); // of four GETs of "video/iso"
        QTest::newRow("once") << QByteArray("GET") << QStringLiteral("video/iso") << 1
                              << QList<int>{503, 200, 200, 200};
        QTest::newRow("twice") << QByteArray("GET") << QStringLiteral("video/iso") << 2
                               << QList<int>{503, 503, 200, 200};
        // A count of -1 puts no limit on the script, so all four answers are 503.
        QTest::newRow("always") << QByteArray("GET") << QStringLiteral("video/iso") << -1
                                << QList<int>{503, 503, 503, 503};
        QTest::newRow("catch-all") << QByteArray("*") << QStringLiteral("*") << 3 << QList<int>{503, 503, 503, 200};
        QTest::newRow("prefix") << QByteArray("GET") << QStringLiteral("video/*") << 1
                                << QList<int>{503, 200, 200, 200};
        QTest::newRow("other method") << QByteArray("PUT") << QStringLiteral("video/iso") << -1
                                      << QList<int>{200, 200, 200, 200};
    }
    void scripts()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, endpoint);
        QFETCH(int, times);
        QFETCH(QList<int>, statuses);
        cam->addScript(method, endpoint, StandinCamera::Script::status(503).times(times));
        QList<int> seen;
        for (int i = 0; i < 4; ++i)
            seen << send(*nam, "GET", cam->apiUrl("video/iso")).status;
        QCOMPARE(seen, statuses);
        QCOMPARE(cam->count("GET", "video/iso"), 4); // scripted answers are logged too
    }

    void mostSpecificScriptWins()
    {
        // The three scripts overlap on GET lens/iris, where the exact endpoint wins over the
        // prefix and the prefix over the catch-all. GET lens/zoom falls to the prefix, 501, and
        // PUT lens/zoom to the catch-all, 500, as the other two are for GET.
        cam->addScript("*", "*", StandinCamera::Script::status(500));
        cam->addScript("GET", "lens/*", StandinCamera::Script::status(501));
        cam->addScript("GET", "lens/iris", StandinCamera::Script::json(QJsonArray{1, 2}).withServer("Other"));
        const HttpResult iris = send(*nam, "GET", cam->apiUrl("lens/iris"));
        QCOMPARE(iris.status, 200);
        QCOMPARE(iris.body, QByteArray("[1,2]"));
        QCOMPARE(iris.server, QByteArray("Other"));
        QCOMPARE(send(*nam, "GET", cam->apiUrl("lens/zoom")).status, 501);
        QCOMPARE(send(*nam, "PUT", cam->apiUrl("lens/zoom"), "{}").status, 500);
        cam->clearScripts();
        QCOMPARE(send(*nam, "GET", cam->apiUrl("lens/zoom")).status, 200);
    }

    void scriptedAnswerLeavesStateAlone()
    {
        // A scripted status replaces the handling of the request: the client sees 200, yet iso
        // stays at 400.
        cam->addScript("PUT", "video/iso", StandinCamera::Script::status(200).once());
        QCOMPARE(putJson(*nam, cam->apiUrl("video/iso"), {{"iso", 800}}).status, 200);
        QCOMPARE(cam->stateObject("video/iso")["iso"].toInt(), 400);
        // passThrough() keeps the normal handling and merely delays it, so this PUT does store
        // 800. It can act because the first script was spent by once().
        cam->addScript("PUT", "video/iso", StandinCamera::Script::passThrough().after(50).once());
        QCOMPARE(putJson(*nam, cam->apiUrl("video/iso"), {{"iso", 800}}).status, 200);
        QCOMPARE(cam->stateObject("video/iso")["iso"].toInt(), 800);
    }

    void delay()
    {
        cam->addScript("GET", "video/gain", StandinCamera::Script::passThrough().after(300));
        QElapsedTimer t;
        t.start();
        const HttpResult r = send(*nam, "GET", cam->apiUrl("video/gain"));
        QCOMPARE(r.status, 200);
        // The bound is 10 ms short of the delay, which allows for a timer that fires slightly
        // early.
        QVERIFY2(t.elapsed() >= 290, qPrintable(QString::number(t.elapsed())));
        // The request is logged on arrival, before the answer.
        cam->clearLog();
        QNetworkReply* reply = nam->get(QNetworkRequest(QUrl(cam->apiUrl("video/gain"))));
        QVERIFY(cam->waitForRequest("GET", "video/gain"));
        QVERIFY(!reply->isFinished());
        QTRY_VERIFY(reply->isFinished());
        reply->deleteLater();
    }

    void drop()
    {
        // Stays in force, because the network manager may send a request again on a new connection
        // when the old one closes without an answer. Such a retry has to be dropped too, and it is
        // also why the log may show more than one request.
        cam->addScript("GET", "video/gain", StandinCamera::Script::drop());
        const HttpResult r = send(*nam, "GET", cam->apiUrl("video/gain"));
        QVERIFY(r.finished);
        QCOMPARE(r.status, 0);
        QVERIFY(r.error != QNetworkReply::NoError);
        QVERIFY(cam->count("GET", "video/gain") >= 1);
        QCOMPARE(send(*nam, "GET", cam->apiUrl("video/iso")).status, 200);
    }

    void hang()
    {
        cam->addScript("GET", "video/gain", StandinCamera::Script::hang().once());
        // The client gives up after 300 ms. The wait in send() would run until 2300 ms, so
        // finished shows that the reply ended before that limit.
        const HttpResult r = send(*nam, "GET", cam->apiUrl("video/gain"), {}, {}, 300);
        QVERIFY(r.finished);
        QCOMPARE(r.status, 0);
        QVERIFY(r.error != QNetworkReply::NoError);
        QCOMPARE(send(*nam, "GET", cam->apiUrl("video/gain")).status, 200);
    }

    void hold()
    {
        cam->addScript("GET", "video/gain", StandinCamera::Script::hold().withStatus(503).once());
        QNetworkReply* reply = nam->get(QNetworkRequest(QUrl(cam->apiUrl("video/gain"))));
        QVERIFY(cam->waitForHeld());
        QCOMPARE(cam->heldCount(), 1);
        // Other requests are answered meanwhile, the held one only on cue.
        QCOMPARE(send(*nam, "GET", cam->apiUrl("video/iso")).status, 200);
        QVERIFY(!reply->isFinished());
        cam->releaseHeld();
        QCOMPARE(cam->heldCount(), 0);
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
        reply->deleteLater();
        QCOMPARE(send(*nam, "GET", cam->apiUrl("video/gain")).status, 200);

        // Held ones are released by what they ask for, in any order.
        cam->addScript("GET", "lens/*", StandinCamera::Script::hold().times(2));
        QNetworkReply* iris = nam->get(QNetworkRequest(QUrl(cam->apiUrl("lens/iris"))));
        QNetworkReply* zoom = nam->get(QNetworkRequest(QUrl(cam->apiUrl("lens/zoom"))));
        QVERIFY(cam->waitForHeld(2));
        // Nothing held matches this, so the call reports false and leaves the two others waiting.
        QVERIFY(!cam->releaseHeld("GET", "video/iso"));
        QVERIFY(cam->releaseHeld("GET", "lens/zoom"));
        QTRY_VERIFY(zoom->isFinished());
        QVERIFY(!iris->isFinished());
        cam->releaseHeld();
        QTRY_VERIFY(iris->isFinished());
        QCOMPARE(iris->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        iris->deleteLater();
        zoom->deleteLater();

        // One whose client went away is not released by what it asks for: nothing answers it.
        cam->addScript("GET", "lens/focus", StandinCamera::Script::hold().once());
        QNetworkReply* gone = nam->get(QNetworkRequest(QUrl(cam->apiUrl("lens/focus"))));
        QVERIFY(cam->waitForHeld());
        // Taken as a base because kept-alive connections of earlier requests are counted as well.
        const int open = cam->httpConnectionCount();
        gone->abort();
        // The camera learns of the abort through the closing socket, some time later, so the test
        // has to wait before it tries the release.
        QTRY_COMPARE(cam->httpConnectionCount(), open - 1);
        QVERIFY(!cam->releaseHeld("GET", "lens/focus"));
        QCOMPARE(cam->heldCount(), 0);
        gone->deleteLater();
    }

    void pipelinedRequestsAnsweredInOrder()
    {
        // The first answer is held back; the others must still come after it.
        cam->addScript("GET", "video/iso", StandinCamera::Script::hold().once());
        QTcpSocket s;
        s.connectToHost(cam->address(), 80);
        QVERIFY(s.waitForConnected(2000));
        // {"gain":6} has 10 bytes, as Content-Length says. The camera has to cut the body there,
        // since the next request follows at once in the same data.
        s.write("GET /control/api/v1/video/iso HTTP/1.1\r\nHost: x\r\n\r\n"
                "PUT /control/api/v1/video/gain HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{\"gain\":6}"
                "GET /control/api/v1/video/gain HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(cam->waitForHeld());
        // The later requests are not even logged while the first is held, so their handling, and
        // not just their answers, waits for it.
        QCOMPARE(cam->requestCount(), 1);
        QCOMPARE(s.bytesAvailable(), 0);
        cam->releaseHeld();
        QByteArray in;
        // readAll() empties the socket, so the pieces are gathered in a string over several
        // rounds. Three status lines and the body of the last GET mean that all three answers are
        // in.
        QVERIFY(QTest::qWaitFor(
            [&] {
                in += s.readAll();
                return in.count("HTTP/1.1 200") == 3 && in.endsWith("{\"gain\":6}");
            },
            3000));
        QVERIFY(in.indexOf("\"iso\"") < in.indexOf("{\"gain\":6}"));
        QCOMPARE(s.state(), QAbstractSocket::ConnectedState); // kept alive
        QCOMPARE(cam->requestCount(), 3);
        QCOMPARE(cam->requests().at(1).body, QByteArray("{\"gain\":6}"));
    }

    void largeJsonIsStreamedWhole()
    {
        const qint64 size = 3 * 1024 * 1024 + 7;
        cam->addScript("GET", "video/iso", StandinCamera::Script::largeJson(size).once());
        const HttpResult r = send(*nam, "GET", cam->apiUrl("video/iso"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.contentType, QByteArray("application/json"));
        QCOMPARE(qint64(r.body.size()), size);
        // The wrapping {"padding":" takes 12 bytes and the closing "} takes 2, hence 14 less than
        // the size: 3145721 characters of padding.
        QCOMPARE(qint64(r.json().value("padding").toString().size()), size - 14);
    }

    void largeJsonKeepsTheConnection()
    {
        // A pipelined request behind a streamed answer is answered after it, on the same connection.
        cam->addScript("GET", "video/iso", StandinCamera::Script::largeJson(1024 * 1024).once());
        QTcpSocket s;
        s.connectToHost(cam->address(), 80);
        QVERIFY(s.waitForConnected(2000));
        s.write("GET /control/api/v1/video/iso HTTP/1.1\r\nHost: x\r\n\r\n"
                "GET /control/api/v1/video/gain HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray in;
        QVERIFY(QTest::qWaitFor(
            [&] {
                in += s.readAll();
                return in.endsWith("{\"gain\":0}");
            },
            5000));
        const int firstBody = in.indexOf("\r\n\r\n") + 4;
        QVERIFY(in.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(in.contains("Content-Length: 1048576\r\n"));
        QCOMPARE(in.mid(firstBody, 12), QByteArray("{\"padding\":\""));
        // Exactly 1048576 bytes after the body began, the next answer must start. One byte too
        // many or too few in the stream would shift this.
        QCOMPARE(in.mid(firstBody + 1024 * 1024, 9), QByteArray("HTTP/1.1 "));
        QCOMPARE(s.state(), QAbstractSocket::ConnectedState);
    }

    void manyConcurrentRequests()
    {
        QList<QNetworkReply*> replies;
        // Takes the first 60 endpoints, so expectedFullFetch() has to have at least that many. The
        // network manager opens a limited number of connections per host and queues the rest.
        for (int i = 0; i < 60; ++i)
            replies << nam->get(QNetworkRequest(QUrl(cam->apiUrl(expectedFullFetch().at(i)))));
        QVERIFY(cam->waitForRequests(60));
        for (QNetworkReply* r : replies) {
            QTRY_VERIFY(r->isFinished());
            QCOMPARE(r->error(), QNetworkReply::NoError);
            r->deleteLater();
        }
    }

    void presetStore()
    {
        // The literal is split because a hex escape takes all hex digits that follow, and a, b and
        // c are hex digits: \x03abc would be one escape. The length of 7 is given since the data
        // holds a zero byte, where a plain conversion would stop.
        const QByteArray blob("\x0a\x03"
                              "abc"
                              "\x00\xff",
                              7);
        cam->setCurrentSettings(blob);
        // Save the current settings under a name that needs encoding.
        QCOMPARE(send(*nam, "PUT", cam->apiUrl("presets/Look%201.cset"), {},
                      {{"Content-Type", "application/octet-stream"}})
                     .status,
                 200);
        // The %20 of the URL is decoded to a space for the store and for the logged endpoint.
        QCOMPARE(cam->presetNames(), QStringList{"Look 1.cset"});
        QCOMPARE(cam->lastRequest().endpoint, QStringLiteral("presets/Look 1.cset"));
        const HttpResult down = send(*nam, "GET", cam->apiUrl("presets/Look%201.cset"));
        QCOMPARE(down.body, blob);
        QCOMPARE(down.contentType, QByteArray("application/octet-stream"));

        // Upload another file and recall it.
        const QByteArray other("\x12\x01\x07", 3);
        QCOMPARE(send(*nam, "POST", cam->apiUrl("presets"), other,
                      {{"Content-Type", "application/octet-stream"},
                       {"Content-Disposition", "attachment; filename=\"Kevra-Settings-Set.cset\""}})
                     .status,
                 200);
        QCOMPARE(cam->preset("Kevra-Settings-Set.cset"), other);
        const QJsonArray listed = send(*nam, "GET", cam->apiUrl("presets")).json()["presets"].toArray();
        // Listed in the order they were stored, as sorting by name would put Kevra first.
        QCOMPARE(listed, (QJsonArray{"Look 1.cset", "Kevra-Settings-Set.cset"}));
        QCOMPARE(putJson(*nam, cam->apiUrl("presets/active"), {{"preset", "Kevra-Settings-Set.cset"}}).status, 200);
        QCOMPARE(cam->currentSettings(), other);
        QCOMPARE(send(*nam, "GET", cam->apiUrl("presets/active")).json()["preset"].toString(),
                 QStringLiteral("Kevra-Settings-Set.cset"));

        QCOMPARE(send(*nam, "DELETE", cam->apiUrl("presets/Kevra-Settings-Set.cset")).status, 200);
        QCOMPARE(send(*nam, "DELETE", cam->apiUrl("presets/Kevra-Settings-Set.cset")).status, 404);
        QCOMPARE(cam->presetNames(), QStringList{"Look 1.cset"});
    }

    void webSocketSubscribeAndPush()
    {
        WsPeer peer;
        QVERIFY(peer.open(cam->webSocketUrl()));
        QTRY_COMPARE(peer.ofType("event").size(), 1);
        QCOMPARE(peer.ofType("event").first()["data"].toObject()["action"].toString(),
                 QStringLiteral("websocketOpened"));
        QCOMPARE(cam->webSocketCount(), 1);
        QCOMPARE(cam->requestCount(), 0); // the upgrade is not an API request

        peer.subscribe({"/lens/iris"});
        QTRY_COMPARE(peer.ofType("response").size(), 1);
        const QJsonObject resp = peer.ofType("response").first()["data"].toObject();
        QCOMPARE(resp["success"].toBool(), true);
        QCOMPARE(resp["properties"].toArray(), QJsonArray{"/lens/iris"});
        // The response carries the current values, so a client need not fetch them after
        // subscribing.
        QCOMPARE(resp["values"].toObject()["/lens/iris"].toObject()["apertureStop"].toDouble(), 4.0);
        QCOMPARE(cam->subscriptions(), QStringList{"/lens/iris"});
        QCOMPARE(cam->webSocketMessages().size(), 1);

        // Three PUTs are sent and one push is expected. The two that must stay silent come first:
        // messages on one socket keep their order, so a wrong push would already be in the list
        // when the third one arrives, and first() would show it.
        putJson(*nam, cam->apiUrl("video/iso"), {{"iso", 800}});          // not subscribed
        putJson(*nam, cam->apiUrl("lens/iris"), {{"apertureStop", 4.0}}); // no change
        putJson(*nam, cam->apiUrl("lens/iris"), {{"apertureStop", 5.6}});
        QTRY_COMPARE(peer.changes().size(), 1);
        QCOMPARE(peer.changes().first()["property"].toString(), QStringLiteral("/lens/iris"));
        QCOMPARE(peer.changes().first()["value"].toObject()["apertureStop"].toDouble(), 5.6);

        // Actions push the property they change.
        peer.subscribe({"/transports/0"});
        QTRY_COMPARE(peer.ofType("response").size(), 2);
        send(*nam, "PUT", cam->apiUrl("transports/0/record"));
        QTRY_COMPARE(peer.changes().size(), 2);
        QCOMPARE(peer.changes().last()["value"].toObject()["recording"].toBool(), true);

        // pushEvent() sends without a subscription to /video/iso, and the value goes out as given,
        // here a plain number.
        cam->pushEvent("/video/iso", 3);
        QTRY_COMPARE(peer.changes().size(), 3);
        QCOMPARE(peer.changes().last()["value"].toInt(), 3);
    }

    void webSocketRefusals()
    {
        // The two refusals have different causes: /video/gain exists but is refused by this
        // setting, while /no/such is unknown. The client gets the same form for both, success
        // false and a message with a quoted part.
        cam->refuseSubscription("/video/gain");
        WsPeer peer;
        QVERIFY(peer.open(cam->webSocketUrl()));
        peer.subscribe({"/video/gain"});
        peer.subscribe({"/no/such"});
        QTRY_COMPARE(peer.ofType("response").size(), 2);
        for (const QJsonObject& r : peer.ofType("response")) {
            const QJsonObject data = r["data"].toObject();
            QCOMPARE(data["success"].toBool(), false);
            QVERIFY(data["errorMessage"].toString().contains('\''));
        }
        QVERIFY(peer.ofType("response")[0]["data"].toObject()["errorMessage"].toString().contains("'/video/gain'"));
        QVERIFY(cam->subscriptions().isEmpty());
    }

    void webSocketDropAndRefuse()
    {
        WsPeer peer;
        QVERIFY(peer.open(cam->webSocketUrl()));
        QSignalSpy closed(&peer.socket, &QWebSocket::disconnected);
        cam->closeWebSockets();
        QTRY_COMPARE(closed.size(), 1);
        QTRY_COMPARE(cam->webSocketCount(), 0);

        cam->setRefuseWebSockets(true);
        WsPeer refused;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        QSignalSpy errors(&refused.socket, &QWebSocket::errorOccurred);
#else
        // Before Qt 6.5 the name error stands for both a getter and a signal, so the overload has
        // to be picked by its argument.
        QSignalSpy errors(&refused.socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error));
#endif
        refused.socket.open(QUrl(cam->webSocketUrl()));
        QTRY_VERIFY(errors.size() >= 1);
        QVERIFY(refused.socket.state() != QAbstractSocket::ConnectedState);
        // Counts the connections accepted so far, and not those open now as webSocketCount() does:
        // the first peer is closed but still counted, and the refused one is not.
        QCOMPARE(cam->webSocketConnections(), 1);

        // HTTP still answers on the same port.
        QCOMPARE(send(*nam, "GET", cam->apiUrl("lens/zoom")).status, 200);
    }

    void silentAndBack()
    {
        QCOMPARE(send(*nam, "GET", cam->apiUrl("lens/zoom")).status, 200); // leaves a kept-alive connection
        WsPeer peer;
        QVERIFY(peer.open(cam->webSocketUrl()));
        QSignalSpy closed(&peer.socket, &QWebSocket::disconnected);
        cam->stopListening();
        QVERIFY(!cam->isListening());
        QTRY_COMPARE(closed.size(), 1);
        // The kept-alive connection has to be gone as well as the listener, or this GET would be
        // answered over it.
        QCOMPARE(send(*nam, "GET", cam->apiUrl("lens/zoom")).status, 0);
        QVERIFY(cam->listen());
        QCOMPARE(send(*nam, "GET", cam->apiUrl("lens/zoom")).status, 200);
    }

    void twoCamerasAtOnce()
    {
        StandinCamera second("127.0.0.3");
        second.setProductName("URSA Broadcast G2");
        QVERIFY2(second.listen(), qPrintable(second.errorString()));
        // This PUT and the GET below make two requests for the second camera and leave one for the
        // first, which shows that the logs are separate, as the iso values show for the state.
        putJson(*nam, second.apiUrl("video/iso"), {{"iso", 1600}});
        const HttpResult a = send(*nam, "GET", "http://127.0.0.2/control/api/v1/system/product");
        const HttpResult b = send(*nam, "GET", "http://127.0.0.3/control/api/v1/system/product");
        QCOMPARE(a.json()["productName"].toString(), QStringLiteral("Studio Camera 4K Pro"));
        QCOMPARE(b.json()["productName"].toString(), QStringLiteral("URSA Broadcast G2"));
        QCOMPARE(cam->stateObject("video/iso")["iso"].toInt(), 400);
        QCOMPARE(second.stateObject("video/iso")["iso"].toInt(), 1600);
        QCOMPARE(cam->requestCount(), 1);
        QCOMPARE(second.requestCount(), 2);
    }

    void onItsOwnThread()
    {
        cam.reset();
        StandinCameraThread threaded("127.0.0.4");
        QVERIFY(threaded.isListening());
        // The camera belongs to another thread, so it is touched through run() and not directly.
        threaded.run([](StandinCamera* c) { c->setProductName("Threaded"); });
        const HttpResult r = send(*nam, "GET", "http://127.0.0.4/control/api/v1/system/product");
        QCOMPARE(r.json()["productName"].toString(), QStringLiteral("Threaded"));
        int seen = 0;
        // seen is a local captured by reference and read right after, so run() must not return
        // before the function has finished.
        threaded.run([&seen](StandinCamera* c) { seen = c->requestCount(); });
        QCOMPARE(seen, 1);
    }
};

// Gives a QCoreApplication without a GUI, whose event handling the sockets and timers need.
QTEST_GUILESS_MAIN(TestStandinCamera)
#include "tst_standincamera.moc"
