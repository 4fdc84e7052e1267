/*
 * Builds the controls for a camera's picture settings and keeps them in step with the camera in
 * both directions. Operator input reaches an on...Changed slot, which packs the value into JSON
 * and either sends it at once or, for sliders, hands it to a debounced command. Camera state comes
 * back through showState, which moves the same widgets to the reported values. The three preset
 * rows go another way: PresetControl objects own their buttons, and hooks set here supply reasons,
 * locks and a confirmation. Widgets are built and given starting values before their signals are
 * connected, so construction itself triggers no command.
 */
#include "app/panels/videopanel.h"

#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "instrument/inst.h"
#include "instrument/instframes.h"
#include "instrument/instindicators.h"
#include "instrument/instinputs.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// These numbers become both the captions and the item data of the combo. showState looks the
// camera's ISO up by that data, so a value missing here leaves the previous selection standing.
const int IsoValues[] = {100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600};
// The f-numbers on offer, in rising order. setupUi selects the starting stop by position (index 10
// is 5.6), so inserting or removing an earlier entry means adjusting that index too.
const double IrisStops[] = {1.0, 1.2, 1.4, 1.7, 2.0,  2.4,  2.8,  3.3,  4.0, 4.8,
                            5.6, 6.7, 8.0, 9.5, 11.0, 13.0, 16.0, 19.0, 22.0};
// Denominators of the shutter time: 50 is shown as 1/50 and sent as the integer 50. The list must
// keep 50, which setupUi looks up as the starting choice.
const int ShutterSpeeds[] = {24, 25, 30, 48, 50, 60, 96, 100, 120, 125, 250, 500, 1000, 2000};
// Each preset has to lie within the white balance slider's range of 2500 to 10000, because a
// preset is applied by moving that slider, which clamps anything outside.
const int WbPresets[] = {3200, 4500, 5600, 6500};

// Makes the readout beside a slider. Callers pass as reserve one of the longest texts the range
// can give, such as "-12 dB" or "10000K", and as text the one matching the slider's starting
// value. The label is created without a parent; the layout it is added to supplies one.
InstValue* makeValue(const QString& reserve, const QString& text, const char* name)
{
    auto* value = new InstValue(22);
    value->setObjectName(QLatin1String(name));
    value->setReserve(reserve);
    value->setText(text);
    // Plain text format keeps the label from guessing whether its content is markup.
    value->wordsLabel()->setTextFormat(Qt::PlainText);
    return value;
}

QString thousandths(double value)
{
    return QString::number(value, 'f', 3);
}

} // namespace

// The widgets must exist before finishSetup runs, so setupUi comes first. The default prompt is
// set ahead of both, so the confirmation hook has something to call from the start.
VideoPanel::VideoPanel(CameraManager* cameraManager, QWidget* parent, const Timing& timing)
    : ValuePanel(cameraManager, timing, parent)
{
    // Capturing this gives the message box the panel as its parent. Whoever replaces the hook must
    // return the chosen standard button, since confirmSdiFormat compares the answer with Ok.
    prompt = [this](const Prompt& asked) { return Prompt::show(asked, this); };
    setupUi();
    // No camera yet: locked until one is chosen.
    finishSetup();
}

