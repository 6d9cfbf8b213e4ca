// Sprites as pictures: coverage under transforms, blending arithmetic, draw order,
// visibility and cascading opacity.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/Rasterizer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "node_test_support.h"
#include "render_test_support.h"

using namespace engine;
using namespace rendertest;

namespace {

constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

// Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
Texture* quadrants(int w, int h) {
    return makeTexture(w, h, [w, h](int u, int v) {
        const bool left = u < w / 2, top = v < h / 2;
        return top ? (left ? kRed : kGreen) : (left ? kBlue : kWhite);
    });
}

// A w x h frame cut into tiles of tw x th, as tile redraws clip their quads.
std::vector<raster::ClipRect> tileGrid(int w, int h, int tw, int th) {
    // Clips are half open and meet without overlapping, so a blended pixel is touched once however
    // the frame is cut. The last column and row are trimmed to the frame: a width of 130 in tiles
    // of 32 gives starts 0, 32, 64, 96 and 128, the last only 2 wide.
    std::vector<raster::ClipRect> tiles;
    for (int y = 0; y < h; y += th)
        for (int x = 0; x < w; x += tw) tiles.push_back({x, y, std::min(w, x + tw), std::min(h, y + th)});
    return tiles;
}

// A backdrop whose red, green and alpha each repeat with their own period (blue stays 0),
// so that every blend reads a different destination from pixel to pixel.
struct Stripes {
    // Red runs over 0 to redPeriod - 1; green and alpha start at their From value and run over
    // their period. With {89, 60, 190, 100, 150} green covers 60 to 249 and alpha 100 to 249.
    int redPeriod, greenFrom, greenPeriod, alphaFrom, alphaPeriod;
};
std::vector<uint8_t> stripedBackdrop(int w, int h, Stripes s) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // The index runs on from row to row, so the pattern shifts between rows: at width 120 and red
    // period 97, the pixel below one of red 0 has red 23. A sum past 255 wraps in the cast: 90 +
    // 169 = 259 is stored as 3.
    for (int i = 0; i < w * h; ++i) {
        pixels[i * 4 + 0] = static_cast<uint8_t>(i % s.redPeriod);
        pixels[i * 4 + 1] = static_cast<uint8_t>(s.greenFrom + i % s.greenPeriod);
        pixels[i * 4 + 3] = static_cast<uint8_t>(s.alphaFrom + i % s.alphaPeriod);
    }
    return pixels;
}

// Every kernel set must give the same pixels (a level the processor lacks runs the one below).
constexpr raster::KernelLevel kLevels[] = {raster::KernelLevel::Portable, raster::KernelLevel::Sse2,
                                           raster::KernelLevel::Avx2, raster::KernelLevel::Avx512};

// The names also end up in test names through levelParamName, and gtest takes only letters, digits
// and underscores there, so keep to those in a new case. The "?" after the switch is reached only
// by a value that is none of the enumerators.
const char* levelName(raster::KernelLevel level) {
    switch (level) {
        case raster::KernelLevel::Portable: return "portable";
        case raster::KernelLevel::Sse2: return "sse2";
        case raster::KernelLevel::Avx2: return "avx2";
        case raster::KernelLevel::Avx512: return "avx512";
        case raster::KernelLevel::Best: return "best";
    }
    return "?";
}

// Adds no teardown, so a test here that changes the kernel level or the full-redraw mode has to
// put it back itself; both settings outlive the test.
class RenderSprite : public enginetest::EngineTest {};

// Each SIMD kernel level against the portable kernels, bit for bit; a level this processor
// (or build) lacks is skipped.
template <typename Base>
class EachKernelLevel : public Base, public ::testing::WithParamInterface<raster::KernelLevel> {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the body is not run, which keeps a lower level, run in
        // place of a missing one, from passing under this level's name.
        if (!raster::kernelLevelAvailable(GetParam()))
            GTEST_SKIP() << "no " << levelName(GetParam()) << " kernels on this processor";
    }
    void TearDown() override {
        // Runs even if a body leaves early through an ASSERT, so a level set there does not leak
        // into the next test.
        raster::setKernelLevel(raster::KernelLevel::Best);
        Base::TearDown();
    }
    // The level's pixels and the portable ones, each from `draw` under that level.
    template <typename Draw>
    void expectPortablePixels(Draw draw, const char* what = "") {
        // The callable runs twice, so it must build its input afresh each time; anything left over
        // from the portable run would show up as a difference between the levels. It must not set
        // a kernel level itself, or both runs would use that one.
        raster::setKernelLevel(raster::KernelLevel::Portable);
        const auto reference = draw();
        raster::setKernelLevel(GetParam());
        const auto pixels = draw();
        raster::setKernelLevel(raster::KernelLevel::Best);
        // Any type with == will do: the tests here hand over plain pixel vectors or pairs of
        // pixels and a covered count. Inside EXPECT_TRUE a failure prints this message and not the
        // buffers.
        EXPECT_TRUE(pixels == reference) << levelName(GetParam()) << " differs from the portable kernels " << what;
    }
};

class RenderSpriteLevels : public EachKernelLevel<enginetest::EngineTest> {
protected:
    // Draws a fresh scene from `build`: the level's frame must equal the portable one.
    template <typename BuildScene>
    void expectSamePixels(BuildScene build) {
        // Scene and frame buffer are both new on each call, so the renderer cannot carry tiles
        // over from the run under the other level, and each kernel set draws the whole picture.
        expectPortablePixels([&] {
            FrameBuffer frame = frameOf(200, 140);
            Renderer::instance().renderScene(build(), frame);
            return frame.rgba;
        });
    }
};

// Calls raster::drawQuad on its own byte buffers, without scene or renderer, which is why the
// plain gtest base is enough.
class RasterLevels : public EachKernelLevel<::testing::Test> {};

std::string levelParamName(const ::testing::TestParamInfo<raster::KernelLevel>& info) {
    return levelName(info.param);
}

}  // namespace

namespace engine::raster {
// gtest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// KernelLevel; in the unnamed namespace above it would not be found and failures would show the
// bare value.
void PrintTo(KernelLevel level, std::ostream* os) { *os << levelName(level); }
}  // namespace engine::raster

// Portable is left out because it is the reference that each parameter is compared with; bodies
// that also test it, such as the border and preparation ones, name it in their own loops.
INSTANTIATE_TEST_SUITE_P(Simd, RenderSpriteLevels,
                         ::testing::Values(raster::KernelLevel::Sse2, raster::KernelLevel::Avx2,
                                           raster::KernelLevel::Avx512),
                         levelParamName);
INSTANTIATE_TEST_SUITE_P(Simd, RasterLevels,
                         ::testing::Values(raster::KernelLevel::Sse2, raster::KernelLevel::Avx2,
                                           raster::KernelLevel::Avx512),
                         levelParamName);

