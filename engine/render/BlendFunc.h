// Blend factors in the OpenGL sense, applied to premultiplied-alpha colours:
//   result = src * srcFactor + dst * dstFactor.
#pragma once

#include <cstdint>

namespace engine {

enum class BlendFactor : uint16_t {
    Zero = 0,
    One = 1,
    SrcColor = 768,
    OneMinusSrcColor = 769,
    SrcAlpha = 770,
    OneMinusSrcAlpha = 771,
    DstAlpha = 772,
    OneMinusDstAlpha = 773,
    DstColor = 774,
    OneMinusDstColor = 775,
};

// True when `value` is one of the enumerators above (particle files carry raw numbers).
bool isValidBlendFactor(int value);

struct BlendFunc {
    BlendFactor src = BlendFactor::One;
    BlendFactor dst = BlendFactor::OneMinusSrcAlpha;

    // Normal alpha blending of premultiplied pixels.
    static constexpr BlendFunc alphaPremultiplied() { return {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}; }
    // Additive (particle glow).
    static constexpr BlendFunc additive() { return {BlendFactor::SrcAlpha, BlendFactor::One}; }
    // Cuts holes: keeps the destination where the source is transparent.
    static constexpr BlendFunc erase() { return {BlendFactor::Zero, BlendFactor::OneMinusSrcAlpha}; }

    bool operator==(const BlendFunc&) const = default;
};

}  // namespace engine
