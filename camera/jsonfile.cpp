#include "camera/jsonfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace JsonFile {

namespace {

Outcome failed(Outcome::Step step, const QString& reason)
{
    Outcome outcome;
    outcome.step = step;
    outcome.reason = reason;
    return outcome;
}

} // namespace

Outcome write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered: QSaveFile::commit does not notice a buffer flush that fails, and would put a
    // cut-off file in place on a full disk. Written directly, every short write is seen here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(Outcome::Open, file.errorString());
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return failed(Outcome::Write, reason);
        }
        written += n;
    }
    if (!file.commit())
        return failed(Outcome::Write, file.errorString());
    return Outcome();
}

Outcome writeObject(const QString& path, const QJsonObject& object)
{
    return write(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

Outcome readObject(const QString& path, QJsonObject* object)
{
    QFile file(path);
    if (!file.exists())
        return failed(Outcome::Missing, QStringLiteral("no such file"));
    if (!file.open(QIODevice::ReadOnly))
        return failed(Outcome::Open, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed(Outcome::Open, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return failed(Outcome::Parse,
                      QStringLiteral("does not parse: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        return failed(Outcome::Parse, QStringLiteral("is not a JSON object"));
    *object = document.object();
    return Outcome();
}

} // namespace JsonFile
