// The swimming pool through its touch handlers: the crane's lift that locks the tray,
// every fire under the hose in one move, the lamp post and the cracks taken once, the
// garbage and its one check, the leaf flights (late ones count for nothing), the brush
// on its own position, the valve panel's timing, the end, and the repaired entry that a
// pool finished before (office left early) opens in.
#include <set>
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/levels/pool/SwimingPool_view.h"
#include "game/menus/LevelScreen.h"
#include "game/overlay/HintAnimation.h"
#include "game_test_support.h"
#include "level_fixture.h"

using namespace engine;
using gametest::LevelTest;

namespace {

using Pool = SwimingPool_view;

// Where each tool puts its probe relative to the finger (the brush tests its sprite).
constexpr Vec2 kReach[] = {{150, -60}, {220, -5}, {-5, 180}, {10, 20}, {10, -85}, {0, 0}, {10, -10}};
constexpr Vec2 kCar{560, 268};
constexpr Vec2 kLampPost{786, 596};
constexpr Vec2 kCracks[2] = {{284.39f, 555.63f}, {434.32f, 120.28f}};
constexpr Vec2 kGarbage[10] = {{135.15f, 178.79f}, {282.53f, 208.64f}, {260.14f, 436.24f}, {310.51f, 665.7f},
                               {627.67f, 654.51f}, {944.82f, 583.62f}, {963.47f, 255.27f}, {129, 142},
                               {782.51f, 182.52f}, {923.1f, 362.8f}};
constexpr Vec2 kIntoBin{522, 175};  // the piece hangs 80 above: (522, 255), in the bin mouth
constexpr Vec2 kLeafRest{129, 142};
constexpr Vec2 kPipe{920, 690};
// The valves in the scene, with the panel scaled 0.8 about the centre.
constexpr Vec2 kValves[2] = {{364.5f, 408}, {489.2f, 407}};
constexpr float kLeafFlight = 3.5f;

class PoolTest : public LevelTest<Pool> {
public:
    void restart() {
        LevelTest::restart();
        enter();
    }

    Sprite* piece(int i) const { return level->carriedObjects[static_cast<size_t>(i)]; }
    Sprite* leaf(int i) const { return level->leaves[i]; }
    static Vec2 fingerFor(int slot, Vec2 target) { return target - kReach[slot - 1]; }
    void over(int slot, Vec2 target) { move(fingerFor(slot, target)); }

