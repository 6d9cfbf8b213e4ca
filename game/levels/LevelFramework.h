// The machinery the seven building scenes share: the sliding tool tray, dragging a tool
// and its probe, carried objects behind a pick-up gate, task completion, tray stages,
// the hint hand, touch and back-key gating and the end of a level. It is written once
// here and configured per level by its LevelConfig row plus the level's own tool table,
// tray stages and hint paths. Task pieces that several levels share live in pieces/.
//
// Adding a level (say the school, class School_view, in game/levels/school/)
//   1. School_record.cpp in its folder: the level's record, the only place its name is
//      written:
//          const LevelRecord schoolLevel{
//              .config = {.className = "School_view", .progressKey = "City_2", ...},
//              .createScene = &School_view::createScene};
//   2. One line in game/levels/LevelTable.def: LEVEL(schoolLevel).
//   3. School_view.{h,cpp}: the class derives from LevelBase and passes its record's row
//      and its tables to the constructor (the header includes game/levels/LevelScenes.h
//      for LevelRecord):
//          extern const LevelRecord schoolLevel;
//          class School_view : public LevelBase {
//          public:
//              static School_view* create() { return createLevel<School_view>(); }
//              static engine::Scene* createScene() { return createLevelScene<School_view>(); }
//              School_view() : LevelBase({schoolLevel.config, kTools, kStages, kHints,
//                                         {{161, 527}, kHoseToFires}}) {}
//          protected:
//              void buildObjects() override;     // background .. tool sprites, in creation order
//              void resetall() override;         // the repaired look
//              void runTask(int slot) override;  // the slot's task routine
//          };
//   The build picks up every .cpp under game/ by itself. The town map and the ends of
//   levels find the scene by its name through the table (findLevel, levelSceneFactory).
//
// Inside the class
//   - buildObjects() creates the level's objects in its creation order and calls, at
//     their places in that order, createToolProbe(), createHandPointer() and
//     buildTrayBlock(); it fills toolSprites[slot], toolEmitters[slot] (shown on
//     touch-began, optionally hidden on release), carriedObjects[i] and pickupGate.
//   - Every task ends through completeTask(TaskEnd): praise, which sound stops, when the
//     icon shows again, whether and how the tool flies home, and what follows (the next
//     icon, NextTool or the end of the level, after an optional wait).
//   - Every flight of a tool to the tray aims through iconHome() / trayPointInScene():
//     the one place that decides where a tray point lies in the scene.
//   - Taking a tool stops any flight home its sprite still runs (its icon may show again
//     before that flight ends), in every level.
//   - Optional hooks: onToolTaken / onToolReleased (start and end effects beyond the
//     table), onTrayStage (a stage's other changes), depositTest (carried object
//     dragged), onCarriedHome (after it flew home), onTouchBegan (after the shared
//     touch-began steps), endOfLevelActions (what follows the last tool's return).
//
// Pieces a level can use (game/levels/pieces/, each configured by one row and held
// by the level as a member built with *this in its constructor)
//   CrackRepair      hammering or tamping cracks, one trip of the tool per crack
//   BinDeposit       the bin set down in its place, carried pieces dropped in, the
//                    Completedust check 1.3 s after the latest drop
//   ExtinguisherAim  the extinguisher's two aiming areas, mirrored over the right one
//   DamagePainting   damage drawn into a canvas and wiped by erase stamps; checkpoints
//   CloseUpBox       a close-up layer that pops up over the scene and closes again
//   WireMending      the broken wires in a close-up box, cut one trip at a time
//   Here: hopInPlace / moveArrowTo (hint arrows), hammerBlows, createSmogCloud /
//   smogFaded, the bursts.
//
// Conventions
//   - Numbers are 1-based everywhere, as the levels number them: tray slots, carried
//     objects (selectedTool 10 + i), targets, arrows. Slot vectors keep index 0 unused
//     and null; a level's own lists are Numbered<T, N> (numbered 1..N).
//   - Opacity is state, tested exactly: opacity::kDimmed, kTaken, kWhole below.
//   - Hint kinds are named by each level in an enum (kHoseToFires ...); HandHint and the
//     tables take those names.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

namespace engine {
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class FiniteTimeAction;
class Node;
class Scene;
class Sprite;
}  // namespace engine

class HintAnimation;

// Where unused sprites are parked instead of being removed.
inline constexpr engine::Vec2 offscreenPoint{10000.0f, 10000.0f};

