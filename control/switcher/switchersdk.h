#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Our own binding of the part of Blackmagic's COM-style switcher SDK that SwitcherManager calls.
// Every method sits in the virtual-table slot the SDK gives it; slots the manager never calls are
// placeholders, so that objects handed out by the real SDK can be called through these classes.
// Without the SDK (every platform but macOS) the entry point returns null.
namespace Atem {

using Result = std::int32_t; // 0 success, anything else failure
using RefCount = std::uint32_t;
using InputId = std::int64_t;
using EventType = std::uint32_t;

constexpr Result ResultOk = 0;
constexpr Result ResultNoInterface = static_cast<Result>(0x80000004u);
constexpr Result ResultPointer = static_cast<Result>(0x80000005u);
constexpr Result ResultFail = static_cast<Result>(0x80004005u);

// The SDK's four-character codes: first character in the high byte.
constexpr std::uint32_t fourCC(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
           | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// An interface identifier: 16 bytes in written order, passed by value.
struct Iid {
    std::uint8_t bytes[16];
    bool operator==(const Iid& other) const;
    bool operator!=(const Iid& other) const { return !(*this == other); }
};

extern const Iid IID_IUnknown;
extern const Iid IID_IBMDSwitcherInputIterator;
extern const Iid IID_IBMDSwitcherMixEffectBlockIterator;
extern const Iid IID_IBMDSwitcherCallback;
extern const Iid IID_IBMDSwitcherInputCallback;
extern const Iid IID_IBMDSwitcherMixEffectBlockCallback;

// Connect failure codes (discovery slot 3).
constexpr std::uint32_t ConnectNoResponse = fourCC("cfnr");
constexpr std::uint32_t ConnectIncompatibleFirmware = fourCC("cfif");
constexpr std::uint32_t ConnectCorruptData = fourCC("cfcd");
constexpr std::uint32_t ConnectStateSync = fourCC("cfss");
constexpr std::uint32_t ConnectStateSyncTimedOut = fourCC("cfst");

// Notification events.
constexpr EventType InputEventProgramTallyChanged = fourCC("iprt");
constexpr EventType InputEventPreviewTallyChanged = fourCC("ipgt");
constexpr EventType SwitcherEventDisconnected = fourCC("sedi");
constexpr EventType MixEffectEventProgramInputChanged = fourCC("pgiC");
constexpr EventType MixEffectEventPreviewInputChanged = fourCC("pviC");

// Tally configuration bits of mix-effect slots 25 and 26.
constexpr std::uint32_t TallyProgramBit = 1u << 0;
constexpr std::uint32_t TallyPreviewBit = 1u << 1;

// The SDK's text object (a CFString on macOS). Whoever receives one owns it.
using Text = const void*;
Text createText(const QByteArray& utf8);
void releaseText(Text text);
// Decodes up to 511 UTF-8 bytes; empty when the text does not fit or is null.
QString readText(Text text);
// readText, then releases the text.
QString takeText(Text text);

#define KEVRA_ATEM_UNUSED_SLOT(n)                                                                                      \
    virtual Result unusedSlot##n()                                                                                     \
    {                                                                                                                  \
        return ResultFail;                                                                                             \
    }
// Slots tens0 to tens9.
#define KEVRA_ATEM_UNUSED_TEN_SLOTS(tens)                                                                              \
    KEVRA_ATEM_UNUSED_SLOT(tens##0)                                                                                    \
    KEVRA_ATEM_UNUSED_SLOT(tens##1) KEVRA_ATEM_UNUSED_SLOT(tens##2) KEVRA_ATEM_UNUSED_SLOT(tens##3)                    \
        KEVRA_ATEM_UNUSED_SLOT(tens##4) KEVRA_ATEM_UNUSED_SLOT(tens##5) KEVRA_ATEM_UNUSED_SLOT(tens##6)                \
            KEVRA_ATEM_UNUSED_SLOT(tens##7) KEVRA_ATEM_UNUSED_SLOT(tens##8) KEVRA_ATEM_UNUSED_SLOT(tens##9)

class IUnknown
{
public:
    virtual Result QueryInterface(Iid iid, void** object) = 0; // 0
    virtual RefCount AddRef() = 0;                             // 1
    virtual RefCount Release() = 0;                            // 2
protected:
    ~IUnknown() = default;
};

class IBMDSwitcherCallback : public IUnknown
{
public:
    virtual Result Notify(EventType eventType) = 0; // 3
protected:
    ~IBMDSwitcherCallback() = default;
};

class IBMDSwitcherInputCallback : public IUnknown
{
public:
    virtual Result Notify(EventType eventType) = 0; // 3
protected:
    ~IBMDSwitcherInputCallback() = default;
};

class IBMDSwitcherMixEffectBlockCallback : public IUnknown
{
public:
    virtual Result Notify(EventType eventType) = 0; // 3
protected:
    ~IBMDSwitcherMixEffectBlockCallback() = default;
};

class IBMDSwitcherInput : public IUnknown
{
public:
    KEVRA_ATEM_UNUSED_SLOT(3)
    KEVRA_ATEM_UNUSED_SLOT(4)
    KEVRA_ATEM_UNUSED_SLOT(5)
    virtual Result GetShortName(Text* name) = 0; // 6
    KEVRA_ATEM_UNUSED_SLOT(7)
    virtual Result GetLongName(Text* name) = 0; // 8
    KEVRA_ATEM_UNUSED_SLOT(9)
    KEVRA_ATEM_UNUSED_SLOT(10)
    virtual Result IsProgramTallied(bool* tallied) = 0; // 11
    virtual Result IsPreviewTallied(bool* tallied) = 0; // 12
    KEVRA_ATEM_UNUSED_SLOT(13)
    KEVRA_ATEM_UNUSED_SLOT(14)
    KEVRA_ATEM_UNUSED_SLOT(15)
    KEVRA_ATEM_UNUSED_SLOT(16)
    KEVRA_ATEM_UNUSED_SLOT(17)
    KEVRA_ATEM_UNUSED_SLOT(18)
    KEVRA_ATEM_UNUSED_SLOT(19)
    KEVRA_ATEM_UNUSED_SLOT(20)
    virtual Result GetInputId(InputId* id) = 0;                             // 21
    virtual Result AddCallback(IBMDSwitcherInputCallback* callback) = 0;    // 22
    virtual Result RemoveCallback(IBMDSwitcherInputCallback* callback) = 0; // 23
protected:
    ~IBMDSwitcherInput() = default;
};

class IBMDSwitcherInputIterator : public IUnknown
{
public:
    virtual Result Next(IBMDSwitcherInput** input) = 0; // 3
protected:
    ~IBMDSwitcherInputIterator() = default;
};

class IBMDSwitcherMixEffectBlock : public IUnknown
{
public:
    virtual Result GetProgramInput(InputId* id) = 0; // 3
    virtual Result SetProgramInput(InputId id) = 0;  // 4
    virtual Result GetPreviewInput(InputId* id) = 0; // 5
    virtual Result SetPreviewInput(InputId id) = 0;  // 6
    KEVRA_ATEM_UNUSED_SLOT(7)
    KEVRA_ATEM_UNUSED_SLOT(8)
    KEVRA_ATEM_UNUSED_SLOT(9)
    KEVRA_ATEM_UNUSED_TEN_SLOTS(1)
    KEVRA_ATEM_UNUSED_SLOT(20)
    KEVRA_ATEM_UNUSED_SLOT(21)
    KEVRA_ATEM_UNUSED_SLOT(22)
    KEVRA_ATEM_UNUSED_SLOT(23)
    KEVRA_ATEM_UNUSED_SLOT(24)
    virtual Result SetTallyConfig(std::uint32_t flags) = 0;  // 25
    virtual Result GetTallyConfig(std::uint32_t* flags) = 0; // 26
    KEVRA_ATEM_UNUSED_SLOT(27)
    virtual Result AddCallback(IBMDSwitcherMixEffectBlockCallback* callback) = 0;    // 28
    virtual Result RemoveCallback(IBMDSwitcherMixEffectBlockCallback* callback) = 0; // 29
protected:
    ~IBMDSwitcherMixEffectBlock() = default;
};

class IBMDSwitcherMixEffectBlockIterator : public IUnknown
{
public:
    virtual Result Next(IBMDSwitcherMixEffectBlock** block) = 0; // 3
protected:
    ~IBMDSwitcherMixEffectBlockIterator() = default;
};

class IBMDSwitcher : public IUnknown
{
public:
    virtual Result GetProductName(Text* name) = 0; // 3
    KEVRA_ATEM_UNUSED_SLOT(4)
    KEVRA_ATEM_UNUSED_SLOT(5)
    KEVRA_ATEM_UNUSED_SLOT(6)
    KEVRA_ATEM_UNUSED_SLOT(7)
    KEVRA_ATEM_UNUSED_SLOT(8)
    KEVRA_ATEM_UNUSED_SLOT(9)
    KEVRA_ATEM_UNUSED_TEN_SLOTS(1)
    KEVRA_ATEM_UNUSED_TEN_SLOTS(2)
    KEVRA_ATEM_UNUSED_TEN_SLOTS(3)
    KEVRA_ATEM_UNUSED_SLOT(40)
    KEVRA_ATEM_UNUSED_SLOT(41)
    KEVRA_ATEM_UNUSED_SLOT(42)
    KEVRA_ATEM_UNUSED_SLOT(43)
    KEVRA_ATEM_UNUSED_SLOT(44)
    KEVRA_ATEM_UNUSED_SLOT(45)
    KEVRA_ATEM_UNUSED_SLOT(46)
    KEVRA_ATEM_UNUSED_SLOT(47)
    virtual Result CreateIterator(Iid iid, void** iterator) = 0;       // 48
    virtual Result AddCallback(IBMDSwitcherCallback* callback) = 0;    // 49
    virtual Result RemoveCallback(IBMDSwitcherCallback* callback) = 0; // 50
protected:
    ~IBMDSwitcher() = default;
};

class IBMDSwitcherDiscovery : public IUnknown
{
public:
    virtual Result ConnectTo(Text address, IBMDSwitcher** switcher, std::uint32_t* failReason) = 0; // 3
protected:
    ~IBMDSwitcherDiscovery() = default;
};

#undef KEVRA_ATEM_UNUSED_TEN_SLOTS
#undef KEVRA_ATEM_UNUSED_SLOT

// A new discovery object from the installed SDK, or null when there is none. Thread-safe; the SDK
// is loaded on the first call and kept for the life of the process.
IBMDSwitcherDiscovery* CreateBMDSwitcherDiscoveryInstance();

} // namespace Atem