// Works backwards from the picture: each pixel centre goes through the inverse of the node's
// transform into content space, where the quad is simply 0 to 32 by 0 to 20. From there the test
// works out whether the pixel should be covered and by which quadrant, then compares that with the
// frame.
TEST_F(RenderSprite, TransformedSpriteCoversExactlyItsQuad) {
    struct Case {
        float x, y, scaleX, scaleY, rotation;
        bool flipX, flipY;
        Vec2 anchor;
    } cases[] = {
        {40.0f, 30.0f, 1.0f, 1.0f, 0.0f, false, false, {0.5f, 0.5f}},
        {40.25f, 30.6f, 1.5f, 0.75f, 0.0f, true, false, {0.5f, 0.5f}},
        {50.0f, 45.0f, 1.0f, 1.0f, 90.0f, false, true, {0.5f, 0.5f}},
        {47.3f, 41.8f, 1.3f, 0.9f, 33.0f, true, true, {0.25f, 0.8f}},
        {10.0f, 70.0f, 2.0f, 2.0f, -120.0f, false, false, {0.0f, 0.0f}},  // cut by the frame's edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case at " + std::to_string(c.x) + ", " + std::to_string(c.y) + " rot " +
                     std::to_string(c.rotation));
        Scene* scene = Scene::create();
        Sprite* s = Sprite::createWithTexture(quadrants(32, 20));
        s->setAnchorPoint(c.anchor);
        s->setPosition(c.x, c.y);
        s->setScale(c.scaleX, c.scaleY);
        s->setRotation(c.rotation);
        s->setFlippedX(c.flipX);
        s->setFlippedY(c.flipY);
        scene->addChild(s);
        FrameBuffer frame = frameOf(96, 80);
        Renderer::instance().renderScene(scene, frame);

        const AffineTransform inv = s->nodeToWorldTransform().inverted();
        const Rect box = s->boundingBox();
        int covered = 0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const Vec2 q = inv.apply(Vec2{x + 0.5f, y + 0.5f});  // the pixel's centre in content space
                const Pixel got = at(frame, x, y);
                constexpr float e = 0.02f;  // centres on an edge could go either way
                // Beyond the edge by more than e the pixel must be untouched, inside by more than
                // e it must be drawn, and between the two nothing is asked of it: q.x = 32.01
                // passes this line and is dropped by the next test on q.
                if (q.x < -e || q.y < -e || q.x > 32 + e || q.y > 20 + e) {
                    ASSERT_EQ(got, kBlack) << "outside the quad at " << x << ", " << y;
                    continue;
                }
                if (q.x < e || q.y < e || q.x > 32 - e || q.y > 20 - e) continue;
                ++covered;
                EXPECT_TRUE(box.containsPoint({x + 0.5f, y + 0.5f})) << x << ", " << y;
                // Away from the quadrant borders the colour is the flipped texel's.
                const float u = c.flipX ? 32 - q.x : q.x, v = c.flipY ? q.y : 20 - q.y;
                // Content y goes up while texel v goes down, so an unflipped q.y of 17 is v = 3,
                // in the red and green half. Within 1.5 texels of a border, filtering can mix two
                // quadrants; there only alpha is checked, which stays 255 because all four are
                // opaque.
                if (std::fabs(u - 16) < 1.5f || std::fabs(v - 10) < 1.5f) {
                    EXPECT_EQ(got[3], 255) << x << ", " << y;
                    continue;
                }
                const Pixel want = v < 10 ? (u < 16 ? kRed : kGreen) : (u < 16 ? kBlue : kWhite);
                ASSERT_EQ(got, want) << "at " << x << ", " << y << " (texel " << u << ", " << v << ")";
            }
        }
        // Area check: the covered pixels add up to the quad's area where it lies in the frame.
        if (c.x != 10.0f) {
            const float area = 32 * 20 * c.scaleX * c.scaleY;
            // Turning keeps the area, so only the scales count: the second case gives 32 x 20 x
            // 1.5 x 0.75 = 720 pixels, with 57.6 either way for the band at the edges. The case at
            // x = 10 is left out, being cut by the frame.
            EXPECT_NEAR(covered, area, area * 0.08);
        }
        EXPECT_GT(covered, 0);
    }
}

// Two 8 x 8 sprites fill the frame exactly, so all 64 pixels go through the same sum: the top
// texel, scaled by its opacity, times the source factor, plus the pixel below times the
// destination factor, each channel capped at 255.
TEST_F(RenderSprite, OpacityAndBlendFunctionsGiveTheExpectedValues) {
    struct Case {
        const char* name;
        Pixel source;  // premultiplied texel
        uint8_t opacity;
        // Erasing draws no colour and scales all four channels below, alpha included, by 1 -
        // source alpha: with alpha 128, 200 becomes 200 x 127 / 255 = 99.6, expected as 100, and
        // alpha 255 becomes 127.
        BlendFunc blend;
        Pixel below;
        // Half-opacity red over blue: 255 x 128 / 255 = 128 red, and the blue keeps 255 x (255 -
        // 128) / 255 = 127. Additive at the same opacity gives 64, because the source, already
        // down to 128, is multiplied by its alpha of 128 once more: 128 x 128 / 255 = 64.3.
        Pixel expected;
    } cases[] = {
        {"normal opaque", {255, 0, 0, 255}, 255, BlendFunc::alphaPremultiplied(), {0, 0, 255, 255}, {255, 0, 0, 255}},
        {"normal at half opacity", {255, 0, 0, 255}, 128, BlendFunc::alphaPremultiplied(), {0, 0, 255, 255},
         {128, 0, 127, 255}},
        {"normal half-transparent texel", {100, 50, 0, 128}, 255, BlendFunc::alphaPremultiplied(), {0, 0, 200, 255},
         {100, 50, 100, 255}},
        {"normal transparent texel", {0, 0, 0, 0}, 255, BlendFunc::alphaPremultiplied(), {10, 20, 30, 255},
         {10, 20, 30, 255}},
        {"additive", {255, 0, 0, 255}, 255, BlendFunc::additive(), {0, 100, 100, 255}, {255, 100, 100, 255}},
        {"additive at half opacity", {255, 0, 0, 255}, 128, BlendFunc::additive(), {0, 100, 100, 255},
         {64, 100, 100, 255}},
        {"additive saturates", {200, 200, 0, 255}, 255, BlendFunc::additive(), {100, 0, 0, 255}, {255, 200, 0, 255}},
        {"one, one", {60, 60, 0, 60}, 255, {BlendFactor::One, BlendFactor::One}, {100, 100, 100, 255},
         {160, 160, 100, 255}},
        {"erase opaque", {255, 255, 255, 255}, 255, BlendFunc::erase(), {200, 100, 50, 255}, {0, 0, 0, 0}},
        {"erase half", {128, 128, 128, 128}, 255, BlendFunc::erase(), {200, 100, 50, 255}, {100, 50, 25, 127}},
        {"multiply (dst colour, zero)", {128, 255, 0, 255}, 255, {BlendFactor::DstColor, BlendFactor::Zero},
         {200, 100, 50, 255}, {100, 100, 0, 255}},
    };
    for (const Case& c : cases) {
        for (raster::KernelLevel level : kLevels) {
            raster::setKernelLevel(level);
            Scene* scene = Scene::create();
            Sprite* below = Sprite::createWithTexture(solidTexture(8, 8, c.below));
            below->setAnchorPoint({0, 0});
            Sprite* top = Sprite::createWithTexture(solidTexture(8, 8, c.source));
            top->setAnchorPoint({0, 0});
            top->setOpacity(c.opacity);
            top->setBlendFunc(c.blend);
            scene->addChild(below);
            scene->addChild(top);
            FrameBuffer frame = frameOf(8, 8);
            Renderer::instance().renderScene(scene, frame);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_TRUE(near(at(frame, x, y), c.expected))
                        << c.name << " (" << raster::activeKernels() << "): " << show(at(frame, x, y)) << " at " << x
                        << ", " << y << ", expected " << show(c.expected);
        }
    }
    raster::setKernelLevel(raster::KernelLevel::Best);
}

TEST_F(RenderSprite, DrawOrderFollowsZOrdersAndArrival) {
    // Three overlapping squares at the same place; the pixel shows the last drawn.
    struct Case {
        const char* name;
        int localZ[3];
        float globalZ[3];
        Pixel expected;
    } cases[] = {
        {"order of addition", {0, 0, 0}, {0, 0, 0}, kBlue},
        {"local z over addition", {2, 1, 0}, {0, 0, 0}, kRed},
        {"negative local z under the parent's others", {0, -1, -1}, {0, 0, 0}, kRed},
        {"global z above tree order", {5, 0, 0}, {0, 1, 0}, kGreen},
        {"global z sorted", {0, 0, 0}, {3, 2, 1}, kRed},
        {"global z ties keep tree order", {0, 0, 0}, {1, 1, 0}, kGreen},
    };
    const Pixel colours[3] = {kRed, kGreen, kBlue};
    // Lower global z is drawn first; equal global z falls back to local z, then to order of
    // addition, and the last drawn shows. In the last case red and green tie at 1 above blue's 0,
    // and green, added later, wins. In the fourth, green's global 1 beats red's local 5.
    for (const Case& c : cases) {
        Scene* scene = Scene::create();
        for (int i = 0; i < 3; ++i) {
            Sprite* s = Sprite::createWithTexture(solidTexture(4, 4, colours[i]));
            s->setPosition(4, 4);
            s->setGlobalZOrder(c.globalZ[i]);
            scene->addChild(s, c.localZ[i]);
        }
        FrameBuffer frame = frameOf(8, 8);
        Renderer::instance().renderScene(scene, frame);
        EXPECT_EQ(at(frame, 4, 4), c.expected) << c.name;
    }
}

// Red sits in a group of local z 0 under a larger green sibling of local z 10, so tree order alone
// would hide it; global z 1 takes it out of its group's place in the order.
TEST_F(RenderSprite, GlobalZOrderLiftsANestedSpriteAboveLaterSiblingsOfItsParent) {
    Scene* scene = Scene::create();
    Node* group = Node::create();
    Sprite* nested = Sprite::createWithTexture(solidTexture(4, 4, kRed));
    nested->setPosition(4, 4);
    nested->setGlobalZOrder(1);
    group->addChild(nested);
    scene->addChild(group);
    Sprite* later = Sprite::createWithTexture(solidTexture(8, 8, kGreen));
    later->setPosition(4, 4);
    scene->addChild(later, 10);
    FrameBuffer frame = frameOf(8, 8);
    Renderer::instance().renderScene(scene, frame);
    EXPECT_EQ(at(frame, 4, 4), kRed);
    // The corner lies outside the small red square, which shows that green was really drawn and
    // merely lies under red in the middle.
    EXPECT_EQ(at(frame, 0, 0), kGreen);
}

