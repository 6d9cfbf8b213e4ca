// The garden level through its touch handlers: the extinguisher's aim, the dustbin that
// opens the pick-up gate, the seven deposits and their one check, the crack on the
// rocking horse, one crack or board per move against every weed under the cutter, the
// repaired look, and a whole play with its step pictures, key and reward ad.
#include <set>
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/levels/garden/Garden_view.h"
#include "game/overlay/HintAnimation.h"
#include "level_fixture.h"

using namespace engine;
using gametest::LevelTest;

namespace {

// Finger points, from the positions the garden is built with.
constexpr Vec2 kGarbage[7] = {{67.65f, 129.11f}, {350.7f, 310.2f},  {292.87f, 459.33f}, {790.48f, 465.41f},
                              {744.83f, 298.02f}, {967.0f, 168.67f}, {764.6f, 151.93f}};
constexpr Vec2 kIntoBin{502, 127};       // the piece hangs 80 above: (502, 207), in the bin mouth
constexpr Vec2 kHorseCrack{891, 272};    // the horse's crack in the scene, at rest
constexpr Vec2 kHammerReach{-10, 120};   // the hammer's probe from the finger
constexpr Vec2 kCutterReach{-20, -40};
constexpr Vec2 kBoardReach{-5, 30};

class GardenTest : public LevelTest<Garden_view> {
public:
    void restart() {
        LevelTest::restart();
        enter();
    }

    // Puts the tray at the pair of `stage` (1..4) without playing the stages before it.
    void toStage(int stage) {
        for (int j = 1; j < 2 * stage - 1; ++j) level->trayIcons[j]->setPosition(offscreenPoint);
        level->trayStage = stage - 1;
        level->setUpTrayStage();
    }
    void deposit(int piece) {
        down(kGarbage[piece - 1]);
        move(kIntoBin);
        up(kIntoBin);
    }
    // Pieces 1..count into the bin, 0.4 s apart: quicker than the bin's 1.3 s check.
    void depositQuickly(int count) {
        for (int piece = 1; piece <= count; ++piece) {
            deposit(piece);
            seconds(0.4f);
        }
    }

    // The stage-2 pair played up to the placed dustbin.
    void ladderAndDustbin() {
        toStage(2);
        down(iconAt(3));
        move({330, 480});
        up({330, 480});
        seconds(7.0f);
        down(iconAt(4));
        move({502, 200});
        up({502, 200});
    }
};

TEST_F(GardenTest, ExtinguisherAimsByAreaAndKeepsItsAimBetweenThem) {
    enter();
    struct Step {
        Vec2 finger;
        bool mirrored;
        Vec2 probe;
    };
    const Step steps[] = {
        {{300, 300}, false, {220, 400}},  // left area: nozzle to the left
        {{900, 200}, true, {980, 300}},   // over the lattice: mirrored
        {{744, 300}, true, {980, 300}},   // in the gap: the aim stays as it was
        {{500, 700}, false, {420, 800}},
        {{744, 80}, false, {420, 800}},   // below both areas
    };
    down(iconAt(1));
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.finger.x) + "," + std::to_string(s.finger.y));
        move(s.finger);
        EXPECT_EQ(level->toolSprites[1]->position(), s.finger);
        EXPECT_EQ(level->toolSprites[1]->isFlippedX(), s.mirrored);
        EXPECT_EQ(level->toolProbe->position(), s.probe);
        EXPECT_FLOAT_EQ(level->foamEmitter->scaleX(), s.mirrored ? -1.0f : 1.0f);
    }
    EXPECT_EQ(level->progressCount, 0);
}

TEST_F(GardenTest, GarbageWaitsForTheDustbinInItsPlace) {
    enter();
    toStage(2);
    down(iconAt(3));
    move({330, 480});
    up({330, 480});
    seconds(7.0f);

    down(kGarbage[0]);
    EXPECT_EQ(level->selectedTool, 0);
    up(kGarbage[0]);

    // The dustbin held outside its place opens nothing.
    down(iconAt(4));
    move({200, 600});
    EXPECT_EQ(level->dustbinLid->opacity(), 255);
    EXPECT_EQ(level->selectedTool, 4);
    move({502, 200});
    EXPECT_EQ(level->dustbinLid->opacity(), 254);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(level->toolSprites[4]->position(), Vec2(502, 149));
    up({502, 200});
    EXPECT_EQ(level->toolSprites[4]->position(), Vec2(502, 149));
    EXPECT_FALSE(level->trayIcons[4]->isVisible());

    seconds(0.3f);
    down(kGarbage[0]);
    EXPECT_EQ(level->selectedTool, 11);
}

