#pragma once

#include "control/pendingwrites.h"

#include <QByteArray>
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
// flush, a newer command for the same camera, endpoint and keys replacing an unsent one, sent
// in the order of their latest update and never more than a few unanswered per camera.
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
        QByteArray rawBody; // the encoded fixed body of a raw row
    };

    // Tests shorten or tighten them.
    struct Timing {
        // At most this many of the bridge's writes wait unanswered per camera; later commands
        // stay pending (and keep being replaced by newer values) instead of queueing without
        // bound when a desk sends faster than the camera answers.
        int maxInFlightPerCamera = 16;
        // A camera that never answers may block the bridge for this long at most.
        int inFlightExpiryMs = 15000;
    };

    explicit OscBridge(CameraManager* manager, QObject* parent = nullptr);

    QJsonObject buildBody(const QStringList& keys, const QVariantList& args) const;

    OscMapping* mapping() const { return m_mapping; }
    void setRateLimitMs(int ms);
    int rateLimitMs() const { return m_rateLimitMs; }

    Timing timing;

public Q_SLOTS:
    void onOscMessage(const QString& address, const QVariantList& args);
    void flushPending();

private:
    bool handlePresetSetting(const QString& address, const QVariantList& args);
    // Camera ids for an OSC index: 0 every camera in index order, above 0 the one camera, else
    // none. Remembered until the camera list next changes.
    const QStringList& targetsFor(int cameraIndex);

    CameraManager* m_manager = nullptr;
    OscMapping* m_mapping = nullptr;
    PendingWrites<PendingCommand> pending;
    QTimer* flushTimer = nullptr;
    int m_rateLimitMs = 16;
    QHash<int, QStringList> m_targets; // targetsFor's answers, by index
};
