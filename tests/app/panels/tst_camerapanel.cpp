// The Cameras tab against stand-in cameras on loopback: the table, its buttons and in-place
// edits through the real camera manager, and discovery over small loopback subnets given to the
// panel as its interface entry. A stand-in "dns-sd" and "arp" come first on PATH and host names
// resolve through the scanner's injected resolver, so nothing here scans, browses or resolves
// on a real network.

#include "app/mainwindow.h"
#include "app/panels/camerapanel.h"
#include "app/panels/presetpanel.h"
#include "app/startup.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "camera/hostaddress.h"
#include "instrument/inst.h"
#include "instrument/instindicators.h"
#include "instrument/instinputs.h"
#include "instrument/insttabs.h"
#include "tests/app/promptanswers.h"
#include "tests/app/quiettimings.h"
#include "tests/camera/tst_cameramanager_fixture.h"
#include "tests/support/fake-arp/fakearp.h"
#include "tests/support/screenshots.h"
#include "tests/support/standincamera.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace ManagerTest;

namespace {

// Columns that hold text items. Columns 0 and 7 are missing because they hold widgets, the status
// dot and the status chip, which are reached through cellWidget().
enum Column { IndexColumn = 1, NameColumn = 2, IpColumn = 3, MacColumn = 4, ModelColumn = 5, FirmwareColumn = 6 };

// Puts the stand-in "dns-sd" first on PATH for as long as it lives; what its browses print is
// left in a folder of its own.
class FakeBrowse
{
public:
    FakeBrowse() : m_oldPath(qgetenv("PATH"))
    {
        const QString folder = qEnvironmentVariable("KEVRA_SOURCE_DIR")
                               + QStringLiteral("/tests/camera/fake-browse/dns-sd");
        m_ok = m_dir.isValid() && QFileInfo(folder + QStringLiteral("/dns-sd")).isExecutable();
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_oldPath);
        qputenv("KEVRA_FAKE_BROWSE_OUTPUT", QFile::encodeName(m_dir.path()));
    }
    // Puts back the PATH seen at construction and drops whatever was prepended after it. Objects
    // that change PATH must therefore end in the reverse order of their making, as cleanup() does.
    ~FakeBrowse()
    {
        qputenv("PATH", m_oldPath);
        qunsetenv("KEVRA_FAKE_BROWSE_OUTPUT");
    }
    // A copy would restore the environment a second time, at a moment when someone else may have
    // changed it.
    FakeBrowse(const FakeBrowse&) = delete;
    FakeBrowse& operator=(const FakeBrowse&) = delete;

    bool ok() const { return m_ok; }
    // The browse of this service type announces these instances.
    void announce(const QString& serviceType, const QStringList& instances)
    {
        // One file per service type. Opening for writing empties it, so a second announcement of
        // the same type replaces the first instead of adding to it.
        QFile file(m_dir.filePath(QStringLiteral("dns-sd-") + serviceType));
        if (!file.open(QIODevice::WriteOnly))
            return;
        // Imitates the tool's column layout. The instance name comes last because it may contain
        // spaces, as camera names do.
        file.write("Timestamp     A/R    Flags  if Domain               Service Type         Instance Name\n");
        for (const QString& name : instances)
            file.write(QStringLiteral("14:02:11.456  Add        3   4 local.               %1.    %2\n")
                           .arg(serviceType, name)
                           .toUtf8());
    }

private:
    QByteArray m_oldPath;
    // The folder and its announcements disappear with the object, so one test's cameras are not
    // announced in the next.
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// Accepts every connection at one address and never answers.
class HangingDevice : public QTcpServer
{
public:
    // Counts connections so a test can tell that a probe has really started, and later that the
    // other side has closed it.
    HangingDevice()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, hence the loop until
            // none is left.
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++accepted;
                ++open;
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    --open;
                    // Deleted later because this runs inside the socket's own signal.
                    socket->deleteLater();
                });
            }
        });
    }
    // A running total that does not fall when a connection closes: two scans of two devices make
    // 4.
    int accepted = 0;
    // Connections not yet closed. Back at 0 means the scanner has let go of its sockets.
    int open = 0;
};

// A failed listen is a warning and not a test failure; the camera is returned all the same, so
// look for this warning first when a test waits in vain for a connection.
std::unique_ptr<StandinCamera> standin(const QString& ip)
{
    auto camera = std::make_unique<StandinCamera>(ip);
    if (!camera->listen())
        qWarning("stand-in at %s: %s", qPrintable(ip), qPrintable(camera->errorString()));
    return camera;
}

// The tests delete this folder with its contents. It must lie in the temporary home that main()
// sets up, which is why main() sets the variables before anything asks for a path.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

