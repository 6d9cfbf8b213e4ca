/*
 * Runs a building level from its tables: init builds the objects and then either shows the
 * finished look or starts touch and back-key handling. A touch puts a carried object or an icon
 * into selectedTool, touch-moved positions it and calls depositTest or runTask, and touch-ended
 * lets it go. A finished task goes through completeTask, which dims the icon and queues what
 * follows: the next icon, the next tray stage through NextTool and setUpTrayStage, or the end of
 * the level. Icon opacity, selectedTool and trayStage are the state these steps share.
 */
#include "game/levels/LevelFramework.h"

#include <cstdio>

#include "engine/action/Actions.h"
#include "engine/base/Log.h"
#include "engine/core/EventListener.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"
#include "game/bridge/HelperClass.h"
#include "game/levels/LevelScenes.h"
#include "game/overlay/HintAnimation.h"

using namespace engine;

namespace {

// Used between stages; at the end of the level slideTrayOut goes to config_.slideOutX instead.
constexpr float kTraySlideOutX = -200.0f;
// A held object rides 80 units above the touch point, both at pick-up and while dragged, so
// depositTest finds it there and not under the finger.
constexpr float kCarryLift = 80.0f;
constexpr int kCarriedHeldZ = 16;
// Whatever local z an object was created with, it has this one after it is let go.
constexpr int kCarriedRestZ = 1;
constexpr float kCarriedDragGlobalZ = 3.0f;
using opacity::kDimmed;
using opacity::kTaken;
using opacity::kWhole;

// Entry i of a 1-based list (index 0 unused), or null outside it.
template <class T>
T* at(const std::vector<T*>& list, int i) {
    // The test for i < 1 comes first so that a negative index does not reach the cast to size_t.
    // With 5 icons the list has 6 entries: index 5 is the last icon and index 6 gives null.
    return i < 1 || static_cast<size_t>(i) >= list.size() ? nullptr : list[static_cast<size_t>(i)];
}

}  // namespace

void hopInPlace(Node* arrow) {
    // The jump ends at the position read here, so the arrow must be in place before this call; one
    // moved afterwards would be carried back to the old spot.
    arrow->runAction(RepeatForever::create(JumpTo::create(0.5f, arrow->position(), 10, 1)));
}

void moveArrowTo(Node* arrow, Vec2 at) {
    // Without this the old endless hop would go on beside the new one, still aimed at the previous
    // position.
    arrow->stopAllActions();
    arrow->setPosition(at);
    arrow->setVisible(true);
    hopInPlace(arrow);
}

void hammerBlows(Node* hammer, std::function<void()> done) {
    Sequence* blow = Sequence::create(
        {RotateBy::create(0.18f, 35), RotateBy::create(0.18f, -35), CallFunc::create([] { playOnce("hammer.mp3"); })});
    // `done` comes 0.2 + 5 x 0.36 = 2.0 s after the call. The turns of 35 and -35 cancel out, so
    // the hammer ends at the angle it started with.
    hammer->runAction(Sequence::create(
        {DelayTime::create(0.2f), Repeat::create(blow, 5), CallFunc::create(std::move(done))}));
}

// ---------------------------------------------------------------------------------------

LevelBase::LevelBase(const LevelDefinition& definition)
    : config_(definition.config),
      tools_(definition.tools.begin(), definition.tools.end()),
      stages_(definition.stages.begin(), definition.stages.end()),
      hints_(definition.hints.begin(), definition.hints.end()),
      firstHint_(definition.firstHint) {}

LevelBase::~LevelBase() = default;

