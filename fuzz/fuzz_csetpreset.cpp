// Feeds arbitrary bytes to the preset codec as if a camera had sent them, and checks the
// promises the preset engine builds on: no read outside the file, a patch that succeeds
// keeps the file's length and reads back, a patch that fails leaves the bytes alone.

#include "camera/presets/csetpreset.h"
#include "camera/presets/csetpreset_p.h"
#include "camera/presets/presetsettings.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void walkWholeFile(const QByteArray& data)
{
    qint64 last = 0;
    CsetPreset::forEachField(data, 0, data.size(), [&](const CsetPreset::Field& field) {
        check(field.number != 0);
        check(field.begin >= last && field.begin <= field.end && field.end <= data.size());
        last = field.end;
    });
}

void patchEverySetting(const QByteArray& data)
{
    for (PresetSettings::Id id : PresetSettings::all()) {
        const CsetPreset::FieldSpec& location = PresetSettings::info(id).spec;
        const CsetPreset::ReadResult read = CsetPreset::readField(data, location);
        check(read.code == CsetPreset::Ok || read.value == 0);

        // Flipping the lowest bit never changes a minimal varint's length.
        const quint64 wanted = read.value ^ 1;
        QByteArray patched = data;
        const CsetPreset::Result written = CsetPreset::setField(patched, location, wanted);
        if (written == CsetPreset::Ok) {
            check(patched.size() == data.size());
            const CsetPreset::ReadResult again = CsetPreset::readField(patched, location);
            check(again.code == CsetPreset::Ok && again.value == wanted);
        } else {
            check(patched == data);
        }
    }
}

void applyAndCompare(const QByteArray& data)
{
    const PresetSettings::Values values = PresetSettings::readAll(data);
    check(values.values.size() + values.problems.size() == 11);

    QList<PresetSettings::Change> changes;
    for (PresetSettings::Id id : PresetSettings::all()) {
        const QList<PresetSettings::Choice>& choices = PresetSettings::info(id).choices;
        changes.append({id, choices.last().value});
    }
    QByteArray patched = data;
    const QString problem = PresetSettings::apply(patched, changes);
    if (!problem.isEmpty())
        check(patched == data);
    else
        check(patched.size() == data.size());

    const QStringList ignored{QStringLiteral("lens"), QStringLiteral("exposure")};
    CsetPreset::sameSettings(data, patched, ignored);

    QByteArray level = data;
    CsetPreset::read3gLevel(data);
    if (!CsetPreset::set3gLevel(level, CsetPreset::LevelB).isEmpty())
        check(level == data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // libFuzzer's own buffer, exactly the input's size: a read one byte past the end is caught
    // (a copy would carry Qt's terminating zero byte behind it).
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    walkWholeFile(data);
    patchEverySetting(data);
    applyAndCompare(data);
    return 0;
}
