// What the main window shows: header, camera selector, connection indicator, tabs, menus,
// status bar, the look and the export and import dialogs.

#include "app/configstore.h"
#include "app/filelogger.h"
#include "app/kevraversion.h"
#include "app/mainwindow.h"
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
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "control/osc/osclistener.h"
#include "instrument/inst.h"
#include "instrument/instblink.h"
#include "instrument/instframes.h"
#include "instrument/instindicators.h"
#include "instrument/instinputs.h"
#include "instrument/insttabs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyleHints>
#include <QSysInfo>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// The publisher's feedback page; a reserved example domain until a real one is chosen.
const char* const FeedbackPage = "https://feedback.kevra-control.example/feedback";

// Builds one of the status bar's labels for setupStatusBar. The parent owns the label, and the
// object name is what a findChild lookup can find it by.
QLabel* statusLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // QLabel's default, AutoText, would render a name that looks like HTML as rich text.
    label->setTextFormat(Qt::PlainText); // the MIDI port's and the switcher's names are the devices'
    label->setFont(Inst::mono(11.5, 400));
    Inst::setTone(label, "muted");
    return label;
}

} // namespace

// Builds the central widget from top to bottom: header, camera and connection row, tabs. The
// camera manager, the OSC and MIDI components and m_config must exist by now, because they are
// connected, dereferenced or handed to the panels here. setupMenus, applyLook and routePrompts use
// the tabs and panels made here, so they have to run later.
void MainWindow::setupUi()
{
    Inst::registerFonts();
    // Without a stored choice the appearance is "dark". Offline the settings store is not read,
    // and Inst keeps the appearance it already has.
    if (!offline) {
        const QString name = QSettings().value(QStringLiteral("app.appearance"), QStringLiteral("dark")).toString();
        Inst::setAppearance(Inst::appearanceFromName(name));
    }
    // Done before the first widget is made, so that whatever reads Inst::tokens() during
    // construction gets the chosen scheme. applyLook repeats the call for later changes.
    Inst::setDark(Inst::wantsDark());

    central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header = new InstModuleHeader(QStringLiteral("Kevra Control"), central);
    header->setInfo(QStringLiteral("v%1").arg(QLatin1String(Kevra::Version)));
    // The selector gets its value before onChanged is assigned. In the other order, showing the
    // stored choice could call onAppearancePicked, which saves the setting and restyles panels
    // that do not exist yet.
    header->selector->setAppearance(Inst::appearance());
    header->selector->onChanged = [this](Inst::Appearance picked) { onAppearancePicked(picked); };
    videoWarningChip = new InstChip(QString(), InstChip::Bad, header);
    videoWarningChip->setObjectName(QStringLiteral("videoWarningChip"));
    // The chip starts empty and hidden; updateVideoWarning gives it its text and shows it when the
    // selected camera has something to warn about.
    videoWarningChip->hide();
    header->addNotice(videoWarningChip);
    column->addWidget(header);

    // Hands the blink's phase to blinkStep. updateVideoWarning starts and stops it along with the
    // chip.
    blinkTimer = new InstBlink([this](bool on) { blinkStep(on); }, false, this);

    auto* body = new QWidget(central);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(10, 10, 10, 10);
    bodyLayout->setSpacing(10);

    auto* bezelRow = new QHBoxLayout;
    bezelRow->setSpacing(8);
    auto* cameraBezel = new InstBezel(tr("Camera"), body);
    cameraSelector = new InstCombo(cameraBezel);
    cameraSelector->setObjectName(QStringLiteral("cameraSelector"));
    cameraSelector->setMinimumWidth(360);
    // The placeholder carries no user data, so currentCameraId returns an empty string while it is
    // selected. It is added before currentIndexChanged is connected below; otherwise this first
    // insertion would already call onCameraSelected, with the tabs and panels still missing.
    cameraSelector->addItem(tr("(No cameras configured)"));
    cameraBezel->body->addWidget(cameraSelector);
    bezelRow->addWidget(cameraBezel, 0);

    auto* connectionBezel = new InstBezel(tr("Connection"), body);
    auto* connectionRow = new QHBoxLayout;
    connectionRow->setSpacing(8);
    connectionDot = new InstDot(8, connectionBezel);
    connectionDot->setObjectName(QStringLiteral("connectionDot"));
    connectionLabel = new QLabel(tr("No camera selected"), connectionBezel);
    connectionLabel->setObjectName(QStringLiteral("connectionLabel"));
    connectionLabel->setFont(Inst::sans(12.5, 500));
    connectionLabel->setTextFormat(Qt::PlainText); // it shows the camera's model and firmware
    auto* refreshButton = new QPushButton(tr("Refresh All"), connectionBezel);
    Inst::style(refreshButton, Inst::Plain);
    connect(refreshButton, &QPushButton::clicked, cameraManager, &CameraManager::refreshAll);
    connectionRow->addWidget(connectionDot);
    connectionRow->addWidget(connectionLabel);
    connectionRow->addStretch();
    connectionRow->addSpacing(4);
    connectionRow->addWidget(refreshButton);
    connectionBezel->body->addLayout(connectionRow);
    // Stretch 1 against the camera bezel's 0: extra window width goes to the connection text,
    // which can grow long with model, firmware and address.
    bezelRow->addWidget(connectionBezel, 1);
    bodyLayout->addLayout(bezelRow);

    tabs = new InstTabs(body);
    bodyLayout->addWidget(tabs, 1);
    column->addWidget(body, 1);

    // The panels, in the order they are made; each one's tab goes in at its place in the row
    // "Cameras", "Video", "Color", "Audio", "System", "Presets", "MIDI", "OSC", "Log".
    cameraPanel = new CameraPanel(cameraManager);
    cameraPanel->setObjectName(QStringLiteral("cameraPanel"));
    videoPanel = new VideoPanel(cameraManager);
    colorPanel = new ColorPanel(cameraManager);
    audioPanel = new AudioPanel(cameraManager);
    presetPanel = new PresetPanel(cameraManager);
    presetPanel->setObjectName(QStringLiteral("presetPanel"));
    systemPanel = new SystemPanel(cameraManager);
    // The monitor is given the listen port as m_config holds it at this moment.
    oscMonitor = new OscMonitor(oscListener, oscSender, m_config->listenPort);
    midiPanel = new MidiPanel(midiListener, midiMapping, midiBridge, cameraManager);
    logPanel = new LogPanel;
    // The order of these calls is the order of the tabs, and it differs from the order of
    // construction: System comes before Presets. Cameras has to stay at index 0, because the "Add
    // Camera..." menu entry switches to that index.
    tabs->addTab(cameraPanel, tr("Cameras"));
    tabs->addTab(videoPanel, tr("Video"));
    tabs->addTab(colorPanel, tr("Color"));
    tabs->addTab(audioPanel, tr("Audio"));
    tabs->addTab(systemPanel, tr("System"));
    tabs->addTab(presetPanel, tr("Presets"));
    tabs->addTab(midiPanel, tr("MIDI"));
    tabs->addTab(oscMonitor, tr("OSC"));
    tabs->addTab(logPanel, tr("Log"));

    setCentralWidget(central);

    // Connected after the selector has its placeholder and the panels exist. From here on each
    // change of index, by the user or by code, reaches onCameraSelected.
    connect(cameraSelector, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::onCameraSelected);
    // Activating a camera in the panel goes through the selector, so onCameraSelected remains the
    // common path for a change of camera. findData gives -1 for an id the selector does not hold,
    // and the request is then ignored. Activating the camera already selected leaves the index as
    // it is and emits nothing.
    connect(cameraPanel, &CameraPanel::cameraActivated, this, [this](const QString& id) {
        const int index = cameraSelector->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            cameraSelector->setCurrentIndex(index);
    });
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // One switch of the system's scheme may be reported both by this signal and by changeEvent.
    // followSystemScheme compares before it acts, so the second report changes nothing.
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            [this](Qt::ColorScheme) { followSystemScheme(); });
#endif
}

