#pragma once

#include <QString>
#include <QStringList>

// The controls a camera model offers; the panels enable their controls from it.
struct CameraCapabilities {
    bool hasNdFilter = true;
    bool hasMediaStorage = true;
    bool hasPhantomPower = true;
    bool hasOffSpeed = true;
    bool hasCodecChoice = true;
    QString model;

    // Model names are the camera maker's product names, matched case-sensitively. An unknown
    // or empty name (no ping answered yet) offers everything.
    static CameraCapabilities fromModel(const QString& model);
    static QStringList knownModels();
};
