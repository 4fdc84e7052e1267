#pragma once

// The "Audio" tab: the two audio input channels of the selected camera, each with its input
// choice, input gain (0.5 dB steps) and the phantom power, padding and low-cut switches. Every
// change goes out at once; typed gains go out when committed (Return, focus out, arrows, step
// buttons), never keystroke by keystroke. GUI thread only; owned by the window's tabs.
// It never waits for a command's answer: the re-fetch brings the camera's values back.

#include "app/panels/valuepanel.h"

#include <QStringList>

class InstCombo;
class InstToggle;
class QDoubleSpinBox;
class QPushButton;

class AudioPanel : public ValuePanel
{
    Q_OBJECT
public:
    static constexpr int Channels = 2;

    explicit AudioPanel(CameraManager* manager, QWidget* parent = nullptr, const Timing& timing = Timing());

    void applyCapabilities() override;
    // Moves a channel's gain by a step, clamped to its range, when a camera is current.
    void adjustGain(int channel, double step);

protected:
    void showState(const CameraState& state) override;
    void forgetCamera() override;

private Q_SLOTS:
    void onGainChanged(int channel);
    void onInputChanged(int channel);
    void onPhantomChanged(int channel);
    void onPaddingChanged(int channel);
    void onLowCutChanged(int channel);

private:
    void setupUi();
    void populateInputs(int channel, const QStringList& inputs);
    void sendEnabled(int channel, const char* what, bool enabled);

    QDoubleSpinBox* gainSpins[Channels] = {};
    QPushButton* gainDownButtons[Channels] = {};
    QPushButton* gainUpButtons[Channels] = {};
    InstCombo* inputCombos[Channels] = {};
    InstToggle* phantomToggles[Channels] = {};
    InstToggle* paddingToggles[Channels] = {};
    InstToggle* lowCutToggles[Channels] = {};
};
