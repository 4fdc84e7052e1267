/*
 * Checks how ConfigStore reads, saves, exports and imports the configuration, by running it
 * against real files in a temporary home and real UDP sockets on loopback. Each test gets a fresh
 * Rig, which joins a ConfigStore to the camera, OSC and MIDI objects it fills and reads back. A
 * typical test writes JSON text with the helpers, calls a load or import, then compares the
 * objects and the bytes left in "config.json" and "config.json.bak". Tests that need a restart
 * replace the Rig while the files stay. Expected log messages are registered before the call that
 * causes them, so the order of those lines matters.
 */
#include "app/configstore.h"

#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "control/midi/midilistener.h"
#include "control/midi/midimapping.h"
#include "control/osc/osclistener.h"
#include "control/osc/oscsender.h"
#include "tests/app/oscsend.h"
#include "tests/control/osc/listenerhold.h"
#include "tests/support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

// Lets QList<HostInterface> serve as a test data column. The declaration has to stand at global
// scope, ahead of the addColumn and QFETCH calls that use the type.
Q_DECLARE_METATYPE(ConfigStore::HostInterface)

namespace {

// The components the configuration reads into and writes from.
struct Rig {
    CameraManager manager;
    OscListener listener;
    OscSender sender;
    MidiListener midi;
    MidiMapping mapping;
    ConfigStore store{&manager, &listener, &sender, &midi, &mapping};

    Rig() { manager.setPollInterval(3600 * 1000); }
    // Starts the listener on 127.0.0.1 and the port, as the window does after loading them, and
    // waits until it is bound.
    bool listenOn(int port)
    {
        listener.setPort(port);
        listener.setBindAddress(QStringLiteral("127.0.0.1"));
        // The spy is attached before start(), because the listener binds on its own thread and
        // could report before a later spy was connected.
        QSignalSpy started(&listener, &OscListener::started);
        listener.start();
        // The store keeps its own copy of the port, the one it saves as "oscPort". It is set here
        // so that an import compares against, and falls back to, the port really in use.
        store.listenPort = port;
        // last() is reached only when wait() has seen a signal, so it never reads an empty list.
        // The signal's first argument is the bound port.
        return started.wait(5000) && started.last().at(0).toInt() == port;
    }
    // Ends the listener thread before the members go, since the thread works on the listener
    // object. The wait is limited to 2000 ms, so a test that blocks the thread must let it go
    // itself.
    ~Rig()
    {
        listener.stopListening();
        listener.wait(2000);
    }

    // Names come in the order of the camera list, so the comparisons in the tests check order as
    // well as content.
    QStringList cameraNames() const
    {
        QStringList names;
        const QList<Camera> cameras = manager.cameraList()->allCameras();
        for (const Camera& camera : cameras)
            names << camera.name;
        return names;
    }
};

QByteArray cameraJson(const QString& name, int index)
{
    return QStringLiteral(R"({"id": "id-%1", "name": "%1", "ip": "127.0.0.%2", "index": %2})")
        .arg(name)
        .arg(index + 100)
        .toUtf8();
}

// Builds one usable CC mapping. The entries differ in the controller number alone, so tests tell
// them apart by it or by their count.
QByteArray mappingJson(int cc)
{
    return QStringLiteral(R"({"channel": 0, "cc": %1, "cameraId": "", "parameter": "lens/iris:normalised",
                              "min": 0, "max": 1, "scale": "linear"})")
        .arg(cc)
        .toUtf8();
}

// Joins the parts into a whole configuration. Cameras and mappings are comma-separated elements
// without brackets, settings are key and value pairs without braces, and an empty part gives an
// empty section. An empty version leaves the key out altogether, which is how the file without a
// version is made.
QByteArray configJson(const QByteArray& cameras, const QByteArray& mappings, const QByteArray& settings,
                      const QByteArray& version = "2")
{
    QByteArray text = "{";
    if (!version.isEmpty())
        text += "\"version\": " + version + ",";
    text += "\"cameras\": [" + cameras + "], \"midi\": {\"mappings\": [" + mappings + "], \"triggers\": []},";
    text += "\"settings\": {" + settings + "}}";
    return text;
}

// A QVERIFY that fails here returns from this helper only: the test is marked as failed, but its
// next line still runs. The file is closed, and so flushed, when it goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty bytes, the same as an empty file. Comparing with an
// empty QByteArray therefore also holds when the file does not exist.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that does not parse, or whose top level is no object, gives an empty object. Lookups on it
// yield 0 or empty containers, so a broken file shows up as a wrong value in the comparison that
// follows.
QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

class TestConfigStore : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object. Only the application's data folder below it is emptied
    // between tests, so import and export files written directly into it remain and are
    // overwritten by the next test that uses the name.
    QTemporaryDir home;
    QString folder;
    // Assigning a new Rig in the middle of a test plays a program restart: objects start empty
    // while the files stay. The new one is built before the old one is destroyed, so both exist
    // for a moment.
    std::unique_ptr<Rig> rig;

    QString configPath() const { return folder + QStringLiteral("/config.json"); }
    // Lists the unusable files that a load has renamed. The pattern leaves the end of the name
    // open, so tests check the presence and content of such a file and not its exact name.
    QStringList filesKeptAside() const
    {
        return QDir(folder).entryList({QStringLiteral("config.json.broken-*")}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startupReading_data();
    void startupReading();
    void saveKeepsThePreviousFileAsBackup();
    void unusableFileNeverBecomesTheBackup();
    void failedSaveLeavesBothFiles_data();
    void failedSaveLeavesBothFiles();
    void unusableDeskEntriesSurviveSaves();
    void olderStoresAndTheCamerasFileSayWhyTheyFail();
    void exportImportRoundTrip();
    void importRules();
    void importRefusesWhatIsNotAConfiguration_data();
    void importRefusesWhatIsNotAConfiguration();
    void importRestartsTheListenerOnlyForANewPort();
    void importWhileTheListenerIsSlowToStop();
    void importToATakenPortKeepsTheOldOne();
    void offlineImportChangesObjectsOnly();
    void destinationIsAnIpv4Address_data();
    void destinationIsAnIpv4Address();
    void exportFailureIsReported();
    void resolveListenInterface_data();
    void resolveListenInterface();
};

void TestConfigStore::initTestCase()
{
    QVERIFY(home.isValid());
    // The variables are set before the first use of QStandardPaths and QSettings, so that both
    // resolve to places inside the temporary home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    // Both names become part of the data folder's path and select the QSettings store, so they
    // have to be in place before the folder is worked out.
    QCoreApplication::setOrganizationName(QStringLiteral("KevraControl"));
    QCoreApplication::setApplicationName(QStringLiteral("Kevra Control"));
    folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // init() deletes this folder with everything in it. The check stops the whole run if the path
    // does not lie in the temporary home, because Qt Test runs no test function after a failed
    // initTestCase().
    QVERIFY(folder.startsWith(home.path()));
}

// Runs before each test function and again before each data row, so no row sees the files,
// settings or objects of another.
void TestConfigStore::init()
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QSettings().clear();
    rig = std::make_unique<Rig>();
}

