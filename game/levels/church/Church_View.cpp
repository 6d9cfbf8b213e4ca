/*
 * Plays a level of seven tasks that put a church and its yard in order, one tray tool per task.
 * buildObjects creates the sprites, emitters and arrows up front, and runTask sends a tool's slot
 * to the method for its task. Those methods test where the tool or its probe is, change what it
 * touches, and finish through completeTask, whose TaskEnd says what follows. Six tools work in
 * pairs: the first of a pair ends with ActivateNext, the second with NextTool; the brush then ends
 * the level. The seven arrows are shared, marking fires first, then lawn, cracks and dust.
 */
#include "game/levels/church/Church_View.h"

#include <algorithm>
#include <tuple>

#include "engine/action/Actions.h"
#include "engine/audio/AudioEngine.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

namespace {

// --- Tools by tray slot -------------------------------------------------------------------

enum Slot { kPipe = 1, kSmogRemover, kPusher, kPot, kCrane, kHammer, kBrush };

// Rows follow the order of Slot, so the first row is kPipe's. The two rows without a probeOffset
// are the smog remover's and the pot's, whose tasks read the tool sprite's position instead of
// toolProbe's.
const ToolDef kTools[] = {
    // The spray goes off on release; the pot's water stays on and leaves with the pot.
    {.spriteOffset = {-370, 0},
     .probeOffset = Vec2{170, -5},
     .loopSound = "water_flower.mp3",
     .soundIntoExtra = true,
     .hideEmitterOnRelease = true},
    {.loopSound = "storm.mp3"},
    {.spriteOffset = {0, -70}, .probeOffset = Vec2{34, -140}},
    {.loopSound = "water_flower.mp3"},
    {.spriteOffset = {600, -450}, .probeOffset = Vec2{150, -60}, .loopSound = "machine.mp3"},
    {.probeOffset = Vec2{-10, 120}},
    {.probeOffset = Vec2{-30, -30}, .loopSound = "towel.mp3"},
};

// The hand's paths, named by where they lead.
enum Hint {
    kHoseToFires = 0,
    kPusherToRubbish = 1,
    kPotOverGrass = 2,
    kCraneToScooter = 3,
    kHammerToCracks = 4,
    // The ids have a gap, so an id is not a row position: this path is the sixth row of kHints but
    // carries id 7.
    kRemoverOverSmog = 7,
};

// The brush comes alone, between the two usual slots, and gets no hand: arrows mark
// its patches.
const TrayStage kStages[] = {
    {.stage = 1, .upperIcon = 3, .lowerIcon = 4, .retired = {1, 2}, .hideRetired = true, .nextStage = 2,
     .hint = HintStart{{158, 522}, kPusherToRubbish}},
    {.stage = 2, .upperIcon = 5, .lowerIcon = 6, .retired = {3, 4}, .hideRetired = true, .nextStage = 3,
     .hint = HintStart{{156, 524}, kCraneToScooter}},
    {.stage = 3, .upperIcon = 7, .upperAt = Vec2{99.61f, 185.74f}, .retired = {5, 6}, .hideRetired = true,
     .nextStage = 3},
};

// The constructor starts the hose's path. After that the first tool of a new pair gets its path
// from kStages, and the second gets it from the TaskEnd of the task before. A path added here
// needs one of those places to start it.
const HintPath kHints[] = {
    {kHoseToFires, {HintStep::wait(0.5f), HintStep::jump({415, 421}, 0.6f, 70), HintStep::wait(0.5f)}},
    {kPusherToRubbish,
     {HintStep::wait(0.5f), HintStep::jump({698, 115}, 0.6f, 70), HintStep::move({999, 106}, 1), HintStep::wait(0.5f)}},
    {kPotOverGrass,
     {HintStep::wait(0.4f), HintStep::move({508, 304}, 1), HintStep::wait(0.2f), HintStep::move({314, 314}, 1),
      HintStep::move({673, 304}, 1), HintStep::wait(0.5f)}},
    {kCraneToScooter, {HintStep::wait(0.4f), HintStep::jump({519, 202}, 0.7f, 70)}},
    {kHammerToCracks, {HintStep::wait(0.5f), HintStep::move({755, 500}, 0.6f), HintStep::wait(0.5f)}},
    {kRemoverOverSmog,
     {HintStep::wait(0.4f), HintStep::move({592, 582}, 1), HintStep::wait(0.1f), HintStep::move({359, 493}, 1),
      HintStep::wait(0.1f), HintStep::move({650, 400}, 1), HintStep::wait(0.1f), HintStep::move({451, 341}, 1)}},
};

// --- Objects -------------------------------------------------------------------------------

constexpr Vec2 kGroundAt{514.33f, 268.63f};

// A sprite's place, its scale (x is further multiplied by BtnX) and rotation.
struct Placed {
    Vec2 at;
    float sx = 1, sy = 1;
    float rotation = 0;
};

const Placed kDust[Church_View::kDustCount] = {
    {{258.41f, 546.73f}, 0.78f, 0.78f}, {{509.59f, 617.84f}, 0.5f, 0.5f}, {{751.86f, 637.83f}, 0.75f, 0.15f},
    {{678.19f, 392.95f}, 1, 1},         {{512.23f, 444.56f}, 0.5f, 0.5f},
};

const Placed kCracks[Church_View::kCrackCount] = {
    {{291.59f, 467.73f}, 0.9f, 0.9f},
    {{511.73f, 609.41f}, 0.5f, 0.5f, -92.78f},
    {{717.68f, 486.17f}, 0.9f, 0.9f, 164.49f},
    {{502.24f, 230.21f}, 0.7f, 0.7f},
};

// One table places three things: fire k, its smoke plume and its first arrow all stand at entry k
// - 1.
const Vec2 kFireAt[Church_View::kFireCount] = {{327.93f, 649.43f}, {516.47f, 671.03f}, {815.6f, 638.91f},
                                               {438.53f, 407.69f}, {602.84f, 415.59f}, {785.05f, 399.27f},
                                               {932.5f, 401.89f}};

constexpr Vec2 kScooterAt{511.2f, 200.72f};
// Shared by the scooter on the ground and the one on the hook, so the swap between them shows no
// jump in angle.
constexpr float kScooterTilt = -25.7f;

// Where the arrows move to as the tasks go on.
const Vec2 kGrassArrows[] = {{334, 302}, {669, 307}};
// Same order as kCracks: arrow i has to land on crack i, because hammering is given the two as a
// pair.
const Vec2 kCrackArrows[] = {{297, 484}, {527, 623}, {726, 505}, {488, 233}};
// Same order as kDust, since windowCleaning hides arrow k together with patch k.
const Vec2 kDustArrows[] = {{289, 558}, {514, 646}, {778, 656}, {692, 418}, {512, 463}};

// --- Tasks ---------------------------------------------------------------------------------

constexpr Rect kGrassArea{232, 217, 529, 135};
// Spans x 346 to 686 and y 132 to 329, a wide margin around the scooter at (511.2, 200.72).
constexpr Rect kCraneArea{346, 132, 340, 197};

constexpr float kPraiseDelay = 0.3f;

// The rubbish is shoved three times, then rolls off to the right.
constexpr Vec2 kRubbishSteps[] = {{847, 104}, {947, 104}, {1347, 104}};
constexpr Vec2 kRubbishBurstAt{785, 96};

// The crane is anchored at its bottom edge and carries its scooter 384.01 above it. At this
// height, unscaled, the hooked scooter sits at y = -183.68 + 384.01 = 200.33, almost exactly the
// 200.72 of the one on the ground. Moving either point means moving the other.
constexpr Vec2 kCraneDown{956.06f, -183.68f};
constexpr Vec2 kCraneUp{963.88f, -62.54f};
constexpr Vec2 kCraneGone{2610.62f, -62.54f};
constexpr Vec2 kCraneBurstAt{518, 265};

// Hammered one trip at a time; the hammer has no sound of its own (toolSoundId still
// holds the crane's), and the fourth crack brings the brush after 0.4 s.
const CrackWork kHammerWork{.toolOffset = {0, -120}};
const TaskEnd kHammerEnd{.then = TaskEnd::Then::NextTool,
                         .praiseDelay = kPraiseDelay,
                         .stopSound = TaskEnd::Sound::None,
                         .showIconNow = true,
                         .thenDelay = 0.4f};
constexpr int kDustStep = 10;
// Wiping takes kDustStep off while the opacity is above this value. A patch at 255 needs eleven
// passes to reach 145 and is finished on the twelfth.
constexpr int kDustClean = 150;

constexpr Vec2 kFlowersAt{495, 451};

}  // namespace

