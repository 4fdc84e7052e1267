/*
 * Finds devices on the local network by two routes that run side by side: service browses whose
 * instance names become .local host names, and a sweep of the IPv4 subnet. Both lead to sendProbe,
 * an HTTP request for the product endpoint, and onReplyFinished decides from the answer whether to
 * emit cameraFound, at most once per address held in reportedIps. Whichever of the two routes ends
 * last emits scanFinished, so mdnsScanning and subnetScanning must be cleared before the other is
 * tested. Signals and callbacks drive everything; nothing here waits for a reply.
 */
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
} // namespace

CameraScanner::CameraScanner(QObject* parent) : QObject(parent), network(new QNetworkAccessManager(this))
{
    qRegisterMetaType<DiscoveredCamera>();
    connect(network, &QNetworkAccessManager::finished, this, &CameraScanner::onReplyFinished);
    browseTimer.setSingleShot(true);
    connect(&browseTimer, &QTimer::timeout, this, &CameraScanner::onMdnsBrowseTimeout);
    // A replaceable member, so the lookup can be swapped without touching probeHost. A failed
    // lookup arrives as an empty list, which probeHost treats like a host without an IPv4 address.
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
    mdnsNames.clear();
    reportedIps.clear();
    Q_EMIT statusMessage(tr("Browsing for Blackmagic devices via mDNS..."));
    // The browse goes first so that mdnsScanning is already set if the subnet turns out to have no
    // addresses; otherwise scanSubnet would announce the end of the scan while the browse is just
    // starting.
    scanMdns();
    scanSubnet(address, prefixLength);
}

void CameraScanner::scanMdns()
{
    if (mdnsScanning)
        return;
    mdnsScanning = true;
    blackmagicBrowse = new ServiceBrowser(QStringLiteral("_blackmagic._tcp"), this);
    httpBrowse = new ServiceBrowser(QStringLiteral("_http._tcp"), this);
    connect(blackmagicBrowse, &ServiceBrowser::serviceAdded, this, &CameraScanner::onMdnsServiceAdded);
    connect(httpBrowse, &ServiceBrowser::serviceAdded, this, &CameraScanner::onMdnsServiceAdded);
    const bool blackmagicStarted = blackmagicBrowse->start();
    const bool httpStarted = httpBrowse->start();
    // Without any browser the browse ends at once; the timer still lets a subnet probe that
    // the caller starts next begin first.
    browseTimer.start(blackmagicStarted || httpStarted ? timing.browseDurationMs : 0);
}

void CameraScanner::onMdnsServiceAdded(const QString& instanceName)
{
    // Both browses report here, so a device announcing the same name under both service types is
    // probed once.
    if (instanceName.isEmpty() || mdnsNames.contains(instanceName))
        return;
    mdnsNames.insert(instanceName);
    Q_EMIT statusMessage(tr("mDNS: found %1").arg(instanceName));
    QString hostName = instanceName;
    // Spaces become hyphens to form a host name: "Studio Cam 1" is looked up as
    // "Studio-Cam-1.local".
    hostName.replace(QLatin1Char(' '), QLatin1Char('-'));
    probeHost(hostName + QStringLiteral(".local"));
}

void CameraScanner::probeHost(QString hostname)
{
    QPointer<CameraScanner> self(this);
    // The lookup may answer after stop(), which raises the counter. If it was 3 here and is 4 in
    // the callback, the answer belongs to an ended scan and is dropped.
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
        if (self->reportedIps.contains(ip))
            return;
        self->sendProbe(ip, hostname);
    });
}

void CameraScanner::onMdnsBrowseTimeout()
{
    stopBrowses();
    mdnsScanning = false;
    Q_EMIT statusMessage(mdnsNames.isEmpty() ? tr("mDNS: no Blackmagic services found")
                                             : tr("mDNS: found %1 service(s)").arg(mdnsNames.size()));
    if (!subnetScanning)
        Q_EMIT scanFinished();
}

void CameraScanner::scanSubnet(const QHostAddress& address, int prefixLength)
{
    if (subnetScanning)
        return;
    // A prefix of 0 is refused because shifting a 32-bit mask by 32 is undefined. Returning before
    // subnetScanning is set leaves the end of the scan to the browse alone.
    if (address.protocol() != QAbstractSocket::IPv4Protocol || prefixLength < 1 || prefixLength > 32)
        return;
    subnetScanning = true;
    probesDone = 0;

    const quint32 ip = address.toIPv4Address();
    const quint32 mask = 0xFFFFFFFFu << (32 - prefixLength);
    const qint64 base = ip & mask;
    const qint64 broadcast = ip | ~mask;
    const qint64 first = base + 1;
    const qint64 last = std::min(broadcast - 1, base + MaxSubnetProbes);

    probesTotal = last >= first ? int(last - first + 1) : 0;
    Q_EMIT statusMessage(tr("HTTP probing %1 addresses on subnet...").arg(probesTotal));
    for (qint64 value = first; value <= last; ++value)
        probeQueue.append(QHostAddress(quint32(value)).toString());
    pumpProbes();

    // A /31 or /32 leaves no address between base and broadcast. No reply will then come to end
    // the sweep, so it ends here.
    if (probesTotal == 0) {
        subnetScanning = false;
        if (!mdnsScanning)
            Q_EMIT scanFinished();
    }
}

