/*
 * Steps node actions through fixed frames and checks both the frame on which each one ends and the
 * state it leaves behind. A typical test adds a node, runs an action on it, advances time with
 * frames(), then reads the node's properties or a list filled by CallFunc callbacks. Steps of 1/60
 * s make whole durations land on known frames, while steps of 0.1 s make a 0.25 s action end
 * between two steps, so that its unused time has to pass to what follows. Parameterised fixtures
 * feed tables of cases through one test body. The last section calls the easing functions
 * directly, with no node or scene.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/action/Actions.h"
#include "engine/action/Easing.h"
#include "engine/scene/Node.h"
#include "node_test_support.h"

using namespace engine;

namespace {

constexpr double kFrame = 1.0 / 60.0;

class ActionTiming : public enginetest::SceneTest {
protected:
    // Runs frames until `done` holds; returns the number of frames it took (0: never).
    static int framesUntil(const std::function<bool()>& done, int limit = 1000, double dt = kFrame) {
        // The check follows the step, so a condition that already holds on entry still gives 1.
        // That leaves 0 free to mean that the limit ran out.
        for (int i = 1; i <= limit; ++i) {
            frames(1, dt);
            if (done()) return i;
        }
        return 0;
    }
};

// --- Durations add up exactly over frame steps -----------------------------------

struct SequenceCase {
    std::vector<float> durations;  // even entries are moves by (1, 0), odd ones delays
    // The summed durations in 1/60 s frames, rounded up: three times 0.01 s is 1.8 frames, so 2.
    // The float 0.1f is slightly above 0.1, yet three of them must still end on frame 18, so that
    // tiny excess may not cost another frame.
    int endFrame;
};

class SequenceEndFrame : public ActionTiming, public ::testing::WithParamInterface<SequenceCase> {};

// Tests both sides of the boundary: one frame early the sequence must still be running, one frame
// later it must be gone. Checking the end alone would let a sequence that finishes too soon pass.
TEST_P(SequenceEndFrame, LandsExactlyOnItsEndFrame) {
    const SequenceCase& c = GetParam();
    Node* node = addNode();
    std::vector<FiniteTimeAction*> steps;
    // Grows by 1 for each move, so it ends as the expected final x: three durations give 2, five
    // give 3.
    float moves = 0;
    for (size_t i = 0; i < c.durations.size(); ++i) {
        if (i % 2 == 0) {
            steps.push_back(MoveBy::create(c.durations[i], {1, 0}));
            moves += 1;
        } else {
            steps.push_back(DelayTime::create(c.durations[i]));
        }
    }
    node->runAction(Sequence::create(steps));
    frames(c.endFrame - 1);
    EXPECT_EQ(node->numberOfRunningActions(), 1) << "still running one frame before the end";
    // Relies on each case having an odd number of durations, which makes the last step a move. In
    // a case ending with a delay, x would already be at its full value here and the check would
    // fail.
    EXPECT_LT(node->position().x, moves);
    frames(1);
    EXPECT_EQ(node->numberOfRunningActions(), 0) << "done on frame " << c.endFrame;
    EXPECT_EQ(node->position(), (Vec2{moves, 0}));
}

// The 0.01 s case needs one step to finish several actions. Frame 1 ends the first move and spends
// 0.0067 s of the delay; frame 2 has to finish both the delay and the last move.
INSTANTIATE_TEST_SUITE_P(Durations, SequenceEndFrame,
                         ::testing::Values(SequenceCase{{0.5f, 0.3f, 0.2f}, 60}, SequenceCase{{0.1f, 0.1f, 0.1f}, 18},
                                           SequenceCase{{0.7f, 0.3f, 0.8f, 0.2f, 0.5f}, 150},
                                           SequenceCase{{1.0f / 3, 1.0f / 3, 1.0f / 3}, 60},
                                           SequenceCase{{0.01f, 0.01f, 0.01f}, 2}));

TEST_F(ActionTiming, LeftoverTimeCarriesIntoTheNextAction) {
    // 0.25 s is not a whole number of 0.1 s steps: without carrying the rest over, the
    // second move would end on step 6, not 5.
    Node* node = addNode();
    node->runAction(Sequence::create({MoveBy::create(0.25f, {4, 0}), MoveBy::create(0.25f, {0, 4})}));
    // Three steps give 0.3 s: the first move uses 0.25 s and the remaining 0.05 s goes to the
    // second, which puts y at 4 * 0.05 / 0.25 = 0.8.
    frames(3, 0.1);
    EXPECT_EQ(node->position().x, 4.0f);
    EXPECT_NEAR(node->position().y, 4.0f * 0.05f / 0.25f, 1e-4) << "the second move already had 0.05 s";
    frames(2, 0.1);
    EXPECT_EQ(node->numberOfRunningActions(), 0);
    EXPECT_EQ(node->position(), (Vec2{4, 4}));
}

// Instant actions take no time, so a run of them must complete, in order, within the frame that
// ends the action before them.
TEST_F(ActionTiming, InstantsRunInTheStepThePreviousActionEnds) {
    Node* node = addNode();
    std::vector<std::string> log;
    // The label is captured by value because the callback runs long after mark() has returned. The
    // log and the node pointer are captured by reference and have to outlive the sequence.
    auto mark = [&](std::string what) {
        return CallFunc::create([&log, &node, what] {
            // The frame count goes up after the actions have run, so a callback in the first frame
            // reads 0; adding 1 gives frames numbered from 1.
            log.push_back(what + "@" + std::to_string(Director::instance().frameCount() + 1) + " x=" +
                          std::to_string(static_cast<int>(node->position().x)));
        });
    };
    // The timed actions end at 0.5, 0.8 and 1.0 s, which are frames 30, 48 and 60. Place sits
    // between a and b, so both log frame 30 but x changes from 10 to 20, which proves the order
    // inside one frame.
    node->runAction(Sequence::create({mark("start"), MoveBy::create(0.5f, {10, 0}), mark("a"), Place::create({20, 0}),
                                      mark("b"), DelayTime::create(0.3f), mark("c"), mark("d"),
                                      MoveBy::create(0.2f, {5, 0}), mark("e")}));
    frames(60);
    EXPECT_EQ(log, (std::vector<std::string>{"start@1 x=0", "a@30 x=10", "b@30 x=20", "c@48 x=20", "d@48 x=20",
                                             "e@60 x=25"}));
}

// --- Repeats ----------------------------------------------------------------------

struct RepeatCase {
    unsigned times;
    std::vector<int> callFrames;  // 0.1 s steps at which the inner sequence ends
};

class RepeatTimes : public ActionTiming, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatTimes, RunsExactlyNTimesCarryingLeftovers) {
    const RepeatCase& c = GetParam();
    Node* node = addNode();
    std::vector<int> calls;
    // Declared outside the loop because the callback captures it by reference and records the step
    // being run at that moment.
    int step = 0;
    node->runAction(Repeat::create(
        Sequence::create({MoveBy::create(0.25f, {1, 0}), CallFunc::create([&] { calls.push_back(step); })}), c.times));
    // Twenty steps are 2 s, well past the 1.25 s that the longest case needs, so a surplus
    // iteration would show up in the calls and in x.
    for (step = 1; step <= 20; ++step) frames(1, 0.1);
    EXPECT_EQ(calls, c.callFrames);
    EXPECT_EQ(node->position().x, static_cast<float>(c.times));
    EXPECT_EQ(node->numberOfRunningActions(), 0);
}

// Iteration k ends at k * 0.25 s, which is 2.5k steps rounded up: 3, 5, 8, 10, 13. With zero times
// the inner sequence must not run at all, and the repeat must still finish.
INSTANTIATE_TEST_SUITE_P(Times, RepeatTimes,
                         ::testing::Values(RepeatCase{0, {}}, RepeatCase{1, {3}}, RepeatCase{3, {3, 5, 8}},
                                           RepeatCase{5, {3, 5, 8, 10, 13}}));

TEST_F(ActionTiming, RepeatEndsOnTheStepOfItsLastIteration) {
    Node* node = addNode();
    node->runAction(Repeat::create(MoveBy::create(0.25f, {1, 0}), 4));
    // Four rounds of 0.25 s make 1 s, or 10 steps. If each round dropped its leftover it would
    // take 3 steps, and the repeat would end on step 12.
    EXPECT_EQ(framesUntil([&] { return node->numberOfRunningActions() == 0; }, 100, 0.1), 10);
    EXPECT_EQ(node->position().x, 4.0f);
}

TEST_F(ActionTiming, RepeatForeverCarriesLeftoversAcrossIterations) {
    Node* node = addNode();
    int calls = 0;
    node->runAction(
        RepeatForever::create(Sequence::create({DelayTime::create(0.25f), CallFunc::create([&] { ++calls; })})));
    std::vector<int> perStep;
    for (int i = 0; i < 10; ++i) {
        frames(1, 0.1);
        perStep.push_back(calls);
    }
    // Rounds end on steps 3, 5, 8 and 10, so the running total rises there and stays level in
    // between.
    EXPECT_EQ(perStep, (std::vector<int>{0, 0, 1, 1, 2, 2, 2, 3, 3, 4}));
    EXPECT_EQ(node->numberOfRunningActions(), 1) << "repeat-forever always counts";
    frames(600);  // ten seconds of frames: 40 more iterations, no drift
    // Four calls from the first second plus 40 from the next ten. The 44th is due on the very last
    // frame, so even a slight accumulated lag would leave 43.
    EXPECT_EQ(calls, 44);
}

// An inner action without duration uses up none of the step's time. A repeat that kept going until
// the step was spent would never return, so one round per step is the rule.
TEST_F(ActionTiming, RepeatForeverOfInstantsRunsOncePerStep) {
    Node* node = addNode();
    int calls = 0;
    node->runAction(RepeatForever::create(CallFunc::create([&] { ++calls; })));
    frames(5);
    EXPECT_EQ(calls, 5);
}

TEST_F(ActionTiming, SpawnEndsWithItsLongestAction) {
    Node* node = addNode();
    int endFrame = 0;
    // The callback follows the spawn in a sequence, so it records when the spawn as a whole ends:
    // with the 0.5 s fade on frame 30, not with the 0.2 s move on frame 12.
    node->runAction(Sequence::create({Spawn::create({MoveTo::create(0.2f, {30, 0}), FadeTo::create(0.5f, 100)}),
                                      CallFunc::create([&] { endFrame = static_cast<int>(Director::instance().frameCount()) + 1; })}));
    frames(12);
    EXPECT_EQ(node->position(), (Vec2{30, 0})) << "the short move is over";
    EXPECT_GT(node->opacity(), 100);
    frames(18);
    EXPECT_EQ(endFrame, 30);
    EXPECT_EQ(node->opacity(), 100);
}

// --- Each action's course -----------------------------------------------------------

struct CourseCase {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and made of letters, digits or underscores.
    std::string name;
    std::function<void(Node*)> setUp;
    // A factory rather than a finished action, because the table is built while tests are being
    // registered, before a fixture has set anything up.
    std::function<Action*()> make;  // 1 s long
    std::function<void(Node*)> atHalf;
    std::function<void(Node*)> atEnd;
};

class ActionCourse : public ActionTiming, public ::testing::WithParamInterface<CourseCase> {};

// Samples the node after 30 and 60 frames. The action has to be gone after frame 60 itself, with
// no spare frame.
TEST_P(ActionCourse, HalfwayAndEnd) {
    const CourseCase& c = GetParam();
    Node* node = addNode();
    c.setUp(node);
    node->runAction(c.make());
    frames(30);
    c.atHalf(node);
    frames(30);
    c.atEnd(node);
    EXPECT_EQ(node->numberOfRunningActions(), 0);
}

auto noSetUp = [](Node*) {};

// Plain actions are expected midway between start and target: MoveTo from 10 to 110.3 passes
// 60.15, and FadeIn from 55 to 255 passes 155. RotateTo from 350 to 10 turns 20 degrees forward
// through 360, yet must finish at 10 and not at 370.
INSTANTIATE_TEST_SUITE_P(
    Actions, ActionCourse,
    ::testing::Values(
        CourseCase{"MoveTo", [](Node* n) { n->setPosition(10, 20); }, [] { return MoveTo::create(1, {110.3f, -79.7f}); },
                   [](Node* n) { EXPECT_NEAR(n->position().x, 60.15f, 1e-3); },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{110.3f, -79.7f})); }},
        CourseCase{"MoveBy", [](Node* n) { n->setPosition(10, 20); }, [] { return MoveBy::create(1, {-4, 8}); },
                   [](Node* n) { EXPECT_NEAR(n->position().y, 24, 1e-4); },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{6, 28})); }},
        CourseCase{"JumpTo", [](Node* n) { n->setPosition(0, 0); }, [] { return JumpTo::create(1, {100, 0}, 40, 1); },
                   [](Node* n) {
                       EXPECT_NEAR(n->position().x, 50, 1e-3);
                       // With a single hop, halfway through the jump is the peak, at the full
                       // height of 40. With two hops, as in the next case, halfway is the landing
                       // between them, so y is back at its base of 5.
                       EXPECT_NEAR(n->position().y, 40, 1e-3) << "top of the single hop";
                   },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{100, 0})); }},
        CourseCase{"JumpToTwoHops", [](Node* n) { n->setPosition(5, 5); }, [] { return JumpTo::create(1, {5, 5}, 10, 2); },
                   [](Node* n) { EXPECT_NEAR(n->position().y, 5, 1e-3) << "between the two hops"; },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{5, 5})); }},
        CourseCase{"ScaleTo", [](Node* n) { n->setScale(0.8f, 1); }, [] { return ScaleTo::create(1, 0.7f, 0.9f); },
                   [](Node* n) { EXPECT_NEAR(n->scaleX(), 0.75f, 1e-5); },
                   [](Node* n) {
                       // Compared without tolerance: start plus difference need not round to the
                       // target in float, so the end has to be the given value itself.
                       EXPECT_EQ(n->scaleX(), 0.7f);
                       EXPECT_EQ(n->scaleY(), 0.9f);
                   }},
        CourseCase{"ScaleBy", [](Node* n) { n->setScale(2); }, [] { return ScaleBy::create(1, 0.5f); },
                   [](Node* n) { EXPECT_NEAR(n->scaleY(), 1.5f, 1e-5); },
                   [](Node* n) { EXPECT_EQ(n->scale(), 1.0f); }},
        CourseCase{"RotateToTheShortWay", [](Node* n) { n->setRotation(350); }, [] { return RotateTo::create(1, 10); },
                   [](Node* n) { EXPECT_NEAR(n->rotation(), 360, 1e-3); },
                   [](Node* n) { EXPECT_EQ(n->rotation(), 10); }},
        CourseCase{"RotateToNegative", [](Node* n) { n->setRotation(0); }, [] { return RotateTo::create(1, -25.7f); },
                   [](Node* n) { EXPECT_NEAR(n->rotation(), -12.85f, 1e-3); },
                   [](Node* n) { EXPECT_EQ(n->rotation(), -25.7f); }},
        CourseCase{"RotateBy", [](Node* n) { n->setRotation(720); }, [] { return RotateBy::create(1, -2.8f); },
                   [](Node* n) { EXPECT_NEAR(n->rotation(), 718.6f, 1e-3); },
                   [](Node* n) { EXPECT_NEAR(n->rotation(), 717.2f, 1e-3); }},
        CourseCase{"FadeOut", [](Node* n) { n->setOpacity(200); }, [] { return FadeOut::create(1); },
                   [](Node* n) { EXPECT_EQ(n->opacity(), 100); }, [](Node* n) { EXPECT_EQ(n->opacity(), 0); }},
        CourseCase{"FadeIn", [](Node* n) { n->setOpacity(55); }, [] { return FadeIn::create(1); },
                   [](Node* n) { EXPECT_EQ(n->opacity(), 155); }, [](Node* n) { EXPECT_EQ(n->opacity(), 255); }},
        CourseCase{"FadeTo", [](Node* n) { n->setOpacity(255); }, [] { return FadeTo::create(1, 254); },
                   [](Node* n) { EXPECT_GE(n->opacity(), 254); }, [](Node* n) { EXPECT_EQ(n->opacity(), 254); }},
        CourseCase{"PlaceAndHideAfterDelay", noSetUp,
                   [] { return Sequence::create({DelayTime::create(1), Place::create({7, 8}), Hide::create()}); },
                   [](Node* n) { EXPECT_TRUE(n->isVisible()); },
                   [](Node* n) {
                       // Both instants follow the 1 s delay, so their effects are due together on
                       // frame 60.
                       EXPECT_EQ(n->position(), (Vec2{7, 8}));
                       EXPECT_FALSE(n->isVisible());
                   }},
        CourseCase{"Show", [](Node* n) { n->setVisible(false); },
                   [] { return Sequence::create({DelayTime::create(1), Show::create()}); },
                   [](Node* n) { EXPECT_FALSE(n->isVisible()); }, [](Node* n) { EXPECT_TRUE(n->isVisible()); }},
        CourseCase{"BounceOutEasedMove", [](Node* n) { n->setPosition(0, 0); },
                   [] { return EaseBounceOut::create(MoveTo::create(1, {0, 100})); },
                   [](Node* n) { EXPECT_NEAR(n->position().y, 76.5625f, 1e-3); },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{0, 100})); }},
        CourseCase{"ExponentialOutEasedMove", [](Node* n) { n->setPosition(0, 0); },
                   [] { return EaseExponentialOut::create(MoveTo::create(1, {100, 0})); },
                   [](Node* n) { EXPECT_NEAR(n->position().x, 96.875f, 1e-3); },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{100, 0})); }},
        CourseCase{"ElasticOutEasedMoveOvershoots", [](Node* n) { n->setPosition(0, 0); },
                   [] { return EaseElasticOut::create(MoveTo::create(1, {100, 0}), 0.3f); },
                   [](Node* n) { EXPECT_NEAR(n->position().x, 101.5625f, 1e-3); },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{100, 0})); }},
        CourseCase{"ExponentialOutEasedSequence", [](Node* n) { n->setPosition(0, 0); },
                   [] {
                       // The easing bends the progress of the whole sequence. At half time it is 1
                       // - 1/32 = 0.96875, so the second move is at (0.96875 - 0.5) / 0.5 = 0.9375
                       // and y is 93.75. The eased repeat further down works alike: 0.96875 of
                       // four rounds is 3.875 rounds, or x = 38.75.
                       return EaseExponentialOut::create(
                           Sequence::create({MoveBy::create(0.5f, {100, 0}), MoveBy::create(0.5f, {0, 100})}));
                   },
                   [](Node* n) {
                       EXPECT_EQ(n->position().x, 100) << "the first move is over at progress 0.96875";
                       EXPECT_NEAR(n->position().y, 93.75f, 1e-3);
                   },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{100, 100})); }},
        CourseCase{"ElasticOutEasedSequenceOvershootsInItsLastAction", [](Node* n) { n->setPosition(0, 0); },
                   [] {
                       // Elastic progress at half time is 1.015625. The excess must reach the last
                       // move unclamped: (1.015625 - 0.5) / 0.5 = 1.03125, so x is 100 + 103.125.
                       return EaseElasticOut::create(
                           Sequence::create({MoveBy::create(0.5f, {100, 0}), MoveBy::create(0.5f, {100, 0})}), 0.3f);
                   },
                   [](Node* n) { EXPECT_NEAR(n->position().x, 203.125f, 1e-3); },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{200, 0})); }},
        CourseCase{"BounceOutEasedSpawn", [](Node* n) { n->setPosition(0, 0); },
                   [] {
                       // The fade fills the first half of the spawn, and bounce progress at half
                       // time is 0.765625, so the fade is complete while the move stands at
                       // 76.5625.
                       return EaseBounceOut::create(
                           Spawn::create({MoveTo::create(1, {0, 100}), FadeTo::create(0.5f, 0)}));
                   },
                   [](Node* n) {
                       EXPECT_NEAR(n->position().y, 76.5625f, 1e-3);
                       EXPECT_EQ(n->opacity(), 0) << "the short fade is over";
                   },
                   [](Node* n) {
                       EXPECT_EQ(n->position(), (Vec2{0, 100}));
                       EXPECT_EQ(n->opacity(), 0);
                   }},
        CourseCase{"ExponentialOutEasedRepeat", [](Node* n) { n->setPosition(0, 0); },
                   [] { return EaseExponentialOut::create(Repeat::create(MoveBy::create(0.25f, {10, 0}), 4)); },
                   [](Node* n) { EXPECT_NEAR(n->position().x, 38.75f, 1e-3) << "three rounds and most of the fourth"; },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{40, 0})); }},
        CourseCase{"CloneRunsAFreshCopy", [](Node* n) { n->setPosition(0, 0); },
                   [] {
                       // The node gets just the clone, and this reference to the original ends
                       // with the lambda. At half time the first move is complete and the second
                       // has yet to shift y.
                       RefPtr<Sequence> original =
                           Sequence::create({MoveBy::create(0.5f, {10, 0}), MoveBy::create(0.5f, {0, 10})});
                       return original->clone();
                   },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{10, 0})); },
                   [](Node* n) { EXPECT_EQ(n->position(), (Vec2{10, 10})); }}),
    [](const ::testing::TestParamInfo<CourseCase>& p) { return p.param.name; });

TEST_F(ActionTiming, InstantUnderAnEasingRunsOnceThoughTheProgressCrossesItAgain) {
    // Bounce-out rises past 0.9 at t = 0.345, falls back to 0.75 and rises again.
    Node* node = addNode();
    std::vector<int> calls;
    node->runAction(EaseBounceOut::create(Sequence::create(
        {MoveTo::create(0.9f, {90, 0}), CallFunc::create([&] { calls.push_back(static_cast<int>(Director::instance().frameCount()) + 1); }),
         MoveTo::create(0.1f, {100, 0})})));
    frames(30);
    // Early on the curve is 7.5625 * t * t: frame 20 gives 0.84 and frame 21 gives 0.926, the
    // first value above 0.9.
    EXPECT_EQ(calls, std::vector<int>{21}) << "first frame with progress past 0.9";
    // Progress at t = 0.5 is 0.765625, below the 0.9 at which the first move ends, so the sequence
    // has to step back into that move and x is 76.5625.
    EXPECT_NEAR(node->position().x, 90 * easing::bounceOut(0.5f) / 0.9f, 1e-3) << "back in the first move";
    frames(30);
    // Progress climbs past 0.9 a second time near t = 0.686, on frame 42; the callback must not be
    // repeated there.
    EXPECT_EQ(calls, std::vector<int>{21});
    EXPECT_EQ(node->position(), (Vec2{100, 0}));
}

// --- Easing curves ----------------------------------------------------------------

struct EasingCase {
    // Goes into the failure message alone, so several cases may share a name, unlike those of
    // CourseCase.
    std::string name;
    std::function<float(float)> curve;
    float t;
    float expected;
};

class EasingValue : public ::testing::TestWithParam<EasingCase> {};

TEST_P(EasingValue, MatchesTheCurve) {
    const EasingCase& c = GetParam();
    EXPECT_NEAR(c.curve(c.t), c.expected, 1e-5) << c.name << " at " << c.t;
}

// Adapters to one common signature; elasticOut also takes a period, so each period under test has
// its own lambda.
const auto expOut = [](float t) { return easing::exponentialOut(t); };
const auto bounce = [](float t) { return easing::bounceOut(t); };
const auto elastic3 = [](float t) { return easing::elasticOut(t, 0.3f); };
const auto elastic5 = [](float t) { return easing::elasticOut(t, 0.5f); };

// The ends need exact handling: 1 - 2^(-10t) gives about 0.99902 at t = 1, too far from 1 for the
// tolerance of 1e-5.
INSTANTIATE_TEST_SUITE_P(
    Curves, EasingValue,
    ::testing::Values(EasingCase{"exponentialOut", expOut, 0, 0}, EasingCase{"exponentialOut", expOut, 1, 1},
                      EasingCase{"exponentialOut", expOut, 0.5f, 0.96875f},
                      EasingCase{"bounceOut", bounce, 0, 0}, EasingCase{"bounceOut", bounce, 1, 1},
                      EasingCase{"bounceOut", bounce, 0.5f, 0.765625f},
                      EasingCase{"bounceOut", bounce, 1.0f / 2.75f, 1.0f},  // first landing
                      EasingCase{"elasticOut(0.3)", elastic3, 0, 0}, EasingCase{"elasticOut(0.3)", elastic3, 1, 1},
                      EasingCase{"elasticOut(0.3)", elastic3, 0.5f, 1.015625f},
                      EasingCase{"elasticOut(0.5)", elastic5, 0, 0}, EasingCase{"elasticOut(0.5)", elastic5, 1, 1},
                      EasingCase{"elasticOut(0.5)", elastic5, 0.5f, 0.96875f}));

TEST(EasingElastic, CrossesOneEveryHalfPeriod) {
    for (float period : {0.2f, 0.3f, 0.45f}) {
        // Crossings at a quarter period plus whole half periods, alternating above and below.
        float previousSign = 0;
        int crossings = 0;
        for (float t = period / 4; t < 1.0f; t += period / 2, ++crossings) {
            EXPECT_NEAR(easing::elasticOut(t, period), 1.0f, 1e-5) << "period " << period << " t " << t;
            // Midway between two crossings the sine is at its extreme, so the side of the swing is
            // not a matter of rounding.
            const float between = t + period / 4;
            if (between >= 1.0f) break;
            const float sign = easing::elasticOut(between, period) > 1.0f ? 1.0f : -1.0f;
            // The previous sign starts at 0, which matches neither side, so the first swing
            // passes.
            EXPECT_NE(sign, previousSign) << "period " << period << " swings to the other side at " << between;
            previousSign = sign;
        }
        // Guards against a loop that compared nothing. The longest period, 0.45, counts four
        // crossings: 0.1125, 0.3375, 0.5625 and 0.7875.
        EXPECT_GE(crossings, 2);
    }
}

}  // namespace
