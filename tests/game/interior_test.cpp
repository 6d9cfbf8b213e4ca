// The hospital interior through its touch handlers: the extinguisher's two aiming areas,
// one fire per move, the counts of the vacuum and the smoke remover, the switchboard and
// the wire box, the paint checkpoints, the bin and its garbage, the repaired look, and a
// whole play from the scene's creation to the settings panel.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/levels/LevelScenes.h"
#include "game/levels/interior/Inside_Hospital.h"
#include "game/overlay/HintAnimation.h"
#include "level_fixture.h"

using namespace engine;
using gametest::LevelTest;

namespace {

// Finger points, from the positions the ward is built with.
constexpr Vec2 kFires[5] = {{719.11f, 488.53f}, {983.12f, 464.86f}, {990.93f, 263.61f}, {701.76f, 298.77f},
                            {287.54f, 214.76f}};
constexpr Vec2 kGarbage[4] = {{349.83f, 177.87f}, {629.23f, 203.27f}, {795.31f, 189.59f}, {978.98f, 164.19f}};
constexpr Vec2 kCracks[2] = {{304.89f, 426.01f}, {871.74f, 689.55f}};
constexpr Vec2 kBrokenWall{570.62f, 697.6f};
constexpr Vec2 kNozzle{80, 100};
constexpr Vec2 kVacuumReach{-65, -220};
constexpr Vec2 kHammerReach{-10, 120};
constexpr Vec2 kTamperReach{10, 20};
constexpr Vec2 kPaintReach{10, 24};
constexpr Vec2 kCutterReach{-50, -5};
constexpr Vec2 kOnFloor{500, 100};        // the vacuum's probe on the water
constexpr Vec2 kInSmoke{500, 400};        // the smoke remover in the smoke area
constexpr Vec2 kSwitchboard{275, 229};    // the cutter's probe on the switchboard
constexpr Vec2 kGreenCut{558, 517};
constexpr Vec2 kBlueCut{518, 388};
constexpr Vec2 kRedCut{600, 300};
constexpr Vec2 kBinSpot{500, 150};
constexpr Vec2 kIntoBin{510, 110};  // the piece hangs 80 above: (510, 190), in the bin's mouth

// The canvas's alpha at design point (x, y).
int alphaAt(const Texture& t, int x, int y) {
    return t.pixels()[(static_cast<size_t>(t.height() - 1 - y) * static_cast<size_t>(t.width()) +
                       static_cast<size_t>(x)) * 4 + 3];
}

// How many of the canvas's pixels are not transparent.
int stainPixels(const Texture& t) {
    int n = 0;
    const size_t count = static_cast<size_t>(t.width()) * static_cast<size_t>(t.height());
    for (size_t i = 0; i < count; ++i) n += t.pixels()[i * 4 + 3] != 0;
    return n;
}

class InteriorTest : public LevelTest<Inside_Hospital> {
public:
    Sprite* arrow(int k) const { return level->targetArrows[k]; }
    // The finger that puts the extinguisher's nozzle on `fire` (aimed right of the gap).
    static Vec2 hoseFor(Vec2 fire) {
        return fire.x - kNozzle.x >= 551 ? Vec2{fire.x - kNozzle.x, fire.y - kNozzle.y}
                                         : Vec2{fire.x + kNozzle.x, fire.y - kNozzle.y};
    }
    // Puts the tray at the pair of `stage` (1..4) without playing the stages before it.
    void toStage(int stage) {
        for (int s = 1; s < stage; ++s) level->setUpTrayStage();
    }
    void paintAllCheckpoints() {
        const std::vector<Vec2> points = level->painting.checkpoints();
        down(iconAt(6));
        for (int round = 0; round < 3 && !level->painting.checkpoints().empty(); ++round)
            for (Vec2 p : points) move(p - kPaintReach);
        up(points.back() - kPaintReach);
    }
    // Opens the wire box with the cutter and waits until it is ready for the wires.
    void openWireBox() {
        dragTool(7, kSwitchboard - kCutterReach);
        seconds(4.0f);
    }
    void mend(Vec2 cut) {
        dragTool(7, cut - kCutterReach);
        seconds(3.0f);
    }
    void placeBin() { dragTool(8, kBinSpot); }
    void deposit(int piece) {
        down(kGarbage[piece - 1]);
        move(kIntoBin);
        up(kIntoBin);
        seconds(0.4f);
    }

