/*
 * Plays an office clean-up as eight tool tasks, offered two at a time over four tray stages.
 * Constant tables describe places, tools, hints and task endings; the constructor hands them to
 * the framework and the shared pieces, and buildObjects creates the nodes those pieces work on.
 * While a tool is in use, runTask sends its slot to a routine that does a little work per call and
 * reports the end through completeTask. The same target arrows serve one task after another, so
 * each handover has to move them. The last garbage deposit leads into endOfLevel, which plays the
 * closing sequence.
 */
#include "game/levels/office/Office_View.h"

#include <tuple>

#include "engine/action/Actions.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

namespace {

// Slots count from 1 and follow the row order of kTools. The icon numbers in kStages and the
// indexes of toolSprites are the same numbers, so a tool can't be moved in one place alone.
enum Slot { kExtinguisher = 1, kVacuum, kSmogRemover, kHammer, kTamper, kPaint, kCleaner, kDustbin };

// --- Where things stand ----------------------------------------------------------------------

constexpr Vec2 kDustSpots[Office_View::kDust] = {
    {235.49f, 77.65f}, {327.71f, 124.67f}, {424.52f, 79.58f}, {599.58f, 124.67f}, {746.78f, 74.28f}};
// Entry 0 is the crack near the floor, entry 1 the one high on the wall. These tables count from 0
// while the level's lists count from 1, hence the k - 1 in the lookups.
constexpr Vec2 kPlasterCrackSpots[2] = {{482.43f, 83.36f}, {789.64f, 692.86f}};
constexpr Vec2 kGarbageSpots[Office_View::kGarbage] = {
    {147.29f, 112.93f}, {378.93f, 121.14f}, {728.86f, 122.79f}, {876, 137}};
constexpr Vec2 kWallCrackSpots[2] = {{324.71f, 464.5f}, {727.21f, 449.71f}};
// One table places the flames, their smoke, the first arrows and the points the extinguisher is
// tested against, so moving an entry keeps all four together.
constexpr Vec2 kFireSpots[Office_View::kFires] = {
    {395.5f, 590.86f}, {643.57f, 594.14f}, {868.64f, 544.86f}, {393.71f, 318.29f}, {844, 198.21f}};

struct Furniture {
    const char* image;
    Vec2 at;
};
const Furniture kScenery[5] = {{"O_Ac.png", {510.36f, 579.5f}},
                               {"O_Table.png", {288.57f, 234.5f}},
                               {"O_sofaused.png", {663.14f, 206.57f}},
                               {"O_Flower.png", {916.14f, 173.72f}},
                               {"O_watch.png", {950.64f, 531.86f}}};
constexpr Vec2 kLightLeft{188.86f, 562.93f};
constexpr Vec2 kLightRight{834.23f, 562.82f};
constexpr Vec2 kFloorWaterAt{513.64f, 98.14f};
const char* const kGarbageImages[Office_View::kGarbage] = {"O_Grab1.png", "O_Grab2.png", "O_Grab2.png",
                                                           "O_Grab1.png"};

// The 30 points the paint task checks, over the three stains in turn.
constexpr Vec2 kPaintPoints[Office_View::kCheckpoints] = {
    {37, 246},  {82, 254},  {106, 226}, {71, 225},  {36, 199},  {102, 187}, {48, 158},  {511, 752},
    {466, 715}, {444, 684}, {507, 695}, {480, 672}, {483, 711}, {539, 650}, {588, 666}, {646, 693},
    {616, 676}, {651, 705}, {914, 432}, {967, 430}, {910, 389}, {978, 390}, {922, 341}, {953, 369},
    {901, 368}, {970, 319}, {996, 307}, {1001, 283}, {1016, 355}, {1012, 410}};

// --- Task areas (origin and size) and placements ------------------------------------------------

constexpr Rect kVacuumArea{223, 64, 600, 115};
// The vacuum lowers the opacity by one per call until it equals this value. From 255 that takes
// 155 calls, and the next call over the water finishes the task; an action then fades what is
// left.
constexpr uint8_t kPuddleDry = 100;
constexpr Vec2 kPuddleBurstAt{473, 126};
constexpr Vec2 kDustbinAway{-300, 204.67f};

// Arrows as the tasks go on.
constexpr Vec2 kWallCrackArrows[2] = {{327, 476}, {716, 465}};
constexpr Vec2 kPlasterCrackArrows[2] = {{492, 96}, {781, 682}};
constexpr Vec2 kStainArrows[3] = {{69, 221}, {496, 718}, {954, 379}};

using opacity::kTaken;
using opacity::kWhole;

// The hand's paths, by the kind numbers the tables use.
enum Hint {
    kHopToPuddle = 0,
    kToFirstFire = 1,  // the extinguisher's, and later the hammer's
    kZigzagThroughSmoke = 2,
    kHopToFloorCrack = 3,
    kToTopStain = 4,
    kAlongTheDust = 5,
    kHopToBinPlace = 6,
    kHopIntoBin = 7,
};

// Hints after a task hands over to the second tool of its pair.
constexpr HintStart kVacuumHint{{156, 395}, kHopToPuddle};
constexpr HintStart kHammerHint{{156, 388}, kToFirstFire};
constexpr HintStart kPaintHint{{157, 392}, kToTopStain};
constexpr HintStart kDustbinHint{{154, 400}, kHopToBinPlace};
// The hand starts beside the third piece of garbage and hops to (499, 210), which lies inside the
// bin's mouth: x 428 to 577, y 142 to 222.
constexpr HintStart kGarbageHint{{723, 156}, kHopIntoBin};

// --- The shared pieces' rows ------------------------------------------------------------------

const AimRow kAim{.left = {17, 93, 714, 645}, .right = {757, 90, 263, 659}};
const CrackWork kHammerWork{.motion = CrackWork::Motion::HammerBlows, .toolOffset = {0, -120}};
// The first tool of a pair ends with ActivateNext and a hint for its partner; the second, like the
// hammer here, ends with NextTool. The dustbin, last of all, ends with Nothing. A tool that
// changes its place in a pair needs its ending changed too.
const TaskEnd kHammerEnd{.then = TaskEnd::Then::NextTool,
                         .stopSound = TaskEnd::Sound::None,
                         .showIconNow = true,
                         .thenDelay = 0.2f};
// Tamped cracks are taken whether shown or not, and fade out.
const CrackWork kTamperWork{.motion = CrackWork::Motion::TamperSwings,
                            .toolOffset = {-25, -50},
                            .needsVisible = false,
                            .finish = CrackWork::Finish::FadeOut};
const TaskEnd kTamperEnd{.then = TaskEnd::Then::ActivateNext,
                         .hint = kPaintHint,
                         .stopSound = TaskEnd::Sound::None,
                         .showIconNow = true};
// The stamps stand 60 above the finger; the task is done below 6 checkpoints.
const PaintRow kPaintRow{.stampLift = 60, .doneBelow = 6, .stampScale = 3};
// The mouth and the point inside are fixed scene positions, not offsets from the bin. They fit
// only a bin standing at placeAt, so a new placeAt means moving both, along with the end of the
// kHopToBinPlace hint.
const BinRow kBinRow{.placeArea = {344, 73, 418, 331},
                     .placeAt = {502, 124},
                     .garbageHint = kGarbageHint,
                     .mouth = {428, 142, 149, 80},
                     .inside = {502, 85}};

// --- The tables the framework reads ---------------------------------------------------------------

const ToolDef kTools[] = {
    // 1 extinguisher: FireAction aims the probe and the foam (ExtinguisherAim).
    {.loopSound = "fire_used.mp3", .hideEmitterOnRelease = true},
    // 2 vacuum cleaner: the long hose reaches down to the left of the finger.
    {.spriteOffset = {-530, -100}, .probeOffset = Vec2{-65, -220}, .loopSound = "Vacume.mp3"},
    // 3 smoke remover: its own position is tested.
    {.loopSound = "storm.mp3"},
    // 4 hammer: its head is above the finger.
    {.probeOffset = Vec2{-10, 120}},
    // 5 tamping tool, 6 paint tool
    {.probeOffset = Vec2{10, 20}},
    {.probeOffset = Vec2{10, 24}},
    // 7 cleaner: the mop head is below and left of the handle's end.
    {.probeOffset = Vec2{-90, -190}},
    // 8 dustbin: its own position is tested.
    {},
};

// Row n retires icons 2n - 1 and 2n and brings in the next two: row 2 retires 3 and 4 and shows 5
// and 6. The fourth stage needs no row, as no pair follows tools 7 and 8.
const TrayStage kStages[] = {
    {.stage = 1, .upperIcon = 3, .lowerIcon = 4, .retired = {1, 2}, .nextStage = 2,
     .hint = HintStart{{151, 532}, kZigzagThroughSmoke}},
    {.stage = 2, .upperIcon = 5, .lowerIcon = 6, .retired = {3, 4}, .nextStage = 3,
     .hint = HintStart{{157, 525}, kHopToFloorCrack}},
    {.stage = 3, .upperIcon = 7, .lowerIcon = 8, .retired = {5, 6}, .nextStage = 4,
     .hint = HintStart{{157, 524}, kAlongTheDust}},
};

// The steps use fixed scene positions, so a path does not follow when its target is moved in the
// tables above. The starting point is not stored here but comes from the HintStart that names the
// path.
const HintPath kHints[] = {
    {kHopToPuddle, {HintStep::wait(0.5f), HintStep::jump({516, 137}, 0.6f, 60), HintStep::wait(0.5f)}},
    {kToFirstFire, {HintStep::wait(0.4f), HintStep::move({390, 587}, 1)}},
    {kZigzagThroughSmoke,
     {HintStep::wait(0.4f), HintStep::move({648, 570}, 1), HintStep::wait(0.1f), HintStep::move({378, 469}, 1),
      HintStep::wait(0.1f), HintStep::move({710, 415}, 1), HintStep::wait(0.1f), HintStep::move({379, 297}, 1)}},
    {kHopToFloorCrack, {HintStep::wait(0.5f), HintStep::jump({473, 149}, 0.6f, 80), HintStep::wait(0.5f)}},
    {kToTopStain, {HintStep::wait(0.4f), HintStep::move({447, 656}, 1)}},
    {kAlongTheDust,
     {HintStep::wait(0.4f), HintStep::move({501, 110}, 1), HintStep::wait(0.1f), HintStep::move({165, 85}, 1),
      HintStep::wait(0.1f), HintStep::move({813, 90}, 1), HintStep::wait(0.1f), HintStep::move({501, 110}, 1)}},
    {kHopToBinPlace, {HintStep::wait(0.5f), HintStep::jump({508, 121}, 0.6f, 60), HintStep::wait(0.5f)}},
    {kHopIntoBin, {HintStep::wait(0.5f), HintStep::jump({499, 210}, 0.6f, 50), HintStep::wait(0.5f)}},
};

}  // namespace

