/*
 * Reads one MIDI input port on a thread of its own and turns the raw messages into Qt signals.
 * openPort stores the index, sets the running flag and starts the thread; run then opens the port
 * and polls it until the flag is cleared, handing messages to processMessage. What run reports
 * goes through post, so the signals are emitted in the thread the listener object belongs to. A
 * previous thread has to end before the port index is replaced.
 */
#include "control/midi/midilistener.h"

#include "control/midi/midiinput.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMetaObject>
#include <QRegularExpression>
#include <QScopeGuard>

#include <rtmidi/RtMidi.h>

#include <exception>

namespace {
constexpr unsigned long kPollMs = 2;
constexpr unsigned char kSysExStart = 0xF0;
constexpr unsigned char kSysExEnd = 0xF7;
} // namespace

MidiListener::MidiListener(QObject* parent) : QThread(parent) {}

MidiListener::~MidiListener()
{
    running.storeRelease(0);
    if (!wait(QDeadlineTimer(timing.stopWaitMs))) {
        // Destroying a running QThread aborts the process; a stuck driver call has to end first.
        qWarning() << "MIDI: input thread still busy, waiting for it to end";
        wait();
    }
}

namespace {

// An exception part way through clears the names, since a position in the list is the port index
// that openPort takes. error is left alone on success.
QStringList listPorts(const MidiListener::InputFactory& factory, QString* error)
{
    QStringList names;
    try {
        std::unique_ptr<MidiInput> input = factory ? factory() : openSystemMidiInput();
        const unsigned int count = input->portCount();
        for (unsigned int i = 0; i < count; ++i)
            names << QString::fromStdString(input->portName(i));
    } catch (const RtMidiError& e) {
        names.clear();
        if (error)
            *error = QString::fromStdString(e.getMessage()).trimmed();
    } catch (const std::exception& e) {
        names.clear();
        if (error)
            *error = QString::fromLocal8Bit(e.what()).trimmed();
    }
    return names;
}

} // namespace

QStringList MidiListener::availablePorts()
{
    QString error;
    const QStringList names = listPorts(nullptr, &error);
    if (!error.isEmpty())
        qWarning() << "MIDI: listing ports failed:" << error;
    return names;
}

QStringList MidiListener::portNames(QString* error) const
{
    return listPorts(m_inputFactory, error);
}

// ALSA port names end in client and port numbers that can change between sessions, so a trailing "
// 20:0" is cut before comparing: "Keys MIDI 1 20:0" matches "Keys MIDI 1 24:0". Names that are
// empty after the cut match only if they were identical before it.
bool MidiListener::isSamePort(const QString& saved, const QString& listed)
{
    if (saved == listed)
        return true;
    static const QRegularExpression numbers(QStringLiteral("\\s+\\d+:\\d+$"));
    QString a = saved;
    QString b = listed;
    a.remove(numbers);
    b.remove(numbers);
    return !a.isEmpty() && a == b;
}

void MidiListener::openPort(int index)
{
    if (isRunning()) {
        running.storeRelease(0);
        if (!wait(QDeadlineTimer(timing.stopWaitMs))) {
            // Starting a running QThread does nothing, so the new port would silently stay shut.
            qWarning() << "MIDI: previous port did not close in time; port" << index << "not opened";
            postError(tr("The previous MIDI port did not close in time"));
            return;
        }
    }
    // Written only while no thread runs, because run reads it without a lock. currentPort gives
    // the requested port from here on, before run has managed to open it.
    m_portIndex = index;
    m_currentPort = index;
    running.storeRelease(1);
    start(QThread::InheritPriority);
}

void MidiListener::closePort()
{
    running.storeRelease(0);
    m_currentPort = -1;
    // A port that failed to open left no thread to report the close; the request is answered
    // here instead, so that what shows the port does not stay at the error.
    if (!isRunning())
        post([this] { Q_EMIT portClosed(); });
}

void MidiListener::stopListening()
{
    closePort();
}

int MidiListener::currentPort() const
{
    return m_currentPort;
}

// run calls the factory on the input thread, so set it before openPort.
void MidiListener::setInputFactory(InputFactory factory)
{
    m_inputFactory = std::move(factory);
}

