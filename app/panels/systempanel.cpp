/*
 * Builds the controls for a camera's feed, tally, reference, overlays, transport and recording
 * format, and carries values both ways between them and that camera. An operator's change runs
 * from a widget signal to a slot and out through send(), while the tally, reference and status
 * text rows are driven by PresetControl objects instead. In the other direction showState writes
 * the camera's state into the widgets and updatePresetControls refreshes the preset rows. The
 * status line is shared by all these paths, and m_showsError decides whether the next state may
 * wipe it. The static tables below tie each overlay widget to its endpoint and its state member,
 * so building, sending and showing use the same indexes.
 */
#include "app/panels/systempanel.h"

#include "app/panels/presetcontrol.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "instrument/inst.h"
#include "instrument/instaccessible.h"
#include "instrument/instblink.h"
#include "instrument/instframes.h"
#include "instrument/instindicators.h"
#include "instrument/instinputs.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One overlay row: its caption, the last part of its endpoint, and a pointer to the bool in
// MonitorOverlays that holds its state. With the member pointer, showState can fill the whole grid
// in a loop instead of naming each flag.
struct Feature {
    const char* caption;
    const char* path;
    bool MonitorOverlays::*flag;
};

// A row's position here is the second index of overlayChecks and sets its grid row.
// QT_TRANSLATE_NOOP only marks the captions for translation, so code that shows one must still
// pass it through tr(). With fewer entries than SystemPanel::Features the rest would hold null
// pointers, and with more it would not compile.
const Feature FeatureRows[SystemPanel::Features] = {
    {QT_TRANSLATE_NOOP("SystemPanel", "Clean Feed"), "cleanFeed", &MonitorOverlays::cleanFeed},
    {QT_TRANSLATE_NOOP("SystemPanel", "Display LUT"), "displayLUT", &MonitorOverlays::displayLUT},
    {QT_TRANSLATE_NOOP("SystemPanel", "False Color"), "falseColor", &MonitorOverlays::falseColor},
    {QT_TRANSLATE_NOOP("SystemPanel", "Focus Assist"), "focusAssist", &MonitorOverlays::focusAssist},
    {QT_TRANSLATE_NOOP("SystemPanel", "Frame Guide"), "frameGuide", &MonitorOverlays::frameGuide},
    {QT_TRANSLATE_NOOP("SystemPanel", "Safe Area"), "safeArea", &MonitorOverlays::safeArea},
    {QT_TRANSLATE_NOOP("SystemPanel", "Zebra"), "zebra", &MonitorOverlays::zebra},
    {QT_TRANSLATE_NOOP("SystemPanel", "Frame Grids"), "frameGrids", &MonitorOverlays::frameGrids},
};

// One monitor output, a column of the overlay grid. The overlays member pointer picks that
// output's flags out of CameraState, and the two ids name the preset settings behind its Status
// Text and Display rows.
struct Output {
    const char* caption;
    const char* path;
    MonitorOverlays CameraState::*overlays;
    PresetSettings::Id statusText;
    PresetSettings::Id statusDisplay;
};

// The position is the first index of overlayChecks and the index of the status text and display
// arrays: 0 is HDMI, 1 is Main SDI. updatePresetControls writes these two indexes out by hand, so
// a further output has to be added there as well.
const Output OutputColumns[SystemPanel::Outputs] = {
    {QT_TRANSLATE_NOOP("SystemPanel", "HDMI"), "HDMI", &CameraState::monitorHdmi, PresetSettings::HdmiStatusText,
     PresetSettings::HdmiStatusDisplay},
    {QT_TRANSLATE_NOOP("SystemPanel", "Main SDI"), "MainSDI", &CameraState::monitorMainSdi,
     PresetSettings::SdiStatusText, PresetSettings::SdiStatusDisplay},
};

// A record size offered beside those the camera lists; name is marked for translation and goes
// through tr() when the list is built.
struct ExtraResolution {
    int width;
    int height;
    const char* name;
};

// populateCombosFromSupported appends these after the camera's own sizes and skips one whose width
// and height are already listed.
const ExtraResolution ExtraResolutions[] = {
    {3840, 2160, QT_TRANSLATE_NOOP("SystemPanel", "Ultra HD")},
    {1920, 1080, QT_TRANSLATE_NOOP("SystemPanel", "Full HD")},
};

// These are raw codec names as they go out in the format body. The list shows them through
// codecDisplayName, so "ProRes:HQ" is read as "ProRes HQ".
const char* const ExtraCodecs[] = {"ProRes:HQ", "ProRes:422", "ProRes:LT", "ProRes:Proxy"};

// The label is made without a parent and gets one when its layout is installed, so the caller must
// add it to a layout. Plain text format keeps a value that comes from the camera, such as a media
// name, from being drawn as markup.
QLabel* monoValue(const QString& text, const char* name)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    label->setFont(Inst::mono(12.5, 500));
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

SystemPanel::SystemPanel(CameraManager* cameraManager, QWidget* parent, const Timing& timing)
    : ValuePanel(cameraManager, timing, parent)
{
    // The widgets must exist before anything updates the panel: showNoCamera, forgetCamera and
    // showState use the pointers without a null check.
    setupUi();
    // No camera yet: locked until one is chosen.
    finishSetup();
    // The signal carries a camera id, and onWriteFailed drops those that are not the current
    // camera.
    connect(manager, &CameraManager::connectionError, this, &SystemPanel::onWriteFailed);
}