// The pieces receive only the level, their slot and their constant rows here. No sprite exists
// yet, so cracks, canvas and foam are connected later, in buildObjects.
Office_View::Office_View()
    : LevelBase({officeLevel.config, kTools, kStages, kHints, {{157, 516}, kToFirstFire}}),
      aim(*this, kExtinguisher, kAim),
      hammering(*this, kHammer, kHammerWork, kHammerEnd),
      tamping(*this, kTamper, kTamperWork, kTamperEnd),
      painting(*this, kPaintRow),
      bin(*this, kDustbin, kBinRow) {
    bin.onCheck = [this](int deposited) { Completedust(deposited); };
    // The tamper and the paint tool share a tray stage, so onTrayStage is not what separates them.
    // This callback moves the arrows from the cracks to the stains instead.
    tamping.onAllDone = [this] {
        for (int a = 1; a <= 3; ++a) moveArrowTo(targetArrows[a], kStainArrows[a - 1]);
        targetArrows[4]->setPosition(offscreenPoint);
    };
    for (int k = 1; k <= kFires; ++k) fireSpots[k] = kFireSpots[k - 1];
}

// --- Objects in creation order ----------------------------------------------------------------------

void Office_View::buildObjects() {
    background = createBackground(this, "Of_BG.jpg");
    for (int k = 1; k <= 5; ++k) {
        Sprite* piece = createSprite(this, kScenery[k - 1].image, kScenery[k - 1].at);
        piece->setScale(BtnX, 1);
        scenery[k] = piece;
    }
    createToolProbe();
    createHandPointer();

    // One lamp picture serves both sides, mirrored for the left.
    ceilingLights[1] = createSprite(this, "O_Light.png", kLightLeft);
    ceilingLights[1]->setFlippedX(true);
    ceilingLights[2] = createSprite(this, "O_Light.png", kLightRight);
    for (int k = 1; k <= 2; ++k) ceilingLights[k]->setScale(BtnX, 1);

    for (int k = 1; k <= kDust; ++k) {
        Sprite* patch = createSprite(this, "Levl_Dust.png", kDustSpots[k - 1]);
        // cleardust accepts only patches whose opacity is exactly kWhole, so a patch created with
        // any other value could never be cleaned.
        patch->setOpacity(kWhole);
        patch->setScale(BtnX, 1);
        dustPatches[k] = patch;
    }
    for (int k = 1; k <= 2; ++k) {
        Sprite* crack = createSprite(this, k == 1 ? "O_crack.png" : "O_wallCrack.png", kPlasterCrackSpots[k - 1]);
        crack->setScale(BtnX, 1);
        // The tag chooses this crack's arrow when the tamping list is filled below, so it has to
        // remain a valid arrow number.
        crack->setTag(k);
        plasterCracks[k] = crack;
    }
    for (int i = 1; i <= kGarbage; ++i)
        carriedObjects[i] = createSprite(this, kGarbageImages[i - 1], kGarbageSpots[i - 1]);
    floorWater = createSprite(this, "O_florewater.png", kFloorWaterAt);

    // The canvas takes its place in the creation order here, but its stains are drawn only at the
    // end of this method.
    damageCanvas = painting.createCanvas();

    for (int k = 1; k <= 2; ++k) {
        Sprite* crack = createSprite(this, "O_Crackk.png", kWallCrackSpots[k - 1]);
        crack->setScale(BtnX, 1);
        crack->setTag(k);
        wallCracks[k] = crack;
    }
    for (int k = 1; k <= kFires; ++k) {
        // Each spot gets a visible flame and a hidden smoke system. The tuple carries a pointer to
        // the member list, so the assignment at the end of the loop fills the level's own list and
        // not a copy.
        for (auto [list, plist, visible] : {std::tuple{&fires, "fireParticle.plist", true},
                                            std::tuple{&smokePlumes, "smoke.plist", false}}) {
            ParticleSystem* system = createParticles(this, plist, kFireSpots[k - 1]);
            // A system that could not be created leaves its entry unset, which is why resetall and
            // SmogAction test the pointers before using them.
            if (!system) continue;
            system->setScale(1);
            system->resetSystem();
            system->setVisible(visible);
            (*list)[k] = system;
        }
    }
    smokeCloud = createSmogCloud();

    buildTrayBlock();

    // The arrows begin on the fires, so the first task needs no handover of its own.
    for (int k = 1; k <= kFires; ++k) {
        Sprite* arrow = createSprite(this, "aerroHint.png", kFireSpots[k - 1]);
        arrow->setVisible(true);
        arrow->setScale(BtnX, 1);
        hopInPlace(arrow);
        targetArrows[k] = arrow;
    }
    // Crack k's arrow is arrow k, where the stages move the first two.
    for (int k = 1; k <= 2; ++k) {
        // The pointers are read at this moment, so the cracks and the arrows must already have
        // been created.
        hammering.add({.sprite = wallCracks[k], .arrow = targetArrows[k]});
        tamping.add({.sprite = plasterCracks[k], .arrow = targetArrows[plasterCracks[k]->tag()]});
    }

    // Tools wait at offscreenPoint while not in use. patchCleaned compares a position with that
    // exact point to tell whether the cleaner is parked.
    toolSprites[kVacuum] = createSprite(this, "Vecume_used.png", offscreenPoint);
    toolSprites[kExtinguisher] = createSprite(this, "Fire_use.png", offscreenPoint);
    toolSprites[kSmogRemover] = createSprite(this, "Smog_use.png", offscreenPoint);
    toolSprites[kHammer] = createSprite(this, "humer_use.png", offscreenPoint);
    toolSprites[kHammer]->setAnchorPoint({0.5f, 0});
    toolSprites[kTamper] = createSprite(this, "ThapiTool.png", offscreenPoint);
    toolSprites[kTamper]->setAnchorPoint({0.5f, 0});
    toolSprites[kPaint] = createSprite(this, "Paint_tool.png", offscreenPoint);
    Sprite* cleaner = createSprite(this, "ofc_Cleaner.png", offscreenPoint);
    // The mop is held by its top right corner and swings 6 degrees and back every 0.6 s without
    // end. patchCleaned has to undo both the anchor and the swing when the task is over.
    cleaner->setAnchorPoint({1, 1});
    cleaner->runAction(RepeatForever::create(Sequence::create({RotateBy::create(0.3f, 6), RotateBy::create(0.3f, -6)})));
    toolSprites[kCleaner] = cleaner;
    Sprite* dustbin = createSprite(this, "dustbin_use.png", offscreenPoint);
    dustbin->setScale(0.7f * BtnX, 0.7f);
    toolSprites[kDustbin] = dustbin;

    // The second picture is a child of the bin, so its position is in the bin's own coordinates:
    // half the content size centres it, and it moves and scales along with the bin.
    const Size binSize = dustbin->contentSize();
    pickupGate = createSprite(dustbin, "dustbin_use11.png", {binSize.width / 2, binSize.height / 2});
    pickupGate->setGlobalZOrder(1);

    // The foam starts at the nozzle; FireAction moves it with the aim.
    foamSpray = aim.attachFoam();

    AddPoint();
    // The stains follow the order of kPaintPoints: the first 7 points lie over this one, the next
    // 11 over the second and the last 12 over the third. Moving a stain means moving its points as
    // well.
    painting.drawDamage({.image = "O_paintedcolor.png", .at = {73.35f, 208.2f}, .scaleX = 0.7f, .scaleY = 0.7f});
    painting.drawDamage({.image = "O_Painted.png", .at = {549.79f, 709.29f}, .scaleX = BtnX});
    painting.drawDamage(
        {.image = "O_paintedcolor.png", .at = {952.43f, 357.57f}, .scaleX = BtnX, .flippedX = true});
}

