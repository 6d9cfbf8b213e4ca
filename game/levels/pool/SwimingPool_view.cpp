/*
 * Runs a repair level around a swimming pool, from lifting a car out of the water to refilling the
 * pool by two valves. runTask() sends the slot in use to its routine, which tests the probe or
 * tool position and returns until it hits. Long work then runs as an action sequence whose last
 * callback reports to completeTask(), and tray stages bring the next tools. Fires, leaves and
 * valves share progressCount, so each count has to be back at zero before the next begins. Most
 * arrays of scene objects are indexed from 1, the constant tables from 0.
 */
#include "game/levels/pool/SwimingPool_view.h"

#include <cstdio>
#include <initializer_list>

#include "engine/action/Actions.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"
#include "game/overlay/HintAnimation.h"

using namespace engine;

namespace {

using Pool = SwimingPool_view;

// --- Where things stand ----------------------------------------------------------------

constexpr Vec2 kLeafSpots[Pool::kLeafCount] = {{620.2f, 395.19f}, {529.45f, 484.06f}, {563.03f, 474.73f},
                                                {663.76f, 534.42f}, {676.17f, 492.2f},  {529.75f, 419}};
constexpr Vec2 kGarbageSpots[Pool::kGarbageCount] = {
    {135.15f, 178.79f}, {282.53f, 208.64f}, {260.14f, 436.24f}, {310.51f, 665.7f}, {627.67f, 654.51f},
    {944.82f, 583.62f}, {963.47f, 255.27f}, {129, 142},         {782.51f, 182.52f}, {923.1f, 362.8f}};
constexpr Vec2 kCrackSpots[Pool::kCrackCount] = {{284.39f, 555.63f}, {434.32f, 120.28f}};
constexpr Vec2 kFireSpots[Pool::kFireCount] = {
    {306.78f, 534.18f}, {492.15f, 647.31f}, {738.4f, 654.77f}, {911.75f, 507.39f}};
// Over the lamp post, crack 1, crack 2 and the electricity box.
constexpr Vec2 kRepairArrowSpots[4] = {{817, 604}, {226, 600}, {393, 177}, {924, 653}};
// Arrows 1 and 2 over the valves once the panel is open.
constexpr Vec2 kValveArrowSpots[Pool::kValveCount] = {{345, 485}, {478, 488}};

const char* const kSceneryImages[4] = {"S_sitingsit.png", "S_StingUmrela.png", "S_sitingsit.png",
                                       "S_safetyring.png"};
constexpr Vec2 kScenerySpots[4] = {{735.87f, 660.1f}, {478.42f, 635.85f}, {337.34f, 526.97f}, {864.6f, 259.01f}};

constexpr Vec2 kBasinAt{571.7f, 378.4f};
constexpr Vec2 kPowderAt{550.71f, 400.59f};
constexpr float kPowderRotation = 156.13f;
constexpr Vec2 kWaterAt{575.42f, 406.39f};
constexpr Vec2 kStandAt{881.23f, 445.56f};
constexpr Vec2 kLampPostAt{834.74f, 535.68f};
constexpr float kLampPostTilt = -43;
constexpr Vec2 kElectricityBoxAt{957.87f, 695.55f};
constexpr float kCrack2Rotation = 99.12f;
constexpr Vec2 kCarAt{506.4f, 279.53f};
// In the car sprite's own coordinates, since the smoke is its child. The next point is in the
// crane's coordinates for the same reason.
constexpr Vec2 kSmokeInCar{243.35f, 47.26f};
constexpr Vec2 kLiftedCarInCrane{-7.82f, 465.36f};
// Left of the screen and at the same height as kDustbinPlace, so the bin slides in level.
// Completedust() sends it back to this point.
constexpr Vec2 kDustbinWaiting{-300, 204.67f};
constexpr Vec2 kDustbinPlace{524.64f, 204.67f};
constexpr float kDustbinScale = 0.75f;
constexpr Vec2 kPanelBackdropAt{545.18f, 384};
constexpr Vec2 kPanelPipeAt{545.18f, 386.37f};
constexpr Vec2 kValveSpots[Pool::kValveCount] = {{327.66f, 407.97f}, {483.56f, 406.91f}};

// --- Task areas (left, bottom, width, height) and placements ------------------------------

constexpr Rect kCarArea{504, 226, 116, 84};
// From down to up the crane rises about 172 units (-183.31 to -11.09). kCraneGone keeps the upper
// height, so the last move is purely sideways.
constexpr Vec2 kCraneDown{991.44f, -183.31f};
constexpr Vec2 kCraneUp{1007.23f, -11.09f};
constexpr Vec2 kCraneGone{1700, -11.09f};
constexpr Rect kLampPostArea{724, 552, 125, 89};
constexpr float kHammerBelowPost = 70;
// The flight of a swept leaf. Its last point equals the eighth entry of kGarbageSpots, so the
// leaves gather where that piece lies.
constexpr Vec2 kLeafWay[3] = {{483, 402}, {351, 292}, {129, 142}};
constexpr Rect kPowderArea{453, 310, 274, 155};
constexpr uint8_t kPowderDone = 60;  // a move that finds less finishes the brushing
constexpr uint8_t kPowderStep = 7;
constexpr Rect kPipeArea{878, 640, 84, 101};
constexpr Vec2 kPipeToolAt{922.79f, 689.73f};

using opacity::kDimmed;
using opacity::kTaken;
using opacity::kWhole;
constexpr float kPraise = 0.3f;

// Slot k belongs to row k - 1 of kTools, so a tool added or moved in one has to be changed in the
// other. The icon numbers in kStages and the cases in runTask() use the same numbering.
enum Slot { kCrane = 1, kHose, kHammer, kTamper, kCleaner, kBrush, kPipeTool };

// --- The tables the framework reads ---------------------------------------------------------

const ToolDef kTools[] = {
    {.spriteOffset = {600, -450}, .probeOffset = Vec2{150, -60}, .loopSound = "machine.mp3"},
    {.spriteOffset = {-300, 0},
     .probeOffset = Vec2{220, -5},
     .loopSound = "water_flower.mp3",
     .hideEmitterOnRelease = true},
    {.probeOffset = Vec2{-5, 180}},
    {.probeOffset = Vec2{10, 20}},
    {.probeOffset = Vec2{10, -85}},
    // The brush is judged by its own position; the probe stays where it was.
    {.loopSound = "towel.mp3"},
    {.probeOffset = Vec2{10, -10}},
};

// The hand's paths, named by where they lead.
enum Hint {
    // The values are written out because 6 is left free. A HintStart names its path by this
    // number, and the rows of kHints carry it as their first field.
    kCraneToCar = 0,
    kHoseToFires = 1,
    kHammerToPost = 2,
    kTamperToCracks = 3,
    kGarbageToBin = 4,
    kCleanerOverLeaves = 5,
    kBrushOverPowder = 7,
    kPipeToolToPipe = 8,
    kLeafPileToBin = 9,
};

// Each row retires the two icons of the step before it: stage 1 replaces crane and hose with
// hammer and tamper, stage 2 brings cleaner and brush, and stage 3 the pipe tool alone.
const TrayStage kStages[] = {
    {.stage = 1, .upperIcon = 3, .lowerIcon = 4, .retired = {1, 2}, .nextStage = 2, .hint = HintStart{{166, 532}, kHammerToPost}},
    // Both icons wait dimmed until nine pieces are in the bin (onTrayStage).
    {.stage = 2, .upperIcon = 5, .lowerIcon = 6, .retired = {3, 4}, .nextStage = 3, .hint = HintStart{{301, 430}, kGarbageToBin}},
    {.stage = 3, .upperIcon = 7, .upperAt = Vec2{99.61f, 175.74f}, .retired = {5, 6}, .nextStage = 4,
     .hint = HintStart{{163, 468}, kPipeToolToPipe}},
};

const HintPath kHints[] = {
    {kCraneToCar, {HintStep::wait(0.5f), HintStep::jump({619, 254}, 0.6f, 30), HintStep::wait(0.5f)}},
    {kHoseToFires, {HintStep::wait(0.4f), HintStep::move({458, 623}, 1)}},
    {kHammerToPost, {HintStep::wait(0.4f), HintStep::move({687, 589}, 1)}},
    {kTamperToCracks, {HintStep::wait(0.4f), HintStep::move({394, 197}, 1)}},
    {kGarbageToBin, {HintStep::wait(0.5f), HintStep::jump({513, 302}, 0.6f, 30), HintStep::wait(0.5f)}},
    {kCleanerOverLeaves,
     {HintStep::wait(0.4f), HintStep::move({634, 535}, 1), HintStep::move({509, 479}, 1),
      HintStep::move({703, 451}, 1), HintStep::move({531, 391}, 1)}},
    {kBrushOverPowder,
     {HintStep::wait(0.4f), HintStep::move({675, 523}, 1), HintStep::move({482, 450}, 1),
      HintStep::move({687, 456}, 1), HintStep::move({485, 382}, 1)}},
    {kPipeToolToPipe, {HintStep::wait(0.4f), HintStep::move({904, 684}, 1)}},
    {kLeafPileToBin, {HintStep::wait(0.5f), HintStep::jump({519, 291}, 0.6f, 50), HintStep::wait(0.5f)}},
};

// Hints for steps that open inside a stage and so have no kStages row to carry them. craneDone(),
// postDone(), Completedust() and leafDone() start them.
constexpr HintStart kHoseHint{{163, 389}, kHoseToFires};
constexpr HintStart kTamperHint{{160, 398}, kTamperToCracks};
constexpr HintStart kCleanerHint{{163, 529}, kCleanerOverLeaves};
constexpr HintStart kBrushHint{{161, 403}, kBrushOverPowder};
constexpr HintStart kLeafPileHint{{133, 175}, kLeafPileToBin};

// The tamper stands left of a crack for four swings; a tamped crack fades out and stays
// visible at opacity 0, so only the mark keeps it from being taken twice.
const CrackWork kTamping{.motion = CrackWork::Motion::TamperSwings,
                         .toolOffset = {-60, 0},
                         .finish = CrackWork::Finish::FadeOut};
// The tamper's row in kTools names no loop sound, so there is none to stop.
const TaskEnd kTampingEnd{.then = TaskEnd::Then::NextTool,
                          .praiseDelay = kPraise,
                          .stopSound = TaskEnd::Sound::None,
                          .showIconNow = true};
// The dustbin comes with stage 3 and is no tool: only its mouth matters here.
const BinRow kBin{.mouth = {449, 219, 151, 77}, .inside = {522, 180}};

}  // namespace

