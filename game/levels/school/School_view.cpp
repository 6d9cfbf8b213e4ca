/*
 * Plays the school level as a chain of repairs: fires, smog, electric box, wires in a close-up,
 * wall cracks, ground cracks, fallen pole, hydrant and dry grass. Constant tables give the
 * framework the tools, tray stages and hints; buildObjects creates the nodes and registers wires
 * and cracks with the shared pieces. While a tool is held, runTask sends its slot to a routine,
 * which returns until its target is reached and finishes through completeTask, whose TaskEnd names
 * what follows. Timed tasks clear selectedTool and carry the slot number in their callbacks. The
 * hint arrows are shared, so each stage or task moves them on before they are needed again.
 */
#include "game/levels/school/School_view.h"

#include "engine/action/Actions.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

namespace {

// --- Where things stand --------------------------------------------------------------------------

constexpr Vec2 kFirePositions[School_view::kFires] = {{209.67f, 277.87f}, {366.43f, 640.38f}, {657.02f, 659.45f},
                                                      {787.64f, 534.7f},  {952.01f, 515.62f}, {863.95f, 411.42f},
                                                      {514.66f, 291.08f}};

// The defaults let a row leave out what it doesn't change: the second ground crack gives only its
// place and so stands at full size, unturned.
struct Placed {
    Vec2 at;
    float sx = 1, sy = 1;
    float rotation = 0;
};
const Placed kWallCrackPlaces[School_view::kWallCracks] = {
    {{292.59f, 461.05f}, 0.45f, 0.5f},
    {{377.71f, 503.61f}, 0.84f, 0.84f},
    {{629.55f, 533.24f}, 0.84f, 0.84f, 178.21f},
    {{840.56f, 473.07f}, 0.84f, 0.84f, -85.76f},
};
// buildObjects reads only place and scale from these rows; a rotation entered here would not reach
// the sprite, unlike in the wall crack table.
const Placed kPlasterCrackPlaces[School_view::kPlasterCracks] = {
    {{344.6f, 307.48f}, 0.5f, 0.5f},
    {{305.02f, 123.62f}},
};

// Shared by the pole on the ground and the one on the crane's hook, so the angle matches when one
// replaces the other.
constexpr float kPoleTilt = -71.9f;
constexpr Vec2 kFallenPoleAt{946.14f, 103.8f};
// Each point is the wire's fixed upper left corner, not its middle, because the sprites are
// anchored at {0, 1}.
constexpr Vec2 kBrokenWireAt[2] = {{263.82f, 593.77f}, {157.9f, 550.1f}};
constexpr float kBrokenWireTilt[2] = {29.53f, 27.0f};

// The close-up's wires, in the box layer's space.
constexpr Vec2 kRedWireAt{545.02f, 384.73f};
constexpr Vec2 kGreenWireAt{547.96f, 378.86f};
constexpr Vec2 kBlueWireAt{543.55f, 411.15f};

// Arrows as the stages and tasks move them on.
constexpr Vec2 kBoxArrow{216, 414};
// Same order as kWireCuts, because arrow w is registered with row w and hidden or shown for that
// wire.
constexpr Vec2 kWireArrows[School_view::kWires] = {{588, 547}, {515, 395}, {590, 323}};
constexpr Vec2 kWallCrackArrows[School_view::kWallCracks] = {{291, 510}, {375, 542}, {618, 569}, {824, 494}};
// Arrows 1 and 2 come here once the wall cracks are done; tray stage 2 covers both jobs, so no
// stage change could move them.
constexpr Vec2 kPlasterArrows[School_view::kPlasterCracks] = {{342, 317}, {300, 137}};
constexpr Vec2 kHydrantArrow{907, 247};
constexpr Vec2 kPatchArrow{249, 335};

// --- Task areas (origin and size) and placements -------------------------------------------------

constexpr Rect kBoxArea{185, 341, 68, 60};
constexpr Vec2 kTesterAtBox{260.3f, 417.02f};
constexpr float kTesterWiggleTo = 6, kTesterWiggleBack = 1;

// Green, blue, red: the arrows were placed over them in that order.
struct WireCut {
    // Tray stage 1 and the close-up pair these rows by position, so area, cutter place and picture
    // must stay together in one row.
    Rect area;
    Vec2 cutterAt;
    const char* cutImage;
};
// Row order has to match the live array in buildObjects, which pairs row 1 with the green wire,
// row 2 with the blue and row 3 with the red.
const WireCut kWireCuts[School_view::kWires] = {
    {{499, 480, 118, 75}, {632.75f, 494.81f}, "Greenwire_2.png"},
    {{474, 351, 89, 74}, {572.9f, 378.27f}, "Bluewire_2.png"},
    {{556, 269, 88, 61}, {644.49f, 293.74f}, "Redwire_2.png"},
};


constexpr Rect kCraneArea{635, 109, 228, 187};
// The first lift rises from here to kCraneHigh, 151.14 points, and drops back; the second goes to
// kCraneLift, 133.07 points up, and holds there.
constexpr Vec2 kCraneLow{1244.69f, -264.3f};
constexpr Vec2 kCraneHigh{1244.69f, -113.16f};
constexpr Vec2 kCraneLift{1246.33f, -131.23f};
constexpr Vec2 kCraneAway{1307.12f, -134.51f};
constexpr Vec2 kCraneBurstAt{525, 485};

constexpr Rect kHydrantArea{847, 290, 99, 84};
constexpr Vec2 kWrenchAtHydrant{906.83f, 325.94f};
// The wrench swings from 83 to 108 degrees and back, 25 degrees each way. It is also created at
// the rest angle, so the first swing starts without a jump.
constexpr float kWrenchRest = 83, kWrenchTurn = 108;

// Compared with the can sprite's own position, since the can has no probe offset: x from 60 to
// 266, y from 258 to 361.
constexpr Rect kPatchArea{60, 258, 206, 103};
constexpr Vec2 kPatchBurstAt{193, 310};

// Out of 255, so new grass starts a little over half opaque instead of appearing from nothing.
constexpr uint8_t kGrowFrom = 150;  // grass fades in from here
constexpr float kPraiseDelay = 0.3f;

// An arrow no longer needed: its hop would carry it back, so it stops first.
void parkArrow(Node* arrow) {
    // Parking is not final. Arrow 4 is parked when the close-up opens, yet tray stage 2 moves it
    // over the fourth wall crack.
    arrow->stopAllActions();
    arrow->setPosition(offscreenPoint);
}

// --- The tables the framework reads --------------------------------------------------------------

using enum School_view::HintKind;

// A row's place is its tool number, so the order has to agree with the slots that runTask switches
// on. Rows without a probe offset belong to the tools whose routines read the sprite's position
// instead of toolProbe.
const ToolDef kTools[] = {
    // 1 hose: the spray is its own and goes off on release.
    {.spriteOffset = {-370, 0}, .probeOffset = Vec2{170, -5}, .loopSound = "water_flower.mp3",
     .hideEmitterOnRelease = true},
    // 2 smoke remover: tests its sprite
    {.loopSound = "storm.mp3"},
    // 3 tester, 4 cutter, 5 hammer, 6 trowel
    {.probeOffset = Vec2{-40, -30}},
    {.probeOffset = Vec2{-50, -5}},
    {.probeOffset = Vec2{-10, 120}},
    {.probeOffset = Vec2{10, 20}},
    // 7 crane: the truck stands right of and below the finger, the hook near it
    {.spriteOffset = {600, -450}, .probeOffset = Vec2{150, -60}, .loopSound = "machine.mp3"},
    // 8 wrench
    {.probeOffset = Vec2{10, -5}},
    // 9 watering can: tests its sprite; the pour is its own and goes off on release
    {.loopSound = "water_flower.mp3", .hideEmitterOnRelease = true},
};

// The watering can comes alone, between the two usual slots.
const TrayStage kStages[] = {
    {.stage = 1, .upperIcon = 3, .lowerIcon = 4, .retired = {1, 2}, .nextStage = 2,
     .hint = HintStart{{157, 524}, kTesterToBox}},
    {.stage = 2, .upperIcon = 5, .lowerIcon = 6, .retired = {3, 4}, .nextStage = 3,
     .hint = HintStart{{173, 519}, kUpToTheSchool}},
    {.stage = 3, .upperIcon = 7, .lowerIcon = 8, .retired = {5, 6}, .nextStage = 4,
     .hint = HintStart{{154, 519}, kCraneToPole}},
    {.stage = 4, .upperIcon = 9, .upperAt = Vec2{99.61f, 185.74f}, .retired = {7, 8}, .nextStage = 5,
     .hint = HintStart{{154, 484}, kCanToPatch}},
};

// The steps say only where the hand goes; its starting point comes from the HintStart that names
// the path. That is how kUpToTheSchool serves twice, from {161, 527} for the opening hint and from
// {173, 519} at tray stage 2.
const HintPath kHints[] = {
    {kTesterToBox, {HintStep::wait(0.4f), HintStep::move({219, 372}, 1)}},
    {kCutterToWires, {HintStep::wait(0.4f), HintStep::move({497, 387}, 1)}},
    {kUpToTheSchool, {HintStep::wait(0.4f), HintStep::move({340, 616}, 1)}},
    {kTrowelToCrack, {HintStep::wait(0.5f), HintStep::jump({341, 345}, 0.6f, 30), HintStep::wait(0.5f)}},
    {kCraneToPole, {HintStep::wait(0.5f), HintStep::jump({788, 144}, 0.6f, 30), HintStep::wait(0.5f)}},
    {kWrenchToHydrant, {HintStep::wait(0.5f), HintStep::jump({867, 319}, 0.6f, 40), HintStep::wait(0.5f)}},
    {kCanToPatch, {HintStep::wait(0.5f), HintStep::jump({244, 302}, 0.6f, 60), HintStep::wait(0.5f)}},
    {kRemoverOverSmog,
     {HintStep::wait(0.4f), HintStep::move({592, 582}, 1), HintStep::wait(0.1f), HintStep::move({359, 493}, 1),
      HintStep::wait(0.1f), HintStep::move({650, 400}, 1), HintStep::wait(0.1f), HintStep::move({451, 341}, 1)}},
};

// Hints shown when a task hands over to the second tool of its pair.
constexpr HintStart kSmogHint{{156, 399}, kRemoverOverSmog};
constexpr HintStart kCutterHint{{155, 391}, kCutterToWires};
constexpr HintStart kTrowelHint{{158, 399}, kTrowelToCrack};
constexpr HintStart kWrenchHint{{155, 399}, kWrenchToHydrant};

// The hammer stands below a wall crack and waits at its icon before it is parked; the
// trowel stands left of and below a ground crack, which fades.
// The close-up opens and closes as the box piece does by default; the cutter praises
// every wire and waits 0.3 s before it flies back, and the third wire's end sends it to
// the lower slot before the tray changes.
const CloseUpRow kCloseUp{};
const WireWork kWireWork{.praise = WireWork::Praise::EveryWire, .waitBeforeReturn = 0.3f};
// The praise delay of -1 leaves out praise at the end, because kWireWork already praises each wire
// as it is cut.
const TaskEnd kWiresEnd{.then = TaskEnd::Then::NextTool,
                        .praiseDelay = -1,
                        .stopSound = TaskEnd::Sound::None,
                        .showIconNow = true,
                        .trayPoint = LevelBase::kLowerSlot};

const CrackWork kHammerWork{.toolOffset = {0, -120}, .holdAtIcon = 0.3f};
// The first tool of a tray pair ends with ActivateNext and brings the hint for its partner, as
// here. The second ends with NextTool, and its successor's hint stands in kStages instead.
const TaskEnd kHammerEnd{.then = TaskEnd::Then::ActivateNext,
                         .praiseDelay = kPraiseDelay,
                         .hint = kTrowelHint,
                         .stopSound = TaskEnd::Sound::None,
                         .showIconNow = true};
const CrackWork kTrowelWork{.motion = CrackWork::Motion::TamperSwings,
                            .toolOffset = {-20, -50},
                            .needsVisible = false,
                            .finish = CrackWork::Finish::FadeOut};
const TaskEnd kTrowelEnd{.then = TaskEnd::Then::NextTool,
                         .praiseDelay = kPraiseDelay,
                         .stopSound = TaskEnd::Sound::None,
                         .showIconNow = true,
                         .thenDelay = 0.3f};

}  // namespace