void TestConfigStore::cleanup()
{
    // Destroying the Rig stops its listener, which frees the UDP port before the next test starts
    // one.
    rig.reset();
}

void TestConfigStore::startupReading_data()
{
    QTest::addColumn<QByteArray>("config"); // empty: no file
    QTest::addColumn<QByteArray>("backup"); // empty: no file
    QTest::addColumn<bool>("legacy");       // older stores present
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<int>("mappings");
    QTest::addColumn<int>("listenPort");
    QTest::addColumn<int>("outPort");
    QTest::addColumn<bool>("keptAside");

    // Used for the good file: two cameras and one mapping, with ports that differ from the
    // defaults 58000 and 58001, so a value that was not read cannot pass for one that was.
    const QByteArray two = cameraJson(QStringLiteral("A"), 1) + "," + cameraJson(QStringLiteral("B"), 2);
    const QByteArray good = configJson(two, mappingJson(7),
                                       R"("oscPort": 58123, "oscOutIp": "127.0.0.9", "oscOutPort": 7001,
                                          "oscOutEnabled": true, "oscListenInterface": "127.0.0.1")");
    const QByteArray backup = configJson(cameraJson(QStringLiteral("FromBackup"), 3), "", R"("oscPort": 58124)");

    // The older stores are present here too, and the expected values show that they are ignored as
    // long as "config.json" is usable.
    QTest::newRow("good file") << good << QByteArray() << true << QStringList{"A", "B"} << 1 << 58123 << 7001 << false;
    QTest::newRow("missing, no older stores")
        << QByteArray() << QByteArray() << false << QStringList() << 0 << 58000 << 58001 << false;
    // A backup exists but is not used: when "config.json" is missing rather than broken, the older
    // stores come next. Expected are therefore "Legacy" and port 58200, not "FromBackup" and
    // 58124.
    QTest::newRow("missing: older stores")
        << QByteArray() << backup << true << QStringList{"Legacy"} << 2 << 58200 << 7200 << false;
    // A broken file falls back to the backup even though older stores exist. The backup holds no
    // "oscOutPort", so that port takes its default, 58001.
    QTest::newRow("does not parse: backup") << QByteArray("{\"version\": 2, \"cameras\": [") << backup << true
                                            << QStringList{"FromBackup"} << 0 << 58124 << 58001 << true;
    QTest::newRow("not an object: backup")
        << QByteArray("[1, 2]") << backup << true << QStringList{"FromBackup"} << 0 << 58124 << 58001 << true;
    // One section of the wrong type makes the whole file unusable, just like text that does not
    // parse: it is put aside and the backup is read in its place.
    QTest::newRow("cameras not an array") << QByteArray(R"({"version": 2, "cameras": {"A": 1}})") << backup << false
                                          << QStringList{"FromBackup"} << 0 << 58124 << 58001 << true;
    QTest::newRow("midi not an object") << QByteArray(R"({"version": 2, "midi": []})") << backup << false
                                        << QStringList{"FromBackup"} << 0 << 58124 << 58001 << true;
    QTest::newRow("settings not an object: older stores")
        << QByteArray(R"({"version": 2, "settings": "x"})") << QByteArray() << true << QStringList{"Legacy"} << 2
        << 58200 << 7200 << true;
    // Last step of the fallback: neither file is usable, so the older stores supply the camera,
    // two mappings and both ports. Only "config.json" is put aside; the unusable backup stays
    // where it is.
    QTest::newRow("broken backup too: older stores")
        << QByteArray("{") << QByteArray("nonsense") << true << QStringList{"Legacy"} << 2 << 58200 << 7200 << true;
    // A wrong type inside a section costs only that value. The text "58100" is not converted and
    // 7000.5 is not rounded, so both ports become the defaults 58000 and 58001. The file still
    // counts as usable: it is not put aside and the older stores are not consulted.
    QTest::newRow("values of the wrong type read as defaults")
        << configJson(cameraJson(QStringLiteral("A"), 1), "",
                      R"("oscPort": "58100", "oscOutPort": 7000.5, "oscOutEnabled": "yes")")
        << QByteArray() << true << QStringList{"A"} << 0 << 58000 << 58001 << false;
    // With version 1, port 8000 becomes 58000 and 9000 becomes 58001. The version 2 row below
    // holds the same numbers and keeps them, so the version alone decides.
    QTest::newRow("version 1 moves the old default ports")
        << configJson("", "", R"("oscPort": 8000, "oscOutPort": 9000)", "1") << QByteArray() << false << QStringList()
        << 0 << 58000 << 58001 << false;
    QTest::newRow("no version counts as 1") << configJson("", "", R"("oscPort": 8000, "oscOutPort": 9000)", "")
                                            << QByteArray() << false << QStringList() << 0 << 58000 << 58001 << false;
    QTest::newRow("version 2 keeps 8000 and 9000")
        << configJson("", "", R"("oscPort": 8000, "oscOutPort": 9000)") << QByteArray() << false << QStringList() << 0
        << 8000 << 9000 << false;
}

