#include "app/failurereports.h"

#include "camera/cameraapi.h"
#include "camera/cameralist.h"

#include <QDebug>

FailureReports::FailureReports(CameraList* cameras, QObject* parent) : QObject(parent), m_cameras(cameras) {}

// Write failures: the camera's line and the endpoint's line are each logged once per outage,
// which ends when the camera connects again (or, for one endpoint, a write to it succeeds).
void FailureReports::onConnectionError(const QString& id, const QString& error)
{
    if (m_camerasInWriteOutage.contains(id))
        return;
    m_camerasInWriteOutage.insert(id);
    const Camera* camera = m_cameras->camera(id);
    Q_EMIT errorReported(QStringLiteral("[%1] %2").arg(camera ? camera->name : id, error));
}

void FailureReports::onWriteFinished(const QString& ip, const QString& endpoint, bool success, const QString& error,
                                     const QByteArray& verb)
{
    const QString key = ip + QLatin1Char('/') + endpoint;
    if (success) {
        m_failedWrites.remove(key);
        return;
    }
    if (m_failedWrites.contains(key))
        return;
    m_failedWrites.insert(key);
    Q_EMIT errorReported(QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(verb), key, error));
}

void FailureReports::onGetFailed(const QString& ip, const QString& endpoint, int httpStatus,
                                 HttpTransferThread::Failure failure)
{
    // Never sent: the camera's own status says why (see onCameraStatusChanged).
    if (failure == HttpTransferThread::Failure::InvalidAddress)
        return;
    const QString key = ip + QLatin1Char('/') + endpoint;
    // Kept apart: an endpoint that once answered with an error still warns when it later
    // stops answering at all.
    if (httpStatus == 0) {
        if (!m_silentGets.contains(key)) {
            m_silentGets.insert(key);
            // Why, when the client knows: a refused connection and an unknown name read apart.
            const QString cause = failure == HttpTransferThread::Failure::NoAnswer
                                      ? QString()
                                      : CameraApi::failureText(failure, httpStatus);
            Q_EMIT warningReported(
                cause.isEmpty() ? QStringLiteral("GET %1: no reply (further failures not logged)").arg(key)
                                : QStringLiteral("GET %1: no reply, %2 (further failures not logged)").arg(key, cause));
        }
        return;
    }
    if (m_answeredGetFailures.contains(key))
        return;
    m_answeredGetFailures.insert(key);
    // An answer that came with its status and then failed (too long, cut off) says why.
    if (failure != HttpTransferThread::Failure::HttpStatus)
        qDebug() << "GET" << key << "failed:" << CameraApi::failureText(failure, httpStatus);
    else if (httpStatus == 404 || httpStatus == 405 || httpStatus == 501)
        qDebug() << "GET" << key << "not supported by the camera, HTTP" << httpStatus;
    else
        qDebug() << "GET" << key << "failed with HTTP" << httpStatus;
}

void FailureReports::onCameraStatusChanged(const QString& id)
{
    const Camera* camera = m_cameras->camera(id);
    if (camera && camera->status == InvalidAddress) {
        // Once each time the camera comes to this status with this text.
        if (m_refusedAddresses.value(id) != camera->ip) {
            m_refusedAddresses.insert(id, camera->ip);
            Q_EMIT warningReported(
                QStringLiteral("Camera \"%1\": Invalid address \"%2\" - nothing is sent to it until the address is "
                               "corrected")
                    .arg(camera->name, camera->ip));
        }
        return;
    }
    m_refusedAddresses.remove(id);
    if (!camera || camera->status != Connected)
        return;
    m_camerasInWriteOutage.remove(id);
    const QString prefix = camera->ip + QLatin1Char('/');
    for (auto it = m_failedWrites.begin(); it != m_failedWrites.end();) {
        if (it->startsWith(prefix))
            it = m_failedWrites.erase(it);
        else
            ++it;
    }
}
