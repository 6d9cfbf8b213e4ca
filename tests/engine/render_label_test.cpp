// Labels: FreeType text inside its box, centred and wrapped, tinted by its colour.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/platform/FileUtils.h"
#include "engine/render/FontRasterizer.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "node_test_support.h"
#include "render_test_support.h"

using namespace engine;
using namespace rendertest;

namespace {

// The bounds start inside out, so the first inked pixel sets all four. With no ink they stay that
// way and count is 0, so check count before using them. The maxima are inclusive.
struct Ink {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, count = 0;
};

Ink inkOf(const FrameBuffer& f) {
    Ink ink;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const Pixel p = at(f, x, y);
            // Alpha is not looked at: ink is whatever is not pure black, so the frame must have a
            // black ground and the text some other colour.
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
            ++ink.count;
        }
    return ink;
}

class RenderLabel : public enginetest::EngineTest {
protected:
    void SetUp() override {
        // Saved before the skip below, because gtest runs TearDown after a skipped SetUp too, and
        // it puts this value back.
        saved = FileUtils::instance().assetRoot();
        FileUtils::instance().setAssetRoot(PLUMTOPIA_ASSET_DIR);
        if (!FileUtils::instance().fullPathForAsset("arial.ttf")) GTEST_SKIP() << "the asset pack is not built";
        FontRasterizer::instance().clearCaches();
    }
    void TearDown() override {
        // The root goes back first, so that once the caches are emptied no font is looked up under
        // the test's root.
        FileUtils::instance().setAssetRoot(saved);
        FontRasterizer::instance().clearCaches();
        EngineTest::TearDown();
    }
    std::string saved;
};

}  // namespace

TEST_F(RenderLabel, CentredWrappedTextLiesInsideItsBox) {
    struct Case {
        const char* text;
        float size;
        Size box;
        int minLines;
    } cases[] = {
        {"Hi", 20, {100, 60}, 1},
        {"you clear all events ! are you want to reset the events?", 22, {200, 120}, 3},
        {"Unbreakablewordthatmustbesplit", 18, {90, 100}, 2},
    };
    for (const Case& c : cases) {
        Scene* scene = Scene::create();
        Label* label = Label::createWithTTF(c.text, "arial.ttf", c.size, c.box, TextHAlignment::Center,
                                            TextVAlignment::Center);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->contentSize(), c.box);
        label->setPosition(130, 90);
        label->setTextColor({255, 255, 0});
        scene->addChild(label);
        FrameBuffer frame = frameOf(260, 180);
        Renderer::instance().renderScene(scene, frame);
        const Ink ink = inkOf(frame);
        const Rect box = label->boundingBox();
        ASSERT_GT(ink.count, 10) << c.text;
        EXPECT_GE(ink.minX, box.minX()) << c.text;
        // Pixel maxX covers the span from maxX to maxX + 1, hence the + 1 when comparing with the
        // box's far edge; minX needs none.
        EXPECT_LE(ink.maxX + 1, box.maxX()) << c.text;
        EXPECT_GE(ink.minY, box.minY()) << c.text;
        EXPECT_LE(ink.maxY + 1, box.maxY()) << c.text;
        // Centred both ways, within a couple of pixels (glyph side bearings are uneven).
        EXPECT_NEAR((ink.minX + ink.maxX + 1) / 2.0, box.midX(), 3.0) << c.text;
        EXPECT_NEAR((ink.minY + ink.maxY + 1) / 2.0, box.midY(), 4.0) << c.text;
        // For the 22-pixel text in three lines the ink must be at least 22 x 0.6 x 3 = 39.6 rows
        // high, well over the font size.
        EXPECT_GE(ink.maxY - ink.minY + 1, c.size * 0.6f * c.minLines) << c.text << ": wrapped into lines";
        // The tint: the text's colour, never any blue.
        for (int y = ink.minY; y <= ink.maxY; ++y)
            for (int x = ink.minX; x <= ink.maxX; ++x) ASSERT_EQ(at(frame, x, y)[2], 0);
    }
}

