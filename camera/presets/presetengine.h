#pragma once

#include "camera/httptransferthread.h"
#include "camera/presets/presetsettings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CameraApi;

// Reads and changes the preset-borne settings of the cameras through temporary presets:
// one job at a time per camera, any number of cameras side by side. Every step is a
// callback of CameraApi::request or a single-shot timer; nothing blocks.
class PresetEngine : public QObject
{
    Q_OBJECT
public:
    struct Job {
        QString ip;
        QList<int> changing;
    };
    struct Pending {
        QString ip;
        QList<PresetSettings::Change> changes;
    };

    // The engine's waits; tests shorten them.
    struct Timing {
        int retryDelayMs = 1000;  // before another try of a failed save or download
        int checkDelayMs = 2000;  // between an accepted recall and the read-back
        int rereadDelayMs = 3000; // between an unknown outcome and the fresh read
    };

    // Asked before a queued change starts and before a recall; true refuses the change.
    using RecordingCheck = std::function<bool(const QString& cameraId)>;

    explicit PresetEngine(CameraApi* api, QObject* parent = nullptr);

    Timing timing;
    // Answers "not recording" until the owner sets one.
    void setRecordingCheck(RecordingCheck check);

    void read(const QString& cameraId, const QString& ip);
    void set(const QString& cameraId, const QString& ip, const QList<PresetSettings::Change>& changes);

    static QString readPresetName();
    static QString setPresetName();
    static bool isOwnPreset(const QString& name);
    static QString presetPath(const QString& name);
    static QString describe(const QList<PresetSettings::Change>& changes);

Q_SIGNALS:
    void progress(const QString& cameraId, int phase, const QString& text, const QList<int>& changing);
    void finished(const QString& cameraId, bool ok, const PresetSettings::Values& values, bool haveValues,
                  const QString& message, const QList<int>& changing);

private:
    using Reply = std::function<void(bool ok, int status, const QByteArray& body, HttpTransferThread::Failure failure)>;
    using Continuation = std::function<void(const QString& error, const QByteArray& bytes)>;

    void send(const QString& ip, const QByteArray& method, const QString& path, const QByteArray& body,
              const QByteArray& contentType, const QString& fileName, Reply reply);
    void dropSetPreset(const QString& ip);
    bool isRecording(const QString& cameraId) const;
    static QString recordingRefusal(const QList<PresetSettings::Change>& changes);

    void saveAndRead(const QString& ip, Continuation continuation, int attempts);
    void upload(const QString& cameraId, const QString& ip, const QByteArray& bytes,
                const QList<PresetSettings::Change>& changes, int attempt);
    void recall(const QString& cameraId, const QString& ip, const QList<PresetSettings::Change>& changes);
    void checkRecalled(const QString& cameraId, const QString& ip, const QList<PresetSettings::Change>& changes);
    void rereadLater(const QString& cameraId, const QString& ip);
    void done(const QString& cameraId, bool ok, const PresetSettings::Values& values, bool haveValues,
              const QString& message);
    void startPending(const QString& cameraId);

    QPointer<CameraApi> api;
    QHash<QString, Job> jobs;
    QHash<QString, Pending> pending;
    RecordingCheck m_recording;
};
