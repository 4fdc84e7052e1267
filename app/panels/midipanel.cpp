/*
 * Builds and runs the MIDI tab: an input port chooser, a table of CC mappings and a table of
 * triggers, the tables each with add, remove and learn. The mapping object owns the entries and
 * the tables are a view rebuilt from it whenever it or the camera list changes. A cell edit
 * travels the other way: the whole row is read back, checked, and written to the mapping in one
 * call. One refresh flag per table keeps a rebuild and an edit handler from running into each
 * other. Learn connects extra slots to the listener until one message has filled the chosen row.
 */
#include "app/panels/midipanel.h"

#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "control/midi/midibridge.h"
#include "control/midi/midilistener.h"
#include "control/midi/midimapping.h"
#include "instrument/inst.h"
#include "instrument/instaccessible.h"
#include "instrument/instframes.h"
#include "instrument/instindicators.h"
#include "instrument/instinputs.h"

#include <QAbstractItemView>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// The order is shared with the header labels and the width array in setupUi. isCellWidget also
// relies on it by plain number: the line edits of this table sit in columns 1 and 2.
enum CcColumn { CcSelect, CcChannel, CcNumber, CcCamera, CcParameter, CcMin, CcMax, CcScale, CcColumns };
// Channel and number sit at 2 and 3 here, one further right than in the CC table, because of the
// type column. Moving them means changing isCellWidget too.
enum TriggerColumn { TrSelect, TrType, TrChannel, TrNumber, TrAction, TrCamera, TrPreset, TrColumns };

// Names of the dynamic properties in which a cell's line edit carries its row. There are two of
// them so that the event filter can tell from the edit alone which table it belongs to.
const char* const CcRowProperty = "ccMappingRow";
const char* const TriggerRowProperty = "triggerRow";
const char* const RecallAction = "preset/recall";

constexpr int ActivityFlashMs = 100;
constexpr int FiredFlashMs = 300;
// Time of one phase, bright or dim, so a full pulse takes 1200 ms.
constexpr int LearnPulseMs = 600;

// A cell's number: empty text is "not given"; otherwise a base-10 int within [low, high].
enum class Parsed { Empty, Valid, Invalid };
// Writes to value for a Valid result alone, so callers can tell "leave it" from "set it". With the
// range 1 to 16, " 16 " gives Valid and 16, "17" and "x" give Invalid, and blanks give Empty.
Parsed parseNumber(const QString& text, int low, int high, int* value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Parsed::Empty;
    bool ok = false;
    const int number = trimmed.toInt(&ok, 10);
    // toInt also clears ok for a number too large for an int, so overflow ends up as Invalid.
    if (!ok || number < low || number > high)
        return Parsed::Invalid;
    *value = number;
    return Parsed::Valid;
}

// The row is fixed when the edit is made. That holds because a change in the rows rebuilds the
// table with new edits. The edit has no parent here; the table takes ownership when it is set as a
// cell widget.
QLineEdit* makeCellEdit(const char* rowProperty, int row, QObject* filter)
{
    auto* edit = new QLineEdit;
    edit->setFrame(false);
    edit->setPlaceholderText(QStringLiteral("—"));
    edit->setProperty(rowProperty, row);
    edit->installEventFilter(filter);
    return edit;
}

InstCombo* makeCellCombo()
{
    auto* combo = new InstCombo;
    combo->inCell = true;
    combo->setFrame(false);
    return combo;
}

// For display: the combo items keep the full name as their data. "Day.CSET" is shown as "Day"; 5
// is the length of the extension, and a name without it comes back unchanged.
QString withoutCsetExtension(const QString& name)
{
    if (name.endsWith(QLatin1String(".cset"), Qt::CaseInsensitive))
        return name.left(name.size() - 5);
    return name;
}

// An action with no wording of its own is shown by its raw name, so a newly listed action still
// appears in the combo box.
QString actionText(const QString& action)
{
    if (action == QLatin1String(RecallAction))
        return MidiPanel::tr("Recall Preset");
    return action;
}

// The macro just marks the text for the translation tools; setupUi translates it with tr() when
// the panel is built. The context given here must stay the class name, or that lookup finds
// nothing.
const char* const ReferenceText = QT_TRANSLATE_NOOP(
    "MidiPanel", "<b>CC Mappings:</b> Map any MIDI CC to camera parameters.<br>"
                 "• CC value 0–127 maps linearly (or logarithmically) to the parameter range<br>"
                 "• Example: CC1 ch1 → lens/focus (0.0–1.0)<br>"
                 "• Use <i>Learn</i> to capture a CC from your controller<br><br>"
                 "<b>Triggers:</b> Assign Note On, Program Change, or MSC GO to discrete actions.<br>"
                 "• <b>Note On</b> → fires the action instantly when the note is pressed<br>"
                 "• <b>Program Change</b> → fires when the matching program number is received<br>"
                 "• <b>MSC GO</b> → fires on MIDI Show Control GO command (SysEx) matching device ID and cue number<br>"
                 "• Use <i>Learn</i> to capture notes, program changes, or MSC cues from your controller<br><br>"
                 "<b>Supported trigger actions:</b><br>"
                 "• <b>Recall Preset</b> — select a camera, then pick a preset from the dropdown<br><br>"
                 "<b>Camera targeting:</b><br>"
                 "• <b>All</b> — broadcasts the command to every connected camera<br>"
                 "• Select a specific camera name to target only that camera");

} // namespace

// The four objects are kept as plain pointers and used without null checks, so they must exist
// before the panel and outlive its use of them.
MidiPanel::MidiPanel(MidiListener* midiListener, MidiMapping* midiMapping, MidiBridge* midiBridge,
                     CameraManager* cameraManager, QWidget* parent)
    : QWidget(parent), listener(midiListener), mapping(midiMapping), bridge(midiBridge), manager(cameraManager)
{
    prompt = [this](const Prompt& asked) { return Prompt::show(asked, this); };

    setupUi();
    // Nothing is chosen or asked for by name yet, so this first listing fills the combo box
    // without opening a port. That is why it can run before the portOpened and portError
    // connections below.
    refreshPortList();

    learnPulseTimer = new QTimer(this);
    learnPulseTimer->setInterval(LearnPulseMs);
    connect(learnPulseTimer, &QTimer::timeout, this, &MidiPanel::onLearnPulse);

    // A change of either kind of entry rebuilds both tables. A table whose refresh flag is set
    // skips its turn, which is how the edit handlers keep their own table still.
    connect(mapping, &MidiMapping::mappingChanged, this, [this] {
        refreshTable();
        refreshTriggerTable();
    });
    // The camera combo boxes list names and ids, so both tables are stale once the camera list
    // changes.
    connect(manager, &CameraManager::cameraListChanged, this, [this] {
        refreshTable();
        refreshTriggerTable();
    });
    connect(manager, &CameraManager::cameraStateUpdated, this, &MidiPanel::onCameraStateUpdated);
    connect(listener, &MidiListener::portOpened, this,
            [this](const QString& name) { statusLabel->setText(tr("Connected: %1").arg(name)); });
    connect(listener, &MidiListener::portError, this,
            [this](const QString& error) { statusLabel->setText(tr("Error: %1").arg(error)); });
    connect(listener, &MidiListener::ccChanged, this, &MidiPanel::onCcActivity);
    // flashActivity takes no arguments; Qt drops the ones the signal carries. These connections
    // last as long as the panel, while Learn adds and removes its own on the same signals.
    connect(listener, &MidiListener::noteOn, this, &MidiPanel::flashActivity);
    connect(listener, &MidiListener::programChange, this, &MidiPanel::flashActivity);
    connect(listener, &MidiListener::mscGo, this, &MidiPanel::flashActivity);
    connect(bridge, &MidiBridge::triggerFired, this, &MidiPanel::onTriggerFired);

    refreshTable();
    refreshTriggerTable();
}

