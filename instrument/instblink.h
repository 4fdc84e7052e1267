#pragma once

// The kit's blink: a 600 ms repeating timer and its phase. While it runs, each tick flips the
// phase and hands it to the owner's function, which shows it (an opacity, a colour). Starting
// it while it runs changes nothing; the phase is kept between runs, and an owner that begins
// each run in a phase of its own sets it before it starts. GUI thread only; a Qt child of its
// owner, whose function it calls only while it runs.

#include <QObject>

#include <functional>

class QTimer;

class InstBlink : public QObject
{
public:
    static constexpr int PeriodMs = 600;
    using Show = std::function<void(bool on)>;

    InstBlink(Show show, bool on, QObject* parent);

    void start();
    void stop();
    bool isActive() const;
    bool isOn() const { return m_on; }
    // The phase the next tick flips.
    void setOn(bool on) { m_on = on; }

private:
    QTimer* m_timer = nullptr;
    Show m_show;
    bool m_on = false;
};
