#pragma once

// The "Video" tab: the picture settings of the selected camera (project frame rate, ISO, gain,
// ND filter, white balance and tint, auto-exposure mode, iris, shutter, focus with a one-shot
// auto focus, zoom) and three preset-borne rows (SDI output format, 3G-SDI level, flicker-free
// mains frequency) that change through the preset engine. Sliders go out through the panel's
// one pending slider command; everything else at once. GUI thread only; owned by the window's
// tabs. The SDI format confirmation box is shown through `prompt`, which tests answer.
// It never waits for a command's answer: the re-fetch brings the camera's values back.

#include "app/panels/presetcontrol.h"
#include "app/panels/valuepanel.h"
#include "app/prompt.h"

#include <QList>
#include <QString>

class InstCombo;
class InstValue;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

class VideoPanel : public ValuePanel
{
    Q_OBJECT
public:
    explicit VideoPanel(CameraManager* manager, QWidget* parent = nullptr, const Timing& timing = Timing());

    void applyCapabilities() override;
    void populateFrameRates();
    void sendFrameRateChange();
    void updatePresetControls(const CameraState* state);
    void updateWbPresets(int kelvin);
    void updateExposureVisibility();

    // The project frame rate: frameRate, or formatFrameRate when that is empty.
    static QString frameRate(const CameraState* state);
    // True for an empty project rate and for 50, 59.94 and 60 fps.
    static bool interlaceRate(const CameraState* state);

    // Asks before the SDI output changes; true only when the operator chose to switch.
    bool confirmSdiFormat(int value);
    // Shows the SDI format question; the default shows the real box. Tests answer it instead.
    PromptHook prompt;

protected:
    void showState(const CameraState& state) override;
    void showPresetRows(const CameraState* state, bool connected) override;

private Q_SLOTS:
    void onFrameRateChanged(int index);
    void onIsoChanged(int index);
    void onGainChanged(int value);
    void onWbChanged(int value);
    void onWbPreset(int kelvin);
    void onTintChanged(int value);
    void onShutterChanged(int index);
    void onNdChanged(int index);
    void onExposureModeChanged(int index);
    void onExposureIrisChanged(int index);
    void onFocusChanged(int value);
    void onZoomChanged(int value);
    void onAutoFocus();

private:
    void setupUi();
    QString sdiFormatReason(const CameraState* state, int value) const;
    PresetControl::Status levelStatus(const CameraState* state) const;

    PresetControl* sdiFormatControl = nullptr;
    PresetControl* sdiLevelControl = nullptr;
    PresetControl* flickerControl = nullptr;
    QLabel* sdiWord = nullptr;
    QLabel* flickerWord = nullptr;

    InstCombo* frameRateCombo = nullptr;
    InstCombo* isoCombo = nullptr;
    QSlider* gainSlider = nullptr;
    InstValue* gainValue = nullptr;
    InstCombo* ndCombo = nullptr;
    QSlider* wbSlider = nullptr;
    InstValue* wbValue = nullptr;
    QList<QPair<int, QPushButton*>> wbPresetButtons;
    QSlider* tintSlider = nullptr;
    InstValue* tintValue = nullptr;
    InstCombo* exposureCombo = nullptr;
    InstCombo* irisCombo = nullptr;
    InstCombo* shutterCombo = nullptr;
    QSlider* focusSlider = nullptr;
    InstValue* focusValue = nullptr;
    QPushButton* autoFocusButton = nullptr;
    QSlider* zoomSlider = nullptr;
    InstValue* zoomValue = nullptr;
};
