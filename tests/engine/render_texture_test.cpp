// Render textures: clear, immediate draws with each sprite's blend, erase holes, drawing
// the canvas in a scene, and saving it as PNG into the writable folder.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/platform/FileUtils.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "node_test_support.h"
#include "render_test_support.h"

using namespace engine;
using namespace rendertest;
namespace fs = std::filesystem;

namespace {

// A 12 x 12 brush: opaque inside a radius-4 disc, fully clear outside it.
Texture* discBrush() {
    // Each texel is judged by its centre, hence the 0.5 added before subtracting the middle, 6. In
    // the row v = 5, texel u = 2 lies hypot(3.5, 0.5) = 3.54 from the middle and is opaque, while
    // u = 1 lies 4.53 away and is clear. The disc therefore spans texels 2 to 9, with a clear
    // border two texels wide.
    return makeTexture(12, 12, [](int u, int v) {
        const bool in = std::hypot(u + 0.5f - 6, v + 0.5f - 6) <= 4.0f;
        return in ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 0};
    });
}

class RenderCanvas : public enginetest::EngineTest {};

}  // namespace

TEST_F(RenderCanvas, ClearFillsWithThePremultipliedColour) {
    RenderTexture* rt = RenderTexture::create(5, 3);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->contentSize(), (Size{5, 3}));
    EXPECT_EQ(texelAt(*rt->texture(), 2, 1), (Pixel{0, 0, 0, 0})) << "a new canvas is clear";
    // The colour goes in unmultiplied and is stored multiplied by alpha: green 0.5 * 0.5 * 255 =
    // 63.75 gives 64. Red and alpha land on 127.5, so the check allows a difference of 1 for
    // rounding.
    rt->beginWithClear(1, 0.5f, 0, 0.5f);
    rt->end();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_TRUE(near(texelAt(*rt->texture(), x, y), {128, 64, 0, 128}));
    EXPECT_EQ(RenderTexture::create(0, 10), nullptr);
    EXPECT_EQ(RenderTexture::create(100000, 100000), nullptr) << "absurd sizes are refused, not allocated";
}

TEST_F(RenderCanvas, EraseBlendClearsExactlyWhereTheBrushIsOpaque) {
    // Aligned on the pixel grid and at a sub-pixel offset: a clear texel never cuts.
    for (const Vec2 at : {Vec2{10, 9}, Vec2{17.37f, 12.81f}}) {
        // A new canvas for each offset, so holes from the first pass cannot count in the second.
        RenderTexture* rt = RenderTexture::create(32, 24);
        rt->beginWithClear(1, 0.5f, 0.25f, 1);
        Sprite* brush = Sprite::createWithTexture(discBrush());
        // With the anchor at the corner, the position is the brush's bottom-left, which the
        // mapping from pixels to brush texels below relies on.
        brush->setAnchorPoint({0, 0});
        brush->setPosition(at);
        brush->setBlendFunc(BlendFunc::erase());
        rt->draw(brush);
        rt->end();
        const Pixel paint{255, 128, 64, 255};
        int holes = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                const Pixel got = texelAt(*rt->texture(), x, y);
                // The pixel centre in brush texels (texel v counts down from the brush's top).
                const float u = x + 0.5f - at.x, v = 12 - (y + 0.5f - at.y);
                // Distance from the disc's middle. For the brush at (10, 9), pixel (15, 14) gives
                // u = 5.5, v = 6.5 and d = 0.71, well inside the hole.
                const float d = std::hypot(u - 6, v - 6);
                // The margin of 1.5 is just over the square root of 2, the farthest a sample point
                // can be from any of the four texel centres around it. Beyond 5.5 all four are
                // clear and below 2.5 all four are opaque, so both cases can demand exact values
                // even at the sub-pixel offset.
                if (d > 4.0f + 1.5f) {
                    ASSERT_EQ(got, paint) << "untouched at " << x << ", " << y;
                } else if (d < 4.0f - 1.5f) {
                    ASSERT_EQ(got, (Pixel{0, 0, 0, 0})) << "a hole at " << x << ", " << y;
                    ++holes;
                } else {
                    // The rim: the paint scaled by what the brush leaves.
                    EXPECT_LE(got[0], 255);
                    // Green must follow the remaining alpha, rounded to nearest by the added 127:
                    // alpha 255 gives 128 and alpha 100 gives 50.
                    EXPECT_EQ(got[1], (got[3] * 128 + 127) / 255) << x << ", " << y;
                }
            }
        }
        // Guards against a brush that never reached the canvas region being tested; the aligned
        // pass has 16 pixels with d below 2.5.
        EXPECT_GT(holes, 8);
    }
}

