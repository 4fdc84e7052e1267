#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class CameraManager;
class MidiListener;
class MidiMapping;
class OscListener;
class OscSender;

// The application's configuration: "config.json" in the application data folder (with its
// ".bak" copy of the previous save), the older stores read when it is missing, and the
// ".kevra" export and import. GUI thread only.
class ConfigStore
{
public:
    ConfigStore(CameraManager* cameras, OscListener* oscListener, OscSender* oscSender, MidiListener* midiListener,
                MidiMapping* midiMapping);

    // The OSC input port the listener is asked to use; saved as "oscPort".
    int listenPort = 58000;
    // Touch no file, settings store or listener: an import then only changes the objects.
    bool offline = false;

    // The MIDI panel's port choice, when there is one. Without it a saved port name is
    // opened straight through the listener and saved back unchanged.
    std::function<void(const QString& name)> selectMidiPortByName;
    std::function<QString()> currentMidiPortName;
    // Run by an import after the objects changed and before the import is saved.
    std::function<void()> afterImport;

    static QString appDataFolder();
    QString appDataConfigPath() const; // creates the folder

    // Start-up reading: "config.json", then its ".bak" when it is unusable, then the older stores.
    void loadAllFromAppData();
    void loadSettings();
    bool saveAllToAppData();
    bool saveConfigToFile(const QString& path);
    // An import; false, changing nothing, for a file that is not a configuration, with the
    // reason (a phrase that follows the file's name) in *reason.
    bool loadConfigFromFile(const QString& path, QString* reason = nullptr);

    // Version 2 root object from the current objects; the export leaves out the MIDI port.
    QJsonObject buildRoot(bool withMidiPort) const;

    struct HostInterface {
        bool loopback = false;
        bool up = false;
        bool running = false;
        QList<QHostAddress> addresses;
    };
    // The address to bind the OSC listener to, for the saved one. A saved address is kept
    // while any interface has it, whatever that interface's state.
    static QString resolveListenInterface(const QString& saved);
    static QString resolveListenInterface(const QString& saved, const QList<HostInterface>& interfaces);

    enum class ReadResult { Usable, Missing, Broken };
    // Reads a configuration file; a broken one gets the reason why.
    static ReadResult readConfigFile(const QString& path, QJsonObject* root, QString* reason);

private:
    void applyRoot(const QJsonObject& root);
    void applyCamerasAndMidi(const QJsonObject& root);
    void applySender(const QJsonObject& settings, int version);
    void openMidiPort(const QString& name, int index);
    void keepAside(const QString& path);

    CameraManager* m_cameras;
    OscListener* m_oscListener;
    OscSender* m_oscSender;
    MidiListener* m_midiListener;
    MidiMapping* m_midiMapping;
    QString m_midiPortName;          // as last read, saved back when no panel chooses the port
    bool m_mainFileUnusable = false; // never rotate a file that did not read into ".bak"
};
