#include "camera/cameramanager.h"

#include "camera/arplookup.h"
#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramonitor.h"
#include "camera/hostaddress.h"
#include "camera/presets/presetengine.h"
#include "camera/presets/presetsettings.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QtDebug>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Construction

CameraManager::CameraManager(QObject* parent) : QObject(parent)
{
    // Started before anything else, since now() and all reply ages count from here.
    m_clock.start();

    list = new CameraList(this);
    restClient = new CameraApi(this);
    liveClient = new CameraMonitor(this);
    presetEngine = new PresetEngine(restClient, this);
    // The engine asks again before a queued change starts and before it recalls a preset.
    presetEngine->setRecordingCheck([this](const QString& cameraId) { return recording(cameraId); });

    connect(presetEngine, &PresetEngine::progress, this, &CameraManager::onPresetProgress);
    connect(presetEngine, &PresetEngine::finished, this, &CameraManager::onPresetFinished);

    pollTimer = new QTimer(this);
    pollTimer->setInterval(3000);
    connect(pollTimer, &QTimer::timeout, this, &CameraManager::pollCameraStates);
    pollTimer->start();

    connect(list, &CameraList::changed, this, &CameraManager::cameraListChanged);

    connect(restClient, &CameraApi::pingResult, this, &CameraManager::onPingResult);
    connect(restClient, &CameraApi::getFinished, this, &CameraManager::onGetFinished);
    connect(restClient, &CameraApi::getFailed, this, &CameraManager::onGetFailed);
    connect(restClient, &CameraApi::putFinished, this, &CameraManager::onPutFinished);
    connect(liveClient, &CameraMonitor::propertyChanged, this, &CameraManager::onMonitorProperty);
    connect(liveClient, &CameraMonitor::subscriptionsSettled, this, &CameraManager::onSubscriptionsSettled);
    connect(liveClient, &CameraMonitor::connectionLost, this, &CameraManager::onMonitorLost);
    connect(liveClient, &CameraMonitor::connectionEstablished, this, &CameraManager::onMonitorEstablished);
}

CameraManager::~CameraManager()
{
    // Child processes still running ("arp") are stopped without reporting anything.
    const QList<QProcess*> processes = findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes) {
        // Disconnected before the kill, because waitForFinished can emit the process's signals
        // while this object is being destroyed. The wait is at most half a second for each
        // process.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(500);
        }
    }
}

CameraList* CameraManager::cameraList() const
{
    return list;
}
CameraApi* CameraManager::api() const
{
    return restClient;
}
CameraMonitor* CameraManager::monitor() const
{
    return liveClient;
}

// An unknown id is treated like an empty model name, which offers all controls.
CameraCapabilities CameraManager::capabilities(const QString& id) const
{
    const Camera* camera = list->camera(id);
    return CameraCapabilities::fromModel(camera ? camera->model : QString());
}

void CameraManager::setOffline(bool on)
{
    m_offline = on;
    restClient->offline = on;
    // Cleared in both directions: an address left in the set would make the poll skip its ping for
    // good, as no answer would come to take it out.
    m_pinging.clear(); // an offline client answers no ping
    liveClient->setOffline(on);
    if (on)
        pollTimer->stop();
    else
        pollTimer->start();
}

bool CameraManager::isOffline() const
{
    return m_offline;
}

void CameraManager::setPollInterval(int ms)
{
    pollTimer->setInterval(ms);
}
int CameraManager::pollInterval() const
{
    return pollTimer->interval();
}

qint64 CameraManager::now() const
{
    // Monotonic, and never 0 (0 marks "no reply yet").
    return m_clock.elapsed() + 1;
}

bool CameraManager::recording(const QString& id) const
{
    const CameraState* state = list->state(id);
    return state && state->recording;
}

// ---------------------------------------------------------------------------------------------
// Saved cameras

void CameraManager::addCamera(const QString& name, const QString& ip, int index)
{
    Camera camera;
    camera.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    camera.name = name;
    camera.ip = ip;
    camera.index = index;
    camera.status = Connecting;
    // If another saved camera has the same address, the new one takes over its ownership, and
    // replies from there now go to the new camera. The entry must exist before the ping is
    // answered, or onPingResult would take the answer for a relocation probe.
    ipToId.insert(ip, camera.id);
    list->addCamera(camera);
    pingAddress(ip);
    Q_EMIT cameraListChanged();
    saveConfig();
}