// Each test gets its own manager and panel from init(), driven through the widgets by object name.
// Results are read in three places: the table, the manager's list and the saved file.
class TestCameraPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBrowse> m_browse;
    std::unique_ptr<FakeArp> m_arp;
    std::unique_ptr<CameraManager> m_manager;
    // Declared after the manager it points to, so that it is destroyed first even when cleanup()
    // has not run.
    std::unique_ptr<CameraPanel> m_panel;
    // Records what the panel would have told the operator. Tests compare both the texts and their
    // number, and an empty record proves that nobody was asked.
    PromptAnswers m_prompts;
    QHash<QString, QString> m_hosts; // what the scanner's resolver answers

    // Gives null without a warning for an unknown name, so a renamed widget shows up as a crash or
    // a failed check at the caller.
    template <typename T>
    T* find(const char* name) const
    {
        return m_panel->findChild<T*>(QLatin1String(name));
    }
    QTableWidget* table() const { return find<QTableWidget>("cameraTable"); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QListWidget* found() const { return find<QListWidget>("discoveredList"); }
    QLabel* scanLabel() const { return find<QLabel>("scanLabel"); }
    // The scanner belongs to the panel. After the panel is reset it is gone as well, and a pointer
    // kept from here would dangle.
    CameraScanner* scanner() const { return m_panel->findChild<CameraScanner*>(); }
    CameraList* list() const { return m_manager->cameraList(); }

    // Rows move when the table is rebuilt or sorted, so tests look a camera up by address each
    // time instead of remembering its row. Gives -1 when the address is not shown.
    int rowOf(const QString& ip) const
    {
        for (int row = 0; row < table()->rowCount(); ++row) {
            if (table()->item(row, IpColumn) && table()->item(row, IpColumn)->text() == ip)
                return row;
        }
        return -1;
    }
    // A missing row or item becomes a text of its own, so a failed comparison prints it instead of
    // crashing the test.
    QString cell(const QString& ip, int column) const
    {
        const int row = rowOf(ip);
        const QTableWidgetItem* item = row >= 0 ? table()->item(row, column) : nullptr;
        return item ? item->text() : QStringLiteral("<no cell>");
    }
    // The cell holds a container with the chip inside it, hence the search among the widget's
    // children.
    InstChip* chip(const QString& ip) const
    {
        const int row = rowOf(ip);
        QWidget* widget = row >= 0 ? table()->cellWidget(row, 7) : nullptr;
        return widget ? widget->findChild<InstChip*>() : nullptr;
    }
    QString chipText(const QString& ip) const
    {
        const InstChip* c = chip(ip);
        return c ? c->text() : QStringLiteral("<no chip>");
    }
    // Also false when no row shows the address. A test that expects false should know that the row
    // exists, as the connected address test does.
    bool ipEditable(const QString& ip) const
    {
        const int row = rowOf(ip);
        return row >= 0 && table()->item(row, IpColumn)->flags().testFlag(Qt::ItemIsEditable);
    }
    void select(const QString& ip) { table()->setCurrentCell(rowOf(ip), NameColumn); }
    QString idAt(const QString& ip) const
    {
        const Camera* camera = m_manager->cameraList()->cameraByIp(ip);
        return camera ? camera->id : QString();
    }
    // Adds a camera at an address where nothing listens: loopback refuses the connection at once
    // and the status becomes Error. This is the cheap way to get a saved row whose address can
    // still be edited. Gives an empty id if that does not happen within 5 seconds.
    QString addErrorCamera(const QString& name, const QString& ip, int index)
    {
        m_manager->addCamera(name, ip, index);
        const QString id = idAt(ip);
        if (!QTest::qWaitFor([&] { return statusOf(*m_manager, id) == Error; }, 5000))
            return QString();
        return id;
    }
    // The raw bytes, for checking that an action left the file untouched. An unreadable file gives
    // an empty array, so a test should check for content once before it relies on two reads being
    // equal.
    QByteArray savedFile() const
    {
        QFile file(m_manager->configPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList savedIps() const
    {
        QStringList ips;
        for (const QJsonValue& value : savedCameras(*m_manager))
            ips << value.toObject().value(QStringLiteral("ip")).toString();
        return ips;
    }
    // setText() goes past the field's validator, unlike typing or pasting. That lets a refused
    // address get as far as the Add button, where the panel has to check it again.
    void addThroughRow(const QString& name, const QString& ip, int index)
    {
        find<QLineEdit>("nameEdit")->setText(name);
        find<QLineEdit>("ipEdit")->setText(ip);
        find<QSpinBox>("indexSpin")->setValue(index);
        button("addButton")->click();
    }

    // The panel's interface choice, as populateNetworkInterfaces makes its entries.
    void offerInterface(const QString& address, int prefix)
    {
        auto* combo = find<InstCombo>("interfaceCombo");
        combo->clear();
        // The first item put into an emptied combo box becomes its current one, so the next scan
        // uses this entry. The data is the address as a number, then the prefix length.
        combo->addItem(QStringLiteral("%1/%2 — test").arg(address).arg(prefix),
                       QVariantList{QHostAddress(address).toIPv4Address(), prefix});
    }
    // Starts a scan and waits for its end.
    bool scan()
    {
        // The spy has to exist before the click, because a scan may end while the click is still
        // being handled.
        QSignalSpy finished(scanner(), &CameraScanner::scanFinished);
        button("scanButton")->click();
        // The count is looked at first since wait() reacts to a new signal and would sit out its
        // 20 seconds if the scan had already ended.
        return finished.count() > 0 || finished.wait(20000);
    }
    // Matches on the stored address and not on the text, because a camera found by name shows its
    // host name first.
    QListWidgetItem* foundItem(const QString& ip) const
    {
        for (int row = 0; row < found()->count(); ++row) {
            if (found()->item(row)->data(CameraPanel::IpRole).toString() == ip)
                return found()->item(row);
        }
        return nullptr;
    }
    QString foundText(const QString& ip) const
    {
        const QListWidgetItem* item = foundItem(ip);
        return item ? item->text() : QStringLiteral("<not listed>");
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void addFromTheAddRow();
    void addressRule_data();
    void addressRule();
    void pastedAddress_data();
    void pastedAddress();
    void editNameAndIndex_data();
    void editNameAndIndex();
    void editThatChangesNothingShowsTheSavedValue_data();
    void editThatChangesNothingShowsTheSavedValue();
    void ipEditRelocates();
    void connectedAddressIsNotEditable();
    void disconnectAndConnect();
    void refreshSelectedAndReconnectAll();
    void removeSelected();
    void rebuildKeepsTheSelection();

    void noInterfaceOfItsOwnHere();
    void scanListsWhatItFinds();
    void relinkByMac_data();
    void relinkByMac();
    void scanEndTexts_data();
    void scanEndTexts();
    void stopDuringAScan();
    void destroyedWhileScanning();
    void networkTextIsPlainText();

    void screenshotsInBothLooks();
};

void TestCameraPanel::init()
{
    // A list saved by an earlier test, or by one that was cut short, would otherwise load as this
    // test's cameras.
    QDir(dataFolder()).removeRecursively();
    m_browse = std::make_unique<FakeBrowse>();
    m_arp = std::make_unique<FakeArp>();
    QVERIFY(m_browse->ok());
    QVERIFY(m_arp->ok());
    Timings timings;
    timings.pollMs = 60000; // statuses move by the panel's buttons, not by the poll
    timings.lossAgeMs = 120000;
    m_manager = makeManager(timings);
    m_panel = std::make_unique<CameraPanel>(m_manager.get());
    m_prompts = PromptAnswers();
    // Replaces the message boxes. A real one would block the test in its own event loop until
    // somebody closed it.
    m_panel->prompt = m_prompts.hook();
    m_hosts.clear();
    // A browse runs for its full time, so this sets the least a scan takes. Tests that need a
    // slower or an endless browse raise it themselves.
    scanner()->timing.browseDurationMs = 300;
    // Answers at once and reads m_hosts at the time of the call, so a test can add names after
    // init(). An unknown name gives an empty list, which stands for a failed look-up.
    scanner()->resolveHost = [this](const QString& name, std::function<void(const QList<QHostAddress>&)> done) {
        done(m_hosts.contains(name) ? QList<QHostAddress>{QHostAddress(m_hosts.value(name))} : QList<QHostAddress>());
    };
    Inst::applyTo(m_panel.get());
    m_panel->resize(1100, 700);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
}

void TestCameraPanel::cleanup()
{
    m_panel.reset();
    m_manager.reset();
    m_arp.reset();
    m_browse.reset();
    QDir(dataFolder()).removeRecursively();
}

// The whole way of a new camera: typed in, saved, connected, then the details that arrive later.
void TestCameraPanel::addFromTheAddRow()
{
    auto cam = standin(QStringLiteral("127.0.0.41"));
    // Given in capitals on purpose: the table is expected to show the address in lower case.
    m_arp->add(QStringLiteral("127.0.0.41"), QStringLiteral("00:1B:63:00:00:41"));
    // Without a selected row the buttons that act on one camera are off, while the button for
    // every camera stays on.
    QVERIFY(!button("disconnectButton")->isEnabled());
    QVERIFY(!button("refreshSelectedButton")->isEnabled());
    QVERIFY(!button("removeButton")->isEnabled());
    QVERIFY(button("reconnectAllButton")->isEnabled());
    QCOMPARE(find<QSpinBox>("indexSpin")->value(), 1);

    // Typed as an operator types: the field takes the address key by key.
    QTest::keyClicks(find<QLineEdit>("nameEdit"), QStringLiteral("Cam 1"));
    // Here the validator does take part, so each unfinished stage of the address has to be allowed
    // while typing. addThroughRow() would not show that.
    QTest::keyClicks(find<QLineEdit>("ipEdit"), QStringLiteral("127.0.0.41"));
    find<QSpinBox>("indexSpin")->setValue(3);
    button("addButton")->click();

    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(cell(QStringLiteral("127.0.0.41"), IndexColumn), QStringLiteral("3"));
    QCOMPARE(cell(QStringLiteral("127.0.0.41"), NameColumn), QStringLiteral("Cam 1"));
    QVERIFY(find<QLineEdit>("nameEdit")->text().isEmpty());
    QVERIFY(find<QLineEdit>("ipEdit")->text().isEmpty());
    // The suggestion follows the index just used: after 3 comes 4.
    QCOMPARE(find<QSpinBox>("indexSpin")->value(), 4);
    QCOMPARE(savedIps(), QStringList{"127.0.0.41"});

    QTRY_COMPARE(chipText(QStringLiteral("127.0.0.41")), QStringLiteral("CONNECTED"));
    QCOMPARE(chip(QStringLiteral("127.0.0.41"))->tone(), InstChip::Go);
    QCOMPARE(cell(QStringLiteral("127.0.0.41"), ModelColumn), QStringLiteral("Studio Camera 4K Pro"));
    QCOMPARE(cell(QStringLiteral("127.0.0.41"), FirmwareColumn), QStringLiteral("8.6.1"));
    // The hardware address comes from a look-up of its own and may arrive after the connection,
    // hence a separate wait.
    QTRY_COMPARE(cell(QStringLiteral("127.0.0.41"), MacColumn), QStringLiteral("00:1b:63:00:00:41"));
    auto* dot = table()->cellWidget(rowOf(QStringLiteral("127.0.0.41")), 0)->findChild<InstDot*>();
    QCOMPARE(dot->color(), Inst::tokens().led);
    QVERIFY(m_prompts.asked.isEmpty());
}

// The accepted rows are the limits of the rule; the refused ones are near misses. Texts such as
// three parts without the fourth are refused here as finished addresses, although the field must
// allow them on the way.
void TestCameraPanel::addressRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("dotted address") << "192.168.1.100" << true;
    QTest::newRow("zeros") << "0.0.0.0" << true;
    QTest::newRow("every part at 255") << "255.255.255.255" << true;
    QTest::newRow("one-label .local name") << "Studio-Camera-6K.local" << true;
    QTest::newRow("digits-only .local name") << "4k.local" << true;
    QTest::newRow("part of 256") << "10.0.0.256" << false;
    QTest::newRow("leading zero") << "10.0.0.010" << false;
    QTest::newRow("upper-case suffix") << "cam.LOCAL" << false;
    QTest::newRow("trailing dot") << "cam.local." << false;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    QTest::newRow("unfinished, last part missing") << "192.168.1." << false;
    QTest::newRow("unfinished, three parts") << "10.0.0" << false;
    QTest::newRow("part above 255") << "999.1.1.1" << false;
    QTest::newRow("last part 256") << "127.0.0.256" << false;
    QTest::newRow("leading zero, read as octal elsewhere") << "010.1.1.1" << false;
    QTest::newRow("slash") << "192.168.1.1/24" << false;
    QTest::newRow("question mark") << "cam?.local" << false;
    QTest::newRow("colon and port") << "127.0.0.1:8080" << false;
    QTest::newRow("leading dash") << "-cam.local" << false;
    QTest::newRow("two labels before .local") << "cam.studio.local" << false;
    QTest::newRow("no .local") << "studio-cam" << false;
    QTest::newRow("empty label") << ".local" << false;
    QTest::newRow("space inside") << "127.0.0. 1" << false;
    QTest::newRow("user part") << "user@127.0.0.1" << false;
}

// The same rule decides what the field takes while typing (as a finished text) and what the
// panel uses; a refused address is refused by the Add row and by an edited address cell.
void TestCameraPanel::addressRule()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(HostAddress::isAcceptable(text, HostAddress::Camera), accepted);
    const QValidator* validator = find<QLineEdit>("ipEdit")->validator();
    // validate() takes its arguments by reference and may change them, so it gets a copy and the
    // test's text stays as it was.
    QString copy = text;
    int position = 0;
    // Comparing with Acceptable puts Intermediate and Invalid together: an unfinished address may
    // stand in the field but does not count as an address.
    QCOMPARE(validator->validate(copy, position) == QValidator::Acceptable, accepted);
    if (accepted)
        return;

    // The camera that must come through both refusals unharmed. It sits in Error, so its address
    // cell can be edited.
    const QString id = addErrorCamera(QStringLiteral("Kept"), QStringLiteral("127.0.0.54"), 1);
    QVERIFY(!id.isEmpty());
    // Taken before the refused attempts; the comparison further down shows that neither of them
    // wrote anything different to the file.
    const QByteArray saved = savedFile();
    QVERIFY(!saved.isEmpty());
    const QString refusal = QStringLiteral(
                                "Invalid Address: \"%1\" is not a camera address. Enter an IPv4 address such as "
                                "192.168.1.100, or a camera name ending in \".local\".")
                                .arg(text);

    // The Add row: refused with a message, the fields kept for mending, nothing saved.
    addThroughRow(QStringLiteral("New"), text, 2);
    QCOMPARE(m_prompts.shown(), QStringList{refusal});
    QCOMPARE(m_prompts.asked.first().icon, QMessageBox::Warning);
    QCOMPARE(list()->count(), 1);
    QCOMPARE(find<QLineEdit>("ipEdit")->text(), text);
    QCOMPARE(find<QLineEdit>("nameEdit")->text(), QStringLiteral("New"));

    // An edited address cell: refused the same way, the old address shown again.
    table()->item(rowOf(QStringLiteral("127.0.0.54")), IpColumn)->setText(text);
    // Waits because an edited cell may be handled after setText() has returned, while the Add
    // button's refusal is there as soon as the click returns.
    QTRY_COMPARE(m_prompts.asked.size(), 2);
    QCOMPARE(m_prompts.shown().last(), refusal);
    QCOMPARE(list()->camera(id)->ip, QStringLiteral("127.0.0.54"));
    // The old address is found in the table again, so the refused text is gone from the cell.
    QCOMPARE(rowOf(QStringLiteral("127.0.0.54")), 0);
    QCOMPARE(statusOf(*m_manager, id), int(Error));
    QCOMPARE(savedFile(), saved);

    // Positive controls: a whole address goes through both ways.
    addThroughRow(QStringLiteral("New"), QStringLiteral("127.0.0.55"), 2);
    QCOMPARE(list()->count(), 2);
    table()->item(rowOf(QStringLiteral("127.0.0.54")), IpColumn)->setText(QStringLiteral("127.0.0.56"));
    QTRY_COMPARE(list()->camera(id)->ip, QStringLiteral("127.0.0.56"));
    // Still the two refusals from before: neither valid address raised a message.
    QCOMPARE(m_prompts.asked.size(), 2);
    QCOMPARE(savedIps().size(), 2);
    QVERIFY(savedIps().contains(QStringLiteral("127.0.0.56")));
}

// Blanks around an address are dropped, a blank inside it is not. In the last row the whole paste
// is refused and the field stays empty.
void TestCameraPanel::pastedAddress_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("taken"); // what the field holds after the paste
    QTest::newRow("spaces around") << " 127.0.0.42 "
                                   << "127.0.0.42";
    QTest::newRow("tab and line break around") << "\t127.0.0.42\n"
                                               << "127.0.0.42";
    QTest::newRow("space inside") << "127.0.0 .42"
                                  << "";
}

