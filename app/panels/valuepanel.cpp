#include "app/panels/valuepanel.h"

#include "camera/cameralist.h"
#include "camera/cameramanager.h"

#include <QDoubleSpinBox>
#include <QTimer>

ValuePanel::ValuePanel(CameraManager* cameraManager, const Timing& timing, QWidget* parent)
    : QWidget(parent), manager(cameraManager)
{
    holdTimer = new QTimer(this);
    holdTimer->setSingleShot(true);
    holdTimer->setInterval(timing.holdMs);
    connect(holdTimer, &QTimer::timeout, this, [this] { holding = false; });

    refetchTimer = new QTimer(this);
    refetchTimer->setSingleShot(true);
    refetchTimer->setInterval(timing.refetchMs);
    connect(refetchTimer, &QTimer::timeout, this, [this] {
        if (cameraId.isEmpty())
            return;
        holding = false;
        manager->fetchState(cameraId);
    });

    // A camera selected before its first answer has no model yet; its model arrives with a
    // status change, and the controls it lacks must not stay offered.
    connect(manager, &CameraManager::cameraStatusChanged, this, [this](const QString& id) {
        if (!cameraId.isEmpty() && id == cameraId)
            applyCapabilities();
    });
}

void ValuePanel::setCurrentCamera(const QString& id)
{
    cameraId = id;
    holding = false;
    holdTimer->stop();
    refetchTimer->stop();
    forgetCamera();
    if (!cameraId.isEmpty())
        applyCapabilities();
    updateFromState(cameraId);
}

void ValuePanel::commandSent()
{
    holding = true;
    holdTimer->start();
    refetchTimer->start();
}

void ValuePanel::send(const QString& endpoint, const QJsonObject& body)
{
    manager->sendCommand(cameraId, endpoint, body);
    commandSent();
}

void ValuePanel::updateFromState(const QString& id)
{
    if (id.isEmpty() || id != cameraId)
        return;
    const CameraState* state = currentState();
    if (!state)
        return;
    showPresetRows(*state, currentIsConnected());
    if (holding)
        return;
    updating = true;
    showState(*state);
    updating = false;
}

void ValuePanel::showPresetRows(const CameraState& state, bool connected)
{
    Q_UNUSED(state)
    Q_UNUSED(connected)
}

bool ValuePanel::isBeingTyped(const QDoubleSpinBox* box)
{
    return box->hasFocus() && box->cleanText() != box->textFromValue(box->value());
}

const CameraState* ValuePanel::currentState() const
{
    return cameraId.isEmpty() ? nullptr : manager->cameraList()->state(cameraId);
}

bool ValuePanel::currentIsConnected() const
{
    const Camera* camera = cameraId.isEmpty() ? nullptr : manager->cameraList()->camera(cameraId);
    return camera && camera->status == Connected;
}
