// The school level driven through touches: its five tray stages and step pictures, the
// tools' own water effects, fires going out together, the tools that test the probe's
// point rather than its box, the close-up's timing and its wires, the crane and the
// wrench, the watering can let go during the patch's change, and the repaired look.
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/levels/school/School_view.h"
#include "level_fixture.h"

using namespace engine;
using gametest::LevelTest;

namespace {

constexpr Vec2 kFires[] = {{209.67f, 277.87f}, {366.43f, 640.38f}, {657.02f, 659.45f}, {787.64f, 534.7f},
                           {952.01f, 515.62f}, {863.95f, 411.42f}, {514.66f, 291.08f}};
// Where each tool puts its probe relative to the finger (tools 2 and 9 test their sprite).
constexpr Vec2 kProbeOffset[] = {{170, -5}, {0, 0}, {-40, -30}, {-50, -5}, {-10, 120},
                                 {10, 20},  {150, -60}, {10, -5}, {0, 0}};
constexpr Vec2 kUpperSlot{99.61f, 225.74f};
constexpr Vec2 kLowerSlot{98.09f, 100.09f};
constexpr Vec2 kLoneSlot{99.61f, 185.74f};
// Inside each wire's area, in the order green, blue, red.
constexpr Vec2 kWireSpots[] = {{558, 517}, {518, 388}, {600, 299}};
constexpr Vec2 kBoxSpot{219, 371};
constexpr Vec2 kPatchSpot{163, 309};

class SchoolTest : public LevelTest<School_view> {
public:
    Sprite* tool(int slot) const { return level->toolSprites[static_cast<size_t>(slot)]; }
    static Vec2 fingerFor(int slot, Vec2 target) { return target - kProbeOffset[slot - 1]; }
    void over(int slot, Vec2 target) { move(fingerFor(slot, target)); }
    void drop(int slot, Vec2 target) { up(fingerFor(slot, target)); }

    // Tester on the box and its 3.1 s wiggle: the close-up is open and the cutter active.
    void openCloseUp() {
        offer(School_view::kTester);
        take(School_view::kTester);
        over(School_view::kTester, kBoxSpot);
        drop(School_view::kTester, kBoxSpot);
        seconds(3.1f + 0.3f + 0.5f);
    }
    // One trip of the cutter onto wire w (0 green, 1 blue, 2 red), through its end step.
    void cut(int w) {
        take(School_view::kCutter);
        over(School_view::kCutter, kWireSpots[w]);
        drop(School_view::kCutter, kWireSpots[w]);
        seconds(2.95f);
    }