// The order matters: the slot lists are sized before buildObjects fills them, and the first hint
// starts after it because HandHint does nothing until the hand pointer exists. False means the
// layer or the overlay could not be set up.
bool LevelBase::init() {
    if (!Layer::init()) return false;

    trayStage = 1;
    stepNumber = 1;
    selectedTool = 0;
    progressCount = 0;
    const size_t slots = static_cast<size_t>(config_.iconCount) + 1;
    trayIcons.assign(slots, nullptr);
    toolSprites.assign(slots, nullptr);
    toolEmitters.assign(slots, nullptr);
    carriedObjects.assign(static_cast<size_t>(config_.carriedCount) + 1, nullptr);

    overlay = HintAnimation::create();
    if (!overlay) return false;
    // Among the layer's children, 200 lies above the hand pointer at 100 and below the bursts at
    // kBurstZ.
    addChild(overlay, 200);

    buildObjects();

    HandHint(firstHint_.start, firstHint_.kind);

    // A level finished earlier leaves here without a touch listener or a scheduled EnableKeyback.
    // touchListener is then null, which is why EnableTouch and DisableTouch test it.
    if (SettingsStore::instance().getBool(config_.progressKey)) {
        resetall();
        overlay->setingOpen();
        return true;
    }

    touchListener = addTouchListener(
        this, [this](Vec2 location) { return onTouchBeganAt(location); },
        [this](Vec2 location) { onTouchMovedAt(location); }, [this](Vec2 location) { onTouchEndedAt(location); });
    EnableTouch();
    scheduleOnce([this](float) { EnableKeyback(); }, 2.0f, "EnableKeyback");
    return true;
}

// --- Objects ----------------------------------------------------------------------------

Sprite* LevelBase::createToolProbe() {
    toolProbe = createSprite(this, "Paint_brush2.png", offscreenPoint, -100);
    if (toolProbe) toolProbe->setScale(config_.probeScale);
    return toolProbe;
}

Sprite* LevelBase::createSmogCloud() {
    Sprite* cloud = createSprite(this, "G_smog.png", kSmogAt);
    // The first leg runs from 508.2 to 570.2; after that the cloud sweeps between 490.2 and 570.2,
    // and a whole round takes 3.5 + 0.9 + 3.5 = 7.9 s.
    cloud->runAction(RepeatForever::create(Sequence::create({MoveTo::create(3.5f, {570.2f, kSmogAt.y}),
                                                             DelayTime::create(0.9f),
                                                             MoveTo::create(3.5f, {490.2f, kSmogAt.y})})));
    return cloud;
}

bool LevelBase::smogFaded(Sprite* cloud, Vec2 toolAt) {
    if (!kSmogArea.containsPoint(toolAt)) return false;
    // Tested before subtracting, since 0 - 1 cast to uint8_t would wrap to 255 and bring the cloud
    // back. From opacity 255 it takes 255 moves inside the area to reach 0, and the next one
    // returns true.
    if (cloud->opacity() == 0) return true;
    cloud->setOpacity(static_cast<uint8_t>(cloud->opacity() - 1));
    return false;
}

Sprite* LevelBase::createHandPointer() {
    handPointer = createSprite(this, "handPointer.png", offscreenPoint, 100);
    return handPointer;
}

std::string LevelBase::iconImage(int slot) const {
    if (config_.iconFormat) {
        char name[64];
        // The format must take exactly one int: "G_tool%d.png" with slot 3 gives "G_tool3.png". A
        // name longer than 63 characters is cut off.
        std::snprintf(name, sizeof name, config_.iconFormat, slot);
        return name;
    }
    // Slot 0 wraps to a huge index and, like a slot past the end of the list, gives an empty name.
    const size_t index = static_cast<size_t>(slot - 1);
    return index < config_.iconFiles.size() ? config_.iconFiles[index] : std::string();
}

// The icons are children of the tray, so their positions are tray coordinates and they slide along
// with it. Icon 1 starts active at 255; the others start at 200, with icon 2 waiting in the lower
// slot and icons from 3 on parked until setUpTrayStage places them.
void LevelBase::buildTrayBlock() {
    toolTray = createSprite(this, "Panel_used.png", kTrayRest);
    toolTray->setScale(BtnX, 1.0f);
    stepPicture = createSprite(toolTray, "Beby_1.png", kStepPicturePosition);

    trayIconFiles.clear();
    for (int j = 1; j <= config_.iconCount; ++j) {
        trayIconFiles.push_back(iconImage(j));
        Sprite* icon = createSprite(toolTray, trayIconFiles.back(), {0.0f, 0.0f});
        icon->setOpacity(kDimmed);
        trayIcons[static_cast<size_t>(j)] = icon;
    }
    if (Sprite* first = icon(1)) {
        first->setPosition(upperSlotPosition);
        first->setOpacity(kWhole);
    }
    if (Sprite* second = icon(2)) second->setPosition(lowerSlotPosition);
    for (int j = 3; j <= config_.iconCount; ++j) icon(j)->setPosition(offscreenPoint);
}

