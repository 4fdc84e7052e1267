// How camera JSON becomes CameraState: each polled endpoint's reply and the matching live
// event, missing keys, wrong types, and endpoints a camera does not implement.

#include "tst_cameramanager_fixture.h"

#include <QJsonArray>

using namespace ManagerTest;
using Script = StandinCamera::Script;

namespace {

const QString kCam = QStringLiteral("127.0.0.2");
const QString kFresh = QStringLiteral("127.0.0.3");

QVariantList wheel(const ColorWheel& w)
{
    return {w.red, w.green, w.blue, w.luma};
}

// Eight flags by position: 0 clean feed, 1 display LUT, 2 false colour, 3 focus assist, 4 frame
// guide, 5 safe area, 6 zebra, 7 frame grids. A zebra row therefore expects true in the seventh
// place, and a change of order here breaks the monitoring rows.
QVariantList overlays(const MonitorOverlays& m)
{
    return {m.cleanFeed, m.displayLUT, m.falseColor, m.focusAssist, m.frameGuide, m.safeArea, m.zebra, m.frameGrids};
}

// Every field the mapping writes (the preset block belongs to the preset engine).
QVariantMap fields(const CameraState& s)
{
    // Flattening the state into a map lets one comparison cover everything, so a row fails not
    // only when its own field is wrong but also when a reply touches some other field. A field
    // left out here is checked by no row of mapping(), so a new field that the mapping writes has
    // to be added.
    QVariantMap f{
        {"focus", s.focus},
        {"apertureStop", s.apertureStop},
        {"irisNormalised", s.irisNormalised},
        {"focalLength", s.focalLength},
        {"zoomNormalised", s.zoomNormalised},
        {"iso", s.iso},
        {"gain", s.gain},
        {"whiteBalance", s.whiteBalance},
        {"whiteBalanceTint", s.whiteBalanceTint},
        {"shutterAngle", s.shutterAngle},
        {"shutterSpeed", s.shutterSpeed},
        {"ndFilterStop", s.ndFilterStop},
        {"autoExposureMode", s.autoExposureMode},
        {"autoExposureType", s.autoExposureType},
        {"ccLift", wheel(s.ccLift)},
        {"ccGamma", wheel(s.ccGamma)},
        {"ccGain", wheel(s.ccGain)},
        {"ccOffset", wheel(s.ccOffset)},
        {"ccContrastPivot", s.ccContrastPivot},
        {"ccContrastAdjust", s.ccContrastAdjust},
        {"ccHue", s.ccHue},
        {"ccSaturation", s.ccSaturation},
        {"ccLumaContribution", s.ccLumaContribution},
        {"recording", s.recording},
        {"timecode", s.timecode},
        {"codec", s.codec},
        {"container", s.container},
        {"videoFormatName", s.videoFormatName},
        {"frameRate", s.frameRate},
        {"videoWidth", s.videoWidth},
        {"videoHeight", s.videoHeight},
        {"interlaced", s.interlaced},
        {"formatCodec", s.formatCodec},
        {"formatFrameRate", s.formatFrameRate},
        {"recordWidth", s.recordWidth},
        {"recordHeight", s.recordHeight},
        {"sensorWidth", s.sensorWidth},
        {"sensorHeight", s.sensorHeight},
        {"offSpeedEnabled", s.offSpeedEnabled},
        {"offSpeedFrameRate", s.offSpeedFrameRate},
        {"minOffSpeedFrameRate", s.minOffSpeedFrameRate},
        {"maxOffSpeedFrameRate", s.maxOffSpeedFrameRate},
        {"mediaWorkingsetIndex", s.mediaWorkingsetIndex},
        {"mediaDeviceName", s.mediaDeviceName},
        {"tallyStatus", s.tallyStatus},
        {"programFeedDisplay", s.programFeedDisplay},
        {"colorBars", s.colorBars},
        {"powerSource", s.powerSource},
        {"powerMilliVolt", s.powerMilliVolt},
        {"timingReferenceLocked", s.timingReferenceLocked},
        {"monitorHdmi", overlays(s.monitorHdmi)},
        {"monitorMainSdi", overlays(s.monitorMainSdi)},
        {"monitorFrontUsbc", overlays(s.monitorFrontUsbc)},
        {"livestreamStatus", s.livestreamStatus},
        {"livestreamBitrate", s.livestreamBitrate},
        {"livestreamDuration", s.livestreamDuration},
        {"livestreamCache", s.livestreamCache},
        {"livestreamPlatform", s.livestreamPlatform},
        {"livestreamServer", s.livestreamServer},
        {"livestreamUrl", s.livestreamUrl},
        {"livestreamQuality", s.livestreamQuality},
        {"presets", s.presets},
        {"activePreset", s.activePreset},
    };
    // The formats become plain maps and lists, which QVariant can compare by content. Paired
    // values have a fixed order: width before height, minimum before maximum.
    QVariantList formats;
    for (const SupportedFormat& format : s.supportedFormats) {
        formats.append(
            QVariantMap{{"record", QVariantList{format.recordWidth, format.recordHeight}},
                        {"sensor", QVariantList{format.sensorWidth, format.sensorHeight}},
                        {"description", format.description},
                        {"codecs", format.codecs},
                        {"frameRates", format.frameRates},
                        {"offSpeed", QVariantList{format.minOffSpeedFrameRate, format.maxOffSpeedFrameRate}}});
    }
    f.insert("supportedFormats", formats);
    for (int channel = 0; channel < 2; ++channel) {
        const AudioChannelState& a = s.audio[channel];
        const QString p = QStringLiteral("audio%1.").arg(channel);
        f.insert(p + "gain", a.gain);
        f.insert(p + "levelNormalised", a.levelNormalised);
        f.insert(p + "gainMin", a.gainMin);
        f.insert(p + "gainMax", a.gainMax);
        f.insert(p + "input", a.input);
        f.insert(p + "phantomPower", a.phantomPower);
        f.insert(p + "padding", a.padding);
        f.insert(p + "lowCutFilter", a.lowCutFilter);
        f.insert(p + "supportedInputs", a.supportedInputs);
    }
    return f;
}

// The fields that differ from what was expected, for a readable failure.
QString differences(const QVariantMap& actual, const QVariantMap& expected)
{
    QStringList out;
    // Walks the expected keys only, so an error entry returned by run() is not seen here;
    // mapping() appends that text to the message itself.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (actual.value(it.key()) != it.value()) {
            out.append(
                QStringLiteral("%1: got %2, want %3")
                    .arg(it.key(), actual.value(it.key()).toJsonValue().toVariant().toString(), it.value().toString()));
        }
    }
    return out.join(QStringLiteral("; "));
}