// Works in three steps whose order matters: build the widgets, set the stopped look, then connect
// the signals. Filling a combo while building moves its index from -1 to 0 and emits
// currentIndexChanged, so with the connections made earlier the first "MOV" item would already run
// onContainerChanged.
void SystemPanel::setupUi()
{
    QVBoxLayout* content = nullptr;
    // Sets content to the layout that the rows below are added to.
    makeScrollContent(this, content);

    auto* mainRow = new QHBoxLayout;
    mainRow->setSpacing(8);
    auto* left = new QWidget;
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(10);
    leftColumn->addWidget(makeCameraSection());
    // Filled in by makeOverlaySection and needed here only to measure how wide the left column
    // must be.
    QGridLayout* overlayGrid = nullptr;
    leftColumn->addWidget(makeOverlaySection(overlayGrid));
    leftColumn->addStretch();
    // 470 wide, or as wide as the overlay grid needs to show "Cinematographer" uncut where the
    // platform draws its fonts larger.
    left->setFixedWidth(std::max(470, overlayGrid->sizeHint().width() + 24));
    mainRow->addWidget(left);
    mainRow->addWidget(makeRecordingSection(), 1);
    content->addLayout(mainRow);

    auto* bottomRow = new QHBoxLayout;
    bottomRow->setSpacing(10);
    refreshButton = new QPushButton(tr("Refresh System Settings"));
    refreshButton->setObjectName(QStringLiteral("refresh"));
    Inst::style(refreshButton, Inst::Plain);
    statusLabel = new QLabel;
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setFont(Inst::sans(11.5, 400));
    statusLabel->setTextFormat(Qt::PlainText);
    Inst::setTone(statusLabel, "muted");
    bottomRow->addWidget(refreshButton);
    bottomRow->addWidget(statusLabel, 1);
    content->addLayout(bottomRow);
    content->addStretch(1);

    // Made before the setRecording call below, which stops this timer when not recording and would
    // otherwise use a null pointer.
    blinkTimer = new InstBlink([this](bool on) { blinkStep(on); }, true, this);
    setRecording(false);

    connect(programFeedToggle, &QAbstractButton::toggled, this, &SystemPanel::onProgramFeedToggled);
    connect(colorBarsToggle, &QAbstractButton::toggled, this, &SystemPanel::onColorBarsToggled);
    // All overlay checks share one slot, which finds the output and feature by looking up the
    // sender in this same array.
    for (auto& column : overlayChecks) {
        for (InstCheck* check : column)
            connect(check, &QAbstractButton::toggled, this, &SystemPanel::onMonitorFeatureToggled);
    }
    connect(recordButton, &QPushButton::clicked, this, &SystemPanel::onRecord);
    connect(stopButton, &QPushButton::clicked, this, &SystemPanel::onStop);
    connect(resolutionCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &SystemPanel::onResolutionChanged);
    connect(codecCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &SystemPanel::onCodecChanged);
    connect(containerCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &SystemPanel::onContainerChanged);
    connect(offSpeedCheck, &QAbstractButton::toggled, this, &SystemPanel::onOffSpeedToggled);
    connect(offSpeedSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &SystemPanel::onOffSpeedRateChanged);
    connect(refreshButton, &QPushButton::clicked, this, &SystemPanel::onRefresh);
}

// The Program Feed and Color Bars toggles get their slots in setupUi. The tally and reference
// widgets are not connected there, because a PresetControl is put in charge of each setting.
QWidget* SystemPanel::makeCameraSection()
{
    auto* section = new InstSection(tr("Camera"));
    programFeedToggle = new InstToggle(tr("Program Feed Display"), section);
    programFeedToggle->setObjectName(QStringLiteral("programFeed"));
    colorBarsToggle = new InstToggle(tr("Color Bars"), section);
    colorBarsToggle->setObjectName(QStringLiteral("colorBars"));
    section->body->addWidget(programFeedToggle);
    section->body->addWidget(colorBarsToggle);
    section->body->addWidget(makeNote(
        tr("⚠ Enabling Program Feed Display or Color Bars will replace the live camera image on all video outputs."),
        "warn"));

    auto* tallyRow = new QHBoxLayout;
    tallyRow->setSpacing(6);
    tallyToggle = new InstToggle(tr("Tally Light"), section);
    tallyToggle->setObjectName(QStringLiteral("tally"));
    tallyRow->addWidget(tallyToggle);
    tallyRow->addSpacing(10);
    const QString tallyHelp = tr("The camera's tally light, and how bright it is: off for a dark theatre.");
    tallyControl = new PresetControl(manager, PresetSettings::TallyLight, tallyToggle, 0, 1, this);
    tallyControl->setHelp(tallyHelp);
    // The row is handed over to receive the buttons, so the place of this call, after the spacing
    // and before the stretch, puts them next to the tally toggle.
    tallyBrightnessControl = PresetControl::buttonRow(manager, PresetSettings::TallyBrightness,
                                                      PresetControl::choicesOf(PresetSettings::TallyBrightness,
                                                                               {0, 1, 2}, tr("Tally brightness %1"),
                                                                               QStringLiteral("tallyBrightness")),
                                                      tallyRow, tallyHelp, this);
    tallyRow->addStretch();
    // One word serves both the tally light and its brightness; updatePresetControls picks which of
    // the two statuses it shows.
    tallyWord = PresetControl::makeWord();
    tallyWord->setObjectName(QStringLiteral("tallyWord"));
    tallyRow->addWidget(tallyWord);
    section->body->addLayout(tallyRow);

    auto* referenceRow = new QHBoxLayout;
    referenceRow->setSpacing(6);
    referenceRow->addWidget(makeFieldLabel(tr("Reference")));
    referenceRow->addSpacing(4);
    referenceControl = PresetControl::buttonRow(
        manager, PresetSettings::ReferenceSource,
        PresetControl::choicesOf(PresetSettings::ReferenceSource, {0, 1}, tr("Reference %1"),
                                 QStringLiteral("reference")),
        referenceRow,
        tr("Genlock: Internal runs the camera on its own clock; Program locks it to the program return on its SDI "
           "input, such as an ATEM switcher's output."),
        this);
    referenceRow->addStretch();
    // Shows the reference control's own status or, when that has none and the source is Program,
    // whether the camera is locked.
    referenceWord = PresetControl::makeWord();
    referenceWord->setObjectName(QStringLiteral("referenceWord"));
    referenceRow->addWidget(referenceWord);
    section->body->addLayout(referenceRow);

    auto* powerRow = new QHBoxLayout;
    powerRow->setSpacing(10);
    powerRow->addWidget(Inst::caption(tr("Power").toUpper()));
    // The dash stands until a state names a power source, and showNoCamera puts it back.
    powerValue = monoValue(QStringLiteral("—"), "power");
    powerRow->addWidget(powerValue);
    powerRow->addStretch();
    section->body->addLayout(powerRow);
    return section;
}

