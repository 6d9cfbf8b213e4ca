// A small level for driving the shared framework: four tray icons (tools 1 and 2 are
// dragged in the tests), three paint targets for tool 1, one target for tool 2, one
// carried object with its pick-up gate and a bin area that deposits it.
#pragma once

#include <vector>

#include "engine/action/Actions.h"
#include "engine/scene/Sprite.h"
#include "game/app/NodeHelpers.h"
#include "game/levels/LevelFramework.h"

namespace gametest {

// Supplies a configuration, tables and a LevelBase subclass that let tests exercise the tray,
// carrying and task code on a small scale. The config and the tool, stage and hint tables go to
// the LevelBase constructor, and buildObjects then creates the sprites that the later overrides
// read. runTask and depositTest compare positions and report results through targetFinished,
// completeTask and TouchMethod. Tests steer the outcome with the two config arguments and
// endsLevel, and can read it from the public sprites and counters.
inline LevelConfig testConfig(ToolRelease release, StepPictureRule rule) {
    LevelConfig c;
    c.className = "TestLevel";
    c.progressKey = "TestLevelDone";
    c.iconCount = 4;
    c.iconFormat = "G_tool%d.png";
    c.carriedCount = 1;
    c.pickupTest = CarriedPickupTest::ScaleNotZero;
    c.carryReleaseLock = 0.3f;
    c.release = release;
    c.stepPicture = rule;
    c.slideOutX = -200;
    c.rewardAd = RewardAdAt::PhaseComplete;
    return c;
}

inline const ToolDef kTestTools[] = {
    {.spriteOffset = {0, 0}, .probeOffset = engine::Vec2{0, 0}, .loopSound = "storm.mp3"},
    {.spriteOffset = {0, 0}, .probeOffset = engine::Vec2{0, 0}},
    {},
    {},
};

// From the second row on, the retired list holds exactly the icons of the row before: stage 3
// shows only icon 3, so stage 4 retires just that one. The last row leads to stage 5, which has no
// row here.
inline const TrayStage kTestStages[] = {
    {.stage = 1, .upperIcon = 3, .lowerIcon = 4, .retired = {1, 2}, .nextStage = 2, .hint = HintStart{{150, 500}, 1}},
    {.stage = 2, .upperIcon = 1, .lowerIcon = 2, .retired = {3, 4}, .nextStage = 3},
    {.stage = 3, .upperIcon = 3, .upperAt = engine::Vec2{99.61f, 185.74f}, .retired = {1, 2}, .nextStage = 4},
    {.stage = 4, .upperIcon = 1, .lowerIcon = 2, .retired = {3}, .nextStage = 5},
};

inline const HintPath kTestHints[] = {
    {0, {HintStep::wait(0.5f), HintStep::jump({400, 400}, 0.6f, 70), HintStep::wait(0.5f)}},
    {1, {HintStep::wait(0.4f), HintStep::move({600, 300}, 1.0f)}},
};

class TestLevel : public LevelBase {
public:
    // The config must outlive the level; tests keep theirs in a static.
    static TestLevel* create(const LevelConfig& config) { return engine::makeAutoreleased<TestLevel>(config); }
    // The level is added to a new scene, where GameTest::sceneName and screen look for it as the
    // front child.
    static engine::Scene* createScene(const LevelConfig& config) {
        engine::Scene* scene = engine::Scene::create();
        if (TestLevel* level = create(config)) scene->addChild(level);
        return scene;
    }
    explicit TestLevel(const LevelConfig& config)
        : LevelBase({config, kTestTools, kTestStages, kTestHints, {{158, 523}, 0}}) {}
    std::string className() const override { return "TestLevel"; }

    static constexpr engine::Vec2 kTargets[3] = {{400, 400}, {600, 400}, {800, 400}};
    static constexpr engine::Vec2 kBigTarget{500, 200};
    static constexpr engine::Vec2 kObjectHome{700, 150};
    // Spans 850 to 950 across and 50 to 150 up, centred on the gate sprite at (900, 100).
    // kObjectHome lies outside it, so an object at rest is not deposited.
    static constexpr engine::Rect kBin{850, 50, 100, 100};

    std::vector<engine::Sprite*> targets;
    engine::Sprite* bigTarget = nullptr;
    bool endsLevel = false;  // tool 2's task is the last one
    int resetallCalls = 0;
    int deposits = 0;

protected:
    void buildObjects() override {
        background = createBackground(this, "G_Bg.jpg");
        createToolProbe();
        createHandPointer();
        for (engine::Vec2 at : kTargets) targets.push_back(createSprite(this, "G_crack1.png", at));
        bigTarget = createSprite(this, "G_crack1.png", kBigTarget);
        engine::Sprite* object = createSprite(this, "G_garbage1.png", kObjectHome);
        // The pulse runs between 0.9 and 1.0 and so never reaches zero, the scale that depositTest
        // uses to mark an object as gone.
        object->runAction(engine::RepeatForever::create(engine::Sequence::create(
            {engine::ScaleTo::create(0.5f, 0.9f), engine::ScaleTo::create(0.5f, 1.0f)})));
        // Carried objects and tool sprites are stored from index 1, while targets starts at 0.
        carriedObjects[1] = object;
        buildTrayBlock();
        engine::Sprite* gate = createSprite(this, "dustbin_use11.png", {900, 100});
        pickupGate = gate;
        toolSprites[1] = createSprite(this, "Fire_use.png", offscreenPoint);
        toolSprites[2] = createSprite(this, "Smog_use.png", offscreenPoint);
    }

    void resetall() override {
        ++resetallCalls;
        for (engine::Sprite* t : targets) t->setVisible(false);
        toolTray->setVisible(false);
        handPointer->setVisible(false);
    }

    void runTask(int slot) override {
        if (slot == 1) {
            for (engine::Sprite* t : targets) {
                // A hit needs the target's centre inside the probe's box. Hidden targets are
                // skipped, so a finished one cannot count twice.
                if (!t->isVisible() || !toolProbe->boundingBox().containsPoint(t->position())) continue;
                t->setVisible(false);
                targetFinished(t->position());
                if (progressCount == 3)
                    completeTask({.then = TaskEnd::Then::ActivateNext, .hint = HintStart{{158, 396}, 1}});
            }
        } else if (slot == 2 && bigTarget->isVisible() &&
                   toolProbe->boundingBox().containsPoint(bigTarget->position())) {
            bigTarget->setVisible(false);
            completionBurst(kCentre);
            completeTask({.then = endsLevel ? TaskEnd::Then::EndLevel : TaskEnd::Then::NextTool});
        }
    }

    void depositTest(int index) override {
        engine::Sprite* object = carriedObjects[static_cast<size_t>(index)];
        if (!kBin.containsPoint(object->position())) return;
        // The endless pulse has to stop first, or its next step would overwrite the zero scale set
        // below.
        object->stopAllActions();
        object->setOpacity(opacity::kTaken);
        object->setScale(0);
        TouchMethod(0.3f);
        selectedTool = 0;
        ++deposits;
    }
};

}  // namespace gametest