// Gives up an address and hands it to another camera saved with it, the one with the lowest index
// first. If A and B share an address that B owns, removing A changes nothing, while removing B
// makes A the owner.
void CameraManager::releaseIp(const QString& id, const QString& ip)
{
    if (ipToId.value(ip) != id)
        return; // another camera owns the address; it keeps working
    ipToId.remove(ip);
    const QList<Camera> cameras = list->allCameras();
    for (const Camera& other : cameras) {
        if (other.id != id && other.ip == ip) {
            ipToId.insert(ip, other.id);
            return;
        }
    }
}

void CameraManager::forgetAddress(const QString& ip)
{
    m_addresses.remove(ip);
}

void CameraManager::removeCamera(const QString& id)
{
    const Camera* camera = list->camera(id);
    if (!camera)
        return;
    // Done while the camera is still in the list, since the removal below ends the life of the
    // entry that camera points to.
    releaseIp(id, camera->ip);
    liveClient->unsubscribe(id);
    // Lets go of a MAC lookup still running; its callback finds no camera and does nothing.
    m_macLookups.remove(id);
    list->removeCamera(id);
    Q_EMIT cameraListChanged();
    saveConfig();
}

void CameraManager::disconnectCamera(const QString& id)
{
    Camera* camera = list->camera(id);
    if (!camera)
        return;
    liveClient->unsubscribe(id);
    camera->status = Disconnected;
    // This flag, unlike the status, is saved with the camera. While it is set, the poll passes the
    // camera by and ping answers for it are dropped.
    camera->disconnected = true;
    Q_EMIT cameraStatusChanged(id);
    saveConfig();
}

void CameraManager::refreshCamera(const QString& id)
{
    Camera* camera = list->camera(id);
    if (!camera)
        return;
    // Cleared before the ping, since onPingResult ignores the answer for a camera that is off by
    // hand.
    camera->disconnected = false;
    pingAddress(camera->ip);
}

bool CameraManager::isManuallyDisconnected(const QString& id) const
{
    const Camera* camera = list->camera(id);
    return camera && camera->disconnected;
}

// Moves a saved camera to another address, keeping its id, name and MAC. The live link to the old
// address closes first, and the new one opens when the ping at the end is answered.
void CameraManager::relocateCamera(const QString& id, const QString& newIp)
{
    Camera* camera = list->camera(id);
    if (!camera)
        return;
    liveClient->unsubscribe(id);

    const QString oldIp = camera->ip;
    // Looked for while the camera still holds its old address; what the record knows of replies
    // and unsupported endpoints belongs to the address, not to one camera.
    bool shared = false;
    const QList<Camera> cameras = list->allCameras();
    for (const Camera& other : cameras)
        shared = shared || (other.id != id && other.ip == oldIp);
    // The old address's bookkeeping stays while another saved camera still uses it.
    if (!shared)
        forgetAddress(oldIp);
    releaseIp(id, oldIp);

    camera = list->camera(id);
    camera->ip = newIp;
    // From here on answers from the new address find this camera, so the entry has to precede the
    // ping below.
    ipToId.insert(newIp, id);
    camera->disconnected = false;
    camera->status = Connecting;

    saveConfig();
    Q_EMIT cameraListChanged();
    Q_EMIT cameraStatusChanged(id);
    pingAddress(newIp);
}

// ---------------------------------------------------------------------------------------------
// Cameras file

QString CameraManager::configPath() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The folder is created because QSaveFile does not create missing directories; offline, the
    // disk is left untouched.
    if (!m_offline)
        QDir().mkpath(folder);
    return folder + QStringLiteral("/cameras.json");
}

void CameraManager::saveConfig()
{
    if (m_offline)
        return;
    const QString path = configPath();
    JsonFile::Outcome outcome;
    if (!list->save(path, &outcome))
        qWarning() << "Cameras: could not write" << path << "-" << outcome.reason;
}

void CameraManager::loadConfig()
{
    if (m_offline)
        return;
    const QString path = configPath();
    JsonFile::Outcome outcome;
    if (list->load(path, &outcome))
        syncAfterExternalLoad();
    else if (outcome.step != JsonFile::Outcome::Missing)
        qWarning() << "Cameras: could not read" << path << "-" << outcome.reason;
}

