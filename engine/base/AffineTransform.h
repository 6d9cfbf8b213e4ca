// 2D affine transforms, column-vector convention:
//   x' = a*x + c*y + tx,  y' = b*x + d*y + ty.
#pragma once

#include "engine/base/Geometry.h"

namespace engine {

struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static AffineTransform translation(float x, float y);
    static AffineTransform scale(float sx, float sy);
    // Positive degrees turn clockwise on screen (y up), as node rotation does.
    static AffineTransform rotationClockwise(float degrees);

    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The axis-aligned box around the transformed rectangle.
    Rect apply(const Rect& r) const;

    // this * other: apply `other` first, then this. Inline: particles chain several a frame.
    AffineTransform operator*(const AffineTransform& o) const {
        return {a * o.a + c * o.b,         b * o.a + d * o.b,         a * o.c + c * o.d,
                b * o.c + d * o.d,         a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    // A singular transform (a zero scale) inverts to one that maps everything to the
    // translation's origin, so conversions stay finite.
    AffineTransform inverted() const;

    bool operator==(const AffineTransform&) const = default;
};

}  // namespace engine