    // Arrow k hops on the spot `at` (up to 10 above it).
    void expectArrowAt(int k, Vec2 at) const {
        Sprite* arrow = level->hintArrows[k];
        EXPECT_TRUE(arrow->isVisible()) << k;
        EXPECT_FLOAT_EQ(arrow->position().x, at.x) << k;
        EXPECT_GE(arrow->position().y, at.y) << k;
        EXPECT_LE(arrow->position().y, at.y + 10) << k;
    }

};

TEST_F(SchoolTest, OpensWithTheHoseActiveArrowsOverTheFiresAndTheCloseUpHidden) {
    enter();
    seconds(0.25f);
    EXPECT_TRUE(level->handPointer->isVisible());
    EXPECT_EQ(level->handPointer->position(), Vec2(161, 527));
    EXPECT_EQ(icon(1)->position(), kUpperSlot);
    EXPECT_EQ(icon(1)->opacity(), 255);
    EXPECT_EQ(icon(2)->position(), kLowerSlot);
    EXPECT_EQ(icon(2)->opacity(), 200);
    for (int slot = 3; slot <= 9; ++slot) EXPECT_EQ(icon(slot)->position(), offscreenPoint) << slot;
    for (int k = 1; k <= School_view::kFires; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(level->fireEmitters[k]->isVisible());
        EXPECT_FALSE(level->smokeEmitters[k]->isVisible());
        expectArrowAt(k, kFires[k - 1]);
    }
    EXPECT_FLOAT_EQ(level->fireEmitters[1]->scaleX(), 0.9f);
    EXPECT_EQ(level->wireBox->scaleX(), 0.0f);
    EXPECT_EQ(level->wireBox->opacity(), 0);
    for (Sprite* wire : {level->greenWire, level->blueWire, level->redWire})
        EXPECT_EQ(wire->numberOfRunningActions(), 1);  // buzzing

    take(2);  // the dimmed lower icon
    EXPECT_EQ(level->selectedTool, 0);
}

TEST_F(SchoolTest, FourTrayChangesEndWithTheCanAloneAndTheStepPictureBackAtOne) {
    enter();
    struct Stage {
        int upper, lower;
        Vec2 upperAt;
        int retired[2];
        Vec2 hint;
        const char* picture;
    };
    const Stage stages[] = {
        {3, 4, kUpperSlot, {1, 2}, {157, 524}, "Beby_2.png"},
        {5, 6, kUpperSlot, {3, 4}, {173, 519}, "Beby_3.png"},
        {7, 8, kUpperSlot, {5, 6}, {154, 519}, "Beby_4.png"},
        {9, 0, kLoneSlot, {7, 8}, {154, 484}, "Beby_1.png"},
    };
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.picture);
        level->NextTool();
        seconds(1.5f + 0.25f);  // out, then the new pair, the hand just placed
        EXPECT_EQ(level->stepPicture->imageFile(), s.picture);
        EXPECT_EQ(icon(s.upper)->position(), s.upperAt);
        EXPECT_EQ(icon(s.upper)->opacity(), 255);
        if (s.lower) {
            EXPECT_EQ(icon(s.lower)->position(), kLowerSlot);
            EXPECT_EQ(icon(s.lower)->opacity(), 200);
        }
        for (int r : s.retired) EXPECT_EQ(icon(r)->position(), offscreenPoint) << r;
        EXPECT_EQ(level->handPointer->position(), s.hint);
        seconds(0.5f);
        EXPECT_EQ(level->toolTray->position(), Vec2(90.48f, 522.48f));
    }
    EXPECT_EQ(level->trayStage, 5);
    expectArrowAt(2, {249, 335});  // over the bare patch

    // The lone can is taken from its own slot; the slots above and below hold nothing.
    take(9);
    EXPECT_EQ(level->selectedTool, 9);
    up(iconAt(9));

    // The counter keeps cycling; a stage the school does not list changes nothing.
    level->NextTool();
    seconds(2.0f);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_2.png");
    EXPECT_EQ(level->trayStage, 5);
    EXPECT_EQ(icon(9)->position(), kLoneSlot);
}

TEST_F(SchoolTest, TheHoseAndTheCanTurnTheirOwnWaterOffWhenLetGo) {
    struct Case {
        int slot;
        ParticleSystem* School_view::*water;
    };
    for (const Case& c : {Case{1, &School_view::showerHeadEmitter}, Case{9, &School_view::pourEmitter}}) {
        SCOPED_TRACE(c.slot);
        enter();
        offer(c.slot);
        take(c.slot);
        EXPECT_TRUE((level->*c.water)->isVisible());
        EXPECT_FALSE(icon(c.slot)->isVisible());
        move({600, 600});
        up({600, 600});
        EXPECT_FALSE((level->*c.water)->isVisible());
        EXPECT_TRUE(icon(c.slot)->isVisible());
        EXPECT_EQ(tool(c.slot)->position(), offscreenPoint);
        EXPECT_EQ(level->selectedTool, 0);
        EXPECT_EQ(count(soundCalls, "effect water_flower.mp3"), 1);
        EXPECT_EQ(count(soundCalls, "effect stop"), 1);
        restart();
    }
}

TEST_F(SchoolTest, FiresUnderTheSprayGoOutTogetherAndTheSeventhHandsOverToTheSmogRemover) {
    enter();
    take(1);
    // Fires 5 and 6 both lie in the probe's 120 x 120 box around (908, 463).
    over(1, {908, 463});
    EXPECT_EQ(level->progressCount, 2);
    for (int k : {5, 6}) {
        EXPECT_FALSE(level->fireEmitters[k]->isVisible()) << k;
        EXPECT_TRUE(level->smokeEmitters[k]->isVisible()) << k;
        EXPECT_FALSE(level->hintArrows[k]->isVisible()) << k;
    }
    EXPECT_EQ(count(soundCalls, "effect Particle1.mp3"), 2);
    over(1, {908, 463});  // out already: no second count
    EXPECT_EQ(level->progressCount, 2);

    for (int k : {1, 2, 3, 4, 7}) over(1, kFires[k - 1]);
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_FALSE(level->showerHeadEmitter->isVisible());
    EXPECT_EQ(icon(1)->opacity(), 200);
    EXPECT_EQ(icon(2)->opacity(), 255);
    seconds(0.25f);
    EXPECT_EQ(level->handPointer->position(), Vec2(156, 399));
    seconds(0.1f);
    EXPECT_TRUE(icon(1)->isVisible());
    EXPECT_EQ(tool(1)->position(), offscreenPoint);
}

