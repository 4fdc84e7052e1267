#include "camera/camerastatejson.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// Each key is read only when the object has it; a value of another JSON type reads as the
// conversion's default. One lookup per key, without building a QString for it: these run for
// every reply of every poll.
void optDouble(const QJsonObject& json, const char* key, double& field)
{
    const auto it = json.constFind(QLatin1String(key));
    if (it != json.constEnd())
        field = (*it).toDouble();
}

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

void optText(const QJsonObject& json, const char* key, QString& field)
{
    const auto it = json.constFind(QLatin1String(key));
    if (it != json.constEnd())
        field = (*it).toString();
}

QStringList texts(const QJsonValue& array)
{
    QStringList result;
    const QJsonArray items = array.toArray();
    for (const QJsonValue& item : items)
        result.append(item.toString());
    return result;
}

void applyAudio(CameraState& state, const QString& endpoint, const QJsonObject& json)
{
    const QList<QStringView> pieces = QStringView(endpoint).split(u'/');
    if (pieces.size() < 4)
        return;
    const int channel = pieces.at(2).toInt(); // not a number, or too big: 0
    if (channel != 0 && channel != 1)
        return;
    AudioChannelState& audio = state.audio[channel];
    const QStringView what = pieces.at(3);
    if (what == QLatin1String("level")) {
        optDouble(json, "gain", audio.gain);
        optDouble(json, "normalised", audio.levelNormalised);
    } else if (what == QLatin1String("input")) {
        if (pieces.size() > 4 && pieces.at(4) == QLatin1String("description")) {
            const QJsonObject range =
                json.value(QStringLiteral("description")).toObject().value(QStringLiteral("gainRange")).toObject();
            if (!range.isEmpty()) {
                audio.gainMin = range.value(QStringLiteral("Min")).toDouble();
                audio.gainMax = range.value(QStringLiteral("Max")).toDouble();
            }
        } else {
            optText(json, "input", audio.input);
        }
    } else if (what == QLatin1String("phantomPower")) {
        optBool(json, "enabled", audio.phantomPower);
    } else if (what == QLatin1String("padding")) {
        optBool(json, "enabled", audio.padding);
    } else if (what == QLatin1String("lowCutFilter")) {
        optBool(json, "enabled", audio.lowCutFilter);
    } else if (what == QLatin1String("supportedInputs")) {
        if (!json.contains(QStringLiteral("items")))
            return;
        audio.supportedInputs.clear();
        const QJsonArray items = json.value(QStringLiteral("items")).toArray();
        for (const QJsonValue& item : items) {
            const QJsonObject input = item.toObject();
            if (input.value(QStringLiteral("available")).toBool())
                audio.supportedInputs.append(input.value(QStringLiteral("input")).toString());
        }
    }
}

void applyMonitoring(CameraState& state, const QString& endpoint, const QJsonObject& json)
{
    const QList<QStringView> pieces = QStringView(endpoint).split(u'/');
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
    static const struct {
        const char* name;
        bool MonitorOverlays::*flag;
    } flags[] = {
        {"cleanFeed", &MonitorOverlays::cleanFeed},   {"displayLUT", &MonitorOverlays::displayLUT},
        {"falseColor", &MonitorOverlays::falseColor}, {"focusAssist", &MonitorOverlays::focusAssist},
        {"frameGuide", &MonitorOverlays::frameGuide}, {"safeArea", &MonitorOverlays::safeArea},
        {"zebra", &MonitorOverlays::zebra},           {"frameGrids", &MonitorOverlays::frameGrids},
    };
    for (const auto& entry : flags) {
        if (pieces.at(2) == QLatin1String(entry.name)) {
            overlays->*(entry.flag) = json.value(QStringLiteral("enabled")).toBool(); // read always
            return;
        }
    }
}

void applySystemFormat(CameraState& state, const QJsonObject& json)
{
    optText(json, "codec", state.formatCodec);
    optText(json, "frameRate", state.formatFrameRate);
    optBool(json, "offSpeedEnabled", state.offSpeedEnabled);
    optDouble(json, "offSpeedFrameRate", state.offSpeedFrameRate);
    optDouble(json, "minOffSpeedFrameRate", state.minOffSpeedFrameRate);
    optDouble(json, "maxOffSpeedFrameRate", state.maxOffSpeedFrameRate);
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
    if (state.videoWidth > 0 && !state.frameRate.isEmpty()) {
        state.videoFormatName =
            QStringLiteral("%1x%2p%3").arg(state.videoWidth).arg(state.videoHeight).arg(state.frameRate);
    }
}

void applySupportedFormats(CameraState& state, const QJsonObject& json)
{
    state.supportedFormats.clear();
    const QJsonArray formats = json.value(QStringLiteral("supportedFormats")).toArray();
    for (const QJsonValue& element : formats) {
        const QJsonObject item = element.toObject();
        const QJsonObject record = item.value(QStringLiteral("recordResolution")).toObject();
        const QJsonObject sensor = item.value(QStringLiteral("sensorResolution")).toObject();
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

void readColorWheel(const QJsonObject& json, ColorWheel& wheel)
{
    optDouble(json, "red", wheel.red);
    optDouble(json, "green", wheel.green);
    optDouble(json, "blue", wheel.blue);
    optDouble(json, "luma", wheel.luma);
}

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
        for (const char* output : {"HDMI", "MainSDI"}) {
            for (const char* feature : {"cleanFeed", "displayLUT", "falseColor", "focusAssist", "frameGuide",
                                        "safeArea", "zebra", "frameGrids"})
                list.append(QStringLiteral("monitoring/%1/%2").arg(QLatin1String(output), QLatin1String(feature)));
        }
        return list;
    }();
    return endpoints;
}

