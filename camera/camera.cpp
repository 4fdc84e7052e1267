/*
 * Turns a status number into the translated word for the operator; Disconnected has no case of its
 * own and shares the default with numbers outside the enum.
 */
#include "camera/camera.h"

#include <QCoreApplication>

QString cameraStatusText(int status)
{
    switch (status) {
    case Connecting: return QCoreApplication::translate("CameraStatus", "Connecting…");
    case Connected: return QCoreApplication::translate("CameraStatus", "Connected");
    case Error: return QCoreApplication::translate("CameraStatus", "Error");
    case NotACamera: return QCoreApplication::translate("CameraStatus", "Not a camera");
    case InvalidAddress: return QCoreApplication::translate("CameraStatus", "Invalid address");
    default: return QCoreApplication::translate("CameraStatus", "Disconnected");
    }
}
