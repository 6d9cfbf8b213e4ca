// The hospital's outside driven through touches: the opening look and the canvas drawn
// in set-up, the hose sweeping several fires in one move, the smoke remover's 256 moves,
// the ladder dropped outside its area, the hammer let go before and after a crack, a
// paint stroke over no checkpoint, the dust that counts once, the garbage behind the bin
// and the one restarted check that ends the level, and the repaired visit.
#include <set>
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/render/Texture.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/levels/hospital/Hospital_view.h"
#include "game/menus/LevelScreen.h"
#include "game/overlay/HintAnimation.h"
#include "level_fixture.h"

using namespace engine;
using gametest::LevelTest;

namespace {

constexpr Vec2 kFires[] = {{368.17f, 513.88f}, {453.02f, 514.16f}, {529.34f, 517.09f}, {601.25f, 470.13f},
                           {726.0f, 550.85f},  {375.23f, 343.91f}, {588.04f, 339.51f}, {706.92f, 376.2f},
                           {934.4f, 294.01f},  {943.21f, 133.66f}};
constexpr Vec2 kGarbage[] = {{239.02f, 363.45f}, {203.8f, 163.85f},  {283.05f, 225.49f}, {779.11f, 131.57f},
                             {777.64f, 216.69f}, {971.37f, 385.47f}, {693.99f, 260.72f}};
constexpr Vec2 kCracks[] = {{338.82f, 376.66f}, {528.78f, 626.97f}, {721.6f, 641.11f}, {738.93f, 390.42f}};
constexpr Vec2 kDust[] = {{111.33f, 287.14f}, {344.41f, 134.77f}, {540.8f, 135.05f}, {861.94f, 210.17f}};
// Where each tool puts its probe relative to the finger (slots 2, 3, 7 and 8 test their sprite).
constexpr Vec2 kProbeOffset[] = {{170, -5}, {0, 0}, {0, 0}, {-10, 120}, {10, 20}, {10, 24}, {0, 0}, {0, 0}};
constexpr Vec2 kIntoBin{502, 127};  // the piece hangs 80 above: (502, 207), in the bin's mouth
constexpr Vec2 kUpperWall{749.76f, 614.42f};
constexpr Vec2 kLowerWall{748.02f, 384.27f};

class HospitalTest : public LevelTest<Hospital_view> {
public:
    static Vec2 fingerFor(int slot, Vec2 target) { return target - kProbeOffset[slot - 1]; }
    void over(int slot, Vec2 target) { move(fingerFor(slot, target)); }
    Sprite* arrow(int k) const { return level->targetArrows[k]; }
    ParticleSystem* fire(int k) const { return level->fires[k]; }

