/*
 * Runs the garden repair level as eight tasks in pairs, from putting out fires to fitting new
 * fence boards. buildObjects creates the sprites, emitters and arrows, then hands the cracks to
 * hammering; the constant tables feed both this class and the framework. For the tool in hand,
 * runTask picks one task routine, which returns early until its goal is met and then calls
 * completeTask to say what follows. Visibility, opacity, rotation and progressCount hold the
 * progress, so changing how an object looks can change a task. resetall puts the same objects
 * straight into their finished state.
 */
#include "game/levels/garden/Garden_view.h"

#include <cstdio>

#include "engine/action/Actions.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

namespace {

// --- Where things stand ------------------------------------------------------------

constexpr Vec2 kWoodPositions[Garden_view::kBoards] = {
    {343.95f, 591.59f}, {540.25f, 591.59f}, {742.64f, 587.02f}, {891.76f, 583.98f}};
// None of these may be 0: woodAction reads a rotation of 0 as a board already fitted, so such a
// board would be skipped and the count could not reach kBoards.
constexpr float kWoodRotations[Garden_view::kBoards] = {18.19f, 14.11f, -20.44f, 18.23f};
// Also the base for the arrows once the lawn is watered: weed 1 at y 477.48 gets fire arrow 1 at
// 477.48 + 23 = 500.48. Weed k borrows fire arrow k, so there must be at least as many fires as
// weeds.
constexpr Vec2 kGrassPositions[Garden_view::kWeeds] = {{423.09f, 477.48f}, {438.96f, 400.74f}, {732.0f, 480.52f},
                                                       {777.65f, 433.35f}, {668.08f, 361.82f}, {741.13f, 227.91f}};
constexpr Vec2 kGarbagePositions[Garden_view::kGarbage] = {{67.65f, 129.11f}, {350.7f, 310.2f},  {292.87f, 459.33f},
                                                           {790.48f, 465.41f}, {744.83f, 298.02f}, {967.0f, 168.67f},
                                                           {764.6f, 151.93f}};
constexpr Vec2 kToyPositions[Garden_view::kToys] = {
    {169.61f, 256.93f}, {583.52f, 479.11f}, {522.65f, 217.37f}, {892.44f, 102.35f}};
// Cracks 1 to 3 stand in the scene; crack 4 in the rocking horse's own space.
constexpr Vec2 kCrackPositions[3] = {{239.83f, 242.48f}, {694.83f, 432.7f}, {435.47f, 203.26f}};
constexpr int kHorseCrack = 4;
constexpr Vec2 kHorseCrackPosition{122.0f, 170.0f};
constexpr Vec2 kFirePositions[Garden_view::kFires] = {{214.6f, 247.69f},  {232.0f, 673.13f},  {436.78f, 437.9f},
                                                      {523.52f, 305.51f}, {576.78f, 603.78f}, {957.21f, 407.47f},
                                                      {846.13f, 599.21f}};
constexpr Vec2 kCrackArrowPositions[Garden_view::kCracks] = {{218, 265}, {671, 455}, {427, 235}, {891, 263}};
// After the cracks the same arrows point at the loose boards.
constexpr Vec2 kBoardArrowPositions[Garden_view::kBoards] = {{354, 667}, {550, 667}, {726, 667}, {906, 667}};
// After watering, six fire arrows stand this far above the weeds.
constexpr float kWeedArrowRise = 23.0f;

constexpr Vec2 kFencePosition{510.48f, 570.41f};
constexpr Vec2 kLawnPosition{516.56f, 556.71f};
constexpr Vec2 kTreePosition{216.78f, 396.43f};
constexpr Vec2 kWebPosition{912.22f, 506.5f};
constexpr Vec2 kCatPosition{283.15f, 654.08f};

// --- Task areas (origin and size) and placements ----------------------------------------

const AimRow kAim{.left = {17, 93, 714, 645}, .right = {757, 90, 263, 659}};
constexpr Rect kLadderArea{287, 383, 86, 200};
constexpr Vec2 kLadderAtTree{316.46f, 498.13f};
constexpr Vec2 kDustbinAway{-544.72f, 145};
constexpr Rect kLawnArea{179, 488, 770, 96};
constexpr Vec2 kRainingFlowersAt{551, 733};
constexpr float kHammerAbove = 120.0f;  // the hammer stands this far below a crack it strikes
constexpr int kHammerSlot = 7;
constexpr int kDustbinSlot = 4;
// Agrees with arrow 4 at (891, 263): 263 - kHammerAbove = 143. It is a scene position, which the
// crack's own position, measured inside the horse, is not. Move the arrow and this together.
constexpr Vec2 kHammerAtHorse{891, 143};

constexpr float kGarbageRestScale = 1.0f;

// --- The tables the framework reads ---------------------------------------------------------

const ToolDef kTools[] = {
    // 1 extinguisher: FireAction aims the probe itself.
    {.loopSound = "fire_used.mp3", .hideEmitterOnRelease = true},
    // 2 smoke remover
    {.loopSound = "storm.mp3"},
    // 3 ladder, 4 dustbin
    {},
    {},
    // 5 watering can
    {.loopSound = "water_flower.mp3", .hideEmitterOnRelease = true},
    // 6 grass cutter: the mower deck is left of and below the finger
    {.probeOffset = Vec2{-20, -40}, .loopSound = "storm.mp3"},
    // 7 hammer: its head is above the finger
    {.probeOffset = Vec2{-10, 120}},
    // 8 new board
    {.probeOffset = Vec2{-5, 30}},
};

// The hand's paths, named by where they lead.
enum Hint {
    // The numbers have gaps and kHints has eight rows for ids up to 9, so an id is not a row
    // index; each row names its own id.
    kExtinguisherToFires = 0,
    kRemoverOverSmog = 2,
    kLadderToTree = 3,
    kDustbinToPlace = 4,
    kHopDown = 6,  // garbage into the bin, and the hammer to the cracks
    kBoardToFence = 7,
    kCutterOverWeeds = 8,
    kCanOverLawn = 9,
};

// The level opens with tools 1 and 2, so the first row already swaps them for 3 and 4. Each later
// row retires the pair the row before it brought in. The last nextStage, 4, has no row, because
// tool 8 ends the level instead of asking for another pair.
const TrayStage kStages[] = {
    {.stage = 1, .upperIcon = 3, .lowerIcon = 4, .retired = {1, 2}, .nextStage = 2,
     .hint = HintStart{{163, 517}, kLadderToTree}},
    {.stage = 2, .upperIcon = 5, .lowerIcon = 6, .retired = {3, 4}, .nextStage = 3,
     .hint = HintStart{{367, 554}, kCanOverLawn}},
    {.stage = 3, .upperIcon = 7, .lowerIcon = 8, .retired = {5, 6}, .nextStage = 4,
     .hint = HintStart{{167, 528}, kHopDown}},
};

const HintPath kHints[] = {
    {kExtinguisherToFires, {HintStep::wait(0.5f), HintStep::move({455, 503}, 0.4f)}},
    {kRemoverOverSmog,
     {HintStep::wait(0.4f), HintStep::move({663, 578}, 1), HintStep::move({390, 453}, 1),
      HintStep::move({720, 411}, 1)}},
    {kLadderToTree,
     {HintStep::wait(0.4f), HintStep::move({374, 482}, 1), HintStep::move({319, 597}, 1),
      HintStep::move({416, 369}, 1)}},
    {kDustbinToPlace, {HintStep::wait(0.4f), HintStep::move({554, 172}, 1)}},
    {kHopDown, {HintStep::wait(0.4f), HintStep::jump({458, 188}, 0.7f, 20)}},
    {kBoardToFence, {HintStep::wait(0.4f), HintStep::move({539, 595}, 1)}},
    {kCutterOverWeeds,
     {HintStep::wait(0.4f), HintStep::move({529, 463}, 1), HintStep::move({371, 356}, 1),
      HintStep::move({676, 358}, 1)}},
    {kCanOverLawn, {HintStep::wait(0.5f), HintStep::move({858, 547}, 0.4f)}},
};

// Hint starts after a task hands over to the next tool of its pair.
constexpr HintStart kSmogHint{{173, 380}, kRemoverOverSmog};
constexpr HintStart kDustbinHint{{166, 390}, kDustbinToPlace};
constexpr HintStart kGarbageHint{{686, 275}, kHopDown};
constexpr HintStart kCutterHint{{168, 384}, kCutterOverWeeds};
constexpr HintStart kBoardHint{{163, 395}, kBoardToFence};

// The mouth spans x 428 to 577 and y 167 to 247. The inside point, x 502, is under its middle and
// below its lower edge. These are scene positions that fit a bin standing at placeAt, so moving
// placeAt means moving them too.
const BinRow kBin{.placeArea = {344, 73, 418, 331},
                  .placeAt = {502, 149},
                  .garbageHint = kGarbageHint,
                  .mouth = {428, 167, 149, 80},
                  .inside = {502, 110},
                  .fallenLocalZ = 7};

// Each crack is praised as it closes (but the horse's); the fourth raises the new board.
const CrackWork kHammerWork{.toolOffset = {0, -kHammerAbove}, .praisePerCrack = 0.2f};
const TaskEnd kHammerEnd{.then = TaskEnd::Then::ActivateNext,
                         .praiseDelay = -1,
                         .hint = kBoardHint,
                         .stopSound = TaskEnd::Sound::None,
                         .showIconNow = true};

}  // namespace

