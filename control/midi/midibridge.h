#pragma once

#include <QHash>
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
// a 16 ms flush; triggers run their action at once and then hold for 200 ms. GUI thread only.
class MidiBridge : public QObject
{
    Q_OBJECT
public:
    struct PendingCommand {
        QString cameraId;
        QString endpoint;
        QJsonObject body;
    };

    MidiBridge(CameraManager* manager, MidiMapping* mapping, QObject* parent = nullptr);

    void setRateLimitMs(int ms);
    int rateLimitMs() const;

    // How long a fired trigger ignores repeats.
    int triggerHoldMs = 200;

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

    CameraManager* manager = nullptr;
    MidiMapping* mapping = nullptr;
    QHash<QString, PendingCommand> pending;
    QTimer* flushTimer = nullptr;
    int flushIntervalMs = 16;
    QSet<QString> firedTriggers;
};
