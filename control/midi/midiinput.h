#pragma once

#include <memory>
#include <string>
#include <vector>

// One MIDI input port as the listener thread uses it. The system implementation wraps RtMidi;
// tests put a scripted one in its place. Every operation may throw RtMidiError.
class MidiInput
{
public:
    virtual ~MidiInput();

    virtual unsigned int portCount() = 0;
    virtual std::string portName(unsigned int index) = 0;
    virtual void openPort(unsigned int index, const std::string& name) = 0;
    virtual void ignoreTypes(bool sysex, bool timing, bool activeSensing) = 0;
    // The next queued message, whole; empty when nothing is queued.
    virtual void getMessage(std::vector<unsigned char>& message) = 0;
    virtual void closePort() = 0;
};

class RtMidi;

// Whether an RtMidi object of the JACK API reached a server. Without one RtMidi only warns and
// keeps a null client, on which any port call crashes.
bool jackClientConnected(RtMidi& midi);

// The system's MIDI input through RtMidi: the platform's default API, or JACK when the default
// cannot be opened (no ALSA sequencer) and a JACK server is running. Throws the default API's
// RtMidiError when neither is there.
std::unique_ptr<MidiInput> openSystemMidiInput();
