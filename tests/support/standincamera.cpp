/*
 * Plays a network camera for tests: an HTTP server with a REST API and a WebSocket event channel,
 * both reached through one TCP port. Bytes arrive in onReadyRead, where checkUpgrade sends a
 * connection to the WebSocket side or lets processBuffer cut it into requests for handle. That
 * logs the request, applies a matching script or asks answer, which reads and writes m_state;
 * finish or the streaming path sends the result. State changes made with notification reach
 * subscribed WebSocket clients through notifySubscribers. StandinCameraThread runs such a camera
 * on its own thread, and calls to it go through run.
 */
#include "tests/support/standincamera.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace {

const QByteArray kApiRoot = "/control/api/v1/";
// Serves twice: as the window checkUpgrade peeks into, and as the size above which processBuffer
// gives up on a head that has no end.
constexpr int kMaxHead = 64 * 1024;
constexpr qint64 kMaxBody = 64 * 1024 * 1024;
constexpr qint64 kStreamChunk = 64 * 1024;
constexpr qint64 kStreamBacklog = 256 * 1024; // written but not yet taken by the connection
// Head and tail wrap the streamed padding into one valid JSON object. They take 12 and 2 bytes, so
// the shortest streamed answer is 14 bytes.
const QByteArray kStreamHead = "{\"padding\":\"";
const QByteArray kStreamTail = "\"}";

QByteArray responseHead(int status, const QByteArray& server, const QByteArray& contentType, qint64 length,
                        bool keepAlive);

// A code outside this table still gives a well-formed status line: 418 goes out as "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Builds the head up to and including the blank line. An empty server or content type leaves that
// header out, while Content-Length is written even for 0, because a client on a kept-alive
// connection needs it to know where the answer ends.
QByteArray responseHead(int status, const QByteArray& server, const QByteArray& contentType, qint64 length,
                        bool keepAlive)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!server.isEmpty())
        out += "Server: " + server + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return out;
}

QJsonObject wheel(double v)
{
    return {{"red", v}, {"green", v}, {"blue", v}, {"luma", v}};
}

QJsonObject resolution(int w, int h)
{
    return {{"width", w}, {"height", h}};
}

QJsonObject supportedFormat(int w, int h, const QString& description)
{
    return {{"recordResolution", resolution(w, h)},
            {"sensorResolution", resolution(3840, 2160)},
            {"resolutionDescriptor", QJsonObject{{"description", description}}},
            {"codecs", QJsonArray{"ProRes:HQ", "ProRes:422", "ProRes:LT", "BRaw:Q0", "BRaw:5_1"}},
            {"frameRates", QJsonArray{"23.98", "24", "25", "29.97", "30", "50", "59.94", "60"}},
            {"minOffSpeedFrameRate", 5},
            {"maxOffSpeedFrameRate", 60}};
}

// "HH:MM:SS:FF" as the published API's binary-coded decimal number, 0xHHMMSSFF.
qint64 bcdTimecode(const QString& timecode)
{
    // The digits are read as hexadecimal, so each decimal pair fills one byte: "01:02:03:04"
    // becomes 0x01020304, which is 16909060. Text that does not parse gives 0.
    QString digits = timecode;
    digits.remove(QLatin1Char(':'));
    return digits.toLongLong(nullptr, 16);
}

// The transport and focus endpoints as a camera of these shapes has them at rest.
void putShapeDefaults(QHash<QString, QJsonValue>& s, StandinCamera::Shapes shapes)
{
    // Overwrites whatever these endpoints held. The two shapes differ in which paths exist as well
    // as in their fields, so changing to the combined one has to remove the separate record and
    // timecode endpoints; a GET for them then yields 404.
    if (shapes == StandinCamera::Shapes::Published) {
        s["transports/0"] = QJsonObject{{"mode", "InputPreview"}};
        s["transports/0/record"] = QJsonObject{{"recording", false}};
        s["transports/0/timecode"] = QJsonObject{{"timecode", bcdTimecode("10:00:00:00")}, {"clip", 0}};
        s["lens/focus"] = QJsonObject{{"normalised", 0.5}};
        return;
    }
    s["transports/0"] = QJsonObject{{"recording", false}, {"timecode", "10:00:00:00"}};
    s.remove("transports/0/record");
    s.remove("transports/0/timecode");
    s["lens/focus"] = QJsonObject{{"focus", 0.5}};
}

