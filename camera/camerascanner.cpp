#include "camera/camerascanner.h"

#include "camera/cameraapi.h"
#include "camera/servicebrowser.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {
const char* const ProbeHostnameProperty = "probeHostname";
const char* const BodyTooLargeProperty = "probeBodyTooLarge";
}

CameraScanner::CameraScanner(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    qRegisterMetaType<DiscoveredCamera>();
    connect(m_network, &QNetworkAccessManager::finished, this, &CameraScanner::onReplyFinished);
    m_browseTimer.setSingleShot(true);
    connect(&m_browseTimer, &QTimer::timeout, this, &CameraScanner::onMdnsBrowseTimeout);
    resolveHost = [this](const QString& hostName, std::function<void(const QList<QHostAddress>&)> done) {
        QHostInfo::lookupHost(hostName, this, [done = std::move(done)](const QHostInfo& info) {
            done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
    };
}

CameraScanner::~CameraScanner()
{
    stop();
}

void CameraScanner::scanInterface(const QHostAddress& address, int prefixLength)
{
    if (isScanning())
        return;
    m_mdnsNames.clear();
    m_reportedIps.clear();
    Q_EMIT statusMessage(tr("Browsing for Blackmagic devices via mDNS..."));
    scanMdns();
    scanSubnet(address, prefixLength);
}

void CameraScanner::scanMdns()
{
    if (m_mdnsScanning)
        return;
    m_mdnsScanning = true;
    m_blackmagicBrowse = new ServiceBrowser(QStringLiteral("_blackmagic._tcp"), this);
    m_httpBrowse = new ServiceBrowser(QStringLiteral("_http._tcp"), this);
    connect(m_blackmagicBrowse, &ServiceBrowser::serviceAdded, this, &CameraScanner::onMdnsServiceAdded);
    connect(m_httpBrowse, &ServiceBrowser::serviceAdded, this, &CameraScanner::onMdnsServiceAdded);
    const bool blackmagicStarted = m_blackmagicBrowse->start();
    const bool httpStarted = m_httpBrowse->start();
    // Without any browser the browse ends at once; the timer still lets a subnet probe that
    // the caller starts next begin first.
    m_browseTimer.start(blackmagicStarted || httpStarted ? browseDurationMs : 0);
}

void CameraScanner::onMdnsServiceAdded(const QString& instanceName)
{
    if (instanceName.isEmpty() || m_mdnsNames.contains(instanceName))
        return;
    m_mdnsNames.insert(instanceName);
    Q_EMIT statusMessage(tr("mDNS: found %1").arg(instanceName));
    QString hostName = instanceName;
    hostName.replace(QLatin1Char(' '), QLatin1Char('-'));
    probeHost(hostName + QStringLiteral(".local"));
}

void CameraScanner::probeHost(QString hostname)
{
    QPointer<CameraScanner> self(this);
    const quint64 stopCount = m_stopCount;
    resolveHost(hostname, [self, stopCount, hostname](const QList<QHostAddress>& addresses) {
        if (!self || self->m_stopCount != stopCount)
            return;
        // Only an IPv4 address makes a valid probe address; a host may list IPv6 first.
        const auto ipv4 = std::find_if(addresses.cbegin(), addresses.cend(), [](const QHostAddress& address) {
            return address.protocol() == QAbstractSocket::IPv4Protocol;
        });
        if (ipv4 == addresses.cend())
            return;
        const QString ip = ipv4->toString();
        if (self->m_reportedIps.contains(ip))
            return;
        self->sendProbe(ip, hostname);
    });
}

void CameraScanner::onMdnsBrowseTimeout()
{
    stopBrowses();
    m_mdnsScanning = false;
    Q_EMIT statusMessage(m_mdnsNames.isEmpty() ? tr("mDNS: no Blackmagic services found")
                                               : tr("mDNS: found %1 service(s)").arg(m_mdnsNames.size()));
    if (!m_subnetScanning)
        Q_EMIT scanFinished();
}

void CameraScanner::scanSubnet(const QHostAddress& address, int prefixLength)
{
    if (m_subnetScanning)
        return;
    if (address.protocol() != QAbstractSocket::IPv4Protocol || prefixLength < 1 || prefixLength > 32)
        return;
    m_subnetScanning = true;
    m_probesDone = 0;

    const quint32 ip = address.toIPv4Address();
    const quint32 mask = 0xFFFFFFFFu << (32 - prefixLength);
    const qint64 network = ip & mask;
    const qint64 broadcast = ip | ~mask;
    const qint64 first = network + 1;
    const qint64 last = std::min(broadcast - 1, network + MaxSubnetProbes);

    m_probesTotal = last >= first ? int(last - first + 1) : 0;
    Q_EMIT statusMessage(tr("HTTP probing %1 addresses on subnet...").arg(m_probesTotal));
    for (qint64 value = first; value <= last; ++value)
        m_probeQueue.append(QHostAddress(quint32(value)).toString());
    pumpProbes();

    if (m_probesTotal == 0) {
        m_subnetScanning = false;
        if (!m_mdnsScanning)
            Q_EMIT scanFinished();
    }
}

void CameraScanner::pumpProbes()
{
    while (!m_probeQueue.isEmpty() && m_probesInFlight.size() < MaxProbesInFlight)
        sendProbe(m_probeQueue.takeFirst(), QString());
}

void CameraScanner::sendProbe(const QString& ip, const QString& hostname)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://%1/control/api/v1/system/product").arg(ip)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(hostname.isEmpty() ? subnetProbeTimeoutMs : hostProbeTimeoutMs);
    // A probe asks the one address it was made for; a redirect is an answer, not a new target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    if (!hostname.isEmpty())
        reply->setProperty(ProbeHostnameProperty, hostname);
    // Nothing is read before the end, so the reply's buffer is all it received: a device that
    // never stops sending must not fill memory.
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        if (reply->bytesAvailable() > MaxProbeBodyBytes) {
            reply->setProperty(BodyTooLargeProperty, true);
            reply->abort();
        }
    });
    m_probesInFlight.append(reply);
}