// Builds the menu bar. Needs tabs and logPanel from setupUi, and creates the updater on the way,
// since the Help menu's entry depends on it.
void MainWindow::setupMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* save = file->addAction(tr("&Save Config..."), this, &MainWindow::onSaveConfig);
    save->setShortcut(QKeySequence::Save);
    QAction* load = file->addAction(tr("&Load Config..."), this, &MainWindow::onLoadConfig);
    load->setShortcut(QKeySequence::Open);
    file->addSeparator();
    // Goes through QWidget::close, so quitting from the menu passes closeEvent just as closing the
    // window does.
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    verboseAction = view->addAction(tr("&Verbose Logging"));
    verboseAction->setCheckable(true);
    // Set before toggled is connected, so taking over the logger's current state does not call
    // setVerbose.
    verboseAction->setChecked(FileLogger::instance()->verbose.load());
    // The menu entry and the log panel keep each other in step. The loop ends by itself because
    // QAction emits toggled on a real change of state, not when it is set to the value it already
    // has.
    connect(verboseAction, &QAction::toggled, logPanel, &LogPanel::setVerbose);
    connect(logPanel, &LogPanel::verboseChanged, verboseAction, &QAction::setChecked);
    view->addSeparator();
    // The path is asked for when the entry is chosen, not when the menu is built.
    view->addAction(tr("Open &Log File"), this,
                    [] { QDesktopServices::openUrl(QUrl::fromLocalFile(FileLogger::instance()->logFilePath())); });
    view->addAction(tr("Show Log &Folder"), this, [] {
        const QString folder = QFileInfo(FileLogger::instance()->logFilePath()).absolutePath();
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });

    QMenu* camera = menuBar()->addMenu(tr("&Camera"));
    camera->addAction(tr("&Add Camera..."), this, [this] { tabs->setCurrentIndex(0); });
    camera->addAction(tr("&Refresh All"), cameraManager, &CameraManager::refreshAll);

    // Offline there is no updater, so the pointer stays null; the action below checks for that and
    // is disabled. No parent is passed, so Qt's object tree does not delete it.
    if (!updater && !offline)
        updater = new SoftwareUpdater;

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    m_updatesAction = help->addAction(tr("Check for Updates…"), this, [this] {
        if (updater)
            updater->checkForUpdates();
    });
    // On macOS the role moves the entry into the application menu, as AboutRole does for the About
    // entry.
    m_updatesAction->setMenuRole(QAction::ApplicationSpecificRole);
    m_updatesAction->setEnabled(updater && updater->isAvailable());
    QAction* about = help->addAction(tr("About Kevra Control"), this, &MainWindow::showAbout);
    about->setMenuRole(QAction::AboutRole);
    QAction* feedback = help->addAction(tr("Send Feedback…"), this, &MainWindow::openFeedback);
    // Keeps the entry in Help on macOS, where Qt otherwise may move an action according to its
    // text.
    feedback->setMenuRole(QAction::NoRole);
}