// The white child is drawn two levels below the node being varied. The frame starts black, so the
// expected values read straight off: with cascading, 255 x 51 / 255 = 51 in each colour; without
// it, the parent's 51 changes nothing; and a hidden parent leaves the black ground whatever
// cascade says.
TEST_F(RenderSprite, InvisibleSubtreesAreSkippedAndOpacityCascadesOnlyWhenAsked) {
    struct Case {
        bool parentVisible;
        bool cascade;
        uint8_t parentOpacity;
        Pixel expected;
    } cases[] = {
        {true, false, 51, kWhite},
        {true, true, 51, {51, 51, 51, 255}},
        {true, true, 255, kWhite},
        {false, false, 255, kBlack},
        {false, true, 51, kBlack},
    };
    for (const Case& c : cases) {
        Scene* scene = Scene::create();
        Node* parent = Node::create();
        parent->setVisible(c.parentVisible);
        parent->setOpacity(c.parentOpacity);
        parent->setCascadeOpacityEnabled(c.cascade);
        Node* middle = Node::create();  // cascading passes through plain nodes that cascade too
        middle->setCascadeOpacityEnabled(true);
        Sprite* child = Sprite::createWithTexture(solidTexture(8, 8, kWhite));
        child->setAnchorPoint({0, 0});
        middle->addChild(child);
        parent->addChild(middle);
        scene->addChild(parent);
        FrameBuffer frame = frameOf(8, 8);
        Renderer::instance().renderScene(scene, frame);
        EXPECT_TRUE(near(at(frame, 3, 3), c.expected))
            << "visible " << c.parentVisible << " cascade " << c.cascade << ": " << show(at(frame, 3, 3));
        EXPECT_EQ(child->opacity(), 255) << "the child's own value stays";
    }
}

TEST_F(RenderSprite, MissingImageDrawsTheVisiblePlaceholder) {
    enginetest::LogCapture log;
    Scene* scene = Scene::create();
    Sprite* s = Sprite::create("render_no_such_picture.png");
    ASSERT_NE(s, nullptr);
    s->setAnchorPoint({0, 0});
    scene->addChild(s);
    FrameBuffer frame = frameOf(64, 64);
    Renderer::instance().renderScene(scene, frame);
    // Frame y counts up from the bottom, so with the 64-high picture anchored at 0, 0 its top row
    // is y = 63. By x = 8 the check has changed from magenta to black.
    EXPECT_EQ(at(frame, 0, 63), (Pixel{255, 0, 255, 255}));  // magenta check, top-left of the picture
    EXPECT_EQ(at(frame, 8, 63), kBlack);
    EXPECT_EQ(log.lines.size(), 1u);
}

// Each level is held against the same stored picture, so this pins down the result itself, where
// the level tests only show that the kernel sets agree with one another.
TEST_F(RenderSprite, SceneOfTransformsMatchesTheExpectedPicture) {
    for (raster::KernelLevel level : kLevels) {
        raster::setKernelLevel(level);
        SCOPED_TRACE(raster::activeKernels());
        Scene* scene = Scene::create();
        Sprite* bg = Sprite::createWithTexture(
            makeTexture(96, 64, [](int u, int v) { return Pixel{uint8_t(u * 2), uint8_t(v * 3), 90, 255}; }));
        bg->setAnchorPoint({0, 0});
        scene->addChild(bg);
        Sprite* a = Sprite::createWithTexture(quadrants(20, 14));
        a->setPosition(24.3f, 40.7f);
        a->setRotation(27);
        a->setScale(1.4f, 0.8f);
        a->setFlippedX(true);
        scene->addChild(a);
        // A soft disc, half transparent, drawn magnified so the bilinear blend shows.
        Sprite* b = Sprite::createWithTexture(makeTexture(8, 8, [](int u, int v) {
            // 3.5 is the middle of eight texels. Alpha drops by 60 a texel: the four inner ones at
            // distance 0.71 get 212, and from 4.25 outwards it is clamped to 0, so the corners at
            // 4.95 are clear.
            const float d = std::hypot(u - 3.5f, v - 3.5f);
            const auto alpha = static_cast<uint8_t>(std::clamp(255.0f - d * 60.0f, 0.0f, 255.0f));
            return Pixel{alpha, static_cast<uint8_t>(alpha / 2), 0, alpha};
        }));
        b->setPosition(66.6f, 30.2f);
        b->setScale(4.5f);
        b->setOpacity(200);
        scene->addChild(b);
        Sprite* glow = Sprite::createWithTexture(solidTexture(6, 6, {40, 40, 120, 160}));
        glow->setPosition(70, 36);
        glow->setRotation(-45);
        glow->setScale(2.2f);
        glow->setBlendFunc(BlendFunc::additive());
        scene->addChild(glow);
        FrameBuffer frame = frameOf(96, 64);
        Renderer::instance().renderScene(scene, frame);
        expectMatchesPng(frame, "sprites_expected.png");
    }
    raster::setKernelLevel(raster::KernelLevel::Best);
}

TEST_P(RenderSpriteLevels, EveryKernelSetGivesTheSamePixelsBitForBit) {
    // Many sizes, turns, opacities and blends, so runs of every length and remainder occur.
    auto build = [] {
        // Everything is computed from i, with no random numbers, because build is called once for
        // each level and both scenes must be the same.
        Scene* scene = Scene::create();
        Sprite* bg = Sprite::createWithTexture(
            makeTexture(64, 48, [](int u, int v) { return Pixel{uint8_t(u * 4), uint8_t(v * 5), 77, 255}; }));
        bg->setAnchorPoint({0, 0});
        bg->setScale(3.1f, 2.7f);
        scene->addChild(bg);
        const BlendFunc blends[] = {BlendFunc::alphaPremultiplied(), BlendFunc::additive(), BlendFunc::erase(),
                                    {BlendFactor::One, BlendFactor::One},
                                    {BlendFactor::DstColor, BlendFactor::OneMinusSrcAlpha}};
        for (int i = 0; i < 40; ++i) {
            const int w = 3 + (i * 7) % 29, h = 2 + (i * 5) % 23;
            Sprite* s = Sprite::createWithTexture(makeTexture(w, h, [i](int u, int v) {
                const auto a = static_cast<uint8_t>((u * 37 + v * 11 + i * 13) % 256);
                // The factors are at most 1 (u % 3 over 2 is 0, a half or 1), so colour stays
                // within alpha, as premultiplied texels need.
                return Pixel{static_cast<uint8_t>(a * (u % 3) / 2), static_cast<uint8_t>(a / 2),
                             static_cast<uint8_t>(a * (v % 2)), a};
            }));
            s->setPosition(7.3f + (i * 23) % 180, 5.9f + (i * 17) % 120);
            s->setRotation(i * 37.5f);
            s->setScale(0.4f + (i % 7) * 0.35f, 0.5f + (i % 5) * 0.3f);
            s->setFlippedX(i % 3 == 0);
            s->setOpacity(static_cast<uint8_t>(80 + (i * 29) % 176));
            s->setColor({255, static_cast<uint8_t>(255 - i * 3), 200});
            s->setBlendFunc(blends[i % 5]);
            scene->addChild(s);
        }
        return scene;
    };
    expectSamePixels(build);
}

TEST_P(RenderSpriteLevels, ThinTexturesAndWideQuadsGiveTheSamePixelsOnEveryKernelSet) {
    // Textures one or two texels thin (where the whole-row kernels step aside or clamp
    // both ways at once) and quads both narrower and wider than 64 pixels.
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {2, 13}, {70, 3}, {40, 40}};
    const float scales[] = {0.7f, 3.3f, 9.5f};
    auto build = [&] {
        Scene* scene = Scene::create();
        int i = 0;
        for (const Size& z : sizes)
            for (float scale : scales) {
                Sprite* s = Sprite::createWithTexture(makeTexture(z.w, z.h, [i](int u, int v) {
                    const auto a = static_cast<uint8_t>(60 + (u * 53 + v * 29 + i * 17) % 196);
                    return Pixel{static_cast<uint8_t>(a * (u % 2)), static_cast<uint8_t>(a / 3), a, a};
                }));
                s->setPosition(20.5f + (i * 41) % 170, 15.25f + (i * 29) % 110);
                // The added half degree keeps the first sprite, i = 0, from being unturned, so all
                // 21 stand at an angle.
                s->setRotation(i * 23.0f + 0.5f);
                s->setScale(scale, scale * 0.8f);
                s->setOpacity(static_cast<uint8_t>(120 + (i * 37) % 136));
                s->setBlendFunc(i % 2 ? BlendFunc::additive() : BlendFunc::alphaPremultiplied());
                scene->addChild(s);
                ++i;
            }
        return scene;
    };
    expectSamePixels(build);
}

