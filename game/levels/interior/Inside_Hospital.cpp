#include "game/levels/interior/Inside_Hospital.h"

#include <iterator>
#include <utility>

#include "engine/action/Actions.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

namespace {

enum Slot { kExtinguisher = 1, kVacuum, kSmogRemover, kHammer, kTamper, kPaintTool, kCutter, kBin };

// --- Where things stand ------------------------------------------------------------------

constexpr Vec2 kCrackSpots[Inside_Hospital::kCracks] = {{304.89f, 426.01f}, {871.74f, 689.55f}};
constexpr Vec2 kFireSpots[Inside_Hospital::kFires] = {
    {719.11f, 488.53f}, {983.12f, 464.86f}, {990.93f, 263.61f}, {701.76f, 298.77f}, {287.54f, 214.76f}};
constexpr Vec2 kGarbageSpots[Inside_Hospital::kGarbage] = {
    {349.83f, 177.87f}, {629.23f, 203.27f}, {795.31f, 189.59f}, {978.98f, 164.19f}};
constexpr Vec2 kArrowSpots[Inside_Hospital::kArrows] = {{716, 533}, {979, 533}, {988, 315}, {702, 346}, {280, 271}};
const char* const kGarbageFiles[Inside_Hospital::kGarbage] = {"O_Grab1.png", "O_Grab2.png", "O_Grab2.png",
                                                              "O_Grab1.png"};

constexpr Vec2 kBrokenWallAt{570.62f, 697.6f};
constexpr Vec2 kPlugBoardAt{271.67f, 222.8f};
constexpr Vec2 kWaterAt{515.91f, 107.53f};

// A stain as drawn into the canvas: place, extra scale on top of (BtnX, 1), turn.
struct Stain {
    Vec2 at;
    float scale = 1;
    float rotation = 0;
};
constexpr Stain kStainPlaces[Inside_Hospital::kStains] = {
    {{90.41f, 155.91f}, 0.7f, 118},
    {{549.35f, 396.47f}, 1, -70},
    {{904.96f, 675.88f}, 1, -96.22f},
    {{848.07f, 297.05f}, 1, 0},
};

// The checkpoints the paint tool has to pass, in four groups over the four stains.
constexpr Vec2 kPaintCheckpoints[] = {
    // stain 1
    {47, 179}, {93, 185}, {127, 184}, {33, 152}, {75, 148}, {119, 148}, {167, 148}, {104, 123}, {61, 118},
    // stain 2
    {506, 462}, {565, 450}, {622, 431}, {646, 419}, {590, 384}, {575, 348}, {540, 356}, {483, 380}, {481, 416},
    {537, 392}, {575, 408}, {575, 379},
    // stain 3
    {845, 727}, {892, 732}, {864, 682}, {821, 668}, {862, 641}, {890, 677}, {916, 631}, {958, 644}, {909, 679},
    // stain 4
    {805, 350}, {832, 386}, {830, 326}, {901, 330}, {805, 298}, {853, 294}, {906, 288}, {824, 252}, {871, 256},
    {907, 243}, {900, 220},
};

// --- Task areas (origin and size) and placements --------------------------------------------

// Left of the window the nozzle points left; over it, right.
const AimRow kAimRow{
    .left = {34, 88, 509, 616}, .right = {551, 84, 460, 589}, .nozzle = {80, 100}, .foamScaleY = 0.64f};

constexpr Rect kFloorArea{223, 64, 600, 115};
constexpr uint8_t kWaterGone = 81;  // a vacuuming move that finds the water below this ends it

constexpr float kHammerAbove = 120;
constexpr Vec2 kTamperFromWall{-25, -50};
constexpr float kPraiseDelay = 0.3f;

// Fewer than 6 checkpoints left (36 taken): the stains are gone.
const PaintRow kPaintRow{.stampLift = 40, .doneBelow = 6, .stampScale = 3};

constexpr Rect kSwitchboardArea{231, 201, 89, 56};
constexpr Vec2 kCutterAtBoard{336.15f, 222.8f};

constexpr int kWires = 3;
const CloseUpRow kWireBoxRow{};
// Only the last wire is praised.
const WireWork kWireWork{.praise = WireWork::Praise::LastWire};

constexpr Vec2 kBinAway{-300, 204.67f};

using opacity::kTaken;
using opacity::kWhole;

// --- The tables the framework reads ---------------------------------------------------------

const ToolDef kTools[] = {
    // 1 extinguisher: FireAction aims the probe itself.
    {.loopSound = "fire_used.mp3", .hideEmitterOnRelease = true},
    // 2 vacuum: the picture's floor head is far left of the handle in the hand
    {.spriteOffset = {-530, -100}, .probeOffset = Vec2{-65, -220}, .loopSound = "Vacume.mp3"},
    // 3 smoke remover: tests its own position
    {.loopSound = "storm.mp3"},
    // 4 hammer: its head is above the finger
    {.probeOffset = Vec2{-10, 120}},
    // 5 tamper
    {.probeOffset = Vec2{10, 20}},
    // 6 paint tool
    {.probeOffset = Vec2{10, 24}},
    // 7 electric cutter: the disc is left of the finger
    {.probeOffset = Vec2{-50, -5}},
    // 8 bin: tests its own position
    {},
};

// The hand's paths, by what they show.
enum HintKind {
    kVacuumAlongFloor = 0,
    kExtinguisherToFires = 1,
    kSmogRemoverOverCloud = 2,
    kHammerToCracks = 3,
    kTamperToWall = 4,
    kPaintToStains = 5,
    kCutterToSwitchboard = 6,
    kCutterToWires = 7,
    kBinToItsPlace = 8,
    kGarbageIntoBin = 9,
};

const HintPath kHints[] = {
    {kVacuumAlongFloor,
     {HintStep::wait(0.5f), HintStep::jump({509, 100}, 0.6f, 70), HintStep::move({175, 100}, 1),
      HintStep::wait(0.2f), HintStep::move({916, 100}, 1), HintStep::wait(0.5f)}},
    {kExtinguisherToFires, {HintStep::wait(0.5f), HintStep::move({655, 316}, 1), HintStep::wait(0.5f)}},
    {kSmogRemoverOverCloud,
     {HintStep::wait(0.4f), HintStep::move({706, 543}, 1), HintStep::wait(0.1f), HintStep::move({368, 413}, 1),
      HintStep::wait(0.1f), HintStep::move({713, 353}, 1), HintStep::wait(0.1f), HintStep::move({426, 267}, 1),
      HintStep::wait(0.5f)}},
    {kHammerToCracks, {HintStep::wait(0.4f), HintStep::jump({355, 307}, 0.7f, 70)}},
    {kTamperToWall, {HintStep::wait(0.5f), HintStep::move({573, 682}, 0.6f), HintStep::wait(0.5f)}},
    {kPaintToStains, {HintStep::wait(0.5f), HintStep::move({510, 404}, 0.6f), HintStep::wait(0.5f)}},
    {kCutterToSwitchboard, {HintStep::wait(0.5f), HintStep::move({282, 196}, 0.6f), HintStep::wait(0.5f)}},
    {kCutterToWires, {HintStep::wait(0.5f), HintStep::move({561, 496}, 0.6f), HintStep::wait(0.5f)}},
    {kBinToItsPlace, {HintStep::wait(0.5f), HintStep::move({502, 102}, 0.6f), HintStep::wait(0.5f)}},
    {kGarbageIntoBin, {HintStep::wait(0.5f), HintStep::jump({503, 203}, 0.7f, 70), HintStep::wait(0.5f)}},
};

const TrayStage kStages[] = {
    {.stage = 1, .upperIcon = 3, .lowerIcon = 4, .retired = {1, 2}, .nextStage = 2,
     .hint = HintStart{{157, 528}, kSmogRemoverOverCloud}},
    {.stage = 2, .upperIcon = 5, .lowerIcon = 6, .retired = {3, 4}, .nextStage = 3,
     .hint = HintStart{{158, 523}, kTamperToWall}},
    {.stage = 3, .upperIcon = 7, .lowerIcon = 8, .retired = {5, 6}, .nextStage = 4,
     .hint = HintStart{{154, 522}, kCutterToSwitchboard}},
};

constexpr HintStart kFirstHint{{156, 523}, kExtinguisherToFires};
constexpr HintStart kVacuumHint{{156, 395}, kVacuumAlongFloor};
constexpr HintStart kHammerHint{{156, 392}, kHammerToCracks};
constexpr HintStart kPaintHint{{149, 397}, kPaintToStains};
constexpr HintStart kWiresHint{{153, 530}, kCutterToWires};
constexpr HintStart kBinHint{{157, 399}, kBinToItsPlace};
constexpr HintStart kGarbageHint{{812, 168}, kGarbageIntoBin};

const BinRow kBinRow{.placeArea = {374, 44, 234, 196},
                     .placeAt = {506, 133},
                     .garbageHint = kGarbageHint,
                     .mouth = {418, 149, 184, 88},
                     .inside = {504, 96}};

// How the tasks end.
const TaskEnd kFiresEnd{.then = TaskEnd::Then::ActivateNext, .praiseDelay = kPraiseDelay, .hint = kVacuumHint};
const TaskEnd kWaterEnd{.then = TaskEnd::Then::NextTool,
                        .praiseDelay = kPraiseDelay,
                        .burst = Burst{.at = {473, 126}},
                        .thenDelay = 0.2f};
const TaskEnd kSmokeEnd{.then = TaskEnd::Then::ActivateNext,
                        .praiseDelay = kPraiseDelay,
                        .hint = kHammerHint,
                        .burst = Burst{.at = LevelBase::kCentre}};
const CrackWork kHammerWork{.toolOffset = {0, -kHammerAbove}};
const TaskEnd kCracksEnd{.then = TaskEnd::Then::NextTool,
                         .praiseDelay = kPraiseDelay,
                         .stopSound = TaskEnd::Sound::None,
                         .showIconNow = true,
                         .thenDelay = 0.2f};
// The broken wall is tamped like a crack, in one piece, and fades out.
const CrackWork kTamperWork{.motion = CrackWork::Motion::TamperSwings,
                            .toolOffset = kTamperFromWall,
                            .finish = CrackWork::Finish::FadeOut};
const TaskEnd kWallEnd{.then = TaskEnd::Then::ActivateNext,
                       .praiseDelay = kPraiseDelay,
                       .hint = kPaintHint,
                       .stopSound = TaskEnd::Sound::None,
                       .showIconNow = true};
// The stains vanish without a sound or a burst.
const TaskEnd kPaintEnd{.then = TaskEnd::Then::NextTool,
                        .praiseDelay = kPraiseDelay,
                        .stopSound = TaskEnd::Sound::None,
                        .showIconNow = true,
                        .thenDelay = 0.2f};
// Once the box has closed; the last wire was praised. The cutter goes to the lower slot.
const TaskEnd kWiresEnd{.then = TaskEnd::Then::ActivateNext,
                        .praiseDelay = -1,
                        .hint = kBinHint,
                        .slot = kCutter,
                        .stopSound = TaskEnd::Sound::None,
                        .showIconNow = true,
                        .trayPoint = LevelBase::kLowerSlot};
// The bin leaves by itself (endOfLevelActions); the icon shows after 0.3 s.
const TaskEnd kGarbageEnd{.then = TaskEnd::Then::EndLevel,
                          .praiseDelay = kPraiseDelay,
                          .slot = kBin,
                          .stopSound = TaskEnd::Sound::None,
                          .burst = Burst{.at = LevelBase::kCentre},
                          .flyHome = false};

// Where the arrows point as the tasks go on.
constexpr Vec2 kCrackArrows[] = {{313, 445}, {858, 695}};
constexpr Vec2 kWallArrow{572, 702};
constexpr Vec2 kStainArrows[] = {{83, 160}, {548, 420}, {897, 700}, {855, 315}};
constexpr Vec2 kWireArrows[] = {{588, 547}, {515, 395}, {590, 323}};

// An arrow no task points at any more: off screen, and not hopping back to its old spot.
void parkArrow(Node* arrow) {
    arrow->stopAllActions();
    arrow->setPosition(offscreenPoint);
}

}  // namespace

