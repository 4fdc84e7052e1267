#include "camera/cameramonitor.h"

#include "camera/hostaddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

CameraMonitor::CameraMonitor(QObject* parent) : QObject(parent), m_reconnectTimer(new QTimer(this))
{
    m_reconnectTimer->setInterval(5000);
    connect(m_reconnectTimer, &QTimer::timeout, this, &CameraMonitor::attemptReconnects);
    m_reconnectTimer->start();
}

CameraMonitor::~CameraMonitor()
{
    unsubscribeAll();
}

QStringList CameraMonitor::liveProperties()
{
    return {
        QStringLiteral("/lens/iris"),
        QStringLiteral("/lens/focus"),
        QStringLiteral("/lens/zoom"),
        QStringLiteral("/video/iso"),
        QStringLiteral("/video/gain"),
        QStringLiteral("/video/whiteBalance"),
        QStringLiteral("/video/whiteBalanceTint"),
        QStringLiteral("/video/ndFilter"),
        QStringLiteral("/video/shutter"),
        QStringLiteral("/video/autoExposure"),
        QStringLiteral("/colorCorrection/lift"),
        QStringLiteral("/colorCorrection/gamma"),
        QStringLiteral("/colorCorrection/gain"),
        QStringLiteral("/colorCorrection/offset"),
        QStringLiteral("/colorCorrection/contrast"),
        QStringLiteral("/colorCorrection/color"),
        QStringLiteral("/colorCorrection/lumaContribution"),
        QStringLiteral("/camera/tallyStatus"),
        QStringLiteral("/camera/timingReferenceLock"),
        QStringLiteral("/transports/0"),
        QStringLiteral("/transports/0/record"),
        QStringLiteral("/transports/0/timecode"),
    };
}

QHash<QString, QString> CameraMonitor::followedCameras() const
{
    QHash<QString, QString> result;
    for (auto it = connections.cbegin(); it != connections.cend(); ++it)
        result.insert(it.key(), it->ip);
    return result;
}

const CameraMonitor::Connection* CameraMonitor::connection(const QString& cameraId) const
{
    auto it = connections.constFind(cameraId);
    return it == connections.cend() ? nullptr : &*it;
}

void CameraMonitor::setReconnectInterval(int ms)
{
    m_reconnectTimer->setInterval(ms);
}

int CameraMonitor::reconnectInterval() const
{
    return m_reconnectTimer->interval();
}

void CameraMonitor::setOffline(bool offline)
{
    m_offline = offline;
    if (offline)
        m_reconnectTimer->stop();
    else
        m_reconnectTimer->start();
}

void CameraMonitor::subscribe(const QString& cameraId, const QString& ip)
{
    unsubscribe(cameraId);
    Connection record;
    record.ip = ip;
    record.wanted = true;
    connections.insert(cameraId, record);
    connectSocket(cameraId, ip);
}

void CameraMonitor::retire(QWebSocket* socket, bool close)
{
    if (!socket)
        return;
    // Qt emits disconnected from inside close(); a socket closed or replaced on purpose must
    // not report the camera lost, so it is cut off from the monitor first.
    socket->disconnect(this);
    if (close)
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    socket->deleteLater();
}

void CameraMonitor::unsubscribe(const QString& cameraId)
{
    auto it = connections.find(cameraId);
    if (it == connections.end())
        return;
    it->wanted = false;
    QPointer<QWebSocket> socket = it->socket;
    connections.erase(it);
    retire(socket, true);
}

void CameraMonitor::unsubscribeAll()
{
    const QHash<QString, Connection> all = connections;
    connections.clear();
    for (const Connection& record : all)
        retire(record.socket, true);
}

void CameraMonitor::connectSocket(const QString& cameraId, const QString& ip)
{
    auto it = connections.find(cameraId);
    if (it == connections.end() || m_offline)
        return;
    it->subscribed = false;
    it->pending.clear();
    it->followed.clear();
    it->refused.clear();
    if (!HostAddress::isAcceptable(ip, HostAddress::Camera))
        return; // never put an arbitrary text into the socket's address

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    socket->setMaxAllowedIncomingFrameSize(quint64(MaxMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(MaxMessageBytes));
    it->socket = socket;
    const auto isCurrent = [this, cameraId, socket] {
        auto found = connections.constFind(cameraId);
        return found != connections.cend() && found->socket == socket;
    };
    connect(socket, &QWebSocket::connected, this, [this, cameraId, isCurrent] {
        if (isCurrent())
            onConnected(cameraId);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, cameraId, isCurrent] {
        // Only an unplanned drop of the camera's current socket means the camera is lost.
        if (isCurrent())
            onDisconnected(cameraId);
    });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, cameraId](const QString& message) { onTextMessage(cameraId, message); });
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(socket, &QWebSocket::errorOccurred, this, [this, cameraId, isCurrent](QAbstractSocket::SocketError) {
#else
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, cameraId, isCurrent](QAbstractSocket::SocketError) {
#endif
        if (isCurrent())
            onSocketError(cameraId);
    });
    socket->open(QUrl(QStringLiteral("ws://%1/control/api/v1/event/websocket").arg(ip)));
}