// Text pasted into the address field with blanks around it is taken without them, as an edited
// address cell takes it; blanks inside an address are still refused.
void TestCameraPanel::pastedAddress()
{
    QFETCH(QString, pasted);
    QFETCH(QString, taken);
    auto cam = standin(QStringLiteral("127.0.0.42"));
    auto* ipEdit = find<QLineEdit>("ipEdit");
    QTest::keyClicks(find<QLineEdit>("nameEdit"), QStringLiteral("Pasted"));
    QApplication::clipboard()->setText(pasted);
    ipEdit->setFocus();
    // Pasted by key, because a paste goes through the validator and setText() does not.
    QTest::keySequence(ipEdit, QKeySequence::Paste);
    QCOMPARE(ipEdit->text(), taken);
    button("addButton")->click();
    if (taken.isEmpty()) {
        // With an empty address field the Add button adds nothing, although a name has been typed.
        QCOMPARE(list()->count(), 0);
        return;
    }
    QCOMPARE(savedIps(), QStringList{taken});
    QTRY_COMPARE(chipText(taken), QStringLiteral("CONNECTED"));
    QVERIFY(m_prompts.asked.isEmpty());
}

// The camera starts with index 4, so a stored 1 cannot be mistaken for an index that was left
// alone. Text that is no number and numbers below 1 both end as 1.
void TestCameraPanel::editNameAndIndex_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("name") << int(NameColumn) << "  Wide Shot "
                          << "Wide Shot" << 4;
    QTest::newRow("index") << int(IndexColumn) << "12"
                           << "Cam" << 12;
    QTest::newRow("index 0 stores 1") << int(IndexColumn) << "0"
                                      << "Cam" << 1;
    QTest::newRow("index as text stores 1") << int(IndexColumn) << "x"
                                            << "Cam" << 1;
    QTest::newRow("negative index stores 1") << int(IndexColumn) << "-3"
                                             << "Cam" << 1;
}

