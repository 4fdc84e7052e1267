/*
 * Keeps an ordered table of OSC address patterns, each with the camera endpoint and the JSON keys
 * or fixed body that go with it, and finds the row for an incoming address. Adding a row compiles
 * its pattern, stores the literal text around the placeholder at the same position in a second
 * list, and empties the memory of earlier answers. A lookup asks that memory first and walks the
 * table only for an address it does not hold, so the first row added wins where two would match.
 */
#include "control/osc/oscmapping.h"

#include <algorithm>

namespace {

// Distinct addresses remembered by findMapping; addresses come from the network, so the memory
// they take must stay bounded.
constexpr qsizetype kFoundLimit = 1024;

} // namespace

OscMapping::OscMapping(QObject* parent) : QObject(parent)
{
    loadDefaults();
}

void OscMapping::loadDefaults()
{
    // The three containers go together: m_literals is read by row number of m_entries, and m_found
    // stores such row numbers. Rows added by a caller are dropped too.
    m_entries.clear();
    m_literals.clear();
    m_found.clear();

    const QString put = QStringLiteral("PUT");
    const QStringList none;
    const QStringList rgbl{QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue"),
                           QStringLiteral("luma")};
    auto plain = [&](const char* pattern, const char* endpoint, const QStringList& keys) {
        addMapping(QString::fromLatin1(pattern), QString::fromLatin1(endpoint), put, keys, false, QString());
    };
    auto one = [&](const char* pattern, const char* endpoint, const char* key) {
        plain(pattern, endpoint, QStringList{QString::fromLatin1(key)});
    };
    auto raw = [&](const char* pattern, const char* endpoint, const char* payload) {
        addMapping(QString::fromLatin1(pattern), QString::fromLatin1(endpoint), put, none, true,
                   QString::fromLatin1(payload));
    };

    one("/camera/{id}/focus", "lens/focus", "focus");
    raw("/camera/{id}/autofocus", "lens/focus/doAutoFocus", "");
    one("/camera/{id}/iris", "lens/iris", "apertureStop");
    // Shares its endpoint with the row above and differs in the key. The order of the two does not
    // matter, because the anchored expression of "/camera/{id}/iris" cannot match an address that
    // goes on with "/normalized".
    one("/camera/{id}/iris/normalized", "lens/iris", "normalised");
    one("/camera/{id}/zoom", "lens/zoom", "normalised");
    one("/camera/{id}/zoom/speed", "lens/zoom", "speed");
    one("/camera/{id}/iso", "video/iso", "iso");
    one("/camera/{id}/gain", "video/gain", "gain");
    one("/camera/{id}/wb", "video/whiteBalance", "whiteBalance");
    one("/camera/{id}/tint", "video/whiteBalanceTint", "whiteBalanceTint");
    one("/camera/{id}/shutter/angle", "video/shutter", "shutterAngle");
    one("/camera/{id}/shutter/speed", "video/shutter", "shutterSpeed");
    one("/camera/{id}/nd", "video/ndFilter", "stop");
    one("/camera/{id}/autoexposure", "video/autoExposure", "mode");
    plain("/camera/{id}/cc/lift", "colorCorrection/lift", rgbl);
    plain("/camera/{id}/cc/gamma", "colorCorrection/gamma", rgbl);
    plain("/camera/{id}/cc/gain", "colorCorrection/gain", rgbl);
    plain("/camera/{id}/cc/offset", "colorCorrection/offset", rgbl);
    plain("/camera/{id}/cc/contrast", "colorCorrection/contrast",
          QStringList{QStringLiteral("pivot"), QStringLiteral("adjust")});
    one("/camera/{id}/cc/saturation", "colorCorrection/color", "saturation");
    one("/camera/{id}/cc/hue", "colorCorrection/color", "hue");
    one("/camera/{id}/cc/lumacontribution", "colorCorrection/lumaContribution", "lumaContribution");
    raw("/camera/{id}/record/start", "transports/0/record", "{\"recording\":true}");
    raw("/camera/{id}/record/stop", "transports/0/stop", "");
    // The channel is spelled out in both pattern and endpoint, since "{id}" is the only
    // placeholder and stands for the camera. For channel 1, "level" gives the pattern
    // "/camera/{id}/audio/channel/1/level" and the endpoint "audio/channel/1/level"; an address
    // with channel 2 finds no row.
    for (const char* channel : {"0", "1"}) {
        const QString in = QStringLiteral("/camera/{id}/audio/channel/%1/").arg(QLatin1String(channel));
        const QString out = QStringLiteral("audio/channel/%1/").arg(QLatin1String(channel));
        auto audio = [&](const char* word, const char* endpoint, const char* key) {
            addMapping(in + QLatin1String(word), out + QLatin1String(endpoint), put,
                       QStringList{QString::fromLatin1(key)}, false, QString());
        };
        audio("level", "level", "gain");
        audio("input", "input", "input");
        audio("phantom", "phantomPower", "enabled");
        audio("padding", "padding", "enabled");
        audio("lowCut", "lowCutFilter", "enabled");
    }
    one("/camera/{id}/preset/recall", "presets/active", "preset");
}

