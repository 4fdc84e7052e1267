/*
 * Sends HTTP requests to cameras through a network thread and reports the results on this object's
 * own thread. A call fills a Transfer with prepare, send files a Pending note under a new id, and
 * deliverOutcomes later matches each outcome to its note and passes it to dispatch. The note's
 * kind decides whether a signal, a callback or the next ping step follows. The notes and the queue
 * have no lock, so calls must come from the object's thread. While offline is set, requests and
 * pings return without any report.
 */
#include "camera/cameraapi.h"

#include "camera/hostaddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

const char* const kRefusedAddress = "Invalid camera address";

} // namespace

CameraApi::CameraApi(QObject* parent) : QObject(parent) {}

CameraApi::~CameraApi()
{
    // Joins the network thread first: whatever it still held is dropped unreported, and the
    // hand-overs it posted go with this object.
    m_transfers.reset();
}

QString CameraApi::buildUrl(const QString& ip, const QString& endpoint) const
{
    // Neither part is escaped here. With an empty endpoint the result ends in "/control/api/v1/",
    // which is the base that prepare stores.
    return QStringLiteral("http://%1/control/api/v1/%2").arg(ip, endpoint);
}

bool CameraApi::isAcceptableHost(const QString& ip)
{
    return HostAddress::isAcceptable(ip, HostAddress::Camera);
}