// The bin gets slot 0 because it belongs to no tool. Its check callback drops the index it is
// given, as Completedust() decides by the number of pieces deposited.
SwimingPool_view::SwimingPool_view()
    : LevelBase({poolLevel.config, kTools, kStages, kHints, {{156, 528}, kCraneToCar}}),
      tamping(*this, kTamper, kTamping, kTampingEnd),
      bin(*this, 0, kBin) {
    bin.onCheck = [this](int) { Completedust(); };
}

// --- Objects ----------------------------------------------------------------------------------

void SwimingPool_view::buildObjects() {
    // No way to the settings panel while the pool is played; the repaired look shows it.
    overlay->settingsButton->setVisible(false);

    background = createBackground(this, "S_BAck.jpg");
    poolBasin = createSprite(this, "S_pool.png", kBasinAt);
    poolBasin->setScaleX(BtnX);
    powderDust = createSprite(this, "Powder_dust.png", kPowderAt);
    powderDust->setOpacity(kWhole);
    powderDust->setRotation(kPowderRotation);
    powderDust->setScaleX(BtnX);
    createHandPointer();

    for (int i = 1; i <= kLeafCount; ++i) {
        Sprite* leaf = createSprite(this, "S_Leaf_1.png", kLeafSpots[i - 1]);
        // Every other leaf is the brown kind.
        leaf->setTexture(i % 2 == 1 ? "G_garbage8.png" : "S_Leaf_1.png");
        leaf->setScaleX(BtnX);
        leaves[i] = leaf;
    }
    poolWater = createSprite(this, "S_water.png", kWaterAt);
    poolWater->setScaleX(BtnX);
    poolStand = createSprite(this, "Pool_stend.png", kStandAt);
    poolStand->setScaleX(BtnX);
    for (size_t k = 0; k < scenery.size(); ++k) {
        scenery[k] = createSprite(this, kSceneryImages[k], kScenerySpots[k]);
        scenery[k]->setScaleX(BtnX);
    }
    scenery[2]->setFlippedX(true);
    lampPost = createSprite(this, "S_stateLight.png", kLampPostAt);
    lampPost->setScaleX(BtnX);
    // Anchored at the foot, the post leans and straightens about its base, and its position is
    // that of the foot. humerAction() places the hammer by it.
    lampPost->setAnchorPoint({0.5f, 0});
    lampPost->setRotation(kLampPostTilt);
    electricityBox = createSprite(this, "S_ElectricityBox.png", kElectricityBoxAt);
    electricityBox->setScaleX(BtnX);

    for (int i = 1; i <= kGarbageCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "G_garbage%d.png", i);
        Sprite* piece = createSprite(this, name, kGarbageSpots[i - 1]);
        piece->setVisible(true);
        piece->setOpacity(kWhole);
        // Stored from index 1 to match the image numbers and the indices that carried() and
        // depositTest() use.
        carriedObjects[static_cast<size_t>(i)] = piece;
    }
    carried(kLeafPile)->setVisible(false);  // it appears when the leaves are swept
    // Pieces 9 and 10 are shown at half size. onTrayStage() gives them a pulse around 0.5 for this
    // reason, so both places change together.
    for (int i : {9, 10}) carried(i)->setScale(0.5f * BtnX, 0.5f);

    createToolProbe();
    for (int i = 1; i <= kCrackCount; ++i) {
        Sprite* crack = createSprite(this, "S_crack.png", kCrackSpots[i - 1]);
        crack->setScale(BtnX, 1);
        crack->setTag(i);
        floorCracks[i] = crack;
    }
    floorCracks[2]->setRotation(kCrack2Rotation);
    // Arrows 2 and 3 mark the cracks; they are made further on.

    sunkenCar = createSprite(this, "S_car.png", kCarAt);
    sunkenCar->setScaleX(BtnX);
    for (int i = 1; i <= kFireCount; ++i) {
        ParticleSystem* fire = createParticles(this, "fireParticle.plist", kFireSpots[i - 1]);
        // An emitter can fail to load and leave a null entry. showerAction() and resetall() test
        // for it before use.
        if (fire) {
            fire->setScale(1);
            fire->setVisible(true);
            fire->resetSystem();
        }
        fires[i] = fire;
    }
    carSmoke = createParticles(sunkenCar, "smoke.plist", kSmokeInCar);
    if (carSmoke) {
        carSmoke->setScale(1);
        carSmoke->setVisible(true);
        carSmoke->resetSystem();
    }

    buildTrayBlock();

    // Arrow 1 shows at tray stage 1, arrows 2 and 3 once the post stands, and arrow 4 at stage 3.
    // After that pipeDone() uses 1 and 2 again for the valves.
    for (int k = 1; k <= repairArrows.size(); ++k) {
        repairArrows[k] = createSprite(this, "aerroHint.png", kRepairArrowSpots[k - 1]);
        repairArrows[k]->setVisible(false);
        hopInPlace(repairArrows[k]);
    }
    // Arrow 1 belongs to the lamp post, so crack 1 takes arrow 2 and crack 2 takes arrow 3. This
    // has to follow the loop that makes the arrows, because the sprite pointers are handed over
    // here.
    for (int i = 1; i <= kCrackCount; ++i) tamping.add({.sprite = floorCracks[i], .arrow = repairArrows[i + 1]});
    for (int i = 1; i <= kFireCount; ++i) {
        Sprite* arrow = createSprite(this, "aerroHint.png", kFireSpots[i - 1]);
        arrow->setVisible(true);
        hopInPlace(arrow);
        // Shares its index with fires[i], which is how showerAction() finds the arrow to hide.
        fireArrows[i] = arrow;
    }

    Sprite* crane = createSprite(this, "CrainTool.png", offscreenPoint);
    crane->setAnchorPoint({0.5f, 0});
    liftedCar = createSprite(crane, "S_car.png", kLiftedCarInCrane);
    // A second picture of the car hangs in the crane at scale 0, unseen until CrainAction() swaps
    // it for the sunken one. As the crane's child it then follows every crane move.
    liftedCar->setScale(0);
    toolSprites[kCrane] = crane;

    Sprite* hose = createSprite(this, "WaterPipe.png", offscreenPoint);
    const Size hoseSize = hose->contentSize();
    showerSpray = createParticles(hose, "waterShowerHead.plist", {hoseSize.width / 2 + 530, hoseSize.height / 2});
    if (showerSpray) showerSpray->setVisible(false);
    toolSprites[kHose] = hose;
    // May be null when the emitter could not be made; the code here that uses showerSpray checks
    // it first.
    toolEmitters[kHose] = showerSpray;

    toolSprites[kHammer] = createSprite(this, "humer_use.png", offscreenPoint);
    toolSprites[kHammer]->setAnchorPoint({0.5f, 0});
    toolSprites[kTamper] = createSprite(this, "ThapiTool.png", offscreenPoint);
    toolSprites[kTamper]->setAnchorPoint({0.5f, 0});
    toolSprites[kCleaner] = createSprite(this, "CleanerTool.png", offscreenPoint);
    toolSprites[kBrush] = createSprite(this, "BrushTool.png", offscreenPoint);
    toolSprites[kPipeTool] = createSprite(this, "CatcherTool.png", offscreenPoint);
    // The turns in RepairPiPe() go around this point near the upper right corner, and kPipeToolAt
    // is where it is set down.
    toolSprites[kPipeTool]->setAnchorPoint({0.8f, 0.8f});

    dustbin = createSprite(this, "dustbin_use.png", kDustbinWaiting);
    dustbin->setScale(kDustbinScale * BtnX, kDustbinScale);
    const Size binSize = dustbin->contentSize();
    Sprite* lid = createSprite(dustbin, "dustbin_use11.png", {binSize.width / 2, binSize.height / 2});
    // Global order 1 lifts the lid above nodes left at 0, whatever their place in the tree.
    lid->setGlobalZOrder(1);
    pickupGate = lid;

    valvePanel = Layer::create();
    addChild(valvePanel);
    // Its pictures fade with it.
    valvePanel->setCascadeOpacityEnabled(true);
    // Closed means opacity 0 and scale 0. pipeDone() brings both up together, and onTouchBegan()
    // reads the opacity to tell whether the panel is open.
    valvePanel->setOpacity(0);
    valvePanel->setScale(0);
    Sprite* shade = createSprite(valvePanel, "Trans_1.png", kCentre);
    shade->setScale(1.4f, 1);
    createSprite(valvePanel, "water_BG.png", kPanelBackdropAt);
    createSprite(valvePanel, "water_Pipe.png", kPanelPipeAt);
    for (int v = 1; v <= kValveCount; ++v) {
        Sprite* valve = createSprite(valvePanel, "Water_Round.png", kValveSpots[v - 1]);
        valve->setAnchorPoint({0.5f, 0.5f});
        valves[v] = valve;
    }
}