// The tool table may have fewer rows than there are icons. A slot without a row gives null, and
// the touch code then skips the parts driven by the table while runTask still runs.
const ToolDef* LevelBase::tool(int slot) const {
    if (slot < 1 || static_cast<size_t>(slot) > tools_.size()) return nullptr;
    return &tools_[static_cast<size_t>(slot - 1)];
}

Sprite* LevelBase::icon(int slot) const { return at(trayIcons, slot); }

Sprite* LevelBase::toolSprite(int slot) const { return at(toolSprites, slot); }

Sprite* LevelBase::carried(int index) const { return at(carriedObjects, index); }

// --- Gating ---------------------------------------------------------------------------------

void LevelBase::EnableTouch() {
    if (touchListener) touchListener->setEnabled(true);
}

void LevelBase::DisableTouch() {
    if (touchListener) touchListener->setEnabled(false);
}

void LevelBase::TouchMethod(float delay) {
    DisableTouch();
    // The timer does not look at why touch is off: a DisableTouch made during the delay is undone
    // when it fires.
    scheduleOnce([this](float) { EnableTouch(); }, delay, "EnableTouch");
}

void LevelBase::EnableKeyback() {
    enableKeyListener(this, keyListener, [this](int code) { onKeyReleased(code); });
}

void LevelBase::DisableKeyback() {
    if (keyListener) keyListener->setEnabled(false);
}

void LevelBase::onKeyReleased(int keyCode) {
    if (keyCode == kKeyBack) DisableKeyback();
}

// --- Touch ------------------------------------------------------------------------------------

bool LevelBase::onTouchBeganAt(Vec2 location) {
    // The same finger is kept in two spaces because bounding boxes are in the parent's
    // coordinates: the tray's for icons, the layer's for carried objects.
    if (toolTray) trayTouchPoint = toolTray->convertToNodeSpace(location);
    touchPoint = convertToNodeSpace(location);

    // A carried object belongs to the touch that picked it up: a later touch that picks
    // nothing must not drag it (or drop it in the bin) from wherever the finger lands.
    if (selectedTool > kCarriedBase) selectedTool = 0;

    // Carried objects are tried first, so one lying over the tray wins over the icon beneath it.
    // onTouchBegan follows whether or not anything was picked.
    if (!pickUpCarried() && takeTrayIcon()) startTool(selectedTool);
    onTouchBegan();
    return true;
}

bool LevelBase::carriedPickupAllowed(int index) const {
    const Sprite* object = carried(index);
    if (!object || !pickupGate) return false;
    if (!object->boundingBox().containsPoint(touchPoint)) return false;
    // Exactly one action must be running. An object whose flight home runs beside an action of its
    // own counts two and is refused until it lands; one with no action at all is refused too.
    if (object->numberOfRunningActions() != 1) return false;
    // In the bin for good, even while its pulse (which some levels keep) grows it back.
    if (object->opacity() == kTaken) return false;
    // The gate node's opacity serves as a switch: until a level sets it to 254, no carried object
    // can be picked up.
    if (pickupGate->opacity() != kTaken) return false;
    const bool scaled = object->scaleX() != 0 || object->scaleY() != 0;
    switch (config_.pickupTest) {
        case CarriedPickupTest::None: return true;
        case CarriedPickupTest::ScaleNotZero: return scaled;
        case CarriedPickupTest::ScaleNotZeroAndVisible: return scaled && object->isVisible();
    }
    return false;
}

