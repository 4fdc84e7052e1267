/*
 * Replaces the MIDI driver with an in-memory desk. A test names ports and queues messages on a
 * ScriptedDesk, and the inputs made by its factory read that same desk: the port list, then an
 * open by index, then one queued message per getMessage call. The desk's mutex guards both sides,
 * since test and listener run on different threads. Inputs share one queue, so a message taken by
 * one is gone for the others.
 */
#pragma once

// A MIDI desk scripted by a test behind the listener's MidiInput seam: the ports it offers, the
// messages it sends and the ports opened on it, shared between the test and the listener
// thread. Header-only.

#include "control/midi/midiinput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <rtmidi/RtMidi.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ScriptedDesk {
    std::mutex mutex;
    std::vector<std::string> ports{"Desk A", "Desk B", "Desk C"};
    std::deque<std::vector<unsigned char>> queue;
    QStringList opened;
    // Any other value, the empty one included, lets both steps succeed.
    QString failAt; // "create" or "open": throws RtMidiError there

    void setPorts(std::vector<std::string> names)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ports = std::move(names);
    }
    void send(const char* hex)
    {
        // fromHex skips characters that are not hex digits, so "90 3C 7F" and "903C7F" both queue
        // the same three bytes.
        const QByteArray b = QByteArray::fromHex(hex);
        std::lock_guard<std::mutex> lock(mutex);
        queue.emplace_back(b.begin(), b.end());
    }
    QStringList openCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }

    // What MidiListener::setInputFactory takes: inputs on this desk.
    static std::function<std::unique_ptr<MidiInput>()> factory(const std::shared_ptr<ScriptedDesk>& desk);
};

class ScriptedMidiInput : public MidiInput
{
public:
    explicit ScriptedMidiInput(std::shared_ptr<ScriptedDesk> desk) : m_desk(std::move(desk)) {}
    unsigned int portCount() override
    {
        std::lock_guard<std::mutex> lock(m_desk->mutex);
        return unsigned(m_desk->ports.size());
    }
    std::string portName(unsigned int index) override
    {
        std::lock_guard<std::mutex> lock(m_desk->mutex);
        // at() throws std::out_of_range if setPorts has shortened the list since the caller asked
        // for the count.
        return m_desk->ports.at(index);
    }
    void openPort(unsigned int index, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(m_desk->mutex);
        if (m_desk->failAt == QLatin1String("open"))
            throw RtMidiError("scripted failure at open", RtMidiError::DRIVER_ERROR);
        m_desk->opened << QString::fromStdString(m_desk->ports.at(index));
    }
    void ignoreTypes(bool, bool, bool) override {}
    void getMessage(std::vector<unsigned char>& message) override
    {
        std::lock_guard<std::mutex> lock(m_desk->mutex);
        // An empty message means nothing is waiting, so the caller's old bytes must go even when
        // the queue is empty.
        message.clear();
        if (!m_desk->queue.empty()) {
            message = m_desk->queue.front();
            m_desk->queue.pop_front();
        }
    }
    void closePort() override {}

private:
    std::shared_ptr<ScriptedDesk> m_desk;
};

inline std::function<std::unique_ptr<MidiInput>()> ScriptedDesk::factory(const std::shared_ptr<ScriptedDesk>& desk)
{
    // The lambda holds its own shared_ptr, so the desk lives as long as the factory or an input
    // made by it.
    return [desk]() -> std::unique_ptr<MidiInput> {
        std::lock_guard<std::mutex> lock(desk->mutex);
        if (desk->failAt == QLatin1String("create"))
            throw RtMidiError("MidiInAlsa::initialize: error creating ALSA sequencer client object.",
                              RtMidiError::DRIVER_ERROR);
        return std::make_unique<ScriptedMidiInput>(desk);
    };
}
