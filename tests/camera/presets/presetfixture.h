/*
 * Builds protobuf wire-format bytes by hand, so that the preset tests have input and expected
 * output that do not depend on the code they check. The small builders in Wire return byte arrays
 * that are concatenated into messages and nested through bytes() and section(). samplePreset()
 * combines them into a whole file from a SampleSettings, and a test changes one member to get a
 * file that differs in that setting.
 */
#pragma once

// Hand-made wire-format bytes for the preset tests, and a preset shaped like the cameras'.

#include "camera/presets/presetsettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <initializer_list>

namespace Wire {

inline QByteArray raw(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

// Writes seven bits per byte, lowest group first, with the high bit set on all bytes but the last.
// 300 gives ac 02: its low seven bits are 0x2c, and 2 remains after the shift. The loop tests at
// its end so that 0 still yields one byte.
inline QByteArray varint(quint64 value)
{
    QByteArray out;
    do {
        char byte = char(value & 0x7f);
        value >>= 7;
        if (value)
            byte = char(byte | 0x80);
        out.append(byte);
    } while (value);
    return out;
}

// The low three bits hold the wire type. Field 202 as a varint is 202 * 8 = 1616, which encodes as
// d0 0c, so keys from field 16 up take more than one byte.
inline QByteArray key(int number, int wireType)
{
    return varint((quint64(number) << 3) | quint64(wireType));
}

inline QByteArray num(int number, quint64 value)
{
    return key(number, 0) + varint(value);
}

inline QByteArray bytes(int number, const QByteArray& payload)
{
    return key(number, 2) + varint(quint64(payload.size())) + payload;
}

inline QByteArray fixed64(int number, quint64 value)
{
    QByteArray out = key(number, 1);
    for (int i = 0; i < 8; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

inline QByteArray fixed32(int number, quint32 value)
{
    QByteArray out = key(number, 5);
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

// A section is a top-level field 10 that holds its name in field 1 and its payload in field 2.
inline QByteArray section(const QString& name, const QByteArray& payload)
{
    return bytes(10, bytes(1, name.toUtf8()) + bytes(2, payload));
}

} // namespace Wire

// The values a sample preset carries, in the table's units.
struct SampleSettings {
    int sdiFormat = 1;
    int level = 0;
    int tally = 1;
    int brightness = 2;
    int reference = 0;
    int dynamicRange = 1;
    int flicker = 0;
    int hdmiText = 1;
    int sdiText = 0;
    int hdmiDisplay = 3;
    int sdiDisplay = 4;
    quint64 lens = 500;
    quint64 exposure = 180;
    quint64 whiteBalance = 5600; // an unmapped setting in "imageProc"

    // The id is the index, so this list and the one in set() must both follow the order of
    // PresetSettings::Id. An id out of range gives -1 here and is ignored there.
    int value(PresetSettings::Id id) const
    {
        const int all[] = {sdiFormat, level,    tally,   brightness,  reference, dynamicRange,
                           flicker,   hdmiText, sdiText, hdmiDisplay, sdiDisplay};
        return id >= 0 && id < PresetSettings::NoSetting ? all[id] : -1;
    }

    void set(PresetSettings::Id id, int v)
    {
        int* all[] = {&sdiFormat, &level,    &tally,   &brightness,  &reference, &dynamicRange,
                      &flicker,   &hdmiText, &sdiText, &hdmiDisplay, &sdiDisplay};
        if (id >= 0 && id < PresetSettings::NoSetting)
            *all[id] = v;
    }
};

// A preset laid out like the cameras write theirs, with the fields around the mapped ones
// that a patch must leave alone: unknown fields, repeated and packed data, fixed-width values.
inline QByteArray samplePreset(const SampleSettings& s = {})
{
    using namespace Wire;
    // The same bytes go into "hmi" and "ui" below, so the two copies of each output setting agree
    // in a sample.
    const QByteArray output = bytes(3, num(200, 7) + num(201, quint64(s.sdiFormat)) + num(202, quint64(s.level))
                                           + fixed32(203, 0x3f800000))
                              + bytes(10, num(4, quint64(s.tally)) + num(5, quint64(s.brightness)));
    // Field 32 occurs twice and only its position tells the two apart: SDI comes first, HDMI
    // second.
    const QByteArray metering = num(10, quint64(s.reference))
                                + bytes(32, num(8, quint64(s.sdiText)) + num(14, quint64(s.sdiDisplay)))
                                + bytes(32, num(8, quint64(s.hdmiText)) + num(14, quint64(s.hdmiDisplay)))
                                + bytes(33, varint(1) + varint(300) + varint(2)) // packed
                                + num(34, 1) + num(34, 2);                       // repeated
    return num(1, 3) + bytes(2, "Studio Camera 4K Pro") + fixed64(3, 0x0102030405060708ull)
           + section(QStringLiteral("hmi"), output) + section(QStringLiteral("ui"), output)
           + section(QStringLiteral("metering"), metering)
           + section(QStringLiteral("imageProc"), num(4, quint64(s.dynamicRange)) + num(9, s.whiteBalance))
           + section(QStringLiteral("imageSens"), num(7, quint64(s.flicker)))
           + section(QStringLiteral("lens"), num(1, s.lens) + fixed32(2, 0x42c80000))
           + section(QStringLiteral("exposure"), num(1, s.exposure)) + num(99, 123456789);
}
