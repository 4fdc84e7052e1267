/*
 * Carries the configuration between JSON on disk and the live camera, OSC and MIDI objects. At
 * start-up a file is checked section by section before any of it is applied; with no usable file,
 * the older separate stores are read instead. A save collects the state back from the objects
 * themselves, so it writes what they hold at that moment. An import shares the checks and the
 * camera, mapping and sender steps with start-up, but treats the OSC listener separately because
 * that may already be running. A flag set by a failed start-up read tells the next save to leave
 * the existing backup alone.
 */
#include "app/configstore.h"

#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "camera/hostaddress.h"
#include "camera/jsonfile.h"
#include "control/midi/midilistener.h"
#include "control/midi/midimapping.h"
#include "control/osc/osclistener.h"
#include "control/osc/oscsender.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A number key of the wrong type, or one that is not whole, reads as the default.
int intValue(const QJsonObject& object, const QString& key, int fallback)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    // The range is tested on the double, before the cast, because converting a double outside
    // int's range is undefined behaviour. 3000000000 is whole but too large and gives the
    // fallback, and so does 58000.5, which differs from its truncated value.
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return fallback;
    return int(number);
}

QString textValue(const QJsonObject& object, const QString& key, const QString& fallback = QString())
{
    const QJsonValue value = object.value(key);
    // A missing key reads as an undefined value, which is not a string either, so absent and
    // wrongly typed keys both give the fallback. An empty string that is present is returned as it
    // is.
    return value.isString() ? value.toString() : fallback;
}

bool boolValue(const QJsonObject& object, const QString& key, bool fallback)
{
    const QJsonValue value = object.value(key);
    // No conversion is tried: 1 or "true" is not a JSON boolean and gives the fallback.
    return value.isBool() ? value.toBool() : fallback;
}

// Ports older versions used as their defaults.
constexpr int OldListenPort = 8000;
constexpr int OldOutPort = 9000;
constexpr int DefaultListenPort = 58000;
constexpr int DefaultOutPort = 58001;

// Replaces the old default in files of version 1 or lower only. There 9000 becomes 58001 while
// 9100 stays; in a version 2 file 9000 stays too, because somebody chose it.
int migratedOutPort(int port, int version)
{
    return version <= 1 && port == OldOutPort ? DefaultOutPort : port;
}

// The same rule for the input port: 8000 in a version 1 file becomes 58000, any other number
// passes through.
int migratedListenPort(int port, int version)
{
    return version <= 1 && port == OldListenPort ? DefaultListenPort : port;
}

const char* const DefaultOutIp = "127.0.0.1";

// A destination that is not an IPv4 address reads as the default, as a value of the wrong type
// does: the sender would otherwise resolve it, and a spelling such as "010.1.1.1" reaches 8.1.1.1.
QString checkedOutIp(const QString& saved)
{
    if (HostAddress::isAcceptable(saved, HostAddress::Ipv4))
        return saved;
    const QString fallback = QString::fromLatin1(DefaultOutIp);
    qWarning() << "Config: OSC destination" << saved << "is not an IPv4 address - using" << fallback;
    return fallback;
}

// Replaces the file only once all of it is written; a failure leaves the old file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes, const char* commitFailure)
{
    const JsonFile::Outcome outcome = JsonFile::write(path, bytes);
    if (outcome.step == JsonFile::Outcome::Open)
        qWarning() << "Config: cannot open" << path << "for writing:" << outcome.reason;
    else if (!outcome.ok())
        qWarning() << commitFailure << outcome.reason;
    return outcome.ok();
}

} // namespace

ConfigStore::ConfigStore(CameraManager* cameras, OscListener* oscListener, OscSender* oscSender,
                         MidiListener* midiListener, MidiMapping* midiMapping)
    : m_cameras(cameras)
    , m_oscListener(oscListener)
    , m_oscSender(oscSender)
    , m_midiListener(midiListener)
    , m_midiMapping(midiMapping)
{
}