// Puts the scene into its repaired look whatever has been done so far: the damage, the tool tray
// and the hand are hidden and the post stands straight. Fires are the one group checked for null,
// so buildObjects() must have run before.
void SwimingPool_view::resetall() {
    for (Node* n : std::initializer_list<Node*>{powderDust, sunkenCar, toolTray, handPointer}) n->setVisible(false);
    for (Sprite* leaf : leaves) leaf->setVisible(false);
    for (int i = 1; i <= kGarbageCount; ++i) carried(i)->setVisible(false);
    for (Sprite* crack : floorCracks) crack->setVisible(false);
    for (ParticleSystem* fire : fires) {
        if (fire) fire->setVisible(false);
    }
    for (Sprite* arrow : fireArrows) arrow->setVisible(false);
    for (Sprite* arrow : repairArrows) arrow->setVisible(false);
    lampPost->setRotation(0);
    // The panel opens next; the way to it is shown again.
    overlay->settingsButton->setVisible(true);
}

// --- Tools ----------------------------------------------------------------------------------------

void SwimingPool_view::runTask(int slot) {
    // A routine can be called many times during one drag, so each tests its own conditions and
    // returns without effect until they are met. A number outside Slot does nothing.
    switch (slot) {
        case kCrane: CrainAction(); break;
        case kHose: showerAction(); break;
        case kHammer: humerAction(); break;
        case kTamper: ThapiAction(); break;
        case kCleaner: LeafCleaning(); break;
        case kBrush: TilesCleaning(); break;
        case kPipeTool: RepairPiPe(); break;
        default: break;
    }
}

