#pragma once

// A real MIDI path for the end-to-end tests: a JACK server of the test's own (dummy driver, no
// real time, named after the process so parallel runs never meet) and a desk on it, an RtMidi
// JACK output with one port, "Kevra Desk:out". The program's system MIDI input finds the server
// through JACK_DEFAULT_SERVER when there is no ALSA sequencer. Header-only: the tests that use
// it link RtMidi through the control library.

#include "control/midi/midiinput.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <memory>
#include <vector>

class JackDesk
{
public:
    static constexpr const char* PortName = "Kevra Desk:out";

    JackDesk() = default;
    JackDesk(const JackDesk&) = delete;
    JackDesk& operator=(const JackDesk&) = delete;
    ~JackDesk()
    {
        m_out.reset();
        if (m_jackd.state() != QProcess::NotRunning) {
            m_jackd.terminate();
            if (!m_jackd.waitForFinished(5000)) {
                m_jackd.kill();
                m_jackd.waitForFinished(2000);
            }
        }
    }

    // Empty when the desk is up; otherwise why not. `missing` tells a machine without JACK (a
    // reason to skip) from a server that would not come up (a failure).
    QString start(bool* missing)
    {
        *missing = true;
        const QString program = QStandardPaths::findExecutable(QStringLiteral("jackd"));
        if (program.isEmpty())
            return QStringLiteral("jackd is not installed (Debian package jackd2; scripts/install-deps installs it)");
        std::vector<RtMidi::Api> apis;
        RtMidi::getCompiledApi(apis);
        if (std::find(apis.begin(), apis.end(), RtMidi::UNIX_JACK) == apis.end())
            return QStringLiteral("this RtMidi was built without JACK");

        *missing = false;
        qputenv("JACK_DEFAULT_SERVER", "kevra-midi-" + QByteArray::number(QCoreApplication::applicationPid()));
        qputenv("JACK_NO_AUDIO_RESERVATION", "1");
        m_jackd.setProcessChannelMode(QProcess::MergedChannels);
        m_jackd.start(program, {"--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"});
        if (!m_jackd.waitForStarted(5000))
            return m_jackd.errorString();

        QElapsedTimer waited;
        waited.start();
        while (!m_out && waited.elapsed() < 10000 && m_jackd.state() == QProcess::Running) {
            QTest::qWait(100);
            auto out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "Kevra Desk");
            if (jackClientConnected(*out))
                m_out = std::move(out);
        }
        if (!m_out)
            return QString::fromLocal8Bit(m_jackd.readAll());
        m_out->openVirtualPort("out");
        return QString();
    }

    // Starts the desk from a test's initTestCase, as its last step: the test is skipped on a
    // machine without JACK and fails when the server would not come up.
    void startOrSkip()
    {
        bool missing = false;
        const QString why = start(&missing);
        if (missing)
            QSKIP(qPrintable(why));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // Sends one message given as hexadecimal bytes ("B0 07 7F").
    void send(const char* hex)
    {
        const QByteArray b = QByteArray::fromHex(hex);
        const std::vector<unsigned char> message(b.begin(), b.end());
        m_out->sendMessage(&message);
    }

private:
    QProcess m_jackd;
    std::unique_ptr<RtMidiOut> m_out;
};
