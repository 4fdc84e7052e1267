/*
 * Drives the cycle a panel goes through: pick a camera, show its state, send a command, ignore
 * incoming state for a while, fetch again. Selection and status changes decide between lock() and
 * unlock(), and an unlocked panel takes its values through updateFromState(). Commands leave
 * directly through send() or, from sliders, after a rest in the coalescer; both ways end in
 * commandSent(), which starts the hold and the re-fetch timer. The `updating` flag and the lock
 * state together gate sending, so a panel calls finishSetup() after building its controls and
 * before anything else.
 */
#include "app/panels/valuepanel.h"

#include "app/panels/presetcontrol.h"
#include "app/panels/slidercoalescer.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "instrument/instindicators.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <vector>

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
        // Cleared before the fetch, since updateFromState() would otherwise skip the ordinary
        // controls when the answer comes.
        holding = false;
        manager->fetchState(cameraId);
    });

    m_sliders = new SliderCoalescer(
        timing.sliderMs,
        [this](const SliderCoalescer::Command& command) {
            // The command carries the camera id from when it was parked, so switching cameras in
            // between does not redirect it.
            manager->sendCommand(command.cameraId, command.endpoint, command.body);
            // A command that went to the camera shown before a switch holds nothing here.
            if (command.cameraId == cameraId)
                commandSent();
        },
        this);

    // A camera selected before its first answer has no model yet; its model arrives with a
    // status change, and the controls it lacks must not stay offered. A disconnection by hand,
    // and the connection after it, come as status changes too.
    connect(manager, &CameraManager::cameraStatusChanged, this, [this](const QString& id) {
        if (cameraId.isEmpty() || id != cameraId)
            return;
        // Acts only on a change of lock state: a manual disconnection locks an open panel, and the
        // connection after it unlocks and refills it.
        if (shouldLock() != m_locked) {
            if (m_locked) {
                unlock();
                updateFromState(cameraId);
            } else {
                lock();
            }
            return;
        }
        if (!m_locked)
            applyCapabilities();
    });
}

void ValuePanel::finishSetup()
{
    // Without a child of this name the panel itself is what gets disabled and searched for
    // controls.
    m_content = findChild<QWidget*>(QStringLiteral("instContent"));
    if (!m_content)
        m_content = this;
    // The starting values must be recorded before the lock() below, which writes them back into
    // the controls.
    const QList<QAbstractSlider*> sliders = findChildren<QAbstractSlider*>();
    for (QAbstractSlider* slider : sliders)
        m_startSliders.append({slider, slider->value()});
    const QList<QDoubleSpinBox*> spins = findChildren<QDoubleSpinBox*>();
    for (QDoubleSpinBox* spin : spins)
        m_startSpins.append({spin, spin->minimum(), spin->maximum(), spin->value()});
    lock();
}

bool ValuePanel::shouldLock() const
{
    // Only a disconnection by hand locks; a chosen camera that is offline for another reason
    // leaves the panel open.
    return cameraId.isEmpty() || manager->isManuallyDisconnected(cameraId);
}

void ValuePanel::lock()
{
    m_locked = true;
    m_content->setEnabled(false);
    // Blocked: a preset-borne switch unchecked here must not ask the camera for its off value.
    updating = true;
    const QList<QWidget*> widgets = m_content->findChildren<QWidget*>();
    std::vector<QSignalBlocker> blockers;
    // The list of widgets is taken once and used for both loops, so each control written below has
    // its signals blocked.
    blockers.reserve(widgets.size());
    for (QWidget* widget : widgets)
        blockers.emplace_back(widget);
    for (QWidget* widget : widgets) {
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->setCurrentIndex(-1);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable())
            button->setChecked(false);
        else if (auto* value = qobject_cast<InstValue*>(widget))
            value->setText(QStringLiteral("—"));
    }
    for (const auto& start : qAsConst(m_startSliders))
        start.first->setValue(start.second);
    for (const StartSpin& start : qAsConst(m_startSpins)) {
        // Range before value, because a spin box clamps to the range in force: with a start of 50
        // in 0 to 100 and a range narrowed to 60 to 80, setting the value first would leave 60.
        start.box->setRange(start.minimum, start.maximum);
        start.box->setValue(start.value);
    }
    showNoCamera();
    updating = false;
    // Signals come back here, so the preset rows are cleared with signals live and `updating` off.
    blockers.clear();
    showPresetRows(nullptr, false);
}

void ValuePanel::unlock()
{
    // Must be cleared before the caller's updateFromState(), which returns at once while the panel
    // is locked.
    m_locked = false;
    m_content->setEnabled(true);
    applyCapabilities();
}

void ValuePanel::setCurrentCamera(const QString& id)
{
    cameraId = id;
    holding = false;
    // Both timers belong to the last camera's commands; left running, they would cut short a hold
    // or fetch for the new one. A parked slider command is not dropped.
    holdTimer->stop();
    refetchTimer->stop();
    // Only direct children are found, so a preset row nested in another widget would not get the
    // camera id.
    const QList<PresetControl*> rows = findChildren<PresetControl*>(QString(), Qt::FindDirectChildrenOnly);
    for (PresetControl* row : rows)
        row->cameraId = cameraId;
    forgetCamera();
    if (shouldLock()) {
        lock();
        return;
    }
    unlock();
    updateFromState(cameraId);
}

void ValuePanel::commandSent()
{
    // Each command restarts both timers: with the defaults, commands at 0 and 500 ms give one
    // fetch at 1300 ms.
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
    // Parking does not start the hold; that happens when the command goes out.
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
    // Text, data and order must all match for the list to be left alone.
    if (shown == items)
        return;
    const QSignalBlocker blocker(combo);
    const QString remembered = combo->currentData().toString();
    combo->clear();
    for (const auto& item : items)
        combo->addItem(item.first, item.second);
    // If the remembered data is gone, the combo stays on the first item, which Qt selects when
    // filling an empty list, and no signal tells of the change.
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
    // For example 0.0625 gives 62.5 and becomes 62, and -0.0625 becomes -62.
    return static_cast<int>(value * 1000);
}

bool ValuePanel::follow(QAbstractSlider* slider, int value, const char* endpoint, const char* key) const
{
    return m_sliders->follow(slider, value, cameraId, QLatin1String(endpoint), QLatin1String(key));
}

void ValuePanel::updateFromState(const QString& id)
{
    if (m_locked || id.isEmpty() || id != cameraId)
        return;
    const CameraState* state = currentState();
    // With no state known yet, the controls keep what they show.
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
    // Focus alone is not enough: a focused box whose text still matches its value may be
    // overwritten by state.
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
    // A camera missing from the list counts as not connected.
    return camera && camera->status == Connected;
}
