#pragma once

// A stand-in for a Blackmagic network camera: the REST control API and the event
// WebSocket on one address and port, with a realistic default state, a preset store
// holding real bytes, a request log and scriptable misbehaviour.
//
// Typical use in a test (inside scripts/netns-exec, so 127.0.0.N:80 is free):
//
//     StandinCamera cam;                      // 127.0.0.2:80 unless told otherwise
//     QVERIFY(cam.listen());
//     cam.setState("lens/iris", QJsonObject{{"apertureStop", 2.8}});
//     cam.addScript("GET", "video/ndFilter", StandinCamera::Script::status(404));
//     cam.addScript("PUT", "*", StandinCamera::Script::passThrough().after(200).once());
//     ... drive the code under test ...
//     QTRY_COMPARE(cam.count("PUT", "lens/iris"), 1);
//     QCOMPARE(cam.lastRequest().json()["apertureStop"].toDouble(), 2.8);
//
// Endpoints are paths relative to "/control/api/v1/", percent-decoded, without a leading
// slash ("lens/iris", "presets/Look 1.cset"). WebSocket upgrades are not logged as
// requests; see webSocketConnections() and webSocketMessages().
//
// What it answers: GET gives the endpoint's JSON (404 when it has none; "camera/id" 404 when
// not a camera); PUT of a JSON object merges it into the endpoint's object (an array replaces
// an array), 404 for an endpoint it has none for, and the actions "transports/0/record",
// "transports/0/stop" and "lens/focus/doAutoFocus" change the transport and the focus as the
// camera's Shapes keep them (see setShapes()).
// Presets: PUT "presets/NAME" saves currentSettings() as NAME, GET "presets/NAME" gives the
// bytes, POST "presets" stores the body under the Content-Disposition file name, PUT
// "presets/active" {"preset": NAME} recalls it into currentSettings(), DELETE "presets/NAME"
// removes it (404 when missing). "presets" and "presets/active" follow the store.
// Every change made over HTTP (or by setState(..., true)) is pushed as "propertyValueChanged"
// to the sockets subscribed to "/" + endpoint; a subscribe to a path with no state is refused
// with an errorMessage quoting the path ('/x').
//
// Everything runs on the thread the object lives on, driven by its event loop. To give a
// benchmark a camera on a thread of its own, use StandinCameraThread below.

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

class StandinCamera : public QObject
{
    Q_OBJECT
public:
    // One HTTP request as it arrived.
    struct Request {
        QByteArray method;  // as sent, e.g. "GET"
        QString endpoint;   // decoded path relative to the API root; the whole decoded path when outside it
        QByteArray rawPath; // the request target exactly as sent, query included
        QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
        QByteArray body;

        QByteArray header(const QByteArray& name) const; // first match, case-insensitive; empty when absent
        QJsonObject json() const;                        // the body as a JSON object (empty when it is none)
        bool matches(const QByteArray& method, const QString& endpoint) const; // see count()
    };

    // A scripted answer for matching requests. Build one with a factory, refine it with
    // the chaining calls: Script::status(503).after(100).times(2).
    struct Script {
        enum class Action { Answer, Drop, Hang, Hold, Cut };

        Action action = Action::Answer;
        std::optional<int> httpStatus;          // unset: the camera's own answer decides
        std::optional<QByteArray> body;         // unset: empty body when httpStatus is set
        QByteArray contentType;                 // for a scripted body; "application/json" when empty
        std::optional<QByteArray> serverHeader; // overrides the camera's Server header (empty: none)
        int delayMs = 0;                        // single-shot timer before the answer (or drop)
        int remaining = -1;                     // uses left; -1 = always
        qint64 streamedJsonBytes = -1;          // >= 0: a streamed JSON object of this size