// Opacity as state. Tests on these are exact: an icon is taken only at kWhole, a carried
// object only while the gate is kTaken, a target is started only while kWhole.
namespace opacity {
inline constexpr uint8_t kDimmed = 200;  // icon waiting or used
inline constexpr uint8_t kTaken = 254;   // a mark: gate open, object deposited, target being repaired
inline constexpr uint8_t kWhole = 255;   // icon active, target untouched
}  // namespace opacity

// A level's own numbered list: entries 1..N, as the level numbers its targets and
// arrows. Iterating visits the N entries in order.
template <class T, int N>
struct Numbered {
    static_assert(N > 0);
    std::array<T, N> items{};
    T& operator[](int n) {
        assert(n >= 1 && n <= N);
        return items[static_cast<size_t>(n - 1)];
    }
    const T& operator[](int n) const {
        assert(n >= 1 && n <= N);
        return items[static_cast<size_t>(n - 1)];
    }
    static constexpr int size() { return N; }
    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
};

// Hint arrows hop on their spot forever: one hop of 10 every 0.5 s.
void hopInPlace(engine::Node* arrow);
// Stops what `arrow` was doing, moves it to `at`, shows it and sets it hopping there.
void moveArrowTo(engine::Node* arrow, engine::Vec2 at);
// The hammer's work on a crack: after 0.2 s five blows, each a turn of 35 degrees there
// and back over 0.36 s ending with "hammer.mp3"; then `done`.
void hammerBlows(engine::Node* hammer, std::function<void()> done);

// ---------------------------------------------------------------------------------------
// The per-level table row.

enum class ToolRelease {
    SnapBack,  // the icon shows again and the tool sprite is parked at once
    FlyBack,   // the tool sprite flies to its icon over 0.2 s, then restoreTrayIcon
};

enum class StepPictureRule {
    StepNumber,        // "Beby_<stepNumber>.png", stepNumber counts up
    StepNumberCycle4,  // as above, stepNumber runs 1, 2, 3, 4, 1, ...
    TrayStageSkip3,    // no counter: "Beby_<trayStage>.png", 3 shown as 4
};

enum class RewardAdAt { MarkLevelDone, PhaseComplete };

enum class CarriedPickupTest {
    None,                    // only the shared tests
    ScaleNotZero,            // and the object's scale is not 0
    ScaleNotZeroAndVisible,  // and it is visible too
};

struct LevelConfig {
    std::string_view className;
    const char* progressKey = nullptr;
    int iconCount = 0;
    // Icon image of slot j: iconFormat with j ("G_tool%d.png"), or iconFiles[j - 1].
    const char* iconFormat = nullptr;
    std::vector<std::string> iconFiles{};
    int carriedCount = 0;
    CarriedPickupTest pickupTest = CarriedPickupTest::None;
    bool stopCarriedActionsOnPickup = false;
    float carryReleaseLock = 0;  // TouchMethod delay when a carried object is let go
    ToolRelease release = ToolRelease::FlyBack;
    StepPictureRule stepPicture = StepPictureRule::StepNumber;
    float slideOutX = -300;  // markLevelDone moves the tray to this x
    RewardAdAt rewardAd = RewardAdAt::MarkLevelDone;
    // Final step: empty opens the overlay's settings panel; otherwise the class name of
    // the scene switched to (looked up in LevelScenes).
    std::string_view nextScene{};
    float probeScale = 4;
    bool stopsExtraSound = false;  // release also stops extraSoundId
    // Stage set-up takes the two slots from icons 1 and 2 rather than the stored points.
    bool stageSlotsFromFirstPair = false;
};

// A level's row lives in its record (LevelScenes.h), one file in the level's folder.

// ---------------------------------------------------------------------------------------
// The level's own tables.

// One tray slot's tool: what touch-began starts and where touch-moved puts things.
struct ToolDef {
    engine::Vec2 spriteOffset{};               // tool sprite at touchPoint + this
    std::optional<engine::Vec2> probeOffset{};   // toolProbe at touchPoint + this; none: not moved
    bool hideIcon = true;                      // hide the icon while the tool is held
    const char* loopSound = nullptr;           // played looped on touch-began
    bool soundIntoExtra = false;               // keep its handle in extraSoundId (church)
    bool hideEmitterOnRelease = false;         // toolEmitters[slot] hidden on release
};