// Makes the widgets from top to bottom and connects them at the end, so that setting their first
// values runs no slot of the panel.
void MidiPanel::setupUi()
{
    QVBoxLayout* layout = nullptr;
    makeScrollContent(this, layout);

    auto* device = new InstBezel(tr("MIDI Input Device"));
    auto* deviceRow = new QHBoxLayout;
    deviceRow->setSpacing(10);
    portCombo = new InstCombo(device);
    portCombo->setObjectName(QStringLiteral("portCombo"));
    portCombo->setMinimumWidth(250);
    refreshButton = new QPushButton(tr("Refresh"), device);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    Inst::style(refreshButton, Inst::Plain);
    activityDot = new InstDot(10, device);
    activityDot->setObjectName(QStringLiteral("activityDot"));
    activityDot->setAccessibleName(tr("MIDI activity"));
    activityDot->setColor(Inst::tokens().mut);
    statusLabel = new QLabel(tr("No device selected"), device);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // The label shows port names, error texts and cue numbers that come from outside the panel. As
    // plain text, a "<" in them is shown and not read as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setFont(Inst::sans(12.5, 500));
    Inst::setTone(statusLabel, "sec");
    deviceRow->addWidget(portCombo);
    deviceRow->addWidget(refreshButton);
    deviceRow->addWidget(activityDot);
    deviceRow->addStretch();
    deviceRow->addWidget(statusLabel);
    device->body->addLayout(deviceRow);
    layout->addWidget(device, 0);

    auto makeTable = [](int columns, const QStringList& labels, const char* name) {
        auto* table = new QTableWidget(0, columns);
        table->setObjectName(QString::fromLatin1(name));
        styleTable(table);
        table->verticalHeader()->setDefaultSectionSize(30);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        // Cells are edited through widgets placed in them, so the table's own item editors stay
        // off.
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setMinimumHeight(110);
        QStringList upper;
        for (const QString& label : labels)
            upper << label.toUpper();
        table->setHorizontalHeaderLabels(upper);
        // Read as written; the cells' editors are named by them.
        for (int column = 0; column < labels.size(); ++column)
            table->horizontalHeaderItem(column)->setData(Qt::AccessibleTextRole, labels.at(column));
        return table;
    };
    auto makeHeaderButton = [](const QString& text, const char* name) {
        auto* button = new QPushButton(text);
        button->setObjectName(QString::fromLatin1(name));
        Inst::style(button, Inst::Plain);
        return button;
    };

    auto* ccSection = new InstSection(tr("CC Mappings"));
    addMappingButton = makeHeaderButton(tr("Add"), "addMappingButton");
    removeMappingButton = makeHeaderButton(tr("Remove"), "removeMappingButton");
    // No row is current at the start; the currentCellChanged connection below switches the button
    // from then on.
    removeMappingButton->setEnabled(false);
    learnButton = makeHeaderButton(tr("Learn"), "learnButton");
    // Learn's state is the button's checked state: a click and a setChecked() from code both
    // arrive through toggled, so starting and stopping have one path each.
    learnButton->setCheckable(true);
    learnButton->setToolTip(tr("Select a row, click Learn, then move a MIDI fader/knob"));
    ccSection->addHeaderWidget(addMappingButton);
    ccSection->addHeaderWidget(removeMappingButton);
    ccSection->addHeaderWidget(learnButton);
    ccTable = makeTable(CcColumns,
                        {QString(), tr("Ch"), tr("CC#"), tr("Camera"), tr("Parameter"), tr("Min"), tr("Max"),
                         tr("Scale")},
                        "ccTable");
    QHeaderView* ccHeader = ccTable->horizontalHeader();
    // The 0 belongs to the Parameter column and is not used, since that column stretches. The
    // other seven take 30 + 70 + 70 + 240 + 140 + 140 + 160 = 850 pixels and Parameter gets the
    // rest.
    const int ccWidths[CcColumns] = {30, 70, 70, 240, 0, 140, 140, 160};
    for (int column = 0; column < CcColumns; ++column) {
        if (column == CcParameter)
            ccHeader->setSectionResizeMode(column, QHeaderView::Stretch);
        else
            ccTable->setColumnWidth(column, ccWidths[column]);
    }
    // With the last section stretching as well, Scale would share the spare width meant for
    // Parameter.
    ccHeader->setStretchLastSection(false);
    ccTable->setAccessibleName(tr("CC Mappings"));
    ccSection->body->addWidget(ccTable);
    layout->addWidget(ccSection, 1);

    auto* triggerSection = new InstSection(tr("MIDI Triggers"));
    addTriggerButton = makeHeaderButton(tr("Add"), "addTriggerButton");
    removeTriggerButton = makeHeaderButton(tr("Remove"), "removeTriggerButton");
    removeTriggerButton->setEnabled(false);
    triggerLearnButton = makeHeaderButton(tr("Learn"), "triggerLearnButton");
    triggerLearnButton->setCheckable(true);
    triggerLearnButton->setToolTip(tr("Select a trigger row, click Learn, then press a MIDI note, send a Program "
                                      "Change, or send an MSC GO cue"));
    triggerSection->addHeaderWidget(addTriggerButton);
    triggerSection->addHeaderWidget(removeTriggerButton);
    triggerSection->addHeaderWidget(triggerLearnButton);
    triggerTable = makeTable(TrColumns,
                             {QString(), tr("Type"), tr("Ch / ID"), tr("Note / Cue"), tr("Action"), tr("Camera"),
                              tr("Preset")},
                             "triggerTable");
    // One width fewer than there are columns: Preset is last and stretches over what the other 760
    // pixels leave, or more if the action column grows below.
    const int triggerWidths[TrColumns - 1] = {30, 150, 80, 110, 150, 240};
    for (int column = 0; column < TrColumns - 1; ++column)
        triggerTable->setColumnWidth(column, triggerWidths[column]);
    // The action's own name is not cut short: a cell combo box needs 43 pixels beside its text,
    // and the style sheet pads every cell 10 pixels on the right.
    const QFontMetrics cellFont(Inst::mono(12.5, 500));
    // The column grows to the widest action and does not shrink. A text of 120 pixels needs 120 +
    // 43 + 10 = 173 and widens the 150 set above; one of 90 needs 143 and leaves it.
    for (const QString& name : MidiMapping::availableActions())
        triggerTable->setColumnWidth(TrAction, std::max(triggerTable->columnWidth(TrAction),
                                                        cellFont.horizontalAdvance(actionText(name)) + 43 + 10));
    triggerTable->horizontalHeader()->setMinimumSectionSize(30);
    triggerTable->horizontalHeader()->setStretchLastSection(true);
    triggerTable->setAccessibleName(tr("MIDI Triggers"));
    triggerSection->body->addWidget(triggerTable);
    layout->addWidget(triggerSection, 1);

    auto* referenceSection = new InstSection(tr("MIDI Control Reference"));
    referenceSection->body->addWidget(makeReference(tr(ReferenceText)));
    layout->addWidget(referenceSection, 0);

    connect(refreshButton, &QPushButton::clicked, this, &MidiPanel::refreshPortList);
    // This also fires when code changes the index, and the panel relies on it: selectPortByName
    // and refreshPortList open a port just by selecting its item.
    connect(portCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MidiPanel::onPortSelected);
    // "(None)" picked while it is already shown still drops a remembered port that is not plugged in.
    connect(portCombo, &QComboBox::activated, this, [this](int index) {
        if (index == 0)
            onPortSelected(0);
    });
    connect(addMappingButton, &QPushButton::clicked, this, &MidiPanel::onAddMapping);
    connect(removeMappingButton, &QPushButton::clicked, this, &MidiPanel::onRemoveMapping);
    connect(learnButton, &QPushButton::toggled, this, &MidiPanel::onLearnToggled);
    connect(addTriggerButton, &QPushButton::clicked, this, &MidiPanel::onAddTrigger);
    connect(removeTriggerButton, &QPushButton::clicked, this, &MidiPanel::onRemoveTrigger);
    connect(triggerLearnButton, &QPushButton::toggled, this, &MidiPanel::onTriggerLearnToggled);
    // The row is -1 when there is no current cell, which turns Remove off.
    connect(ccTable, &QTableWidget::currentCellChanged, this,
            [this](int row) { removeMappingButton->setEnabled(row >= 0); });
    connect(triggerTable, &QTableWidget::currentCellChanged, this,
            [this](int row) { removeTriggerButton->setEnabled(row >= 0); });
}

