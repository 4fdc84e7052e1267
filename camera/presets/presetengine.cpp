/*
 * Changes camera settings through preset files: the camera saves its settings as a preset, the
 * download is patched, uploaded under a second name and recalled, then read back to confirm. A
 * change runs from set through saveAndRead, upload, recall and checkRecalled, while a read ends
 * after the first saveAndRead. The entry in jobs marks a camera as busy until done removes it,
 * reports the outcome and starts what set has parked in pending. A new exit path has to call done
 * once and, after an upload, dropSetPreset too.
 */
#include "camera/presets/presetengine.h"

#include "camera/cameraapi.h"
#include "camera/presets/csetpreset.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

namespace {

// Total tries, the first one included: 3 means two waits of retryDelayMs before the error is
// reported.
const int kReadAttempts = 3;
const int kCheckAttempts = 6;
// Upload rounds are numbered from 1; if the settings have moved again in round 3, the change is
// given up.
const int kMaxUploads = 3;

using Failure = HttpTransferThread::Failure;

QList<int> idsOf(const QList<PresetSettings::Change>& changes)
{
    QList<int> ids;
    for (const PresetSettings::Change& change : changes)
        ids.append(int(change.id));
    return ids;
}

QString logPrefix(const QString& ip)
{
    return QStringLiteral("Camera settings (%1):").arg(ip);
}

// The settings whose wanted value the camera does not hold; a setting it did not report counts as -1.
QList<PresetSettings::Change> notYetHeld(const QList<PresetSettings::Change>& changes,
                                         const PresetSettings::Values& held)
{
    QList<PresetSettings::Change> left;
    for (const PresetSettings::Change& change : changes) {
        if (held.values.value(change.id, -1) != change.value)
            left.append(change);
    }
    return left;
}

QString upperFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

} // namespace

PresetEngine::PresetEngine(CameraApi* cameraApi, QObject* parent) : QObject(parent), api(cameraApi) {}

void PresetEngine::setRecordingCheck(RecordingCheck check)
{
    m_recording = std::move(check);
}

bool PresetEngine::isRecording(const QString& cameraId) const
{
    return m_recording && m_recording(cameraId);
}

// Must differ from setPresetName: upload saves and deletes under this name while the changed
// preset is waiting on the camera for its recall.
QString PresetEngine::readPresetName()
{
    return QStringLiteral("Kevra-Settings-Read.cset");
}

QString PresetEngine::setPresetName()
{
    return QStringLiteral("Kevra-Settings-Set.cset");
}

bool PresetEngine::isOwnPreset(const QString& name)
{
    return name.startsWith(QLatin1String("Kevra-"), Qt::CaseInsensitive);
}

