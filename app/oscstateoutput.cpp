/*
 * Collects camera ids in a set and sends each listed camera's state as it stands when a
 * single-shot timer fires.
 */
#include "app/oscstateoutput.h"

#include "camera/cameralist.h"
#include "control/osc/oscsender.h"

#include <QTimer>

#include <utility>

OscStateOutput::OscStateOutput(CameraList* cameras, OscSender* sender, QObject* parent, const Timing& timing)
    : QObject(parent), m_cameras(cameras), m_sender(sender), m_timing(timing)
{
}

void OscStateOutput::gather(const QString& id)
{
    if (!m_sender->isEnabled())
        return;
    pendingOscIds.insert(id);
    // The first change starts the timer and later ones do not restart it, so steady changes cannot
    // keep postponing the send.
    if (!oscFlushPending) {
        oscFlushPending = true;
        QTimer::singleShot(m_timing.gatherMs, this, &OscStateOutput::flushOscState);
    }
}

void OscStateOutput::flushOscState()
{
    oscFlushPending = false;
    // Emptied before the enabled check, so ids gathered before output went off are dropped.
    const QSet<QString> ids = std::exchange(pendingOscIds, {});
    if (!m_sender->isEnabled())
        return;
    for (const QString& id : ids) {
        const Camera* camera = m_cameras->camera(id);
        const CameraState* state = m_cameras->state(id);
        if (camera && state)
            m_sender->sendState(camera->index, *state);
    }
}
