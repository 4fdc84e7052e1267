#include "camera/cameraapi.h"
#include "camera/camerastatejson.h"
#include "camera/httptransferthread.h"
#include "tests/camera/fullfetch.h"
#include "tests/support/standincamera.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

using Failure = HttpTransferThread::Failure;

const QString kCam = QStringLiteral("127.0.0.2");
const QString kNobody = QStringLiteral("127.0.0.9"); // nothing listens there: refused at once

// status starts at -1, so an untouched record differs from a failure without an HTTP answer, which
// reports 0.
struct Outcome {
    bool called = false;
    bool ok = false;
    int status = -1;
    QByteArray body;
};

// The callback keeps a reference, so the record has to outlive the request or the client. The
// failure cause is dropped here; a test that needs it passes a lambda of its own.
CameraApi::Callback recordInto(Outcome& outcome)
{
    return [&outcome](bool ok, int status, const QByteArray& body, CameraApi::Failure) {
        outcome = {true, ok, status, body};
    };
}

// Every signal and callback of a client as one line each, in the order they came, with whether
// it ran on the thread that made the client.
struct Journal {
    // Signals and request callbacks write to this one list, which is what lets a test compare the
    // order across the different kinds of transfer.
    QStringList lines;
    int offThread = 0;

    void note(const QString& line)
    {
        lines << line;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offThread;
    }
    // A failed GET leaves two lines, because getFailed is followed by getFinished with an empty
    // reply: a 404 on video/gain gives "failed video/gain 404" and then "get video/gain empty".
    // The other kinds leave one line per transfer. The connections end with api but hold this
    // journal's address, so the journal has to stay in place while outcomes can arrive.
    void follow(CameraApi* api)
    {
        QObject::connect(api, &CameraApi::getFinished, api,
                         [this](const QString&, const QString& endpoint, const QJsonObject& reply) {
                             note(QStringLiteral("get %1 %2").arg(endpoint, reply.isEmpty() ? "empty" : "data"));
                         });
        QObject::connect(api, &CameraApi::getFailed, api, [this](const QString&, const QString& endpoint, int status) {
            note(QStringLiteral("failed %1 %2").arg(endpoint).arg(status));
        });
        QObject::connect(
            api, &CameraApi::putFinished, api,
            [this](const QString&, const QString& endpoint, bool ok, const QString&, const QByteArray& verb) {
                note(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(verb), endpoint, ok ? "ok" : "failed"));
            });
        QObject::connect(api, &CameraApi::pingResult, api, [this](const QString&, bool reachable, const QJsonObject&) {
            note(QStringLiteral("ping %1").arg(reachable ? "reachable" : "unreachable"));
        });
    }
    // A request's callback is not told its endpoint, so the caller supplies a name that identifies
    // the line.
    CameraApi::Callback callback(const QString& name)
    {
        return [this, name](bool ok, int status, const QByteArray&, CameraApi::Failure) {
            note(QStringLiteral("request %1 %2 %3").arg(name, ok ? "ok" : "failed").arg(status));
        };
    }
};

} // namespace

class TestCameraApi : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the client goes before the camera even where
    // cleanup has not reset them.
    std::unique_ptr<StandinCamera> m_cam;
    std::unique_ptr<CameraApi> m_api;