// Encoding the slash keeps a name to one path segment: "A b/c.cset" becomes
// "presets/A%20b%2Fc.cset". The POST file name and the recall body carry the name unencoded.
QString PresetEngine::presetPath(const QString& name)
{
    // Letters, digits and "-._~" stay; everything else (a slash or a space too) is %XX of its UTF-8.
    return QStringLiteral("presets/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString PresetEngine::describe(const QList<PresetSettings::Change>& changes)
{
    QStringList parts;
    for (const PresetSettings::Change& change : changes) {
        parts.append(
            tr("the %1 to %2")
                .arg(PresetSettings::info(change.id).name, PresetSettings::choiceName(change.id, change.value)));
    }
    return parts.join(tr(" and "));
}

QString PresetEngine::recordingRefusal(const QList<PresetSettings::Change>& changes)
{
    // The camera manager's own refusal, so the operator reads one sentence whoever refused.
    QStringList names;
    for (const PresetSettings::Change& change : changes)
        names.append(PresetSettings::info(change.id).name);
    return tr("Stop recording to change the %1.").arg(names.join(tr(" and the ")));
}

void PresetEngine::send(const QString& ip, const QByteArray& method, const QString& path, const QByteArray& body,
                        const QByteArray& contentType, const QString& fileName, Reply reply)
{
    if (!api)
        return;
    CameraApi::Callback callback;
    if (reply) {
        // The client may answer after the engine is gone; then the answer goes nowhere.
        QPointer<PresetEngine> self(this);
        callback = [self, reply](bool ok, int status, const QByteArray& answer, Failure failure) {
            if (self)
                reply(ok, status, answer, failure);
        };
    }
    api->request(ip, method, path, body, contentType, fileName, callback);
}

// The answer is not awaited. A copy that survives is removed by the next upload, which deletes
// this name before it posts.
void PresetEngine::dropSetPreset(const QString& ip)
{
    send(ip, "DELETE", presetPath(setPresetName()), {}, {}, {}, {});
}

// Does nothing, and emits nothing, while the camera has a job or the API is offline; unlike a
// change in set, a read is not queued.
void PresetEngine::read(const QString& cameraId, const QString& ip)
{
    if (!api || api->offline || jobs.contains(cameraId))
        return;
    jobs.insert(cameraId, Job{ip, {}});
    Q_EMIT progress(cameraId, 1, tr("Reading the camera…"), {});
    saveAndRead(
        ip,
        [this, cameraId](const QString& error, const QByteArray& bytes) {
            if (!error.isEmpty())
                done(cameraId, false, {}, false, error);
            else
                done(cameraId, true, PresetSettings::readAll(bytes), true, tr("Read from the camera."));
        },
        kReadAttempts);
}

// Starts a change, or parks it while the camera has a job. Parked changes hold one entry per
// setting with the newest value: TallyLight 1 followed by TallyLight 0 and FlickerFree 2 leaves
// TallyLight 0 and FlickerFree 2, to be sent together to the latest ip.
void PresetEngine::set(const QString& cameraId, const QString& ip, const QList<PresetSettings::Change>& changes)
{
    if (!api || api->offline || changes.isEmpty())
        return;
    if (jobs.contains(cameraId)) {
        Pending& queued = pending[cameraId];
        queued.ip = ip;
        for (const PresetSettings::Change& change : changes) {
            bool merged = false;
            for (PresetSettings::Change& waiting : queued.changes) {
                if (waiting.id == change.id) {
                    waiting.value = change.value;
                    merged = true;
                }
            }
            if (!merged)
                queued.changes.append(change);
        }
        return;
    }

    // The job has to exist before the recording check, because done takes the ip for its log line
    // and the ids for finished from it.
    jobs.insert(cameraId, Job{ip, idsOf(changes)});
    // Refuses before anything is sent to the camera. recall asks again, since a recording can
    // start during the requests in between.
    if (isRecording(cameraId)) {
        done(cameraId, false, {}, false, recordingRefusal(changes));
        return;
    }
    Q_EMIT progress(cameraId, 1, tr("Reading the camera…"), idsOf(changes));
    saveAndRead(
        ip,
        [this, cameraId, ip, changes](const QString& error, const QByteArray& bytes) {
            if (!error.isEmpty()) {
                done(cameraId, false, {}, false, error);
                return;
            }
            const PresetSettings::Values current = PresetSettings::readAll(bytes);
            QList<PresetSettings::Change> remaining;
            for (const PresetSettings::Change& change : changes) {
                const QString problem = current.problems.value(change.id);
                if (!problem.isEmpty()) {
                    done(cameraId, false, current, true,
                         tr("Cannot change the %1: %2.").arg(PresetSettings::info(change.id).name, problem));
                    return;
                }
                if (current.values.value(change.id, -1) != change.value)
                    remaining.append(change);
            }
            if (remaining.isEmpty()) {
                done(cameraId, true, current, true, tr("Already set: %1.").arg(describe(changes)));
                return;
            }
            upload(cameraId, ip, bytes, remaining, 1);
        },
        kReadAttempts);
}

// Has the camera save its settings under the read name, downloads that file and deletes it. The
// continuation gets either an empty error and the bytes, or an error and no bytes. attempts counts
// this try too: with 3, a save that keeps failing is logged with "2 more" and "1 more" before the
// third failure is passed on.
void PresetEngine::saveAndRead(const QString& ip, Continuation continuation, int attempts)
{
    auto failed = [this, ip, continuation, attempts](const QString& text) {
        if (attempts > 1) {
            qInfo().noquote() << logPrefix(ip) << text << QStringLiteral("Trying again (%1 more).").arg(attempts - 1);
            // A retry starts over with the save, because the file is deleted even when its
            // download fails. The engine as timer context cancels the retry if the engine is
            // destroyed.
            QTimer::singleShot(timing.retryDelayMs, this,
                               [this, ip, continuation, attempts] { saveAndRead(ip, continuation, attempts - 1); });
        } else {
            continuation(text, {});
        }
    };
    const QString path = presetPath(readPresetName());
    send(ip, "PUT", path, {}, "application/octet-stream", {},
         [this, ip, path, continuation, failed](bool ok, int status, const QByteArray&, Failure failure) {
             if (!ok) {
                 failed(tr("The camera did not save its settings as a preset (%1).")
                            .arg(CameraApi::failureText(failure, status)));
                 return;
             }
             send(ip, "GET", path, {}, {}, {},
                  [this, ip, path, continuation, failed](bool got, int code, const QByteArray& body, Failure why) {
                      // Sent before the result is looked at, so the file goes after a failed
                      // download too, and ahead of a retry that saves under the same name.
                      send(ip, "DELETE", path, {}, {}, {}, {});
                      if (got)
                          continuation(QString(), body);
                      else
                          failed(tr("The camera's settings could not be downloaded (%1).")
                                     .arg(CameraApi::failureText(why, code)));
                  });
         });
}

// One round: patches a copy of bytes, uploads it, then downloads the settings again and recalls
// only if they still match bytes. The preset was built from that older state, so recalling it
// after a menu change would undo that change. On a mismatch the fresh download becomes the base of
// the next round.
void PresetEngine::upload(const QString& cameraId, const QString& ip, const QByteArray& bytes,
                          const QList<PresetSettings::Change>& changes, int attempt)
{
    // bytes stays unpatched: it is what the later download is compared with, and what failures
    // report as the camera's values.
    QByteArray patched = bytes;
    const QString problem = PresetSettings::apply(patched, changes);
    if (!problem.isEmpty()) {
        // From the second attempt on, the previous attempt's upload is still on the camera.
        if (attempt > 1)
            dropSetPreset(ip);
        done(cameraId, false, PresetSettings::readAll(bytes), true,
             tr("Cannot change %1: %2.").arg(describe(changes), problem));
        return;
    }
    Q_EMIT progress(cameraId, 2, tr("Changing %1…").arg(describe(changes)), idsOf(changes));

    const QString setPath = presetPath(setPresetName());
    // The POST waits for this answer, so that no earlier copy is in its way, but ignores the
    // result: there may have been no preset to delete.
    send(ip, "DELETE", setPath, {}, {}, {}, [=](bool, int, const QByteArray&, Failure) {
        send(ip, "POST", QStringLiteral("presets"), patched, "application/octet-stream", setPresetName(),
             [=](bool ok, int status, const QByteArray&, Failure failure) {
                 if (!ok) {
                     dropSetPreset(ip);
                     done(cameraId, false, PresetSettings::readAll(bytes), true,
                          tr("The camera refused the changed settings (%1). Nothing was changed.")
                              .arg(CameraApi::failureText(failure, status)));
                     return;
                 }
                 // Read once more: the operator may have used the camera's menu meanwhile.
                 saveAndRead(
                     ip,
                     [=](const QString& error, const QByteArray& fresh) {
                         if (!error.isEmpty()) {
                             dropSetPreset(ip);
                             done(cameraId, false, PresetSettings::readAll(bytes), true,
                                  error + tr(" Nothing was changed."));
                             return;
                         }
                         // A difference in these two alone does not count as a change and starts
                         // no further round.
                         const QStringList ignored{QStringLiteral("lens"), QStringLiteral("exposure")};
                         if (CsetPreset::sameSettings(bytes, fresh, ignored)) {
                             recall(cameraId, ip, changes);
                             return;
                         }
                         const PresetSettings::Values freshValues = PresetSettings::readAll(fresh);
                         if (attempt >= kMaxUploads) {
                             dropSetPreset(ip);
                             done(cameraId, false, freshValues, true,
                                  tr("The camera's settings kept changing (is someone using its menu?), so nothing was "
                                     "changed. Try again in a moment."));
                             return;
                         }
                         qInfo().noquote()
                             << logPrefix(ip)
                             << QStringLiteral(
                                    "the camera changed during attempt %1 - rebuilding from its new settings")
                                    .arg(attempt);
                         // The menu may have been used to set just what was asked for. Then the
                         // change counts as done without a recall; otherwise only the settings
                         // still missing go into the next round.
                         const QList<PresetSettings::Change> left = notYetHeld(changes, freshValues);
                         if (left.isEmpty()) {
                             dropSetPreset(ip);
                             done(cameraId, true, freshValues, true, tr("Already set: %1.").arg(describe(changes)));
                             return;
                         }
                         upload(cameraId, ip, fresh, left, attempt + 1);
                     },
                     kReadAttempts);
             });
    });
}

// Has the camera load the uploaded preset, the first step meant to alter its settings. Recording
// is checked at this last moment, and a refusal has to remove the upload as well.
void PresetEngine::recall(const QString& cameraId, const QString& ip, const QList<PresetSettings::Change>& changes)
{
    if (isRecording(cameraId)) {
        dropSetPreset(ip);
        done(cameraId, false, {}, false, recordingRefusal(changes));
        return;
    }
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("preset"), setPresetName()}}).toJson(QJsonDocument::Compact);
    send(ip, "PUT", QStringLiteral("presets/active"), body, "application/json", {},
         [=](bool ok, int status, const QByteArray&, Failure failure) {
             if (ok) {
                 // The job stays open during the wait, so a set arriving now is parked. The
                 // uploaded preset is kept until the read-back has ended.
                 QTimer::singleShot(timing.checkDelayMs, this, [=] { checkRecalled(cameraId, ip, changes); });
                 return;
             }
             dropSetPreset(ip);
             if (status == 0) {
                 // No answer at all: the camera may well have loaded the preset, so find out.
                 done(cameraId, false, {}, false,
                      tr("The camera gave no answer when asked to take %1, so it is not known whether anything was "
                         "changed. Reading the camera again.")
                          .arg(describe(changes)));
                 rereadLater(cameraId, ip);
                 return;
             }
             done(cameraId, false, {}, false,
                  tr("The camera did not take the changed settings (%1). Nothing was changed.")
                      .arg(CameraApi::failureText(failure, status)));
         });
}