// Creates the widgets row by row, top to bottom, and connects the signals at the very end. New
// controls should keep that split: starting value up here, connection in the last block.
void VideoPanel::setupUi()
{
    QVBoxLayout* content = nullptr;
    makeScrollContent(this, content);

    // 1. Frame rate, SDI output, ISO and gain, ND filter.
    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(8);

    auto* frameBezel = new InstBezel(tr("Frame Rate"));
    // Starts with no items. The rates depend on the camera, so populateFrameRates fills the list
    // once the supported formats are known.
    frameRateCombo = new InstCombo(frameBezel);
    frameRateCombo->setObjectName(QStringLiteral("frameRate"));
    frameRateCombo->setMinimumWidth(150);
    frameBezel->body->addWidget(frameRateCombo);
    topRow->addWidget(frameBezel, 0);

    auto* sdiBezel = new InstBezel(tr("SDI Output"));
    sdiWord = PresetControl::makeWord();
    sdiWord->setObjectName(QStringLiteral("sdiWord"));
    sdiBezel->row->addStretch();
    sdiBezel->row->addWidget(sdiWord);
    auto* formatRow = new QHBoxLayout;
    formatRow->setSpacing(6);
    // The values are 0 for 2160p, 1 for 1080p and 2 for 1080i; sdiFormatReason, confirmSdiFormat
    // and levelStatus all test these numbers directly.
    sdiFormatControl = PresetControl::buttonRow(
        manager, PresetSettings::SdiFormat,
        PresetControl::choicesOf(PresetSettings::SdiFormat, {0, 1, 2}, tr("SDI output %1"),
                                 QStringLiteral("sdiFormat")),
        formatRow,
        tr("The SDI output's format, whatever the recording resolution: 2160p, 1080p, or 1080i when the project "
           "runs at 50, 59.94 or 60 fps. Changing it drops the SDI picture for a moment, and equipment that takes "
           "only HD loses it at 2160p."),
        this);
    sdiFormatControl->bezelWidget = sdiBezel;
    // Asked about one choice at a time: a returned text explains why that choice is not available,
    // and an empty string means there is no objection.
    sdiFormatControl->reasonHook = [this](const CameraState* state, int value) {
        return sdiFormatReason(state, value);
    };
    sdiFormatControl->confirmHook = [this](int value) { return confirmSdiFormat(value); };
    auto* levelRow = new QHBoxLayout;
    levelRow->setSpacing(6);
    // Unlike the format row, which objects to single choices, this row passes a status function
    // that can lock the row as a whole. Both rows point at the same bezel, so they also share the
    // one word label in it.
    sdiLevelControl = PresetControl::buttonRow(
        manager, PresetSettings::Sdi3gLevel,
        {{0, tr("Level A").toUpper(), tr("3G-SDI Level A"), QStringLiteral("sdiLevel0")},
         {1, tr("Level B").toUpper(), tr("3G-SDI Level B"), QStringLiteral("sdiLevel1")}},
        levelRow,
        tr("3G-SDI Level A or B, for equipment that takes only one of them. It applies when the SDI output is "
           "1080p at 50, 59.94 or 60 fps. Changing it drops the SDI picture for a moment."),
        this, [this](const CameraState* state) { return levelStatus(state); });
    sdiLevelControl->bezelWidget = sdiBezel;
    sdiBezel->body->addLayout(formatRow);
    sdiBezel->body->addLayout(levelRow);
    topRow->addWidget(sdiBezel, 0);

    auto* isoBezel = new InstBezel(tr("ISO / Gain"));
    auto* isoRow = new QHBoxLayout;
    isoRow->setSpacing(10);
    isoCombo = new InstCombo(isoBezel);
    isoCombo->setObjectName(QStringLiteral("iso"));
    for (int iso : IsoValues)
        isoCombo->addItem(QString::number(iso), iso);
    // findData compares the item data, not the caption. It returns -1 for a missing value, which
    // would leave the combo blank, so 800 has to stay in IsoValues.
    isoCombo->setCurrentIndex(isoCombo->findData(800));
    gainSlider = makeSlider(-12, 36, 0, QStringLiteral("gain"));
    gainValue = makeValue(QStringLiteral("-12 dB"), QStringLiteral("0 dB"), "gainValue");
    isoRow->addWidget(makeFieldLabel(tr("ISO"), isoCombo));
    isoRow->addWidget(isoCombo);
    isoRow->addSpacing(10);
    isoRow->addWidget(makeFieldLabel(tr("Gain"), gainSlider));
    isoRow->addWidget(gainSlider, 1);
    isoRow->addWidget(gainValue);
    isoBezel->body->addLayout(isoRow);
    topRow->addWidget(isoBezel, 1);

    auto* ndBezel = new InstBezel(tr("ND Filter"));
    ndCombo = new InstCombo(ndBezel);
    ndCombo->setObjectName(QStringLiteral("nd"));
    ndCombo->setMinimumWidth(150);
    // The item data is the stop count as a double, the form that onNdChanged sends and showState
    // compares with.
    ndCombo->addItem(tr("Clear"), 0.0);
    ndCombo->addItem(tr("2 stops"), 2.0);
    ndCombo->addItem(tr("4 stops"), 4.0);
    ndCombo->addItem(tr("6 stops"), 6.0);
    ndBezel->body->addWidget(ndCombo);
    topRow->addWidget(ndBezel, 0);
    content->addLayout(topRow);
    // The bezels share the row's height: captions stay at the top, controls sit on one line
    // at the bottom, level with the SDI bezel's second row.
    for (InstBezel* bezel : {frameBezel, isoBezel, ndBezel})
        bezel->body->insertStretch(0, 1);

    // 2. White balance and tint.
    auto* wbSection = new InstSection(tr("White Balance"));
    for (int kelvin : WbPresets) {
        auto* button = new QPushButton(QStringLiteral("%1K").arg(kelvin), wbSection);
        Inst::style(button, Inst::Seg);
        button->setObjectName(QStringLiteral("wbPreset%1").arg(kelvin));
        wbSection->addHeaderWidget(button);
        // The temperature is stored next to its button so that updateWbPresets can decide which
        // one is checked without reading captions.
        wbPresetButtons.append({kelvin, button});
        connect(button, &QPushButton::clicked, this, [this, kelvin] { onWbPreset(kelvin); });
    }
    auto* wbGrid = new QGridLayout;
    wbGrid->setHorizontalSpacing(10);
    wbGrid->setVerticalSpacing(10);
    wbGrid->setColumnStretch(1, 1);
    wbSlider = makeSlider(2500, 10000, 5600, QStringLiteral("whiteBalance"));
    // This sets the arrow key step alone; dragging can still land on values between the 50 K
    // marks.
    wbSlider->setSingleStep(50);
    wbSlider->setPageStep(500); // ten arrow steps, as Qt's own sliders do, and still on the 50 K grid
    wbSlider->setAccessibleName(tr("White Balance")); // its section's title: the scale labels beside it are no caption
    wbValue = makeValue(QStringLiteral("10000K"), QStringLiteral("5600K"), "whiteBalanceValue");
    tintSlider = makeSlider(-50, 50, 0, QStringLiteral("tint"));
    tintValue = makeValue(QStringLiteral("-50"), QStringLiteral("0"), "tintValue");
    wbGrid->addWidget(makeScaleLabel(QStringLiteral("2500K")), 0, 0);
    wbGrid->addWidget(wbSlider, 0, 1);
    wbGrid->addWidget(makeScaleLabel(QStringLiteral("10000K")), 0, 2);
    wbGrid->addWidget(wbValue, 0, 3, Qt::AlignRight | Qt::AlignVCenter);
    wbGrid->addWidget(makeFieldLabel(tr("Tint"), tintSlider), 1, 0);
    wbGrid->addWidget(tintSlider, 1, 1);
    wbGrid->addWidget(tintValue, 1, 3, Qt::AlignRight | Qt::AlignVCenter);
    wbSection->body->addLayout(wbGrid);
    // Checks the 5600K button to match the slider's starting value, since valueChanged is not
    // connected yet.
    updateWbPresets(wbSlider->value());
    content->addWidget(wbSection);

    // 3. Exposure and flicker-free frequency.
    auto* exposureSection = new InstSection(tr("Exposure"));
    auto* exposureRow = new QHBoxLayout;
    exposureRow->setSpacing(12);
    exposureCombo = new InstCombo(exposureSection);
    exposureCombo->setObjectName(QStringLiteral("exposureMode"));
    // The order matters: the item index is the mode number used by updateExposureVisibility,
    // showState and onExposureModeChanged, so the four places have to change together.
    exposureCombo->addItems({tr("Manual"), tr("Shutter"), tr("Shutter + Iris"), tr("Iris + Shutter")});
    exposureCombo->setMinimumWidth(180);
    exposureCombo->view()->setMinimumWidth(180);
    auto* irisGroup = new QWidget(exposureSection);
    auto* irisRow = new QHBoxLayout(irisGroup);
    irisRow->setContentsMargins(0, 0, 0, 0);
    irisRow->setSpacing(12);
    irisCombo = new InstCombo(irisGroup);
    irisCombo->setObjectName(QStringLiteral("iris"));
    irisCombo->setMinimumWidth(120);
    for (double stop : IrisStops)
        irisCombo->addItem(QStringLiteral("f/%1").arg(QString::number(stop, 'f', 1)), stop);
    irisCombo->setCurrentIndex(10); // f/5.6
    irisRow->addWidget(makeFieldLabel(tr("Iris"), irisCombo));
    irisRow->addWidget(irisCombo);
    auto* shutterGroup = new QWidget(exposureSection);
    auto* shutterRow = new QHBoxLayout(shutterGroup);
    shutterRow->setContentsMargins(0, 0, 0, 0);
    shutterRow->setSpacing(12);
    shutterCombo = new InstCombo(shutterGroup);
    shutterCombo->setObjectName(QStringLiteral("shutter"));
    shutterCombo->setMinimumWidth(120);
    for (int speed : ShutterSpeeds)
        shutterCombo->addItem(QStringLiteral("1/%1").arg(speed), speed);
    shutterCombo->setCurrentIndex(shutterCombo->findData(50));
    shutterRow->addWidget(makeFieldLabel(tr("Shutter"), shutterCombo));
    shutterRow->addWidget(shutterCombo);
    exposureRow->addWidget(makeFieldLabel(tr("Mode"), exposureCombo));
    exposureRow->addWidget(exposureCombo);
    exposureRow->addSpacing(14);
    exposureRow->addWidget(irisGroup);
    exposureRow->addSpacing(14);
    exposureRow->addWidget(shutterGroup);
    exposureRow->addSpacing(14);
    exposureRow->addWidget(makeFieldLabel(tr("Flicker free")));
    flickerControl = PresetControl::buttonRow(
        manager, PresetSettings::FlickerFree,
        {{0, tr("50 Hz").toUpper(), tr("Flicker free, 50 Hz"), QStringLiteral("flicker0")},
         {1, tr("60 Hz").toUpper(), tr("Flicker free, 60 Hz"), QStringLiteral("flicker1")}},
        exposureRow,
        tr("The mains frequency the camera works out its flicker-free shutter speeds for: 50 Hz in most PAL "
           "countries, 60 Hz in NTSC ones."),
        this);
    flickerWord = PresetControl::makeWord();
    flickerWord->setObjectName(QStringLiteral("flickerWord"));
    exposureRow->addWidget(flickerWord);
    exposureRow->addStretch();
    exposureSection->body->addLayout(exposureRow);
    // Reads the mode combo and touches the iris and shutter combos, so it can run only after those
    // three exist. At index 0 both stay enabled.
    updateExposureVisibility();
    content->addWidget(exposureSection);

    // 4. Focus and zoom.
    auto* lensRow = new QHBoxLayout;
    lensRow->setSpacing(8);
    auto* focusSection = new InstSection(tr("Focus"));
    autoFocusButton = new QPushButton(tr("Auto Focus").toUpper(), focusSection);
    autoFocusButton->setObjectName(QStringLiteral("autoFocus"));
    autoFocusButton->setAccessibleName(tr("Auto Focus"));
    Inst::style(autoFocusButton, Inst::Primary);
    Inst::setSmall(autoFocusButton);
    focusSection->addHeaderWidget(autoFocusButton);
    auto* focusRow = new QHBoxLayout;
    focusRow->setSpacing(10);
    // The slider is an integer widget, so the 0 to 1 focus range is held in thousandths: the
    // starting 500 stands for 0.500, the text given to the readout below.
    focusSlider = makeSlider(0, 1000, 500, QStringLiteral("focus"));
    focusSlider->setAccessibleName(tr("Focus"));
    focusValue = makeValue(QStringLiteral("0.000"), QStringLiteral("0.500"), "focusValue");
    focusRow->addWidget(makeScaleLabel(tr("Near")));
    focusRow->addWidget(focusSlider, 1);
    focusRow->addWidget(makeScaleLabel(tr("Far")));
    focusRow->addWidget(focusValue);
    focusSection->body->addLayout(focusRow);
    lensRow->addWidget(focusSection, 1);

    auto* zoomSection = new InstSection(tr("Zoom"));
    auto* zoomRow = new QHBoxLayout;
    zoomRow->setSpacing(10);
    zoomSlider = makeSlider(0, 1000, 0, QStringLiteral("zoom"));
    zoomSlider->setAccessibleName(tr("Zoom"));
    zoomValue = makeValue(QStringLiteral("0.000"), QStringLiteral("0.000"), "zoomValue");
    zoomRow->addWidget(makeScaleLabel(tr("Wide")));
    zoomRow->addWidget(zoomSlider, 1);
    zoomRow->addWidget(makeScaleLabel(tr("Tele")));
    zoomRow->addWidget(zoomValue);
    zoomSection->body->addLayout(zoomRow);
    lensRow->addWidget(zoomSection, 1);
    // The auto-focus button makes the focus header taller; the zoom header matches it.
    zoomSection->headerWidget()->setMinimumHeight(focusSection->headerWidget()->sizeHint().height());
    content->addLayout(lensRow);
    content->addStretch(1);

    // Connected last because filling a combo moves its index from -1 to 0 and emits
    // currentIndexChanged. Connected earlier, the addItem calls above would run the sending slots
    // while the panel is still being built.
    connect(frameRateCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &VideoPanel::onFrameRateChanged);
    connect(isoCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &VideoPanel::onIsoChanged);
    connect(ndCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &VideoPanel::onNdChanged);
    connect(exposureCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &VideoPanel::onExposureModeChanged);
    connect(irisCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &VideoPanel::onExposureIrisChanged);
    connect(shutterCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &VideoPanel::onShutterChanged);
    connect(gainSlider, &QSlider::valueChanged, this, &VideoPanel::onGainChanged);
    connect(wbSlider, &QSlider::valueChanged, this, &VideoPanel::onWbChanged);
    connect(tintSlider, &QSlider::valueChanged, this, &VideoPanel::onTintChanged);
    connect(focusSlider, &QSlider::valueChanged, this, &VideoPanel::onFocusChanged);
    connect(zoomSlider, &QSlider::valueChanged, this, &VideoPanel::onZoomChanged);
    connect(autoFocusButton, &QPushButton::clicked, this, &VideoPanel::onAutoFocus);
}