void TestConfigStore::startupReading()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, backup);
    QFETCH(bool, legacy);
    QFETCH(QStringList, cameras);
    QFETCH(int, mappings);
    QFETCH(int, listenPort);
    QFETCH(int, outPort);
    QFETCH(bool, keptAside);

    if (!config.isEmpty())
        writeFile(configPath(), config);
    if (!backup.isEmpty())
        writeFile(configPath() + QStringLiteral(".bak"), backup);
    // The older stores are three separate places: QSettings for the ports, "cameras.json" and
    // "midi_mappings.json". Their values occur nowhere else in the rows, so a result of 58200 or
    // "Legacy" can only come from here.
    if (legacy) {
        QSettings store;
        store.setValue(QStringLiteral("oscPort"), 58200);
        store.setValue(QStringLiteral("oscOutPort"), 7200);
        // Writes the values out before the load looks for them.
        store.sync();
        writeFile(folder + QStringLiteral("/cameras.json"),
                  "{\"cameras\": [" + cameraJson(QStringLiteral("Legacy"), 4) + "]}");
        writeFile(folder + QStringLiteral("/midi_mappings.json"),
                  "{\"mappings\": [" + mappingJson(1) + "," + mappingJson(2) + "]}");
    }

    rig->store.loadAllFromAppData();

    QCOMPARE(rig->cameraNames(), cameras);
    QCOMPARE(rig->mapping.count(), mappings);
    QCOMPARE(rig->store.listenPort, listenPort);
    QCOMPARE(rig->sender.destinationPort(), outPort);
    const QStringList aside = filesKeptAside();
    QCOMPARE(!aside.isEmpty(), keptAside);
    // Putting a file aside renames it with its bytes unchanged, so "config.json" no longer exists
    // afterwards. The load leaves the backup as it was; in rows without one, both sides of the
    // last comparison are empty.
    if (keptAside) {
        QCOMPARE(readFile(folder + QLatin1Char('/') + aside.first()), config);
        QVERIFY(!QFile::exists(configPath()));
        QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), backup);
    }
    // The QByteArray on the right makes this a comparison of text and not of two pointers.
    if (QTest::currentDataTag() == QByteArrayLiteral("good file")) {
        QCOMPARE(rig->sender.destinationIp(), QStringLiteral("127.0.0.9"));
        QVERIFY(rig->sender.isEnabled());
        QCOMPARE(rig->listener.bindAddress(), QStringLiteral("127.0.0.1"));
    }
}

void TestConfigStore::saveKeepsThePreviousFileAsBackup()
{
    const QByteArray first = configJson(cameraJson(QStringLiteral("A"), 1), mappingJson(3), R"("oscPort": 58010)");
    writeFile(configPath(), first);
    rig->store.loadAllFromAppData();
    // Changed through the sender and not through the store, to show that a save collects the
    // current values from the objects themselves.
    rig->sender.setDestination(QStringLiteral("127.0.0.5"), 7777);

    QVERIFY(rig->store.saveAllToAppData());
    // The backup has to be the earlier file byte for byte. A copy rebuilt from the loaded objects
    // would differ from the hand-made text in "first".
    QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), first);
    const QByteArray second = readFile(configPath());
    const QJsonObject root = QJsonDocument::fromJson(second).object();
    QCOMPARE(root.value(QLatin1String("version")).toInt(), 2);
    QCOMPARE(root.value(QLatin1String("cameras")).toArray().size(), 1);
    QCOMPARE(root.value(QLatin1String("midi")).toObject().value(QLatin1String("mappings")).toArray().size(), 1);
    const QJsonObject settings = root.value(QLatin1String("settings")).toObject();
    // keys() returns the names sorted, so this list is alphabetical and complete. A setting added
    // to the saved file has to be added here in its sorted place.
    QCOMPARE(settings.keys(), (QStringList{"midiPort", "midiPortName", "oscListenInterface", "oscOutEnabled",
                                           "oscOutIp", "oscOutPort", "oscPort", "oscSendInterface"}));
    QCOMPARE(settings.value(QLatin1String("oscPort")).toInt(), 58010);
    QCOMPARE(settings.value(QLatin1String("oscOutPort")).toInt(), 7777);
    // No MIDI port has been opened in this Rig, and -1 is what gets saved for that.
    QCOMPARE(settings.value(QLatin1String("midiPort")).toInt(), -1);

    // Makes the third file differ from the second. The backup must then hold the second one, which
    // shows that each of these saves moves exactly one step and the first file is gone.
    rig->store.listenPort = 58011;
    QVERIFY(rig->store.saveAllToAppData());
    QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), second);
}

void TestConfigStore::unusableFileNeverBecomesTheBackup()
{
    const QByteArray backup = configJson(cameraJson(QStringLiteral("Good"), 1), "", R"("oscPort": 58020)");
    writeFile(configPath(), "{ broken");
    writeFile(configPath() + QStringLiteral(".bak"), backup);
    // This load puts the broken file aside and reads the backup, so the save that follows finds no
    // "config.json" to rotate.
    rig->store.loadAllFromAppData();
    QCOMPARE(rig->cameraNames(), QStringList{"Good"});

    QVERIFY(rig->store.saveAllToAppData());
    // The backup is still the file that rescued the session. Had the broken text been rotated into
    // its place, the last good configuration would have been lost.
    QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), backup);
    const QByteArray saved = readFile(configPath());
    QVERIFY(QJsonDocument::fromJson(saved).isObject());

    // From then on the good file rotates as usual.
    QVERIFY(rig->store.saveAllToAppData());
    QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), saved);
}

void TestConfigStore::failedSaveLeavesBothFiles_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("warning");
    // Qt Test turns a plain string literal into a QString when it fills a row, so these fit the
    // QString columns. A QByteArray column needs the type spelled out.
    QTest::newRow("a directory in the way") << "directory"
                                            << "^Config: cannot open .* for writing: \".+\"$";
    QTest::newRow("a full disk") << "full disk"
                                 << "^Config: write failed: \".+\"$";
}