struct HintStart {
    engine::Vec2 start{};
    int kind = 0;
};

// What setUpTrayStage does for one value of trayStage.
struct TrayStage {
    int stage = 0;
    int upperIcon = 0;                     // active, at the upper slot (or upperAt)
    int lowerIcon = 0;                     // waiting at the lower slot; 0: none
    std::optional<engine::Vec2> upperAt{};   // tray-space place of a lone icon
    std::vector<int> retired{};              // the previous pair
    bool hideRetired = false;              // hide them instead of parking them
    int nextStage = 0;
    std::optional<HintStart> hint{};
};

struct HintStep {
    enum class Kind { Wait, Move, Jump };
    Kind kind = Kind::Wait;
    float duration = 0;
    engine::Vec2 to{};
    float height = 0;
    int jumps = 1;

    static HintStep wait(float seconds) { return {Kind::Wait, seconds, {}, 0, 1}; }
    static HintStep move(engine::Vec2 to, float seconds) { return {Kind::Move, seconds, to, 0, 1}; }
    static HintStep jump(engine::Vec2 to, float seconds, float height, int jumps = 1) {
        return {Kind::Jump, seconds, to, height, jumps};
    }
};

// One HandHint kind: its steps after "place at start", before "place at start" again.
struct HintPath {
    int kind = 0;
    std::vector<HintStep> steps{};
};

struct LevelDefinition {
    const LevelConfig& config;
    std::span<const ToolDef> tools;  // tools[slot - 1]
    std::span<const TrayStage> stages;
    std::span<const HintPath> hints;
    HintStart firstHint;
};

// A finished target's particle effect, with "Particle1.mp3".
struct Burst {
    enum class Kind {
        ToolComplete,  // "toolComplete.plist" at z 100000
        Flowers,       // "rainingFlowers.plist" at z 1 (the lawns)
    };
    Kind kind = Kind::ToolComplete;
    engine::Vec2 at{};
};

// How a finished task hands over: every task ends through completeTask with one of these.
// In order: praise, the sound stops, the burst, progressCount and selectedTool back to 0,
// the icon shows again and is marked used, `then` starts (the next icon and its hint at
// once), the tool flies home and is parked, and after `thenDelay` NextTool or the end.
struct TaskEnd {
    enum class Then {
        ActivateNext,  // icon slot + 1 becomes active with `hint`
        NextTool,      // the tray slides to the next pair
        EndLevel,      // endOfLevelActions() follow the tool's return
        Nothing,       // the task's own actions carry on (a lone icon's task in mid-stage)
    };
    enum class Sound {
        Tool,   // toolSoundId
        Extra,  // extraSoundId (the church's pipe keeps its spray there)
        None,   // the tool has no sound of its own, or it stopped already
    };
    Then then = Then::ActivateNext;
    float praiseDelay = 0.3f;  // negative: no praise
    std::optional<HintStart> hint{};
    int slot = 0;  // 0: the held tool (selectedTool)
    Sound stopSound = Sound::Tool;
    std::optional<Burst> burst{};  // played right after the sound stops
    bool showIconNow = false;      // the icon shows at once, not 0.3 s later
    bool iconStaysHidden = false;  // the icon is not shown again (a tool used up for good)
    bool flyHome = true;           // false: the tool stays where its task left it
    float homeSeconds = 0.3f;
    // Fly to this point of the tray (a slot position) instead of the icon.
    std::optional<engine::Vec2> trayPoint{};
    // Run by the tool after it reached its icon, before it is parked (the garden's
    // dustbin leaves the screen that way). Created for this call; retained by it.
    std::vector<engine::FiniteTimeAction*> onTheWay{};
    float thenDelay = 0;  // wait after the tool is parked, before NextTool or the end
    // The task ended by itself while the finger may hold that same tool again (the
    // church's rubbish): selectedTool and progressCount stay as they are.
    bool keepsSelection = false;
};

// ---------------------------------------------------------------------------------------

class LevelBase : public engine::Layer {
public:
    explicit LevelBase(const LevelDefinition& definition);
    ~LevelBase() override;

    // The shared set-up. Levels do not override it; they fill buildObjects().
    bool init() final;

    const LevelConfig& config() const { return config_; }
    // The level's name, from its row.
    std::string className() const override { return std::string(config_.className); }

