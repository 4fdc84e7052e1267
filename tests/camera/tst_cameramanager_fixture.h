#pragma once

// Shared by the camera manager tests: a private home folder (so "cameras.json" lands in a
// temporary place), a manager with short timings, and helpers to bring a stand-in camera to
// Connected with a full state.

#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "camera/cameramonitor.h"
#include "camera/presets/presetengine.h"
#include "tests/camera/fullfetch.h"
#include "tests/support/standincamera.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace ManagerTest {

inline QStringList& messages()
{
    static QStringList list;
    return list;
}

inline void captureMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtInfoMsg)
        messages().append(QStringLiteral("INFO ") + text);
    else if (type == QtWarningMsg)
        messages().append(QStringLiteral("WARN ") + text);
}

inline int countMessages(const QString& part)
{
    int n = 0;
    for (const QString& line : messages())
        n += line.contains(part) ? 1 : 0;
    return n;
}

// Keeps every file the manager writes in a temporary home.
class PrivateHome
{
public:
    PrivateHome()
    {
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/share")));
        QStandardPaths::setTestModeEnabled(true);
    }
    bool ok() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

struct Timings {
    int pollMs = 100;
    int lossAgeMs = 600;
    int requestTimeoutMs = 1500;
};

inline std::unique_ptr<CameraManager> makeManager(const Timings& t = {})
{
    auto manager = std::make_unique<CameraManager>();
    manager->setPollInterval(t.pollMs);
    manager->timing.lossAgeMs = t.lossAgeMs;
    manager->timing.arpMinGapMs = 200;
    manager->timing.arpTimeoutMs = 2000;
    manager->api()->timing.getTimeoutMs = t.requestTimeoutMs;
    manager->api()->timing.writeTimeoutMs = t.requestTimeoutMs;
    manager->monitor()->timing.subscribeDelayMs = 100;
    manager->monitor()->setReconnectInterval(300); // a tick replaces a socket still connecting
    if (auto* engine = manager->findChild<PresetEngine*>()) {
        engine->timing.retryDelayMs = 50;
        engine->timing.checkDelayMs = 50;
        engine->timing.rereadDelayMs = 100;
    }
    return manager;
}

inline std::unique_ptr<StandinCamera> makeCamera(const QString& ip)
{
    auto camera = std::make_unique<StandinCamera>(ip);
    if (!camera->listen())
        qWarning("Stand-in camera at %s: %s", qPrintable(ip), qPrintable(camera->errorString()));
    return camera;
}

inline Camera cameraCopy(CameraManager& manager, const QString& id)
{
    const Camera* camera = manager.cameraList()->camera(id);
    return camera ? *camera : Camera();
}

inline int statusOf(CameraManager& manager, const QString& id)
{
    const Camera* camera = manager.cameraList()->camera(id);
    return camera ? camera->status : -1;
}

inline QString idAt(CameraManager& manager, const QString& ip)
{
    const Camera* camera = manager.cameraList()->cameraByIp(ip);
    return camera ? camera->id : QString();
}

// The manager's poll timer, told from its other timers by the interval it runs at; null when
// none runs at that interval.
inline QTimer* pollTimer(CameraManager& manager, int intervalMs)
{
    QTimer* poll = nullptr;
    for (QTimer* timer : manager.findChildren<QTimer*>())
        poll = timer->isActive() && timer->interval() == intervalMs ? timer : poll;
    return poll;
}

// State GETs of full fetches the stand-in has seen.
inline int fetchGets(const StandinCamera& standin)
{
    static const QStringList endpoints = expectedFullFetch();
    int n = 0;
    for (const StandinCamera::Request& request : standin.requests())
        n += request.method == "GET" && endpoints.contains(request.endpoint) ? 1 : 0;
    return n;
}

// Adds a camera and waits until it is Connected, its live link is open and every GET of its
// first full fetch has been answered. Empty id on failure.
inline QString addConnected(CameraManager& manager, StandinCamera& standin, const QString& name, int index)
{
    const int socketsBefore = standin.webSocketConnections();
    const int getsBefore = fetchGets(standin);
    const int replies = int(expectedFullFetch().size());
    QSignalSpy updates(&manager, &CameraManager::cameraStateUpdated);
    manager.addCamera(name, standin.ip(), index);
    const QString id = idAt(manager, standin.ip());
    if (!QTest::qWaitFor([&] { return statusOf(manager, id) == Connected; }, 5000))
        return QString();
    // Every reply of the first fetch updates this camera's state.
    const auto ownUpdates = [&] {
        return std::count_if(updates.cbegin(), updates.cend(),
                             [&](const QList<QVariant>& update) { return update.at(0).toString() == id; });
    };
    if (!QTest::qWaitFor([&] { return fetchGets(standin) - getsBefore >= replies && ownUpdates() >= replies; }, 5000))
        return QString();
    if (!QTest::qWaitFor([&] { return standin.webSocketConnections() > socketsBefore; }, 5000))
        return QString();
    return id;
}

// The test class of a camera-manager unit derives from this. captureLog() and releaseLog()
// bracket the test case (the manager's INFO and WARN lines land in messages()); setUp() brings up
// a private home, the test's stand-in cameras listening at their addresses and a manager of the
// given timings; tearDown() takes them down again, the manager first.
class Fixture : public QObject
{
protected:
    using Cameras = QList<QPair<std::unique_ptr<StandinCamera>*, QString>>; // the test's member, address

    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<CameraManager> m_manager;

    static void captureLog() { qInstallMessageHandler(captureMessages); }
    static void releaseLog() { qInstallMessageHandler(nullptr); }

    // False when the home or a camera could not be made.
    bool setUp(const Cameras& cameras, const Timings& timings = {})
    {
        messages().clear();
        m_home = std::make_unique<PrivateHome>();
        if (!m_home->ok())
            return false;
        m_cameras.clear();
        for (const auto& camera : cameras) {
            *camera.first = makeCamera(camera.second);
            m_cameras << camera.first;
            if (!(*camera.first)->isListening())
                return false;
        }
        m_manager = makeManager(timings);
        return true;
    }

    void tearDown()
    {
        m_manager.reset();
        for (std::unique_ptr<StandinCamera>* camera : std::as_const(m_cameras))
            camera->reset();
        m_cameras.clear();
        m_home.reset();
    }

private:
    QList<std::unique_ptr<StandinCamera>*> m_cameras;
};

// The cameras the manager saved to its "cameras.json".
inline QJsonArray savedCameras(CameraManager& manager)
{
    QFile file(manager.configPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("cameras").toArray();
}

} // namespace ManagerTest