void SwimingPool_view::onTrayStage(int stage) {
    switch (stage) {
        case 1: repairArrows[1]->setVisible(true); break;
        case 2: {
            icon(kCleaner)->setOpacity(kDimmed);
            dustbin->runAction(Sequence::create(
                {DelayTime::create(0.5f), EaseExponentialOut::create(MoveTo::create(1.0f, kDustbinPlace))}));
            // Picking up opens and every piece pulses, the leaf pile too while still hidden;
            // the two big ones beat between their own scales instead.
            bin.open();
            for (int i : {9, 10}) {
                // The pulse that bin.open() has just started is removed first, or two scale
                // actions would work on the same piece. This loop therefore has to come after
                // open().
                carried(i)->stopAllActions();
                carried(i)->runAction(RepeatForever::create(
                    Sequence::create({ScaleTo::create(0.5f, 0.52f), ScaleTo::create(0.5f, 0.5f)})));
            }
            break;
        }
        case 3:
            // The arrow stands below the box's centre (653 against 695.55), so it is turned over
            // to point up at it.
            repairArrows[4]->setRotation(180);
            repairArrows[4]->setVisible(true);
            break;
        default: break;
    }
}

// --- Task 1: the crane lifts the car out of the pool -------------------------------------------------

void SwimingPool_view::CrainAction() {
    // The area covers x 504 to 620 and y 226 to 310. It is the probe that has to be inside, not
    // the crane sprite, which hangs well away from it.
    if (!kCarArea.containsPoint(toolProbe->position())) return;
    Sprite* crane = toolSprite(kCrane);
    crane->setPosition(kCraneDown);
    // The sunken car goes as the hanging one appears, so one car is seen. Its position stays valid
    // while hidden, and craneDone() uses it for the burst.
    sunkenCar->setVisible(false);
    liftedCar->setScale(BtnX, 1);
    // Kept before selectedTool is cleared, because craneDone() needs the slot about ten seconds
    // later. With selectedTool at 0 the finger no longer leads the crane.
    const int t = selectedTool;
    selectedTool = 0;  // the crane works on its own; "machine.mp3" runs on

    // The car comes up, drops back with a bounce and comes up again; the water's opacity changes
    // at each passage. The delays and moves add up to 10.7 s before craneDone(), and the water
    // starts to drain at 6.1 s.
    crane->runAction(Sequence::create({
        DelayTime::create(0.3f),
        CallFunc::create([this] {
            liftedCar->runAction(
                RepeatForever::create(Sequence::create({RotateBy::create(0.5f, 5), RotateBy::create(0.5f, -5)})));
        }),
        MoveTo::create(2.0f, kCraneUp),
        DelayTime::create(0.3f),
        CallFunc::create([this] { poolWater->setOpacity(200); }),
        DelayTime::create(0.3f),
        EaseBounceOut::create(MoveTo::create(0.6f, kCraneDown)),
        DelayTime::create(0.3f),
        CallFunc::create([this] { poolWater->setOpacity(250); }),
        DelayTime::create(0.3f),
        MoveTo::create(2.0f, kCraneUp),
        CallFunc::create([this] {
            // The car is out: the water drains away.
            poolWater->setOpacity(255);
            // Fading and shrinking to nothing is undone in valveDone(), which fades the same
            // sprite in and scales it back to (BtnX, 1).
            poolWater->runAction(Sequence::create(
                {DelayTime::create(0.5f), Spawn::create({FadeOut::create(0.7f), ScaleTo::create(0.7f, 0)})}));
        }),
        DelayTime::create(0.3f),
        RotateBy::create(1.0f, -2.8f),
        RotateBy::create(0.8f, 2.8f),
        MoveTo::create(2.0f, kCraneGone),  // off the screen, where it stays
        DelayTime::create(0.5f),
        CallFunc::create([this, t] { craneDone(t); }),
    }));
}

