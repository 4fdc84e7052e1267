#pragma once

#include "camera/jsonfile.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// One control-change mapping: a controller of one channel drives one camera parameter.
struct MidiMapEntry {
    enum Scale { Linear = 0, Log = 1 };

    int channel = 0;
    int cc = 0;
    QString cameraId;  // empty: every camera
    QString parameter; // endpoint ":" JSON key, one of MidiMapping::availableParameters()
    double min = 0;
    double max = 1.0;
    Scale scale = Linear;
};

// One trigger: a note-on, program change or MSC GO runs an action on one or every camera.
struct MidiTriggerEntry {
    enum Type { NoteOn = 0, ProgramChange = 1, MscGo = 2 };

    Type type = NoteOn;
    int channel = 0; // MIDI channel 0-15, or for MscGo the device id 0-127 (127 any); -1 unset
    int noteOrPgm = 60;
    QString mscCue;
    QString action;
    QString argument;
    QString cameraId; // empty: every camera
};

// What the MIDI desk drives: CC mappings and triggers, in lookup order. Entries read from a
// file that cannot be used (a mapping whose parameter is not a known one, a trigger whose type
// is missing or unknown, an element that is not an object) are never acted on and never
// listed, but are written back exactly as read, at their place among the others. GUI thread
// only.
class MidiMapping : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMscAllCall = 127;

    explicit MidiMapping(QObject* parent = nullptr);

    void addMapping(const MidiMapEntry& entry);
    void removeMapping(int index);
    void updateMapping(int index, const MidiMapEntry& entry);
    void addTrigger(const MidiTriggerEntry& trigger);
    void removeTrigger(int index);
    void updateTrigger(int index, const MidiTriggerEntry& trigger);
    void clear();

    const QList<MidiMapEntry>& entries() const;
    int count() const;
    const QList<MidiTriggerEntry>& triggers() const;
    int triggerCount() const;

    // Pointers stay valid until the lists next change.
    const MidiMapEntry* findMapping(int channel, int cc) const;
    const MidiTriggerEntry* findTrigger(MidiTriggerEntry::Type type, int channel, int number) const;
    const MidiTriggerEntry* findTriggerMsc(int deviceId, const QString& cue) const;

    QJsonObject toJson() const;
    void fromJson(const QJsonObject& object);
    // The file holds the JSON form; the save replaces it atomically. Both give the step that
    // failed and its reason through outcome, when asked.
    bool save(const QString& path, JsonFile::Outcome* outcome = nullptr) const;
    bool load(const QString& path, JsonFile::Outcome* outcome = nullptr);

    static QStringList availableParameters();
    static QStringList availableActions();

Q_SIGNALS:
    void mappingChanged();

public:
    // How many unusable entries are kept from the last read.
    int keptMappingCount() const { return int(m_keptMappings.size()); }
    int keptTriggerCount() const { return int(m_keptTriggers.size()); }

    // An unusable entry as read, written back just before the usable entry it preceded.
    struct Kept {
        int before = 0; // index of the usable entry it stands before; the count at the end
        QJsonValue value;
    };

private:
    QList<MidiMapEntry> m_entries;
    QList<MidiTriggerEntry> m_triggers;
    QList<Kept> m_keptMappings;
    QList<Kept> m_keptTriggers;
};