private Q_SLOTS:
    void init()
    {
        m_cam = std::make_unique<StandinCamera>(kCam);
        QVERIFY2(m_cam->listen(), qPrintable(m_cam->errorString()));
        m_api = std::make_unique<CameraApi>();
        // Short limits let a hanging reply fail well inside the 3000 ms that the failure tests
        // wait. They are set before the first request is made.
        m_api->timing.getTimeoutMs = 400;
        m_api->timing.writeTimeoutMs = 400;
    }

    // The client goes first, while the camera it talks to still exists. A test may already have
    // reset one of the two itself; resetting an empty pointer does nothing.
    void cleanup()
    {
        m_api.reset();
        m_cam.reset();
    }

    void getReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("object") << QByteArray(R"({"focus":0.25})") << QJsonObject{{"focus", 0.25}};
        // Listeners receive a JSON object in every case, so an array is wrapped: [1,2] arrives as
        // {"items":[1,2]}. A scalar such as 42 is valid JSON but has no such wrapping and arrives
        // as an empty object, just like text that does not parse.
        QTest::newRow("array becomes items") << QByteArray("[1,2]") << QJsonObject{{"items", QJsonArray{1, 2}}};
        QTest::newRow("not json") << QByteArray("hello") << QJsonObject();
        QTest::newRow("json scalar") << QByteArray("42") << QJsonObject();
        QTest::newRow("empty") << QByteArray() << QJsonObject();
    }

    void getReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QJsonObject, expected);
        // The body is labelled application/json in every row, also where it is not JSON, so the
        // content alone decides what arrives.
        m_cam->addScript("GET", QStringLiteral("lens/focus"), StandinCamera::Script::raw(body, "application/json"));
        QSignalSpy finished(m_api.get(), &CameraApi::getFinished);
        QSignalSpy failed(m_api.get(), &CameraApi::getFailed);
        m_api->get(kCam, QStringLiteral("lens/focus"));
        QVERIFY(finished.wait());
        // A reply that yields no object is still a finished GET: the listener gets an empty object
        // and getFailed stays silent.
        QCOMPARE(failed.count(), 0);
        QCOMPARE(finished.at(0).at(0).toString(), kCam);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("lens/focus"));
        QCOMPARE(finished.at(0).at(2).toJsonObject(), expected);

        const StandinCamera::Request request = m_cam->lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        // Endpoints are relative to a fixed prefix, so lens/focus goes out as
        // /control/api/v1/lens/focus.
        QCOMPARE(request.rawPath, QByteArray("/control/api/v1/lens/focus"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

    void failedGetIsAnnouncedThenFinished_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("script"); // 0 none, else an HTTP status; -1 hang, -2 drop
        QTest::addColumn<int>("status");
        QTest::newRow("404") << kCam << 404 << 404;
        QTest::newRow("501") << kCam << 501 << 501;
        // Status 0 covers the ways to end without an HTTP answer: a time-out, a dropped or refused
        // connection, and an address that is turned down because it is more than a host.
        QTest::newRow("no answer within the transfer time-out") << kCam << -1 << 0;
        QTest::newRow("connection dropped") << kCam << -2 << 0;
        QTest::newRow("refused") << kNobody << 0 << 0;
        QTest::newRow("address with a path") << QStringLiteral("127.0.0.2/evil") << 0 << 0;
    }

    void failedGetIsAnnouncedThenFinished()
    {
        QFETCH(QString, ip);
        QFETCH(int, script);
        QFETCH(int, status);
        if (script > 0)
            m_cam->addScript("GET", QStringLiteral("video/iso"), StandinCamera::Script::status(script));
        else if (script == -1)
            m_cam->addScript("GET", QStringLiteral("video/iso"), StandinCamera::Script::hang());
        else if (script == -2)
            m_cam->addScript("GET", QStringLiteral("video/iso"), StandinCamera::Script::drop().always());

        QStringList order;
        connect(m_api.get(), &CameraApi::getFailed, this, [&](const QString&, const QString& endpoint, int code) {
            order << QStringLiteral("failed %1 %2").arg(endpoint).arg(code);
        });
        connect(m_api.get(), &CameraApi::getFinished, this,
                [&](const QString&, const QString&, const QJsonObject& reply) {
                    order << QStringLiteral("finished %1").arg(reply.isEmpty() ? "empty" : "data");
                });
        m_api->get(ip, QStringLiteral("video/iso"));
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 3000);
        // The order matters to listeners: the cause comes first, and the empty getFinished then
        // closes the request, so code that waits only for getFinished is released after a failure
        // too.
        QCOMPARE(order, (QStringList{QStringLiteral("failed video/iso %1").arg(status), "finished empty"}));
        // Gives a surplus signal time to show up before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(order.size(), 2);
    }

    void writes_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("put") << "put" << QByteArray("PUT") << QByteArray(R"({"apertureStop":2.8})")
                             << QByteArray("application/json");
        // The space before the closing brace is deliberate test data: putRaw has to send the text
        // byte for byte, whereas put and post write the object in compact form, as in
        // {"apertureStop":2.8}.
        QTest::newRow("putRaw") << "putRaw" << QByteArray("PUT") << QByteArray(R"({"raw": true })")
                                << QByteArray("application/json");
        QTest::newRow("post") << "post" << QByteArray("POST") << QByteArray(R"({"apertureStop":2.8})")
                              << QByteArray("application/json");
        // putBinary takes no body and still declares a binary content type, while del sends
        // neither a body nor a content type.
        QTest::newRow("putBinary") << "putBinary" << QByteArray("PUT") << QByteArray()
                                   << QByteArray("application/octet-stream");
        QTest::newRow("del") << "del" << QByteArray("DELETE") << QByteArray() << QByteArray();
    }

    void writes()
    {
        QFETCH(QString, verb);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        const QString endpoint = QStringLiteral("lens/iris");
        // The script matches any method, so a wrong verb would still be answered and then show up
        // in the comparison with the request log.
        m_cam->addScript("*", endpoint, StandinCamera::Script::status(200));
        const QJsonObject object{{"apertureStop", 2.8}};
        QSignalSpy done(m_api.get(), &CameraApi::putFinished);
        if (verb == "put")
            m_api->put(kCam, endpoint, object);
        else if (verb == "putRaw")
            m_api->putRaw(kCam, endpoint, body);
        else if (verb == "post")
            m_api->post(kCam, endpoint, object);
        else if (verb == "putBinary")
            m_api->putBinary(kCam, endpoint);
        else
            m_api->del(kCam, endpoint);
        QVERIFY(done.wait());
        // On success the error text is empty, and the last argument names the HTTP method and not
        // the function called: putRaw and putBinary both report PUT.
        QCOMPARE(done.at(0), (QVariantList{kCam, endpoint, true, QString(), method}));
        const StandinCamera::Request request = m_cam->lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.body, body);
        QCOMPARE(request.header("Content-Type"), contentType);
    }

    void commandsOvertakeQueuedPolls()
    {
        // Six held GETs hold every connection to the camera; more GETs queue behind them.
        m_api->timing.getTimeoutMs = 5000;
        // Exactly six replies are held, one per connection. lens/focus is outside the pattern, so
        // the polls queued behind are answered at once when their turn comes.
        m_cam->addScript("GET", QStringLiteral("video/*"), StandinCamera::Script::hold().times(6));
        for (int i = 0; i < 6; ++i)
            m_api->get(kCam, QStringLiteral("video/iso"));
        QVERIFY(m_cam->waitForHeld(6));
        for (int i = 0; i < 10; ++i)
            m_api->get(kCam, QStringLiteral("lens/focus"));
        m_api->put(kCam, QStringLiteral("lens/iris"), QJsonObject{{"apertureStop", 2.8}});
        // The first connection to free up takes the write, not one of the ten queued polls.
        m_cam->releaseHeld(1);
        // Entries 0 to 5 in the log are the held GETs, so entry 6 is the first request sent after
        // a connection came free. It has to be the PUT, although ten GETs were asked for before
        // it.
        QVERIFY(m_cam->waitForRequests(7));
        QCOMPARE(m_cam->requests().at(6).method, QByteArray("PUT"));
        m_cam->releaseHeld();
        // 6 held GETs, 10 queued ones and the write make 17, so overtaking has not cost any poll
        // its turn.
        QVERIFY(m_cam->waitForRequests(17));
        QCOMPARE(m_cam->count("PUT", QStringLiteral("lens/iris")), 1);
    }

    void failedWritesCarryTheErrorText_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("script");
        QTest::addColumn<QString>("cause"); // how the text begins
        QTest::newRow("500") << kCam << 500 << "HTTP 500: ";
        QTest::newRow("405") << kCam << 405 << "HTTP 405: ";
        QTest::newRow("hang") << kCam << -1 << "timed out: ";
        QTest::newRow("refused") << kNobody << 0 << "connection refused: ";
        // A refused address has its own text and no network detail behind it, as no transfer took
        // place.
        QTest::newRow("option-like address") << QStringLiteral("-x") << 0 << "Invalid camera address";
    }

    // A write's text says its cause first, as a GET's failure does, then the network layer's detail.
    void failedWritesCarryTheErrorText()
    {
        QFETCH(QString, ip);
        QFETCH(int, script);
        QFETCH(QString, cause);
        if (script > 0)
            m_cam->addScript("PUT", QStringLiteral("lens/iris"), StandinCamera::Script::status(script));
        else if (script < 0)
            m_cam->addScript("PUT", QStringLiteral("lens/iris"), StandinCamera::Script::hang());
        QSignalSpy done(m_api.get(), &CameraApi::putFinished);
        m_api->put(ip, QStringLiteral("lens/iris"), QJsonObject{{"apertureStop", 4}});
        QVERIFY(done.wait(3000));
        QCOMPARE(done.at(0).at(0).toString(), ip);
        QCOMPARE(done.at(0).at(2).toBool(), false);
        const QString text = done.at(0).at(3).toString();
        // Only the beginning is compared, because the rest is wording of the network layer that
        // can differ between systems. The whole text is printed when the check fails.
        QVERIFY2(text.startsWith(cause), qPrintable(text));
    }

    void requestVerbs_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("sentBody");
        // sentBody is what has to reach the camera. Every row passes "payload" to request, but GET
        // and DELETE leave it out.
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
        QTest::newRow("POST") << QByteArray("POST") << QByteArray("payload");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("payload");
        // HTTP methods are case-sensitive, so "put" must go out as written and must not be turned
        // into PUT.
        QTest::newRow("lower-case put is a custom verb") << QByteArray("put") << QByteArray("payload");
        QTest::newRow("custom verb") << QByteArray("PATCH") << QByteArray("payload");
    }

    void requestVerbs()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, sentBody);
        // Any method gets the same answer, so the log below shows whether the verb was changed on
        // the way.
        m_cam->addScript("*", QStringLiteral("presets/x"), StandinCamera::Script::raw("answer").withStatus(200));
        Outcome outcome;
        m_api->request(kCam, method, QStringLiteral("presets/x"), QByteArray("payload"), QByteArray(), QString(),
                       recordInto(outcome));
        QTRY_VERIFY(outcome.called);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.status, 200);
        QCOMPARE(outcome.body, QByteArray("answer"));
        QCOMPARE(m_cam->lastRequest().method, method);
        QCOMPARE(m_cam->lastRequest().body, sentBody);
    }

    void requestUpload()
    {
        Outcome outcome;
        // The length is given for the binary body, so it does not depend on a terminating NUL. The
        // file name argument is what produces the Content-Disposition header checked below.
        m_api->request(kCam, "POST", QStringLiteral("presets"), QByteArray("\x08\x01", 2), "application/octet-stream",
                       QStringLiteral("Kevra-Settings-Set.cset"), recordInto(outcome));
        QTRY_VERIFY(outcome.called);
        QVERIFY(outcome.ok);
        const StandinCamera::Request request = m_cam->lastRequest();
        QCOMPARE(request.header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(request.header("Content-Disposition"), QByteArray("attachment; filename=\"Kevra-Settings-Set.cset\""));
        QCOMPARE(m_cam->preset(QStringLiteral("Kevra-Settings-Set.cset")), QByteArray("\x08\x01", 2));
    }

    void requestFileNameCannotBreakTheHeader()
    {
        Outcome outcome;
        // The name holds a quote, which would end the quoted value early, and a line break, which
        // would start a new header. All three characters are removed and the rest is kept, so
        // a"\r\nX-Evil: 1.cset becomes aX-Evil: 1.cset inside the one header.
        m_api->request(kCam, "POST", QStringLiteral("presets"), QByteArray("x"), "application/octet-stream",
                       QStringLiteral("a\"\r\nX-Evil: 1.cset"), recordInto(outcome));
        QTRY_VERIFY(outcome.called);
        QVERIFY(m_cam->lastRequest().header("X-Evil").isEmpty());
        QCOMPARE(m_cam->lastRequest().header("Content-Disposition"),
                 QByteArray("attachment; filename=\"aX-Evil: 1.cset\""));
    }

    void requestFailures_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // An HTTP error still hands its body to the callback, so a caller can read the camera's
        // explanation. Where no HTTP answer came, status is 0 and the body is empty.
        QTest::newRow("404 keeps the body") << kCam << 404 << 404 << QByteArray("not here");
        QTest::newRow("no answer") << kCam << -1 << 0 << QByteArray();
        QTest::newRow("refused") << kNobody << 0 << 0 << QByteArray();
        QTest::newRow("address with a query") << QStringLiteral("127.0.0.2?x=1") << 0 << 0 << QByteArray();
    }

    void requestFailures()
    {
        QFETCH(QString, ip);
        QFETCH(int, script);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        if (script > 0)
            m_cam->addScript("GET", QStringLiteral("presets/y"), StandinCamera::Script::raw(body).withStatus(script));
        else if (script < 0)
            m_cam->addScript("GET", QStringLiteral("presets/y"), StandinCamera::Script::hang());
        Outcome outcome;
        m_api->request(ip, "GET", QStringLiteral("presets/y"), QByteArray(), QByteArray(), QString(),
                       recordInto(outcome));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.called, 3000);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.body, body);
    }

    void aReplyCutInsideItsHeadersIsIncomplete_data()
    {
        QTest::addColumn<QString>("kind"); // "get", "put" or "request"
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("status");

        // Each cut-off answer ends before the blank line that closes the final reply's head. The
        // status has to be 0 in these rows even where "200 OK" was already received.
        const QByteArray inAHeader = "HTTP/1.1 200 OK\r\nContent-Type: appl";
        const QByteArray afterTheStatusLine = "HTTP/1.1 200 OK\r\n";
        // This head is complete, but a 100 is only an interim reply: the final one has to follow,
        // and here the connection closes first.
        const QByteArray afterAnInterimHead = "HTTP/1.1 100 Continue\r\n\r\n";
        const QByteArray inTheHeadAfterAnInterimOne = afterAnInterimHead + inAHeader;
        // The controls: the same head, ended, with a whole body and then the close.
        const QByteArray whole = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"iso\":800}";
        for (const char* kind : {"get", "put", "request"}) {
            QTest::addRow("%s, cut inside a header", kind) << kind << inAHeader << false << 0;
            QTest::addRow("%s, cut after the status line", kind) << kind << afterTheStatusLine << false << 0;
            QTest::addRow("%s, cut after a 100 Continue", kind) << kind << afterAnInterimHead << false << 0;
            QTest::addRow("%s, cut in the head after a 100 Continue", kind)
                << kind << inTheHeadAfterAnInterimOne << false << 0;
            QTest::addRow("%s, whole head and body, then closed", kind) << kind << whole << true << 200;
        }
    }

    // A head that never ended is no answer, whatever its status line said.
    void aReplyCutInsideItsHeadersIsIncomplete()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        QFETCH(int, status);
        const QString endpoint = QStringLiteral("video/iso");
        // Set for every request, so a second attempt would get the same cut-off answer; the count
        // further down then shows that there was none.
        m_cam->addScript("*", endpoint, StandinCamera::Script::cutOff(answer).always());

        QStringList order;
        // Shared by the GET signal and the request callback; a test row uses just one of the two.
        Failure failure = Failure::None;
        connect(m_api.get(), &CameraApi::getFailed, this, [&](const QString&, const QString&, int code, Failure why) {
            order << QStringLiteral("failed %1").arg(code);
            failure = why;
        });
        connect(m_api.get(), &CameraApi::getFinished, this,
                [&](const QString&, const QString&, const QJsonObject& reply) {
                    order << QStringLiteral("finished %1").arg(reply.isEmpty() ? "empty" : "data");
                });
        QString error;
        connect(m_api.get(), &CameraApi::putFinished, this,
                [&](const QString&, const QString&, bool success, const QString& text) {
                    order << QStringLiteral("put %1").arg(success ? "ok" : "failed");
                    error = text;
                });
        Outcome outcome;
        if (kind == "get") {
            m_api->get(kCam, endpoint);
        } else if (kind == "put") {
            m_api->put(kCam, endpoint, QJsonObject{{"iso", 800}});
        } else {
            m_api->request(kCam, "PUT", endpoint, QByteArray("{}"), "application/json", QString(),
                           [&](bool success, int code, const QByteArray& body, Failure why) {
                               outcome = {true, success, code, body};
                               failure = why;
                               order << QStringLiteral("request");
                           });
        }
        // A failed GET first adds "failed 0" and then "finished empty", so a last line that starts
        // with "failed" means that one more is due. "put failed" starts with "put" and ends the
        // wait at once.
        QTRY_VERIFY_WITH_TIMEOUT(!order.isEmpty() && !order.constLast().startsWith(QLatin1String("failed")), 3000);
        // An incomplete reply must not make the client send the request again: for a PUT the
        // camera may already have acted on the first one.
        QCOMPARE(m_cam->count("*", endpoint), 1);

        if (kind == "get") {
            const QStringList expected = ok ? QStringList{"finished data"}
                                            : QStringList{QStringLiteral("failed %1").arg(status), "finished empty"};
            QCOMPARE(order, expected);
        } else if (kind == "put") {
            QCOMPARE(order, QStringList{ok ? "put ok" : "put failed"});
            if (!ok)
                QVERIFY2(error.startsWith(QLatin1String("incomplete reply: ")), qPrintable(error));
        } else {
            QCOMPARE(outcome.ok, ok);
            QCOMPARE(outcome.status, status);
        }
        // The put listener above receives the cause as the start of its text, so the enum is
        // compared for the other two kinds.
        if (!ok && kind != "put")
            QCOMPARE(failure, Failure::Incomplete);
    }

    void ping_data()
    {
        QTest::addColumn<int>("productScript"); // 0: the camera's own answer, >0 a status, -1 hang
        QTest::addColumn<QString>("productName");
        QTest::addColumn<int>("idScript");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("isCamera");
        const QString studio = QStringLiteral("Studio Camera 4K Pro");
        // A ping asks for system/product first and for camera/id after it. The product reply
        // decides whether the address is reachable, and the id reply decides whether it is a
        // camera.
        QTest::newRow("camera") << 0 << studio << 0 << true << studio << true;
        // A 404 is an answer too, so the device counts as reachable, only without a model name.
        // The id request then settles that it is a camera.
        QTest::newRow("product 404, id 200") << 404 << studio << 0 << true << QString() << true;
        // A 404 for the id is a clear no and outweighs a product name that sounds like a camera.
        QTest::newRow("id 404 is no camera") << 0 << studio << 404 << true << studio << false;
        // A time-out or a 500 for the id settles nothing, so the product name decides: "ATEM Mini
        // Pro" is no camera, while "Studio Camera 4K Pro" in the next row is one.
        QTest::newRow("ATEM, id times out")
            << 0 << QStringLiteral("ATEM Mini Pro") << -1 << true << QStringLiteral("ATEM Mini Pro") << false;
        QTest::newRow("camera name, id times out") << 0 << studio << -1 << true << studio << true;
        QTest::newRow("HyperDeck, id 500")
            << 0 << QStringLiteral("HyperDeck Studio") << 500 << true << QStringLiteral("HyperDeck Studio") << false;
        // Unlike a 404, a 500 or a time-out on the product makes the address unreachable, and the
        // id is then not asked for at all.
        QTest::newRow("product 500") << 500 << studio << 0 << false << QString() << false;
        QTest::newRow("product times out") << -1 << studio << 0 << false << QString() << false;
    }

    void ping()
    {
        QFETCH(int, productScript);
        QFETCH(QString, productName);
        QFETCH(int, idScript);
        QFETCH(bool, reachable);
        QFETCH(QString, model);
        QFETCH(bool, isCamera);
        m_cam->setProductName(productName);
        m_cam->setSoftwareVersion(QStringLiteral("9.1"));
        if (productScript > 0)
            m_cam->addScript("GET", QStringLiteral("system/product"), StandinCamera::Script::status(productScript));
        else if (productScript < 0)
            m_cam->addScript("GET", QStringLiteral("system/product"), StandinCamera::Script::hang());
        if (idScript > 0)
            m_cam->addScript("GET", QStringLiteral("camera/id"), StandinCamera::Script::status(idScript));
        else if (idScript < 0)
            m_cam->addScript("GET", QStringLiteral("camera/id"), StandinCamera::Script::hang());

        QSignalSpy result(m_api.get(), &CameraApi::pingResult);
        QSignalSpy finished(m_api.get(), &CameraApi::getFinished);
        m_api->ping(kCam);
        QVERIFY(result.wait(3000));
        QCOMPARE(result.at(0).at(0).toString(), kCam);
        QCOMPARE(result.at(0).at(1).toBool(), reachable);
        const QJsonObject info = result.at(0).at(2).toJsonObject();
        if (!reachable) {
            QVERIFY(info.isEmpty());
        } else {
            QCOMPARE(info.value("model").toString(), model);
            // Model and firmware come from the same product reply, so when that was a 404 both are
            // empty.
            QCOMPARE(info.value("firmware").toString(), model.isEmpty() ? QString() : QStringLiteral("9.1"));
            QCOMPARE(info.value("isCamera").toBool(), isCamera);
            // toBool gives false for a missing key as well, so the key's presence is checked on
            // its own.
            QVERIFY(info.contains("isCamera"));
        }
        QCOMPARE(finished.count(), 0); // a ping reports only through pingResult
        QCOMPARE(m_cam->count("GET", QStringLiteral("camera/id")), reachable ? 1 : 0);
        // The ping's id request goes out without a Content-Type, whereas a plain get sends
        // application/json.
        if (reachable)
            QVERIFY(m_cam->requests("GET", QStringLiteral("camera/id")).first().header("Content-Type").isEmpty());
    }

    void productLooksLikeCamera_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("camera");
        QTest::newRow("studio camera") << "Blackmagic Studio Camera 6K Pro" << true;
        // With no name there is nothing that speaks against a camera, so the answer is yes.
        QTest::newRow("empty") << "" << true;
        // The excluded word may stand anywhere in the name and in any case, so "videohub" in the
        // middle is enough.
        QTest::newRow("videohub lower case") << "Smart videohub 12x12" << false;
        QTest::newRow("web presenter") << "Blackmagic Web Presenter HD" << false;
        QTest::newRow("cloud") << "Blackmagic Cloud Pod" << false;
        QTest::newRow("converter") << "Micro Converter BiDirectional" << false;
        QTest::newRow("streaming") << "Streaming Bridge" << false;
    }

    void productLooksLikeCamera()
    {
        QFETCH(QString, name);
        QFETCH(bool, camera);
        QCOMPARE(CameraApi::productLooksLikeCamera(name), camera);
    }

    void refusedAddressesSendNothing_data()
    {
        QTest::addColumn<QString>("ip");
        for (const char* bad :
             {"127.0.0.2/x", "127.0.0.2?a=b", "127.0.0.2#f", "user@127.0.0.2", "127.0.0.2 ", "127.0.0.2:8080",
              "-oProxyCommand", "", "999.1.1.1", "[::1]", "cam..local", "127.0.0.2\r\nHost: x",
              // Other spellings of the stand-in's 127.0.0.2 that the resolver reads as that address
              // (octal, hex, fewer parts, one number): the text names one host, the request would reach another.
              "127.0.0.002", "0177.0.0.2", "127.2", "127.0.2", "2130706434", "0x7f.0.0.2", "0x7f000002", "127.0.0.2 x",
              // Names other than a camera's one-label ".local" name.
              "studio-cam-1", "cam-0x7f", "4k.studio", "localhost"})
            QTest::newRow(bad) << QString::fromLatin1(bad);
    }

    void refusedAddressesSendNothing()
    {
        QFETCH(QString, ip);
        // The predicate and the sending functions are checked with the same text, so the two
        // cannot drift apart.
        QVERIFY(!CameraApi::isAcceptableHost(ip));
        QSignalSpy failed(m_api.get(), &CameraApi::getFailed);
        QSignalSpy finished(m_api.get(), &CameraApi::getFinished);
        QSignalSpy written(m_api.get(), &CameraApi::putFinished);
        QSignalSpy pinged(m_api.get(), &CameraApi::pingResult);
        Outcome outcome;
        // All four kinds of request get the bad address, because each reports its failure in a
        // different way.
        m_api->get(ip, QStringLiteral("lens/iris"));
        m_api->put(ip, QStringLiteral("lens/iris"), QJsonObject());
        m_api->ping(ip);
        m_api->request(ip, "GET", QStringLiteral("presets"), QByteArray(), QByteArray(), QString(),
                       recordInto(outcome));
        // The refusal is known at once but is delivered later through the event loop. A caller can
        // therefore finish its own bookkeeping before a listener runs.
        QCOMPARE(failed.count() + finished.count() + written.count() + pinged.count(), 0); // never synchronous
        QTRY_VERIFY(outcome.called);
        QTRY_COMPARE(pinged.count(), 1);
        QCOMPARE(failed.count(), 1);
        // The refused GET behaves like one that found no camera: getFailed with status 0, and one
        // getFinished after it.
        QCOMPARE(failed.at(0).at(2).toInt(), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(written.count(), 1);
        QCOMPARE(written.at(0).at(2).toBool(), false);
        QCOMPARE(pinged.at(0).at(1).toBool(), false);
        QCOMPARE(outcome.status, 0);
        QCOMPARE(m_cam->requestCount(), 0);
    }

    void acceptableHosts_data()
    {
        QTest::addColumn<QString>("ip");
        for (const char* good :
             {"127.0.0.2", "192.168.1.20", "10.0.0.0", "255.255.255.255", "cam1.local", "0xcam.local"})
            QTest::newRow(good) << QString::fromLatin1(good);
    }

    void acceptableHosts()
    {
        QFETCH(QString, ip);
        QVERIFY(CameraApi::isAcceptableHost(ip));
    }

    void pathSegmentsAreEncoded()
    {
        QCOMPARE(CameraApi::pathSegment(QStringLiteral("My Look #1?.cset")),
                 QStringLiteral("My%20Look%20%231%3F.cset"));
        // The slash is encoded, so ".." is no segment of its own and cannot climb out of the
        // folder the caller puts in front.
        QCOMPARE(CameraApi::pathSegment(QStringLiteral("../system")), QStringLiteral("..%2Fsystem"));
        // The stand-in decodes the name back: the file name arrives whole, as one segment.
        Outcome outcome;
        const QString name = QStringLiteral("A/B #2.cset");
        m_cam->setPreset(name, "bytes");
        m_api->request(kCam, "GET", QStringLiteral("presets/") + CameraApi::pathSegment(name), QByteArray(),
                       QByteArray(), QString(), recordInto(outcome));
        QTRY_VERIFY(outcome.called);
        QCOMPARE(outcome.body, QByteArray("bytes"));
        QCOMPARE(m_cam->lastRequest().endpoint, QStringLiteral("presets/A/B #2.cset"));
    }

    void requestTargets_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("plain") << "video/whiteBalanceTint" << QByteArray("/control/api/v1/video/whiteBalanceTint");
        // An escape that is already there stays as it is: %20 must not turn into %2520. A bare
        // space, as in the next row, is encoded.
        QTest::newRow("escapes kept as sent")
            << "presets/My%20Look%20%231%3F.cset" << QByteArray("/control/api/v1/presets/My%20Look%20%231%3F.cset");
        QTest::newRow("space encoded") << "media/a b" << QByteArray("/control/api/v1/media/a%20b");
        // The dot segment cancels the one before it: x/../lens/zoom loses "x/.." and leaves
        // lens/zoom. Dots within a name, as in a..b.cset, are left alone.
        QTest::newRow("dot segments resolved") << "x/../lens/zoom" << QByteArray("/control/api/v1/lens/zoom");
        QTest::newRow("leading dot segment") << "./video/iso" << QByteArray("/control/api/v1/video/iso");
        QTest::newRow("dots inside a name") << "presets/a..b.cset" << QByteArray("/control/api/v1/presets/a..b.cset");
        QTest::newRow("query") << "video/iso?x=1" << QByteArray("/control/api/v1/video/iso?x=1");
    }

    void requestTargets()
    {
        // One transfer at a time, so every one reuses the same handle, between two cameras: each
        // request reaches its own camera with its own target, whatever the one before it was.
        QFETCH(QString, endpoint);
        QFETCH(QByteArray, target);
        const QString otherIp = QStringLiteral("127.0.0.3");
        StandinCamera other(otherIp);
        QVERIFY2(other.listen(), qPrintable(other.errorString()));
        // Waits inside the function for two reasons: the callback writes to the local outcome, and
        // the next transfer may start only when this one has ended.
        const auto send = [this](const QString& ip, const QString& path) {
            Outcome outcome;
            m_api->request(ip, "GET", path, QByteArray(), QByteArray(), QString(), recordInto(outcome));
            return QTest::qWaitFor([&outcome] { return outcome.called; }, 5000);
        };
        QVERIFY(send(kCam, QStringLiteral("lens/iris")));
        QVERIFY(send(otherIp, endpoint));
        QVERIFY(send(kCam, QStringLiteral("lens/focus")));
        QVERIFY(send(otherIp, QStringLiteral("lens/iris")));
        const auto targets = [](const StandinCamera& camera) {
            QList<QByteArray> list;
            for (const StandinCamera::Request& request : camera.requests())
                list << request.rawPath;
            return list;
        };
        // The requests alternate between the cameras, so each log holds two of the four, in order.
        // A target or address left over from the previous transfer would show up in the wrong
        // list.
        QCOMPARE(targets(*m_cam), (QList<QByteArray>{"/control/api/v1/lens/iris", "/control/api/v1/lens/focus"}));
        QCOMPARE(targets(other), (QList<QByteArray>{target, "/control/api/v1/lens/iris"}));
    }
    void everyOutcomeArrivesOnTheGuiThread()
    {
        Journal journal;
        journal.follow(m_api.get());
        m_cam->addScript("GET", QStringLiteral("video/gain"), StandinCamera::Script::status(404));
        m_api->get(kCam, QStringLiteral("video/iso"));
        m_api->get(kCam, QStringLiteral("video/gain"));
        m_api->get(kNobody, QStringLiteral("video/iso"));
        m_api->put(kCam, QStringLiteral("video/iso"), QJsonObject{{"iso", 800}});
        m_api->del(kCam, QStringLiteral("presets/none.cset"));
        m_api->request(kCam, "GET", QStringLiteral("presets"), QByteArray(), QByteArray(), QString(),
                       journal.callback(QStringLiteral("presets")));
        m_api->ping(kCam);
        m_api->ping(kNobody);
        // The three GETs give 1 + 2 + 2 lines, since the 404 and the refused one leave a failure
        // and an empty finish. The two writes, the request and the two pings add 5, which makes
        // 10.
        QTRY_COMPARE(journal.lines.size(), 10);
        QCOMPARE(journal.offThread, 0);
        // The transfers run side by side, so their order is open and only the presence of each
        // line is checked.
        for (const char* expected :
             {"get video/iso data", "failed video/gain 404", "get video/gain empty", "failed video/iso 0",
              "get video/iso empty", "PUT video/iso ok", "DELETE presets/none.cset failed", "request presets ok 200",
              "ping reachable", "ping unreachable"})
            QVERIFY2(journal.lines.contains(QLatin1String(expected)), expected);
    }

    void outcomesComeInTheOrderTheRepliesEnded_data()
    {
        // Three transfers to one camera, in any mix of kinds, answered in this order.
        QTest::addColumn<QStringList>("answered"); // "METHOD endpoint"
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("last asked, first answered")
            << QStringList{"GET presets", "PUT video/iso", "GET lens/iris"}
            << QStringList{"request presets ok 200", "PUT video/iso ok", "get lens/iris data"};
        QTest::newRow("as asked") << QStringList{"GET lens/iris", "PUT video/iso", "GET presets"}
                                  << QStringList{"get lens/iris data", "PUT video/iso ok", "request presets ok 200"};
        QTest::newRow("middle first") << QStringList{"PUT video/iso", "GET lens/iris", "GET presets"}
                                      << QStringList{"PUT video/iso ok", "get lens/iris data",
                                                     "request presets ok 200"};
    }

    void outcomesComeInTheOrderTheRepliesEnded()
    {
        QFETCH(QStringList, answered);
        QFETCH(QStringList, expected);
        m_api->timing.getTimeoutMs = 5000;
        m_api->timing.writeTimeoutMs = 5000;
        // Catches all three requests, whatever their method and endpoint, so that none is answered
        // before the test says so.
        m_cam->addScript("*", QStringLiteral("*"), StandinCamera::Script::hold().times(3));
        Journal journal;
        journal.follow(m_api.get());
        m_api->get(kCam, QStringLiteral("lens/iris"));
        m_api->put(kCam, QStringLiteral("video/iso"), QJsonObject{{"iso", 800}});
        m_api->request(kCam, "GET", QStringLiteral("presets"), QByteArray(), QByteArray(), QString(),
                       journal.callback(QStringLiteral("presets")));
        QVERIFY(m_cam->waitForHeld(3));
        // Each reply ends only once the outcome of the one before has come.
        for (int i = 0; i < answered.size(); ++i) {
            const QStringList parts = answered.at(i).split(QLatin1Char(' '));
            // Names the held request to answer by method and endpoint, as the order in which the
            // three reached the camera is not fixed.
            QVERIFY(m_cam->releaseHeld(parts.at(0).toLatin1(), parts.at(1)));
            // Every reply here succeeds and so adds exactly one line. Waiting for it before the
            // next release makes the order of the replies certain.
            QTRY_COMPARE(journal.lines.size(), i + 1);
        }
        QCOMPARE(journal.lines, expected);
        QCOMPARE(journal.offThread, 0);
    }

    void writeQueuedBehindAFullPollBurstGoesFirst_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("whileBurstRuns"); // else asked in the same breath as the burst
        QTest::newRow("put") << "put" << QByteArray("PUT") << true;
        QTest::newRow("putRaw") << "putRaw" << QByteArray("PUT") << true;
        QTest::newRow("post") << "post" << QByteArray("POST") << true;
        QTest::newRow("del") << "del" << QByteArray("DELETE") << true;
        QTest::newRow("put with the burst") << "put" << QByteArray("PUT") << false;
        QTest::newRow("request DELETE") << "request" << QByteArray("DELETE") << true;
        QTest::newRow("request POST") << "request" << QByteArray("POST") << true;
    }

    void writeQueuedBehindAFullPollBurstGoesFirst()
    {
        QFETCH(QString, verb);
        QFETCH(QByteArray, method);
        QFETCH(bool, whileBurstRuns);
        // Every GET is held, so the burst holds all of the camera's connections while the rest
        // of it queues, until the camera answers one on cue.
        m_api->timing.getTimeoutMs = 10000;
        // The held GETs must not time out while the test is looking, as that would free
        // connections without a release.
        m_api->timing.writeTimeoutMs = 10000;
        m_cam->addScript("GET", QStringLiteral("*"), StandinCamera::Script::hold().always());
        // The list has to be longer than the number of connections, or nothing would be queued for
        // the write to overtake.
        const QStringList burst = expectedFullFetch();
        for (const QString& endpoint : burst)
            m_api->get(kCam, endpoint);
        const int connections = HttpTransferThread::MaxConnectionsPerHost;
        if (whileBurstRuns)
            QVERIFY(m_cam->waitForHeld(connections));
        // Only GETs are held, so the write is answered as soon as the camera sees it and does not
        // block a connection.
        const QString target = QStringLiteral("presets/Look.cset");
        if (verb == "put")
            m_api->put(kCam, target, QJsonObject{{"x", 1}});
        else if (verb == "putRaw")
            m_api->putRaw(kCam, target, "{}");
        else if (verb == "post")
            m_api->post(kCam, target, QJsonObject{{"x", 1}});
        else if (verb == "del")
            m_api->del(kCam, target);
        else
            m_api->request(kCam, method, target, QByteArray("x"), "application/octet-stream", QString(), {});
        // Every connection busy with a held GET; the write went along with the first of them
        // only when the network thread took it up before the whole first round of the burst.
        QVERIFY(m_cam->waitForHeld(connections));
        // Finds the write's place in the camera's log. All other requests are GETs, so the method
        // alone identifies it; -1 means that it has not arrived yet.
        const auto writeAt = [&] {
            const QList<StandinCamera::Request> log = m_cam->requests();
            for (int i = 0; i < log.size(); ++i)
                if (log.at(i).method == method)
                    return i;
            return -1;
        };
        // One connection is free again: the write is the next thing on it, ahead of the burst's
        // queued GETs.
        if (writeAt() < 0) {
            m_cam->releaseHeld(1);
            QVERIFY(m_cam->waitForRequest(method, target));
        }
        // The index equals the number of requests that arrived earlier. At most one full round of
        // held GETs may come before the write, so with six connections the highest allowed index
        // is 6.
        const int at = writeAt();
        QVERIFY2(at >= 0 && at <= connections, qPrintable(QString::number(at)));
        // Here the first round was complete before the write was asked for, so the index is exact:
        // every connection's GET first, then the write.
        if (whileBurstRuns)
            QCOMPARE(at, connections);
        // The scripts go before the release; otherwise the GETs still in the queue would be held
        // in their turn and the burst would not finish.
        m_cam->clearScripts();
        m_cam->releaseHeld();
        QVERIFY(m_cam->waitForRequests(burst.size() + 1, 20000));
        // One request per endpoint and the write: nothing was lost and nothing was sent twice.
        QCOMPARE(m_cam->requestCount(), burst.size() + 1);
        // The whole burst fits through the allowed number of connections, which means that they
        // are reused from one request to the next.
        QVERIFY(m_cam->httpConnectionCount() <= connections);
    }

    void repliesAreBounded_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ok");
        const qint64 bound = HttpTransferThread::MaxReplyBytes;
        QTest::newRow("a small reply") << qint64(100) << true;
        // The bound itself is still accepted; the limit starts with the byte after it.
        QTest::newRow("exactly the bound") << bound << true;
        QTest::newRow("one byte over") << bound + 1 << false;
        QTest::newRow("8 MiB") << qint64(8 * 1024 * 1024) << false;
    }

    void repliesAreBounded()
    {
        QFETCH(qint64, size);
        QFETCH(bool, ok);
        m_api->timing.getTimeoutMs = 5000;
        m_api->timing.writeTimeoutMs = 5000;
        m_cam->addScript("GET", QStringLiteral("lens/focus"), StandinCamera::Script::largeJson(size).once());
        m_cam->addScript("GET", QStringLiteral("presets/big.cset"), StandinCamera::Script::largeJson(size).once());
        m_cam->addScript("GET", QStringLiteral("system/product"), StandinCamera::Script::largeJson(size).once());
        QSignalSpy finished(m_api.get(), &CameraApi::getFinished);
        QSignalSpy failed(m_api.get(), &CameraApi::getFailed);
        QSignalSpy pinged(m_api.get(), &CameraApi::pingResult);
        Outcome outcome;
        m_api->get(kCam, QStringLiteral("lens/focus"));
        m_api->request(kCam, "GET", QStringLiteral("presets/big.cset"), QByteArray(), QByteArray(), QString(),
                       recordInto(outcome));
        m_api->ping(kCam);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1 && outcome.called && pinged.count() == 1, 10000);

        const QJsonObject reply = finished.at(0).at(2).toJsonObject();
        // The wrapping {"padding":""} takes 14 characters, so a reply of 100 bytes carries 86 of
        // padding. An oversized reply arrives as an empty object, which gives 0.
        QCOMPARE(qint64(reply.value("padding").toString().size()), ok ? size - 14 : 0);
        QCOMPARE(failed.count(), ok ? 0 : 1);
        if (!ok)
            QCOMPARE(failed.at(0).at(2).toInt(), 200); // an answer came; it was too long
        QCOMPARE(outcome.ok, ok);
        // Holds for failed replies too: what the callback gets from an overlong answer never
        // exceeds the bound.
        QVERIFY(qint64(outcome.body.size()) <= HttpTransferThread::MaxReplyBytes);
        // An overlong product reply makes the ping report the address as unreachable, although a
        // camera did answer.
        QCOMPARE(pinged.at(0).at(1).toBool(), ok);

        // The camera's next replies arrive as usual.
        m_api->get(kCam, QStringLiteral("lens/focus"));
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(2).toJsonObject(), (QJsonObject{{"focus", 0.5}}));
    }

    void destroyedWithTransfersInEveryStage()
    {
        // A camera on a thread of its own answers while this thread does not look, so outcomes
        // wait for a hand-over that never comes; others are in flight, queued or unanswered.
        m_cam.reset();
        StandinCameraThread camera(kCam);
        QVERIFY(camera.isListening());
        // Written on the camera's thread and read on this one, hence atomic.
        std::atomic<int> received{0};
        camera.run([&](StandinCamera* cam) {
            // Three kinds of transfer arise: video GETs are never answered, lens GETs are answered
            // after 50 ms, and the rest gets the normal reply.
            cam->addScript("GET", QStringLiteral("video/*"), StandinCamera::Script::hang());
            cam->addScript("GET", QStringLiteral("lens/*"), StandinCamera::Script::passThrough().after(50).always());
            QObject::connect(cam, &StandinCamera::requestReceived, cam,
                             [&received](const StandinCamera::Request&) { ++received; });
        });
        m_api->timing.getTimeoutMs = 5000;
        m_api->timing.writeTimeoutMs = 5000;
        Journal journal;
        journal.follow(m_api.get());
        bool called = false;
        const auto callback = [&called](bool, int, const QByteArray&, CameraApi::Failure) { called = true; };
        // Three hanging GETs take up connections for good, and twenty slow ones share what is
        // left, so some are still queued when the client is destroyed.
        for (int i = 0; i < 3; ++i)
            m_api->get(kCam, QStringLiteral("video/iso"));
        for (int i = 0; i < 20; ++i)
            m_api->get(kCam, QStringLiteral("lens/iris"));
        m_api->put(kCam, QStringLiteral("video/gain"), QJsonObject{{"gain", 6}});
        m_api->request(kCam, "GET", QStringLiteral("presets"), QByteArray(), QByteArray(), QString(), callback);
        m_api->ping(kCam);
        // Without running this thread's event loop: wait until the camera has seen the hanging
        // GETs and answered some others.
        QElapsedTimer waited;
        waited.start();
        // Eight requests are more than the camera's six connections can carry at once, so some
        // replies must have ended by then. Sleeping keeps this thread's event loop still, so their
        // outcomes stay undelivered.
        while (received.load() < 8 && waited.elapsed() < 10000)
            QThread::msleep(5);
        QVERIFY(received.load() >= 8);
        // Twice the 50 ms delay of the lens replies, so further answers reach the client while
        // nobody collects them.
        QThread::msleep(100);
        m_api.reset();

        // A second client to the same camera gets its answers: time passed, replies flowed.
        CameraApi other;
        QSignalSpy control(&other, &CameraApi::getFinished);
        other.get(kCam, QStringLiteral("lens/zoom"));
        QVERIFY(control.wait(5000));
        QCOMPARE(control.at(0).at(2).toJsonObject().isEmpty(), false);
        // The event loop runs here with the first client already gone; an outcome that was still
        // waiting would be delivered now.
        QTest::qWait(200);
        QVERIFY2(journal.lines.isEmpty(), qPrintable(journal.lines.join(", ")));
        QVERIFY(!called);
    }

    void offlineSendsNothing()
    {
        m_api->offline = true;
        QSignalSpy finished(m_api.get(), &CameraApi::getFinished);
        QSignalSpy failed(m_api.get(), &CameraApi::getFailed);
        QSignalSpy written(m_api.get(), &CameraApi::putFinished);
        QSignalSpy pinged(m_api.get(), &CameraApi::pingResult);
        Outcome outcome;
        m_api->get(kCam, QStringLiteral("lens/iris"));
        // Elsewhere a bad address is reported as a failure. Offline comes before that check, so
        // even this request stays silent.
        m_api->get(QStringLiteral("bad/address"), QStringLiteral("lens/iris"));
        m_api->put(kCam, QStringLiteral("lens/iris"), QJsonObject{{"apertureStop", 2}});
        m_api->putRaw(kCam, QStringLiteral("lens/iris"), "{}");
        m_api->post(kCam, QStringLiteral("lens/iris"), QJsonObject());
        m_api->putBinary(kCam, QStringLiteral("presets/a"));
        m_api->del(kCam, QStringLiteral("presets/a"));
        m_api->ping(kCam);
        m_api->request(kCam, "GET", QStringLiteral("presets"), QByteArray(), QByteArray(), QString(),
                       recordInto(outcome));
        // Back online, the same client's next request is the only one the camera sees, and its
        // outcome the only one that comes.
        m_api->offline = false;
        Outcome online;
        m_api->request(kCam, "GET", QStringLiteral("presets/active"), QByteArray(), QByteArray(), QString(),
                       recordInto(online));
        QTRY_VERIFY(online.called);
        // The online request has made the full trip and the event loop has run, so anything the
        // offline calls had left behind would have been counted.
        QCOMPARE(finished.count() + failed.count() + written.count() + pinged.count(), 0);
        // A request made offline never runs its callback, so a caller must not wait for it.
        QVERIFY(!outcome.called);
        QCOMPARE(m_cam->requestCount(), 1);
        QCOMPARE(m_cam->lastRequest().endpoint, QStringLiteral("presets/active"));
    }

    void nothingArrivesAfterTheClientIsGone()
    {
        // The pattern has no wildcard, so presets/active is not held and can serve the control
        // request below.
        m_cam->addScript("GET", QStringLiteral("presets"), StandinCamera::Script::hold().always());
        Outcome outcome;
        m_api->request(kCam, "GET", QStringLiteral("presets"), QByteArray(), QByteArray(), QString(),
                       recordInto(outcome));
        m_api->get(kCam, QStringLiteral("presets"));
        // Both requests have reached the camera, so the client is destroyed with transfers really
        // in progress and not merely queued.
        QVERIFY(m_cam->waitForHeld(2));
        m_api.reset();
        // The camera answers the two requests only now, when there is no client left to receive
        // them.
        m_cam->releaseHeld();
        // A second client's answer comes after the camera answered the first one's.
        CameraApi other;
        Outcome control;
        other.request(kCam, "GET", QStringLiteral("presets/active"), QByteArray(), QByteArray(), QString(),
                      recordInto(control));
        QTRY_VERIFY(control.called);
        QVERIFY(!outcome.called);
    }

    void buildUrl()
    {
        QCOMPARE(m_api->buildUrl(kCam, QStringLiteral("lens/iris")),
                 QStringLiteral("http://127.0.0.2/control/api/v1/lens/iris"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCameraApi)
#include "tst_cameraapi.moc"
