#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class CameraManager;
class OscMapping;
class QTimer;

// Turns OSC messages into camera work: preset-borne setting paths go straight to the camera
// manager, table addresses become REST commands that wait in a pending table for the next
// flush, a newer command for the same camera, endpoint and keys replacing an unsent one.
// GUI thread only.
class OscBridge : public QObject
{
    Q_OBJECT
public:
    struct PendingCommand {
        QString cameraId;
        QString endpoint;
        // Used when rawBody is empty: the body is built from them by the flush, so that a
        // command replaced before it is sent costs no JSON.
        QStringList keys;
        QVariantList args;
        QByteArray rawBody;    // the encoded fixed body of a raw row
        quint64 sequence = 0;  // when it was last updated; the flush sends in this order
    };

    explicit OscBridge(CameraManager* manager, QObject* parent = nullptr);

    QJsonObject buildBody(const QStringList& keys, const QVariantList& args) const;

    OscMapping* mapping() const { return m_mapping; }
    void setRateLimitMs(int ms);
    int rateLimitMs() const { return m_rateLimitMs; }

    // At most this many of the bridge's writes wait unanswered per camera; later commands stay
    // pending (and keep being replaced by newer values) instead of queueing without bound when
    // a desk sends faster than the camera answers.
    int maxInFlightPerCamera = 16;
    // A camera that never answers may block the bridge for this long at most.
    int inFlightExpiryMs = 15000;

public Q_SLOTS:
    void onOscMessage(const QString& address, const QVariantList& args);
    void flushPending();

private:
    struct InFlight {
        int count = 0;
        QElapsedTimer since; // the last send
    };

    void onWriteFinished(const QString& ip);
    bool handlePresetSetting(const QString& address, const QVariantList& args);
    // Camera ids for an OSC index: 0 every camera in index order, above 0 the one camera, else none.
    QStringList targetsFor(int cameraIndex) const;

    CameraManager* m_manager;
    OscMapping* m_mapping;
    QHash<QString, PendingCommand> m_pending;
    QHash<QString, InFlight> m_inFlight; // by camera address
    QTimer* m_flushTimer;
    int m_rateLimitMs = 16;
    quint64 m_sequence = 0;
};