// The opening hint belongs to the pipe, the first tool. hammering gets only its settings here; its
// cracks are added at the end of buildObjects, once their sprites exist.
Church_View::Church_View()
    : LevelBase({churchLevel.config, kTools, kStages, kHints, {{158, 523}, kHoseToFires}}),
      hammering(*this, kHammer, kHammerWork, kHammerEnd) {}

// --- Objects in creation order -------------------------------------------------------------

void Church_View::buildObjects() {
    background = createBackground(this, "Church_BG.jpg");

    // Bare ground and lawn lie on the same spot, the lawn fully transparent. GrassShower fades one
    // into the other, so they must keep the same place and scale.
    floorCover = createSprite(this, "C_Flore.png", kGroundAt);
    floorCover->setScale(BtnX, 1);
    grassCover = createSprite(this, "C_Grass.png", kGroundAt);
    grassCover->setOpacity(0);
    grassCover->setScale(BtnX, 1);
    createSprite(this, "C_church.png", {512.77f, 399.78f})->setScale(BtnX, 1);

    // The member arrays count from 1 and the tables from 0, hence the k - 1 here and in the loops
    // below. Entry 0 of the arrays is not filled, so code that walks them must start at 1 too.
    for (int k = 1; k <= kDustCount; ++k) {
        const Placed& d = kDust[k - 1];
        Sprite* patch = createSprite(this, "H_dustused.png", d.at);
        patch->setScale(BtnX * d.sx, d.sy);
        dustPatches[k] = patch;
    }

    struct Tree {
        Vec2 at;
        float sway, seconds;
    };
    for (const Tree& t : {Tree{{94.09f, 157.67f}, 1.5f, 2.0f}, Tree{{935.16f, 157.15f}, -1.5f, 2.4f}}) {
        Sprite* tree = createSprite(this, "C_Tree.png", t.at);
        // The anchor at the foot makes the tree turn about the base of its trunk instead of its
        // middle.
        tree->setAnchorPoint({0.5f, 0});
        tree->setScale(BtnX, 1);
        sway(tree, t.sway, t.seconds);
    }
    createSprite(this, "C_Grass11.png", {192.03f, 216.52f})->setScale(BtnX, 1);
    createSprite(this, "C_Grass11.png", {821.42f, 215.99f})->setScale(BtnX, 1);
    createSprite(this, "C_Road.png", {492.24f, 52.2f})->setScale(BtnX, 1);
    garbagePile = createSprite(this, "S_Garbage.png", {716.6f, 129.62f});
    garbagePile->setScale(BtnX, 1);

    createToolProbe();
    createHandPointer();

    for (int i = 1; i <= kCrackCount; ++i) {
        const Placed& c = kCracks[i - 1];
        Sprite* crack = createSprite(this, "C_Crack.png", c.at);
        crack->setTag(i);
        crack->setScale(BtnX * c.sx, c.sy);
        crack->setRotation(c.rotation);
        wallCracks[i] = crack;
    }

    groundScooter = createSprite(this, "Scooter.png", kScooterAt);
    groundScooter->setRotation(kScooterTilt);
    groundScooter->setScale(BtnX, 1);

    for (int k = 1; k <= kFireCount; ++k) {
        const Vec2 at = kFireAt[k - 1];
        // Makes a fire and its smoke plume at the same point. Both systems are started here, but
        // the plume stays hidden until showerAction puts its fire out, so it only has to be made
        // visible then.
        for (auto [list, plist, visible] : {std::tuple{&fires, "fireParticle.plist", true},
                                            std::tuple{&smokePlumes, "smoke.plist", false}}) {
            ParticleSystem* system = createParticles(this, plist, at);
            system->resetSystem();
            system->setVisible(visible);
            (*list)[k] = system;
        }
    }

    smokeCloud = createSmogCloud();

    buildTrayBlock();

    // There is one arrow per fire, the largest number a task needs. Later tasks move the first
    // two, four or five of them to their own targets instead of creating more.
    for (int k = 1; k <= kFireCount; ++k) {
        Sprite* arrow = createSprite(this, "aerroHint.png", kFireAt[k - 1]);
        arrow->setScale(BtnX, 1);
        hopInPlace(arrow);
        targetArrows[k] = arrow;
    }

    Sprite* pipe = createSprite(this, "WaterPipe.png", offscreenPoint);
    // The emitter is a child of the pipe and so travels with it. Half the content size is the
    // pipe's centre in its own coordinates, which puts the spray 530 to the right of that centre.
    showerSpray = createParticles(pipe, "waterShowerHead.plist",
                                  {530 + pipe->contentSize().width * 0.5f, pipe->contentSize().height * 0.5f});
    showerSpray->setVisible(false);
    toolSprites[kPipe] = pipe;
    toolEmitters[kPipe] = showerSpray;

    toolSprites[kSmogRemover] = createSprite(this, "Smog_use.png", offscreenPoint);

    Sprite* pusher = createSprite(this, "garden_clener.png", offscreenPoint);
    pusher->setFlippedX(true);
    toolSprites[kPusher] = pusher;

    Sprite* pot = createSprite(this, "shower_use.png", offscreenPoint);
    // The same reckoning as for the pipe: the water leaves 77 to the left of the pot's centre and
    // 57 above it.
    potPour = createParticles(pot, "waterPotPour.plist",
                              {pot->contentSize().width * 0.5f - 77, 57 + pot->contentSize().height * 0.5f});
    potPour->setVisible(false);
    toolSprites[kPot] = pot;
    toolEmitters[kPot] = potPour;

    Sprite* crane = createSprite(this, "CrainTool.png", offscreenPoint);
    crane->setAnchorPoint({0.5f, 0});
    // The load is part of the crane from the start, shrunk to nothing. CrainAction gives it its
    // size at the moment it hides the scooter on the ground.
    hookedScooter = createSprite(crane, "Scooter.png", {38.35f, 384.01f});
    hookedScooter->setScale(0, 0);
    hookedScooter->setRotation(kScooterTilt);
    toolSprites[kCrane] = crane;

    Sprite* hammer = createSprite(this, "humer_use.png", offscreenPoint);
    hammer->setAnchorPoint({0.5f, 0});
    toolSprites[kHammer] = hammer;

    toolSprites[kBrush] = createSprite(this, "BrushTool.png", offscreenPoint);

    // Has to follow the loops that fill wallCracks and targetArrows, because it hands over their
    // pointers. Only the first four arrows take part.
    for (int i = 1; i <= kCrackCount; ++i) hammering.add({.sprite = wallCracks[i], .arrow = targetArrows[i]});
}