QString CameraApi::pathSegment(const QString& text)
{
    // Slashes are encoded too, so the text stays one path segment: "a/b c" becomes "a%2Fb%20c".
    // Apply it to single names, not to a whole endpoint.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool CameraApi::prepare(const QString& ip, const QString& endpoint, int timeoutMs, HttpTransferThread::Transfer& out)
{
    // Accepted addresses are kept with their ready-made URL base, so repeated polls skip the check
    // and the string building. Refused ones are not stored and are checked again each time.
    auto host = m_acceptedHosts.constFind(ip);
    if (host == m_acceptedHosts.cend()) {
        if (!isAcceptableHost(ip))
            return false;
        if (m_acceptedHosts.size() >= 1024)
            m_acceptedHosts.clear(); // a bound, far above any real number of cameras
        // Any clearing has to come before this insert, because it would invalidate the iterator
        // used below.
        host = m_acceptedHosts.insert(ip, {ip.toLatin1(), buildUrl(ip, QString()).toLatin1()});
    }
    out.host = host->host;
    out.urlBase = host->urlBase;
    out.path = endpoint;
    out.timeoutMs = timeoutMs;
    return true;
}

void CameraApi::send(HttpTransferThread::Transfer&& transfer, Pending&& pending)
{
    // The thread is created by the first request, and timing.lookup is handed over only at that
    // moment.
    if (!m_transfers) {
        // Posted from the network thread; the event goes with this object if it is destroyed first.
        const auto ready = [this] {
            // This runs on the network thread, so it only posts an event and leaves the members to
            // deliverOutcomes.
            QMetaObject::invokeMethod(
                this, [this] { deliverOutcomes(); }, Qt::QueuedConnection);
        };
        m_transfers = std::make_unique<HttpTransferThread>(ready, timing.lookup);
    }
    transfer.id = ++m_lastId;
    // The note is filed before submit, while transfer still holds its id; after the move below,
    // transfer must not be read.
    m_pending.insert(transfer.id, std::move(pending));
    m_transfers->submit(std::move(transfer));
}

void CameraApi::deliverOutcomes()
{
    if (!m_transfers)
        return;
    // New outcomes join the end of the queue, behind those an outer delivery has yet to report.
    for (HttpTransferThread::Outcome& outcome : m_transfers->takeOutcomes())
        m_ready.push_back(std::move(outcome));
    // A receiver may destroy the client, or run an event loop that delivers again; the queue is
    // the client's, so a nested delivery goes on in order where this one stood.
    const QPointer<CameraApi> alive(this);
    while (alive && !m_ready.empty()) {
        HttpTransferThread::Outcome outcome = std::move(m_ready.front());
        // Removed before dispatch, so a nested delivery starts with the next outcome and none is
        // reported twice.
        m_ready.pop_front();
        auto it = m_pending.find(outcome.id);
        if (it == m_pending.end())
            continue;
        Pending pending = std::move(*it);
        // The note is moved out and erased first, because a receiver may send another request and
        // so change m_pending while dispatch is still running.
        m_pending.erase(it);
        dispatch(pending, outcome);
    }
    // alive is tested first: if a receiver destroyed the client, no member may be touched any
    // more.
    if (alive && m_ready.empty())
        m_transfers->outcomesReported();
}

void CameraApi::dispatch(Pending& pending, HttpTransferThread::Outcome& outcome)
{
    switch (pending.kind) {
    case Pending::Kind::Get:
        // A failed GET sends two signals, getFailed and then getFinished with an empty object, so
        // a listener that waits only for getFinished still sees the request end. The guard is
        // needed because a receiver of the first may delete this object.
        if (!outcome.ok) {
            const QPointer<CameraApi> alive(this);
            Q_EMIT getFailed(pending.ip, pending.endpoint, outcome.httpStatus, outcome.failure);
            if (alive)
                Q_EMIT getFinished(pending.ip, pending.endpoint, QJsonObject());
            return;
        }
        Q_EMIT getFinished(pending.ip, pending.endpoint, outcome.json);
        return;
    case Pending::Kind::Write: {
        // The cause first, as a GET's failure carries it: "timed out: No data for 10000 ms".
        QString error;
        if (!outcome.ok) {
            error = failureText(outcome.failure, outcome.httpStatus);
            // failureText is empty for Failure::None; the detail then stands alone, without a
            // leading colon.
            if (!outcome.errorText.isEmpty())
                error = error.isEmpty() ? outcome.errorText : error + QStringLiteral(": ") + outcome.errorText;
        }
        Q_EMIT putFinished(pending.ip, pending.endpoint, outcome.ok, error, pending.verb);
        return;
    }
    case Pending::Kind::Request:
        if (pending.callback)
            pending.callback(outcome.ok, outcome.httpStatus, outcome.body, outcome.failure);
        return;
    case Pending::Kind::PingProduct: {
        // A 404 still proves that something answers HTTP at this address, so the ping goes on with
        // empty product data. Any other failure ends it as unreachable.
        if (!outcome.ok && outcome.httpStatus != 404) {
            Q_EMIT pingResult(pending.ip, false, QJsonObject());
            return;
        }
        QJsonObject info = outcome.ok ? outcome.json : QJsonObject();
        // A missing field reads as an empty text, so "model" and "firmware" are present in the
        // final result even after a 404.
        info.insert(QStringLiteral("model"), info.value(QStringLiteral("productName")).toString());
        info.insert(QStringLiteral("firmware"), info.value(QStringLiteral("softwareVersion")).toString());
        pingStep(pending.ip, Pending::Kind::PingId, info);
        return;
    }
    case Pending::Kind::PingId: {
        // Success on "camera/id" means a camera and a 404 means none. Anything else, such as a
        // timeout or HTTP 500, leaves it open and the product name decides; an empty name then
        // counts as a camera.
        bool isCamera;
        if (outcome.ok)
            isCamera = true;
        else if (outcome.httpStatus == 404)
            isCamera = false;
        else
            isCamera = productLooksLikeCamera(pending.info.value(QStringLiteral("model")).toString());
        pending.info.insert(QStringLiteral("isCamera"), isCamera);
        // Reachable is true even if this second step failed, because the first one did get an
        // answer.
        Q_EMIT pingResult(pending.ip, true, pending.info);
        return;
    }
    }
}

void CameraApi::get(const QString& ip, const QString& endpoint)
{
    if (offline)
        return;
    HttpTransferThread::Transfer transfer;
    if (!prepare(ip, endpoint, timing.getTimeoutMs, transfer)) {
        // Fails like an unreachable camera, and as late as one would.
        QTimer::singleShot(0, this, [this, ip, endpoint] {
            const QPointer<CameraApi> alive(this);
            Q_EMIT getFailed(ip, endpoint, 0, Failure::InvalidAddress);
            if (alive)
                Q_EMIT getFinished(ip, endpoint, QJsonObject());
        });
        return;
    }
    transfer.method = QByteArrayLiteral("GET");
    transfer.contentType = QByteArrayLiteral("application/json");
    // Asks for the reply as JSON, which dispatch passes on as outcome.json.
    transfer.decodeJson = true;
    send(std::move(transfer), Pending{Pending::Kind::Get, ip, endpoint, {}, {}, {}});
}

void CameraApi::sendWrite(const QString& ip, const QString& endpoint, const QByteArray& verb, const QByteArray& body,
                          const QByteArray& contentType)
{
    if (offline)
        return;
    HttpTransferThread::Transfer transfer;
    if (!prepare(ip, endpoint, timing.writeTimeoutMs, transfer)) {
        // The lambda holds copies, since the caller's references may be gone when it runs. With
        // this as context, it is dropped if the client is destroyed first.
        QTimer::singleShot(0, this, [this, ip, endpoint, verb] {
            Q_EMIT putFinished(ip, endpoint, false, QString::fromLatin1(kRefusedAddress), verb);
        });
        return;
    }
    transfer.method = verb;
    transfer.body = body;
    // Decides whether a body goes out at all, apart from its content: putBinary's empty body still
    // counts as one, while a DELETE has none.
    transfer.sendBody = verb != "DELETE";
    transfer.contentType = contentType;
    // A command must not wait behind a camera's burst of state polls.
    transfer.urgent = true;
    send(std::move(transfer), Pending{Pending::Kind::Write, ip, endpoint, verb, {}, {}});
}

void CameraApi::put(const QString& ip, const QString& endpoint, const QJsonObject& body)
{
    // An empty object is sent as "{}", not as an empty body.
    putRaw(ip, endpoint, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void CameraApi::putRaw(const QString& ip, const QString& endpoint, const QByteArray& body)
{
    sendWrite(ip, endpoint, QByteArrayLiteral("PUT"), body, QByteArrayLiteral("application/json"));
}

void CameraApi::post(const QString& ip, const QString& endpoint, const QJsonObject& body)
{
    sendWrite(ip, endpoint, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
}

void CameraApi::putBinary(const QString& ip, const QString& endpoint)
{
    sendWrite(ip, endpoint, "PUT", QByteArray(), "application/octet-stream");
}

void CameraApi::del(const QString& ip, const QString& endpoint)
{
    sendWrite(ip, endpoint, "DELETE", QByteArray(), QByteArray());
}

void CameraApi::request(const QString& ip, const QByteArray& method, const QString& endpoint, const QByteArray& body,
                        const QByteArray& contentType, const QString& fileName, Callback callback)
{
    if (offline)
        return;
    HttpTransferThread::Transfer transfer;
    // A method that is no HTTP token would end the request line early.
    if (!HttpTransferThread::isAcceptableMethod(method) || !prepare(ip, endpoint, timing.writeTimeoutMs, transfer)) {
        // A bad method and a bad address look the same to the caller: status 0 with
        // Failure::InvalidAddress. The answer comes from the event loop, so the callback never
        // runs inside request itself.
        QTimer::singleShot(0, this, [callback] {
            if (callback)
                callback(false, 0, QByteArray(), Failure::InvalidAddress);
        });
        return;
    }
    transfer.method = method;
    transfer.contentType = contentType;
    if (!fileName.isEmpty()) {
        // Quotes and line breaks would end the header value early.
        QString safeName = fileName;
        // Removes double quotes, backslashes, carriage returns and line feeds and keeps the rest,
        // so a name like my"look.cube is sent as mylook.cube.
        safeName.remove(QRegularExpression(QStringLiteral("[\"\\\\\\r\\n]")));
        transfer.disposition = QStringLiteral("attachment; filename=\"%1\"").arg(safeName).toUtf8();
    }
    // The four named verbs as such (GET and DELETE without a body); any other text as a custom
    // verb with the body.
    transfer.sendBody = method != "GET" && method != "DELETE";
    // A body given with GET or DELETE is left out without an error.
    if (transfer.sendBody)
        transfer.body = body;
    // Its writes are writes too: they go before the camera's queued state polls.
    transfer.urgent = method != "GET";
    send(std::move(transfer), Pending{Pending::Kind::Request, ip, endpoint, {}, std::move(callback), {}});
}

void CameraApi::ping(const QString& ip)
{
    if (offline)
        return;
    // Starts with empty info; dispatch fills it from the first reply and starts the second step.
    // The caller gets one pingResult for both.
    pingStep(ip, Pending::Kind::PingProduct, QJsonObject());
}

void CameraApi::pingStep(const QString& ip, Pending::Kind step, const QJsonObject& info)
{
    const bool product = step == Pending::Kind::PingProduct;
    const QString endpoint = product ? QStringLiteral("system/product") : QStringLiteral("camera/id");
    HttpTransferThread::Transfer transfer;
    if (!prepare(ip, endpoint, timing.getTimeoutMs, transfer)) {
        QTimer::singleShot(0, this, [this, ip] { Q_EMIT pingResult(ip, false, QJsonObject()); });
        return;
    }
    transfer.method = QByteArrayLiteral("GET");
    if (product)
        transfer.contentType = QByteArrayLiteral("application/json");
    // Only the product reply is read as JSON. For "camera/id" dispatch looks at success and status
    // alone.
    transfer.decodeJson = product;
    // info travels in the note, so pings of several cameras can overlap without sharing any state.
    send(std::move(transfer), Pending{step, ip, endpoint, {}, {}, info});
}

QString CameraApi::failureText(Failure failure, int httpStatus)
{
    // There is no default case, so a compiler can warn when a new Failure value has no text here.
    // None leaves the switch and gives the empty text below.
    switch (failure) {
    case Failure::None: break;
    case Failure::HttpStatus: return QStringLiteral("HTTP %1").arg(httpStatus);
    case Failure::TimedOut: return QStringLiteral("timed out");
    case Failure::TooLong: return QStringLiteral("too long");
    case Failure::Refused: return QStringLiteral("connection refused");
    case Failure::Unreachable: return QStringLiteral("unreachable");
    case Failure::NameNotResolved: return QStringLiteral("name not resolved");
    case Failure::Incomplete: return QStringLiteral("incomplete reply");
    case Failure::NoAnswer: return QStringLiteral("no answer");
    case Failure::InvalidAddress: return QStringLiteral("invalid address");
    }
    return QString();
}

bool CameraApi::productLooksLikeCamera(const QString& productName)
{
    static const char* const otherProducts[] = {
        "HyperDeck",   "Web Presenter", "ATEM",      "Video Assist", "Cloud",     "Converter",  "Teranex",
        "UltraStudio", "DeckLink",      "MultiView", "Smart Video",  "Streaming", "Duplicator", "Videohub",
    };
    for (const char* word : otherProducts) {
        // Matches the word anywhere in the name and in any letter case. The list names what is not
        // a camera, so an unknown or empty name passes as one.
        if (productName.contains(QLatin1String(word), Qt::CaseInsensitive))
            return false;
    }
    return true;
}