bool LevelBase::pickUpCarried() {
    for (int i = 1; i <= config_.carriedCount; ++i) {
        if (!carriedPickupAllowed(i)) continue;
        Sprite* object = carried(i);
        playTapSound(kTrayTapSound);
        // Read before the object jumps to the finger, as releaseCarried flies it back to this
        // point. The carried objects share this one field, so it belongs to the latest pick-up.
        carryHomePosition = object->position();
        carryRestGlobalZ_ = object->globalZOrder();
        object->setLocalZOrder(kCarriedHeldZ);
        object->setPosition(touchPoint.x, touchPoint.y + kCarryLift);
        // Once stopped and flown home, the object runs no action and fails the one-action test in
        // carriedPickupAllowed. To make it available again a level has to start an action on it,
        // for example in onCarriedHome.
        if (config_.stopCarriedActionsOnPickup) object->stopAllActions();
        // Object 2 becomes 12. Icon slots must stay at 10 or below, because onTouchMovedAt tests
        // for a slot first and would take a larger range for tools.
        selectedTool = kCarriedBase + i;
        onCarriedPicked(i);
        return true;
    }
    return false;
}

bool LevelBase::takeTrayIcon() {
    for (int j = 1; j <= config_.iconCount; ++j) {
        Sprite* candidate = icon(j);
        if (!candidate || !candidate->boundingBox().containsPoint(trayTouchPoint)) continue;
        if (candidate->numberOfRunningActions() != 0 || !candidate->isVisible()) continue;
        // A waiting or used icon stands in the tray in plain sight at 200, and this exact test is
        // what keeps it from being taken out of turn.
        if (candidate->opacity() != kWhole) continue;
        playTapSound(kTrayTapSound);
        pressEffect(candidate);
        selectedTool = j;
        return true;
    }
    return false;
}

void LevelBase::startTool(int slot) {
    // A tool whose icon can be taken runs nothing but a flight home (one working on its
    // own keeps its icon hidden): that flight must not pull it off the finger.
    if (Sprite* sprite = toolSprite(slot)) sprite->stopAllActions();
    if (const ToolDef* def = tool(slot)) {
        if (def->hideIcon && icon(slot)) icon(slot)->setVisible(false);
        if (Node* emitter = at(toolEmitters, slot)) emitter->setVisible(true);
        if (def->loopSound) {
            // The loop goes on until its handle is stopped. releaseTool stops toolSoundId in any
            // case, but a handle kept in extraSoundId needs stopsExtraSound there or
            // TaskEnd::Sound::Extra in completeTask.
            const SoundId id = audio().playEffect(def->loopSound, true, 1.0f, 0.0f, 1.0f);
            (def->soundIntoExtra ? extraSoundId : toolSoundId) = id;
        }
    }
    onToolTaken(slot);
}

void LevelBase::onTouchMovedAt(Vec2 location) {
    touchPoint = convertToNodeSpace(location);
    if (selectedTool == 0) return;

    if (selectedTool <= config_.iconCount) {
        const int slot = selectedTool;
        if (handPointer) handPointer->setVisible(false);
        if (const ToolDef* def = tool(slot)) {
            if (Sprite* sprite = toolSprite(slot)) sprite->setPosition(touchPoint + def->spriteOffset);
            if (def->probeOffset && toolProbe) toolProbe->setPosition(touchPoint + *def->probeOffset);
        }
        // Runs after the sprite and the probe have been placed, so the task tests the positions of
        // this move and not those of the one before.
        runTask(slot);
        return;
    }

    const int index = selectedTool - kCarriedBase;
    Sprite* object = carried(index);
    if (!object) return;
    if (handPointer) handPointer->setVisible(false);
    object->setPosition(touchPoint.x, touchPoint.y + kCarryLift);
    object->setGlobalZOrder(kCarriedDragGlobalZ);
    depositTest(index);
}

void LevelBase::onTouchEndedAt(Vec2 location) {
    touchPoint = convertToNodeSpace(location);
    // A task that completed under the finger has normally set selectedTool to 0 already. Lifting
    // the finger then matches neither branch, and the flight started by completeTask is left
    // alone.
    if (selectedTool > kCarriedBase) {
        releaseCarried(selectedTool - kCarriedBase);
    } else if (selectedTool >= 1 && selectedTool <= config_.iconCount) {
        releaseTool(selectedTool);
    }
}

