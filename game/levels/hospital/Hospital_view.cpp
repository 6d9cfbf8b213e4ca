/*
 * Plays the outdoor hospital level as a chain of tool tasks whose endings are described by TaskEnd
 * values. The tables at the top feed the base class; buildObjects creates the scene and registers
 * the cracks with their repair pieces, and from then on runTask sends the moves of the held tool
 * to one routine. Tasks reuse progressCount and the first few target arrows, so they count on
 * running one at a time in slot order. Garbage comes in through depositTest instead, and
 * Completedust ends the level once all seven pieces are in the bin.
 */
#include "game/levels/hospital/Hospital_view.h"

#include <cstdio>
#include <initializer_list>

#include "engine/action/Actions.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

namespace {

// --- Tools by tray slot -------------------------------------------------------------------

enum Slot { kHose = 1, kSmogRemover, kLadder, kHammer, kTamper, kPaint, kBrush, kBin };

// Rows stand in slot order, the first being slot 1 (kHose), so a row can't be moved without
// renumbering the Slot enum, the tray stages and the picture setup in buildObjects.
const ToolDef kTools[] = {
    // The spray sits on the hose; the probe is where the water lands.
    {.spriteOffset = {-370, 0},
     .probeOffset = Vec2{170, -5},
     .loopSound = "water_flower.mp3",
     .hideEmitterOnRelease = true},
    {.loopSound = "storm.mp3"},
    {},
    {.probeOffset = Vec2{-10, 120}},  // the hammer's head is above the finger
    {.probeOffset = Vec2{10, 20}},    // the tamper's plate
    {.probeOffset = Vec2{10, 24}},    // the roller
    {.loopSound = "towel.mp3"},       // the brush tests its own box
    {},
    // Slot 9 has no tool and is never offered.
};

// The hand's paths, by what they show.
enum HintKind {
    kHoseToFires = 0,
    kLadderToWing = 1,
    kHammerToCracks = 2,
    kPaintOverWalls = 3,
    kBrushAlongDust = 4,
    kBinToItsPlace = 5,
    kGarbageIntoBin = 6,
    kRemoverOverCloud = 7,
    kTamperToCrack = 8,
};

// Each row retires one pair of icons and offers the next: stage 1 takes away 1 and 2 and brings 3
// and 4. Its hint covers only the upper tool of the new pair; the hint for the lower one comes
// from the TaskEnd of the task before it.
const TrayStage kStages[] = {
    {.stage = 1,
     .upperIcon = 3,
     .lowerIcon = 4,
     .retired = {1, 2},
     .hideRetired = true,
     .nextStage = 2,
     .hint = HintStart{{155, 526}, kLadderToWing}},
    {.stage = 2,
     .upperIcon = 5,
     .lowerIcon = 6,
     .retired = {3, 4},
     .hideRetired = true,
     .nextStage = 3,
     .hint = HintStart{{152, 520}, kTamperToCrack}},
    {.stage = 3,
     .upperIcon = 7,
     .lowerIcon = 8,
     .retired = {5, 6},
     .hideRetired = true,
     .nextStage = 4,
     .hint = HintStart{{158, 525}, kBrushAlongDust}},
};

// Each path is found by its kind and continues from the start point of a HintStart, so the first
// move or jump here is already the target, not the tool's place in the tray.
const HintPath kHints[] = {
    {kHoseToFires, {HintStep::wait(0.5f), HintStep::jump({337, 371}, 0.6f, 70), HintStep::wait(0.5f)}},
    {kLadderToWing, {HintStep::wait(0.4f), HintStep::move({503, 297}, 1)}},
    {kHammerToCracks, {HintStep::wait(0.4f), HintStep::move({455, 618}, 1)}},
    {kPaintOverWalls,
     {HintStep::wait(0.4f), HintStep::move({737, 657}, 1), HintStep::wait(0.1f), HintStep::move({692, 643}, 1),
      HintStep::wait(0.1f), HintStep::move({779, 614}, 1), HintStep::wait(0.1f), HintStep::move({687, 569}, 1)}},
    {kBrushAlongDust,
     {HintStep::wait(0.5f), HintStep::jump({424, 183}, 0.6f, 80), HintStep::wait(0.3f), HintStep::move({139, 176}, 1),
      HintStep::move({836, 177}, 1), HintStep::wait(0.3f)}},
    {kBinToItsPlace, {HintStep::wait(0.5f), HintStep::jump({428, 214}, 0.6f, 60), HintStep::wait(0.5f)}},
    {kGarbageIntoBin, {HintStep::wait(0.5f), HintStep::jump({503, 212}, 0.6f, 60), HintStep::wait(0.5f)}},
    {kRemoverOverCloud,
     {HintStep::wait(0.4f), HintStep::move({592, 582}, 1), HintStep::wait(0.1f), HintStep::move({359, 493}, 1),
      HintStep::wait(0.1f), HintStep::move({650, 400}, 1), HintStep::wait(0.1f), HintStep::move({451, 341}, 1)}},
    {kTamperToCrack, {HintStep::wait(0.5f), HintStep::jump({308, 188}, 0.6f, 65), HintStep::wait(0.5f)}},
};

constexpr HintStart kFirstHint{{155, 526}, kHoseToFires};
// Shown when the fires are out. The smog, hammer, paint and bin hints belong to the lower tool of
// a pair, which gets no hint from kStages.
constexpr HintStart kSmogHint{{156, 399}, kRemoverOverCloud};
constexpr HintStart kHammerHint{{156, 399}, kHammerToCracks};
constexpr HintStart kPaintHint{{158, 399}, kPaintOverWalls};
constexpr HintStart kBinHint{{154, 391}, kBinToItsPlace};
// Starts beside garbage piece 7, at about (694, 261), and its path jumps to (503, 212), which lies
// within the bin's mouth: x 428 to 577, y 167 to 247.
constexpr HintStart kGarbageHint{{686, 275}, kGarbageIntoBin};

// --- Where things stand -------------------------------------------------------------------

constexpr Vec2 kRoofSpots[Hospital_view::kPeople] = {
    {310.93f, 604.15f}, {340.29f, 604.15f}, {370.7f, 604.15f}, {400.12f, 604.15f}, {430.25f, 604.15f}};
// Used twice: the patches are created here, and the arrows come to the same points when stage 3
// brings the brush.
constexpr Vec2 kDustSpots[Hospital_view::kDust] = {
    {111.33f, 287.14f}, {344.41f, 134.77f}, {540.8f, 135.05f}, {861.94f, 210.17f}};
constexpr Vec2 kCrackSpots[Hospital_view::kWallCracks] = {
    {338.82f, 376.66f}, {528.78f, 626.97f}, {721.6f, 641.11f}, {738.93f, 390.42f}};
constexpr Vec2 kGarbageSpots[Hospital_view::kGarbage] = {{239.02f, 363.45f}, {203.8f, 163.85f},  {283.05f, 225.49f},
                                                         {779.11f, 131.57f}, {777.64f, 216.69f}, {971.37f, 385.47f},
                                                         {693.99f, 260.72f}};
// Fire, plume and arrow of one number share a spot, and showerAction tests that same point against
// the probe.
constexpr Vec2 kFireSpots[Hospital_view::kFires] = {
    {368.17f, 513.88f}, {453.02f, 514.16f}, {529.34f, 517.09f}, {601.25f, 470.13f}, {726.0f, 550.85f},
    {375.23f, 343.91f}, {588.04f, 339.51f}, {706.92f, 376.2f},  {934.4f, 294.01f},  {943.21f, 133.66f}};
constexpr Vec2 kFloorCrackSpots[Hospital_view::kFloorCracks] = {{291.85f, 134.5f}, {780.3f, 180.27f}};

// Twelve points lie over the upper wall (y 573 and up) and twelve over the lower one (y 410 and
// down). The task ends with fewer than 4 left, that is when 21 are taken, so even with one wall
// fully covered at least 9 points of the other must be painted.
constexpr Vec2 kPaintPoints[Hospital_view::kCheckpoints] = {
    {713, 649}, {746, 650}, {768, 649}, {726, 621}, {758, 621}, {776, 620}, {718, 593}, {761, 595},
    {782, 595}, {739, 573}, {714, 410}, {744, 406}, {770, 406}, {725, 385}, {763, 388}, {785, 388},
    {724, 362}, {752, 363}, {773, 361}, {747, 347}, {742, 388}, {750, 370}, {741, 620}, {762, 604}};

// Where the arrows go as the tasks go on.
constexpr Vec2 kCrackArrows[Hospital_view::kWallCracks] = {{324, 380}, {540, 639}, {735, 662}, {727, 403}};
constexpr Vec2 kFloorCrackArrows[Hospital_view::kFloorCracks] = {{303, 132}, {768, 195}};
constexpr Vec2 kWallArrows[2] = {{747, 616}, {753, 389}};

// --- Task areas (origin and size) and placements --------------------------------------------

constexpr Rect kLadderArea{443, 200, 140, 366};
// Lies inside kLadderArea, which spans x 443 to 583 and y 200 to 566; the ladder snaps here from
// wherever in that area it was brought.
constexpr Vec2 kLadderPlace{471, 388};
constexpr Vec2 kFootOfLadder{551, 196};
// The same point as the roof spot of person 5, who therefore has to be gone before the others
// arrive.
constexpr Vec2 kWingEnd{430.25f, 604.15f};
constexpr Vec2 kAway{1050, 215};
constexpr float kHammerBelow = 120;
constexpr Vec2 kTamperFromCrack{-25, -50};
constexpr Vec2 kWallsDoneAt{713, 547};
constexpr Vec2 kBinAway{-300, 204.67f};

constexpr float kPraiseDelay = 0.3f;
constexpr float kNoPraise = -1;
constexpr int kDustStep = 5;
// A patch that starts at opacity 255 loses 5 per move and stands at 150 after 21 moves; the 22nd
// finds it below 151 and finishes it. Since 5 is only taken from values of 151 or more, the
// uint8_t can't wrap round.
constexpr int kDustClean = 151;
using opacity::kWhole;

// The hammer stands below a wall crack, the tamper left of and below a ground crack.
const CrackWork kHammerWork{.toolOffset = {0, -kHammerBelow}};
const CrackWork kTamperWork{.motion = CrackWork::Motion::TamperSwings,
                            .toolOffset = kTamperFromCrack,
                            .needsVisible = false,
                            .finish = CrackWork::Finish::FadeOut};
// The endings follow the tray pairs. The lower tool of a pair (slots 2, 4 and 6) ends with
// NextTool, as the pair is used up; the upper one (1, 3, 5 and 7) ends with ActivateNext and
// carries the hint for its neighbour.
const TaskEnd kHammerEnd{.then = TaskEnd::Then::NextTool,
                         .praiseDelay = kPraiseDelay,
                         .stopSound = TaskEnd::Sound::None,
                         .showIconNow = true,
                         .thenDelay = 0.3f};
const TaskEnd kTamperEnd{.then = TaskEnd::Then::ActivateNext,
                         .praiseDelay = kPraiseDelay,
                         .hint = kPaintHint,
                         .stopSound = TaskEnd::Sound::None,
                         .showIconNow = true};
// Stamps stand 40 above the finger; the walls go when fewer than 4 checkpoints are left.
const PaintRow kPaintRow{.stampLift = 40, .doneBelow = 4};
// The bin settles at placeAt, inside placeArea. The mouth is tested in scene coordinates around
// that place, so moving placeAt means moving mouth, inside and the end of the kGarbageIntoBin path
// with it.
const BinRow kBinRow{.placeArea = {344, 73, 418, 331},
                     .placeAt = {502, 149},
                     .garbageHint = kGarbageHint,
                     .mouth = {428, 167, 149, 80},
                     .inside = {502, 110}};

}  // namespace