void TestConfigStore::failedSaveLeavesBothFiles()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, warning);
    const QByteArray current = configJson(cameraJson(QStringLiteral("Now"), 1), mappingJson(4), R"("oscPort": 58030)");
    const QByteArray backup = configJson(cameraJson(QStringLiteral("Before"), 1), "", R"("oscPort": 58031)");
    writeFile(configPath(), current);
    writeFile(configPath() + QStringLiteral(".bak"), backup);
    rig->store.loadAllFromAppData();
    rig->store.listenPort = 58032; // a change the failed save would have written

    if (obstacle == QLatin1String("directory")) {
        // A directory that is not empty takes the place of "config.json", so the save can neither
        // open it for writing nor replace it by renaming a file over it.
        QVERIFY(QFile::remove(configPath()));
        QVERIFY(QDir().mkpath(configPath() + QStringLiteral("/in-the-way")));
        // Does more than silence the message: Qt Test fails the test if a registered message does
        // not arrive. One registration covers one message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QVERIFY(!rig->store.saveAllToAppData());
        QVERIFY(QFileInfo(configPath() + QStringLiteral("/in-the-way")).isDir());
        QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), backup);
        // Puts the current file back, so that the checks after the branches hold for both rows.
        QVERIFY(QDir(configPath()).removeRecursively());
        writeFile(configPath(), current);
    } else {
        // Exists until the end of this block only. The save inside has to fail, and the checks and
        // the second save below run with space available again.
        FullDisk full;
        QVERIFY(full.ok());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QVERIFY(!rig->store.saveAllToAppData());
    }
    QCOMPARE(readFile(configPath()), current);
    QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), backup);
    // The whole listing is compared, hidden files included, so a leftover under any name is
    // noticed. entryList() sorts by name, which fixes the order of the two.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"config.json", "config.json.bak"})); // no temporary file left behind

    // Once the obstacle is gone, the next save goes through and rotates.
    QVERIFY(rig->store.saveAllToAppData());
    // 58032 was set before the failed save and is still in the store, so the failure lost nothing
    // in memory and the next save writes it.
    QCOMPARE(readJson(configPath()).value(QLatin1String("settings")).toObject().value(QLatin1String("oscPort")).toInt(),
             58032);
    QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), current);
}

void TestConfigStore::unusableDeskEntriesSurviveSaves()
{
    // A file as this program writes it, holding entries a newer program or a hand wrote.
    writeFile(configPath(), configJson(cameraJson(QStringLiteral("A"), 1), mappingJson(1) + "," + mappingJson(2),
                                       R"("oscPort": 58040, "oscListenInterface": "127.0.0.1")"));
    rig->store.loadAllFromAppData();
    // The first load and save turn the hand-made text into the program's own layout. Without that
    // step the later saves could not reproduce "original" byte for byte.
    QVERIFY(rig->store.saveAllToAppData());
    QJsonObject root = readJson(configPath());
    QJsonObject midi = root.value(QLatin1String("midi")).toObject();
    QJsonArray mappings = midi.value(QLatin1String("mappings")).toArray();
    // Goes between the two usable mappings, giving the order CC 1, unusable, CC 2. The position
    // matters: entries written back at the end of the array would change the file.
    mappings.insert(1, QJsonDocument::fromJson(R"({"channel": 2, "cc": 9, "parameter": "video/future:value",
                                                  "curve": "s", "points": [0, 0.5, 1]})")
                           .object());
    midi.insert(QLatin1String("mappings"), mappings);
    midi.insert(
        QLatin1String("triggers"),
        QJsonArray{QJsonDocument::fromJson(R"({"type": "osc_cue", "channel": 1, "argument": "Wide.cset"})").object(),
                   QJsonObject{{"channel", 4}, {"noteOrPgm", 61}}});
    root.insert(QLatin1String("midi"), midi);
    // The indented format has to match what the store itself writes, since the saves below are
    // compared with these bytes.
    const QByteArray original = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QFile::remove(configPath() + QStringLiteral(".bak"));
    writeFile(configPath(), original);

    // Start, autosave, autosave again, quit: each one writes them back unchanged, and only
    // the start logs them.
    rig = std::make_unique<Rig>();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^MIDI: CC mapping 1 .*kept in the file")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^MIDI: trigger 0 .*kept in the file")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^MIDI: trigger 1 .*kept in the file")));
    // Expected messages are matched first, so the three registered above pass and any further
    // warning starting with "MIDI:" fails the test. This is what proves that the saves stay
    // silent.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^MIDI:")));
    rig->store.loadAllFromAppData();
    // Only usable entries are counted: two of the three mappings and none of the two triggers. The
    // numbers in the log messages are positions in the file, not in these lists.
    QCOMPARE(rig->mapping.count(), 2);
    QCOMPARE(rig->mapping.triggerCount(), 0);
    for (int save = 0; save < 3; ++save) {
        QVERIFY(rig->store.saveAllToAppData());
        QCOMPARE(readFile(configPath()), original);
        // The first save copies "original" into the backup. As every save writes the same bytes
        // again, the later rotations leave the backup equal to it too.
        QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), original);
    }

    // An edit of the usable entries leaves the others where they stood.
    rig->mapping.removeMapping(0);
    QVERIFY(rig->store.saveAllToAppData());
    const QJsonArray saved =
        readJson(configPath()).value(QLatin1String("midi")).toObject().value(QLatin1String("mappings")).toArray();
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0), mappings.at(1));
    QCOMPARE(saved.at(1), mappings.at(2));
}

void TestConfigStore::olderStoresAndTheCamerasFileSayWhyTheyFail()
{
    const QString cameras = folder + QStringLiteral("/cameras.json");
    const QString mappings = folder + QStringLiteral("/midi_mappings.json");
    // Missing older stores are the ordinary case and say nothing.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(Cameras|MIDI): could not")));
    rig->store.loadAllFromAppData();
    QVERIFY(rig->cameraNames().isEmpty());

    rig = std::make_unique<Rig>();
    // This text is 13 characters long and stops inside the array, so the parser reports the error
    // at its end, offset 13. The mappings file is valid JSON but no object, which gives the other
    // reason.
    writeFile(cameras, "{\"cameras\": [");
    writeFile(mappings, "[1]");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Cameras: could not read \".*/cameras.json\" - "
                                                           "\"does not parse: .+ at offset 13\"$")));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^MIDI: could not read \".*/midi_mappings.json\" - "
                                                           "\"is not a JSON object\"$")));
    rig->store.loadAllFromAppData();
    QVERIFY(rig->cameraNames().isEmpty());
    QCOMPARE(readFile(cameras), QByteArray("{\"cameras\": [")); // left for the operator to look at

    // A cameras file that cannot be written says why, and keeps what it held.
    Camera camera;
    camera.id = QStringLiteral("id-full");
    camera.name = QStringLiteral("Full");
    camera.ip = QStringLiteral("127.0.0.120");
    camera.index = 1;
    // The camera exists in memory only, so a save that worked would replace the truncated text in
    // "cameras.json" with a list holding it.
    rig->manager.cameraList()->addCamera(camera);
    {
        FullDisk full;
        QVERIFY(full.ok());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Cameras: could not write \".*/cameras.json\" - \".+\"$")));
        // Writes "cameras.json" through the camera manager, not "config.json" through the store.
        rig->manager.saveConfig();
    }
    // Still the truncated text from above: the failed write neither emptied nor shortened the
    // file. It is read after the block, when the disk has space again.
    QCOMPARE(readFile(cameras), QByteArray("{\"cameras\": ["));
}

