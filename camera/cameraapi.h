#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one HTTP client of the camera REST API. Never blocks, never retries; every outcome is
// a signal carrying the camera's address and the endpoint (or, for request(), a callback).
class CameraApi : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(bool ok, int status, const QByteArray& body)>;

    explicit CameraApi(QObject* parent = nullptr);

    // While set, every request returns at once, sends nothing and reports nothing.
    bool offline = false;

    // Transfer time-outs (no data moved for that long); tests may shorten them.
    struct Timing {
        int getTimeoutMs = 5000;    // GETs and the ping's two steps
        int writeTimeoutMs = 10000; // writes and request()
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

    // Only IPv4 addresses and plain host names may be put into a request URL.
    static bool isAcceptableHost(const QString& ip);
    // Percent-encodes one variable path segment (a file or output name).
    static QString pathSegment(const QString& text);

Q_SIGNALS:
    void getFinished(const QString& cameraIp, const QString& endpoint, const QJsonObject& response);
    void getFailed(const QString& cameraIp, const QString& endpoint, int httpStatus);
    // `verb` says which write it was ("PUT", "POST" or "DELETE"), for failure reports.
    void putFinished(const QString& cameraIp, const QString& endpoint, bool success, const QString& error,
                     const QByteArray& verb);
    void pingResult(const QString& cameraIp, bool reachable, const QJsonObject& systemInfo);

private:
    // Builds the request; false (and nothing sent) for an address that is not acceptable.
    bool makeRequest(const QString& ip, const QString& endpoint, int timeoutMs, QNetworkRequest& out) const;
    void sendWrite(const QString& ip, const QString& endpoint, const QByteArray& verb, const QByteArray& body,
                   const QByteArray& contentType);
    void getWith(const QString& ip, const QString& endpoint, bool withContentType,
                 std::function<void(QNetworkReply*)> onEnd);

    QNetworkAccessManager* m_network = nullptr;
};