// The pieces get their rules here but no targets yet; buildObjects adds the wires and cracks once
// their sprites and arrows exist.
School_view::School_view()
    : LevelBase({schoolLevel.config, kTools, kStages, kHints, {{161, 527}, kUpToTheSchool}}),
      closeUp(*this, kCloseUp),
      wires(*this, kCutter, closeUp, kWireWork, kWiresEnd),
      hammering(*this, kHammer, kHammerWork, kHammerEnd),
      tamping(*this, kTrowel, kTrowelWork, kTrowelEnd) {
    // Four arrows served the wall cracks but only the ground cracks are left, so the first arrows
    // move on and the spare pair is parked.
    hammering.onAllDone = [this] {
        for (int c = 1; c <= kPlasterCracks; ++c) moveArrowTo(hintArrows[c], kPlasterArrows[c - 1]);
        parkArrow(hintArrows[3]);
        parkArrow(hintArrows[4]);
    };
    // Wakes the crane's icon separately from the tray change that kTrowelEnd asks for, as
    // hydrantClosed does for the watering can.
    tamping.onAllDone = [this] { activateIcon(kCrane); };
}

// --- Objects in creation order -------------------------------------------------------------------

void School_view::buildObjects() {
    // The order has dependencies: a tool's sprite must exist before its child emitter or hook
    // pole, and wires, cracks and arrows must exist before the registrations at the end copy their
    // pointers.
    background = createBackground(this, "G_Bg.jpg");
    schoolSprites[1] = createSprite(this, "K_Flore.png", {512, 215.95f});
    schoolSprites[2] = createSprite(this, "K_School.png", {510.53f, 522.69f});
    schoolSprites[2]->setScaleX(BtnX * 1.1f);
    schoolSprites[3] = createSprite(this, "K_grassR.png", {525.21f, 262.92f});
    schoolSprites[4] = createSprite(this, "K_stachu.png", {525.21f, 317.22f});

    createHandPointer();
    createToolProbe();

    leftPatch = createSprite(this, "K_santLeft.png", {148.02f, 302.55f});
    rightPuddle = createSprite(this, "K_WaterRight.png", {871.57f, 299.61f});
    hydrant = createSprite(this, "K_Hydrant.png", {902.39f, 333.37f});
    hydrant->setScaleX(BtnX);
    // The fountain runs from the start of the level until hydrantClosed hides it.
    fountainEmitter = createParticles(this, "waterFountain.plist", {903.86f, 362.72f});
    fountainEmitter->setVisible(true);
    fountainEmitter->resetSystem();

    for (int k = 1; k <= kWallCracks; ++k) {
        const Placed& c = kWallCrackPlaces[k - 1];
        Sprite* crack = createSprite(this, "K_Crackwall1.png", c.at);
        crack->setTag(k);
        crack->setScale(c.sx, c.sy);
        crack->setRotation(c.rotation);
        wallCracks[k] = crack;
    }
    for (int k = 1; k <= kPlasterCracks; ++k) {
        const Placed& c = kPlasterCrackPlaces[k - 1];
        Sprite* crack = createSprite(this, "K_crack.png", c.at);
        crack->setTag(k);
        crack->setScale(c.sx, c.sy);
        plasterCracks[k] = crack;
    }

    standingPole = createSprite(this, "K_Pole.png", {202.33f, 427.3f});
    fallenPole = createSprite(this, "K_Pole.png", kFallenPoleAt);
    // Anchored at its foot, so setPoleUpright can stand the pole up by setting the rotation to 0
    // without moving it.
    fallenPole->setAnchorPoint({0.5f, 0});
    fallenPole->setRotation(kPoleTilt);
    electricBox = createSprite(this, "K_Electbox.png", {213.33f, 375.01f});
    for (int w = 1; w <= 2; ++w) {
        Sprite* wire = createSprite(this, "K_BrekWire.png", kBrokenWireAt[w - 1]);
        // With the anchor in the upper left corner, the rotations in CrainAction swing the wire
        // about its fixed end.
        wire->setAnchorPoint({0, 1});
        wire->setRotation(kBrokenWireTilt[w - 1]);
        brokenWires[w] = wire;
    }

    for (int k = 1; k <= kFires; ++k) {
        const Vec2 at = kFirePositions[k - 1];
        ParticleSystem* fire = createParticles(this, "fireParticle.plist", at);
        ParticleSystem* smoke = createParticles(this, "smoke.plist", at);
        for (ParticleSystem* e : {fire, smoke}) {
            e->setScale(1);
            e->resetSystem();
        }
        // The smoke already runs at the fire's place but unseen, so showerAction has only to show
        // it when that fire goes out.
        smoke->setVisible(false);
        fireEmitters[k] = fire;
        smokeEmitters[k] = smoke;
    }
    fireEmitters[1]->setScale(0.9f);

    // The close-up of the electric box, shown over the scene between the tester and the
    // last cut wire.
    wireBox = closeUp.create();
    createBackground(wireBox, "Trans_1.png")->setScaleX(1.4f);
    createSprite(wireBox, "Wire_BoxBG.png", {545.18f, 384});
    redWire = createSprite(wireBox, "Redwire_1.png", kRedWireAt);
    greenWire = createSprite(wireBox, "Greenwire_1.png", kGreenWireAt);
    blueWire = createSprite(wireBox, "Bluewire_1.png", kBlueWireAt);

    smog = createSmogCloud();

    buildTrayBlock();

    for (int k = 1; k <= kArrows; ++k) {
        // Arrows start over the fires with matching numbers. The loop reads kFirePositions up to
        // kArrows, so kArrows must not exceed kFires; showerAction and resetall index the arrows
        // up to kFires, so it must not be smaller either.
        Sprite* arrow = createSprite(this, "aerroHint.png", kFirePositions[k - 1]);
        arrow->setVisible(true);
        hopInPlace(arrow);
        hintArrows[k] = arrow;
    }

    Sprite* hose = createSprite(this, "WaterPipe.png", offscreenPoint);
    const Size hoseSize = hose->contentSize();
    // The spray is a child of the hose and moves with it, its source 530 points right of the
    // hose's middle. Storing it in toolEmitters as well ties it to the hose's slot, whose table
    // row asks for it to be hidden on release.
    showerHeadEmitter =
        createParticles(hose, "waterShowerHead.plist", {hoseSize.width / 2 + 530, hoseSize.height / 2});
    showerHeadEmitter->setVisible(false);
    toolSprites[kHose] = hose;
    toolEmitters[kHose] = showerHeadEmitter;

    toolSprites[kSmogRemover] = createSprite(this, "Smog_use.png", offscreenPoint);
    toolSprites[kTester] = createSprite(this, "Electro_tester.png", offscreenPoint);

    Sprite* cutter = createSprite(this, "Electo_cutter.png", offscreenPoint);
    cutter->setAnchorPoint({0.5f, 0.5f});
    cutter->setRotation(0);
    toolSprites[kCutter] = cutter;
    sparkEmitter = wires.attachSparks();

    for (auto [slot, image] : {std::pair{kHammer, "humer_use.png"}, std::pair{kTrowel, "ThapiTool.png"},
                               std::pair{kCrane, "CrainTool.png"}}) {
        Sprite* sprite = createSprite(this, image, offscreenPoint);
        // Anchored at the bottom middle, so these tools turn about their foot, which matters when
        // the crane leans by 2.8 degrees.
        sprite->setAnchorPoint({0.5f, 0});
        toolSprites[slot] = sprite;
    }
    // A child of the crane, so it is carried along by each crane move and its position is in the
    // crane's space. Scale 0 keeps it unseen until CrainAction swaps it for the fallen pole.
    hookPole = createSprite(toolSprites[kCrane], "K_Pole.png", {180.71f, 361.58f});
    hookPole->setScale(0);
    hookPole->setAnchorPoint({0.5f, 0});
    hookPole->setRotation(kPoleTilt);

    Sprite* wrench = createSprite(this, "WaterOpn_tool.png", offscreenPoint);
    // The wrench turns about the middle of its top edge, which therefore stays at kWrenchAtHydrant
    // while the handle swings.
    wrench->setAnchorPoint({0.5f, 1});
    wrench->setRotation(kWrenchRest);
    toolSprites[kWrench] = wrench;

    Sprite* can = createSprite(this, "shower_use.png", offscreenPoint);
    const Size canSize = can->contentSize();
    pourEmitter = createParticles(can, "waterPotPour.plist", {canSize.width / 2 - 77, canSize.height / 2 + 57});
    pourEmitter->setVisible(false);
    pourEmitter->setScale(1, 1);
    toolSprites[kCan] = can;
    toolEmitters[kCan] = pourEmitter;

    // Live wires buzz; a cut one stops, which is what keeps it from being cut again.
    Sprite* const live[kWires] = {greenWire, blueWire, redWire};
    // Row, live wire and arrow are matched by number alone; changing the order of one means
    // changing the others.
    for (int w = 1; w <= kWires; ++w) {
        const WireCut& c = kWireCuts[w - 1];
        wires.add({.sprite = live[w - 1],
                   .arrow = hintArrows[w],
                   .area = c.area,
                   .cutterAt = c.cutterAt,
                   .mendedImage = c.cutImage});
    }
    // The wires, wall cracks and ground cracks use the same low-numbered arrows. This works
    // because the jobs follow one another and the arrows are moved before each one.
    for (int k = 1; k <= kWallCracks; ++k) hammering.add({.sprite = wallCracks[k], .arrow = hintArrows[k]});
    for (int k = 1; k <= kPlasterCracks; ++k) tamping.add({.sprite = plasterCracks[k], .arrow = hintArrows[k]});
}