// The four pieces keep a reference to this level, and their callbacks capture it, so they must not
// outlive it; as members they don't.
Hospital_view::Hospital_view()
    : LevelBase({hospitalLevel.config, kTools, kStages, kHints, kFirstHint}),
      hammering(*this, kHammer, kHammerWork, kHammerEnd),
      tamping(*this, kTamper, kTamperWork, kTamperEnd),
      binDeposit(*this, kBin, kBinRow),
      painting(*this, kPaintRow) {
    // The tamper's icon is still parked: the next stage brings it into the tray.
    hammering.onAllDone = [this] { activateIcon(kTamper); };
    // The arrows of the two ground cracks go on to the two broken walls. Arrows 3 and 4 have no
    // target in the paint task and are kept off the screen.
    tamping.onAllDone = [this] {
        for (int a = 1; a <= 2; ++a) moveArrowTo(targetArrows[a], kWallArrows[a - 1]);
        targetArrows[3]->setPosition(offscreenPoint);
        targetArrows[4]->setPosition(offscreenPoint);
    };
    // The count handed over is ignored, because Completedust asks binDeposit for it.
    binDeposit.onCheck = [this](int) { Completedust(); };
}

// --- Objects in creation order -------------------------------------------------------------

void Hospital_view::buildObjects() {
    // Order matters from here on: what is created later covers what came before, so ground, dust
    // and ground cracks come before the building, and the wall cracks after it.
    background = createBackground(this, "Church_BG.jpg");
    scenery.push_back(createSprite(this, "H_Flore.png", {507.6f, 220.9f}));

    // The Numbered members count from 1 and the constant tables from 0, hence the i - 1 here and
    // in the loops below.
    for (int i = 1; i <= kDust; ++i) dustPatches[i] = createSprite(this, "H_dustused.png", kDustSpots[i - 1]);
    for (int k = 1; k <= kFloorCracks; ++k)
        floorCracks[k] = createSprite(this, "floor-creck.png", kFloorCrackSpots[k - 1]);
    floorCracks[2]->setRotation(137.1f);

    scenery.push_back(createSprite(this, "H_hospital.png", {580.98f, 499.94f}));

    for (int i = 1; i <= kWallCracks; ++i) {
        Sprite* crack = createSprite(this, "H_crack1.png", kCrackSpots[i - 1]);
        crack->setTag(i);
        wallCracks[i] = crack;
    }
    wallCracks[2]->setScale(0.8f);
    wallCracks[2]->setRotation(79.99f);
    wallCracks[3]->setRotation(180);

    createToolProbe();
    createHandPointer();

    for (Vec2 place : {Vec2{939.08f, 263.65f}, Vec2{938.81f, 109.45f}}) {
        Sprite* ambulance = createSprite(this, "H_Ambulance.png", place);
        ambulance->setScale(BtnX, 1);
        scenery.push_back(ambulance);
    }

    // Called between the building and the people, so that the broken walls lie over the building
    // but under everybody and everything created later.
    buildDamageCanvas();

    for (int i = 1; i <= kPeople; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Hchar_%d.png", i);
        Sprite* person = createSprite(this, name, kRoofSpots[i - 1]);
        person->setScale(BtnX * 1.3f, 1.3f);
        roofPeople[i] = person;
    }

    // The garbage lies still until the bin is placed.
    for (int i = 1; i <= kGarbage; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "G_garbage%d.png", i);
        Sprite* piece = createSprite(this, name, kGarbageSpots[i - 1]);
        piece->setScale(0.8f);
        // The index under which a piece is stored is the one that depositTest receives and that
        // carried(i) looks up.
        carriedObjects[i] = piece;
    }

    for (int i = 1; i <= kFires; ++i) {
        const Vec2 spot = kFireSpots[i - 1];
        // Odd numbers burn with one effect and even ones with the other, five fires each.
        ParticleSystem* fire = createParticles(this, i % 2 == 1 ? "fire.plist" : "fireParticle.plist", spot);
        ParticleSystem* plume = createParticles(this, "smoke.plist", spot);
        for (ParticleSystem* system : {fire, plume}) {
            system->setScale(1);
            system->resetSystem();
        }
        // The plume is set going together with its fire but kept hidden, so showerAction only has
        // to make it visible when the fire goes out.
        plume->setVisible(false);
        fires[i] = fire;
        smokePlumes[i] = plume;
    }

    smokeCloud = createSmogCloud();

    buildTrayBlock();

    // One arrow per fire, but the first ones are used again: 1 to 4 for the wall cracks, 1 and 2
    // for the ground cracks and then the broken walls, 1 to 4 for the dust. Arrows 5 to 10 are
    // finished with once their fires are out.
    for (int i = 1; i <= kFires; ++i) {
        Sprite* arrow = createSprite(this, "aerroHint.png", kFireSpots[i - 1]);
        hopInPlace(arrow);
        targetArrows[i] = arrow;
    }
    // The arrows come to the cracks as their tasks come up.
    for (int i = 1; i <= kWallCracks; ++i) hammering.add({.sprite = wallCracks[i], .arrow = targetArrows[i]});
    // Arrows 1 and 2 are now registered with both repair pieces. That works because the hammer's
    // task is over before the tamper is offered.
    for (int k = 1; k <= kFloorCracks; ++k) tamping.add({.sprite = floorCracks[k], .arrow = targetArrows[k]});

    Sprite* hose = createSprite(this, "WaterPipe.png", offscreenPoint);
    const Size pipe = hose->contentSize();
    // The spray is a child of the hose, so its place is in the hose picture's own coordinates: 530
    // right of the middle. With the picture held 370 left of the finger, the water starts about
    // 160 to the right of it, close to the probe at 170.
    showerSpray = createParticles(hose, "waterShowerHead.plist", {530 + pipe.width / 2, pipe.height / 2});
    showerSpray->setVisible(false);
    toolSprites[kHose] = hose;
    toolEmitters[kHose] = showerSpray;

    toolSprites[kSmogRemover] = createSprite(this, "Smog_use.png", offscreenPoint);
    toolSprites[kLadder] = createSprite(this, "stair_use.png", offscreenPoint);
    toolSprites[kLadder]->setScale(1.3f);
    toolSprites[kHammer] = createSprite(this, "humer_use.png", offscreenPoint);
    // With the anchor at the middle of the lower edge, the tool's position means the end of its
    // handle and swings turn about that point. The toolOffset values of kHammerWork and
    // kTamperWork are measured for this anchor.
    toolSprites[kHammer]->setAnchorPoint({0.5f, 0});
    toolSprites[kTamper] = createSprite(this, "ThapiTool.png", offscreenPoint);
    toolSprites[kTamper]->setAnchorPoint({0.5f, 0});
    toolSprites[kPaint] = createSprite(this, "Paint_tool.png", offscreenPoint);
    toolSprites[kBrush] = createSprite(this, "BrushTool.png", offscreenPoint);

    Sprite* bin = createSprite(this, "dustbin_use.png", offscreenPoint);
    bin->setScale(BtnX * 0.7f, 0.7f);
    const Size binSize = bin->contentSize();
    dustbinLid = createSprite(bin, "dustbin_use11.png", {binSize.width / 2, binSize.height / 2});
    // Lifts the lid above everything of global order 0, whatever the order among siblings, so that
    // garbage going into the bin passes behind it.
    dustbinLid->setGlobalZOrder(1);
    dustbinLid->setOpacity(kWhole);
    toolSprites[kBin] = bin;
    // The lid also serves as the gate that keeps the garbage in its place until the bin has been
    // set down.
    pickupGate = dustbinLid;
}