QString ConfigStore::appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString ConfigStore::appDataConfigPath() const
{
    const QString folder = appDataFolder();
    // Offline, the path is still worked out but no folder is made for it.
    if (!offline)
        QDir().mkpath(folder);
    return folder + QStringLiteral("/config.json");
}

ConfigStore::ReadResult ConfigStore::readConfigFile(const QString& path, QJsonObject* root, QString* reason)
{
    // Parsed into a local object and handed over at the very end, so *root keeps its previous
    // content unless the result is Usable. loadAllFromAppData relies on this when it passes the
    // same object again for the backup.
    QJsonObject object;
    const JsonFile::Outcome read = JsonFile::readObject(path, &object);
    if (read.step == JsonFile::Outcome::Missing)
        return ReadResult::Missing;
    if (!read.ok()) {
        *reason = read.reason;
        return ReadResult::Broken;
    }
    // An absent section is fine, a present one of the wrong type is not. Without this check
    // toArray() would quietly turn it into an empty array, and the file would pass for one without
    // cameras.
    if (object.contains(QLatin1String("cameras")) && !object.value(QLatin1String("cameras")).isArray()) {
        *reason = QStringLiteral("\"cameras\" is not an array");
        return ReadResult::Broken;
    }
    // Only the sections themselves are checked here. Wrong values inside "settings" are left to
    // intValue, textValue and boolValue, which fall back key by key.
    for (const char* key : {"midi", "settings"}) {
        if (object.contains(QLatin1String(key)) && !object.value(QLatin1String(key)).isObject()) {
            *reason = QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key));
            return ReadResult::Broken;
        }
    }
    *root = object;
    return ReadResult::Usable;
}

void ConfigStore::keepAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".broken-") + stamp;
    // The stamp is exact to a second, and QFile::rename does not overwrite an existing file. A
    // second file set aside within the same second therefore ends in "-2", a third in "-3".
    for (int n = 2; QFile::exists(aside); ++n)
        aside = path + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    if (QFile::rename(path, aside))
        qWarning() << "Config: kept the unusable file aside as" << aside;
    else
        qWarning() << "Config: could not move the unusable file" << path << "aside";
}

void ConfigStore::loadAllFromAppData()
{
    const QString path = appDataConfigPath();
    QJsonObject root;
    QString reason;
    // The backup is consulted only for a broken main file. A missing one goes straight on to the
    // older stores below, whether or not a ".bak" lies beside it.
    switch (readConfigFile(path, &root, &reason)) {
    case ReadResult::Usable: applyRoot(root); return;
    case ReadResult::Missing: break;
    case ReadResult::Broken: {
        qWarning() << "Config:" << path << "is unusable:" << reason;
        // Set before the move and whatever its outcome: if the rename fails, the broken file still
        // sits at this path when the next save looks for something to rotate.
        m_mainFileUnusable = true;
        keepAside(path);
        const QString backup = path + QStringLiteral(".bak");
        QString backupReason;
        switch (readConfigFile(backup, &root, &backupReason)) {
        case ReadResult::Usable:
            qWarning() << "Config: using the backup copy" << backup;
            // The flag stays set here, so the first save after this writes a new main file and
            // leaves the good backup untouched.
            applyRoot(root);
            return;
        case ReadResult::Broken:
            qWarning() << "Config: the backup copy" << backup << "is unusable too:" << backupReason;
            break;
        case ReadResult::Missing: break;
        }
        break;
    }
    }

    // Reached when no JSON file could be used. Settings, cameras and MIDI mappings then each come
    // from a store of their own.
    loadSettings();
    m_cameras->loadConfig();
    const QString folder = appDataFolder();
    QDir().mkpath(folder);
    const QString mappings = folder + QStringLiteral("/midi_mappings.json");
    JsonFile::Outcome outcome;
    if (!m_midiMapping->load(mappings, &outcome) && outcome.step != JsonFile::Outcome::Missing)
        qWarning() << "MIDI: could not read" << mappings << "-" << outcome.reason;
}