    // Saves the running scene as `name` into PLUMTOPIA_SHOTS_DIR when that is set.
    static void shot(const std::string& name) {
        const char* dir = std::getenv("PLUMTOPIA_SHOTS_DIR");
        if (!dir || !*dir) return;
        std::filesystem::create_directories(dir);
        FrameBuffer frame;
        Renderer::instance().renderScene(Director::instance().runningScene(), frame);
        EXPECT_TRUE(writePng((std::filesystem::path(dir) / name).string(), frame.width, frame.height,
                             frame.rgba.data()));
    }

};

TEST_F(InteriorTest, TheLevelTableFindsTheInterior) {
    SceneFactory factory = levelSceneFactory("Inside_Hospital");
    ASSERT_NE(factory, nullptr);
    run(factory());
    EXPECT_EQ(sceneName(), "Inside_Hospital");
}

TEST_F(InteriorTest, FirstVisitShowsTheDamageAndOnlyTheFirstPair) {
    enter();
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(level->fires[i]->isVisible());
        EXPECT_FALSE(level->smokePlumes[i]->isVisible());
        EXPECT_TRUE(arrow(i)->isVisible());
        EXPECT_EQ(arrow(i)->numberOfRunningActions(), 1);
    }
    EXPECT_EQ(level->smokeCloud->opacity(), 230);
    EXPECT_EQ(level->waterPuddle->opacity(), 255);
    EXPECT_EQ(level->painting.checkpoints().size(), 41u);
    for (int k = 1; k <= 2; ++k) EXPECT_TRUE(level->wallCracks[k]->isVisible());
    EXPECT_TRUE(level->brokenWall->isVisible());
    EXPECT_EQ(level->wireBox.layer()->scaleX(), 0);
    EXPECT_EQ(level->wireBox.layer()->scaleY(), 0);
    EXPECT_EQ(icon(1)->opacity(), 255);
    EXPECT_EQ(icon(2)->opacity(), 200);
    for (int slot = 3; slot <= 8; ++slot) EXPECT_EQ(icon(slot)->position(), offscreenPoint) << slot;
    seconds(0.25f);
    EXPECT_EQ(level->handPointer->position(), Vec2(156, 523));
    seconds(0.75f);
    EXPECT_GT(level->handPointer->position().x, 156);
    EXPECT_LT(level->handPointer->position().y, 523);

    // The four stains are in the canvas.
    const Texture* canvas = level->damageCanvas->texture();
    for (Vec2 stain : {Vec2{90, 156}, Vec2{549, 396}, Vec2{905, 676}, Vec2{848, 297}})
        EXPECT_GT(alphaAt(*canvas, static_cast<int>(stain.x), static_cast<int>(stain.y)), 0) << stain.x;
}

TEST_F(InteriorTest, ExtinguisherAimsByAreaAndKeepsItsAimOverTheGap) {
    enter();
    struct Step {
        Vec2 finger;
        bool mirrored;
        Vec2 probe;
    };
    const Step steps[] = {
        {{300, 300}, false, {220, 400}},  // left area: nozzle to the left
        {{700, 200}, true, {780, 300}},   // right area: mirrored
        {{547, 300}, true, {780, 300}},   // the gap (543 to 551): the aim stays as it was
        {{500, 600}, false, {420, 700}},
        {{547, 500}, false, {420, 700}},
        {{300, 40}, false, {420, 700}},   // below both areas
    };
    down(iconAt(1));
    EXPECT_TRUE(level->foamSpray->isVisible());
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.finger.x) + "," + std::to_string(s.finger.y));
        move(s.finger);
        EXPECT_EQ(level->toolSprites[1]->position(), s.finger);
        EXPECT_EQ(level->toolSprites[1]->isFlippedX(), s.mirrored);
        EXPECT_EQ(level->toolProbe->position(), s.probe);
        EXPECT_FLOAT_EQ(level->foamSpray->scaleX(), s.mirrored ? -1.0f : 1.0f);
    }
    EXPECT_EQ(level->progressCount, 0);
    up({300, 40});
    EXPECT_FALSE(level->foamSpray->isVisible());
}

