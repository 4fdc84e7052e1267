/*
 * Gives the interface identifiers their bytes, implements the text helpers once per platform, and
 * finds the SDK's entry point. On macOS a Text is a CFString and the entry point is looked up in
 * the installed bundle; elsewhere a Text is a small heap object and there is no entry point.
 * Either way, what createText returns must be released exactly once, by releaseText or takeText,
 * while readText leaves ownership with the caller.
 */
#include "control/switcher/switchersdk.h"

#include <cstring>

#if defined(Q_OS_MACOS)
#include <CoreFoundation/CoreFoundation.h>
#include <mutex>
#endif

namespace Atem {

bool Iid::operator==(const Iid& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

const Iid IID_IUnknown = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const Iid IID_IBMDSwitcherInputIterator = {
    {0x75, 0x9C, 0xFA, 0x56, 0xDE, 0x34, 0x43, 0xC6, 0x8E, 0x85, 0xA8, 0xB4, 0x10, 0x8A, 0x7E, 0x80}};
const Iid IID_IBMDSwitcherMixEffectBlockIterator = {
    {0x48, 0x8E, 0xE3, 0x3F, 0xBE, 0xDB, 0x46, 0xDA, 0x9E, 0xF9, 0x5B, 0xE2, 0xF5, 0x70, 0xD7, 0x59}};
const Iid IID_IBMDSwitcherCallback = {
    {0xEE, 0x50, 0xFC, 0x2C, 0xD0, 0xD7, 0x42, 0xD6, 0x96, 0x5A, 0x57, 0x49, 0x8C, 0xEC, 0xC1, 0xF6}};
const Iid IID_IBMDSwitcherInputCallback = {
    {0x93, 0x05, 0x43, 0x28, 0xC4, 0xC8, 0x40, 0x2D, 0x88, 0x99, 0x8E, 0x1E, 0xD2, 0x8F, 0xAC, 0x22}};
const Iid IID_IBMDSwitcherMixEffectBlockCallback = {
    {0x5B, 0xC6, 0x29, 0xA0, 0x42, 0x71, 0x45, 0x97, 0x9E, 0x87, 0x9B, 0x56, 0x3F, 0x51, 0x92, 0x38}};

namespace {
// Counts the terminating zero, so a text of 511 bytes is read and one of 512 gives an empty
// string.
constexpr int TextBufferSize = 512;
}

#if defined(Q_OS_MACOS)

Text createText(const QByteArray& utf8)
{
    // Gives null when the bytes are not valid UTF-8; readText and releaseText both accept that
    // null.
    return CFStringCreateWithCString(kCFAllocatorDefault, utf8.constData(), kCFStringEncodingUTF8);
}

void releaseText(Text text)
{
    // CFRelease crashes on null, so the check is required.
    if (text)
        CFRelease(text);
}

QString readText(Text text)
{
    if (!text)
        return {};
    char buffer[TextBufferSize] = {};
    const bool ok = CFStringGetCString(static_cast<CFStringRef>(text), buffer, TextBufferSize, kCFStringEncodingUTF8);
    // A failed conversion leaves no usable content in the buffer, so a text that is too long gives
    // nothing rather than a cut-off name.
    return ok ? QString::fromUtf8(buffer) : QString();
}

namespace {
using GetDiscoveryFunction = void* (*)();

GetDiscoveryFunction discoveryFunction()
{
    static std::once_flag once;
    static GetDiscoveryFunction function = nullptr;
    // Callers racing on the first call wait here until the lookup is done. A failed lookup is
    // remembered too: an SDK installed while the program runs is found only after a restart.
    std::call_once(once, [] {
        CFURLRef url = CFURLCreateWithFileSystemPath(
            kCFAllocatorDefault,
            CFSTR("/Library/Application Support/Blackmagic Design/Switchers/BMDSwitcherAPI.bundle"),
            kCFURLPOSIXPathStyle, true);
        if (!url)
            return;
        // The bundle stays loaded for the life of the process.
        CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
        if (bundle)
            function = reinterpret_cast<GetDiscoveryFunction>(
                CFBundleGetFunctionPointerForName(bundle, CFSTR("GetBMDSwitcherDiscoveryInstance_0012")));
        CFRelease(url);
    });
    return function;
}
} // namespace

IBMDSwitcherDiscovery* CreateBMDSwitcherDiscoveryInstance()
{
    GetDiscoveryFunction function = discoveryFunction();
    return function ? static_cast<IBMDSwitcherDiscovery*>(function()) : nullptr;
}

#else

namespace {
// Stands in for CFString where Core Foundation does not exist.
struct PlainText {
    QByteArray utf8;
};
} // namespace

Text createText(const QByteArray& utf8)
{
    return new PlainText{utf8};
}

void releaseText(Text text)
{
    // The cast back to the real type lets delete run the byte array's destructor; null is fine
    // here.
    delete static_cast<const PlainText*>(text);
}

QString readText(Text text)
{
    if (!text)
        return {};
    const QByteArray& bytes = static_cast<const PlainText*>(text)->utf8;
    // Same limit as the SDK's fixed conversion buffer: a text that does not fit gives nothing.
    if (bytes.size() >= TextBufferSize)
        return {};
    // The pointer overload stops at the first zero byte, as a C string does.
    return QString::fromUtf8(bytes.constData());
}

// The switcher SDK exists only on macOS.
IBMDSwitcherDiscovery* CreateBMDSwitcherDiscoveryInstance()
{
    return nullptr;
}

#endif

QString takeText(Text text)
{
    // The characters must be copied out before the release, which may destroy the text.
    const QString result = readText(text);
    releaseText(text);
    return result;
}

} // namespace Atem
