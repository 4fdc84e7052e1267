// Feeds arbitrary JSON to the camera state mapping as a camera could send it: as the reply of
// any endpoint (the first input line names one more, any text), and in every shape the live
// link hands on (a property event, the values of a subscribe answer). Checks what the panels
// build on: nothing read or written outside the state, lists as long as the camera's arrays.
//
// Input: an endpoint line, then one JSON document. Without a line break all of it is JSON.

#include "camera/camerastatejson.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every endpoint the mapping knows: the fetched ones and those that only the live link pushes.
const QStringList& knownEndpoints()
{
    static const QStringList endpoints = [] {
        QStringList list = CameraStateJson::fullFetchEndpoints();
        list << QStringLiteral("livestreams/0") << QStringLiteral("livestreams/0/activePlatform");
        for (const char* feature :
             {"cleanFeed", "displayLUT", "falseColor", "focusAssist", "frameGuide", "safeArea", "zebra", "frameGrids"})
            list.append(QStringLiteral("monitoring/FrontUSBC/") + QLatin1String(feature));
        return list;
    }();
    return endpoints;
}

// Applies one object to a fresh state and to a state that already holds earlier values, and
// checks the list fields against the arrays they come from.
void applyAndCheck(CameraState& carried, const QString& endpoint, const QJsonObject& json)
{
    CameraState fresh;
    CameraStateJson::apply(fresh, endpoint, json);
    CameraStateJson::apply(carried, endpoint, json);

    if (endpoint == QLatin1String("system/supportedFormats")) {
        const qsizetype formats = json.value(QStringLiteral("supportedFormats")).toArray().size();
        check(fresh.supportedFormats.size() == formats && carried.supportedFormats.size() == formats);
    } else if (endpoint == QLatin1String("presets")) {
        const qsizetype presets = json.value(QStringLiteral("presets")).toArray().size();
        check(fresh.presets.size() == presets && carried.presets.size() == presets);
    } else if (endpoint.startsWith(QLatin1String("audio/channel/"))
               && endpoint.endsWith(QLatin1String("/supportedInputs")) && json.contains(QStringLiteral("items"))) {
        const qsizetype items = json.value(QStringLiteral("items")).toArray().size();
        for (const AudioChannelState& channel : fresh.audio)
            check(channel.supportedInputs.size() <= items);
    }
}

// The live link's shapes: {"type":"event","data":{"property":"/p","value":{...}}} and a
// subscribe answer's {"data":{"values":{"/p":{...}}}}; a path loses its leading "/".
void applyLiveShapes(CameraState& carried, const QJsonObject& root)
{
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    const QJsonValue property = data.value(QStringLiteral("property"));
    const QJsonValue value = data.value(QStringLiteral("value"));
    if (property.isString() && property.toString().startsWith(QLatin1Char('/')) && value.isObject())
        applyAndCheck(carried, property.toString().mid(1), value.toObject());

    const QJsonObject values = data.value(QStringLiteral("values")).toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1Char('/')) && it.value().isObject())
            applyAndCheck(carried, it.key().mid(1), it.value().toObject());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QString namedEndpoint = lineEnd < 0 ? QString() : QString::fromUtf8(input.left(lineEnd));
    const QByteArray text = lineEnd < 0 ? input : input.mid(lineEnd + 1);

    const QJsonDocument document = QJsonDocument::fromJson(text);
    // The REST client hands on an array reply as {"items": array}, anything else as an object.
    const QJsonObject json = document.isArray() ? QJsonObject{{QStringLiteral("items"), document.array()}}
                                                : document.object();

    CameraState carried;
    applyAndCheck(carried, namedEndpoint, json);
    for (const QString& endpoint : knownEndpoints())
        applyAndCheck(carried, endpoint, json);
    applyLiveShapes(carried, json);
    return 0;
}