TEST_F(SchoolTest, TesterCutterCraneAndWrenchTestTheProbesPointNotItsBox) {
    struct Case {
        int slot;
        Vec2 probe;
        bool acts;
    };
    // Just outside an area the probe's box still overlaps it; that is not enough.
    const Case cases[] = {
        {3, {180, 371}, false}, {3, {186, 342}, true},  {4, {494, 517}, false}, {4, {500, 517}, true},
        {7, {630, 200}, false}, {7, {636, 200}, true},  {8, {842, 330}, false}, {8, {848, 330}, true},
    };
    // Where each tool is put when it acts.
    auto placed = [](int slot) {
        switch (slot) {
            case 3: return Vec2(260.3f, 417.02f);
            case 4: return Vec2(632.75f, 494.81f);
            case 7: return Vec2(1244.69f, -264.3f);
            default: return Vec2(906.83f, 325.94f);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << c.slot << " at " << c.probe.x << ", " << c.probe.y);
        enter();
        offer(c.slot);
        take(c.slot);
        over(c.slot, c.probe);
        EXPECT_EQ(level->selectedTool, c.acts ? 0 : c.slot);
        if (c.acts) {
            EXPECT_EQ(tool(c.slot)->position(), placed(c.slot));
        }
        restart();
    }
}

TEST_F(SchoolTest, TheCloseUpOpensOnlyAfterTheTestersWiggleAndClosesHalfASecondAfterTheThirdWire) {
    enter();
    offer(3);
    take(3);
    over(3, kBoxSpot);
    up(fingerFor(3, kBoxSpot));
    EXPECT_FALSE(level->hintArrows[1]->isVisible());
    EXPECT_EQ(tool(3)->position(), Vec2(260.3f, 417.02f));
    seconds(3.0f);
    EXPECT_EQ(level->wireBox->scaleX(), 0.0f);
    EXPECT_EQ(icon(4)->opacity(), 200);
    seconds(0.2f);
    EXPECT_GT(level->wireBox->scaleX(), 0.0f);
    EXPECT_EQ(icon(3)->opacity(), 200);
    EXPECT_TRUE(icon(3)->isVisible());
    EXPECT_EQ(icon(4)->opacity(), 255);
    seconds(0.3f);
    EXPECT_FLOAT_EQ(level->wireBox->scaleX(), 0.8f);
    EXPECT_FLOAT_EQ(level->wireBox->scaleY(), 1.0f);
    EXPECT_EQ(level->wireBox->opacity(), 255);
    seconds(0.3f);  // 0.4 s after it opened the arrows move to the wires
    const Vec2 wireArrows[] = {{588, 547}, {515, 395}, {590, 323}};
    for (int k = 1; k <= 3; ++k) expectArrowAt(k, wireArrows[k - 1]);
    EXPECT_EQ(level->hintArrows[4]->position(), offscreenPoint);
    seconds(0.5f);
    EXPECT_EQ(tool(3)->position(), offscreenPoint);

    cut(0);
    // The cutter stays at the cut wire for 0.3 s after its end step, then flies back.
    EXPECT_EQ(tool(4)->position(), Vec2(632.75f, 494.81f));
    cut(1);
    seconds(0.6f);
    take(4);
    over(4, kWireSpots[2]);
    up(fingerFor(4, kWireSpots[2]));
    seconds(2.95f);  // the third wire's end step
    EXPECT_EQ(level->redWire->imageFile(), "Redwire_2.png");
    EXPECT_EQ(level->progressCount, 0);
    seconds(0.45f);
    EXPECT_FLOAT_EQ(level->wireBox->scaleX(), 0.8f);
    seconds(0.5f);
    EXPECT_EQ(level->wireBox->scaleX(), 0.0f);
    EXPECT_EQ(icon(4)->opacity(), 255);
    seconds(0.5f);  // the close-out: the cutter's icon used, home, the next pair
    EXPECT_EQ(icon(4)->opacity(), 200);
    seconds(0.3f + 2.1f);
    EXPECT_EQ(level->trayStage, 3);
    EXPECT_EQ(icon(5)->opacity(), 255);
}