void TestConfigStore::exportImportRoundTrip()
{
    writeFile(configPath(), configJson(cameraJson(QStringLiteral("A"), 1) + "," + cameraJson(QStringLiteral("B"), 2),
                                       mappingJson(5) + "," + mappingJson(6),
                                       R"("oscPort": 58030, "oscOutIp": "127.0.0.7", "oscOutPort": 7030,
                                          "oscSendInterface": "127.0.0.1", "midiPortName": "Desk", "midiPort": 1)"));
    // The file names a MIDI port, so the hook gets an empty function before the load.
    rig->store.selectMidiPortByName = [](const QString&) {};
    rig->store.loadAllFromAppData();
    const QString exported = home.path() + QStringLiteral("/Kevra Config.kevra");
    QVERIFY(rig->store.saveConfigToFile(exported));
    const QJsonObject settings = readJson(exported).value(QLatin1String("settings")).toObject();
    // The MIDI port stays out of an exported file, although "config.json" holds it. Of the eight
    // settings a normal save writes, six remain.
    QVERIFY(!settings.contains(QLatin1String("midiPort")));
    QVERIFY(!settings.contains(QLatin1String("midiPortName")));
    QCOMPARE(settings.size(), 6);

    // With the file removed and a new Rig in place, everything found below must come from the
    // exported file, and "config.json" can only exist because the import wrote it.
    QFile::remove(configPath());
    rig = std::make_unique<Rig>();
    QStringList selected;
    rig->store.selectMidiPortByName = [&](const QString& name) { selected << name; };
    QVERIFY(rig->store.loadConfigFromFile(exported));
    QCOMPARE(rig->cameraNames(), (QStringList{"A", "B"}));
    QCOMPARE(rig->mapping.count(), 2);
    QCOMPARE(rig->store.listenPort, 58030);
    QCOMPARE(rig->sender.destinationIp(), QStringLiteral("127.0.0.7"));
    QCOMPARE(rig->sender.destinationPort(), 7030);
    QCOMPARE(rig->sender.localInterface(), QStringLiteral("127.0.0.1"));
    // With no MIDI port in the file, the import must not ask for one: the hook has recorded no
    // name and no port is open.
    QVERIFY(selected.isEmpty());
    QCOMPARE(rig->midi.currentPort(), -1);

    // The import becomes "config.json" at once.
    const QJsonObject saved = readJson(configPath());
    QCOMPARE(saved.value(QLatin1String("cameras")).toArray().size(), 2);
    QCOMPARE(saved.value(QLatin1String("settings")).toObject().value(QLatin1String("oscPort")).toInt(), 58030);
}

void TestConfigStore::importRules()
{
    writeFile(configPath(), configJson(cameraJson(QStringLiteral("Saved"), 1), mappingJson(1), R"("oscPort": 58040)"));
    rig->store.loadAllFromAppData();
    const QByteArray before = readFile(configPath());
    QByteArray onDisk = before;
    int hookRuns = 0;
    // Runs once for each import that succeeds. It takes "onDisk" by reference, so the test
    // refreshes that copy before the next import. A failed comparison returns from the hook only
    // but still marks the test as failed.
    rig->store.afterImport = [&] {
        ++hookRuns;
        QCOMPARE(readFile(configPath()), onDisk); // runs before the import is saved
    };

    const QString file = home.path() + QStringLiteral("/import.kevra");
    // An import of empty sections takes nothing away: the empty camera array does not clear the
    // list, and the mapping and the port remain. It still counts as a success, so the hook runs
    // and the file is saved and rotated.
    writeFile(file, R"({"version": 2, "cameras": [], "midi": {}, "settings": {}})");
    QVERIFY(rig->store.loadConfigFromFile(file));
    QCOMPARE(rig->cameraNames(), QStringList{"Saved"});
    QCOMPARE(rig->mapping.count(), 1);
    QCOMPARE(rig->store.listenPort, 58040);
    QCOMPARE(hookRuns, 1);
    QCOMPARE(readFile(configPath() + QStringLiteral(".bak")), before);

    // One section is enough for an import, even without a version. Its cameras replace the whole
    // list, so "Saved" is gone, while the mapping, about which the file says nothing, stays.
    writeFile(file,
              "{\"cameras\": [" + cameraJson(QStringLiteral("X"), 5) + "," + cameraJson(QStringLiteral("Y"), 6) + "]}");
    onDisk = readFile(configPath());
    QVERIFY(rig->store.loadConfigFromFile(file));
    QCOMPARE(rig->cameraNames(), (QStringList{"X", "Y"}));
    QCOMPARE(rig->mapping.count(), 1);

    const QByteArray current = readFile(configPath());
    // A file that is not an import changes nothing, and the log says why.
    writeFile(file, "[\"not\", \"an object\"]");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config: cannot load \".*import.kevra\" - "
                                                                         "\"is not a JSON object\"$")));
    QVERIFY(!rig->store.loadConfigFromFile(file));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config: cannot load \".*missing.kevra\" - "
                                                                         "\"no such file\"$")));
    QVERIFY(!rig->store.loadConfigFromFile(home.path() + QStringLiteral("/missing.kevra")));
    QCOMPARE(rig->cameraNames(), (QStringList{"X", "Y"}));
    QCOMPARE(readFile(configPath()), current);
    // Still two, one for each successful import; the two refused files did not reach the hook.
    QCOMPARE(hookRuns, 2);
}

