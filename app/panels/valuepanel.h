#pragma once

// What the video, colour, audio and system panels have in common: the current camera, the
// `updating` flag that keeps values the panel writes into its own controls from going back
// to the camera, and the hold that keeps incoming state off the ordinary controls after a
// command until the re-fetch (800 ms after the last command) or the hold timer (3000 ms)
// ends it; and the panel's one pending slider command, for the tabs that have sliders (video,
// colour). The base owns that state: a panel sends through send() and debounceSliderCommand(),
// which send nothing while values are being written or without a camera, and its preset-borne
// rows (its PresetControl children) get the current camera from the base. With no camera to work
// on (none chosen, or the chosen one disconnected by the operator) the base locks the panel: every
// control disabled and showing no camera's values, until a camera that can be worked on is chosen
// or the chosen one is connected again. A panel lives on the GUI thread, is owned by the window's
// tabs, never owns the camera manager, sends only through CameraManager::sendCommand and never
// waits for an answer.

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class CameraManager;
class QAbstractSlider;
class QComboBox;
class QDoubleSpinBox;
class QSlider;
class QTimer;
class SliderCoalescer;
struct CameraState;

// The waits of a value panel; the defaults are the program's. Tests shorten them.
struct ValuePanelTiming {
    int holdMs = 3000;   // the hold ends at the latest this long after the last command
    int refetchMs = 800; // the state is asked for again this long after the last command
    int sliderMs = 50;   // a slider command goes out once the sliders rested this long
};

class ValuePanel : public QWidget
{
    Q_OBJECT
public:
    using Timing = ValuePanelTiming;

    ValuePanel(CameraManager* manager, const Timing& timing, QWidget* parent = nullptr);

    // The window's camera selector picked a camera: the hold ends, what belonged to the last
    // camera goes (text typed but not committed with it), the capabilities of this one apply and
    // its values show at once. An empty id means no camera: the panel is locked (see above).
    void setCurrentCamera(const QString& cameraId);
    QString currentCamera() const { return cameraId; }
    bool isHolding() const { return holding; }

    // Starts (or restarts) the hold after a command.
    virtual void commandSent();

    // Enables the controls the current camera's model offers; called at selection and again
    // whenever the current camera's status (and with it its model) changes.
    virtual void applyCapabilities() {}

    // Parks a slider command for the current camera, replacing whatever was pending, and
    // restarts the slider timer; once the sliders rested it goes out to the camera it was made
    // for, and holds this panel when that camera is still the current one. False, and nothing
    // parked, while the panel writes values or without a camera.
    bool debounceSliderCommand(const QString& endpoint, const QJsonObject& body);
    // Sends the pending slider command now, if there is one.
    void flushSliderCommand();

public Q_SLOTS:
    // Preset-borne rows first (they refresh during the hold too), then, outside the hold, the
    // ordinary controls with `updating` set.
    void updateFromState(const QString& cameraId);

protected:
    // The panel's constructor calls it once its controls exist: it remembers where the sliders
    // and spin boxes start and shows the panel locked, as it stays until a camera is chosen.
    void finishSetup();
    // The locked look, after the base emptied the choices, unchecked the switches, put the
    // sliders and spin boxes back where (and with the range) they started and blanked the value
    // displays: what the base cannot know (a panel's labels and indicators). Runs with the
    // controls' signals blocked and `updating` set.
    virtual void showNoCamera() {}
    // The ordinary controls take the camera's values; runs with `updating` set.
    virtual void showState(const CameraState& state) = 0;
    // The preset-borne rows take the camera's state; runs in the hold too. No state: no camera.
    virtual void showPresetRows(const CameraState* state, bool connected);
    // setCurrentCamera, before the new camera's values: drops lists that belonged to the last one.
    virtual void forgetCamera() {}

    // The operator is typing into the box: what it shows is not yet its value, and state must
    // not overwrite it.
    static bool isBeingTyped(const QDoubleSpinBox* box);
    // Shows the box's own value again, dropping text typed into it but not committed.
    static void dropTyping(QDoubleSpinBox* box);

    // Sends at once to the current camera and starts the hold, with a debug line of
    // `description` and the body when one is given. False, and nothing sent, while the panel
    // writes values or without a camera.
    bool send(const QString& endpoint, const QJsonObject& body, const QString& description = QString());
    // Ends the hold now, as a fresh fetch of the camera's state does.
    void endHold() { holding = false; }
    const CameraState* currentState() const;
    bool currentIsConnected() const;
    // Refills a combo box with (text, data) items only when they differ from what it holds, so
    // that an open list is never rebuilt under the mouse; the current item is kept by its data.
    static void refill(QComboBox* combo, const QList<QPair<QString, QString>>& items);
    // A horizontal slider with its range, position and object name.
    static QSlider* makeSlider(int minimum, int maximum, int value, const QString& name);
    // A camera value in thousandths, truncated toward zero as the camera's own units are.
    static int toSlider(double value);
    // Moves a slider to a camera value unless the operator has it; false when it stayed.
    bool follow(QAbstractSlider* slider, int value, const char* endpoint, const char* key) const;

    CameraManager* manager = nullptr;

private:
    // A control handler may send: the panel is not writing values and is not locked.
    bool canSend() const { return !updating && !m_locked && !cameraId.isEmpty(); }
    // No camera to work on: none is chosen, or the chosen one was disconnected by hand.
    bool shouldLock() const;
    void lock();
    void unlock();

    QString cameraId;
    bool updating = false;
    bool holding = false;
    QTimer* holdTimer = nullptr;
    QTimer* refetchTimer = nullptr;
    SliderCoalescer* m_sliders = nullptr;
    bool m_locked = true;
    QWidget* m_content = nullptr; // every control of the panel, disabled while locked
    QList<QPair<QAbstractSlider*, int>> m_startSliders;
    struct StartSpin {
        QDoubleSpinBox* box;
        double minimum, maximum, value;
    };
    QList<StartSpin> m_startSpins; // a camera may narrow a box's range
};