TEST_F(SchoolTest, ACutWireStopsBuzzingAndCannotBeCutAgain) {
    enter();
    openCloseUp();
    take(4);
    over(4, kWireSpots[0]);
    up(fingerFor(4, kWireSpots[0]));
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(tool(4)->position(), Vec2(632.75f, 494.81f));
    EXPECT_TRUE(level->sparkEmitter->isVisible());
    EXPECT_FALSE(icon(4)->isVisible());
    seconds(2.95f);
    EXPECT_EQ(level->greenWire->imageFile(), "Greenwire_2.png");
    EXPECT_EQ(level->greenWire->numberOfRunningActions(), 0);
    EXPECT_FALSE(level->sparkEmitter->isVisible());
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_TRUE(icon(4)->isVisible());
    EXPECT_EQ(icon(4)->opacity(), 255);

    // Taken again at once, the cutter stays on the finger and the cut wire stays cut.
    take(4);
    EXPECT_EQ(level->selectedTool, 4);
    move({700, 200});
    seconds(0.7f);  // its flight back would have ended by now
    EXPECT_EQ(tool(4)->position(), Vec2(700, 200));
    over(4, kWireSpots[0]);
    EXPECT_EQ(level->selectedTool, 4);
    EXPECT_EQ(level->progressCount, 1);
    seconds(3.0f);
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_EQ(count(soundCalls, "effect Particle1.mp3"), 1);

    over(4, kWireSpots[1]);  // the next wire, with the same trip
    up(fingerFor(4, kWireSpots[1]));
    EXPECT_EQ(level->selectedTool, 0);
    seconds(2.95f);
    EXPECT_EQ(level->blueWire->imageFile(), "Bluewire_2.png");
    EXPECT_EQ(level->progressCount, 2);
}

TEST_F(SchoolTest, EachWallCrackTakesItsOwnHammerTripAndTheFourthSendsTheArrowsToTheGround) {
    enter();
    offer(5);
    auto crack = [this](int k) { return level->wallCracks[k]; };
    take(5);
    over(5, crack(1)->position());
    EXPECT_EQ(crack(1)->opacity(), 254);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(tool(5)->position(), crack(1)->position() - Vec2(0, 120));
    over(5, crack(2)->position());  // the hammer already left the finger
    EXPECT_EQ(crack(2)->opacity(), 255);
    up({500, 100});
    seconds(2.05f);
    EXPECT_FALSE(crack(1)->isVisible());
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_EQ(count(soundCalls, "effect hammer.mp3"), 5);
    for (int k = 2; k <= 4; ++k) {
        SCOPED_TRACE(k);
        take(5);
        over(5, crack(k)->position());
        up({500, 100});
        seconds(2.05f);
        EXPECT_FALSE(crack(k)->isVisible());
    }
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(icon(5)->opacity(), 200);
    EXPECT_EQ(icon(6)->opacity(), 255);
    expectArrowAt(1, {342, 317});
    expectArrowAt(2, {300, 137});
    EXPECT_EQ(level->hintArrows[3]->position(), offscreenPoint);
    EXPECT_EQ(level->hintArrows[4]->position(), offscreenPoint);
}

TEST_F(SchoolTest, TheTrowelFillsOneGroundCrackPerTripAndTheSecondChangesTheTray) {
    enter();
    offer(6);
    auto crack = [this](int k) { return level->plasterCracks[k]; };
    take(6);
    over(6, crack(1)->position());
    up({500, 100});
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(tool(6)->position(), crack(1)->position() + Vec2(-20, -50));
    seconds(5.35f);
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_TRUE(icon(6)->isVisible());
    seconds(0.5f);
    EXPECT_EQ(crack(1)->opacity(), 0);
    take(6);
    over(6, crack(2)->position());
    up({500, 100});
    seconds(5.35f);
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(icon(6)->opacity(), 200);
    seconds(0.6f + 2.1f);
    EXPECT_EQ(level->trayStage, 4);
    EXPECT_EQ(icon(7)->opacity(), 255);
}