Inside_Hospital::Inside_Hospital()
    : LevelBase({insideHospitalLevel.config, kTools, kStages, kHints, kFirstHint}),
      hammering(*this, kHammer, kHammerWork, kCracksEnd),
      tamping(*this, kTamper, kTamperWork, kWallEnd),
      aim(*this, kExtinguisher, kAimRow),
      binDeposit(*this, kBin, kBinRow),
      painting(*this, kPaintRow),
      wireBox(*this, kWireBoxRow),
      wires(*this, kCutter, wireBox, kWireWork, kWiresEnd) {
    binDeposit.onCheck = [this](int deposited) { Completedust(deposited); };
    tamping.onAllDone = [this] {
        for (int k = 1; k <= kStains; ++k) moveArrowTo(targetArrows[k], kStainArrows[k - 1]);
        parkArrow(targetArrows[5]);
    };
}

// --- Objects in creation order ------------------------------------------------------------------

void Inside_Hospital::buildObjects() {
    background = createBackground(this, "inside_BG.jpg");

    scenery.push_back(createSprite(this, "IN_Stand.png", {851.97f, 513.93f}));
    for (auto [image, at] : {std::pair{"IN_curtains1.png", Vec2{717.15f, 519.43f}},
                             std::pair{"IN_curtains2.png", Vec2{988.75f, 517.94f}}}) {
        Sprite* curtain = createSprite(this, image, at);
        curtain->setScale(BtnX, 1);
        curtain->setAnchorPoint({0.5f, 1});
        scenery.push_back(curtain);
    }
    for (auto [image, at] : {std::pair{"IN_Bottlestand.png", Vec2{724.97f, 297.05f}},
                             std::pair{"IN_Bed.png", Vec2{633.14f, 150.51f}},
                             std::pair{"IN_drower.png", Vec2{349.83f, 105.57f}}}) {
        Sprite* piece = createSprite(this, image, at);
        piece->setScale(BtnX, 1);
        scenery.push_back(piece);
    }

    createToolProbe();
    createHandPointer();

    for (int i = 1; i <= kCracks; ++i) {
        Sprite* crack = createSprite(this, "IN_Crack.png", kCrackSpots[i - 1]);
        crack->setTag(i);
        wallCracks[i] = crack;
    }
    wallCracks[1]->setScale(BtnX, 1);
    wallCracks[2]->setScale(BtnX * 0.7f, 0.7f);
    wallCracks[2]->setRotation(-112.4f);

    brokenWall = createSprite(this, "IN_Brokenwall.png", kBrokenWallAt);

    damageCanvas = painting.createCanvas();
    drawStains();

    Sprite* lamp = createSprite(this, "IN_Light.png", {175.93f, 537.38f});
    lamp->setScale(BtnX, 1);
    scenery.push_back(lamp);
    lamp = createSprite(this, "IN_Light.png", {572.8f, 509.8f});
    lamp->setScale(BtnX * 0.7f, 0.7f);
    scenery.push_back(lamp);
    Sprite* clock = createSprite(this, "IN_Watch.png", {396.72f, 500.26f});
    clock->setScale(BtnX, 1);
    scenery.push_back(clock);

    plugBoard = createSprite(this, "IN_Plugbord.png", kPlugBoardAt);
    plugBoard->setScale(BtnX, 1);

    // The garbage lies still until the bin is placed.
    for (int i = 1; i <= kGarbage; ++i) {
        Sprite* piece = createSprite(this, kGarbageFiles[i - 1], kGarbageSpots[i - 1]);
        piece->setScale(0.8f);
        carriedObjects[i] = piece;
    }

    waterPuddle = createSprite(this, "IN_water.png", kWaterAt);

    for (int i = 1; i <= kFires; ++i) {
        const Vec2 at = kFireSpots[i - 1];
        ParticleSystem* fire = createParticles(this, i % 2 == 1 ? "fire.plist" : "fireParticle.plist", at);
        ParticleSystem* plume = createParticles(this, "smoke.plist", at);
        for (ParticleSystem* e : {fire, plume}) {
            if (!e) continue;
            e->setScale(1);
            e->resetSystem();
        }
        if (plume) plume->setVisible(false);
        fires[i] = fire;
        smokePlumes[i] = plume;
    }

    smokeCloud = createSmogCloud();
    smokeCloud->setOpacity(230);

    // The close-up of the switchboard: invisible at scale 0 until the cutter opens it.
    Layer* box = wireBox.create();
    wireShade = createSprite(box, "Trans_1.png", kCentre);
    wireShade->setScale(1.4f, 1);
    wireBoxBack = createSprite(box, "Wire_BoxBG.png", {545.18f, 384});
    redWire = createSprite(box, "Redwire_2.png", {545.02f, 384.73f});
    greenWire = createSprite(box, "Greenwire_2.png", {547.96f, 378.86f});
    blueWire = createSprite(box, "Bluewire_2.png", {543.55f, 411.15f});

    buildTrayBlock();

    for (int k = 1; k <= kArrows; ++k) {
        Sprite* arrow = createSprite(this, "aerroHint.png", kArrowSpots[k - 1]);
        arrow->setScale(BtnX, 1);
        arrow->setVisible(false);
        hopInPlace(arrow);
        targetArrows[k] = arrow;
    }
    for (int k = 1; k <= kCracks; ++k) hammering.add({.sprite = wallCracks[k], .arrow = targetArrows[k]});
    // Tested in this order; each buzzes until it is mended. Arrows 1..3 point at them
    // once the box is open.
    wires.add({greenWire, targetArrows[1], {499, 480, 118, 75}, {632.75f, 494.81f}, "Greenwire_1.png"});
    wires.add({blueWire, targetArrows[2], {474, 351, 89, 74}, {572.9f, 377.27f}, "Bluewire_1.png"});
    wires.add({redWire, targetArrows[3], {556, 269, 88, 61}, {644.49f, 293.74f}, "Redwire_1.png"});
    // The wall's arrow is arrow 1 by the time the tamper comes (stage 3).
    tamping.add({.sprite = brokenWall, .arrow = targetArrows[1]});

    toolSprites[kVacuum] = createSprite(this, "Vecume_used.png", offscreenPoint);
    toolSprites[kExtinguisher] = createSprite(this, "Fire_use.png", offscreenPoint);
    toolSprites[kSmogRemover] = createSprite(this, "Smog_use.png", offscreenPoint);
    toolSprites[kHammer] = createSprite(this, "humer_use.png", offscreenPoint);
    toolSprites[kHammer]->setAnchorPoint({0.5f, 0});
    toolSprites[kTamper] = createSprite(this, "ThapiTool.png", offscreenPoint);
    toolSprites[kTamper]->setAnchorPoint({0.5f, 0});
    toolSprites[kPaintTool] = createSprite(this, "Paint_tool.png", offscreenPoint);
    Sprite* cutter = createSprite(this, "Electo_cutter.png", offscreenPoint);
    cutter->setAnchorPoint({0.5f, 0.5f});
    cutter->setRotation(0);
    toolSprites[kCutter] = cutter;

    Sprite* bin = createSprite(this, "dustbin_use.png", offscreenPoint);
    bin->setScale(BtnX * 0.7f, 0.7f);
    toolSprites[kBin] = bin;
    const Size binSize = bin->contentSize();
    dustbinLid = createSprite(bin, "dustbin_use11.png", {binSize.width / 2, binSize.height / 2});
    dustbinLid->setGlobalZOrder(1);
    dustbinLid->setOpacity(kWhole);
    pickupGate = dustbinLid;

    cutterSparks = wires.attachSparks();

    // The foam starts at the nozzle aimed left; FireAction moves it with the aim.
    foamSpray = aim.attachFoam();

    // The first hint is shown by the framework right after this; the arrows join it.
    for (int k = 1; k <= kArrows; ++k) targetArrows[k]->setVisible(true);
}