        // The camera answers as it would, but delayed / with another Server header.
        static Script passThrough();
        // Answer with this status (and an empty body unless one is given).
        static Script status(int code);
        // Answer 200 (or the chained status) with these bytes.
        static Script raw(const QByteArray& bytes, const QByteArray& type = "application/octet-stream");
        // Answer 200 (or the chained status) with this JSON (object or array).
        static Script json(const QJsonValue& value);
        // Close the connection without an answer. Note: QNetworkAccessManager quietly sends
        // a request again, once, when its connection closed before any answer byte; script
        // times(2) or always() when its user must see the failure.
        static Script drop();
        // Accept the request and never answer (the connection stays open).
        static Script hang();
        // Accept the request and answer it, as the camera would (or with the chained status),
        // only when the test calls releaseHeld(): a slow reply the test ends on cue.
        static Script hold();
        // Write these bytes as they are (the start of an answer, say a head that stops in a
        // header line) and close the connection.
        static Script cutOff(const QByteArray& bytes);
        // Answer 200 with a JSON object of exactly this many bytes ({"padding":"xx...x"}, at
        // least 14), written as the connection takes it: a reply of many MiB costs the camera
        // little memory. The connection is kept alive afterwards, as for any answer.
        static Script largeJson(qint64 bytes);

        Script& withStatus(int code)
        {
            httpStatus = code;
            return *this;
        }
        Script& withServer(const QByteArray& header)
        {
            serverHeader = header;
            return *this;
        }
        Script& after(int ms)
        {
            delayMs = ms;
            return *this;
        }
        Script& once()
        {
            remaining = 1;
            return *this;
        }
        Script& times(int n)
        {
            remaining = n;
            return *this;
        }
        Script& always()
        {
            remaining = -1;
            return *this;
        }
    };

    // How the camera answers for its transport and focus. Combined: "transports/0" holds
    // {"recording", "timecode" as text} and "lens/focus" {"focus"}; there is no
    // "transports/0/record" or "transports/0/timecode". Published, as the vendor's API documents
    // them: "transports/0" {"mode": "InputPreview" | "InputRecord" | "Output"},
    // "transports/0/record" {"recording"}, "transports/0/timecode" {"timecode", "clip"} (numbers
    // in binary-coded decimal, 0xHHMMSSFF) and "lens/focus" {"normalised"}.
    enum class Shapes { Combined, Published };

    // What a test or the stand-in program tunes; set it before driving the camera.
    struct Tuning {
        double autoFocusPosition = 0.5; // where "lens/focus/doAutoFocus" leaves "focus"
        bool logRequests = true;        // off: nothing is logged (long runs); requestReceived still fires
    };

    explicit StandinCamera(QObject* parent = nullptr);
    StandinCamera(const QString& address, quint16 port = 80, QObject* parent = nullptr);
    ~StandinCamera() override;

    // Listening. listen() with no arguments uses the address and port given before.
    bool listen();
    bool listen(const QHostAddress& address, quint16 port = 80);
    // The camera goes silent: stops listening and cuts every open connection and socket.
    void stopListening();
    bool isListening() const;
    QHostAddress address() const { return m_address; }
    QString ip() const { return m_address.toString(); }
    quint16 port() const;
    QString errorString() const { return m_error; }
    QString apiUrl(const QString& endpoint = QString()) const; // "http://IP[:port]/control/api/v1/<endpoint>"
    QString webSocketUrl() const;                              // "ws://IP[:port]/control/api/v1/event/websocket"

    Tuning tuning;

    // Identity.
    void setProductName(const QString& name);
    QString productName() const;
    void setSoftwareVersion(const QString& version);
    QString softwareVersion() const;
    void setIsCamera(bool camera) { m_isCamera = camera; } // false: "camera/id" answers 404
    bool isCamera() const { return m_isCamera; }
    void setServerHeader(const QByteArray& header) { m_serverHeader = header; } // empty: no Server header
    QByteArray serverHeader() const { return m_serverHeader; }

