#pragma once

// The endpoints of one full state fetch, for the tests of the client and of the stand-in camera
// that serves them. Header-only.

#include <QString>
#include <QStringList>

// The state GETs of one full fetch, in the order they are sent, written out here rather than
// taken from the code under test.
inline QStringList expectedFullFetch()
{
    QStringList endpoints{
        "lens/iris",
        "lens/focus",
        "lens/zoom",
        "video/iso",
        "video/gain",
        "video/whiteBalance",
        "video/whiteBalanceTint",
        "video/shutter",
        "video/ndFilter",
        "video/autoExposure",
        "colorCorrection/lift",
        "colorCorrection/gamma",
        "colorCorrection/gain",
        "colorCorrection/offset",
        "colorCorrection/contrast",
        "colorCorrection/color",
        "colorCorrection/lumaContribution",
        "transports/0",
        "presets",
        "presets/active",
        "audio/channel/0/level",
        "audio/channel/0/input",
        "audio/channel/0/phantomPower",
        "audio/channel/0/padding",
        "audio/channel/0/lowCutFilter",
        "audio/channel/0/supportedInputs",
        "audio/channel/0/input/description",
        "audio/channel/1/level",
        "audio/channel/1/input",
        "audio/channel/1/phantomPower",
        "audio/channel/1/padding",
        "audio/channel/1/lowCutFilter",
        "audio/channel/1/supportedInputs",
        "audio/channel/1/input/description",
        "system/codecFormat",
        "system/videoFormat",
        "system/format",
        "system/supportedFormats",
        "media/active",
        "camera/tallyStatus",
        "camera/programFeedDisplay",
        "camera/colorBars",
        "camera/power",
        "camera/timingReferenceLock",
    };
    for (const char* output : {"HDMI", "MainSDI"}) {
        for (const char* feature :
             {"cleanFeed", "displayLUT", "falseColor", "focusAssist", "frameGuide", "safeArea", "zebra", "frameGrids"})
            endpoints << QStringLiteral("monitoring/%1/%2").arg(QLatin1String(output), QLatin1String(feature));
    }
    return endpoints;
}