void Inside_Hospital::drawStains() {
    AddPoint();
    for (const Stain& stain : kStainPlaces)
        painting.drawDamage({"IN_Painted.png", stain.at, BtnX * stain.scale, stain.scale, stain.rotation});
}

void Inside_Hospital::AddPoint() {
    painting.setCheckpoints({std::begin(kPaintCheckpoints), std::end(kPaintCheckpoints)});
}

void Inside_Hospital::resetall() {
    for (Node* n : std::initializer_list<Node*>{brokenWall, waterPuddle, smokeCloud, toolTray, handPointer,
                                                damageCanvas})
        n->setVisible(false);
    for (int i = 1; i <= kGarbage; ++i) carried(i)->setVisible(false);
    for (int i = 1; i <= kCracks; ++i) wallCracks[i]->setVisible(false);
    for (int i = 1; i <= kFires; ++i) {
        if (fires[i]) fires[i]->setVisible(false);
    }
    for (int k = 1; k <= kArrows; ++k) targetArrows[k]->setVisible(false);
    wireBox.shut();
}

// --- Tools ---------------------------------------------------------------------------------------

void Inside_Hospital::onTouchBegan() { painting.strokeFrom(touchPoint); }

void Inside_Hospital::onTrayStage(int stage) {
    if (stage != 2) return;
    moveArrowTo(targetArrows[1], kWallArrow);
    for (int k = 2; k <= kArrows; ++k) parkArrow(targetArrows[k]);
}

