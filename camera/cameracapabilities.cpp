/*
 * Turns a camera's product name into the set of controls it offers. fromModel goes through fixed
 * rules from top to bottom, tests the name for substrings and returns a filled struct at the first
 * match, so a narrow rule must stand above a broader one. Nothing is kept between calls. The list
 * from knownModels takes no part in the matching.
 */
#include "camera/cameracapabilities.h"

#include <initializer_list>

namespace {

// True when every word occurs somewhere in the name, in whatever order and also inside longer
// words.
bool containsAll(const QString& model, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (!model.contains(QLatin1String(word), Qt::CaseSensitive))
            return false;
    }
    return true;
}

// The flags are positional and all bool, so two swapped ones would still compile.
CameraCapabilities make(const QString& model, bool nd, bool media, bool phantom, bool offSpeed, bool codec)
{
    CameraCapabilities caps;
    caps.hasNdFilter = nd;
    caps.hasMediaStorage = media;
    caps.hasPhantomPower = phantom;
    caps.hasOffSpeed = offSpeed;
    caps.hasCodecChoice = codec;
    caps.model = model;
    return caps;
}

} // namespace

CameraCapabilities CameraCapabilities::fromModel(const QString& model)
{
    // First matching rule wins; the order keeps "Micro Studio Camera 4K" away from the
    // "Studio Camera 4K ..." rules and sends "URSA Mini Pro 12K" to the 12K rule.
    if (containsAll(model, {"Micro Studio Camera 4K"}))
        return make(model, false, false, false, false, false);
    if (containsAll(model, {"Studio Camera 4K Plus"}))
        return make(model, false, false, false, false, false);
    if (containsAll(model, {"Studio Camera 4K Pro"}))
        return make(model, true, false, true, false, false);
    if (containsAll(model, {"Studio Camera 6K"}))
        return make(model, true, false, true, false, false);
    if (containsAll(model, {"Pocket", "4K"}))
        return make(model, false, true, true, true, true);
    // Here the filter flag depends on the name: "Pocket Cinema Camera 6K Pro" gets true, "Pocket
    // Cinema Camera 6K G2" gets false.
    if (containsAll(model, {"Pocket", "6K"}))
        return make(model, containsAll(model, {"Pro"}), true, true, true, true);
    if (containsAll(model, {"URSA Mini Pro", "4.6K"}) || containsAll(model, {"URSA", "12K"})
        || containsAll(model, {"URSA Broadcast"}))
        return make(model, true, true, true, true, true);
    if (containsAll(model, {"PYXIS"}))
        return make(model, false, true, true, true, true);
    // A bare "Studio Camera 4K" ends here too, since the rules above need Plus or Pro after it.
    return make(model, true, true, true, true, true);
}

QStringList CameraCapabilities::knownModels()
{
    return {
        QStringLiteral("Micro Studio Camera 4K G2"),  QStringLiteral("Studio Camera 4K Plus"),
        QStringLiteral("Studio Camera 4K Plus G2"),   QStringLiteral("Studio Camera 4K Pro"),
        QStringLiteral("Studio Camera 4K Pro G2"),    QStringLiteral("Studio Camera 6K Pro"),
        QStringLiteral("Pocket Cinema Camera 4K"),    QStringLiteral("Pocket Cinema Camera 6K"),
        QStringLiteral("Pocket Cinema Camera 6K G2"), QStringLiteral("Pocket Cinema Camera 6K Pro"),
        QStringLiteral("URSA Mini Pro 4.6K G2"),      QStringLiteral("URSA Mini Pro 12K"),
        QStringLiteral("URSA Broadcast G2"),          QStringLiteral("PYXIS 6K"),
    };
}