// With 30 points and an end below 6, the task is over once 25 are painted, since 5 is the first
// count under the limit. Adding points without changing doneBelow makes the job longer.
void Office_View::AddPoint() { painting.setCheckpoints({std::begin(kPaintPoints), std::end(kPaintPoints)}); }

// Produces the repaired look by hiding the damage, the garbage, the arrows, the tray and the hand.
// Despite the name nothing returns to its starting state: opacities, positions and running actions
// are left as they are. It uses the nodes directly, so buildObjects must have run.
void Office_View::resetall() {
    for (Node* n : std::initializer_list<Node*>{damageCanvas, smokeCloud, toolTray, handPointer, floorWater})
        n->setVisible(false);
    for (int k = 1; k <= kDust; ++k) dustPatches[k]->setVisible(false);
    for (int k = 1; k <= 2; ++k) {
        plasterCracks[k]->setVisible(false);
        wallCracks[k]->setVisible(false);
    }
    for (int i = 1; i <= kGarbage; ++i) carried(i)->setVisible(false);
    for (int k = 1; k <= kFires; ++k) {
        if (ParticleSystem* fire = fires[k]) fire->setVisible(false);
        targetArrows[k]->setVisible(false);
    }
}

// --- Tools and stages -------------------------------------------------------------------------------