void Inside_Hospital::runTask(int slot) {
    switch (slot) {
        case kExtinguisher: FireAction(); break;
        case kVacuum: VecumeAction(); break;
        case kSmogRemover: SmogAction(); break;
        case kHammer: humerAction(); break;
        case kTamper: ThapiAction(); break;
        case kPaintTool: CleanPaint(); break;
        case kCutter: cutterAction(); break;
        case kBin: binDeposit.placeBin(); break;
        default: break;
    }
}

// --- Task 1: the fires ------------------------------------------------------------------------------

void Inside_Hospital::FireAction() {
    const bool allOut = aim.sprayFires(kFires, [this](int i) {
        return FireTarget{fires[i], fires[i] ? fires[i]->position() : Vec2{}, targetArrows[i], smokePlumes[i]};
    });
    if (allOut) completeTask(kFiresEnd);
}

// --- Task 2: the water -------------------------------------------------------------------------------

void Inside_Hospital::VecumeAction() {
    if (!kFloorArea.containsPoint(toolProbe->position())) return;
    if (waterPuddle->opacity() >= kWaterGone) {
        waterPuddle->setOpacity(static_cast<uint8_t>(waterPuddle->opacity() - 1));
        return;
    }
    waterPuddle->runAction(Sequence::create(
        {DelayTime::create(0.5f), Spawn::create({FadeOut::create(0.7f), ScaleTo::create(0.7f, 0)})}));
    completeTask(kWaterEnd);
}

