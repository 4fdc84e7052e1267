#pragma once

// Where tests write the screenshots a person looks at: "screenshots" in the build folder
// (KEVRA_BUILD_DIR, else the working folder), made when missing. Empty when it cannot be made.
// Test thread only.

#include <QDir>
#include <QString>

inline QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("KEVRA_BUILD_DIR", QDir::currentPath())
                           + QStringLiteral("/screenshots");
    return QDir().mkpath(folder) ? folder : QString();
}
