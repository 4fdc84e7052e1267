#pragma once

#include "camera/httptransferthread.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class CameraList;

// Decides which failed camera requests reach the operator, so that a camera that stops
// answering cannot flood the log: a GET that gets no reply is reported once per process run
// for its address and endpoint, with its cause ("connection refused", "name not resolved"); a
// failed write once per outage, both for its camera and for its endpoint. An outage ends when
// the camera connects again, and for one endpoint also when a write to it succeeds. A GET the
// camera answered with an HTTP error, or whose answer failed otherwise (too long, cut off), goes
// to the diagnostic log only, once per run, with its cause. A camera whose saved address the
// address rule refuses is reported once when it comes to that status; the requests it therefore
// never sends are not reported.
// Made and owned by the main window, which feeds it the camera manager's and the REST
// client's signals and routes what passes to the log panel. GUI thread only; shows nothing
// itself and never owns the camera list.
class FailureReports : public QObject
{
    Q_OBJECT
public:
    explicit FailureReports(CameraList* cameras, QObject* parent = nullptr);

    // The camera manager's connectionError.
    void onConnectionError(const QString& id, const QString& error);
    // The REST client's putFinished: every write, whatever its verb.
    void onWriteFinished(const QString& ip, const QString& endpoint, bool success, const QString& error,
                         const QByteArray& verb);
    // The REST client's getFailed; httpStatus 0 means no reply at all.
    void onGetFailed(const QString& ip, const QString& endpoint, int httpStatus, HttpTransferThread::Failure failure);
    // The camera manager's cameraStatusChanged: a camera that is connected again ends its outage.
    void onCameraStatusChanged(const QString& id);

Q_SIGNALS:
    // A line for the operator.
    void warningReported(const QString& message);
    void errorReported(const QString& message);

private:
    CameraList* m_cameras = nullptr;
    // GETs whose silence, or whose HTTP error, was logged (once per run each), and writes
    // logged during their outage.
    QSet<QString> m_silentGets;
    QSet<QString> m_answeredGetFailures;
    QSet<QString> m_failedWrites;
    QSet<QString> m_camerasInWriteOutage;
    QHash<QString, QString> m_refusedAddresses; // camera id to the refused address reported
};
