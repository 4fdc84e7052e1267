#pragma once

// The "Cameras" tab: the saved cameras in a table with their connection status, the Add Camera
// row, in-place edits of index, name and address, disconnect, reconnect and remove, and the
// discovery of cameras on a network interface with a scanner of the panel's own. Made by the
// main window with the camera manager (not owned); GUI thread only. It talks to the camera
// manager and its registry only, never to the REST client; MAC look-ups run as child processes
// that never block the GUI thread. Text from the network is shown as plain text, an address is
// used only when it is a whole camera address, and its notices go through `prompt`.

#include "app/prompt.h"
#include "camera/camera.h"
#include "camera/camerascanner.h"

#include <QSet>
#include <QString>
#include <QWidget>

class CameraManager;
class InstCombo;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

class CameraPanel : public QWidget
{
    Q_OBJECT
public:
    // Item data roles of a discovered-list item.
    enum DiscoveredRole {
        IpRole = Qt::UserRole,
        ProductRole = Qt::UserRole + 1,
        HostRole = Qt::UserRole + 2,
        MacRole = Qt::UserRole + 3,
        IsCameraRole = Qt::UserRole + 4,
        VersionRole = Qt::UserRole + 5, // the panel's own: the text is rebuilt when the MAC arrives
    };

    explicit CameraPanel(CameraManager* manager, QWidget* parent = nullptr);
    ~CameraPanel() override;

    // Shows the panel's notices (information or warning); the default shows the real box.
    // Tests answer it instead.
    PromptHook prompt;

Q_SIGNALS:
    void cameraActivated(QString cameraId);

public Q_SLOTS:
    void setCurrentCamera(QString cameraId);
    void applyLook();
    void addDiscovered(DiscoveredCamera cam);

private Q_SLOTS:
    void onCameraListChanged();
    void onCameraStatusChanged(QString id);
    void onAddCamera();
    void onRemoveCamera();
    void onDisconnectToggle();
    void onRefreshSelected();
    void onRefreshAll();
    void onScanNetwork();
    void onAddDiscovered();
    void refreshCameraTable();
    void onCameraEdited(int row);

private:
    void setupUi();
    void populateNetworkInterfaces();
    int rowForCameraId(const QString& id) const;
    void setRowStatus(int row, CameraStatus status);
    void setIpCell(int row, const Camera& camera);
    void onCurrentRowChanged(int row);
    void updateDisconnectText(const QString& id);
    void applyEdit(const QString& id, int index, const QString& name, const QString& ip);
    void refuseAddress(const QString& text);
    void addOrRelink(const QString& ip, const QString& product, const QString& host, const QString& mac);
    QListWidgetItem* discoveredItem(const QString& ip) const;
    void markIfNotACamera(QListWidgetItem* item);
    void onScanFinished();
    QString currentCameraId() const;

    CameraManager* manager = nullptr;
    CameraScanner* scanner = nullptr;
    bool refreshing = false;

    QTableWidget* table = nullptr;
    QPushButton* disconnectButton = nullptr;
    QPushButton* refreshSelectedButton = nullptr;
    QPushButton* reconnectAllButton = nullptr;
    QPushButton* removeButton = nullptr;

    QLineEdit* nameEdit = nullptr;
    QLineEdit* ipEdit = nullptr;
    QSpinBox* indexSpin = nullptr;
    QPushButton* addButton = nullptr;

    InstCombo* interfaceCombo = nullptr;
    QPushButton* scanButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* scanLabel = nullptr;
    QListWidget* discoveredList = nullptr;
    QPushButton* addDiscoveredButton = nullptr;

    QSet<QString> m_adding; // discovered addresses waiting for their MAC before they are added
};