// Keys are endpoint paths below the API root, without a leading slash. The presence of a key is
// what makes an endpoint exist for GET, PUT and subscriptions, and the kind of value, object or
// array, decides which PUT bodies answer() accepts.
QHash<QString, QJsonValue> defaultState()
{
    QHash<QString, QJsonValue> s;
    s["system/product"] = QJsonObject{{"deviceName", "Studio Camera"},
                                      {"productName", "Studio Camera 4K Pro"},
                                      {"softwareVersion", "8.6.1"}};
    s["camera/id"] = QJsonObject{{"id", 1}};

    s["lens/iris"] = QJsonObject{{"apertureStop", 4.0},
                                 {"normalised", 0.4},
                                 {"apertureNumber", 40},
                                 {"continuousApertureAutoExposure", false}};
    s["lens/zoom"] = QJsonObject{{"focalLength", 24}, {"normalised", 0.0}};

    s["video/iso"] = QJsonObject{{"iso", 400}};
    s["video/gain"] = QJsonObject{{"gain", 0}};
    s["video/whiteBalance"] = QJsonObject{{"whiteBalance", 5600}};
    s["video/whiteBalanceTint"] = QJsonObject{{"whiteBalanceTint", 0}};
    s["video/shutter"] = QJsonObject{{"shutterAngle", 18000},
                                     {"shutterSpeed", 50},
                                     {"continuousShutterAutoExposure", false}};
    s["video/ndFilter"] = QJsonObject{{"stop", 0.0}};
    s["video/autoExposure"] = QJsonObject{{"mode", "Off"}, {"type", ""}};

    s["colorCorrection/lift"] = wheel(0.0);
    s["colorCorrection/gamma"] = wheel(0.0);
    s["colorCorrection/gain"] = wheel(1.0);
    s["colorCorrection/offset"] = wheel(0.0);
    s["colorCorrection/contrast"] = QJsonObject{{"pivot", 0.5}, {"adjust", 1.0}};
    s["colorCorrection/color"] = QJsonObject{{"hue", 0.0}, {"saturation", 1.0}};
    s["colorCorrection/lumaContribution"] = QJsonObject{{"lumaContribution", 1.0}};

    // A starting point for a new camera; resetState() lays the camera's current shapes over it
    // afterwards.
    putShapeDefaults(s, StandinCamera::Shapes::Combined);
    s["presets"] = QJsonObject{{"presets", QJsonArray()}};
    s["presets/active"] = QJsonObject{{"preset", ""}};

    const QJsonArray inputs{QJsonObject{{"input", "None"}, {"available", true}},
                            QJsonObject{{"input", "Camera - Left"}, {"available", true}},
                            QJsonObject{{"input", "Camera - Right"}, {"available", true}},
                            QJsonObject{{"input", "Camera - Mono"}, {"available", true}},
                            QJsonObject{{"input", "XLR1 - Mic"}, {"available", true}},
                            QJsonObject{{"input", "XLR1 - Line"}, {"available", true}},
                            QJsonObject{{"input", "XLR2 - Mic"}, {"available", true}},
                            QJsonObject{{"input", "XLR2 - Line"}, {"available", true}},
                            QJsonObject{{"input", "3.5mm Left - Line"}, {"available", false}}};
    // Both channels get the same endpoints and differ in the selected input: channel 0 starts on
    // the left camera microphone, channel 1 on the right one. The description endpoint repeats
    // that input, but is a separate entry that does not follow later changes.
    for (int ch = 0; ch < 2; ++ch) {
        const QString base = QStringLiteral("audio/channel/%1/").arg(ch);
        const QString input = ch == 0 ? QStringLiteral("Camera - Left") : QStringLiteral("Camera - Right");
        s[base + "level"] = QJsonObject{{"gain", 0.0}, {"normalised", 0.5}};
        s[base + "input"] = QJsonObject{{"input", input}};
        s[base + "phantomPower"] = QJsonObject{{"enabled", false}};
        s[base + "padding"] = QJsonObject{{"enabled", false}};
        s[base + "lowCutFilter"] = QJsonObject{{"enabled", false}};
        s[base + "supportedInputs"] = inputs;
        s[base + "input/description"] = QJsonObject{
            {"input", input},
            {"description",
             QJsonObject{{"gainRange", QJsonObject{{"Min", -12.0}, {"Max", 36.0}}},
                         {"capabilities",
                          QJsonObject{{"phantomPower", false}, {"padding", false}, {"lowCutFilter", true}}}}}};
    }

    s["system/codecFormat"] = QJsonObject{{"codec", "ProRes:HQ"}, {"container", "MOV"}};
    s["system/videoFormat"] =
        QJsonObject{{"name", "2160p25"}, {"frameRate", "25"}, {"width", 3840}, {"height", 2160}, {"interlaced", false}};
    s["system/format"] = QJsonObject{{"codec", "ProRes:HQ"},
                                     {"frameRate", "25"},
                                     {"offSpeedEnabled", false},
                                     {"offSpeedFrameRate", 25},
                                     {"minOffSpeedFrameRate", 5},
                                     {"maxOffSpeedFrameRate", 60},
                                     {"recordResolution", resolution(3840, 2160)},
                                     {"sensorResolution", resolution(3840, 2160)}};
    s["system/supportedFormats"] = QJsonObject{
        {"supportedFormats", QJsonArray{supportedFormat(3840, 2160, "Ultra HD"), supportedFormat(1920, 1080, "HD")}}};
    s["media/active"] = QJsonObject{{"workingsetIndex", 0}, {"deviceName", "SD1"}};

    s["camera/tallyStatus"] = QJsonObject{{"status", "None"}};
    s["camera/programFeedDisplay"] = QJsonObject{{"enabled", false}};
    s["camera/colorBars"] = QJsonObject{{"enabled", false}};
    s["camera/power"] = QJsonObject{{"source", "AC"}, {"milliVolt", 12000}};
    s["camera/timingReferenceLock"] = QJsonObject{{"locked", true}};

    // Three outputs times eight features give 24 endpoints, such as "monitoring/HDMI/zebra".
    for (const char* output : {"HDMI", "MainSDI", "FrontUSBC"})
        for (const char* feature :
             {"cleanFeed", "displayLUT", "falseColor", "focusAssist", "frameGuide", "safeArea", "zebra", "frameGrids"})
            s[QStringLiteral("monitoring/%1/%2").arg(QLatin1String(output), QLatin1String(feature))] = QJsonObject{
                {"enabled", false}};

    s["livestreams/0"] = QJsonObject{{"status", "Idle"}, {"bitrate", 0}, {"duration", 0}, {"cache", 0}};
    s["livestreams/0/activePlatform"] =
        QJsonObject{{"platform", "YouTube"}, {"server", "Primary"}, {"url", ""}, {"quality", "Streaming High"}};
    return s;
}

bool endpointMatches(const QString& pattern, const QString& endpoint)
{
    if (pattern == QLatin1String("*"))
        return true;
    if (pattern.endsWith(QLatin1Char('*')))
        return endpoint.startsWith(QStringView(pattern).chopped(1));
    return pattern == endpoint;
}

// How specific a script pattern is: exact endpoint beats prefix beats "*"; method breaks ties.
int specificity(const QByteArray& method, const QString& endpoint)
{
    // Doubling the endpoint rank keeps the method from outweighing it. An exact path scores 5 with
    // a method and 4 without, a prefix 3 or 2, a bare "*" 1 or 0. Two prefixes score alike
    // whatever their lengths.
    const int ep = endpoint == QLatin1String("*") ? 0 : endpoint.endsWith(QLatin1Char('*')) ? 1 : 2;
    return ep * 2 + (method == "*" ? 0 : 1);
}