TEST_F(InteriorTest, TwoFiresUnderOneProbeGoOutOneMoveAtATimeInFireOrder) {
    enter();
    // Fire 4 burns right beside fire 2, so one probe box holds both.
    level->fires[4]->setPosition(kFires[1] + Vec2{15, 10});
    down(iconAt(1));
    move(hoseFor(kFires[1]));
    EXPECT_EQ(level->progressCount, 1);
    EXPECT_FALSE(level->fires[2]->isVisible());
    EXPECT_TRUE(level->smokePlumes[2]->isVisible());
    EXPECT_FALSE(arrow(2)->isVisible());
    EXPECT_TRUE(level->fires[4]->isVisible());
    EXPECT_TRUE(arrow(4)->isVisible());
    move(hoseFor(kFires[1]));
    EXPECT_EQ(level->progressCount, 2);
    EXPECT_FALSE(level->fires[4]->isVisible());
    move(hoseFor(kFires[1]));
    EXPECT_EQ(level->progressCount, 2);
}

TEST_F(InteriorTest, VacuumNeeds176MovesOnTheFloorAndSmokeRemover231) {
    enter();
    level->activateIcon(2);
    down(iconAt(2));
    moves(Vec2{800, 300} - kVacuumReach, 20);  // off the floor: nothing
    EXPECT_EQ(level->waterPuddle->opacity(), 255);
    moves(kOnFloor - kVacuumReach, 100);
    up(kOnFloor - kVacuumReach);
    EXPECT_EQ(level->waterPuddle->opacity(), 155);  // a release keeps what was done
    seconds(0.5f);
    down(iconAt(2));
    moves(kOnFloor - kVacuumReach, 75);
    EXPECT_EQ(level->selectedTool, 2);
    EXPECT_EQ(level->waterPuddle->opacity(), 80);
    move(kOnFloor - kVacuumReach);
    EXPECT_EQ(level->selectedTool, 0);
    up(kOnFloor - kVacuumReach);
    seconds(3.0f);
    EXPECT_EQ(level->trayStage, 2);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_2.png");

    down(iconAt(3));
    moves(kInSmoke, 230);
    EXPECT_EQ(level->smokeCloud->opacity(), 0);
    EXPECT_EQ(level->selectedTool, 3);
    move(kInSmoke);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_EQ(icon(4)->opacity(), 255);
    for (int k = 1; k <= 2; ++k) EXPECT_TRUE(arrow(k)->isVisible());
    for (int k = 3; k <= 5; ++k) EXPECT_EQ(arrow(k)->position(), offscreenPoint);
}

TEST_F(InteriorTest, CutterWorksOnTheWiresOnlyOnceTheBoxIsOpen) {
    enter();
    toStage(4);
    ASSERT_EQ(icon(7)->opacity(), 255);

    // Before the box opens the wires do nothing.
    down(iconAt(7));
    for (Vec2 cut : {kGreenCut, kBlueCut, kRedCut}) move(cut - kCutterReach);
    EXPECT_EQ(level->selectedTool, 7);
    EXPECT_EQ(level->greenWire->numberOfRunningActions(), 1);
    up(kRedCut - kCutterReach);
    seconds(0.5f);

    // The box starts to open 3.1 s after the cutter reaches the switchboard and the cutter
    // is offered again at once; over the switchboard it now does nothing, even before the
    // probe is marked for the wires.
    down(iconAt(7));
    move(kSwitchboard - kCutterReach);
    up(kSwitchboard - kCutterReach);
    EXPECT_EQ(level->toolSprites[7]->position(), Vec2(336.15f, 222.8f));
    seconds(3.3f);
    ASSERT_TRUE(icon(7)->isVisible());
    EXPECT_EQ(level->toolProbe->opacity(), 255);
    down(iconAt(7));
    move(kSwitchboard - kCutterReach);
    EXPECT_EQ(level->selectedTool, 7);
    up(kSwitchboard - kCutterReach);
    seconds(1.0f);
    EXPECT_EQ(level->toolProbe->opacity(), 254);
    EXPECT_FLOAT_EQ(level->wireBox.layer()->scaleX(), BtnX);
    EXPECT_FLOAT_EQ(level->wireBox.layer()->scaleY(), 1);

    // The switchboard does nothing any more.
    down(iconAt(7));
    move(kSwitchboard - kCutterReach);
    EXPECT_EQ(level->selectedTool, 7);
    up(kSwitchboard - kCutterReach);
    seconds(0.5f);

    // A wire is mended once: its jitter stops and it fails the one-action test.
    mend(kGreenCut);
    EXPECT_EQ(level->greenWire->numberOfRunningActions(), 0);
    EXPECT_EQ(level->greenWire->imageFile(), "Greenwire_1.png");
    EXPECT_EQ(level->progressCount, 1);
    down(iconAt(7));
    move(kGreenCut - kCutterReach);
    EXPECT_EQ(level->selectedTool, 7);
    EXPECT_EQ(level->progressCount, 1);
    up(kGreenCut - kCutterReach);
    seconds(0.5f);

    mend(kBlueCut);
    mend(kRedCut);
    EXPECT_EQ(level->progressCount, 0);
    EXPECT_FLOAT_EQ(level->wireBox.layer()->scaleX(), BtnX);  // it closes 0.5 s after the last wire
    seconds(1.5f);
    EXPECT_EQ(level->wireBox.layer()->scaleX(), 0);
    EXPECT_EQ(icon(7)->opacity(), 200);
    EXPECT_EQ(icon(8)->opacity(), 255);
}