void ConfigStore::applyCamerasAndMidi(const QJsonObject& root)
{
    const QJsonArray cameras = root.value(QLatin1String("cameras")).toArray();
    // An empty or absent list leaves the present cameras in place, so importing a file with
    // "cameras": [] does not clear them. The same holds for an empty "midi" object below.
    if (!cameras.isEmpty()) {
        m_cameras->cameraList()->fromJsonArray(cameras);
        m_cameras->syncAfterExternalLoad();
    }
    const QJsonObject midi = root.value(QLatin1String("midi")).toObject();
    if (!midi.isEmpty())
        m_midiMapping->fromJson(midi);
}

void ConfigStore::applyRoot(const QJsonObject& root)
{
    applyCamerasAndMidi(root);

    const QJsonObject settings = root.value(QLatin1String("settings")).toObject();
    // Without settings the ports, addresses and MIDI port stay as the objects have them.
    if (settings.isEmpty())
        return;
    // A file without a "version" counts as version 1, so an "oscPort" of 8000 in it is still
    // migrated to 58000.
    const int version = intValue(root, QStringLiteral("version"), 1);
    listenPort = migratedListenPort(intValue(settings, QStringLiteral("oscPort"), DefaultListenPort), version);
    // Set directly, which is possible because the main window starts the listener only after this
    // load. An import may meet a running listener and goes through rebind() instead.
    m_oscListener->setBindAddress(resolveListenInterface(textValue(settings, QStringLiteral("oscListenInterface"))));
    applySender(settings, version);
    // Remembered even when no such port is present now, so that a save without a MIDI panel writes
    // the name back instead of losing it.
    m_midiPortName = textValue(settings, QStringLiteral("midiPortName"));
    openMidiPort(m_midiPortName, intValue(settings, QStringLiteral("midiPort"), -1));
}

void ConfigStore::applySender(const QJsonObject& settings, int version)
{
    const QString outIp = checkedOutIp(
        textValue(settings, QStringLiteral("oscOutIp"), QString::fromLatin1(DefaultOutIp)));
    const int outPort = migratedOutPort(intValue(settings, QStringLiteral("oscOutPort"), DefaultOutPort), version);
    const bool enabled = boolValue(settings, QStringLiteral("oscOutEnabled"), false);
    const QString sendInterface = textValue(settings, QStringLiteral("oscSendInterface"));
    m_oscSender->setLocalInterface(sendInterface);
    m_oscSender->setDestination(outIp, outPort);
    // Switched on last, so a sender that was off does not start with the previous interface or
    // destination.
    m_oscSender->setEnabled(enabled);
}

void ConfigStore::openMidiPort(const QString& name, int index)
{
    // The name outranks the index, because indexes shift as devices come and go: a port saved as
    // number 2 may be number 0 today and is still found by its name.
    if (!name.isEmpty()) {
        if (selectMidiPortByName) {
            selectMidiPortByName(name);
            return;
        }
        const int found = MidiListener::availablePorts().indexOf(name);
        if (found >= 0)
            m_midiListener->openPort(found);
        // A named port that is absent opens nothing. Falling through to the index could open a
        // different device.
        return;
    }
    if (index >= 0)
        m_midiListener->openPort(index);
}

void ConfigStore::loadSettings()
{
    // A QSettings built without arguments finds its store through the application's organisation
    // and application names, so those must be set before this runs.
    QSettings store;
    listenPort = store.value(QStringLiteral("oscPort"), DefaultListenPort).toInt();
    m_oscListener->setBindAddress(resolveListenInterface(store.value(QStringLiteral("oscListenInterface")).toString()));
    const QString outIp = checkedOutIp(
        store.value(QStringLiteral("oscOutIp"), QString::fromLatin1(DefaultOutIp)).toString());
    const int outPort = store.value(QStringLiteral("oscOutPort"), DefaultOutPort).toInt();
    const bool enabled = store.value(QStringLiteral("oscOutEnabled"), false).toBool();
    const QString sendInterface = store.value(QStringLiteral("oscSendInterface")).toString();
    m_oscSender->setLocalInterface(sendInterface);
    m_oscSender->setDestination(outIp, outPort);
    m_oscSender->setEnabled(enabled);
    m_midiPortName = store.value(QStringLiteral("midiPortName")).toString();
    openMidiPort(m_midiPortName, store.value(QStringLiteral("midiPort"), -1).toInt());
}