Garden_view::Garden_view()
    : LevelBase({gardenLevel.config, kTools, kStages, kHints, {{163, 515}, kExtinguisherToFires}}),
      hammering(*this, kHammerSlot, kHammerWork, kHammerEnd),
      bin(*this, kDustbinSlot, kBin),
      aim(*this, 1, kAim) {
    bin.onCheck = [this](int deposited) { Completedust(deposited); };
    hammering.onAllDone = [this] {
        // The lists count from 1 and the position tables from 0, hence b - 1. Arrow b must go to
        // board b, because woodAction hides the arrow with the board's number.
        for (int b = 1; b <= kBoards; ++b) moveArrowTo(crackArrows[b], kBoardArrowPositions[b - 1]);
    };
}

// --- Objects ----------------------------------------------------------------------------------

void Garden_view::buildObjects() {
    background = createBackground(this, "G_Bg.jpg");
    fenceWall = createSprite(this, "G_brokewall.png", kFencePosition);
    createHandPointer();

    for (int k = 1; k <= kBoards; ++k) {
        Sprite* board = createSprite(this, "broken_wood.png", kWoodPositions[k - 1]);
        board->setScale(BtnX, 1.0f);
        // Whole opacity and a rotation other than 0 together mark a board as loose; woodAction
        // ignores a board that lacks either.
        board->setOpacity(opacity::kWhole);
        board->setRotation(kWoodRotations[k - 1]);
        woodPieces[k] = board;
    }
    for (int k = 1; k <= kWeeds; ++k) {
        grassTufts[k] = createSprite(this, "single_grass.png", kGrassPositions[k - 1]);
        grassTufts[k]->setScale(BtnX, 1.0f);
        grassTufts[k]->setVisible(true);
    }
    lawn = createSprite(this, "G_Grass.png", kLawnPosition);
    flowerLawn = createSprite(this, "G_flowerGrass.png", kLawnPosition);
    flowerLawn->setOpacity(0);
    gardenTree = createSprite(this, "G_tree.png", kTreePosition);
    // With the anchor at the bottom middle, a rotation pivots at the tree's foot, and
    // kTreePosition places that foot, not the picture's centre.
    gardenTree->setAnchorPoint({0.5f, 0.0f});
    sway(gardenTree, 1.0f, 1.3f);
    woodenWeb = createSprite(this, "G_Woodenweb.png", kWebPosition);
    createToolProbe();

    // The garbage lies still until the dustbin is placed.
    for (int i = 1; i <= kGarbage; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "G_garbage%d.png", i);
        carriedObjects[static_cast<size_t>(i)] = createSprite(this, name, kGarbagePositions[i - 1]);
    }
    toolSprites[3] = createSprite(this, "stair_use.png", offscreenPoint);
    cat = createSprite(this, "G_cat.png", kCatPosition);

    for (int k = 1; k <= kToys; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "C_Toy%d.png", k);
        toys[k] = createSprite(this, name, kToyPositions[k - 1]);
        toys[k]->setScaleX(BtnX);
    }
    toys[kHorse]->setAnchorPoint({0.5f, 0.0f});
    sway(toys[kHorse], 2.0f, 1.0f);

    for (int k = 1; k <= 3; ++k) {
        cracks[k] = createSprite(this, "G_crack1.png", kCrackPositions[k - 1]);
        cracks[k]->setScaleX(BtnX);
        cracks[k]->setTag(k);
    }
    cracks[2]->setScale(0.67f, 0.8f);
    cracks[2]->setRotation(-19.53f);
    cracks[3]->setRotation(48.87f);
    // As a child of the horse the crack moves with it while it sways. Its position is therefore in
    // the horse's space and cannot tell the hammer where to stand in the scene, which is why
    // hammering gets a fixed place for it.
    cracks[kHorseCrack] = createSprite(toys[kHorse], "G_crack1.png", kHorseCrackPosition);
    cracks[4]->setTag(4);
    cracks[4]->setScale(0.8f);
    cracks[4]->setRotation(34.77f);

    for (int k = 1; k <= kFires; ++k) {
        fireEmitters[k] =
            createParticles(this, k % 2 == 1 ? "fire.plist" : "fireParticle.plist", kFirePositions[k - 1]);
        smokeEmitters[k] = createParticles(this, "smoke.plist", kFirePositions[k - 1]);
        for (ParticleSystem* e : {fireEmitters[k], smokeEmitters[k]}) {
            // An emitter can be null here, so later code that touches the flames or smoke directly
            // tests for null as well.
            if (!e) continue;
            e->setScale(1.0f);
            e->resetSystem();
        }
        if (smokeEmitters[k]) smokeEmitters[k]->setVisible(false);
    }

    smog = createSmogCloud();

    buildTrayBlock();

    for (int k = 1; k <= kFires; ++k) {
        fireArrows[k] = createSprite(this, "aerroHint.png", kFirePositions[k - 1]);
        fireArrows[k]->setScaleX(BtnX);
        fireArrows[k]->setVisible(true);
        hopInPlace(fireArrows[k]);
    }
    for (int k = 1; k <= kCracks; ++k) {
        crackArrows[k] = createSprite(this, "aerroHint.png", kCrackArrowPositions[k - 1]);
        crackArrows[k]->setScaleX(BtnX);
        // Hidden until tray stage 3 brings out the hammer and the new board; onTrayStage shows
        // them then.
        crackArrows[k]->setVisible(false);
        hopInPlace(crackArrows[k]);
    }

    toolSprites[1] = createSprite(this, "Fire_use.png", offscreenPoint);
    toolSprites[2] = createSprite(this, "Smog_use.png", offscreenPoint);
    Sprite* dustbin = createSprite(this, "dustbin_use.png", offscreenPoint, 4);
    dustbin->setScale(BtnX * 0.7f, 0.7f);
    toolSprites[4] = dustbin;
    const Size binSize = dustbin->contentSize();
    dustbinLid = createSprite(dustbin, "dustbin_use11.png", {binSize.width / 2, binSize.height / 2});
    dustbinLid->setGlobalZOrder(1);
    pickupGate = dustbinLid;
    toolSprites[5] = createSprite(this, "shower_use.png", offscreenPoint, 2);
    toolSprites[6] = createSprite(this, "Grasscut_use.png", offscreenPoint, 2);
    toolSprites[7] = createSprite(this, "humer_use.png", offscreenPoint, 2);
    // The position now means the foot of the handle. This fits kHammerAbove: for crack 1 at y
    // 242.48 the foot goes to 122.48, leaving the head 120 higher, at the crack.
    toolSprites[7]->setAnchorPoint({0.5f, 0.0f});
    toolSprites[8] = createSprite(this, "broken_wood.png", offscreenPoint, 2);

    // The foam starts at the nozzle; FireAction moves it with the aim.
    foamEmitter = aim.attachFoam();
    const Size can = toolSprites[5]->contentSize();
    // The offset from the can's centre, 77 left and 57 up, is in the can's own space, so the water
    // stays at the same spot on the can as it is dragged.
    pourEmitter = createParticles(toolSprites[5], "waterPotPour.plist", {can.width / 2 - 77, can.height / 2 + 57});
    if (pourEmitter) {
        pourEmitter->setVisible(false);
        pourEmitter->setScale(1.0f, 1.0f);
    }
    toolEmitters[5] = pourEmitter;

    for (int k = 1; k <= kCracks; ++k) {
        // The horse's crack is struck from a fixed place beside the horse, without praise.
        const bool horse = k == kHorseCrack;
        // Cracks and arrows must exist before this point, since their pointers are handed over
        // here. An empty toolAt leaves cracks 1 to 3 to the offset in kHammerWork; crack 4 brings
        // its own place.
        hammering.add({.sprite = cracks[k],
                       .arrow = crackArrows[k],
                       .toolAt = horse ? std::optional<Vec2>(kHammerAtHorse) : std::nullopt,
                       .praised = !horse});
    }
}