// Takes the name out of a header value such as: attachment; filename="Look; one" which gives Look;
// one. A quoted name may hold semicolons, an unquoted one ends at the first. A missing parameter
// or an unclosed quote gives an empty string, which answerPresets() turns into a 400.
QString fileNameFromDisposition(const QByteArray& value)
{
    const QString text = QString::fromUtf8(value);
    const int at = text.indexOf(QLatin1String("filename="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString rest = text.mid(at + 9).trimmed();
    if (rest.startsWith(QLatin1Char('"'))) {
        const int end = rest.indexOf(QLatin1Char('"'), 1);
        return end < 0 ? QString() : rest.mid(1, end - 1);
    }
    const int semi = rest.indexOf(QLatin1Char(';'));
    return (semi < 0 ? rest : rest.left(semi)).trimmed();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Request and Script

QByteArray StandinCamera::Request::header(const QByteArray& name) const
{
    // Names compare without regard to case, and the first of several equal headers wins. A missing
    // header gives an empty array, the same as one sent with no value.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QJsonObject StandinCamera::Request::json() const
{
    // A body that is not JSON, or whose top level is an array, gives an empty object rather than
    // an error.
    return QJsonDocument::fromJson(body).object();
}

// The arguments are patterns and the request is the concrete side. Scripts, the log queries and
// releaseHeld() share this test, so a pattern means the same in all three.
bool StandinCamera::Request::matches(const QByteArray& m, const QString& e) const
{
    return (m == "*" || m == method) && endpointMatches(e, endpoint);
}

StandinCamera::Script StandinCamera::Script::passThrough()
{
    return Script();
}

// Leaves the body unset, so handle() sends the code with an empty body and no Content-Type.
StandinCamera::Script StandinCamera::Script::status(int code)
{
    Script s;
    s.httpStatus = code;
    return s;
}

// With an empty type, handle() labels the bytes as application/json. That lets a test send broken
// JSON under the type a client expects.
StandinCamera::Script StandinCamera::Script::raw(const QByteArray& bytes, const QByteArray& type)
{
    Script s;
    s.body = bytes;
    s.contentType = type;
    return s;
}

StandinCamera::Script StandinCamera::Script::json(const QJsonValue& value)
{
    Script s;
    // A value that is neither array nor object, such as a number, comes out as "{}", since
    // toObject() gives an empty object for it.
    s.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    s.contentType = "application/json";
    return s;
}

// The connection is aborted without a byte of answer.
StandinCamera::Script StandinCamera::Script::drop()
{
    Script s;
    s.action = Action::Drop;
    return s;
}

// The request stays unanswered while the connection stays open, so the client runs into its own
// timeout. Unlike a held request, it cannot be released later.
StandinCamera::Script StandinCamera::Script::hang()
{
    Script s;
    s.action = Action::Hang;
    return s;
}

// Parks the request until releaseHeld(). Unless the script brings its own answer, the reply is
// worked out at release and so shows the state of that moment.
StandinCamera::Script StandinCamera::Script::hold()
{
    Script s;
    s.action = Action::Hold;
    return s;
}

// The bytes go out exactly as given, with no head added. To cut an answer off in the middle of its
// body, they must contain the status line and headers too.
StandinCamera::Script StandinCamera::Script::cutOff(const QByteArray& bytes)
{
    Script s;
    s.action = Action::Cut;
    s.body = bytes;
    return s;
}

StandinCamera::Script StandinCamera::Script::largeJson(qint64 bytes)
{
    Script s;
    // Raised to at least the 14 bytes of the JSON wrapper, so that startStream() cannot arrive at
    // a negative amount of padding. largeJson(5) therefore sends 14 bytes.
    s.streamedJsonBytes = std::max(bytes, qint64(kStreamHead.size() + kStreamTail.size()));
    return s;
}

// ---------------------------------------------------------------------------------------
// Connections

// One HTTP connection. A child of its socket, so it lives exactly as long as the socket
// object and timers using it as context die with it.
struct StandinCamera::Connection : QObject {
    explicit Connection(QTcpSocket* s) : QObject(s), socket(s) {}
    QTcpSocket* socket;
    QByteArray buffer;
    // Stays false until a first head has been examined. Later requests on the connection skip the
    // check, so an upgrade is recognised at the start of a connection and not after a plain
    // request.
    bool checkedUpgrade = false;
    bool busy = false;     // a request is being answered; later ones wait (pipelining)
    // Tells endAnswer() that the loop in processBuffer() is still running and will take the next
    // request itself, which avoids recursion over pipelined requests.
    bool inHandle = false; // answering synchronously, inside processBuffer
    // Ends request processing for good on this connection: set for a Hang script and when the
    // answer closes the connection.
    bool hung = false;
    // Covers the time between the disconnect and the deferred deletion, when a delayed or held
    // answer can still reach this object.
    bool dead = false;
    bool continued = false; // "100 Continue" sent for the request in the buffer
    qint64 streamLeft = -1; // padding still to write for a streamed answer; -1 none runs
    bool streamKeepAlive = true;
};

StandinCamera::StandinCamera(QObject* parent) : StandinCamera(QStringLiteral("127.0.0.2"), 80, parent) {}

StandinCamera::StandinCamera(const QString& address, quint16 port, QObject* parent)
    : QObject(parent), m_address(address), m_port(port)
{
    // Constructing binds nothing; listen() has to follow and can fail.
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &StandinCamera::onNewConnection);
    // This server is not told to listen. It gets its sockets from checkUpgrade(), which is how
    // HTTP and WebSocket clients can share one port.
    m_wsServer = new QWebSocketServer(QStringLiteral("StandinCamera"), QWebSocketServer::NonSecureMode, this);
    connect(m_wsServer, &QWebSocketServer::newConnection, this, &StandinCamera::onWsConnection);
    m_state = defaultState();
}

StandinCamera::~StandinCamera()
{
    // Nothing may call back into a half-destroyed camera.
    for (QTcpSocket* s : m_connections.keys()) {
        s->disconnect(this);
        s->abort();
    }
    for (const WsClient& c : m_ws)
        if (c.socket) {
            c.socket->disconnect(this);
            c.socket->abort();
        }
}

// Moves the camera. If it is already listening, the clients are dropped first, even when address
// and port stay the same. The new values are kept when binding fails, so a later listen() tries
// them again.
bool StandinCamera::listen(const QHostAddress& address, quint16 port)
{
    if (m_server->isListening())
        stopListening();
    m_address = address;
    m_port = port;
    return listen();
}

// Succeeds without doing anything when already listening. On failure the reason is kept in
// m_error, which the next successful bind clears.
bool StandinCamera::listen()
{
    if (m_server->isListening())
        return true;
    if (!m_server->listen(m_address, m_port)) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    return true;
}

void StandinCamera::stopListening()
{
    m_server->close();
    // Works on a copy: abort() emits disconnected, and the handler for it removes the socket from
    // m_connections during this loop.
    const auto sockets = m_connections.keys();
    for (QTcpSocket* s : sockets)
        s->abort();
    // A copy for the same reason, as the disconnect handler takes the entry out of m_ws.
    const auto clients = m_ws;
    for (const WsClient& c : clients)
        if (c.socket)
            c.socket->abort();
}

bool StandinCamera::isListening() const
{
    return m_server->isListening();
}

quint16 StandinCamera::port() const
{
    // A camera created with port 0 gets a free port from the system, so the real number comes from
    // the server while it listens. Otherwise the configured one is returned.
    return m_server->isListening() ? m_server->serverPort() : m_port;
}

QString StandinCamera::apiUrl(const QString& endpoint) const
{
    // Port 80 is the default for http and is left out. The endpoint is inserted as it stands, so a
    // name with spaces or a percent sign has to be encoded by the caller.
    const QString host = port() == 80 ? ip() : QStringLiteral("%1:%2").arg(ip()).arg(port());
    return QStringLiteral("http://%1/control/api/v1/%2").arg(host, endpoint);
}

QString StandinCamera::webSocketUrl() const
{
    const QString host = port() == 80 ? ip() : QStringLiteral("%1:%2").arg(ip()).arg(port());
    return QStringLiteral("ws://%1/control/api/v1/event/websocket").arg(host);
}

void StandinCamera::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* conn = new Connection(socket);
        m_connections.insert(socket, conn);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Drives streamed answers: feedStream() stops once enough data is pending, and this signal
        // calls it again as the connection takes bytes.
        connect(socket, &QTcpSocket::bytesWritten, this, [conn, this] {
            if (conn->streamLeft >= 0 && !conn->dead)
                feedStream(conn);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, conn] {
            // Marked dead before the deferred delete, so code that still holds the pointer can see
            // that the socket must not be used.
            conn->dead = true;
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void StandinCamera::onReadyRead(QTcpSocket* socket)
{
    Connection* conn = m_connections.value(socket);
    if (!conn || conn->dead)
        return;
    // Nothing has been read from the socket when this returns. The bytes stay there, and the next
    // readyRead looks at the head again from its beginning.
    if (!conn->checkedUpgrade && !checkUpgrade(socket))
        return;
    conn->buffer += socket->readAll();
    processBuffer(conn);
}

// Looks at the first request head without consuming it: a WebSocket upgrade goes to the
// WebSocket server with the handshake still unread. False when the socket is no longer ours
// or the head is incomplete.
bool StandinCamera::checkUpgrade(QTcpSocket* socket)
{
    Connection* conn = m_connections.value(socket);
    const QByteArray head = socket->peek(kMaxHead);
    const int end = head.indexOf("\r\n\r\n");
    // A full window without a blank line is not waited for any longer. It passes as plain HTTP,
    // and processBuffer() answers 431 once the buffer exceeds the limit.
    if (end < 0 && head.size() < kMaxHead)
        return false;
    conn->checkedUpgrade = true;
    bool upgrade = false;
    for (const QByteArray& line : head.left(end).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("upgrade", Qt::CaseInsensitive) == 0
            && line.mid(colon + 1).trimmed().compare("websocket", Qt::CaseInsensitive) == 0)
            upgrade = true;
    }
    if (!upgrade)
        return true;

    // The camera gives the socket up before passing it on. Its handlers must go first, or they
    // would read the handshake or work on the deleted Connection. Every path from here returns
    // false, because onReadyRead() still holds a pointer to that object.
    m_connections.remove(socket);
    socket->disconnect(this);
    delete conn;
    // The handler that used to delete the socket was just disconnected, so the socket is tied to
    // its own cleanup.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Refusal comes before the path check: with m_refuseWs set, a wrong path gets 503 too, not
    // 404. The prefix test lets a query string follow the path.
    if (m_refuseWs || !head.startsWith("GET /control/api/v1/event/websocket")) {
        const int status = m_refuseWs ? 503 : 404;
        socket->readAll();
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return false;
    }
    // The handshake was peeked at and not read, so the WebSocket server finds the complete request
    // on the socket and answers it itself.
    m_wsServer->handleConnection(socket);
    return false;
}

// Takes complete requests off the front of the buffer, one at a time. The loop stops when a
// request is incomplete, when an answer is still outstanding, or when the connection is finished;
// onReadyRead() and endAnswer() start it again.
void StandinCamera::processBuffer(Connection* conn)
{
    while (!conn->dead && !conn->busy && !conn->hung) {
        QByteArray& buf = conn->buffer;
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buf.size() > kMaxHead) {
                // Error answers here close the connection, since it is unknown where the next
                // request would begin. With keepAlive false, endAnswer() sets hung and does not
                // come back into this function.
                Reply r{431, {}, {}};
                conn->busy = true;
                finish(conn, r, m_serverHeader, false, false);
            }
            return;
        }
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        Request req;
        // The request line must have exactly three parts. A path with an unencoded space gives
        // four and is refused with 400.
        bool bad = start.size() != 3 || !start[2].startsWith("HTTP/1.");
        qint64 length = 0;
        bool closeAsked = false;
        bool keepAliveAsked = false;
        bool expectContinue = false;
        for (int i = 1; i < lines.size() && !bad; ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0) {
                bad = true;
                break;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            req.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                // If the header appears twice, the later value counts. Text, a negative number or
                // a value too large for 64 bits makes the request bad.
                length = value.toLongLong(&ok);
                bad = !ok || length < 0;
            } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
                bad = true; // chunked bodies are not needed by any client here
            } else if (name.compare("connection", Qt::CaseInsensitive) == 0) {
                closeAsked = value.toLower().contains("close");
                keepAliveAsked = value.toLower().contains("keep-alive");
            } else if (name.compare("expect", Qt::CaseInsensitive) == 0) {
                expectContinue = value.compare("100-continue", Qt::CaseInsensitive) == 0;
            }
        }
        // A body announced as larger than 64 MiB is refused from the head alone, before any of it
        // is collected.
        if (bad || length > kMaxBody) {
            conn->busy = true;
            finish(conn, Reply{length > kMaxBody ? 413 : 400, {}, {}}, m_serverHeader, false, false);
            return;
        }
        // The 4 is the blank line that ends the head. With a head of 120 bytes and a length of 30,
        // total is 154; if 200 bytes are buffered, the last 46 belong to the next request.
        const qint64 total = end + 4 + length;
        if (buf.size() < total) {
            // A client that sent Expect may hold its body back until this interim answer arrives.
            // The flag keeps it from being sent again each time another part of the body comes in.
            if (expectContinue && !conn->continued) {
                conn->continued = true;
                conn->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        req.method = start[0];
        req.rawPath = start[1];
        req.body = buf.mid(end + 4, int(length));
        // Removed before the request is handled, so whatever is left in the buffer starts with the
        // next request.
        buf.remove(0, int(total));
        conn->continued = false;

        // The query is cut from the endpoint used for matching and lookup, but stays visible in
        // rawPath.
        QByteArray path = req.rawPath;
        const int q = path.indexOf('?');
        if (q >= 0)
            path.truncate(q);
        // "/control/api/v1/presets/My%20Look" becomes "presets/My Look". A path outside the API
        // root keeps its leading slash, so tests can still match it, while answer() gives 404 for
        // it.
        req.endpoint = path.startsWith(kApiRoot) ? QUrl::fromPercentEncoding(path.mid(kApiRoot.size()))
                                                 : QUrl::fromPercentEncoding(path);
        const bool http11 = start[2] == "HTTP/1.1";
        // HTTP/1.1 keeps the connection unless asked to close it; HTTP/1.0 closes it unless asked
        // for keep-alive.
        const bool keepAlive = http11 ? !closeAsked : keepAliveAsked;

        // Set before handle(), because the answer may be finished inside that call, which clears
        // busy again. If the answer is delayed or held, busy stays true and the loop ends here
        // until endAnswer() resumes it.
        conn->busy = true;
        conn->inHandle = true;
        handle(conn, req, keepAlive);
        conn->inHandle = false;
    }
}

void StandinCamera::handle(Connection* conn, const Request& request, bool keepAlive)
{
    // Logged before requestReceived is emitted, because waitUntil() reads the log when that signal
    // arrives.
    if (tuning.logRequests)
        m_log.append(request);
    // The script is picked before the signal goes out, so one added by a slot applies from the
    // next request on. It also counts as used here, even if the client leaves before the answer.
    std::optional<Script> script = takeScript(request);
    Q_EMIT requestReceived(request);
    // A slot may have closed the connection, for instance through stopListening().
    if (conn->dead)
        return;

    if (script && script->action == Script::Action::Hang) {
        conn->hung = true;
        return;
    }
    const bool headOnly = request.method == "HEAD";
    // Captures request and script by value, since a delayed or held answer runs after this
    // function has returned. The connection is a bare pointer; the timer context and the QPointer
    // in Held keep the closure from running once the object is gone.
    auto act = [this, conn, request, script, keepAlive, headOnly] {
        if (conn->dead)
            return;
        if (script && script->action == Script::Action::Drop) {
            conn->socket->abort();
            return;
        }
        if (script && script->action == Script::Action::Cut) {
            conn->socket->write(script->body.value_or(QByteArray()));
            conn->socket->disconnectFromHost(); // after what was written has gone out
            return;
        }
        // A server header in the script replaces the camera's own for this answer, including when
        // the camera composes the rest itself. An empty one leaves the header out.
        const QByteArray server = script && script->serverHeader ? *script->serverHeader : m_serverHeader;
        if (script && script->streamedJsonBytes >= 0) {
            startStream(conn, script->streamedJsonBytes, server, keepAlive);
            return;
        }
        Reply reply;
        // A body without a status means 200, and a status without a body sends an empty one. A
        // script with neither falls through to the normal answer, which allows a mere delay or
        // hold. In that case a PUT changes the state when the answer runs, not when it arrived.
        if (script && (script->httpStatus || script->body)) {
            reply.status = script->httpStatus.value_or(200);
            reply.body = script->body.value_or(QByteArray());
            if (script->body)
                reply.contentType = script->contentType.isEmpty() ? QByteArray("application/json")
                                                                  : script->contentType;
        } else {
            reply = answer(request);
        }
        finish(conn, reply, server, keepAlive, headOnly);
    };
    if (script && script->action == Script::Action::Hold) {
        // Stored before the signal, so waitForHeld() already counts the entry when it wakes.
        m_held.append({QPointer<QObject>(conn), request, act});
        Q_EMIT requestHeld(request);
    } else if (script && script->delayMs > 0) {
        // With the connection as context, the timer does not fire into a deleted object.
        QTimer::singleShot(script->delayMs, conn, act);
    } else {
        act();
    }
}

void StandinCamera::releaseHeld(int count)
{
    // A negative count releases everything; a larger one than there are entries is capped. With
    // three requests held, releaseHeld(2) answers the two oldest. Entries whose client has gone
    // count as well, though they get no answer.
    const int n = count < 0 ? int(m_held.size()) : std::min(count, int(m_held.size()));
    const auto released = m_held.mid(0, n);
    // Taken out of the list before any answer runs: finishing one can start the next pipelined
    // request, which may itself be held and append to m_held.
    m_held.remove(0, n);
    for (const Held& entry : released)
        if (isOpen(entry))
            entry.answer();
}

bool StandinCamera::releaseHeld(const QByteArray& method, const QString& endpoint)
{
    // Searches from the oldest entry and answers one matching request whose client is still
    // connected. Returns false if there is none.
    for (int i = 0; i < m_held.size(); ++i) {
        if (!m_held.at(i).request.matches(method, endpoint))
            continue;
        const Held entry = m_held.takeAt(i);
        if (!isOpen(entry)) {
            --i; // its client went away: dropped, and the search goes on
            continue;
        }
        entry.answer();
        return true;
    }
    return false;
}

bool StandinCamera::isOpen(const Held& entry)
{
    // The cast relies on handle() being the place that fills m_held, with Connection objects. The
    // pointer is null once the object is deleted, and dead covers the time before that.
    const auto* conn = static_cast<const Connection*>(entry.connection.data());
    return conn && !conn->dead;
}

bool StandinCamera::waitForHeld(int n, int timeoutMs) const
{
    // Counts entries that are still in the list, including those whose client has disconnected
    // since.
    return waitUntil([this, n] { return m_held.size() >= n; }, timeoutMs);
}

void StandinCamera::finish(Connection* conn, const Reply& reply, const QByteArray& server, bool keepAlive,
                           bool headOnly)
{
    // Content-Length states the body size for HEAD too, as a GET would report it, although the
    // body itself is then left out.
    QByteArray out = responseHead(reply.status, server, reply.contentType, reply.body.size(), keepAlive);
    if (!headOnly)
        out += reply.body;
    conn->socket->write(out);
    endAnswer(conn, keepAlive);
}

void StandinCamera::startStream(Connection* conn, qint64 bytes, const QByteArray& server, bool keepAlive)
{
    conn->socket->write(responseHead(200, server, "application/json", bytes, keepAlive) + kStreamHead);
    // The announced length covers the wrapper, so the padding is what remains: for 100 bytes, 100
    // - 12 - 2 = 86. A size below 14 would go negative, which largeJson() prevents.
    conn->streamLeft = bytes - kStreamHead.size() - kStreamTail.size();
    conn->streamKeepAlive = keepAlive;
    feedStream(conn);
}

void StandinCamera::feedStream(Connection* conn)
{
    static const QByteArray padding(int(kStreamChunk), 'x');
    // Adds chunks of 64 KiB while fewer than 256 KiB are pending, so the backlog stays below 320
    // KiB however long the answer is. The bytesWritten handler continues from there.
    while (conn->streamLeft > 0 && conn->socket->bytesToWrite() < kStreamBacklog) {
        const qint64 chunk = std::min(conn->streamLeft, kStreamChunk);
        conn->socket->write(padding.constData(), chunk);
        conn->streamLeft -= chunk;
    }
    // A positive value means more padding has to wait for the connection, and a negative one that
    // no stream is running.
    if (conn->streamLeft != 0)
        return;
    // Reset before the tail is written. Otherwise a later bytesWritten would find 0 and send the
    // tail a second time.
    conn->streamLeft = -1;
    conn->socket->write(kStreamTail);
    endAnswer(conn, conn->streamKeepAlive);
}

// Each complete answer ends here, streamed or not. It frees the connection for the next request or
// closes it after the pending bytes have gone out.
void StandinCamera::endAnswer(Connection* conn, bool keepAlive)
{
    conn->busy = false;
    if (!keepAlive) {
        conn->hung = true; // read nothing more from a connection being closed
        conn->socket->disconnectFromHost();
        return;
    }
    // An answer given later, from a timer, a release or a stream, has no loop around it. Requests
    // that arrived meanwhile are in the buffer and would otherwise wait for new bytes.
    if (!conn->inHandle)
        processBuffer(conn);
}

std::optional<StandinCamera::Script> StandinCamera::takeScript(const Request& request)
{
    int best = -1;
    int bestScore = -1;
    for (int i = 0; i < m_scripts.size(); ++i) {
        const ScriptEntry& e = m_scripts[i];
        if (!request.matches(e.method, e.endpoint))
            continue;
        const int score = specificity(e.method, e.endpoint);
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (best < 0)
        return std::nullopt;
    Script s = m_scripts[best].script;
    // A positive count goes down by one per use, and the entry disappears at zero. A negative
    // count is left alone, so that script stays until clearScripts().
    if (m_scripts[best].script.remaining > 0 && --m_scripts[best].script.remaining == 0)
        m_scripts.removeAt(best);
    return s;
}

void StandinCamera::addScript(const QByteArray& method, const QString& endpoint, const Script& script)
{
    // Without this check, a count of zero would not be counted down in takeScript() and the script
    // would apply without end.
    if (script.remaining == 0)
        return;
    m_scripts.append({method, endpoint, script});
}

void StandinCamera::clearScripts()
{
    m_scripts.clear();
}

// ---------------------------------------------------------------------------------------
// What the camera answers

StandinCamera::Reply StandinCamera::answer(const Request& request)
{
    auto json = [](const QJsonValue& v) {
        const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
        return Reply{200, doc.toJson(QJsonDocument::Compact), "application/json"};
    };
    const Reply ok{200, {}, {}};
    const Reply notFound{404, {}, {}};
    const Reply badRequest{400, {}, {}};

    // The order of the checks below matters: paths outside the API, then presets with their own
    // rules, then the hidden camera id, and after that the general lookup in m_state.
    if (!request.rawPath.startsWith(kApiRoot))
        return notFound;
    const QString& ep = request.endpoint;
    if (ep == QLatin1String("presets") || ep.startsWith(QLatin1String("presets/")))
        return answerPresets(request);
    // The entry stays in m_state and is merely hidden from HTTP, for GET and PUT alike.
    if (ep == QLatin1String("camera/id") && !m_isCamera)
        return notFound;

    const QByteArray& method = request.method;
    // HEAD gets the same reply as GET; finish() leaves the body out.
    if (method == "GET" || method == "HEAD")
        return m_state.contains(ep) ? json(m_state.value(ep)) : notFound;

    if (method == "PUT") {
        // These are commands and come before the state lookup, since "transports/0/stop" has no
        // entry and the combined shape has none for record either. The path alone decides: record
        // starts, stop ends.
        if (ep == QLatin1String("transports/0/record") || ep == QLatin1String("transports/0/stop")) {
            setRecording(ep.endsWith(QLatin1String("record")));
            return ok;
        }
        if (ep == QLatin1String("lens/focus/doAutoFocus")) {
            // Autofocus completes at once, at the position the test has set in tuning.
            setFocus(tuning.autoFocusPosition);
            return ok;
        }
        if (!m_state.contains(ep))
            return notFound;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &err);
        const QJsonValue current = m_state.value(ep);
        if (err.error != QJsonParseError::NoError)
            return badRequest;
        if (current.isObject() && doc.isObject()) {
            // The body is merged by top-level key. Sending {"normalised": 0.6} to "lens/iris"
            // changes that field and leaves apertureStop at 4.0; related values are not
            // recalculated. A nested object is replaced as a whole.
            QJsonObject merged = current.toObject();
            const QJsonObject body = doc.object();
            for (auto it = body.begin(); it != body.end(); ++it)
                merged[it.key()] = it.value();
            setState(ep, merged, true);
        } else if (current.isArray() && doc.isArray()) {
            setState(ep, doc.array(), true);
        } else {
            // Valid JSON of the wrong kind, such as an array for an endpoint that holds an object,
            // is refused and the state stays as it was.
            return badRequest;
        }
        return ok;
    }
    // Other methods get 405 on an endpoint that exists and 404 on one that does not.
    return m_state.contains(ep) ? Reply{405, {}, {}} : notFound;
}

StandinCamera::Reply StandinCamera::answerPresets(const Request& request)
{
    const QByteArray& method = request.method;
    const QString& ep = request.endpoint;
    const Reply ok{200, {}, {}};
    const Reply notFound{404, {}, {}};
    const Reply badRequest{400, {}, {}};
    const Reply notAllowed{405, {}, {}};
    auto json = [](const QJsonObject& o) {
        return Reply{200, QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json"};
    };

    // The list and "presets/active" are matched before the general case, so a preset called
    // "active" cannot be reached by its own path.
    if (ep == QLatin1String("presets")) {
        if (method == "GET" || method == "HEAD")
            return json(stateObject("presets"));
        if (method == "POST") {
            // An upload takes its name from the header and its content from the raw body.
            // Uploading under an existing name replaces that preset.
            const QString name = fileNameFromDisposition(request.header("Content-Disposition"));
            if (name.isEmpty())
                return badRequest;
            setPreset(name, request.body);
            return ok;
        }
        return notAllowed;
    }
    if (ep == QLatin1String("presets/active")) {
        if (method == "GET" || method == "HEAD")
            return json(stateObject("presets/active"));
        if (method != "PUT")
            return notAllowed;
        // A body that is not JSON, lacks the field or has a name that is not a string ends in the
        // 400 below; a proper name that is not stored gives 404.
        const QJsonValue name = QJsonDocument::fromJson(request.body).object().value("preset");
        if (!name.isString() || name.toString().isEmpty())
            return badRequest;
        if (!m_presets.contains(name.toString()))
            return notFound;
        // Activating copies the stored bytes into the current settings, which a later PUT to a
        // preset path saves. Other endpoints keep their values, as the bytes are not interpreted.
        m_currentSettings = m_presets.value(name.toString());
        setState("presets/active", QJsonObject{{"preset", name.toString()}}, true);
        return ok;
    }

    const QString name = ep.mid(8); // after "presets/"; already percent-decoded
    if (name.isEmpty())
        return badRequest;
    if (method == "GET" || method == "HEAD")
        return m_presets.contains(name) ? Reply{200, m_presets.value(name), "application/octet-stream"} : notFound;
    if (method == "PUT") {
        // Saving takes the camera's current settings, not the request body. After resetState()
        // they are empty until a preset is activated.
        setPreset(name, m_currentSettings);
        return ok;
    }
    if (method == "DELETE") {
        if (!m_presets.contains(name))
            return notFound;
        removePreset(name);
        return ok;
    }
    return notAllowed;
}

// ---------------------------------------------------------------------------------------
// State

void StandinCamera::setProductName(const QString& name)
{
    QJsonObject p = stateObject("system/product");
    p["productName"] = name;
    // Written straight into the map, so subscribers get no event. The other product fields are
    // kept.
    m_state["system/product"] = p;
}

QString StandinCamera::productName() const
{
    return stateObject("system/product").value("productName").toString();
}

void StandinCamera::setSoftwareVersion(const QString& version)
{
    QJsonObject p = stateObject("system/product");
    p["softwareVersion"] = version;
    m_state["system/product"] = p;
}

QString StandinCamera::softwareVersion() const
{
    return stateObject("system/product").value("softwareVersion").toString();
}

bool StandinCamera::hasState(const QString& endpoint) const
{
    return m_state.contains(endpoint);
}

QJsonValue StandinCamera::state(const QString& endpoint) const
{
    // Undefined tells a missing endpoint from one that holds a JSON null.
    return m_state.value(endpoint, QJsonValue(QJsonValue::Undefined));
}

QJsonObject StandinCamera::stateObject(const QString& endpoint) const
{
    // Gives an empty object for a missing endpoint or one that is not an object, so callers can
    // add fields without checking.
    return m_state.value(endpoint).toObject();
}

void StandinCamera::setState(const QString& endpoint, const QJsonValue& value, bool notify)
{
    auto it = m_state.find(endpoint);
    // Compared before the value is overwritten. A new endpoint counts as a change; writing an
    // equal value does not and sends no event.
    const bool same = it != m_state.end() && *it == value;
    // Stored before notifying, because notifySubscribers() reads the value back from m_state.
    m_state[endpoint] = value;
    if (notify && !same)
        notifySubscribers(endpoint);
}

void StandinCamera::removeState(const QString& endpoint)
{
    // Later requests get 404. Subscriptions to the path remain, and no event is sent.
    m_state.remove(endpoint);
}

QStringList StandinCamera::endpoints() const
{
    QStringList list = m_state.keys();
    // m_state is a hash without a stable order, so sorting makes the result repeatable.
    list.sort();
    return list;
}

void StandinCamera::resetState()
{
    // The product entry survives a reset, and so do the chosen shapes. Scripts, logs and
    // subscriptions are not touched, and clients get no events, as the map is replaced directly.
    const QJsonObject product = stateObject("system/product");
    m_state = defaultState();
    putShapeDefaults(m_state, m_shapes);
    m_state["system/product"] = product;
    m_presetOrder.clear();
    m_presets.clear();
    m_currentSettings.clear();
}

void StandinCamera::setShapes(Shapes shapes)
{
    m_shapes = shapes;
    // Puts transport and focus back to their resting values, so a running recording or a set focus
    // is lost. Call this before setting those; the remaining endpoints keep their values.
    putShapeDefaults(m_state, shapes);
}

void StandinCamera::setRecording(bool recording)
{
    if (m_shapes == Shapes::Published) {
        // In these shapes the mode and the flag are two endpoints, changed one after the other. A
        // client subscribed to both gets two events, the mode first.
        setState("transports/0", QJsonObject{{"mode", recording ? "InputRecord" : "InputPreview"}}, true);
        setState("transports/0/record", QJsonObject{{"recording", recording}}, true);
        return;
    }
    // Here flag and timecode share one object, so it is read first to keep the timecode.
    QJsonObject transport = stateObject("transports/0");
    transport["recording"] = recording;
    setState("transports/0", transport, true);
}

void StandinCamera::setTimecode(const QString& timecode)
{
    if (m_shapes == Shapes::Published) {
        // Starts from the stored object to keep its clip field. "10:00:00:00" is stored as the
        // number 268435456 here, and as the text itself in the combined shapes.
        QJsonObject value = stateObject("transports/0/timecode");
        value["timecode"] = bcdTimecode(timecode);
        setState("transports/0/timecode", value, true);
        return;
    }
    QJsonObject transport = stateObject("transports/0");
    transport["timecode"] = timecode;
    setState("transports/0", transport, true);
}

void StandinCamera::setFocus(double focus)
{
    QJsonObject value = stateObject("lens/focus");
    // The field name depends on the shapes, and the value is stored as given, without a range
    // check.
    value[m_shapes == Shapes::Published ? QStringLiteral("normalised") : QStringLiteral("focus")] = focus;
    setState("lens/focus", value, true);
}

QStringList StandinCamera::presetNames() const
{
    return m_presetOrder;
}

void StandinCamera::setPreset(const QString& name, const QByteArray& bytes)
{
    // Names keep the order in which they were first stored, because m_presets alone does not
    // record it. Replacing a preset leaves the name list equal, so setState() sends no event for
    // it.
    if (!m_presets.contains(name))
        m_presetOrder.append(name);
    m_presets.insert(name, bytes);
    setState("presets", QJsonObject{{"presets", QJsonArray::fromStringList(m_presetOrder)}}, true);
}

void StandinCamera::removePreset(const QString& name)
{
    // An unknown name changes nothing. Removing the active preset leaves "presets/active" and the
    // current settings as they are.
    if (!m_presets.remove(name))
        return;
    m_presetOrder.removeAll(name);
    setState("presets", QJsonObject{{"presets", QJsonArray::fromStringList(m_presetOrder)}}, true);
}

QString StandinCamera::activePreset() const
{
    return stateObject("presets/active").value("preset").toString();
}

void StandinCamera::setActivePreset(const QString& name)
{
    // Sets the name alone: unlike a PUT to this endpoint, it does not load the preset's bytes into
    // the current settings or check that the preset exists.
    setState("presets/active", QJsonObject{{"preset", name}});
}

// ---------------------------------------------------------------------------------------
// Log

QList<StandinCamera::Request> StandinCamera::requests(const QByteArray& method, const QString& endpoint) const
{
    // Returns copies in order of arrival. They stay valid after clearLog(), and both arguments may
    // be patterns.
    QList<Request> out;
    for (const Request& r : m_log)
        if (r.matches(method, endpoint))
            out.append(r);
    return out;
}

int StandinCamera::count(const QByteArray& method, const QString& endpoint) const
{
    int n = 0;
    for (const Request& r : m_log)
        n += r.matches(method, endpoint) ? 1 : 0;
    return n;
}

void StandinCamera::clearLog()
{
    // Forgets what has been recorded. Open WebSocket clients stay connected and still appear in
    // webSocketCount(), though the number of accepted ones starts again at 0.
    m_log.clear();
    m_wsLog.clear();
    m_wsAccepted = 0;
}

bool StandinCamera::waitForRequests(int n, int timeoutMs) const
{
    // Counts the whole log since the last clearLog(), so requests that came in before the call
    // count too.
    return waitUntil([this, n] { return m_log.size() >= n; }, timeoutMs);
}

bool StandinCamera::waitForRequest(const QByteArray& method, const QString& endpoint, int timeoutMs) const
{
    return waitUntil([&] { return count(method, endpoint) > 0; }, timeoutMs);
}

bool StandinCamera::waitFor(const std::function<bool(const Request&)>& match, int timeoutMs) const
{
    return waitUntil([&] { return std::any_of(m_log.cbegin(), m_log.cend(), match); }, timeoutMs);
}

// Wakes on every request instead of polling, so waiting costs no more than the traffic.
bool StandinCamera::waitUntil(const std::function<bool()>& done, int timeoutMs) const
{
    if (done())
        return true;
    // The nested event loop lets the camera answer its sockets while the caller waits, when both
    // are on the same thread.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    connect(this, &StandinCamera::requestReceived, &loop, check);
    // A held request joins m_held after requestReceived was emitted, so waitForHeld() needs this
    // second signal to wake.
    connect(this, &StandinCamera::requestHeld, &loop, check);
    timer.start(timeoutMs);
    loop.exec();
    // Asked once more because the loop also ends on timeout; a condition met at the last moment
    // still counts as success.
    return done();
}

// ---------------------------------------------------------------------------------------
// WebSockets

void StandinCamera::onWsConnection()
{
    while (QWebSocket* ws = m_wsServer->nextPendingConnection()) {
        // The sockets handed out belong to the WebSocket server at first; from here the camera
        // owns them.
        ws->setParent(this);
        m_ws.append(WsClient{ws, {}});
        // Goes up with each accepted client and does not fall on a disconnect, so a test can tell
        // a reconnect from a lasting connection.
        ++m_wsAccepted;
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& t) { onWsText(ws, t); });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            for (int i = 0; i < m_ws.size(); ++i)
                if (m_ws[i].socket == ws) {
                    // Removed before webSocketDisconnected is emitted, so a slot sees the new
                    // count. The socket itself is deleted later, since it is the one emitting this
                    // signal.
                    m_ws.removeAt(i);
                    break;
                }
            ws->deleteLater();
            Q_EMIT webSocketDisconnected();
        });
        // Sent before webSocketConnected is emitted, so the greeting precedes anything a slot
        // sends.
        if (m_sendOpened)
            sendJson(ws, {{"type", "event"}, {"data", QJsonObject{{"action", "websocketOpened"}}}});
        Q_EMIT webSocketConnected();
    }
}