void SwimingPool_view::craneDone(int slot) {
    // The crane is not brought back: it stays off the screen.
    completeTask({.then = TaskEnd::Then::ActivateNext,
                  .praiseDelay = kPraise,
                  .hint = kHoseHint,
                  .slot = slot,
                  .burst = Burst{.at = sunkenCar->position()},
                  .flyHome = false});
}

// --- Task 2: the fires ----------------------------------------------------------------------------------

void SwimingPool_view::showerAction() {
    // Every burning fire under the spray goes out in the same move.
    const Rect probe = toolProbe->boundingBox();
    for (int i = 1; i <= kFireCount; ++i) {
        ParticleSystem* fire = fires[i];
        // Visibility is the mark of a burning fire. Hiding it below takes it out of this test, so
        // one fire is not reported twice.
        if (!fire || !fire->isVisible() || !probe.containsPoint(fire->position())) continue;
        fireArrows[i]->setVisible(false);
        fire->setVisible(false);  // hidden, not stopped
        targetFinished(fire->position());
        // Goes on with the remaining fires until the count is full; the return after
        // completeTask() keeps the end from running twice in one move.
        if (progressCount < kFireCount) continue;

        if (showerSpray) showerSpray->setVisible(false);
        completeTask({.then = TaskEnd::Then::NextTool, .praiseDelay = kPraise});
        return;
    }
}