void Office_View::onTouchBegan() { painting.strokeFrom(touchPoint); }

// Points the arrows at the work of the new pair's first tool. Stage 1 has no branch because the
// smoke needs no arrows, and SmogAction places those for the hammer.
void Office_View::onTrayStage(int stage) {
    if (stage == 2) {
        for (int k = 1; k <= 2; ++k) moveArrowTo(targetArrows[k], kPlasterCrackArrows[k - 1]);
        for (int k = 3; k <= 4; ++k) targetArrows[k]->setPosition(offscreenPoint);
    } else if (stage == 3) {
        // Patch k gets arrow k, the number by which patchCleaned later hides it.
        for (int k = 1; k <= kDust; ++k) moveArrowTo(targetArrows[k], kDustSpots[k - 1]);
    }
}

// Most routines return early until their work is finished, so they must stand being called again
// and again. For the bin this covers only setting it down; the garbage goes through depositTest.
void Office_View::runTask(int slot) {
    switch (slot) {
        case kExtinguisher: FireAction(); break;
        case kVacuum: VecumeAction(); break;
        case kSmogRemover: SmogAction(); break;
        case kHammer: humerAction(); break;
        case kTamper: ThapiAction(); break;
        case kPaint: CleanPaint(); break;
        case kCleaner: cleardust(); break;
        case kDustbin: bin.placeBin(); break;
        default: break;
    }
}