// The canvas has to exist before anything is drawn into it. The two walls are only pixels there,
// with no sprites of their own, so painting can wipe them away bit by bit.
void Hospital_view::buildDamageCanvas() {
    damageCanvas = painting.createCanvas();
    AddPoint();
    // Drawn now, so that the walls are there from the first frame.
    painting.drawDamage({.image = "H_Brokewall.png", .at = {749.76f, 614.42f}, .rotation = 180});
    painting.drawDamage({.image = "H_Brokewall.png", .at = {748.02f, 384.27f}});
}

// Copies the table into a fresh list, so the points that painting takes off never touch the
// constant.
void Hospital_view::AddPoint() { painting.setCheckpoints({std::begin(kPaintPoints), std::end(kPaintPoints)}); }

void Hospital_view::resetall() {
    // The element type is spelled out because the list mixes a RenderTexture pointer with other
    // node pointers, from which no common type could be deduced. Hiding the canvas makes both
    // broken walls disappear in one step.
    for (Node* n : std::initializer_list<Node*>{damageCanvas, smokeCloud, toolTray, handPointer}) n->setVisible(false);
    for (int i = 1; i <= kDust; ++i) dustPatches[i]->setVisible(false);
    for (int i = 1; i <= kWallCracks; ++i) wallCracks[i]->setVisible(false);
    for (int i = 1; i <= kGarbage; ++i) carried(i)->setVisible(false);
    for (int i = 1; i <= kFires; ++i) {
        fires[i]->setVisible(false);
        targetArrows[i]->setVisible(false);
    }
    for (int k = 1; k <= kFloorCracks; ++k) floorCracks[k]->setVisible(false);
    for (int i = 1; i <= kPeople; ++i) roofPeople[i]->setVisible(false);
}