// --- Task 3: the lamp post -------------------------------------------------------------------------------

void SwimingPool_view::humerAction() {
    // A rotation of exactly 0 marks the post as mended. buildObjects() tilts it to -43 and
    // postDone() sets the 0, so later touches with the hammer do nothing.
    if (!kLampPostArea.containsPoint(toolProbe->position()) || lampPost->rotation() == 0) return;
    repairArrows[1]->setVisible(false);
    const int t = selectedTool;
    Sprite* hammer = toolSprite(t);
    // The hammer's anchor is its lower edge, so it stands with its foot at y 465.68, 70 below the
    // foot of the post at 535.68.
    hammer->setPosition(lampPost->position().x, lampPost->position().y - kHammerBelowPost);
    selectedTool = 0;
    hammerBlows(hammer, [this, t] { postDone(t); });
}

// Runs after the last hammer blow. Straightening the post also closes humerAction() for good, and
// the two arrows point out the cracks, which are the tamper's work.
void SwimingPool_view::postDone(int slot) {
    lampPost->setRotation(0);
    repairArrows[2]->setVisible(true);
    repairArrows[3]->setVisible(true);
    completeTask({.then = TaskEnd::Then::ActivateNext,
                  .praiseDelay = kPraise,
                  .hint = kTamperHint,
                  .slot = slot,
                  .stopSound = TaskEnd::Sound::None,
                  .burst = Burst{.at = lampPost->position()},
                  .showIconNow = true});
}

// --- Task 4: the cracks ------------------------------------------------------------------------------------

void SwimingPool_view::ThapiAction() { tamping.strike(); }

// --- Task 5 and 7: the garbage into the bin -------------------------------------------------------------------

void SwimingPool_view::depositTest(int index) { bin.deposit(index); }

