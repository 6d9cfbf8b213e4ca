/*
 * Tests the way of a picture from file bytes to drawn pixels and back to a PNG. decodeImage()
 * turns bytes into premultiplied RGBA or gives a reason; above it, sprites get cached textures
 * that decode late and turn into a placeholder when the file is bad. Further tests cover when the
 * cache and the renderer let go of or decode a picture, and the PNG writer's round trips. The last
 * part builds PNGs by hand and holds the decoder to libpng's results, pixel for pixel and error
 * for error.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/ImageSizeTable.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "node_test_support.h"
#include "render_test_support.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> fixture(const std::string& name) {
    std::ifstream in(std::string(PLUMTOPIA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    // This only records a failure and does not stop: a missing fixture returns no bytes, and the
    // caller's decode then fails as well.
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Points the asset root at the test data, so sprites can be created by bare fixture names, and
// puts the old root back for the tests that follow.
class ImageDecode : public enginetest::EngineTest {
protected:
    void SetUp() override {
        savedRoot = FileUtils::instance().assetRoot();
        FileUtils::instance().setAssetRoot(PLUMTOPIA_TEST_DATA_DIR);
    }
    void TearDown() override {
        // The engine is torn down while the test's asset root still holds; the saved root returns
        // last.
        enginetest::EngineTest::TearDown();
        FileUtils::instance().setAssetRoot(savedRoot);
    }
    std::string savedRoot;
};

}  // namespace

// Premultiplied means each colour is already scaled by alpha, so no colour byte exceeds the alpha
// beside it: full green at alpha 128 is stored as 0, 128, 0, 128, and a clear pixel loses its blue
// altogether.
TEST_F(ImageDecode, PngComesOutPremultipliedTopRowFirst) {
    std::string error;
    auto image = decodeImage(fixture("image_rgba.png"), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    const std::vector<uint8_t> expected = {
        255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0,  // top row: opaque red, half green, clear blue
        255, 255, 255, 255, 3, 5, 8, 64, 0, 0, 0, 255,
    };
    EXPECT_EQ(image->rgba, expected);
}

TEST_F(ImageDecode, JpegDecodesOpaque) {
    std::string error;
    auto image = decodeImage(fixture("image_solid.jpg"), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->height, 8);
    // JPEG is lossy, so colours may be off by 2, but it carries no alpha and the fourth byte must
    // be exactly 255.
    for (size_t i = 0; i < image->rgba.size(); i += 4) {
        EXPECT_NEAR(image->rgba[i], 200, 2);
        EXPECT_NEAR(image->rgba[i + 1], 100, 2);
        EXPECT_NEAR(image->rgba[i + 2], 50, 2);
        ASSERT_EQ(image->rgba[i + 3], 255);
    }
}

TEST_F(ImageDecode, BrokenFilesAreRefusedWithAReason) {
    struct Case {
        const char* file;
        const char* reason;  // prefix of the error
    } cases[] = {
        {"image_truncated.png", "truncated"},
        {"image_truncated.jpg", "truncated"},
        {"image_corrupt.png", "corrupt PNG"},
        {"image_corrupt.jpg", "corrupt JPEG"},
        {"image_huge.png", "corrupt PNG: size 100000 x 100000"},
        {"image_not_image.png", "not a PNG or JPEG"},
    };
    // The oversized picture has to be refused for the size it claims: 100000 x 100000 pixels at
    // four bytes each would need 40 billion bytes.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeImage(fixture(c.file), &error)) << c.file;
        // rfind with position 0 can match only at the start, so this asks whether the error begins
        // with the reason; details may follow it.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.file << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(decodeImage({}, &error));
    EXPECT_EQ(error, "empty file");
    auto png = fixture("image_rgba.png");
    // Five bytes are fewer than the eight of a PNG signature, yet the start is right, so the
    // answer is "truncated" and not "not a PNG or JPEG".
    EXPECT_FALSE(decodeImage({png.begin(), png.begin() + 5}, &error));
    EXPECT_EQ(error, "truncated");
}

TEST_F(ImageDecode, BadFilesGiveThePlaceholderAndOneLogLine) {
    struct Case {
        const char* file;
        const char* logged;
    } cases[] = {
        {"image_truncated.png", "[image] cannot decode \"image_truncated.png\": truncated; using a placeholder"},
        {"image_corrupt.jpg", "[image] cannot decode \"image_corrupt.jpg\": corrupt JPEG"},
        {"image_not_image.png", "[image] cannot decode \"image_not_image.png\": not a PNG or JPEG"},
        {"no such file.png", "[files] missing asset \"no such file.png\""},
    };
    for (const auto& c : cases) {
        enginetest::LogCapture log;
        // A bad file still gives a usable sprite, so callers need no null check for it; the
        // trouble shows only in the texture's placeholder flag and the log.
        Sprite* sprite = Sprite::create(c.file);
        ASSERT_NE(sprite, nullptr) << c.file;
        Texture* t = sprite->texture();
        EXPECT_TRUE(t->isPlaceholder()) << c.file;
        EXPECT_EQ(sprite->contentSize(), (Size{64, 64})) << c.file;
        // The sprite keeps the name it was asked for, even though the picture behind it is the
        // placeholder.
        EXPECT_EQ(sprite->imageFile(), c.file);
        // Magenta and black checks, 8 pixels a side.
        const uint8_t* px = t->pixels();
        EXPECT_EQ((std::vector<uint8_t>{px[0], px[1], px[2], px[3]}), (std::vector<uint8_t>{255, 0, 255, 255}));
        // Eight pixels of four bytes further along the top row, which is the first pixel of the
        // second check.
        const uint8_t* next = px + 8 * 4;
        EXPECT_EQ((std::vector<uint8_t>{next[0], next[1], next[2], next[3]}), (std::vector<uint8_t>{0, 0, 0, 255}));
        Sprite::create(c.file);  // the cached placeholder: no second line
        ASSERT_EQ(log.lines.size(), 1u) << c.file;
        EXPECT_EQ(log.lines[0].rfind(c.logged, 0), 0u) << log.lines[0];
    }
}

// The placeholder takes the size the pack's table gives the picture, so a missing or broken
// button keeps its box (and its hit area); a name the table lacks gets 64 x 64.
TEST_F(ImageDecode, PlaceholderTakesTheSizeThePacksTableGives) {
    const fs::path dir = fs::path(::testing::TempDir()) / "image_size_table";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(PLUMTOPIA_TEST_DATA_DIR) / "image_truncated.png", dir / "Play_btn.png");
    // Each line holds width, height and then the name, which runs to the line's end and may
    // contain spaces; a trailing carriage return is not part of it. The last four lines are bad in
    // one way each: a zero side, a side that is no number, a side that is too large, and no name
    // at all.
    std::ofstream(dir / kImageSizeTableFile) << "# sizes\n"
                                                "102 260 Play_btn.png\n"
                                                "90 90 Sound off.png\r\n"
                                                "0 90 Zero.png\n"
                                                "90 x Bad.png\n"
                                                "20000 5 Huge.png\n"
                                                "90 90\n";
    // Only the root changes here; the fixture's TearDown puts back the one saved before the test.
    FileUtils::instance().setAssetRoot(dir.string());
    struct Case {
        const char* file;
        Size size;
    } cases[] = {
        {"Play_btn.png", {102, 260}},  // there but truncated
        {"Sound off.png", {90, 90}},   // absent; its name holds a space
        {"Zero.png", {64, 64}},        // the table's bad lines give nothing
        {"Bad.png", {64, 64}},
        {"Huge.png", {64, 64}},
        {"Unlisted.png", {64, 64}},
    };
    for (const auto& c : cases) {
        enginetest::LogCapture log;
        Sprite* sprite = Sprite::create(c.file);
        ASSERT_NE(sprite, nullptr) << c.file;
        EXPECT_TRUE(sprite->texture()->isPlaceholder()) << c.file;
        EXPECT_EQ(sprite->contentSize(), c.size) << c.file;
        // A listed size does not hide the problem: a picture that is absent or broken is still
        // logged once.
        EXPECT_EQ(log.lines.size(), 1u) << c.file;
    }
    fs::remove_all(dir);
}

TEST_F(ImageDecode, CacheSharesByNameAndPurges) {
    TextureCache& cache = TextureCache::instance();
    Sprite* a = Sprite::create("image_rgba.png");
    Sprite* b = Sprite::create("image_rgba.png");
    // Same name, same Texture object: the pointers are compared, not the pixels.
    EXPECT_EQ(a->texture(), b->texture());
    EXPECT_EQ(a->contentSize(), (Size{3, 2}));
    EXPECT_FALSE(a->texture()->isPlaceholder());
    a->setTexture("image_solid.jpg");
    EXPECT_EQ(a->contentSize(), (Size{16, 8})) << "a new texture brings its size";
    // Switching a's picture adds an entry and removes none; b still uses the first one.
    EXPECT_EQ(cache.size(), 2u);

    RefPtr<Sprite> keep = b;
    // Sprite a has no parent and no RefPtr, so the frame releases it and with it the last use of
    // image_solid.jpg. Without this step removeUnusedTextures() would find both pictures in use.
    Director::instance().mainLoop(0);  // only `keep` holds a sprite now
    cache.removeUnusedTextures();
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(cache.find("image_rgba.png"), nullptr);
    cache.removeAllTextures();
    EXPECT_EQ(cache.size(), 0u);
    // The purge empties the cache's own list only; the sprite's reference keeps its texture alive.
    EXPECT_EQ(keep->texture()->width(), 3) << "a texture in use outlives the purge";
    // The comparison is sound because the old texture is still alive, so a new one cannot be given
    // its address.
    EXPECT_NE(cache.addImage("image_rgba.png"), keep->texture()) << "a purged name loads afresh";
}

TEST_F(ImageDecode, PicturesDecodeOnFirstUseWithTheSizeFromTheirHeader) {
    enginetest::LogCapture log;
    Sprite* good = Sprite::create("image_rgba.png");
    Sprite* broken = Sprite::create("image_corrupt.png");  // header and end marker intact, data not
    // Creating a sprite needs only the picture's size, which the header gives; the pixels wait
    // until something asks for them.
    EXPECT_FALSE(good->texture()->isDecoded());
    EXPECT_EQ(good->contentSize(), (Size{3, 2}));
    const Size brokenSize = broken->contentSize();
    EXPECT_GT(brokenSize.width, 0);
    EXPECT_TRUE(log.lines.empty()) << "nothing is judged before it is drawn";

    // Calling pixels() is the first use and triggers the decode that the next line looks for.
    EXPECT_EQ(good->texture()->pixels()[3], decodeImage(fixture("image_rgba.png"))->rgba[3]);
    EXPECT_TRUE(good->texture()->isDecoded());
    EXPECT_FALSE(good->texture()->isPlaceholder());

    // Found broken when first used: the same size in magenta and black checks, one line.
    const Texture* t = broken->texture();
    // Asked before any call to pixels() on this texture, and it must already answer true. The size
    // taken from the header stays, so a layout made before the decode does not shift.
    EXPECT_TRUE(t->isPlaceholder());
    EXPECT_EQ(broken->contentSize(), brokenSize);
    EXPECT_EQ((std::vector<uint8_t>{t->pixels()[0], t->pixels()[1], t->pixels()[2], t->pixels()[3]}),
              (std::vector<uint8_t>{255, 0, 255, 255}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("[image] cannot decode \"image_corrupt.png\": corrupt PNG", 0), 0u) << log.lines[0];
}

TEST_F(ImageDecode, ReplacingTheSceneLetsGoOfPicturesNoSceneHolds) {
    TextureCache& cache = TextureCache::instance();
    Scene* first = Scene::create();
    first->addChild(Sprite::create("image_rgba.png"));
    Director::instance().runWithScene(first);
    // Runs the first scene for a frame, after which the sprite and its picture are held through
    // that scene alone.
    Director::instance().mainLoop(0);
    ASSERT_NE(cache.find("image_rgba.png"), nullptr);

    Scene* second = Scene::create();
    second->addChild(Sprite::create("image_solid.jpg"));
    Director::instance().replaceScene(second);
    EXPECT_NE(cache.find("image_rgba.png"), nullptr) << "the old scene still runs until the next frame";
    // replaceScene() only books the change; this frame carries it out, frees the old scene and
    // then drops the pictures that nothing uses any more. The new scene's picture is held by its
    // sprite and survives.
    Director::instance().mainLoop(0);
    EXPECT_EQ(cache.find("image_rgba.png"), nullptr);
    EXPECT_NE(cache.find("image_solid.jpg"), nullptr);
}

TEST_F(ImageDecode, HeadlessDrawsDecodeOnlyPicturesThatShow) {
    // Each sprite has a picture of its own: shown, clear, off the frame, and one that shows
    // only in the second frame. Decoded ahead or when they show, the frames are the same.
    const char* files[] = {"image_rgba.png", "image_solid.jpg", "render/particle_dot.png", "render/sprites_expected.png"};
    // Indexed by mode and then by frame: [1][0] is the first frame with decoding limited to what
    // is drawn.
    std::vector<uint8_t> pixels[2][2];
    for (const bool onlyDrawn : {false, true}) {
        // Each mode must start with undecoded textures; pictures cached by the first pass would
        // already be decoded in the second.
        TextureCache::instance().removeAllTextures();
        Renderer::instance().setDecodeOnlyDrawn(onlyDrawn);
        Scene* scene = Scene::create();
        Sprite* sprites[4];
        for (int k = 0; k < 4; ++k) {
            sprites[k] = Sprite::create(files[k]);
            sprites[k]->setPosition(20.0f + 10.0f * static_cast<float>(k), 20.0f);
            scene->addChild(sprites[k]);
        }
        // One reason each for not showing: sprite 1 is fully transparent, sprite 2 lies outside
        // the frame for good, and sprite 3 lies outside only until the second render. Sprite 0
        // keeps its place at (20, 20) and shows throughout.
        sprites[1]->setOpacity(0);
        sprites[2]->setPosition(-500, -500);
        sprites[3]->setPosition(2000, 20);
        FrameBuffer frame = rendertest::frameOf(64, 48);
        Renderer::instance().renderScene(scene, frame);
        pixels[onlyDrawn][0] = frame.rgba;
        EXPECT_TRUE(sprites[0]->texture()->isDecoded());
        // Without the setting even hidden sprites are decoded by the render; with it the three
        // hidden ones must remain untouched.
        for (int k = 1; k < 4; ++k) EXPECT_EQ(sprites[k]->texture()->isDecoded(), !onlyDrawn) << files[k];
        // Inside the 64 x 48 frame now, so the next render has to decode this picture on the spot.
        sprites[3]->setPosition(40, 30);
        Renderer::instance().renderScene(scene, frame);
        pixels[onlyDrawn][1] = frame.rgba;
        EXPECT_TRUE(sprites[3]->texture()->isDecoded());
        EXPECT_EQ(sprites[1]->texture()->isDecoded(), !onlyDrawn) << "still clear";
    }
    // The renderer is shared, so the setting goes back before the checks below and for later
    // tests.
    Renderer::instance().setDecodeOnlyDrawn(false);
    EXPECT_EQ(pixels[0][0], pixels[1][0]);
    EXPECT_EQ(pixels[0][1], pixels[1][1]);
    // Guards the two comparisons above: if the late sprite never showed, equal frames would prove
    // nothing about decoding on demand.
    EXPECT_NE(pixels[0][0], pixels[0][1]) << "the late picture shows in the second frame";
}

TEST_F(ImageDecode, PngWriteIsAtomicAndRoundTrips) {
    char tmpl[] = "/tmp/plumtopia-png-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    // Premultiplied input: half-transparent white stays white with alpha 128.
    const std::vector<uint8_t> px = {128, 128, 128, 128, 255, 0, 0, 255, 0, 0, 0, 0, 10, 20, 30, 40};
    const std::string path = (dir / "out.png").string();
    ASSERT_TRUE(writePng(path, 2, 2, px.data()));
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto image = decodeImage(bytes);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->rgba.size(), px.size());
    // PNG stores straight colour, so writing divides by alpha and reading multiplies again, with
    // rounding both ways. For 10 at alpha 40 the file holds about 64, and 64 * 40 / 255 comes back
    // as 10. A difference of 1 is allowed for less lucky values.
    for (size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(image->rgba[i], px[i], 1) << i;
    // An opaque screenshot round-trips too, stored without alpha; a picture saved with
    // alpha keeps its alpha channel even when every pixel is opaque.
    const std::vector<uint8_t> opaque = {10, 20, 30, 255, 200, 100, 0, 255};
    const std::string opaquePath = (dir / "opaque.png").string();
    ASSERT_TRUE(writePng(opaquePath, 2, 1, opaque.data()));
    {
        std::ifstream withAlpha(opaquePath, std::ios::binary);
        std::vector<unsigned char> head{std::istreambuf_iterator<char>(withAlpha), std::istreambuf_iterator<char>()};
        // Byte 25 is the colour type: 8 bytes of signature, 4 of length, 4 of chunk type, 4 each
        // of width and height, and 1 of bit depth come before it.
        ASSERT_GT(head.size(), 25u);
        EXPECT_EQ(head[25], 6) << "colour type RGBA";
    }
    // Writes over the file just made, so replacing an existing picture is covered too.
    ASSERT_TRUE(writePng(opaquePath, 2, 1, opaque.data(), PngAlpha::DropWhenOpaque));
    {
        std::ifstream noAlpha(opaquePath, std::ios::binary);
        std::vector<unsigned char> head{std::istreambuf_iterator<char>(noAlpha), std::istreambuf_iterator<char>()};
        ASSERT_GT(head.size(), 25u);
        EXPECT_EQ(head[25], 2) << "colour type RGB";
    }
    std::ifstream opaqueIn(opaquePath, std::ios::binary);
    auto opaqueImage = decodeImage({std::istreambuf_iterator<char>(opaqueIn), std::istreambuf_iterator<char>()});
    ASSERT_TRUE(opaqueImage);
    EXPECT_EQ(opaqueImage->rgba, opaque);
    fs::remove(opaquePath);

    // A picture the size of a screen is compressed in bands (on worker threads where there
    // are any); it must read back the same, opaque and with alpha.
    for (const bool withAlpha : {false, true}) {
        // 257 is prime, so the rows cannot be shared out in equal bands of more than one row; an
        // uneven band has to work as well.
        const int w = 301, h = 257;
        std::vector<uint8_t> big(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < big.size(); i += 4) {
            // Alpha grows by 7 per pixel and wraps at 256. As 7 and 256 share no factor, it passes
            // through all 256 values, including fully clear and fully opaque. The colours below
            // are scaled by it, since the writer expects premultiplied input.
            const auto a = static_cast<uint8_t>(withAlpha ? (i / 4 * 7) % 256 : 255);
            for (int k = 0; k < 3; ++k)
                big[i + k] = static_cast<uint8_t>(((i / 4) * (k + 3) / 5 % 256) * a / 255);
            big[i + 3] = a;
        }
        const std::string bigPath = (dir / "big.png").string();
        ASSERT_TRUE(writePng(bigPath, w, h, big.data(), PngAlpha::DropWhenOpaque));
        std::ifstream bigIn(bigPath, std::ios::binary);
        auto read = decodeImage({std::istreambuf_iterator<char>(bigIn), std::istreambuf_iterator<char>()});
        ASSERT_TRUE(read) << withAlpha;
        ASSERT_EQ(read->rgba.size(), big.size());
        // Opaque pixels come back exactly; others within the rounding of un-premultiplying.
        for (size_t i = 0; i < big.size(); ++i) ASSERT_NEAR(read->rgba[i], big[i], withAlpha ? 1 : 0) << i;
        // Each round removes its file, so the count below sees only what the writer itself might
        // have left.
        fs::remove(bigPath);
    }
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    // The one file is out.png. A writer that goes through a temporary file and renames it must
    // leave nothing else behind.
    EXPECT_EQ(files, 1u) << "no temporary file left behind";

    enginetest::LogCapture log;
    // The folder does not exist and writePng() does not create it: the call returns false and logs
    // one line.
    EXPECT_FALSE(writePng((dir / "missing" / "x.png").string(), 2, 2, px.data()));
    EXPECT_EQ(log.lines.size(), 1u);
    fs::remove_all(dir);
}

TEST_F(ImageDecode, OpaqueRowsOfEveryWidthRoundTripExactly) {
    // Rows are filtered several pixels at a time with the rest one by one: every width from
    // one pixel to a few blocks and a tail, with neighbours whose bytes wrap when subtracted.
    char tmpl[] = "/tmp/plumtopia-png-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const std::string path = (dir / "row.png").string();
    for (int w = 1; w <= 40; ++w) {
        const int h = 3;
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        // Every fourth byte is alpha 255, and the rest jump widely between neighbours. The red
        // bytes of the second and third pixel are 193 and 130: their difference, -63, is stored as
        // 193 and must wrap back to 130 on reading.
        for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 97 + (i / 4) * 61);
        ASSERT_TRUE(writePng(path, w, h, px.data(), PngAlpha::DropWhenOpaque));
        std::ifstream in(path, std::ios::binary);
        auto read = decodeImage({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        ASSERT_TRUE(read) << w;
        // Opaque pixels need no division by alpha, so nothing is rounded and the comparison is
        // exact.
        EXPECT_EQ(read->rgba, px) << "width " << w;
    }
    fs::remove_all(dir);
}

namespace {

// Appends one PNG chunk: length, four-letter type, data, CRC. Both numbers go out with the highest
// byte first, so a length of 13 becomes 0, 0, 0, 13. The length counts the data alone.
void appendChunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& data) {
    const auto n = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(n >> shift));
    // Taken after the length has been written, because the CRC covers the type and the data but
    // not the length.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(crc >> shift));
}

// The Paeth predictor of the PNG standard, with a to the left, b above and c above left. It picks
// the neighbour closest to a + b - c; the three distances are simplified so that this sum is never
// formed. For 10, 20, 12 the distances are 8, 2 and 6, so b wins. Ties must go to a, then b, or
// the rows would not decode to the same pixels.
int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG of straight RGB or RGBA `pixels` whose row y uses filter `filters[y % size]`, its
// zlib stream cut into `pieces` IDAT chunks, with `extra` chunks (type, data) before them.
std::vector<unsigned char> makePng(int w, int h, int channels, const std::vector<uint8_t>& pixels,
                                   const std::vector<int>& filters, int pieces,
                                   const std::vector<std::pair<const char*, std::vector<unsigned char>>>& extra = {}) {
    const size_t rowBytes = static_cast<size_t>(w) * channels;
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; ++y) {
        // The list repeats down the picture, so a single entry applies one filter to every row.
        const int f = filters[static_cast<size_t>(y) % filters.size()];
        raw.push_back(static_cast<unsigned char>(f));
        const uint8_t* row = &pixels[y * rowBytes];
        const uint8_t* up = y > 0 ? row - rowBytes : nullptr;
        for (size_t i = 0; i < rowBytes; ++i) {
            // Neighbours outside the picture count as 0. The step back is one whole pixel, so red
            // is predicted from red. All three are read from the original pixels, not from
            // filtered bytes, since the decoder has the restored ones at that point.
            const int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= static_cast<size_t>(channels) ? up[i - channels] : 0;
            // The average is formed in int, so 200 and 100 give 150 without overflow. A filter
            // number outside 1 to 4 predicts 0 and leaves the bytes as they are; that is right for
            // 0, and it also lets a test write a row with an undefined filter.
            const int predicted = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? paeth(a, b, c) : 0;
            // Only the low eight bits are kept: a difference of -3 is stored as 253, and the
            // decoder's addition wraps it back.
            raw.push_back(static_cast<unsigned char>(row[i] - predicted));
        }
    }
    // compressBound() gives the largest size the result can have, so compress2() cannot run out of
    // room; it then reports the true size, and the buffer is cut down to it.
    std::vector<unsigned char> z(compressBound(static_cast<uLong>(raw.size())));
    uLongf zSize = static_cast<uLongf>(z.size());
    EXPECT_EQ(compress2(z.data(), &zSize, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    z.resize(zSize);
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> ihdr;
    for (const int v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<unsigned char>(v >> shift));
    // Eight bits per channel, then the colour type, 6 for RGBA or 2 for RGB, then compression
    // method, filter method and no interlacing.
    ihdr.insert(ihdr.end(), {8, static_cast<unsigned char>(channels == 4 ? 6 : 2), 0, 0, 0});
    appendChunk(png, "IHDR", ihdr);
    // Extra chunks go between IHDR and the first IDAT, where chunks that affect how pixels are
    // read have to stand.
    for (const auto& [type, data] : extra) appendChunk(png, type, data);
    for (int k = 0; k < pieces; ++k) {
        // Each piece starts where the one before ended, so no byte is lost or doubled: 10 bytes in
        // 3 pieces give 0 to 3, 3 to 6 and 6 to 10. The cuts fall anywhere in the zlib stream, so
        // the decoder has to carry it on across chunks.
        const size_t from = z.size() * k / pieces, to = z.size() * (k + 1) / pieces;
        appendChunk(png, "IDAT", {z.begin() + static_cast<long>(from), z.begin() + static_cast<long>(to)});
    }
    appendChunk(png, "IEND", {});
    return png;
}

// Decoding must give exactly what libpng gives, or fail as libpng fails.
void expectSameAsLibpng(const std::vector<unsigned char>& png, const std::string& what) {
    std::string error, reference;
    const auto image = decodeImage(png, &error);
    const auto expected = decodePngWithLibpng(png, &reference);
    // Stops this helper if only one side succeeded, as the lines below read both results. The test
    // that called it goes on with its next picture.
    ASSERT_EQ(image.has_value(), expected.has_value()) << what << ": " << error << " / " << reference;
    if (!image) {
        // When both fail the messages must match too, so the decoder's own wording for an error
        // cannot drift from that of the libpng path.
        EXPECT_EQ(error, reference) << what;
        return;
    }
    EXPECT_EQ(image->width, expected->width) << what;
    EXPECT_EQ(image->height, expected->height) << what;
    EXPECT_TRUE(image->rgba == expected->rgba) << what;
}

}  // namespace

// Every PNG of the game's pack decodes to the premultiplied pixels libpng gives.
TEST_F(ImageDecode, PackPngsDecodeAsLibpngDecodesThem) {
    size_t checked = 0;
    for (const auto& e : fs::recursive_directory_iterator(PLUMTOPIA_ASSET_DIR)) {
        if (e.path().extension() != ".png") continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        expectSameAsLibpng(bytes, e.path().filename().string());
        ++checked;
    }
    // An empty folder would pass the loop without comparing anything; this makes sure that a good
    // number of pictures was really checked.
    EXPECT_GT(checked, 100u);
}

// Every filter on every kind of row, RGB and RGBA, partial alpha, several IDATs, harmless
// and colour-changing chunks, and damaged files: the same outcome as libpng's.
TEST_F(ImageDecode, PlainPngsOfEveryFilterDecodeAsLibpngDecodesThem) {
    // Small and odd in both directions, so rows end in a partial block and the repeating filter
    // lists do not finish evenly.
    const int w = 37, h = 23;
    for (const int channels : {3, 4}) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * channels);
        // A fixed seed gives the same pixels on each run, so a failure can be repeated; the
        // unsigned product below wraps by definition.
        uint32_t seed = 12345;
        for (size_t i = 0; i < px.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            // Smooth gradients with noise, and alpha in runs of clear, opaque and partial.
            const size_t pixel = i / channels;
            const bool alpha = channels == 4 && i % 4 == 3;
            // Multiples of 7 are clear, the remaining multiples of 3 opaque, and the others take
            // noise as alpha. The test for 7 comes first, so pixel 21 is clear. Colours rise by 3
            // per pixel with up to 15 of noise on top, and wrap past 255.
            px[i] = alpha ? static_cast<uint8_t>(pixel % 7 == 0 ? 0 : pixel % 3 == 0 ? 255 : (seed >> 16) & 0xFF)
                          : static_cast<uint8_t>((pixel * 3 + (seed >> 28)) & 0xFF);
        }
        const std::string kind = channels == 4 ? "RGBA" : "RGB";
        // Single-filter lists put each filter on the first row too, where there is no row above.
        // The mixed lists make a filter follow a row that used another: with the five-entry list
        // row 0 uses 4, row 4 uses 0, and row 5 starts again at 4.
        for (const auto& filters : std::vector<std::vector<int>>{{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}, {3, 0, 4}})
            for (const int pieces : {1, 3})
                expectSameAsLibpng(makePng(w, h, channels, px, filters, pieces),
                                   kind + " filter " + std::to_string(filters[0]) + " in " + std::to_string(pieces));
        expectSameAsLibpng(makePng(w, h, channels, px, {4}, 2, {{"bKGD", {0, 0, 0, 0, 0, 0}}, {"tEXt", {'a', 0, 'b'}}}),
                           kind + " with harmless chunks");
        // gAMA can change the resulting colours, so a decoder that ignored it while libpng applied
        // it would differ here.
        expectSameAsLibpng(makePng(w, h, channels, px, {4}, 1, {{"gAMA", {0, 0, 0xB1, 0x8F}}}), kind + " with gAMA");
        // PNG defines filters 0 to 4 only. The file is otherwise well formed, with valid
        // checksums, so the filter byte itself has to be caught.
        expectSameAsLibpng(makePng(w, h, channels, px, {5}, 1), kind + " with an unknown filter");
        auto badCrc = makePng(w, h, channels, px, {1}, 1);
        // Counting from the end, IEND takes 12 bytes and the IDAT's CRC 4, so this hits the last
        // four data bytes. Those are the zlib stream's own checksum, which therefore fails as
        // well, while the compressed pixels before it stay whole.
        badCrc[badCrc.size() - 20] ^= 0x40;  // inside the IDAT: its CRC no longer holds
        expectSameAsLibpng(badCrc, kind + " with a damaged IDAT");
        auto cut = makePng(w, h, channels, px, {2}, 1);
        // Half the file has no IEND, and the chunk it breaks off in is shorter than its length
        // field says.
        cut.resize(cut.size() / 2);
        expectSameAsLibpng(cut, kind + " cut short");
    }
}
