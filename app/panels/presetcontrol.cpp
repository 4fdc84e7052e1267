/*
 * Shows one camera setting in buttons, a toggle or a combo box, and turns a user's choice into a
 * change request. refresh() is the inward path: it takes the value from CameraState, mirrors it
 * into the widgets, lets statusFor() pick word, detail and lock, and hands the outcome to apply().
 * request() is the outward path: it first puts the widgets back, then sends the value unless a
 * check stops it. A widget therefore takes on a new value only when a later refresh finds it in
 * the state. Throughout, -1 stands for a value the state does not hold.
 */
#include "app/panels/presetcontrol.h"

#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "instrument/inst.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

PresetControl::PresetControl(CameraManager* cameraManager, PresetSettings::Id setting,
                             const QList<QPair<int, QPushButton*>>& group, QObject* parent)
    : QObject(parent), manager(cameraManager), id(setting), buttons(group)
{
    for (const auto& entry : buttons) {
        const int value = entry.first;
        // clicked is not emitted by setChecked(), so only a real click gets here. The value is
        // captured by copy because entry ends with the loop.
        connect(entry.second, &QPushButton::clicked, this, [this, value] { request(value); });
    }
}

PresetControl::PresetControl(CameraManager* cameraManager, PresetSettings::Id setting, QAbstractButton* button, int off,
                             int on, QObject* parent)
    : QObject(parent), manager(cameraManager), id(setting), toggle(button), offValue(off), onValue(on)
{
    // toggled is also emitted by setChecked(), so mirror() has to block signals; otherwise showing
    // the camera's value would itself request a change.
    connect(toggle, &QAbstractButton::toggled, this, [this](bool checked) { request(checked ? onValue : offValue); });
}

PresetControl::PresetControl(CameraManager* cameraManager, PresetSettings::Id setting, QComboBox* box, QObject* parent)
    : QObject(parent), manager(cameraManager), id(setting), combo(box)
{
    // activated comes only from a user's choice, even of the item already shown; request() then
    // drops that as the held value. Each item must carry its value under Qt::UserRole, since
    // missing data would read as 0.
    connect(combo, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { request(combo->itemData(index, Qt::UserRole).toInt()); });
}

void PresetControl::mirror(int value)
{
    for (const auto& entry : buttons) {
        const QSignalBlocker blocker(entry.second);
        entry.second->setChecked(entry.first == value);
    }
    if (toggle) {
        const QSignalBlocker blocker(toggle);
        // Whatever is not onValue shows as off, -1 included; the lock from statusFor() tells the
        // unknown case from a real off.
        toggle->setChecked(value == onValue);
    }
    if (combo) {
        const QSignalBlocker blocker(combo);
        // findData() gives -1 for a value without an item, and setCurrentIndex(-1) then leaves the
        // box without a selection instead of showing a wrong one.
        combo->setCurrentIndex(combo->findData(value, Qt::UserRole));
    }
}

