#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTimer;
class QWebSocket;

// One live-update WebSocket per followed camera: subscribes to the live properties and turns every
// value the camera pushes into propertyChanged. GUI thread only. A message longer than
// MaxMessageBytes ends the camera's socket (it is opened again as after any drop) instead of
// being read.
class CameraMonitor : public QObject
{
    Q_OBJECT
public:
    struct Connection {
        QPointer<QWebSocket> socket;
        QString ip;
        int attempts = 0;
        bool wanted = false;
        bool subscribed = false;
        QStringList pending;
        QStringList followed;
        QHash<QString, QString> refused;
    };

    // Far above any real message: the cameras' largest are a few KB.
    static constexpr qint64 MaxMessageBytes = 1024 * 1024;

    explicit CameraMonitor(QObject* parent = nullptr);
    ~CameraMonitor() override;

    void subscribe(const QString& cameraId, const QString& ip);
    void unsubscribe(const QString& cameraId);
    void unsubscribeAll();

    static QStringList liveProperties();

    // Camera id to address of every followed camera.
    QHash<QString, QString> followedCameras() const;
    const Connection* connection(const QString& cameraId) const;

    // The monitor's waits and tries; the defaults are what the cameras are used to. Tests
    // shorten them.
    struct Timing {
        int subscribeDelayMs = 2000; // after connecting, when no "websocketOpened" came first
        int maxAttempts = 10;        // a camera is retried while its attempts are at most this
    };
    Timing timing;
    void setReconnectInterval(int ms);
    int reconnectInterval() const;
    // Offline: the reconnect timer stops and nothing is opened.
    void setOffline(bool offline);

Q_SIGNALS:
    void propertyChanged(const QString& cameraId, const QString& endpoint, const QJsonObject& value);
    void subscriptionsSettled(const QString& cameraId, const QString& ip, const QStringList& followed,
                              const QHash<QString, QString>& refused);
    void connectionLost(const QString& cameraId);
    void connectionEstablished(const QString& cameraId);

private Q_SLOTS:
    void onConnected(const QString& cameraId);
    void onDisconnected(const QString& cameraId);
    void onTextMessage(const QString& cameraId, const QString& message);
    void onSocketError(const QString& cameraId);
    void attemptReconnects();

private:
    void connectSocket(const QString& cameraId, const QString& ip);
    void sendSubscribes(const QString& cameraId);
    void onResponse(const QString& cameraId, const QJsonObject& data);
    void emitValues(const QString& cameraId, const QJsonObject& values);
    // Closes a socket the program no longer wants; it reports nothing afterwards.
    void retire(QWebSocket* socket, bool close);

    QHash<QString, Connection> connections;
    QTimer* m_reconnectTimer = nullptr;
    bool m_offline = false;
};