TEST_F(RenderLabel, WithoutABoxTheContentIsTheMeasuredText) {
    Label* one = Label::createWithTTF("Plumtopia", "arial.ttf", 30);
    Label* two = Label::createWithTTF("Plumtopia\nPlumtopia", "arial.ttf", 30);
    // Held as copies, since setString below changes the first label's size and the old one is
    // still compared with it.
    const Size a = one->contentSize(), b = two->contentSize();
    EXPECT_GT(a.width, 30 * 3);
    EXPECT_LT(a.width, 30 * 6);
    EXPECT_GT(a.height, 30);
    EXPECT_EQ(b.width, a.width);
    EXPECT_FLOAT_EQ(b.height, 2 * a.height);
    one->setString("Plum");
    EXPECT_LT(one->contentSize().width, a.width);
    // The width holds one word but not two, so the text breaks at the space; the height of 0
    // leaves the height to the lines, as the last check shows.
    Label* wrapped = Label::createWithTTF("Plumtopia Plumtopia", "arial.ttf", 30, Size{a.width + 20, 0});
    EXPECT_EQ(wrapped->contentSize().width, a.width + 20);
    EXPECT_FLOAT_EQ(wrapped->contentSize().height, 2 * a.height);
}

TEST_F(RenderLabel, MissingFontLogsOnceAndStillShowsTheText) {
    enginetest::LogCapture log;
    Scene* scene = Scene::create();
    Label* label = Label::createWithTTF("Lost", "render_no_such_font.ttf", 20, Size{80, 40}, TextHAlignment::Center,
                                        TextVAlignment::Center);
    label->setPosition(50, 25);
    scene->addChild(label);
    FrameBuffer frame = frameOf(100, 50);
    Renderer::instance().renderScene(scene, frame);
    // The second draw of the same label must add nothing to the log.
    Renderer::instance().renderScene(scene, frame);
    EXPECT_GT(inkOf(frame).count, 20) << "boxes in place of glyphs";
    ASSERT_EQ(log.lines.size(), 2u);  // the file layer names it, the font layer says what follows
    EXPECT_NE(log.lines[1].find("render_no_such_font.ttf"), std::string::npos);
}

// FreeType opens a cut font and draws nothing with it, so a truncated file must be caught
// by the engine: one line naming it, then boxes as for a missing font.
TEST_F(RenderLabel, TruncatedFontLogsOnceAndStillShowsTheText) {
    namespace fs = std::filesystem;
    std::ifstream in(std::string(PLUMTOPIA_ASSET_DIR) + "/arial.ttf", std::ios::binary);
    // The extra parentheses round the first argument keep the line from being parsed as a function
    // declaration.
    const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path dir = fs::path(::testing::TempDir()) / "render_truncated_font";
    fs::create_directories(dir);
    for (size_t keep : {font.size() / 7, font.size() / 2, font.size() - 512}) {
        SCOPED_TRACE(keep);
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the label opens it.
        std::ofstream(dir / "arial.ttf", std::ios::binary | std::ios::trunc) << font.substr(0, keep);
        FileUtils::instance().setAssetRoot(dir.string());
        // Each round rewrites a file of the same name, so a font cached from the round before
        // would hide the new cut.
        FontRasterizer::instance().clearCaches();
        enginetest::LogCapture log;
        Scene* scene = Scene::create();
        Label* label = Label::createWithTTF("Quit?", "arial.ttf", 20, Size{80, 40}, TextHAlignment::Center,
                                            TextVAlignment::Center);
        label->setPosition(50, 25);
        scene->addChild(label);
        FrameBuffer frame = frameOf(100, 50);
        Renderer::instance().renderScene(scene, frame);
        // A new string asks for glyphs again, and the font layer must still keep to one line in
        // the log.
        label->setString("Quit now?");
        Renderer::instance().renderScene(scene, frame);
        EXPECT_GT(inkOf(frame).count, 20) << "boxes in place of glyphs";
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], "[font] font \"arial.ttf\" is truncated; its text draws as boxes");
    }
    fs::remove_all(dir);
}