void Church_View::resetall() {
    // The lawn the watering grew at the end of play, not the bare ground under it.
    floorCover->setOpacity(0);
    // Together with the bare ground's zero opacity this is the state in which GrassShower
    // finishes. The smoke plumes need no line here: they are built hidden, and SmogAction hides
    // them again after use.
    grassCover->setOpacity(opacity::kWhole);
    for (Node* n : std::initializer_list<Node*>{garbagePile, groundScooter, smokeCloud, toolTray, handPointer})
        n->setVisible(false);
    for (int k = 1; k <= kDustCount; ++k) dustPatches[k]->setVisible(false);
    for (int i = 1; i <= kCrackCount; ++i) wallCracks[i]->setVisible(false);
    for (int k = 1; k <= kFireCount; ++k) {
        fires[k]->setVisible(false);
        targetArrows[k]->setVisible(false);
    }
}

void Church_View::runTask(int slot) {
    // Slots count from 1, and a value outside Slot, such as the 0 that CrainAction puts in
    // selectedTool, does nothing.
    switch (slot) {
        case kPipe: showerAction(); break;
        case kSmogRemover: SmogAction(); break;
        case kPusher: pushRubbish(); break;
        case kPot: GrassShower(); break;
        case kCrane: CrainAction(); break;
        case kHammer: humerAction(); break;
        case kBrush: windowCleaning(); break;
        default: break;
    }
}