// Creates the five labels with placeholder texts that stand until the first real status arrives.
void MainWindow::setupStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setFont(Inst::mono(11.5, 400));
    bar->setSizeGripEnabled(false);
    m_oscStatusLabel = statusLabel(QStringLiteral("oscStatus"), QStringLiteral("OSC: starting..."), bar);
    m_camerasStatusLabel = statusLabel(QStringLiteral("camerasStatus"), QStringLiteral("Cameras: 0"), bar);
    m_midiStatusLabel = statusLabel(QStringLiteral("midiStatus"), QStringLiteral("MIDI: —"), bar);
    m_switcherStatusLabel = statusLabel(QStringLiteral("switcherStatus"), QStringLiteral("SW: —"), bar);
    m_rateLabel = statusLabel(QStringLiteral("rateStatus"), QStringLiteral("0 msg/s"), bar);
    bar->addWidget(m_oscStatusLabel);
    bar->addWidget(m_camerasStatusLabel);
    bar->addWidget(m_midiStatusLabel);
    bar->addWidget(m_switcherStatusLabel);
    // A permanent widget sits at the right end and is not covered by temporary messages, which is
    // why the rate label is missing from the loop below.
    bar->addPermanentWidget(m_rateLabel);
    // A temporary message takes the place of the four labels. Qt hides them only when they are
    // visible at that moment, so a message shown before the window would be drawn over them.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        // messageChanged also comes with an empty string when a message is cleared or times out;
        // that brings the labels back.
        for (QLabel* label : {m_oscStatusLabel, m_camerasStatusLabel, m_midiStatusLabel, m_switcherStatusLabel})
            label->setVisible(message.isEmpty());
    });
}

