/*
 * Builds the program's camera, OSC, MIDI and switcher objects, connects them to the panels and
 * status bar, and starts the periodic and network work. Signals from those objects arrive in the
 * slots here, which pass state on to the tabs for the selected camera and to the OSC output for
 * every camera. Loading and saving are handed to ConfigStore, which calls back into the window for
 * the MIDI port and after an import. The constructor's order matters: widgets come before the
 * connections that use them, and loading comes before the listener and the autosave start. An
 * offline window stops short of all that and runs no timers.
 */
#include "app/mainwindow.h"

#include "app/configstore.h"
#include "app/failurereports.h"
#include "app/filelogger.h"
#include "app/oscstateoutput.h"
#include "app/panels/audiopanel.h"
#include "app/panels/camerapanel.h"
#include "app/panels/colorpanel.h"
#include "app/panels/logpanel.h"
#include "app/panels/midipanel.h"
#include "app/panels/oscmonitor.h"
#include "app/panels/presetpanel.h"
#include "app/panels/systempanel.h"
#include "app/panels/videopanel.h"
#include "app/softwareupdater.h"
#include "camera/arplookup.h"
#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "control/midi/midibridge.h"
#include "control/midi/midilistener.h"
#include "control/midi/midimapping.h"
#include "control/osc/oscbridge.h"
#include "control/osc/osclistener.h"
#include "control/osc/oscsender.h"
#include "control/switcher/switchermanager.h"
#include "instrument/inst.h"
#include "instrument/instinputs.h"
#include "instrument/insttabs.h"

#include <QCloseEvent>
#include <QDebug>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

MainWindow::MainWindow(QWidget* parent, bool offlineMode, const Timings& timings,
                       std::function<std::unique_ptr<MidiInput>()> midiInput)
    : QMainWindow(parent), offline(offlineMode), m_timing(timings)
{
    cameraManager = new CameraManager(this);
    if (offline)
        cameraManager->setOffline(true);

    oscListener = new OscListener(this);
    oscSender = new OscSender(this);
    oscBridge = new OscBridge(cameraManager, this);
    midiListener = new MidiListener(this);
    // An empty function leaves the listener with its own input. A given one has to be in place
    // before the load further down, which may open a port.
    if (midiInput)
        midiListener->setInputFactory(std::move(midiInput));
    midiMapping = new MidiMapping(this);
    midiBridge = new MidiBridge(cameraManager, midiMapping, this);
    switcherManager = new SwitcherManager(this);
    // The switcher shares the manager's REST client, the same one whose putFinished and getFailed
    // signals connectComponents wires up.
    switcherManager->cameraApi = cameraManager->api();
    m_oscStateOutput = new OscStateOutput(cameraManager->cameraList(), oscSender, this);
    m_failureReports = new FailureReports(cameraManager->cameraList(), this);

    // Not a QObject, so it has no parent to delete it; the destructor does. It holds plain
    // pointers to the objects made above.
    m_config = new ConfigStore(cameraManager, oscListener, oscSender, midiListener, midiMapping);
    m_config->offline = offline;
    // An import changes the objects without the widgets taking part, so the OSC fields and the
    // camera selector are filled again from them.
    m_config->afterImport = [this] {
        showOscSettings();
        onCameraListChanged();
    };
    // The MIDI panel chooses the port; it exists once setupUi has run, before any load or save.
    m_config->selectMidiPortByName = [this](const QString& name) { midiPanel->selectPortByName(name); };
    m_config->currentMidiPortName = [this] { return midiPanel->currentPortName(); };

    // The widgets have to exist before connectComponents runs, because connect() makes no
    // connection for a null sender or receiver.
    setupUi();
    routePrompts();
    setupMenus();
    setupStatusBar();
    applyLook();
    connectComponents();

    setWindowTitle(QStringLiteral("Kevra Control"));
    statusBar()->installEventFilter(this);
    keepMinimumSize();

    // From here on an offline window differs: it reads no configuration, starts no listener, scan
    // or autosave, and the pointers to those timers and the scanner are not set here.
    if (offline) {
        placeFirstTime();
        // The components' own timers (the bridges' flushes) stay still as well.
        const QList<QTimer*> timers = findChildren<QTimer*>();
        for (QTimer* timer : timers)
            timer->stop();
        return;
    }

    statusTimer = new QTimer(this);
    statusTimer->setInterval(m_timing.statusMs);
    connect(statusTimer, &QTimer::timeout, this, &MainWindow::updateStatusBar);
    statusTimer->start();

    // Comes after connectComponents, so what the load triggers reaches the panels and labels, and
    // before the listener starts, which needs the loaded address and port.
    loadAllFromAppData();
    showOscSettings();

    // The start-up load puts the bind address into the listener but keeps the port in ConfigStore,
    // so it is handed over here.
    oscListener->setPort(m_config->listenPort);
    oscListener->start();
    // Connected after the fields were filled, so filling them at start-up cannot write back into
    // the configuration. A later change is stored by the next save.
    connect(oscMonitor, &OscMonitor::listenPortChanged, this, [this](int port) { m_config->listenPort = port; });

    switcherManager->startVirtual();
    // The cameras loaded above came before the virtual switcher was started, so it is given the
    // list once here; later changes reach it through cameraListChanged.
    switcherManager->setVirtualInputs(cameraManager->cameraList()->allCameras());

    scanner = new CameraScanner(this);
    connect(scanner, &CameraScanner::cameraFound, this, &MainWindow::onAutoDiscoveredCamera);
    QTimer::singleShot(m_timing.firstScanMs, scanner, &CameraScanner::scanMdns);

    // Started only after the load. A save before it would replace the stored configuration with
    // the still empty state.
    autosaveTimer = new QTimer(this);
    autosaveTimer->setInterval(m_timing.autosaveMs);
    connect(autosaveTimer, &QTimer::timeout, this, &MainWindow::autoSave);
    autosaveTimer->start();

    QSettings store;
    // The key exists once a window has been closed normally; until then the default placement is
    // used.
    if (store.contains(QStringLiteral("geometry"))) {
        restoreGeometry(store.value(QStringLiteral("geometry")).toByteArray());
        restoreState(store.value(QStringLiteral("windowState")).toByteArray());
    } else {
        placeFirstTime();
    }

    tabs->setCurrentIndex(0);

    const int saved = cameraManager->cameraList()->count();
    if (saved > 0) {
        statusBar()->showMessage(QStringLiteral("Connecting to %1 camera(s)...").arg(saved), 15000);
        // Runs once, after the cameras have had time to answer, and its text takes the place of
        // the "Connecting" message.
        QTimer::singleShot(m_timing.startupReportMs, this, &MainWindow::startupReport);
    }
}