TEST_F(SchoolTest, TheCraneSetsThePoleUprightAndTheWrenchClosesTheHydrant) {
    enter();
    offer(7);
    take(7);
    over(7, {749, 202});
    EXPECT_FALSE(level->fallenPole->isVisible());
    EXPECT_EQ(level->hookPole->scaleX(), 1.0f);
    EXPECT_EQ(tool(7)->position(), Vec2(1244.69f, -264.3f));
    up({0, 0});
    seconds(8.0f);  // the pole-set step at 7.9 s
    EXPECT_TRUE(level->fallenPole->isVisible());
    EXPECT_EQ(level->fallenPole->rotation(), 0.0f);
    EXPECT_EQ(level->hookPole->scaleX(), 0.0f);
    for (int w = 1; w <= 2; ++w) {
        EXPECT_EQ(level->brokenWires[w]->imageFile(), "K_Statewire.png");
        EXPECT_EQ(level->brokenWires[w]->rotation(), 0.0f);
    }
    EXPECT_EQ(icon(8)->opacity(), 200);
    seconds(2.8f);  // the crane's end step at 10.7 s
    EXPECT_EQ(icon(7)->opacity(), 200);
    EXPECT_EQ(icon(8)->opacity(), 255);
    expectArrowAt(1, {907, 247});
    EXPECT_EQ(level->hintArrows[1]->rotation(), 180.0f);
    EXPECT_EQ(count(soundCalls, "effect stop"), 1);  // the machine, only now

    seconds(0.5f);
    take(8);
    over(8, {896, 332});
    up({0, 0});
    EXPECT_EQ(tool(8)->position(), Vec2(906.83f, 325.94f));
    seconds(7.0f);
    EXPECT_EQ(count(soundCalls, "effect wrench.mp3"), 5);
    EXPECT_TRUE(level->fountainEmitter->isVisible());
    seconds(0.75f);
    EXPECT_FALSE(level->fountainEmitter->isVisible());
    EXPECT_EQ(level->rightPuddle->imageFile(), "K_grassLeft.png");
    EXPECT_EQ(icon(8)->opacity(), 200);
    EXPECT_EQ(icon(9)->opacity(), 255);
    seconds(0.9f + 2.1f);
    EXPECT_EQ(level->trayStage, 5);
    EXPECT_EQ(icon(9)->position(), kLoneSlot);
}

TEST_F(SchoolTest, TheLevelEndsTheSameWhetherTheCanIsHeldOrLetGoDuringThePatchsChange) {
    for (bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "let go" : "held");
        enter();
        offer(9);
        take(9);
        move(kPatchSpot);
        EXPECT_EQ(level->leftPatch->numberOfRunningActions(), 1);
        EXPECT_FALSE(level->hintArrows[2]->isVisible());
        if (letGo) {
            up(kPatchSpot);
            EXPECT_EQ(level->selectedTool, 0);
            seconds(1.0f);
            take(9);  // and back over the patch: the change is not started again
            move(kPatchSpot);
            up(kPatchSpot);
            seconds(2.0f);
        } else {
            seconds(3.0f);
            move(kPatchSpot);
        }
        EXPECT_EQ(level->leftPatch->imageFile(), "K_grassright.png");
        seconds(0.55f);
        EXPECT_EQ(level->selectedTool, 0);
        EXPECT_FALSE(level->pourEmitter->isVisible());
        move(kPatchSpot);  // a finger still down moves nothing now
        up(kPatchSpot);
        EXPECT_EQ(level->leftPatch->numberOfRunningActions(), 0);
        seconds(0.3f);
        EXPECT_TRUE(icon(9)->isVisible());
        EXPECT_EQ(icon(9)->opacity(), 200);
        EXPECT_TRUE(stored("City_2"));
        EXPECT_EQ(count(adsCalls, "show rewarded"), 0);
        seconds(0.5f);
        EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
        EXPECT_EQ(count(soundCalls, "effect Particle2.mp3"), 1);
        EXPECT_TRUE(setting);
        seconds(2.5f);
        EXPECT_FALSE(setting);  // the panel is open
        EXPECT_FLOAT_EQ(level->toolTray->position().x, -200.0f);
        EXPECT_EQ(tool(9)->position(), offscreenPoint);
        EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
        restart();
    }
}

TEST_F(SchoolTest, RepairedSchoolShowsGrassAnUprightPoleStraightWiresAndNoDamage) {
    SettingsStore::instance().setBool("City_2", true);
    enter();
    EXPECT_EQ(level->touchListener, nullptr);
    EXPECT_FALSE(setting);
    // Cracks, the bare patch, the puddle, the broken wires; fires, smoke and the fountain
    // are particle systems.
    EXPECT_THAT(gametest::shownDamage(level, {"K_Crackwall1.png", "K_crack.png", "K_santLeft.png",
                                              "K_WaterRight.png", "K_BrekWire.png"}),
                testing::IsEmpty());
    EXPECT_EQ(level->leftPatch->imageFile(), "K_grassright.png");
    EXPECT_EQ(level->rightPuddle->imageFile(), "K_grassLeft.png");
    EXPECT_EQ(level->fallenPole->rotation(), 0.0f);
    for (int w = 1; w <= 2; ++w) {
        EXPECT_EQ(level->brokenWires[w]->imageFile(), "K_Statewire.png");
        EXPECT_EQ(level->brokenWires[w]->rotation(), 0.0f);
    }

    down(iconAt(1));
    move({400, 400});
    up({400, 400});
    EXPECT_EQ(level->selectedTool, 0);
}

}  // namespace