// --- Task 1: five fires ---------------------------------------------------------------------------------

void Office_View::FireAction() {
    // The lambda puts together fire k's flame, aiming point, arrow and smoke whenever aim asks for
    // them. Flame and smoke can be null if their particle file did not load.
    const bool allOut = aim.sprayFires(kFires, [this](int k) {
        return FireTarget{fires[k], fireSpots[k], targetArrows[k], smokePlumes[k]};
    });
    if (!allOut) return;
    completeTask({.then = TaskEnd::Then::ActivateNext, .hint = kVacuumHint});
}

// --- Task 2: the puddle -----------------------------------------------------------------------------------

void Office_View::VecumeAction() {
    // The probe has to be over the water, not the finger. With the vacuum's offset of (-65, -220),
    // a finger at (516, 340) tests (451, 120), inside x 223 to 823 and y 64 to 179.
    if (!kVacuumArea.containsPoint(toolProbe->position())) return;
    // The test is for equality, so the steps must land exactly on kPuddleDry. Steps of 2 from 255
    // would go from 101 to 99 and miss it.
    if (floorWater->opacity() != kPuddleDry) {
        floorWater->setOpacity(static_cast<uint8_t>(floorWater->opacity() - 1));
        return;
    }
    floorWater->runAction(Sequence::create(
        {DelayTime::create(0.5f), Spawn::create({FadeOut::create(0.7f), ScaleTo::create(0.7f, 0)})}));
    completeTask({.then = TaskEnd::Then::NextTool,
                  .burst = Burst{Burst::Kind::ToolComplete, kPuddleBurstAt},
                  .thenDelay = 0.2f});
}