// Shows the garden as it looks when finished, without playing any task, so its end state must
// match theirs: the same fence texture as woodAction and the same full flower lawn as
// FlowerShower. The smoke is not listed because buildObjects already left it hidden. Sprites are
// used without a null test, so buildObjects must have run first.
void Garden_view::resetall() {
    fenceWall->setTexture("G_woodwall.png");
    flowerLawn->setOpacity(opacity::kWhole);
    lawn->setOpacity(0);
    for (Node* n : std::initializer_list<Node*>{cat, smog, toolTray, handPointer}) n->setVisible(false);
    for (Sprite* s : woodPieces) s->setVisible(false);
    for (Sprite* s : grassTufts) s->setVisible(false);
    for (int i = 1; i <= kGarbage; ++i) carried(i)->setVisible(false);
    for (Sprite* s : cracks) s->setVisible(false);
    for (Sprite* s : crackArrows) s->setVisible(false);
    for (ParticleSystem* e : fireEmitters) {
        if (e) e->setVisible(false);
    }
    for (Sprite* s : fireArrows) s->setVisible(false);
}

// --- Tools ------------------------------------------------------------------------------------

void Garden_view::onToolTaken(int slot) {
    // The new board is held above the finger from the moment it is taken.
    if (slot == 8) toolSprites[8]->setPosition(touchPoint + Vec2{35, 90});
}