void TestConfigStore::importRefusesWhatIsNotAConfiguration_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason"); // a pattern; empty: the file loads

    // The rows with a bad section also carry this valid camera where they can. If "New" turned up
    // in the list, it would show that part of a refused file had been taken.
    const QByteArray camera = cameraJson(QStringLiteral("New"), 3);
    QTest::newRow("cameras is a text") << QByteArray(R"({"version": 2, "cameras": "oops"})")
                                       << R"(^"cameras" is not an array$)";
    QTest::newRow("midi is a list") << QByteArray(R"({"version": 2, "cameras": [)" + camera + R"(], "midi": []})")
                                    << R"(^"midi" is not an object$)";
    QTest::newRow("settings is a number")
        << QByteArray(R"({"cameras": [)" + camera + R"(], "settings": 58001})") << R"(^"settings" is not an object$)";
    QTest::newRow("top level is a list") << QByteArray("[" + camera + "]") << "^is not a JSON object$";
    QTest::newRow("not JSON") << QByteArray("version = 2\n") << "^does not parse: .+ at offset [0-9]+$";
    QTest::newRow("empty file") << QByteArray() << "^does not parse: ";
    // Valid JSON with an object at the top is not enough. At least one of the four known keys has
    // to be there, or the file counts as belonging to something else.
    QTest::newRow("another program's object") << QByteArray(R"({"name": "Show", "items": [1, 2]})")
                                              << R"(^holds none of "version", "cameras", "midi", "settings"$)";
    // Inside a section every key has its default and one bad element spoils nothing else.
    QTest::newRow("wrong types inside the sections load")
        << QByteArray(R"({"version": "2", "cameras": [{"id": "id-New", "name": "New", "ip": "127.0.0.103",
                          "index": "three"}], "midi": {"mappings": [5]}, "settings": {"oscOutPort": "x"}})")
        << QString();
}

// A file that is not a configuration is refused with its reason: no camera, mapping or setting
// of it is taken, the import's hook does not run and "config.json" stays as it was.
void TestConfigStore::importRefusesWhatIsNotAConfiguration()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    writeFile(configPath(), configJson(cameraJson(QStringLiteral("Saved"), 1), mappingJson(1),
                                       R"("oscPort": 58040, "oscOutIp": "127.0.0.9", "oscOutPort": 7040)"));
    rig->store.loadAllFromAppData();
    const QByteArray before = readFile(configPath());
    int hookRuns = 0;
    rig->store.afterImport = [&] { ++hookRuns; };

    const QString file = home.path() + QStringLiteral("/import.kevra");
    writeFile(file, text);
    // A marker that shows whether the reason was written. A successful import must leave the
    // caller's string alone.
    QString said = QStringLiteral("(untouched)");
    if (reason.isEmpty()) {
        QVERIFY(rig->store.loadConfigFromFile(file, &said));
        QCOMPARE(said, QStringLiteral("(untouched)"));
        QCOMPARE(rig->cameraNames(), QStringList{"New"});
        // The file gives "oscOutPort" as the text "x". The result is the default 58001 and not the
        // 7040 loaded before, so a value of the wrong type resets the setting.
        QCOMPARE(rig->sender.destinationPort(), 58001);
        QCOMPARE(hookRuns, 1);
        QVERIFY(readFile(configPath()) != before);
        return;
    }
    // The pattern checks only the start of the log line; the reason itself is checked on the
    // returned string. QVERIFY2 prints that string if it does not match the row's pattern.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Config: cannot load \".*import.kevra\" - ")));
    QVERIFY(!rig->store.loadConfigFromFile(file, &said));
    QVERIFY2(QRegularExpression(reason).match(said).hasMatch(), qPrintable(said));
    QCOMPARE(rig->cameraNames(), QStringList{"Saved"});
    QCOMPARE(rig->mapping.count(), 1);
    QCOMPARE(rig->store.listenPort, 58040);
    QCOMPARE(rig->sender.destinationIp(), QStringLiteral("127.0.0.9"));
    QCOMPARE(rig->sender.destinationPort(), 7040);
    QCOMPARE(hookRuns, 0);
    QCOMPARE(readFile(configPath()), before);
    // Neither the load nor the refused import saved anything, so no file was rotated into a
    // backup.
    QVERIFY(!QFile::exists(configPath() + QStringLiteral(".bak")));
}

void TestConfigStore::importRestartsTheListenerOnlyForANewPort()
{
    QVERIFY(rig->listenOn(58000));
    // Created after the listener is up, so the first start is not counted and each entry stands
    // for a restart.
    QSignalSpy started(&rig->listener, &OscListener::started);

    const QString file = home.path() + QStringLiteral("/import.kevra");
    // Version 1 turns 8000 into 58000, the port already in use, and the address is the same as
    // well. The comparison has to use the converted port: comparing the raw 8000 would restart the
    // listener for nothing.
    writeFile(file, configJson("", "", R"("oscPort": 8000, "oscListenInterface": "127.0.0.1")", "1"));
    QVERIFY(rig->store.loadConfigFromFile(file));
    QCOMPARE(rig->store.listenPort, 58000);
    // No signal can prove that nothing happens, so the test waits 300 ms and expects the wait to
    // run out.
    QVERIFY(!started.wait(300));
    QVERIFY(rig->listener.isRunning());

    // The address stays the same and the port is new, which is reason enough for a restart.
    writeFile(file, configJson("", "", R"("oscPort": 58077, "oscListenInterface": "127.0.0.1")"));
    QVERIFY(rig->store.loadConfigFromFile(file));
    QVERIFY(started.wait(5000));
    QCOMPARE(started.takeFirst().at(0).toInt(), 58077);
    QCOMPARE(rig->listener.port(), 58077);
    QCOMPARE(rig->listener.bindAddress(), QStringLiteral("127.0.0.1"));
}

