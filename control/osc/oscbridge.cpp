#include "control/osc/oscbridge.h"

#include "camera/cameraapi.h"
#include "camera/cameralist.h"
#include "camera/cameramanager.h"
#include "camera/presets/presetsettings.h"
#include "control/osc/oscmapping.h"

#include <QDebug>
#include <QHash>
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
// no setting; it spares the expression for the many table addresses a fader sends. It copies
// nothing: a rest whose length no setting's path has is no setting (case folding keeps lengths).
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
    // Bit n: some setting's path has n characters (63: 63 or more).
    static const quint64 pathLengths = [] {
        quint64 lengths = 0;
        for (int id = 0; id < PresetSettings::NoSetting; ++id)
            lengths |= quint64(1) << std::min<qsizetype>(63, PresetSettings::info(PresetSettings::Id(id)).path.size());
        return lengths;
    }();
    if (!(pathLengths & (quint64(1) << std::min<qsizetype>(63, rest.size()))))
        return false;
    for (int id = 0; id < PresetSettings::NoSetting; ++id) {
        const QString& path = PresetSettings::info(PresetSettings::Id(id)).path;
        if (path.size() == rest.size() && rest.compare(path, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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

// Distinct camera indexes whose targets the bridge remembers; indexes come from the network.
constexpr qsizetype kTargetsLimit = 1024;

} // namespace

OscBridge::OscBridge(CameraManager* manager, QObject* parent)
    : QObject(parent), m_manager(manager), m_mapping(new OscMapping(this)), flushTimer(new QTimer(this))
{
    flushTimer->setInterval(m_rateLimitMs);
    connect(flushTimer, &QTimer::timeout, this, &OscBridge::flushPending);
    flushTimer->start();
    connect(m_manager->api(), &CameraApi::putFinished, this, [this](const QString& ip) { pending.writeFinished(ip); });
    // Every change of a camera's id or index goes through the list, which then says so.
    connect(m_manager->cameraList(), &CameraList::changed, this, [this] { m_targets.clear(); });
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

    for (const QString& id : targets) {
        // id:endpoint:key1,key2,... built in one allocation: this runs for every fader message.
        qsizetype size = id.size() + row->endpoint.size() + 2 + std::max<qsizetype>(0, row->keys.size() - 1);
        for (const QString& k : row->keys)
            size += k.size();
        QString key;
        key.reserve(size);
        key.append(id).append(QLatin1Char(':')).append(row->endpoint).append(QLatin1Char(':'));
        for (qsizetype i = 0; i < row->keys.size(); ++i) {
            if (i > 0)
                key.append(QLatin1Char(','));
            key.append(row->keys.at(i));
        }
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

const QStringList& OscBridge::targetsFor(int cameraIndex)
{
    auto known = m_targets.constFind(cameraIndex);
    if (known != m_targets.cend())
        return *known;
    if (m_targets.size() >= kTargetsLimit)
        m_targets.clear();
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
    return *m_targets.insert(cameraIndex, targets);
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
