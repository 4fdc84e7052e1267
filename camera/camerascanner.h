#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class ServiceBrowser;

// One discovery hit.
struct DiscoveredCamera {
    QString ip;          // the address that answered
    QString hostname;    // the mDNS host name resolved to reach it; empty for subnet hits
    QString productName; // "Blackmagic device" when the device gave none
    QString softwareVersion;
    bool isCamera = true;
};
Q_DECLARE_METATYPE(DiscoveredCamera)

// Finds Blackmagic devices on the local network: an mDNS browse of "_blackmagic._tcp" and
// "_http._tcp" whose hits are resolved and probed, and an HTTP probe of one IPv4 subnet.
// Each address is reported once per scan. GUI thread only.
class CameraScanner : public QObject
{
    Q_OBJECT
public:
    explicit CameraScanner(QObject* parent = nullptr);
    ~CameraScanner() override;

    // The scanner's waits; tests may shorten them.
    struct Timing {
        int browseDurationMs = 4000;     // an mDNS browse ends this long after it started
        int browseStopWaitMs = 1000;     // at most this long for a killed browse to end
        int subnetProbeTimeoutMs = 1500; // transfer time-out of a subnet probe
        int hostProbeTimeoutMs = 3000;   // transfer time-out of an mDNS host probe
    };
    Timing timing;

    static constexpr int MaxProbesInFlight = 48;
    static constexpr int MaxSubnetProbes = 1024;
    // A probe answer longer than this is cut off; a product answer is a few hundred bytes. The
    // bound holds whatever the GUI thread is doing: the reply's buffer is limited to it.
    static constexpr qint64 MaxProbeBodyBytes = 1024 * 1024;

    // Resolves an mDNS host name and calls done with its addresses (none on failure). The
    // default asks the system resolver without blocking; tests may put their own here.
    using HostResolver =
        std::function<void(const QString& hostName, std::function<void(const QList<QHostAddress>&)> done)>;
    HostResolver resolveHost;

    void scanInterface(const QHostAddress& address, int prefixLength);
    void scanMdns();
    // Refused (nothing happens) for anything but an IPv4 address with a prefix of 1 to 32.
    void scanSubnet(const QHostAddress& address, int prefixLength);
    void stop();
    bool isScanning() const { return subnetScanning || mdnsScanning; }
    void checkScanComplete();

Q_SIGNALS:
    void cameraFound(DiscoveredCamera camera);
    void scanProgress(int current, int total);
    void scanFinished();
    void statusMessage(QString message);

private Q_SLOTS:
    void onReplyFinished(QNetworkReply* reply);
    void onMdnsBrowseTimeout();
    void probeHost(QString hostname);

private:
    void onMdnsServiceAdded(const QString& instanceName);
    void pumpProbes();
    void sendProbe(const QString& ip, const QString& hostname);
    void stopBrowses();

    QNetworkAccessManager* network = nullptr;
    QStringList probeQueue;
    int probesTotal = 0;
    int probesDone = 0;
    bool subnetScanning = false;
    QList<QNetworkReply*> probesInFlight;
    ServiceBrowser* blackmagicBrowse = nullptr;
    ServiceBrowser* httpBrowse = nullptr;
    QTimer browseTimer;
    bool mdnsScanning = false;
    QSet<QString> mdnsNames;
    QSet<QString> reportedIps;
    // What each probe in flight has answered so far (at most MaxProbeBodyBytes).
    QHash<QNetworkReply*, QByteArray> m_bodies;
    // Bumped by stop(): host lookups still out from before it probe nothing.
    quint64 m_stopCount = 0;
};
