#include "camera/cameralist.h"

#include "camera/hostaddress.h"

#include <QSet>
#include <QtDebug>

#include <algorithm>

CameraList::CameraList(QObject* parent) : QObject(parent) {}

// An id already present is replaced, and its live state starts again from the defaults.
void CameraList::addCamera(const Camera& camera)
{
    m_cameras.insert(camera.id, camera);
    m_states.insert(camera.id, CameraState());
    Q_EMIT cameraAdded(camera.id);
    Q_EMIT changed();
}

void CameraList::removeCamera(const QString& id)
{
    m_cameras.remove(id);
    m_states.remove(id);
    Q_EMIT cameraRemoved(id);
    Q_EMIT changed();
}

// Only these three fields change; the live state, the MAC and the disconnected flag stay. An
// unknown id emits nothing.
void CameraList::updateCamera(const QString& id, const QString& name, const QString& ip, int index)
{
    auto it = m_cameras.find(id);
    if (it == m_cameras.end())
        return;
    it->name = name;
    it->ip = ip;
    it->index = index;
    Q_EMIT changed();
}

Camera* CameraList::camera(const QString& id)
{
    auto it = m_cameras.find(id);
    return it == m_cameras.end() ? nullptr : &*it;
}

CameraState* CameraList::state(const QString& id)
{
    auto it = m_states.find(id);
    return it == m_states.end() ? nullptr : &*it;
}

Camera* CameraList::cameraByIndex(int index)
{
    // Shared indexes are warned about once per index per run of the program.
    static QSet<int> reported;
    // The walk goes on after the first hit, since a hash has no fixed order: with ids "b" and "a"
    // both on index 3, "a" is returned whichever comes first.
    Camera* candidate = nullptr;
    for (auto it = m_cameras.begin(); it != m_cameras.end(); ++it) {
        if (it->index != index)
            continue;
        if (!candidate) {
            candidate = &*it;
            continue;
        }
        if (!reported.contains(index)) {
            reported.insert(index);
            qWarning() << "Cameras" << candidate->name << "and" << it->name << "share OSC index" << index
                       << "- give each camera its own index";
        }
        // The smallest id wins, whatever the walking order.
        if (it->id < candidate->id)
            candidate = &*it;
    }
    return candidate;
}

Camera* CameraList::cameraByIp(const QString& ip)
{
    for (auto it = m_cameras.begin(); it != m_cameras.end(); ++it) {
        if (it->ip == ip)
            return &*it;
    }
    return nullptr;
}

Camera* CameraList::cameraByMac(const QString& mac)
{
    // Cameras whose MAC is not known yet hold an empty text, so an empty search would hit one of
    // them by chance.
    if (mac.isEmpty())
        return nullptr;
    for (auto it = m_cameras.begin(); it != m_cameras.end(); ++it) {
        if (it->mac == mac)
            return &*it;
    }
    return nullptr;
}

QList<Camera> CameraList::allCameras() const
{
    QList<Camera> cameras = m_cameras.values();
    // Cameras with equal indexes may come out in either order, since std::sort is not stable.
    std::sort(cameras.begin(), cameras.end(), [](const Camera& a, const Camera& b) { return a.index < b.index; });
    return cameras;
}

int CameraList::count() const
{
    return m_cameras.size();
}

QJsonObject CameraList::cameraToJson(const Camera& camera)
{
    QJsonObject object{
        {QStringLiteral("id"), camera.id},
        {QStringLiteral("name"), camera.name},
        {QStringLiteral("ip"), camera.ip},
        {QStringLiteral("index"), camera.index},
    };
    // Optional keys are left out at their default; cameraFromJson reads a missing one as false or
    // empty.
    if (camera.disconnected)
        object.insert(QStringLiteral("disconnected"), true);
    if (!camera.mac.isEmpty())
        object.insert(QStringLiteral("mac"), camera.mac);
    return object;
}

Camera CameraList::cameraFromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    Camera camera;
    camera.id = object.value(QStringLiteral("id")).toString();
    camera.name = object.value(QStringLiteral("name")).toString();
    // Spaces around a saved address go; an address the rule refuses even so stays as it was
    // saved, so that nothing is lost (the camera manager sends nothing to it).
    const QString ip = object.value(QStringLiteral("ip")).toString();
    const QString trimmed = ip.trimmed();
    camera.ip = HostAddress::isAcceptable(trimmed, HostAddress::Camera) ? trimmed : ip;
    camera.index = object.value(QStringLiteral("index")).toInt(0);
    camera.disconnected = object.value(QStringLiteral("disconnected")).toBool(false);
    camera.mac = object.value(QStringLiteral("mac")).toString();
    return camera;
}

QJsonArray CameraList::toJsonArray() const
{
    QJsonArray array;
    for (const Camera& camera : m_cameras)
        array.append(cameraToJson(camera));
    return array;
}

// Emits nothing itself, so the callers announce the finished list once. If an id occurs twice, the
// later entry wins.
void CameraList::rebuild(const QJsonArray& array)
{
    m_cameras.clear();
    m_states.clear();
    for (const QJsonValue& value : array) {
        const Camera camera = cameraFromJson(value);
        m_cameras.insert(camera.id, camera);
        m_states.insert(camera.id, CameraState());
    }
}

void CameraList::fromJsonArray(const QJsonArray& array)
{
    rebuild(array);
    Q_EMIT changed();
}

bool CameraList::save(const QString& path, JsonFile::Outcome* outcome) const
{
    const JsonFile::Outcome written = JsonFile::writeObject(path, {{QStringLiteral("cameras"), toJsonArray()}});
    if (outcome)
        *outcome = written;
    return written.ok();
}

bool CameraList::load(const QString& path, JsonFile::Outcome* outcome)
{
    QJsonObject root;
    const JsonFile::Outcome read = JsonFile::readObject(path, &root);
    if (outcome)
        *outcome = read;
    if (!read.ok())
        return false;
    rebuild(root.value(QStringLiteral("cameras")).toArray());
    Q_EMIT changed();
    return true;
}