void OscMapping::addMapping(const QString& pattern, const QString& endpoint, const QString& method,
                            const QStringList& keys, bool raw, const QString& payload)
{
    OscMapEntry entry;
    entry.pattern = pattern;
    entry.regex = patternToRegex(pattern);
    entry.endpoint = endpoint;
    entry.method = method;
    entry.keys = keys;
    entry.raw = raw;
    entry.payload = payload;
    m_entries.append(entry);

    const QString placeholder = QStringLiteral("{id}");
    Literals literals;
    QString rest = pattern;
    // The placeholder's own braces would otherwise count as special characters below.
    rest.remove(placeholder);
    const QLatin1String special("\\^$.|?*+()[]{}");
    literals.usable = std::none_of(rest.cbegin(), rest.cend(), [&](QChar c) { return special.contains(c); });
    const qsizetype first = pattern.indexOf(placeholder);
    if (first < 0) {
        literals.prefix = pattern;
    } else {
        // "/camera/{id}/iris" gives the prefix "/camera/" and the suffix "/iris".
        literals.prefix = pattern.left(first);
        literals.suffix = pattern.mid(pattern.lastIndexOf(placeholder) + placeholder.size());
    }
    m_literals.append(literals);
    // An address remembered as having no row might match the new one.
    m_found.clear();
}

QRegularExpression OscMapping::patternToRegex(const QString& pattern) const
{
    QString expression = pattern;
    // "/camera/{id}/iris" becomes "^/camera/(?<id>[^/]+)/iris$". The rest of the pattern is not
    // escaped, so it acts as expression syntax.
    expression.replace(QStringLiteral("{id}"), QStringLiteral("(?<id>[^/]+)"));
    return QRegularExpression(QLatin1Char('^') + expression + QLatin1Char('$'));
}

const OscMapEntry* OscMapping::findMapping(const QString& address, int& cameraIndex) const
{
    auto known = m_found.constFind(address);
    if (known == m_found.cend()) {
        // Emptied as a whole before the insert, so the hash never exceeds the limit; the cost is
        // one new search for each address still in use. Misses are remembered as well.
        if (m_found.size() >= kFoundLimit)
            m_found.clear();
        known = m_found.insert(address, search(address));
    }
    if (known->row < 0)
        return nullptr;
    cameraIndex = known->cameraIndex;
    // Points into m_entries, so it must not be kept across addMapping or loadDefaults.
    return &m_entries.at(known->row);
}

OscMapping::Found OscMapping::search(const QString& address) const
{
    // "$" also matches before a final line feed; such an address skips the literal test.
    const bool literalEnd = !address.endsWith(QLatin1Char('\n'));
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Literals& literals = m_literals.at(i);
        // This test only rules rows out; the expression decides. "/camera/iris" passes it for
        // "/camera/{id}/iris", because prefix and suffix may share the middle slash, and is then
        // rejected by the expression.
        if (literalEnd && literals.usable
            && !(address.endsWith(literals.suffix) && address.startsWith(literals.prefix)))
            continue;
        const QRegularExpressionMatch match = m_entries.at(i).regex.match(address);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        // "/camera/2/iris" gives 2 and "/camera/a/iris" gives -1, yet both match the row. The
        // number is not checked against the cameras that exist.
        const int index = match.capturedView(u"id").toInt(&ok, 10);
        return Found{i, ok ? index : -1};
    }
    return Found{};
}