    // --- Gating -------------------------------------------------------------
    void EnableTouch();
    void DisableTouch();
    // Touch off now, back on `delay` s after the latest call.
    void TouchMethod(float delay);
    void EnableKeyback();
    void DisableKeyback();
    // The back key disables the level's key listener; the quit box is the overlay's.
    void onKeyReleased(int keyCode);

    // --- Tray and hints -----------------------------------------------------
    void NextTool();
    void showStepPicture();
    void setUpTrayStage();
    void HandHint(engine::Vec2 start, int kind);
    // The icon of `slot` shows again and its tool sprite is parked.
    void restoreTrayIcon(int slot);

    // --- Touch handlers (locations in design coordinates) -------------------
    bool onTouchBeganAt(engine::Vec2 location);
    void onTouchMovedAt(engine::Vec2 location);
    void onTouchEndedAt(engine::Vec2 location);

    // --- Task completion pieces -------------------------------------------------
    // "Particle1.mp3" and "toolComplete.plist" at `at` (z 100000); progressCount += 1.
    void targetFinished(engine::Vec2 at);
    // The same effect without counting (tasks that finish in one piece use the centre).
    void completionBurst(engine::Vec2 at);
    // "Particle1.mp3" and "rainingFlowers.plist" at `at` (z 1): the lawns' finish.
    void flowerBurst(engine::Vec2 at);
    // Adds the particle effect to the scene; returns it (null when it cannot be made).
    engine::Node* addBurst(const std::string& plist, engine::Vec2 at, int zOrder);
    void praise(float delay);
    void stopToolSound();
    // Icon stops its actions and is dimmed as used (200) / made active (255).
    void markIconUsed(int slot);
    void activateIcon(int slot);
    // On the scene: wait `delay`, then show icon `slot` again. Only the icon: the tool is
    // flown home by its own actions, and some (the crane, the dustbin) end away from it.
    void showTrayIconAfter(int slot, float delay = 0.3f);
    // Where a tool flies to reach the icon of `slot`, and where a point of the tray lies in
    // the scene (through the tray's place and scale, as it stands now). Every flight home
    // goes through these two.
    engine::Vec2 iconHome(int slot) const;
    engine::Vec2 trayPointInScene(engine::Vec2 trayPoint) const;
    // The slot's tool sprite moves over `seconds` to iconHome(slot), runs `onTheWay`, is
    // parked, then runs `after` (all retained). Without a sprite, `after` still runs.
    void flyToolHome(int slot, std::vector<engine::FiniteTimeAction*> after = {}, float seconds = 0.3f,
                     std::vector<engine::FiniteTimeAction*> onTheWay = {});
    // The same flight to a scene point (trayPointInScene of a slot position, say).
    void flyTool(int slot, engine::Vec2 to, std::vector<engine::FiniteTimeAction*> after = {}, float seconds = 0.3f,
                 std::vector<engine::FiniteTimeAction*> onTheWay = {});
    // The whole completion (see TaskEnd). Returns the finished slot (0 for none).
    int completeTask(const TaskEnd& end);
    // "Particle1.mp3" and the burst's effect; returns the effect node.
    engine::Node* burst(const Burst& b);

    // --- End of the level ---------------------------------------------------------
    // Tray out to config().slideOutX over 0.8 s after `delay` (each level's end says its
    // own: 0.3 s in most, none in the garden), key saved and flushed, rewarded ad when the
    // level shows it here.
    void markLevelDone(float delay);
    void slideTrayOut(float delay = 0);
    void saveProgress();
    void showRewardAd();
    // "Particle2.mp3" and "PhaseCompleteParticle.plist" at the centre; the ad if here.
    void phaseComplete();
    // Opens the overlay's panel, or switches to config().nextScene. A next scene the level
    // table does not hold is logged as the fault it is; the panel then opens.
    virtual void finalStep();

    // The slot's tool row, icon and tool sprite; carried object i. Null outside the lists.
    const ToolDef* tool(int slot) const;
    engine::Sprite* icon(int slot) const;
    engine::Sprite* toolSprite(int slot) const;
    engine::Sprite* carried(int index) const;