    // Endpoint state. setState() replaces the value (object or array); with notify, sockets
    // subscribed to "/" + endpoint get a "propertyValueChanged" when it changed.
    bool hasState(const QString& endpoint) const;
    QJsonValue state(const QString& endpoint) const;
    QJsonObject stateObject(const QString& endpoint) const; // empty unless the state is an object
    void setState(const QString& endpoint, const QJsonValue& value, bool notify = false);
    void removeState(const QString& endpoint); // GET/PUT then answer 404
    QStringList endpoints() const;
    void resetState(); // default state, no presets; identity, log, scripts kept

    // Combined at construction. Replaces the transport and focus endpoints with the shape's
    // defaults (stopped, 10:00:00:00, focus 0.5); resetState() keeps the shape.
    void setShapes(Shapes shapes);
    Shapes shapes() const { return m_shapes; }
    // Changes made at the camera itself, written as its shapes keep them and pushed to the
    // sockets subscribed to the endpoints they change. A timecode is "HH:MM:SS:FF".
    void setRecording(bool recording);
    void setTimecode(const QString& timecode);
    void setFocus(double focus);

    // Preset store. The current settings blob is what PUT "presets/NAME" saves and what a
    // recall replaces.
    QByteArray currentSettings() const { return m_currentSettings; }
    void setCurrentSettings(const QByteArray& bytes) { m_currentSettings = bytes; }
    QStringList presetNames() const; // in the order they were stored
    bool hasPreset(const QString& name) const { return m_presets.contains(name); }
    QByteArray preset(const QString& name) const { return m_presets.value(name); }
    void setPreset(const QString& name, const QByteArray& bytes);
    void removePreset(const QString& name);
    QString activePreset() const;
    void setActivePreset(const QString& name);

    // Request log.
    QList<Request> requests() const { return m_log; }
    QList<Request> requests(const QByteArray& method, const QString& endpoint) const;
    int requestCount() const { return int(m_log.size()); }
    // Requests whose method and endpoint match; "*" matches any method / endpoint, and an
    // endpoint ending in "*" matches by prefix ("presets/*").
    int count(const QByteArray& method, const QString& endpoint) const;
    Request lastRequest() const { return m_log.isEmpty() ? Request() : m_log.last(); }
    void clearLog();
    // Wait (running the event loop) until the log holds n requests / a matching one.
    bool waitForRequests(int n, int timeoutMs = 5000) const;
    bool waitForRequest(const QByteArray& method, const QString& endpoint, int timeoutMs = 5000) const;
    bool waitFor(const std::function<bool(const Request&)>& match, int timeoutMs = 5000) const;
    // The same for any condition, re-checked after every request and every hold (e.g. a state value).
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) const;

    // Scripts. The most specific match wins (method and endpoint exact, then an endpoint
    // prefix, then "*"), oldest first among equals; a script is dropped when used up.
    void addScript(const QByteArray& method, const QString& endpoint, const Script& script);
    void clearScripts();
    int scriptCount() const { return int(m_scripts.size()); }
    // Requests a hold() script is keeping unanswered; releaseHeld() answers them (or the oldest
    // `count` of them), oldest first; those whose connection closed meanwhile are dropped.
    int heldCount() const { return int(m_held.size()); }
    void releaseHeld(int count = -1);
    // Answers the oldest held request that matches (as count() matches) and whose client is still
    // there; false when there is none.
    bool releaseHeld(const QByteArray& method, const QString& endpoint);
    // Waits (running the event loop) until at least n requests are held.
    bool waitForHeld(int n = 1, int timeoutMs = 5000) const;

    // WebSockets.
    int httpConnectionCount() const { return int(m_connections.size()); } // open now
    int webSocketCount() const;                                           // open now
    int webSocketConnections() const { return m_wsAccepted; }             // accepted since construction/clearLog
    QStringList webSocketMessages() const { return m_wsLog; }             // text received, in order
    QStringList subscriptions() const;                                    // union over open sockets, sorted
    void closeWebSockets(int closeCode = 1001);
    void setRefuseWebSockets(bool refuse) { m_refuseWs = refuse; }      // upgrades answered 503
    void setSendWebsocketOpened(bool send) { m_sendOpened = send; }     // the greeting event
    void setAnswerSubscriptions(bool answer) { m_answerSubs = answer; } // false: requests go unanswered
    // Subscribe requests for this path are refused with this message (a "'%1'"-quoting one by default).
    void refuseSubscription(const QString& path, const QString& message = QString());
    // Sends "propertyValueChanged" for the path to every open socket, subscribed or not.
    void pushEvent(const QString& property, const QJsonValue& value);
    void sendWebSocketText(const QString& text); // any text to every open socket

