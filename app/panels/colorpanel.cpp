/*
 * Builds a page of colour sliders and turns their movements into JSON bodies for the camera's
 * colorCorrection endpoints. Sliders hold whole thousandths, so a value is divided by 1000 on its
 * way out and passes through toSlider on its way back. A moved slider reaches a handler, which
 * hands its endpoint and body to debounceSliderCommand; the reset button uses send instead. In the
 * other direction showState gives the camera's values to follow, under the same endpoint and key
 * names the handlers use. The dynamic range buttons are run by a PresetControl and refreshed apart
 * from the sliders, in showPresetRows.
 */
#include "app/panels/colorpanel.h"

#include "app/panels/presetcontrol.h"
#include "camera/camera.h"
#include "camera/cameramanager.h"
#include "instrument/inst.h"
#include "instrument/instframes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// JSON keys of a wheel. Position i means the same channel here, in ChannelNames, in the
// four-slider arrays and in showWheel's values, so a change of order has to be made in all of
// them.
const char* const Channels[] = {"red", "green", "blue", "luma"};
// The macro only marks the words for translation under the ColorPanel context; the array keeps the
// English text. createChannelGroup needs both forms: English for object names, tr() for what a
// screen reader says.
const char* const ChannelNames[] = {QT_TRANSLATE_NOOP("ColorPanel", "Red"), QT_TRANSLATE_NOOP("ColorPanel", "Green"),
                                    QT_TRANSLATE_NOOP("ColorPanel", "Blue"), QT_TRANSLATE_NOOP("ColorPanel", "Luma")};

// The grid has no parent until the caller adds it to a section's body. Column 1 takes all the
// spare width, so labels stay narrow and sliders grow with the panel.
QGridLayout* makeGrid(int horizontal, int vertical)
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(horizontal);
    grid->setVerticalSpacing(vertical);
    grid->setColumnStretch(1, 1);
    return grid;
}

} // namespace

ColorPanel::ColorPanel(CameraManager* cameraManager, QWidget* parent, const Timing& timing)
    : ValuePanel(cameraManager, timing, parent)
{
    // Has to run first: showState and showPresetRows use the slider, word and control pointers
    // without checking them.
    setupUi();
    // No camera yet: locked until one is chosen.
    finishSetup();
}