QJsonObject ConfigStore::buildRoot(bool withMidiPort) const
{
    QJsonObject settings;
    settings.insert(QStringLiteral("oscPort"), listenPort);
    settings.insert(QStringLiteral("oscListenInterface"), m_oscListener->bindAddress());
    settings.insert(QStringLiteral("oscOutIp"), m_oscSender->destinationIp());
    settings.insert(QStringLiteral("oscOutPort"), m_oscSender->destinationPort());
    settings.insert(QStringLiteral("oscOutEnabled"), m_oscSender->isEnabled());
    settings.insert(QStringLiteral("oscSendInterface"), m_oscSender->localInterface());
    // An export carries no MIDI port and loadConfigFromFile reads none, so an import leaves the
    // open port alone.
    if (withMidiPort) {
        settings.insert(QStringLiteral("midiPort"), m_midiListener->currentPort());
        settings.insert(QStringLiteral("midiPortName"), currentMidiPortName ? currentMidiPortName() : m_midiPortName);
    }
    QJsonObject root;
    // Marks the ports as already migrated: a port of 8000 saved from here on is kept at the next
    // load.
    root.insert(QStringLiteral("version"), 2);
    root.insert(QStringLiteral("cameras"), m_cameras->cameraList()->toJsonArray());
    root.insert(QStringLiteral("midi"), m_midiMapping->toJson());
    root.insert(QStringLiteral("settings"), settings);
    return root;
}

bool ConfigStore::saveAllToAppData()
{
    if (offline)
        return false;
    const QByteArray text = QJsonDocument(buildRoot(true)).toJson(QJsonDocument::Indented);
    const QString path = appDataConfigPath();
    // The previous file becomes ".bak" only once the new one is in place, so a save that fails
    // leaves both files as they were.
    QByteArray previous;
    bool rotate = false;
    // The old content is read into memory now because the write below replaces the file. After an
    // unusable read nothing is taken, or the broken file could displace the good backup.
    if (!m_mainFileUnusable && QFileInfo(path).isFile()) {
        QFile old(path);
        if (old.open(QIODevice::ReadOnly)) {
            previous = old.readAll();
            // A file read only in part must not become the backup.
            rotate = old.error() == QFileDevice::NoError;
        }
    }
    if (!writeWhole(path, text, "Config: write failed:"))
        return false;
    // The main file is now one written here, so later saves may rotate it. After a start from the
    // backup, the first save keeps that backup and the second replaces it with the first save's
    // content.
    m_mainFileUnusable = false;
    // A failed backup is logged but does not change the result, since the configuration itself is
    // already stored.
    if (rotate)
        writeWhole(path + QStringLiteral(".bak"), previous, "Config: backup copy failed:");
    return true;
}

bool ConfigStore::saveConfigToFile(const QString& path)
{
    return writeWhole(path, QJsonDocument(buildRoot(false)).toJson(QJsonDocument::Indented), "Config: export failed:");
}

