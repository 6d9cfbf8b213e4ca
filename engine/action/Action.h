// Timed actions on nodes.
//
// Timing rules (the game depends on them):
// - Time advances in frame steps (1/60 s in the simulator). An interval action's elapsed
//   time is kept in double precision; it is done when elapsed >= duration - 1e-6 s.
// - Time left over when an action ends inside a step carries into the next action of a
//   sequence, so durations add exactly: moves and delays of 0.5 + 0.3 + 0.2 s end on
//   frame 60 of a 1/60 s clock, not on frame 59 or 61.
// - An instant action (place, callback, show...) in a sequence runs in the same step as
//   the action before it ends; several instants in a row all run in that step.
// - A node's running-action count includes every action started on it and not yet
//   done, repeat-forever included; a finished action is removed at the end of the step
//   in which it finished, so it no longer counts when the next input event arrives.
#pragma once

#include "engine/base/Ref.h"

namespace engine {

class Node;

// Frame steps of 1/60 s summed in double land a hair short of round durations; every
// timed comparison (actions, timers, the frame clock) allows this much.
inline constexpr double kTimeTolerance = 1e-6;

class Action : public Ref {
public:
    // Binds the action to its target and resets its clock. The target is not retained
    // by the action; the ActionManager keeps it alive while the action runs.
    virtual void startWithTarget(Node* target);
    // Advances by dt seconds. Returns the time left over after the action finished in
    // this step (0 when it has not finished or finished exactly).
    virtual double step(double dt) = 0;
    virtual bool isDone() const = 0;
    // Called when the action is removed before finishing (no final update).
    virtual void stop() {
        target_ = nullptr;
        ++run_;
    }
    // A fresh copy that can run on another target.
    virtual Action* clone() const = 0;

    Node* target() const { return target_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

protected:
    Action() = default;
    Node* target_ = nullptr;
    int tag_ = -1;
    // Changes on every start and stop, so a composite can tell that a callback it ran
    // stopped or restarted it.
    unsigned run_ = 0;
};

// An action with a known duration (instants have duration 0).
class FiniteTimeAction : public Action {
public:
    double duration() const { return duration_; }
    // Progress-driven form used by easings: sets the state for progress t (0 at the start,
    // 1 at the end; an easing may overshoot either side). An instant runs once when reached.
    virtual void update(float t) = 0;
    FiniteTimeAction* clone() const override = 0;

protected:
    explicit FiniteTimeAction(double duration) : duration_(duration) {}
    double duration_ = 0;
};

// Interval actions: update(t) with t in [0, 1] is the whole behaviour; the base class
// does the time keeping. update(1) is always called exactly once, at the end.
class ActionInterval : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    bool isDone() const override;
    double elapsed() const { return elapsed_; }
    ActionInterval* clone() const override = 0;

protected:
    explicit ActionInterval(double duration) : FiniteTimeAction(duration) {}
    double elapsed_ = 0;
    bool done_ = false;
};

// Instant actions run once, in the step they are started.
class ActionInstant : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    bool isDone() const override { return done_; }
    void update(float t) override;
    virtual void execute() = 0;
    ActionInstant* clone() const override = 0;

protected:
    ActionInstant() : FiniteTimeAction(0) {}
    bool done_ = false;
};

}  // namespace engine