// Sets the finished look directly, without running any task. It repeats the end state the tasks
// leave behind, so a change to what a task repairs has to be made here too.
void School_view::resetall() {
    // The picture names are crossed: the left patch takes K_grassright.png and the right puddle
    // K_grassLeft.png, just as in GrassShower and hydrantClosed.
    leftPatch->setTexture("K_grassright.png");
    rightPuddle->setTexture("K_grassLeft.png");
    fountainEmitter->setVisible(false);
    // The fallen pole becomes the upright one by turning about its foot; no separate sprite takes
    // its place.
    fallenPole->setRotation(0);
    for (int w = 1; w <= 2; ++w) {
        brokenWires[w]->setTexture("K_Statewire.png");
        brokenWires[w]->setRotation(0);
    }
    for (Node* n : std::initializer_list<Node*>{smog, toolTray, handPointer}) n->setVisible(false);
    for (int k = 1; k <= kWallCracks; ++k) wallCracks[k]->setVisible(false);
    for (int k = 1; k <= kPlasterCracks; ++k) plasterCracks[k]->setVisible(false);
    for (int k = 1; k <= kFires; ++k) {
        fireEmitters[k]->setVisible(false);
        hintArrows[k]->setVisible(false);
    }
}

// --- Tools ---------------------------------------------------------------------------------------