// --- Tray hooks ------------------------------------------------------------------------------

void Hospital_view::runTask(int slot) {
    switch (slot) {
        case kHose:
            showerAction();
            break;
        case kSmogRemover:
            SmogAction();
            break;
        case kLadder:
            ladderTask();
            break;
        case kHammer:
            humerAction();
            break;
        case kTamper:
            ThapiAction();
            break;
        case kPaint:
            CleanPaint();
            break;
        case kBrush:
            TilesCleaning();
            break;
        case kBin:
            dustbinTask();
            break;
        default:
            break;
    }
}

// Runs for every touch, whatever tool is held, so that a paint stroke starts where this finger
// came down and isn't joined to the end of an earlier one.
void Hospital_view::onTouchBegan() { painting.strokeFrom(touchPoint); }

void Hospital_view::onTrayStage(int stage) {
    // Stage 2 brings the tamper and stage 3 the brush. Stage 1 needs nothing here, as the ladder
    // has no arrow and ladderDone sends the arrows to the wall cracks.
    if (stage == 2) {
        for (int k = 1; k <= kFloorCracks; ++k) moveArrowTo(targetArrows[k], kFloorCrackArrows[k - 1]);
        // Arrows 3 and 4 last pointed at wall cracks, and there are only two cracks in the ground.
        targetArrows[3]->setPosition(offscreenPoint);
        targetArrows[4]->setPosition(offscreenPoint);
    } else if (stage == 3) {
        for (int i = 1; i <= kDust; ++i) moveArrowTo(targetArrows[i], kDustSpots[i - 1]);
    }
}

