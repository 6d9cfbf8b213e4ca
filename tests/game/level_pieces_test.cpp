// The shared task pieces the coming levels use, driven through a test level with their
// counts and timings: tamping ground cracks, painting over broken walls (hospital,
// interior and office rows), and the wire box that pops up (school and interior rows).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Random.h"
#include "engine/render/BlendFunc.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "engine/render/Texture.h"
#include "level_fixture.h"
#include "pieces_test_level.h"

using namespace engine;
using gametest::PieceLevel;
using gametest::PieceSetup;

namespace {

class PiecesTest : public gametest::LevelTest<PieceLevel> {
public:
    void enter(const PieceSetup& setup = {}) {
        config = gametest::pieceConfig();
        LevelTest::enter(PieceLevel::createScene(config, setup));
    }
    // The finger that puts the probe of `slot` on `target`.
    Vec2 fingerFor(int slot, Vec2 target) const { return target - *level->tool(slot)->probeOffset; }
    void over(int slot, Vec2 target) { move(fingerFor(slot, target)); }
    uint8_t canvasAlpha(int x, int y) const {
        const Texture& t = *level->painting.canvas()->texture();
        return t.pixels()[(static_cast<size_t>(t.height() - 1 - y) * static_cast<size_t>(t.width()) +
                           static_cast<size_t>(x)) * 4 + 3];
    }