// Two buffers are kept apart: tiles goes on from frame to frame and gets only what changed, while
// fresh is new for each step and drawn in full. Equality at each step means that no tile which
// needed drawing was left out.
TEST_F(RenderSprite, RedrawingOnlyWhatChangedGivesTheFullRedrawsPixels) {
    Scene* scene = Scene::create();
    Sprite* bg = Sprite::createWithTexture(
        makeTexture(50, 40, [](int u, int v) { return Pixel{uint8_t(u * 5), uint8_t(v * 6), 90, 255}; }));
    bg->setAnchorPoint({0, 0});
    bg->setScale(4.1f, 3.3f);  // scaled and at fractional texel steps, like real backgrounds
    scene->addChild(bg);
    std::vector<Sprite*> sprites;
    for (int i = 0; i < 12; ++i) {
        Sprite* s = Sprite::createWithTexture(makeTexture(9 + i, 7 + i % 5, [i](int u, int v) {
            const auto a = static_cast<uint8_t>(90 + (u * 31 + v * 17 + i * 7) % 166);
            return Pixel{a, static_cast<uint8_t>(a / 2), static_cast<uint8_t>(a * (u % 2)), a};
        }));
        s->setPosition(13.7f + i * 15.1f, 11.3f + (i * 37) % 100);
        s->setRotation(i * 21.0f);
        s->setScale(1.3f);
        scene->addChild(s, i % 3);
        sprites.push_back(s);
    }
    // Held by a RefPtr because the steps hand on only the raw pointer, and the texture has no
    // other owner until the fourth change puts it on a sprite.
    RefPtr<Texture> other = solidTexture(5, 5, {200, 10, 10, 200});

    // Each step changes one thing a real frame changes; every frame drawn tile by tile
    // must equal a full redraw, and a small change must leave most tiles alone.
    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] { sprites[0]->setPosition(sprites[0]->position() + Vec2{0.37f, -1.2f}); },
        [&] { sprites[1]->setOpacity(90); },
        [&] { sprites[2]->setVisible(false); },
        [&] { sprites[3]->setTexture(other.get()); },
        [&] { sprites[4]->setLocalZOrder(-1); },
        [&] { sprites[5]->setRotation(100); sprites[6]->setColor({10, 200, 30}); },
        [&] { sprites[7]->removeFromParent(); },
        [&] { sprites[2]->setVisible(true); sprites[8]->setBlendFunc(BlendFunc::additive()); },
        [&] { sprites[9]->setLocalZOrder(5); },
    };
    Renderer& renderer = Renderer::instance();
    FrameBuffer tiles = frameOf(256, 160);
    // Step 0 changes nothing and is the buffer's first frame, which is drawn whole; from step 1
    // on, fewer tiles than the total must be drawn.
    for (size_t k = 0; k < steps.size(); ++k) {
        steps[k]();
        renderer.renderScene(scene, tiles);
        if (k > 0) {
            EXPECT_LT(renderer.lastTilesDrawn(), renderer.lastTileCount()) << "step " << k;
        }
        renderer.setFullRedraw(true);
        FrameBuffer fresh = frameOf(256, 160);
        renderer.renderScene(scene, fresh);
        renderer.setFullRedraw(false);
        ASSERT_EQ(tiles.rgba, fresh.rgba) << "step " << k;
        tiles = fresh;  // carries on from the full frame, which the renderer now knows as its last
    }
    // The scene is unchanged here, so the buffer alone decides: new to the renderer, it holds none
    // of the earlier tiles and must get them all.
    FrameBuffer fresh = frameOf(256, 160);
    renderer.renderScene(scene, fresh);
    EXPECT_EQ(renderer.lastTilesDrawn(), renderer.lastTileCount()) << "a buffer it did not draw is drawn whole";
}

TEST_F(RenderSprite, TurnedSpritesThatMoveAreDrawnFromBlocksAddedToThePreparationOthersHold) {
    // One picture under an unturned sprite and a swaying one, another under a sprite lying
    // still at an angle. Once the swaying one has moved, its picture gets its blocks, added to
    // the preparation the unturned sprite's quad of the same frame took without them.
    auto picture = [](int seed) {
        return makeTexture(23, 19, [seed](int u, int v) {
            const auto a = static_cast<uint8_t>(u > 2 && v > 1 ? 60 + (u * 29 + v * 13 + seed) % 196 : 0);
            return Pixel{a, static_cast<uint8_t>(a / 3), static_cast<uint8_t>(a * (v % 2)), a};
        });
    };
    RefPtr<Texture> swayed = picture(0), lying = picture(7);
    Scene* scene = Scene::create();
    Sprite* still = Sprite::createWithTexture(swayed.get());
    still->setPosition(30.4f, 40.2f);
    Sprite* swaying = Sprite::createWithTexture(swayed.get());
    swaying->setPosition(70.3f, 44.6f);
    swaying->setRotation(1.4f);
    swaying->setScale(0.8f, 1.0f);
    Sprite* aslant = Sprite::createWithTexture(lying.get());
    aslant->setPosition(95.5f, 30.1f);
    aslant->setRotation(30.0f);
    for (Sprite* s : {still, swaying, aslant}) scene->addChild(s);
    // Taken before the first frame and kept as a bare pointer, so later checks watch the very
    // object the draws use. The argument false asks for a preparation without blocks.
    const raster::PreparedTexels* prepared = swayed->prepared(false);
    ASSERT_NE(prepared, nullptr);
    Renderer& renderer = Renderer::instance();
    renderer.setFullRedraw(true);
    FrameBuffer frame = frameOf(120, 80);
    renderer.renderScene(scene, frame);
    EXPECT_TRUE(prepared->blocks.empty()) << "turned, but not moved yet";
    // Moving is judged between frames: the angle goes from 1.4 to -0.9 degrees, while the first
    // frame had nothing to compare with.
    swaying->setRotation(-0.9f);
    renderer.renderScene(scene, frame);
    // Same address, so the blocks were filled in on the existing object; a new one would leave the
    // pointer taken earlier behind.
    EXPECT_EQ(swayed->prepared(false), prepared);
    // The 23 x 19 picture has 24 x 20 places where a 2 x 2 read can fall, counting those that hang
    // over an edge; each block is four texels of 4 bytes, 16 in all.
    EXPECT_EQ(prepared->blocks.size(), size_t{24 * 20 * 16});
    EXPECT_TRUE(lying->prepared(false)->blocks.empty()) << "lying still";
    // The blocks give the portable kernels' pixels.
    raster::setKernelLevel(raster::KernelLevel::Portable);
    FrameBuffer portable = frameOf(120, 80);
    renderer.renderScene(scene, portable);
    raster::setKernelLevel(raster::KernelLevel::Best);
    renderer.setFullRedraw(false);
    EXPECT_EQ(frame.rgba, portable.rgba);
}