// selectedTool keeps 10 + index after the release; the next onTouchBeganAt clears it.
void LevelBase::releaseCarried(int index) {
    Sprite* object = carried(index);
    if (!object) return;
    // The flight below takes 0.3 s. With a shorter carryReleaseLock, touch comes back before the
    // object has landed and onCarriedHome has run.
    TouchMethod(config_.carryReleaseLock);
    object->runAction(Sequence::create(
        {MoveTo::create(0.3f, carryHomePosition), CallFunc::create([this, index] { onCarriedHome(index); })}));
    object->setLocalZOrder(kCarriedRestZ);
    // Raised only while dragged: at rest it must stay under the overlay's panel and buttons.
    object->setGlobalZOrder(carryRestGlobalZ_);
}

void LevelBase::releaseTool(int slot) {
    // progressCount is left as it is, so targets finished before the tool was let go still count
    // when it is taken up again.
    selectedTool = 0;
    stopToolSound();
    if (config_.stopsExtraSound) audio().stopEffect(extraSoundId);
    Sprite* sprite = toolSprite(slot);
    // With FlyBack a hidden icon shows again when the flight lands, 0.2 s later. Without a sprite
    // or an icon there is nothing to fly, and the slot is restored at once whatever the rule says.
    if (config_.release == ToolRelease::FlyBack && sprite && icon(slot)) {
        sprite->runAction(Sequence::create(
            {MoveTo::create(0.2f, iconHome(slot)), CallFunc::create([this, slot] { restoreTrayIcon(slot); })}));
    } else {
        restoreTrayIcon(slot);
    }
    const ToolDef* def = tool(slot);
    if (def && def->hideEmitterOnRelease) {
        if (Node* emitter = at(toolEmitters, slot)) emitter->setVisible(false);
    }
    onToolReleased(slot);
}

void LevelBase::restoreTrayIcon(int slot) {
    if (Sprite* i = icon(slot)) i->setVisible(true);
    if (Sprite* sprite = toolSprite(slot)) sprite->setPosition(offscreenPoint);
}

// --- Tray and hints ---------------------------------------------------------------------

void LevelBase::NextTool() {
    switch (config_.stepPicture) {
        case StepPictureRule::StepNumber: stepNumber += 1; break;
        // From 4 the sum is 5, which fails the test and gives 1.
        case StepPictureRule::StepNumberCycle4: stepNumber = stepNumber + 1 < 5 ? stepNumber + 1 : 1; break;
        case StepPictureRule::TrayStageSkip3: break;
    }
    if (!toolTray) return;
    // The new picture and icons are set 0.3 + 0.8 + 0.4 = 1.5 s in, while the tray is out, and it
    // is back at 2.0 s. showStepPicture must come before setUpTrayStage, which moves trayStage on:
    // under TrayStageSkip3 the picture would otherwise show the following stage's number.
    toolTray->runAction(Sequence::create({
        DelayTime::create(0.3f),
        EaseExponentialOut::create(MoveTo::create(0.8f, {kTraySlideOutX, kTrayRest.y})),
        DelayTime::create(0.4f),
        CallFunc::create([this] { showStepPicture(); }),
        CallFunc::create([this] { setUpTrayStage(); }),
        EaseExponentialOut::create(MoveTo::create(0.5f, kTrayRest)),
    }));
}

void LevelBase::showStepPicture() {
    if (!stepPicture) return;
    int number = stepNumber;
    if (config_.stepPicture == StepPictureRule::TrayStageSkip3) number = trayStage == 3 ? 4 : trayStage;
    char name[32];
    std::snprintf(name, sizeof name, "Beby_%d.png", number);
    stepPicture->setTexture(name);
}

