#pragma once

#include "control/pendingwrites.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class CameraManager;
class MidiMapping;
struct MidiTriggerEntry;
class QTimer;

// Turns MIDI events into camera commands: mapped control changes are scaled, parked and sent by
// a 16 ms flush, a newer value for the same camera, endpoint and key replacing an unsent one, in
// the order of their latest update and never more than a few unanswered per camera; triggers run
// their action at once and then hold for 200 ms. GUI thread only.
class MidiBridge : public QObject
{
    Q_OBJECT
public:
    struct PendingCommand {
        QString cameraId;
        QString endpoint;
        QJsonObject body;
    };

    // Tests shorten or tighten them.
    struct Timing {
        // How long a fired trigger ignores repeats.
        int triggerHoldMs = 200;
        // At most this many of the bridge's writes wait unanswered per camera; later values stay
        // pending (and keep being replaced) instead of queueing without bound behind a slow camera.
        int maxInFlightPerCamera = 16;
        // A camera that never answers may block the bridge for this long at most.
        int inFlightExpiryMs = 15000;
    };

    MidiBridge(CameraManager* manager, MidiMapping* mapping, QObject* parent = nullptr);

    void setRateLimitMs(int ms);
    int rateLimitMs() const;

    Timing timing;

Q_SIGNALS:
    void triggerFired(const QString& action, const QString& argument);

public Q_SLOTS:
    void onCcChanged(int channel, int cc, int value);
    void onNoteOn(int channel, int note, int velocity);
    void onNoteOff(int channel, int note);
    void onProgramChange(int channel, int program);
    void onMscGo(int deviceId, const QString& cueNumber);
    void flushPending();

private:
    QStringList targets(const QString& cameraId) const;
    void fire(const MidiTriggerEntry* trigger, const QString& key);
    void executeTrigger(const QString& action, const QString& argument, const QString& cameraId);

    CameraManager* m_manager = nullptr;
    MidiMapping* m_mapping = nullptr;
    PendingWrites<PendingCommand> pending;
    QTimer* flushTimer = nullptr;
    int m_rateLimitMs = 16;
    QSet<QString> firedTriggers;
};