// Brings the tables kept beside the list into line after the list was replaced as a whole. It must
// run after such a load, since ipToId may still name cameras that no longer exist.
void CameraManager::syncAfterExternalLoad()
{
    QSet<QString> savedIps;
    const QList<Camera> cameras = list->allCameras();
    for (const Camera& camera : cameras)
        savedIps.insert(camera.ip);

    // Live links of cameras that are gone (or now live elsewhere, or are off by hand) close
    // without a word; the pings below open fresh ones.
    const QHash<QString, QString> followed = liveClient->followedCameras();
    // followed is the loop's own copy, so unsubscribing inside the loop does not disturb the
    // iteration.
    for (auto it = followed.cbegin(); it != followed.cend(); ++it) {
        const Camera* camera = list->camera(it.key());
        if (!camera || camera->ip != it.value() || camera->disconnected)
            liveClient->unsubscribe(it.key());
    }
    // Erases while walking: erase returns the next entry, so the iterator moves on by itself only
    // when the entry is kept.
    const auto dropStale = [&savedIps](auto& table) {
        for (auto it = table.begin(); it != table.end();) {
            if (savedIps.contains(it.key()))
                ++it;
            else
                it = table.erase(it);
        }
    };
    dropStale(m_addresses);
    // Probes are keyed by the address tried, which is not a saved one, so they are judged by their
    // camera id instead.
    for (auto it = probes.begin(); it != probes.end();) {
        if (list->camera(it.value()))
            ++it;
        else
            it = probes.erase(it);
    }
    // Emptied so that the loaded cameras can start lookups of their own; a late answer is still
    // checked against the address and the known MAC.
    m_macLookups.clear();

    // Built anew in order of index. When two cameras share an address, the later insert replaces
    // the earlier, so the one with the higher index owns it.
    ipToId.clear();
    for (const Camera& camera : cameras) {
        ipToId.insert(camera.ip, camera.id);
        if (!camera.disconnected)
            pingAddress(camera.ip);
    }
    Q_EMIT cameraListChanged();
}

// ---------------------------------------------------------------------------------------------
// Poll, pings, live link

void CameraManager::pollCameraStates()
{
    bool arpWanted = false;
    const QList<Camera> cameras = list->allCameras();
    for (const Camera& camera : cameras) {
        if (camera.disconnected)
            continue;
        switch (camera.status) {
        case Connected: {
            const auto record = m_addresses.constFind(camera.ip);
            const qint64 last = record == m_addresses.cend() ? 0 : record->lastReply;
            if (last != 0 && now() - last > timing.lossAgeMs) {
                if (Camera* current = list->camera(camera.id)) {
                    current->status = Disconnected;
                    auto lost = m_addresses.find(camera.ip);
                    if (lost != m_addresses.end()) {
                        lost->inFlight = 0;
                        lost->ownGets.clear();
                    }
                    liveClient->unsubscribe(camera.id);
                    qWarning() << "Camera" << camera.name << "at" << camera.ip << "stopped answering - reconnecting";
                    Q_EMIT cameraStatusChanged(camera.id);
                }
                if (!m_pinging.contains(camera.ip))
                    pingAddress(camera.ip);
            } else {
                fetchFullState(camera.id);
            }
            break;
        }
        case NotACamera:
        case InvalidAddress: break;
        default:
            // A ping still waiting answers for this poll too: a second answer would connect
            // the camera again in the middle of its first fetch.
            if (!m_pinging.contains(camera.ip))
                pingAddress(camera.ip);
            arpWanted = arpWanted || !camera.mac.isEmpty();
            break;
        }
    }
    if (arpWanted)
        startArpLookup();
}

void CameraManager::pingAddress(const QString& ip)
{
    if (!HostAddress::isAcceptable(ip, HostAddress::Camera)) {
        refuseAddress(ip);
        return;
    }
    m_pinging.insert(ip);
    restClient->ping(ip);
}

void CameraManager::refuseAddress(const QString& ip)
{
    // Nothing is sent to it, so no request can fail: its cameras say why instead.
    const QList<Camera> cameras = list->allCameras();
    for (const Camera& copy : cameras) {
        Camera* camera = list->camera(copy.id);
        if (!camera || camera->ip != ip || camera->disconnected || camera->status == InvalidAddress)
            continue;
        camera->status = InvalidAddress;
        Q_EMIT cameraStatusChanged(copy.id);
    }
}