// Recomputes the scheme and restyles the window with it. setDark has to come first, because the
// steps after it take their colours from the tokens. The panels are used without a null check, so
// setupUi must have finished.
void MainWindow::applyLook()
{
    Inst::setDark(Inst::wantsDark());
    Inst::applyTo(central);
    Inst::applyTo(statusBar());
    Inst::applyToMenuBar(menuBar());
    // The dot was given a colour value out of the previous tokens, so it has to be coloured again.
    updateConnectionIndicator();
    cameraPanel->applyLook();
    midiPanel->applyLook();
    logPanel->applyLook();
}

// Stores the user's choice under the key that setupUi reads at the next start, then applies it.
// Offline the look changes but nothing is written. The appearance is set before applyLook, which
// asks Inst::wantsDark() again.
void MainWindow::onAppearancePicked(int picked)
{
    const auto appearance = static_cast<Inst::Appearance>(picked);
    if (!offline)
        QSettings().setValue(QStringLiteral("app.appearance"), Inst::appearanceName(appearance));
    Inst::setAppearance(appearance);
    applyLook();
}

// Qt before 6.5 has no colour-scheme signal: a theme or palette change of the platform is
// the sign that the system's scheme may have moved.
void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    switch (event->type()) {
    case QEvent::ThemeChange:
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange: followSystemScheme(); break;
    default: break;
    }
}

// Restyles when the wanted scheme differs from the one in use. This also ends a possible loop:
// restyling can itself raise a PaletteChange, but applyLook has called setDark by then, so the
// comparison finds no difference. central is null until setupUi, and change events can arrive
// earlier.
void MainWindow::followSystemScheme()
{
    if (central && Inst::wantsDark() != Inst::tokens().dark)
        applyLook();
}

// Returns the id stored with the selected entry. The result is empty before the selector exists,
// when nothing is selected and while the placeholder is shown; callers treat empty as "no camera".
QString MainWindow::currentCameraId() const
{
    if (!cameraSelector || cameraSelector->currentIndex() < 0)
        return QString();
    return cameraSelector->currentData(Qt::UserRole).toString();
}

// Shows the selected camera's status as dot colour, accessible name, text and text tone. Each case
// sets all four, so nothing of the previous status is left behind.
void MainWindow::updateConnectionIndicator()
{
    if (!connectionDot)
        return;
    const Inst::Tokens& t = Inst::tokens();
    // The dot is named by what its colour means.
    const auto meaning = [this](const QString& word) {
        // Setting the name notifies assistive technology even if the text is the same, so repeated
        // updates with an unchanged status are held back here.
        if (connectionDot->accessibleName() != word)
            connectionDot->setAccessibleName(word);
    };
    const QString id = currentCameraId();
    if (id.isEmpty()) {
        connectionDot->setColor(t.mut);
        meaning(tr("No camera selected"));
        connectionLabel->setText(tr("No camera selected"));
        Inst::setTone(connectionLabel, "muted");
        return;
    }
    // An id the list does not know leaves the indicator as it was.
    const Camera* camera = cameraManager->cameraList()->camera(id);
    if (!camera)
        return;
    switch (camera->status) {
    case Connecting:
        connectionDot->setColor(t.accent);
        meaning(tr("Connecting"));
        connectionLabel->setText(QStringLiteral("Connecting to %1…").arg(camera->ip));
        Inst::setTone(connectionLabel, "info");
        break;
    case Connected: {
        // The text grows from what is known. Model "Studio" with firmware "8.1" gives "Studio  •
        // FW 8.1  •  " and then the address; without a model it is "Connected  •  " and the
        // address, and a known firmware is left out.
        QString text = camera->model.isEmpty() ? QStringLiteral("Connected") : camera->model;
        if (!camera->model.isEmpty() && !camera->firmware.isEmpty())
            text += QStringLiteral("  •  FW %1").arg(camera->firmware);
        text += QStringLiteral("  •  %1").arg(camera->ip);
        connectionDot->setColor(t.led);
        meaning(tr("Connected"));
        connectionLabel->setText(text);
        Inst::setTone(connectionLabel, "go");
        break;
    }
    case Error:
        connectionDot->setColor(t.red);
        meaning(tr("Connection failed"));
        connectionLabel->setText(QStringLiteral("Connection failed — %1").arg(camera->ip));
        Inst::setTone(connectionLabel, "bad");
        break;
    case InvalidAddress:
        connectionDot->setColor(t.red);
        meaning(tr("Invalid address"));
        connectionLabel->setText(QStringLiteral("Invalid address — %1").arg(camera->ip));
        Inst::setTone(connectionLabel, "bad");
        break;
    case NotACamera:
        connectionDot->setColor(t.red);
        meaning(tr("Not a camera"));
        // arg() with two strings fills both places in one pass, so a "%2" inside the device's
        // model name is not taken for a placeholder.
        connectionLabel->setText(QStringLiteral("Not a camera — %1 at %2").arg(camera->model, camera->ip));
        Inst::setTone(connectionLabel, "bad");
        break;
    default:
        connectionDot->setColor(t.mut);
        meaning(tr("Disconnected"));
        connectionLabel->setText(QStringLiteral("Disconnected — %1").arg(camera->ip));
        Inst::setTone(connectionLabel, "muted");
        break;
    }
}