void School_view::runTask(int slot) {
    // Routines can be entered again with each move of the held tool, so each needs its own guard:
    // a visibility check, a cleared selectedTool or a check for running actions.
    switch (slot) {
        case kHose: showerAction(); break;
        case kSmogRemover: SmogAction(); break;
        case kTester: DismissAction(); break;
        case kCutter: ElectroCutter(); break;
        case kHammer: humerAction(); break;
        case kTrowel: ThapiAction(); break;
        case kCrane: CrainAction(); break;
        case kWrench: RepairWater(); break;
        case kCan: GrassShower(); break;
        default: break;
    }
}

// Only changes of tray move arrows here. Stage 3 needs none: the hydrant arrow waits for
// craneDone, as crane and wrench share that stage. Likewise stage 1 places one arrow for the
// tester, and the wires get theirs when the close-up opens.
void School_view::onTrayStage(int stage) {
    switch (stage) {
        case 1: moveArrowTo(hintArrows[1], kBoxArrow); break;
        case 2:
            for (int k = 1; k <= kWallCracks; ++k)
                moveArrowTo(hintArrows[k], kWallCrackArrows[k - 1]);
            break;
        case 4: moveArrowTo(hintArrows[2], kPatchArrow); break;
        default: break;
    }
}

// --- Task 1: the fires ---------------------------------------------------------------------------

