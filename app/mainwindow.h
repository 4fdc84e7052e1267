#pragma once

#include "app/prompt.h"
#include "camera/camerascanner.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>

class AudioPanel;
class CameraManager;
class CameraPanel;
class ColorPanel;
class ConfigStore;
class FailureReports;
class InstBezel;
class InstBlink;
class InstChip;
class InstCombo;
class InstDot;
class InstModuleHeader;
class InstTabs;
class LogPanel;
class MidiPanel;
class MidiBridge;
class MidiInput;
class MidiListener;
class MidiMapping;
class OscBridge;
class OscListener;
class OscMonitor;
class OscSender;
class OscStateOutput;
class PresetPanel;
class QAction;
class QLabel;
class QTimer;
class SoftwareUpdater;
class SwitcherManager;
class SystemPanel;
class VideoPanel;

// Intervals the main window waits on; the defaults are the program's.
struct MainWindowTimings {
    int statusMs = 1000;
    int autosaveMs = 30000;
    int firstScanMs = 2000;
    int startupReportMs = 10000;
};

// The application's one window and the owner of every long-lived component: it creates the
// camera manager, the OSC and MIDI components and the switcher link, builds the header,
// camera selector, connection indicator, tabs, menus and status bar, wires everything,
// loads the configuration and starts the listener, the virtual switcher and a first scan.
// With offline set it builds and wires everything but touches no file, settings store,
// network, listener, child process or timer. The configuration files are ConfigStore's, the
// gathered OSC state output OscStateOutput's and the choice of which failed requests reach
// the log panel FailureReports'; the window makes them and wires them. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    using Timings = MainWindowTimings;

    // midiInput makes the MIDI listener's input (the system's MIDI when empty); tests script it.
    explicit MainWindow(QWidget* parent = nullptr, bool offline = false, const Timings& timings = Timings(),
                        std::function<std::unique_ptr<MidiInput>()> midiInput = {});
    ~MainWindow() override;

    CameraManager* cameras() const { return cameraManager; }
    OscListener* oscInput() const { return oscListener; }
    OscSender* oscOutput() const { return oscSender; }
    MidiListener* midiInput() const { return midiListener; }
    MidiMapping* midiMappings() const { return midiMapping; }
    SwitcherManager* switcher() const { return switcherManager; }
    ConfigStore* configuration() const { return m_config; }
    LogPanel* log() const { return logPanel; }
    bool isOffline() const { return offline; }

    QString currentCameraId() const;
    // The About box's rich text and the feedback page with its query.
    static QString aboutText();
    static QUrl feedbackUrl();

    // The configuration files; see ConfigStore.
    QString appDataConfigPath() const;
    void loadAllFromAppData();
    void loadSettings();
    bool saveAllToAppData();
    bool saveConfigToFile(const QString& path);
    bool loadConfigFromFile(const QString& path, QString* reason = nullptr);
    static QString resolveListenInterface(const QString& saved);

    // Every box the window and its panels show, and the export and import file dialogs; the
    // defaults show the real ones, in the current look. Tests answer them here.
    PromptHook prompt;
    FileChoiceHook chooseFile;

    // The part of "Save Config..." and "Load Config..." after the file dialog: the status
    // message on success (with a listen-port change of the import that did not take effect),
    // the warning box with the reason on failure.
    void exportConfig(const QString& path);
    void importConfig(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onCameraSelected(int index);
    void onOscMessage(const QString& address, const QVariantList& args);
    void onCameraStateUpdated(const QString& id);
    void onCameraListChanged();
    void onCameraStatusChanged(const QString& id);
    void onAutoDiscoveredCamera(const DiscoveredCamera& cam);
    void updateStatusBar();
    void autoSave();
    void onSaveConfig();
    void onLoadConfig();

private:
    void setupUi();
    void setupMenus();
    void setupStatusBar();
    void connectComponents();
    void applyLook();
    void followSystemScheme();
    void onAppearancePicked(int appearance);
    void updateConnectionIndicator();
    void updateVideoWarning();
    void blinkStep(bool on);
    void startupReport();
    void relocateOrOffer(const DiscoveredCamera& cam, const QString& mac);
    void showAbout();
    void routePrompts();
    void openFeedback();
    void placeFirstTime();
    // At least 1020 x 560, and at least what shows every caption and status text whole.
    void keepMinimumSize();
    void showOscSettings();
    QString oscRebindFailureText(int port, const QString& reason) const;

    // Components, in the order they are made.
    CameraManager* cameraManager = nullptr;
    OscListener* oscListener = nullptr;
    OscSender* oscSender = nullptr;
    OscBridge* oscBridge = nullptr;
    MidiListener* midiListener = nullptr;
    MidiBridge* midiBridge = nullptr;
    MidiMapping* midiMapping = nullptr;
    SwitcherManager* switcherManager = nullptr;
    CameraScanner* scanner = nullptr;
    SoftwareUpdater* updater = nullptr; // owned, not a Qt child
    ConfigStore* m_config = nullptr;    // owned
    OscStateOutput* m_oscStateOutput = nullptr;
    FailureReports* m_failureReports = nullptr;

    const bool offline;
    const Timings m_timing;

    // Widgets.
    QWidget* central = nullptr;
    InstModuleHeader* header = nullptr;
    InstTabs* tabs = nullptr;
    InstCombo* cameraSelector = nullptr;
    InstDot* connectionDot = nullptr;
    QLabel* connectionLabel = nullptr;
    InstChip* videoWarningChip = nullptr;
    InstBlink* blinkTimer = nullptr; // the chip's blink and its phase
    QString m_tabsCamera;            // the camera the tabs were last given; empty: none

    // Panels; the tab widget owns them.
    CameraPanel* cameraPanel = nullptr;
    VideoPanel* videoPanel = nullptr;
    ColorPanel* colorPanel = nullptr;
    AudioPanel* audioPanel = nullptr;
    PresetPanel* presetPanel = nullptr;
    SystemPanel* systemPanel = nullptr;
    OscMonitor* oscMonitor = nullptr;
    MidiPanel* midiPanel = nullptr;
    LogPanel* logPanel = nullptr;

    // Status bar.
    QLabel* m_oscStatusLabel = nullptr;
    QLabel* m_camerasStatusLabel = nullptr;
    QLabel* m_rateLabel = nullptr;
    QLabel* m_midiStatusLabel = nullptr;
    QLabel* m_switcherStatusLabel = nullptr;
    int msgCount = 0;
    QTimer* statusTimer = nullptr;
    QTimer* autosaveTimer = nullptr;
    QAction* verboseAction = nullptr;
    QAction* m_updatesAction = nullptr;
};