void CameraScanner::pumpProbes()
{
    // Host-name probes occupy slots in probesInFlight too, but sendProbe starts them without
    // waiting for one; only subnet addresses queue.
    while (!probeQueue.isEmpty() && probesInFlight.size() < MaxProbesInFlight)
        sendProbe(probeQueue.takeFirst(), QString());
}

void CameraScanner::sendProbe(const QString& ip, const QString& hostname)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://%1/control/api/v1/system/product").arg(ip)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(hostname.isEmpty() ? timing.subnetProbeTimeoutMs : timing.hostProbeTimeoutMs);
    // A probe asks the one address it was made for; a redirect is an answer, not a new target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network->get(request);
    // The presence of this property is what tells onReplyFinished that the probe came from a host
    // name and not from the sweep.
    if (!hostname.isEmpty())
        reply->setProperty(ProbeHostnameProperty, hostname);
    // A device that never stops sending must not fill memory, however late this thread gets to
    // the answer: the reply's buffer is bounded in the network thread, and what this thread takes
    // out of it is cut off past the cap.
    reply->setReadBufferSize(MaxProbeBodyBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        QByteArray& body = m_bodies[reply];
        body += reply->readAll();
        if (body.size() > MaxProbeBodyBytes) {
            body.clear();
            // Must be set before abort(), which emits finished at once and so runs
            // onReplyFinished, where the flag is read. That call also takes the entry out of
            // m_bodies, so the body reference must not be used after the abort.
            reply->setProperty(BodyTooLargeProperty, true);
            reply->abort();
        }
    });
    probesInFlight.append(reply);
}

void CameraScanner::onReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    probesInFlight.removeOne(reply);
    const QByteArray body = m_bodies.take(reply) + reply->readAll();
    // The finished reply has just left probesInFlight, so its slot can go to the next queued
    // address.
    pumpProbes();

    const QVariant probeHostname = reply->property(ProbeHostnameProperty);
    const bool subnetProbe = !probeHostname.isValid();
    if (subnetProbe) {
        // Host-name probes stay out of the count, because probesTotal covers just the swept
        // addresses.
        ++probesDone;
        Q_EMIT scanProgress(probesDone, probesTotal);
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An answer cut off at the size cap is judged by its status and Server header, as one whose
    // body is no JSON object; any other cut-off answer (stop, time-out) recognises nothing.
    const bool tooLarge = reply->property(BodyTooLargeProperty).toBool();
    const bool cutOff = reply->error() == QNetworkReply::OperationCanceledError && !tooLarge;
    const bool succeeded = tooLarge ? status >= 200 && status < 400 : reply->error() == QNetworkReply::NoError;
    // A 404 still carries headers, so a device without this endpoint can be recognised by its
    // Server header; its body is not parsed.
    if (!cutOff && (succeeded || status == 404)) {
        const QJsonObject json = succeeded && !tooLarge ? QJsonDocument::fromJson(body).object() : QJsonObject();
        const bool recognised = !json.isEmpty()
                                || QString::fromLatin1(reply->rawHeader("Server"))
                                       .contains(QLatin1String("BlackmagicDesign"), Qt::CaseInsensitive);
        if (recognised) {
            DiscoveredCamera camera;
            camera.ip = reply->request().url().host();
            camera.hostname = probeHostname.toString();
            camera.productName = json.value(QStringLiteral("productName")).toString();
            if (camera.productName.isEmpty())
                camera.productName = QStringLiteral("Blackmagic device");
            camera.softwareVersion = json.value(QStringLiteral("softwareVersion")).toString();
            camera.isCamera = CameraApi::productLooksLikeCamera(camera.productName);
            // The same device may be probed by address and by host name at the same time; the
            // first recognised answer wins and the later one is dropped.
            if (!camera.ip.isEmpty() && !reportedIps.contains(camera.ip)) {
                reportedIps.insert(camera.ip);
                Q_EMIT cameraFound(camera);
            }
        }
    }

    // After stop() the scan is already over: its aborted probes end here without a second finish.
    if (subnetProbe && subnetScanning && probesDone >= probesTotal) {
        subnetScanning = false;
        if (!mdnsScanning)
            Q_EMIT scanFinished();
    }
}

void CameraScanner::stopBrowses()
{
    // Going through the addresses of the members lets the loop null them, so a second call, as
    // when stop() follows the browse time-out, finds nothing to do.
    for (ServiceBrowser** browse : {&blackmagicBrowse, &httpBrowse}) {
        if (!*browse)
            continue;
        (*browse)->stop(timing.browseStopWaitMs);
        (*browse)->deleteLater();
        *browse = nullptr;
    }
}

void CameraScanner::stop()
{
    browseTimer.stop();
    stopBrowses();
    mdnsScanning = false;
    // The queue and the flag are cleared before any abort, since each abort re-enters
    // onReplyFinished: a filled queue would send new probes from there, and a set flag could emit
    // a second scanFinished.
    probeQueue.clear();
    subnetScanning = false;
    ++m_stopCount;
    // The list is moved out first because onReplyFinished removes replies from probesInFlight
    // while this loop runs.
    const QList<QNetworkReply*> replies = std::exchange(probesInFlight, {});
    for (QNetworkReply* reply : replies)
        reply->abort();
    m_bodies.clear();
    Q_EMIT scanFinished();
}

void CameraScanner::checkScanComplete()
{
    if (!subnetScanning && !mdnsScanning)
        Q_EMIT scanFinished();
}