// Judges 1080i alone; the other two formats get no objection at any rate. At 24 fps value 2 gets
// the text, at 50 it gets an empty string, and a rate not yet known raises no objection either.
QString VideoPanel::sdiFormatReason(const CameraState* state, int value) const
{
    if (value == 2 && !interlaceRate(state))
        return tr("1080i is there only when the project runs at 50, 59.94 or 60 fps.");
    return QString();
}

// Called through the format row's confirmHook. The warning about HD equipment is added just for
// value 0, the 2160p choice.
bool VideoPanel::confirmSdiFormat(int value)
{
    const QString name = PresetSettings::choiceName(PresetSettings::SdiFormat, value);
    Prompt asked;
    asked.icon = QMessageBox::Question;
    asked.title = tr("SDI Output");
    asked.text = tr("Switch the SDI output to %1?").arg(name);
    asked.detail = value == 0 ? tr("The SDI picture drops for a moment while the camera changes over, and "
                                   "equipment that takes only HD loses it at 2160p.")
                              : tr("The SDI picture drops for a moment while the camera changes over.");
    // The agreeing button says what it does; Ok carries the accept role.
    asked.buttons = {{QMessageBox::Ok, tr("Switch to %1").arg(name)}, {QMessageBox::Cancel, QString()}};
    // Enter therefore agrees to the switch, unlike the boxes built by Prompt::question, where the
    // default is No.
    asked.defaultButton = QMessageBox::Ok;
    // An empty hook counts as a refusal, and so does any answer other than Ok, including NoButton
    // from a box closed without a click.
    return prompt && prompt(asked) == QMessageBox::Ok;
}