// --- Task 1: ten fires ------------------------------------------------------------------------

void Hospital_view::showerAction() {
    const Rect probe = toolProbe->boundingBox();
    // Every fire under the spray goes out in the same move, in fire order.
    for (int i = 1; i <= kFires; ++i) {
        ParticleSystem* fire = fires[i];
        // A fire that is out is invisible and therefore skipped, so it can't be counted twice
        // while the spray stays over it.
        if (!probe.containsPoint(fire->position()) || !fire->isVisible()) continue;
        targetArrows[i]->setVisible(false);
        fire->stopSystem();
        fire->setVisible(false);
        smokePlumes[i]->setVisible(true);
        targetFinished(fire->position());
        // Checked straight after the fire has been counted, so only the move that puts out the
        // tenth fire gets past this line; a move that hits nothing never reaches it.
        if (progressCount < kFires) continue;

        // The finger may still be down at this moment, so the spray is hidden here and not left to
        // hideEmitterOnRelease.
        showerSpray->setVisible(false);
        completeTask({.then = TaskEnd::Then::ActivateNext, .praiseDelay = kPraiseDelay, .hint = kSmogHint});
        return;
    }
}

// --- Task 2: the smoke cloud -----------------------------------------------------------------------

void Hospital_view::SmogAction() {
    // The call itself thins the cloud as the remover passes over it, judged by the tool's own
    // position and not the probe, and holds the routine back until the cloud is gone.
    if (!smogFaded(smokeCloud, toolSprite(kSmogRemover)->position())) return;
    for (int i = 1; i <= kFires; ++i) {
        smokePlumes[i]->setVisible(false);
        smokePlumes[i]->stopSystem();
    }
    completeTask({.then = TaskEnd::Then::NextTool, .praiseDelay = kPraiseDelay, .burst = Burst{.at = kCentre}});
}