// --- Task 3: the smoke cloud --------------------------------------------------------------------------------

void Office_View::SmogAction() {
    if (!smogFaded(smokeCloud, toolSprite(kSmogRemover)->position())) return;
    // The smoke left by the fires goes together with the cloud; stopping the systems as well as
    // hiding them keeps them from emitting unseen.
    for (int k = 1; k <= kFires; ++k) {
        if (ParticleSystem* smoke = smokePlumes[k]) {
            smoke->setVisible(false);
            smoke->stopSystem();
        }
    }
    completeTask({.then = TaskEnd::Then::ActivateNext,
                  .hint = kHammerHint,
                  .burst = Burst{Burst::Kind::ToolComplete, kCentre}});
    // The hammer belongs to the same tray stage as the smoke remover, so its arrows are moved here
    // and not in onTrayStage.
    for (int k = 1; k <= 2; ++k) moveArrowTo(targetArrows[k], kWallCrackArrows[k - 1]);
}

// --- Tasks 4 and 5: two wall cracks, two cracks to tamp ------------------------------------------

void Office_View::humerAction() { hammering.strike(); }

// Works on the two plaster cracks added in buildObjects; kTamperEnd and the onAllDone callback
// from the constructor describe what follows.
void Office_View::ThapiAction() { tamping.strike(); }

// --- Task 6: the paint stains -------------------------------------------------------------------------------------

void Office_View::CleanPaint() {
    // The checkpoints form one flat list with no record of which stain they belong to, so all
    // three arrows vanish at the first stroke instead of one by one.
    for (int a = 1; a <= 3; ++a) targetArrows[a]->setVisible(false);

    // At most one checkpoint per move; below six the canvas is cleared and the task done.
    if (painting.paint(touchPoint) != DamagePainting::Result::Done) return;
    completeTask({.then = TaskEnd::Then::NextTool,
                  .stopSound = TaskEnd::Sound::None,
                  .showIconNow = true,
                  .thenDelay = 0.2f});
}

// --- Task 7: five dust patches ---------------------------------------------------------------------------------------