void MidiPanel::applyLook()
{
    // The dot is coloured by hand, so a change of look has to set it again. A flash under way ends
    // here; its timer later sets the same idle colour.
    activityDot->setColor(Inst::tokens().mut);
}

// ---- Device ----

void MidiPanel::refreshPortList()
{
    // Lists the ports again and tries to keep the operator's choice. Item 0 is "(None)" and -1
    // means an empty combo box, so a port is chosen from index 1 up; a name merely waiting for its
    // device does not count as chosen.
    const bool wasChosen = portCombo->currentIndex() >= 1;
    // Has to be read before the combo box is cleared, as it may be the text of the current item.
    const QString chosen = currentPortName();
    QString error;
    const QStringList ports = listener->portNames(&error);
    const int found = chosen.isEmpty() ? -1 : findPort(ports, chosen);

    // Clearing and refilling would otherwise run onPortSelected, which closes the open port and
    // forgets the wanted name, even when nothing has changed.
    portCombo->blockSignals(true);
    portCombo->clear();
    // This entry shifts the ports by one: port 2 of the list is item 3. A port not found has index
    // -1, and adding one gives 0, the "(None)" item.
    portCombo->addItem(tr("(None)"));
    portCombo->addItems(ports);
    // The chosen port stays the choice, so that the next save keeps its name.
    portCombo->setCurrentIndex(wasChosen ? found + 1 : 0);
    portCombo->blockSignals(false);

    // Three cases need action: the chosen port is gone, it is back under another name, or a
    // waiting name has appeared. If the chosen port is listed under the same name, the open port
    // is left undisturbed.
    if (wasChosen && found < 0) {
        // The chosen port is gone: it is not left open unseen, and its name is kept for the
        // next Refresh or start.
        listener->closePort();
        // onPortSelected did not run while signals were blocked, so the name is stored by hand.
        // From now on currentPortName returns it, and a later refresh that finds it takes the last
        // branch below.
        m_wantedPortName = chosen;
        statusLabel->setText(tr("No device selected"));
    } else if (wasChosen && ports.at(found) != chosen) {
        // Plugged in again under new ALSA numbers: the open handle belongs to the device that went.
        listener->openPort(found);
    } else if (!wasChosen && found >= 0) {
        // Signals are on again here, so selecting the item runs onPortSelected, which opens the
        // port and clears the waiting name.
        portCombo->setCurrentIndex(found + 1); // the port asked for by name is there now: open it
    }
    // Comes last, so that a listing error replaces the status text set above.
    showListingResult(error);
}

// Returns an index into ports, not into the combo box, or -1. The exact name is looked for in the
// whole list first, so a similar port further up cannot win over it; after that the first one
// isSamePort accepts is taken.
int MidiPanel::findPort(const QStringList& ports, const QString& name)
{
    const int exact = int(ports.indexOf(name));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < ports.size(); ++i) {
        if (MidiListener::isSamePort(name, ports.at(i)))
            return i;
    }
    return -1;
}

// The flag remembers that the last listing failed. The next good listing then clears the error if
// no port is chosen, while a good listing after a good one leaves the label alone, for instance on
// a trigger message.
void MidiPanel::showListingResult(const QString& error)
{
    if (!error.isEmpty()) {
        m_listingFailed = true;
        statusLabel->setText(tr("Error: %1").arg(error));
    } else if (m_listingFailed) {
        m_listingFailed = false;
        if (portCombo->currentIndex() <= 0)
            statusLabel->setText(tr("No device selected"));
    }
}

void MidiPanel::onPortSelected(int index)
{
    // A pick of any entry, "(None)" included, ends the wait for a port that is not plugged in.
    m_wantedPortName.clear();
    if (index >= 1) {
        // Back from item to port number: item 3 opens port 2. The status text is left to the
        // portOpened and portError signals, since the outcome is not known here.
        listener->openPort(index - 1);
        return;
    }
    listener->closePort();
    statusLabel->setText(tr("No device selected"));
}