// Takes two kinds of answer. An address with an owner updates that camera's connection; one
// without can only matter as a probe from onArpTable, and then moves the camera that was being
// looked for.
void CameraManager::onPingResult(const QString& ip, bool reachable, const QJsonObject& info)
{
    m_pinging.remove(ip);
    const auto owner = ipToId.constFind(ip);
    if (owner == ipToId.cend()) {
        // A relocation probe.
        const QString id = probes.take(ip);
        // The probe was taken out of the table whatever its result, so a later ARP read may try
        // the address again. An answer without "isCamera" counts as a camera.
        if (id.isEmpty() || !reachable || !info.value(QStringLiteral("isCamera")).toBool(true))
            return;
        const Camera* camera = list->camera(id);
        // Checked again because time has passed since the probe was sent: the camera may have come
        // back, been switched off or been removed meanwhile.
        if (!camera || camera->status == Connected || camera->disconnected || ipToId.contains(ip))
            return;
        // Logged before the move, while the camera still holds its old address.
        qInfo() << "Camera" << camera->name << "found at" << ip << "(was" << camera->ip << ") - relocating";
        relocateCamera(id, ip);
        return;
    }

    // Copied out of the table, since the signals below may lead to changes in ipToId.
    const QString id = *owner;
    Camera* camera = list->camera(id);
    // A late answer for a camera the operator switched off by hand must not bring it back.
    if (!camera || camera->disconnected)
        return;
    if (!reachable) {
        // Not final: the poll pings a camera in this state again.
        camera->status = Error;
        Q_EMIT cameraStatusChanged(id);
        return;
    }

    AddressRecord& record = m_addresses[ip];
    // A fresh record opens the fetch gate and forgets the unsupported endpoints, so each of them
    // is asked for once more after a ping is answered.
    record = AddressRecord();
    record.lastReply = now();
    const bool isCamera = info.value(QStringLiteral("isCamera")).toBool(true);
    // Kept before the status is overwritten; the steps below differ between a new connection and a
    // repeated ping.
    const int oldStatus = camera->status;
    camera->model = info.value(QStringLiteral("model")).toString();
    camera->firmware = info.value(QStringLiteral("firmware")).toString();

    if (!isCamera) {
        camera->status = NotACamera;
        // Warned about on the change only, not on each further answer from the same device.
        if (oldStatus != NotACamera) {
            qWarning() << "Not a camera:" << camera->name << "at" << ip << "- Kevra Control cannot control this device";
        }
        Q_EMIT cameraStatusChanged(id);
        return;
    }

    if (oldStatus != Connected) {
        // Values read before the break may be out of date, so they count as unknown until the
        // preset engine has read them again.
        if (CameraState* state = list->state(id))
            state->presetValuesKnown = false;
    }
    camera->status = Connected;
    if (camera->mac.isEmpty())
        learnMac(id, ip);
    liveClient->subscribe(id, ip);
    fetchFullState(id);
    // Looked up again rather than trusting the old pointer, because the calls above may have
    // changed the list or the status.
    camera = list->camera(id);
    // The preset settings are read on a new connection only; for a camera already connected,
    // refreshAll asks for them itself.
    if (oldStatus != Connected && camera && camera->status == Connected)
        presetEngine->read(id, ip);
    Q_EMIT cameraStatusChanged(id);
}

void CameraManager::learnMac(const QString& id, const QString& ip)
{
    // Read asynchronously: the GUI thread never waits for "arp".
    if (m_macLookups.contains(id))
        return;
    m_macLookups.insert(id);
    ArpLookup::lookupMac(
        ip, this,
        [this, id, ip](const QString& mac) {
            // Taken out before the checks, so a lookup that found nothing can be repeated after a
            // later ping.
            m_macLookups.remove(id);
            Camera* camera = list->camera(id);
            // The answer counts only if the camera still exists at the address that was looked up
            // and has not got a MAC in the meantime.
            if (mac.isEmpty() || !camera || camera->ip != ip || !camera->mac.isEmpty())
                return;
            camera->mac = mac;
            saveConfig();
            // Those who show the camera learn of its MAC as they learn of its connection.
            Q_EMIT cameraStatusChanged(id);
        },
        timing.macLookupTimeoutMs);
}

