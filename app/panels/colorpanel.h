#pragma once

// The "Color" tab: the primary colour correction of the selected camera (lift, gamma, gain and
// offset wheels of red, green, blue and luma; contrast pivot and adjust; hue and saturation),
// the camera's dynamic range as a preset-borne row, and a reset of the whole correction.
// Sliders go out through the panel's one pending slider command; a slider position is the
// camera value times 1000. GUI thread only; owned by the window's tabs.
// It never waits for a command's answer: the re-fetch brings the camera's values back.

#include "app/panels/valuepanel.h"

class PresetControl;
class QLabel;
class QPushButton;
class QSlider;
class InstSection;
struct ColorWheel;

class ColorPanel : public ValuePanel
{
    Q_OBJECT
public:
    explicit ColorPanel(CameraManager* manager, QWidget* parent = nullptr, const Timing& timing = Timing());

protected:
    void showState(const CameraState& state) override;
    void showPresetRows(const CameraState* state, bool connected) override;

private Q_SLOTS:
    void onLiftChanged();
    void onGammaChanged();
    void onGainChanged();
    void onOffsetChanged();
    void onContrastChanged();
    void onSaturationChanged(int value);
    void onHueChanged(int value);
    void onReset();

private:
    void setupUi();
    InstSection* createChannelGroup(const QString& title, QSlider* (&sliders)[4], int minimum, int maximum, int initial,
                                    const char* name);
    void sendChannel(const QString& endpoint, QSlider* const (&sliders)[4], double divisor);
    void showWheel(QSlider* const (&sliders)[4], const ColorWheel& wheel, const char* endpoint);

    QSlider* liftSliders[4] = {};
    QSlider* gammaSliders[4] = {};
    QSlider* gainSliders[4] = {};
    QSlider* offsetSliders[4] = {};
    QSlider* pivotSlider = nullptr;
    QSlider* adjustSlider = nullptr;
    QSlider* hueSlider = nullptr;
    QSlider* saturationSlider = nullptr;
    QPushButton* resetButton = nullptr;
    PresetControl* dynamicRangeControl = nullptr;
    QLabel* dynamicRangeWord = nullptr;
};