void School_view::showerAction() {
    // Every fire under the spray goes out in the same move.
    const Rect probe = toolProbe->boundingBox();
    // The probe's whole box is tested against each fire's point, so a wide spray can catch
    // neighbouring fires together. The visibility test makes a fire count once, however long the
    // spray stays on it.
    for (int k = 1; k <= kFires; ++k) {
        ParticleSystem* fire = fireEmitters[k];
        const Vec2 at = kFirePositions[k - 1];
        if (!probe.containsPoint(at) || !fire->isVisible()) continue;
        hintArrows[k]->setVisible(false);
        // Stopping ends new particles; hiding removes those still alive at once and marks the fire
        // as out for the check above.
        fire->stopSystem();
        fire->setVisible(false);
        smokeEmitters[k]->setVisible(true);
        targetFinished(at);
    }
    if (progressCount != kFires) return;
    // The last fire can go out while the finger is still down, before any release would hide the
    // spray.
    showerHeadEmitter->setVisible(false);
    completeTask({.then = TaskEnd::Then::ActivateNext, .praiseDelay = kPraiseDelay, .hint = kSmogHint});
}

// --- Task 2: the smog ----------------------------------------------------------------------------

void School_view::SmogAction() {
    // The remover's position is passed on with each move, and the task goes on only when smogFaded
    // reports the cloud gone. The smoke left by the fires stays until then and is cleared in one
    // go.
    if (!smogFaded(smog, toolSprite(kSmogRemover)->position())) return;
    for (int k = 1; k <= kFires; ++k) {
        smokeEmitters[k]->setVisible(false);
        smokeEmitters[k]->stopSystem();
    }
    completeTask({.then = TaskEnd::Then::NextTool,
                  .praiseDelay = kPraiseDelay,
                  .burst = Burst{.at = kCentre},
                  .thenDelay = 0.3f});
}