void Garden_view::onTrayStage(int stage) {
    if (stage != 3) return;
    for (Sprite* arrow : crackArrows) arrow->setVisible(true);
}

void Garden_view::runTask(int slot) {
    switch (slot) {
        case 1: FireAction(); break;
        case 2: SmogAction(); break;
        case 3: ladderTask(); break;
        case 4: dustbinTask(); break;
        case 5: FlowerShower(); break;
        case 6: grassCutTask(); break;
        case 7: humerAction(); break;
        case 8: woodAction(); break;
        default: break;
    }
}

// --- Task 1: the fires ------------------------------------------------------------------------

void Garden_view::FireAction() {
    // Left of the lattice the nozzle points left; over it, right.
    const bool allOut = aim.sprayFires(kFires, [this](int k) {
        return FireTarget{fireEmitters[k], kFirePositions[k - 1], fireArrows[k], smokeEmitters[k]};
    });
    if (!allOut) return;
    completeTask({.then = TaskEnd::Then::ActivateNext, .praiseDelay = 0.4f, .hint = kSmogHint});
}

// --- Task 2: the smog ---------------------------------------------------------------------------

void Garden_view::SmogAction() {
    // One step of fading per move: 255 moves clear it, the next one finishes.
    if (!smogFaded(smog, toolSprites[2]->position())) return;
    for (ParticleSystem* smoke : smokeEmitters) {
        if (!smoke) continue;
        smoke->setVisible(false);
        smoke->stopSystem();
    }
    completionBurst(kCentre);
    // The second tool of a pair ends with NextTool and passes no hint, because the hint for the
    // new pair stands in kStages. The first tool of a pair uses ActivateNext and brings the hint
    // for its partner.
    completeTask({.then = TaskEnd::Then::NextTool, .praiseDelay = 0.3f});
}

