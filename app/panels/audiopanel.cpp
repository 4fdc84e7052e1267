/*
 * Builds one section of controls per channel and links it both ways with the camera: handlers turn
 * a user's change into a command, and showState writes the camera's values into the same widgets.
 * The connections carry the channel number in a lambda, so one set of handlers serves both
 * channels by indexing parallel widget arrays. The widgets hold the values: a handler reads its
 * widget, not a stored copy. adjustGain does not send by itself; it moves the spin box, whose
 * change signal leads to onGainChanged. forgetCamera empties what belongs to one camera, so that
 * showState can fill it for another.
 */
#include "app/panels/audiopanel.h"

#include "camera/camera.h"
#include "camera/cameramanager.h"
#include "instrument/inst.h"
#include "instrument/instframes.h"
#include "instrument/instinputs.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

AudioPanel::AudioPanel(CameraManager* cameraManager, QWidget* parent, const Timing& timing)
    : ValuePanel(cameraManager, timing, parent)
{
    // The widget arrays hold null pointers until this has run, and the overrides dereference them
    // without a check, so nothing that could reach showState, forgetCamera or applyCapabilities
    // may come before it.
    setupUi();
    // No camera yet: locked until one is chosen.
    finishSetup();
}

// Channel numbers count from 0 in the code, the object names and the command paths, but from 1 in
// what the user reads: ch 0 is "gain0" and "audio/channel/0/level", yet "Channel 1" on screen.
void AudioPanel::setupUi()
{
    QVBoxLayout* content = nullptr;
    makeScrollContent(this, content);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (int ch = 0; ch < Channels; ++ch) {
        auto* section = new InstSection(tr("Channel %1").arg(ch + 1));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(10);
        grid->setColumnStretch(1, 1);

        inputCombos[ch] = new InstCombo(section);
        inputCombos[ch]->setObjectName(QStringLiteral("input%1").arg(ch));
        grid->addWidget(makeFieldLabel(tr("Input"), inputCombos[ch]), 0, 0);
        grid->addWidget(inputCombos[ch], 0, 1);

        auto* gainRow = new QHBoxLayout;
        gainRow->setSpacing(6);
        gainDownButtons[ch] = new QPushButton(tr("-0.5 dB"), section);
        gainDownButtons[ch]->setObjectName(QStringLiteral("gainDown%1").arg(ch));
        Inst::style(gainDownButtons[ch], Inst::Plain);
        gainDownButtons[ch]->setToolTip(tr("Decrease gain by 0.5 dB"));
        // Both channels have the same buttons and switches: each is named with its channel.
        gainDownButtons[ch]->setAccessibleName(tr("Channel %1 gain -0.5 dB").arg(ch + 1));
        gainSpins[ch] = new QDoubleSpinBox(section);
        gainSpins[ch]->setFont(Inst::mono(12.5, 500));
        // Only a starting range: showState replaces it when a camera reports limits with the
        // minimum below the maximum.
        gainSpins[ch]->setRange(-126, 6);
        gainSpins[ch]->setDecimals(1);
        gainSpins[ch]->setSingleStep(0.5);
        gainSpins[ch]->setSuffix(QStringLiteral(" dB"));
        gainSpins[ch]->setValue(0);
        gainSpins[ch]->setMinimumWidth(120);
        // A typed gain goes out once, when committed: "-50" must never put "-5" on air.
        gainSpins[ch]->setKeyboardTracking(false);
        gainSpins[ch]->setObjectName(QStringLiteral("gain%1").arg(ch));
        gainSpins[ch]->setAccessibleName(tr("Channel %1 gain").arg(ch + 1));
        gainUpButtons[ch] = new QPushButton(tr("+0.5 dB"), section);
        gainUpButtons[ch]->setObjectName(QStringLiteral("gainUp%1").arg(ch));
        Inst::style(gainUpButtons[ch], Inst::Plain);
        gainUpButtons[ch]->setToolTip(tr("Increase gain by 0.5 dB"));
        gainUpButtons[ch]->setAccessibleName(tr("Channel %1 gain +0.5 dB").arg(ch + 1));
        gainRow->addWidget(gainDownButtons[ch]);
        gainRow->addWidget(gainSpins[ch]);
        gainRow->addWidget(gainUpButtons[ch]);
        gainRow->addStretch();
        grid->addWidget(makeFieldLabel(tr("Gain"), gainSpins[ch]), 1, 0);
        grid->addLayout(gainRow, 1, 1);

        auto* toggleRow = new QHBoxLayout;
        toggleRow->setSpacing(22);
        phantomToggles[ch] = new InstToggle(tr("Phantom +48V"), section);
        paddingToggles[ch] = new InstToggle(tr("Padding"), section);
        lowCutToggles[ch] = new InstToggle(tr("Low Cut"), section);
        phantomToggles[ch]->setObjectName(QStringLiteral("phantom%1").arg(ch));
        paddingToggles[ch]->setObjectName(QStringLiteral("padding%1").arg(ch));
        lowCutToggles[ch]->setObjectName(QStringLiteral("lowCut%1").arg(ch));
        phantomToggles[ch]->setAccessibleName(tr("Channel %1 phantom +48V").arg(ch + 1));
        paddingToggles[ch]->setAccessibleName(tr("Channel %1 padding").arg(ch + 1));
        lowCutToggles[ch]->setAccessibleName(tr("Channel %1 low cut").arg(ch + 1));
        toggleRow->addWidget(phantomToggles[ch]);
        toggleRow->addWidget(paddingToggles[ch]);
        toggleRow->addWidget(lowCutToggles[ch]);
        toggleRow->addStretch();
        grid->addLayout(toggleRow, 2, 1);

        section->body->addLayout(grid);
        row->addWidget(section, 1);

        // Connected after the widgets have their ranges and first values, so setting those up runs
        // no handler and sends nothing.
        connect(gainSpins[ch], qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, ch](double) { onGainChanged(ch); });
        connect(inputCombos[ch], qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this, ch](int) { onInputChanged(ch); });
        connect(phantomToggles[ch], &QAbstractButton::toggled, this, [this, ch](bool) { onPhantomChanged(ch); });
        connect(paddingToggles[ch], &QAbstractButton::toggled, this, [this, ch](bool) { onPaddingChanged(ch); });
        connect(lowCutToggles[ch], &QAbstractButton::toggled, this, [this, ch](bool) { onLowCutChanged(ch); });
        connect(gainDownButtons[ch], &QPushButton::clicked, this, [this, ch] { adjustGain(ch, -0.5); });
        connect(gainUpButtons[ch], &QPushButton::clicked, this, [this, ch] { adjustGain(ch, 0.5); });
    }
    content->addLayout(row);
    content->addStretch(1);
}

