// The office level through its touch handlers: the start, the extinguisher's release, one
// fire or crack per move, the vacuum's and the smoke's counts and what they test, paint's
// one checkpoint per move, the cleaner's patches and its end when it is already home, the
// dustbin's place and the one check after quick drops, the repaired look, and a whole
// play to the settings panel.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/levels/office/Office_View.h"
#include "game/overlay/HintAnimation.h"
#include "level_fixture.h"

using namespace engine;
using gametest::LevelTest;

namespace {

constexpr Vec2 kFireSpots[5] = {
    {395.5f, 590.86f}, {643.57f, 594.14f}, {868.64f, 544.86f}, {393.71f, 318.29f}, {844, 198.21f}};
constexpr Vec2 kWallCracks[2] = {{324.71f, 464.5f}, {727.21f, 449.71f}};
constexpr Vec2 kPlasterCracks[2] = {{482.43f, 83.36f}, {789.64f, 692.86f}};
constexpr Vec2 kDustSpots[5] = {
    {235.49f, 77.65f}, {327.71f, 124.67f}, {424.52f, 79.58f}, {599.58f, 124.67f}, {746.78f, 74.28f}};
constexpr Vec2 kGarbage[4] = {{147.29f, 112.93f}, {378.93f, 121.14f}, {728.86f, 122.79f}, {876, 137}};

// Where each tool's probe stands from the finger (the extinguisher aims its own).
constexpr Vec2 kVacuumReach{-65, -220};
constexpr Vec2 kHammerReach{-10, 120};
constexpr Vec2 kTamperReach{10, 20};
constexpr Vec2 kPaintReach{10, 24};
constexpr Vec2 kCleanerReach{-90, -190};
// Left of x 731 the nozzle points left, over the right wall it points right.
Vec2 fingerForFire(Vec2 fire) { return fire.x < 740 ? fire + Vec2{80, -100} : fire - Vec2{80, 100}; }

constexpr Vec2 kVacuumFinger{565, 340};  // probe (500, 120), inside the puddle's area
constexpr Vec2 kSmokeFinger{500, 400};
constexpr Vec2 kBinFinger{502, 200};
constexpr Vec2 kIntoBin{502, 100};  // the piece hangs 80 above, in the bin's mouth
// One probe box holds patches 1 and 2.
constexpr Vec2 kFirstTwoPatches{281.6f, 101.16f};

// What the office shows as damage; the paint stains are pixels of damageCanvas.
const std::set<std::string> kDamage{"O_florewater.png", "Levl_Dust.png", "O_crack.png",  "O_wallCrack.png",
                                    "O_Crackk.png",     "O_Grab1.png",   "O_Grab2.png"};

class OfficeTest : public LevelTest<Office_View> {
public:
    void restart() {
        LevelTest::restart();
        enter();
    }

    Sprite* tool(int slot) const { return level->toolSprites[static_cast<size_t>(slot)]; }
    // Puts the tray at the pair of `stage` (1..4) without playing the stages before it.
    void toStage(int stage) {
        for (int j = 1; j < 2 * stage - 1; ++j) icon(j)->setPosition(offscreenPoint);
        level->trayStage = stage - 1;
        level->setUpTrayStage();
    }
    // The hand runs a path from `start`: it waits there at the start of each round,
    // which comes within 4 s whatever the path.
    void expectHintFrom(Vec2 start) {
        EXPECT_TRUE(level->handPointer->isVisible());
        EXPECT_EQ(level->handPointer->numberOfRunningActions(), 1);
        int f = 0;
        for (; f < 240 && level->handPointer->position() != start; ++f) frames(1);
        EXPECT_LT(f, 240) << "the hand never stood at " << start.x << "," << start.y;
    }
    // The paint canvas: how many pixels still hold some of a stain.
    int stainedPixels() const {
        const Texture* canvas = level->damageCanvas->texture();
        const uint8_t* px = canvas->pixels();
        int n = 0;
        for (int i = 0; i < canvas->width() * canvas->height(); ++i) n += px[i * 4 + 3] != 0;
        return n;
    }
    // Renders the running scene to PLUMTOPIA_SHOT_DIR/name when that folder is given.
    static void shot(const std::string& name) {
        const char* dir = std::getenv("PLUMTOPIA_SHOT_DIR");
        if (!dir) return;
        FrameBuffer frame;
        Renderer::instance().renderScene(Director::instance().runningScene(), frame);
        EXPECT_TRUE(writePng((std::filesystem::path(dir) / name).string(), frame.width, frame.height,
                             frame.rgba.data()));
    }

