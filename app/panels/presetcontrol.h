#pragma once

// Binds one preset-borne setting of a panel's current camera to the widgets that show and
// change it: a group of push buttons, one checkable button or a combo box. The panel that makes
// it is its Qt parent and owns the widgets; GUI thread only. It keeps no state beyond its
// members: what it shows is worked out from the camera's CameraState at every refresh, a click
// snaps the widgets back to the camera's value at once, and a change only ever leaves through
// CameraManager::setPresetSetting. It never sends the value the camera already holds.

#include "camera/camera.h"
#include "camera/presets/presetsettings.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class CameraManager;
class QAbstractButton;
class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

class PresetControl : public QObject
{
    Q_OBJECT
public:
    // What a preset-borne row shows.
    struct Status {
        QString word;               // shown upper-cased next to the control
        const char* tone = "muted"; // a tone name of the look
        QString detail;             // the longer explanation
        int priority = 0; // 0 idle, 1 another setting changing, 2 not available, 3 failed, 4 reading, 5 this changing
        bool locked = false; // the widgets are disabled
    };

    // One segment button of a preset-borne row.
    struct Choice {
        int value;
        QString text; // the caption
        QString accessibleName;
        QString objectName;
    };

    using StatusHook = std::function<Status(const CameraState* state)>;
    using ReasonHook = std::function<QString(const CameraState* state, int value)>;
    using ConfirmHook = std::function<bool(int value)>;

    PresetControl(CameraManager* manager, PresetSettings::Id id, const QList<QPair<int, QPushButton*>>& buttons,
                  QObject* parent);
    PresetControl(CameraManager* manager, PresetSettings::Id id, QAbstractButton* toggle, int offValue, int onValue,
                  QObject* parent);
    PresetControl(CameraManager* manager, PresetSettings::Id id, QComboBox* combo, QObject* parent);

    // Set by the panels.
    QString helpText;               // in every tooltip of the control
    QWidget* bezelWidget = nullptr; // gets the same tooltip
    StatusHook statusHook;          // consulted once the value is known; only a locked answer counts
    ReasonHook reasonHook;          // button groups: a non-empty reason disables that value's button
    ConfirmHook confirmHook;        // asked before a change is sent; false cancels it

    CameraManager* manager = nullptr; // not owned
    PresetSettings::Id id = PresetSettings::NoSetting;
    QString cameraId; // empty: none

    // Only one of the three forms is filled.
    QList<QPair<int, QPushButton*>> buttons;
    QAbstractButton* toggle = nullptr;
    int offValue = 0;
    int onValue = 1;
    QComboBox* combo = nullptr;

    // Mirrors the camera's value in the widgets (without requesting anything), works out the
    // status, locks the widgets and sets the tooltips.
    Status refresh(const CameraState* state, bool connected);
    // refresh() for cameraId's own state; nothing without a state.
    void restore();
    // The path of a click.
    void request(int value);
    void apply(bool locked, const CameraState* state, const QString& tip);

    static void show(QLabel* label, const Status& status, const QString& extra = QString());
    // The status of several controls sharing one word label.
    static Status top(const QList<Status>& statuses);
    // A row's word label: plain text, right-aligned, as wide as the widest word.
    static QLabel* makeWord();
    // One of a row's segment buttons, with its accessible and object names.
    static QPushButton* makeButton(const QString& text, const QString& accessibleName, const QString& name);
    // A preset-borne row of segment buttons, one per choice, added to `row` in order and bound
    // to the setting, with the help text (followed by note()) in every tooltip and the panel's
    // own rule, if any, as its status hook. `parent` is the panel.
    static PresetControl* buttonRow(CameraManager* manager, PresetSettings::Id id, const QList<Choice>& choices,
                                    QBoxLayout* row, const QString& help, QObject* parent,
                                    const StatusHook& statusHook = StatusHook());
    // The choices of a setting shown by their choice names: the caption upper-cased, the
    // accessible name `accessible` filled with the name, the object name `name` and the value.
    static QList<Choice> choicesOf(PresetSettings::Id id, const QList<int>& values, const QString& accessible,
                                   const QString& name);
    // The help text of every tooltip: the setting's own text, a blank line and note().
    void setHelp(const QString& text);
    static QString widestWord();
    static QString note();

private:
    void mirror(int value);
    Status statusFor(const CameraState* state, bool connected, int value) const;
};