void CameraScanner::onReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    m_probesInFlight.removeOne(reply);
    pumpProbes();

    const QVariant probeHostname = reply->property(ProbeHostnameProperty);
    const bool subnetProbe = !probeHostname.isValid();
    if (subnetProbe) {
        ++m_probesDone;
        Q_EMIT scanProgress(m_probesDone, m_probesTotal);
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An answer cut off at the size cap is judged by its status and Server header, as one whose
    // body is no JSON object; any other cut-off answer (stop, time-out) recognises nothing.
    const bool tooLarge = reply->property(BodyTooLargeProperty).toBool();
    const bool cutOff = reply->error() == QNetworkReply::OperationCanceledError && !tooLarge;
    const bool succeeded = tooLarge ? status >= 200 && status < 400 : reply->error() == QNetworkReply::NoError;
    if (!cutOff && (succeeded || status == 404)) {
        const QJsonObject json =
            succeeded && !tooLarge ? QJsonDocument::fromJson(reply->readAll()).object() : QJsonObject();
        const bool recognised =
            !json.isEmpty()
            || QString::fromLatin1(reply->rawHeader("Server")).contains(QLatin1String("BlackmagicDesign"),
                                                                         Qt::CaseInsensitive);
        if (recognised) {
            DiscoveredCamera camera;
            camera.ip = reply->request().url().host();
            camera.hostname = probeHostname.toString();
            camera.productName = json.value(QStringLiteral("productName")).toString();
            if (camera.productName.isEmpty())
                camera.productName = QStringLiteral("Blackmagic device");
            camera.softwareVersion = json.value(QStringLiteral("softwareVersion")).toString();
            camera.isCamera = CameraApi::productLooksLikeCamera(camera.productName);
            if (!camera.ip.isEmpty() && !m_reportedIps.contains(camera.ip)) {
                m_reportedIps.insert(camera.ip);
                Q_EMIT cameraFound(camera);
            }
        }
    }

    // After stop() the scan is already over: its aborted probes end here without a second finish.
    if (subnetProbe && m_subnetScanning && m_probesDone >= m_probesTotal) {
        m_subnetScanning = false;
        if (!m_mdnsScanning)
            Q_EMIT scanFinished();
    }
}

void CameraScanner::stopBrowses()
{
    for (ServiceBrowser** browse : {&m_blackmagicBrowse, &m_httpBrowse}) {
        if (!*browse)
            continue;
        (*browse)->stop(browseStopWaitMs);
        (*browse)->deleteLater();
        *browse = nullptr;
    }
}

void CameraScanner::stop()
{
    m_browseTimer.stop();
    stopBrowses();
    m_mdnsScanning = false;
    m_probeQueue.clear();
    m_subnetScanning = false;
    ++m_stopCount;
    const QList<QNetworkReply*> replies = std::exchange(m_probesInFlight, {});
    for (QNetworkReply* reply : replies)
        reply->abort();
    Q_EMIT scanFinished();
}

void CameraScanner::checkScanComplete()
{
    if (!m_subnetScanning && !m_mdnsScanning)
        Q_EMIT scanFinished();
}
