/*
 * Pins down the conventions of the geometry types: rectangles include their edges, positive angles
 * turn clockwise with y pointing up, and a product applies its right factor first. Results that
 * pass through a rotation or an inverse are compared with a tolerance.
 */
#include <gtest/gtest.h>

#include "engine/base/AffineTransform.h"
#include "engine/base/Geometry.h"

using engine::AffineTransform;
using engine::Rect;
using engine::Vec2;

TEST(GeometryRect, ContainmentIsInclusiveOnEveryEdge) {
    // Origin and size, so it spans x 10 to 40 and y 20 to 60; the cases try the four corners, the
    // inside, and a hair beyond each edge.
    const Rect r{10, 20, 30, 40};
    struct Case {
        Vec2 p;
        bool inside;
    } cases[] = {
        {{10, 20}, true},       {{40, 60}, true},       {{10, 60}, true},        {{40, 20}, true},
        {{25, 40}, true},       {{9.999f, 40}, false},  {{40.001f, 40}, false},  {{25, 19.999f}, false},
        {{25, 60.001f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(r.containsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
    const Rect point{5, 7, 0, 0};
    EXPECT_TRUE(point.containsPoint({5, 7}));
    EXPECT_FALSE(point.containsPoint({5, 7.001f}));
    // Sharing only the corner (40, 60) already counts as meeting; half a unit of gap does not.
    EXPECT_TRUE(r.intersectsRect({40, 60, 5, 5}));
    EXPECT_FALSE(r.intersectsRect({40.5f, 60, 5, 5}));
}

TEST(GeometryTransform, RotationIsClockwiseAndProductsApplyRightFirst) {
    const Vec2 p = AffineTransform::rotationClockwise(90).apply({1, 0});
    EXPECT_NEAR(p.x, 0, 1e-6);
    // A quarter turn clockwise takes the x axis to the negative y axis.
    EXPECT_NEAR(p.y, -1, 1e-6);
    const Vec2 q = AffineTransform::rotationClockwise(-90).apply({1, 0});
    EXPECT_NEAR(q.y, 1, 1e-6);
    const Vec2 d = AffineTransform::rotationClockwise(45).apply({0, 2});
    EXPECT_NEAR(d.x, std::sqrt(2.0f), 1e-5);
    EXPECT_NEAR(d.y, std::sqrt(2.0f), 1e-5);

    // Scale first, then translate.
    const auto t = AffineTransform::translation(5, 6) * AffineTransform::scale(2, 3);
    // (1, 1) is scaled to (2, 3) and then moved by (5, 6) to (7, 9); the other order would give
    // (12, 21).
    EXPECT_EQ(t.apply({1, 1}), (Vec2{7, 9}));
}

TEST(GeometryTransform, InverseUndoesAndSingularStaysFinite) {
    const auto t = AffineTransform::translation(100, -20) * AffineTransform::rotationClockwise(30) *
                   AffineTransform::scale(0.8f, 2.5f);
    const Vec2 p{12.5f, -7};
    const Vec2 back = t.inverted().apply(t.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-4);
    EXPECT_NEAR(back.y, p.y, 1e-4);

    // Scaling by zero has no inverse. inverted() then yields a transform that sends points to the
    // origin, instead of dividing by zero and spreading infinities.
    const auto singular = (AffineTransform::translation(3, 4) * AffineTransform::scale(0, 0)).inverted();
    const Vec2 s = singular.apply({1000, -50});
    EXPECT_EQ(s, (Vec2{0, 0}));
}

TEST(GeometryTransform, BoxOfRotatedRectangle) {
    // The turn maps (x, y) to (y, -x), so the corner (4, 2) lands on (2, -4) and the result spans
    // x 0 to 2 and y -4 to 0.
    const Rect box = AffineTransform::rotationClockwise(90).apply(Rect{0, 0, 4, 2});
    EXPECT_NEAR(box.minX(), 0, 1e-6);
    EXPECT_NEAR(box.maxX(), 2, 1e-6);
    EXPECT_NEAR(box.minY(), -4, 1e-6);
    EXPECT_NEAR(box.maxY(), 0, 1e-6);
}