// A QThread object belongs to the thread that created it, not the one it runs, so the queued call
// leaves run's thread. The lambda runs later, hence its captures by value.
template <typename F>
void MidiListener::post(F&& emitter)
{
    QMetaObject::invokeMethod(this, std::forward<F>(emitter), Qt::QueuedConnection);
}

void MidiListener::postError(const QString& text)
{
    post([this, text] { Q_EMIT portError(text); });
}

void MidiListener::run()
{
    const int index = m_portIndex;
    bool closed = false;
    // A close asked while the port was failing found the thread still running and left the
    // answer to it.
    const auto answerClose = qScopeGuard([this, &closed] {
        // closed keeps portClosed from being sent twice. After a failure with the flag still set
        // only portError goes out, and a later closePort answers for itself.
        if (!closed && !running.loadAcquire())
            post([this] { Q_EMIT portClosed(); });
    });
    try {
        std::unique_ptr<MidiInput> input = m_inputFactory ? m_inputFactory() : openSystemMidiInput();
        if (index < 0 || static_cast<unsigned int>(index) >= input->portCount()) {
            postError(QStringLiteral("Invalid MIDI port index"));
            return;
        }
        const auto port = static_cast<unsigned int>(index);
        input->openPort(port, "RtMidi Input");
        // RtMidi drops SysEx unless told otherwise, and show control arrives as SysEx; timing and
        // active sensing stay ignored.
        input->ignoreTypes(false, true, true);
        const QString name = QString::fromStdString(input->portName(port));
        post([this, name] { Q_EMIT portOpened(name); });

        std::vector<unsigned char> message;
        while (running.loadAcquire()) {
            input->getMessage(message);
            if (message.empty())
                QThread::msleep(kPollMs);
            else
                processMessage(message);
        }
        input->closePort();
        // Set after closePort returns: if that throws, answerClose still reports the close.
        closed = true;
        post([this] { Q_EMIT portClosed(); });
    } catch (const RtMidiError& e) {
        postError(QString::fromStdString(e.getMessage()));
    } catch (const std::exception& e) {
        postError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // An exception leaving run would end the process.
        postError(tr("MIDI input failed"));
    }
}

void MidiListener::processMessage(const std::vector<unsigned char>& message)
{
    const std::size_t n = message.size();
    if (n < 2)
        return;
    if (message[0] == kSysExStart) {
        processMsc(message);
        return;
    }

    const int status = message[0] & 0xF0;
    const int channel = message[0] & 0x0F;
    const int data1 = message[1];
    switch (status) {
    case 0x80:
        if (n >= 3)
            post([this, channel, data1] { Q_EMIT noteOff(channel, data1); });
        break;
    case 0x90:
        if (n >= 3) {
            const int velocity = message[2];
            // MIDI lets a note-on with velocity 0 stand for a note-off.
            if (velocity == 0)
                post([this, channel, data1] { Q_EMIT noteOff(channel, data1); });
            else
                post([this, channel, data1, velocity] { Q_EMIT noteOn(channel, data1, velocity); });
        }
        break;
    case 0xB0:
        if (n >= 3) {
            const int value = message[2];
            post([this, channel, data1, value] { Q_EMIT ccChanged(channel, data1, value); });
        }
        break;
    case 0xC0: post([this, channel, data1] { Q_EMIT programChange(channel, data1); }); break;
    default:
        // Pressure, pitch bend, system messages and stray data bytes are not used.
        break;
    }
}

// MIDI Show Control GO: F0 7F <device> 02 <format> 01 <cue> [00 <list> ...] F7.
void MidiListener::processMsc(const std::vector<unsigned char>& message)
{
    const std::size_t n = message.size();
    // The length test comes first, as the others index up to byte 5. F0 7F 05 02 01 01 31 32 F7
    // yields device 5 and cue "12"; the format byte is not tested.
    if (n < 7 || message[1] != 0x7F || message[3] != 0x02 || message[5] != 0x01)
        return;
    const int deviceId = message[2];
    QString cue;
    for (std::size_t i = 6; i < n && message[i] != 0x00 && message[i] != kSysExEnd; ++i)
        cue.append(QChar(static_cast<char16_t>(message[i])));
    cue = cue.trimmed();
    // A GO without a cue number, such as F0 7F 05 02 01 01 F7, is reported as cue "0".
    if (cue.isEmpty())
        cue = QStringLiteral("0");
    post([this, deviceId, cue] { Q_EMIT mscGo(deviceId, cue); });
}