    // The canvas's coverage at a design point (its texture's top row is y 767).
    int canvasAlpha(Vec2 p) const {
        const Texture* t = level->damageCanvas->texture();
        const int row = t->height() - 1 - static_cast<int>(p.y);
        return t
            ->pixels()[(static_cast<size_t>(row) * static_cast<size_t>(t->width()) + static_cast<size_t>(p.x)) * 4 + 3];
    }
    void deposit(int piece) {
        down(kGarbage[piece - 1]);
        move(kIntoBin);
        up(kIntoBin);
    }
    // The bin taken from the tray and dropped in its place.
    void placeBin() {
        offer(8);
        down(iconAt(8));
        move({500, 250});
        up({500, 250});
        seconds(0.4f);
    }

};

TEST_F(HospitalTest, FirstVisitShowsTheDamageWithOnlyTheFirstPairInTheTray) {
    enter();
    for (int k = 1; k <= Hospital_view::kFires; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(fire(k)->isVisible());
        EXPECT_TRUE(fire(k)->isActive());
        EXPECT_FALSE(level->smokePlumes[k]->isVisible());
        EXPECT_TRUE(arrow(k)->isVisible());
        EXPECT_EQ(arrow(k)->numberOfRunningActions(), 1);
    }
    for (int p = 1; p <= Hospital_view::kPeople; ++p) EXPECT_TRUE(level->roofPeople[p]->isVisible());
    EXPECT_EQ(level->smokeCloud->numberOfRunningActions(), 1);
    EXPECT_EQ(icon(1)->opacity(), 255);
    EXPECT_EQ(icon(2)->opacity(), 200);
    for (int slot = 3; slot <= 9; ++slot) EXPECT_EQ(icon(slot)->position(), offscreenPoint) << slot;
    EXPECT_EQ(level->paintCheckpoints().size(), 24u);

    // Both walls are in the canvas before any frame has drawn it; between them it is clear.
    EXPECT_GT(canvasAlpha(kUpperWall), 200);
    EXPECT_GT(canvasAlpha(kLowerWall), 200);
    EXPECT_EQ(canvasAlpha({750, 500}), 0);

    // The hand jumps from the tray to the fires: at the start, then at the top of its way.
    seconds(0.25f);
    EXPECT_EQ(level->handPointer->position(), Vec2(155, 526));
    seconds(0.9f);
    EXPECT_NEAR(level->handPointer->position().x, 337, 1);
    EXPECT_NEAR(level->handPointer->position().y, 371, 1);

    // The cloud drifts right first.
    const float x0 = level->smokeCloud->position().x;
    seconds(1.0f);
    EXPECT_GT(level->smokeCloud->position().x, x0);
}

TEST_F(HospitalTest, EveryStageLeavesIconNineOffTheScreen) {
    enter();
    for (int stage = 1; stage <= 4; ++stage) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(icon(9)->position(), offscreenPoint);
        level->setUpTrayStage();
    }
    EXPECT_EQ(level->trayStage, 4);
    EXPECT_EQ(icon(7)->opacity(), 255);
    EXPECT_EQ(icon(8)->opacity(), 200);
    EXPECT_EQ(icon(7)->position(), icon(1)->position());
    EXPECT_EQ(icon(8)->position(), icon(2)->position());
}

TEST_F(HospitalTest, HoseSweepPutsOutEveryCoveredFireInOneMoveAndTheTenthEndsTheTask) {
    enter();
    down(iconAt(1));
    // Fires 3 to 10 one by one.
    for (int k = 3; k <= 10; ++k) over(1, kFires[k - 1]);
    EXPECT_EQ(level->progressCount, 8);
    const int bursts = count(soundCalls, "effect Particle1.mp3");

    // One move whose probe covers fires 1 and 2: both go, in fire order, the second
    // ending the task in the middle of the scan.
    over(1, {410.6f, 514});
    EXPECT_EQ(count(soundCalls, "effect Particle1.mp3"), bursts + 2);
    EXPECT_FALSE(fire(1)->isVisible());
    EXPECT_FALSE(fire(2)->isVisible());
    EXPECT_TRUE(level->smokePlumes[1]->isVisible());
    EXPECT_TRUE(level->smokePlumes[2]->isVisible());
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(icon(1)->opacity(), 200);
    EXPECT_EQ(icon(2)->opacity(), 255);
    EXPECT_FALSE(level->showerSpray->isVisible());
    seconds(0.2f);
    EXPECT_EQ(level->handPointer->position(), Vec2(156, 399));
    seconds(0.2f);
    EXPECT_EQ(level->toolSprites[1]->position(), offscreenPoint);
}

TEST_F(HospitalTest, SmokeRemoverCountsOnlyMovesInsideTheArea256FinishIt) {
    enter();
    offer(2);
    down(iconAt(2));
    for (int i = 0; i < 50; ++i) move({150, 700});  // outside the smoke area
    EXPECT_EQ(level->smokeCloud->opacity(), 255);
    seconds(2.0f);  // held still: nothing
    EXPECT_EQ(level->smokeCloud->opacity(), 255);
    for (int i = 0; i < 255; ++i) move({300 + static_cast<float>(i % 2), 300});
    EXPECT_EQ(level->smokeCloud->opacity(), 0);
    EXPECT_EQ(level->selectedTool, 2);
    move({301, 300});
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(icon(2)->opacity(), 200);
    for (int k = 1; k <= Hospital_view::kFires; ++k) EXPECT_FALSE(level->smokePlumes[k]->isVisible());
    seconds(3.0f);
    EXPECT_EQ(level->trayStage, 2);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_2.png");
}

