/*
 * Maps named settings to their places in a preset file and to the values and words accepted for
 * them. One constant table drives it all: names, paths and typed words are looked up there, and
 * readAll and apply hand each row's field location to CsetPreset. A raw value counts only if it is
 * one of the row's choices, both when read and when written. Problem texts are sentence fragments
 * without capital or full stop, because callers place them after a colon.
 */
#include "camera/presets/presetsettings.h"

namespace {

using Choice = PresetSettings::Choice;
using Info = PresetSettings::Info;

// Rows must stand in the numeric order of Id, since info() uses the id as an index. A row out of
// place would give a setting another one's location and choices.
QList<Info> buildTable()
{
    // A setting with these sections is looked up in each one that is present; copies that differ
    // are reported as SitesDisagree.
    const QStringList outputSections{QStringLiteral("hmi"), QStringLiteral("ui")};
    const QStringList metering{QStringLiteral("metering")};
    const QList<Choice> offOn{
        {0, PresetSettings::tr("Off"), {QStringLiteral("off"), QStringLiteral("0"), QStringLiteral("false")}},
        {1, PresetSettings::tr("On"), {QStringLiteral("on"), QStringLiteral("1"), QStringLiteral("true")}},
    };
    // Only 3 and 4 are known here. A preset holding 2, say, is reported as a problem and is not
    // overwritten.
    const QList<Choice> statusDisplay{
        {3,
         PresetSettings::tr("Cinematographer"),
         {QStringLiteral("cinematographer"), QStringLiteral("cine"), QStringLiteral("camera")}},
        {4, PresetSettings::tr("Director"), {QStringLiteral("director")}},
    };

    // Each step is a field number and its occurrence from 0: {32, 1}, {8, 0} is the first field 8
    // inside the second field 32, the HDMI entry, while {32, 0} leads to the SDI one. Words must
    // be lower case without spaces or hyphens, because parseWord() brings typed text to that form
    // before comparing.
    return {
        {PresetSettings::SdiFormat,
         QStringLiteral("sdi/format"),
         PresetSettings::tr("SDI output format"),
         {outputSections, {{3, 0}, {201, 0}}},
         {{0, QStringLiteral("2160p"), {QStringLiteral("2160p"), QStringLiteral("uhd"), QStringLiteral("4k")}},
          {1, QStringLiteral("1080p"), {QStringLiteral("1080p")}},
          {2, QStringLiteral("1080i"), {QStringLiteral("1080i")}}}},
        {PresetSettings::Sdi3gLevel,
         QStringLiteral("sdi/3glevel"),
         PresetSettings::tr("3G-SDI level"),
         {outputSections, {{3, 0}, {202, 0}}},
         {{0, PresetSettings::tr("Level A"), {QStringLiteral("a"), QStringLiteral("levela")}},
          {1, PresetSettings::tr("Level B"), {QStringLiteral("b"), QStringLiteral("levelb")}}}},
        {PresetSettings::TallyLight,
         QStringLiteral("tally/led"),
         PresetSettings::tr("tally light"),
         {outputSections, {{10, 0}, {4, 0}}},
         offOn},
        {PresetSettings::TallyBrightness,
         QStringLiteral("tally/brightness"),
         PresetSettings::tr("tally light brightness"),
         {outputSections, {{10, 0}, {5, 0}}},
         {{0, PresetSettings::tr("Low"), {QStringLiteral("low")}},
          {1, PresetSettings::tr("Medium"), {QStringLiteral("medium"), QStringLiteral("med")}},
          {2, PresetSettings::tr("High"), {QStringLiteral("high")}}}},
        {PresetSettings::ReferenceSource,
         QStringLiteral("reference/source"),
         PresetSettings::tr("reference source"),
         {metering, {{10, 0}}},
         {{0, PresetSettings::tr("Internal"), {QStringLiteral("internal")}},
          {1, PresetSettings::tr("Program"), {QStringLiteral("program")}}}},
        {PresetSettings::DynamicRange,
         QStringLiteral("dynamicrange"),
         PresetSettings::tr("dynamic range"),
         {{QStringLiteral("imageProc")}, {{4, 0}}},
         {{0, PresetSettings::tr("Video"), {QStringLiteral("video")}},
          {1, PresetSettings::tr("Film"), {QStringLiteral("film")}},
          {2, PresetSettings::tr("Extended Video"), {QStringLiteral("extendedvideo"), QStringLiteral("extended")}}}},
        {PresetSettings::FlickerFree,
         QStringLiteral("flickerfree"),
         PresetSettings::tr("flicker-free mains frequency"),
         {{QStringLiteral("imageSens")}, {{7, 0}}},
         {{0, PresetSettings::tr("50 Hz"), {QStringLiteral("50"), QStringLiteral("50hz")}},
          {1, PresetSettings::tr("60 Hz"), {QStringLiteral("60"), QStringLiteral("60hz")}}}},
        {PresetSettings::HdmiStatusText,
         QStringLiteral("monitor/hdmi/statustext"),
         PresetSettings::tr("status text on HDMI"),
         {metering, {{32, 1}, {8, 0}}},
         offOn},
        {PresetSettings::SdiStatusText,
         QStringLiteral("monitor/sdi/statustext"),
         PresetSettings::tr("status text on SDI"),
         {metering, {{32, 0}, {8, 0}}},
         offOn},
        {PresetSettings::HdmiStatusDisplay,
         QStringLiteral("monitor/hdmi/display"),
         PresetSettings::tr("status display on HDMI"),
         {metering, {{32, 1}, {14, 0}}},
         statusDisplay},
        {PresetSettings::SdiStatusDisplay,
         QStringLiteral("monitor/sdi/display"),
         PresetSettings::tr("status display on SDI"),
         {metering, {{32, 0}, {14, 0}}},
         statusDisplay},
    };
}

// Built at the first call; tr() runs then, so the names keep the language in use at that moment.
const QList<Info>& table()
{
    static const QList<Info> rows = buildTable(); // thread-safe one-time initialisation
    return rows;
}

QString noChoice()
{
    return QString(QChar(0x2014));
}

} // namespace