// --- Task 3: the ladder and the cat ---------------------------------------------------------------

void Garden_view::ladderTask() {
    Sprite* ladder = toolSprites[3];
    if (!kLadderArea.containsPoint(ladder->position())) return;
    const int t = selectedTool;
    // Clearing the selection ends the drag, so further touch moves do not start the cat's run
    // again. The slot is saved first because completeTask needs it seconds later, when
    // selectedTool no longer holds it.
    selectedTool = 0;
    ladder->setPosition(kLadderAtTree);
    // The waits and jumps add up: the cat lands at 0.3 + 3.0 = 3.3 s, the burst comes at 3.5 s,
    // and the task completes at 6.5 s, once the cat is out of sight.
    cat->runAction(Sequence::create({
        DelayTime::create(0.3f),
        JumpTo::create(3.0f, {379, 357}, 25, 7),
        DelayTime::create(0.2f),
        CallFunc::create([this] { completionBurst({360, 399}); }),
        JumpTo::create(3.0f, {1200, 175}, 20, 17),  // off the right edge
        CallFunc::create([this, t] {
            // No praise; the remover's sound stopped with its task.
            completeTask({.then = TaskEnd::Then::ActivateNext,
                          .praiseDelay = -1,
                          .hint = kDustbinHint,
                          .slot = t,
                          .stopSound = TaskEnd::Sound::None});
        }),
    }));
}