// Hands the grid back through the reference so that setupUi can measure it. Row 0 holds the status
// word and the output captions, the features start at row 1, and the two status text rows follow
// them; column 0 holds the labels and output n sits in column n + 1. Clean Feed on Main SDI,
// feature 0 and output 1, is therefore at row 1, column 2.
QWidget* SystemPanel::makeOverlaySection(QGridLayout*& grid)
{
    auto* section = new InstSection(tr("Monitoring Overlays"));
    grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);

    overlayWord = PresetControl::makeWord();
    overlayWord->setObjectName(QStringLiteral("overlayWord"));
    grid->addWidget(overlayWord, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Kept past this loop because each Display combo is linked to its column's caption further
    // down.
    QLabel* outputCaptions[Outputs] = {};
    for (int out = 0; out < Outputs; ++out) {
        QLabel* caption = Inst::caption(tr(OutputColumns[out].caption).toUpper());
        caption->setAccessibleName(tr(OutputColumns[out].caption));
        outputCaptions[out] = caption;
        caption->setAlignment(Qt::AlignCenter);
        caption->setMinimumWidth(84);
        grid->addWidget(caption, 0, out + 1);
    }
    for (int f = 0; f < Features; ++f) {
        const QString caption = tr(FeatureRows[f].caption);
        grid->addWidget(makeFieldLabel(caption), f + 1, 0);
        for (int out = 0; out < Outputs; ++out) {
            auto* check = new InstCheck(QString(), section);
            // The object name repeats the tail of the endpoint: "HDMI/zebra" is the check that
            // sends to monitoring/HDMI/zebra.
            check->setObjectName(QStringLiteral("%1/%2").arg(QLatin1String(OutputColumns[out].path),
                                                             QLatin1String(FeatureRows[f].path)));
            // The check has no text of its own, and its meaning lies in its row and column
            // captions. The two are joined here, for example "Zebra, HDMI", so that a screen
            // reader can tell the checks apart.
            check->setAccessibleName(QStringLiteral("%1, %2").arg(caption, tr(OutputColumns[out].caption)));
            overlayChecks[out][f] = check;
            grid->addWidget(check, f + 1, out + 1, Qt::AlignCenter);
        }
    }
    grid->addWidget(makeFieldLabel(tr("Status Text")), Features + 1, 0);
    QLabel* displayCaption = makeFieldLabel(tr("Display"));
    grid->addWidget(displayCaption, Features + 2, 0);
    for (int out = 0; out < Outputs; ++out) {
        auto* check = new InstCheck(QString(), section);
        check->setObjectName(QStringLiteral("statusText%1").arg(out));
        check->setAccessibleName(QStringLiteral("%1, %2").arg(tr("Status Text"), tr(OutputColumns[out].caption)));
        statusTextChecks[out] = check;
        // Status text is a preset setting, not a monitoring endpoint, so this check stays out of
        // overlayChecks and is not connected to onMonitorFeatureToggled.
        statusTextControls[out] = new PresetControl(manager, OutputColumns[out].statusText, check, 0, 1, this);
        statusTextControls[out]->setHelp(
            tr("The camera's status text and meters on that output (frame guides, grids, focus assist and zebra "
               "stay, if on). Clean Feed hides it, and Clean Feed is on for SDI unless it was turned off."));
        grid->addWidget(check, Features + 1, out + 1, Qt::AlignCenter);

        auto* combo = new InstCombo(section);
        combo->setObjectName(QStringLiteral("statusDisplay%1").arg(out));
        // Only these two values of the setting are offered. Each is kept as the item's data, so
        // its position in the list and its shown name carry no meaning.
        for (int value : {3, 4})
            combo->addItem(PresetSettings::choiceName(OutputColumns[out].statusDisplay, value), value);
        // A grid cell has two captions, so the combo is tied to both its row label and its
        // output's column caption.
        InstAccessible::linkCaptions(combo, {displayCaption, outputCaptions[out]});
        displayCombos[out] = combo;
        statusDisplayControls[out] = new PresetControl(manager, OutputColumns[out].statusDisplay, combo, this);
        statusDisplayControls[out]->setHelp(
            tr("What the status text shows: Cinematographer, the camera settings (ISO, white balance, iris...); "
               "Director, the frame rate, camera, clip duration, reel, scene and take, dynamic range and timecode."));
        grid->addWidget(combo, Features + 2, out + 1);
    }
    section->body->addLayout(grid);
    section->body->addWidget(makeNote(tr("⚠ When Clean Feed is enabled on an output, all other overlays (LUT, False "
                                         "Color, Focus Assist, etc.) are hidden on that output regardless of their "
                                         "individual settings."),
                                      "warn"));
    return section;
}

