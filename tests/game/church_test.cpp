// The church level driven through touches: the tray stages, the seven tasks' counts and
// thresholds, what survives a release, and the end.
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/levels/church/Church_View.h"
#include "game/overlay/HintAnimation.h"
#include "level_fixture.h"

using namespace engine;
using gametest::LevelTest;

namespace {

constexpr Vec2 kFires[] = {{327.93f, 649.43f}, {516.47f, 671.03f}, {815.6f, 638.91f}, {438.53f, 407.69f},
                           {602.84f, 415.59f}, {785.05f, 399.27f}, {932.5f, 401.89f}};
// Where each tool puts its probe relative to the finger (tools 2 and 4 test their sprite).
constexpr Vec2 kProbeOffset[] = {{170, -5}, {0, 0}, {34, -140}, {0, 0}, {150, -60}, {-10, 120}, {-30, -30}};

class ChurchTest : public LevelTest<Church_View> {
public:
    // The finger position that puts `slot`'s probe (or sprite) on `target`.
    static Vec2 fingerFor(int slot, Vec2 target) { return target - kProbeOffset[slot - 1]; }
    void over(int slot, Vec2 target) { move(fingerFor(slot, target)); }

    Sprite* arrow(int k) const { return level->targetArrows[k]; }
    // Arrow k bounces on the spot `at` (up to 10 above it).
    void expectArrowAt(int k, Vec2 at) const {
        EXPECT_TRUE(arrow(k)->isVisible()) << k;
        EXPECT_EQ(arrow(k)->position().x, at.x) << k;
        EXPECT_GE(arrow(k)->position().y, at.y) << k;
        EXPECT_LE(arrow(k)->position().y, at.y + 10) << k;
    }
};

TEST_F(ChurchTest, OpensWithTheHandJumpingTheArrowsOverTheFiresAndLaterIconsParked) {
    enter();
    EXPECT_TRUE(level->handPointer->isVisible());
    EXPECT_EQ(level->handPointer->numberOfRunningActions(), 1);
    seconds(0.25f);
    EXPECT_EQ(level->handPointer->position(), Vec2(158, 523));
    for (int k = 1; k <= Church_View::kFireCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(arrow(k)->isVisible());
        EXPECT_EQ(arrow(k)->numberOfRunningActions(), 1);
        EXPECT_TRUE(level->fires[k]->isVisible());
        EXPECT_FALSE(level->smokePlumes[k]->isVisible());
    }
    EXPECT_EQ(icon(1)->opacity(), 255);
    EXPECT_EQ(icon(2)->opacity(), 200);
    for (int slot = 3; slot <= 7; ++slot) EXPECT_EQ(icon(slot)->position(), offscreenPoint) << slot;

    // The dimmed lower icon cannot be taken yet.
    take(2);
    EXPECT_EQ(level->selectedTool, 0);
}

TEST_F(ChurchTest, TrayStagesBringThePairsThenTheBrushAlone) {
    enter();
    struct Stage {
        int upper, lower;
        Vec2 upperAt;
        std::vector<int> hidden;
        int next;
    };
    const Stage stages[] = {
        {3, 4, {99.61f, 225.74f}, {1, 2}, 2},
        {5, 6, {99.61f, 225.74f}, {3, 4}, 3},
        {7, 0, {99.61f, 185.74f}, {5, 6}, 3},
    };
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.upper);
        level->setUpTrayStage();
        EXPECT_EQ(icon(s.upper)->position(), s.upperAt);
        EXPECT_EQ(icon(s.upper)->opacity(), 255);
        if (s.lower) {
            EXPECT_EQ(icon(s.lower)->position(), Vec2(98.09f, 100.09f));
            EXPECT_EQ(icon(s.lower)->opacity(), 200);
        }
        for (int h : s.hidden) EXPECT_FALSE(icon(h)->isVisible()) << h;
        EXPECT_EQ(level->trayStage, s.next);
    }
    // The third change marks the five dust patches with bouncing arrows.
    const Vec2 dustArrows[] = {{289, 558}, {514, 646}, {778, 656}, {692, 418}, {512, 463}};
    for (int k = 1; k <= 5; ++k) expectArrowAt(k, dustArrows[k - 1]);
}