// Tests the frame rate first, then the output format, and the first obstacle found decides the
// status. At 24 fps the row locks with the warning word "24 fps"; at 59.94 fps with format 0 it
// locks with an explanation but no word. With neither obstacle the default status is returned.
PresetControl::Status VideoPanel::levelStatus(const CameraState* state) const
{
    PresetControl::Status status;
    const QString rate = frameRate(state);
    if (!rate.isEmpty() && !interlaceRate(state)) {
        status.word = QStringLiteral("%1 fps").arg(rate);
        status.tone = "warn";
        status.detail = tr("The project is at %1 fps. The 3G-SDI level applies only at 50, 59.94 or 60 fps, so the "
                           "camera offers it at no other rate.")
                            .arg(rate);
        status.priority = 2;
        status.locked = true;
        return status;
    }
    // The null test can wait until here because frameRate accepts null and returns an empty
    // string, which skips the block above.
    if (!state)
        return status;
    const auto format = state->presetValues.values.constFind(PresetSettings::SdiFormat);
    // Locks only on a known format other than 1080p. An absent or negative value says nothing
    // about the output, so it leaves the row unlocked.
    if (format != state->presetValues.values.constEnd() && *format >= 0 && *format != 1) {
        status.detail = tr("The 3G-SDI level applies only to a 1080p SDI output; it is %1 now.")
                            .arg(PresetSettings::choiceName(PresetSettings::SdiFormat, *format));
        status.locked = true;
    }
    return status;
}