void LevelBase::setUpTrayStage() {
    const TrayStage* row = nullptr;
    for (const TrayStage& s : stages_) {
        if (s.stage == trayStage) {
            row = &s;
            break;
        }
    }
    // Without a row for this stage trayStage stays as it is, and the tray slides back with the
    // icons it had.
    if (!row) return;

    Vec2 upper = upperSlotPosition;
    Vec2 lower = lowerSlotPosition;
    if (config_.stageSlotsFromFirstPair && icon(1) && icon(2)) {
        // This relies on icons 1 and 2 still standing in their slots. A row that parks them at
        // offscreenPoint would send the pairs of later stages there too, so a level using this
        // flag needs hideRetired for them, which leaves their positions alone.
        upper = icon(1)->position();
        lower = icon(2)->position();
    }
    if (Sprite* up = icon(row->upperIcon)) {
        up->setPosition(row->upperAt ? *row->upperAt : upper);
        up->setVisible(true);
        up->setOpacity(kWhole);
    }
    if (Sprite* low = icon(row->lowerIcon)) {
        low->setPosition(lower);
        // Its opacity is not changed: still at 200 from buildTrayBlock, it can't be taken until
        // completeTask activates it after the upper tool's task.
        low->setVisible(true);
    }
    for (int slot : row->retired) {
        Sprite* old = icon(slot);
        if (!old) continue;
        if (row->hideRetired) {
            old->setVisible(false);
        } else {
            old->setPosition(offscreenPoint);
        }
    }
    onTrayStage(row->stage);
    // The row names its successor, so stage numbers need not follow one another. From here on
    // trayStage is the stage that the next NextTool will set up.
    trayStage = row->nextStage;
    if (row->hint) HandHint(row->hint->start, row->hint->kind);
}

void LevelBase::HandHint(Vec2 start, int kind) {
    if (!handPointer) return;
    // An earlier hint is an endless loop and would pull the hand along its own path beside the new
    // one.
    handPointer->stopAllActions();
    handPointer->setVisible(true);

    const HintPath* path = nullptr;
    for (const HintPath& p : hints_) {
        if (p.kind == kind) {
            path = &p;
            break;
        }
    }
    // For a kind without a path the hand stays visible and still where it last stood; `start` is
    // not used.
    if (!path) return;

    std::vector<FiniteTimeAction*> steps;
    double total = 0;
    steps.push_back(CallFunc::create([this] { handPointer->setRotation(0.0f); }));
    steps.push_back(Place::create(start));
    for (const HintStep& step : path->steps) {
        total += step.duration;
        switch (step.kind) {
            case HintStep::Kind::Wait: steps.push_back(DelayTime::create(step.duration)); break;
            case HintStep::Kind::Move: steps.push_back(MoveTo::create(step.duration, step.to)); break;
            case HintStep::Kind::Jump:
                steps.push_back(JumpTo::create(step.duration, step.to, step.height, step.jumps));
                break;
        }
    }
    steps.push_back(Place::create(start));
    if (total <= 0) {
        // A path without duration would spin forever inside one frame.
        handPointer->setRotation(0.0f);
        handPointer->setPosition(start);
        return;
    }
    // One round lasts the sum of the step durations: a wait of 0.5 s and a move of 1 s repeat
    // every 1.5 s.
    handPointer->runAction(RepeatForever::create(Sequence::create(steps)));
}

// --- Task completion ----------------------------------------------------------------------------

Node* LevelBase::addBurst(const std::string& plist, Vec2 at, int zOrder) {
    return createParticles(this, plist, at, zOrder);
}

void LevelBase::completionBurst(Vec2 at) { burst({Burst::Kind::ToolComplete, at}); }

void LevelBase::flowerBurst(Vec2 at) { burst({Burst::Kind::Flowers, at}); }

void LevelBase::targetFinished(Vec2 at) {
    completionBurst(at);
    // Counts targets of the current task; completeTask sets it back to 0 for the next tool unless
    // keepsSelection is set.
    progressCount += 1;
}

void LevelBase::praise(float delay) {
    if (overlay) overlay->Appriciations(delay);
}

void LevelBase::stopToolSound() { audio().stopEffect(toolSoundId); }

void LevelBase::markIconUsed(int slot) {
    if (Sprite* i = icon(slot)) {
        i->stopAllActions();
        i->setOpacity(kDimmed);
    }
}

