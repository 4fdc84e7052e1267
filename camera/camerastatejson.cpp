/*
 * Turns the JSON replies of a camera's control endpoints into fields of a CameraState, and lists
 * the endpoints that a full fetch asks for. A reply enters through CameraStateJson::apply, which
 * looks its endpoint name up in a table that exactEndpoints builds once and runs the entry found
 * there. Names that miss the table but begin with "audio/channel/" or "monitoring/" are split at
 * their slashes by applyAudio and applyMonitoring, which end in the same helpers as the table's
 * entries. Fields read through the opt helpers keep their old value when a reply lacks the key, so
 * the state builds up over many partial replies.
 */
#include "camera/camerastatejson.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>

#include <functional>

namespace {

// Each key is read only when the object has it; a value of another JSON type reads as the
// conversion's default. One lookup per key, without building a QString for it: these run for
// every reply of every poll.
void optDouble(const QJsonObject& json, const char* key, double& field)
{
    // A key that is present with a JSON null still counts as found, so the field becomes 0 instead
    // of keeping its old value. The same holds for the three helpers below, with their own
    // defaults.
    const auto it = json.constFind(QLatin1String(key));
    if (it != json.constEnd())
        field = (*it).toDouble();
}

// QJsonValue::toInt gives its default for a number that is not whole, so 5600 is stored as 5600
// but 5600.5 as 0. Fields that can carry fractions have to go through optDouble.
void optInt(const QJsonObject& json, const char* key, int& field)
{
    const auto it = json.constFind(QLatin1String(key));
    if (it != json.constEnd())
        field = (*it).toInt();
}

void optBool(const QJsonObject& json, const char* key, bool& field)
{
    const auto it = json.constFind(QLatin1String(key));
    if (it != json.constEnd())
        field = (*it).toBool();
}

// A number where text is expected is not converted: toString gives an empty string for it, and
// that replaces the old text.
void optText(const QJsonObject& json, const char* key, QString& field)
{
    const auto it = json.constFind(QLatin1String(key));
    if (it != json.constEnd())
        field = (*it).toString();
}

// A timecode the vendor's API gives as a number in binary-coded decimal, 0xHHMMSSFF, as the text
// "HH:MM:SS:FF"; a number that is no such code reads as an empty text.
QString bcdTimecode(const QJsonValue& value)
{
    // A value that is not a number becomes 0 here, and so comes out as "00:00:00:00", not as an
    // empty text.
    const double number = value.toDouble();
    // Written as a negated range test so that NaN is refused too. The range has to be checked
    // before the casts, because converting an out-of-range double to an integer is undefined; the
    // second test refuses fractions such as 1.5.
    if (!(number >= 0 && number <= 0xFFFFFFFFu) || number != double(qint64(number)))
        return QString();
    const quint32 code = quint32(number);
    QString text;
    // Takes one decimal digit from each group of four bits, highest first. 0x01020304, which
    // arrives as the number 16909060, gives "01:02:03:04"; the number 10 is 0xA, whose last digit
    // is above 9, and gives an empty text.
    for (int shift = 28; shift >= 0; shift -= 4) {
        const quint32 digit = (code >> shift) & 0xFu;
        if (digit > 9)
            return QString();
        text += QLatin1Char(char('0' + digit));
        // Shifts 24, 16 and 8 follow the second digit of a pair, so a colon goes there; shift 0
        // ends the text and gets none.
        if (shift % 8 == 0 && shift > 0)
            text += QLatin1Char(':');
    }
    return text;
}

// Anything but an array gives an empty list. An item that is not a string is kept as an empty
// string, so the result has as many entries as the array.
QStringList texts(const QJsonValue& array)
{
    QStringList result;
    const QJsonArray items = array.toArray();
    for (const QJsonValue& item : items)
        result.append(item.toString());
    return result;
}

// What an "audio/channel/N/..." path names: the part after the channel, and for "input" the
// part after that.
enum class AudioPart { None, Level, Input, InputDescription, PhantomPower, Padding, LowCutFilter, SupportedInputs };

// The detail counts for "input" alone: "input/description" gives InputDescription, while "input"
// with no detail or an unknown one gives Input. For the other names a longer tail is ignored. It
// is used both for building the table and for paths that miss it, so a new part needs a case here
// and one in applyAudioPart.
AudioPart audioPartOf(QStringView what, QStringView detail)
{
    if (what == QLatin1String("level"))
        return AudioPart::Level;
    if (what == QLatin1String("input"))
        return detail == QLatin1String("description") ? AudioPart::InputDescription : AudioPart::Input;
    if (what == QLatin1String("phantomPower"))
        return AudioPart::PhantomPower;
    if (what == QLatin1String("padding"))
        return AudioPart::Padding;
    if (what == QLatin1String("lowCutFilter"))
        return AudioPart::LowCutFilter;
    if (what == QLatin1String("supportedInputs"))
        return AudioPart::SupportedInputs;
    return AudioPart::None;
}

// Writes one part of a single channel. The three switches share the key "enabled", so the JSON
// alone does not tell which is meant; the part taken from the path decides.
void applyAudioPart(AudioChannelState& audio, AudioPart part, const QJsonObject& json)
{
    switch (part) {
    case AudioPart::None: return;
    case AudioPart::Level:
        optDouble(json, "gain", audio.gain);
        optDouble(json, "normalised", audio.levelNormalised);
        return;
    case AudioPart::Input: optText(json, "input", audio.input); return;
    case AudioPart::InputDescription: {
        const QJsonObject range =
            json.value(QStringLiteral("description")).toObject().value(QStringLiteral("gainRange")).toObject();
        // A reply without a gain range keeps the known limits. Once the range has any content,
        // both limits are written, and one that is missing becomes 0.
        if (!range.isEmpty()) {
            audio.gainMin = range.value(QStringLiteral("Min")).toDouble();
            audio.gainMax = range.value(QStringLiteral("Max")).toDouble();
        }
        return;
    }
    case AudioPart::PhantomPower: optBool(json, "enabled", audio.phantomPower); return;
    case AudioPart::Padding: optBool(json, "enabled", audio.padding); return;
    case AudioPart::LowCutFilter: optBool(json, "enabled", audio.lowCutFilter); return;
    case AudioPart::SupportedInputs: {
        // Without "items" the known inputs stay. With it the list is replaced as a whole, so an
        // empty array empties it.
        if (!json.contains(QStringLiteral("items")))
            return;
        audio.supportedInputs.clear();
        const QJsonArray items = json.value(QStringLiteral("items")).toArray();
        for (const QJsonValue& item : items) {
            const QJsonObject input = item.toObject();
            // An input that does not say it is available counts as unavailable and is left out.
            if (input.value(QStringLiteral("available")).toBool())
                audio.supportedInputs.append(input.value(QStringLiteral("input")).toString());
        }
        return;
    }
    }
}

// Any "audio/channel/..." path, also one spelt unlike the camera's own ("01", a longer tail).
void applyAudio(CameraState& state, const QString& endpoint, const QJsonObject& json)
{
    // "audio/channel/01/level" splits into "audio", "channel", "01" and "level", so the channel is
    // piece 2 and the part piece 3. A path that stops at the channel has three pieces and is
    // dropped. The pieces are views into endpoint and are valid only while that string lives.
    const QList<QStringView> pieces = QStringView(endpoint).split(u'/');
    if (pieces.size() < 4)
        return;
    const int channel = pieces.at(2).toInt(); // not a number, or too big: 0
    // The number indexes state.audio, so anything but 0 and 1 has to stop here.
    if (channel != 0 && channel != 1)
        return;
    applyAudioPart(state.audio[channel], audioPartOf(pieces.at(3), pieces.size() > 4 ? pieces.at(4) : QStringView()),
                   json);
}

// Pairs the last piece of a monitoring path with the MonitorOverlays member it sets. Being a
// pointer to member, it fits the overlays of any output.
struct MonitorFlag {
    const char* name;
    bool MonitorOverlays::*flag;
};
// Read by both exactEndpoints and applyMonitoring, so a feature added here is known to both;
// fullFetchEndpoints keeps a list of its own and needs the name as well if it is to be fetched.
constexpr MonitorFlag kMonitorFlags[] = {
    {"cleanFeed", &MonitorOverlays::cleanFeed},   {"displayLUT", &MonitorOverlays::displayLUT},
    {"falseColor", &MonitorOverlays::falseColor}, {"focusAssist", &MonitorOverlays::focusAssist},
    {"frameGuide", &MonitorOverlays::frameGuide}, {"safeArea", &MonitorOverlays::safeArea},
    {"zebra", &MonitorOverlays::zebra},           {"frameGrids", &MonitorOverlays::frameGrids},
};

// Unlike optBool, this switches the flag off when the reply has no "enabled" or one that is not a
// boolean.
void applyMonitorFlag(MonitorOverlays& overlays, bool MonitorOverlays::*flag, const QJsonObject& json)
{
    overlays.*flag = json.value(QStringLiteral("enabled")).toBool(); // read always
}

void applyMonitoring(CameraState& state, const QString& endpoint, const QJsonObject& json)
{
    const QList<QStringView> pieces = QStringView(endpoint).split(u'/');
    // The path must be exactly "monitoring/output/feature". Names are compared with case, and an
    // unknown output or feature leaves the state as it was.
    if (pieces.size() != 3)
        return;
    MonitorOverlays* overlays = nullptr;
    if (pieces.at(1) == QLatin1String("HDMI"))
        overlays = &state.monitorHdmi;
    else if (pieces.at(1) == QLatin1String("MainSDI"))
        overlays = &state.monitorMainSdi;
    else if (pieces.at(1) == QLatin1String("FrontUSBC"))
        overlays = &state.monitorFrontUsbc;
    else
        return;
    for (const MonitorFlag& entry : kMonitorFlags) {
        if (pieces.at(2) == QLatin1String(entry.name)) {
            applyMonitorFlag(*overlays, entry.flag, json);
            return;
        }
    }
}

// Fills two sets of fields from one reply: those for the format itself, and the codec, frame rate
// and video size shared with two other endpoints. For the shared ones, whichever reply is applied
// last wins.
void applySystemFormat(CameraState& state, const QJsonObject& json)
{
    optText(json, "codec", state.formatCodec);
    optText(json, "frameRate", state.formatFrameRate);
    optBool(json, "offSpeedEnabled", state.offSpeedEnabled);
    optDouble(json, "offSpeedFrameRate", state.offSpeedFrameRate);
    optDouble(json, "minOffSpeedFrameRate", state.minOffSpeedFrameRate);
    optDouble(json, "maxOffSpeedFrameRate", state.maxOffSpeedFrameRate);
    // Remembered because the record size is used twice. If the key holds something other than an
    // object, record is empty and the optInt calls change nothing.
    const bool hasRecord = json.contains(QStringLiteral("recordResolution"));
    const QJsonObject record = json.value(QStringLiteral("recordResolution")).toObject();
    if (hasRecord) {
        optInt(record, "width", state.recordWidth);
        optInt(record, "height", state.recordHeight);
    }
    if (json.contains(QStringLiteral("sensorResolution"))) {
        const QJsonObject sensor = json.value(QStringLiteral("sensorResolution")).toObject();
        optInt(sensor, "width", state.sensorWidth);
        optInt(sensor, "height", state.sensorHeight);
    }
    // The same values again, into the fields "system/codecFormat" and "system/videoFormat" fill.
    optText(json, "codec", state.codec);
    optText(json, "frameRate", state.frameRate);
    if (hasRecord) {
        optInt(record, "width", state.videoWidth);
        optInt(record, "height", state.videoHeight);
    }
    // Runs after the shared fields are updated and reads them from the state, not from the reply,
    // so a partial reply is completed with earlier values. Width 3840, height 2160 and rate
    // "24.00" give "3840x2160p24.00". With no width or no rate known, the old name stays.
    if (state.videoWidth > 0 && !state.frameRate.isEmpty()) {
        state.videoFormatName =
            QStringLiteral("%1x%2p%3").arg(state.videoWidth).arg(state.videoHeight).arg(state.frameRate);
    }
}

void applySupportedFormats(CameraState& state, const QJsonObject& json)
{
    // The list is rebuilt from nothing by each reply, so one without "supportedFormats" leaves it
    // empty.
    state.supportedFormats.clear();
    const QJsonArray formats = json.value(QStringLiteral("supportedFormats")).toArray();
    for (const QJsonValue& element : formats) {
        const QJsonObject item = element.toObject();
        const QJsonObject record = item.value(QStringLiteral("recordResolution")).toObject();
        const QJsonObject sensor = item.value(QStringLiteral("sensorResolution")).toObject();
        // A fresh format for each element. Keys missing from the element read as 0 or empty, and
        // the element is still appended, so the list matches the array one to one.
        SupportedFormat format;
        format.recordWidth = record.value(QStringLiteral("width")).toInt();
        format.recordHeight = record.value(QStringLiteral("height")).toInt();
        format.sensorWidth = sensor.value(QStringLiteral("width")).toInt();
        format.sensorHeight = sensor.value(QStringLiteral("height")).toInt();
        format.description = item.value(QStringLiteral("resolutionDescriptor"))
                                 .toObject()
                                 .value(QStringLiteral("description"))
                                 .toString();
        format.codecs = texts(item.value(QStringLiteral("codecs")));
        format.frameRates = texts(item.value(QStringLiteral("frameRates")));
        format.minOffSpeedFrameRate = item.value(QStringLiteral("minOffSpeedFrameRate")).toDouble();
        format.maxOffSpeedFrameRate = item.value(QStringLiteral("maxOffSpeedFrameRate")).toDouble();
        state.supportedFormats.append(format);
    }
}

} // namespace