void ColorPanel::setupUi()
{
    QVBoxLayout* content = nullptr;
    makeScrollContent(this, content);

    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(8);
    // Ranges and start values are in thousandths: lift runs from -1.0 to 1.0, gamma from -4.0 to
    // 4.0, gain from 0 to 16.0 starting at 1.0, and offset from -8.0 to 8.0. The start values are
    // the neutral ones that onReset sends, so keep the two in step.
    firstRow->addWidget(createChannelGroup(tr("Lift"), liftSliders, -1000, 1000, 0, "lift"), 1);
    firstRow->addWidget(createChannelGroup(tr("Gamma"), gammaSliders, -4000, 4000, 0, "gamma"), 1);
    content->addLayout(firstRow);

    auto* secondRow = new QHBoxLayout;
    secondRow->setSpacing(8);
    secondRow->addWidget(createChannelGroup(tr("Gain"), gainSliders, 0, 16000, 1000, "gain"), 1);
    secondRow->addWidget(createChannelGroup(tr("Offset"), offsetSliders, -8000, 8000, 0, "offset"), 1);
    content->addLayout(secondRow);

    auto* thirdRow = new QHBoxLayout;
    thirdRow->setSpacing(8);
    // Created without a parent; Qt assigns one once the row belongs to a layout that is installed
    // on a widget.
    auto* contrast = new InstSection(tr("Contrast"));
    auto* contrastGrid = makeGrid(10, 10);
    pivotSlider = makeSlider(0, 1000, 500, QStringLiteral("pivot"));
    adjustSlider = makeSlider(0, 2000, 1000, QStringLiteral("adjust"));
    contrastGrid->addWidget(makeFieldLabel(tr("Pivot"), pivotSlider), 0, 0);
    contrastGrid->addWidget(pivotSlider, 0, 1);
    contrastGrid->addWidget(makeFieldLabel(tr("Adjust"), adjustSlider), 1, 0);
    contrastGrid->addWidget(adjustSlider, 1, 1);
    contrast->body->addLayout(contrastGrid);
    thirdRow->addWidget(contrast, 1);
    auto* color = new InstSection(tr("Hue / Saturation"));
    auto* colorGrid = makeGrid(10, 10);
    hueSlider = makeSlider(-1000, 1000, 0, QStringLiteral("hue"));
    saturationSlider = makeSlider(0, 2000, 1000, QStringLiteral("saturation"));
    colorGrid->addWidget(makeFieldLabel(tr("Hue"), hueSlider), 0, 0);
    colorGrid->addWidget(hueSlider, 0, 1);
    colorGrid->addWidget(makeFieldLabel(tr("Saturation"), saturationSlider), 1, 0);
    colorGrid->addWidget(saturationSlider, 1, 1);
    color->body->addLayout(colorGrid);
    thirdRow->addWidget(color, 1);
    content->addLayout(thirdRow);

    auto* rangeBezel = new InstBezel(tr("Dynamic Range"));
    dynamicRangeWord = PresetControl::makeWord();
    dynamicRangeWord->setObjectName(QStringLiteral("dynamicRangeWord"));
    // The stretch comes before the word and so pushes it to the right end of the row.
    rangeBezel->row->addStretch();
    rangeBezel->row->addWidget(dynamicRangeWord);
    auto* rangeButtons = new QHBoxLayout;
    rangeButtons->setSpacing(6);
    // Video, Extended Video, Film: the order of the explanation, not of the values.
    dynamicRangeControl = PresetControl::buttonRow(
        manager, PresetSettings::DynamicRange,
        PresetControl::choicesOf(PresetSettings::DynamicRange, {0, 2, 1}, tr("Dynamic range %1"),
                                 QStringLiteral("dynamicRange")),
        rangeButtons,
        tr("Video is the high-contrast Rec.709 look for live work; Extended Video is a little flatter, with more "
           "highlight roll-off; Film is the flat, log look for grading. The picture on every output changes at "
           "once, unless that output has a LUT on."),
        this);
    dynamicRangeControl->bezelWidget = rangeBezel;
    rangeButtons->addStretch();
    rangeBezel->body->addLayout(rangeButtons);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->setSpacing(8);
    rangeRow->addWidget(rangeBezel);
    rangeRow->addStretch(1);
    content->addLayout(rangeRow);

    auto* resetRow = new QHBoxLayout;
    resetRow->setSpacing(10);
    resetButton = new QPushButton(tr("Reset Color Correction"), this);
    resetButton->setObjectName(QStringLiteral("reset"));
    Inst::style(resetButton, Inst::Plain);
    resetRow->addWidget(resetButton);
    resetRow->addStretch();
    content->addLayout(resetRow);
    content->addStretch(1);

    // Connected only after every slider has been made with its range and start value, so building
    // the panel calls none of these handlers.
    for (QSlider* slider : liftSliders)
        connect(slider, &QSlider::valueChanged, this, &ColorPanel::onLiftChanged);
    for (QSlider* slider : gammaSliders)
        connect(slider, &QSlider::valueChanged, this, &ColorPanel::onGammaChanged);
    for (QSlider* slider : gainSliders)
        connect(slider, &QSlider::valueChanged, this, &ColorPanel::onGainChanged);
    for (QSlider* slider : offsetSliders)
        connect(slider, &QSlider::valueChanged, this, &ColorPanel::onOffsetChanged);
    // Pivot and adjust share one handler because both go out in the same body; hue and saturation
    // each have their own and send a single key.
    connect(pivotSlider, &QSlider::valueChanged, this, &ColorPanel::onContrastChanged);
    connect(adjustSlider, &QSlider::valueChanged, this, &ColorPanel::onContrastChanged);
    connect(hueSlider, &QSlider::valueChanged, this, &ColorPanel::onHueChanged);
    connect(saturationSlider, &QSlider::valueChanged, this, &ColorPanel::onSaturationChanged);
    connect(resetButton, &QPushButton::clicked, this, &ColorPanel::onReset);
}

// Fills the caller's member array as well as returning the section. The reference to an array of
// four lets the compiler reject an array of any other size, which the fixed loop relies on.
InstSection* ColorPanel::createChannelGroup(const QString& title, QSlider* (&sliders)[4], int minimum, int maximum,
                                            int initial, const char* name)
{
    auto* section = new InstSection(title);
    auto* grid = makeGrid(10, 6);
    const char* const letters[] = {"R", "G", "B", "L"};
    // A null entry means the property is not set at all: the luma letter gets no tone, and below,
    // the blue slider gets no tint.
    const char* const tones[] = {"bad", "go", "info", nullptr};
    const char* const tints[] = {"red", "green", nullptr, "luma"};
    for (int i = 0; i < 4; ++i) {
        auto* letter = new QLabel(QLatin1String(letters[i]), section);
        letter->setFont(Inst::mono(12.5, 600));
        letter->setFixedWidth(14);
        if (tones[i])
            letter->setProperty("tone", QLatin1String(tones[i]));
        // Joins the untranslated words, for example "lift" and "Red" to "liftRed", so the name
        // stays the same in every language.
        sliders[i] = makeSlider(minimum, maximum, initial, QLatin1String(name) + QLatin1String(ChannelNames[i]));
        sliders[i]->setAccessibleName(QStringLiteral("%1 %2").arg(title, tr(ChannelNames[i])));
        if (tints[i])
            sliders[i]->setProperty("tint", QLatin1String(tints[i]));
        grid->addWidget(letter, i, 0);
        grid->addWidget(sliders[i], i, 1);
    }
    section->body->addLayout(grid);
    return section;
}

