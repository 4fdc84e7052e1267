#pragma once

#include "camera/camera.h"
#include "camera/cameracapabilities.h"
#include "camera/camerastatejson.h"
#include "camera/presets/presetsettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class CameraApi;
class CameraList;
class CameraMonitor;
class PresetEngine;
class QProcess;
class QTimer;

// The one door to the cameras: keeps the saved cameras, connects, polls, relocates and commands
// them, and answers only through its signals (each emitted on the GUI thread).
class CameraManager : public QObject
{
    Q_OBJECT
public:
    explicit CameraManager(QObject* parent = nullptr);
    ~CameraManager() override;

    CameraList* cameraList() const;
    CameraApi* api() const;
    CameraMonitor* monitor() const;

    CameraCapabilities capabilities(const QString& id) const;

    // Saved cameras
    void addCamera(const QString& name, const QString& ip, int index);
    void removeCamera(const QString& id);
    void disconnectCamera(const QString& id);
    void refreshCamera(const QString& id);
    bool isManuallyDisconnected(const QString& id) const;
    void relocateCamera(const QString& id, const QString& newIp);

    // "cameras.json" in the application data folder
    QString configPath() const;
    void saveConfig();
    void loadConfig();
    void syncAfterExternalLoad();

    // State
    void fetchState(const QString& id);
    void fetchFullState(const QString& id);

    // Commands: sent and never waited for; the new value comes back live or with the next poll.
    // A camera the operator disconnected takes none, from any panel, bridge or control, until
    // it is connected again; preset-borne settings wait for a connected camera in any case.
    void sendCommand(const QString& id, const QString& endpoint, const QJsonObject& body);
    void sendCommandRaw(const QString& id, const QString& endpoint, const QByteArray& body);
    void refreshAll();
    void readPresetSettings(const QString& id);
    void setPresetSetting(const QString& id, PresetSettings::Id setting, int value);

    // Offline: the REST client sends nothing, no timer runs and no file is written.
    void setOffline(bool offline);
    bool isOffline() const;

    // The manager's waits; defaults are the system's. Tests shorten them.
    struct Timing {
        int lossAgeMs = 10000;         // a connected camera silent for longer counts as lost
        int arpMinGapMs = 10000;       // at most one ARP table read per gap
        int arpTimeoutMs = 5000;       // an ARP table read running longer is killed
        int macLookupTimeoutMs = 2000; // a MAC lookup running longer is killed
    };
    Timing timing;
    // The poll timer's interval (3000 ms).
    void setPollInterval(int ms);
    int pollInterval() const;

    // The endpoint table and the mapping of camera/camerastatejson.h, for callers of the manager.
    static QStringList fullFetchEndpoints();
    static void applyStateJson(CameraState& state, const QString& endpoint, const QJsonObject& json);

Q_SIGNALS:
    void cameraStatusChanged(const QString& id);
    void cameraStateUpdated(const QString& id);
    void connectionError(const QString& id, const QString& error);
    void cameraListChanged();

private Q_SLOTS:
    void pollCameraStates();
    void onPingResult(const QString& ip, bool reachable, const QJsonObject& info);
    void onGetFinished(const QString& ip, const QString& endpoint, const QJsonObject& response);
    void onGetFailed(const QString& ip, const QString& endpoint, int httpStatus);
    void onPutFinished(const QString& ip, const QString& endpoint, bool success, const QString& error);
    void onMonitorProperty(const QString& cameraId, const QString& endpoint, const QJsonObject& value);
    void onMonitorLost(const QString& cameraId);
    void onMonitorEstablished(const QString& cameraId);
    void onSubscriptionsSettled(const QString& cameraId, const QString& ip, const QStringList& followed,
                                const QHash<QString, QString>& refused);
    void onPresetProgress(const QString& cameraId, int phase, const QString& text, const QList<int>& changing);
    void onPresetFinished(const QString& cameraId, bool ok, const PresetSettings::Values& values, bool haveValues,
                          const QString& message, const QList<int>& changing);

private:
    // Every ping goes through here, so the poll knows which addresses are still being asked.
    void pingAddress(const QString& ip);
    // A saved address the address rule refuses: its cameras show InvalidAddress and are not asked.
    void refuseAddress(const QString& ip);
    void startArpLookup();
    void onArpTable(const QHash<QString, QString>& table);
    void learnMac(const QString& id, const QString& ip);
    void markUnsupported(const QString& ip, const QString& endpoint, const QString& reason);
    void updateStateFromJson(const QString& id, const QString& endpoint, const QJsonObject& json);
    // Drops an address-table entry only for the camera that owns it, handing the address on
    // to another saved camera that uses it too.
    void releaseIp(const QString& id, const QString& ip);
    void forgetAddress(const QString& ip);
    bool recording(const QString& id) const;
    qint64 now() const;

    CameraList* list = nullptr;
    CameraApi* restClient = nullptr;
    CameraMonitor* liveClient = nullptr;
    PresetEngine* presetEngine = nullptr;
    QTimer* pollTimer = nullptr;

    // What the manager keeps per camera address; an address without a record has all defaults.
    struct AddressRecord {
        QSet<QString> unsupported; // endpoints this address does not implement
        int inFlight = 0;          // state GETs sent and not yet finished
        // The manager's own state GETs not yet answered, per endpoint (an endpoint answered
        // stays, at 0); only these move the in-flight gate.
        QHash<QString, int> ownGets;
        qint64 lastReply = 0; // monotonic milliseconds of the last sign of life; 0 = none
    };

    QHash<QString, QString> ipToId;
    QHash<QString, AddressRecord> m_addresses;
    QProcess* arpProcess = nullptr;
    qint64 lastArpStart = 0; // monotonic milliseconds; 0 = never
    QHash<QString, QString> probes;
    QSet<QString> m_macLookups; // camera ids with a MAC lookup running
    QSet<QString> m_pinging;    // addresses with a ping not yet answered

    QElapsedTimer m_clock;
    bool m_offline = false;
};