void MidiPanel::selectPortByName(const QString& name)
{
    // An empty name changes nothing; in particular it does not close an open port.
    if (name.isEmpty())
        return;
    // The names come from the combo box and not from a fresh listing, so that the index found fits
    // the items it is used on.
    QStringList ports;
    for (int i = 1; i < portCombo->count(); ++i)
        ports << portCombo->itemText(i);
    const int found = findPort(ports, name);
    if (found < 0) {
        // Not plugged in: the name stays the choice until the operator picks another entry.
        m_wantedPortName = name;
        return;
    }
    // Cleared here as well as in onPortSelected, because that slot does not run if the item is
    // already the current one.
    m_wantedPortName.clear();
    portCombo->setCurrentIndex(found + 1);
}

// The port shown, or else the one still waited for, so an unplugged device is not lost from the
// choice. Empty when there is neither.
QString MidiPanel::currentPortName()
{
    return portCombo->currentIndex() >= 1 ? portCombo->currentText() : m_wantedPortName;
}

// ---- Activity ----

void MidiPanel::flashActivity()
{
    activityDot->setColor(Inst::tokens().led);
    // With the panel as context the timer is dropped if the panel goes first. The idle colour is
    // read when the timer fires, so it follows a look changed in the meantime.
    QTimer::singleShot(ActivityFlashMs, this, [this] { activityDot->setColor(Inst::tokens().mut); });
}

void MidiPanel::onCcActivity(int channel, int cc, int value)
{
    Q_UNUSED(channel)
    Q_UNUSED(cc)
    Q_UNUSED(value)
    flashActivity();
}

void MidiPanel::onTriggerFired(const QString& action, const QString& argument)
{
    activityDot->setColor(Inst::tokens().accent);
    QTimer::singleShot(FiredFlashMs, this, [this] { activityDot->setColor(Inst::tokens().mut); });
    // Both values go into a single arg() call, so a "%1" or "%2" inside a preset name is left as
    // it is and not filled in.
    statusLabel->setText(tr("Trigger: %1 → %2").arg(action, argument));
}

// ---- Shared table mechanics ----

void MidiPanel::warnLater(const QString& title, const QString& text)
{
    // The dialog opens after the current handler has returned. By then the caller has put the
    // cell's text right, so the focus change that the dialog causes does not find the bad text and
    // warn again. The strings are copied into the lambda.
    QTimer::singleShot(0, this, [this, title, text] {
        if (prompt)
            prompt(Prompt::notice(QMessageBox::Warning, title, text));
    });
}

// The button keeps the row it was made for, which stays right because a rebuild makes new buttons.
QPushButton* MidiPanel::makeRowButton(QTableWidget* table, int row)
{
    auto* button = new QPushButton(QStringLiteral("▶"));
    button->setAccessibleName(tr("Select row %1").arg(row + 1));
    Inst::style(button, Inst::Help);
    button->setFont(Inst::sans(7, 400));
    connect(button, &QPushButton::clicked, this, [table, row] {
        // A second click on the same row deselects it. Clearing the selection alone would leave
        // the current cell in place, and Remove and Learn go by the current row, so that is reset
        // too.
        if (table->selectionModel()->isRowSelected(row, QModelIndex())) {
            table->clearSelection();
            table->setCurrentIndex(QModelIndex());
        } else {
            table->selectRow(row);
        }
    });
    return button;
}

// The camera choice of a row, keyed by camera id: "All" holds the empty id; a camera that is
// no longer saved keeps its id in an item of its own, so an edit of the row never drops it.
InstCombo* MidiPanel::makeCameraCombo(const QString& cameraId, bool noneWhenEmpty)
{
    InstCombo* combo = makeCellCombo();
    combo->addItem(tr("All"), QString());
    const QList<Camera> cameras = manager->cameraList()->allCameras();
    // The name is what the operator sees and the id is what is stored, so a renamed camera keeps
    // its mappings and two cameras may share a name.
    for (const Camera& camera : cameras)
        combo->addItem(camera.name, camera.id);
    // Triggers without a preset ask for no choice at all, and the placeholder then shows; CC
    // mappings show "All". Both read back as an empty id.
    if (cameraId.isEmpty()) {
        combo->setCurrentIndex(noneWhenEmpty ? -1 : 0);
        return combo;
    }
    int index = combo->findData(cameraId, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        combo->addItem(tr("Missing camera"), cameraId);
        index = combo->count() - 1;
        // A tool tip takes text that looks like markup as rich text; the escaping makes an id with
        // such characters appear as written.
        combo->setItemData(index, tr("No saved camera has the id %1").arg(cameraId).toHtmlEscaped(), Qt::ToolTipRole);
    }
    combo->setCurrentIndex(index);
    return combo;
}

// Empties the table for a rebuild. It first cuts the old widgets off from the panel, because they
// live on until the event loop deletes them.
void MidiPanel::disposeCellWidgets(QTableWidget* table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            QWidget* widget = table->cellWidget(row, column);
            if (!widget)
                continue;
            // The widget may be the one whose signal runs this rebuild: it only goes later.
            widget->removeEventFilter(this);
            // The row button is wrapped in another widget, so its connection hangs on a child of
            // the cell widget. Just the connections to the panel are cut; the ones inside a widget
            // stay.
            const QList<QObject*> children = widget->findChildren<QObject*>();
            for (QObject* child : children)
                disconnect(child, nullptr, this, nullptr);
            disconnect(widget, nullptr, this, nullptr);
            // Deletion waits for the event loop, so the widget is hidden at once. An edit that has
            // the focus loses it here, which goes unheard since the event filter is already off.
            widget->hide();
            widget->deleteLater();
        }
    }
    // Also ends the current row, so both refresh methods note it before calling this.
    table->setRowCount(0);
}

// Tells whether an edit still sits in the row it carries. A replaced edit keeps its property until
// it is deleted, but the table no longer returns it. Columns 1 to 3 cover the line edits of both
// tables: 1 and 2 for CC, 2 and 3 for triggers.
bool MidiPanel::isCellWidget(QTableWidget* table, QObject* watched, const char* rowProperty) const
{
    bool ok = false;
    const int row = watched->property(rowProperty).toInt(&ok);
    if (!ok || row < 0 || row >= table->rowCount())
        return false;
    return table->cellWidget(row, 2) == watched || table->cellWidget(row, 3) == watched
           || table->cellWidget(row, 1) == watched;
}

