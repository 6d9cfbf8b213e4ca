/*
 * Checks when actions start, step, count and get released, mostly by running them on nodes of a
 * test scene and advancing it with frames(). The expected numbers rest on 60 frames a second, so a
 * 0.5 s move takes 30 frames, and many tests stop one frame before an end and then step over it.
 * Two parameterised suites run one scenario over several ways to interrupt or pause a node. The
 * last test drives an ActionManager directly, without a scene, to check who owns the actions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/action/ActionManager.h"
#include "engine/action/Actions.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Node.h"
#include "node_test_support.h"

using namespace engine;
using enginetest::Census;
using enginetest::CountedNode;
using enginetest::TickAction;

namespace {

class ActionManagerTest : public enginetest::SceneTest {};

TEST_F(ActionManagerTest, CountsEveryStartedActionUntilTheEndOfItsLastStep) {
    Node* node = addNode();
    // Three lifetimes side by side: endless, 0.1 s and a single step.
    node->runAction(RepeatForever::create(MoveBy::create(0.5f, {1, 0})));
    node->runAction(MoveBy::create(0.1f, {0, 1}));
    node->runAction(Show::create());
    EXPECT_EQ(node->numberOfRunningActions(), 3) << "counted from runAction on";
    frames(1);
    EXPECT_EQ(node->numberOfRunningActions(), 2) << "the instant is gone after its step";
    frames(5);
    EXPECT_EQ(node->numberOfRunningActions(), 1) << "the 0.1 s move ended on frame 6";
    frames(200);
    EXPECT_EQ(node->numberOfRunningActions(), 1) << "repeat-forever always counts";
}

TEST_F(ActionManagerTest, FinishedSequenceNoLongerCountsAfterItsStep) {
    // A carried object flies home and its callback restarts its idle pulse: once the
    // frame is over it has exactly one running action.
    Node* node = addNode();
    // A value no count can have, so the check after frame 17 proves that the callback has not run
    // yet; 0.3 s are 18 frames.
    int seenInCallback = -1;
    node->runAction(Sequence::create({MoveTo::create(0.3f, {5, 5}), CallFunc::create([&] {
                                          node->runAction(RepeatForever::create(Sequence::create(
                                              {ScaleTo::create(0.5f, 0.9f), ScaleTo::create(0.5f, 1.0f)})));
                                          // The two are the outer sequence, still in its last
                                          // step, and the pulse just started.
                                          seenInCallback = node->numberOfRunningActions();
                                      })}));
    frames(17);
    EXPECT_EQ(seenInCallback, -1);
    frames(1);
    EXPECT_EQ(seenInCallback, 2) << "inside its last step the sequence still runs";
    EXPECT_EQ(node->numberOfRunningActions(), 1);
}

TEST_F(ActionManagerTest, StopAllIsImmediateAndReleasesTheActions) {
    Census census;
    Node* node = addNode();
    node->runAction(MoveBy::create(1, {60, 0}));
    node->runAction(TickAction::create(&census));
    node->runAction(RepeatForever::create(Sequence::create({FadeOut::create(0.2f), FadeIn::create(0.2f)})));
    frames(10);
    const Vec2 at = node->position();
    node->stopAllActions();
    EXPECT_EQ(node->numberOfRunningActions(), 0);
    // A move still running would add another 10 units here. The census is read after these frames,
    // so the test does not demand that the release happens inside stopAllActions.
    frames(10);
    EXPECT_EQ(node->position(), at);
    EXPECT_EQ(census.alive, 0) << "the manager let go of every action";
}

TEST_F(ActionManagerTest, StopByTagStopsOnlyThatAction) {
    Node* node = addNode();
    Action* fade = FadeOut::create(1);
    fade->setTag(7);
    node->runAction(MoveBy::create(1, {60, 0}));
    node->runAction(fade);
    frames(30);
    node->stopActionByTag(7);
    EXPECT_EQ(node->numberOfRunningActions(), 1);
    // Comparing with the value read at the stop keeps the test free of how a half-done fade is
    // rounded.
    const uint8_t opacity = node->opacity();
    frames(30);
    EXPECT_EQ(node->opacity(), opacity);
    // The untagged move has had its full 60 frames, so stopping the fade did not disturb it.
    EXPECT_EQ(node->position(), (Vec2{60, 0}));
}

// --- Callbacks that stop actions or remove nodes in the middle of a step -----------

struct MidStepCase {
    // Becomes part of the test's name, so it may hold only letters and digits.
    std::string name;
    // Builds the interrupting step for `node`.
    std::function<FiniteTimeAction*(Node* node)> interrupt;
    // Selects the end state to check: a node still in the scene without actions, or one that has
    // been destroyed.
    bool nodeSurvives;
};

class MidStepRemoval : public ActionManagerTest, public ::testing::WithParamInterface<MidStepCase> {};

TEST_P(MidStepRemoval, TheWalkSurvivesAndNothingAfterRuns) {
    const MidStepCase& c = GetParam();
    Census& census = counted;  // the surviving node lives until teardown
    Node* node = CountedNode::create(census, "n");
    scene_->addChild(node);
    std::vector<std::string> log;
    // The move ends on frame 6 and the interruption follows in that same step. The last two steps
    // are there to show that they do not run.
    node->runAction(Sequence::create({MoveBy::create(0.1f, {1, 0}), c.interrupt(node),
                                      CallFunc::create([&] { log.push_back("after"); }), MoveBy::create(1, {1, 0})}));
    // Started second, so it is stepped after the sequence: it logs in frames 1 to 5, and frame 6
    // is cut short before its turn.
    node->runAction(RepeatForever::create(CallFunc::create([&] { log.push_back("tick"); })));
    frames(6);
    // Frame 6 interrupts before the node's second action gets its step.
    EXPECT_EQ(log, std::vector<std::string>(5, "tick"));
    frames(5);
    EXPECT_EQ(log.size(), 5u) << "nothing of the node ran after the interruption";
    // The node pointer may be used only in this branch; in the other cases it no longer points to
    // a live node.
    if (c.nodeSurvives) {
        EXPECT_EQ(census.alive, 1);
        EXPECT_EQ(node->numberOfRunningActions(), 0);
        // The first move gave the 1; the second one, after the interruption, added nothing.
        EXPECT_EQ(node->position(), (Vec2{1, 0}));
    } else {
        EXPECT_EQ(census.alive, 0) << "released once the step was over";
    }
}

// The stopAllActions case alone leaves the node with its parent. The others drop the node while
// one of its own actions is being stepped, the last by way of the parent, which loses all its
// children.
INSTANTIATE_TEST_SUITE_P(
    Interruptions, MidStepRemoval,
    ::testing::Values(
        MidStepCase{"CallbackRemovesItsNode",
                    [](Node* n) { return CallFunc::create([n] { n->removeFromParent(); }); }, false},
        MidStepCase{"RemoveSelf", [](Node*) { return RemoveSelf::create(); }, false},
        MidStepCase{"CallbackStopsAllOfItsNode", [](Node* n) { return CallFunc::create([n] { n->stopAllActions(); }); },
                    true},
        MidStepCase{"CallbackRemovesTheWholeScene",
                    [](Node* n) { return CallFunc::create([n] { n->parent()->removeAllChildren(); }); }, false}),
    [](const ::testing::TestParamInfo<MidStepCase>& p) { return p.param.name; });

TEST_F(ActionManagerTest, CallbackRemovingAnotherNodeStopsItsActionsAtOnce) {
    Census& census = counted;
    Node* first = addNode();
    Node* second = CountedNode::create(census, "second");
    scene_->addChild(second);
    int secondTicks = 0;
    // The removal falls on frame 3 (0.05 s). This action is started before the other node's, and
    // the expected 2 ticks depend on it being stepped first in that frame.
    first->runAction(Sequence::create({DelayTime::create(0.05f), CallFunc::create([&] { second->removeFromParent(); })}));
    second->runAction(RepeatForever::create(CallFunc::create([&] { ++secondTicks; })));
    frames(10);
    EXPECT_EQ(secondTicks, 2) << "the frame that removed it did not step it";
    EXPECT_EQ(census.alive, 0);
}

TEST_F(ActionManagerTest, ActionsStartedDuringAStepBeginWithTheNextOne) {
    Node* a = addNode();
    Node* b = addNode();
    int countInCallback = -1;
    a->runAction(Sequence::create({DelayTime::create(0.05f), CallFunc::create([&] {
                                       b->runAction(MoveBy::create(0.5f, {30, 0}));
                                       countInCallback = b->numberOfRunningActions();
                                   })}));
    frames(3);
    // The new action counts at once, although its first step comes a frame later.
    EXPECT_EQ(countInCallback, 1);
    EXPECT_EQ(b->position().x, 0) << "no step yet";
    frames(1);
    EXPECT_NEAR(b->position().x, 1, 1e-4) << "one frame of the move";
    // With the frame above this makes 30, the whole 0.5 s move.
    frames(29);
    EXPECT_EQ(b->position().x, 30);
}

TEST_F(ActionManagerTest, ActionStartsWhereTheNodeIsAtItsFirstStep) {
    Node* node = addNode();
    node->runAction(MoveBy::create(0.5f, {10, 0}));
    // Set after runAction but before the first step: 100 + 10 gives 110 only if the start is read
    // at that step.
    node->setPosition(100, 0);
    frames(30);
    EXPECT_EQ(node->position(), (Vec2{110, 0}));
}

TEST_F(ActionManagerTest, ARunningActionIsNotRunAgainUntilItIsDone) {
    enginetest::LogCapture log;
    Node* node = addNode();
    Node* other = addNode();
    // The reference keeps the move alive after the manager is done with it, so that it can be run
    // again below.
    RefPtr<Action> move = MoveBy::create(0.5f, {30, 0});
    node->runAction(move.get());
    node->runAction(move.get());
    other->runAction(move.get());
    EXPECT_EQ(node->numberOfRunningActions(), 1);
    EXPECT_EQ(other->numberOfRunningActions(), 0);
    // One line for each refused run: the repeat on the same node and the one on the other node.
    EXPECT_EQ(log.lines.size(), 2u);
    frames(15);
    EXPECT_NEAR(node->position().x, 15, 1e-3) << "stepped once a frame, not twice";
    frames(15);
    EXPECT_EQ(node->position().x, 30);
    other->runAction(move.get());  // done: free to run again
    frames(30);
    EXPECT_EQ(other->position().x, 30);
    // Still two lines, so the third attempt was accepted without complaint.
    EXPECT_EQ(log.lines.size(), 2u);
}

// --- Pause and resume --------------------------------------------------------------

struct PauseCase {
    std::string name;
    // pause and resume must undo each other, as the test expects the sequence to go on from the
    // very frame it stopped at.
    std::function<void(Scene*, Node*)> pause;
    std::function<void(Scene*, Node*)> resume;
};

class PauseResume : public ActionManagerTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseResume, ContinuesWhereItStopped) {
    const PauseCase& c = GetParam();
    Node* node = addNode();
    node->runAction(Sequence::create({MoveBy::create(1, {60, 0}), MoveBy::create(0.5f, {0, 30})}));
    frames(30);
    EXPECT_NEAR(node->position().x, 30, 1e-3);
    c.pause(scene_, node);
    // If time went on during the pause, x would reach 60 within these frames.
    frames(50);
    EXPECT_NEAR(node->position().x, 30, 1e-3) << "nothing moves while paused";
    EXPECT_EQ(node->numberOfRunningActions(), 1) << "a paused action still counts";
    c.resume(scene_, node);
    // The sequence lasts 90 frames: 30 before the pause and 59 now leave it one short, and the
    // next frame ends it.
    frames(59);
    EXPECT_EQ(node->position().x, 60);
    EXPECT_LT(node->position().y, 30);
    frames(1);
    EXPECT_EQ(node->position(), (Vec2{60, 30}));
    EXPECT_EQ(node->numberOfRunningActions(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PauseResume,
    ::testing::Values(PauseCase{"Director", [](Scene*, Node*) { Director::instance().pause(); },
                                [](Scene*, Node*) { Director::instance().resume(); }},
                      PauseCase{"NodeOffStage",
                                [](Scene*, Node* n) {
                                    // Leaving the parent drops the parent's reference, so the test
                                    // holds its own meanwhile. Passing false keeps the actions,
                                    // which still have to count while the node is away.
                                    n->retain();
                                    n->removeFromParent(false);
                                },
                                [](Scene* s, Node* n) {
                                    // Added before the release, so that the node has an owner at
                                    // every moment.
                                    s->addChild(n);
                                    n->release();
                                }},
                      PauseCase{"Manager",
                                [](Scene*, Node* n) { Director::instance().scheduler().actionManager().pauseTarget(n); },
                                [](Scene*, Node* n) {
                                    Director::instance().scheduler().actionManager().resumeTarget(n);
                                }}),
    [](const ::testing::TestParamInfo<PauseCase>& p) { return p.param.name; });

TEST_F(ActionManagerTest, ActionOfANodeOffStageWaitsUntilItEnters) {
    Node* node = Node::create();
    // The node has no parent during the first 40 frames, so this reference keeps it alive.
    node->retain();
    node->runAction(MoveBy::create(0.5f, {10, 0}));
    // Longer than the 30 frames of the move, which would have finished by now had it been stepped.
    frames(40);
    EXPECT_EQ(node->position().x, 0);
    EXPECT_EQ(node->numberOfRunningActions(), 1);
    scene_->addChild(node);
    node->release();
    frames(30);
    EXPECT_EQ(node->position().x, 10);
}

TEST(ActionManagerAlone, ReleasesWhatItHoldsWhenDestroyed) {
    Census census;
    {
        // Declared before the manager and so destroyed after it: the manager lets go of its
        // actions while their target still exists.
        RefPtr<Node> node = Node::create();
        ActionManager manager;
        manager.addAction(TickAction::create(&census), node.get());
        manager.addAction(RepeatForever::create(MoveBy::create(1, {1, 1})), node.get());
        // Drops the pool's references, so the action alive below is held by the manager alone.
        AutoreleasePool::instance().drain();
        manager.update(0.5);
        EXPECT_EQ(node->position(), (Vec2{0.5f, 0.5f}));
        EXPECT_EQ(census.alive, 1);
    }
    // Clears whatever the pool still holds before the final count; the census lives outside the
    // block so that it can be read here.
    AutoreleasePool::instance().drain();
    EXPECT_EQ(census.alive, 0);
}

}  // namespace