const PresetSettings::Info& PresetSettings::info(Id id)
{
    // Static because a reference to it is returned. Callers can pass an id outside the table and
    // need no null check.
    static const Info none;
    const QList<Info>& rows = table();
    if (id < 0 || id >= rows.size())
        return none;
    return rows.at(id);
}

// Relies on the ids running without gaps from SdiFormat up to NoSetting, so a new setting belongs
// before NoSetting.
QList<PresetSettings::Id> PresetSettings::all()
{
    QList<Id> ids;
    for (int i = SdiFormat; i < NoSetting; ++i)
        ids.append(Id(i));
    return ids;
}

// The whole path must match, in any letter case: "SDI/Format" is found, "sdi" alone is not.
PresetSettings::Id PresetSettings::fromPath(const QString& word)
{
    for (const Info& row : table()) {
        if (row.path.compare(word, Qt::CaseInsensitive) == 0)
            return row.id;
    }
    return NoSetting;
}

QString PresetSettings::choiceName(Id id, int value)
{
    for (const Choice& choice : info(id).choices) {
        if (choice.value == value)
            return choice.name;
    }
    return noChoice();
}

// " Level-A " becomes "levela" and gives 0 for the 3G-SDI level; "50 Hz" becomes "50hz". Unknown
// or empty text gives -1, which apply() refuses.
int PresetSettings::parseWord(Id id, const QString& word)
{
    QString typed = word.trimmed().toLower();
    typed.remove(QLatin1Char(' '));
    typed.remove(QLatin1Char('-'));
    for (const Choice& choice : info(id).choices) {
        if (choice.words.contains(typed))
            return choice.value;
    }
    return -1;
}

QString PresetSettings::problemText(CsetPreset::Result code, const QString& name)
{
    // Called for failures only: Ok would fall into the default text. A missing section and a
    // missing field read the same to the operator.
    switch (code) {
    case CsetPreset::EmptyFile: return tr("the camera's settings came back empty");
    case CsetPreset::NotAPreset: return tr("the camera's settings do not read as a preset");
    case CsetPreset::NoSection:
    case CsetPreset::NoField: return tr("this camera's presets do not carry the %1").arg(name);
    case CsetPreset::SitesDisagree: return tr("the camera's preset holds the %1 twice, and the two disagree").arg(name);
    default: return tr("the camera's preset holds the %1 in a form Kevra Control cannot change").arg(name);
    }
}

bool PresetSettings::isChoice(const Info& row, quint64 value)
{
    // Checked before the cast to int, which could otherwise turn a large number into a valid
    // choice: 4294967296 would become 0.
    if (value >= (quint64(1) << 31))
        return false;
    for (const Choice& choice : row.choices) {
        if (choice.value == int(value))
            return true;
    }
    return false;
}

QString PresetSettings::unknownValue(const Info& row, quint64 value)
{
    return tr("the camera's preset holds a %1 of %2, which Kevra Control does not know").arg(row.name).arg(value);
}

// Each row ends up in exactly one of values and problems, and a row that fails does not stop the
// others.
PresetSettings::Values PresetSettings::readAll(const QByteArray& preset)
{
    Values out;
    for (const Info& row : table()) {
        const CsetPreset::ReadResult read = CsetPreset::readField(preset, row.spec);
        if (read.code != CsetPreset::Ok)
            out.problems.insert(row.id, problemText(read.code, row.name));
        else if (isChoice(row, read.value))
            out.values.insert(row.id, int(read.value));
        else
            out.problems.insert(row.id, unknownValue(row, read.value));
    }
    return out;
}

// All or nothing: the changes are made on a copy, and any problem returns its text with the
// caller's preset untouched. An empty text means success, also for an empty list.
QString PresetSettings::apply(QByteArray& preset, const QList<Change>& changes)
{
    if (changes.isEmpty())
        return {};
    QByteArray copy = preset;
    for (const Change& change : changes) {
        if (change.id < 0 || change.id >= NoSetting)
            return tr("no setting was named");
        const Info& row = info(change.id);
        if (change.value < 0 || !isChoice(row, quint64(change.value)))
            return tr("%1 is not a value of the %2").arg(change.value).arg(row.name);
        // Read from the copy, so a second change to the same setting sees the first one's result
        // and the last value wins.
        const CsetPreset::ReadResult read = CsetPreset::readField(copy, row.spec);
        if (read.code != CsetPreset::Ok)
            return problemText(read.code, row.name);
        // The present value must be a known choice as well; a field holding 7 for the tally light
        // is left alone rather than overwritten.
        if (!isChoice(row, read.value))
            return unknownValue(row, read.value);
        const CsetPreset::Result written = CsetPreset::setField(copy, row.spec, quint64(change.value));
        if (written != CsetPreset::Ok)
            return problemText(written, row.name);
    }
    // Reached only when every change has been written.
    preset = copy;
    return {};
}
