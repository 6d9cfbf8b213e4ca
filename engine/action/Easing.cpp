#include "engine/action/Easing.h"

#include <cmath>
#include <numbers>

namespace engine::easing {

float exponentialOut(float t) {
    if (t >= 1.0f) return 1.0f;
    return 1.0f - std::exp2(-10.0f * t);
}

float bounceOut(float t) {
    // Four parabolic arcs, each peaking at 1 and shrinking; the last ends at (1, 1).
    constexpr float k = 7.5625f;
    constexpr float w = 2.75f;
    if (t < 1.0f / w) return k * t * t;
    if (t < 2.0f / w) {
        t -= 1.5f / w;
        return k * t * t + 0.75f;
    }
    if (t < 2.5f / w) {
        t -= 2.25f / w;
        return k * t * t + 0.9375f;
    }
    if (t >= 1.0f) return 1.0f;
    t -= 2.625f / w;
    return k * t * t + 0.984375f;
}

float elasticOut(float t, float period) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    if (period <= 0.0f) period = 0.3f;
    // Shifted by a quarter period so the curve starts at 0 with a decaying sine around 1.
    const float shift = period / 4.0f;
    const float angle = (t - shift) * 2.0f * std::numbers::pi_v<float> / period;
    return std::exp2(-10.0f * t) * std::sin(angle) + 1.0f;
}

}  // namespace engine::easing