bool MidiPanel::eventFilter(QObject* watched, QEvent* event)
{
    // An edit counts as finished when the focus leaves it or Return or Enter is pressed, not on
    // each typed character, so "1" on the way to "12" is not stored.
    bool edited = event->type() == QEvent::FocusOut;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        edited = key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edited && edit) {
        bool ok = false;
        // An edit without this property gives ok = false and is tried as a CC cell next.
        int row = edit->property(TriggerRowProperty).toInt(&ok);
        if (ok && row >= 0) {
            // The handler runs from a zero timer, because it may rebuild the table and so dispose
            // of the very edit whose event is being handled. It checks the row again, as the rows
            // may have changed by then.
            if (!triggerRefreshing && isCellWidget(triggerTable, edit, TriggerRowProperty))
                QTimer::singleShot(0, this, [this, row] { onTriggerCellEdited(row); });
        } else {
            row = edit->property(CcRowProperty).toInt(&ok);
            if (ok && row >= 0 && !ccRefreshing && isCellWidget(ccTable, edit, CcRowProperty))
                QTimer::singleShot(0, this, [this, row] { onMappingCellEdited(row); });
        }
    }
    // The event is not consumed, so the edit still reacts to the key or focus change itself.
    return QWidget::eventFilter(watched, event);
}

// ---- CC mappings ----

void MidiPanel::refreshTable()
{
    // The flag is set by a rebuild in progress and by onMappingCellEdited around its update, which
    // keeps the editor the operator is using in place.
    if (ccRefreshing)
        return;
    ccRefreshing = true;
    // Noted before the old rows go, and selected again at the end.
    const int current = ccTable->currentRow();
    disposeCellWidgets(ccTable);
    const QList<MidiMapEntry>& entries = mapping->entries();
    ccTable->setRowCount(mapping->count());
    const QStringList parameters = MidiMapping::availableParameters();
    for (int row = 0; row < entries.size(); ++row) {
        const MidiMapEntry& entry = entries.at(row);

        ccTable->setCellWidget(row, CcSelect, wrapInRow(makeRowButton(ccTable, row), Qt::AlignCenter));

        QLineEdit* channel = makeCellEdit(CcRowProperty, row, this);
        // Channels are stored from 0 and shown from 1: a stored 9 appears as 10, and
        // onMappingCellEdited takes the one off again.
        channel->setText(QString::number(entry.channel + 1));
        ccTable->setCellWidget(row, CcChannel, channel);
        QLineEdit* number = makeCellEdit(CcRowProperty, row, this);
        number->setText(QString::number(entry.cc));
        ccTable->setCellWidget(row, CcNumber, number);

        InstCombo* camera = makeCameraCombo(entry.cameraId, false);
        ccTable->setCellWidget(row, CcCamera, camera);

        InstCombo* parameter = makeCellCombo();
        // "lens/iris:normalised" is shown as "lens/iris → normalised". The replacement works on a
        // copy, and the untouched name goes along as item data for reading back.
        for (const QString& name : parameters)
            parameter->addItem(QString(name).replace(QLatin1Char(':'), QStringLiteral(" → ")), name);
        // A parameter that is not listed gives -1, which max turns into the first item.
        parameter->setCurrentIndex(std::max(0, int(parameters.indexOf(entry.parameter))));
        ccTable->setCellWidget(row, CcParameter, parameter);

        QDoubleSpinBox* spins[2] = {};
        const double values[2] = {entry.min, entry.max};
        for (int i = 0; i < 2; ++i) {
            spins[i] = new QDoubleSpinBox;
            spins[i]->setFrame(false);
            // The range has to come before the value: a spin box starts with 0 to 99.99 and would
            // cut a stored 250 to 99.99.
            spins[i]->setRange(-100000, 100000);
            spins[i]->setDecimals(2);
            spins[i]->setValue(values[i]);
            ccTable->setCellWidget(row, i == 0 ? CcMin : CcMax, spins[i]);
        }

        InstCombo* scale = makeCellCombo();
        scale->addItems({tr("Linear"), tr("Log")});
        scale->setCurrentIndex(entry.scale == MidiMapEntry::Log ? 1 : 0);
        ccTable->setCellWidget(row, CcScale, scale);

        // Connected once the widgets hold their values, so filling them does not look like an
        // edit. The two line edits are missing here because they report through the event filter.
        const auto edited = [this, row] { onMappingCellEdited(row); };
        connect(camera, qOverload<int>(&QComboBox::currentIndexChanged), this, edited);
        connect(parameter, qOverload<int>(&QComboBox::currentIndexChanged), this, edited);
        for (QDoubleSpinBox* spin : spins)
            connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, edited);
        connect(scale, qOverload<int>(&QComboBox::currentIndexChanged), this, edited);
    }
    // The same row number is selected again. If the table has become shorter than that, no row is
    // selected.
    if (current >= 0 && current < ccTable->rowCount())
        ccTable->selectRow(current);
    InstAccessible::followCellEditors(ccTable);
    ccRefreshing = false;
}

void MidiPanel::onMappingCellEdited(int row)
{
    // Handles an edit of any cell by reading the entire row. The range check matters for calls
    // that were deferred by the event filter and arrive after the row was removed.
    if (row < 0 || ccRefreshing || row >= mapping->count())
        return;
    auto* channelEdit = qobject_cast<QLineEdit*>(ccTable->cellWidget(row, CcChannel));
    auto* numberEdit = qobject_cast<QLineEdit*>(ccTable->cellWidget(row, CcNumber));
    auto* camera = qobject_cast<QComboBox*>(ccTable->cellWidget(row, CcCamera));
    auto* parameter = qobject_cast<QComboBox*>(ccTable->cellWidget(row, CcParameter));
    auto* minSpin = qobject_cast<QDoubleSpinBox*>(ccTable->cellWidget(row, CcMin));
    auto* maxSpin = qobject_cast<QDoubleSpinBox*>(ccTable->cellWidget(row, CcMax));
    auto* scale = qobject_cast<QComboBox*>(ccTable->cellWidget(row, CcScale));
    // A cast gives null where a cell has no widget of the expected type; such a row is not read at
    // all.
    if (!channelEdit || !numberEdit || !camera || !parameter || !minSpin || !maxSpin || !scale)
        return;

    // The entry starts as a copy of the stored one, so a cell left empty keeps its old value. The
    // stored copy also supplies the text to restore after bad input.
    const MidiMapEntry stored = mapping->entries().at(row);
    MidiMapEntry entry = stored;
    int value = 0;
    // The cell holds 1 to 16 and the entry 0 to 15: "10" is stored as 9.
    switch (parseNumber(channelEdit->text(), 1, 16, &value)) {
    case Parsed::Valid: entry.channel = value - 1; break;
    case Parsed::Empty: break;
    case Parsed::Invalid:
        // Nothing has been written to the mapping yet, so returning here drops the edit as a whole
        // and the old channel goes back into the cell.
        warnLater(tr("Invalid Channel"), tr("MIDI channel must be 1–16."));
        channelEdit->setText(QString::number(stored.channel + 1));
        return;
    }
    switch (parseNumber(numberEdit->text(), 0, 127, &value)) {
    case Parsed::Valid: entry.cc = value; break;
    case Parsed::Empty: break;
    case Parsed::Invalid:
        warnLater(tr("Invalid CC#"), tr("CC number must be 0–127."));
        numberEdit->setText(QString::number(stored.cc));
        return;
    }
    entry.cameraId = camera->currentIndex() >= 0 ? camera->currentData().toString() : QString();
    // Without a current item the stored parameter is kept.
    if (parameter->currentIndex() >= 0)
        entry.parameter = parameter->currentData().toString();
    entry.min = minSpin->value();
    entry.max = maxSpin->value();
    entry.scale = scale->currentIndex() == 1 ? MidiMapEntry::Log : MidiMapEntry::Linear;

    // The cells already show what is being stored. The flag stops mappingChanged from rebuilding
    // this table, which would replace the editor in use; the trigger table is not held back.
    ccRefreshing = true;
    mapping->updateMapping(row, entry);
    ccRefreshing = false;
}

