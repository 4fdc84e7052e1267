#pragma once

// A camera written straight into a window's camera list, in whatever status a test needs: no
// address is pinged and no stand-in answers. Test thread only.

#include "app/mainwindow.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"

#include <QString>
#include <QUuid>

inline QString addCamera(MainWindow& window, const QString& name, const QString& ip, int index, int status,
                         const QString& model = QString(), const QString& firmware = QString())
{
    Camera camera;
    camera.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    camera.name = name;
    camera.ip = ip;
    camera.index = index;
    camera.status = status;
    camera.model = model;
    camera.firmware = firmware;
    window.cameras()->cameraList()->addCamera(camera);
    return camera.id;
}