// Every tile keeps the settled quads under its first changing one; a change anywhere in
// that kept bottom (under a still quad, too) must reach the next frame. Each change comes
// after a few still frames, so it lands on bottoms that have settled.
TEST_F(RenderSprite, KeptBottomsFollowChangesUnderStillQuads) {
    // Six translucent layers at local z 0 to 5 lie over a background at -10, and layers[1] turns
    // in each frame. What lies below it in a tile can settle; what lies above has to be drawn over
    // it again.
    Scene* scene = Scene::create();
    Texture* gradient = makeTexture(40, 30, [](int u, int v) { return Pixel{uint8_t(u * 6), uint8_t(v * 8), 70, 255}; });
    Sprite* bg = Sprite::createWithTexture(gradient);
    bg->setAnchorPoint({0, 0});
    bg->setScale(5.3f, 4.7f);
    scene->addChild(bg, -10);
    // Half-transparent layers over each other, so every one shows through the ones above.
    std::vector<Sprite*> layers;
    for (int i = 0; i < 6; ++i) {
        Sprite* s = Sprite::createWithTexture(makeTexture(30 + 7 * i, 20 + 5 * i, [i](int u, int v) {
            const auto a = static_cast<uint8_t>(60 + (u * 13 + v * 7 + i * 29) % 120);
            return Pixel{a, static_cast<uint8_t>(a / 3), static_cast<uint8_t>(a * (i % 2)), a};
        }));
        s->setPosition(40.3f + i * 21.7f, 30.6f + i * 13.1f);
        s->setScale(1.7f, 1.4f);
        s->setRotation(i * 9.0f);
        scene->addChild(s, i);
        layers.push_back(s);
    }
    Sprite* swaying = layers[1];  // changes every frame, low in the order
    Texture* drawnOn = makeTexture(16, 16, [](int u, int v) { return Pixel{uint8_t(u * 15), 0, uint8_t(v * 15), 255}; });
    Sprite* canvas = Sprite::createWithTexture(drawnOn);
    canvas->setPosition(150.2f, 90.7f);
    scene->addChild(canvas, 2);
    RefPtr<Texture> other = solidTexture(9, 9, {10, 120, 200, 220});
    // Null until the third change creates the sprite; the later change that hides it relies on the
    // list being run in order.
    Sprite* late = nullptr;

    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"the background moves under everything", [&] { bg->setPosition({0.4f, -0.3f}); }},
        {"a bottom layer fades under still ones", [&] { layers[0]->setOpacity(120); }},
        {"a new sprite comes in under still ones",
         [&] {
             late = Sprite::createWithTexture(other.get());
             late->setPosition(90.5f, 60.5f);
             late->setScale(3.0f);
             scene->addChild(late, -1);
         }},
        {"a still layer leaves from the middle", [&] { layers[3]->removeFromParent(); }},
        {"two still layers swap places", [&] { layers[2]->setLocalZOrder(4); layers[4]->setLocalZOrder(2); }},
        {"pixels change in a texture under still layers",
         [&] {
             // Only the first row is written: 16 texels of 4 bytes, and just the red byte of each.
             // No sprite is told, so the renderer has to learn of it from the texture.
             uint8_t* px = drawnOn->mutablePixels();
             for (int k = 0; k < 16 * 4; k += 4) px[k] = 255;
         }},
        {"the new sprite turns invisible", [&] { late->setVisible(false); }},
        {"a top layer changes texture", [&] { layers[5]->setTexture(other.get()); }},
        {"nothing changes", [] {}},
    };
    Renderer& renderer = Renderer::instance();
    FrameBuffer frame = frameOf(224, 160);
    int step = 0;
    auto drawAndCompare = [&](const std::string& what) {
        swaying->setRotation(static_cast<float>(++step) * 1.3f);
        renderer.renderScene(scene, frame);
        // The order matters: the partial draw comes first, on the buffer drawn last, then the full
        // one for comparison into a new buffer.
        renderer.setFullRedraw(true);
        FrameBuffer fresh = frameOf(224, 160);
        renderer.renderScene(scene, fresh);
        renderer.setFullRedraw(false);
        ASSERT_EQ(frame.rgba, fresh.rgba) << what << ", frame " << step;
        // The renderer's last buffer is now fresh, so frame takes its pixels over and the next
        // partial draw goes on from there. An ASSERT above leaves just the lambda, not the test.
        frame = fresh;
    };
    // Four frames before each change let the bottoms settle; the one after the change can catch a
    // stale bottom being reused, and the next a bottom that was rebuilt wrongly but not yet shown.
    for (const auto& [what, change] : changes) {
        for (int still = 0; still < 4; ++still) drawAndCompare(std::string("still frames before: ") + what);
        change();
        drawAndCompare(what);
        drawAndCompare(std::string("the frame after: ") + what);
    }
    // A buffer the renderer did not draw last starts from the kept bottoms everywhere.
    FrameBuffer other1 = frameOf(224, 160);
    renderer.renderScene(scene, other1);
    EXPECT_EQ(other1.rgba, frame.rgba) << "a fresh buffer drawn from the kept bottoms";
    // So does a frame of another size, after which the old size comes back.
    FrameBuffer small = frameOf(100, 70);
    // The size goes from 224 x 160 to 100 x 70, so the tiles are other ones; bottoms kept for the
    // old size must not be used for them.
    renderer.renderScene(scene, small);
    renderer.setFullRedraw(true);
    FrameBuffer smallFull = frameOf(100, 70);
    renderer.renderScene(scene, smallFull);
    renderer.setFullRedraw(false);
    EXPECT_EQ(small.rgba, smallFull.rgba) << "another size";
    frame = frameOf(224, 160);
    for (int k = 0; k < 4; ++k) drawAndCompare("the old size again");
}

TEST_P(RenderSpriteLevels, UnturnedWideQuadsGiveTheSamePixelsOnEveryKernelSet) {
    // Scaled but not turned (each pixel row reads one texel row pair): shrunk, stretched,
    // flipped, at fractional offsets, under every blend and modulation, and shrunk so far
    // that a row reads more texels than the row kernel takes at once.
    struct Case {
        int w, h;
        float sx, sy;
    } cases[] = {{120, 40, 0.8f, 1.0f}, {90, 30, 1.0f, 1.0f}, {50, 20, 2.7f, 1.9f}, {300, 25, 0.35f, 0.6f},
                 {2000, 6, 0.05f, 3.0f}, {77, 33, 1.25f, 0.5f}};
    const BlendFunc blends[] = {BlendFunc::alphaPremultiplied(), BlendFunc::additive(), BlendFunc::erase(),
                                {BlendFactor::One, BlendFactor::One}};
    auto build = [&] {
        Scene* scene = Scene::create();
        int i = 0;
        // Variant 0 is plain, 1 flipped across, 2 flipped upside down with an opacity set, 3
        // flipped across with both opacity and tint. i counts on over all 24 sprites.
        for (const Case& c : cases)
            for (int variant = 0; variant < 4; ++variant, ++i) {
                Sprite* s = Sprite::createWithTexture(makeTexture(c.w, c.h, [i](int u, int v) {
                    const auto a = static_cast<uint8_t>(i % 3 == 0 ? 255 : 40 + (u * 61 + v * 23 + i * 11) % 216);
                    return Pixel{static_cast<uint8_t>(a * (u % 4) / 3), static_cast<uint8_t>(a / 2),
                                 static_cast<uint8_t>(a * ((u + v) % 2)), a};
                }));
                s->setPosition(60.37f + (i * 31) % 90 + variant * 0.29f, 20.61f + (i * 19) % 100);
                s->setScale(c.sx, c.sy);
                s->setFlippedX(variant % 2 == 1);
                s->setFlippedY(variant == 2);
                // The cast wraps once: at i = 23, 100 + 161 = 261 becomes 5, a nearly invisible
                // sprite. The others lie between 114 and 254.
                if (variant >= 2) s->setOpacity(static_cast<uint8_t>(100 + i * 7));
                if (variant == 3) s->setColor({200, 120, 255});
                s->setBlendFunc(blends[(i + variant) % 4]);
                scene->addChild(s);
            }
        return scene;
    };
    expectSamePixels(build);
}

