/*
 * Builds, applies and inverts 2D affine transforms. Rotation and inversion are computed in double
 * and narrowed to float only in the result, which limits rounding error.
 */
#include "engine/base/AffineTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

AffineTransform AffineTransform::translation(float x, float y) { return {1, 0, 0, 1, x, y}; }

AffineTransform AffineTransform::scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::rotationClockwise(float degrees) {
    // Exact values at the quarter turns keep boxes of right-angled nodes free of rounding noise.
    double r = std::fmod(static_cast<double>(degrees), 360.0);
    // fmod keeps the sign of its input: -90 becomes 270 here and reaches the exact case below.
    if (r < 0) r += 360.0;
    double s = 0;
    double c = 1;
    if (r == 90.0) {
        s = 1;
        c = 0;
    } else if (r == 180.0) {
        s = 0;
        c = -1;
    } else if (r == 270.0) {
        s = -1;
        c = 0;
    } else if (r != 0.0) {
        const double rad = r * std::numbers::pi / 180.0;
        s = std::sin(rad);
        c = std::cos(rad);
    }
    // Clockwise with y up: (1, 0) goes to (cos, -sin).
    return {static_cast<float>(c), static_cast<float>(-s), static_cast<float>(s), static_cast<float>(c), 0, 0};
}

// Rotation changes which corners are extreme, so all four are mapped. A 2 by 1 box at the origin,
// turned 90 clockwise, gives origin (0, -2) and size 1 by 2.
Rect AffineTransform::apply(const Rect& r) const {
    const Vec2 corners[4] = {apply(Vec2{r.minX(), r.minY()}), apply(Vec2{r.maxX(), r.minY()}),
                             apply(Vec2{r.minX(), r.maxY()}), apply(Vec2{r.maxX(), r.maxY()})};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

AffineTransform AffineTransform::inverted() const {
    const double det = static_cast<double>(a) * d - static_cast<double>(b) * c;
    // Also catches NaN and infinite determinants; the all-zero result sends every point to (0, 0).
    if (det == 0.0 || !std::isfinite(det)) return {0, 0, 0, 0, 0, 0};
    const double inv = 1.0 / det;
    const double ia = d * inv, ib = -b * inv, ic = -c * inv, id = a * inv;
    // The translation is undone through the inverted linear part: scale 2 with tx 10 gives a = 0.5
    // and tx = -5, so 16 maps back to 3.
    return {static_cast<float>(ia),
            static_cast<float>(ib),
            static_cast<float>(ic),
            static_cast<float>(id),
            static_cast<float>(-(ia * tx + ic * ty)),
            static_cast<float>(-(ib * tx + id * ty))};
}

}  // namespace engine