// Derives the warning chip from the selected camera's state, so it has to be called when either
// the selection or that state changes. With both flags set the chip reads "⚠ COLOR BARS + PROGRAM
// FEED ACTIVE". A camera without a state counts as having no warning.
void MainWindow::updateVideoWarning()
{
    const CameraState* state = cameraManager->cameraList()->state(currentCameraId());
    QStringList parts;
    if (state && state->colorBars)
        parts << tr("COLOR BARS");
    if (state && state->programFeedDisplay)
        parts << tr("PROGRAM FEED");
    if (parts.isEmpty()) {
        videoWarningChip->hide();
        // The blink is stopped before the effect is removed, so that no further step puts a new
        // one on. Without the removal the chip could come back dimmed at the next warning.
        blinkTimer->stop();
        videoWarningChip->setGraphicsEffect(nullptr);
        return;
    }
    videoWarningChip->setText(QStringLiteral("⚠ %1 ACTIVE").arg(parts.join(QStringLiteral(" + "))));
    videoWarningChip->show();
    blinkTimer->start();
}

// One step of the blink: full opacity or 0.45, so the warning dims but stays readable.
// setGraphicsEffect deletes the effect it replaces, so making a new one at each step does not pile
// them up.
void MainWindow::blinkStep(bool on)
{
    auto* effect = new QGraphicsOpacityEffect(videoWarningChip);
    effect->setOpacity(on ? 1.0 : 0.45);
    videoWarningChip->setGraphicsEffect(effect);
}

// Shows the messages counted since the previous call and starts again from zero. The count is not
// divided by the elapsed time: called once a second, 42 messages read "42 msg/s".
void MainWindow::updateStatusBar()
{
    m_rateLabel->setText(QStringLiteral("%1 msg/s").arg(msgCount));
    msgCount = 0;
}

// Returns HTML, with the version put in place of %1. It has to be shown as rich text, which is why
// showAbout sets programMarkup.
QString MainWindow::aboutText()
{
    return QStringLiteral(
               "<h2>Kevra Control</h2><p>Version %1</p>"
               "<p>Blackmagic camera control for live entertainment.</p>"
               "<p>Drives Blackmagic cameras over their network REST API, from the desk via OSC and MIDI.</p>"
               "<p style='color: gray; font-size: 11px;'>Kevra Control project</p>")
        .arg(QLatin1String(Kevra::Version));
}

// Adds three query items to the page's address: the program, its version and the operating
// system's display name. That name may contain spaces; QUrl encodes them.
QUrl MainWindow::feedbackUrl()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app"), QStringLiteral("kevra-control"));
    query.addQueryItem(QStringLiteral("version"), QLatin1String(Kevra::Version));
    query.addQueryItem(QStringLiteral("os"), QSysInfo::prettyProductName());
    QUrl url{QString::fromLatin1(FeedbackPage)};
    url.setQuery(query);
    return url;
}

