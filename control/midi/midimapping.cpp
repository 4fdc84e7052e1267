/*
 * Keeps two ordered lists, controller mappings and triggers, answers lookups in them and converts
 * both to and from JSON. Reading sorts each array element into either the usable list or a kept
 * list, which remembers how many usable entries came before it; writing merges the two again, so a
 * load followed by a save holds the unusable elements in place. Edits to the usable lists
 * therefore have to keep those remembered positions in step. Lookups scan from the front, so list
 * order decides between duplicates. Each edit that takes effect ends in mappingChanged, as does a
 * successful load.
 */
#include "control/midi/midimapping.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonValue>

namespace {

QString scaleName(MidiMapEntry::Scale scale)
{
    return scale == MidiMapEntry::Log ? QStringLiteral("log") : QStringLiteral("linear");
}

// NoteOn leaves the switch and shares the final return, which also covers a value outside the
// enum. With no default label, a compiler can warn when a new enumerator is not handled here.
QString typeName(MidiTriggerEntry::Type type)
{
    switch (type) {
    case MidiTriggerEntry::ProgramChange: return QStringLiteral("program_change");
    case MidiTriggerEntry::MscGo: return QStringLiteral("msc_go");
    case MidiTriggerEntry::NoteOn: break;
    }
    return QStringLiteral("note_on");
}

// Runs typeName over the candidates and compares, so each spelling exists in one place. A new
// trigger type must join this list as well, or its saved entries would read back as unknown. The
// match is exact and case-sensitive, and type is left untouched when nothing matches.
bool typeFromName(const QString& name, MidiTriggerEntry::Type& type)
{
    for (auto candidate : {MidiTriggerEntry::NoteOn, MidiTriggerEntry::ProgramChange, MidiTriggerEntry::MscGo}) {
        if (name == typeName(candidate)) {
            type = candidate;
            return true;
        }
    }
    return false;
}

QJsonObject mappingToJson(const MidiMapEntry& e)
{
    QJsonObject o;
    o.insert(QStringLiteral("channel"), e.channel);
    o.insert(QStringLiteral("cc"), e.cc);
    o.insert(QStringLiteral("cameraId"), e.cameraId);
    o.insert(QStringLiteral("parameter"), e.parameter);
    o.insert(QStringLiteral("min"), e.min);
    o.insert(QStringLiteral("max"), e.max);
    o.insert(QStringLiteral("scale"), scaleName(e.scale));
    return o;
}

QJsonObject triggerToJson(const MidiTriggerEntry& t)
{
    QJsonObject o;
    o.insert(QStringLiteral("type"), typeName(t.type));
    o.insert(QStringLiteral("channel"), t.channel);
    o.insert(QStringLiteral("noteOrPgm"), t.noteOrPgm);
    // An absent key reads back as an empty string, so leaving out an empty cue loses nothing.
    if (!t.mscCue.isEmpty())
        o.insert(QStringLiteral("mscCue"), t.mscCue);
    o.insert(QStringLiteral("action"), t.action);
    o.insert(QStringLiteral("argument"), t.argument);
    o.insert(QStringLiteral("cameraId"), t.cameraId);
    return o;
}

// A parameter becomes part of a request path, so only the known ones are taken from a file;
// any other entry is kept as read, for a newer program or a hand that edits the file.
bool mappingFromJson(const QJsonValue& value, int index, MidiMapEntry& e)
{
    if (!value.isObject()) {
        qWarning() << "MIDI: CC mapping" << index << "is not an object - kept in the file, never used";
        return false;
    }
    const QJsonObject o = value.toObject();
    const QString parameter = o.value(QStringLiteral("parameter")).toString();
    // Checked before e is written to, so a refused entry leaves e at its defaults.
    if (!MidiMapping::availableParameters().contains(parameter)) {
        qWarning() << "MIDI: CC mapping" << index << "has unknown parameter" << parameter
                   << "- kept in the file, never used";
        return false;
    }
    // Each default applies when the key is missing or holds another JSON type; a number with a
    // fraction also falls back in toInt. Ranges are not checked here.
    e.channel = o.value(QStringLiteral("channel")).toInt(0);
    e.cc = o.value(QStringLiteral("cc")).toInt(0);
    e.cameraId = o.value(QStringLiteral("cameraId")).toString();
    e.parameter = parameter;
    e.min = o.value(QStringLiteral("min")).toDouble(0);
    e.max = o.value(QStringLiteral("max")).toDouble(1.0);
    // Anything but exactly "log" becomes Linear, and the next save then writes "linear".
    e.scale = o.value(QStringLiteral("scale")).toString() == QLatin1String("log") ? MidiMapEntry::Log
                                                                                  : MidiMapEntry::Linear;
    return true;
}

bool triggerFromJson(const QJsonValue& value, int index, MidiTriggerEntry& t)
{
    if (!value.isObject()) {
        qWarning() << "MIDI: trigger" << index << "is not an object - kept in the file, never used";
        return false;
    }
    const QJsonObject o = value.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    if (!typeFromName(type, t.type)) {
        qWarning() << "MIDI: trigger" << index << "has unknown type" << type << "- kept in the file, never used";
        return false;
    }
    // A missing channel becomes 0, a real channel; an unset one has to stand in the file as -1.
    t.channel = o.value(QStringLiteral("channel")).toInt(0);
    // Older files called the number "noteOrCc".
    const QString numberKey = o.contains(QStringLiteral("noteOrPgm")) ? QStringLiteral("noteOrPgm")
                                                                      : QStringLiteral("noteOrCc");
    // The fallback 60 equals the default in MidiTriggerEntry. An entry read through the older key
    // is saved under "noteOrPgm".
    t.noteOrPgm = o.value(numberKey).toInt(60);
    t.mscCue = o.value(QStringLiteral("mscCue")).toString();
    t.action = o.value(QStringLiteral("action")).toString();
    t.argument = o.value(QStringLiteral("argument")).toString();
    t.cameraId = o.value(QStringLiteral("cameraId")).toString();
    return true;
}

// The usable entries in order, each kept entry just before the usable one it preceded.
template <typename Entry, typename ToJson>
QJsonArray mergedArray(const QList<Entry>& usable, const QList<MidiMapping::Kept>& kept, ToJson toJson)
{
    QJsonArray array;
    qsizetype next = 0;
    // Runs one step past the last usable entry so that kept entries at the end are written too. It
    // relies on kept being in ascending order of before. Example: A, bad, B gives usable A, B and
    // bad with before 1; step 0 writes A, step 1 writes bad and then B, step 2 finds nothing left.
    for (qsizetype i = 0; i <= usable.size(); ++i) {
        while (next < kept.size() && kept.at(next).before <= i)
            array.append(kept.at(next++).value);
        if (i < usable.size())
            array.append(toJson(usable.at(i)));
    }
    return array;
}

// A usable entry went away: the kept entries after it now stand before the one after it.
void closeGap(QList<MidiMapping::Kept>& kept, int removed)
{
    for (MidiMapping::Kept& k : kept) {
        // With usable A, B and a kept entry at before 1, removing A (0) moves it to 0, still ahead
        // of B. Removing B (1) leaves it at 1, which is now the count and so the end. Lowering
        // everything above removed by one keeps the ascending order that mergedArray needs.
        if (k.before > removed)
            --k.before;
    }
}

} // namespace