// --- Task 3: the electric tester and the close-up ------------------------------------------------

void School_view::DismissAction() {
    // The tester's tip itself has to touch the box.
    if (!kBoxArea.containsPoint(toolProbe->position())) return;
    hintArrows[1]->setVisible(false);
    // The slot is kept in t because the callbacks run long after selectedTool is cleared. Clearing
    // it takes the tester off the finger, so further moves don't start the wiggle again.
    const int t = selectedTool;
    selectedTool = 0;
    Sprite* tester = toolSprite(kTester);
    tester->setPosition(kTesterAtBox);
    Sequence* wiggle =
        Sequence::create({RotateTo::create(0.2f, kTesterWiggleTo), RotateTo::create(0.2f, kTesterWiggleBack)});
    // Six wiggles of 0.4 s take 2.4 s, and after the 0.7 s pause the close-up opens at 3.1 s. The
    // tester starts home at 3.6 s, half a second behind it.
    tester->runAction(Sequence::create({
        Repeat::create(wiggle, 6),
        DelayTime::create(0.7f),
        CallFunc::create([this, t] { openWireBox(t); }),
        DelayTime::create(0.5f),
        CallFunc::create([this, t] {
            // This flight replaces the usual one, which openWireBox turns off with flyHome;
            // without that the tester would be sent back twice.
            flyTool(t, trayPointInScene(upperSlotPosition), {}, 0.3f, {DelayTime::create(0.3f)});
        }),
    }));
}

