#include "camera/cameraapi.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

const char* const kRefusedAddress = "Invalid camera address";

int httpStatusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QJsonObject jsonObjectOf(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isArray())
        return QJsonObject{{QStringLiteral("items"), document.array()}};
    return document.object();
}

} // namespace

CameraApi::CameraApi(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

QString CameraApi::buildUrl(const QString& ip, const QString& endpoint) const
{
    return QStringLiteral("http://%1/control/api/v1/%2").arg(ip, endpoint);
}

bool CameraApi::isAcceptableHost(const QString& ip)
{
    // An IPv4 address, or a host name of letters, digits, '-' and '.': nothing that could
    // change which host, port or path a request goes to.
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    if (ipv4.match(ip).hasMatch())
        return QHostAddress(ip).protocol() == QAbstractSocket::IPv4Protocol;
    return ip.size() <= 253 && hostName.match(ip).hasMatch() && !ip.contains(QLatin1String(".."));
}

QString CameraApi::pathSegment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool CameraApi::makeRequest(const QString& ip, const QString& endpoint, int timeoutMs, QNetworkRequest& out) const
{
    if (!isAcceptableHost(ip))
        return false;
    out = QNetworkRequest(QUrl(buildUrl(ip, endpoint), QUrl::TolerantMode));
    out.setTransferTimeout(timeoutMs);
    return true;
}

void CameraApi::getWith(const QString& ip, const QString& endpoint, bool withContentType,
                        std::function<void(QNetworkReply*)> onEnd)
{
    QNetworkRequest request;
    if (!makeRequest(ip, endpoint, timing.getTimeoutMs, request)) {
        // Fails like an unreachable camera, and as late as one would.
        QTimer::singleShot(0, this, [onEnd] { onEnd(nullptr); });
        return;
    }
    if (withContentType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, onEnd] {
        reply->deleteLater();
        onEnd(reply);
    });
}

void CameraApi::get(const QString& ip, const QString& endpoint)
{
    if (offline)
        return;
    getWith(ip, endpoint, true, [this, ip, endpoint](QNetworkReply* reply) {
        if (!reply || reply->error() != QNetworkReply::NoError) {
            Q_EMIT getFailed(ip, endpoint, reply ? httpStatusOf(reply) : 0);
            Q_EMIT getFinished(ip, endpoint, QJsonObject());
            return;
        }
        Q_EMIT getFinished(ip, endpoint, jsonObjectOf(reply->readAll()));
    });
}

void CameraApi::sendWrite(const QString& ip, const QString& endpoint, const QByteArray& verb, const QByteArray& body,
                          const QByteArray& contentType)
{
    if (offline)
        return;
    QNetworkRequest request;
    if (!makeRequest(ip, endpoint, timing.writeTimeoutMs, request)) {
        QTimer::singleShot(0, this, [this, ip, endpoint, verb] {
            Q_EMIT putFinished(ip, endpoint, false, QString::fromLatin1(kRefusedAddress), verb);
        });
        return;
    }
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // A command must not wait behind a camera's burst of state polls.
    request.setPriority(QNetworkRequest::HighPriority);
    QNetworkReply* reply = nullptr;
    if (verb == "PUT")
        reply = m_network->put(request, body);
    else if (verb == "POST")
        reply = m_network->post(request, body);
    else
        reply = m_network->deleteResource(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, ip, endpoint, verb] {
        reply->deleteLater();
        const bool ok = reply->error() == QNetworkReply::NoError;
        Q_EMIT putFinished(ip, endpoint, ok, ok ? QString() : reply->errorString(), verb);
    });
}

void CameraApi::put(const QString& ip, const QString& endpoint, const QJsonObject& body)
{
    putRaw(ip, endpoint, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void CameraApi::putRaw(const QString& ip, const QString& endpoint, const QByteArray& body)
{
    sendWrite(ip, endpoint, "PUT", body, "application/json");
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
    QNetworkRequest request;
    if (!makeRequest(ip, endpoint, timing.writeTimeoutMs, request)) {
        QTimer::singleShot(0, this, [callback] {
            if (callback)
                callback(false, 0, QByteArray());
        });
        return;
    }
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!fileName.isEmpty()) {
        // Quotes and line breaks would end the header value early.
        QString safeName = fileName;
        safeName.remove(QRegularExpression(QStringLiteral("[\"\\\\\\r\\n]")));
        request.setRawHeader("Content-Disposition",
                             QStringLiteral("attachment; filename=\"%1\"").arg(safeName).toUtf8());
    }
    QNetworkReply* reply = nullptr;
    if (method == "DELETE")
        reply = m_network->deleteResource(request);
    else if (method == "POST")
        reply = m_network->post(request, body);
    else if (method == "GET")
        reply = m_network->get(request);
    else if (method == "PUT")
        reply = m_network->put(request, body);
    else
        reply = m_network->sendCustomRequest(request, method, body);
    connect(reply, &QNetworkReply::finished, this, [reply, callback] {
        reply->deleteLater();
        if (callback)
            callback(reply->error() == QNetworkReply::NoError, httpStatusOf(reply), reply->readAll());
    });
}

void CameraApi::ping(const QString& ip)
{
    if (offline)
        return;
    getWith(ip, QStringLiteral("system/product"), true, [this, ip](QNetworkReply* product) {
        const int status = product ? httpStatusOf(product) : 0;
        const bool ok = product && product->error() == QNetworkReply::NoError;
        if (!ok && status != 404) {
            Q_EMIT pingResult(ip, false, QJsonObject());
            return;
        }
        QJsonObject info = ok ? jsonObjectOf(product->readAll()) : QJsonObject();
        info.insert(QStringLiteral("model"), info.value(QStringLiteral("productName")).toString());
        info.insert(QStringLiteral("firmware"), info.value(QStringLiteral("softwareVersion")).toString());
        getWith(ip, QStringLiteral("camera/id"), false, [this, ip, info](QNetworkReply* id) mutable {
            const int idStatus = id ? httpStatusOf(id) : 0;
            bool isCamera;
            if (id && id->error() == QNetworkReply::NoError)
                isCamera = true;
            else if (idStatus == 404)
                isCamera = false;
            else
                isCamera = productLooksLikeCamera(info.value(QStringLiteral("model")).toString());
            info.insert(QStringLiteral("isCamera"), isCamera);
            Q_EMIT pingResult(ip, true, info);
        });
    });
}

bool CameraApi::productLooksLikeCamera(const QString& productName)
{
    static const char* const otherProducts[] = {
        "HyperDeck",   "Web Presenter", "ATEM",      "Video Assist", "Cloud",     "Converter",  "Teranex",
        "UltraStudio", "DeckLink",      "MultiView", "Smart Video",  "Streaming", "Duplicator", "Videohub",
    };
    for (const char* word : otherProducts) {
        if (productName.contains(QLatin1String(word), Qt::CaseInsensitive))
            return false;
    }
    return true;
}