TEST_F(ChurchTest, WaterPipeCountsEachFireOnceAndKeepsItsProgressAcrossARelease) {
    enter();
    take(1);
    EXPECT_TRUE(level->showerSpray->isVisible());
    over(1, kFires[0]);
    over(1, kFires[1]);
    EXPECT_EQ(level->progressCount, 2);
    EXPECT_EQ(level->fires[1]->scaleX(), 0.0f);
    EXPECT_TRUE(level->smokePlumes[1]->isVisible());
    EXPECT_FALSE(arrow(1)->isVisible());
    EXPECT_TRUE(arrow(3)->isVisible());
    up(fingerFor(1, kFires[1]));
    EXPECT_FALSE(level->showerSpray->isVisible());  // at once, not after the flight
    EXPECT_EQ(level->selectedTool, 0);
    seconds(0.5f);  // flown home, press effect over
    EXPECT_TRUE(icon(1)->isVisible());

    take(1);
    over(1, kFires[0]);  // already out: no second count
    EXPECT_EQ(level->progressCount, 2);
    for (int k = 7; k >= 3; --k) over(1, kFires[k - 1]);
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(icon(1)->opacity(), 200);
    EXPECT_EQ(icon(2)->opacity(), 255);
    EXPECT_FALSE(level->showerSpray->isVisible());
    EXPECT_EQ(count(soundCalls, "effect Particle1.mp3"), 7);
}

TEST_F(ChurchTest, SmogFadesOneStepPerMoveInsideItsRectangleOnly) {
    enter();
    level->activateIcon(2);
    take(2);
    for (Vec2 outside : {Vec2{251, 300}, Vec2{500, 125}, Vec2{898, 300}, Vec2{500, 668}}) over(2, outside);
    EXPECT_EQ(level->smokeCloud->opacity(), 255);
    for (int i = 0; i < 255; ++i) over(2, i % 2 ? Vec2{252, 126} : Vec2{897, 667});  // the edges count
    EXPECT_EQ(level->smokeCloud->opacity(), 0);
    EXPECT_EQ(level->selectedTool, 2);
    over(2, {500, 400});
    EXPECT_EQ(level->selectedTool, 0);
    for (int k = 1; k <= Church_View::kFireCount; ++k) EXPECT_FALSE(level->smokePlumes[k]->isVisible()) << k;
    EXPECT_EQ(icon(2)->opacity(), 200);
    seconds(0.3f + 2.1f);  // home, then the tray swaps to the next pair
    EXPECT_EQ(level->trayStage, 2);
    EXPECT_EQ(icon(3)->opacity(), 255);
}

TEST_F(ChurchTest, RubbishRunsOffByItselfOnceShovedAndIgnoresAnotherShove) {
    enter();
    offer(3);
    const Vec2 pile = level->garbagePile->position();
    take(3);
    over(3, pile);
    up(fingerFor(3, pile));
    seconds(2.0f);
    EXPECT_EQ(level->garbagePile->numberOfRunningActions(), 1);

    // Shoving it again while it moves starts nothing new.
    seconds(0.1f);
    take(3);
    EXPECT_EQ(level->selectedTool, 3);
    over(3, level->garbagePile->position());
    up(fingerFor(3, level->garbagePile->position()));
    seconds(2.4f);  // 4.5 s after the first shove: still on its way
    EXPECT_EQ(icon(4)->opacity(), 200);
    seconds(0.2f);
    EXPECT_EQ(level->garbagePile->position(), Vec2(1347, 104));
    EXPECT_EQ(count(soundCalls, "effect Particle1.mp3"), 1);
    EXPECT_EQ(icon(3)->opacity(), 200);
    EXPECT_EQ(icon(4)->opacity(), 255);
    expectArrowAt(1, {334, 302});
    expectArrowAt(2, {669, 307});
    EXPECT_EQ(level->progressCount, 0);
    seconds(2.0f);
    EXPECT_EQ(level->garbagePile->position(), Vec2(1347, 104));
}