// Null is allowed and gives an empty string, which callers treat as "rate unknown".
QString VideoPanel::frameRate(const CameraState* state)
{
    if (!state)
        return QString();
    return state->frameRate.isEmpty() ? state->formatFrameRate : state->frameRate;
}

// Rates are compared as text, so only these exact spellings match. An unknown rate counts as
// suitable, which keeps 1080i and the level row from being ruled out before the camera has
// reported its rate.
bool VideoPanel::interlaceRate(const CameraState* state)
{
    static const QSet<QString> rates{QStringLiteral("50"), QStringLiteral("59.94"), QStringLiteral("60")};
    const QString rate = frameRate(state);
    return rate.isEmpty() || rates.contains(rate);
}

// Without a selected camera there are no capabilities to ask for, so the ND combo keeps the state
// it had.
void VideoPanel::applyCapabilities()
{
    if (currentCamera().isEmpty())
        return;
    ndCombo->setEnabled(manager->capabilities(currentCamera()).hasNdFilter);
}

void VideoPanel::showPresetRows(const CameraState* state, bool connected)
{
    // updatePresetControls asks currentIsConnected itself, which lets it be called with a state
    // alone.
    Q_UNUSED(connected)
    updatePresetControls(state);
}

// Refreshes the three rows and shows their status words. The format and level rows are refreshed
// first and their two results are merged by top, because one label serves both; the flicker row
// has a word of its own.
void VideoPanel::updatePresetControls(const CameraState* state)
{
    const bool connected = currentIsConnected();
    const PresetControl::Status format = sdiFormatControl->refresh(state, connected);
    const PresetControl::Status level = sdiLevelControl->refresh(state, connected);
    PresetControl::show(sdiWord, PresetControl::top({format, level}), QString());
    PresetControl::show(flickerWord, flickerControl->refresh(state, connected), QString());
}