// Of this panel's controls only the phantom switches depend on the capabilities. Without a camera
// there is nothing to ask about, so they keep their state.
void AudioPanel::applyCapabilities()
{
    if (currentCamera().isEmpty())
        return;
    const bool phantom = manager->capabilities(currentCamera()).hasPhantomPower;
    for (InstToggle* toggle : phantomToggles)
        toggle->setEnabled(phantom);
}

void AudioPanel::forgetCamera()
{
    for (InstCombo* combo : inputCombos) {
        // Clearing moves the current index to -1, a change that would otherwise run
        // onInputChanged. The emptied box also matters to showState, which adds an unlisted input
        // only when there are no entries.
        const QSignalBlocker blocker(combo);
        combo->clear();
    }
    // A gain typed for the last camera must not go to this one.
    for (QDoubleSpinBox* spin : gainSpins)
        dropTyping(spin);
}

void AudioPanel::adjustGain(int channel, double step)
{
    if (currentCamera().isEmpty() || channel < 0 || channel >= Channels)
        return;
    QDoubleSpinBox* spin = gainSpins[channel];
    // The clamped value goes out through valueChanged. With a maximum of 6, a step of 0.5 from 5.8
    // gives 6.3 and is cut to 6.0; one more step changes nothing, so no signal comes and no
    // command is sent.
    spin->setValue(std::clamp(spin->value() + step, spin->minimum(), spin->maximum()));
}