// Puts the transport display above the format grid. The resolution and codec combos start empty,
// because their entries come from the camera's state.
QWidget* SystemPanel::makeRecordingSection()
{
    auto* section = new InstSection(tr("Recording"));
    auto* screen = new InstScreen(section);
    auto* screenColumn = new QVBoxLayout(screen);
    screenColumn->setContentsMargins(14, 12, 14, 14);
    screenColumn->setSpacing(12);

    auto* stateRow = new QHBoxLayout;
    stateRow->setSpacing(7);
    recordDot = new InstDot(8, screen);
    recordDot->setObjectName(QStringLiteral("recordDot"));
    recordDot->setAccessibleName(tr("Recording")); // shown only while the camera records
    recordChip = new InstChip(tr("Stopped").toUpper(), InstChip::Neutral, screen);
    recordChip->setObjectName(QStringLiteral("recordChip"));
    stateRow->addWidget(recordDot);
    stateRow->addWidget(recordChip);
    stateRow->addStretch();
    stateRow->addWidget(Inst::caption(tr("Timecode").toUpper(), screen));
    screenColumn->addLayout(stateRow);

    timecodeValue = new InstValue(56, screen);
    timecodeValue->setObjectName(QStringLiteral("timecode"));
    timecodeValue->setReserve(QStringLiteral("00:00:00:00"));
    timecodeValue->setText(QStringLiteral("00:00:00:00"));
    timecodeValue->wordsLabel()->setTextFormat(Qt::PlainText);
    timecodeValue->unitLabel()->setTextFormat(Qt::PlainText);
    screenColumn->addWidget(timecodeValue, 0, Qt::AlignHCenter);

    auto* transportRow = new QHBoxLayout;
    transportRow->setSpacing(12);
    recordButton = new QPushButton(QStringLiteral("●  ") + tr("Record").toUpper(), screen);
    recordButton->setObjectName(QStringLiteral("record"));
    recordButton->setAccessibleName(tr("Record"));
    Inst::style(recordButton, Inst::Alarm);
    recordButton->setMinimumWidth(150);
    stopButton = new QPushButton(QStringLiteral("■  ") + tr("Stop").toUpper(), screen);
    stopButton->setObjectName(QStringLiteral("stop"));
    stopButton->setAccessibleName(tr("Stop"));
    Inst::style(stopButton, Inst::Plain);
    stopButton->setFont(Inst::mono(13.5, 600));
    stopButton->setMinimumWidth(150);
    transportRow->addStretch();
    transportRow->addWidget(recordButton);
    transportRow->addWidget(stopButton);
    transportRow->addStretch();
    screenColumn->addLayout(transportRow);
    section->body->addWidget(screen);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(2, 1);
    resolutionCombo = new InstCombo(section);
    resolutionCombo->setObjectName(QStringLiteral("resolution"));
    resolutionCombo->setMinimumWidth(230);
    codecCombo = new InstCombo(section);
    codecCombo->setObjectName(QStringLiteral("codec"));
    containerCombo = new InstCombo(section);
    containerCombo->setObjectName(QStringLiteral("container"));
    // A starting entry only: showState adds whatever other container the camera reports and
    // selects it.
    containerCombo->addItem(QStringLiteral("MOV"));
    offSpeedCheck = new InstCheck(tr("Off-speed (overcrank/undercrank)"), section);
    offSpeedCheck->setObjectName(QStringLiteral("offSpeed"));
    offSpeedSpin = new QDoubleSpinBox(section);
    offSpeedSpin->setObjectName(QStringLiteral("offSpeedRate"));
    offSpeedSpin->setFont(Inst::mono(12.5, 500));
    // Holds until a state brings both a minimum and a maximum rate above zero, which then replace
    // these limits.
    offSpeedSpin->setRange(1, 120);
    offSpeedSpin->setDecimals(2);
    offSpeedSpin->setSuffix(QStringLiteral(" fps"));
    // Matches the unchecked Off-speed box; from then on the check, the camera's state and its
    // capabilities decide.
    offSpeedSpin->setEnabled(false);
    offSpeedSpin->setMinimumWidth(130);
    // A typed rate goes out once, when committed, not keystroke by keystroke.
    offSpeedSpin->setKeyboardTracking(false);
    rangeLabel = monoValue(QStringLiteral("—"), "range");
    Inst::setTone(rangeLabel, "sec");
    storageLabel = monoValue(QStringLiteral("—"), "storage");

    grid->addWidget(makeFieldLabel(tr("Resolution"), resolutionCombo), 0, 0);
    grid->addWidget(resolutionCombo, 0, 1);
    grid->addWidget(makeFieldLabel(tr("Codec"), codecCombo), 1, 0);
    grid->addWidget(codecCombo, 1, 1);
    grid->addWidget(makeFieldLabel(tr("Container"), containerCombo), 2, 0);
    grid->addWidget(containerCombo, 2, 1);
    grid->addWidget(offSpeedCheck, 3, 1, 1, 2);
    grid->addWidget(makeFieldLabel(tr("Sensor Frame Rate"), offSpeedSpin), 4, 0);
    grid->addWidget(offSpeedSpin, 4, 1, Qt::AlignLeft);
    grid->addWidget(makeFieldLabel(tr("Range")), 5, 0);
    grid->addWidget(rangeLabel, 5, 1, 1, 2);
    grid->addWidget(makeFieldLabel(tr("Active Storage")), 6, 0);
    grid->addWidget(storageLabel, 6, 1, 1, 2);
    section->body->addLayout(grid);
    section->body->addStretch();
    return section;
}