// The camera's acceptance of the recall is not taken as proof; success means that a fresh download
// shows the wanted values. changes holds what the last round uploaded, which can be fewer settings
// than set was given.
void PresetEngine::checkRecalled(const QString& cameraId, const QString& ip,
                                 const QList<PresetSettings::Change>& changes)
{
    Q_EMIT progress(cameraId, 3, tr("Checking…"), idsOf(changes));
    saveAndRead(
        ip,
        [=](const QString& error, const QByteArray& bytes) {
            dropSetPreset(ip);
            if (!error.isEmpty()) {
                done(cameraId, false, {}, false,
                     tr("The camera took %1, but could not be read back: %2").arg(describe(changes), error));
                rereadLater(cameraId, ip);
                return;
            }
            const PresetSettings::Values values = PresetSettings::readAll(bytes);
            const QList<PresetSettings::Change> misses = notYetHeld(changes, values);
            if (misses.isEmpty()) {
                QStringList taken;
                for (const PresetSettings::Change& change : changes) {
                    taken.append(QStringLiteral("%1: %2").arg(upperFirst(PresetSettings::info(change.id).name),
                                                              PresetSettings::choiceName(change.id, change.value)));
                }
                done(cameraId, true, values, true,
                     tr("%1, read back from the camera.").arg(taken.join(QStringLiteral("; "))));
                return;
            }
            // A setting absent from the download is looked up as -1 and reads "—" in this
            // sentence.
            QStringList missed;
            for (const PresetSettings::Change& miss : misses) {
                missed.append(tr("the %1 reads %2")
                                  .arg(PresetSettings::info(miss.id).name,
                                       PresetSettings::choiceName(miss.id, values.values.value(miss.id, -1))));
            }
            done(cameraId, false, values, true,
                 tr("The camera did not take it: %1.").arg(missed.join(QStringLiteral(", "))));
        },
        kCheckAttempts);
}