TEST_P(RasterLevels, TurnedSmallQuadsOverSeveralClipsMatchThePortableKernelsAndOneWholeDraw) {
    // Particle-sized quads, turned and scaled, cut by a grid of clips (as tile redraws cut
    // them): every kernel set, drawn clip by clip or all at once, gives the whole draw's pixels.
    constexpr int kW = 96, kH = 80;
    std::vector<uint8_t> texels(16 * 12 * 4);
    for (int i = 0; i < 16 * 12; ++i) {
        const auto a = static_cast<uint8_t>(40 + (i * 71) % 216);
        texels[i * 4 + 0] = static_cast<uint8_t>(a * (i % 3) / 2);
        texels[i * 4 + 1] = static_cast<uint8_t>(a / 2);
        texels[i * 4 + 2] = a;
        texels[i * 4 + 3] = a;
    }
    const raster::Image image{texels.data(), 16, 12, 16 * 4};
    std::vector<raster::ClipRect> grid;
    for (int y = 0; y < kH; y += 13)
        for (int x = 0; x < kW; x += 11) grid.push_back({x, y, std::min(kW, x + 11), std::min(kH, y + 13)});
    struct Case {
        double scale, degrees;
        raster::Modulation mod;
        BlendFunc blend;
    } cases[] = {
        {0.6, 0, {}, BlendFunc::alphaPremultiplied()},
        {1.0, 17, {200, 180, 255, 255}, BlendFunc::alphaPremultiplied()},
        {1.7, 45, {120, 120, 120, 130}, BlendFunc::alphaPremultiplied()},
        {2.9, 123.5, {}, BlendFunc::additive()},
        {4.2, 200, {90, 60, 30, 100}, {BlendFactor::One, BlendFactor::One}},
        {0.35, 310, {255, 255, 255, 255}, BlendFunc::erase()},
        {3.6, 89.9, {250, 10, 10, 250}, {BlendFactor::DstColor, BlendFactor::OneMinusSrcAlpha}},
    };
    // With byClip false, together is ignored. Otherwise together hands drawQuad the whole list in
    // one call, and without it each clip gets a call of its own; all three ways must blend each
    // pixel exactly once.
    auto draw = [&](raster::KernelLevel level, bool byClip, bool together) {
        raster::setKernelLevel(level);
        std::vector<uint8_t> pixels(kW * kH * 4);
        for (int i = 0; i < kW * kH; ++i) pixels[i * 4 + 1] = pixels[i * 4 + 3] = static_cast<uint8_t>(100 + i % 150);
        const raster::Surface surface{pixels.data(), kW, kH, kW * 4};
        int n = 0;
        for (const Case& c : cases)
            for (int k = 0; k < 4; ++k, ++n) {
                // Each case is drawn four times, 33.3 degrees further on and a tenth of the scale
                // taller each time: k = 2 of the 45-degree case is at 111.6 degrees with height
                // factor 0.9.
                const double t = (c.degrees + k * 33.3) * M_PI / 180, sx = c.scale, sy = c.scale * (0.7 + 0.1 * k);
                // The first pair is the step in the frame for one texel along a row, the second
                // for one texel down a column, and the last the place of the texture's corner. The
                // offsets reach below 0, so some quads are cut by the frame.
                raster::Mapping m{sx * std::cos(t), sx * std::sin(t), -sy * std::sin(t), sy * std::cos(t),
                                  (n * 37) % kW - 8.3 + k * 0.37, (n * 23) % kH - 6.1 + k * 0.61};
                if (!byClip)
                    raster::drawQuad(surface, image, m, c.mod, c.blend);
                else if (together)
                    raster::drawQuad(surface, image, m, c.mod, c.blend, grid.data(), static_cast<int>(grid.size()));
                else
                    for (const raster::ClipRect& clip : grid) raster::drawQuad(surface, image, m, c.mod, c.blend, clip);
            }
        raster::setKernelLevel(raster::KernelLevel::Best);
        return pixels;
    };
    const std::vector<uint8_t> whole = draw(raster::KernelLevel::Portable, false, false);
    // Portable is in the loop too, since its clipped draws have not been compared with anything
    // yet.
    for (raster::KernelLevel level : {raster::KernelLevel::Portable, GetParam()})
        for (bool together : {false, true}) {
            EXPECT_TRUE(draw(level, false, false) == whole) << levelName(level);
            EXPECT_TRUE(draw(level, true, together) == whole) << levelName(level) << " together " << together;
        }
}

TEST_P(RasterLevels, SkippingATexturesTransparentBorderChangesNoPixel) {
    // Small textures whose visible texels sit in a corner, along an edge, on a diagonal or
    // in a soft disc, drawn turned, mirrored and scaled with every blend: each kernel set
    // skipping the transparent border gives the portable kernels' pixels drawn without it.
    constexpr int kW = 120, kH = 100, kTexW = 17, kTexH = 13;
    struct Shape {
        const char* name;
        bool (*visible)(int x, int y);
    } shapes[] = {
        {"top-left texel", [](int x, int y) { return x == 0 && y == 0; }},
        {"bottom-right texel", [](int x, int y) { return x == kTexW - 1 && y == kTexH - 1; }},
        {"right column", [](int x, int) { return x == kTexW - 1; }},
        {"diagonal", [](int x, int y) { return x - y == 3; }},
        {"anti-diagonal", [](int x, int y) { return x + y == 12; }},
        {"disc", [](int x, int y) { return (x - 8) * (x - 8) + (y - 6) * (y - 6) <= 20; }},
        {"nothing", [](int, int) { return false; }},
    };
    const raster::Modulation tint{200, 150, 220, 230};  // premultiplied
    // A clear texel must leave the pixel alone, or the border could not be skipped. It does under
    // each of these: even DstColor with OneMinusSrcAlpha gives 0 + destination x 1. DstColor with
    // Zero would give 0 there and is not in the list.
    struct Blend {
        BlendFunc func;
        raster::Modulation mod;
    } blends[] = {
        {BlendFunc::alphaPremultiplied(), {}},
        {BlendFunc::alphaPremultiplied(), tint},
        {BlendFunc::additive(), tint},
        {{BlendFactor::One, BlendFactor::One}, {}},
        {BlendFunc::erase(), {}},
        {{BlendFactor::DstColor, BlendFactor::OneMinusSrcAlpha}, tint},
    };
    for (const Shape& shape : shapes) {
        std::vector<uint8_t> texels(kTexW * kTexH * 4, 0);
        for (int y = 0; y < kTexH; ++y)
            for (int x = 0; x < kTexW; ++x)
                if (shape.visible(x, y)) {
                    const auto a = static_cast<uint8_t>(90 + (x * 37 + y * 11) % 166);
                    uint8_t* p = &texels[(y * kTexW + x) * 4];
                    p[0] = static_cast<uint8_t>(a * 3 / 4);
                    p[1] = static_cast<uint8_t>(a / 3);
                    p[2] = a;
                    p[3] = a;
                }
        const raster::Image image{texels.data(), kTexW, kTexH, kTexW * 4};
        auto draw = [&](raster::KernelLevel level, bool skipping) {
            raster::setKernelLevel(level);
            // Like the kernel level, the switch applies beyond this draw; both are put back before
            // the lambda returns.
            raster::setBorderSkipping(skipping);
            std::vector<uint8_t> pixels = stripedBackdrop(kW, kH, {97, 100, 150, 100, 150});
            const raster::Surface surface{pixels.data(), kW, kH, kW * 4};
            // n runs over all 6 x 7 x 4 = 168 quads, which go onto one backdrop; where they
            // overlap, a wrong pixel feeds into the blends after it.
            int n = 0;
            for (const Blend& b : blends)
                for (double degrees : {0.0, 3.0, 45.0, 90.0, 137.0, 180.0, 271.5})
                    for (double scale : {0.45, 1.0, 2.6, 5.3}) {
                        // A negative horizontal step mirrors each third quad, which swaps the
                        // sides on which the border is trimmed.
                        const double t = degrees * M_PI / 180, mirror = n % 3 == 0 ? -1 : 1;
                        const raster::Mapping m{mirror * scale * std::cos(t), mirror * scale * std::sin(t),
                                                -scale * 0.8 * std::sin(t), scale * 0.8 * std::cos(t),
                                                (n * 41) % kW - 10.3, (n * 29) % kH - 9.7};
                        raster::drawQuad(surface, image, m, b.mod, b.func);
                        ++n;
                    }
            raster::setBorderSkipping(true);
            raster::setKernelLevel(raster::KernelLevel::Best);
            return pixels;
        };
        const std::vector<uint8_t> reference = draw(raster::KernelLevel::Portable, false);
        for (raster::KernelLevel level : {raster::KernelLevel::Portable, GetParam()})
            EXPECT_TRUE(draw(level, true) == reference) << shape.name << ", " << levelName(level);
    }
}