// Makes the readable form of a codec name, for display only; the raw name stays in the combo's
// item data and is what gets sent. For example "BRaw:12_1" becomes "BRaw 12_1", then "BRAW 12_1",
// then "BRAW 12:1".
QString SystemPanel::codecDisplayName(const QString& codec)
{
    QString name = codec;
    // This has to come before the ratio step, which puts in a colon of its own that must survive.
    name.replace(QLatin1Char(':'), QLatin1Char(' '));
    if (name.startsWith(QLatin1String("BRaw")))
        name.replace(0, 4, QStringLiteral("BRAW"));
    static const QRegularExpression ratio(QStringLiteral("(\\d+)_(\\d+)$"));
    // The pattern is anchored at the end, so only two numbers closing the name are taken as a
    // ratio; an underscore elsewhere stays.
    name.replace(ratio, QStringLiteral("\\1:\\2"));
    return name;
}

// Enables what the current camera can do. Codec and container share one capability, and the
// resolution list is not tied to any here. With no camera chosen it changes nothing.
void SystemPanel::applyCapabilities()
{
    if (currentCamera().isEmpty())
        return;
    const CameraCapabilities caps = manager->capabilities(currentCamera());
    codecCombo->setEnabled(caps.hasCodecChoice);
    containerCombo->setEnabled(caps.hasCodecChoice);
    offSpeedCheck->setEnabled(caps.hasOffSpeed);
    // The capability only ever switches the rate box off here. Having it is not enough to switch
    // the box on, since that also depends on whether off-speed is active.
    if (!caps.hasOffSpeed)
        offSpeedSpin->setEnabled(false);
    storageLabel->setEnabled(caps.hasMediaStorage);
}

// Clears what belongs to the camera being left, so that its lists, status line and half-typed rate
// do not carry over. The setStatus call also drops the error mark, which lets the next camera's
// state write the line.
void SystemPanel::forgetCamera()
{
    setStatus(QString(), "muted");
    // The lists are the camera's own; the next camera's state fills them anew.
    for (QComboBox* combo : {static_cast<QComboBox*>(resolutionCombo), static_cast<QComboBox*>(codecCombo)}) {
        // Clearing a filled combo emits currentIndexChanged(-1). The resolution and codec slots
        // ignore the index and would go on to send a format.
        const QSignalBlocker blocker(combo);
        combo->clear();
    }
    // Needed for the refill as well as for the clear: adding "MOV" to an empty combo selects it,
    // and onContainerChanged accepts index 0.
    const QSignalBlocker blocker(containerCombo);
    containerCombo->clear();
    containerCombo->addItem(QStringLiteral("MOV"));
    // A rate typed for the last camera must not go to this one.
    dropTyping(offSpeedSpin);
}

// Resets the read-only displays. The setRecording call also stops the blink, which would otherwise
// run on for a camera that is no longer shown.
void SystemPanel::showNoCamera()
{
    setRecording(false);
    for (QLabel* label : {powerValue, rangeLabel, storageLabel})
        label->setText(QStringLiteral("—"));
    setStatus(QString(), "muted");
}

// Every text set through here counts as one the next state may wipe. A caller that wants its
// message to last must set m_showsError after this call, as onWriteFailed does.
void SystemPanel::setStatus(const QString& text, const char* tone)
{
    statusLabel->setText(text);
    Inst::setTone(statusLabel, tone);
    m_showsError = false;
}

// "Sending…" replaces an older error and, through setStatus, clears its mark, so the next
// showState empties the line.
void SystemPanel::commandSent()
{
    ValuePanel::commandSent();
    setStatus(tr("Sending…"), "info");
}

void SystemPanel::onWriteFailed(const QString& id, const QString& error)
{
    // The empty test is needed on its own: with no camera chosen currentCamera() is empty too, and
    // an error without an id would match it.
    if (id.isEmpty() || id != currentCamera())
        return;
    // The order matters, because setStatus clears m_showsError and the flag must be set after it
    // for the message to outlast the next state.
    setStatus(QStringLiteral("⚠ %1").arg(error), "bad");
    m_showsError = true;
    qWarning() << "System PUT error for" << id << ":" << error;
}

// Asks for both sources of the panel's values, the camera state and the preset settings, which are
// read by separate calls. With no camera chosen it does nothing.
void SystemPanel::onRefresh()
{
    const QString id = currentCamera();
    if (id.isEmpty())
        return;
    endHold();
    manager->fetchState(id);
    manager->readPresetSettings(id);
    // After the calls: the preset read reports its start at once, and that state update would
    // otherwise wipe the line before it was ever seen.
    setStatus(tr("Refreshing…"), "muted");
}

// Sends the new position as a boolean body, {"enabled": true} when switched on. The same toggle is
// later set from programFeedDisplay in the camera's state.
void SystemPanel::onProgramFeedToggled(bool enabled)
{
    send(QStringLiteral("camera/programFeedDisplay"), QJsonObject{{"enabled", enabled}},
         QStringLiteral("Camera PUT camera/programFeedDisplay:"));
}

