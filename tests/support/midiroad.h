#pragma once

// The program's MIDI road to one stand-in camera, for the end-to-end MIDI tests: the camera
// manager (no polling) with the camera at 127.0.0.2 added, a mapping, the bridge and the
// listener on the system MIDI input, the listener's signals wired to the bridge as the main
// window wires them (wireToBridge, also for a test that builds its own road). Lives on the
// test's thread; members are destroyed listener first.

#include "camera/cameramanager.h"
#include "control/midi/midibridge.h"
#include "control/midi/midilistener.h"
#include "control/midi/midimapping.h"
#include "tests/support/standincamera.h"

#include <QObject>

// The listener's messages to the bridge, as the main window connects them.
inline void wireToBridge(MidiListener& listener, MidiBridge& bridge)
{
    QObject::connect(&listener, &MidiListener::ccChanged, &bridge, &MidiBridge::onCcChanged);
    QObject::connect(&listener, &MidiListener::noteOn, &bridge, &MidiBridge::onNoteOn);
    QObject::connect(&listener, &MidiListener::noteOff, &bridge, &MidiBridge::onNoteOff);
    QObject::connect(&listener, &MidiListener::programChange, &bridge, &MidiBridge::onProgramChange);
    QObject::connect(&listener, &MidiListener::mscGo, &bridge, &MidiBridge::onMscGo);
}

struct MidiRoad {
    StandinCamera camera{QStringLiteral("127.0.0.2")};
    CameraManager manager;
    MidiMapping mapping;
    MidiBridge bridge{&manager, &mapping};
    MidiListener listener;

    MidiRoad()
    {
        wireToBridge(listener, bridge);
        manager.setPollInterval(60000);
    }

    // The camera listening and saved as camera 1; false when it could not listen.
    bool start()
    {
        if (!camera.listen())
            return false;
        manager.addCamera(QStringLiteral("Cam 1"), camera.ip(), 1);
        return true;
    }
};