// Installs the real dialogs as the default hooks and points four panels at the window's prompt.
// The panels must exist, so this follows setupUi.
void MainWindow::routePrompts()
{
    prompt = [this](const Prompt& asked) { return Prompt::show(asked, this); };
    chooseFile = [this](const FileChoice& choice) { return FileChoice::show(choice, this); };
    // The panels ask through the window, so that one hook answers every box of the program.
    const PromptHook viaWindow = [this](const Prompt& asked) { return prompt(asked); };
    // viaWindow looks up prompt when a box is asked for. Copying prompt into the panels instead
    // would tie them to the hook set above, and a replacement put in later would not reach them.
    cameraPanel->prompt = viaWindow;
    videoPanel->prompt = viaWindow;
    presetPanel->prompt = viaWindow;
    midiPanel->prompt = viaWindow;
}

void MainWindow::showAbout()
{
    Prompt about;
    about.title = tr("About Kevra Control");
    about.iconPixmap = QPixmap(QStringLiteral(":/icons/KevraControl.png"))
                           .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    about.text = aboutText();
    about.programMarkup = true;
    // Asked through the hook like the other boxes, so a test can answer it without a dialog.
    prompt(about);
}

void MainWindow::openFeedback()
{
    QDesktopServices::openUrl(feedbackUrl());
}

void MainWindow::onSaveConfig()
{
    FileChoice choice;
    choice.mode = FileChoice::Save;
    choice.title = tr("Save Config");
    choice.start = QDir::homePath() + QStringLiteral("/Kevra Config.kevra");
    choice.filter = tr("Kevra Config (*.kevra)");
    // An empty path means the dialog was cancelled; nothing is written and nothing is shown.
    const QString path = chooseFile(choice);
    if (!path.isEmpty())
        exportConfig(path);
}

void MainWindow::onLoadConfig()
{
    FileChoice choice;
    choice.mode = FileChoice::Open;
    choice.title = tr("Load Config");
    choice.start = QDir::homePath();
    choice.filter = tr("Kevra Config (*.kevra)");
    const QString path = chooseFile(choice);
    if (!path.isEmpty())
        importConfig(path);
}

// The success message stays for 5 seconds and hides the status labels meanwhile; a failure asks
// for attention with a box instead.
void MainWindow::exportConfig(const QString& path)
{
    if (saveConfigToFile(path))
        statusBar()->showMessage(QStringLiteral("Config saved to %1").arg(path), 5000);
    else
        prompt(Prompt::notice(QMessageBox::Warning, tr("Save Error"), tr("Failed to save config to %1").arg(path)));
}

// Loads a configuration and reports one of three outcomes: loaded, loaded with a listen port that
// could not be changed, or refused.
void MainWindow::importConfig(const QString& path)
{
    // The import's own message would cover the listener's word about a port change that did not
    // take effect, so it carries that word itself.
    QString rebindFailure;
    // The lambda writes to a local variable by reference, so the connection must not outlive this
    // call. It is made before the load, in order to hear a failure reported while
    // loadConfigFromFile runs, and removed right after it.
    const QMetaObject::Connection watch = connect(oscListener, &OscListener::rebindFailed, this,
                                                  [this, &rebindFailure](int port, const QString& why) {
                                                      rebindFailure = oscRebindFailureText(port, why);
                                                  });
    QString reason;
    const bool loaded = loadConfigFromFile(path, &reason);
    disconnect(watch);
    if (loaded && rebindFailure.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("Config loaded from %1").arg(path), 5000);
    } else if (loaded) {
        // Shown for 10 seconds rather than 5, as there is more to read. Both strings go in through
        // one arg() call, so a percent sign in the path cannot disturb the second place.
        statusBar()->showMessage(QStringLiteral("Config loaded from %1; %2").arg(path, rebindFailure), 10000);
    } else {
        Prompt refused = Prompt::notice(QMessageBox::Warning, tr("Load Error"),
                                        tr("Failed to load config from %1").arg(path));
        // The text promises that nothing changed, so loadConfigFromFile must return false before
        // it applies anything. The title line has the full path; the detail gives the bare file
        // name with the reason.
        refused.detail = tr("%1: %2\nThe running configuration is unchanged.").arg(QFileInfo(path).fileName(), reason);
        prompt(refused);
    }
}