void CameraManager::onMonitorLost(const QString& cameraId)
{
    Camera* camera = list->camera(cameraId);
    if (!camera)
        return;
    // Only the status changes, not the flag for cameras switched off by hand, so the next poll
    // pings this camera again.
    camera->status = Disconnected;
    Q_EMIT cameraStatusChanged(cameraId);
}

void CameraManager::onMonitorEstablished(const QString& cameraId)
{
    Camera* camera = list->camera(cameraId);
    // A link that comes up late must not bring back a camera switched off by hand. No fetch starts
    // here; that is left to the poll.
    if (!camera || camera->disconnected || camera->status == Connected)
        return;
    camera->status = Connected;
    Q_EMIT cameraStatusChanged(cameraId);
}

// ---------------------------------------------------------------------------------------------
// Relocation through the ARP table

void CameraManager::startArpLookup()
{
    if (arpProcess || m_offline)
        return;
    const qint64 started = now();
    // Keeps a minimum gap between reads, as the poll may ask every time while a camera is missing.
    // 0 means no read was started yet, which now() can never return.
    if (lastArpStart != 0 && started - lastArpStart < timing.arpMinGapMs)
        return;
    lastArpStart = started;
    // One read at a time: the next starts only once this one has answered.
    arpProcess = ArpLookup::readTable(
        this,
        [this](const QHash<QString, QString>& table) {
            // Cleared first, or the check in startArpLookup would block every later read.
            arpProcess = nullptr;
            onArpTable(table);
        },
        timing.arpTimeoutMs);
}

// The table leads from a MAC to the address now seen for it. A find is only a hint: the camera
// keeps its saved address until the new one has answered a ping as a camera.
void CameraManager::onArpTable(const QHash<QString, QString>& table)
{
    const QList<Camera> cameras = list->allCameras();
    for (const Camera& camera : cameras) {
        if (camera.mac.isEmpty() || camera.disconnected || camera.status == Connected || camera.status == NotACamera)
            continue;
        const QString newIp = table.value(camera.mac);
        // Passed over are a MAC without an entry, the address already saved, one that belongs to a
        // saved camera and one with a probe still under way.
        if (newIp.isEmpty() || newIp == camera.ip || ipToId.contains(newIp) || probes.contains(newIp))
            continue;
        // Entered before the ping, since onPingResult knows a probe only by this table.
        probes.insert(newIp, camera.id);
        pingAddress(newIp);
    }
}

// ---------------------------------------------------------------------------------------------
// Full-state fetch and replies

QStringList CameraManager::fullFetchEndpoints()
{
    return CameraStateJson::fullFetchEndpoints();
}

void CameraManager::applyStateJson(CameraState& state, const QString& endpoint, const QJsonObject& json)
{
    CameraStateJson::apply(state, endpoint, json);
}

void CameraManager::fetchState(const QString& id)
{
    const Camera* camera = list->camera(id);
    // Holds back callers for cameras that are not connected; fetchFullState itself checks neither
    // the status nor the flag.
    if (!camera || camera->disconnected || camera->status != Connected)
        return;
    fetchFullState(id);
}

void CameraManager::fetchFullState(const QString& id)
{
    const Camera* camera = list->camera(id);
    if (!camera || m_offline)
        return;
    const QString ip = camera->ip;
    // The record is looked up once per fetch, not once per GET; get() answers only later,
    // from the event loop, so nothing changes the table meanwhile.
    AddressRecord& record = m_addresses[ip];
    // At most one fetch per address runs at a time, so a slow camera does not gather a growing
    // queue of GETs from the polls.
    if (record.inFlight >= 1)
        return; // the previous fetch is still answering
    const QSet<QString> skip = record.unsupported;
    int& pending = record.inFlight;
    QHash<QString, int>& own = record.ownGets;
    const QStringList endpoints = CameraStateJson::fullFetchEndpoints();
    for (const QString& endpoint : endpoints) {
        if (skip.contains(endpoint))
            continue;
        // Both counts rise before the GET goes out. With 10 endpoints of which 2 are unsupported,
        // 8 GETs are sent and inFlight stands at 8; it has to fall back to 0 before the next
        // fetch.
        ++pending;
        ++own[endpoint];
        restClient->get(ip, endpoint);
    }
}