// Starts from a default state and lays the row's changes over it, so empty changes mean that the
// steps must end in exactly the defaults. A misspelt key adds an entry that fields() never has,
// which fails the row.
QVariantMap expectedAfter(const QVariantMap& changes)
{
    QVariantMap expected = fields(CameraState());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        expected.insert(it.key(), it.value());
    return expected;
}

// The mapping is called with objects, so an array body is wrapped: [a, b] becomes {"items": [a,
// b]}. The reply route serves the bare array instead and must still reach the same fields, which
// covers the manager's own handling of arrays.
QJsonObject asObject(const QJsonValue& body)
{
    return body.isArray() ? QJsonObject{{"items", body}} : body.toObject();
}

// Bit flags, so that a row can name several routes in one int: Direct | Live is 5 and leaves out
// Reply.
enum Route { Direct = 1, Reply = 2, Live = 4 };

} // namespace

// There are two kinds of test. mapping() runs each row of JSON through one route and compares the
// whole state: straight into CameraManager::applyStateJson(), as the reply to a polled GET, or as
// a pushed event. Its live rows share m_cam and m_manager, set up once in initTestCase(). The
// remaining tests start cameras and managers of their own to check which endpoints stay polled,
// when a fetch ends and what counts as an answer.
class TestCameraManagerState : public ManagerTest::Fixture
{
    Q_OBJECT

private:
    std::unique_ptr<StandinCamera> m_cam;
    QString m_id;

    // Last octet of the next temporary camera's address. Counting up gives each of them an address
    // of its own within a run, so a late reply or request that belongs to an earlier row is not
    // taken for the current one. It starts above the octet of kCam and must stay within the range
    // of an octet.
    int m_nextHost = 10;

    // A manager of its own that never counts a camera lost.
    static std::unique_ptr<CameraManager> quietManager()
    {
        Timings timings;
        // 1000 seconds, far longer than these tests run. A camera that drops an answer could
        // otherwise be counted lost, and since reconnecting asks unsupported endpoints again, that
        // would spoil the GET counts.
        timings.lossAgeMs = 1000000;
        return makeManager(timings);
    }

    // Refers to the manager's own state and not to a copy, which is what lets run() reset the live
    // camera through it. It may be used only after initTestCase() has set m_id.
    CameraState& state() { return *m_manager->cameraList()->state(m_id); }

    // Runs the steps through one route and returns the resulting fields.
    QVariantMap run(int route, const QJsonArray& steps)
    {
        if (route == Direct) {
            CameraState s;
            for (const QJsonValue& step : steps)
                CameraManager::applyStateJson(s, step[0].toString(), asObject(step[1]));
            return fields(s);
        }
        // Only the first step is passed on, which is enough because addRoutes() gives this route
        // to rows with a single step.
        if (route == Reply)
            return runReply(steps.at(0)[0].toString(), steps.at(0)[1]);

        // Nothing but the pushed values changes the live camera's state.
        state() = CameraState();
        for (const QJsonValue& step : steps)
            m_cam->pushEvent(QLatin1Char('/') + step[0].toString(), asObject(step[1]));
        // Events arrive in order; a marker shows that all before it were handled.
        m_cam->pushEvent(QStringLiteral("/livestreams/0/activePlatform"), QJsonObject{{"quality", "marker"}});
        // The live camera is shared by all rows, and the marker of the previous row stays in its
        // state. The reset above clears it; without that, this wait would end at once, before the
        // events of this row were handled.
        if (!QTest::qWaitFor([this] { return state().livestreamQuality == QLatin1String("marker"); }, 5000))
            return {{"error", "marker never arrived"}};
        QVariantMap result = fields(state());
        // The marker itself wrote this field, so it is set back to empty to match the expected
        // defaults.
        result.insert("livestreamQuality", QString());
        return result;
    }

    // A fresh camera of its own whose only non-empty answer is the endpoint's reply.
    QVariantMap runReply(const QString& endpoint, const QJsonValue& body)
    {
        const QString ip = QStringLiteral("127.0.0.%1").arg(m_nextHost++);
        StandinCamera camera(ip);
        if (!camera.listen())
            return {{"error", camera.errorString()}};
        camera.addScript("*", QStringLiteral("*"), Script::json(QJsonObject()));
        camera.addScript("GET", endpoint, Script::json(body));
        camera.setAnswerSubscriptions(false); // subscription answers would carry its values
        // Created before the camera is added, so that the reply cannot arrive unseen.
        QSignalSpy replies(m_manager->api(), &CameraApi::getFinished);
        m_manager->addCamera(QStringLiteral("Reply"), ip, 2);
        const QString id = idAt(*m_manager, ip);
        // The spy's slot runs after the manager's, so the state is written by then.
        const bool answered = QTest::qWaitFor(
            [&] {
                // The spy records replies for all cameras of the manager and all endpoints, so
                // both address and endpoint have to match.
                for (const QList<QVariant>& args : replies) {
                    if (args.at(0).toString() == ip && args.at(1).toString() == endpoint)
                        return true;
                }
                return false;
            },
            5000);
        const QVariantMap result = answered ? fields(*m_manager->cameraList()->state(id))
                                            : QVariantMap{{"error", "no reply"}};
        // The manager is shared by all rows, while this StandinCamera ends with the method, so its
        // entry must not stay behind. The fields were copied out above, as the state lives in the
        // manager's list.
        m_manager->removeCamera(id);
        return result;
    }

