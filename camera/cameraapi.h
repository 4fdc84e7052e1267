#pragma once

#include "camera/httptransferthread.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

// The one HTTP client of the camera REST API. Never blocks, never retries; every outcome is
// a signal carrying the camera's address and the endpoint (or, for request(), a callback).
// The camera manager owns the one instance; the preset engine and the panels use it through it.
//
// Lives on the GUI thread: every function is called there, and every signal and callback is
// emitted there, in the order the replies ended for each camera. The transfers themselves, their
// time-outs and the decoding of JSON replies run on a network thread of the client's own
// (HttpTransferThread), started with the first request; writes go before a camera's queued
// reads. Replies longer than HttpTransferThread::MaxReplyBytes fail. Destroying the client stops
// that thread: nothing is reported afterwards and no reply outlives it.
class CameraApi : public QObject
{
    Q_OBJECT
public:
    using Failure = HttpTransferThread::Failure;
    // `failure` says why when ok is false (Failure::None when ok).
    using Callback = std::function<void(bool ok, int status, const QByteArray& body, Failure failure)>;

    explicit CameraApi(QObject* parent = nullptr);
    ~CameraApi() override;

    // While set, every request returns at once, sends nothing and reports nothing.
    bool offline = false;

    // Transfer time-outs (no data moved for that long); tests may shorten them.
    struct Timing {
        int getTimeoutMs = 5000;    // GETs and the ping's two steps
        int writeTimeoutMs = 10000; // writes and request()
        HostResolver::Timing lookup; // cameras saved by name; read at the first request
    };
    Timing timing;

    QString buildUrl(const QString& ip, const QString& endpoint) const;

    void get(const QString& ip, const QString& endpoint);
    void put(const QString& ip, const QString& endpoint, const QJsonObject& body);
    void putRaw(const QString& ip, const QString& endpoint, const QByteArray& body);
    void post(const QString& ip, const QString& endpoint, const QJsonObject& body);
    void putBinary(const QString& ip, const QString& endpoint);
    void del(const QString& ip, const QString& endpoint);
    void request(const QString& ip, const QByteArray& method, const QString& endpoint, const QByteArray& body,
                 const QByteArray& contentType, const QString& fileName, Callback callback);
    void ping(const QString& ip);

    static bool productLooksLikeCamera(const QString& productName);
    // A failure's cause in a few words for messages: "HTTP 500", "timed out", "too long", ...
    static QString failureText(Failure failure, int httpStatus);

    // Only what HostAddress takes for a camera may be put into a request URL.
    static bool isAcceptableHost(const QString& ip);
    // Percent-encodes one variable path segment (a file or output name).
    static QString pathSegment(const QString& text);

Q_SIGNALS:
    void getFinished(const QString& cameraIp, const QString& endpoint, const QJsonObject& response);
    // `failure` says why; Failure::HttpStatus when the status is the reason.
    void getFailed(const QString& cameraIp, const QString& endpoint, int httpStatus,
                   HttpTransferThread::Failure failure);
    // `verb` says which write it was ("PUT", "POST" or "DELETE"), for failure reports. A failed
    // write's `error` is its cause as failureText() words it, then the network layer's detail.
    void putFinished(const QString& cameraIp, const QString& endpoint, bool success, const QString& error,
                     const QByteArray& verb);
    void pingResult(const QString& cameraIp, bool reachable, const QJsonObject& systemInfo);

private:
    // What the GUI side remembers of a transfer until its outcome arrives.
    struct Pending {
        enum class Kind { Get, Write, Request, PingProduct, PingId };
        Kind kind = Kind::Get;
        QString ip;
        QString endpoint;
        QByteArray verb;   // writes
        Callback callback; // request()
        QJsonObject info;  // the ping's second step
    };

    // False (and nothing sent) for an address that is not acceptable.
    bool prepare(const QString& ip, const QString& endpoint, int timeoutMs, HttpTransferThread::Transfer& out);
    void send(HttpTransferThread::Transfer&& transfer, Pending&& pending);
    void sendWrite(const QString& ip, const QString& endpoint, const QByteArray& verb, const QByteArray& body,
                   const QByteArray& contentType);
    void pingStep(const QString& ip, Pending::Kind step, const QJsonObject& info);
    void deliverOutcomes();
    void dispatch(Pending& pending, HttpTransferThread::Outcome& outcome);

    std::unique_ptr<HttpTransferThread> m_transfers;
    QHash<quint64, Pending> m_pending;
    std::deque<HttpTransferThread::Outcome> m_ready; // taken from the thread, not yet reported
    quint64 m_lastId = 0;
    // Addresses already found acceptable, with the texts their transfers share.
    struct HostTexts {
        QByteArray host;
        QByteArray urlBase;
    };
    QHash<QString, HostTexts> m_acceptedHosts;
};
