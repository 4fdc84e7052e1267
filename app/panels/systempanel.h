#pragma once

// The "System" tab: for the selected camera the program feed display and colour bars, tally
// light and brightness, genlock reference with its lock, the power source, the monitoring
// overlays of the HDMI and main SDI outputs with each one's status text and display, the
// recording transport and timecode, the recording format (resolution, codec, container,
// off-speed rate) and the active storage. Seven rows are preset-borne and change through the
// preset engine. The resolution and codec lists are the current camera's: rebuilt when the
// camera or its supported formats change. GUI thread only; owned by the window's tabs.
// It never waits for a command's answer: the re-fetch brings the camera's values back.

#include "app/panels/valuepanel.h"

#include <QString>
#include <QStringList>

class InstBlink;
class InstCheck;
class InstChip;
class InstCombo;
class InstDot;
class InstToggle;
class InstValue;
class PresetControl;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QPushButton;

class SystemPanel : public ValuePanel
{
    Q_OBJECT
public:
    static constexpr int Outputs = 2;  // HDMI, main SDI
    static constexpr int Features = 8; // the order of MonitorOverlays

    explicit SystemPanel(CameraManager* manager, QWidget* parent = nullptr, const Timing& timing = Timing());

    void applyCapabilities() override;
    void commandSent() override;
    void setRecording(bool recording);
    // False when nothing was sent (no camera, or the panel is writing values).
    bool sendFullFormat();
    void sendMonitorFeature(int output, int feature, bool enabled);
    void populateCombosFromSupported();
    void updatePresetControls(const CameraState* state);

    // How a codec reads: "ProRes:HQ" as ProRes HQ, "BRaw:5_1" as BRAW 5:1.
    static QString codecDisplayName(const QString& codec);

protected:
    void showState(const CameraState& state) override;
    void showPresetRows(const CameraState* state, bool connected) override;
    void forgetCamera() override;
    void showNoCamera() override;

private Q_SLOTS:
    void onCodecChanged(int index);
    void onContainerChanged(int index);
    void onResolutionChanged(int index);
    void onOffSpeedToggled(bool enabled);
    void onOffSpeedRateChanged(double value);
    void onColorBarsToggled(bool enabled);
    void onProgramFeedToggled(bool enabled);
    void onMonitorFeatureToggled();
    void onRecord();
    void onStop();

private:
    void setupUi();
    QWidget* makeCameraSection();
    QWidget* makeOverlaySection(QGridLayout*& grid);
    QWidget* makeRecordingSection();
    void onRefresh();
    void onWriteFailed(const QString& id, const QString& error);
    void blinkStep(bool on);
    void setStatus(const QString& text, const char* tone);

    InstBlink* blinkTimer = nullptr; // the record dot's blink and its phase
    bool m_showsError = false;       // statusLabel holds a write error

    PresetControl* tallyControl = nullptr;
    PresetControl* tallyBrightnessControl = nullptr;
    PresetControl* referenceControl = nullptr;
    PresetControl* statusTextControls[Outputs] = {};
    PresetControl* statusDisplayControls[Outputs] = {};
    QLabel* tallyWord = nullptr;
    QLabel* referenceWord = nullptr;
    QLabel* overlayWord = nullptr;
    QLabel* statusLabel = nullptr;

    InstToggle* programFeedToggle = nullptr;
    InstToggle* colorBarsToggle = nullptr;
    InstToggle* tallyToggle = nullptr;
    QLabel* powerValue = nullptr;
    InstCheck* overlayChecks[Outputs][Features] = {};
    InstCheck* statusTextChecks[Outputs] = {};
    InstCombo* displayCombos[Outputs] = {};

    InstDot* recordDot = nullptr;
    InstChip* recordChip = nullptr;
    InstValue* timecodeValue = nullptr;
    QPushButton* recordButton = nullptr;
    QPushButton* stopButton = nullptr;
    InstCombo* resolutionCombo = nullptr;
    InstCombo* codecCombo = nullptr;
    InstCombo* containerCombo = nullptr;
    InstCheck* offSpeedCheck = nullptr;
    QDoubleSpinBox* offSpeedSpin = nullptr;
    QLabel* rangeLabel = nullptr;
    QLabel* storageLabel = nullptr;
    QPushButton* refreshButton = nullptr;
};