void Church_View::onTrayStage(int stage) {
    // Only the brush's stage needs arrows from here. Those for the lawn and the cracks are moved
    // by the end of the task before, when the pile or the crane has gone.
    if (stage != 3) return;
    for (int k = 1; k <= kDustCount; ++k) moveArrowTo(targetArrows[k], kDustArrows[k - 1]);
}

// --- Task 1: seven fires ----------------------------------------------------------------------

void Church_View::showerAction() {
    for (int k = 1; k <= kFireCount; ++k) {
        ParticleSystem* fire = fires[k];
        // A fire that is out keeps its visible flag but has scale 0, so the scale test is what
        // stops it being counted again while the spray stays on it.
        if (!toolProbe->boundingBox().containsPoint(fire->position()) || !fire->isVisible() ||
            fire->scaleX() == 0)
            continue;
        targetArrows[k]->setVisible(false);
        fire->stopSystem();
        fire->setScale(0);
        smokePlumes[k]->setVisible(true);
        targetFinished(fire->position());
        // Tested after each fire, not after the loop, because one call may put out several. Only
        // the one that brings the count to seven goes on to end the task.
        if (progressCount != kFireCount) continue;

        showerSpray->setVisible(false);
        // The pipe's spray sound is the extra one; the task stops only that.
        completeTask({.then = TaskEnd::Then::ActivateNext,
                      .praiseDelay = kPraiseDelay,
                      .hint = HintStart{{158, 396}, kRemoverOverSmog},
                      .stopSound = TaskEnd::Sound::Extra});
    }
}

