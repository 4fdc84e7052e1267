#pragma once

// The hook into the platform's software-update framework. The framework's standard updater
// controller is made at construction so its own scheduled checks run; checkForUpdates asks
// for a check now. Where no framework exists the controller is never made and
// isAvailable() is false.
class SoftwareUpdater
{
public:
    SoftwareUpdater();
    ~SoftwareUpdater();
    SoftwareUpdater(const SoftwareUpdater&) = delete;
    SoftwareUpdater& operator=(const SoftwareUpdater&) = delete;

    bool isAvailable() const;
    void checkForUpdates();

private:
    // The framework's controller, owned; null when it could not be made. A platform backend
    // defines it and fills it in the constructor.
    struct Controller;
    Controller* controller = nullptr;
};