TEST_F(RenderCanvas, CanvasDrawsWithItsHolesInAScene) {
    RenderTexture* rt = RenderTexture::create(16, 16);
    rt->beginWithClear(0, 1, 0, 1);
    Sprite* brush = Sprite::createWithTexture(solidTexture(4, 4, {255, 255, 255, 255}));
    brush->setAnchorPoint({0, 0});
    brush->setPosition(2, 2);
    brush->setBlendFunc(BlendFunc::erase());
    rt->draw(brush);
    Sprite* dot = Sprite::createWithTexture(solidTexture(2, 2, {255, 0, 0, 255}));
    dot->setAnchorPoint({0, 0});
    dot->setPosition(12, 12);
    rt->draw(dot);  // normal blend paints
    rt->end();

    Scene* scene = Scene::create();
    Sprite* blue = Sprite::createWithTexture(solidTexture(24, 24, {0, 0, 255, 255}));
    blue->setAnchorPoint({0, 0});
    scene->addChild(blue);
    // Canvas pixel (0, 0) lands on scene pixel (4, 4), so the hole at 2..6 shows at 6..10 and the
    // dot at 12..14 shows at 16..18.
    rt->setPosition(12, 12);  // anchored at its centre: covers 4..20
    scene->addChild(rt);
    FrameBuffer frame = frameOf(24, 24);
    Renderer::instance().renderScene(scene, frame);
    EXPECT_EQ(at(frame, 7, 7), (Pixel{0, 0, 255, 255})) << "the hole shows what is below";
    // Canvas pixel (6, 6), the first one diagonally past the hole, so a hole one pixel too large
    // fails here.
    EXPECT_EQ(at(frame, 10, 10), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(frame, 16, 16), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(frame, 2, 2), (Pixel{0, 0, 255, 255})) << "outside the canvas";
}

TEST_F(RenderCanvas, SavesPngWithAlphaIntoTheWritableFolderAndTellsTheObserver) {
    char dirTemplate[] = "/tmp/plumtopia-rt-XXXXXX";
    // mkdtemp writes the unique name over the X characters, so the template has to be a writable
    // array.
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    FileUtils& files = FileUtils::instance();
    // FileUtils is shared by the whole process, so the old path is kept to be put back at the end.
    const std::string savedPath = files.writablePath();
    files.setWritablePath(dirTemplate);
    std::vector<std::string> written;
    files.setWriteObserver([&](const std::string& name) { written.push_back(name); });

    RenderTexture* rt = RenderTexture::create(6, 4);
    rt->beginWithClear(0, 0, 1, 0.5f);
    Sprite* dot = Sprite::createWithTexture(solidTexture(1, 1, {255, 0, 0, 255}));
    dot->setAnchorPoint({0, 0});
    dot->setPosition(0, 3);  // the top-left pixel
    rt->draw(dot);
    rt->end();
    EXPECT_TRUE(rt->saveToFile("shot.png"));
    EXPECT_EQ(written, (std::vector<std::string>{"shot.png"}));

    std::ifstream in(std::string(dirTemplate) + "/shot.png", std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto image = decodeImage(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 6);
    EXPECT_EQ(image->height, 4);
    // Rows are stored from the top, so canvas pixel (0, 3) of a 4-high image is the first four
    // bytes.
    EXPECT_EQ((Pixel{image->rgba[0], image->rgba[1], image->rgba[2], image->rgba[3]}), (Pixel{255, 0, 0, 255}));
    const size_t last = image->rgba.size() - 4;
    // The bottom-right pixel is decoded to premultiplied form: full blue at half alpha reads as
    // 128, not 255.
    EXPECT_TRUE(near({image->rgba[last], image->rgba[last + 1], image->rgba[last + 2], image->rgba[last + 3]},
                     {0, 0, 128, 128}));

    // Capture starts only now, so the single expected line belongs to the refused save.
    enginetest::LogCapture log;
    EXPECT_FALSE(rt->saveToFile("../escape.png"));
    EXPECT_EQ(written.size(), 1u) << "a refused save is not reported as written";
    EXPECT_EQ(log.lines.size(), 1u);

    // The observer holds a reference to the local list, so it must be removed before this function
    // returns.
    files.setWriteObserver({});
    files.setWritablePath(savedPath);
    fs::remove_all(dirTemplate);
}

TEST_F(RenderCanvas, PaintShowsAfterTheBlankCanvasWasDrawn) {
    // A canvas drawn while still blank, then painted on: what the renderer worked out about
    // the blank pixels must not hide the paint.
    RenderTexture* rt = RenderTexture::create(16, 16);
    Scene* scene = Scene::create();
    Sprite* blue = Sprite::createWithTexture(solidTexture(24, 24, {0, 0, 255, 255}));
    blue->setAnchorPoint({0, 0});
    scene->addChild(blue);
    rt->setPosition(12, 12);
    rt->setScale(1.3f);
    rt->setRotation(10);
    scene->addChild(rt);
    FrameBuffer frame = frameOf(24, 24);
    // This first draw is essential: it gives the renderer a chance to remember something about the
    // blank pixels.
    Renderer::instance().renderScene(scene, frame);
    EXPECT_EQ(at(frame, 12, 12), (Pixel{0, 0, 255, 255})) << "a blank canvas shows nothing";
    Sprite* dot = Sprite::createWithTexture(solidTexture(6, 6, {255, 0, 0, 255}));
    dot->setPosition(8, 8);
    rt->begin();
    rt->draw(dot);
    rt->end();
    // The blue sprite covers the whole frame again, so nothing from the first draw remains. Scene
    // pixel (12, 12) maps to within half a pixel of canvas point (8, 8) on each axis, despite the
    // scale and rotation, and so falls on the dot.
    Renderer::instance().renderScene(scene, frame);
    EXPECT_EQ(at(frame, 12, 12), (Pixel{255, 0, 0, 255})) << "the paint shows";
}
