#pragma once

// The "Presets" tab: the presets stored on the selected camera (never the preset engine's own
// temporary ones), the camera's active preset, and Recall, Update, Delete, Refresh and Save.
// Made by the main window with the camera manager (not owned); GUI thread only. It lists,
// saves and deletes through the manager's REST client and recalls through
// CameraManager::sendCommand. Its own GETs are not the manager's state GETs and leave the
// manager's fetch gate alone. It keeps no list item across a question: it asks with the names
// as text, through `prompt`, and looks the camera up again after the answer. Preset names are
// shown as plain text. With no camera (none chosen, or the chosen one removed), or with one the
// operator disconnected by hand, it lists nothing, sends nothing and its controls are disabled.
// Save under a name the camera already lists asks first, as Update does.

#include "app/prompt.h"

#include <QString>
#include <QWidget>

class CameraManager;
class QJsonObject;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class PresetPanel : public QWidget
{
    Q_OBJECT
public:
    // The panel's waits; the defaults are the program's.
    struct Timing {
        int afterWriteMs = 300;   // a successful save, update, delete or recall refreshes the list this much later
        int afterConnectMs = 500; // the current camera connecting refreshes it this much later
    };

    explicit PresetPanel(CameraManager* manager, QWidget* parent = nullptr);

    Timing timing;

    // Asks the panel's yes-or-no questions (No is the default); the default shows the real box.
    // Tests answer it instead.
    PromptHook prompt;

    void setCurrentCamera(const QString& id);
    QString currentCamera() const { return cameraId; }

public Q_SLOTS:
    void refreshPresets(const QString& cameraId);

private Q_SLOTS:
    void onRecall();
    void onSave();
    void onOverwrite();
    void onDelete();
    void onRefresh();
    void onPresetSelectionChanged();

private:
    // The file name for a typed name, and the name shown for a file name.
    QString presetFileName(const QString& name) const;
    QString displayName(const QString& fileName) const;
    void setupUi();
    void updateButtonStates();
    void onGetFinished(const QString& host, const QString& endpoint, const QJsonObject& object);
    void onPutFinished(const QString& host, const QString& endpoint, bool success);
    void onCameraStatusChanged(const QString& id);
    void onCameraListChanged();
    void markActive();
    QString currentIp() const;
    bool hasUsableCamera() const;
    // The display name of the listed preset with this file name (in any case); empty when none.
    QString listedName(const QString& fileName) const;
    // The current item's file and display names; false without a camera or a named item.
    bool selectedPreset(QString* fileName, QString* shownName) const;

    CameraManager* manager = nullptr;
    QString cameraId;
    QString activePreset;
    // The save waiting for its answer: the typed name leaves the field only once it succeeded.
    struct Saving {
        QString ip;
        QString endpoint;
        QString name;
    };
    Saving m_saving;

    QWidget* m_presetsSection = nullptr;
    QWidget* m_saveSection = nullptr;
    QListWidget* presetList = nullptr;
    QLabel* activeLabel = nullptr;
    QPushButton* recallButton = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* refreshButton = nullptr;
    QLineEdit* nameEdit = nullptr;
    QPushButton* saveButton = nullptr;
};
