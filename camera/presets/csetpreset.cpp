/*
 * Reads a camera preset as raw Protocol Buffers wire data, without a schema, and overwrites single
 * varints in it in place. nextField decodes one field at a time, sections collects the name and
 * payload range of the top-level sections, and follow walks a path of field numbers inside one
 * payload. findSites joins these into a list of byte ranges, on which readField, setField and the
 * 3G-SDI level functions rest. Those ranges are offsets into the caller's array and hold only
 * while no byte moves, so an edit must keep the encoded length.
 */
#include "camera/presets/csetpreset.h"
#include "camera/presets/csetpreset_p.h"

#include <QCoreApplication>
#include <QMap>

namespace CsetPreset {

namespace {

constexpr int SectionField = 10;
constexpr int LengthDelimited = 2;

QString tr(const char* text)
{
    return QCoreApplication::translate("CsetPreset", text);
}

// Little-endian base-128, at most 10 bytes, all of them inside [pos, end).
bool readVarint(const QByteArray& data, qint64& pos, qint64 end, quint64& out)
{
    quint64 value = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos >= end)
            return false;
        const quint8 byte = quint8(data.at(pos++));
        // Low group first: the bytes AC 02 give 44 + (2 << 7) = 300. The tenth byte is shifted by
        // 63, so only its lowest bit lands in the value.
        value |= quint64(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) {
            out = value;
            return true;
        }
    }
    return false;
}

// A field 10 of another wire type is not a section; settingsMap then compares it like the other
// top-level fields.
bool isSection(const Field& field)
{
    return field.number == SectionField && field.wireType == LengthDelimited;
}

// The map sameSettings compares: one entry per compared section and per other top-level field.
bool settingsMap(const QByteArray& data, const QStringList& ignored, QMap<QString, QByteArray>& map)
{
    if (data.isEmpty())
        return false;
    QList<Section> found;
    if (!sections(data, found))
        return false;
    for (const Section& section : std::as_const(found)) {
        if (ignored.contains(section.name))
            continue;
        QString key = section.name;
        // Sections that share a name get keys such as "ui" and "ui+", so their order among
        // themselves matters, while the order of differently named sections does not.
        while (map.contains(key))
            key += QLatin1Char('+');
        map.insert(key, data.mid(section.begin, section.end - section.begin));
    }
    // The counter runs over all non-section fields, so reordering these counts as a difference.
    // Varints are compared by value, other fields by their payload bytes.
    int counter = 0;
    return forEachField(data, 0, data.size(), [&](const Field& field) {
        if (isSection(field))
            return;
        const QString key = QStringLiteral("#%1:%2").arg(field.number).arg(counter++);
        map.insert(key, field.wireType == 0 ? QByteArray::number(field.value)
                                            : data.mid(field.begin, field.end - field.begin));
    });
}

const FieldSpec& levelSpec()
{
    // The first field 3 in an "hmi" or "ui" section, then the first field 202 inside it.
    static const FieldSpec location{{QStringLiteral("hmi"), QStringLiteral("ui")}, {{3, 0}, {202, 0}}};
    return location;
}

// An empty text means success; read3gLevel and set3gLevel rely on that.
QString levelProblem(Result code)
{
    switch (code) {
    case Ok: return {};
    case EmptyFile: return tr("the preset file is empty");
    case NotAPreset: return tr("the preset file is not one this camera wrote (it does not read as a preset)");
    case NoSection:
        return tr("the camera's presets have no output settings in them, so the 3G-SDI level cannot "
                  "be read on this camera");
    case NoField:
        return tr("the camera's presets do not carry the 3G-SDI level, so it cannot be read on this "
                  "camera");
    case SitesDisagree: return tr("the camera's preset holds the 3G-SDI level twice, and the two disagree");
    default: return tr("the camera's preset holds the 3G-SDI level in a form Kevra Control cannot change");
    }
}

QString levelOutOfRange(quint64 value)
{
    return tr("the camera's preset holds a 3G-SDI level of %1, which is neither A (0) nor B (1)").arg(value);
}

} // namespace

