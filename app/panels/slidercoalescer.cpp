/*
 * Each park() overwrites the one slot and restarts the countdown; the timeout and direct callers
 * share flush(), and follow() asks holds() before it moves a slider.
 */
#include "app/panels/slidercoalescer.h"

#include <QAbstractSlider>
#include <QTimer>

#include <utility>

SliderCoalescer::SliderCoalescer(int delayMs, Sender send, QObject* parent) : QObject(parent), m_send(std::move(send))
{
    sliderTimer = new QTimer(this);
    sliderTimer->setSingleShot(true);
    sliderTimer->setInterval(delayMs);
    connect(sliderTimer, &QTimer::timeout, this, &SliderCoalescer::flush);
}

void SliderCoalescer::park(const Command& command)
{
    m_pending = command;
    sliderTimer->start();
}

void SliderCoalescer::flush()
{
    sliderTimer->stop();
    if (m_pending.endpoint.isEmpty() || m_pending.cameraId.isEmpty())
        return;
    // The slot is emptied before the sender runs, so a sender that parks a new command does not
    // have it wiped afterwards, and isPending() is already false inside it.
    const Command command = std::exchange(m_pending, Command());
    m_send(command);
}

bool SliderCoalescer::holds(const QAbstractSlider* slider, const QString& cameraId, const QString& endpoint,
                            const QString& key) const
{
    if (slider->isSliderDown())
        return true;
    return isPending() && m_pending.cameraId == cameraId && m_pending.endpoint == endpoint
           && m_pending.body.contains(key);
}

bool SliderCoalescer::follow(QAbstractSlider* slider, int value, const QString& cameraId, const QString& endpoint,
                             const QString& key) const
{
    if (holds(slider, cameraId, endpoint, key))
        return false;
    // This emits valueChanged when the value differs, unless the caller has blocked the slider's
    // signals.
    slider->setValue(value);
    return true;
}