TEST_P(RasterLevels, PreparedTexturesGiveTheUnpreparedPixels) {
    // A soft puff (rings of alpha falling off to zero about its core, a clear corner)
    // prepared with and without its 2 x 2 blocks, drawn turned and scaled under modulations
    // from full to barely visible (faint ones skip more of the rim), with every blend, whole
    // and cut into tiles: every kernel set gives the portable kernels' pixels of the
    // unprepared texture.
    constexpr int kW = 130, kH = 110, kTexW = 31, kTexH = 27;
    // Alpha by ring, from the core outwards. The last entry doubles as the value for all distances
    // past the end, so it has to be 0 to keep the corners clear.
    constexpr uint8_t kRings[] = {255, 140, 70, 40, 20, 12, 7, 5, 3, 2, 1, 0};
    std::vector<uint8_t> texels(kTexW * kTexH * 4, 0);
    for (int y = 0; y < kTexH; ++y)
        for (int x = 0; x < kTexW; ++x) {
            const double d = std::hypot((x - 14.5) / 1.3, (y - 13.0) / 1.1);
            // The distance is elliptical and its whole part picks the ring: the corner at 0, 0 is
            // about 16.2 away and is held to the last index, 11.
            const uint8_t a = kRings[std::min<size_t>(static_cast<size_t>(d), std::size(kRings) - 1)];
            uint8_t* p = &texels[(y * kTexW + x) * 4];
            p[0] = static_cast<uint8_t>(a * (x % 4) / 3);
            p[1] = static_cast<uint8_t>(a * (y % 2));
            p[2] = static_cast<uint8_t>(a * 7 / 8);
            p[3] = a;
        }
    const raster::Image plain{texels.data(), kTexW, kTexH, kTexW * 4};
    const raster::PreparedTexels bounds = raster::prepareTexels(plain, false);
    const raster::PreparedTexels blocks = raster::prepareTexels(plain, true);
    ASSERT_TRUE(bounds.blocks.empty());
    ASSERT_EQ(blocks.blocks.size(), static_cast<size_t>((kTexW + 1) * (kTexH + 1) * 16));
    const std::vector<raster::ClipRect> tiles = tileGrid(kW, kH, 32, 32);
    const BlendFunc blends[] = {BlendFunc::alphaPremultiplied(), BlendFunc::additive(),
                                {BlendFactor::One, BlendFactor::One}, BlendFunc::erase(),
                                {BlendFactor::DstColor, BlendFactor::OneMinusSrcAlpha}};
    // Under alpha 5 a ring of alpha 20 comes to 20 x 5 / 255 = 0.39, below half a step, while
    // under full modulation it shows. The visible part thus depends on the modulation and not on
    // the texture alone.
    const raster::Modulation mods[] = {{}, {255, 200, 40, 255}, {100, 100, 110, 130}, {60, 40, 44, 64}, {40, 40, 44, 60},
                                       {12, 12, 13, 19}, {8, 8, 8, 9}, {3, 3, 3, 5}, {1, 0, 1, 1}};
    auto draw = [&](raster::KernelLevel level, const raster::PreparedTexels* prepared, bool tiled) {
        raster::setKernelLevel(level);
        std::vector<uint8_t> pixels = stripedBackdrop(kW, kH, {89, 60, 190, 100, 150});
        const raster::Surface surface{pixels.data(), kW, kH, kW * 4};
        raster::Image image = plain;
        // Works on a copy of plain, which stays unprepared for the reference. The image merely
        // points at the preparation, so bounds and blocks have to outlive the draws.
        image.prepared = prepared;
        int n = 0;
        uint64_t covered = 0;  // pixels covered, trimmed ones included: the same count everywhere
        for (const BlendFunc& blend : blends)
            for (const raster::Modulation& mod : mods)
                for (double scale : {0.8, 2.3, 4.1}) {
                    const double t = (n * 47.3) * M_PI / 180, mirror = n % 4 == 0 ? -1 : 1;
                    const raster::Mapping m{mirror * scale * std::cos(t), mirror * scale * std::sin(t),
                                            -scale * 0.9 * std::sin(t), scale * 0.9 * std::cos(t),
                                            (n * 43) % kW - 20.3, (n * 31) % kH - 15.6};
                    if (tiled)
                        covered += raster::drawQuad(surface, image, m, mod, blend, tiles.data(),
                                                    static_cast<int>(tiles.size()));
                    else
                        covered += raster::drawQuad(surface, image, m, mod, blend);
                    ++n;
                }
        raster::setKernelLevel(raster::KernelLevel::Best);
        // Returning the count with the pixels makes == compare both, so a kernel that trims its
        // work but reports fewer pixels fails as well.
        return std::make_pair(pixels, covered);
    };
    raster::setBorderSkipping(false);
    // The reference is made with skipping off and no preparation; the switch must come on again
    // before the loop, whose draws are there to test the trimming.
    const auto reference = draw(raster::KernelLevel::Portable, nullptr, false);
    raster::setBorderSkipping(true);
    for (raster::KernelLevel level : {raster::KernelLevel::Portable, GetParam()})
        for (const raster::PreparedTexels* prepared : {&bounds, &blocks})
            for (bool tiled : {false, true})
                EXPECT_TRUE(draw(level, prepared, tiled) == reference)
                    << levelName(level) << (prepared == &blocks ? ", blocks" : ", bounds")
                    << (tiled ? ", tiled" : "");
}

TEST_P(RasterLevels, UnturnedSoftParticlesGiveThePortablePixelsHoweverTheyAreCut) {
    // A soft glow (clear corners, faint rim), prepared with and without its blocks, drawn
    // unturned as fires and smoke are: 2 to 45 pixels wide (past 16 and 32 too), mirrored
    // either way, at fractional offsets, under faint to full modulations (each trims the rim
    // differently), whole, over a grid of tiles, and clip by clip. Every level gives the
    // portable pixels of the unprepared texture drawn whole, and covers as many pixels.
    constexpr int kW = 160, kH = 120, kTex = 24;
    std::vector<uint8_t> texels(kTex * kTex * 4, 0);
    for (int y = 0; y < kTex; ++y)
        for (int x = 0; x < kTex; ++x) {
            const double d = std::hypot(x - 11.5, (y - 12.5) * 1.2);
            // Alpha falls with the square of the distance left to the rim: half way out, at d =
            // 5.5, it is 255 x 0.25 = 63, and from 11 on it is 0. The factor 1.2 on y makes the
            // glow lower than it is wide.
            const auto a = static_cast<uint8_t>(d >= 11 ? 0 : 255 * (1 - d / 11) * (1 - d / 11));
            uint8_t* p = &texels[(y * kTex + x) * 4];
            p[0] = a;
            p[1] = static_cast<uint8_t>(a * (x % 3) / 2);
            p[2] = static_cast<uint8_t>(a / 4);
            p[3] = a;
        }
    const raster::Image plain{texels.data(), kTex, kTex, kTex * 4};
    const raster::PreparedTexels bounds = raster::prepareTexels(plain, false);
    const raster::PreparedTexels blocks = raster::prepareTexels(plain, true);
    const std::vector<raster::ClipRect> tiles = tileGrid(kW, kH, 32, 7);
    const raster::Modulation mods[] = {{}, {250, 120, 30, 250}, {60, 40, 20, 70}, {9, 6, 3, 10}, {2, 1, 1, 3}};
    enum Cut { Whole, Tiles, OneByOne };
    auto draw = [&](raster::KernelLevel level, const raster::PreparedTexels* prepared, Cut cut) {
        raster::setKernelLevel(level);
        std::vector<uint8_t> pixels = stripedBackdrop(kW, kH, {71, 90, 170, 110, 140});
        const raster::Surface surface{pixels.data(), kW, kH, kW * 4};
        raster::Image image = plain;
        image.prepared = prepared;
        uint64_t covered = 0;
        int n = 0;
        for (int width : {2, 5, 9, 14, 16, 17, 23, 31, 32, 33, 45})
            for (int mirror = 0; mirror < 4; ++mirror, ++n) {
                // Bit 0 of mirror flips across and bit 1 upside down. The 24 texels become width
                // pixels: 45 gives a scale of 1.875, and 1.1 times that downwards.
                const double sx = width / double{kTex} * (mirror & 1 ? -1 : 1);
                const double sy = width / double{kTex} * 1.1 * (mirror & 2 ? -1 : 1);
                // No turn: the two cross terms are 0. A negative scale draws left or up from the
                // offset, so mirrored quads near 0 are cut by the frame.
                const raster::Mapping m{sx, 0, 0, sy, (n * 37) % kW + 0.31 * (n % 3), (n * 23) % kH - 0.47 * (n % 4)};
                const raster::Modulation mod = mods[n % std::size(mods)];
                const BlendFunc blend = n % 3 == 2 ? BlendFunc::additive() : BlendFunc::alphaPremultiplied();
                // The tiles cover the frame once, so the counts of separate calls have to add up
                // to that of the whole draw.
                if (cut == Whole)
                    covered += raster::drawQuad(surface, image, m, mod, blend);
                else if (cut == Tiles)
                    covered += raster::drawQuad(surface, image, m, mod, blend, tiles.data(), static_cast<int>(tiles.size()));
                else
                    for (const raster::ClipRect& tile : tiles) covered += raster::drawQuad(surface, image, m, mod, blend, tile);
            }
        raster::setKernelLevel(raster::KernelLevel::Best);
        return std::make_pair(pixels, covered);
    };
    const auto reference = draw(raster::KernelLevel::Portable, nullptr, Whole);
    for (Cut cut : {Whole, Tiles, OneByOne})
        for (raster::KernelLevel level : {raster::KernelLevel::Portable, GetParam()})
            for (const raster::PreparedTexels* prepared : {&bounds, &blocks})
                EXPECT_TRUE(draw(level, prepared, cut) == reference)
                    << levelName(level) << (prepared == &blocks ? ", blocks" : ", bounds") << ", cut " << cut;
}