// Runs on each check of the bin and acts at two counts. With ten pieces, the ninth deposit opens
// the cleaner and the tenth, the leaf pile that leafDone() brings out, opens the brush; at other
// counts nothing happens.
void SwimingPool_view::Completedust() {
    const int deposited = bin.deposited();
    if (deposited == kGarbageCount - 1) {
        // All but the hidden leaf pile: the leaves are next.
        HandHint(kCleanerHint.start, kCleanerHint.kind);
        Sprite* cleaner = icon(kCleaner);
        // Actions are stopped before the opacity is set, since a fade still running on the icon
        // would overwrite it.
        cleaner->stopAllActions();
        cleaner->setOpacity(kWhole);
        cleaner->setVisible(true);
    } else if (deposited == kGarbageCount) {
        TouchMethod(1.0f);
        // The garbage has no icon of its own: praise and burst, then the brush.
        completeTask({.then = TaskEnd::Then::Nothing,
                      .praiseDelay = kPraise,
                      .stopSound = TaskEnd::Sound::None,
                      .burst = Burst{.at = kCentre}});
        // Run by the level itself, as the steps concern an icon and the hand. The brush appears
        // after 0.3 s, and the bin starts to leave at 0.6 s.
        runAction(Sequence::create({DelayTime::create(0.3f), CallFunc::create([this] {
                                        Sprite* brush = icon(kBrush);
                                        brush->stopAllActions();
                                        brush->setOpacity(kWhole);
                                        brush->setVisible(true);
                                        HandHint(kBrushHint.start, kBrushHint.kind);
                                    })}));
        dustbin->runAction(Sequence::create(
            {DelayTime::create(0.6f), EaseExponentialOut::create(MoveTo::create(1.0f, kDustbinWaiting))}));
        for (int i = 1; i <= kGarbageCount; ++i) carried(i)->setVisible(false);
    }
}

// --- Task 6: the leaves -------------------------------------------------------------------------------------------

void SwimingPool_view::LeafCleaning() {
    const Rect probe = toolProbe->boundingBox();
    for (int i = 1; i <= kLeafCount; ++i) {
        Sprite* leaf = leaves[i];
        // A leaf with a running action is already on its way. Without this test each further move
        // of the cleaner would start another flight on it and count it again.
        if (!probe.containsPoint(leaf->position()) || leaf->numberOfRunningActions() != 0) continue;
        // The flight takes 3.5 s including its pauses, so leafDone() runs that long after the
        // sweep. Several leaves may be in the air at once.
        leaf->runAction(Sequence::create({
            MoveTo::create(0.9f, kLeafWay[0]),
            DelayTime::create(0.5f),
            MoveTo::create(0.9f, kLeafWay[1]),
            DelayTime::create(0.3f),
            MoveTo::create(0.9f, kLeafWay[2]),
            CallFunc::create([this] { leafDone(); }),
        }));
        return;  // one leaf per move
    }
}

void SwimingPool_view::leafDone() {
    // The cleaner may still be held after the sixth flight and sweep a resting (or
    // hidden) leaf again; such flights belong to no task and must not reach the count
    // the valves rely on.
    if (leavesCleared_) return;
    // Counts landings, not sweeps, so the task stays open until the sixth flight has ended even
    // when no leaf is left to sweep.
    progressCount += 1;
    if (progressCount < kLeafCount) return;

    leavesCleared_ = true;
    progressCount = 0;
    for (Sprite* leaf : leaves) leaf->setVisible(false);
    // Showing the pile makes the tenth garbage piece available. Without it bin.deposited() could
    // not reach kGarbageCount and the brush would not appear.
    carried(kLeafPile)->setVisible(true);
    // selectedTool stays: while the finger is down the cleaner keeps following it.
    completeTask({.then = TaskEnd::Then::Nothing,
                  .praiseDelay = kPraise,
                  .slot = kCleaner,
                  .stopSound = TaskEnd::Sound::None,
                  .showIconNow = true,
                  .keepsSelection = true});
    HandHint(kLeafPileHint.start, kLeafPileHint.kind);
}

// --- Task 8: the powder dust ---------------------------------------------------------------------------------------

void SwimingPool_view::TilesCleaning() {
    // Tests the brush sprite itself, because its row in kTools gives no probe offset. The area
    // spans x 453 to 727 and y 310 to 465.
    if (!kPowderArea.containsPoint(toolSprite(kBrush)->position())) return;
    // From 255, 28 moves inside the area bring the opacity to 59, and the 29th finishes the task.
    // The step is taken off at 60 or more, so the result stays at 53 or above and the unsigned
    // value cannot wrap.
    if (powderDust->opacity() >= kPowderDone) {
        powderDust->setOpacity(static_cast<uint8_t>(powderDust->opacity() - kPowderStep));
        return;
    }
    powderDust->runAction(FadeOut::create(0.3f));
    completeTask({.then = TaskEnd::Then::NextTool, .praiseDelay = kPraise, .burst = Burst{.at = kCentre}});
}

// --- Task 9: the broken pipe ---------------------------------------------------------------------------------------