TEST_F(InteriorTest, PaintStrokeOverNoCheckpointErasesButDoesNotAdvance) {
    enter();
    toStage(3);
    level->activateIcon(6);
    for (int k = 1; k <= 4; ++k) ASSERT_TRUE(arrow(k)->isVisible()) << k;
    const Texture* canvas = level->damageCanvas->texture();
    // Stain 2's middle, far from its checkpoints' probe boxes at both ends of the stroke.
    const int before = alphaAt(*canvas, 549, 396);
    ASSERT_GT(before, 0);

    down(iconAt(6));
    move({549, 600});  // the probe at (559, 624): no checkpoint near
    move({549, 200});  // the stamps run down the stain, 40 above the finger
    EXPECT_EQ(level->painting.checkpoints().size(), 41u);
    EXPECT_EQ(level->selectedTool, 6);
    EXPECT_EQ(alphaAt(*canvas, 549, 396), 0);
    EXPECT_GT(alphaAt(*canvas, 848, 297), 0);  // stain 4 untouched
    for (int k = 1; k <= 4; ++k) EXPECT_FALSE(arrow(k)->isVisible()) << k;

    // A move whose probe covers checkpoints removes one per move, the first in order.
    const Vec2 first = level->painting.checkpoints()[9];  // stain 2's first
    move(first - kPaintReach);
    EXPECT_EQ(level->painting.checkpoints().size(), 40u);

    // 36 removals in all: at 6 left the task still runs, the next one wipes every stain.
    while (level->painting.checkpoints().size() > 6) move(level->painting.checkpoints().front() - kPaintReach);
    EXPECT_EQ(level->selectedTool, 6);
    EXPECT_GT(stainPixels(*canvas), 0);  // the stamps leave stains between their strokes
    move(level->painting.checkpoints().front() - kPaintReach);
    EXPECT_EQ(level->selectedTool, 0);
    EXPECT_TRUE(level->painting.checkpoints().empty());
    EXPECT_EQ(stainPixels(*canvas), 0);
    up({0, 0});
}

TEST_F(InteriorTest, GarbageReleasedOutsideTheBinFliesHomeAndRidesAboveTheFinger) {
    enter();
    toStage(4);
    // Before the bin is placed the garbage cannot be picked up.
    down(kGarbage[0]);
    EXPECT_EQ(level->selectedTool, 0);
    up(kGarbage[0]);

    level->activateIcon(8);
    placeBin();
    EXPECT_EQ(level->dustbinLid->opacity(), 254);
    EXPECT_EQ(level->toolSprites[8]->position(), Vec2(506, 133));

    down(kGarbage[1]);
    EXPECT_EQ(level->selectedTool, 12);
    move({300, 500});
    EXPECT_EQ(level->carriedObjects[2]->position(), Vec2(300, 580));
    up({300, 500});
    seconds(0.5f);
    EXPECT_EQ(level->carriedObjects[2]->position(), kGarbage[1]);
    // The next touch that picks nothing does not drag it.
    down({100, 700});
    move({200, 650});
    EXPECT_EQ(level->carriedObjects[2]->position(), kGarbage[1]);
    up({200, 650});
    seconds(0.5f);

    deposit(2);
    EXPECT_EQ(level->carriedObjects[2]->opacity(), 254);
    seconds(1.5f);
    // Deposited it stays in the bin, its pulse going on or not.
    down(Vec2{504, 96});
    EXPECT_EQ(level->selectedTool, 0);
    up(Vec2{504, 96});
}