// --- Task 4: the dustbin and the garbage ------------------------------------------------------------

void Garden_view::dustbinTask() { bin.placeBin(); }

void Garden_view::onCarriedHome(int index) {
    // Picked up mid-pulse it stopped at a smaller scale; pulse from its resting size so
    // that repeated pick-ups do not shrink it.
    carried(index)->setScale(kGarbageRestScale);
    bin.startPulse(index);
}

void Garden_view::depositTest(int index) { bin.deposit(index); }

void Garden_view::Completedust(int deposited) {
    // Called with the number of pieces in the bin so far. Anything below kGarbage returns, and the
    // flag lets the ending run once even if the full count is reported again, which would
    // otherwise send the bin away and move on twice.
    if (garbageCollected_ || deposited < kGarbage) return;
    garbageCollected_ = true;

    TouchMethod(1.0f);
    // The dustbin touches its icon on the way out to the left.
    completeTask({.then = TaskEnd::Then::NextTool,
                  .praiseDelay = 0.3f,
                  .slot = kDustbinSlot,
                  .stopSound = TaskEnd::Sound::None,
                  .burst = Burst{Burst::Kind::ToolComplete, kCentre},
                  .onTheWay = {MoveTo::create(0.7f, kDustbinAway)}});
    for (int i = 1; i <= kGarbage; ++i) {
        carried(i)->stopAllActions();
        carried(i)->setVisible(false);
    }
}

// --- Task 5: watering the lawn ------------------------------------------------------------------------

void Garden_view::FlowerShower() {
    if (!kLawnArea.containsPoint(toolSprites[5]->position())) return;
    // Each move inside the area shifts one step of opacity from the plain lawn to the flowers. The
    // move that reaches kWhole still returns, and the next one finishes the task. Testing before
    // adding matters, because an 8-bit value would wrap from 255 to 0 and the lawn would start
    // over.
    if (flowerLawn->opacity() < opacity::kWhole) {
        lawn->setOpacity(static_cast<uint8_t>(lawn->opacity() - 1));
        flowerLawn->setOpacity(static_cast<uint8_t>(flowerLawn->opacity() + 1));
        return;
    }
    if (pourEmitter) pourEmitter->setVisible(false);
    completeTask({.then = TaskEnd::Then::ActivateNext,
                  .praiseDelay = 0.2f,
                  .hint = kCutterHint,
                  .burst = Burst{Burst::Kind::Flowers, kRainingFlowersAt}});
    // Six of the fire arrows now point at the weeds.
    for (int k = 1; k <= kWeeds; ++k) moveArrowTo(fireArrows[k], kGrassPositions[k - 1] + Vec2{0, kWeedArrowRise});
}

// --- Task 6: the weeds -----------------------------------------------------------------------------------

