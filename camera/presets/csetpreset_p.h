#pragma once

// The codec's wire-format walker, shared with its tests and the fuzz target.

#include "camera/presets/csetpreset.h"

#include <utility>

namespace CsetPreset {

// One field met by the walker. Offsets are into the whole file. Wire type 0: the value's
// varint bytes and its number; 1 and 5: the 8 or 4 value bytes; 2: the payload.
struct Field {
    int number = 0;
    int wireType = 0;
    qint64 begin = 0;
    qint64 end = 0;
    quint64 value = 0;
};

// One section: its name and the byte range of its payload.
struct Section {
    QString name;
    qint64 begin = -1;
    qint64 end = -1;
};

// One located setting: the byte range of its varint and the value it holds.
struct Site {
    qint64 begin = 0;
    qint64 end = 0;
    quint64 value = 0;
};

enum class Next { End, Got, Malformed };

// Reads the field at pos (inside [pos, end)) and moves pos past it.
Next nextField(const QByteArray& data, qint64& pos, qint64 end, Field& field);

// Calls the callback for every well-formed field of [begin, end) in order. False at the
// first malformed field (or a range outside the data); true when end is reached exactly.
template <typename Callback>
bool forEachField(const QByteArray& data, qint64 begin, qint64 end, Callback&& callback)
{
    if (begin < 0 || end < begin || end > qint64(data.size()))
        return false;
    qint64 pos = begin;
    Field field;
    for (;;) {
        switch (nextField(data, pos, end, field)) {
        case Next::End: return true;
        case Next::Malformed: return false;
        case Next::Got: callback(std::as_const(field)); break;
        }
    }
}

bool sections(const QByteArray& data, QList<Section>& out);
bool follow(const QByteArray& data, qint64 begin, qint64 end, const QList<Step>& path, bool& found, Site& site);
Result findSites(const QByteArray& data, const FieldSpec& location, QList<Site>& out);

// The shortest varint for a value (0 is the one byte 0x00).
QByteArray encodeVarint(quint64 value);

} // namespace CsetPreset