    // Tools 1..6 played by touch: the room as the cleaner finds it.
    void playToTheCleaner();
    void putOutFires();
    void dropDustbin() {
        down(iconAt(8));
        move(kBinFinger);
        up(kBinFinger);
    }
    void dropGarbage(int piece) {
        down(kGarbage[piece - 1]);
        move(kIntoBin);
        up(kIntoBin);
    }

};

void OfficeTest::putOutFires() {
    down(iconAt(1));
    for (Vec2 fire : kFireSpots) move(fingerForFire(fire));
    up(fingerForFire(kFireSpots[4]));
}

void OfficeTest::playToTheCleaner() {
    // Tasks are spaced so that each praise is heard: the overlay skips one asked for
    // while the last still plays.
    putOutFires();
    EXPECT_EQ(icon(2)->opacity(), 255);
    seconds(2.0f);
    down(iconAt(2));
    moves(kVacuumFinger, 156);
    up(kVacuumFinger);
    seconds(2.8f);
    EXPECT_EQ(level->trayStage, 2);

    down(iconAt(3));
    moves(kSmokeFinger, 256);
    up(kSmokeFinger);
    EXPECT_EQ(icon(4)->opacity(), 255);
    seconds(0.5f);
    for (Vec2 crack : kWallCracks) {
        down(iconAt(4));
        move(crack - kHammerReach);
        up(crack - kHammerReach);
        seconds(2.4f);
    }
    seconds(2.3f);
    EXPECT_EQ(level->trayStage, 3);

    for (Vec2 crack : kPlasterCracks) {
        down(iconAt(5));
        move(crack - kTamperReach);
        up(crack - kTamperReach);
        seconds(5.7f);
    }
    EXPECT_EQ(icon(6)->opacity(), 255);
    seconds(1.5f);
    down(iconAt(6));
    // Round the checkpoints until the task lets go of the tool.
    for (int round = 0; round < 3 && level->selectedTool == 6; ++round) {
        for (Vec2 p : std::vector<Vec2>(level->painting.checkpoints())) {
            if (level->selectedTool != 6) break;
            move(p - kPaintReach);
        }
    }
    up({500, 400});
    seconds(2.8f);
}

TEST_F(OfficeTest, OpensWithOnlyTheExtinguisherToTakeAndThirtyCheckpoints) {
    enter();
    expectHintFrom({157, 516});
    EXPECT_EQ(icon(1)->opacity(), 255);
    EXPECT_EQ(icon(2)->opacity(), 200);
    for (int slot = 3; slot <= 8; ++slot) EXPECT_EQ(icon(slot)->position(), offscreenPoint) << slot;
    for (int k = 1; k <= 5; ++k) {
        EXPECT_TRUE(level->fires[k]->isVisible()) << k;
        EXPECT_FALSE(level->smokePlumes[k]->isVisible()) << k;
        EXPECT_TRUE(level->targetArrows[k]->isVisible()) << k;
    }
    // The stains are pixels of the canvas, under every checkpoint.
    ASSERT_EQ(level->painting.checkpoints().size(), 30u);
    const Texture* canvas = level->damageCanvas->texture();
    for (Vec2 p : level->painting.checkpoints()) {
        const int row = canvas->height() - 1 - static_cast<int>(p.y);
        const int col = static_cast<int>(p.x);
        EXPECT_GT(canvas->pixels()[(row * canvas->width() + col) * 4 + 3], 0) << p.x << "," << p.y;
    }
    level->AddPoint();
    EXPECT_EQ(level->painting.checkpoints().size(), 30u);
    // The third stain is the first one's picture mirrored.
    RefPtr<RenderTexture> mirrored = RenderTexture::create(1024, 768);
    RefPtr<Sprite> stain = Sprite::create("O_paintedcolor.png");
    stain->setPosition(952.43f, 357.57f);
    stain->setScale(BtnX, 1);
    auto region = [](const Texture* t) {
        std::vector<uint8_t> px;
        for (int row = 768 - 443; row < 768 - 273; ++row)
            px.insert(px.end(), t->pixels() + (row * 1024 + 884) * 4, t->pixels() + (row * 1024 + 1020) * 4);
        return px;
    };
    mirrored->draw(stain.get());
    EXPECT_NE(region(mirrored->texture()), region(canvas));
    mirrored->clear(0, 0, 0, 0);
    stain->setFlippedX(true);
    mirrored->draw(stain.get());
    EXPECT_EQ(region(mirrored->texture()), region(canvas));

    down(iconAt(2));
    EXPECT_EQ(level->selectedTool, 0);
    up(iconAt(2));
    down(iconAt(1));
    EXPECT_EQ(level->selectedTool, 1);
    up(iconAt(1));

    // A fourth stage set-up finds nothing to do.
    toStage(4);
    const int stage = level->trayStage;
    std::vector<Vec2> before;
    for (int slot = 1; slot <= 8; ++slot) before.push_back(icon(slot)->position());
    level->setUpTrayStage();
    EXPECT_EQ(level->trayStage, stage);
    for (int slot = 1; slot <= 8; ++slot) EXPECT_EQ(icon(slot)->position(), before[static_cast<size_t>(slot - 1)]);
}

TEST_F(OfficeTest, ReleasedExtinguisherHidesItsFoamAndFliesHome) {
    enter();
    down(iconAt(1));
    EXPECT_TRUE(level->foamSpray->isVisible());
    EXPECT_FALSE(icon(1)->isVisible());
    move({600, 300});
    soundCalls.clear();
    up({600, 300});
    EXPECT_FALSE(level->foamSpray->isVisible());
    EXPECT_EQ(count(soundCalls, "effect stop"), 1);
    seconds(0.1f);
    EXPECT_NE(tool(1)->position(), offscreenPoint);
    EXPECT_FALSE(icon(1)->isVisible());
    seconds(0.12f);
    EXPECT_EQ(tool(1)->position(), offscreenPoint);
    EXPECT_TRUE(icon(1)->isVisible());
    EXPECT_EQ(icon(1)->opacity(), 255);
}

TEST_F(OfficeTest, OneFirePerMoveTheLowerNumberedFirst) {
    enter();
    level->fireSpots[2] = kFireSpots[0] + Vec2{20, 10};
    level->fires[2]->setPosition(level->fireSpots[2]);
    down(iconAt(1));
    move(fingerForFire(kFireSpots[0]));
    EXPECT_FALSE(level->fires[1]->isVisible());
    EXPECT_TRUE(level->smokePlumes[1]->isVisible());
    EXPECT_TRUE(level->fires[2]->isVisible());
    EXPECT_EQ(level->progressCount, 1);
    move(fingerForFire(kFireSpots[0]));
    EXPECT_FALSE(level->fires[2]->isVisible());
    EXPECT_FALSE(level->targetArrows[2]->isVisible());
    EXPECT_EQ(level->progressCount, 2);
    EXPECT_TRUE(level->targetArrows[3]->isVisible());
}

TEST_F(OfficeTest, VacuumEndsOnItsHundredFiftySixthMoveInsideItsArea) {
    enter();
    level->activateIcon(2);
    down(iconAt(2));
    // The probe outside the area, just left of it and just above it.
    moves(Vec2{222, 120} - kVacuumReach, 5);
    moves(Vec2{500, 180} - kVacuumReach, 5);
    EXPECT_EQ(level->floorWater->opacity(), 255);
    moves(kVacuumFinger, 155);
    EXPECT_EQ(level->floorWater->opacity(), 100);
    EXPECT_EQ(level->selectedTool, 2);
    const int before = praised();
    move(kVacuumFinger);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(icon(2)->opacity(), 200);
    up(kVacuumFinger);
    seconds(0.3f);
    EXPECT_EQ(praised() - before, 1);
    seconds(1.0f);
    EXPECT_EQ(level->floorWater->opacity(), 0);
    seconds(2.0f);
    EXPECT_EQ(level->trayStage, 2);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_2.png");
    EXPECT_EQ(icon(3)->opacity(), 255);
}

TEST_F(OfficeTest, SmokeCountsTheToolSpriteNotTheProbeAndEndsOnItsTwoHundredFiftySixthMove) {
    enter();
    toStage(2);
    down(iconAt(3));
    // The probe parked inside the area does not count: the sprite under the finger does.
    level->toolProbe->setPosition(kSmokeFinger);
    moves({120, 100}, 5);
    EXPECT_EQ(level->smokeCloud->opacity(), 255);
    moves(kSmokeFinger, 255);
    EXPECT_EQ(level->smokeCloud->opacity(), 0);
    EXPECT_EQ(level->selectedTool, 3);
    move(kSmokeFinger);
    EXPECT_EQ(level->selectedTool, 0);
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(level->smokePlumes[k]->isVisible());
    EXPECT_EQ(icon(3)->opacity(), 200);
    EXPECT_EQ(icon(4)->opacity(), 255);
    expectHintFrom({156, 388});
    EXPECT_TRUE(level->targetArrows[1]->isVisible());
    EXPECT_EQ(level->targetArrows[1]->position().x, 327);
    EXPECT_EQ(level->targetArrows[2]->position().x, 716);
}

TEST_F(OfficeTest, OneCrackPerMoveMarkedWhileItIsRepairedAndNeverTakenTwice) {
    struct Case {
        int slot;
        Sprite* (*crack)(Office_View*, int);
        Vec2 reach;
        float workSeconds;  // blows or swings, until the crack-done step
    };
    const Case cases[] = {
        {4, [](Office_View* l, int k) { return l->wallCracks[k]; }, kHammerReach, 2.0f},
        {5, [](Office_View* l, int k) { return l->plasterCracks[k]; }, kTamperReach, 5.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        restart();
        toStage(c.slot == 4 ? 2 : 3);
        level->activateIcon(c.slot);
        Sprite* first = c.crack(level, 1);
        Sprite* second = c.crack(level, 2);
        second->setPosition(first->position() + Vec2{20, 10});
        down(iconAt(c.slot));
        move(first->position() - c.reach);
        EXPECT_EQ(first->opacity(), 254);
        EXPECT_EQ(second->opacity(), 255);
        EXPECT_EQ(level->selectedTool, 0);
        move(first->position() - c.reach);  // the tool has left the finger
        EXPECT_EQ(second->opacity(), 255);
        up(first->position() - c.reach);
        seconds(c.workSeconds - 0.1f);
        EXPECT_EQ(first->opacity(), 254);
        EXPECT_TRUE(first->isVisible());
        EXPECT_FALSE(icon(c.slot)->isVisible());
        seconds(0.2f);
        EXPECT_TRUE(icon(c.slot)->isVisible());
        EXPECT_EQ(level->progressCount, 1);
        seconds(0.5f);
        // Over the finished crack again: only the second one is taken.
        down(iconAt(c.slot));
        move(first->position() - c.reach);
        EXPECT_EQ(second->opacity(), 254);
        up(first->position() - c.reach);
        seconds(c.workSeconds + 0.1f);
        EXPECT_EQ(level->progressCount, 0);
        EXPECT_EQ(icon(c.slot)->opacity(), 200);
    }
}

TEST_F(OfficeTest, PaintTakesOneCheckpointPerMoveAndClearsTheCanvasAtTheEnd) {
    enter();
    toStage(3);
    level->activateIcon(6);
    down(iconAt(6));
    // The second stain's eleven checkpoints lie within the box around (540, 700).
    const Vec2 finger = Vec2{540, 700} - kPaintReach;
    for (int n = 1; n <= 5; ++n) {
        move(finger);
        EXPECT_EQ(level->painting.checkpoints().size(), 30u - static_cast<size_t>(n));
    }
    EXPECT_FALSE(level->targetArrows[2]->isVisible());
    // The brush erases only where it went.
    EXPECT_GT(stainedPixels(), 0);
    const int before = praised();
    int events = 5;
    while (level->selectedTool == 6 && events < 40) {
        const std::vector<Vec2> left = level->painting.checkpoints();
        move(left.front() - kPaintReach);
        ++events;
        if (level->selectedTool == 6) {
            EXPECT_EQ(level->painting.checkpoints().size(), left.size() - 1);
        }
    }
    EXPECT_EQ(events, 25);
    EXPECT_TRUE(level->painting.checkpoints().empty());
    EXPECT_EQ(stainedPixels(), 0);
    EXPECT_EQ(icon(6)->opacity(), 200);
    up({500, 500});
    seconds(0.3f);
    EXPECT_EQ(praised() - before, 1);
}

TEST_F(OfficeTest, TwoPatchesInOneMoveBothGoAndTheCleanerEndsOnce) {
    enter();
    toStage(4);
    down(iconAt(7));
    move(kFirstTwoPatches - kCleanerReach);
    EXPECT_EQ(level->dustPatches[1]->opacity(), 254);
    EXPECT_EQ(level->dustPatches[2]->opacity(), 254);
    EXPECT_EQ(level->progressCount, 2);
    move(kDustSpots[2] - kCleanerReach);
    move(kDustSpots[3] - kCleanerReach);
    seconds(1.0f);
    const int before = praised();
    // The last two in one move too, well before the first fades out.
    level->dustPatches[5]->setPosition(kDustSpots[3] + Vec2{30, 0});
    move(kDustSpots[3] - kCleanerReach);
    EXPECT_EQ(level->progressCount, 5);
    seconds(0.4f);  // the first two patches' fades end: five taken, the task ends
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(icon(7)->opacity(), 200);
    EXPECT_EQ(icon(8)->opacity(), 255);
    EXPECT_FALSE(level->targetArrows[1]->isVisible());
    EXPECT_TRUE(level->targetArrows[5]->isVisible());
    seconds(1.5f);  // the other fades end: arrows and bursts only
    EXPECT_FALSE(level->targetArrows[5]->isVisible());
    EXPECT_EQ(praised() - before, 1);
    EXPECT_EQ(count(soundCalls, "effect Particle1.mp3"), 5);
    expectHintFrom({154, 400});
    EXPECT_EQ(tool(7)->position(), offscreenPoint);
    up({0, 0});
}

// The finger lifted during the last patch's fade: the cleaner is home already, or still
// on its way, when its task ends. Once parked it stays parked instead of flying in from
// the parking place across the room; icons 7 and 8 and the hint change as always.
TEST_F(OfficeTest, CleanerLetGoDuringTheLastFadeEndsItsTaskWithoutFlyingBackIn) {
    struct Case {
        const char* name;
        float holdSeconds;  // after the last patch is taken; its fade ends at 1.3 s
    };
    for (const Case& c : {Case{"home before the end", 0.3f}, Case{"on its way at the end", 1.2f}}) {
        SCOPED_TRACE(c.name);
        restart();
        toStage(4);
        down(iconAt(7));
        move(kFirstTwoPatches - kCleanerReach);
        for (int k : {2, 3, 4}) move(kDustSpots[k] - kCleanerReach);
        EXPECT_EQ(level->progressCount, 5);
        seconds(c.holdSeconds);
        up(kDustSpots[4] - kCleanerReach);
        EXPECT_EQ(level->selectedTool, 0);
        bool parked = false;
        for (int f = 0; f < 120; ++f) {
            frames(1);
            const bool now = tool(7)->position() == offscreenPoint;
            EXPECT_FALSE(parked && !now) << "flew back in at frame " << f;
            parked = parked || now;
        }
        EXPECT_TRUE(parked);
        EXPECT_EQ(icon(7)->opacity(), 200);
        EXPECT_TRUE(icon(7)->isVisible());
        EXPECT_EQ(icon(8)->opacity(), 255);
        EXPECT_EQ(tool(7)->numberOfRunningActions(), 0);
        expectHintFrom({154, 400});
        down(iconAt(8));
        EXPECT_EQ(level->selectedTool, 8);
        up(iconAt(8));
    }
}

TEST_F(OfficeTest, DustbinStaysOnlyInItsPlace) {
    enter();
    toStage(4);
    level->activateIcon(8);
    down(iconAt(8));
    move({200, 600});
    EXPECT_EQ(level->pickupGate->opacity(), 255);
    up({200, 600});
    seconds(0.25f);
    EXPECT_EQ(tool(8)->position(), offscreenPoint);
    EXPECT_TRUE(icon(8)->isVisible());
    down(kGarbage[0]);
    EXPECT_EQ(level->selectedTool, 0);  // no pick-up before the bin stands
    up(kGarbage[0]);

    seconds(0.5f);
    dropDustbin();
    EXPECT_EQ(level->pickupGate->opacity(), 254);
    EXPECT_EQ(tool(8)->position(), Vec2(502, 124));
    seconds(0.5f);
    EXPECT_EQ(tool(8)->position(), Vec2(502, 124));
    EXPECT_FALSE(icon(8)->isVisible());
    expectHintFrom({723, 156});
    down(kGarbage[1]);
    EXPECT_EQ(level->selectedTool, 12);
}

TEST_F(OfficeTest, QuickDropsEndTheLevelOnceAfterTheLatest) {
    enter();
    toStage(4);
    level->activateIcon(8);
    dropDustbin();
    seconds(0.1f);
    for (int piece = 1; piece <= 3; ++piece) {
        dropGarbage(piece);
        EXPECT_EQ(level->carriedObjects[piece]->opacity(), 254);
        seconds(0.4f);
    }
    seconds(1.5f);
    // Three in: the check ran and found one missing; the pieces keep pulsing.
    EXPECT_TRUE(level->carriedObjects[4]->isVisible());
    EXPECT_EQ(level->carriedObjects[1]->numberOfRunningActions(), 1);
    EXPECT_EQ(count(adsCalls, "show rewarded"), 0);

    restart();
    toStage(4);
    level->activateIcon(8);
    dropDustbin();
    seconds(0.1f);
    const int before = praised();
    for (int piece = 1; piece <= 4; ++piece) {
        dropGarbage(piece);
        seconds(0.4f);
    }
    seconds(0.8f);  // 1.2 s after the last drop, 1.3 s after the third
    EXPECT_TRUE(level->carriedObjects[1]->isVisible());
    seconds(0.15f);
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(level->carriedObjects[i]->isVisible());
    seconds(0.3f);
    EXPECT_EQ(praised() - before, 1);
    EXPECT_EQ(icon(8)->opacity(), 254);
    EXPECT_TRUE(icon(8)->isVisible());
    seconds(6.0f);
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    EXPECT_EQ(count(soundCalls, "effect Particle2.mp3"), 1);
    EXPECT_FALSE(setting);
    EXPECT_TRUE(stored("City_4"));

    // The hidden pieces in the bin cannot be carried in again.
    soundCalls.clear();
    down(kIntoBin + Vec2{0, -15});
    EXPECT_EQ(level->selectedTool, 0);
    move(kIntoBin);
    up(kIntoBin);
    seconds(2.0f);
    EXPECT_EQ(count(soundCalls, "effect button_tap.mp3"), 0);
    EXPECT_EQ(count(soundCalls, "effect dustbinflap.mp3"), 0);
}

TEST_F(OfficeTest, RepairedOfficeOpensRepairedWithThePanelAndNoInput) {
    SettingsStore::instance().setBool("City_4", true);
    enter();
    EXPECT_THAT(gametest::shownDamage(level, kDamage), testing::IsEmpty());
    EXPECT_FALSE(level->damageCanvas->isVisible());
    EXPECT_EQ(level->touchListener, nullptr);
    EXPECT_FALSE(setting);
    shot("office_repaired.png");
}

// The whole office by touch, from its creation to the open panel.
TEST_F(OfficeTest, WholeOfficeEndsRepairedWithOneRewardAd) {
    enter();
    seconds(0.5f);
    shot("office_start.png");
    playToTheCleaner();
    EXPECT_EQ(praised(), 6);
    EXPECT_EQ(level->trayStage, 4);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_4.png");
    EXPECT_EQ(stainedPixels(), 0);
    EXPECT_EQ(praised(), 6);

    down(iconAt(7));
    move(kFirstTwoPatches - kCleanerReach);
    for (int k : {2, 3, 4}) move(kDustSpots[k] - kCleanerReach);
    seconds(1.4f);
    up({500, 300});
    seconds(0.6f);
    EXPECT_EQ(icon(8)->opacity(), 255);

    dropDustbin();
    seconds(0.1f);
    for (int piece = 1; piece <= 4; ++piece) {
        dropGarbage(piece);
        seconds(0.4f);
    }
    EXPECT_FALSE(stored("City_4"));
    seconds(3.0f);
    EXPECT_TRUE(stored("City_4"));
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    EXPECT_TRUE(setting);
    seconds(2.5f);
    EXPECT_FALSE(setting);  // the settings panel opened
    EXPECT_EQ(praised(), 8);
    seconds(5.0f);
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    EXPECT_THAT(gametest::shownDamage(level, kDamage), testing::IsEmpty());
    shot("office_end.png");
}

}  // namespace