// Each component is optional on its own: a reply with just "red" changes red and keeps green, blue
// and luma. It stands outside the unnamed namespaces, so other source files can link to it.
void readColorWheel(const QJsonObject& json, ColorWheel& wheel)
{
    optDouble(json, "red", wheel.red);
    optDouble(json, "green", wheel.green);
    optDouble(json, "blue", wheel.blue);
    optDouble(json, "luma", wheel.luma);
}

// The list is built on the first call and kept; callers get a QStringList that shares its data
// until one of them changes it. Each path here has an entry in exactEndpoints. A path added here
// under a prefix other than "audio/channel/" or "monitoring/" needs an entry there too, or apply
// drops its reply.
QStringList CameraStateJson::fullFetchEndpoints()
{
    static const QStringList endpoints = [] {
        QStringList list{
            QStringLiteral("lens/iris"),
            QStringLiteral("lens/focus"),
            QStringLiteral("lens/zoom"),
            QStringLiteral("video/iso"),
            QStringLiteral("video/gain"),
            QStringLiteral("video/whiteBalance"),
            QStringLiteral("video/whiteBalanceTint"),
            QStringLiteral("video/shutter"),
            QStringLiteral("video/ndFilter"),
            QStringLiteral("video/autoExposure"),
            QStringLiteral("colorCorrection/lift"),
            QStringLiteral("colorCorrection/gamma"),
            QStringLiteral("colorCorrection/gain"),
            QStringLiteral("colorCorrection/offset"),
            QStringLiteral("colorCorrection/contrast"),
            QStringLiteral("colorCorrection/color"),
            QStringLiteral("colorCorrection/lumaContribution"),
            QStringLiteral("transports/0"),
            QStringLiteral("presets"),
            QStringLiteral("presets/active"),
        };
        // Seven paths for each of the two channels, 14 in all.
        for (int channel = 0; channel < 2; ++channel) {
            const QString base = QStringLiteral("audio/channel/%1/").arg(channel);
            for (const char* leaf :
                 {"level", "input", "phantomPower", "padding", "lowCutFilter", "supportedInputs", "input/description"})
                list.append(base + QLatin1String(leaf));
        }
        list << QStringLiteral("system/codecFormat") << QStringLiteral("system/videoFormat")
             << QStringLiteral("system/format") << QStringLiteral("system/supportedFormats")
             << QStringLiteral("media/active") << QStringLiteral("camera/tallyStatus")
             << QStringLiteral("camera/programFeedDisplay") << QStringLiteral("camera/colorBars")
             << QStringLiteral("camera/power") << QStringLiteral("camera/timingReferenceLock");
        // Two outputs with eight features each give 16 paths. "FrontUSBC" is not fetched here,
        // though apply understands its replies.
        for (const char* output : {"HDMI", "MainSDI"}) {
            for (const char* feature : {"cleanFeed", "displayLUT", "falseColor", "focusAssist", "frameGuide",
                                        "safeArea", "zebra", "frameGrids"})
                list.append(QStringLiteral("monitoring/%1/%2").arg(QLatin1String(output), QLatin1String(feature)));
        }
        return list;
    }();
    return endpoints;
}

