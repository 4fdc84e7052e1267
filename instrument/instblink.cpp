/*
 * Flips the phase first on each tick and then shows it, so a blink built with true first shows
 * false, 600 ms after start().
 */
#include "instrument/instblink.h"

#include <QTimer>

#include <utility>

InstBlink::InstBlink(Show show, bool on, QObject* parent) : QObject(parent), m_show(std::move(show)), m_on(on)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(PeriodMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_on = !m_on;
        m_show(m_on);
    });
}

void InstBlink::start()
{
    // Starting an active QTimer again would restart its interval, so repeated calls could hold
    // back the next tick.
    if (!m_timer->isActive())
        m_timer->start();
}

void InstBlink::stop()
{
    m_timer->stop();
}

bool InstBlink::isActive() const
{
    return m_timer->isActive();
}