// The listener thread is held inside a datagram while the import waits for it: the import
// changes nothing of the listener, and the listener comes back on the port it had.
void TestConfigStore::importWhileTheListenerIsSlowToStop()
{
    ListenerHold hold;
    // Keeps the import's wait for the blocked thread short, so that it gives up while the hold is
    // still on.
    rig->listener.timing.stopWaitMs = 200;
    QVERIFY(rig->listenOn(58050));
    QSignalSpy started(&rig->listener, &OscListener::started);
    QUdpSocket peer;
    // Any datagram brings the thread to the point where it is held. This one is not an OSC
    // message, so it adds nothing to the messages counted later.
    peer.writeDatagram("abc", QHostAddress(QStringLiteral("127.0.0.1")), 58050);
    QVERIFY(hold.held());
    // Also covers a check that fails half way. The hold is released first, because a blocked
    // thread cannot end, and the wait is longer than the one in ~Rig. The guard is declared after
    // the hold and so runs while that still exists. In a full run this is the second release().
    const auto letGo = qScopeGuard([this, &hold] {
        hold.release();
        rig->listener.stopListening();
        rig->listener.wait(15000);
    });

    const QString file = home.path() + QStringLiteral("/import.kevra");
    writeFile(file, configJson("", "", R"("oscPort": 58051, "oscListenInterface": "127.0.0.1")"));
    // The import succeeds although the port could not be changed. The store keeps 58050, and the
    // saved file says 58050 and not the imported 58051, so the next start matches what the
    // listener really uses.
    QVERIFY(rig->store.loadConfigFromFile(file));
    QCOMPARE(rig->store.listenPort, 58050);
    QCOMPARE(rig->listener.port(), 58050);
    QCOMPARE(rig->listener.bindAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(readJson(configPath()).value(QLatin1String("settings")).toObject().value(QLatin1String("oscPort")).toInt(),
             58050);

    QSignalSpy received(&rig->listener, &OscListener::messageReceived);
    // The thread can now finish its datagram and act on the stop it was asked for. The new
    // "started" signal shows that it was started again afterwards, on the old port.
    hold.release();
    QVERIFY(started.wait(5000));
    QCOMPARE(started.last().at(0).toInt(), 58050);
    // A real message proves that the socket receives again, which the signal alone would not.
    QVERIFY(oscsend(58050, {"/after", "i", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/after"));
}

// Another program holds the imported port: the listener goes on where it was, the import says so
// and keeps that port for the next save; the rest of the file is taken.
void TestConfigStore::importToATakenPortKeepsTheOldOne()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, 58061, QAbstractSocket::DontShareAddress));
    QVERIFY(rig->listenOn(58060));
    // All three spies start after the listener is up. The zero count of "started" below then means
    // that the listener never left its old port, not merely that it came back to it.
    QSignalSpy started(&rig->listener, &OscListener::started);
    QSignalSpy failed(&rig->listener, &OscListener::rebindFailed);
    QSignalSpy received(&rig->listener, &OscListener::messageReceived);

    const QString file = home.path() + QStringLiteral("/import.kevra");
    writeFile(file, configJson(cameraJson(QStringLiteral("Taken"), 1), "",
                               R"("oscPort": 58061, "oscListenInterface": "127.0.0.1", "oscOutPort": 7061)"));
    // A plain string has to match the whole message, including the system's own wording of the
    // bind error.
    QTest::ignoreMessage(QtWarningMsg, "OSC: port 58061 cannot be bound (Address already in use); still listening on "
                                       "port 58060");
    QVERIFY(rig->store.loadConfigFromFile(file));
    // Checked without waiting: the result of the attempt is known before the import returns, and
    // so the port that still works can go into the saved file.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toInt(), 58061);
    QCOMPARE(rig->store.listenPort, 58060);
    QCOMPARE(rig->listener.port(), 58060);
    QCOMPARE(rig->cameraNames(), QStringList{"Taken"});
    QCOMPARE(rig->sender.destinationPort(), 7061);
    QCOMPARE(readJson(configPath()).value(QLatin1String("settings")).toObject().value(QLatin1String("oscPort")).toInt(),
             58060);
    QVERIFY(oscsend(58060, {"/still", "i", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("/still"));
    QCOMPARE(started.count(), 0);

    // Positive control: with the port free, the same import moves the listener.
    holder.close();
    QVERIFY(rig->store.loadConfigFromFile(file));
    QVERIFY(started.wait(5000));
    QCOMPARE(started.last().at(0).toInt(), 58061);
    QCOMPARE(rig->store.listenPort, 58061);
    // Still the one failure from before, so the second import went through without another.
    QCOMPARE(failed.count(), 1);
}

void TestConfigStore::offlineImportChangesObjectsOnly()
{
    rig->store.offline = true;
    const QString file = home.path() + QStringLiteral("/import.kevra");
    writeFile(file, configJson(cameraJson(QStringLiteral("Off"), 1), mappingJson(9), R"("oscPort": 58090)"));
    // The folder is removed after the import file has been written, which lies outside it. If it
    // exists again at the end, something was saved.
    QDir(folder).removeRecursively();

    QVERIFY(rig->store.loadConfigFromFile(file));
    QCOMPARE(rig->cameraNames(), QStringList{"Off"});
    QCOMPARE(rig->store.listenPort, 58090);
    QVERIFY(!rig->listener.isRunning());
    // While the store is offline a save is refused and returns false. The import above still
    // succeeds, because its result does not depend on a file being written.
    QVERIFY(!rig->store.saveAllToAppData());
    QVERIFY(!QDir(folder).exists());
}

void TestConfigStore::destinationIsAnIpv4Address_data()
{
    QTest::addColumn<QString>("from"); // "file", "import" or "settings store"
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("used");

    QTest::newRow("file: a plain address") << "file"
                                           << "127.0.0.9"
                                           << "127.0.0.9";
    QTest::newRow("file: a leading zero, read as octal") << "file"
                                                         << "010.1.1.1"
                                                         << "127.0.0.1";
    QTest::newRow("import: a plain address") << "import"
                                             << "127.0.0.9"
                                             << "127.0.0.9";
    QTest::newRow("import: a leading zero, read as octal") << "import"
                                                           << "127.0.0.010"
                                                           << "127.0.0.1";
    QTest::newRow("import: a host name") << "import"
                                         << "desk.example"
                                         << "127.0.0.1";
    QTest::newRow("settings store: a plain address") << "settings store"
                                                     << "127.0.0.9"
                                                     << "127.0.0.9";
    QTest::newRow("settings store: a short form") << "settings store"
                                                  << "127.1"
                                                  << "127.0.0.1";
}

// A destination that is not an IPv4 address is never handed to the sender; the default is.
void TestConfigStore::destinationIsAnIpv4Address()
{
    QFETCH(QString, from);
    QFETCH(QString, saved);
    QFETCH(QString, used);
    const QByteArray settings = QStringLiteral(
                                    R"("oscOutIp": "%1", "oscOutPort": 7010, "oscListenInterface": "127.0.0.1")")
                                    .arg(saved)
                                    .toUtf8();
    // A row expects the warning exactly when the address used differs from the one saved. It is
    // registered before the branches because each of them loads the value in its own way.
    if (saved != used) {
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Config: OSC destination \"%1\" is not an IPv4 address - using "
                                                       "\"127.0.0.1\"")
                                            .arg(saved)));
    }
    if (from == QLatin1String("file")) {
        writeFile(configPath(), configJson("", "", settings));
        rig->store.loadAllFromAppData();
    } else if (from == QLatin1String("import")) {
        rig->sender.setDestination(QStringLiteral("127.0.0.5"), 7000);
        const QString file = home.path() + QStringLiteral("/import.kevra");
        writeFile(file, configJson("", "", settings));
        // Offline, the import changes only the objects: it starts no listener and writes no file,
        // and neither is needed to check the destination.
        rig->store.offline = true;
        QVERIFY(rig->store.loadConfigFromFile(file));
    } else {
        // init() has emptied the folder, so there is no "config.json" and the load turns to the
        // older settings store.
        QSettings store;
        store.setValue(QStringLiteral("oscOutIp"), saved);
        store.setValue(QStringLiteral("oscOutPort"), 7010);
        store.setValue(QStringLiteral("oscListenInterface"), QStringLiteral("127.0.0.1"));
        store.sync();
        rig->store.loadAllFromAppData();
    }
    QCOMPARE(rig->sender.destinationIp(), used);
    // The port is taken even where the address beside it was refused.
    QCOMPARE(rig->sender.destinationPort(), 7010);
}