TEST_F(HospitalTest, LadderDroppedOutsideItsAreaFliesHomeAndThePeopleWait) {
    enter();
    offer(3);
    down(iconAt(3));
    move({300, 300});
    up({300, 300});
    seconds(3.0f);
    EXPECT_TRUE(icon(3)->isVisible());
    EXPECT_EQ(icon(3)->opacity(), 255);
    EXPECT_EQ(level->toolSprites[3]->position(), offscreenPoint);
    for (int p = 1; p <= Hospital_view::kPeople; ++p) EXPECT_EQ(level->roofPeople[p]->numberOfRunningActions(), 0) << p;

    // Dropped against the wing: the people come down, and 11.3 s on the hammer is offered.
    down(iconAt(3));
    move({500, 380});
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(level->toolSprites[3]->position(), Vec2(471, 388));
    up({500, 380});
    seconds(11.2f);
    EXPECT_EQ(icon(4)->opacity(), 200);
    seconds(0.2f);
    EXPECT_EQ(icon(4)->opacity(), 255);
    EXPECT_EQ(icon(3)->opacity(), 200);
    EXPECT_TRUE(icon(3)->isVisible());
    EXPECT_EQ(level->roofPeople[1]->position(), Vec2(1050, 215));
    EXPECT_EQ(count(soundCalls, "effect Particle1.mp3"), 1);
    EXPECT_TRUE(arrow(1)->isVisible());
    EXPECT_EQ(arrow(1)->position().x, 324);
}

TEST_F(HospitalTest, HammerLetGoBeforeACrackReturnsButOnceStartedLiftingChangesNothing) {
    enter();
    offer(4);
    down(iconAt(4));
    move({200, 200});
    up({200, 200});
    EXPECT_EQ(level->selectedTool, 0);
    seconds(0.5f);  // the flight home and the icon's press animation
    EXPECT_TRUE(icon(4)->isVisible());
    EXPECT_EQ(level->toolSprites[4]->position(), offscreenPoint);
    EXPECT_EQ(level->wallCracks[1]->opacity(), 255);

    down(iconAt(4));
    over(4, kCracks[0]);
    EXPECT_EQ(level->wallCracks[1]->opacity(), 254);
    EXPECT_EQ(level->selectedTool, 0);
    up({0, 0});
    move({0, 0});
    EXPECT_EQ(level->toolSprites[4]->position(), Vec2(kCracks[0].x, kCracks[0].y - 120));
    seconds(2.1f);
    EXPECT_FALSE(level->wallCracks[1]->isVisible());
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_TRUE(icon(4)->isVisible());
    EXPECT_EQ(icon(4)->opacity(), 255);
    // Taken again at once, the hammer leaves its flight home for the finger.
    down(iconAt(4));
    over(4, {500, 200});
    seconds(0.5f);
    EXPECT_EQ(level->toolSprites[4]->position(), fingerFor(4, {500, 200}));
}