    LevelConfig config;
};

TEST_F(PiecesTest, TamperTakesOneCrackPerTripAndFadesItAfterItsSwings) {
    enter();
    Sprite* tamper = level->toolSprites[1];
    take(1);
    over(1, PieceLevel::kCrackAt[0]);
    EXPECT_EQ(level->floorCracks[1]->opacity(), opacity::kTaken);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(tamper->position(), PieceLevel::kCrackAt[0] + Vec2(-25, -50));
    EXPECT_FALSE(level->arrows[1]->isVisible());
    over(1, PieceLevel::kCrackAt[1]);  // the tamper has left the finger
    EXPECT_EQ(level->floorCracks[2]->opacity(), opacity::kWhole);
    up(fingerFor(1, PieceLevel::kCrackAt[1]));
    EXPECT_FALSE(icon(1)->isVisible());

    // Four swings of 1.2 s and 0.5 s, then the crack fades over 0.5 s.
    seconds(5.25f);
    EXPECT_EQ(count(soundCalls, "effect Particle1.mp3"), 0);
    seconds(0.1f);
    EXPECT_EQ(count(soundCalls, "effect Particle1.mp3"), 1);
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_TRUE(icon(1)->isVisible());
    seconds(0.5f);
    EXPECT_EQ(level->floorCracks[1]->opacity(), 0);
    EXPECT_TRUE(level->floorCracks[1]->isVisible());  // faded, not hidden
    EXPECT_EQ(tamper->position(), offscreenPoint);
    EXPECT_FLOAT_EQ(tamper->rotation(), 0.0f);

    // A tamped crack is not taken again; the second one ends the task.
    take(1);
    over(1, PieceLevel::kCrackAt[0]);
    EXPECT_EQ(level->selectedTool, 1);
    over(1, PieceLevel::kCrackAt[1]);
    EXPECT_EQ(level->selectedTool, 0);
    up(fingerFor(1, PieceLevel::kCrackAt[1]));
    seconds(5.4f);
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(icon(1)->opacity(), opacity::kDimmed);
    EXPECT_EQ(icon(2)->opacity(), opacity::kWhole);
    EXPECT_EQ(praised(), 0);
    seconds(0.3f);
    EXPECT_EQ(praised(), 1);
}

TEST_F(PiecesTest, HammerBlowsThenWaitsAtItsIconBeforeItIsParked) {
    enter();
    level->setUpTrayStage();
    level->activateIcon(4);
    Sprite* hammer = level->toolSprites[4];
    Sprite* crack = level->wallCracks[1];
    take(4);
    over(4, PieceLevel::kWallCrackAt[0]);
    EXPECT_EQ(crack->opacity(), opacity::kTaken);
    EXPECT_EQ(hammer->position(), PieceLevel::kWallCrackAt[0] - Vec2(0, 120));
    up(fingerFor(4, PieceLevel::kWallCrackAt[0]));
    // 0.2 s, then five blows of 0.36 s.
    seconds(1.95f);
    EXPECT_EQ(count(soundCalls, "effect hammer.mp3"), 4);
    EXPECT_TRUE(crack->isVisible());
    seconds(0.1f);
    EXPECT_EQ(count(soundCalls, "effect hammer.mp3"), 5);
    EXPECT_FALSE(crack->isVisible());
    EXPECT_TRUE(icon(4)->isVisible());
    EXPECT_EQ(level->progressCount, 1);
    // Home over 0.3 s, then 0.3 s at the icon.
    seconds(0.45f);
    EXPECT_EQ(hammer->position(), level->iconHome(4));
    seconds(0.2f);
    EXPECT_EQ(hammer->position(), offscreenPoint);
    EXPECT_EQ(praised(), 1);

    // The last crack ends the task; its own flight parks the hammer without the wait.
    take(4);
    over(4, PieceLevel::kWallCrackAt[1]);
    up(fingerFor(4, PieceLevel::kWallCrackAt[1]));
    seconds(2.05f);
    EXPECT_EQ(icon(4)->opacity(), opacity::kDimmed);
    EXPECT_EQ(level->progressCount, 0);
    seconds(0.35f);
    EXPECT_EQ(hammer->position(), offscreenPoint);
}

TEST_F(PiecesTest, PaintStrokeErasesUnderItsStampsEvenWithoutACheckpoint) {
    enter();
    const Vec2 wall = PieceLevel::kWallAt[1];
    ASSERT_GT(canvasAlpha(static_cast<int>(wall.x), static_cast<int>(wall.y)), 0) << "the wall is drawn in";
    ASSERT_GT(canvasAlpha(static_cast<int>(PieceLevel::kWallAt[0].x), static_cast<int>(PieceLevel::kWallAt[0].y)), 0);
    level->painting.setCheckpoints({{10, 10}});
    level->activateIcon(2);
    // Stamps stand 40 above the stroke: this one runs through the lower wall's middle.
    const Vec2 from{wall.x - 60, wall.y - 40}, to{wall.x + 60, wall.y - 40};
    take(2);
    up(iconAt(2));
    seconds(0.5f);
    down(from);  // a touch that takes nothing still starts the stroke
    level->selectedTool = 2;
    move(to);
    EXPECT_EQ(canvasAlpha(static_cast<int>(wall.x), static_cast<int>(wall.y)), 0);
    EXPECT_GT(canvasAlpha(static_cast<int>(PieceLevel::kWallAt[0].x), static_cast<int>(PieceLevel::kWallAt[0].y)), 0);
    EXPECT_EQ(level->painting.checkpoints().size(), 1u);
    EXPECT_EQ(level->painting.paintFrom, to);
}

// Stamps over canvas already wiped are skipped; the canvas must be just what drawing every
// stamp gives. The reference draws them all, with the same rotations from the same source.
TEST_F(PiecesTest, PaintStrokesGiveTheCanvasOfEveryStampDrawn) {
    enter();
    const PaintRow row{};
    RenderTexture* reference = RenderTexture::create(1024, 768);
    ASSERT_NE(reference, nullptr);
    reference->retain();
    for (const auto& [at, rotation] : {std::pair{PieceLevel::kWallAt[0], 180.0f}, std::pair{PieceLevel::kWallAt[1], 0.0f}}) {
        Sprite* damage = Sprite::create("H_Brokewall.png");
        damage->setPosition(at);
        damage->setRotation(rotation);
        reference->draw(damage);
    }
    const Texture& canvas = *level->painting.canvas()->texture();
    ASSERT_EQ(canvas.width() * canvas.height(), reference->texture()->width() * reference->texture()->height());
    auto sameCanvas = [&] {
        return std::equal(canvas.pixels(), canvas.pixels() + canvas.width() * canvas.height() * 4,
                          reference->texture()->pixels());
    };
    ASSERT_TRUE(sameCanvas());

    // Back and forth over the lower wall, then across to the upper one and beyond it.
    const Vec2 wall = PieceLevel::kWallAt[1];
    const std::vector<Vec2> points{{wall.x - 90, wall.y - 60}, {wall.x + 80, wall.y - 30}, {wall.x - 70, wall.y - 50},
                                   {wall.x + 60, wall.y - 40}, {wall.x - 20, wall.y + 190}, {wall.x + 30, wall.y + 200},
                                   {wall.x + 240, wall.y + 300}, {wall.x + 200, wall.y - 100}};
    level->painting.strokeFrom(points.front());
    int drawnSoFar = 0;
    for (size_t k = 1; k < points.size(); ++k) {
        const Vec2 from = points[k - 1], to = points[k], d = to - from;
        Random rotations = defaultRandom();
        level->painting.paint(to);
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        Sprite* stamp = Sprite::create("Paint_brush2.png");
        stamp->setBlendFunc(BlendFunc::erase());
        stamp->setScale(row.stampScale);
        for (int n = 0; static_cast<float>(n) < length; ++n, ++drawnSoFar) {
            stamp->setRotation(static_cast<float>(150 + rotations.next() % 211));
            const float t = static_cast<float>(n) / length;
            stamp->setPosition(from.x + d.x * t, from.y + d.y * t + row.stampLift);
            reference->draw(stamp);
        }
        EXPECT_TRUE(rotations == defaultRandom()) << "stroke " << k << " draws one rotation a stamp";
        EXPECT_TRUE(sameCanvas()) << "after stroke " << k;
    }
    EXPECT_GT(drawnSoFar, 500);
    EXPECT_EQ(canvasAlpha(static_cast<int>(wall.x), static_cast<int>(wall.y)), 0) << "the strokes did wipe";
    reference->release();
}

TEST_F(PiecesTest, PaintingRemovesOneCheckpointPerMoveAndClearsTheCanvasBelowTheRowsCount) {
    struct Case {
        const char* name;
        int points, doneBelow;
        float lift;
    };
    // Hospital outside: 24 points, done below 4; interior: 41 below 6; office: 30 below 6.
    const Case cases[] = {{"hospital", 24, 4, 40}, {"interior", 41, 6, 40}, {"office", 30, 6, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceSetup setup;
        setup.paint = {.stampLift = c.lift, .doneBelow = c.doneBelow};
        setup.checkpoints = c.points;
        enter(setup);
        level->activateIcon(2);
        take(2);
        const int removals = c.points - c.doneBelow + 1;
        for (int i = 1; i < removals; ++i) over(2, PieceLevel::kCheckpointsAt);
        EXPECT_EQ(static_cast<int>(level->painting.checkpoints().size()), c.doneBelow);
        EXPECT_EQ(level->paintDone, 0);
        over(2, PieceLevel::kCheckpointsAt);
        EXPECT_EQ(level->paintDone, 1);
        EXPECT_TRUE(level->painting.checkpoints().empty());
        EXPECT_EQ(canvasAlpha(static_cast<int>(PieceLevel::kWallAt[0].x), static_cast<int>(PieceLevel::kWallAt[0].y)),
                  0);
        EXPECT_EQ(level->selectedTool, 0);
        EXPECT_EQ(icon(2)->opacity(), opacity::kDimmed);
        over(2, PieceLevel::kCheckpointsAt);
        EXPECT_EQ(level->paintDone, 1);
        // Home over 0.3 s, 0.3 s, then the tray slides to the next pair.
        seconds(0.6f + 2.1f);
        EXPECT_EQ(level->trayStage, 2);
        restart();
    }
}

TEST_F(PiecesTest, CloseUpOpensOverThreeTenthsSettlesAndClosesWithItsWaits) {
    enter();
    Layer* box = level->wireBox.layer();
    EXPECT_EQ(box->opacity(), 0);
    EXPECT_EQ(box->scaleX(), 0.0f);
    bool opened = false, closed = false;
    level->wireBox.open([&] { opened = true; });
    seconds(0.32f);
    EXPECT_EQ(box->opacity(), 255);
    EXPECT_FLOAT_EQ(box->scaleX(), 0.8f);
    EXPECT_FLOAT_EQ(box->scaleY(), 1.0f);
    EXPECT_TRUE(level->wireBox.isOpen());
    EXPECT_FALSE(opened);
    seconds(0.4f);
    EXPECT_TRUE(opened);

    level->wireBox.close([&] { closed = true; });
    seconds(0.45f);
    EXPECT_EQ(box->opacity(), 255);  // still waiting
    seconds(0.45f);
    EXPECT_EQ(box->opacity(), 0);
    EXPECT_EQ(box->scaleX(), 0.0f);
    EXPECT_FALSE(closed);
    seconds(0.52f);
    EXPECT_TRUE(closed);
}

TEST_F(PiecesTest, WiresAreCutOncePerTripAndTheLastClosesTheBoxBeforeTheTaskEnds) {
    struct Case {
        const char* name;
        WireWork work;
        TaskEnd end;
        const char* mendedGreen;
        int praiseAfterFirst;
    };
    const Case cases[] = {
        // School: praise per wire, a 0.3 s wait before the cutter flies back, NextTool at the end.
        {"school", {WireWork::Praise::EveryWire, 0.3f}, PieceSetup{}.wiresEnd, "Greenwire_2.png", 1},
        // Interior: praise only for the last wire, the next icon and its hint at the end.
        {"interior",
         {WireWork::Praise::LastWire, 0},
         {.then = TaskEnd::Then::ActivateNext, .praiseDelay = -1, .hint = HintStart{{157, 399}, 1},
          .stopSound = TaskEnd::Sound::None, .showIconNow = true, .trayPoint = LevelBase::kLowerSlot},
         "Greenwire_1.png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceSetup setup;
        setup.wireWork = c.work;
        setup.wiresEnd = c.end;
        setup.mended = {c.mendedGreen, "Bluewire_2.png", "Redwire_2.png"};
        enter(setup);
        level->setUpTrayStage();  // the cutter's pair
        Sprite* cutter = level->toolSprites[3];
        const Vec2 inGreen{558, 517};

        // The box is shut: the cutter does nothing yet.
        take(3);
        over(3, inGreen);
        EXPECT_EQ(level->selectedTool, 3);
        up(fingerFor(3, inGreen));
        level->wireBox.open();
        seconds(0.8f);

        take(3);
        over(3, inGreen);
        EXPECT_EQ(level->selectedTool, 0);
        EXPECT_EQ(cutter->position(), PieceLevel::kCutterAt[0]);
        EXPECT_FALSE(level->arrows[1]->isVisible());
        EXPECT_TRUE(level->wires.sparks()->isVisible());
        up(fingerFor(3, inGreen));
        // Four strokes of 0.6 s and 0.5 s.
        seconds(2.85f);
        EXPECT_TRUE(level->wires.isBroken(1));
        seconds(0.1f);
        EXPECT_FALSE(level->wires.isBroken(1));
        EXPECT_EQ(level->wireSprites[1]->imageFile(), c.mendedGreen);
        EXPECT_FALSE(level->wires.sparks()->isVisible());
        EXPECT_TRUE(icon(3)->isVisible());
        EXPECT_EQ(level->progressCount, 1);
        // Back to the lower slot over 0.3 s, after the row's wait.
        seconds(0.4f);
        EXPECT_EQ(cutter->position() == offscreenPoint, c.work.waitBeforeReturn == 0);
        seconds(0.3f);
        EXPECT_EQ(cutter->position(), offscreenPoint);
        EXPECT_EQ(praised(), c.praiseAfterFirst);

        // A mended wire is not cut again.
        take(3);
        over(3, inGreen);
        EXPECT_EQ(level->selectedTool, 3);
        for (Vec2 area : {Vec2{500, 380}, Vec2{600, 300}}) {
            over(3, area);
            up(fingerFor(3, area));
            seconds(3.9f);
            take(3);
        }
        up(iconAt(3));
        EXPECT_EQ(level->progressCount, 0);
        EXPECT_EQ(praised(), c.work.praise == WireWork::Praise::EveryWire ? 3 : 1);
        // The box starts closing 0.5 s after the last wire; the task ends 1.4 s after it.
        EXPECT_EQ(icon(3)->opacity(), opacity::kWhole);
        seconds(1.5f);
        EXPECT_EQ(level->wireBox.layer()->scaleX(), 0.0f);
        EXPECT_EQ(icon(3)->opacity(), opacity::kDimmed);
        if (c.end.then == TaskEnd::Then::ActivateNext) {
            EXPECT_EQ(icon(4)->opacity(), opacity::kWhole);
        }
        seconds(0.4f);
        EXPECT_EQ(cutter->position(), offscreenPoint);
        restart();
    }
}

}  // namespace