// --- Task 3: the ladder and the people on the roof -----------------------------------------------------

void Hospital_view::ladderTask() {
    Sprite* ladder = toolSprite(kLadder);
    if (!kLadderArea.containsPoint(ladder->position())) return;
    // With no tool selected, further moves of the same touch don't come back here, which would
    // send the people down a second time.
    selectedTool = 0;  // the ladder stays against the wing
    ladder->setPosition(kLadderPlace);
    peopleComeDown();
}

void Hospital_view::peopleComeDown() {
    // Makes a step that changes the draw order at its turn in a sequence. The ladder was created
    // after the people and would cover them, so each person is raised to 100 for the climb and put
    // back to 0 at the foot.
    auto z = [](Node* person, int order) {
        return CallFunc::create([person, order] { person->setLocalZOrder(order); });
    };
    // Person 5 stands at the wing's end and goes first; the others walk there one by one.
    Sprite* last = roofPeople[5];
    last->runAction(Sequence::create({DelayTime::create(0.5f), z(last, 100), JumpTo::create(3, kFootOfLadder, 25, 8),
                                      z(last, 0), DelayTime::create(0.2f), JumpTo::create(3, kAway, 10, 15)}));
    for (int p = 4; p >= 1; --p) {
        Sprite* person = roofPeople[p];
        // Person 4 starts after 1 s, person 1 after 2.5 s, each half a second behind the one
        // before. Person 1 reaches the wing's end at 4.5 s, the foot at 7.5 s, waits 0.5 s and is
        // away at 11 s.
        const float first = 1.0f + 0.5f * static_cast<float>(4 - p);
        const float middle = 0.2f + 0.1f * static_cast<float>(4 - p);
        std::vector<FiniteTimeAction*> steps{DelayTime::create(first), JumpTo::create(2, kWingEnd, 2, 7),
                                             z(person, 100), JumpTo::create(3, kFootOfLadder, 25, 7), z(person, 0)};
        // Person 1 is the last down, so the burst at the foot marks that everybody has left the
        // roof.
        if (p == 1) steps.push_back(CallFunc::create([this] { completionBurst(kFootOfLadder); }));
        steps.push_back(DelayTime::create(middle));
        steps.push_back(JumpTo::create(3, kAway, 10, 15));
        if (p == 1) {
            steps.push_back(DelayTime::create(0.3f));
            // Hung on the last person's sequence, so the ladder isn't taken away and the hammer
            // isn't offered until about 11.3 s after the ladder was placed.
            steps.push_back(CallFunc::create([this] { ladderDone(); }));
        }
        person->runAction(Sequence::create(steps));
    }
}

