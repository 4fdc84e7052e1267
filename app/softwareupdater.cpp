#include "app/softwareupdater.h"

// No update framework is linked on this platform: the controller stays null, the Help menu's
// item stays disabled and checkForUpdates does nothing.
struct SoftwareUpdater::Controller {
    void checkForUpdates() {}
};

SoftwareUpdater::SoftwareUpdater() = default;

SoftwareUpdater::~SoftwareUpdater()
{
    delete controller;
}

bool SoftwareUpdater::isAvailable() const
{
    return controller != nullptr;
}

void SoftwareUpdater::checkForUpdates()
{
    if (controller)
        controller->checkForUpdates();
}