void AudioPanel::showState(const CameraState& state)
{
    for (int ch = 0; ch < Channels; ++ch) {
        const AudioChannelState& audio = state.audio[ch];
        if (!audio.supportedInputs.isEmpty())
            populateInputs(ch, audio.supportedInputs);

        // A gain that is being typed is left alone together with its range, since either write
        // could replace the half-typed text.
        QDoubleSpinBox* spin = gainSpins[ch];
        if (!isBeingTyped(spin)) {
            if (audio.gainMin < audio.gainMax)
                spin->setRange(audio.gainMin, audio.gainMax);
            // The range has to be set first because setValue clamps to the one in force: under the
            // starting range, a gain of 10 from a camera that allows 0 to 20 would show as 6.
            spin->setValue(audio.gain);
        }

        InstCombo* combo = inputCombos[ch];
        // A listed input is selected by its exact name. An unlisted one becomes the only entry
        // when the box is empty, so a camera that reports no list still shows its input; in a
        // filled box the selection stays as it is.
        const int index = combo->findText(audio.input, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            combo->setCurrentIndex(index);
        } else if (!audio.input.isEmpty() && combo->count() == 0) {
            combo->addItem(audio.input);
            combo->setCurrentIndex(0);
        }

        phantomToggles[ch]->setChecked(audio.phantomPower);
        paddingToggles[ch]->setChecked(audio.padding);
        lowCutToggles[ch]->setChecked(audio.lowCutFilter);
    }
}

// An empty list leaves the present entries in place instead of clearing the box.
void AudioPanel::populateInputs(int channel, const QStringList& inputs)
{
    if (inputs.isEmpty())
        return;
    // Each item's data is its name, so the current input is kept by its name.
    QList<QPair<QString, QString>> items;
    items.reserve(inputs.size());
    for (const QString& input : inputs)
        items.append({input, input});
    refill(inputCombos[channel], items);
}

void AudioPanel::onGainChanged(int channel)
{
    // The value is read back from the spin box, so it already has the limits and the single
    // decimal applied, whether it was typed, stepped or set by adjustGain.
    send(QStringLiteral("audio/channel/%1/level").arg(channel), QJsonObject{{"gain", gainSpins[channel]->value()}});
}

void AudioPanel::onInputChanged(int channel)
{
    // No text means that no entry is selected, so there is no input name to send.
    const QString input = inputCombos[channel]->currentText();
    if (input.isEmpty())
        return;
    send(QStringLiteral("audio/channel/%1/input").arg(channel), QJsonObject{{"input", input}});
}

void AudioPanel::onPhantomChanged(int channel)
{
    // The switch has already changed when its toggled signal arrives, so isChecked gives the new
    // state. The same holds for the two handlers below.
    sendEnabled(channel, "phantomPower", phantomToggles[channel]->isChecked());
}

void AudioPanel::onPaddingChanged(int channel)
{
    sendEnabled(channel, "padding", paddingToggles[channel]->isChecked());
}

void AudioPanel::onLowCutChanged(int channel)
{
    sendEnabled(channel, "lowCutFilter", lowCutToggles[channel]->isChecked());
}

// The switch commands share one form and differ in the last part of the path: channel 1 with
// "padding" and true sends {"enabled": true} to "audio/channel/1/padding". The first arg fills %1
// and the second fills %2.
void AudioPanel::sendEnabled(int channel, const char* what, bool enabled)
{
    send(QStringLiteral("audio/channel/%1/%2").arg(channel).arg(QLatin1String(what)),
         QJsonObject{{"enabled", enabled}});
}