void LevelBase::activateIcon(int slot) {
    if (Sprite* i = icon(slot)) i->setOpacity(kWhole);
}

void LevelBase::showTrayIconAfter(int slot, float delay) {
    // Runs on the layer and not on the tool sprite, so stopping the sprite's actions in startTool
    // does not cancel it.
    runAction(Sequence::create({DelayTime::create(delay), CallFunc::create([this, slot] {
                                    if (Sprite* i = icon(slot)) i->setVisible(true);
                                })}));
}

Vec2 LevelBase::trayPointInScene(Vec2 trayPoint) const {
    // Where the point stands on screen now, through the tray's place and scale.
    if (!toolTray) return trayPoint;
    return convertToNodeSpace(toolTray->convertToWorldSpace(trayPoint));
}

Vec2 LevelBase::iconHome(int slot) const {
    const Sprite* home = icon(slot);
    return home ? trayPointInScene(home->position()) : offscreenPoint;
}

void LevelBase::flyToolHome(int slot, std::vector<FiniteTimeAction*> after, float seconds,
                            std::vector<FiniteTimeAction*> onTheWay) {
    if (!icon(slot)) {
        // A slot without an icon has no home to aim at: the tool stays where it is and the
        // follow-up runs on the layer.
        if (!after.empty()) runAction(Sequence::create(after));
        return;
    }
    flyTool(slot, iconHome(slot), std::move(after), seconds, std::move(onTheWay));
}

void LevelBase::flyTool(int slot, Vec2 to, std::vector<FiniteTimeAction*> after, float seconds,
                        std::vector<FiniteTimeAction*> onTheWay) {
    Sprite* sprite = toolSprite(slot);
    if (!sprite) {
        // Nothing to fly: what follows must still happen.
        if (!after.empty()) runAction(Sequence::create(after));
        return;
    }
    std::vector<FiniteTimeAction*> steps{MoveTo::create(seconds, to)};
    steps.insert(steps.end(), onTheWay.begin(), onTheWay.end());
    steps.push_back(Place::create(offscreenPoint));
    steps.insert(steps.end(), after.begin(), after.end());
    // `after` is part of the sprite's own sequence, so it starts once the tool is parked, and
    // stopping the sprite's actions before then drops it along with the flight.
    sprite->runAction(Sequence::create(steps));
}

Node* LevelBase::burst(const Burst& b) {
    switch (b.kind) {
        case Burst::Kind::ToolComplete: playOnce("Particle1.mp3"); return addBurst("toolComplete.plist", b.at, kBurstZ);
        case Burst::Kind::Flowers: playOnce("Particle1.mp3"); return addBurst("rainingFlowers.plist", b.at, 1);
    }
    return nullptr;
}