// --- Task 2: the smog ----------------------------------------------------------------------------

void Church_View::SmogAction() {
    // The smog is judged by the tool sprite's own position. Until smogFaded reports true the call
    // ends here, so the plumes all vanish together with the cloud.
    if (!smogFaded(smokeCloud, toolSprite(kSmogRemover)->position())) return;
    for (int k = 1; k <= kFireCount; ++k) {
        smokePlumes[k]->setVisible(false);
        smokePlumes[k]->stopSystem();
    }
    completionBurst(kCentre);
    completeTask({.then = TaskEnd::Then::NextTool, .praiseDelay = kPraiseDelay});
}

// --- Task 3: the rubbish -----------------------------------------------------------------------

void Church_View::pushRubbish() {
    // Once shoved the pile runs on by itself; touching it while it moves does nothing.
    if (!toolProbe->boundingBox().containsPoint(garbagePile->position()) ||
        garbagePile->numberOfRunningActions() != 0)
        return;
    // One touch starts the whole run: 0.9 + 1 + 0.8 + 1 + 0.9 = 4.6 seconds, pauses included. The
    // running sequence is also the lock tested above, so the pauses must stay inside it; as
    // separate actions they would let a second touch start another run.
    garbagePile->runAction(Sequence::create({
        MoveTo::create(0.9f, kRubbishSteps[0]),
        DelayTime::create(1),
        MoveTo::create(0.8f, kRubbishSteps[1]),
        DelayTime::create(1),
        MoveTo::create(0.9f, kRubbishSteps[2]),
        CallFunc::create([this] {
            completionBurst(kRubbishBurstAt);
            // No praise, and the pusher may be in the finger again: it stays there.
            completeTask({.then = TaskEnd::Then::ActivateNext,
                          .praiseDelay = -1,
                          .hint = HintStart{{157, 391}, kPotOverGrass},
                          .slot = kPusher,
                          .stopSound = TaskEnd::Sound::None,
                          .keepsSelection = true});
            // The grass arrows wait for this callback so that they appear only once the pot's turn
            // has come.
            for (int k = 1; k <= 2; ++k) moveArrowTo(targetArrows[k], kGrassArrows[k - 1]);
        }),
    }));
}

// --- Task 4: the grass ---------------------------------------------------------------------------

void Church_View::GrassShower() {
    // The pot itself must be over the lawn, x from 232 to 761 and y from 217 to 352. The points of
    // the kPotOverGrass path all lie inside.
    if (!kGrassArea.containsPoint(toolSprite(kPot)->position())) return;
    targetArrows[1]->setVisible(false);
    targetArrows[2]->setVisible(false);
    // Each call moves the fade by a single step, so the time it takes depends on how often the
    // task is run with the pot over the lawn. The call after the lawn reaches full opacity ends
    // the task.
    if (grassCover->opacity() != opacity::kWhole) {
        // The clamp matters because the result is narrowed to eight bits: 0 - 1 would otherwise
        // wrap to 255 and bring the bare ground back at full strength.
        floorCover->setOpacity(static_cast<uint8_t>(std::max(0, floorCover->opacity() - 1)));
        grassCover->setOpacity(static_cast<uint8_t>(grassCover->opacity() + 1));
        return;
    }
    potPour->setVisible(false);
    completeTask({.then = TaskEnd::Then::NextTool,
                  .praiseDelay = kPraiseDelay,
                  .burst = Burst{Burst::Kind::Flowers, kFlowersAt},
                  .thenDelay = 0.3f});
}

