/*
 * Exercises the rules the levels share, using a small test level whose config selects the
 * behaviour under test. A test enters the level, sends touches or the back key, steps time, then
 * looks at the level's own nodes and counters. Waits are checked just before and just after they
 * are due, so the sums of seconds matter. Tests that run through a table enter a new level for
 * each row and call restart() after it. The last tests leave play aside and check the level
 * table's names, keys and scene factories.
 */
#include <functional>
#include <set>
#include <string>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "framework_test_level.h"
#include "game/app/Globals.h"
#include "game/levels/LevelScenes.h"
#include "game/overlay/HintAnimation.h"
#include "level_fixture.h"

using namespace engine;
using gametest::TestLevel;

namespace {

// Hides the base class's enter() with one that fills `config` first. A test that needs a field
// this enter() does not take fills `config` and runs the scene itself.
class FrameworkTest : public gametest::LevelTest<TestLevel> {
public:
    void enter(ToolRelease release = ToolRelease::SnapBack, StepPictureRule rule = StepPictureRule::StepNumber,
               float carryLock = 0.3f) {
        config = gametest::testConfig(release, rule);
        // How long touch stays off after a carried object is let go. It is separate from the
        // object's 0.3 s flight, so touch can return while the object is still moving.
        config.carryReleaseLock = carryLock;
        LevelTest::enter(TestLevel::createScene(config));
    }

    // Steps frame by frame until `sprite` is parked (its flight ends and it is parked in
    // one step); where that flight was heading, from its last two even steps, and that it
    // took `seconds` (to the frame).
    Vec2 flightEnd(Sprite* sprite, float seconds) {
        Vec2 prev = sprite->position(), last = prev;
        int n = 0;
        // The limit of 120 frames, two seconds, keeps a sprite that never parks from hanging the
        // test; the time check below then fails instead.
        while (sprite->position() != offscreenPoint && n < 120) {
            // `last` trails the sprite by one frame and `prev` by two, because the frame that ends
            // the flight also parks the sprite and its landing place is never seen.
            prev = last;
            last = sprite->position();
            frames(1);
            ++n;
        }
        EXPECT_NEAR(n, seconds * 60, 1.0f);
        // Adds one more step of the same length. With x at 80 and then 90 before parking, the
        // flight was heading for 100. This holds only for a flight at even speed.
        return last + (last - prev);
    }
    void expectNear(Vec2 a, Vec2 b) {
        EXPECT_NEAR(a.x, b.x, 0.5f);
        EXPECT_NEAR(a.y, b.y, 0.5f);
    }