// The checks run in order of precedence and the first that applies decides: no connection, busy,
// values unread, value missing, the panel's own rule, recording, then a failure. Moving one
// changes which explanation the operator sees.
PresetControl::Status PresetControl::statusFor(const CameraState* state, bool connected, int value) const
{
    Status status;
    if (!connected || !state) {
        status.detail = tr("No camera connected.");
        status.locked = true;
        return status;
    }
    const QString name = PresetSettings::info(id).name;
    if (state->presetBusy) {
        status.locked = true;
        // While one setting changes, its own control gets priority 5 and the others get 1, so a
        // shared word label shows the changing one. An empty presetChanging means a plain read,
        // which every control reports.
        if (state->presetChanging.contains(int(id))) {
            status.word = state->presetPhase == 3   ? tr("Checking…")
                          : state->presetPhase == 2 ? tr("Switching…")
                                                    : tr("Reading…");
            status.detail = state->presetMessage;
            status.priority = 5;
        } else if (!state->presetChanging.isEmpty()) {
            status.detail = tr("Another camera setting is being changed; these go one at a time.");
            status.priority = 1;
        } else {
            status.word = tr("Reading…");
            status.detail = state->presetMessage;
            status.priority = 4;
        }
        return status;
    }
    if (!state->presetValuesKnown) {
        status.locked = true;
        if (state->presetFailed) {
            status.word = tr("Failed");
            status.tone = "bad";
            status.detail = state->presetMessage;
            status.priority = 3;
        } else {
            status.detail = tr("Not read from the camera yet.");
        }
        return status;
    }
    // The values as a whole are known but this one is missing. A recorded problem becomes a
    // sentence: "not offered" turns into "Not offered." The emptiness check guards at(0).
    if (value == -1) {
        QString problem = state->presetValues.problems.value(id);
        if (!problem.isEmpty()) {
            problem[0] = problem.at(0).toUpper();
            // One full stop, also for a problem sentence that already ends with one.
            if (!problem.endsWith(QLatin1Char('.')))
                problem += QLatin1Char('.');
        }
        status.word = QStringLiteral("—");
        status.detail = problem;
        status.priority = 2;
        status.locked = true;
        return status;
    }
    // An unlocked answer is thrown away whole, its word and detail too. Standing before the
    // recording check, a panel's own lock reason wins over the recording one.
    if (statusHook) {
        const Status own = statusHook(state);
        if (own.locked)
            return own;
    }
    if (state->recording) {
        status.word = tr("Recording");
        status.tone = "warn";
        status.detail = tr("Stop recording to change the %1.").arg(name);
        status.priority = 2;
        status.locked = true;
        return status;
    }
    // After a failure the control stays unlocked, so the change can be tried again. Settings not
    // among the failed ones return the idle status, without the failure message.
    if (state->presetFailed) {
        if (state->presetFailedIds.contains(int(id))) {
            status.word = tr("Failed");
            status.tone = "bad";
            status.detail = state->presetMessage;
            status.priority = 3;
        }
        return status;
    }
    // The message is shared by all settings, so it is shown only where it names this one. The
    // empty name is excluded because every string contains the empty string.
    if (!name.isEmpty() && state->presetMessage.contains(name, Qt::CaseInsensitive))
        status.detail = state->presetMessage;
    return status;
}

PresetControl::Status PresetControl::refresh(const CameraState* state, bool connected)
{
    const int value = state ? state->presetValues.values.value(id, -1) : -1;
    mirror(value);
    const Status status = statusFor(state, connected, value);
    QString tip = helpText;
    if (!status.detail.isEmpty()) {
        tip = status.detail;
        if (!helpText.isEmpty())
            tip += QStringLiteral("\n\n") + helpText;
    }
    apply(status.locked, state, tip);
    return status;
}

void PresetControl::restore()
{
    if (!manager)
        return;
    CameraList* list = manager->cameraList();
    const CameraState* state = list->state(cameraId);
    if (!state)
        return;
    const Camera* camera = list->camera(cameraId);
    refresh(state, camera && camera->status == Connected);
}

void PresetControl::request(int value)
{
    // The click has already altered the widget. Putting it back before any return means a dropped
    // or refused change leaves nothing wrong on screen, also while confirmHook is deciding.
    restore();
    if (cameraId.isEmpty() || !manager)
        return;
    const CameraState* state = manager->cameraList()->state(cameraId);
    if (!state)
        return;
    // A missing entry counts as holding -1. With 2 held, a request for 2 ends here and 3 goes on;
    // with no entry, only -1 ends here.
    const auto held = state->presetValues.values.constFind(id);
    if (held == state->presetValues.values.cend() ? value == -1 : *held == value)
        return;
    if (confirmHook && !confirmHook(value))
        return;
    manager->setPresetSetting(cameraId, id, value);
}