// Adds a mapping on the first MIDI channel with the lowest CC number still unused there. With 0, 1
// and 3 taken, the new one gets 2.
void MidiPanel::onAddMapping()
{
    MidiMapEntry entry;
    entry.channel = 0;
    // A pair another mapping has would never act: the first mapping that matches wins.
    std::array<bool, 128> used{};
    for (const MidiMapEntry& other : mapping->entries()) {
        // The bounds are checked because the number is used as an array index and an entry may
        // hold one outside 0 to 127.
        if (other.channel == entry.channel && other.cc >= 0 && other.cc < int(used.size()))
            used[std::size_t(other.cc)] = true;
    }
    const auto unused = std::find(used.begin(), used.end(), false);
    if (unused == used.end()) {
        warnLater(tr("No Free CC Number"),
                  tr("Every CC number of MIDI channel %1 has a mapping. Change the channel of a mapping to add "
                     "another.")
                      .arg(entry.channel + 1));
        return;
    }
    // The distance from the start of the array is the CC number itself.
    entry.cc = int(unused - used.begin());
    entry.parameter = QStringLiteral("lens/iris:normalised");
    entry.min = 0;
    entry.max = 1.0;
    entry.scale = MidiMapEntry::Linear;
    // The table is not touched here; it follows through mappingChanged.
    mapping->addMapping(entry);
}

void MidiPanel::onRemoveMapping()
{
    // The row is -1 when none is current, and then nothing is removed.
    const int row = ccTable->currentRow();
    if (row >= 0)
        mapping->removeMapping(row);
}

// ---- Learn ----

void MidiPanel::startLearnPulse(QTableWidget* table, int row)
{
    // The two Learn modes share one timer and one phase, so the pulse is taken off both tables
    // before it starts on the one given.
    learnPulseTimer->stop();
    Inst::setTablePulse(ccTable, "");
    Inst::setTablePulse(triggerTable, "");
    // onLearnPulse flips this first, so the direct call below shows the bright phase at once and
    // not after 600 ms.
    pulseBright = false;
    table->selectRow(row);
    learnPulseTimer->start();
    onLearnPulse();
}

void MidiPanel::stopLearnPulse()
{
    learnPulseTimer->stop();
    Inst::setTablePulse(ccTable, "");
    Inst::setTablePulse(triggerTable, "");
}

// Works out the pulsing row from the Learn state at each tick, so no table or row is stored for
// the timer. CC Learn is looked at first.
void MidiPanel::onLearnPulse()
{
    pulseBright = !pulseBright;
    QTableWidget* table = nullptr;
    int row = -1;
    if (ccLearning && ccLearnRow >= 0) {
        table = ccTable;
        row = ccLearnRow;
    } else if (triggerLearning && triggerLearnRow >= 0) {
        table = triggerTable;
        row = triggerLearnRow;
    }
    // The learning row may have been removed since the last tick; the pulse then skips this turn.
    if (!table || row >= table->rowCount())
        return;
    // The learned message goes into the learning row, whatever is selected. A click elsewhere is
    // therefore undone at the next tick, so that the marked row is the one to be changed.
    if (table->currentRow() != row)
        table->selectRow(row);
    Inst::setTablePulse(table, pulseBright ? "bright" : "dim");
}

void MidiPanel::onLearnToggled(bool checked)
{
    if (checked) {
        ccLearning = true;
        // Takes the current row, or else the first one. With an empty table there is nothing to
        // learn into and the button springs back.
        ccLearnRow = ccTable->currentRow();
        if (ccLearnRow < 0 && mapping->count() > 0)
            ccLearnRow = 0;
        if (ccLearnRow < 0) {
            learnButton->setChecked(false); // runs the off branch
            return;
        }
        Inst::setAlarm(learnButton, true);
        statusLabel->setText(tr("Learning... move a MIDI control"));
        startLearnPulse(ccTable, ccLearnRow);
        // The unique connection keeps the slot from being connected twice, so one message is not
        // handled twice.
        connect(listener, &MidiListener::ccChanged, this, &MidiPanel::onCcForLearn, Qt::UniqueConnection);
        return;
    }
    // Reached by a click on the button and also from onCcForLearn once a message has been taken.
    ccLearning = false;
    Inst::setAlarm(learnButton, false);
    statusLabel->setText(QString());
    stopLearnPulse();
    // Removes the Learn slot alone; onCcActivity stays connected and the dot goes on flashing.
    disconnect(listener, &MidiListener::ccChanged, this, &MidiPanel::onCcForLearn);
}

void MidiPanel::onCcForLearn(int channel, int cc, int value)
{
    Q_UNUSED(value)
    if (!ccLearning || ccLearnRow < 0 || ccLearnRow >= mapping->count())
        return;
    // A changed copy of the entry is written back, so the camera, parameter, range and scale stay
    // as they were.
    MidiMapEntry entry = mapping->entries().at(ccLearnRow);
    entry.channel = channel;
    entry.cc = cc;
    mapping->updateMapping(ccLearnRow, entry);
    // Runs the off branch, which disconnects this slot, so one CC is learned per press. It also
    // empties the status label, so the result text has to be set afterwards.
    learnButton->setChecked(false);
    statusLabel->setText(tr("Learned: Ch %1, CC %2").arg(channel + 1).arg(cc));
}