// The edit has to arrive in three places: the list, the table and the saved file. A name or an
// index does not concern the connection, so the status must stay as it is.
void TestCameraPanel::editNameAndIndex()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(int, index);
    const QString id = addErrorCamera(QStringLiteral("Cam"), QStringLiteral("127.0.0.48"), 4);
    QVERIFY(!id.isEmpty());
    table()->item(0, column)->setText(typed);
    QTRY_COMPARE(list()->camera(id)->name, name);
    QTRY_COMPARE(list()->camera(id)->index, index);
    QCOMPARE(cell(QStringLiteral("127.0.0.48"), IndexColumn), QString::number(index));
    QCOMPARE(cell(QStringLiteral("127.0.0.48"), NameColumn), name);
    const QJsonObject saved = savedCameras(*m_manager).first().toObject();
    QCOMPARE(saved.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(saved.value(QStringLiteral("index")).toInt(), index);
    QCOMPARE(statusOf(*m_manager, id), int(Error)); // not reconnected by it

    // An emptied name keeps the old one: read once an edit made after it has been applied.
    table()->item(0, NameColumn)->setText(QStringLiteral("   "));
    // Edits are applied in order, so once this one shows, the blank name before it has been dealt
    // with too. After the row that stores 12, for instance, the wait is for 13.
    table()->item(0, IndexColumn)->setText(QString::number(index + 1));
    QTRY_COMPARE(list()->camera(id)->index, index + 1);
    QCOMPARE(list()->camera(id)->name, name);
}

// The camera starts with index 1, which makes "x" and "0" mean the value it already has. In every
// row the edit comes down to no change.
void TestCameraPanel::editThatChangesNothingShowsTheSavedValue_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("emptied name") << int(NameColumn) << "   "
                                  << "Cam";
    QTest::newRow("same name with spaces") << int(NameColumn) << "  Cam "
                                           << "Cam";
    QTest::newRow("index as text") << int(IndexColumn) << "x"
                                   << "1";
    QTest::newRow("index 0") << int(IndexColumn) << "0"
                             << "1";
    QTest::newRow("emptied address") << int(IpColumn) << ""
                                     << "127.0.0.47";
}

// The cell shows what is saved, not the refused or equivalent text typed into it.
void TestCameraPanel::editThatChangesNothingShowsTheSavedValue()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    const QString id = addErrorCamera(QStringLiteral("Cam"), QStringLiteral("127.0.0.47"), 1);
    QVERIFY(!id.isEmpty());
    // Without a change in the list there is no signal that would refill the table, so the panel
    // has to put the saved text back into the cell on its own.
    QSignalSpy changed(m_manager.get(), &CameraManager::cameraListChanged);
    table()->item(0, column)->setText(typed);
    QTRY_COMPARE(table()->item(0, column)->text(), saved);
    QCOMPARE(list()->camera(id)->name, QStringLiteral("Cam"));
    QCOMPARE(list()->camera(id)->index, 1);
    QCOMPARE(list()->camera(id)->ip, QStringLiteral("127.0.0.47"));
    QCOMPARE(changed.count(), 0);
}

// The camera keeps its id and name and moves to the new address, where it connects without a
// further click. The blanks around the typed address also have to go.
void TestCameraPanel::ipEditRelocates()
{
    auto moved = standin(QStringLiteral("127.0.0.47"));
    const QString id = addErrorCamera(QStringLiteral("Moving"), QStringLiteral("127.0.0.46"), 1);
    QVERIFY(!id.isEmpty());
    QVERIFY(ipEditable(QStringLiteral("127.0.0.46")));
    table()->item(0, IpColumn)->setText(QStringLiteral(" 127.0.0.47 "));
    QTRY_COMPARE(list()->camera(id)->ip, QStringLiteral("127.0.0.47"));
    QVERIFY(moved->waitForRequest("GET", QStringLiteral("system/product")));
    QTRY_COMPARE(chipText(QStringLiteral("127.0.0.47")), QStringLiteral("CONNECTED"));
    QCOMPARE(list()->camera(id)->name, QStringLiteral("Moving"));
    QCOMPARE(savedIps(), QStringList{"127.0.0.47"});
}

// The address cell follows the connection, also between two rebuilds of the table.
void TestCameraPanel::connectedAddressIsNotEditable()
{
    // Created but not listening yet, so the first attempt fails and leaves the address editable.
    // It starts to listen later, at the same address.
    auto cam = std::make_unique<StandinCamera>(QStringLiteral("127.0.0.49"));
    const QString id = addErrorCamera(QStringLiteral("Late"), QStringLiteral("127.0.0.49"), 1);
    QVERIFY(!id.isEmpty());
    QVERIFY(ipEditable(QStringLiteral("127.0.0.49")));
    // Kept to be compared as a pointer. The same item after connecting means that its flags were
    // changed in place and did not come from a rebuilt table.
    const QTableWidgetItem* before = table()->item(0, IpColumn);

    QVERIFY(cam->listen());
    select(QStringLiteral("127.0.0.49"));
    button("refreshSelectedButton")->click();
    QTRY_COMPARE(statusOf(*m_manager, id), int(Connected));
    QCOMPARE(table()->item(0, IpColumn), before); // no rebuild came in between
    QVERIFY(!ipEditable(QStringLiteral("127.0.0.49")));
    QCOMPARE(table()->item(0, IpColumn)->foreground().color(), Inst::tokens().sec);

    // An editor that was open when it connected changes nothing.
    cam->clearLog();
    // Setting the text from code works although the cell is now locked, just as an editor opened
    // earlier would still deliver its text. The panel has to check the connection again when the
    // edit arrives.
    table()->item(0, IpColumn)->setText(QStringLiteral("127.0.0.50"));
    QTRY_COMPARE(cell(QStringLiteral("127.0.0.49"), IpColumn), QStringLiteral("127.0.0.49"));
    QCOMPARE(list()->camera(id)->ip, QStringLiteral("127.0.0.49"));
    QCOMPARE(statusOf(*m_manager, id), int(Connected));

    button("disconnectButton")->click();
    QCOMPARE(statusOf(*m_manager, id), int(Disconnected));
    // Editable again at once, with no wait, because the panel follows the status within the click.
    QVERIFY(ipEditable(QStringLiteral("127.0.0.49")));
}