void SystemPanel::onColorBarsToggled(bool enabled)
{
    send(QStringLiteral("camera/colorBars"), QJsonObject{{"enabled", enabled}},
         QStringLiteral("Camera PUT camera/colorBars:"));
}

// Finds the check by comparing pointers with sender(), which is only valid while the slot runs
// from a signal; called directly it would match nothing and send nothing. A click on Zebra under
// Main SDI gives output 1, feature 6.
void SystemPanel::onMonitorFeatureToggled()
{
    const QObject* from = sender();
    for (int out = 0; out < Outputs; ++out) {
        for (int f = 0; f < Features; ++f) {
            if (overlayChecks[out][f] == from) {
                sendMonitorFeature(out, f, overlayChecks[out][f]->isChecked());
                return;
            }
        }
    }
}

// Joins the two table paths into the endpoint, so output 1 and feature 6 give
// monitoring/MainSDI/zebra.
void SystemPanel::sendMonitorFeature(int output, int feature, bool enabled)
{
    // Both numbers index the fixed tables directly, so one out of range must stop here.
    if (output < 0 || output >= Outputs || feature < 0 || feature >= Features)
        return;
    const QString endpoint = QStringLiteral("monitoring/%1/%2")
                                 .arg(QLatin1String(OutputColumns[output].path),
                                      QLatin1String(FeatureRows[feature].path));
    send(endpoint, QJsonObject{{"enabled", enabled}}, QStringLiteral("Monitor PUT \"%1\" :").arg(endpoint));
}

// Leaves the chip and dot alone: they change when a state reports that the camera is recording,
// not when the button is pressed.
void SystemPanel::onRecord()
{
    send(QStringLiteral("transports/0/record"), QJsonObject{{"recording", true}});
}

// Stopping has an endpoint of its own with an empty body; it is not the record endpoint with
// false.
void SystemPanel::onStop()
{
    send(QStringLiteral("transports/0/stop"), QJsonObject());
}

// The index is not needed because sendFullFormat reads the selected resolution from the combo
// itself. The codec slot works the same way.
void SystemPanel::onResolutionChanged(int index)
{
    Q_UNUSED(index)
    sendFullFormat();
}

void SystemPanel::onCodecChanged(int index)
{
    Q_UNUSED(index)
    sendFullFormat();
}

// The format body carries no container: the camera takes a container with its codec.
void SystemPanel::onContainerChanged(int index)
{
    // An index of -1 means that nothing is selected, so there is no container name to send.
    if (index < 0)
        return;
    // The codec goes along as its raw name from the item data, while the container's item text is
    // already the name to send.
    send(QStringLiteral("system/codecFormat"),
         QJsonObject{{"codec", codecCombo->currentData().toString()}, {"container", containerCombo->itemText(index)}},
         QStringLiteral("System PUT system/codecFormat:"));
}

// The rate box opens or closes only if the format was really sent; without a camera state, or when
// send refuses, it stays as it was.
void SystemPanel::onOffSpeedToggled(bool enabled)
{
    if (sendFullFormat())
        offSpeedSpin->setEnabled(enabled);
}

// While off-speed is unchecked a changed rate stays in the box and is not sent. When it is
// checked, sendFullFormat takes the rate from the box.
void SystemPanel::onOffSpeedRateChanged(double value)
{
    Q_UNUSED(value)
    if (offSpeedCheck->isChecked())
        sendFullFormat();
}

// Sends the whole recording format even when one control changed: the controls supply the
// resolution, codec and off-speed values, and the camera's last known state fills in the rest.
// Returns false when there is no state to fill in from, otherwise what send returns.
bool SystemPanel::sendFullFormat()
{
    const CameraState* state = currentState();
    if (!state)
        return false;
    // The recorded size stands in when the combo has no selection. Its data is then an empty
    // string, which splits into one part instead of two.
    int width = state->recordWidth;
    int height = state->recordHeight;
    // The item data is the key made in populateCombosFromSupported: "3840x2160" splits into 3840
    // and 2160.
    const QStringList parts = resolutionCombo->currentData().toString().split(QLatin1Char('x'));
    if (parts.size() == 2) {
        width = parts.at(0).toInt();
        height = parts.at(1).toInt();
    }
    // Starting values for the sensor area: what the camera uses now, or the record size where it
    // has reported none.
    int sensorWidth = state->sensorWidth > 0 ? state->sensorWidth : width;
    int sensorHeight = state->sensorHeight > 0 ? state->sensorHeight : height;
    // A supported format with the chosen record size replaces the sensor area, provided it names
    // both sides. The search ends at the first match even if that one has no sensor size, and when
    // several formats share a record size the first wins, as it does in the resolution list.
    for (const SupportedFormat& format : state->supportedFormats) {
        if (format.recordWidth == width && format.recordHeight == height) {
            if (format.sensorWidth != 0 && format.sensorHeight != 0) {
                sensorWidth = format.sensorWidth;
                sensorHeight = format.sensorHeight;
            }
            break;
        }
    }
    const bool offSpeed = offSpeedCheck->isChecked();
    // The field is always filled, even with off-speed off. When checked it is the rate in the box,
    // so 48 goes out as 48; when unchecked it is the camera's last known rate if above zero, and
    // otherwise 60.
    const int offSpeedRate = offSpeed                       ? static_cast<int>(offSpeedSpin->value())
                             : state->offSpeedFrameRate > 0 ? static_cast<int>(state->offSpeedFrameRate)
                                                            : 60;
    // The codec is the raw name from the item data, not the shown one. The frame rate cannot be
    // changed on this panel, so the camera's own goes back to it, taken from formatFrameRate when
    // frameRate is empty.
    const QJsonObject body{
        {"recordResolution", QJsonObject{{"width", width}, {"height", height}}},
        {"sensorResolution", QJsonObject{{"width", sensorWidth}, {"height", sensorHeight}}},
        {"codec", codecCombo->currentData().toString()},
        {"frameRate", state->frameRate.isEmpty() ? state->formatFrameRate : state->frameRate},
        {"offSpeedEnabled", offSpeed},
        {"offSpeedFrameRate", offSpeedRate},
    };
    return send(QStringLiteral("system/format"), body, QStringLiteral("System PUT system/format (full):"));
}