// Sends all four channels even when one slider moved, so the body always describes the whole
// wheel. The divisor is a double on purpose: 250 / 1000.0 gives 0.25, where integer division would
// give 0.
void ColorPanel::sendChannel(const QString& endpoint, QSlider* const (&sliders)[4], double divisor)
{
    QJsonObject body;
    for (int i = 0; i < 4; ++i)
        body.insert(QLatin1String(Channels[i]), sliders[i]->value() / divisor);
    debounceSliderCommand(endpoint, body);
}

// Drops the value that valueChanged carries, since sendChannel reads all four sliders itself.
void ColorPanel::onLiftChanged()
{
    sendChannel(QStringLiteral("colorCorrection/lift"), liftSliders, 1000);
}

void ColorPanel::onGammaChanged()
{
    sendChannel(QStringLiteral("colorCorrection/gamma"), gammaSliders, 1000);
}

void ColorPanel::onGainChanged()
{
    sendChannel(QStringLiteral("colorCorrection/gain"), gainSliders, 1000);
}

void ColorPanel::onOffsetChanged()
{
    sendChannel(QStringLiteral("colorCorrection/offset"), offsetSliders, 1000);
}

void ColorPanel::onContrastChanged()
{
    debounceSliderCommand(QStringLiteral("colorCorrection/contrast"),
                          QJsonObject{{"pivot", pivotSlider->value() / 1000.0},
                                      {"adjust", adjustSlider->value() / 1000.0}});
}

// Sends hue alone, although saturation lives at the same endpoint; a slider at -250 goes out as
// -0.25.
void ColorPanel::onHueChanged(int value)
{
    debounceSliderCommand(QStringLiteral("colorCorrection/color"), QJsonObject{{"hue", value / 1000.0}});
}

void ColorPanel::onSaturationChanged(int value)
{
    debounceSliderCommand(QStringLiteral("colorCorrection/color"), QJsonObject{{"saturation", value / 1000.0}});
}

// Sends neutral values to all six endpoints without moving the sliders here. Gain is neutral at 1,
// not 0, because it multiplies the signal. Dynamic range is left as it is.
void ColorPanel::onReset()
{
    const QJsonObject zero{{"red", 0}, {"green", 0}, {"blue", 0}, {"luma", 0}};
    send(QStringLiteral("colorCorrection/lift"), zero);
    send(QStringLiteral("colorCorrection/gamma"), zero);
    send(QStringLiteral("colorCorrection/gain"), QJsonObject{{"red", 1}, {"green", 1}, {"blue", 1}, {"luma", 1}});
    send(QStringLiteral("colorCorrection/offset"), zero);
    send(QStringLiteral("colorCorrection/contrast"), QJsonObject{{"pivot", 0.5}, {"adjust", 1.0}});
    send(QStringLiteral("colorCorrection/color"), QJsonObject{{"hue", 0}, {"saturation", 1.0}});
}

// Refreshing the control also yields what the word in the bezel shows, so both are updated from
// the same state and connection flag.
void ColorPanel::showPresetRows(const CameraState* state, bool connected)
{
    PresetControl::show(dynamicRangeWord, dynamicRangeControl->refresh(state, connected), QString());
}

// Copies the wheel's fields into channel order so that each value meets the slider and JSON key
// with the same index.
void ColorPanel::showWheel(QSlider* const (&sliders)[4], const ColorWheel& wheel, const char* endpoint)
{
    const double values[] = {wheel.red, wheel.green, wheel.blue, wheel.luma};
    for (int i = 0; i < 4; ++i)
        follow(sliders[i], toSlider(values[i]), endpoint, Channels[i]);
}

// Covers the sliders only. Each endpoint and key pair repeats the one its handler sends, so
// renaming one means changing both places.
void ColorPanel::showState(const CameraState& state)
{
    showWheel(liftSliders, state.ccLift, "colorCorrection/lift");
    showWheel(gammaSliders, state.ccGamma, "colorCorrection/gamma");
    showWheel(gainSliders, state.ccGain, "colorCorrection/gain");
    showWheel(offsetSliders, state.ccOffset, "colorCorrection/offset");
    follow(pivotSlider, toSlider(state.ccContrastPivot), "colorCorrection/contrast", "pivot");
    follow(adjustSlider, toSlider(state.ccContrastAdjust), "colorCorrection/contrast", "adjust");
    follow(hueSlider, toSlider(state.ccHue), "colorCorrection/color", "hue");
    follow(saturationSlider, toSlider(state.ccSaturation), "colorCorrection/color", "saturation");
}