void Hospital_view::ladderDone() {
    // The slot is named because ladderTask has already cleared selectedTool. Praise is left out,
    // as the burst came when the last person reached the ground.
    completeTask({.then = TaskEnd::Then::ActivateNext,
                  .praiseDelay = kNoPraise,
                  .hint = kHammerHint,
                  .slot = kLadder,
                  .stopSound = TaskEnd::Sound::None,
                  .showIconNow = true});
    for (int i = 1; i <= kWallCracks; ++i) moveArrowTo(targetArrows[i], kCrackArrows[i - 1]);
}

// --- Task 4: four wall cracks ----------------------------------------------------------------------------

void Hospital_view::humerAction() { hammering.strike(); }

// --- Task 5: two cracks in the forecourt ---------------------------------------------------------------------

void Hospital_view::ThapiAction() { tamping.strike(); }

// --- Task 6: painting over the broken walls ----------------------------------------------------------------------

void Hospital_view::CleanPaint() {
    // A stroke erases wherever its stamps fall; only a checkpoint under the roller counts.
    const DamagePainting::Result result = painting.paint(touchPoint);
    // Painted means that the stroke wiped something but met no checkpoint, so the arrows stay
    // until the first checkpoint is taken.
    if (result == DamagePainting::Result::Painted) return;
    targetArrows[1]->setVisible(false);
    targetArrows[2]->setVisible(false);
    if (result != DamagePainting::Result::Done) return;

    // Both walls went at once with the last checkpoint.
    completeTask({.then = TaskEnd::Then::NextTool,
                  .praiseDelay = kPraiseDelay,
                  .stopSound = TaskEnd::Sound::None,
                  .burst = Burst{.at = kWallsDoneAt},
                  .showIconNow = true,
                  .thenDelay = 0.3f});
    // The brush is the upper tool of the coming stage and still parked, like the tamper when the
    // hammer is done.
    activateIcon(kBrush);
}