// Needs an exact match: 5600 checks the 5600K button and unchecks the rest, while 5650 leaves none
// checked.
void VideoPanel::updateWbPresets(int kelvin)
{
    for (const auto& entry : std::as_const(wbPresetButtons))
        entry.second->setChecked(entry.first == kelvin);
}

// Enables or disables rather than hides. Mode 0 leaves iris and shutter to the operator, mode 1
// leaves the iris, and any other index leaves neither.
void VideoPanel::updateExposureVisibility()
{
    const int mode = exposureCombo->currentIndex();
    irisCombo->setEnabled(mode == 0 || mode == 1);
    shutterCombo->setEnabled(mode == 0);
}

// Moves the widgets to the camera's values. Values with no matching entry in the frame rate, ISO,
// shutter or ND list leave that combo as it was, while iris falls back to the nearest stop and
// exposure mode to Manual.
void VideoPanel::showState(const CameraState& state)
{
    // The list has to be filled before the lookup below, or the first reported rate would find no
    // item to select.
    if (!state.supportedFormats.isEmpty())
        populateFrameRates();
    if (!state.frameRate.isEmpty()) {
        const int index = frameRateCombo->findData(state.frameRate);
        if (index >= 0)
            frameRateCombo->setCurrentIndex(index);
    }
    if (const int index = isoCombo->findData(state.iso); index >= 0)
        isoCombo->setCurrentIndex(index);

    // The text changes only when follow returns true, so slider and readout stay a pair. The path
    // and key given here are the same ones onGainChanged uses for its command; the other sliders
    // follow this pattern.
    if (follow(gainSlider, state.gain, "video/gain", "gain"))
        gainValue->setText(QStringLiteral("%1 dB").arg(state.gain));
    if (follow(wbSlider, state.whiteBalance, "video/whiteBalance", "whiteBalance")) {
        wbValue->setText(QStringLiteral("%1K").arg(state.whiteBalance));
        updateWbPresets(state.whiteBalance);
    }
    if (follow(tintSlider, state.whiteBalanceTint, "video/whiteBalanceTint", "whiteBalanceTint"))
        tintValue->setText(QString::number(state.whiteBalanceTint));

    if (const int index = shutterCombo->findData(state.shutterSpeed); index >= 0)
        shutterCombo->setCurrentIndex(index);
    for (int i = 0; i < ndCombo->count(); ++i) {
        // The comparison is relative, not absolute, so the Clear entry at 0.0 matches a reported
        // stop of exactly 0.
        if (qFuzzyCompare(ndCombo->itemData(i).toDouble(), state.ndFilterStop)) {
            ndCombo->setCurrentIndex(i);
            break;
        }
    }

    // The reverse of the table in onExposureModeChanged. A mode of "Off" or a type not listed here
    // ends up as 0, Manual.
    int mode = 0;
    if (state.autoExposureMode != QLatin1String("Off")) {
        if (state.autoExposureType == QLatin1String("Shutter"))
            mode = 1;
        else if (state.autoExposureType == QLatin1String("Iris"))
            mode = 2;
        else if (state.autoExposureType == QLatin1String("Iris,Shutter"))
            mode = 3;
    }
    exposureCombo->setCurrentIndex(mode);
    // Called explicitly because setCurrentIndex emits nothing when the index is unchanged, and the
    // slot refreshes the two combos only after a successful send. It reads the combo, so it must
    // follow the line above.
    updateExposureVisibility();

    // A camera may report a stop between two entries. For 5.0 the distances are 0.2 to 4.8 and 0.6
    // to 5.6, so f/4.8 is selected. The starting distance of -1 makes the first entry win
    // unconditionally, and on a tie the earlier entry stays.
    int nearest = 0;
    double distance = -1;
    for (int i = 0; i < irisCombo->count(); ++i) {
        const double d = std::fabs(irisCombo->itemData(i).toDouble() - state.apertureStop);
        if (distance < 0 || d < distance) {
            nearest = i;
            distance = d;
        }
    }
    irisCombo->setCurrentIndex(nearest);

    // The readout is made from the reported value itself, not from the slider's rounded position.
    if (follow(focusSlider, toSlider(state.focus), "lens/focus", "focus"))
        focusValue->setText(thousandths(state.focus));
    if (follow(zoomSlider, toSlider(state.zoomNormalised), "lens/zoom", "normalised"))
        zoomValue->setText(thousandths(state.zoomNormalised));
}