MidiMapping::MidiMapping(QObject* parent) : QObject(parent) {}

void MidiMapping::addMapping(const MidiMapEntry& entry)
{
    // Kept positions need no change: an entry kept at the end had before equal to the old count,
    // so it now stands just ahead of the new one.
    m_entries.append(entry);
    Q_EMIT mappingChanged();
}

void MidiMapping::removeMapping(int index)
{
    // An index outside the list is ignored without a signal.
    if (index < 0 || index >= m_entries.size())
        return;
    m_entries.removeAt(index);
    closeGap(m_keptMappings, index);
    Q_EMIT mappingChanged();
}

void MidiMapping::updateMapping(int index, const MidiMapEntry& entry)
{
    if (index < 0 || index >= m_entries.size())
        return;
    // Replaced in place, so the count and the kept positions still hold.
    m_entries[index] = entry;
    Q_EMIT mappingChanged();
}

void MidiMapping::addTrigger(const MidiTriggerEntry& trigger)
{
    m_triggers.append(trigger);
    Q_EMIT mappingChanged();
}

void MidiMapping::removeTrigger(int index)
{
    if (index < 0 || index >= m_triggers.size())
        return;
    m_triggers.removeAt(index);
    closeGap(m_keptTriggers, index);
    Q_EMIT mappingChanged();
}

void MidiMapping::updateTrigger(int index, const MidiTriggerEntry& trigger)
{
    if (index < 0 || index >= m_triggers.size())
        return;
    m_triggers[index] = trigger;
    Q_EMIT mappingChanged();
}

// Drops the kept entries too, so a later save no longer writes them back.
void MidiMapping::clear()
{
    m_entries.clear();
    m_triggers.clear();
    m_keptMappings.clear();
    m_keptTriggers.clear();
    Q_EMIT mappingChanged();
}

const QList<MidiMapEntry>& MidiMapping::entries() const
{
    return m_entries;
}

int MidiMapping::count() const
{
    return int(m_entries.size());
}

const QList<MidiTriggerEntry>& MidiMapping::triggers() const
{
    return m_triggers;
}

int MidiMapping::triggerCount() const
{
    return int(m_triggers.size());
}

// The first match wins; a later mapping with the same channel and controller is not reached.
const MidiMapEntry* MidiMapping::findMapping(int channel, int cc) const
{
    for (const MidiMapEntry& e : m_entries) {
        if (e.channel == channel && e.cc == cc)
            return &e;
    }
    return nullptr;
}