// On Got, pos stands at the next key and begin/end bound the payload without its key. After
// Malformed, pos may be in the middle of a field, so the walk cannot go on from there.
Next nextField(const QByteArray& data, qint64& pos, qint64 end, Field& field)
{
    if (pos >= end)
        return Next::End;
    // The key holds the field number above three bits of wire type: 0x52 is 82, so number 10 and
    // wire type 2, which is a section.
    quint64 key = 0;
    if (!readVarint(data, pos, end, key))
        return Next::Malformed;
    // Keys beyond 32 bits are cut like the camera's own reader would hold them.
    field.number = int(quint32(key >> 3));
    field.wireType = int(key & 7);
    field.value = 0;
    if (field.number == 0)
        return Next::Malformed;
    switch (field.wireType) {
    case 0:
        field.begin = pos;
        if (!readVarint(data, pos, end, field.value))
            return Next::Malformed;
        field.end = pos;
        break;
    case 1:
    case 5: {
        const qint64 size = field.wireType == 1 ? 8 : 4;
        if (end - pos < size)
            return Next::Malformed;
        field.begin = pos;
        field.end = pos + size;
        break;
    }
    case 2: {
        quint64 length = 0;
        if (!readVarint(data, pos, end, length))
            return Next::Malformed;
        // Compared unsigned and before the cast, so a huge length can neither turn negative nor
        // push end past the enclosing range.
        if (length > quint64(end - pos))
            return Next::Malformed;
        field.begin = pos;
        field.end = pos + qint64(length);
        break;
    }
    default:
        // Groups (3, 4) and the unused wire types 6 and 7.
        return Next::Malformed;
    }
    pos = field.end;
    return Next::Got;
}

bool sections(const QByteArray& data, QList<Section>& out)
{
    bool bad = false;
    const bool walked = forEachField(data, 0, data.size(), [&](const Field& top) {
        if (!isSection(top))
            return;
        Section section;
        const bool inner = forEachField(data, top.begin, top.end, [&](const Field& field) {
            if (field.wireType != LengthDelimited)
                return;
            // Name and payload may come in either order, and if one is repeated the last wins.
            if (field.number == 1)
                section.name = QString::fromUtf8(data.constData() + field.begin, field.end - field.begin);
            else if (field.number == 2) {
                section.begin = field.begin;
                section.end = field.end;
            }
        });
        // A broken section does not end the outer walk, so the failure is remembered and reported
        // at the end; out may already hold entries by then.
        if (!inner)
            bad = true;
        if (section.begin >= 0)
            out.append(section);
    });
    return walked && !bad;
}

// False means the bytes do not parse. A missing step or one of the wrong wire type returns true
// with found left false, so the caller can tell absence from damage.
bool follow(const QByteArray& data, qint64 begin, qint64 end, const QList<Step>& path, bool& found, Site& site)
{
    found = false;
    for (int i = 0; i < path.size(); ++i) {
        const Step step = path.at(i);
        int count = 0;
        bool taken = false;
        Field chosen;
        const bool walked = forEachField(data, begin, end, [&](const Field& field) {
            if (field.number != step.number)
                return;
            // Occurrences count from 0 over fields with this number, whatever their wire type.
            if (!taken && count == step.occurrence) {
                chosen = field;
                taken = true;
            }
            ++count;
        });
        if (!walked)
            return false;
        if (!taken)
            return true;
        if (i + 1 < path.size()) {
            if (chosen.wireType != LengthDelimited)
                return true;
            // The next step searches only inside the chosen field's payload; offsets stay relative
            // to the whole of data.
            begin = chosen.begin;
            end = chosen.end;
        } else {
            if (chosen.wireType != 0)
                return true;
            site = Site{chosen.begin, chosen.end, chosen.value};
            found = true;
        }
    }
    return true;
}