TEST_F(HospitalTest, PaintStrokeOverNoCheckpointErasesButDoesNotAdvance) {
    enter();
    offer(6);
    // Only the lower wall's checkpoints are left to find.
    std::vector<Vec2> lower(level->paintCheckpoints().begin() + 10, level->paintCheckpoints().end() - 2);
    level->painting.setCheckpoints(lower);
    ASSERT_EQ(level->paintCheckpoints().size(), 12u);

    down(iconAt(6));
    // Stamps stand 40 above the finger: this stroke runs across the upper wall's middle.
    move({700, 574});
    move({800, 574});
    EXPECT_EQ(level->paintCheckpoints().size(), 12u);
    EXPECT_TRUE(arrow(1)->isVisible());
    EXPECT_EQ(canvasAlpha(kUpperWall), 0);
    EXPECT_GT(canvasAlpha(kLowerWall), 200);
    EXPECT_TRUE(level->damageCanvas->isVisible());

    // Over the lower wall one checkpoint goes per move; at three left the walls go at once.
    for (int i = 0; i < 8; ++i) move({740 + static_cast<float>(i % 2), 360});
    EXPECT_EQ(level->paintCheckpoints().size(), 4u);
    EXPECT_FALSE(arrow(1)->isVisible());
    EXPECT_EQ(level->selectedTool, 6);
    move({741, 360});
    EXPECT_TRUE(level->paintCheckpoints().empty());
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(canvasAlpha({790, 430}), 0);
    EXPECT_EQ(canvasAlpha({700, 340}), 0);
    EXPECT_EQ(icon(7)->opacity(), 255);
}

TEST_F(HospitalTest, DustPatchCountsOnceWhileItFades) {
    enter();
    offer(7);
    down(iconAt(7));
    for (int i = 0; i < 21; ++i) move(kDust[0]);
    EXPECT_EQ(level->dustPatches[1]->opacity(), 150);
    EXPECT_EQ(level->progressCount, 0);
    move(kDust[0]);
    EXPECT_EQ(level->progressCount, 1);
    // Still fading: further strokes over it neither count nor touch it.
    move(kDust[0]);
    move(kDust[0]);
    EXPECT_EQ(level->progressCount, 1);
    seconds(0.3f);
    EXPECT_FALSE(level->dustPatches[1]->isVisible());
    move(kDust[0]);
    EXPECT_EQ(level->progressCount, 1);
}

TEST_F(HospitalTest, GarbageWaitsForTheBinInItsPlace) {
    enter();
    down(kGarbage[0]);
    move(kIntoBin);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(level->carriedObjects[1]->position(), kGarbage[0]);
    up(kIntoBin);

    placeBin();
    EXPECT_EQ(level->dustbinLid->opacity(), 254);
    EXPECT_EQ(level->toolSprites[8]->position(), Vec2(502, 149));
    EXPECT_FALSE(icon(8)->isVisible());
    down(kGarbage[0]);
    EXPECT_EQ(level->selectedTool, 11);
    move(kIntoBin);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(level->carriedObjects[1]->opacity(), 254);
    up(kIntoBin);
    // In the bin it cannot be picked again, its pulse going on or not.
    seconds(2.0f);
    down({502, 110});
    EXPECT_EQ(level->selectedTool, 0);
}

TEST_F(HospitalTest, GarbageLetGoOutsideTheBinFliesHomeAndIsNotDraggedByTheNextTouch) {
    enter();
    placeBin();
    down(kGarbage[1]);
    move({400, 500});
    up({400, 500});
    EXPECT_FALSE(level->touchListener->isEnabled());
    seconds(0.35f);
    EXPECT_TRUE(level->touchListener->isEnabled());
    EXPECT_EQ(level->carriedObjects[2]->position(), kGarbage[1]);
    EXPECT_EQ(level->carriedObjects[2]->numberOfRunningActions(), 1);  // its pulse

    // A touch that picks nothing up leaves the piece where it is.
    down({600, 600});
    move(kIntoBin);
    EXPECT_EQ(level->carriedObjects[2]->position(), kGarbage[1]);
    EXPECT_EQ(level->carriedObjects[2]->opacity(), 255);
    up(kIntoBin);
}

TEST_F(HospitalTest, QuickDropsRestartTheCheckWhichEndsTheLevelOnceIntoTheWard) {
    enter();
    placeBin();
    for (int piece = 1; piece <= 7; ++piece) {
        deposit(piece);
        seconds(0.4f);
    }
    // 0.4 s after the seventh; the check asked for by the sixth would have run by now.
    seconds(0.8f);
    EXPECT_TRUE(level->carriedObjects[7]->isVisible());
    seconds(0.15f);
    EXPECT_FALSE(level->carriedObjects[7]->isVisible());
    seconds(3.0f);
    EXPECT_TRUE(stored("City_3"));
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    EXPECT_EQ(count(soundCalls, "effect Particle2.mp3"), 1);
    EXPECT_EQ(icon(8)->opacity(), 200);
    seconds(3.0f);
    EXPECT_EQ(sceneName(), "Inside_Hospital");
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
}