    // --- Shared fields ------------------------------------------------------------
    HintAnimation* overlay = nullptr;
    engine::Sprite* background = nullptr;
    engine::Sprite* toolTray = nullptr;
    engine::Sprite* stepPicture = nullptr;
    std::vector<engine::Sprite*> trayIcons;     // [1..N]
    std::vector<engine::Sprite*> toolSprites;   // [1..N], null for a slot without one
    std::vector<engine::Node*> toolEmitters;    // [1..N], null for none
    std::vector<std::string> trayIconFiles;     // [0..N-1], the icon images in slot order
    engine::Vec2 upperSlotPosition = kUpperSlot;
    engine::Vec2 lowerSlotPosition = kLowerSlot;
    engine::Sprite* handPointer = nullptr;
    engine::Sprite* toolProbe = nullptr;
    std::vector<engine::Sprite*> carriedObjects;  // [1..M]
    engine::Node* pickupGate = nullptr;
    engine::Vec2 carryHomePosition;
    int selectedTool = 0;
    int progressCount = 0;
    int stepNumber = 1;
    int trayStage = 1;
    engine::SoundId toolSoundId = 0;
    engine::SoundId extraSoundId = 0;
    engine::Vec2 touchPoint;
    engine::Vec2 trayTouchPoint;
    engine::EventListenerTouchOneByOne* touchListener = nullptr;
    engine::EventListenerKeyboard* keyListener = nullptr;

    static constexpr int kCarriedBase = 10;  // selectedTool of carried object i is 10 + i
    static constexpr int kBurstZ = 100000;
    static constexpr engine::Vec2 kTrayRest{90.48f, 522.48f};
    static constexpr engine::Vec2 kUpperSlot{99.61f, 225.74f};  // tray coordinates
    static constexpr engine::Vec2 kLowerSlot{98.09f, 100.09f};
    static constexpr engine::Vec2 kStepPicturePosition{98.09f, 353.26f};
    static constexpr engine::Vec2 kCentre{512.0f, 384.0f};
    static constexpr engine::Vec2 kSmogAt{508.2f, 504.22f};
    static constexpr engine::Rect kSmogArea{252, 126, 645, 541};

protected:
    template <class T>
    static T* createLevel() {
        return engine::makeAutoreleased<T>();
    }
    template <class T>
    static engine::Scene* createLevelScene();

    // Objects in creation order, calling the helpers below at their places.
    virtual void buildObjects() = 0;
    virtual void resetall() = 0;
    // The task routine of the held tool, on every touch-moved.
    virtual void runTask(int slot) = 0;

    virtual void onToolTaken(int /*slot*/) {}
    virtual void onToolReleased(int /*slot*/) {}
    virtual void onTrayStage(int /*stage*/) {}
    virtual void onCarriedPicked(int /*index*/) {}
    virtual void depositTest(int /*index*/) {}
    virtual void onCarriedHome(int /*index*/) {}
    virtual void onTouchBegan() {}
    // What follows the last tool's return (TaskEnd::Then::EndLevel). By default: wait
    // 0.5 s, markLevelDone, wait 0.5 s, phaseComplete, wait 2.5 s, finalStep.
    virtual std::vector<engine::FiniteTimeAction*> endOfLevelActions();

    // The smog cloud every level has: "G_smog.png" at kSmogAt, drifting right and back
    // forever.
    engine::Sprite* createSmogCloud();
    // One touch-moved of the smog remover at `toolAt`: inside kSmogArea the cloud fades
    // by 1. True when the move finds it faded out already, which finishes the task.
    bool smogFaded(engine::Sprite* cloud, engine::Vec2 toolAt);
    // "Paint_brush2.png" at config().probeScale, local z -100, parked.
    engine::Sprite* createToolProbe();
    // "handPointer.png" at z 100, parked.
    engine::Sprite* createHandPointer();
    // The tray, the step picture and the N icons.
    void buildTrayBlock();

private:
    bool pickUpCarried();
    bool takeTrayIcon();
    void startTool(int slot);
    void releaseTool(int slot);
    void releaseCarried(int index);
    bool carriedPickupAllowed(int index) const;
    std::string iconImage(int slot) const;

    float carryRestGlobalZ_ = 0;  // the carried object's global z-order before it was lifted

    const LevelConfig& config_;
    std::vector<ToolDef> tools_;
    std::vector<TrayStage> stages_;
    std::vector<HintPath> hints_;
    HintStart firstHint_;
};

template <class T>
engine::Scene* LevelBase::createLevelScene() {
    engine::Scene* scene = engine::Scene::create();
    if (T* layer = createLevel<T>()) scene->addChild(layer);
    return scene;
}