// --- Task 3: the smoke ----------------------------------------------------------------------------------

void Inside_Hospital::SmogAction() {
    if (!smogFaded(smokeCloud, toolSprites[kSmogRemover]->position())) return;
    for (int i = 1; i <= kFires; ++i) {
        ParticleSystem* plume = smokePlumes[i];
        if (!plume) continue;
        plume->setVisible(false);
        plume->stopSystem();
    }
    completeTask(kSmokeEnd);
    for (int k = 1; k <= kCracks; ++k) moveArrowTo(targetArrows[k], kCrackArrows[k - 1]);
    for (int k = kCracks + 1; k <= kArrows; ++k) parkArrow(targetArrows[k]);
}

// --- Task 4: the wall cracks ------------------------------------------------------------------------------

void Inside_Hospital::humerAction() { hammering.strike(); }

// --- Task 5: the broken wall ---------------------------------------------------------------------------------

void Inside_Hospital::ThapiAction() { tamping.strike(); }

// --- Task 6: the paint stains -------------------------------------------------------------------------------

void Inside_Hospital::CleanPaint() {
    for (int k = 1; k <= kStains; ++k) targetArrows[k]->setVisible(false);

    // A stroke over no checkpoint still wipes what lies under its stamps.
    if (painting.paint(touchPoint) == DamagePainting::Result::Done) completeTask(kPaintEnd);
}

