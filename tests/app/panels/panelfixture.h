#pragma once

// Shared by the panel tests: a camera manager against stand-in cameras that fetches only when
// a panel asks (its poll is an hour away, so every GET burst a stand-in sees comes from a
// panel's re-fetch), cameras brought to Connected with their preset-borne values read, and
// the camera commands a stand-in received.

#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "tests/camera/presets/presetfixture.h"
#include "tests/camera/tst_cameramanager_fixture.h"
#include "tests/support/standincamera.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QList>
#include <QTest>

#include <memory>

namespace PanelTest {

using ManagerTest::PrivateHome;

inline std::unique_ptr<CameraManager> quietManager()
{
    ManagerTest::Timings timings;
    timings.pollMs = 3600 * 1000;
    return ManagerTest::makeManager(timings);
}

// A listening stand-in of this model whose settings the preset engine can read.
inline std::unique_ptr<StandinCamera> standin(const QString& ip,
                                              const QString& model = QStringLiteral("Studio Camera 4K Pro"))
{
    auto camera = ManagerTest::makeCamera(ip);
    camera->setProductName(model);
    camera->setCurrentSettings(samplePreset());
    return camera;
}

// Connected, its first fetch answered, its preset-borne values read and the engine idle,
// the stand-in's log cleared; an empty id on failure.
inline QString connectCamera(CameraManager& manager, StandinCamera& camera, const QString& name, int index)
{
    const QString id = ManagerTest::addConnected(manager, camera, name, index);
    if (id.isEmpty())
        return id;
    const auto read = [&] {
        const CameraState* state = manager.cameraList()->state(id);
        return state && state->presetValuesKnown && !state->presetBusy;
    };
    if (!QTest::qWaitFor(read, 5000)
        || !camera.waitForRequest("DELETE", QStringLiteral("presets/Kevra-Settings-Read.cset")))
        return QString();
    QTest::qWait(50); // the last replies of the read reach the manager
    camera.clearLog();
    return id;
}

struct Command {
    QString endpoint;
    QJsonObject body;
    bool operator==(const Command& other) const { return endpoint == other.endpoint && body == other.body; }
};

// The camera commands a stand-in received, in order: its PUTs outside the preset store.
inline QList<Command> received(const StandinCamera& camera)
{
    QList<Command> out;
    for (const StandinCamera::Request& request : camera.requests()) {
        if (request.method == "PUT" && !request.endpoint.startsWith(QLatin1String("presets")))
            out.append({request.endpoint, request.json()});
    }
    return out;
}

inline QString describe(const QList<Command>& list)
{
    QStringList lines;
    for (const Command& c : list)
        lines << c.endpoint + QLatin1Char(' ')
                     + QString::fromUtf8(QJsonDocument(c.body).toJson(QJsonDocument::Compact));
    return lines.isEmpty() ? QStringLiteral("(none)") : lines.join(QStringLiteral("; "));
}

// State GETs a stand-in received.
inline int stateGets(const StandinCamera& camera)
{
    return ManagerTest::fetchGets(camera);
}

} // namespace PanelTest

// Shows the commands received when a comparison fails.
#define PANEL_COMPARE_COMMANDS(camera, expected)                                                                       \
    do {                                                                                                               \
        const QList<PanelTest::Command> actual_ = PanelTest::received(camera);                                         \
        QVERIFY2(actual_ == (expected),                                                                                \
                 qPrintable(QStringLiteral("got: %1\nwanted: %2")                                                      \
                                .arg(PanelTest::describe(actual_), PanelTest::describe(expected))));                   \
    } while (false)