// Collects the rates of all supported formats, without duplicates, in numeric order. It reads the
// current state itself, and without a state or formats it returns early, leaving the existing list
// alone.
void VideoPanel::populateFrameRates()
{
    const CameraState* state = currentState();
    if (!state || state->supportedFormats.isEmpty())
        return;
    QStringList rates;
    QSet<QString> seen;
    for (const SupportedFormat& format : state->supportedFormats) {
        for (const QString& rate : format.frameRates) {
            if (!seen.contains(rate)) {
                seen.insert(rate);
                rates << rate;
            }
        }
    }
    // Sorting by number puts 24 before 100, which a text sort would reverse. Rates that are
    // numerically equal but spelled differently keep the order in which they were found.
    std::stable_sort(rates.begin(), rates.end(),
                     [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
    QList<QPair<QString, QString>> items;
    // The caption carries the unit but the data is the bare rate, since showState searches for it
    // and sendFrameRateChange sends it.
    for (const QString& rate : std::as_const(rates))
        items.append({QStringLiteral("%1 fps").arg(rate), rate});
    refill(frameRateCombo, items);
}

// The command describes a whole format, so everything except the rate is filled in from the
// current state. Without a state there is nothing to fill it with, and no command is sent.
void VideoPanel::sendFrameRateChange()
{
    const CameraState* state = currentState();
    if (!state)
        return;
    const QString rate = frameRateCombo->currentData().toString();
    // Sizes fall back step by step when a field is not positive. With recordWidth 0, videoWidth
    // 3840 and sensorWidth 0, both the recording and sensor widths go out as 3840.
    const int width = state->recordWidth > 0 ? state->recordWidth : state->videoWidth;
    const int height = state->recordHeight > 0 ? state->recordHeight : state->videoHeight;
    const QJsonObject body{
        {"recordResolution", QJsonObject{{"width", width}, {"height", height}}},
        {"sensorResolution", QJsonObject{{"width", state->sensorWidth > 0 ? state->sensorWidth : width},
                                         {"height", state->sensorHeight > 0 ? state->sensorHeight : height}}},
        {"codec", state->formatCodec.isEmpty() ? state->codec : state->formatCodec},
        {"frameRate", rate},
        {"offSpeedEnabled", state->offSpeedEnabled},
        {"offSpeedFrameRate", state->offSpeedFrameRate > 0 ? static_cast<int>(state->offSpeedFrameRate) : 60},
    };
    send(QStringLiteral("system/format"), body, QStringLiteral("Video PUT system/format (frame rate):"));
}

void VideoPanel::onFrameRateChanged(int index)
{
    // The index is not needed because sendFrameRateChange reads the combo's current data.
    Q_UNUSED(index)
    sendFrameRateChange();
}

void VideoPanel::onIsoChanged(int index)
{
    send(QStringLiteral("video/iso"), QJsonObject{{"iso", isoCombo->itemData(index).toInt()}});
}

// A slider's value text follows the operator's move only when the move becomes a command.
void VideoPanel::onGainChanged(int value)
{
    if (debounceSliderCommand(QStringLiteral("video/gain"), QJsonObject{{"gain", value}}))
        gainValue->setText(QStringLiteral("%1 dB").arg(value));
}

void VideoPanel::onWbChanged(int value)
{
    // Preset buttons and readout move together, and only if the command was accepted.
    if (debounceSliderCommand(QStringLiteral("video/whiteBalance"), QJsonObject{{"whiteBalance", value}})) {
        updateWbPresets(value);
        wbValue->setText(QStringLiteral("%1K").arg(value));
    }
}

// Moving the slider is what issues the command, by way of onWbChanged; this slot sends nothing
// itself.
void VideoPanel::onWbPreset(int kelvin)
{
    wbSlider->setValue(kelvin);
    // Needed when the slider already stands at the preset: setValue then emits no signal, while
    // the click has toggled the button. With the slider at 5600, clicking 5600K would otherwise
    // leave that button unchecked.
    updateWbPresets(wbSlider->value());
}

void VideoPanel::onTintChanged(int value)
{
    if (debounceSliderCommand(QStringLiteral("video/whiteBalanceTint"), QJsonObject{{"whiteBalanceTint", value}}))
        tintValue->setText(QString::number(value));
}

void VideoPanel::onShutterChanged(int index)
{
    send(QStringLiteral("video/shutter"), QJsonObject{{"shutterSpeed", shutterCombo->itemData(index).toInt()}});
}

void VideoPanel::onNdChanged(int index)
{
    send(QStringLiteral("video/ndFilter"), QJsonObject{{"stop", ndCombo->itemData(index).toDouble()}});
}

// Turns the combo index into mode and type. Manual sends "Off" with no type, and the automatic
// modes send "Continuous" plus the type strings that showState recognises.
void VideoPanel::onExposureModeChanged(int index)
{
    QJsonObject body{{"mode", "Off"}};
    switch (index) {
    case 1: body = QJsonObject{{"mode", "Continuous"}, {"type", "Shutter"}}; break;
    case 2: body = QJsonObject{{"mode", "Continuous"}, {"type", "Iris"}}; break;
    case 3: body = QJsonObject{{"mode", "Continuous"}, {"type", "Iris,Shutter"}}; break;
    default: break;
    }
    // Iris and shutter are switched over only if the command went out; otherwise they keep
    // matching the earlier mode.
    if (send(QStringLiteral("video/autoExposure"), body))
        updateExposureVisibility();
}

void VideoPanel::onExposureIrisChanged(int index)
{
    send(QStringLiteral("lens/iris"), QJsonObject{{"apertureStop", irisCombo->itemData(index).toDouble()}});
}

void VideoPanel::onFocusChanged(int value)
{
    // Dividing by 1000.0 rather than 1000 keeps the fraction: position 250 becomes 0.25 and is
    // shown as "0.250", where integer division would give 0.
    if (debounceSliderCommand(QStringLiteral("lens/focus"), QJsonObject{{"focus", value / 1000.0}}))
        focusValue->setText(thousandths(value / 1000.0));
}

void VideoPanel::onZoomChanged(int value)
{
    if (debounceSliderCommand(QStringLiteral("lens/zoom"), QJsonObject{{"normalised", value / 1000.0}}))
        zoomValue->setText(thousandths(value / 1000.0));
}

void VideoPanel::onAutoFocus()
{
    // A one-shot trigger with an empty body. The slider is not touched here; the resulting focus
    // position arrives through showState.
    send(QStringLiteral("lens/focus/doAutoFocus"), QJsonObject());
}