// Two ways to fail: the first path lies in folders that do not exist and are not created for it,
// the second is itself a directory. Each attempt logs once, so the message is registered twice.
void TestConfigStore::exportFailureIsReported()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config: cannot open")));
    QVERIFY(!rig->store.saveConfigToFile(home.path() + QStringLiteral("/no/such/folder/x.kevra")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config: cannot open")));
    QVERIFY(!rig->store.saveConfigToFile(home.path()));
}

void TestConfigStore::resolveListenInterface_data()
{
    using Iface = ConfigStore::HostInterface;
    // The three flags stand for loopback, up and running, in that order, followed by the
    // addresses. Each of the first four interfaces lacks one thing the automatic choice asks for.
    const Iface loopback{true, true, true, {QHostAddress(QStringLiteral("127.0.0.1"))}};
    const Iface down{false, false, false, {QHostAddress(QStringLiteral("10.0.0.2"))}};
    const Iface notRunning{false, true, false, {QHostAddress(QStringLiteral("10.0.0.3"))}};
    const Iface v6only{false, true, true, {QHostAddress(QStringLiteral("fe80::1"))}};
    // The IPv6 address comes first on purpose: the choice has to pass over it to 192.168.1.20. The
    // second IPv4 address shows that the first one is taken.
    const Iface lan{false,
                    true,
                    true,
                    {QHostAddress(QStringLiteral("fe80::2")), QHostAddress(QStringLiteral("192.168.1.20")),
                     QHostAddress(QStringLiteral("192.168.1.21"))}};
    const Iface second{false, true, true, {QHostAddress(QStringLiteral("172.16.0.4"))}};
    // The order decides. The search passes loopback, down, notRunning and v6only and stops at
    // "lan", so "second" is reached only through a saved address.
    const QList<Iface> host{loopback, down, notRunning, v6only, lan, second};

    QTest::addColumn<QString>("saved");
    QTest::addColumn<QList<Iface>>("interfaces");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("message");

    QTest::newRow("saved address present") << "172.16.0.4" << host << "172.16.0.4"
                                           << "";
    // A saved address needs only to be present on some interface. Up, running, loopback and IPv6
    // do not matter for it; those limits apply when an address has to be chosen.
    QTest::newRow("saved address on a down interface") << "10.0.0.2" << host << "10.0.0.2"
                                                       << "";
    QTest::newRow("saved address on an interface not running") << "10.0.0.3" << host << "10.0.0.3"
                                                               << "";
    QTest::newRow("saved loopback address") << "127.0.0.1" << host << "127.0.0.1"
                                            << "";
    QTest::newRow("saved IPv6 address present") << "fe80::1" << host << "fe80::1"
                                                << "";
    QTest::newRow("saved address gone")
        << "10.9.9.9" << host << "192.168.1.20"
        << "OSC: saved listen interface \"10.9.9.9\" is not present - using \"192.168.1.20\"";
    QTest::newRow("nothing saved") << "" << host << "192.168.1.20"
                                   << "OSC: no listen interface saved - using \"192.168.1.20\"";
    // Loopback is not used as a fallback, so nothing is chosen. It is accepted only when it was
    // saved.
    QTest::newRow("only loopback") << "" << QList<Iface>{loopback} << ""
                                   << "OSC: no listen interface saved - using \"\"";
    QTest::newRow("saved, only loopback") << "10.9.9.9" << QList<Iface>{loopback, down} << ""
                                          << "OSC: saved listen interface \"10.9.9.9\" is not present - using \"\"";
}

void TestConfigStore::resolveListenInterface()
{
    QFETCH(QString, saved);
    QFETCH(QList<ConfigStore::HostInterface>, interfaces);
    QFETCH(QString, chosen);
    QFETCH(QString, message);
    // Having nothing saved is the normal first start and is logged as information; a saved address
    // that has gone is a warning. The type is part of the match, so the wrong level fails the row.
    if (!message.isEmpty())
        QTest::ignoreMessage(saved.isEmpty() ? QtInfoMsg : QtWarningMsg, qPrintable(message));
    // A static function given its interface list, so the result does not depend on the network of
    // the machine running the test.
    QCOMPARE(ConfigStore::resolveListenInterface(saved, interfaces), chosen);
}

// Starts a QCoreApplication without a GUI, which supplies the event loop the spies wait in and
// needs no display. The class is declared in this .cpp with Q_OBJECT, so the generated .moc has to
// be included after it.
QTEST_GUILESS_MAIN(TestConfigStore)
#include "tst_configstore.moc"