TEST_F(GardenTest, DroppedGarbageFliesHomeAndPulsesAgain) {
    enter();
    ladderAndDustbin();
    seconds(0.25f);  // mid-pulse: the piece is smaller than at rest
    Sprite* piece = level->carriedObjects[2];
    down(kGarbage[1]);
    move({350, 600});
    up({350, 600});
    EXPECT_FALSE(level->touchListener->isEnabled());
    seconds(0.3f);
    EXPECT_TRUE(level->touchListener->isEnabled());
    EXPECT_EQ(piece->position(), kGarbage[1]);
    EXPECT_EQ(piece->numberOfRunningActions(), 1);
    EXPECT_FLOAT_EQ(piece->scaleX(), 1.0f);
    seconds(0.5f);
    EXPECT_NEAR(piece->scaleX(), 0.9f, 0.02f);
    down(kGarbage[1]);
    EXPECT_EQ(level->selectedTool, 12);
}

TEST_F(GardenTest, SixDepositsFinishNothing) {
    enter();
    ladderAndDustbin();
    seconds(0.3f);
    depositQuickly(6);
    seconds(3.0f);
    EXPECT_FALSE(level->trayIcons[4]->isVisible());
    EXPECT_TRUE(level->carriedObjects[7]->isVisible());
    EXPECT_EQ(level->trayStage, 2);
}

TEST_F(GardenTest, SeventhDepositFinishesTheBinOnce1300msAfterTheLatest) {
    enter();
    ladderAndDustbin();
    seconds(0.3f);
    depositQuickly(7);
    // 0.4 s after the seventh; the check asked for by the sixth is 1.3 s after it.
    seconds(0.8f);
    EXPECT_TRUE(level->carriedObjects[7]->isVisible());
    EXPECT_FALSE(level->trayIcons[4]->isVisible());
    seconds(0.15f);
    EXPECT_FALSE(level->carriedObjects[7]->isVisible());
    EXPECT_EQ(level->trayIcons[4]->opacity(), 200);
    seconds(5.0f);
    // One NextTool: the watering pair, not the hammer's.
    EXPECT_EQ(level->trayStage, 3);
    EXPECT_EQ(level->trayIcons[5]->opacity(), 255);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_2.png");
}