void SwimingPool_view::RepairPiPe() {
    if (!kPipeArea.containsPoint(toolProbe->position())) return;
    repairArrows[4]->setVisible(false);
    const int t = selectedTool;
    // Clearing the selection lets go of the wrench, so further finger moves neither drag it away
    // nor start the work again. The slot lives on in t for pipeDone().
    selectedTool = 0;
    Sprite* wrench = toolSprite(t);
    wrench->setPosition(kPipeToolAt);
    // One turn lasts 1.4 s with the sound at its end. Five turns and the pause put pipeDone() 7.7
    // s after the touch.
    Sequence* turn = Sequence::create(
        {RotateTo::create(0.7f, 33), RotateTo::create(0.7f, 1), CallFunc::create([] { playOnce("wrench.mp3"); })});
    wrench->runAction(Sequence::create(
        {Repeat::create(turn, 5), DelayTime::create(0.7f), CallFunc::create([this, t] { pipeDone(t); })}));
}

// Opens the valve panel and ends the pipe task in the same call. completeTask() does not wait for
// the panel, so the task is closed before the valves accept a touch.
void SwimingPool_view::pipeDone(int slot) {
    playOnce("pop_open.mp3");
    valvePanel->runAction(Sequence::create({
        Spawn::create({FadeIn::create(0.4f), EaseExponentialOut::create(ScaleTo::create(0.4f, BtnX, 1))}),
        DelayTime::create(0.4f),
        CallFunc::create([this] {
            // Arrows 1 and 2 have done their work at the post and the first crack and are moved
            // here 0.8 s after the panel starts to open. They were created before the panel, so
            // they need the higher global order to show over it.
            for (int v = 1; v <= kValveCount; ++v) {
                Sprite* arrow = repairArrows[v];
                moveArrowTo(arrow, kValveArrowSpots[v - 1]);
                arrow->setGlobalZOrder(1);
            }
        }),
    }));
    // No praise, no burst, and the icon stays hidden: the pipe tool is done for good.
    // The valves count from 0 in progressCount, which this sets back.
    completeTask({.then = TaskEnd::Then::Nothing,
                  .praiseDelay = -1,
                  .slot = slot,
                  .stopSound = TaskEnd::Sound::None,
                  .iconStaysHidden = true});
}

// --- Task 10: the valves, and the end -------------------------------------------------------------------------------

void SwimingPool_view::onTouchBegan() {
    // The panel is scaled, so the scene point goes through world space into the panel's own space,
    // where the valves' bounding boxes lie.
    panelTouchPoint = valvePanel->convertToNodeSpace(convertToWorldSpace(touchPoint));
    // Only a fully shown panel takes touches, and each valve turns once.
    if (valvePanel->opacity() != kWhole) return;
    for (int v = 1; v <= kValveCount; ++v) {
        Sprite* valve = valves[v];
        // turnValve() sets the opacity to kTaken, which makes a valve fail this test from then on.
        if (valve->boundingBox().containsPoint(panelTouchPoint) && valve->opacity() == kWhole) {
            turnValve(v);
            return;
        }
    }
}

// The opacity is changed before the turn starts, so a second touch during the 1.5 s cannot count
// the valve twice. Both valves may turn at once, each reporting to valveDone() on its own.
void SwimingPool_view::turnValve(int v) {
    Sprite* valve = valves[v];
    valve->setOpacity(kTaken);
    repairArrows[v]->setVisible(false);
    playOnce("pipe_attach.mp3");
    valve->runAction(Sequence::create({RotateTo::create(1.5f, -180), CallFunc::create([this] { valveDone(); })}));
}

void SwimingPool_view::valveDone() {
    progressCount += 1;
    // An exact match runs the ending once, when the last valve comes to rest. It relies on
    // progressCount starting from 0, which completeTask() in pipeDone() provides.
    if (progressCount != kValveCount) return;

    praise(kPraise);
    // The whole ending is one sequence on the panel, so stopping the panel's actions would also
    // cancel the steps that finish the level. The water and markLevelDone() start at 0.7 s,
    // phaseComplete() comes at 1.7 s, shortly before the pool is full at 1.9 s, and finalStep() at
    // 4.2 s.
    valvePanel->runAction(Sequence::create({
        Spawn::create({FadeOut::create(0.4f), EaseExponentialOut::create(ScaleTo::create(0.4f, 0))}),
        CallFunc::create([] { playOnce("watercome.mp3"); }),
        DelayTime::create(0.3f),
        CallFunc::create([this] {
            // The pool fills again.
            poolWater->runAction(Sequence::create(
                {DelayTime::create(0.5f), Spawn::create({FadeIn::create(0.7f), ScaleTo::create(0.7f, BtnX, 1)})}));
        }),
        CallFunc::create([this] { markLevelDone(0.3f); }),
        DelayTime::create(1.0f),
        CallFunc::create([this] { phaseComplete(); }),
        DelayTime::create(2.5f),
        CallFunc::create([this] { finalStep(); }),
    }));
}