    void addRoutes(const char* name, int routes, const QJsonArray& steps, const QVariantMap& changes)
    {
        // The rows need not know which endpoints are polled, because it is decided here: the reply
        // route needs a single step whose endpoint is in fullFetchEndpoints(). A case that asks
        // for all three routes thus shrinks to two when its endpoint is not in that list.
        const QString endpoint = steps.last()[0].toString();
        const bool polled = steps.size() == 1 && CameraManager::fullFetchEndpoints().contains(endpoint);
        for (int route : {Direct, Reply, Live}) {
            if (!(routes & route) || (route == Reply && !polled))
                continue;
            const char* prefix = route == Direct ? "mapping" : route == Reply ? "reply" : "live";
            // The case "focus", for example, gives the rows "mapping: focus" and "live: focus",
            // and also "reply: focus" if its endpoint is polled.
            QTest::addRow("%s: %s", prefix, name) << route << steps << changes;
        }
    }

    void addCase(const char* name, const QString& endpoint, const QJsonValue& body, const QVariantMap& changes,
                 int routes = Direct | Reply | Live)
    {
        addRoutes(name, routes, QJsonArray{QJsonArray{endpoint, body}}, changes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        captureLog();
        Timings timings;
        // The slow polling protects the live rows too: replies to a poll that land between the
        // reset in run() and the comparison would write fields that the row did not send.
        timings.pollMs = 60000; // the first fetch (after the ping) is all the rows need
        QVERIFY(setUp({{&m_cam, kCam}}, timings));
        m_id = addConnected(*m_manager, *m_cam, QStringLiteral("Cam"), 1);
        QVERIFY(!m_id.isEmpty());
        // The live rows push their events over this link, so setup ends only when its 20
        // subscriptions are in.
        QTRY_COMPARE(m_cam->subscriptions().size(), 20);
    }

    void cleanupTestCase()
    {
        tearDown();
        releaseLog();
    }

    void init() { messages().clear(); }

    void mapping_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QJsonArray>("steps");    // [endpoint, JSON] pairs in order
        QTest::addColumn<QVariantMap>("changes"); // fields that differ from a default state afterwards

        // Lens and video
        addCase("focus", "lens/focus", QJsonObject{{"focus", 0.3}}, {{"focus", 0.3}});
        // A key that is there but has the wrong type is expected to give zero, whereas a missing
        // key leaves the field at its default. The same holds for the second key name, normalised,
        // further down.
        addCase("focus sent as text", "lens/focus", QJsonObject{{"focus", "0.3"}}, {{"focus", 0.0}});
        addCase("focus missing", "lens/focus", QJsonObject{{"other", 1}}, {});
        addCase("focus as the vendor documents it", "lens/focus", QJsonObject{{"normalised", 0.3}}, {{"focus", 0.3}});
        addCase("documented focus sent as text", "lens/focus", QJsonObject{{"normalised", "0.3"}}, {{"focus", 0.0}});
        addCase("iris", "lens/iris", QJsonObject{{"apertureStop", 2.8}, {"normalised", 0.2}},
                {{"apertureStop", 2.8}, {"irisNormalised", 0.2}});
        addCase("iris, normalised only", "lens/iris", QJsonObject{{"normalised", 0.7}}, {{"irisNormalised", 0.7}});
        addCase("zoom", "lens/zoom", QJsonObject{{"focalLength", 35}, {"normalised", 0.25}},
                {{"focalLength", 35.0}, {"zoomNormalised", 0.25}});
        addCase("iso", "video/iso", QJsonObject{{"iso", 1600}}, {{"iso", 1600}});
        addCase("iso sent as text", "video/iso", QJsonObject{{"iso", "1600"}}, {{"iso", 0}});
        // The expected 0 matches QJsonValue::toInt(), which gives its default for a number that is
        // not whole; 1600.5 must not turn into 1600.
        addCase("iso not whole", "video/iso", QJsonObject{{"iso", 1600.5}}, {{"iso", 0}});
        addCase("gain", "video/gain", QJsonObject{{"gain", 6}}, {{"gain", 6}});
        addCase("white balance", "video/whiteBalance", QJsonObject{{"whiteBalance", 3200}}, {{"whiteBalance", 3200}});
        addCase("white balance as bool", "video/whiteBalance", QJsonObject{{"whiteBalance", true}},
                {{"whiteBalance", 0}});
        addCase("tint", "video/whiteBalanceTint", QJsonObject{{"whiteBalanceTint", -10}}, {{"whiteBalanceTint", -10}});
        addCase("shutter", "video/shutter", QJsonObject{{"shutterAngle", 17280}, {"shutterSpeed", 60}},
                {{"shutterAngle", 17280}, {"shutterSpeed", 60}});
        addCase("nd filter", "video/ndFilter", QJsonObject{{"stop", 2}}, {{"ndFilterStop", 2.0}});
        addCase("auto exposure", "video/autoExposure", QJsonObject{{"mode", "Continuous"}, {"type", "Iris"}},
                {{"autoExposureMode", "Continuous"}, {"autoExposureType", "Iris"}});
        addCase("auto exposure mode not a text", "video/autoExposure", QJsonObject{{"mode", true}},
                {{"autoExposureMode", ""}});

        // Colour correction
        addCase("lift", "colorCorrection/lift",
                QJsonObject{{"red", 0.1}, {"green", -0.1}, {"blue", 0.2}, {"luma", 0.05}},
                {{"ccLift", QVariantList{0.1, -0.1, 0.2, 0.05}}});
        // Channels that were not sent keep their defaults: 0.0 for gamma here, but 1.0 for gain in
        // the next case.
        addCase("gamma, one channel", "colorCorrection/gamma", QJsonObject{{"red", 0.3}},
                {{"ccGamma", QVariantList{0.3, 0.0, 0.0, 0.0}}});
        addCase("gain, luma only", "colorCorrection/gain", QJsonObject{{"luma", 1.5}},
                {{"ccGain", QVariantList{1.0, 1.0, 1.0, 1.5}}});
        addCase("offset", "colorCorrection/offset", QJsonObject{{"blue", -0.5}},
                {{"ccOffset", QVariantList{0.0, 0.0, -0.5, 0.0}}});
        addCase("contrast", "colorCorrection/contrast", QJsonObject{{"pivot", 0.4}, {"adjust", 1.2}},
                {{"ccContrastPivot", 0.4}, {"ccContrastAdjust", 1.2}});
        addCase("colour", "colorCorrection/color", QJsonObject{{"hue", 0.1}, {"saturation", 1.3}},
                {{"ccHue", 0.1}, {"ccSaturation", 1.3}});
        addCase("luma contribution", "colorCorrection/lumaContribution", QJsonObject{{"lumaContribution", 0.6}},
                {{"ccLumaContribution", 0.6}});
        addCase("other colour endpoint", "colorCorrection/unknown", QJsonObject{{"red", 0.5}}, {});

        // Transport and presets
        addCase("transport", "transports/0", QJsonObject{{"recording", true}, {"timecode", "01:00:00:00"}},
                {{"recording", true}, {"timecode", "01:00:00:00"}});
        // The vendor's documented transport: a mode, the record state and a binary-coded decimal
        // timecode (0xHHMMSSFF) at endpoints of their own.
        addCase("transport mode recording", "transports/0", QJsonObject{{"mode", "InputRecord"}},
                {{"recording", true}});
        addCase("record state", "transports/0/record", QJsonObject{{"recording", true}}, {{"recording", true}});
        addCase("record state missing", "transports/0/record", QJsonObject{{"other", 1}}, {});
        // Two hexadecimal digits make one part: 0x10203012 splits into 10, 20, 30 and 12 and reads
        // 10:20:30:12. The clip value beside it must not end up in the timecode, which the case
        // with clip alone confirms.
        addCase("timecode", "transports/0/timecode", QJsonObject{{"timecode", 0x10203012}, {"clip", 0x00000105}},
                {{"timecode", "10:20:30:12"}});
        addCase("timecode missing", "transports/0/timecode", QJsonObject{{"clip", 0x00000105}}, {});
        // The text counts as the number 0, whose eight zero digits are all valid decimals, so the
        // result is a timecode of zeros and not an empty text.
        addCase("timecode sent as text reads as zero", "transports/0/timecode",
                QJsonObject{{"timecode", "10:20:30:12"}}, {{"timecode", "00:00:00:00"}});
        addCase("preset list", "presets", QJsonObject{{"presets", QJsonArray{"A.cset", "B.cset"}}},
                {{"presets", QStringList{"A.cset", "B.cset"}}});
        addCase("active preset", "presets/active", QJsonObject{{"preset", "A.cset"}}, {{"activePreset", "A.cset"}});

        // System and media
        addCase("codec format", "system/codecFormat", QJsonObject{{"codec", "BRaw:Q0"}, {"container", "Braw"}},
                {{"codec", "BRaw:Q0"}, {"container", "Braw"}});
        addCase("video format", "system/videoFormat",
                QJsonObject{
                    {"name", "1080p50"}, {"frameRate", "50"}, {"width", 1920}, {"height", 1080}, {"interlaced", true}},
                {{"videoFormatName", "1080p50"},
                 {"frameRate", "50"},
                 {"videoWidth", 1920},
                 {"videoHeight", 1080},
                 {"interlaced", true}});
        // This reply also fills the shared fields: codec, frame rate and video size take the
        // recording values, and the name is composed from width, height and rate, giving
        // 3840x2160p25. The size in the name is the record resolution, not the sensor's 4096 by
        // 2304.
        addCase("recording format", "system/format",
                QJsonObject{{"codec", "ProRes:HQ"},
                            {"frameRate", "25"},
                            {"offSpeedEnabled", true},
                            {"offSpeedFrameRate", 50},
                            {"minOffSpeedFrameRate", 5},
                            {"maxOffSpeedFrameRate", 60},
                            {"recordResolution", QJsonObject{{"width", 3840}, {"height", 2160}}},
                            {"sensorResolution", QJsonObject{{"width", 4096}, {"height", 2304}}}},
                {{"formatCodec", "ProRes:HQ"},
                 {"formatFrameRate", "25"},
                 {"offSpeedEnabled", true},
                 {"offSpeedFrameRate", 50.0},
                 {"minOffSpeedFrameRate", 5.0},
                 {"maxOffSpeedFrameRate", 60.0},
                 {"recordWidth", 3840},
                 {"recordHeight", 2160},
                 {"sensorWidth", 4096},
                 {"sensorHeight", 2304},
                 {"codec", "ProRes:HQ"},
                 {"frameRate", "25"},
                 {"videoWidth", 3840},
                 {"videoHeight", 2160},
                 {"videoFormatName", "3840x2160p25"}});
        addCase("recording format, frame rate only", "system/format", QJsonObject{{"frameRate", "25"}},
                {{"formatFrameRate", "25"}, {"frameRate", "25"}});
        // Neither a height nor a frame rate is known here, so the width is stored and no format
        // name is composed.
        addCase("recording format, resolution without height", "system/format",
                QJsonObject{{"recordResolution", QJsonObject{{"width", 1920}}}},
                {{"recordWidth", 1920}, {"videoWidth", 1920}});
        // The second entry is an empty object. It must still become a format, with zeros and empty
        // lists, so that the list keeps one format per array entry.
        addCase("supported formats", "system/supportedFormats",
                QJsonObject{
                    {"supportedFormats",
                     QJsonArray{QJsonObject{{"recordResolution", QJsonObject{{"width", 3840}, {"height", 2160}}},
                                            {"sensorResolution", QJsonObject{{"width", 4096}, {"height", 2160}}},
                                            {"resolutionDescriptor", QJsonObject{{"description", "Ultra HD"}}},
                                            {"codecs", QJsonArray{"ProRes:HQ", "BRaw:Q0"}},
                                            {"frameRates", QJsonArray{"25", "50"}},
                                            {"minOffSpeedFrameRate", 5},
                                            {"maxOffSpeedFrameRate", 60}},
                                QJsonObject()}}},
                {{"supportedFormats", QVariantList{QVariantMap{{"record", QVariantList{3840, 2160}},
                                                               {"sensor", QVariantList{4096, 2160}},
                                                               {"description", "Ultra HD"},
                                                               {"codecs", QStringList{"ProRes:HQ", "BRaw:Q0"}},
                                                               {"frameRates", QStringList{"25", "50"}},
                                                               {"offSpeed", QVariantList{5.0, 60.0}}},
                                                   QVariantMap{{"record", QVariantList{0, 0}},
                                                               {"sensor", QVariantList{0, 0}},
                                                               {"description", ""},
                                                               {"codecs", QStringList()},
                                                               {"frameRates", QStringList()},
                                                               {"offSpeed", QVariantList{0.0, 0.0}}}}}});
        addCase("media", "media/active", QJsonObject{{"deviceName", "CFast1"}, {"workingsetIndex", 1}},
                {{"mediaDeviceName", "CFast1"}, {"mediaWorkingsetIndex", 1}});

        // Audio
        addCase("audio level", "audio/channel/0/level", QJsonObject{{"gain", -6.5}, {"normalised", 0.4}},
                {{"audio0.gain", -6.5}, {"audio0.levelNormalised", 0.4}});
        addCase("audio input", "audio/channel/1/input", QJsonObject{{"input", "XLR1 - Mic"}},
                {{"audio1.input", "XLR1 - Mic"}});
        addCase("phantom power", "audio/channel/0/phantomPower", QJsonObject{{"enabled", true}},
                {{"audio0.phantomPower", true}});
        addCase("padding", "audio/channel/1/padding", QJsonObject{{"enabled", true}}, {{"audio1.padding", true}});
        addCase("low cut", "audio/channel/0/lowCutFilter", QJsonObject{{"enabled", true}},
                {{"audio0.lowCutFilter", true}});
        // The body is a bare array here. Only an input marked available is kept: false drops the
        // second one, and the missing key counts as false for the third.
        addCase("supported inputs, available only", "audio/channel/0/supportedInputs",
                QJsonArray{QJsonObject{{"input", "None"}, {"available", true}},
                           QJsonObject{{"input", "XLR2 - Line"}, {"available", false}},
                           QJsonObject{{"input", "XLR1 - Mic"}}},
                {{"audio0.supportedInputs", QStringList{"None"}}});
        addCase("gain range", "audio/channel/1/input/description",
                QJsonObject{{"description", QJsonObject{{"gainRange", QJsonObject{{"Min", -20}, {"Max", 40}}}}}},
                {{"audio1.gainMin", -20.0}, {"audio1.gainMax", 40.0}});
        // With only Min in the range, the maximum has to read 0.0. The empty range in the next
        // case must leave both limits at their defaults.
        addCase("gain range without a maximum", "audio/channel/0/input/description",
                QJsonObject{{"description", QJsonObject{{"gainRange", QJsonObject{{"Min", -12}}}}}},
                {{"audio0.gainMin", -12.0}, {"audio0.gainMax", 0.0}});
        addCase("empty gain range", "audio/channel/0/input/description",
                QJsonObject{{"description", QJsonObject{{"gainRange", QJsonObject()}}}}, {});
        // A channel name that is not a number is expected to land in channel 0.
        addCase("channel that is not a number", "audio/channel/x/level", QJsonObject{{"gain", 3}},
                {{"audio0.gain", 3.0}}, Direct | Live);
        // Checks that a number beyond the two channels is ignored and does not spill into channel
        // 0 or 1.
        addCase("third channel", "audio/channel/2/level", QJsonObject{{"gain", 3}}, {}, Direct | Live);
        // No segment follows the channel number, so the path does not say which value is meant;
        // the gain key alone must not be taken as a level.
        addCase("audio endpoint too short", "audio/channel/0", QJsonObject{{"gain", 3}}, {}, Direct | Live);

        // Camera
        addCase("tally", "camera/tallyStatus", QJsonObject{{"status", "Program"}}, {{"tallyStatus", "Program"}});
        // The tally must keep its default here and not take the number as a text.
        addCase("tally not a text", "camera/tallyStatus", QJsonObject{{"status", 2}}, {});
        addCase("program feed", "camera/programFeedDisplay", QJsonObject{{"enabled", true}},
                {{"programFeedDisplay", true}});
        addCase("colour bars", "camera/colorBars", QJsonObject{{"enabled", true}}, {{"colorBars", true}});
        addCase("power", "camera/power", QJsonObject{{"source", "Battery"}, {"milliVolt", 14800}},
                {{"powerSource", "Battery"}, {"powerMilliVolt", 14800}});
        addCase("reference lock", "camera/timingReferenceLock", QJsonObject{{"locked", true}},
                {{"timingReferenceLocked", true}});

        // Monitoring
        addCase("hdmi zebra", "monitoring/HDMI/zebra", QJsonObject{{"enabled", true}},
                {{"monitorHdmi", QVariantList{false, false, false, false, false, false, true, false}}});
        addCase("main sdi frame grids", "monitoring/MainSDI/frameGrids", QJsonObject{{"enabled", true}},
                {{"monitorMainSdi", QVariantList{false, false, false, false, false, false, false, true}}});
        addCase("main sdi clean feed", "monitoring/MainSDI/cleanFeed", QJsonObject{{"enabled", true}},
                {{"monitorMainSdi", QVariantList{true, false, false, false, false, false, false, false}}});
        addCase("front usb-c focus assist, live only", "monitoring/FrontUSBC/focusAssist",
                QJsonObject{{"enabled", true}},
                {{"monitorFrontUsbc", QVariantList{false, false, false, true, false, false, false, false}}});
        // This and the next two cases check the parts of the path: an unknown overlay, an unknown
        // output and one segment too many must be ignored even though enabled is true.
        addCase("unknown overlay", "monitoring/HDMI/sparkles", QJsonObject{{"enabled", true}}, {});
        addCase("unknown output", "monitoring/SDI2/zebra", QJsonObject{{"enabled", true}}, {});
        addCase("overlay path too long", "monitoring/HDMI/zebra/x", QJsonObject{{"enabled", true}}, {});

        // Livestream, pushed only
        addCase("livestream", "livestreams/0",
                QJsonObject{{"status", "Streaming"}, {"bitrate", 6000}, {"duration", 42}, {"cache", 3}},
                {{"livestreamStatus", "Streaming"},
                 {"livestreamBitrate", 6000},
                 {"livestreamDuration", 42},
                 {"livestreamCache", 3}});
        // No quality is listed, because run() uses that field for its marker on the live route and
        // clears it afterwards.
        addCase("streaming platform", "livestreams/0/activePlatform",
                QJsonObject{{"platform", "YouTube"}, {"server", "Primary"}, {"url", "rtmp://a"}},
                {{"livestreamPlatform", "YouTube"}, {"livestreamServer", "Primary"}, {"livestreamUrl", "rtmp://a"}});

        addCase("unknown endpoint", "video/sparkles", QJsonObject{{"iso", 100}}, {});
        addCase("endpoint in another case", "Video/iso", QJsonObject{{"iso", 100}}, {});

        // Sequences: fields "read always" and values that build on earlier ones.
        const auto step = [](const char* endpoint, const QJsonValue& body) { return QJsonArray{endpoint, body}; };
        // A body with an unrelated key plays the reply that lacks the expected one. An empty
        // object would not do for this, since an empty live value for an overlay is ignored, as a
        // row below shows.
        const QJsonObject other{{"other", 1}};
        // This and the similar rows below first set a field, then send a second body and expect
        // the defaults again. A single step could not tell a field that was emptied from one that
        // was never written.
        addRoutes("active preset emptied by a reply without it", Direct | Live,
                  {step("presets/active", QJsonObject{{"preset", "A.cset"}}), step("presets/active", other)}, {});
        addRoutes("active preset emptied by an empty name", Direct | Live,
                  {step("presets/active", QJsonObject{{"preset", "A.cset"}}),
                   step("presets/active", QJsonObject{{"preset", ""}})},
                  {});
        addRoutes("preset list emptied by a reply without it", Direct | Live,
                  {step("presets", QJsonObject{{"presets", QJsonArray{"A.cset"}}}), step("presets", other)}, {});
        addRoutes("supported formats emptied by a reply without them", Direct | Live,
                  {step("system/supportedFormats", QJsonObject{{"supportedFormats", QJsonArray{QJsonObject()}}}),
                   step("system/supportedFormats", other)},
                  {});
        addRoutes("overlay switched off by a value without enabled", Direct | Live,
                  {step("monitoring/HDMI/zebra", QJsonObject{{"enabled", true}}), step("monitoring/HDMI/zebra", other)},
                  {});
        // Where a body without enabled switches the overlay off, an empty event must leave the
        // zebra on.
        addRoutes("empty live value for an overlay is ignored", Live,
                  {step("monitoring/HDMI/zebra", QJsonObject{{"enabled", true}}),
                   step("monitoring/HDMI/zebra", QJsonObject())},
                  {{"monitorHdmi", QVariantList{false, false, false, false, false, false, true, false}}});
        // The size comes from one endpoint and the rate from another, so the name depends on
        // values that an earlier reply left in the state: 1920 and 1080, then 25, give
        // 1920x1080p25. The record size keeps its default, as system/format did not send one.
        addRoutes("format name from the video size and the recording frame rate", Direct | Live,
                  {step("system/videoFormat", QJsonObject{{"width", 1920}, {"height", 1080}}),
                   step("system/format", QJsonObject{{"frameRate", "25"}})},
                  {{"videoWidth", 1920},
                   {"videoHeight", 1080},
                   {"frameRate", "25"},
                   {"formatFrameRate", "25"},
                   {"videoFormatName", "1920x1080p25"}});
        // Unlike the preset and format lists, this one survives a body without its key: {"other":
        // 1} holds no items, so the input A from the first step must remain.
        addRoutes("supported inputs kept by a reply without items", Direct | Live,
                  {step("audio/channel/1/supportedInputs",
                        QJsonArray{QJsonObject{{"input", "A"}, {"available", true}}}),
                   step("audio/channel/1/supportedInputs", other)},
                  {{"audio1.supportedInputs", QStringList{"A"}}});
        // InputRecord switches the recording on first, so that the other mode has something to
        // end.
        for (const char* mode : {"InputPreview", "Output"}) {
            addRoutes(qPrintable(QStringLiteral("transport mode %1 ends the recording").arg(QLatin1String(mode))),
                      Direct | Live,
                      {step("transports/0", QJsonObject{{"mode", "InputRecord"}}),
                       step("transports/0", QJsonObject{{"mode", mode}})},
                      {});
        }
        addRoutes("record state ends the recording", Direct | Live,
                  {step("transports/0/record", QJsonObject{{"recording", true}}),
                   step("transports/0/record", QJsonObject{{"recording", false}})},
                  {});
        // The second value has the digit A in its minutes part, 0xA0, which is no decimal digit.
        // The timecode has to be cleared then and must not keep 10:20:30:12 from the first step.
        addRoutes("timecode that is not binary-coded decimal reads empty", Direct | Live,
                  {step("transports/0/timecode", QJsonObject{{"timecode", 0x10203012}}),
                   step("transports/0/timecode", QJsonObject{{"timecode", 0x10A03012}})},
                  {});
        // Only green is sent in the second step, so red, blue and luma must come from the first:
        // 0.1, -0.2, 0.3, 0.4.
        addRoutes("one wheel channel keeps the others", Direct | Live,
                  {step("colorCorrection/lift",
                        QJsonObject{{"red", 0.1}, {"green", 0.2}, {"blue", 0.3}, {"luma", 0.4}}),
                   step("colorCorrection/lift", QJsonObject{{"green", -0.2}})},
                  {{"ccLift", QVariantList{0.1, -0.2, 0.3, 0.4}}});
    }