void PresetControl::apply(bool locked, const CameraState* state, const QString& tip)
{
    for (const auto& entry : buttons) {
        QPushButton* button = entry.second;
        if (locked) {
            button->setEnabled(false);
            button->setToolTip(tip);
            continue;
        }
        // Through refresh(), a null state always comes locked, so reasonHook is called only with a
        // real state.
        const QString reason = reasonHook ? reasonHook(state, entry.first) : QString();
        button->setEnabled(reason.isEmpty());
        if (reason.isEmpty())
            button->setToolTip(tip);
        else
            button->setToolTip(tip.isEmpty() ? reason : reason + QStringLiteral("\n\n") + tip);
    }
    if (toggle) {
        toggle->setEnabled(!locked);
        toggle->setToolTip(tip);
    }
    if (combo) {
        combo->setEnabled(!locked);
        combo->setToolTip(tip);
    }
    if (bezelWidget)
        bezelWidget->setToolTip(tip);
}

void PresetControl::show(QLabel* label, const Status& status, const QString& extra)
{
    if (!label)
        return;
    label->setText(status.word.toUpper());
    Inst::setTone(label, status.tone);
    if (status.detail.isEmpty())
        label->setToolTip(extra);
    else if (extra.isEmpty())
        label->setToolTip(status.detail);
    else
        label->setToolTip(status.detail + QStringLiteral("\n\n") + extra);
}

// Picks the highest priority; on a tie the earlier one stays, unless it has no word and the later
// has one. Priorities 1, 2 "Recording" and 2 "—" give "Recording". The result is one status taken
// whole, so its locked flag says nothing about the other controls.
PresetControl::Status PresetControl::top(const QList<Status>& statuses)
{
    if (statuses.isEmpty())
        return Status();
    Status best = statuses.first();
    for (qsizetype i = 1; i < statuses.size(); ++i) {
        const Status& next = statuses.at(i);
        if (next.priority > best.priority
            || (next.priority == best.priority && best.word.isEmpty() && !next.word.isEmpty()))
            best = next;
    }
    return best;
}

QLabel* PresetControl::makeWord()
{
    auto* label = new QLabel;
    const QFont font = Inst::mono(10.5, QFont::DemiBold, 0);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setProperty("tone", QStringLiteral("muted"));
    // Measured in the label's own font on the upper-cased text, as show() writes it; lower-case
    // text would come out too narrow.
    label->setMinimumWidth(QFontMetrics(font).horizontalAdvance(widestWord()));
    return label;
}

QPushButton* PresetControl::makeButton(const QString& text, const QString& accessibleName, const QString& name)
{
    auto* button = new QPushButton(text);
    Inst::style(button, Inst::Seg);
    button->setAccessibleName(accessibleName);
    button->setObjectName(name);
    return button;
}

PresetControl* PresetControl::buttonRow(CameraManager* manager, PresetSettings::Id id, const QList<Choice>& choices,
                                        QBoxLayout* row, const QString& help, QObject* parent,
                                        const StatusHook& statusHook)
{
    QList<QPair<int, QPushButton*>> buttons;
    for (const Choice& choice : choices) {
        QPushButton* button = makeButton(choice.text, choice.accessibleName, choice.objectName);
        row->addWidget(button);
        buttons.append({choice.value, button});
    }
    auto* control = new PresetControl(manager, id, buttons, parent);
    control->setHelp(help);
    control->statusHook = statusHook;
    return control;
}

QList<PresetControl::Choice> PresetControl::choicesOf(PresetSettings::Id id, const QList<int>& values,
                                                      const QString& accessible, const QString& name)
{
    QList<Choice> choices;
    for (int value : values) {
        const QString shown = PresetSettings::choiceName(id, value);
        // accessible needs a %1 for the choice name. With the name "gain", value 3 gets the object
        // name "gain3".
        choices.append({value, shown.toUpper(), accessible.arg(shown), name + QString::number(value)});
    }
    return choices;
}

void PresetControl::setHelp(const QString& text)
{
    helpText = text + QStringLiteral("\n\n") + note();
}

QString PresetControl::widestWord()
{
    return tr("Switching…").toUpper();
}

QString PresetControl::note()
{
    return tr("The camera has no direct control for this. Kevra saves the camera's settings as a preset, recalls it "
              "with the change, reads it back and deletes the preset (a second or two). If the camera's own menu is "
              "changing settings at the same moment, Kevra reads it again and builds on what it finds.");
}