void School_view::openWireBox(int slot) {
    // Only three arrows are needed for the wires, so the fourth is parked. Those with higher
    // numbers were hidden when their fires went out.
    closeUp.open([this] {
        for (int w = 1; w <= kWires; ++w) moveArrowTo(hintArrows[w], kWireArrows[w - 1]);
        parkArrow(hintArrows[4]);
    });
    // The tester has no praise; it flies home on its own afterwards.
    completeTask({.then = TaskEnd::Then::ActivateNext,
                  .praiseDelay = -1,
                  .hint = kCutterHint,
                  .slot = slot,
                  .stopSound = TaskEnd::Sound::None,
                  .showIconNow = true,
                  .flyHome = false});
}

// --- Task 4: the three wires in the close-up -----------------------------------------------------

void School_view::ElectroCutter() { wires.cut(); }

// --- Task 5: the wall cracks ---------------------------------------------------------------------

void School_view::humerAction() { hammering.strike(); }

// --- Task 6: the ground cracks -------------------------------------------------------------------

void School_view::ThapiAction() { tamping.strike(); }

// --- Task 7: the crane and the fallen pole -------------------------------------------------------

void School_view::CrainAction() {
    // The probe's own position, not its box, has to reach the pole.
    if (!kCraneArea.containsPoint(toolProbe->position())) return;
    Sprite* crane = toolSprite(kCrane);
    crane->setPosition(kCraneLow);
    // The pole on the ground vanishes and the one on the hook appears in the same step, so just
    // one is seen.
    fallenPole->setVisible(false);
    hookPole->setScale(1);
    const int t = selectedTool;
    selectedTool = 0;  // the crane leaves the finger and works on its own

    // For each wire, the angle it is pulled to while the crane rises, then the one it drops back
    // to. Wire 1 goes from 29.53 to 13, bounces to 29 and is drawn to 18.
    const float tilts[2][2] = {{13, 29}, {12, 27}};
    for (int w = 1; w <= 2; ++w) {
        const float* tilt = tilts[w - 1];
        // Timed against the crane: the bounce runs from 2.7 to 3.3 s, close to the crane's drop
        // from 2.6 to 3.2 s. The last turn ends at 6.6 s and must stay ahead of setPoleUpright at
        // 7.9 s, or it would turn the mended wire away from 0 again.
        brokenWires[w]->runAction(Sequence::create({
            DelayTime::create(0.7f),
            RotateTo::create(2, tilt[0]),
            EaseBounceOut::create(RotateTo::create(0.6f, tilt[1])),
            DelayTime::create(1),
            RotateTo::create(2.3f, 18),
        }));
    }

    // The first lift fails on purpose: up by 2.3 s, fallen back by 3.2 s. The second lift ends at
    // 5.8 s, the crane leans and straightens, and the pole is set up at 7.9 s. The crane then
    // backs off and is placed offscreen at 10.2 s, and craneDone follows at 10.7 s.
    crane->runAction(Sequence::create({
        DelayTime::create(0.3f),
        CallFunc::create([this] {
            // Each cycle turns 5 degrees and back, so the sway never drifts from the pole's tilt.
            hookPole->runAction(
                RepeatForever::create(Sequence::create({RotateBy::create(0.5f, 5), RotateBy::create(0.5f, -5)})));
        }),
        MoveTo::create(2, kCraneHigh),
        DelayTime::create(0.3f),
        EaseBounceOut::create(MoveTo::create(0.6f, kCraneLow)),
        DelayTime::create(0.6f),
        MoveTo::create(2, kCraneLift),
        DelayTime::create(0.3f),
        RotateBy::create(1, -2.8f),
        RotateBy::create(0.8f, 2.8f),
        CallFunc::create([this] { setPoleUpright(); }),
        MoveTo::create(2, kCraneAway),
        DelayTime::create(0.3f),
        Place::create(offscreenPoint),
        DelayTime::create(0.5f),
        CallFunc::create([this, t] { craneDone(t); }),
    }));
}