bool ConfigStore::loadConfigFromFile(const QString& path, QString* reason)
{
    // Refused whole, before anything changes: a file that is not a JSON object, one whose section
    // is of the wrong kind, and another program's object with none of the configuration's keys.
    // Inside a section every key has its default and a bad element is its reader's to skip.
    QJsonObject root;
    QString refused;
    const ReadResult read = readConfigFile(path, &root, &refused);
    // readConfigFile gives no reason for a missing file, and the test below takes an empty text
    // for success, so one is supplied here.
    if (read == ReadResult::Missing) {
        refused = QStringLiteral("no such file");
    } else if (read == ReadResult::Usable) {
        const QStringList keys{"version", "cameras", "midi", "settings"};
        if (std::none_of(keys.cbegin(), keys.cend(), [&root](const QString& key) { return root.contains(key); }))
            refused = QStringLiteral("holds none of \"version\", \"cameras\", \"midi\", \"settings\"");
    }
    if (!refused.isEmpty()) {
        qWarning() << "Config: cannot load" << path << "-" << refused;
        if (reason)
            *reason = refused;
        return false;
    }
    applyCamerasAndMidi(root);

    const QJsonObject settings = root.value(QLatin1String("settings")).toObject();
    if (!settings.isEmpty()) {
        const int version = intValue(root, QStringLiteral("version"), 1);
        // The fallback is the port in use, not the default as at start-up.
        int port = migratedListenPort(intValue(settings, QStringLiteral("oscPort"), listenPort), version);
        const QString address = resolveListenInterface(textValue(settings, QStringLiteral("oscListenInterface")));
        // The address is read by the listener thread, so it changes only while that is stopped.
        const bool running = m_oscListener->isRunning();
        // A running listener whose port and address are both unchanged takes neither branch and is
        // not disturbed. A new port goes through rebind() whether or not the listener runs; a new
        // address alone does so only while it runs, since a stopped one can be given it directly.
        if (!offline && (port != listenPort || (running && address != m_oscListener->bindAddress()))) {
            // An old thread slow to end comes back on the port it had, which is then the one to save.
            if (!m_oscListener->rebind(port, address))
                port = m_oscListener->port();
        } else if (!running) {
            m_oscListener->setBindAddress(address);
            m_oscListener->setPort(port);
        }
        // Assigned after the rebind, so that the save below stores the port the listener really
        // ended up on.
        listenPort = port;
        applySender(settings, version);
    }

    if (afterImport)
        afterImport();
    // Saved after the callback, once everything is in place. The return value speaks for the
    // import; a failed save logs its own message.
    if (!offline)
        saveAllToAppData();
    return true;
}

QString ConfigStore::resolveListenInterface(const QString& saved)
{
    // The system's interfaces are copied into plain records, so the choice in the other overload
    // depends on nothing but its arguments.
    QList<HostInterface> interfaces;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        HostInterface host;
        const auto flags = iface.flags();
        host.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        host.up = flags.testFlag(QNetworkInterface::IsUp);
        host.running = flags.testFlag(QNetworkInterface::IsRunning);
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            host.addresses << entry.ip();
        interfaces << host;
    }
    return resolveListenInterface(saved, interfaces);
}

QString ConfigStore::resolveListenInterface(const QString& saved, const QList<HostInterface>& interfaces)
{
    // Every interface counts here, down ones included (QNetworkInterface::allAddresses() would
    // leave those out): an interface that is down for a moment keeps its saved address.
    if (!saved.isEmpty()) {
        for (const HostInterface& iface : interfaces) {
            for (const QHostAddress& address : iface.addresses) {
                // Compared as text, so a saved address matches only in the spelling
                // QHostAddress::toString() gives it.
                if (address.toString() == saved)
                    return saved;
            }
        }
    }
    QString chosen;
    for (const HostInterface& iface : interfaces) {
        // The first IPv4 address of the first interface that passes wins, in the order of the
        // list. With loopback, an unplugged wired port and an active wireless one, the wireless
        // address is taken.
        if (iface.loopback || !iface.up || !iface.running)
            continue;
        for (const QHostAddress& address : iface.addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                chosen = address.toString();
                break;
            }
        }
        if (!chosen.isEmpty())
            break;
    }
    if (!saved.isEmpty())
        qWarning() << "OSC: saved listen interface" << saved << "is not present - using" << chosen;
    else
        qInfo() << "OSC: no listen interface saved - using" << chosen;
    // Empty when no interface qualifies; the callers hand that on to the listener as it is.
    return chosen;
}