void Office_View::cleardust() {
    const Rect probe = toolProbe->boundingBox();
    for (int k = 1; k <= kDust; ++k) {
        Sprite* patch = dustPatches[k];
        if (!probe.containsPoint(patch->position()) || patch->opacity() != kWhole) continue;
        // Leaving kWhole at once marks the patch as taken. The fade starts only after 0.5 s, and
        // without this mark every move in that time would count the same patch again.
        patch->setOpacity(kTaken);
        progressCount += 1;
        patch->runAction(Sequence::create(
            {DelayTime::create(0.5f), FadeOut::create(0.8f), CallFunc::create([this, k] { patchCleaned(k); })}));
    }
}

// Runs 1.3 s after patch k was touched: 0.5 s of waiting and 0.8 s of fading. progressCount rises
// at the touch, not here, so it can already include patches that are still fading.
void Office_View::patchCleaned(int k) {
    targetArrows[k]->setVisible(false);
    completionBurst(dustPatches[k]->position());
    if (progressCount != kDust) return;

    Sprite* cleaner = toolSprite(kCleaner);
    // Parked already when the finger was lifted during the last fade: it must not fly in
    // from the parking place across the room.
    const bool parked = cleaner->position() == offscreenPoint;
    // Replaces the corner anchor from buildObjects, so that the position the cleaner flies to is
    // again the middle of its picture.
    cleaner->setAnchorPoint({0.5f, 0.5f});
    cleaner->stopAllActions();  // ends its wobble
    completeTask({.then = TaskEnd::Then::ActivateNext,
                  .hint = kDustbinHint,
                  .slot = kCleaner,
                  .stopSound = TaskEnd::Sound::None,
                  .showIconNow = true,
                  .flyHome = false});
    // completeTask was told not to fly the tool home because the flight starts here, 0.2 s later.
    // It must come after stopAllActions, which would cancel it.
    if (!parked) {
        cleaner->runAction(Sequence::create(
            {DelayTime::create(0.2f), CallFunc::create([this] { flyToolHome(kCleaner); })}));
    }
}

// --- Task 8: the dustbin and the garbage -----------------------------------------------------------------------------

void Office_View::depositTest(int index) { bin.deposit(index); }

// Receives the number of pieces in the bin from bin.onCheck. Any count below kGarbage returns at
// once, and levelEnded_ is set before the other work so that a further check cannot start the
// ending twice.
void Office_View::Completedust(int deposited) {
    if (levelEnded_ || deposited < kGarbage) return;
    levelEnded_ = true;

    TouchMethod(1.0f);
    // The bin does not go home: endOfLevel takes it off the screen.
    completeTask({.then = TaskEnd::Then::Nothing,
                  .slot = kDustbin,
                  .stopSound = TaskEnd::Sound::None,
                  .burst = Burst{Burst::Kind::ToolComplete, kCentre},
                  .flyHome = false});
    // Its icon comes back with the taken mark, not dimmed.
    runAction(Sequence::create(
        {DelayTime::create(0.3f), CallFunc::create([this] { icon(kDustbin)->setOpacity(kTaken); })}));
    endOfLevel();
    // Hidden and still: a hidden piece left pulsing would pass the pick-up test and could
    // be carried, unseen, into the bin again.
    for (int i = 1; i <= kGarbage; ++i) {
        carried(i)->stopAllActions();
        carried(i)->setVisible(false);
    }
}

// The bin waits 0.6 s and slides out to the left for 1 s, so the level is marked done at 1.6 s,
// phaseComplete follows at 2.0 s and finalStep at 4.5 s. The whole chain runs on the bin's sprite:
// stopping that sprite's actions would also cancel the remaining steps.
void Office_View::endOfLevel() {
    toolSprite(kDustbin)->runAction(Sequence::create({
        DelayTime::create(0.6f),
        EaseExponentialOut::create(MoveTo::create(1.0f, kDustbinAway)),
        CallFunc::create([this] { markLevelDone(0.3f); }),
        DelayTime::create(0.4f),
        CallFunc::create([this] { phaseComplete(); }),
        DelayTime::create(2.5f),
        CallFunc::create([this] { finalStep(); }),
    }));
}