MainWindow::~MainWindow()
{
    // Both go before the base class deletes the child objects, so the objects ConfigStore points
    // to are still alive at that moment. Deleting a null updater does nothing.
    delete updater;
    delete m_config;
}

void MainWindow::placeFirstTime()
{
    // No larger than the screen's free area, but never below the minimum size: cut captions
    // are worse than a window that reaches past a very small screen.
    QSize size(1200, 1100);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    // On a free area of 1366 by 728 the result is 1200 by 728, provided the minimum is no larger.
    // On one of 800 by 600 the width is raised again to at least 1020.
    resize(size.expandedTo(minimumSize()));
}

bool MainWindow::event(QEvent* event)
{
    // The base class goes first, so the layout has dealt with the request before its new minimum
    // is measured.
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::LayoutRequest)
        keepMinimumSize();
    return handled;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The status bar lays its texts out anew without the window's layout learning that it
    // needs more room.
    if (watched == statusBar() && event->type() == QEvent::LayoutRequest)
        keepMinimumSize();
    // The event is only observed: it goes on to the status bar whatever was done above.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keepMinimumSize()
{
    // A minimum of the window's own overrides its layout's: the fixed floor alone would let the
    // window cut tab captions, the connection line and the status texts, which grow as they
    // change.
    const QSize wanted = QSize(1020, 560)
                             .expandedTo(layout()->totalMinimumSize())
                             .expandedTo(QSize(statusBar()->minimumSizeHint().width(), 0));
    // Setting a minimum can itself cause another layout request, which leads back here; the
    // comparison ends that circle once the size has settled. With a layout minimum of 900 by 600
    // and a status bar 1100 wide, the result is 1100 by 600.
    if (wanted != minimumSize())
        setMinimumSize(wanted);
}

void MainWindow::showOscSettings()
{
    // Read back from the live objects, so the monitor shows the address actually chosen even where
    // it differs from the saved one.
    oscMonitor->setOscSettings(m_config->listenPort, oscListener->bindAddress(), oscSender->destinationIp(),
                               oscSender->destinationPort(), oscSender->isEnabled(), oscSender->localInterface());
}