// If a parked change has begun in the meantime and is still running, read does nothing; that
// change reports its own outcome.
void PresetEngine::rereadLater(const QString& cameraId, const QString& ip)
{
    QTimer::singleShot(timing.rereadDelayMs, this, [this, cameraId, ip] { read(cameraId, ip); });
}

// Ends the job. It is removed before finished is emitted, so a slot that calls read or set from
// there finds the camera free; its ip and ids live on in the local copy.
void PresetEngine::done(const QString& cameraId, bool ok, const PresetSettings::Values& values, bool haveValues,
                        const QString& message)
{
    const Job job = jobs.take(cameraId);
    if (ok)
        qInfo().noquote() << logPrefix(job.ip) << message;
    else
        qWarning().noquote() << logPrefix(job.ip) << message;
    Q_EMIT finished(cameraId, ok, values, haveValues, message, job.changing);
    startPending(cameraId);
}

// The entry leaves pending before set runs, and the zero timer lets the current callback return
// first. set then repeats its checks, so a recording that has started since refuses the change.
void PresetEngine::startPending(const QString& cameraId)
{
    if (!pending.contains(cameraId))
        return;
    const Pending queued = pending.take(cameraId);
    QTimer::singleShot(0, this, [this, cameraId, queued] { set(cameraId, queued.ip, queued.changes); });
}
