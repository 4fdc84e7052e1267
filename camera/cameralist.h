#pragma once

#include "camera/camera.h"
#include "camera/jsonfile.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

// The registry of saved cameras and their live states, keyed by camera id.
// Lookups return non-owning pointers that stay valid until the registry next changes.
class CameraList : public QObject
{
    Q_OBJECT
public:
    explicit CameraList(QObject* parent = nullptr);

    void addCamera(const Camera& camera);
    void removeCamera(const QString& id);
    void updateCamera(const QString& id, const QString& name, const QString& ip, int index);

    Camera* camera(const QString& id);
    CameraState* state(const QString& id);
    Camera* cameraByIndex(int index);
    Camera* cameraByIp(const QString& ip);
    Camera* cameraByMac(const QString& mac);

    QList<Camera> allCameras() const;
    int count() const;

    QJsonArray toJsonArray() const;
    void fromJsonArray(const QJsonArray& array);

    // Writes atomically; false when the file could not be written completely. Both give the
    // step that failed and its reason through outcome, when asked.
    bool save(const QString& path, JsonFile::Outcome* outcome = nullptr) const;
    bool load(const QString& path, JsonFile::Outcome* outcome = nullptr);

    static QJsonObject cameraToJson(const Camera& camera);
    static Camera cameraFromJson(const QJsonValue& value);

Q_SIGNALS:
    void cameraAdded(const QString& id);
    void cameraRemoved(const QString& id);
    void changed();

private:
    void rebuild(const QJsonArray& array);

    QHash<QString, Camera> m_cameras;
    QHash<QString, CameraState> m_states;
};