void StandinCamera::sendJson(QWebSocket* socket, const QJsonObject& object)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void StandinCamera::onWsText(QWebSocket* socket, const QString& text)
{
    m_wsLog.append(text);
    Q_EMIT webSocketMessageReceived(text);
    // Looked up after the signal, because a slot may have closed the socket and thereby changed
    // m_ws; a pointer taken earlier could be stale.
    WsClient* client = nullptr;
    for (WsClient& c : m_ws)
        if (c.socket == socket)
            client = &c;
    const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
    // Invalid JSON gives an empty object and ends here as well. Such messages are in the log but
    // get no response.
    if (!client || msg.value("type").toString() != QLatin1String("request") || !m_answerSubs)
        return;
    const QJsonObject data = msg.value("data").toObject();
    const QString action = data.value("action").toString();
    QStringList paths;
    for (const QJsonValue& v : data.value("properties").toArray())
        if (v.isString())
            paths.append(v.toString());

    QJsonObject reply{{"action", action}};
    if (action == QLatin1String("subscribe")) {
        QJsonArray accepted;
        QJsonObject values;
        QString error;
        // Paths are judged one by one, and the good ones are subscribed even if others fail. For
        // "/lens/iris" and "/nope", properties lists the first, success is false and errorMessage
        // names the second. With several refusals, the first message is reported.
        for (const QString& p : paths) {
            const bool wildcard = p.endsWith(QLatin1Char('*'));
            const QString ep = p.mid(1);
            QString refusal = m_refusedSubs.value(p);
            if (refusal.isEmpty() && (!p.startsWith(QLatin1Char('/')) || (!wildcard && !m_state.contains(ep))))
                refusal = QStringLiteral("Property '%1' is not supported").arg(p);
            if (!refusal.isEmpty()) {
                if (error.isEmpty())
                    error = refusal;
                continue;
            }
            client->subscriptions.insert(p);
            accepted.append(p);
            if (!wildcard)
                values[p] = m_state.value(ep);
        }
        reply["properties"] = accepted;
        reply["values"] = values;
        reply["success"] = error.isEmpty();
        if (!error.isEmpty())
            reply["errorMessage"] = error;
    } else if (action == QLatin1String("unsubscribe")) {
        if (paths.isEmpty())
            client->subscriptions.clear();
        for (const QString& p : paths)
            client->subscriptions.remove(p);
        reply["properties"] = QJsonArray::fromStringList(paths);
        reply["success"] = true;
    } else if (action == QLatin1String("listSubscriptions")) {
        QStringList subs(client->subscriptions.begin(), client->subscriptions.end());
        // Sorted because the set has no fixed order.
        subs.sort();
        reply["properties"] = QJsonArray::fromStringList(subs);
        reply["success"] = true;
    } else if (action == QLatin1String("listProperties")) {
        QStringList props;
        for (const QString& ep : endpoints())
            props.append(QLatin1Char('/') + ep);
        reply["deviceProperties"] = QJsonArray::fromStringList(props);
        reply["success"] = true;
    } else {
        reply["success"] = false;
        reply["errorMessage"] = QStringLiteral("Unknown action '%1'").arg(action);
    }
    sendJson(socket, {{"type", "response"}, {"data", reply}});
}