const MidiTriggerEntry* MidiMapping::findTrigger(MidiTriggerEntry::Type type, int channel, int number) const
{
    // An unset trigger holds -1, which would otherwise equal a negative channel passed in.
    if (channel < 0)
        return nullptr;
    for (const MidiTriggerEntry& t : m_triggers) {
        if (t.type == type && t.channel == channel && t.noteOrPgm == number)
            return &t;
    }
    return nullptr;
}

const MidiTriggerEntry* MidiMapping::findTriggerMsc(int deviceId, const QString& cue) const
{
    for (const MidiTriggerEntry& t : m_triggers) {
        // A channel below 0 is a cell left empty: it answers no device, not even an all-call.
        if (t.type != MidiTriggerEntry::MscGo || t.mscCue != cue || t.channel < 0)
            continue;
        // All-call works from both sides. A trigger on device 5 answers a GO sent to 5 or to 127
        // but not to 6, while a trigger on 127 answers every device.
        if (deviceId == kMscAllCall || t.channel == deviceId || t.channel == kMscAllCall)
            return &t;
    }
    return nullptr;
}

QJsonObject MidiMapping::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("mappings"), mergedArray(m_entries, m_keptMappings, mappingToJson));
    o.insert(QStringLiteral("triggers"), mergedArray(m_triggers, m_keptTriggers, triggerToJson));
    return o;
}

// Replaces everything held; a missing or non-array key leaves its lists empty. The signal comes
// once, after both lists are complete, so listeners do not see new mappings beside old triggers.
void MidiMapping::fromJson(const QJsonObject& object)
{
    m_entries.clear();
    m_keptMappings.clear();
    const QJsonArray mappings = object.value(QStringLiteral("mappings")).toArray();
    for (int i = 0; i < mappings.size(); ++i) {
        MidiMapEntry e;
        // The count of usable entries so far is the kept entry's position, which is why the kept
        // list comes out in ascending order.
        if (mappingFromJson(mappings.at(i), i, e))
            m_entries.append(e);
        else
            m_keptMappings.append(Kept{int(m_entries.size()), mappings.at(i)});
    }
    m_triggers.clear();
    m_keptTriggers.clear();
    const QJsonArray triggers = object.value(QStringLiteral("triggers")).toArray();
    for (int i = 0; i < triggers.size(); ++i) {
        MidiTriggerEntry t;
        if (triggerFromJson(triggers.at(i), i, t))
            m_triggers.append(t);
        else
            m_keptTriggers.append(Kept{int(m_triggers.size()), triggers.at(i)});
    }
    Q_EMIT mappingChanged();
}

bool MidiMapping::save(const QString& path, JsonFile::Outcome* outcome) const
{
    const JsonFile::Outcome written = JsonFile::writeObject(path, toJson());
    if (outcome)
        *outcome = written;
    return written.ok();
}

bool MidiMapping::load(const QString& path, JsonFile::Outcome* outcome)
{
    QJsonObject object;
    const JsonFile::Outcome read = JsonFile::readObject(path, &object);
    if (outcome)
        *outcome = read;
    // A failed read returns before fromJson, so the present mappings stay as they are and no
    // signal is sent.
    if (!read.ok())
        return false;
    fromJson(object);
    return true;
}

// Doubles as the filter for reading: mappingFromJson accepts just these exact strings. Renaming or
// removing one turns saved mappings that use it into kept, inactive entries.
QStringList MidiMapping::availableParameters()
{
    return {
        QStringLiteral("lens/focus:focus"),
        QStringLiteral("lens/iris:apertureStop"),
        QStringLiteral("lens/iris:normalised"),
        QStringLiteral("lens/zoom:normalised"),
        QStringLiteral("video/iso:iso"),
        QStringLiteral("video/gain:gain"),
        QStringLiteral("video/whiteBalance:whiteBalance"),
        QStringLiteral("video/whiteBalanceTint:whiteBalanceTint"),
        QStringLiteral("video/shutter:shutterAngle"),
        QStringLiteral("video/ndFilter:stop"),
        QStringLiteral("colorCorrection/lift:luma"),
        QStringLiteral("colorCorrection/gamma:luma"),
        QStringLiteral("colorCorrection/gain:luma"),
        QStringLiteral("colorCorrection/offset:luma"),
        QStringLiteral("colorCorrection/contrast:adjust"),
        QStringLiteral("colorCorrection/color:hue"),
        QStringLiteral("colorCorrection/color:saturation"),
        QStringLiteral("audio/channel/0/level:gain"),
        QStringLiteral("audio/channel/1/level:gain"),
    };
}

// Not a filter, unlike the parameters: triggerFromJson takes whatever action text the file holds.
QStringList MidiMapping::availableActions()
{
    return {QStringLiteral("preset/recall")};
}
