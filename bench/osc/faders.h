#pragma once

// The faders the OSC benchmarks move on each camera: the address under /camera/N, and the
// endpoint and body key its value comes back in at the camera.

namespace Bench {

struct Fader {
    const char* path;
    const char* endpoint;
    const char* key;
};

inline constexpr Fader kFaders[] = {
    {"focus", "lens/focus", "focus"},
    {"iris/normalized", "lens/iris", "normalised"},
    {"zoom", "lens/zoom", "normalised"},
    {"cc/saturation", "colorCorrection/color", "saturation"},
    {"cc/hue", "colorCorrection/color", "hue"},
    {"cc/lumacontribution", "colorCorrection/lumaContribution", "lumaContribution"},
    {"audio/channel/0/level", "audio/channel/0/level", "gain"},
    {"audio/channel/1/level", "audio/channel/1/level", "gain"},
};
inline constexpr int kMaxFaders = int(sizeof(kFaders) / sizeof(kFaders[0]));

// Fader values carry their sequence number exactly: k / 2^20 is exact in float32.
inline constexpr double kScale = 1 << 20;

} // namespace Bench