void StandinCamera::notifySubscribers(const QString& endpoint)
{
    // The slash is added because subscriptions are stored the way clients wrote them.
    const QString path = QLatin1Char('/') + endpoint;
    const QJsonObject event{{"type", "event"},
                            {"data", QJsonObject{{"action", "propertyValueChanged"},
                                                 {"property", path},
                                                 {"value", m_state.value(endpoint)}}}};
    for (const WsClient& c : m_ws) {
        if (!c.socket)
            continue;
        const bool wanted = std::any_of(c.subscriptions.cbegin(), c.subscriptions.cend(), [&](const QString& s) {
            return s.endsWith(QLatin1Char('*')) ? path.startsWith(QStringView(s).chopped(1)) : s == path;
        });
        if (wanted)
            sendJson(c.socket, event);
    }
}

int StandinCamera::webSocketCount() const
{
    return int(m_ws.size());
}

QStringList StandinCamera::subscriptions() const
{
    // Merged over all clients, so a path that two of them subscribed to appears once.
    QSet<QString> all;
    for (const WsClient& c : m_ws)
        all.unite(c.subscriptions);
    QStringList list(all.begin(), all.end());
    list.sort();
    return list;
}

void StandinCamera::closeWebSockets(int closeCode)
{
    // Iterates over a copy, as closing leads to the disconnect handler that removes entries from
    // m_ws.
    const auto clients = m_ws;
    for (const WsClient& c : clients)
        if (c.socket)
            c.socket->close(QWebSocketProtocol::CloseCode(closeCode));
}