TEST_P(RasterLevels, RunsOfEveryLengthGiveThePortablePixels) {
    // Quads 1 to 40 pixels wide from an 8 x 8 texture with no clear border, so each row is
    // a run of about that length (every remainder of 8 and 16 pixels, the row ends blended
    // masked), unturned and barely turned, at offsets that put their edge rows and columns
    // on the texture's clamped border; prepared (blocks) and not, opaque to faint.
    constexpr int kW = 150, kH = 140;
    std::vector<uint8_t> texels(8 * 8 * 4);
    for (int i = 0; i < 64; ++i) {
        // At least 30, so the texture has no clear border to trim and a row's run keeps the quad's
        // width under the stronger modulations.
        const auto a = static_cast<uint8_t>(30 + (i * 53) % 226);
        texels[i * 4 + 0] = static_cast<uint8_t>(a * (i % 3) / 2);
        texels[i * 4 + 1] = static_cast<uint8_t>(a / 3);
        texels[i * 4 + 2] = a;
        texels[i * 4 + 3] = a;
    }
    const raster::Image plain{texels.data(), 8, 8, 8 * 4};
    const raster::PreparedTexels blocks = raster::prepareTexels(plain, true);
    const raster::Modulation mods[] = {{}, {200, 150, 90, 210}, {9, 9, 10, 12}, {1, 1, 1, 2}};
    const BlendFunc blends[] = {BlendFunc::alphaPremultiplied(), BlendFunc::additive(), BlendFunc::erase()};
    // The cast is needed because a braced list must have one element type, and a bare nullptr
    // would not match the pointer beside it.
    for (const raster::PreparedTexels* prepared : {static_cast<const raster::PreparedTexels*>(nullptr), &blocks}) {
        auto draw = [&] {
            std::vector<uint8_t> pixels = stripedBackdrop(kW, kH, {83, 70, 180, 120, 130});
            const raster::Surface surface{pixels.data(), kW, kH, kW * 4};
            raster::Image image = plain;
            image.prepared = prepared;
            int n = 0;
            uint64_t covered = 0;  // the same count on every level too
            for (int width = 1; width <= 40; ++width)
                for (double degrees : {0.0, 0.6, -1.3}) {
                    // 8 texels over width pixels: width 1 is a scale of 0.125 and width 40 one of
                    // 5. Over 40 pixels a turn of 1.3 degrees drifts by 0.9 of a pixel, so rows
                    // stay nearly whole.
                    const double scale = width / 8.0, t = degrees * M_PI / 180;
                    // The remainders stop at 109 across and 99 down, so a 40-pixel quad ends about
                    // at the frame's far edges and its runs are not cut short.
                    const raster::Mapping m{scale * std::cos(t), scale * std::sin(t), -scale * std::sin(t),
                                            scale * std::cos(t), (n * 37) % (kW - 40) + 0.13 * (n % 7),
                                            (n * 23) % (kH - 40) + 0.29 * (n % 5)};
                    // The blend moves on once the four modulations are through, so all 12 pairs
                    // come up in each 12 draws: n = 5 takes the second of both.
                    covered += raster::drawQuad(surface, image, m, mods[n % 4], blends[(n / 4) % 3]);
                    ++n;
                }
            return std::make_pair(pixels, covered);
        };
        // Called once for each preparation, so blocks are compared with the portable kernels'
        // blocks and plain texels with plain ones.
        expectPortablePixels(draw, prepared ? "(blocks)" : "(unprepared)");
    }
}

TEST_P(RasterLevels, BigTexturesTurnedOrNotGiveThePortablePixels) {
    // Textures too big to prepare (trees and toys swaying a few degrees, scaled backgrounds)
    // with opaque, see-through and clear parts, drawn slightly turned, or unturned at one
    // texel a pixel and scaled, mirrored, shrunk past what the row kernel buffers, under every
    // blend and several modulations, whole and cut into columns 1 to 29 pixels wide, so that
    // each row's interior run ends at every remainder of 16 pixels.
    constexpr int kW = 260, kH = 230;
    auto texture = [](int w, int h) {
        std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Cells of 9 x 13 texels cycle through clear, opaque and two of varying alpha (20
                // to 255), stepping on by one both across and down, so a long row crosses all
                // kinds.
                const int band = (x / 9 + y / 13) % 4;
                const auto a = static_cast<uint8_t>(band == 0 ? 0 : band == 1 ? 255 : 20 + (x * 31 + y * 17) % 236);
                uint8_t* p = &texels[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = static_cast<uint8_t>(a * (x % 5) / 4);
                p[1] = static_cast<uint8_t>(a / 2);
                p[2] = static_cast<uint8_t>(a * ((x + y) % 2));
                p[3] = a;
            }
        return texels;
    };
    const std::vector<uint8_t> bigTexels = texture(170, 150), wideTexels = texture(2100, 9);
    const raster::Image big{bigTexels.data(), 170, 150, 170 * 4}, wide{wideTexels.data(), 2100, 9, 2100 * 4};
    std::vector<raster::ClipRect> columns;
    // Widths go up by one and would start over after 29, with the last cut to the frame. At 260
    // the columns start at 0, 1, 3, 6, 10 and so on; the one from 253 is cut to 7 pixels.
    for (int x = 0, w = 1; x < kW; x += w, w = w % 29 + 1) columns.push_back({x, 0, std::min(kW, x + w), kH});
    struct Case {
        const raster::Image* image;
        double degrees, sx, sy;
        raster::Modulation mod;
        BlendFunc blend;
    } cases[] = {
        {&big, 1.5, 1.02, 1.02, {}, BlendFunc::alphaPremultiplied()},
        {&big, -3.2, 0.93, 0.93, {200, 180, 255, 255}, BlendFunc::alphaPremultiplied()},
        {&big, 2.4, 1.1, 1.1, {120, 120, 110, 130}, BlendFunc::alphaPremultiplied()},
        {&big, -0.7, 0.85, 0.85, {}, BlendFunc::additive()},
        {&big, 4.0, 1.0, 1.0, {90, 60, 30, 100}, {BlendFactor::One, BlendFactor::One}},
        {&big, -1.1, 1.2, 1.2, {}, BlendFunc::erase()},
        {&big, 0, 1.0, 1.0, {}, BlendFunc::alphaPremultiplied()},
        {&big, 0, 1.0, 0.9, {200, 180, 255, 255}, BlendFunc::additive()},
        {&big, 0, 0.8, 1.0, {}, BlendFunc::alphaPremultiplied()},
        {&big, 0, -1.25, 0.7, {120, 120, 110, 130}, BlendFunc::alphaPremultiplied()},
        {&big, 0, -1.0, 1.0, {}, BlendFunc::erase()},
        {&wide, 0, 0.1, 3.0, {}, BlendFunc::alphaPremultiplied()},
        {&wide, 0, -0.3, 2.0, {90, 60, 30, 100}, {BlendFactor::One, BlendFactor::One}},
    };
    // Each pass compares the levels under the same cutting; cut and whole draws are not compared
    // with each other here.
    for (bool cut : {false, true}) {
        auto draw = [&] {
            std::vector<uint8_t> pixels = stripedBackdrop(kW, kH, {91, 50, 200, 110, 140});
            const raster::Surface surface{pixels.data(), kW, kH, kW * 4};
            int n = 0;
            for (const Case& c : cases) {
                const double t = c.degrees * M_PI / 180;
                // Mirrored quads start at their right edge.
                const double x0 = c.sx < 0 ? 240.0 - n * 3.1 : 10.3 + n * 7.1, y0 = 5.7 + n * 4.3;
                // A negative sx makes the quad run left from x0: the case with -1.25 has n = 9, so
                // it starts at 240 - 27.9 = 212.1 and its 212.5 pixels reach just past the left
                // edge.
                const raster::Mapping m{c.sx * std::cos(t), c.sx * std::sin(t), -c.sy * std::sin(t), c.sy * std::cos(t),
                                        x0, y0};
                if (cut)
                    raster::drawQuad(surface, *c.image, m, c.mod, c.blend, columns.data(),
                                     static_cast<int>(columns.size()));
                else
                    raster::drawQuad(surface, *c.image, m, c.mod, c.blend);
                ++n;
            }
            return pixels;
        };
        expectPortablePixels(draw, cut ? "(cut into columns)" : "(whole)");
    }
}
