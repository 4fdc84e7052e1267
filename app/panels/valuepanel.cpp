#include "app/panels/valuepanel.h"

#include "app/panels/presetcontrol.h"
#include "app/panels/slidercoalescer.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSlider>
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

    m_sliders = new SliderCoalescer(
        timing.sliderMs,
        [this](const SliderCoalescer::Command& command) {
            manager->sendCommand(command.cameraId, command.endpoint, command.body);
            // A command that went to the camera shown before a switch holds nothing here.
            if (command.cameraId == cameraId)
                commandSent();
        },
        this);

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
    const QList<PresetControl*> rows = findChildren<PresetControl*>(QString(), Qt::FindDirectChildrenOnly);
    for (PresetControl* row : rows)
        row->cameraId = cameraId;
    forgetCamera();
    if (cameraId.isEmpty()) {
        showPresetRows(nullptr, false);
        return;
    }
    applyCapabilities();
    updateFromState(cameraId);
}

void ValuePanel::commandSent()
{
    holding = true;
    holdTimer->start();
    refetchTimer->start();
}

bool ValuePanel::send(const QString& endpoint, const QJsonObject& body, const QString& description)
{
    if (!canSend())
        return false;
    if (!description.isEmpty())
        qDebug().noquote() << description << body;
    manager->sendCommand(cameraId, endpoint, body);
    commandSent();
    return true;
}

bool ValuePanel::debounceSliderCommand(const QString& endpoint, const QJsonObject& body)
{
    if (!canSend())
        return false;
    m_sliders->park({cameraId, endpoint, body});
    return true;
}

void ValuePanel::flushSliderCommand()
{
    m_sliders->flush();
}

void ValuePanel::refill(QComboBox* combo, const QList<QPair<QString, QString>>& items)
{
    QList<QPair<QString, QString>> shown;
    for (int i = 0; i < combo->count(); ++i)
        shown.append({combo->itemText(i), combo->itemData(i).toString()});
    if (shown == items)
        return;
    const QSignalBlocker blocker(combo);
    const QString remembered = combo->currentData().toString();
    combo->clear();
    for (const auto& item : items)
        combo->addItem(item.first, item.second);
    const int index = combo->findData(remembered);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

QSlider* ValuePanel::makeSlider(int minimum, int maximum, int value, const QString& name)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    return slider;
}

int ValuePanel::toSlider(double value)
{
    return static_cast<int>(value * 1000);
}

bool ValuePanel::follow(QAbstractSlider* slider, int value, const char* endpoint, const char* key) const
{
    return m_sliders->follow(slider, value, cameraId, QLatin1String(endpoint), QLatin1String(key));
}

void ValuePanel::updateFromState(const QString& id)
{
    if (id.isEmpty() || id != cameraId)
        return;
    const CameraState* state = currentState();
    if (!state)
        return;
    showPresetRows(state, currentIsConnected());
    if (holding)
        return;
    updating = true;
    showState(*state);
    updating = false;
}

void ValuePanel::showPresetRows(const CameraState* state, bool connected)
{
    Q_UNUSED(state)
    Q_UNUSED(connected)
}

bool ValuePanel::isBeingTyped(const QDoubleSpinBox* box)
{
    return box->hasFocus() && box->cleanText() != box->textFromValue(box->value());
}

void ValuePanel::dropTyping(QDoubleSpinBox* box)
{
    // Setting the value it has rewrites the text and emits nothing.
    box->setValue(box->value());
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