// Expects out to be empty on entry, since the choice between Ok and NoField is made from it. Only
// sections named in location have their payloads walked.
Result findSites(const QByteArray& data, const FieldSpec& location, QList<Site>& out)
{
    if (data.isEmpty())
        return EmptyFile;
    QList<Section> all;
    if (!sections(data, all))
        return NotAPreset;
    if (all.isEmpty())
        return NoSection;
    bool matched = false;
    for (const Section& section : std::as_const(all)) {
        if (!location.sections.contains(section.name))
            continue;
        matched = true;
        bool found = false;
        Site site;
        if (!follow(data, section.begin, section.end, location.path, found, site))
            return NotAPreset;
        if (found)
            out.append(site);
    }
    if (!matched)
        return NoSection;
    return out.isEmpty() ? NoField : Ok;
}

QByteArray encodeVarint(quint64 value)
{
    QByteArray bytes;
    // The test comes last so that 0 still yields one byte; 300 yields AC 02.
    do {
        quint8 byte = quint8(value & 0x7f);
        value >>= 7;
        if (value)
            byte |= 0x80;
        bytes.append(char(byte));
    } while (value);
    return bytes;
}

ReadResult readField(const QByteArray& data, const FieldSpec& location)
{
    QList<Site> sites;
    const Result code = findSites(data, location, sites);
    if (code != Ok)
        return {code, 0};
    // Ok from findSites guarantees at least one site, so first() is valid here.
    for (const Site& site : std::as_const(sites)) {
        if (site.value != sites.first().value)
            return {SitesDisagree, 0};
    }
    return {Ok, sites.first().value};
}

Result setField(QByteArray& data, const FieldSpec& location, quint64 value)
{
    QList<Site> sites;
    const Result code = findSites(data, location, sites);
    if (code != Ok)
        return code;
    const QByteArray encoded = encodeVarint(value);
    // Every site is checked before the first write, so a refusal leaves data untouched. Replacing
    // a one-byte 1 with 128, which needs two bytes, gives LengthChanged.
    for (const Site& site : std::as_const(sites)) {
        if (site.end - site.begin != encoded.size())
            return LengthChanged;
    }
    // Same length, so no enclosing length prefix moves and every other byte stays as it was.
    for (const Site& site : std::as_const(sites))
        data.replace(site.begin, encoded.size(), encoded);
    return Ok;
}

// False also when either side is empty or does not parse, so it does not prove that the settings
// differ.
bool sameSettings(const QByteArray& a, const QByteArray& b, const QStringList& ignoredSections)
{
    QMap<QString, QByteArray> first;
    QMap<QString, QByteArray> second;
    if (!settingsMap(a, ignoredSections, first) || !settingsMap(b, ignoredSections, second))
        return false;
    return first == second;
}

QPair<Level3g, QString> read3gLevel(const QByteArray& data)
{
    const ReadResult read = readField(data, levelSpec());
    const QString problem = levelProblem(read.code);
    if (!problem.isEmpty())
        return {LevelUnknown, problem};
    // The cast relies on LevelA and LevelB having the values 0 and 1, the same numbers set3gLevel
    // writes.
    if (read.value <= 1)
        return {Level3g(read.value), QString()};
    return {LevelUnknown, levelOutOfRange(read.value)};
}

// Returns an empty text on success. Sites that disagree are no obstacle here, unlike in
// read3gLevel: all of them receive the new level.
QString set3gLevel(QByteArray& data, Level3g level)
{
    if (level == LevelUnknown)
        return tr("no level was chosen");
    QList<Site> sites;
    const Result code = findSites(data, levelSpec(), sites);
    if (code != Ok)
        return levelProblem(code);
    for (const Site& site : std::as_const(sites)) {
        // Only a value of 0 or 1 stored in one byte is overwritten, and the new level also takes
        // one byte, so the lengths match in setField.
        if (site.value > 1 || site.end - site.begin != 1)
            return levelOutOfRange(site.value);
    }
    return levelProblem(setField(data, levelSpec(), level == LevelA ? 0 : 1));
}

QString levelName(Level3g level)
{
    switch (level) {
    case LevelA: return QStringLiteral("A");
    case LevelB: return QStringLiteral("B");
    default: return QString(QChar(0x2014));
    }
}

} // namespace CsetPreset
