/*
 * Steps a Scheduler by fixed amounts of time and checks on which update one-shot, repeating and
 * paused calls arrive. The fixture counts updates in frame_, and callbacks made by record() append
 * "name@frame" to calls_, so a test compares the whole history of calls, order included. The later
 * tests check timers through nodes, a running scene and the Director, which decide when a node's
 * timers may run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/action/ActionManager.h"
#include "engine/action/Actions.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Node.h"
#include "node_test_support.h"

using namespace engine;

namespace {

constexpr double kFrame = 1.0 / 60.0;

// Steps a scheduler and records on which frame each call came.
class Timers : public ::testing::Test {
protected:
    void TearDown() override { AutoreleasePool::instance().drain(); }
    void run(int frames, double dt = kFrame) {
        for (int i = 0; i < frames; ++i) {
            // The count goes up before the update, so a call in the first update is recorded as
            // frame 1 and a delay of 0.5 s falls on frame 30.
            ++frame_;
            scheduler_.update(dt);
        }
    }
    // The name is copied into the lambda because the scheduler keeps it after record() returns;
    // frame_ is read when the call comes, not when it is scheduled.
    SchedulerCallback record(std::string name) {
        return [this, name](float dt) {
            calls_.push_back(name + "@" + std::to_string(frame_));
            lastDt_ = dt;
        };
    }
    Scheduler scheduler_;
    int frame_ = 0;
    std::vector<std::string> calls_;
    float lastDt_ = 0;
    // The address serves as the scheduling key; the number stored there is not used.
    const int target_ = 0;
    const void* target() const { return &target_; }
};

// The first request is made before frame 1. A positive askAgainAtFrame makes a second request
// under the same key after that many frames. expectedFrame counts from the start of the test, not
// from the second request.
struct OnceCase {
    std::string name;
    float firstDelay;
    int askAgainAtFrame;  // 0: never
    float secondDelay;
    int expectedFrame;
};

class OneShot : public Timers, public ::testing::WithParamInterface<OnceCase> {};

TEST_P(OneShot, RunsOnceAfterTheLatestDelay) {
    const OnceCase& c = GetParam();
    scheduler_.scheduleOnce(record("first"), target(), c.firstDelay, "ball");
    if (c.askAgainAtFrame > 0) {
        run(c.askAgainAtFrame);
        scheduler_.scheduleOnce(record("second"), target(), c.secondDelay, "ball");
        EXPECT_TRUE(scheduler_.isScheduled("ball", target()));
    }
    // Goes on to frame 200 in total, far past the latest expected frame, 71, so that an extra call
    // from a replaced request would show up in calls_.
    run(200 - frame_);
    const std::string name = c.askAgainAtFrame > 0 ? "second" : "first";
    EXPECT_EQ(calls_, std::vector<std::string>{name + "@" + std::to_string(c.expectedFrame)});
    EXPECT_FALSE(scheduler_.isScheduled("ball", target()));
}

// A second request replaces the callback and starts the delay afresh: asked at frame 12 with 0.5 s
// gives 12 + 30 = 42, and at frame 50 with 0.1 s gives 50 + 6 = 56, though the first request was
// due at 60.
INSTANTIATE_TEST_SUITE_P(
    Delays, OneShot,
    ::testing::Values(OnceCase{"Plain", 0.5f, 0, 0, 30}, OnceCase{"ZeroDelayRunsNextUpdate", 0, 0, 0, 1},
                      OnceCase{"AskedAgainRestarts", 0.5f, 12, 0.5f, 42},
                      OnceCase{"AskedAgainShorter", 1.0f, 50, 0.1f, 56},
                      OnceCase{"AskedAgainLonger", 0.2f, 11, 1.0f, 71},
                      OnceCase{"AskedAgainJustBeforeItsFrame", 0.5f, 29, 0.5f, 59}),
    [](const ::testing::TestParamInfo<OnceCase>& p) { return p.param.name; });

TEST_F(Timers, KeysAreTargetAndName) {
    // Holds the same number as target_, so the entries for "k" stay apart only if the key uses the
    // address.
    const int other = 0;
    scheduler_.scheduleOnce(record("a"), target(), 0.1f, "k");
    scheduler_.scheduleOnce(record("b"), &other, 0.1f, "k");
    scheduler_.scheduleOnce(record("c"), target(), 0.1f, "other key");
    run(10);
    EXPECT_EQ(calls_, (std::vector<std::string>{"a@6", "b@6", "c@6"})) << "three entries, in scheduling order";
}

TEST_F(Timers, RepeatingCallKeepsTheRemainder) {
    // With steps of 0.1 s the interval passes at 0.25, 0.5, 0.75 and 1.0 s, hence frames 3, 5, 8
    // and 10. Restarting from zero after each call would give 3, 6 and 9.
    scheduler_.schedule(record("tick"), target(), 0.25f, "tick");
    std::vector<float> dts;
    for (int i = 0; i < 10; ++i) {
        const size_t before = calls_.size();
        run(1, 0.1);
        // lastDt_ keeps its old value on frames without a call, so it is read just when calls_ has
        // grown.
        if (calls_.size() > before) dts.push_back(lastDt_);
    }
    EXPECT_EQ(calls_, (std::vector<std::string>{"tick@3", "tick@5", "tick@8", "tick@10"}));
    ASSERT_EQ(dts.size(), 4u);
    EXPECT_NEAR(dts[0], 0.3f, 1e-5) << "time since scheduling";
    EXPECT_NEAR(dts[1], 0.2f, 1e-5) << "time since the previous call";
    EXPECT_TRUE(scheduler_.isScheduled("tick", target()));
}

TEST_F(Timers, IntervalZeroCallsEveryFrameAndReschedulingKeepsOneEntry) {
    scheduler_.schedule(record("t"), target(), 0, "t");
    run(3);
    scheduler_.schedule(record("u"), target(), 0.05f, "t");  // same key: changes the interval
    run(6);
    // 0.05 s is three frames, counted from the rescheduling after frame 3. No further "t" appears
    // because the callback is replaced along with the interval.
    EXPECT_EQ(calls_, (std::vector<std::string>{"t@1", "t@2", "t@3", "u@6", "u@9"}));
    scheduler_.unschedule("t", target());
    run(10);
    EXPECT_EQ(calls_.size(), 5u);
}

TEST_F(Timers, RepeatingCallFiresAtMostOncePerFrame) {
    scheduler_.schedule(record("t"), target(), 0.1f, "t");
    run(1, 1.0);  // one long frame
    // The long step covered ten intervals but made one call; this short step shows that the other
    // nine are not paid out later.
    run(1, 0.01);
    EXPECT_EQ(calls_, (std::vector<std::string>{"t@1"})) << "no burst of calls after a long frame";
}

TEST_F(Timers, CallsAddedDuringAnUpdateStartCountingWithTheNext) {
    scheduler_.scheduleOnce(
        [this](float) {
            calls_.push_back("outer@" + std::to_string(frame_));
            scheduler_.scheduleOnce(record("inner"), target(), 0, "inner");
            // Reuses the key of the entry that is firing, so the new entry must survive the
            // removal of the finished one.
            scheduler_.scheduleOnce(record("outer again"), target(), 0, "outer");
        },
        target(), 0, "outer");
    run(4);
    EXPECT_EQ(calls_, (std::vector<std::string>{"outer@1", "inner@2", "outer again@2"}));
}

TEST_F(Timers, ActionsRunBeforeTimersInTheSameUpdate) {
    RefPtr<Node> node = Node::create();
    // Scheduled before the action and due on the same frame 6, so the order in calls_ comes from
    // the update itself and not from the order of the requests.
    scheduler_.scheduleOnce(record("timer"), target(), 0.1f, "t");
    scheduler_.actionManager().addAction(
        Sequence::create({DelayTime::create(0.1f), CallFunc::create([this] { calls_.push_back("action@" + std::to_string(frame_)); })}),
        node.get());
    run(6);
    EXPECT_EQ(calls_, (std::vector<std::string>{"action@6", "timer@6"}));
    scheduler_.actionManager().removeAllActionsFromTarget(node.get());
}

TEST_F(Timers, CallbackMayUnscheduleItselfOrOthers) {
    const int other = 0;
    scheduler_.schedule(
        [&](float) {
            calls_.push_back("a@" + std::to_string(frame_));
            scheduler_.unschedule("a", target());
            // Both entries are due on frame 3, and "a" comes first, so "b" is removed in the very
            // update that would have called it.
            scheduler_.unscheduleAllForTarget(&other);
        },
        target(), 0.05f, "a");
    scheduler_.schedule(record("b"), &other, 0.05f, "b");
    run(10);
    EXPECT_EQ(calls_, (std::vector<std::string>{"a@3"}));
    EXPECT_FALSE(scheduler_.isScheduled("b", &other));
}

TEST_F(Timers, PausedTargetContinuesWhereItStopped) {
    scheduler_.scheduleOnce(record("once"), target(), 0.5f, "once");
    scheduler_.schedule(record("rep"), target(), 0.4f, "rep");
    run(20);
    scheduler_.pauseTarget(target());
    run(100);
    EXPECT_TRUE(calls_.empty());
    scheduler_.resumeTarget(target());
    run(10);
    // Before the pause 20 frames had passed, leaving 4 of the 24 for "rep" and 10 of the 30 for
    // "once". The pause ends at frame 120, which gives 124 and 130.
    EXPECT_EQ(calls_, (std::vector<std::string>{"rep@124", "once@130"}));
}

// --- Through nodes and the director --------------------------------------------------

class NodeTimers : public enginetest::EngineTest {};

TEST_F(NodeTimers, EverythingOfANodeStopsWhenItLeavesTheRunningScene) {
    Scene* scene = runScene();
    RefPtr<Node> parent = Node::create();  // kept to ask it afterwards
    Node* child = Node::create();
    parent->addChild(child);
    scene->addChild(parent.get());
    int calls = 0;
    parent->scheduleOnce([&](float) { ++calls; }, 0.2f, "once");
    child->schedule([&](float) { ++calls; }, 0.1f, "every");
    child->runAction(RepeatForever::create(CallFunc::create([&] { ++calls; })));
    frames(3);
    // Neither timer is due after three frames, so these calls come from the action, one per frame.
    EXPECT_EQ(calls, 3) << "the child's actions run";
    parent->removeFromParent();
    EXPECT_FALSE(parent->isScheduled("once"));
    EXPECT_FALSE(child->isScheduled("every"));
    frames(60);
    EXPECT_EQ(calls, 3);
}

TEST_F(NodeTimers, ReplacedSceneTakesItsTimersWithIt) {
    Scene* first = runScene();
    Node* node = Node::create();
    first->addChild(node);
    int calls = 0;
    node->schedule([&](float) { ++calls; }, 0, "every");
    frames(2);
    Director::instance().replaceScene(Scene::create());
    frames(10);
    // A count still at two means that the old scene's timer does not run even on the frame in
    // which the scenes change.
    EXPECT_EQ(calls, 2);
}

TEST_F(NodeTimers, DirectorPauseStopsTimersAndResumeContinuesThem) {
    Scene* scene = runScene();
    Node* node = Node::create();
    scene->addChild(node);
    int firedAt = 0;
    // Adds one because the counter, read inside the callback, does not yet include the frame in
    // progress.
    node->scheduleOnce([&](float) { firedAt = static_cast<int>(Director::instance().frameCount()) + 1; }, 0.5f, "once");
    frames(20);
    Director::instance().pause();
    frames(50);
    EXPECT_EQ(firedAt, 0);
    Director::instance().resume();
    frames(20);
    // The frame counter goes on while paused: 20 running, 50 paused and 10 running frames make 80,
    // of which 30 count towards the 0.5 s.
    EXPECT_EQ(firedAt, 80) << "10 more running frames after the pause";
}

TEST_F(NodeTimers, OffStageNodeWaitsUntilItEnters) {
    Scene* scene = runScene();
    RefPtr<Node> node = Node::create();
    int calls = 0;
    node->scheduleOnce([&](float) { ++calls; }, 0.1f, "once");
    frames(30);
    EXPECT_EQ(calls, 0);
    scene->addChild(node.get());
    frames(6);
    EXPECT_EQ(calls, 1);
}

}  // namespace