void MidiPanel::onTriggerLearnToggled(bool checked)
{
    if (checked) {
        triggerLearning = true;
        triggerLearnRow = triggerTable->currentRow();
        if (triggerLearnRow < 0 && mapping->triggerCount() > 0)
            triggerLearnRow = 0;
        if (triggerLearnRow < 0) {
            triggerLearnButton->setChecked(false); // runs the off branch
            return;
        }
        Inst::setAlarm(triggerLearnButton, true);
        statusLabel->setText(tr("Learning trigger... press a MIDI note, send a Program Change, or send an MSC GO"));
        startLearnPulse(triggerTable, triggerLearnRow);
        // All three kinds of message are listened for. The first usable one sets the trigger's
        // type, and the off branch then disconnects all three slots.
        connect(listener, &MidiListener::noteOn, this, &MidiPanel::onNoteForLearn, Qt::UniqueConnection);
        connect(listener, &MidiListener::programChange, this, &MidiPanel::onPgmForLearn, Qt::UniqueConnection);
        connect(listener, &MidiListener::mscGo, this, &MidiPanel::onMscForLearn, Qt::UniqueConnection);
        return;
    }
    triggerLearning = false;
    Inst::setAlarm(triggerLearnButton, false);
    statusLabel->setText(QString());
    stopLearnPulse();
    disconnect(listener, &MidiListener::noteOn, this, &MidiPanel::onNoteForLearn);
    disconnect(listener, &MidiListener::programChange, this, &MidiPanel::onPgmForLearn);
    disconnect(listener, &MidiListener::mscGo, this, &MidiPanel::onMscForLearn);
}

void MidiPanel::onNoteForLearn(int channel, int note, int velocity)
{
    // A note with velocity 0 is a release in MIDI, so it does not end Learn.
    if (velocity <= 0 || !triggerLearning || triggerLearnRow < 0 || triggerLearnRow >= mapping->triggerCount())
        return;
    // The action, camera and preset of the trigger survive, as just the type and the message
    // fields are replaced.
    MidiTriggerEntry trigger = mapping->triggers().at(triggerLearnRow);
    trigger.type = MidiTriggerEntry::NoteOn;
    trigger.channel = channel;
    trigger.noteOrPgm = note;
    mapping->updateTrigger(triggerLearnRow, trigger);
    triggerLearnButton->setChecked(false);
    statusLabel->setText(tr("Learned trigger: Ch %1, Note %2").arg(channel + 1).arg(note));
}

void MidiPanel::onPgmForLearn(int channel, int program)
{
    if (!triggerLearning || triggerLearnRow < 0 || triggerLearnRow >= mapping->triggerCount())
        return;
    MidiTriggerEntry trigger = mapping->triggers().at(triggerLearnRow);
    trigger.type = MidiTriggerEntry::ProgramChange;
    trigger.channel = channel;
    // Stored and shown as received, counted from 0, which matches the 0 to 127 the table accepts.
    trigger.noteOrPgm = program;
    mapping->updateTrigger(triggerLearnRow, trigger);
    triggerLearnButton->setChecked(false);
    statusLabel->setText(tr("Learned trigger: Ch %1, Program %2").arg(channel + 1).arg(program));
}

void MidiPanel::onMscForLearn(int deviceId, const QString& cueNumber)
{
    if (!triggerLearning || triggerLearnRow < 0 || triggerLearnRow >= mapping->triggerCount())
        return;
    MidiTriggerEntry trigger = mapping->triggers().at(triggerLearnRow);
    trigger.type = MidiTriggerEntry::MscGo;
    // An MSC trigger keeps its device ID in the channel field without the shift by one used for
    // MIDI channels: device 5 is stored and shown as 5.
    trigger.channel = deviceId;
    trigger.mscCue = cueNumber;
    mapping->updateTrigger(triggerLearnRow, trigger);
    triggerLearnButton->setChecked(false);
    statusLabel->setText(tr("Learned trigger: MSC GO, Device %1, Cue %2").arg(deviceId).arg(cueNumber));
}

// ---- Triggers ----

void MidiPanel::refreshTriggerTable()
{
    // The flag is also set while onTriggerCellEdited writes to the mapping; that method rebuilds
    // the table itself afterwards.
    if (triggerRefreshing)
        return;
    triggerRefreshing = true;
    const int current = triggerTable->currentRow();
    disposeCellWidgets(triggerTable);
    const QList<MidiTriggerEntry>& triggers = mapping->triggers();
    triggerTable->setRowCount(mapping->triggerCount());
    const QStringList actions = MidiMapping::availableActions();
    CameraList* cameras = manager->cameraList();
    const QList<Camera> allCameras = cameras->allCameras();
    for (int row = 0; row < triggers.size(); ++row) {
        const MidiTriggerEntry& trigger = triggers.at(row);
        // Decides how the next two cells read: device ID and cue text for MSC, channel and number
        // otherwise.
        const bool msc = trigger.type == MidiTriggerEntry::MscGo;

        triggerTable->setCellWidget(row, TrSelect, wrapInRow(makeRowButton(triggerTable, row), Qt::AlignCenter));

        InstCombo* type = makeCellCombo();
        type->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        type->view()->setMinimumWidth(130);
        type->addItems({tr("Note On"), tr("Pgm Change"), tr("MSC GO")});
        // The type's numeric value serves as the item index, so the items above must stay in the
        // order of the enum and of the switch in onTriggerCellEdited.
        type->setCurrentIndex(int(trigger.type));
        triggerTable->setCellWidget(row, TrType, type);

        QLineEdit* channel = makeCellEdit(TriggerRowProperty, row, this);
        // A negative channel means "not given" and leaves the cell to its placeholder. A stored 0
        // is shown as 1 for a note or program change and as 0 for an MSC device.
        if (trigger.channel >= 0)
            channel->setText(QString::number(msc ? trigger.channel : trigger.channel + 1));
        if (msc)
            channel->setToolTip(tr("MSC Device ID (0-127, 127 = all-call)"));
        triggerTable->setCellWidget(row, TrChannel, channel);

        QLineEdit* number = makeCellEdit(TriggerRowProperty, row, this);
        if (msc) {
            number->setText(trigger.mscCue);
            number->setToolTip(tr("MSC Cue Number (supports decimals, e.g. 1, 1.5, 101.2)"));
        } else if (trigger.noteOrPgm >= 0) {
            number->setText(QString::number(trigger.noteOrPgm));
        }
        triggerTable->setCellWidget(row, TrNumber, number);

        InstCombo* action = makeCellCombo();
        action->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        action->view()->setMinimumWidth(130);
        for (const QString& name : actions)
            action->addItem(actionText(name), name);
        action->setCurrentIndex(std::max(0, int(actions.indexOf(trigger.action))));
        triggerTable->setCellWidget(row, TrAction, action);

        // While no preset is picked, an empty camera id is shown as no choice, so a new trigger
        // does not look as if it were aimed at all cameras.
        InstCombo* camera = makeCameraCombo(trigger.cameraId, trigger.argument.isEmpty());
        camera->setPlaceholderText(QStringLiteral("—"));
        triggerTable->setCellWidget(row, TrCamera, camera);

        // With a camera given, its own presets are offered. For "All" it is the presets of the
        // cameras together, each name once in order of appearance: A, B and B, C give A, B, C.
        QStringList names;
        if (!trigger.cameraId.isEmpty()) {
            if (const CameraState* state = cameras->state(trigger.cameraId))
                names = state->presets;
        } else {
            for (const Camera& each : allCameras) {
                if (const CameraState* state = cameras->state(each.id)) {
                    for (const QString& name : state->presets) {
                        if (!names.contains(name))
                            names << name;
                    }
                }
            }
        }
        InstCombo* preset = makeCellCombo();
        for (const QString& name : names)
            preset->addItem(withoutCsetExtension(name), name);
        int chosen = preset->findData(trigger.argument, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A stored preset that the camera state does not list, for instance because there is no
        // state, gets an item of its own. Otherwise the next edit of the row would read back an
        // empty preset and lose it.
        if (chosen < 0 && !trigger.argument.isEmpty()) {
            preset->addItem(withoutCsetExtension(trigger.argument), trigger.argument);
            chosen = preset->count() - 1;
        }
        // A combo box picks its first item by itself; until the operator picks one, none is chosen.
        preset->setCurrentIndex(chosen);
        preset->setPlaceholderText(QStringLiteral("—"));
        triggerTable->setCellWidget(row, TrPreset, preset);

        // One handler serves the four combo boxes, as an edit is read back as a whole row. It is
        // connected after the indexes are set, so filling the row does not count as an edit.
        const auto edited = [this, row] { onTriggerCellEdited(row); };
        for (QComboBox* combo : {static_cast<QComboBox*>(type), static_cast<QComboBox*>(action),
                                 static_cast<QComboBox*>(camera), static_cast<QComboBox*>(preset)})
            connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, edited);
    }
    if (current >= 0 && current < triggerTable->rowCount())
        triggerTable->selectRow(current);
    InstAccessible::followCellEditors(triggerTable);
    triggerRefreshing = false;
}