void Garden_view::grassCutTask() {
    // Every weed under the mower goes in the same move.
    const Rect probe = toolProbe->boundingBox();
    for (int k = 1; k <= kWeeds; ++k) {
        Sprite* weed = grassTufts[k];
        // Visibility doubles as the "not yet cut" mark. Without this test a weed already cut would
        // be counted again on the next move over it.
        if (!weed->isVisible() || !probe.containsPoint(weed->position())) continue;
        fireArrows[k]->setVisible(false);
        // Nothing else in this routine raises progressCount, so the check after the loop depends
        // on targetFinished counting the weed.
        targetFinished(weed->position());
        weed->setVisible(false);
    }
    // Tested after the loop, so several weeds cut in one move are all counted first. The count
    // must start from 0 for this task, as woodAction uses the same field for its boards.
    if (progressCount < kWeeds) return;

    // The weeds are their own praise: flowers, no clip.
    completeTask({.then = TaskEnd::Then::NextTool,
                  .praiseDelay = -1,
                  .burst = Burst{Burst::Kind::Flowers, kCentre}});
}

// --- Task 7: the cracks -------------------------------------------------------------------------------------

void Garden_view::humerAction() { hammering.strike(); }

// --- Task 8: the fence boards ---------------------------------------------------------------------------------

void Garden_view::woodAction() {
    const Rect probe = toolProbe->boundingBox();
    for (int k = 1; k <= kBoards; ++k) {
        Sprite* loose = woodPieces[k];
        // A board qualifies while it is still tilted, fully opaque and has its centre under the
        // probe. Exact comparison with 0 works because the fitting sets the rotation to exactly 0
        // and the starting angles are all far from it.
        if (loose->rotation() == 0 || loose->opacity() != opacity::kWhole || !probe.containsPoint(loose->position()))
            continue;

        praise(0.2f);
        playOnce(kTrayTapSound);
        const int t = selectedTool;
        selectedTool = 0;
        Sprite* board = toolSprites[8];
        board->runAction(Sequence::create({
            Spawn::create({RotateBy::create(0.3f, 360), JumpTo::create(0.3f, loose->position(), 5, 2)}),
            DelayTime::create(0.2f),
            CallFunc::create([this, loose, board, t] {
                // This both straightens the board and marks it as fitted. It happens 0.5 s after
                // the touch, when the 0.3 s flight and the 0.2 s pause are over.
                loose->setRotation(0);
                board->setPosition(offscreenPoint);
                if (Sprite* i = icon(t)) i->setVisible(true);
                completionBurst(loose->position());
            }),
        }));
        // Counted at once and not in the callback above, so the last board is recognised in this
        // same call and the level's end can be started from here.
        progressCount += 1;
        crackArrows[k]->setVisible(false);

        if (progressCount == kBoards) {
            // The straight fence is now in the new texture, so the separate boards would only
            // cover it. The last board's sequence still runs and straightens a piece that is
            // already hidden.
            for (Sprite* s : woodPieces) s->setVisible(false);
            fenceWall->setTexture("G_woodwall.png");
            // Praised above, as every board is; the flight home runs beside the fitting,
            // which parks the board again.
            completeTask({.then = TaskEnd::Then::EndLevel,
                          .praiseDelay = -1,
                          .slot = t,
                          .stopSound = TaskEnd::Sound::None,
                          .showIconNow = true,
                          .thenDelay = 0.3f});
        }
        // One board is fitted per move, even if the probe covers two. Going on would save a slot
        // of 0, as the selection was cleared above, and start a second flight on the same tool
        // sprite.
        return;
    }
}

// --- The end ---------------------------------------------------------------------------------------------------

std::vector<FiniteTimeAction*> Garden_view::endOfLevelActions() {
    return {CallFunc::create([this] { endOfLevel(); })};
}

void Garden_view::endOfLevel() {
    // The key is written as the tray starts to leave, so leaving the scene during the
    // celebration still keeps the garden repaired.
    markLevelDone(0);  // the tray leaves at once
    // Counted from this call, phaseComplete runs at 0.8 s and finalStep at 0.8 + 2.5 = 3.3 s. Both
    // steps run as actions of the tray, so stopping the tray's actions in between would leave the
    // level without its final step.
    toolTray->runAction(Sequence::create({DelayTime::create(0.8f), CallFunc::create([this] { phaseComplete(); }),
                                          DelayTime::create(2.5f), CallFunc::create([this] { finalStep(); })}));
}
