#include "control/osc/oscbridge.h"

#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "camera/presets/presetsettings.h"
#include "control/osc/oscmapping.h"

#include <QDebug>
#include <QJsonValue>
#include <QMetaType>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// Addresses that have already warned about naming no camera, for the life of the process.
QSet<QString>& warnedAddresses()
{
    static QSet<QString> addresses;
    return addresses;
}

const QRegularExpression& presetPathExpression()
{
    static const QRegularExpression expression(QStringLiteral("^/camera/(?<id>[0-9]+)/(?<rest>.+)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// False for every address that the preset-path expression does not match or whose rest names
// no setting; it spares the expression for the many table addresses a fader sends.
bool mayNameSetting(QStringView address)
{
    const QStringView head(u"/camera/");
    if (!address.startsWith(head, Qt::CaseInsensitive))
        return false;
    qsizetype at = head.size();
    while (at < address.size() && address.at(at) >= u'0' && address.at(at) <= u'9')
        ++at;
    if (at == head.size() || at >= address.size() || address.at(at) != u'/')
        return false;
    QStringView rest = address.mid(at + 1);
    if (rest.endsWith(u'\n')) // "$" matches before a final line feed
        rest.chop(1);
    return PresetSettings::fromPath(rest.toString()) != PresetSettings::NoSetting;
}

// The audio switches' "enabled" (phantom power, padding, low-cut filter) is a JSON boolean in
// the cameras' API: OSC true and false as they are, a number as non-zero for true.
bool isSwitchKey(const QString& key, const QVariant& arg)
{
    if (key != QLatin1String("enabled"))
        return false;
    switch (arg.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

bool switchValue(const QVariant& arg)
{
    return arg.metaType().id() == QMetaType::Bool ? arg.toBool() : arg.toDouble() != 0;
}

} // namespace

OscBridge::OscBridge(CameraManager* manager, QObject* parent)
    : QObject(parent), m_manager(manager), m_mapping(new OscMapping(this)), flushTimer(new QTimer(this))
{
    flushTimer->setInterval(m_rateLimitMs);
    connect(flushTimer, &QTimer::timeout, this, &OscBridge::flushPending);
    flushTimer->start();
    connect(m_manager->api(), &CameraApi::putFinished, this, [this](const QString& ip) { pending.writeFinished(ip); });
}

void OscBridge::setRateLimitMs(int ms)
{
    m_rateLimitMs = std::max(ms, 1);
    flushTimer->setInterval(m_rateLimitMs);
}

void OscBridge::onOscMessage(const QString& address, const QVariantList& args)
{
    if (handlePresetSetting(address, args))
        return;

    int cameraIndex = -1;
    const OscMapEntry* row = m_mapping->findMapping(address, cameraIndex);
    if (!row)
        return;

    const QStringList targets = targetsFor(cameraIndex);
    if (targets.isEmpty()) {
        if (!warnedAddresses().contains(address)) {
            warnedAddresses().insert(address);
            qWarning() << "OSC:" << address << "names camera index" << cameraIndex
                       << "but no camera has that index - ignored";
        }
        return;
    }

    QVariantList bodyArgs;
    QByteArray rawBody;
    if (row->raw)
        rawBody = row->payload.isEmpty() ? QByteArrayLiteral("{}") : row->payload.toUtf8();
    else
        bodyArgs = args;

    const QString keys = row->keys.join(QLatin1Char(','));
    for (const QString& id : targets) {
        const QString key = id + QLatin1Char(':') + row->endpoint + QLatin1Char(':') + keys;
        pending.insert(key, PendingCommand{id, row->endpoint, row->keys, bodyArgs, rawBody});
    }
}

bool OscBridge::handlePresetSetting(const QString& address, const QVariantList& args)
{
    if (!mayNameSetting(address))
        return false;
    const QRegularExpressionMatch match = presetPathExpression().match(address);
    if (!match.hasMatch())
        return false;
    const PresetSettings::Id setting = PresetSettings::fromPath(match.captured(QStringLiteral("rest")));
    if (setting == PresetSettings::NoSetting)
        return false;

    const QString word = args.isEmpty() ? QString() : args.first().toString();
    const int value = PresetSettings::parseWord(setting, word);
    if (value < 0) {
        QStringList choices;
        for (const PresetSettings::Choice& choice : PresetSettings::info(setting).choices) {
            if (!choice.words.isEmpty())
                choices.append(choice.words.first());
        }
        qWarning().noquote() << "OSC:" << address << "wants" << choices.join(QStringLiteral(" | ")) << "- got"
                             << (word.trimmed().isEmpty() ? QStringLiteral("nothing") : word) << "- ignored";
        return true;
    }

    // An index too large for an int names no camera; it must not fall back to 0, every camera.
    const QString indexText = match.captured(QStringLiteral("id"));
    bool indexFits = false;
    const int index = indexText.toInt(&indexFits);
    const QStringList targets = targetsFor(indexFits ? index : -1);
    if (targets.isEmpty()) {
        qWarning().noquote() << "OSC:" << address << "names camera index"
                             << (indexFits ? QString::number(index) : indexText)
                             << "but no camera has that index - ignored";
        return true;
    }
    for (const QString& id : targets)
        m_manager->setPresetSetting(id, setting, value);
    return true;
}

QStringList OscBridge::targetsFor(int cameraIndex) const
{
    CameraList* list = m_manager->cameraList();
    QStringList targets;
    if (cameraIndex == 0) {
        const QList<Camera> cameras = list->allCameras();
        for (const Camera& camera : cameras)
            targets.append(camera.id);
    } else if (cameraIndex > 0) {
        if (const Camera* camera = list->cameraByIndex(cameraIndex))
            targets.append(camera->id);
    }
    return targets;
}

void OscBridge::flushPending()
{
    pending.flush(m_manager->cameraList(), timing.maxInFlightPerCamera, timing.inFlightExpiryMs,
                  [this](const PendingCommand& command) {
                      if (!command.rawBody.isEmpty())
                          m_manager->sendCommandRaw(command.cameraId, command.endpoint, command.rawBody);
                      else
                          m_manager->sendCommand(command.cameraId, command.endpoint,
                                                 buildBody(command.keys, command.args));
                  });
}

QJsonObject OscBridge::buildBody(const QStringList& keys, const QVariantList& args) const
{
    QJsonObject body;
    const qsizetype count = std::min(keys.size(), args.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QVariant& arg = args.at(i);
        if (isSwitchKey(keys.at(i), arg)) {
            body.insert(keys.at(i), switchValue(arg));
            continue;
        }
        switch (arg.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Float: body.insert(keys.at(i), arg.toDouble()); break;
        case QMetaType::Int:
        case QMetaType::LongLong: body.insert(keys.at(i), arg.toInt()); break;
        default: body.insert(keys.at(i), arg.toString()); break;
        }
    }
    return body;
}