void MidiPanel::onTriggerCellEdited(int row)
{
    // Edits arrive from combo signals at once and from line edits through a zero timer, so the row
    // is checked against the current count.
    if (row < 0 || triggerRefreshing || row >= mapping->triggerCount())
        return;
    auto* type = qobject_cast<QComboBox*>(triggerTable->cellWidget(row, TrType));
    auto* channelEdit = qobject_cast<QLineEdit*>(triggerTable->cellWidget(row, TrChannel));
    auto* numberEdit = qobject_cast<QLineEdit*>(triggerTable->cellWidget(row, TrNumber));
    auto* action = qobject_cast<QComboBox*>(triggerTable->cellWidget(row, TrAction));
    auto* camera = qobject_cast<QComboBox*>(triggerTable->cellWidget(row, TrCamera));
    auto* preset = qobject_cast<QComboBox*>(triggerTable->cellWidget(row, TrPreset));
    if (!type || !channelEdit || !numberEdit || !action || !camera || !preset)
        return;

    MidiTriggerEntry trigger = mapping->triggers().at(row);
    // The type is read first, because it decides the range and the meaning of the cells after it.
    // A channel cell showing 10 was stored as 9; switched to MSC GO, the same text becomes device
    // 10.
    switch (type->currentIndex()) {
    case 1: trigger.type = MidiTriggerEntry::ProgramChange; break;
    case 2: trigger.type = MidiTriggerEntry::MscGo; break;
    default: trigger.type = MidiTriggerEntry::NoteOn; break;
    }
    const bool msc = trigger.type == MidiTriggerEntry::MscGo;

    int value = 0;
    switch (parseNumber(channelEdit->text(), msc ? 0 : 1, msc ? 127 : 16, &value)) {
    // Unlike in the CC table, an empty cell is a value here: -1 stands for "not given" and
    // replaces what was stored.
    case Parsed::Empty: trigger.channel = -1; break;
    case Parsed::Valid: trigger.channel = msc ? value : value - 1; break;
    case Parsed::Invalid:
        if (msc)
            warnLater(tr("Invalid Device ID"), tr("MSC Device ID must be 0–127."));
        else
            warnLater(tr("Invalid Channel"), tr("MIDI channel must be 1–16."));
        // The cell is emptied, while the stored trigger stays unchanged because the method returns
        // before the update.
        channelEdit->clear();
        return;
    }

    if (msc) {
        // The listener hands over cues trimmed; a stored cue with spaces around it would never match.
        trigger.mscCue = numberEdit->text().trimmed();
    } else {
        // The cue text and the note number are separate fields; the one that does not belong to
        // the current type keeps its old value.
        switch (parseNumber(numberEdit->text(), 0, 127, &value)) {
        case Parsed::Empty: trigger.noteOrPgm = -1; break;
        case Parsed::Valid: trigger.noteOrPgm = value; break;
        case Parsed::Invalid:
            warnLater(tr("Invalid Value"), tr("Note / Program number must be 0–127."));
            numberEdit->clear();
            return;
        }
    }

    // The combo box was filled from this same list in this order, so its index can be used
    // directly.
    const QStringList actions = MidiMapping::availableActions();
    if (action->currentIndex() >= 0 && action->currentIndex() < actions.size())
        trigger.action = actions.at(action->currentIndex());
    // No choice and "All" both give an empty id; the rebuild tells them apart by whether a preset
    // is set.
    trigger.cameraId = camera->currentIndex() >= 0 ? camera->currentData().toString() : QString();
    trigger.argument = preset->currentIndex() >= 0 ? preset->currentData().toString() : QString();

    // Holds back the rebuild that mappingChanged would start during the update; one is then made
    // below in any case.
    triggerRefreshing = true;
    mapping->updateTrigger(row, trigger);
    triggerRefreshing = false;
    // Needed because an edit can change other cells of the row: the type changes tool tips and
    // number texts, and the camera changes the preset list. It may run inside the signal of one of
    // the combo boxes being replaced, which is why disposeCellWidgets deletes later.
    refreshTriggerTable();
}

void MidiPanel::onAddTrigger()
{
    MidiTriggerEntry trigger;
    trigger.type = MidiTriggerEntry::NoteOn;
    // The values of -1 leave the channel and number cells blank, to be typed in or filled by
    // Learn.
    trigger.channel = -1;
    trigger.noteOrPgm = -1;
    trigger.action = QString::fromLatin1(RecallAction);
    mapping->addTrigger(trigger);
}

void MidiPanel::onRemoveTrigger()
{
    const int row = triggerTable->currentRow();
    if (row >= 0)
        mapping->removeTrigger(row);
}

void MidiPanel::onCameraStateUpdated(const QString& id)
{
    const CameraState* state = manager->cameraList()->state(id);
    if (!state)
        return;
    // A rebuild replaces the editors of the table, so it is made for a changed preset list and not
    // for other state updates. A camera not yet in the cache compares as an empty list, so its
    // first update without presets does nothing.
    if (state->presets == presetCache.value(id))
        return;
    presetCache.insert(id, state->presets);
    refreshTriggerTable();
}