void CameraManager::onGetFinished(const QString& ip, const QString& endpoint, const QJsonObject& response)
{
    // Only the manager's own GETs move its gate; other users of the REST client share the signal.
    // The record is looked up once per reply; nothing below adds to the table before it is used.
    bool own = false;
    auto record = m_addresses.find(ip);
    if (record != m_addresses.end()) {
        auto byEndpoint = record->ownGets.find(endpoint);
        if (byEndpoint != record->ownGets.end() && *byEndpoint > 0) {
            own = true;
            --*byEndpoint; // kept at zero: every fetch asks for the same endpoints again
        }
    }

    const auto owner = ipToId.constFind(ip);
    if (owner == ipToId.cend())
        return;
    const QString id = *owner;
    // Lowered before the check for an empty response, so a reply without content still frees its
    // place in the gate.
    if (own)
        record->inFlight = std::max(0, record->inFlight - 1);
    // An empty response is no sign of life, so lastReply keeps its old value.
    if (response.isEmpty())
        return;
    if (record == m_addresses.end())
        record = m_addresses.insert(ip, AddressRecord());
    // Set before the test for an error, because a camera that refuses an endpoint is still
    // answering.
    record->lastReply = now();
    if (response.contains(QStringLiteral("error"))) {
        markUnsupported(ip, endpoint, response.value(QStringLiteral("error")).toString());
        return;
    }
    updateStateFromJson(id, endpoint, response);
    Q_EMIT cameraStateUpdated(id);
}

void CameraManager::onGetFailed(const QString& ip, const QString& endpoint, int httpStatus)
{
    if (!ipToId.contains(ip))
        return;
    // These codes mean not found, method not allowed and not implemented. Other failures, such as
    // a time-out, say nothing about the endpoint and leave it in the poll.
    if (httpStatus == 404 || httpStatus == 405 || httpStatus == 501)
        markUnsupported(ip, endpoint, QStringLiteral("HTTP %1").arg(httpStatus));
}

void CameraManager::markUnsupported(const QString& ip, const QString& endpoint, const QString& reason)
{
    if (endpoint.startsWith(QLatin1String("presets")))
        return; // asked for on every fetch
    QSet<QString>& set = m_addresses[ip].unsupported;
    if (set.contains(endpoint))
        return;
    // fetchFullState leaves the endpoint out from now on, until the next answered ping starts a
    // new record for the address.
    set.insert(endpoint);
    qInfo() << "Camera" << ip << "does not implement" << endpoint << "(" << reason << ") - no longer polled";
}

// Live values take the same way into the state as polled ones, but do not touch lastReply: only
// REST replies keep a camera from counting as lost.
void CameraManager::onMonitorProperty(const QString& cameraId, const QString& endpoint, const QJsonObject& value)
{
    if (!list->state(cameraId) || value.isEmpty())
        return;
    updateStateFromJson(cameraId, endpoint, value);
    Q_EMIT cameraStateUpdated(cameraId);
}

void CameraManager::updateStateFromJson(const QString& id, const QString& endpoint, const QJsonObject& json)
{
    if (CameraState* state = list->state(id))
        CameraStateJson::apply(*state, endpoint, json);
}

// ---------------------------------------------------------------------------------------------
// Commands and preset-borne settings

void CameraManager::sendCommand(const QString& id, const QString& endpoint, const QJsonObject& body)
{
    const Camera* camera = list->camera(id);
    if (camera && !camera->disconnected)
        restClient->put(camera->ip, endpoint, body);
}

void CameraManager::sendCommandRaw(const QString& id, const QString& endpoint, const QByteArray& body)
{
    const Camera* camera = list->camera(id);
    if (camera && !camera->disconnected)
        restClient->putRaw(camera->ip, endpoint, body);
}

void CameraManager::onPutFinished(const QString& ip, const QString& endpoint, bool success, const QString& error)
{
    Q_UNUSED(endpoint)
    if (success)
        return;
    // A write's outcome names only the address, so a failure is reported for the camera that owns
    // it.
    const auto owner = ipToId.constFind(ip);
    if (owner != ipToId.cend())
        Q_EMIT connectionError(*owner, error);
}