    LevelConfig config;
};

TEST_F(FrameworkTest, OnlyTheActiveIdleIconCanBeTaken) {
    // `expected` is the tool number selected by the touch, with 0 for none.
    struct Case {
        const char* name;
        std::function<void(FrameworkTest&)> prepare;
        int slot;
        int expected;
    };
    const Case cases[] = {
        {"active icon", [](FrameworkTest&) {}, 1, 1},
        {"dimmed lower icon", [](FrameworkTest&) {}, 2, 0},
        {"parked icon, even at full opacity",
         [](FrameworkTest& t) {
             // With icon 1 hidden, only icon 3, which uses the upper slot at a later stage, could
             // wrongly answer a touch there. Its opacity says active, but it is parked off screen.
             t.level->trayIcons[1]->setVisible(false);
             t.level->trayIcons[3]->setOpacity(255);
         },
         1, 0},
        {"icon in its press animation",
         [](FrameworkTest& t) {
             // A tap takes the tool and puts it straight back, which starts the icon's press
             // effect. That effect lasts 0.4 s, so 0.2 s falls inside it and the 0.45 s of the
             // next case falls after it.
             t.down(t.iconAt(1));
             t.up(t.iconAt(1));
             t.seconds(0.2f);
         },
         1, 0},
        {"icon after its press animation",
         [](FrameworkTest& t) {
             t.down(t.iconAt(1));
             t.up(t.iconAt(1));
             t.seconds(0.45f);
         },
         1, 1},
        {"hidden icon",
         [](FrameworkTest& t) { t.level->trayIcons[1]->setVisible(false); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter();
        c.prepare(*this);
        down(iconAt(c.slot));
        EXPECT_EQ(level->selectedTool, c.expected);
        up(iconAt(c.slot));
        restart();
    }
}

TEST_F(FrameworkTest, TakingAToolRunsItsStartEffects) {
    enter();
    down(iconAt(1));
    EXPECT_EQ(level->selectedTool, 1);
    EXPECT_FALSE(level->trayIcons[1]->isVisible());
    EXPECT_EQ(count(soundCalls, "effect button_tap.mp3"), 1);
    EXPECT_EQ(count(soundCalls, "effect storm.mp3"), 1);
    EXPECT_EQ(level->toolSoundId, static_cast<SoundId>(2));
    move({300, 650});
    EXPECT_EQ(level->toolSprites[1]->position(), Vec2(300, 650));
    // This tool's probe sits right on the finger; it is the probe, not the sprite, that other
    // tools may shift.
    EXPECT_EQ(level->toolProbe->position(), Vec2(300, 650));
    EXPECT_FALSE(level->handPointer->isVisible());
}

TEST_F(FrameworkTest, ReleasedToolReturnsAndKeepsItsProgress) {
    for (ToolRelease release : {ToolRelease::SnapBack, ToolRelease::FlyBack}) {
        SCOPED_TRACE(release == ToolRelease::SnapBack ? "snap back" : "fly back");
        enter(release);
        dragTool(1, TestLevel::kTargets[0]);
        EXPECT_EQ(level->progressCount, 1);
        EXPECT_EQ(level->selectedTool, 0);
        EXPECT_EQ(count(soundCalls, "effect stop"), 1);
        Sprite* sprite = level->toolSprites[1];
        if (release == ToolRelease::SnapBack) {
            // Snapping back parks the tool and returns the icon within the release itself.
            EXPECT_EQ(sprite->position(), offscreenPoint);
            EXPECT_TRUE(level->trayIcons[1]->isVisible());
        } else {
            EXPECT_NE(sprite->position(), offscreenPoint);
            // Flying back keeps the icon hidden until the tool lands, so the tool is never seen in
            // two places. The flight takes 0.2 s: 0.1 s is still in the air, 0.25 s is past the
            // landing.
            EXPECT_FALSE(level->trayIcons[1]->isVisible());
            seconds(0.1f);
            EXPECT_NE(sprite->position(), offscreenPoint);  // still flying
            seconds(0.15f);
            EXPECT_EQ(sprite->position(), offscreenPoint);
            EXPECT_TRUE(level->trayIcons[1]->isVisible());
        }
        seconds(0.5f);  // the icon's press effect is over
        dragTool(1, TestLevel::kTargets[0]);  // already finished: counts no more
        EXPECT_EQ(level->progressCount, 1);
        seconds(0.5f);
        // Progress counted before the release is kept, so the second target brings the count to 2,
        // not back to 1.
        dragTool(1, TestLevel::kTargets[1]);
        EXPECT_EQ(level->progressCount, 2);
        EXPECT_FALSE(level->targets[0]->isVisible());
        restart();
    }
}

TEST_F(FrameworkTest, FinishedTaskActivatesTheNextIconThenNextToolSlidesTheTray) {
    enter();
    down(iconAt(1));
    for (Vec2 t : TestLevel::kTargets) move(t);
    // The count goes back to 0 when the last target finishes the task, so 0 here means done, not
    // untouched.
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_EQ(level->selectedTool, 0);
    // An opacity of 200 marks an icon as dimmed and 255 as active. Finishing a task swaps the two,
    // which is what lets tool 2 be taken below.
    EXPECT_EQ(level->trayIcons[1]->opacity(), 200);
    EXPECT_EQ(level->trayIcons[2]->opacity(), 255);
    EXPECT_TRUE(level->handPointer->isVisible());
    // Finishing has already let go of the tool, so lifting the finger must not start a second
    // return.
    up(TestLevel::kTargets[2]);  // nothing held any more
    seconds(0.4f);
    EXPECT_TRUE(level->trayIcons[1]->isVisible());
    EXPECT_EQ(level->toolSprites[1]->position(), offscreenPoint);

    dragTool(2, TestLevel::kBigTarget);
    EXPECT_EQ(level->trayIcons[2]->opacity(), 200);
    // Tool home after 0.3 s, then the tray: 0.3 s wait, 0.8 s out, 0.4 s wait, 0.5 s in.
    seconds(0.3f + 0.3f + 0.8f);
    frames(1);  // the tray starts with the frame after the tool's return
    EXPECT_FLOAT_EQ(level->toolTray->position().x, -200.0f);
    // Goes 0.05 s beyond the 0.4 s wait. The icons have been exchanged while the tray was out of
    // the way, and the slide back in has just begun.
    seconds(0.45f);
    EXPECT_EQ(level->trayStage, 2);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_2.png");
    EXPECT_EQ(level->trayIcons[1]->position(), offscreenPoint);
    EXPECT_EQ(level->trayIcons[3]->position(), level->upperSlotPosition);
    EXPECT_EQ(level->trayIcons[3]->opacity(), 255);
    EXPECT_EQ(level->trayIcons[4]->opacity(), 200);
    // While the tray slides back in, its new active icon can already be taken.
    EXPECT_NE(level->toolTray->position().x, LevelBase::kTrayRest.x);
    down(iconAt(3));
    EXPECT_EQ(level->selectedTool, 3);
    up(iconAt(3));
    // Covers the 0.45 s or so that remain of the slide in.
    seconds(0.6f);
    EXPECT_EQ(level->toolTray->position(), LevelBase::kTrayRest);
}

TEST_F(FrameworkTest, StepPictureFollowsEachLevelsRule) {
    struct Case {
        StepPictureRule rule;
        std::vector<std::string> pictures;
    };
    // The first call moves from step 1 to 2, so plain numbering starts at Beby_2. The cycle wraps
    // after four, making the fourth call show Beby_1. The third rule runs one picture behind and
    // leaves out 3: three calls show 1, 2 and 4.
    const Case cases[] = {
        {StepPictureRule::StepNumber, {"Beby_2.png", "Beby_3.png", "Beby_4.png"}},
        {StepPictureRule::StepNumberCycle4, {"Beby_2.png", "Beby_3.png", "Beby_4.png", "Beby_1.png", "Beby_2.png"}},
        {StepPictureRule::TrayStageSkip3, {"Beby_1.png", "Beby_2.png", "Beby_4.png"}},
    };
    for (const Case& c : cases) {
        enter(ToolRelease::SnapBack, c.rule);
        for (size_t i = 0; i < c.pictures.size(); ++i) {
            level->NextTool();
            // A full tray change takes 0.3 + 0.8 + 0.4 + 0.5 = 2.0 s. Calling NextTool() again
            // before that would overlap two changes.
            seconds(2.1f);
            EXPECT_EQ(level->stepPicture->imageFile(), c.pictures[i]) << "call " << i + 1;
            EXPECT_EQ(level->toolTray->position(), LevelBase::kTrayRest);
        }
        restart();
    }
}

TEST_F(FrameworkTest, LoneIconStandsBetweenTheSlots) {
    enter(ToolRelease::SnapBack, StepPictureRule::StepNumberCycle4);
    // Each call moves one stage on, so three calls lead from stage 1 to stage 4, where icon 3
    // stands alone.
    for (int i = 0; i < 3; ++i) {
        level->NextTool();
        seconds(2.1f);
    }
    EXPECT_EQ(level->trayStage, 4);
    EXPECT_EQ(level->trayIcons[3]->position(), Vec2(99.61f, 185.74f));
    EXPECT_EQ(level->trayIcons[1]->position(), offscreenPoint);
    // A stage the table does not list changes nothing.
    level->trayStage = 9;
    level->NextTool();
    seconds(2.1f);
    // The stage number must stay as it was too, not just the icons.
    EXPECT_EQ(level->trayStage, 9);
    EXPECT_EQ(level->trayIcons[3]->position(), Vec2(99.61f, 185.74f));
}

TEST_F(FrameworkTest, CarriedObjectWaitsForTheGateAndFliesHomeWithTouchLocked) {
    enter();
    Sprite* object = level->carriedObjects[1];
    const Vec2 home = TestLevel::kObjectHome;
    down(home);
    EXPECT_EQ(level->selectedTool, 0) << "gate still closed";
    up(home);

    // An opacity of 254 is already enough to open the gate; it need not fade out completely.
    level->pickupGate->setOpacity(254);
    down(home);
    // Carried object 1 is selected as 11, which keeps it apart from tray tool 1 in the same field.
    EXPECT_EQ(level->selectedTool, 11);
    // The object rides 80 above the finger, both at pickup and while moving: a finger at (500,
    // 600) puts it at (500, 680).
    EXPECT_EQ(object->position(), Vec2(home.x, home.y + 80));
    EXPECT_EQ(object->localZOrder(), 16);
    move({500, 600});
    EXPECT_EQ(object->position(), Vec2(500, 680));
    EXPECT_EQ(object->globalZOrder(), 3.0f);
    up({500, 600});
    EXPECT_EQ(object->localZOrder(), 1);
    // Back in the tree's order, under the overlay's panel and buttons, while it flies home.
    EXPECT_EQ(object->globalZOrder(), 0.0f);
    // Touch goes off at the release and returns after the 0.3 s set by enter(). The checks at 0.2
    // s and 0.35 s lie on either side of that.
    EXPECT_FALSE(level->touchListener->isEnabled());

    seconds(0.2f);
    EXPECT_FALSE(level->touchListener->isEnabled());
    seconds(0.15f);
    EXPECT_TRUE(level->touchListener->isEnabled());
    EXPECT_EQ(object->position(), home);
    // Picked up again now that only its idle action runs.
    down(home);
    EXPECT_EQ(level->selectedTool, 11);
    move({900, 20});  // into the bin: (900, 100)
    EXPECT_EQ(level->deposits, 1);
    EXPECT_EQ(level->selectedTool, 0);
    // The bin has already taken the object, so this release has nothing to send home and must not
    // lock touch for a flight.
    up({900, 20});
}

TEST_F(FrameworkTest, CarriedObjectIsNotTakenWhileItFliesHome) {
    // Touch comes back before the 0.3 s flight ends (as in the pool).
    enter(ToolRelease::SnapBack, StepPictureRule::StepNumber, 0.2f);
    level->pickupGate->setOpacity(254);
    const Vec2 home = TestLevel::kObjectHome;
    down(home);
    move({600, 150});
    up({600, 150});
    // Lies between the end of the 0.2 s lock and the end of the 0.3 s flight, the only span in
    // which touch works while the object is still moving.
    seconds(0.25f);
    ASSERT_TRUE(level->touchListener->isEnabled());
    const Vec2 at = level->carriedObjects[1]->position();
    ASSERT_NE(at, home);
    // Touches the object where it is right now, so a refusal comes from its flight and not from a
    // miss.
    down(at);
    EXPECT_EQ(level->selectedTool, 0);
    // A touch that picks nothing does not drag the last carried object.
    move({100, 100});
    // (100, 180) is where the 80 offset would have put the object had it followed this finger.
    EXPECT_NE(level->carriedObjects[1]->position(), Vec2(100, 180));
    up({100, 100});
}

TEST_F(FrameworkTest, TouchComesBackAfterTheLatestTouchMethodCall) {
    enter();
    level->TouchMethod(1.0f);
    seconds(0.5f);
    level->TouchMethod(1.0f);
    // Now 1.4 s after the first call, whose delay ran out at 1.0 s. Touch is still off, so the
    // second call replaced that wait; its own ends at 1.5 s.
    seconds(0.9f);
    EXPECT_FALSE(level->touchListener->isEnabled());
    seconds(0.2f);
    EXPECT_TRUE(level->touchListener->isEnabled());

    // The latest call's delay counts, even when shorter.
    level->TouchMethod(2.0f);
    seconds(0.2f);
    level->TouchMethod(0.3f);
    seconds(0.35f);
    EXPECT_TRUE(level->touchListener->isEnabled());
    // Runs past the moment the replaced 2 s wait would have ended, to show that nothing left over
    // from it switches touch off again.
    seconds(2.0f);
    EXPECT_TRUE(level->touchListener->isEnabled());
}

TEST_F(FrameworkTest, RepairedLevelShowsItsLookOpensThePanelAndIgnoresTouches) {
    SettingsStore::instance().setBool("TestLevelDone", true);
    enter();
    EXPECT_EQ(level->resetallCalls, 1);
    // A level already repaired has no touch listener at all, so the touches further down have
    // nowhere to go, whatever the tray looks like.
    EXPECT_EQ(level->touchListener, nullptr);
    EXPECT_FALSE(setting);
    seconds(1.0f);
    HintAnimation* overlay = level->overlay;
    EXPECT_TRUE(overlay->homeButton->isVisible());
    EXPECT_EQ(overlay->homeButton->position(), HintAnimation::kHomeOpen);

    level->toolTray->setVisible(true);  // even a tray on screen takes nothing
    down(iconAt(1));
    move({400, 400});
    up({400, 400});
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(level->toolSprites[1]->position(), offscreenPoint);

    // The overlay still works: the home button leaves for the town map.
    tap(overlay->homeButton->position());
    frames(2);
    EXPECT_EQ(sceneName(), "LevelScreen");
}

TEST_F(FrameworkTest, BackKeyInTheFirstTwoSecondsReachesOnlyTheOverlay) {
    enter();
    HintAnimation* overlay = level->overlay;
    seconds(1.0f);
    backKey();
    // The level gets its key listener about two seconds after entry. It is still absent at 1.0 s
    // and present at 2.1 s.
    EXPECT_EQ(level->keyListener, nullptr);
    EXPECT_EQ(overlay->getChildByTag(overlay->quitBoxTag), nullptr);

    seconds(1.1f);
    ASSERT_NE(level->keyListener, nullptr);
    EXPECT_TRUE(level->keyListener->isEnabled());
    backKey();
    // Opening the quit box turns the level's own listener off, so the next press belongs to the
    // box, which it closes.
    EXPECT_FALSE(level->keyListener->isEnabled());
    EXPECT_NE(overlay->getChildByTag(overlay->quitBoxTag), nullptr);
    backKey();
    EXPECT_EQ(overlay->getChildByTag(overlay->quitBoxTag), nullptr);
    // Still off right after the box closes, so the press that closed it cannot open it again.
    EXPECT_FALSE(level->keyListener->isEnabled());
}

TEST_F(FrameworkTest, HandHintRepeatsItsPathAndIgnoresUnknownKinds) {
    enter();
    Sprite* hand = level->handPointer;
    EXPECT_EQ(hand->numberOfRunningActions(), 1);
    seconds(0.25f);
    EXPECT_EQ(hand->position(), Vec2(158, 523));
    // Together with the 0.25 s before it this makes 1.9 s, which is 0.3 s into the second round,
    // where the hand is again waiting at its start.
    seconds(1.6f + 0.05f);  // one round is 1.6 s: back at the start, waiting
    EXPECT_EQ(hand->position(), Vec2(158, 523));

    hand->setPosition(300, 300);
    // An unknown kind stops the running path and shows the hand but starts no new one. The hand
    // stays at (300, 300) and the point (10, 10) goes unused.
    level->HandHint({10, 10}, 42);
    EXPECT_TRUE(hand->isVisible());
    EXPECT_EQ(hand->numberOfRunningActions(), 0);
    seconds(0.5f);
    EXPECT_EQ(hand->position(), Vec2(300, 300));
}

TEST_F(FrameworkTest, LastTaskSavesTheLevelShowsTheRewardOnceAndOpensThePanel) {
    for (RewardAdAt at : {RewardAdAt::MarkLevelDone, RewardAdAt::PhaseComplete}) {
        SCOPED_TRACE(at == RewardAdAt::MarkLevelDone ? "ad in markLevelDone" : "ad in phaseComplete");
        BtnX = 0.8f;
        config = gametest::testConfig(ToolRelease::FlyBack, StepPictureRule::StepNumber);
        // The ad's moment has to be in the config before the scene is created, so this test runs
        // the scene itself.
        config.rewardAd = at;
        run(TestLevel::createScene(config));
        level = screen<TestLevel>();
        // Makes the next finished task end the level, and the opacity set below lets tool 2 be
        // taken without playing the first task.
        level->endsLevel = true;
        level->trayIcons[2]->setOpacity(255);
        dragTool(2, TestLevel::kBigTarget);

        // Tool home 0.3 s, wait 0.5 s, markLevelDone, wait 0.5 s, phaseComplete, 2.5 s, panel.
        seconds(0.75f);
        // Saving is due at 0.3 + 0.5 = 0.8 s. It must not have happened at 0.75 s and must have
        // happened at 0.85 s.
        EXPECT_FALSE(stored("TestLevelDone"));
        seconds(0.1f);
        EXPECT_TRUE(stored("TestLevelDone"));
        EXPECT_EQ(count(adsCalls, "show rewarded"), at == RewardAdAt::MarkLevelDone ? 1 : 0);
        seconds(0.5f);
        // By 1.35 s phaseComplete, due at 1.3 s, has run as well. Whichever of the two moments the
        // config names, the total is one ad, never one for each.
        EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
        EXPECT_EQ(count(adsCalls, "cache rewarded"), 1);
        EXPECT_EQ(count(soundCalls, "effect Particle2.mp3"), 1);
        EXPECT_TRUE(setting);
        seconds(2.5f);
        EXPECT_FLOAT_EQ(level->toolTray->position().x, -200.0f);
        // `setting` is true from the end of play until the panel opens, due at 3.8 s; the clock
        // now stands at 3.85 s.
        EXPECT_FALSE(setting);
        EXPECT_EQ(sceneName(), "TestLevel");
        restart();
    }
}

TEST_F(FrameworkTest, ToolsFlyToTheirIconWhereItStandsOnScreen) {
    // A release, a finished task's flight home and a flight to a slot of the tray all end
    // where the child sees that icon or slot, the tray's place and scale taken in.
    auto onScreen = [this](Vec2 trayPoint) {
        // Goes from the tray's space to the world and then into the level's, so the tray's
        // position and scale are both counted. Using the slot's raw coordinates would send tools
        // to the wrong place.
        return level->convertToNodeSpace(level->toolTray->convertToWorldSpace(trayPoint));
    };
    enter(ToolRelease::FlyBack);
    Sprite* sprite = level->toolSprites[1];
    const Vec2 upper = onScreen(level->trayIcons[1]->position());
    // Fixed numbers check the conversion itself; otherwise the helper and the level could share
    // one mistake and still agree.
    EXPECT_NEAR(upper.x, 90.2f, 0.5f);  // the upper slot, on screen
    EXPECT_NEAR(upper.y, 525.7f, 0.5f);
    EXPECT_EQ(level->iconHome(1), upper);
    EXPECT_EQ(level->trayPointInScene(LevelBase::kLowerSlot), onScreen(LevelBase::kLowerSlot));

    take(1);
    move({700, 600});
    up({700, 600});
    expectNear(flightEnd(sprite, 0.2f), upper);

    // A task's end flying to a slot position of the tray.
    seconds(0.5f);
    sprite->setPosition({600, 300});
    // `slot` says which tool flies, and `trayPoint` sends it to the lower slot instead of its own
    // icon in the upper one. This flight takes 0.3 s, against 0.2 s for a release.
    level->completeTask({.then = TaskEnd::Then::Nothing, .slot = 1, .trayPoint = LevelBase::kLowerSlot});
    expectNear(flightEnd(sprite, 0.3f), onScreen(LevelBase::kLowerSlot));
}

TEST_F(FrameworkTest, TakingAToolAgainStopsItsFlightHome) {
    // The icon is back while the tool still flies home (a finished crack, say): taken at
    // once and dragged away, the tool stays with the finger.
    enter(ToolRelease::FlyBack);
    Sprite* sprite = level->toolSprites[1];
    sprite->setPosition({700, 600});
    // Starts the flight without hiding the icon, which gives the state under test: an icon that
    // can be taken while its tool is still in the air.
    level->flyToolHome(1);
    frames(3);
    ASSERT_EQ(sprite->numberOfRunningActions(), 1);
    take(1);
    EXPECT_EQ(level->selectedTool, 1);
    // A flight left running would go on pulling the tool away from the finger and park it at the
    // end, with the tool still selected.
    EXPECT_EQ(sprite->numberOfRunningActions(), 0);
    move({300, 300});
    // Longer than either flight home, so an action that had survived would have moved the tool by
    // now.
    seconds(0.5f);
    EXPECT_EQ(sprite->position(), Vec2(300, 300));
    up({300, 300});
}

TEST_F(FrameworkTest, AnUnregisteredNextSceneIsLoggedThenThePanelOpens) {
    std::vector<std::string> lines;
    // The sink writes into the local `lines`, so it has to be taken out again before the test
    // returns.
    setLogSink([&](std::string_view tag, std::string_view message) {
        lines.push_back(std::string(tag) + ": " + std::string(message));
    });
    for (std::string_view next : {std::string_view("Office_View"), std::string_view("NoSuchLevel"),
                                  std::string_view()}) {
        SCOPED_TRACE(std::string(next));
        lines.clear();
        BtnX = 0.8f;
        config = gametest::testConfig(ToolRelease::FlyBack, StepPictureRule::StepNumber);
        config.nextScene = next;
        run(TestLevel::createScene(config));
        level = screen<TestLevel>();
        // Called directly, because only the level's last step matters here and not the play before
        // it.
        level->finalStep();
        frames(2);
        if (next == "Office_View") {
            EXPECT_EQ(sceneName(), "Office_View");
            EXPECT_TRUE(lines.empty());
        } else if (next.empty()) {
            EXPECT_EQ(sceneName(), "TestLevel");
            EXPECT_FALSE(setting);  // the panel, as the levels without a next scene end
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(sceneName(), "TestLevel");
            EXPECT_FALSE(setting);  // still a way home
            // The message must name both the level and the scene it asked for, so the wrong row of
            // the table can be found from the log alone.
            EXPECT_THAT(lines, testing::ElementsAre(
                                   "level: TestLevel ends in \"NoSuchLevel\", which the level table does not hold"));
        }
        restart();
    }
    setLogSink({});
}

TEST_F(FrameworkTest, EveryNextSceneInTheLevelTableIsRegistered) {
    for (const LevelRecord* record : levelTable()) {
        // An empty name is a valid ending: such a level opens the panel instead of another scene.
        if (record->config.nextScene.empty()) continue;
        EXPECT_NE(levelSceneFactory(record->config.nextScene), nullptr)
            << record->config.className << " ends in " << record->config.nextScene;
    }
}

TEST_F(FrameworkTest, LevelTableFindsEachRecordByItsOwnNameOnly) {
    // insert().second is false for a value already present, which catches duplicates. Two levels
    // sharing a progress key would be saved as repaired together.
    std::set<std::string_view> names, keys;
    for (const LevelRecord* record : levelTable()) {
        SCOPED_TRACE(std::string(record->config.className));
        // Compares addresses, so finding a different row with the same contents would not pass.
        EXPECT_EQ(findLevel(record->config.className), record);
        EXPECT_EQ(levelSceneFactory(record->config.className), record->createScene);
        EXPECT_NE(record->createScene, nullptr);
        EXPECT_TRUE(names.insert(record->config.className).second);
        EXPECT_TRUE(keys.insert(record->config.progressKey).second);
    }
    EXPECT_EQ(findLevel("Church_View")->config.progressKey, std::string_view("City_1"));
    EXPECT_EQ(findLevel("Garden_view")->config.probeScale, 5.0f);
    // A name without a record is nobody's: never another level's row or scene.
    for (const char* unknown : {"", "church_view", "Church_View ", "TestLevel", "MainScreen"}) {
        EXPECT_EQ(findLevel(unknown), nullptr) << unknown;
        // Both lookups must refuse: one name differs in case, one has a trailing space, and others
        // name real scenes that are not in the table.
        EXPECT_EQ(levelSceneFactory(unknown), nullptr) << unknown;
    }
}

}  // namespace
