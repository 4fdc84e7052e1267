/*
 * Maps a status number to its label through Qt's translator, under one shared context, so the text
 * follows the translation installed at the time of the call.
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
    default: return QCoreApplication::translate("CameraStatus", "Disconnected");
    }
}