TEST_F(HospitalTest, DropAfterACheckAsksForANewOne) {
    enter();
    placeBin();
    for (int piece = 1; piece <= 6; ++piece) deposit(piece), seconds(0.4f);
    seconds(1.5f);  // the check has run and found six
    EXPECT_TRUE(level->carriedObjects[7]->isVisible());
    deposit(7);
    seconds(1.25f);
    EXPECT_TRUE(level->carriedObjects[7]->isVisible());
    seconds(0.1f);
    EXPECT_FALSE(level->carriedObjects[7]->isVisible());
}

TEST_F(HospitalTest, LeavingTheWardEarlyKeepsTheOutsideRepairedAndTheWardClosedUntilTheReset) {
    SettingsStore::instance().setBool("FirsTimeGame", true);  // no storm on the map
    enter();
    placeBin();
    for (int piece = 1; piece <= 7; ++piece) deposit(piece), seconds(0.4f);
    seconds(6.0f);
    ASSERT_EQ(sceneName(), "Inside_Hospital");

    // Home from the ward's panel before its first task.
    LevelBase* ward = screen<LevelBase>();
    setting = true;
    tap(ward->overlay->settingsButton->position());
    seconds(1.0f);
    tap(HintAnimation::kHomeOpen);
    seconds(0.1f);
    ASSERT_EQ(sceneName(), "LevelScreen");
    EXPECT_TRUE(stored("City_3"));
    EXPECT_FALSE(stored("InsideHospital"));

    // The hospital opens 0.5 s after its tap: outside, repaired, and it stays there.
    seconds(0.5f);
    tap({197.19f, 639.37f});
    seconds(0.45f);
    EXPECT_EQ(sceneName(), "LevelScreen");
    seconds(0.1f);
    ASSERT_EQ(sceneName(), "Hospital_view");
    EXPECT_EQ(screen<Hospital_view>()->touchListener, nullptr);
    seconds(10.0f);
    EXPECT_EQ(sceneName(), "Hospital_view");

    // The map's progress reset opens the hospital to be played again.
    LevelScreen::resetallEvent();
    EXPECT_FALSE(stored("City_3"));
    run(Hospital_view::createScene());
    EXPECT_NE(screen<Hospital_view>()->touchListener, nullptr);
}

TEST_F(HospitalTest, RepairedVisitShowsOnlyTheSceneryAndStaysOutside) {
    SettingsStore::instance().setBool("City_3", true);
    enter();
    EXPECT_EQ(level->touchListener, nullptr);
    // Fires are particle systems; the broken walls are in the canvas.
    std::set<std::string> damage{"H_dustused.png", "floor-creck.png", "H_crack1.png"};
    for (int p = 1; p <= Hospital_view::kPeople; ++p) damage.insert("Hchar_" + std::to_string(p) + ".png");
    for (int i = 1; i <= Hospital_view::kGarbage; ++i) damage.insert("G_garbage" + std::to_string(i) + ".png");
    EXPECT_THAT(gametest::shownDamage(level, damage), testing::IsEmpty());
    EXPECT_FALSE(level->damageCanvas->isVisible());
    for (Sprite* s : level->scenery) EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(level->scenery.size(), 4u);
    seconds(1.0f);
    EXPECT_TRUE(level->overlay->homeButton->isVisible());  // the panel is open

    down({90, 526});
    move({400, 400});
    up({400, 400});
    EXPECT_EQ(level->selectedTool, 0);
    seconds(10.0f);
    EXPECT_EQ(sceneName(), "Hospital_view");
}

}  // namespace