TEST_F(InteriorTest, RepairedInteriorOpensRepairedWithThePanelAndNoInput) {
    SettingsStore::instance().setBool("InsideHospital", true);
    enter();
    // Cracks, the broken wall, the water, the garbage; fires and smoke are particle systems.
    const std::set<std::string> damage{"IN_Crack.png", "IN_Brokenwall.png", "IN_water.png", "O_Grab1.png",
                                       "O_Grab2.png"};
    EXPECT_THAT(gametest::shownDamage(level, damage), testing::IsEmpty());
    EXPECT_FALSE(level->damageCanvas->isVisible());  // the stains
    EXPECT_EQ(level->wireBox.layer()->scaleX(), 0);
    for (Sprite* s : level->scenery) EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(level->plugBoard->isVisible());
    EXPECT_EQ(level->touchListener, nullptr);
    EXPECT_FALSE(setting);  // the settings panel is open
}

// The whole ward by touch, from the scene's creation to the settings panel.
TEST_F(InteriorTest, WholeInteriorEndsRepairedWithOneRewardAd) {
    enter();
    seconds(1.0f);  // the fires take hold
    shot("interior_start.png");

    // Stage 1: five fires, then the water.
    down(iconAt(1));
    for (Vec2 fire : kFires) move(hoseFor(fire));
    up(hoseFor(kFires[4]));
    EXPECT_EQ(icon(1)->opacity(), 200);
    EXPECT_EQ(icon(2)->opacity(), 255);
    seconds(0.5f);
    down(iconAt(2));
    moves(kOnFloor - kVacuumReach, 176);
    up(kOnFloor - kVacuumReach);
    seconds(3.0f);
    EXPECT_EQ(level->trayStage, 2);

    // Stage 2: the smoke, then two cracks.
    down(iconAt(3));
    moves(kInSmoke, 231);
    up(kInSmoke);
    seconds(0.5f);
    for (Vec2 crack : kCracks) {
        down(iconAt(4));
        move(crack - kHammerReach);
        up(crack - kHammerReach);
        seconds(2.2f);
    }
    seconds(2.5f);
    EXPECT_EQ(level->trayStage, 3);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_3.png");

    // Stage 3: the broken wall, then the stains.
    down(iconAt(5));
    move(kBrokenWall - kTamperReach);
    up(kBrokenWall - kTamperReach);
    seconds(6.0f);
    EXPECT_EQ(icon(6)->opacity(), 255);
    paintAllCheckpoints();
    EXPECT_TRUE(level->painting.checkpoints().empty());
    seconds(3.0f);
    EXPECT_EQ(level->trayStage, 4);
    EXPECT_EQ(level->stepPicture->imageFile(), "Beby_4.png");

    // Stage 4: the switchboard and its three wires, then the bin and the garbage.
    openWireBox();
    shot("interior_wire_box.png");
    for (Vec2 cut : {kGreenCut, kBlueCut, kRedCut}) mend(cut);
    seconds(1.5f);
    EXPECT_EQ(icon(8)->opacity(), 255);
    placeBin();
    seconds(0.5f);
    for (int piece = 1; piece <= 4; ++piece) deposit(piece);
    EXPECT_FALSE(stored("InsideHospital"));
    seconds(1.3f + 0.6f + 1.0f);
    EXPECT_TRUE(stored("InsideHospital"));
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    EXPECT_TRUE(setting);
    seconds(3.0f);
    EXPECT_FALSE(setting);  // the panel opened
    EXPECT_GE(praised(), 1);
    seconds(2.0f);
    shot("interior_end.png");
    EXPECT_EQ(count(adsCalls, "show rewarded"), 1);
    EXPECT_EQ(sceneName(), "Inside_Hospital");
}

}  // namespace
