#pragma once

#include "app/prompt.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

class CameraManager;
class InstCombo;
class InstDot;
class MidiBridge;
class MidiListener;
class MidiMapping;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

// The "MIDI" tab: the input port the MIDI listener reads, an activity dot and status line, and
// the CC mapping and trigger tables of the MIDI mapping, edited in place in cell widgets, with a
// learn mode that captures the next MIDI message into the selected row. It keeps no list of its
// own: both tables are rebuilt from the mapping whenever the mapping, the camera list or a
// camera's preset list changes. The listener, mapping, bridge and camera manager are the
// window's; the panel owns only its widgets. GUI thread only; the listener's signals arrive
// queued. Text from devices and cameras (port names, errors, preset names) is shown as plain text.
class MidiPanel : public QWidget
{
    Q_OBJECT
public:
    MidiPanel(MidiListener* listener, MidiMapping* mapping, MidiBridge* bridge, CameraManager* manager,
              QWidget* parent = nullptr);

    void applyLook();

    // Shows the panel's warnings; the default shows the real box. Tests answer it instead.
    // Called from the event loop, never from inside a cell widget's own event handling.
    PromptHook prompt;

public Q_SLOTS:
    void refreshPortList();
    // Opens the listed port of that name (or of that name but for ALSA's trailing numbers).
    void selectPortByName(const QString& name);
    // The chosen port's name, as the configuration saves it; empty after "(None)".
    QString currentPortName();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onPortSelected(int index);
    void onAddMapping();
    void onRemoveMapping();
    void onLearnToggled(bool checked);
    void onCcForLearn(int channel, int cc, int value);
    void onCcActivity(int channel, int cc, int value);
    void refreshTable();
    void onMappingCellEdited(int row);

    void onAddTrigger();
    void onRemoveTrigger();
    void onTriggerLearnToggled(bool checked);
    void onNoteForLearn(int channel, int note, int velocity);
    void onPgmForLearn(int channel, int program);
    void onMscForLearn(int deviceId, const QString& cueNumber);
    void refreshTriggerTable();
    void onTriggerCellEdited(int row);
    void onTriggerFired(const QString& action, const QString& argument);
    void onCameraStateUpdated(const QString& id);

private:
    void setupUi();
    void warnLater(const QString& title, const QString& text);
    void startLearnPulse(QTableWidget* table, int row);
    void stopLearnPulse();
    void onLearnPulse();
    void flashActivity();
    void showListingResult(const QString& error);
    static int findPort(const QStringList& ports, const QString& name);
    QPushButton* makeRowButton(QTableWidget* table, int row);
    InstCombo* makeCameraCombo(const QString& cameraId, bool noneWhenEmpty);
    void disposeCellWidgets(QTableWidget* table);
    bool isCellWidget(QTableWidget* table, QObject* watched, const char* rowProperty) const;

    MidiListener* listener = nullptr;
    MidiMapping* mapping = nullptr;
    MidiBridge* bridge = nullptr;
    CameraManager* manager = nullptr;

    InstCombo* portCombo = nullptr;
    QPushButton* refreshButton = nullptr;
    InstDot* activityDot = nullptr;
    QLabel* statusLabel = nullptr;

    QTableWidget* ccTable = nullptr;
    QPushButton* addMappingButton = nullptr;
    QPushButton* removeMappingButton = nullptr;
    QPushButton* learnButton = nullptr;
    bool ccLearning = false;
    int ccLearnRow = -1;
    bool ccRefreshing = false;

    QTableWidget* triggerTable = nullptr;
    QPushButton* addTriggerButton = nullptr;
    QPushButton* removeTriggerButton = nullptr;
    QPushButton* triggerLearnButton = nullptr;
    bool triggerLearning = false;
    int triggerLearnRow = -1;
    bool triggerRefreshing = false;
    QHash<QString, QStringList> presetCache;

    QTimer* learnPulseTimer = nullptr;
    bool pulseBright = false;

    bool m_listingFailed = false;
    // A port asked for by name that is not listed: kept as the choice to save, and opened by
    // the Refresh that finds it, until the operator picks an entry.
    QString m_wantedPortName;
};