// One button does both jobs, and its text says what the next click does.
void TestCameraPanel::disconnectAndConnect()
{
    auto cam = standin(QStringLiteral("127.0.0.57"));
    addThroughRow(QStringLiteral("Toggle"), QStringLiteral("127.0.0.57"), 1);
    const QString id = idAt(QStringLiteral("127.0.0.57"));
    QTRY_COMPARE(statusOf(*m_manager, id), int(Connected));
    select(QStringLiteral("127.0.0.57"));
    QPushButton* toggle = button("disconnectButton");
    QVERIFY(toggle->isEnabled());
    QCOMPARE(toggle->text(), QStringLiteral("Disconnect"));

    toggle->click();
    QVERIFY(m_manager->isManuallyDisconnected(id));
    QCOMPARE(toggle->text(), QStringLiteral("Connect"));
    QCOMPARE(chipText(QStringLiteral("127.0.0.57")), QStringLiteral("DISCONNECTED"));
    QTRY_COMPARE(cam->webSocketCount(), 0);
    // The choice is saved with the camera, so it is there again when the file is next loaded.
    QVERIFY(savedCameras(*m_manager).first().toObject().value(QStringLiteral("disconnected")).toBool());

    // Selecting another row and coming back keeps the button's word right.
    addErrorCamera(QStringLiteral("Other"), QStringLiteral("127.0.0.58"), 2);
    select(QStringLiteral("127.0.0.58"));
    // The other camera is not connected either, yet the button offers "Disconnect": its text
    // follows the operator's own choice for the selected camera and not the connection's state.
    QCOMPARE(toggle->text(), QStringLiteral("Disconnect"));
    select(QStringLiteral("127.0.0.57"));
    QCOMPARE(toggle->text(), QStringLiteral("Connect"));

    // Earlier probes are removed from the log, so the wait below can be met by the reconnect
    // alone.
    cam->clearLog();
    toggle->click();
    QCOMPARE(toggle->text(), QStringLiteral("Disconnect"));
    QVERIFY(cam->waitForRequest("GET", QStringLiteral("system/product")));
    QTRY_COMPARE(chipText(QStringLiteral("127.0.0.57")), QStringLiteral("CONNECTED"));
    QVERIFY(!m_manager->isManuallyDisconnected(id));
}

void TestCameraPanel::refreshSelectedAndReconnectAll()
{
    auto a = standin(QStringLiteral("127.0.0.61"));
    auto b = standin(QStringLiteral("127.0.0.62"));
    addThroughRow(QStringLiteral("A"), QStringLiteral("127.0.0.61"), 1);
    addThroughRow(QStringLiteral("B"), QStringLiteral("127.0.0.62"), 2);
    QTRY_COMPARE(chipText(QStringLiteral("127.0.0.61")), QStringLiteral("CONNECTED"));
    QTRY_COMPARE(chipText(QStringLiteral("127.0.0.62")), QStringLiteral("CONNECTED"));
    // Gives requests that are still under way after connecting time to arrive. Otherwise they
    // could land after the logs are cleared and spoil the counts.
    QTest::qWait(200);

    select(QStringLiteral("127.0.0.62"));
    a->clearLog();
    b->clearLog();
    button("refreshSelectedButton")->click();
    QVERIFY(b->waitForRequest("GET", QStringLiteral("system/product")));
    // Checked once B's probe has been seen, so a probe wrongly sent to A by the same click has had
    // its chance to appear.
    QCOMPARE(a->count("GET", QStringLiteral("system/product")), 0);

    button("reconnectAllButton")->click();
    QVERIFY(a->waitForRequest("GET", QStringLiteral("system/product")));
    // One probe from the refresh of the selected camera and one from the click for all of them.
    QTRY_COMPARE(b->count("GET", QStringLiteral("system/product")), 2);
}

// Removal takes effect at once and without a question, in the list, the table and the file.
// Afterwards no row is selected, so the button is off again.
void TestCameraPanel::removeSelected()
{
    addErrorCamera(QStringLiteral("Stays"), QStringLiteral("127.0.0.63"), 1);
    const QString gone = addErrorCamera(QStringLiteral("Goes"), QStringLiteral("127.0.0.64"), 2);
    QCOMPARE(savedIps().size(), 2);
    button("removeButton")->click(); // no row selected: nothing
    QCOMPARE(list()->count(), 2);

    select(QStringLiteral("127.0.0.64"));
    button("removeButton")->click();
    QVERIFY(!list()->camera(gone));
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(rowOf(QStringLiteral("127.0.0.64")), -1);
    QCOMPARE(savedIps(), QStringList{"127.0.0.63"});
    QVERIFY(m_prompts.asked.isEmpty()); // nobody is asked
    QVERIFY(!button("removeButton")->isEnabled());
}

// A rebuild replaces the rows, so the selection has to be found again by camera id and not by row
// number.
void TestCameraPanel::rebuildKeepsTheSelection()
{
    const QString a = addErrorCamera(QStringLiteral("A"), QStringLiteral("127.0.0.51"), 1);
    const QString b = addErrorCamera(QStringLiteral("B"), QStringLiteral("127.0.0.52"), 2);
    QSignalSpy activated(m_panel.get(), &CameraPanel::cameraActivated);
    select(QStringLiteral("127.0.0.52"));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.last().at(0).toString(), b);
    activated.clear();

    addErrorCamera(QStringLiteral("C"), QStringLiteral("127.0.0.53"), 0); // sorts first
    m_panel->applyLook();
    QCOMPARE(table()->rowCount(), 3);
    QCOMPARE(table()->item(table()->currentRow(), NameColumn)->data(Qt::UserRole).toString(), b);
    // Camera B was in row 1 and is now in row 2, because C with index 0 went to the top. Restoring
    // the old row number would have selected A.
    QCOMPARE(table()->currentRow(), 2);
    // Selecting B again during the rebuild is not a choice by the operator and must not be
    // announced as one.
    QCOMPARE(activated.count(), 0);
    QVERIFY(button("removeButton")->isEnabled());

    m_panel->setCurrentCamera(a);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.last().at(0).toString(), a);
    // An unknown id leaves both the selection and the signal count as they were.
    m_panel->setCurrentCamera(QStringLiteral("no-such-camera"));
    QCOMPARE(table()->item(table()->currentRow(), NameColumn)->data(Qt::UserRole).toString(), a);
    QCOMPARE(activated.count(), 1);
}