Q_SIGNALS:
    void requestReceived(const StandinCamera::Request& request);
    void requestHeld(const StandinCamera::Request& request); // after requestReceived, by a hold() script
    void webSocketConnected();
    void webSocketDisconnected();
    void webSocketMessageReceived(const QString& text);

private:
    struct Connection;
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType;
    };
    struct ScriptEntry {
        QByteArray method;
        QString endpoint;
        Script script;
    };
    struct WsClient {
        QPointer<QWebSocket> socket;
        QSet<QString> subscriptions;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    bool checkUpgrade(QTcpSocket* socket);
    void processBuffer(Connection* conn);
    void handle(Connection* conn, const Request& request, bool keepAlive);
    void finish(Connection* conn, const Reply& reply, const QByteArray& server, bool keepAlive, bool headOnly);
    void startStream(Connection* conn, qint64 bytes, const QByteArray& server, bool keepAlive);
    void feedStream(Connection* conn);
    void endAnswer(Connection* conn, bool keepAlive);
    std::optional<Script> takeScript(const Request& request);
    Reply answer(const Request& request);
    Reply answerPresets(const Request& request);
    void notifySubscribers(const QString& endpoint);
    void onWsConnection();
    void onWsText(QWebSocket* socket, const QString& text);
    void sendJson(QWebSocket* socket, const QJsonObject& object);

    QHostAddress m_address;
    quint16 m_port = 80;
    QString m_error;
    QTcpServer* m_server = nullptr;
    QWebSocketServer* m_wsServer = nullptr;
    QHash<QTcpSocket*, Connection*> m_connections;
    QList<WsClient> m_ws;

    QByteArray m_serverHeader = "BlackmagicDesign";
    bool m_isCamera = true;
    Shapes m_shapes = Shapes::Combined;
    QHash<QString, QJsonValue> m_state;
    QByteArray m_currentSettings;
    QStringList m_presetOrder;
    QHash<QString, QByteArray> m_presets;

    QList<Request> m_log;
    QList<ScriptEntry> m_scripts;
    struct Held {
        QPointer<QObject> connection;
        Request request;
        std::function<void()> answer;
    };
    QList<Held> m_held;
    static bool isOpen(const Held& entry); // its connection is still there to answer on

    int m_wsAccepted = 0;
    QStringList m_wsLog;
    bool m_refuseWs = false;
    bool m_sendOpened = true;
    bool m_answerSubs = true;
    QHash<QString, QString> m_refusedSubs;
};

// A StandinCamera living on a QThread of its own, for benchmarks that must not share the
// test's event loop with the camera. Configure it through run(), which executes the call on
// the camera's thread and waits for it; never touch camera() directly from another thread.
class StandinCameraThread : public QObject
{
    Q_OBJECT
public:
    explicit StandinCameraThread(const QString& address = QStringLiteral("127.0.0.2"), quint16 port = 80,
                                 QObject* parent = nullptr);
    ~StandinCameraThread() override; // stops the camera and joins the thread

    bool isListening() const { return m_listening; }
    QString ip() const { return m_ip; }
    StandinCamera* camera() const { return m_camera; }
    // Runs fn(camera) on the camera's thread and returns when it has run.
    void run(const std::function<void(StandinCamera*)>& fn);

private:
    QThread m_thread;
    StandinCamera* m_camera = nullptr;
    QString m_ip;
    bool m_listening = false;
};