void StandinCamera::refuseSubscription(const QString& path, const QString& message)
{
    // The path has to be spelled as the client sends it, slash included. The default text matters,
    // since onWsText() takes an empty message to mean no refusal. Existing subscriptions are
    // unaffected.
    m_refusedSubs.insert(path, message.isEmpty() ? QStringLiteral("Subscription to '%1' refused").arg(path) : message);
}

void StandinCamera::pushEvent(const QString& property, const QJsonValue& value)
{
    // Goes to every connected client whether subscribed or not, and leaves m_state alone, so the
    // event may contradict what a GET returns. The property is sent as given, without adding a
    // slash.
    const QJsonObject event{
        {"type", "event"},
        {"data", QJsonObject{{"action", "propertyValueChanged"}, {"property", property}, {"value", value}}}};
    for (const WsClient& c : m_ws)
        if (c.socket)
            sendJson(c.socket, event);
}

void StandinCamera::sendWebSocketText(const QString& text)
{
    // The text goes out unaltered, so a test can send something that is not valid JSON.
    for (const WsClient& c : m_ws)
        if (c.socket)
            c.socket->sendTextMessage(text);
}

// ---------------------------------------------------------------------------------------
// On a thread of its own

StandinCameraThread::StandinCameraThread(const QString& address, quint16 port, QObject* parent)
    : QObject(parent), m_ip(address)
{
    // Created without a parent, since Qt does not move an object that has one to another thread.
    // The two servers are its children and move along with it.
    m_camera = new StandinCamera(address, port);
    m_camera->moveToThread(&m_thread);
    // Deleted on its own thread as the thread ends (QThread runs deferred deletes then).
    connect(&m_thread, &QThread::finished, m_camera, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("standin-%1").arg(address));
    m_thread.start();
    // The sockets must be opened on the thread that will serve them. run() blocks, so m_listening
    // holds the result by the time the constructor returns.
    run([this](StandinCamera* cam) { m_listening = cam->listen(); });
}

StandinCameraThread::~StandinCameraThread()
{
    // Connections are closed on the camera's thread while its event loop still runs. The wait
    // below then makes sure the thread has ended before m_thread is destroyed.
    run([](StandinCamera* cam) { cam->stopListening(); });
    m_thread.quit();
    m_thread.wait();
}

void StandinCameraThread::run(const std::function<void(StandinCamera*)>& fn)
{
    // A blocking queued call to one's own thread would wait for itself for ever, so a call made
    // there runs directly.
    if (QThread::currentThread() == m_camera->thread()) {
        fn(m_camera);
        return;
    }
    // Blocks until fn has run on the camera's thread, which is why it can be captured by reference
    // and its results read right afterwards. A fn that waits for the calling thread would
    // deadlock.
    QMetaObject::invokeMethod(
        m_camera, [this, &fn] { fn(m_camera); }, Qt::BlockingQueuedConnection);
}