int LevelBase::completeTask(const TaskEnd& end) {
    // Read before selectedTool is cleared below; the rest of the hand-over works with this number.
    const int t = end.slot ? end.slot : selectedTool;
    if (end.praiseDelay >= 0) praise(end.praiseDelay);
    switch (end.stopSound) {
        case TaskEnd::Sound::Tool: stopToolSound(); break;
        case TaskEnd::Sound::Extra: audio().stopEffect(extraSoundId); break;
        case TaskEnd::Sound::None: break;
    }
    if (end.burst) burst(*end.burst);
    if (!end.keepsSelection) {
        progressCount = 0;
        // With nothing selected, further touch-moves no longer reach runTask, so the same drag
        // can't complete the task twice.
        selectedTool = 0;
    }
    Sprite* home = icon(t);
    // Praise, sound, burst and the reset have happened by now, but without an icon nothing
    // follows: `then` is not carried out.
    if (!home) return 0;

    if (end.iconStaysHidden) {
        home->stopAllActions();
    } else if (end.showIconNow) {
        home->stopAllActions();
        home->setVisible(true);
    } else {
        showTrayIconAfter(t);
    }
    // The dimmed icon also guards the follow-up. At 200 takeTrayIcon refuses it, so startTool
    // can't stop the sprite whose sequence carries NextTool or the end of the level.
    markIconUsed(t);

    std::vector<FiniteTimeAction*> after;
    switch (end.then) {
        case TaskEnd::Then::ActivateNext:
            // Finishing slot 1 turns icon 2 from 200 to 255 at once, while tool 1 is still flying
            // home. This is the one case that uses `hint`; after NextTool the hint comes from the
            // stage's row.
            activateIcon(t + 1);
            if (end.hint) HandHint(end.hint->start, end.hint->kind);
            break;
        case TaskEnd::Then::NextTool: after.push_back(CallFunc::create([this] { NextTool(); })); break;
        case TaskEnd::Then::EndLevel: after = endOfLevelActions(); break;
        case TaskEnd::Then::Nothing: break;
    }
    // The wait goes in front of the follow-up and so after the flight: homeSeconds 0.3 and
    // thenDelay 0.5 start NextTool at 0.8 s, plus whatever onTheWay takes. ActivateNext has
    // nothing queued and is not delayed.
    if (end.thenDelay > 0 && !after.empty()) after.insert(after.begin(), DelayTime::create(end.thenDelay));
    if (end.flyHome && end.trayPoint) {
        flyTool(t, trayPointInScene(*end.trayPoint), std::move(after), end.homeSeconds, end.onTheWay);
    } else if (end.flyHome) {
        flyToolHome(t, std::move(after), end.homeSeconds, end.onTheWay);
    } else if (!after.empty()) {
        // The tool stays where the task left it, so the layer runs the follow-up.
        runAction(Sequence::create(after));
    }
    return t;
}

// --- End of the level ------------------------------------------------------------------------------

std::vector<FiniteTimeAction*> LevelBase::endOfLevelActions() {
    // Counted from the start of the list, the level is marked done at 0.5 s, phaseComplete comes
    // at 1.0 s and finalStep at 3.5 s. The tray slides out from 0.8 s to 1.6 s.
    return {DelayTime::create(0.5f), CallFunc::create([this] { markLevelDone(0.3f); }), DelayTime::create(0.5f),
            CallFunc::create([this] { phaseComplete(); }),  DelayTime::create(2.5f),
            CallFunc::create([this] { finalStep(); })};
}

void LevelBase::slideTrayOut(float delay) {
    if (!toolTray) return;
    toolTray->runAction(Sequence::create(
        {DelayTime::create(delay),
         EaseExponentialOut::create(MoveTo::create(0.8f, {config_.slideOutX, kTrayRest.y}))}));
}

void LevelBase::saveProgress() {
    SettingsStore& store = SettingsStore::instance();
    // init reads this same key and shows the repaired look from then on. By default it is written
    // 3 s before finalStep, so leaving during the celebration still keeps the level finished.
    store.setBool(config_.progressKey, true);
    store.flush();
}

void LevelBase::showRewardAd() {
    HelperClass::loadRewardAd();
    HelperClass::showRewardAd();
}

void LevelBase::markLevelDone(float delay) {
    slideTrayOut(delay);
    saveProgress();
    // rewardAd has a single value, so of this test and the one in phaseComplete just one holds and
    // a level's end asks for the ad once.
    if (config_.rewardAd == RewardAdAt::MarkLevelDone) showRewardAd();
}

void LevelBase::phaseComplete() {
    playOnce("Particle2.mp3");
    addBurst("PhaseCompleteParticle.plist", kCentre, kBurstZ);
    if (config_.rewardAd == RewardAdAt::PhaseComplete) showRewardAd();
}

void LevelBase::finalStep() {
    if (!config_.nextScene.empty()) {
        if (SceneFactory next = levelSceneFactory(config_.nextScene)) {
            ReplaceScene(next());
            // Returning here keeps the overlay's panel from opening on the level being left.
            return;
        }
        // A level table fault: say so, and still leave the child a way home.
        logLine("level", std::string(config_.className) + " ends in \"" + std::string(config_.nextScene) +
                             "\", which the level table does not hold");
    }
    if (overlay) overlay->setingOpen();
}
