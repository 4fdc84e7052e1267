#pragma once

// For the tests that run one table across the video, colour, audio and system tabs: a tab of
// a kind named at run time ("video", "color", "audio", "system"), shown at its size against a
// camera A of the model that offers what the table needs. GUI thread only, like the fixture.

#include "app/panels/audiopanel.h"
#include "app/panels/colorpanel.h"
#include "app/panels/systempanel.h"
#include "app/panels/videopanel.h"
#include "tests/app/panels/panelfixture.h"

#include <QJsonObject>
#include <QSize>

namespace PanelTest {

inline std::unique_ptr<ValuePanel> makeTab(const QString& kind, CameraManager* manager)
{
    if (kind == QLatin1String("video"))
        return std::make_unique<VideoPanel>(manager);
    if (kind == QLatin1String("color"))
        return std::make_unique<ColorPanel>(manager);
    if (kind == QLatin1String("audio"))
        return std::make_unique<AudioPanel>(manager);
    if (kind == QLatin1String("system"))
        return std::make_unique<SystemPanel>(manager);
    return nullptr;
}

// A resolution's JSON.
inline QJsonObject frameSize(int width, int height)
{
    return QJsonObject{{"width", width}, {"height", height}};
}

// The full "system/format" body the system tab sends, as the stand-in's default state gives it,
// with some keys replaced.
inline QJsonObject formatBody(const QJsonObject& changes = {})
{
    QJsonObject body{{"recordResolution", frameSize(3840, 2160)},
                     {"sensorResolution", frameSize(3840, 2160)},
                     {"codec", "ProRes:HQ"},
                     {"frameRate", "25"},
                     {"offSpeedEnabled", false},
                     {"offSpeedFrameRate", 25}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        body[it.key()] = it.value();
    return body;
}

// The camera's project and output frame rate.
inline void setFrameRate(StandinCamera& camera, const QString& rate)
{
    changeState(camera, QStringLiteral("system/videoFormat"), QJsonObject{{"frameRate", rate}});
    changeState(camera, QStringLiteral("system/format"), QJsonObject{{"frameRate", rate}});
}

class ValueTabFixture : public PanelFixture<ValuePanel>
{
protected:
    // Camera A (set up first) on a quiet manager, the tab of this kind showing it.
    void openTab(const QString& kind, const Setup& setup = {})
    {
        const QSize size = kind == QLatin1String("audio")    ? QSize(900, 400)
                           : kind == QLatin1String("color")  ? QSize(1100, 700)
                           : kind == QLatin1String("system") ? QSize(1180, 900)
                                                             : QSize(1180, 700);
        // The system tab's every control is offered by this model only.
        const QString model = kind == QLatin1String("system") ? QStringLiteral("URSA Broadcast G2") : kStandinModel;
        open(
            size.width(), size.height(), model, [kind](CameraManager* manager) { return makeTab(kind, manager); },
            setup);
    }
};

} // namespace PanelTest