// Builds both lists from the formats the camera supports, then adds the fixed extras. If the
// camera has reported no formats it returns early and leaves the lists as they are, extras
// included.
void SystemPanel::populateCombosFromSupported()
{
    const CameraState* state = currentState();
    if (!state || state->supportedFormats.isEmpty())
        return;

    // Each pair is the text shown and the data behind it. Later lookups go by the data, so the
    // text may be translated or carry a description.
    QList<QPair<QString, QString>> resolutions;
    QSet<QString> keys;
    for (const SupportedFormat& format : state->supportedFormats) {
        // Several formats can share a record size and differ in sensor area, so the size alone is
        // the key and the first format's description is the one shown. sendFullFormat and
        // showState depend on this exact form, for example "1920x1080".
        const QString key = QStringLiteral("%1x%2").arg(format.recordWidth).arg(format.recordHeight);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        QString text = QStringLiteral("%1 × %2").arg(format.recordWidth).arg(format.recordHeight);
        if (!format.description.isEmpty())
            text += QStringLiteral("  (%1)").arg(format.description);
        resolutions.append({text, key});
    }
    // An extra comes in only if the camera did not list that size itself, so the camera's own
    // description is kept. A missing one reads "3840 × 2160  (Ultra HD)".
    for (const ExtraResolution& extra : ExtraResolutions) {
        const QString key = QStringLiteral("%1x%2").arg(extra.width).arg(extra.height);
        if (!keys.contains(key))
            resolutions.append(
                {QStringLiteral("%1 × %2  (%3)").arg(extra.width).arg(extra.height).arg(tr(extra.name)), key});
    }

    // Collects the codecs of all formats in the order they first appear, each once. The list is
    // not narrowed to the chosen resolution.
    QStringList codecs;
    for (const SupportedFormat& format : state->supportedFormats) {
        for (const QString& codec : format.codecs) {
            if (!codecs.contains(codec))
                codecs << codec;
        }
    }
    for (const char* extra : ExtraCodecs) {
        if (!codecs.contains(QLatin1String(extra)))
            codecs << QLatin1String(extra);
    }
    QList<QPair<QString, QString>> codecItems;
    for (const QString& codec : std::as_const(codecs))
        codecItems.append({codecDisplayName(codec), codec});

    // Both lists are complete before a combo is touched. Selecting the camera's current resolution
    // and codec is left to showState, which does it right after this call.
    refill(resolutionCombo, resolutions);
    refill(codecCombo, codecItems);
}

// The flag goes unused because updatePresetControls asks for the connection itself.
void SystemPanel::showPresetRows(const CameraState* state, bool connected)
{
    Q_UNUSED(connected)
    updatePresetControls(state);
}

// Refreshes each preset control and shows the status it returns as a word beside its row. Where
// controls share a word, top chooses among their statuses. The state may be null, which is why the
// lock test below checks it.
void SystemPanel::updatePresetControls(const CameraState* state)
{
    const bool connected = currentIsConnected();
    PresetControl::show(tallyWord,
                        PresetControl::top({tallyControl->refresh(state, connected),
                                            tallyBrightnessControl->refresh(state, connected)}),
                        QString());

    PresetControl::Status reference = referenceControl->refresh(state, connected);
    // The lock word is added only when the control has no status of its own to show, so it never
    // hides one. The default of -1 keeps a reference source that has not been read yet from
    // passing as 1, the Program choice.
    if (connected && state && reference.word.isEmpty()
        && state->presetValues.values.value(PresetSettings::ReferenceSource, -1) == 1) {
        if (state->timingReferenceLocked) {
            reference.word = tr("Locked");
            reference.tone = "muted";
            reference.detail = tr("The camera is locked to the program return.");
        } else {
            reference.word = tr("No lock");
            reference.tone = "warn";
            reference.detail = tr("The camera is set to lock to the program return but is not locked: is the "
                                  "switcher's program return reaching its SDI input?");
        }
    }
    PresetControl::show(referenceWord, reference, QString());

    // The four status text controls of both outputs share this one word. All four are refreshed
    // whichever status is chosen, since the list is evaluated in full before top runs.
    PresetControl::show(overlayWord,
                        PresetControl::top({statusTextControls[0]->refresh(state, connected),
                                            statusDisplayControls[0]->refresh(state, connected),
                                            statusTextControls[1]->refresh(state, connected),
                                            statusDisplayControls[1]->refresh(state, connected)}),
                        QString());
}