void CameraStateJson::apply(CameraState& s, const QString& endpoint, const QJsonObject& json)
{
    const QString& e = endpoint;
    const auto is = [&e](const char* name) { return e == QLatin1String(name); };

    if (is("lens/focus")) {
        optDouble(json, "focus", s.focus);
    } else if (is("lens/iris")) {
        optDouble(json, "apertureStop", s.apertureStop);
        optDouble(json, "normalised", s.irisNormalised);
    } else if (is("lens/zoom")) {
        optDouble(json, "focalLength", s.focalLength);
        optDouble(json, "normalised", s.zoomNormalised);
    } else if (is("video/iso")) {
        optInt(json, "iso", s.iso);
    } else if (is("video/gain")) {
        optInt(json, "gain", s.gain);
    } else if (is("video/whiteBalance")) {
        optInt(json, "whiteBalance", s.whiteBalance);
    } else if (is("video/whiteBalanceTint")) {
        optInt(json, "whiteBalanceTint", s.whiteBalanceTint);
    } else if (is("video/shutter")) {
        optInt(json, "shutterAngle", s.shutterAngle);
        optInt(json, "shutterSpeed", s.shutterSpeed);
    } else if (is("video/ndFilter")) {
        optDouble(json, "stop", s.ndFilterStop);
    } else if (is("video/autoExposure")) {
        optText(json, "mode", s.autoExposureMode);
        optText(json, "type", s.autoExposureType);
    } else if (e.startsWith(QLatin1String("colorCorrection/"))) {
        if (is("colorCorrection/lift")) {
            readColorWheel(json, s.ccLift);
        } else if (is("colorCorrection/gamma")) {
            readColorWheel(json, s.ccGamma);
        } else if (is("colorCorrection/gain")) {
            readColorWheel(json, s.ccGain);
        } else if (is("colorCorrection/offset")) {
            readColorWheel(json, s.ccOffset);
        } else if (is("colorCorrection/contrast")) {
            optDouble(json, "pivot", s.ccContrastPivot);
            optDouble(json, "adjust", s.ccContrastAdjust);
        } else if (is("colorCorrection/color")) {
            optDouble(json, "hue", s.ccHue);
            optDouble(json, "saturation", s.ccSaturation);
        } else if (is("colorCorrection/lumaContribution")) {
            optDouble(json, "lumaContribution", s.ccLumaContribution);
        }
    } else if (is("transports/0")) {
        optBool(json, "recording", s.recording);
        optText(json, "timecode", s.timecode);
    } else if (is("presets")) {
        s.presets = texts(json.value(QStringLiteral("presets")));
    } else if (is("presets/active")) {
        s.activePreset = json.value(QStringLiteral("preset")).toString();
    } else if (is("system/codecFormat")) {
        optText(json, "codec", s.codec);
        optText(json, "container", s.container);
    } else if (is("system/videoFormat")) {
        optText(json, "name", s.videoFormatName);
        optText(json, "frameRate", s.frameRate);
        optInt(json, "width", s.videoWidth);
        optInt(json, "height", s.videoHeight);
        optBool(json, "interlaced", s.interlaced);
    } else if (is("system/format")) {
        applySystemFormat(s, json);
    } else if (is("system/supportedFormats")) {
        applySupportedFormats(s, json);
    } else if (is("media/active")) {
        optText(json, "deviceName", s.mediaDeviceName);
        optInt(json, "workingsetIndex", s.mediaWorkingsetIndex);
    } else if (is("camera/tallyStatus")) {
        optText(json, "status", s.tallyStatus);
    } else if (is("camera/programFeedDisplay")) {
        optBool(json, "enabled", s.programFeedDisplay);
    } else if (is("camera/colorBars")) {
        optBool(json, "enabled", s.colorBars);
    } else if (is("camera/power")) {
        optText(json, "source", s.powerSource);
        optInt(json, "milliVolt", s.powerMilliVolt);
    } else if (is("camera/timingReferenceLock")) {
        optBool(json, "locked", s.timingReferenceLocked);
    } else if (is("livestreams/0")) {
        optText(json, "status", s.livestreamStatus);
        optInt(json, "bitrate", s.livestreamBitrate);
        optInt(json, "duration", s.livestreamDuration);
        optInt(json, "cache", s.livestreamCache);
    } else if (is("livestreams/0/activePlatform")) {
        optText(json, "platform", s.livestreamPlatform);
        optText(json, "server", s.livestreamServer);
        optText(json, "url", s.livestreamUrl);
        optText(json, "quality", s.livestreamQuality);
    } else if (e.startsWith(QLatin1String("audio/channel/"))) {
        applyAudio(s, e, json);
    } else if (e.startsWith(QLatin1String("monitoring/"))) {
        applyMonitoring(s, e, json);
    }
}
