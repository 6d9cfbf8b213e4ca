// The target arrow stays whole on screen at every spot the levels give one, bouncing, and
// still points down at its target: checked against the built picture's drawn rows.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/ImageCodec.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/levels/LevelFramework.h"
#include "game/levels/LevelScenes.h"
#include "game_test_support.h"

using namespace engine;

namespace {

constexpr float kScreenTop = 768;
constexpr float kHop = 10;        // hopInPlace jumps this far above the spot
constexpr float kTipReach = 20;   // the tip may lie this far below the spot, no further

// The rows of "aerroHint.png" that hold any ink, counted from its top.
struct ArrowRows {
    int height = 0, width = 0;
    int top = 0, bottom = 0;  // first and last drawn row
};

ArrowRows arrowRows() {
    std::ifstream in(std::filesystem::path(PLUMTOPIA_ASSET_DIR) / "aerroHint.png", std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto image = decodeImage(bytes);
    EXPECT_TRUE(image.has_value());
    ArrowRows rows;
    if (!image) return rows;
    rows.height = image->height;
    rows.width = image->width;
    rows.top = -1;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            if (image->rgba[static_cast<size_t>((y * image->width + x) * 4 + 3)] == 0) continue;
            if (rows.top < 0) rows.top = y;
            rows.bottom = y;
        }
    }
    return rows;
}

// An arrow centred on `spot` at y scale `sy`: its ink's top at the top of its hop stays on
// screen, and its tip lies at or below the spot, close under it (where the target is).
void expectFits(const ArrowRows& rows, Vec2 spot, float sx, float sy, const std::string& where) {
    SCOPED_TRACE(where + " at (" + std::to_string(spot.x) + ", " + std::to_string(spot.y) + ")");
    const float centre = rows.height / 2.0f;
    const float top = spot.y + (centre - static_cast<float>(rows.top)) * sy + kHop;
    const float tip = spot.y - (static_cast<float>(rows.bottom + 1) - centre) * sy;
    EXPECT_LE(top, kScreenTop);
    EXPECT_LE(tip, spot.y);
    EXPECT_GE(tip, spot.y - kTipReach);
    const float half = rows.width / 2.0f * sx;
    EXPECT_GE(spot.x - half, 0.0f);
    EXPECT_LE(spot.x + half, 1024.0f);
}

class HintArrowTest : public gametest::GameTest {
protected:
    // Every arrow of the running level that shows, with its place.
    void checkShownArrows(const ArrowRows& rows, const std::string& where) {
        auto walk = [&](auto&& self, Node* node) -> void {
            for (Node* child : node->children()) {
                if (child->kind() == Node::Kind::Sprite &&
                    static_cast<Sprite*>(child)->imageFile() == "aerroHint.png" && child->isVisible() &&
                    child->position() != offscreenPoint) {
                    // Taken as its spot: a few frames into its hop it is a little higher, so
                    // the check errs on the safe side.
                    expectFits(rows, child->position(), child->scaleX(), child->scaleY(), where);
                    ++seen;
                }
                self(self, child);
            }
        };
        walk(walk, Director::instance().runningScene());
    }
    int seen = 0;
};

TEST_F(HintArrowTest, ArrowsOnEntryAndAfterEveryTrayStageStayOnScreen) {
    const ArrowRows rows = arrowRows();
    ASSERT_GE(rows.top, 0);
    for (const LevelRecord* record : levelTable()) {
        const std::string name(record->config.className);
        BtnX = 0.8f;
        run(record->createScene());
        auto* level = screen<LevelBase>();
        ASSERT_NE(level, nullptr) << name;
        checkShownArrows(rows, name + " on entry");
        for (int stage = 1; stage <= 6; ++stage) {
            level->setUpTrayStage();
            frames(1);
            checkShownArrows(rows, name + " after tray stage " + std::to_string(stage));
        }
        restart();
    }
    EXPECT_GT(seen, 30);
}

// The spots the levels' tasks move their arrows to as the play goes on (their tables),
// the highest of every level among them, at the levels' scale (BtnX, 1).
TEST_F(HintArrowTest, ArrowsAtTheSpotsTheTasksMoveThemToStayOnScreen) {
    const ArrowRows rows = arrowRows();
    ASSERT_GE(rows.top, 0);
    struct Spots {
        const char* level;
        std::vector<Vec2> spots;
    };
    const Spots table[] = {
        {"church dust", {{289, 558}, {514, 646}, {778, 656}, {692, 418}, {512, 463}}},
        {"church grass", {{334, 302}, {669, 307}}},
        {"church cracks", {{297, 484}, {527, 623}, {726, 505}, {488, 233}}},
        {"garden boards", {{354, 667}, {550, 667}, {726, 667}, {906, 667}}},
        {"garden cracks", {{218, 265}, {671, 455}, {427, 235}, {891, 263}}},
        {"garden weeds", {{423.09f, 500.48f}, {438.96f, 423.74f}, {732, 503.52f}, {777.65f, 456.35f},
                          {668.08f, 384.82f}, {741.13f, 250.91f}}},
        {"hospital cracks", {{324, 380}, {540, 639}, {735, 662}, {727, 403}}},
        {"hospital floor and wall", {{303, 132}, {768, 195}, {747, 616}, {753, 389}}},
        {"hospital dust", {{111.33f, 287.14f}, {344.41f, 134.77f}, {540.8f, 135.05f}, {861.94f, 210.17f}}},
        {"interior", {{313, 445}, {858, 695}, {572, 702}, {83, 160}, {548, 420}, {897, 700}, {855, 315},
                      {588, 547}, {515, 395}, {590, 323}}},
        {"office", {{327, 476}, {716, 465}, {492, 96}, {781, 682}, {69, 221}, {496, 718}, {954, 379}}},
        {"office dust", {{235.49f, 77.65f}, {327.71f, 124.67f}, {424.52f, 79.58f}, {599.58f, 124.67f},
                         {746.78f, 74.28f}}},
        {"pool", {{817, 604}, {226, 600}, {393, 177}, {924, 653}, {345, 485}, {478, 488}}},
        {"school", {{216, 414}, {588, 547}, {515, 395}, {590, 323}, {291, 510}, {375, 542}, {618, 569},
                    {824, 494}, {342, 317}, {300, 137}, {907, 247}, {249, 335}}},
    };
    for (const Spots& row : table) {
        for (Vec2 spot : row.spots) expectFits(rows, spot, 0.8f, 1.0f, row.level);
    }
}

}  // namespace