QString MainWindow::oscRebindFailureText(int port, const QString& reason) const
{
    return QStringLiteral("OSC: port not changed to %1 (%2) - still listening on %3")
        .arg(port)
        .arg(reason)
        .arg(oscListener->port());
}

void MainWindow::connectComponents()
{
    // The listener has a thread of its own. These automatic connections queue a signal emitted
    // there into the GUI thread, where the bridge and this window live.
    connect(oscListener, &OscListener::messageReceived, oscBridge, &OscBridge::onOscMessage);
    connect(oscListener, &OscListener::messageReceived, this, &MainWindow::onOscMessage);
    connect(oscListener, &OscListener::listenError, this, [this](const QString& error) {
        m_oscStatusLabel->setText(QStringLiteral("OSC: ERROR"));
        statusBar()->showMessage(QStringLiteral("OSC: %1").arg(error), 10000);
        qWarning() << "OSC listen error:" << error;
    });
    connect(oscListener, &OscListener::started, this,
            [this](int port) { m_oscStatusLabel->setText(QStringLiteral("OSC: in %1").arg(port)); });
    // The OSC label is left alone, because the listener goes on with the port the label already
    // shows.
    connect(oscListener, &OscListener::rebindFailed, this, [this](int port, const QString& reason) {
        statusBar()->showMessage(oscRebindFailureText(port, reason), 10000);
    });

    connect(midiListener, &MidiListener::ccChanged, midiBridge, &MidiBridge::onCcChanged);
    connect(midiListener, &MidiListener::noteOn, midiBridge, &MidiBridge::onNoteOn);
    connect(midiListener, &MidiListener::noteOff, midiBridge, &MidiBridge::onNoteOff);
    connect(midiListener, &MidiListener::programChange, midiBridge, &MidiBridge::onProgramChange);
    connect(midiListener, &MidiListener::mscGo, midiBridge, &MidiBridge::onMscGo);
    connect(midiListener, &MidiListener::portOpened, this,
            [this](const QString& name) { m_midiStatusLabel->setText(QStringLiteral("MIDI: %1").arg(name)); });
    connect(midiListener, &MidiListener::portClosed, this,
            [this] { m_midiStatusLabel->setText(QStringLiteral("MIDI: —")); });
    connect(midiListener, &MidiListener::portError, this, [this](const QString& error) {
        m_midiStatusLabel->setText(QStringLiteral("MIDI: error"));
        qDebug() << "MIDI error:" << error;
    });

    connect(switcherManager, &SwitcherManager::connected, this,
            [this](const QString& product) { m_switcherStatusLabel->setText(QStringLiteral("SW: %1").arg(product)); });
    connect(switcherManager, &SwitcherManager::disconnected, this,
            [this] { m_switcherStatusLabel->setText(QStringLiteral("SW: off")); });
    connect(switcherManager, &SwitcherManager::connectionFailed, this, [this](const QString& reason) {
        m_switcherStatusLabel->setText(QStringLiteral("SW: error"));
        logPanel->logError(QStringLiteral("Switcher connection failed: %1").arg(reason));
    });

    // The virtual switcher's inputs mirror the camera list. In any other mode a list change does
    // not touch them.
    connect(cameraManager, &CameraManager::cameraListChanged, this, [this] {
        if (switcherManager->isVirtual())
            switcherManager->setVirtualInputs(cameraManager->cameraList()->allCameras());
    });
    connect(cameraManager, &CameraManager::cameraStateUpdated, this, &MainWindow::onCameraStateUpdated);
    connect(cameraManager, &CameraManager::cameraListChanged, this, &MainWindow::onCameraListChanged);
    connect(cameraManager, &CameraManager::cameraStatusChanged, this, &MainWindow::onCameraStatusChanged);
    // This is what ends a write outage: a camera that connects again may have its next failure
    // reported.
    connect(cameraManager, &CameraManager::cameraStatusChanged, m_failureReports,
            &FailureReports::onCameraStatusChanged);
    // These failures reach the log panel by way of m_failureReports, which holds back repeats, so
    // a silent camera cannot fill the panel.
    connect(cameraManager, &CameraManager::connectionError, m_failureReports, &FailureReports::onConnectionError);
    connect(cameraManager->api(), &CameraApi::putFinished, m_failureReports, &FailureReports::onWriteFinished);
    connect(cameraManager->api(), &CameraApi::getFailed, m_failureReports, &FailureReports::onGetFailed);
    connect(m_failureReports, &FailureReports::warningReported, logPanel, &LogPanel::logWarning);
    connect(m_failureReports, &FailureReports::errorReported, logPanel, &LogPanel::logError);
}

