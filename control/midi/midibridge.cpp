/*
 * Routes decoded MIDI events to cameras along two paths. Control changes are scaled, turned into a
 * JSON body and parked in pending, from which flushPending() sends them on timer ticks; finished
 * writes are reported back to pending. Notes, program changes and show-control cues skip pending:
 * fire() suppresses repeats through firedTriggers, and executeTrigger() acts at once and emits
 * triggerFired(). Both paths resolve their cameras with targets().
 */
#include "control/midi/midibridge.h"

#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "control/midi/midimapping.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const QString kRecallAction = QStringLiteral("preset/recall");

bool isIntegerKey(const QString& endpoint, const QString& key)
{
    static const QStringList integerKeys{QStringLiteral("iso"), QStringLiteral("gain"), QStringLiteral("whiteBalance"),
                                         QStringLiteral("shutterAngle"), QStringLiteral("whiteBalanceTint")};
    return endpoint.startsWith(QLatin1String("video/")) && integerKeys.contains(key);
}

// Truncates toward zero; a range read from a file may put the value outside int.
int truncatedInt(double v)
{
    // NaN passes through clamp unchanged, and converting it to int is undefined, so it is caught
    // first.
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

double scaled(const MidiMapEntry& m, int value)
{
    // On the log scale equal steps give equal ratios: for 100 to 6400, value 64 gives about 813,
    // where the linear scale gives about 3275. A bound of zero or below has no usable ratio and
    // falls back to linear. min may exceed max, which reverses the control.
    const double t = value / 127.0;
    if (m.scale == MidiMapEntry::Log && m.min > 0 && m.max > 0)
        return m.min * std::pow(m.max / m.min, t);
    return m.min + t * (m.max - m.min);
}

} // namespace

MidiBridge::MidiBridge(CameraManager* manager, MidiMapping* mapping, QObject* parent)
    : QObject(parent), m_manager(manager), m_mapping(mapping), flushTimer(new QTimer(this))
{
    flushTimer->setInterval(m_rateLimitMs);
    connect(flushTimer, &QTimer::timeout, this, &MidiBridge::flushPending);
    flushTimer->start();
    connect(m_manager->api(), &CameraApi::putFinished, this, [this](const QString& ip) { pending.writeFinished(ip); });
}

void MidiBridge::setRateLimitMs(int ms)
{
    m_rateLimitMs = ms;
    flushTimer->setInterval(ms);
}

int MidiBridge::rateLimitMs() const
{
    return m_rateLimitMs;
}

QStringList MidiBridge::targets(const QString& cameraId) const
{
    // An empty id means every camera in the list; an id the list does not know gives no targets,
    // and the callers then do nothing.
    CameraList* list = m_manager->cameraList();
    if (!cameraId.isEmpty())
        return list->camera(cameraId) ? QStringList{cameraId} : QStringList{};
    QStringList ids;
    for (const Camera& camera : list->allCameras())
        ids << camera.id;
    return ids;
}

void MidiBridge::onCcChanged(int channel, int cc, int value)
{
    const MidiMapEntry* entry = m_mapping->findMapping(channel, cc);
    if (!entry)
        return;
    const QStringList ids = targets(entry->cameraId);
    if (ids.isEmpty())
        return;

    const double v = scaled(*entry, value);
    // Only the first colon splits: "video/iso:iso" gives endpoint "video/iso" and key "iso".
    // Without a colon the whole text is the endpoint and the body stays empty.
    const int colon = int(entry->parameter.indexOf(QLatin1Char(':')));
    const QString endpoint = colon < 0 ? entry->parameter : entry->parameter.left(colon);
    const QString key = colon < 0 ? QString() : entry->parameter.mid(colon + 1);

    QJsonObject body;
    if (!key.isEmpty()) {
        // A white balance mapped linearly to 2500-10000 gives about 6279.5 at value 64 and is sent
        // as 6279.
        if (isIntegerKey(endpoint, key))
            body.insert(key, truncatedInt(v));
        else
            body.insert(key, v);
    }
    // The key is part of the slot, so two mappings on one endpoint (hue and saturation) keep
    // their own newest value.
    for (const QString& id : ids)
        pending.insert(id + QLatin1Char(':') + endpoint + QLatin1Char(':') + key, PendingCommand{id, endpoint, body});
}

void MidiBridge::flushPending()
{
    pending.flush(m_manager->cameraList(), timing.maxInFlightPerCamera, timing.inFlightExpiryMs,
                  [this](const PendingCommand& command) {
                      m_manager->sendCommand(command.cameraId, command.endpoint, command.body);
                  });
}

void MidiBridge::onNoteOn(int channel, int note, int velocity)
{
    Q_UNUSED(velocity)
    fire(m_mapping->findTrigger(MidiTriggerEntry::NoteOn, channel, note),
         QStringLiteral("note:%1:%2").arg(channel).arg(note));
}

void MidiBridge::onNoteOff(int channel, int note)
{
    // The key text must match the one built in onNoteOn(). Releasing the note ends the hold early,
    // so a quick second press fires again; program changes and cues have no release and wait for
    // the timer.
    firedTriggers.remove(QStringLiteral("note:%1:%2").arg(channel).arg(note));
}

void MidiBridge::onProgramChange(int channel, int program)
{
    fire(m_mapping->findTrigger(MidiTriggerEntry::ProgramChange, channel, program),
         QStringLiteral("pgm:%1:%2").arg(channel).arg(program));
}

void MidiBridge::onMscGo(int deviceId, const QString& cueNumber)
{
    fire(m_mapping->findTriggerMsc(deviceId, cueNumber), QStringLiteral("msc:%1:%2").arg(deviceId).arg(cueNumber));
}

void MidiBridge::fire(const MidiTriggerEntry* trigger, const QString& key)
{
    if (!trigger || firedTriggers.contains(key))
        return;
    // Marked before the action runs, so a repeat that arrives while listeners handle triggerFired
    // is already ignored.
    firedTriggers.insert(key);
    // A copy: whoever hears triggerFired may edit the mapping and so move the entry.
    const MidiTriggerEntry entry = *trigger;
    executeTrigger(entry.action, entry.argument, entry.cameraId);
    QTimer::singleShot(timing.triggerHoldMs, Qt::PreciseTimer, this, [this, key] { firedTriggers.remove(key); });
}

void MidiBridge::executeTrigger(const QString& action, const QString& argument, const QString& cameraId)
{
    // Other actions send no command here and are left to whoever hears triggerFired. A blank
    // recall argument or an empty target list ends the call without the signal.
    const bool recall = action == kRecallAction;
    if (recall && argument.trimmed().isEmpty())
        return;
    const QStringList ids = targets(cameraId);
    if (ids.isEmpty())
        return;
    if (recall) {
        for (const QString& id : ids)
            m_manager->sendCommand(id, QStringLiteral("presets/active"),
                                   QJsonObject{{QStringLiteral("preset"), argument}});
    }
    Q_EMIT triggerFired(action, argument);
}