TEST_F(GardenTest, HorseCrackIsHitWhereItStandsAndMendedWithoutPraise) {
    struct Case {
        const char* name;
        Vec2 probe;
        float swayFirst;
        int crack;  // hammered crack, 0 for none
        bool praised;
    };
    const Case cases[] = {
        {"horse at rest", kHorseCrack, 0, 4, false},
        {"horse rocking", kHorseCrack, 0.5f, 4, false},
        {"the crack's own coordinates", {122, 170}, 0, 0, false},
        {"a crack on the paving", {239.83f, 242.48f}, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        toStage(4);
        seconds(c.swayFirst);
        const int before = praised();
        down(iconAt(7));
        move(c.probe - kHammerReach);
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(level->cracks[k]->opacity(), k == c.crack ? 254 : 255) << k;
        up(c.probe - kHammerReach);
        if (c.crack == 0) continue;
        seconds(2.0f);
        EXPECT_FALSE(level->cracks[c.crack]->isVisible());
        EXPECT_TRUE(level->trayIcons[7]->isVisible());
        EXPECT_EQ(level->trayIcons[7]->opacity(), 255);
        seconds(0.3f);
        EXPECT_EQ(praised() - before, c.praised ? 1 : 0);
    }
}

TEST_F(GardenTest, OneCrackOrBoardPerMoveButEveryWeedUnderTheCutter) {
    enter();
    // Weeds 1 and 2 lie within one probe box: both go in one move.
    toStage(3);
    level->activateIcon(6);
    down(iconAt(6));
    move(Vec2{431, 439} - kCutterReach);
    EXPECT_FALSE(level->grassTufts[1]->isVisible());
    EXPECT_FALSE(level->grassTufts[2]->isVisible());
    EXPECT_EQ(level->progressCount, 2);
    up({0, 0});

    // Crack 3 moved beside crack 1: one move hammers only the first.
    restart();
    toStage(4);
    level->cracks[3]->setPosition(250, 250);
    down(iconAt(7));
    move(Vec2{245, 246} - kHammerReach);
    EXPECT_EQ(level->cracks[1]->opacity(), 254);
    EXPECT_EQ(level->cracks[3]->opacity(), 255);
    up({0, 0});

    // Board 2 moved beside board 1: one move fits only the first.
    restart();
    toStage(4);
    level->activateIcon(8);
    level->woodPieces[2]->setPosition(360, 591.59f);
    down(iconAt(8));
    move(Vec2{352, 591} - kBoardReach);
    EXPECT_EQ(level->progressCount, 1);
    up({0, 0});
    seconds(0.6f);
    EXPECT_FLOAT_EQ(level->woodPieces[1]->rotation(), 0.0f);
    EXPECT_FLOAT_EQ(level->woodPieces[2]->rotation(), 14.11f);
}

TEST_F(GardenTest, RepairedGardenOpensRepairedWithThePanelAndNoInput) {
    SettingsStore::instance().setBool("City_5", true);
    enter();
    // The broken fence, the brown lawn, loose boards, weeds, garbage, cracks, the cat.
    std::set<std::string> damage{"G_brokewall.png", "G_Grass.png", "broken_wood.png", "single_grass.png",
                                 "G_crack1.png", "G_cat.png"};
    for (int i = 1; i <= 7; ++i) damage.insert("G_garbage" + std::to_string(i) + ".png");
    EXPECT_THAT(gametest::shownDamage(level, damage), testing::IsEmpty());
    EXPECT_EQ(level->flowerLawn->opacity(), 255);
    EXPECT_EQ(level->touchListener, nullptr);
    EXPECT_FALSE(setting);  // the settings panel is open
}

// The whole garden by touch: step pictures 1, 2, 4; the smog and the lawn keep what a
// released tool did; the key is written before the celebration; one reward ad.
TEST_F(GardenTest, WholeGardenEndsRepairedWithOneRewardAd) {
    enter();
    down(iconAt(1));
    for (Vec2 p : {Vec2{295, 148}, Vec2{312, 573}, Vec2{517, 338}, Vec2{604, 206}, Vec2{657, 504}, Vec2{877, 307},
                   Vec2{766, 499}})
        move(p);
    up({766, 499});
    EXPECT_EQ(level->trayIcons[2]->opacity(), 255);
    seconds(0.5f);

    down(iconAt(2));
    moves({500, 300}, 100);
    up({500, 300});
    EXPECT_EQ(level->smog->opacity(), 155);
    seconds(0.5f);  // the icon's press animation
    down(iconAt(2));
    moves({500, 300}, 155);
    EXPECT_EQ(level->smog->opacity(), 0);
    EXPECT_EQ(level->selectedTool, 2);
    move({500, 300});
    EXPECT_EQ(level->selectedTool, 0);
    up({500, 300});
    seconds(2.5f);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_1.png");
    EXPECT_EQ(level->trayStage, 2);

    down(iconAt(3));
    move({330, 480});
    up({330, 480});
    seconds(7.0f);
    down(iconAt(4));
    move({502, 200});
    up({502, 200});
    seconds(0.3f);
    depositQuickly(7);
    seconds(4.5f);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_2.png");

    down(iconAt(5));
    moves({500, 530}, 100);
    up({500, 530});
    EXPECT_EQ(level->flowerLawn->opacity(), 100);
    EXPECT_EQ(level->lawn->opacity(), 155);
    seconds(0.5f);
    down(iconAt(5));
    moves({500, 530}, 156);
    up({500, 530});
    seconds(0.5f);
    down(iconAt(6));
    for (Vec2 p : {Vec2{451, 479}, Vec2{775, 497}, Vec2{688, 402}, Vec2{761, 268}}) move(p);
    up({761, 268});
    seconds(2.5f);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_4.png");
    for (Sprite* arrow : level->crackArrows) EXPECT_TRUE(arrow->isVisible());

    for (Vec2 crack : {Vec2{239.83f, 242.48f}, Vec2{694.83f, 432.7f}, Vec2{435.47f, 203.26f}, kHorseCrack}) {
        down(iconAt(7));
        move(crack - kHammerReach);
        up(crack - kHammerReach);
        seconds(2.1f);
    }
    EXPECT_EQ(level->trayIcons[7]->opacity(), 200);
    EXPECT_EQ(level->trayIcons[8]->opacity(), 255);

    for (Vec2 board : {Vec2{343.95f, 591.59f}, Vec2{540.25f, 591.59f}, Vec2{742.64f, 587.02f}, Vec2{891.76f, 583.98f}}) {
        down(iconAt(8));
        move(board - kBoardReach);
        up(board - kBoardReach);
        seconds(0.6f);
    }
    seconds(0.1f);
    EXPECT_EQ(level->fenceWall->imageFile(), "G_woodwall.png");
    EXPECT_TRUE(stored("City_5"));
    // The tray leaves as the key is written, with no wait, and is out when the
    // celebration starts.
    EXPECT_LT(level->toolTray->position().x, LevelBase::kTrayRest.x - 100);
    EXPECT_EQ(count(adsCalls, "show rewarded"), 0);
    seconds(0.8f);
    EXPECT_FLOAT_EQ(level->toolTray->position().x, level->config().slideOutX);
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    EXPECT_TRUE(setting);
    seconds(2.6f);
    EXPECT_FALSE(setting);  // the panel opened
    seconds(5.0f);
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
}

}  // namespace