namespace {

using Apply = std::function<void(CameraState&, const QJsonObject&)>;

// Every endpoint the mapping knows by its exact name, with what it writes: one lookup per reply
// instead of comparing the name with each in turn.
QHash<QString, Apply> exactEndpoints()
{
    QHash<QString, Apply> table;
    // Takes the endpoint as Latin-1, so names must stay within that set. Inserting a name twice
    // would replace the earlier entry without notice.
    const auto add = [&table](const char* endpoint, Apply apply) {
        table.insert(QString::fromLatin1(endpoint), std::move(apply));
    };
    using S = CameraState;
    using J = QJsonObject;
    // "normalised" is how the vendor's API names it; "focus" as other cameras send it.
    add("lens/focus", [](S& s, const J& json) {
        // The order decides when a reply holds both keys: "focus" is read last and wins.
        optDouble(json, "normalised", s.focus);
        optDouble(json, "focus", s.focus);
    });
    add("lens/iris", [](S& s, const J& json) {
        optDouble(json, "apertureStop", s.apertureStop);
        optDouble(json, "normalised", s.irisNormalised);
    });
    add("lens/zoom", [](S& s, const J& json) {
        optDouble(json, "focalLength", s.focalLength);
        optDouble(json, "normalised", s.zoomNormalised);
    });
    add("video/iso", [](S& s, const J& json) { optInt(json, "iso", s.iso); });
    add("video/gain", [](S& s, const J& json) { optInt(json, "gain", s.gain); });
    add("video/whiteBalance", [](S& s, const J& json) { optInt(json, "whiteBalance", s.whiteBalance); });
    add("video/whiteBalanceTint", [](S& s, const J& json) { optInt(json, "whiteBalanceTint", s.whiteBalanceTint); });
    // Angle and speed are independent: a reply that gives one leaves the other at its last known
    // value, so a value here does not show which of them the camera is using.
    add("video/shutter", [](S& s, const J& json) {
        optInt(json, "shutterAngle", s.shutterAngle);
        optInt(json, "shutterSpeed", s.shutterSpeed);
    });
    add("video/ndFilter", [](S& s, const J& json) { optDouble(json, "stop", s.ndFilterStop); });
    add("video/autoExposure", [](S& s, const J& json) {
        optText(json, "mode", s.autoExposureMode);
        optText(json, "type", s.autoExposureType);
    });
    add("colorCorrection/lift", [](S& s, const J& json) { readColorWheel(json, s.ccLift); });
    add("colorCorrection/gamma", [](S& s, const J& json) { readColorWheel(json, s.ccGamma); });
    add("colorCorrection/gain", [](S& s, const J& json) { readColorWheel(json, s.ccGain); });
    add("colorCorrection/offset", [](S& s, const J& json) { readColorWheel(json, s.ccOffset); });
    add("colorCorrection/contrast", [](S& s, const J& json) {
        optDouble(json, "pivot", s.ccContrastPivot);
        optDouble(json, "adjust", s.ccContrastAdjust);
    });
    add("colorCorrection/color", [](S& s, const J& json) {
        optDouble(json, "hue", s.ccHue);
        optDouble(json, "saturation", s.ccSaturation);
    });
    add("colorCorrection/lumaContribution",
        [](S& s, const J& json) { optDouble(json, "lumaContribution", s.ccLumaContribution); });
    // The vendor's API gives the transport's mode here and the record state and timecode at
    // endpoints of their own; other cameras send "recording" and "timecode" here.
    add("transports/0", [](S& s, const J& json) {
        // Any mode other than "InputRecord" means not recording. An explicit "recording" is read
        // afterwards and overrides the mode: "InputRecord" together with "recording" false ends as
        // false.
        const auto mode = json.constFind(QLatin1String("mode"));
        if (mode != json.constEnd())
            s.recording = (*mode).toString() == QLatin1String("InputRecord");
        optBool(json, "recording", s.recording);
        optText(json, "timecode", s.timecode);
    });
    add("transports/0/record", [](S& s, const J& json) { optBool(json, "recording", s.recording); });
    // Here the timecode is a number to decode, while "transports/0" takes it as ready text. A
    // missing key keeps the old timecode; a number that cannot be decoded empties it.
    add("transports/0/timecode", [](S& s, const J& json) {
        const auto timecode = json.constFind(QLatin1String("timecode"));
        if (timecode != json.constEnd())
            s.timecode = bcdTimecode(*timecode);
    });
    // Read without a check for the key, here and in the next entry: a reply that names no presets
    // empties the list, and one that names no active preset clears the name.
    add("presets", [](S& s, const J& json) { s.presets = texts(json.value(QStringLiteral("presets"))); });
    add("presets/active",
        [](S& s, const J& json) { s.activePreset = json.value(QStringLiteral("preset")).toString(); });
    add("system/codecFormat", [](S& s, const J& json) {
        optText(json, "codec", s.codec);
        optText(json, "container", s.container);
    });
    // Writes the name as the camera gives it, into the same field that applySystemFormat composes
    // from size and rate.
    add("system/videoFormat", [](S& s, const J& json) {
        optText(json, "name", s.videoFormatName);
        optText(json, "frameRate", s.frameRate);
        optInt(json, "width", s.videoWidth);
        optInt(json, "height", s.videoHeight);
        optBool(json, "interlaced", s.interlaced);
    });
    add("system/format", applySystemFormat);
    add("system/supportedFormats", applySupportedFormats);
    add("media/active", [](S& s, const J& json) {
        optText(json, "deviceName", s.mediaDeviceName);
        optInt(json, "workingsetIndex", s.mediaWorkingsetIndex);
    });
    add("camera/tallyStatus", [](S& s, const J& json) { optText(json, "status", s.tallyStatus); });
    add("camera/programFeedDisplay", [](S& s, const J& json) { optBool(json, "enabled", s.programFeedDisplay); });
    add("camera/colorBars", [](S& s, const J& json) { optBool(json, "enabled", s.colorBars); });
    add("camera/power", [](S& s, const J& json) {
        optText(json, "source", s.powerSource);
        optInt(json, "milliVolt", s.powerMilliVolt);
    });
    add("camera/timingReferenceLock", [](S& s, const J& json) { optBool(json, "locked", s.timingReferenceLocked); });
    add("livestreams/0", [](S& s, const J& json) {
        optText(json, "status", s.livestreamStatus);
        optInt(json, "bitrate", s.livestreamBitrate);
        optInt(json, "duration", s.livestreamDuration);
        optInt(json, "cache", s.livestreamCache);
    });
    add("livestreams/0/activePlatform", [](S& s, const J& json) {
        optText(json, "platform", s.livestreamPlatform);
        optText(json, "server", s.livestreamServer);
        optText(json, "url", s.livestreamUrl);
        optText(json, "quality", s.livestreamQuality);
    });
    // The channels' and outputs' paths as the camera spells them; applyAudio and
    // applyMonitoring read any other spelling.
    for (int channel = 0; channel < 2; ++channel) {
        for (const char* leaf :
             {"level", "input", "input/description", "phantomPower", "padding", "lowCutFilter", "supportedInputs"}) {
            const QString path = QString::fromLatin1(leaf);
            // For "input/description" the slash is at 5, giving "input" and "description"; "level"
            // has no slash, so the whole leaf is the part and the detail is empty.
            const qsizetype slash = path.indexOf(u'/');
            // The part is worked out once, while the table is built, so a reply needs no path
            // splitting. The views refer to temporary strings that live until the end of this
            // statement, which is enough because audioPartOf returns an enum and keeps no view.
            const AudioPart part = audioPartOf(path.left(slash < 0 ? path.size() : slash),
                                               slash < 0 ? QStringView() : path.mid(slash + 1));
            // Channel and part are captured by value because the entry outlives the loop.
            table.insert(QStringLiteral("audio/channel/%1/%2").arg(channel).arg(QLatin1String(leaf)),
                         [channel, part](S& s, const J& json) { applyAudioPart(s.audio[channel], part, json); });
        }
    }
    // The outputs are held as pointers to members, not as pointers into a particular CameraState.
    // The entries bind to the state passed with each call, so one table serves every state.
    const struct {
        const char* name;
        MonitorOverlays CameraState::*overlays;
    } outputs[] = {{"HDMI", &CameraState::monitorHdmi},
                   {"MainSDI", &CameraState::monitorMainSdi},
                   {"FrontUSBC", &CameraState::monitorFrontUsbc}};
    for (const auto& output : outputs) {
        for (const MonitorFlag& entry : kMonitorFlags) {
            // Copied into locals so that the lambda captures the pointers themselves and no
            // reference to outputs, which is gone once the table is returned.
            const auto overlays = output.overlays;
            const auto flag = entry.flag;
            table.insert(QStringLiteral("monitoring/%1/%2").arg(QLatin1String(output.name), QLatin1String(entry.name)),
                         [overlays, flag](S& s, const J& json) { applyMonitorFlag(s.*overlays, flag, json); });
        }
    }
    return table;
}

} // namespace

// Changes just the fields that belong to the endpoint and returns nothing: an unknown endpoint is
// ignored without a sign to the caller. The name must match exactly, with case and without a
// leading slash.
void CameraStateJson::apply(CameraState& s, const QString& endpoint, const QJsonObject& json)
{
    // Built on the first call and constant from then on. The exact lookup comes first, so the
    // slower splitting of a path is left to names that are not in the table.
    static const QHash<QString, Apply> exact = exactEndpoints();
    const auto known = exact.constFind(endpoint);
    if (known != exact.cend())
        (*known)(s, json);
    else if (endpoint.startsWith(QLatin1String("audio/channel/")))
        applyAudio(s, endpoint, json);
    else if (endpoint.startsWith(QLatin1String("monitoring/")))
        applyMonitoring(s, endpoint, json);
}