// Writes the camera's state into the widgets. The lists must be filled before a codec or
// resolution is looked up in them, and the off-speed range set before the rate. Fields the camera
// has not reported mostly leave the old display in place, while timecode and storage fall back to
// a default text.
void SystemPanel::showState(const CameraState& state)
{
    programFeedToggle->setChecked(state.programFeedDisplay);
    colorBarsToggle->setChecked(state.colorBars);
    // The voltage is shown in volts with one decimal, so 14400 mV reads "14.4 V".
    if (!state.powerSource.isEmpty())
        powerValue->setText(QStringLiteral("%1  •  %2 V")
                                .arg(state.powerSource, QString::number(state.powerMilliVolt / 1000.0, 'f', 1)));
    for (int out = 0; out < Outputs; ++out) {
        // Two member pointers do the lookup: the first picks the output's overlays from the state,
        // the second the flag for each row.
        const MonitorOverlays& overlays = state.*(OutputColumns[out].overlays);
        for (int f = 0; f < Features; ++f)
            overlayChecks[out][f]->setChecked(overlays.*(FeatureRows[f].flag));
    }

    if (!state.supportedFormats.isEmpty())
        populateCombosFromSupported();
    // A listed codec is selected. An unlisted one is added only while the list is empty, as when
    // the camera has reported no supported formats; in a filled list the selection stays as it
    // was.
    if (!state.codec.isEmpty()) {
        const int index = codecCombo->findData(state.codec);
        if (index >= 0) {
            codecCombo->setCurrentIndex(index);
        } else if (codecCombo->count() == 0) {
            codecCombo->addItem(codecDisplayName(state.codec), state.codec);
            codecCombo->setCurrentIndex(0);
        }
    }
    // The match is exact and case-sensitive, so "mov" would be added next to "MOV". Unlike a
    // codec, an unknown container is always added and then selected.
    if (!state.container.isEmpty()) {
        int index = containerCombo->findText(state.container, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            containerCombo->addItem(state.container);
            index = containerCombo->count() - 1;
        }
        containerCombo->setCurrentIndex(index);
    }
    // The resolution recorded, not the one put out; the video size only when none is known.
    const bool recordKnown = state.recordWidth > 0 && state.recordHeight > 0;
    const int width = recordKnown ? state.recordWidth : state.videoWidth;
    const int height = recordKnown ? state.recordHeight : state.videoHeight;
    if (width > 0 && height > 0) {
        // A size that is not in the list leaves the selection alone; no entry is added for it.
        const int index = resolutionCombo->findData(QStringLiteral("%1x%2").arg(width).arg(height));
        if (index >= 0)
            resolutionCombo->setCurrentIndex(index);
    }

    offSpeedCheck->setChecked(state.offSpeedEnabled);
    offSpeedSpin->setEnabled(state.offSpeedEnabled);
    // While the operator is typing a rate neither the range nor the value is touched, since both
    // could change the text under the cursor. The label below still gets the new range.
    if (!isBeingTyped(offSpeedSpin)) {
        // The range first, so that a rate outside the old range is not clamped to it.
        if (state.minOffSpeedFrameRate > 0 && state.maxOffSpeedFrameRate > 0)
            offSpeedSpin->setRange(state.minOffSpeedFrameRate, state.maxOffSpeedFrameRate);
        if (state.offSpeedFrameRate > 0)
            offSpeedSpin->setValue(state.offSpeedFrameRate);
    }
    // Both ends must be known. Limits of 5 and 60 read "5.00 – 60.00 fps"; otherwise the earlier
    // text stays.
    if (state.minOffSpeedFrameRate > 0 && state.maxOffSpeedFrameRate > 0)
        rangeLabel->setText(QStringLiteral("%1 – %2 fps")
                                .arg(QString::number(state.minOffSpeedFrameRate, 'f', 2),
                                     QString::number(state.maxOffSpeedFrameRate, 'f', 2)));

    // Unlike the power line this is written on every state, so a removed medium shows as "No
    // media" at once.
    storageLabel->setText(state.mediaDeviceName.isEmpty() ? tr("No media") : state.mediaDeviceName);
    timecodeValue->setText(state.timecode.isEmpty() ? QStringLiteral("00:00:00:00") : state.timecode);
    setRecording(state.recording);
    // A write error stays until the operator's next step; "Sending…" ends with the state.
    if (!m_showsError)
        setStatus(QString(), "muted");
}

// Sets the chip, the dot and the blink together. It is called with every state, so it has to cope
// with being told the same thing repeatedly.
void SystemPanel::setRecording(bool recording)
{
    if (recording) {
        recordChip->setText(QStringLiteral("REC"));
        recordChip->setTone(InstChip::Bad);
        recordChip->setAccessibleName(tr("Recording"));
    } else {
        recordChip->setText(tr("Stopped").toUpper());
        recordChip->setTone(InstChip::Neutral);
        recordChip->setAccessibleName(tr("Stopped"));
    }
    recordDot->setVisible(recording);
    // The timer is started only when it is not already running. Otherwise each new state during a
    // recording would restart the blink and upset its rhythm.
    if (!recording) {
        blinkTimer->stop();
    } else if (!blinkTimer->isActive()) {
        // Starts from the lit phase in full red, so the dot is bright as soon as recording shows
        // and does not keep the faded colour of an earlier run.
        blinkTimer->setOn(true);
        recordDot->setColor(Inst::tokens().red);
        blinkTimer->start();
    }
}

// The dark phase fades the dot to 35 percent opacity and does not hide it, so recording stays
// visible between blinks. The colour is taken from the tokens at each step and not from a stored
// copy.
void SystemPanel::blinkStep(bool on)
{
    QColor color = Inst::tokens().red;
    if (!on)
        color.setAlphaF(0.35f);
    recordDot->setColor(color);
}