// --- Task 7: the switchboard and its wires ---------------------------------------------------------------------

void Inside_Hospital::cutterAction() {
    if (toolProbe->opacity() == kTaken) {
        wires.cut();
        return;
    }
    // Once the box has started to open the switchboard is done with, even in the moment
    // before the probe is marked.
    Layer* box = wireBox.layer();
    if (box->scaleX() != 0 || box->numberOfRunningActions() != 0) return;
    if (!kSwitchboardArea.containsPoint(toolProbe->position())) return;
    selectedTool = 0;
    Sprite* cutter = toolSprites[kCutter];
    cutter->setPosition(kCutterAtBoard);
    Sequence* cut = Sequence::create({RotateTo::create(0.2f, 6), RotateTo::create(0.2f, 1)});
    cutter->runAction(Sequence::create(
        {Repeat::create(cut, 6), DelayTime::create(0.7f), CallFunc::create([this] { openWireBox(); })}));
}

void Inside_Hospital::openWireBox() {
    wireBox.open([this] {
        toolProbe->setOpacity(kTaken);  // the cutter works on the wires from now on
        HandHint(kWiresHint.start, kWiresHint.kind);
        for (int k = 1; k <= kWires; ++k) moveArrowTo(targetArrows[k], kWireArrows[k - 1]);
        for (int k = kWires + 1; k <= kArrows; ++k) parkArrow(targetArrows[k]);
    });
    Sprite* home = icon(kCutter);
    home->stopAllActions();
    home->setVisible(true);
    // The player takes the cutter again for the wires.
    flyTool(kCutter, trayPointInScene(upperSlotPosition), {}, 0.3f, {DelayTime::create(0.3f)});
}

// --- Tasks 8 and 9: the bin (set down through runTask) and the garbage ------------------------------------------

void Inside_Hospital::depositTest(int index) { binDeposit.deposit(index); }

void Inside_Hospital::Completedust(int deposited) {
    if (deposited < kGarbage) return;
    TouchMethod(0);
    completeTask(kGarbageEnd);
    for (int i = 1; i <= kGarbage; ++i) carried(i)->setVisible(false);
}

std::vector<FiniteTimeAction*> Inside_Hospital::endOfLevelActions() {
    // The bin leaves the screen first; the tray follows and the key is saved on its way.
    Sprite* bin = toolSprites[kBin];
    return {
        DelayTime::create(0.6f),
        CallFunc::create([bin] { bin->runAction(EaseExponentialOut::create(MoveTo::create(1, kBinAway))); }),
        DelayTime::create(1),
        CallFunc::create([this] { markLevelDone(0.3f); }),
        DelayTime::create(0.4f),
        CallFunc::create([this] { phaseComplete(); }),
        DelayTime::create(2.5f),
        CallFunc::create([this] { finalStep(); }),
    };
}
