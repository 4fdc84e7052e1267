#pragma once

#include <QAtomicInt>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

class MidiInput;

// The MIDI input: a thread of its own that opens one input port, polls it every 2 ms and
// posts every decoded event to the GUI thread as a queued signal.
class MidiListener : public QThread
{
    Q_OBJECT
public:
    using InputFactory = std::function<std::unique_ptr<MidiInput>()>;

    explicit MidiListener(QObject* parent = nullptr);
    ~MidiListener() override;

    // Tests shorten it.
    struct Timing {
        int stopWaitMs = 2000; // how long openPort and the destructor wait for the old thread to end
    };
    Timing timing;

    static QStringList availablePorts();
    // The input ports as the thread would see them, through the input factory when one is set.
    // Without a MIDI system: an empty list, and the system's reason in error.
    QStringList portNames(QString* error = nullptr) const;
    // Whether a saved port name names a listed port: equal, or equal apart from the trailing
    // client and port numbers ALSA appends ("Desk:Desk MIDI 1 20:0"), which follow plug order.
    static bool isSamePort(const QString& saved, const QString& listed);

    void openPort(int index);
    void closePort();
    void stopListening();
    // The port last opened; -1 before any and after closePort, so a saved choice of no port
    // stays no port.
    int currentPort() const;

    // Makes the input the thread opens (the system's MIDI input when unset). Set it only
    // while the thread is stopped.
    void setInputFactory(InputFactory factory);

    void processMessage(const std::vector<unsigned char>& message);

Q_SIGNALS:
    void ccChanged(int channel, int cc, int value);
    void noteOn(int channel, int note, int velocity);
    void noteOff(int channel, int note);
    void programChange(int channel, int program);
    void mscGo(int deviceId, const QString& cueNumber);
    void portOpened(QString portName);
    void portError(QString errorMsg);
    // The open port was closed on request (closePort, or openPort moving to another port), or
    // closePort was asked with no port open (after a failed open, for instance).
    void portClosed();

protected:
    void run() override;

private:
    template <typename F>
    void post(F&& emitter);
    void postError(const QString& text);
    void processMsc(const std::vector<unsigned char>& message);

    int m_portIndex = -1;   // the port the thread opens; written only while it is stopped
    int m_currentPort = -1; // what currentPort answers
    QAtomicInt running;
    InputFactory m_inputFactory;
};