// The private network namespace has loopback only, which is never offered; with no entry the
// scan button does nothing.
void TestCameraPanel::noInterfaceOfItsOwnHere()
{
    auto* combo = find<InstCombo>("interfaceCombo");
    // Outside the namespace this would scan a real network: stop before the click.
    QVERIFY2(combo->count() == 0, "run inside scripts/netns-exec");
    // The caption starts in capitals and reads "Scan Network" after a scan has ended, so the two
    // spellings tell a fresh panel from a used one.
    QCOMPARE(button("scanButton")->text(), QStringLiteral("SCAN NETWORK"));
    button("scanButton")->click();
    QVERIFY(!scanner()->isScanning());
    QVERIFY(find<QProgressBar>("progressBar")->isHidden());
    QCOMPARE(scanLabel()->text(), QStringLiteral("Select an interface and click Scan"));

    // Positive control: with an entry the same click scans.
    offerInterface(QStringLiteral("127.0.8.1"), 30);
    button("scanButton")->click();
    QVERIFY(scanner()->isScanning());
    QCOMPARE(button("scanButton")->text(), QStringLiteral("Stop Scan"));
    QVERIFY(find<QProgressBar>("progressBar")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(button("scanButton")->text(), QStringLiteral("Scan Network"), 10000);

    // An offline window touches no network: the same click does nothing there.
    m_manager->setOffline(true);
    button("scanButton")->click();
    QVERIFY(!scanner()->isScanning());
    QCOMPARE(button("scanButton")->text(), QStringLiteral("Scan Network"));
}

// Puts one device of each kind in reach: a plain camera, one known by its response header alone, a
// device that is no camera, a camera already saved, and one that is found by name outside the
// scanned subnet.
void TestCameraPanel::scanListsWhatItFinds()
{
    auto camera = standin(QStringLiteral("127.0.9.2"));
    camera->setSoftwareVersion(QStringLiteral("8.6"));
    auto byHeader = standin(QStringLiteral("127.0.9.3"));
    // The product request fails, so the device has no model or version to show. The header of the
    // answer is enough to list it, with empty brackets where the version would be.
    byHeader->addScript("GET", QStringLiteral("system/product"),
                        StandinCamera::Script::status(404).withServer("BlackmagicDesign"));
    auto deck = standin(QStringLiteral("127.0.9.4"));
    deck->setProductName(QStringLiteral("HyperDeck Studio HD Mini"));
    auto saved = standin(QStringLiteral("127.0.9.5"));
    auto named = standin(QStringLiteral("127.0.10.2"));
    named->setProductName(QStringLiteral("Studio Camera 6K Pro"));
    // Index 4 is taken here, so the cameras added further down get 5 and 6.
    m_manager->addCamera(QStringLiteral("Saved"), QStringLiteral("127.0.9.5"), 4);
    m_arp->add(QStringLiteral("127.0.9.2"), QStringLiteral("00:1b:63:00:09:02"));
    m_browse->announce(QStringLiteral("_blackmagic._tcp"), {QStringLiteral("Studio Camera 6K Pro")});
    // The announced name has spaces and the host name has dashes: the scanner has to turn one into
    // the other before it asks the resolver.
    m_hosts.insert(QStringLiteral("Studio-Camera-6K-Pro.local"), QStringLiteral("127.0.10.2"));
    scanner()->timing.browseDurationMs = 3000; // the stand-in browser has time to start, even loaded

    // A /29 covers host numbers 1 to 6, which takes in the four devices at 2 to 5. The named
    // camera lies outside and can be found by the browse alone.
    offerInterface(QStringLiteral("127.0.9.1"), 29);
    QVERIFY(scan());
    QCOMPARE(button("scanButton")->text(), QStringLiteral("Scan Network"));
    QVERIFY(button("scanButton")->isEnabled());
    QVERIFY(find<QProgressBar>("progressBar")->isHidden());
    // Three are counted as cameras: the plain one, the one known by its header and the named one.
    // The other device makes a fourth row without being counted, and the saved camera is neither
    // listed nor counted.
    QCOMPARE(scanLabel()->text(), QStringLiteral("Scan complete — found 3 camera(s)"));
    QCOMPARE(found()->count(), 4);
    QVERIFY(!foundItem(QStringLiteral("127.0.9.5"))); // saved already

    // The look-up of the hardware address may finish after the scan, so the text is awaited.
    QTRY_COMPARE(foundText(QStringLiteral("127.0.9.2")),
                 QStringLiteral("127.0.9.2  —  Studio Camera 4K Pro [8.6]  MAC: 00:1b:63:00:09:02"));
    QCOMPARE(foundItem(QStringLiteral("127.0.9.2"))->data(CameraPanel::MacRole).toString(),
             QStringLiteral("00:1b:63:00:09:02"));
    QCOMPARE(foundText(QStringLiteral("127.0.9.3")), QStringLiteral("127.0.9.3  —  Blackmagic device []"));
    QCOMPARE(foundText(QStringLiteral("127.0.10.2")),
             QStringLiteral("Studio-Camera-6K-Pro.local (127.0.10.2)  —  Studio Camera 6K Pro [8.6.1]"));
    QListWidgetItem* other = foundItem(QStringLiteral("127.0.9.4"));
    QCOMPARE(other->text(), QStringLiteral("127.0.9.4  —  HyperDeck Studio HD Mini [8.6.1]  —  not a camera"));
    QVERIFY(!other->flags().testFlag(Qt::ItemIsSelectable));
    QVERIFY(!other->flags().testFlag(Qt::ItemIsEnabled));
    QCOMPARE(other->toolTip(),
             QStringLiteral("This is a HyperDeck Studio HD Mini, not a camera — Kevra Control cannot control it."));
    QCOMPARE(other->data(CameraPanel::IsCameraRole).toBool(), false);
    QCOMPARE(foundItem(QStringLiteral("127.0.10.2"))->data(CameraPanel::HostRole).toString(),
             QStringLiteral("Studio-Camera-6K-Pro.local"));
    QCOMPARE(foundItem(QStringLiteral("127.0.10.2"))->data(CameraPanel::ProductRole).toString(),
             QStringLiteral("Studio Camera 6K Pro"));

    // Not a camera: told so, nothing added.
    QVERIFY(!button("addDiscoveredButton")->isEnabled());
    // A mouse click could not select this disabled item, but code can make it current. That
    // reaches the check behind the button.
    found()->setCurrentItem(other);
    QVERIFY(button("addDiscoveredButton")->isEnabled());
    button("addDiscoveredButton")->click();
    QCOMPARE(m_prompts.shown(),
             QStringList{"Not a Camera: HyperDeck Studio HD Mini at 127.0.9.4 is not a camera. Kevra "
                         "Control can only control Blackmagic cameras."});
    QCOMPARE(list()->count(), 1);

    // A found host name becomes the camera's name; the next free index is its index.
    found()->setCurrentItem(foundItem(QStringLiteral("127.0.10.2")));
    button("addDiscoveredButton")->click();
    QTRY_COMPARE(list()->count(), 2);
    const Camera* added = list()->cameraByIp(QStringLiteral("127.0.10.2"));
    QVERIFY(added);
    QCOMPARE(added->name, QStringLiteral("Studio Camera 6K Pro"));
    // The highest index in use is 4, so this camera gets 5.
    QCOMPARE(added->index, 5);
    QVERIFY(!foundItem(QStringLiteral("127.0.10.2")));
    QTRY_COMPARE(chipText(QStringLiteral("127.0.10.2")), QStringLiteral("CONNECTED"));

    // Without a host name the product name is the name.
    found()->setCurrentItem(foundItem(QStringLiteral("127.0.9.2")));
    button("addDiscoveredButton")->click();
    QCOMPARE(list()->cameraByIp(QStringLiteral("127.0.9.2"))->name, QStringLiteral("Studio Camera 4K Pro"));
    QCOMPARE(list()->cameraByIp(QStringLiteral("127.0.9.2"))->index, 6);
    // Still the one message about the device that is no camera: adding the two cameras asked
    // nothing.
    QCOMPARE(m_prompts.asked.size(), 1);
}

// The second row has the camera at the found address before the click, so relinking must confirm
// it without a new connection.
void TestCameraPanel::relinkByMac_data()
{
    QTest::addColumn<bool>("alreadyThere");
    QTest::newRow("saved camera at another address") << false;
    QTest::newRow("saved camera already at that address") << true;
}

// A found camera whose hardware address is already saved must update the saved entry and not add a
// second one.
void TestCameraPanel::relinkByMac()
{
    QFETCH(bool, alreadyThere);
    auto cam = standin(QStringLiteral("127.0.9.10"));
    const QString id = addErrorCamera(QStringLiteral("Stage"), QStringLiteral("127.0.0.60"), 1);
    QVERIFY(!id.isEmpty());
    // Set directly, because nothing answers at the old address from which it could be learned.
    list()->camera(id)->mac = QStringLiteral("00:1b:63:00:09:10");
    // The look-up prints parts without their leading zero and with capitals. Saved and found
    // addresses match once both have the same form: 0:1B:63:0:9:10 becomes 00:1b:63:00:09:10.
    m_arp->add(QStringLiteral("127.0.9.10"), QStringLiteral("0:1B:63:0:9:10"));

    offerInterface(QStringLiteral("127.0.9.9"), 30);
    QVERIFY(scan());
    // The click has to wait for this text. Until the hardware address is known, there is nothing
    // to match the saved camera by.
    QTRY_COMPARE(foundText(QStringLiteral("127.0.9.10")),
                 QStringLiteral("127.0.9.10  —  Studio Camera 4K Pro [8.6.1]  MAC: 00:1b:63:00:09:10"));
    if (alreadyThere) {
        // Moved after the scan and not before it, since a scan leaves out addresses that are
        // already saved and there would be no entry to click.
        m_manager->relocateCamera(id, QStringLiteral("127.0.9.10"));
        QTRY_COMPARE(statusOf(*m_manager, id), int(Connected));
    }
    const QByteArray savedBefore = savedFile();
    cam->clearLog();

    found()->setCurrentItem(foundItem(QStringLiteral("127.0.9.10")));
    button("addDiscoveredButton")->click();
    QCOMPARE(m_prompts.shown(), QStringList{"Camera Relinked: This camera (MAC 00:1b:63:00:09:10) is already saved as "
                                            "\"Stage\" in slot 1.\n\nIP updated to 127.0.9.10 and reconnecting."});
    QVERIFY(!foundItem(QStringLiteral("127.0.9.10")));
    QCOMPARE(list()->count(), 1);
    QCOMPARE(list()->camera(id)->ip, QStringLiteral("127.0.9.10"));
    if (alreadyThere) {
        // Nothing else changes: the camera's one probe is the one asked for after the click.
        QSignalSpy probed(m_manager->api(), &CameraApi::pingResult);
        m_manager->refreshCamera(id);
        QVERIFY(probed.wait(5000));
        QCOMPARE(cam->count("GET", QStringLiteral("system/product")), 1);
        QCOMPARE(savedFile(), savedBefore);
        QCOMPARE(statusOf(*m_manager, id), int(Connected));
    } else {
        QCOMPARE(savedIps(), QStringList{"127.0.9.10"});
        QVERIFY(cam->waitForRequest("GET", QStringLiteral("system/product")));
        QTRY_COMPARE(chipText(QStringLiteral("127.0.9.10")), QStringLiteral("CONNECTED"));
    }
}

// The end text counts cameras, but its wording depends on whether anything was listed: a list with
// another device in it reads "found 0", an empty one "No cameras found".
void TestCameraPanel::scanEndTexts_data()
{
    QTest::addColumn<QString>("subnet");
    QTest::addColumn<bool>("withDeck");
    QTest::addColumn<QString>("endText");
    QTest::newRow("only devices that are not cameras") << "127.0.11.1" << true << "Scan complete — found 0 camera(s)";
    QTest::newRow("nothing at all") << "127.0.12.1" << false << "No cameras found";
}

void TestCameraPanel::scanEndTexts()
{
    QFETCH(QString, subnet);
    QFETCH(bool, withDeck);
    QFETCH(QString, endText);
    std::unique_ptr<StandinCamera> deck;
    if (withDeck) {
        // Lies in the first row's subnet. The row without a device scans a different one, so the
        // two cases cannot mix.
        deck = standin(QStringLiteral("127.0.11.2"));
        deck->setProductName(QStringLiteral("Web Presenter 4K"));
    }
    offerInterface(subnet, 30);
    QVERIFY(scan());
    QCOMPARE(scanLabel()->text(), endText);
    QCOMPARE(found()->count(), withDeck ? 1 : 0);

    // A second scan starts from an empty list.
    QVERIFY(scan());
    // The same count as before and not twice that, so the first scan's entries were cleared.
    QCOMPARE(found()->count(), withDeck ? 1 : 0);
    QCOMPARE(scanLabel()->text(), endText);
}

// Stopping has to end the scan within the click, close its connections and leave the panel ready
// for another one.
void TestCameraPanel::stopDuringAScan()
{
    std::vector<std::unique_ptr<HangingDevice>> devices;
    // The two devices take both host addresses of the /30, so every probe hangs and the scan
    // cannot come to an end early.
    for (int i = 1; i <= 2; ++i) {
        devices.push_back(std::make_unique<HangingDevice>());
        QVERIFY(devices.back()->listen(QHostAddress(QStringLiteral("127.0.13.%1").arg(i)), 80));
    }
    // Both limits are far longer than the waits in this test. If the scan ends, it was the button
    // and not a timeout.
    scanner()->timing.subnetProbeTimeoutMs = 20000;
    scanner()->timing.browseDurationMs = 20000;
    offerInterface(QStringLiteral("127.0.13.1"), 30);
    QSignalSpy finished(scanner(), &CameraScanner::scanFinished);
    button("scanButton")->click();
    // Both probes are connected from here on, so the stop has something to cut off.
    QTRY_COMPARE(devices.at(0)->accepted + devices.at(1)->accepted, 2);
    QVERIFY(scanner()->isScanning());
    QCOMPARE(button("scanButton")->text(), QStringLiteral("Stop Scan"));

    button("scanButton")->click();
    // Exactly one end signal, and already there when the click returns.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!scanner()->isScanning());
    QCOMPARE(button("scanButton")->text(), QStringLiteral("Scan Network"));
    QVERIFY(find<QProgressBar>("progressBar")->isHidden());
    QCOMPARE(scanLabel()->text(), QStringLiteral("No cameras found"));
    QTRY_COMPARE(devices.at(0)->open + devices.at(1)->open, 0);

    // The next click scans again.
    button("scanButton")->click();
    QVERIFY(scanner()->isScanning());
    // The totals run on from the first scan: 2 connections then and 2 now.
    QTRY_COMPARE(devices.at(0)->accepted + devices.at(1)->accepted, 4);
    button("scanButton")->click();
    QVERIFY(!scanner()->isScanning());
}

// Under the sanitizers: nothing of a running scan, browse or MAC look-up may reach the panel
// once it is being destroyed.
void TestCameraPanel::destroyedWhileScanning()
{
    std::vector<std::unique_ptr<HangingDevice>> devices;
    for (int i = 1; i <= 2; ++i) {
        devices.push_back(std::make_unique<HangingDevice>());
        QVERIFY(devices.back()->listen(QHostAddress(QStringLiteral("127.0.14.%1").arg(i)), 80));
    }
    // Found by no scan here, since its subnet differs. It is the address for the look-up that is
    // started by hand.
    auto cam = standin(QStringLiteral("127.0.15.2"));
    scanner()->timing.subnetProbeTimeoutMs = 20000;
    scanner()->timing.browseDurationMs = 20000;
    offerInterface(QStringLiteral("127.0.14.1"), 30);
    button("scanButton")->click();
    QTRY_COMPARE(devices.at(0)->accepted + devices.at(1)->accepted, 2);
    QVERIFY(scanner()->isScanning());

    // A MAC look-up still running too.
    m_arp->setHang(5);
    DiscoveredCamera hit;
    hit.ip = QStringLiteral("127.0.15.2");
    hit.productName = QStringLiteral("Studio Camera 4K Pro");
    m_panel->addDiscovered(hit);
    // Waits until the tool has really been started. Destroying the panel sooner would leave this
    // part untested.
    QTRY_VERIFY(!m_arp->calls().isEmpty());

    // Takes the scanner with it, so the scan, the browse and the look-up all lose their owner at
    // once.
    m_panel.reset();
    QTRY_COMPARE(devices.at(0)->open + devices.at(1)->open, 0);
    // Lets the event loop run a little longer, so that a late callback into the destroyed panel
    // would happen while the test can still catch it.
    QTest::qWait(100);
}

// Names come from devices on the network, and Qt's widgets may read text with tags in it as rich
// text. The list, the tooltip, the label and the message box each have to show it as written.
void TestCameraPanel::networkTextIsPlainText()
{
    auto deck = standin(QStringLiteral("127.0.16.2"));
    deck->setProductName(QStringLiteral("<b>HyperDeck</b> <img src=x>"));
    offerInterface(QStringLiteral("127.0.16.1"), 30);
    QVERIFY(scan());
    QListWidgetItem* item = foundItem(QStringLiteral("127.0.16.2"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("127.0.16.2  —  <b>HyperDeck</b> <img src=x> [8.6.1]  —  not a camera"));
    // A tooltip that would be read as markup is escaped.
    QVERIFY(item->toolTip().contains(QStringLiteral("&lt;b&gt;HyperDeck&lt;/b&gt; &lt;img src=x&gt;")));
    QCOMPARE(scanLabel()->textFormat(), Qt::PlainText);

    // The real message box shows the text as written.
    CameraPanel fresh(m_manager.get());
    // This panel has no prompt hook, so it opens the real box. The entry is handed in directly,
    // with no scan needed.
    fresh.addDiscovered([] {
        DiscoveredCamera hit;
        hit.ip = QStringLiteral("127.0.16.2");
        hit.productName = QStringLiteral("<b>HyperDeck</b>");
        hit.isCamera = false;
        return hit;
    }());
    auto* freshList = fresh.findChild<QListWidget*>(QStringLiteral("discoveredList"));
    freshList->setCurrentRow(0);
    QString shown;
    // Starts at a value that the check below does not accept. If no box appears, the comparisons
    // fail instead of passing on leftovers.
    Qt::TextFormat format = Qt::AutoText;
    // Has to be set up before the click: the box runs its own event loop inside it and the click
    // does not return until the box is closed. The timer fires in that inner loop, reads the box
    // and closes it.
    QTimer::singleShot(0, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            format = box->textFormat();
            box->accept();
        }
    });
    fresh.findChild<QPushButton*>(QStringLiteral("addDiscoveredButton"))->click();
    QCOMPARE(shown, QStringLiteral("<b>HyperDeck</b> at 127.0.16.2 is not a camera. Kevra Control can only control "
                                   "Blackmagic cameras."));
    QCOMPARE(format, Qt::PlainText);
}