void CameraManager::refreshAll()
{
    const QList<Camera> cameras = list->allCameras();
    for (const Camera& copy : cameras) {
        // Looked up afresh in each round, since the loop holds copies and signals may have changed
        // the list in between.
        Camera* camera = list->camera(copy.id);
        if (!camera)
            continue;
        camera->disconnected = false;
        const QString ip = camera->ip;
        const bool connected = camera->status == Connected;
        pingAddress(ip);
        // The ping of a connected camera does not lead to a preset read, so it is asked for here;
        // the others get theirs when they connect.
        if (connected)
            presetEngine->read(copy.id, ip);
    }
}

void CameraManager::readPresetSettings(const QString& id)
{
    const Camera* camera = list->camera(id);
    if (camera && camera->status == Connected)
        presetEngine->read(id, camera->ip);
}

void CameraManager::setPresetSetting(const QString& id, PresetSettings::Id setting, int value)
{
    const Camera* camera = list->camera(id);
    CameraState* state = list->state(id);
    if (!camera || !state || camera->status != Connected)
        return;
    // A value whose choice name is a dash is dropped without a message.
    if (PresetSettings::choiceName(setting, value) == QStringLiteral("—"))
        return;
    if (state->recording) {
        const QString name = PresetSettings::info(setting).name;
        // The refusal is written into the state like a failed change, naming just this setting, so
        // it is shown the same way as a failure from the engine.
        state->presetFailed = true;
        state->presetFailedIds = QSet<int>{int(setting)};
        state->presetMessage = tr("Stop recording to change the %1.").arg(name);
        qWarning().noquote() << "Camera settings:" << camera->name << "is recording -" << name << "not changed";
        Q_EMIT cameraStateUpdated(id);
        return;
    }
    PresetSettings::Change change;
    change.id = setting;
    change.value = value;
    presetEngine->set(id, camera->ip, QList<PresetSettings::Change>{change});
}

void CameraManager::onPresetProgress(const QString& cameraId, int phase, const QString& text,
                                     const QList<int>& changing)
{
    CameraState* state = list->state(cameraId);
    if (!state)
        return;
    // The marks of an earlier failure stay as they are during a change; onPresetFinished settles
    // them.
    state->presetBusy = true;
    state->presetPhase = phase;
    state->presetChanging = QSet<int>(changing.cbegin(), changing.cend());
    state->presetMessage = text;
    Q_EMIT cameraStateUpdated(cameraId);
}

void CameraManager::onPresetFinished(const QString& cameraId, bool ok, const PresetSettings::Values& values,
                                     bool haveValues, const QString& message, const QList<int>& changing)
{
    CameraState* state = list->state(cameraId);
    if (!state)
        return;
    state->presetBusy = false;
    state->presetPhase = 0;
    state->presetChanging.clear();
    state->presetFailed = !ok;
    // On failure all settings of the change are marked as failed; on success the marks of earlier
    // failures go as well.
    state->presetFailedIds = ok ? QSet<int>() : QSet<int>(changing.cbegin(), changing.cend());
    state->presetMessage = message;
    // Without new values the last known ones stay, together with whether they are known at all.
    if (haveValues) {
        state->presetValues = values;
        state->presetValuesKnown = true;
    }
    Q_EMIT cameraStateUpdated(cameraId);
}

// Only writes a log line. With 12 endpoints followed and 2 refused it reads "following 12 of 14
// settings", and then names the two.
void CameraManager::onSubscriptionsSettled(const QString& cameraId, const QString& ip, const QStringList& followed,
                                           const QHash<QString, QString>& refused)
{
    Q_UNUSED(cameraId)
    QString line = QStringLiteral("Live updates (%1): following %2 of %3 settings.")
                       .arg(ip)
                       .arg(followed.size())
                       .arg(followed.size() + refused.size());
    if (!refused.isEmpty()) {
        QStringList paths = refused.keys();
        // Sorted because a hash gives its keys in no fixed order, which would make the lines of
        // two runs hard to compare.
        std::sort(paths.begin(), paths.end());
        line += QStringLiteral(" The camera does not offer %1.").arg(paths.join(QStringLiteral(", ")));
    }
    qInfo().noquote() << line;
}