void CameraMonitor::onConnected(const QString& cameraId)
{
    auto it = connections.find(cameraId);
    if (it != connections.end()) {
        it->attempts = 0;
        QPointer<QWebSocket> socket = it->socket;
        QTimer::singleShot(timing.subscribeDelayMs, this, [this, cameraId, socket] {
            auto found = connections.constFind(cameraId);
            if (found != connections.cend() && socket && found->socket == socket)
                sendSubscribes(cameraId);
        });
    }
    Q_EMIT connectionEstablished(cameraId);
}

void CameraMonitor::onDisconnected(const QString& cameraId)
{
    Q_EMIT connectionLost(cameraId);
}

void CameraMonitor::onSocketError(const QString& cameraId)
{
    auto it = connections.find(cameraId);
    if (it != connections.end())
        ++it->attempts;
}

void CameraMonitor::sendSubscribes(const QString& cameraId)
{
    auto it = connections.find(cameraId);
    if (it == connections.end() || !it->socket || it->subscribed)
        return;
    it->subscribed = true;
    QWebSocket* socket = it->socket;
    const QStringList properties = liveProperties();
    for (const QString& path : properties) {
        it->pending.append(path);
        const QJsonObject request{
            {QStringLiteral("type"), QStringLiteral("request")},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("action"), QStringLiteral("subscribe")},
                                                 {QStringLiteral("properties"), QJsonArray{path}}}},
        };
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    }
}

void CameraMonitor::onTextMessage(const QString& cameraId, const QString& message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject root = document.object();
    const QString type = root.value(QStringLiteral("type")).toString();
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    const QString action = data.value(QStringLiteral("action")).toString();

    if (type == QLatin1String("response")) {
        if (action.isEmpty() || action == QLatin1String("subscribe"))
            onResponse(cameraId, data);
        return;
    }
    if (type != QLatin1String("event"))
        return;
    if (action == QLatin1String("propertyValueChanged")) {
        const QJsonValue property = data.value(QStringLiteral("property"));
        const QJsonValue value = data.value(QStringLiteral("value"));
        if (property.isString() && property.toString().startsWith(QLatin1Char('/')) && value.isObject())
            Q_EMIT propertyChanged(cameraId, property.toString().mid(1), value.toObject());
    } else if (action == QLatin1String("websocketOpened")) {
        sendSubscribes(cameraId);
    }
}

void CameraMonitor::onResponse(const QString& cameraId, const QJsonObject& data)
{
    auto it = connections.find(cameraId);
    if (it == connections.end() || it->pending.isEmpty())
        return;

    // The answered path: the one the response names, else one quoted in its error text,
    // else the oldest request, so every response settles exactly one path.
    QString path;
    const QString named = data.value(QStringLiteral("properties")).toArray().at(0).toString();
    const QString errorMessage = data.value(QStringLiteral("errorMessage")).toString();
    if (!named.isEmpty() && it->pending.contains(named)) {
        path = named;
    } else {
        static const QRegularExpression quoted(QStringLiteral("'(/[^']+)'"));
        const QRegularExpressionMatch match = quoted.match(errorMessage);
        if (match.hasMatch() && it->pending.contains(match.captured(1)))
            path = match.captured(1);
        else
            path = it->pending.first();
    }
    it->pending.removeOne(path);

    if (data.value(QStringLiteral("success")).toBool()) {
        if (!it->followed.contains(path))
            it->followed.append(path);
    } else {
        it->refused.insert(path, errorMessage.isEmpty() ? QStringLiteral("refused") : errorMessage);
    }
    const bool settled = it->pending.isEmpty();
    const QString ip = it->ip;
    const QStringList followed = it->followed;
    const QHash<QString, QString> refused = it->refused;

    if (data.value(QStringLiteral("success")).toBool())
        emitValues(cameraId, data.value(QStringLiteral("values")).toObject());
    if (settled)
        Q_EMIT subscriptionsSettled(cameraId, ip, followed, refused);
}

void CameraMonitor::emitValues(const QString& cameraId, const QJsonObject& values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1Char('/')) && it.value().isObject())
            Q_EMIT propertyChanged(cameraId, it.key().mid(1), it.value().toObject());
    }
}

void CameraMonitor::attemptReconnects()
{
    const QStringList ids = connections.keys();
    for (const QString& id : ids) {
        auto it = connections.find(id);
        if (it == connections.end() || !it->wanted || it->attempts > timing.maxAttempts)
            continue;
        if (it->socket && it->socket->state() == QAbstractSocket::ConnectedState)
            continue;
        QPointer<QWebSocket> old = it->socket;
        it->socket = nullptr;
        ++it->attempts;
        retire(old, false);
        connectSocket(id, it->ip);
    }
}