// --- Task 7: dust on the forecourt ---------------------------------------------------------------------------------

void Hospital_view::TilesCleaning() {
    const Rect brush = toolSprite(kBrush)->boundingBox();
    for (int i = 1; i <= kDust; ++i) {
        Sprite* patch = dustPatches[i];
        // A finished patch (fading or gone) never counts again.
        if (!brush.containsPoint(patch->position()) || !patch->isVisible() || patch->numberOfRunningActions() != 0)
            continue;
        if (patch->opacity() < kDustClean) {
            targetArrows[i]->setVisible(false);
            // While the fade runs the action count keeps the patch out of the test above, and
            // afterwards Hide does, so each patch is counted once.
            patch->runAction(Sequence::create({FadeOut::create(0.2f), Hide::create()}));
            targetFinished(patch->position());
        } else {
            patch->setOpacity(static_cast<uint8_t>(patch->opacity() - kDustStep));
        }
    }
    // Tested after the loop, so a move that finishes two patches still ends the task once. The
    // exact comparison needs progressCount to have started from 0 for this task, although the
    // fires brought it to 10.
    if (progressCount != kDust) return;

    completeTask(
        {.then = TaskEnd::Then::ActivateNext, .praiseDelay = kPraiseDelay, .hint = kBinHint, .showIconNow = true});
}

// --- Task 8: the bin; task 9: the garbage --------------------------------------------------------------------------

void Hospital_view::dustbinTask() { binDeposit.placeBin(); }

void Hospital_view::depositTest(int index) { binDeposit.deposit(index); }

void Hospital_view::Completedust() {
    // The flag lets the ending run only once, even if another check arrives after the seventh
    // piece; with fewer pieces in, the check does nothing.
    if (levelEnded_ || binDeposit.deposited() < kGarbage) return;
    levelEnded_ = true;

    TouchMethod(0);
    // The bin does not fly home: it leaves the screen, and the level ends on its way.
    completeTask({.then = TaskEnd::Then::Nothing,
                  .praiseDelay = kPraiseDelay,
                  .slot = kBin,
                  .stopSound = TaskEnd::Sound::None,
                  .burst = Burst{.at = kCentre},
                  .flyHome = false});
    // The whole ending hangs on the bin's own actions, so stopping them would leave the level
    // unfinished. From the start, the bin sets off at 0.6 s, markLevelDone runs at 1.6 s,
    // phaseComplete at 2 s and finalStep at 4.5 s.
    toolSprite(kBin)->runAction(Sequence::create({
        DelayTime::create(0.6f),
        EaseExponentialOut::create(MoveTo::create(1, kBinAway)),
        CallFunc::create([this] { markLevelDone(0.3f); }),
        DelayTime::create(0.4f),
        CallFunc::create([this] { phaseComplete(); }),
        DelayTime::create(2.5f),
        CallFunc::create([this] { finalStep(); }),
    }));
    // The pieces are children of the level and not of the bin, so they would stay behind in
    // mid-air when it slides away.
    for (int i = 1; i <= kGarbage; ++i) carried(i)->setVisible(false);
}