TEST_F(ChurchTest, GrassGrowsAsTheGroundFadesAndThePotKeepsItsWaterOnRelease) {
    enter();
    offer(4);
    take(4);
    EXPECT_TRUE(level->potPour->isVisible());
    over(4, {231, 300});  // outside
    for (int i = 0; i < 3; ++i) over(4, {500, 300});
    EXPECT_EQ(level->grassCover->opacity(), 3);
    EXPECT_EQ(level->floorCover->opacity(), 252);
    up(fingerFor(4, {500, 300}));
    EXPECT_TRUE(level->potPour->isVisible());  // it leaves with the parked pot
    seconds(0.5f);

    take(4);
    for (int i = 0; i < 252; ++i) over(4, {500, 300});
    EXPECT_EQ(level->grassCover->opacity(), 255);
    EXPECT_EQ(level->floorCover->opacity(), 0);
    EXPECT_EQ(level->selectedTool, 4);
    over(4, {500, 300});
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_FALSE(level->potPour->isVisible());
    EXPECT_EQ(icon(4)->opacity(), 200);
}

TEST_F(ChurchTest, CraneReactsToTheProbesPositionNotItsBox) {
    struct Case {
        Vec2 probe;
        bool lifts;
    };
    // The crane's rectangle is (346, 132) to (686, 329); the probe's box is 120 wide.
    const Case cases[] = {
        {{340, 230}, false}, {{346, 230}, true}, {{516, 335}, false}, {{516, 329}, true}, {{692, 200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.probe.x << ", " << c.probe.y);
        enter();
        offer(5);
        take(5);
        over(5, c.probe);
        EXPECT_EQ(level->selectedTool, c.lifts ? 0 : 5);
        EXPECT_EQ(level->groundScooter->isVisible(), !c.lifts);
        EXPECT_EQ(level->hookedScooter->scaleX(), c.lifts ? 0.8f : 0.0f);
        if (c.lifts) {
            Sprite* crane = level->toolSprites[5];
            EXPECT_EQ(crane->position(), Vec2(956.06f, -183.68f));
            seconds(10.7f);
            EXPECT_EQ(crane->position(), Vec2(2610.62f, -62.54f));
            EXPECT_EQ(icon(5)->opacity(), 200);
            EXPECT_EQ(icon(6)->opacity(), 255);
            expectArrowAt(4, {488, 233});
            seconds(1.0f);
            EXPECT_TRUE(icon(5)->isVisible());
            EXPECT_EQ(crane->position(), Vec2(2610.62f, -62.54f));  // where it stays
        }
        restart();
    }
}

TEST_F(ChurchTest, EachCrackNeedsItsOwnHammerTripAndOneBeingHammeredCannotStartAgain) {
    enter();
    offer(6);
    Sprite* hammer = level->toolSprites[6];
    auto crack = [this](int i) { return level->wallCracks[i]; };

    take(6);
    over(6, crack(1)->position());
    EXPECT_EQ(crack(1)->opacity(), 254);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(hammer->position(), crack(1)->position() - Vec2(0, 120));
    over(6, crack(2)->position());  // the hammer already left the finger
    EXPECT_EQ(crack(2)->opacity(), 255);
    up(fingerFor(6, crack(2)->position()));

    // Even with the hammer held again halfway through the blows, the crack under
    // repair is not started over.
    seconds(1.0f);
    down({500, 100});
    level->selectedTool = 6;
    over(6, crack(1)->position());
    level->selectedTool = 0;
    up({500, 100});
    seconds(1.1f);
    EXPECT_FALSE(crack(1)->isVisible());
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_EQ(count(soundCalls, "effect hammer.mp3"), 5);
    EXPECT_TRUE(icon(6)->isVisible());
    EXPECT_EQ(icon(6)->opacity(), 255);

    for (int i = 2; i <= 4; ++i) {
        SCOPED_TRACE(i);
        seconds(0.4f);
        take(6);
        over(6, crack(i)->position());
        up(fingerFor(6, crack(i)->position()));
        seconds(2.1f);
        EXPECT_FALSE(crack(i)->isVisible());
    }
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(icon(6)->opacity(), 200);
    EXPECT_EQ(count(soundCalls, "effect hammer.mp3"), 20);
    seconds(0.7f + 2.1f);
    EXPECT_EQ(icon(7)->position(), Vec2(99.61f, 185.74f));
    EXPECT_EQ(icon(7)->opacity(), 255);
}

TEST_F(ChurchTest, HammerTakenAgainDuringItsFlightHomeStaysWithTheFinger) {
    enter();
    offer(6);
    Sprite* hammer = level->toolSprites[6];
    take(6);
    over(6, level->wallCracks[1]->position());
    up(fingerFor(6, level->wallCracks[1]->position()));
    seconds(2.05f);  // the blows are over: the icon is back, the hammer on its way home
    ASSERT_TRUE(icon(6)->isVisible());
    ASSERT_EQ(hammer->numberOfRunningActions(), 1);
    take(6);
    move({900, 650});  // no crack under its probe there
    seconds(0.5f);
    EXPECT_EQ(hammer->position(), Vec2(900, 650));
    up({900, 650});
}

TEST_F(ChurchTest, EachDustPatchTakesTwelveStrokesAndTheFifthEndsTheLevel) {
    enter();
    offer(7);
    take(7);
    for (int k = 1; k <= Church_View::kDustCount; ++k) {
        SCOPED_TRACE(k);
        Sprite* patch = level->dustPatches[k];
        for (int i = 0; i < 11; ++i) over(7, patch->position());
        EXPECT_EQ(patch->opacity(), 145);
        EXPECT_TRUE(patch->isVisible());
        over(7, patch->position());
        EXPECT_FALSE(patch->isVisible());
        EXPECT_FALSE(arrow(k)->isVisible());
        if (k < 5) {
            EXPECT_EQ(level->progressCount, k);
            over(7, patch->position());  // a gone patch only runs down
            EXPECT_EQ(level->progressCount, k);
        }
    }
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(icon(7)->opacity(), 200);
    up({500, 500});

    // Home 0.3 s, 0.5 s, markLevelDone (tray out after 0.3 s), 0.5 s, phase, 2.5 s, panel.
    seconds(0.75f);
    EXPECT_FALSE(stored("City_1"));
    seconds(0.1f);
    EXPECT_TRUE(stored("City_1"));
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    EXPECT_EQ(count(soundCalls, "effect Particle2.mp3"), 0);
    seconds(0.5f);
    EXPECT_EQ(count(soundCalls, "effect Particle2.mp3"), 1);
    EXPECT_TRUE(setting);
    seconds(2.5f);
    EXPECT_FALSE(setting);
    EXPECT_FLOAT_EQ(level->toolTray->position().x, -300.0f);
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    EXPECT_EQ(sceneName(), "Church_View");
}

TEST_F(ChurchTest, RepairedChurchShowsNoDamageAndTakesNoTool) {
    SettingsStore::instance().setBool("City_1", true);
    enter();
    EXPECT_EQ(level->touchListener, nullptr);
    EXPECT_FALSE(setting);
    // Dust, cracks, the rubbish and the wrecked scooter; fires are particle systems.
    EXPECT_THAT(gametest::shownDamage(level, {"H_dustused.png", "C_Crack.png", "S_Garbage.png", "Scooter.png"}),
                testing::IsEmpty());
    // The lawn the end of play leaves (the watering ends with the grass whole and the
    // ground under it faded out), not the bare ground.
    EXPECT_EQ(level->grassCover->opacity(), 255);
    EXPECT_EQ(level->floorCover->opacity(), 0);

    down({90, 526});
    move({400, 400});
    up({400, 400});
    EXPECT_EQ(level->selectedTool, 0);
}

}  // namespace
