#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Reads and patches camera preset files (.cset): Protocol Buffers wire-format messages
// handled field by field without a schema. Pure functions: nothing is cached, nothing throws.
namespace CsetPreset {

// One step of a path: the occurrence-th field (from 0) with this number.
struct Step {
    int number = 0;
    int occurrence = 0;
};

// Where a setting lives: in every present section named in `sections`, follow `path`.
struct FieldSpec {
    QStringList sections;
    QList<Step> path;
};

enum Result : int {
    Ok = 0,
    EmptyFile = 1,
    NotAPreset = 2,
    NoSection = 3,
    NoField = 4,
    SitesDisagree = 5,
    LengthChanged = 6,
};

struct ReadResult {
    Result code = Ok;
    quint64 value = 0;
};

enum Level3g : int {
    LevelUnknown = -1,
    LevelA = 0,
    LevelB = 1,
};

ReadResult readField(const QByteArray& data, const FieldSpec& location);
// On Ok the data has been patched in place; on any other result it is untouched.
Result setField(QByteArray& data, const FieldSpec& location, quint64 value);
bool sameSettings(const QByteArray& a, const QByteArray& b, const QStringList& ignoredSections);

// The problem text is empty when the level was read (or written).
QPair<Level3g, QString> read3gLevel(const QByteArray& data);
QString set3gLevel(QByteArray& data, Level3g level);
QString levelName(Level3g level);

} // namespace CsetPreset