// Goes through the whole window once per look, checking the state before each picture so that the
// pictures show a settled screen.
void TestCameraPanel::screenshotsInBothLooks()
{
    // This test drives a whole window of its own.
    m_panel.reset();
    // The window brings its own manager that uses the same data folder, so the fixture's must be
    // gone first.
    m_manager.reset();
    const QString folder = screenshotFolder();
    QVERIFY(!folder.isEmpty());
    auto stageLeft = standin(QStringLiteral("127.0.0.71"));
    auto stageRight = standin(QStringLiteral("127.0.0.72"));
    stageRight->setProductName(QStringLiteral("URSA Broadcast G2"));
    stageLeft->setPreset(QStringLiteral("Interview.cset"), QByteArray("a"));
    stageLeft->setPreset(QStringLiteral("Wide Look.cset"), QByteArray("b"));
    stageLeft->setPreset(QStringLiteral("Night Exterior.cset"), QByteArray("c"));
    // The fourth preset is the one the program uses for its own reading of settings. The list
    // further down is expected to show the other three.
    stageLeft->setPreset(QStringLiteral("Kevra-Settings-Read.cset"), QByteArray("d"));
    stageLeft->setActivePreset(QStringLiteral("Wide Look.cset"));
    auto spare = standin(QStringLiteral("127.0.17.2"));
    auto deck = standin(QStringLiteral("127.0.17.3"));
    deck->setProductName(QStringLiteral("HyperDeck Studio HD Mini"));
    m_arp->add(QStringLiteral("127.0.0.71"), QStringLiteral("00:1b:63:a4:10:71"));
    m_arp->add(QStringLiteral("127.0.0.72"), QStringLiteral("00:1b:63:a4:10:72"));
    m_arp->add(QStringLiteral("127.0.17.2"), QStringLiteral("00:1b:63:a4:17:02"));

    for (const bool dark : {true, false}) {
        // Each look starts without cameras; those of the first round would otherwise still be in
        // the saved list.
        QDir(dataFolder()).removeRecursively();
        // Written before the window is made, because the window is expected to come up in the
        // saved look.
        QSettings().setValue(QStringLiteral("app.appearance"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        MainWindow window(nullptr, false, quietTimings());
        window.resize(1200, 860);
        window.cameras()->addCamera(QStringLiteral("Stage Left"), QStringLiteral("127.0.0.71"), 1);
        window.cameras()->addCamera(QStringLiteral("Stage Right"), QStringLiteral("127.0.0.72"), 2);
        CameraList* cameras = window.cameras()->cameraList();
        // Connected alone is not enough: the hardware address arrives separately, and the table in
        // the picture should have it.
        const auto allReady = [cameras] {
            const QList<Camera> all = cameras->allCameras();
            return std::all_of(all.cbegin(), all.cend(), [](const Camera& camera) {
                return camera.status == Connected && !camera.mac.isEmpty();
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allReady(), 10000);

        auto* panel = window.findChild<CameraPanel*>();
        QVERIFY(panel);
        auto* panelScanner = panel->findChild<CameraScanner*>();
        panelScanner->timing.browseDurationMs = 300;
        auto* combo = panel->findChild<InstCombo*>(QStringLiteral("interfaceCombo"));
        combo->clear();
        combo->addItem(QStringLiteral("127.  0. 17.  1/29 — eth0"),
                       QVariantList{QHostAddress(QStringLiteral("127.0.17.1")).toIPv4Address(), 29});
        QSignalSpy finished(panelScanner, &CameraScanner::scanFinished);
        panel->findChild<QPushButton*>(QStringLiteral("scanButton"))->click();
        QVERIFY(finished.wait(20000));
        auto* foundList = panel->findChild<QListWidget*>(QStringLiteral("discoveredList"));
        // The camera and the other device at host numbers 2 and 3. The two saved cameras lie in
        // another subnet.
        QCOMPARE(foundList->count(), 2);
        // The order of the two entries is left open, so either one may carry the hardware address.
        QTRY_VERIFY(foundList->item(0)->text().contains(QStringLiteral("MAC:"))
                    || foundList->item(1)->text().contains(QStringLiteral("MAC:")));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(Inst::tokens().dark, dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QVERIFY(window.grab().save(folder + QStringLiteral("/cameras-%1.png").arg(look)));

        auto* tabs = window.findChild<InstTabs*>();
        // tabButton() gives null past the last tab, which ends the loop without a known number of
        // tabs.
        for (int i = 0; tabs->tabButton(i); ++i) {
            if (tabs->tabButton(i)->text() == QStringLiteral("PRESETS"))
                tabs->setCurrentIndex(i);
        }
        auto* presets = window.findChild<PresetPanel*>();
        QVERIFY(presets && presets->isVisible());
        auto* presetList = presets->findChild<QListWidget*>(QStringLiteral("presetList"));
        QTRY_COMPARE(presetList->count(), 3);
        QTRY_COMPARE(presets->findChild<QLabel*>(QStringLiteral("activeLabel"))->text(),
                     QStringLiteral("Active: Wide Look"));
        presetList->setCurrentRow(0);
        QVERIFY(window.grab().save(folder + QStringLiteral("/presets-%1.png").arg(look)));

        // The last camera gone: the tab lists nothing and offers nothing.
        for (const Camera& camera : cameras->allCameras())
            window.cameras()->removeCamera(camera.id);
        QCOMPARE(presetList->count(), 0);
        QVERIFY(!presets->findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled());
        QVERIFY(window.grab().save(folder + QStringLiteral("/presets-no-camera-%1.png").arg(look)));
        window.close();
    }
    // The setting and the look belong to the whole process, so they are put back for whatever runs
    // after this test.
    QSettings().remove(QStringLiteral("app.appearance"));
    Inst::setAppearance(Inst::Dark);
    Inst::setDark(true);
    QDir(dataFolder()).removeRecursively();
}

// Written out in place of Qt's ready-made main because the paths must be set before the
// application object exists, and the fonts and the look after it but before the first widget.
int main(int argc, char* argv[])
{
    // Every per-user location points into one temporary folder.
    QTemporaryDir home;
    // HOME alone is not enough: the XDG variables take precedence where they are set, and one
    // inherited from the user's session would lead the tests, which delete their data folder, to
    // real files.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    QApplication app(argc, argv);
    setUpApplication();
    Inst::registerFonts();
    Inst::setDark(true);
    TestCameraPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_camerapanel.moc"