    // Puts the tray at the pair of `stage` (1..4) without playing the stages before it.
    void toStage(int stage) {
        for (int s = 1; s < stage; ++s) {
            level->trayStage = s;
            level->setUpTrayStage();
        }
        seconds(1.6f);  // the dustbin has slid in
    }
    void deposit(int i) {
        down(kGarbage[i - 1]);
        move(kIntoBin);
        up(kIntoBin);
    }
    // The nine pieces on the floor into the bin, 0.4 s apart, and the check after them.
    void depositNine() {
        for (int i = 1; i <= 10; ++i) {
            if (i == Pool::kLeafPile) continue;
            deposit(i);
            seconds(0.4f);
        }
        seconds(1.0f);
    }
    // The pipe mended: the panel starts to open.
    void openPanel() {
        toStage(4);
        take(7);
        over(7, kPipe);
        up(fingerFor(7, kPipe));
        seconds(7.75f);
    }

};

TEST_F(PoolTest, OpensDamagedWithoutSettingsButtonAndTheGarbageStill) {
    enter();
    EXPECT_FALSE(level->overlay->settingsButton->isVisible());
    EXPECT_FLOAT_EQ(level->lampPost->rotation(), -43.0f);
    EXPECT_EQ(level->liftedCar->scaleX(), 0.0f);
    EXPECT_EQ(level->valvePanel->opacity(), 0);
    EXPECT_EQ(level->valvePanel->scaleX(), 0.0f);
    EXPECT_EQ(icon(1)->opacity(), 255);
    EXPECT_EQ(icon(2)->opacity(), 200);
    for (int slot = 3; slot <= 7; ++slot) EXPECT_EQ(icon(slot)->position(), offscreenPoint) << slot;
    // Leaves alternate between the two pictures.
    EXPECT_EQ(leaf(1)->imageFile(), "G_garbage8.png");
    EXPECT_EQ(leaf(2)->imageFile(), "S_Leaf_1.png");
    EXPECT_FALSE(piece(8)->isVisible());
    EXPECT_EQ(level->dustbin->position(), Vec2(-300, 204.67f));

    // No piece can be picked up before the bin comes: no idle action, gate closed.
    down(kGarbage[0]);
    EXPECT_EQ(level->selectedTool, 0);
    up(kGarbage[0]);
    seconds(1.0f);
    EXPECT_FALSE(level->overlay->settingsButton->isVisible());
}

TEST_F(PoolTest, CraneLiftLocksTheTrayForItsWholeLength) {
    enter();
    take(1);
    over(1, kCar);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_FALSE(level->sunkenCar->isVisible());
    EXPECT_EQ(level->liftedCar->scaleX(), 0.8f);
    // Letting go changes nothing; neither icon can be taken during the lift.
    up(fingerFor(1, kCar));
    const int stops = count(soundCalls, "effect stop");
    for (float t = 0; t < 10.5f; t += 1.5f) {
        SCOPED_TRACE(t);
        take(1);
        EXPECT_EQ(level->selectedTool, 0);
        up(iconAt(1));
        take(2);
        EXPECT_EQ(level->selectedTool, 0);
        up(iconAt(2));
        EXPECT_FALSE(icon(1)->isVisible());
        seconds(1.5f);
    }
    // 10.5 s in: "machine.mp3" still runs.
    EXPECT_EQ(count(soundCalls, "effect stop"), stops);
    seconds(0.25f);
    EXPECT_EQ(count(soundCalls, "effect stop"), stops + 1);
    EXPECT_EQ(icon(1)->opacity(), 200);
    EXPECT_EQ(icon(2)->opacity(), 255);
    EXPECT_EQ(level->poolWater->scaleX(), 0.0f);  // drained
    seconds(0.35f);
    EXPECT_TRUE(icon(1)->isVisible());
    EXPECT_EQ(level->toolSprites[1]->position(), Vec2(1700, -11.09f));
    seconds(5.0f);
    EXPECT_EQ(level->toolSprites[1]->position(), Vec2(1700, -11.09f));
    take(2);
    EXPECT_EQ(level->selectedTool, 2);
}

TEST_F(PoolTest, EveryFireUnderTheHoseGoesOutInOneMove) {
    enter();
    level->activateIcon(2);
    // Fires 1 and 2 side by side, then 3 and 4 beside them too.
    level->fires[2]->setPosition(340, 534);
    take(2);
    over(2, {323, 534});
    EXPECT_FALSE(level->fires[1]->isVisible());
    EXPECT_FALSE(level->fires[2]->isVisible());
    EXPECT_FALSE(level->fireArrows[1]->isVisible());
    EXPECT_EQ(level->progressCount, 2);
    up(fingerFor(2, {323, 534}));
    EXPECT_FALSE(level->showerSpray->isVisible());  // the release hides the spray
    EXPECT_EQ(level->toolSprites[2]->position(), offscreenPoint);
    EXPECT_TRUE(icon(2)->isVisible());

    // The last two in one move end the task in that move.
    level->fires[3]->setPosition(600, 300);
    level->fires[4]->setPosition(620, 320);
    seconds(0.5f);
    take(2);
    EXPECT_TRUE(level->showerSpray->isVisible());
    over(2, {610, 310});
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_FALSE(level->showerSpray->isVisible());
    EXPECT_EQ(icon(2)->opacity(), 200);
    seconds(2.5f);
    EXPECT_EQ(level->trayStage, 2);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_2.png");
    EXPECT_TRUE(level->repairArrows[1]->isVisible());
}

TEST_F(PoolTest, LampPostOnceAndEachCrackOnceCrackOneFirst) {
    enter();
    toStage(2);
    take(3);
    over(3, kLampPost);
    EXPECT_EQ(level->selectedTool, 0);
    up(fingerFor(3, kLampPost));
    seconds(2.1f);
    EXPECT_FLOAT_EQ(level->lampPost->rotation(), 0.0f);
    EXPECT_EQ(icon(4)->opacity(), 255);
    // The straight post takes no more blows.
    level->activateIcon(3);
    seconds(0.3f);
    take(3);
    over(3, kLampPost);
    EXPECT_EQ(level->selectedTool, 3);
    up(fingerFor(3, kLampPost));

    // Both cracks under one probe: crack 1 only.
    level->floorCracks[2]->setPosition(300, 560);
    seconds(0.5f);
    take(4);
    over(4, {292, 558});
    EXPECT_EQ(level->floorCracks[1]->opacity(), 254);
    EXPECT_EQ(level->floorCracks[2]->opacity(), 255);
    up(fingerFor(4, {292, 558}));
    seconds(5.9f);
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_EQ(level->floorCracks[1]->opacity(), 0);
    EXPECT_TRUE(level->floorCracks[1]->isVisible());
    // Back over crack 1 alone (tamped, visible at 0): nothing is taken.
    level->floorCracks[2]->setPosition(kCracks[1]);
    seconds(0.4f);
    take(4);
    over(4, kCracks[0]);
    EXPECT_EQ(level->selectedTool, 4);
    over(4, kCracks[1]);
    EXPECT_EQ(level->selectedTool, 0);
    up(fingerFor(4, kCracks[1]));
    seconds(5.4f);
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(icon(4)->opacity(), 200);
    seconds(2.3f);
    EXPECT_EQ(level->trayStage, 3);
}

TEST_F(PoolTest, GarbagePulsesLocksAndIsCheckedOnceAfterTheLatestDeposit) {
    enter();
    toStage(3);
    // Both new icons wait dimmed.
    EXPECT_EQ(icon(5)->opacity(), 200);
    EXPECT_EQ(icon(6)->opacity(), 200);
    take(5);
    EXPECT_EQ(level->selectedTool, 0);
    up(iconAt(5));

    // Dropped outside the bin: 0.23 s without touch, home in 0.3 s.
    down(kGarbage[1]);
    EXPECT_EQ(level->selectedTool, 12);
    move({283, 500});
    up({283, 500});
    EXPECT_FALSE(level->touchListener->isEnabled());
    seconds(0.25f);
    EXPECT_TRUE(level->touchListener->isEnabled());
    seconds(0.1f);
    EXPECT_EQ(piece(2)->position(), kGarbage[1]);

    // A deposit locks touch for 0.3 s and the piece keeps pulsing.
    deposit(1);
    EXPECT_EQ(piece(1)->opacity(), 254);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_FALSE(level->touchListener->isEnabled());
    seconds(0.25f);
    EXPECT_FALSE(level->touchListener->isEnabled());
    seconds(0.1f);
    EXPECT_TRUE(level->touchListener->isEnabled());
    seconds(1.0f);
    EXPECT_EQ(piece(1)->numberOfRunningActions(), 1);
    // The leaf pile pulses as well, but cannot be picked up while it is hidden.
    EXPECT_EQ(piece(8)->numberOfRunningActions(), 1);
    down(kLeafRest);
    EXPECT_EQ(level->selectedTool, 0);
    up(kLeafRest);

    // The other eight 0.4 s apart: one check, 1.3 s after the last.
    for (int i = 2; i <= 10; ++i) {
        if (i == 8) continue;
        deposit(i);
        seconds(0.4f);
    }
    EXPECT_EQ(icon(5)->opacity(), 200);
    seconds(0.85f);
    EXPECT_EQ(icon(5)->opacity(), 200);
    seconds(0.1f);
    EXPECT_EQ(icon(5)->opacity(), 255);
    EXPECT_EQ(icon(6)->opacity(), 200);

    // The leaf pile (shown by the leaf task) makes ten: the bin leaves, the brush comes.
    piece(8)->setVisible(true);
    seconds(0.5f);
    deposit(8);
    seconds(1.35f);
    EXPECT_FALSE(level->touchListener->isEnabled());  // for 1.0 s from the check
    for (int i = 1; i <= 10; ++i) EXPECT_FALSE(piece(i)->isVisible()) << i;
    EXPECT_EQ(icon(6)->opacity(), 200);
    seconds(0.3f);
    EXPECT_EQ(icon(6)->opacity(), 255);
    seconds(1.5f);
    EXPECT_TRUE(level->touchListener->isEnabled());
    EXPECT_EQ(level->dustbin->position(), Vec2(-300, 204.67f));
    take(6);
    EXPECT_EQ(level->selectedTool, 6);
}

TEST_F(PoolTest, SixFlightsMakeTheLeafPileAndLateFlightsCountForNothing) {
    struct Case {
        const char* name;
        // Sweeps the resting leaf 1 again: before the sixth flight ends (its flight then
        // ends after the task), or after the task, while the cleaner is still held.
        int resweep;  // 0 none, 1 during the task, 2 after it
    };
    for (const Case c : {Case{"six flights", 0}, Case{"a flight ending after the task", 1},
                         Case{"a hidden leaf swept after the task", 2}}) {
        SCOPED_TRACE(c.name);
        restart();
        toStage(3);
        depositNine();
        const int before = praised();
        take(5);
        over(5, leaf(1)->position());
        seconds(kLeafFlight + 0.1f);
        EXPECT_EQ(leaf(1)->position(), kLeafRest);
        EXPECT_EQ(level->progressCount, 1);
        for (int i = 2; i <= 6; ++i) over(5, leaf(i)->position());
        if (c.resweep == 1) {
            // Leaf 1 again, 0.5 s later: its flight ends 0.5 s after the sixth.
            seconds(0.5f);
            over(5, kLeafRest);
            EXPECT_EQ(leaf(1)->numberOfRunningActions(), 1);
            seconds(kLeafFlight - 0.55f);
        } else {
            seconds(kLeafFlight - 0.05f);
        }
        EXPECT_EQ(level->progressCount, 1);
        seconds(0.1f);
        EXPECT_FALSE(leaf(1)->isVisible());
        EXPECT_TRUE(piece(8)->isVisible());
        EXPECT_EQ(level->progressCount, 0);
        EXPECT_EQ(icon(5)->opacity(), 200);
        EXPECT_EQ(level->selectedTool, 5);  // the cleaner still follows the finger
        seconds(0.4f);
        EXPECT_EQ(praised() - before, 1);
        if (c.resweep == 2) {
            over(5, kLeafRest);
            EXPECT_EQ(leaf(2)->numberOfRunningActions() + leaf(3)->numberOfRunningActions() +
                          leaf(4)->numberOfRunningActions() + leaf(5)->numberOfRunningActions() +
                          leaf(6)->numberOfRunningActions() + leaf(1)->numberOfRunningActions(),
                      1);
        }
        seconds(kLeafFlight + 0.5f);
        EXPECT_EQ(level->progressCount, 0);
        EXPECT_EQ(praised() - before, 1);
        up(fingerFor(5, kLeafRest));
    }
}

TEST_F(PoolTest, BrushEndsOnItsTwentyNinthMoveJudgedByTheBrushItself) {
    enter();
    toStage(3);
    level->activateIcon(6);
    take(6);
    // Outside the area the probe is never looked at.
    level->toolProbe->setPosition(590, 390);
    move({300, 390});
    EXPECT_EQ(level->powderDust->opacity(), 255);
    for (int n = 1; n <= 28; ++n) move({590, 390});
    EXPECT_EQ(level->powderDust->opacity(), 59);
    EXPECT_EQ(level->selectedTool, 6);
    move({590, 390});
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(icon(6)->opacity(), 200);
    up({590, 390});
    seconds(0.35f);
    EXPECT_EQ(level->powderDust->opacity(), 0);
    seconds(2.0f);
    EXPECT_EQ(level->trayStage, 4);
    EXPECT_EQ(icon(7)->opacity(), 255);
    EXPECT_EQ(level->trayIcons[7]->position(), Vec2(99.61f, 175.74f));
    EXPECT_FLOAT_EQ(level->repairArrows[4]->rotation(), 180.0f);
}

TEST_F(PoolTest, ValvesWaitForTheOpenPanelTurnOnceEachAndTheSecondEndsTheLevel) {
    enter();
    openPanel();
    EXPECT_FALSE(icon(7)->isVisible());
    // The panel is fading in: no valve turns yet.
    seconds(0.2f);
    EXPECT_LT(level->valvePanel->opacity(), 255);
    tap(kValves[0]);
    EXPECT_EQ(level->valves[1]->opacity(), 255);
    seconds(0.25f);
    EXPECT_EQ(level->valvePanel->opacity(), 255);
    tap(kValves[0]);
    EXPECT_EQ(level->valves[1]->opacity(), 254);
    EXPECT_FALSE(level->repairArrows[1]->isVisible());
    seconds(0.5f);
    EXPECT_TRUE(level->repairArrows[2]->isVisible());  // the arrows came after the panel
    tap(kValves[0]);  // turning already: nothing more
    seconds(1.1f);
    EXPECT_EQ(level->progressCount, 1);
    tap(kValves[0]);
    seconds(2.0f);
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_FALSE(stored("IsSwiming"));

    tap(kValves[1]);
    seconds(2.25f);
    EXPECT_TRUE(stored("IsSwiming"));
    EXPECT_EQ(count(adsCalls, "show rewarded"), 0);
    seconds(1.0f);
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    seconds(0.3f);
    EXPECT_EQ(level->poolWater->scaleX(), 0.8f);  // filled again
    EXPECT_EQ(level->poolWater->opacity(), 255);
    EXPECT_FALSE(icon(7)->isVisible());           // never shown again
    // The office comes 5.7 s after the touch on the second valve.
    seconds(2.1f);
    EXPECT_EQ(sceneName(), "SwimingPool_view");
    seconds(0.1f);
    EXPECT_EQ(sceneName(), "Office_View");
    EXPECT_TRUE(stored("IsSwiming"));
    EXPECT_FALSE(stored("City_4"));
}

TEST_F(PoolTest, RepairedPoolOpensUnderThePanelWithItsSettingsButton) {
    SettingsStore::instance().setBool("IsSwiming", true);
    enter();
    EXPECT_TRUE(level->overlay->settingsButton->isVisible());
    EXPECT_FALSE(setting);  // the panel is open
    EXPECT_FLOAT_EQ(level->lampPost->rotation(), 0.0f);
    // The car, the powder, the leaves, the garbage and the cracks; fires and the car's
    // smoke are particle systems, which the check finds by themselves.
    std::set<std::string> damage{"S_car.png", "Powder_dust.png", "S_Leaf_1.png", "S_crack.png"};
    for (int i = 1; i <= 10; ++i) damage.insert("G_garbage" + std::to_string(i) + ".png");
    EXPECT_THAT(gametest::shownDamage(level, damage), testing::IsEmpty());
    EXPECT_EQ(level->touchListener, nullptr);
    EXPECT_TRUE(level->poolWater->isVisible());
}

// The office left before its end: the pool is saved, the building is not.
TEST_F(PoolTest, OfficeLeftEarlyKeepsTheBuildingDamagedAndOpensThePoolRepaired) {
    SettingsStore& store = SettingsStore::instance();
    for (const char* key : {"City_1", "City_2", "City_3", "City_5", "FirsTime", "FirsTimeGame"}) store.setBool(key, true);
    store.flush();
    enter();
    openPanel();
    seconds(0.5f);
    tap(kValves[0]);
    tap(kValves[1]);
    seconds(5.8f);
    ASSERT_EQ(sceneName(), "Office_View");
    // Home from the office's settings panel, before any of its tasks.
    HintAnimation* officeOverlay = screen<LevelBase>()->overlay;
    tap(officeOverlay->settingsButton->position());
    seconds(1.5f);
    tap(HintAnimation::kHomeOpen);
    seconds(0.2f);
    ASSERT_EQ(sceneName(), "LevelScreen");
    EXPECT_TRUE(stored("IsSwiming"));
    EXPECT_FALSE(stored("City_4"));

    // Four buildings repaired, not five: no reset question; the pool's building burns.
    LevelScreen* map = screen<LevelScreen>();
    seconds(0.5f);
    for (const std::string& call : hostCalls) EXPECT_EQ(call.rfind("showNativeAlert", 0), std::string::npos) << call;
    for (const ParticleSystem* fire : map->fires[3]) EXPECT_FLOAT_EQ(fire->scaleX(), 0.54f);
    EXPECT_EQ(map->rubbish[1]->scaleX(), 1.0f);

    tap({900, 450});
    seconds(0.6f);
    ASSERT_EQ(sceneName(), "SwimingPool_view");
    level = screen<Pool>();
    EXPECT_EQ(level->touchListener, nullptr);
    EXPECT_FALSE(level->sunkenCar->isVisible());
    EXPECT_TRUE(level->overlay->settingsButton->isVisible());
    EXPECT_FALSE(setting);
    // Nothing leads on to the office from here.
    seconds(20.0f);
    EXPECT_EQ(sceneName(), "SwimingPool_view");
    EXPECT_FALSE(stored("City_4"));
}

}  // namespace
