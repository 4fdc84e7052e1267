#include "control/midi/midiinput.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>

namespace {

const char* const kClientName = "RtMidi Input Client";
constexpr unsigned int kQueueLimit = 100;

class RtMidiInput : public MidiInput
{
public:
    explicit RtMidiInput(std::unique_ptr<RtMidiIn> in) : m_in(std::move(in)) {}

    unsigned int portCount() override { return m_in->getPortCount(); }
    std::string portName(unsigned int index) override { return m_in->getPortName(index); }
    void openPort(unsigned int index, const std::string& name) override { m_in->openPort(index, name); }
    void ignoreTypes(bool sysex, bool timing, bool activeSensing) override
    {
        m_in->ignoreTypes(sysex, timing, activeSensing);
    }
    void getMessage(std::vector<unsigned char>& message) override
    {
        message.clear();
        m_in->getMessage(&message);
    }
    void closePort() override { m_in->closePort(); }

private:
    std::unique_ptr<RtMidiIn> m_in;
};

// RtMidi's JACK input registers and connects ports on a client that is null when no server
// answered, so the server is checked before any port call.
std::unique_ptr<RtMidiIn> jackInputIfServerRuns()
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    if (std::find(apis.begin(), apis.end(), RtMidi::UNIX_JACK) == apis.end())
        return nullptr;

    auto in = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, kClientName, kQueueLimit);
    if (!jackClientConnected(*in))
        return nullptr;
    return in;
}

void noteFailure(RtMidiError::Type, const std::string&, void* userData)
{
    *static_cast<bool*>(userData) = true;
}

} // namespace

MidiInput::~MidiInput() = default;

bool jackClientConnected(RtMidi& midi)
{
    // The port count connects again and, without a server, reports a warning through the
    // callback instead of counting.
    bool failed = false;
    midi.setErrorCallback(&noteFailure, &failed);
    midi.getPortCount();
    midi.setErrorCallback(nullptr, nullptr);
    return !failed;
}

std::unique_ptr<MidiInput> openSystemMidiInput()
{
    std::unique_ptr<RtMidiIn> in;
    try {
        in = std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, kClientName, kQueueLimit);
    } catch (const RtMidiError&) {
        try {
            in = jackInputIfServerRuns();
        } catch (const RtMidiError&) {
            // The default API's own text is the one worth reporting.
        }
        if (!in)
            throw;
    }
    return std::make_unique<RtMidiInput>(std::move(in));
}