void MainWindow::onOscMessage(const QString& address, const QVariantList& args)
{
    ++msgCount;
    oscMonitor->logMessage(address, args);
}

void MainWindow::onCameraStateUpdated(const QString& id)
{
    // The tabs show one camera at a time, so the state of any other must not be written into them.
    if (id == currentCameraId()) {
        videoPanel->updateFromState(id);
        colorPanel->updateFromState(id);
        audioPanel->updateFromState(id);
        systemPanel->updateFromState(id);
        updateVideoWarning();
    }
    // Outside the test above: the OSC output follows every camera, not just the selected one.
    m_oscStateOutput->gather(id);
}

void MainWindow::onCameraListChanged()
{
    // Read before clear(), which takes the selection away.
    const QString remembered = currentCameraId();
    // Clearing and refilling would otherwise announce several changes of selection, and each would
    // switch the tabs to another camera for a moment.
    cameraSelector->blockSignals(true);
    cameraSelector->clear();
    const QList<Camera> cameras = cameraManager->cameraList()->allCameras();
    if (cameras.isEmpty()) {
        // The placeholder carries no camera id, unlike the entries below, whose id is stored as
        // item data because their text changes with name and address.
        cameraSelector->addItem(tr("(No cameras configured)"));
    } else {
        for (const Camera& camera : cameras)
            cameraSelector->addItem(QStringLiteral("[%1] %2  (%3) ").arg(camera.index).arg(camera.name, camera.ip),
                                    camera.id);
    }
    int index = remembered.isEmpty()
                    ? -1
                    : cameraSelector->findData(remembered, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Taken when nothing was selected, as at the first fill, or when the selected camera is gone.
    // If the last session's camera is not found either, the combo box stays on the first entry,
    // which it selects by itself when filled.
    if (index < 0 && !offline) {
        const QString last = QSettings().value(QStringLiteral("lastCameraId")).toString();
        if (!last.isEmpty())
            index = cameraSelector->findData(last, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    if (index >= 0)
        cameraSelector->setCurrentIndex(index);
    cameraSelector->blockSignals(false);
    // Called by hand because the selector's signals were blocked while its content changed.
    onCameraSelected(cameraSelector->currentIndex());
    m_camerasStatusLabel->setText(QStringLiteral("Cameras: %1").arg(cameras.size()));
}

void MainWindow::onCameraStatusChanged(const QString& id)
{
    // Counted afresh each time instead of kept as a running number, so a repeated signal cannot
    // skew it. Two cameras connected out of three read "Cameras: 2/3 connected".
    const QList<Camera> cameras = cameraManager->cameraList()->allCameras();
    int connected = 0;
    for (const Camera& camera : cameras) {
        if (camera.status == Connected)
            ++connected;
    }
    m_camerasStatusLabel->setText(QStringLiteral("Cameras: %1/%2 connected").arg(connected).arg(cameras.size()));
    if (id == currentCameraId())
        updateConnectionIndicator();
}

void MainWindow::onCameraSelected(int index)
{
    // The camera is taken from the selector, so the index is not needed and the direct call from
    // onCameraListChanged works just like the signal.
    Q_UNUSED(index)
    updateConnectionIndicator();
    // The indicator was refreshed before this comparison because the same camera may have a new
    // address or status after a list change.
    const QString id = currentCameraId();
    // A list change that keeps the selected camera leaves the tabs alone: a hold, its re-fetch
    // and the Presets selection stay. With no camera left the tabs let the last one go.
    if (id == m_tabsCamera)
        return;
    // Stored before the panels are told, so a nested call for the same camera returns at the test
    // above.
    m_tabsCamera = id;
    cameraPanel->setCurrentCamera(id);
    videoPanel->setCurrentCamera(id);
    colorPanel->setCurrentCamera(id);
    audioPanel->setCurrentCamera(id);
    systemPanel->setCurrentCamera(id);
    presetPanel->setCurrentCamera(id);
    updateVideoWarning();
}

void MainWindow::onAutoDiscoveredCamera(const DiscoveredCamera& cam)
{
    // Devices that are not cameras, and addresses already in the list, are dropped before a
    // process is started for the lookup.
    if (!cam.isCamera || cameraManager->cameraList()->cameraByIp(cam.ip))
        return;
    // The ARP table is read by a child process; the answer comes back through the event loop.
    ArpLookup::lookupMac(cam.ip, this, [this, cam](const QString& mac) { relocateOrOffer(cam, mac); });
}

void MainWindow::relocateOrOffer(const DiscoveredCamera& cam, const QString& mac)
{
    CameraList* list = cameraManager->cameraList();
    if (list->cameraByIp(cam.ip))
        return; // saved meanwhile
    // Without a hardware address a moved camera cannot be recognised, so the device is offered as
    // a new one.
    if (!mac.isEmpty()) {
        // A known hardware address at an unknown IP address means that a saved camera has moved.
        if (const Camera* camera = list->cameraByMac(mac)) {
            // A camera that answers where it is, or that the operator disconnected, stays put.
            if (camera->ip == cam.ip || camera->disconnected || camera->status == Connected)
                return;
            // The message is put together first, while the camera still holds its old address;
            // afterwards relocateCamera changes it.
            statusBar()->showMessage(QStringLiteral("Relocated %1: %2 → %3").arg(camera->name, camera->ip, cam.ip),
                                     5000);
            cameraManager->relocateCamera(camera->id, cam.ip);
            return;
        }
    }
    // An unknown camera is only offered in the list; adding it is left to the operator.
    cameraPanel->addDiscovered(cam);
    const QString name = cam.hostname.isEmpty() ? cam.productName : cam.hostname;
    statusBar()->showMessage(QStringLiteral("Found %1 (%2) - add it on the Cameras tab").arg(name, cam.ip), 8000);
}

void MainWindow::startupReport()
{
    const QList<Camera> cameras = cameraManager->cameraList()->allCameras();
    int total = 0;
    int connected = 0;
    QStringList missing;
    for (const Camera& camera : cameras) {
        // A camera the operator disconnected is not expected to answer and counts neither as
        // present nor as missing.
        if (camera.disconnected)
            continue;
        ++total;
        // A silent camera is named only if its hardware address is known, since relocateOrOffer
        // needs that to find it again. With one camera connected and one silent, the silent one is
        // named if it has such an address; otherwise the text is "Ready — 1 of 2 camera(s)
        // connected".
        if (camera.status == Connected)
            ++connected;
        else if (!camera.mac.isEmpty())
            missing << camera.name;
    }
    if (!missing.isEmpty())
        statusBar()->showMessage(
            QStringLiteral("%1 not found at saved IP — try scanning the network on the Cameras tab to relocate")
                .arg(missing.join(QStringLiteral(", "))),
            15000);
    else if (total > 0)
        statusBar()->showMessage(QStringLiteral("Ready — %1 of %2 camera(s) connected").arg(connected).arg(total),
                                 5000);
}

void MainWindow::autoSave()
{
    // The result is not used: ConfigStore logs a failed write, and the next tick saves the
    // complete state again.
    if (!offline)
        saveAllToAppData();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A stop signal comes this way too, because main() closes the window before it quits.
    if (!offline) {
        saveAllToAppData();
        QSettings store;
        store.setValue(QStringLiteral("geometry"), saveGeometry());
        store.setValue(QStringLiteral("windowState"), saveState());
        // onCameraListChanged reads this in the next session to select the same camera again.
        store.setValue(QStringLiteral("lastCameraId"), currentCameraId());
    }
    QMainWindow::closeEvent(event);
}

QString MainWindow::appDataConfigPath() const
{
    // Outside offline mode this call also creates the folder.
    return m_config->appDataConfigPath();
}

void MainWindow::loadAllFromAppData()
{
    m_config->loadAllFromAppData();
}

void MainWindow::loadSettings()
{
    m_config->loadSettings();
}

bool MainWindow::saveAllToAppData()
{
    // False when offline or when the main file could not be written; a failed backup copy still
    // gives true.
    return m_config->saveAllToAppData();
}

bool MainWindow::saveConfigToFile(const QString& path)
{
    return m_config->saveConfigToFile(path);
}

bool MainWindow::loadConfigFromFile(const QString& path, QString* reason)
{
    // When this returns true, the afterImport callback has already refreshed the selector and the
    // OSC fields, so the caller need not do it. On false nothing has changed.
    return m_config->loadConfigFromFile(path, reason);
}

QString MainWindow::resolveListenInterface(const QString& saved)
{
    return ConfigStore::resolveListenInterface(saved);
}