// Reverses the swap made in CrainAction and turns the broken wires into whole ones. It runs while
// the crane is still in place, so the pole passes from hook to ground before the crane leaves.
void School_view::setPoleUpright() {
    fallenPole->setRotation(0);
    fallenPole->setVisible(true);
    hookPole->setScale(0);
    for (int w = 1; w <= 2; ++w) {
        brokenWires[w]->setTexture("K_Statewire.png");
        brokenWires[w]->setRotation(0);
    }
    for (int w = 1; w <= 2; ++w) completionBurst(brokenWires[w]->position());
}

void School_view::craneDone(int slot) {
    // The slot is passed explicitly because selectedTool was cleared when the crane took over.
    completeTask({.then = TaskEnd::Then::ActivateNext,
                  .praiseDelay = kPraiseDelay,
                  .hint = kWrenchHint,
                  .slot = slot,
                  .burst = Burst{.at = kCraneBurstAt}});
    Sprite* arrow = hintArrows[1];
    moveArrowTo(arrow, kHydrantArrow);
    // The half turn stays on arrow 1. Nothing after the hydrant uses that arrow, as the watering
    // can is given arrow 2.
    arrow->setRotation(180);
}

// --- Task 8: the wrench on the hydrant -----------------------------------------------------------

void School_view::RepairWater() {
    if (!kHydrantArea.containsPoint(toolProbe->position())) return;
    hintArrows[1]->setVisible(false);
    const int t = selectedTool;
    selectedTool = 0;
    Sprite* wrench = toolSprite(kWrench);
    wrench->setPosition(kWrenchAtHydrant);
    // The sound comes at the end of each turn, so it is heard five times. Five turns of 1.4 s and
    // the pause bring hydrantClosed 7.7 s after the touch.
    Sequence* turn = Sequence::create({RotateTo::create(0.7f, kWrenchTurn), RotateTo::create(0.7f, kWrenchRest),
                                       CallFunc::create([] { playOnce("wrench.mp3"); })});
    wrench->runAction(Sequence::create(
        {Repeat::create(turn, 5), DelayTime::create(0.7f), CallFunc::create([this, t] { hydrantClosed(t); })}));
}

void School_view::hydrantClosed(int slot) {
    fountainEmitter->setVisible(false);
    rightPuddle->setTexture("K_grassLeft.png");
    // The picture changes at once; dropping the opacity in the same step and fading back makes the
    // grass seem to grow in.
    rightPuddle->setOpacity(kGrowFrom);
    rightPuddle->runAction(FadeIn::create(0.4f));
    activateIcon(kCan);
    completeTask({.then = TaskEnd::Then::NextTool,
                  .praiseDelay = kPraiseDelay,
                  .slot = slot,
                  .stopSound = TaskEnd::Sound::None,
                  .burst = Burst{.at = rightPuddle->position()},
                  .showIconNow = true,
                  .onTheWay = {DelayTime::create(0.3f)},
                  .thenDelay = 0.3f});
}

// --- Task 9: the watering can, then the end ------------------------------------------------------

void School_view::GrassShower() {
    // The can stays selected during this task, so later moves get here again. The running-action
    // check keeps them from starting a second growth during the 3.5 s the first one takes.
    if (!kPatchArea.containsPoint(toolSprite(kCan)->position()) || leftPatch->numberOfRunningActions() != 0) return;
    // Once started the patch changes by itself; the can may stay or be let go.
    hintArrows[2]->setVisible(false);
    leftPatch->runAction(Sequence::create({
        DelayTime::create(3),
        CallFunc::create([this] {
            leftPatch->setTexture("K_grassright.png");
            leftPatch->setOpacity(kGrowFrom);
        }),
        FadeIn::create(0.5f),
        CallFunc::create([this] { patchWatered(); }),
    }));
}

void School_view::patchWatered() {
    // Hidden here because the can may still be held and pouring when the grass is done.
    pourEmitter->setVisible(false);
    // Names kCan outright rather than relying on selectedTool, since the player may have let go of
    // the can during the wait.
    completeTask({.then = TaskEnd::Then::EndLevel,
                  .praiseDelay = kPraiseDelay,
                  .slot = kCan,
                  .burst = Burst{.at = kPatchBurstAt}});
}

// Progress is marked first, the phase completes 0.5 s later and the final step comes at 3 s,
// counted from the start of the sequence.
std::vector<FiniteTimeAction*> School_view::endOfLevelActions() {
    return {CallFunc::create([this] { markLevelDone(0.3f); }), DelayTime::create(0.5f),
            CallFunc::create([this] { phaseComplete(); }), DelayTime::create(2.5f),
            CallFunc::create([this] { finalStep(); })};
}