    void mapping()
    {
        QFETCH(int, route);
        QFETCH(QJsonArray, steps);
        QFETCH(QVariantMap, changes);
        const QVariantMap expected = expectedAfter(changes);
        const QVariantMap actual = run(route, steps);
        // The whole maps are compared, so an extra entry such as error fails the row as well.
        // differences() names the fields, and the error text follows if the route itself went
        // wrong.
        QVERIFY2(actual == expected, qPrintable(differences(actual, expected) + actual.value("error").toString()));
    }

    void unsupportedEndpoints_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("reason"); // empty: the endpoint stays polled
        QTest::newRow("404") << "video/ndFilter"
                             << "404"
                             << "HTTP 404";
        QTest::newRow("405") << "audio/channel/1/phantomPower"
                             << "405"
                             << "HTTP 405";
        QTest::newRow("501") << "monitoring/MainSDI/zebra"
                             << "501"
                             << "HTTP 501";
        QTest::newRow("error key") << "media/active"
                                   << "error"
                                   << "Not implemented";
        // Neither a 500 nor a missing answer says that the camera lacks the endpoint, so polling
        // has to go on in this row and the next.
        QTest::newRow("500 is asked again") << "video/ndFilter"
                                            << "500"
                                            << "";
        QTest::newRow("no answer is asked again") << "video/ndFilter"
                                                  << "drop"
                                                  << "";
        // The two preset endpoints are exceptions: answers that end the polling of other endpoints
        // must not end theirs.
        QTest::newRow("presets are always asked") << "presets"
                                                  << "404"
                                                  << "";
        QTest::newRow("active preset is always asked") << "presets/active"
                                                       << "error"
                                                       << "";
    }

    void unsupportedEndpoints()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, answer);
        QFETCH(QString, reason);
        const QString ip = QStringLiteral("127.0.0.%1").arg(m_nextHost++);
        StandinCamera camera(ip);
        QVERIFY(camera.listen());
        if (answer == QLatin1String("error"))
            camera.addScript("GET", endpoint, Script::json(QJsonObject{{"error", "Not implemented"}}));
        else if (answer == QLatin1String("drop"))
            camera.addScript("GET", endpoint, Script::drop());
        else
            camera.addScript("GET", endpoint, Script::status(answer.toInt()));
        auto manager = quietManager();
        manager->addCamera(QStringLiteral("Partial"), ip, 3);
        const QString id = idAt(*manager, ip);
        // Once a second fetch has started the first one has been answered completely.
        QTRY_VERIFY(camera.count("GET", QStringLiteral("lens/iris")) >= 2);
        const int firstFetch = camera.count("GET", endpoint);
        QVERIFY(firstFetch >= 1);
        // lens/iris serves as the fetch counter: no row scripts an answer for it, and a fetch asks
        // for it once. Waiting for five therefore means that further fetches had their chance to
        // ask for the endpoint again.
        QTRY_VERIFY(camera.count("GET", QStringLiteral("lens/iris")) >= 5);
        // The log names the camera by its address here, although it was added as "Partial". Qt's
        // debug stream puts a blank between items and quotes strings, so the expected text has to
        // carry the same blanks and quotes.
        const QString line = QStringLiteral(
                                 "INFO Camera \"%1\" does not implement \"%2\" ( \"%3\" ) - no longer polled")
                                 .arg(ip, endpoint, reason);
        if (reason.isEmpty()) {
            QVERIFY(camera.count("GET", endpoint) >= 3);
            QCOMPARE(countMessages(QStringLiteral("does not implement")), 0);
        } else {
            QCOMPARE(camera.count("GET", endpoint), firstFetch);
            QCOMPARE(countMessages(line), 1);
            // Reconnecting asks again, and says so again.
            manager->refreshCamera(id);
            QTRY_VERIFY(camera.count("GET", endpoint) > firstFetch);
            QTRY_COMPARE(countMessages(line), 2);
            // Both counts are taken after the second message, so the three further fetches must
            // add nothing for the endpoint while lens/iris goes on.
            const int asked = camera.count("GET", endpoint);
            const int lensReads = camera.count("GET", QStringLiteral("lens/iris"));
            QTRY_VERIFY(camera.count("GET", QStringLiteral("lens/iris")) >= lensReads + 3);
            QCOMPARE(camera.count("GET", endpoint), asked);
            QCOMPARE(countMessages(line), 2); // not again on later polls
        }
    }

    // At most one full fetch per camera is outstanding, counted by the manager's own GETs.
    void oneFetchAtATime()
    {
        const QString ip = QStringLiteral("127.0.0.%1").arg(m_nextHost++);
        StandinCamera camera(ip);
        QVERIFY(camera.listen());
        // One state GET that is never answered: only the REST client's time-out ends it.
        camera.addScript("GET", QStringLiteral("video/iso"), Script::hang().once());
        auto manager = quietManager();
        // The time-out must outlast the checks below, which need the first fetch to be still
        // unfinished, and yet stay well under the ten seconds that failures.wait() allows. The
        // hang applies once, so it does not hold up the GETs of later fetches.
        manager->api()->timing.getTimeoutMs = 4000;
        manager->addCamera(QStringLiteral("Slow"), ip, 4);
        const QString id = idAt(*manager, ip);
        QTRY_COMPARE(statusOf(*manager, id), int(Connected));
        QVERIFY(camera.waitForRequest("GET", QStringLiteral("video/iso")));

        // Others using the REST client (the presets panel) get their answers meanwhile.
        QSignalSpy replies(manager->api(), &CameraApi::getFinished);
        QSignalSpy failures(manager->api(), &CameraApi::getFailed);
        // These six GETs go straight to the REST client. If the manager took their answers for
        // those of its own fetch, the fetch would look finished too early and the next poll would
        // start a second one beside it.
        for (int i = 0; i < 3; ++i) {
            manager->api()->get(ip, QStringLiteral("presets"));
            manager->api()->get(ip, QStringLiteral("system/product"));
        }
        // An explicit request while a fetch is running is no exception: it must not start another.
        manager->fetchState(id);
        // Four is one GET from the running fetch plus the three sent above; a second fetch would
        // make it five.
        QTRY_COMPARE(camera.count("GET", QStringLiteral("presets")), 4);
        QTRY_VERIFY(replies.count() >= 6);
        QTest::qWait(300);             // three polls
        QCOMPARE(failures.count(), 0); // the GET still waits: this is the state under test
        QCOMPARE(camera.count("GET", QStringLiteral("lens/iris")), 1);

        // Its time-out ends the fetch; the next poll fetches again.
        QVERIFY(failures.wait(10000));
        // The second argument of getFailed is the endpoint. It must be the hanging one, or
        // something else went wrong first.
        QCOMPARE(failures.first().at(1).toString(), QStringLiteral("video/iso"));
        QTRY_VERIFY_WITH_TIMEOUT(camera.count("GET", QStringLiteral("lens/iris")) >= 2, 5000);
    }

    void failedGetsEndTheFetch()
    {
        const QString ip = QStringLiteral("127.0.0.%1").arg(m_nextHost++);
        StandinCamera camera(ip);
        QVERIFY(camera.listen());
        auto manager = quietManager();
        manager->addCamera(QStringLiteral("Failing"), ip, 5);
        const QString id = idAt(*manager, ip);
        QTRY_COMPARE(statusOf(*manager, id), int(Connected));
        camera.addScript("GET", QStringLiteral("*"), Script::status(500));
        const int before = camera.count("GET", QStringLiteral("lens/iris"));
        // A fetch has to end when its GETs are done, whether they succeeded or not. If a 500 did
        // not count as done, the first failing fetch would stay open and the count would stop
        // rising.
        QTRY_VERIFY(camera.count("GET", QStringLiteral("lens/iris")) >= before + 3);
        // Loss by age is ruled out by quietManager(), so this checks that the errors themselves do
        // not end the connection.
        QCOMPARE(statusOf(*manager, id), int(Connected));
    }

    void emptyRepliesAreNoSignOfLife()
    {
        const QString ip = QStringLiteral("127.0.0.%1").arg(m_nextHost++);
        StandinCamera camera(ip);
        QVERIFY(camera.listen());
        Timings timings;
        // Here a loss is wanted, in contrast to quietManager(), and 400 ms keeps the wait for it
        // short.
        timings.lossAgeMs = 400;
        auto manager = makeManager(timings);
        const QString id = addConnected(*manager, camera, QStringLiteral("Hollow"), 1);
        QVERIFY(!id.isEmpty());
        // From here on the camera still answers its GETs, but with {}. If such a reply renewed the
        // sign of life, the status would stay Connected and the wait below would run out.
        camera.addScript("GET", QStringLiteral("*"), Script::json(QJsonObject()));
        QSignalSpy updates(manager.get(), &CameraManager::cameraStateUpdated);
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(*manager, id) != Connected, 5000);
        QVERIFY(countMessages(QStringLiteral("WARN Camera \"Hollow\" at \"%1\" stopped answering").arg(ip)) >= 1);
    }
};

QTEST_GUILESS_MAIN(TestCameraManagerState)
#include "tst_cameramanager_state.moc"