// --- Task 5: the crane ---------------------------------------------------------------------------

void Church_View::CrainAction() {
    // The probe's own position, not its box, has to reach the scooter.
    if (!kCraneArea.containsPoint(toolProbe->position())) return;
    Sprite* crane = toolSprite(kCrane);
    // The crane jumps straight to its lowered place, wherever the finger held it, so that its hook
    // meets the scooter as the two are swapped.
    crane->setPosition(kCraneDown);
    groundScooter->setVisible(false);
    hookedScooter->setScale(BtnX, 1);
    selectedTool = 0;  // the crane leaves the finger and works on its own

    // The show lasts 10.6 seconds: a lift, a bouncing drop back, a second lift, a slight tilt and
    // return, then the drive off. The load's swing is started as a separate endless action so that
    // it goes on through all of these moves. The task ends only in the last callback, which names
    // kCrane itself because selectedTool has been cleared.
    crane->runAction(Sequence::create({
        DelayTime::create(0.3f),
        CallFunc::create([this] {
            hookedScooter->runAction(RepeatForever::create(
                Sequence::create({RotateTo::create(0.5f, -12.15f), RotateTo::create(0.5f, kScooterTilt)})));
        }),
        MoveTo::create(2, kCraneUp),
        DelayTime::create(0.3f),
        DelayTime::create(0.3f),
        EaseBounceOut::create(MoveTo::create(0.6f, kCraneDown)),
        DelayTime::create(0.5f),
        MoveTo::create(2, kCraneUp),
        DelayTime::create(0.3f),
        RotateBy::create(1, -2.8f),
        RotateBy::create(0.8f, 2.8f),
        MoveTo::create(2, kCraneGone),  // off screen, where it stays
        DelayTime::create(0.5f),
        CallFunc::create([this] {
            // The crane stays off screen where it went.
            completeTask({.then = TaskEnd::Then::ActivateNext,
                          .praiseDelay = kPraiseDelay,
                          .hint = HintStart{{154, 395}, kHammerToCracks},
                          .slot = kCrane,
                          .burst = Burst{Burst::Kind::ToolComplete, kCraneBurstAt},
                          .flyHome = false});
            for (int k = 1; k <= 4; ++k) moveArrowTo(targetArrows[k], kCrackArrows[k - 1]);
        }),
    }));
}

// --- Task 6: four cracks ---------------------------------------------------------------------------

void Church_View::humerAction() { hammering.strike(); }

// --- Task 7: five dust patches, then the end -----------------------------------------------------

void Church_View::windowCleaning() {
    for (int k = 1; k <= kDustCount; ++k) {
        Sprite* patch = dustPatches[k];
        // Patches are tested independently, so one pass of the brush can wipe several.
        if (!toolProbe->boundingBox().containsPoint(patch->position())) continue;
        if (patch->opacity() > kDustClean) {
            patch->setOpacity(static_cast<uint8_t>(patch->opacity() - kDustStep));
        } else if (patch->isVisible()) {
            // Hiding the patch is also what marks it as counted: the next pass finds it invisible
            // and takes the last branch, so targetFinished runs once per patch.
            targetArrows[k]->setVisible(false);
            patch->setVisible(false);
            patch->runAction(FadeOut::create(0.2f));
            targetFinished(patch->position());
        } else {
            // Already gone; its opacity only runs down (never below 0).
            patch->setOpacity(static_cast<uint8_t>(std::max(0, patch->opacity() - kDustStep)));
        }
    }
    // Checked after the loop, so patches finished in the same pass are all counted before the
    // level can end.
    if (progressCount != kDustCount) return;
    completeTask({.then = TaskEnd::Then::EndLevel, .praiseDelay = kPraiseDelay, .showIconNow = true});
}
