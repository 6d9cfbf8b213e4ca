/*
 * Turns frame steps into progress for interval actions and into a single run for instants.
 * Starting an action rewinds it and changes run_. After that step() drives update() and returns
 * the unused time, which a sequence hands to its next action.
 */
#include "engine/action/Action.h"

namespace engine {

void Action::startWithTarget(Node* target) {
    target_ = target;
    ++run_;
}

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    elapsed_ = 0;
    done_ = false;
}

double ActionInterval::step(double dt) {
    if (done_) return dt;
    elapsed_ += dt;
    if (elapsed_ >= duration_ - kTimeTolerance) {
        done_ = true;
        update(1.0f);
        // Negative when the action ended early within the tolerance; that counts as no time left.
        const double left = elapsed_ - duration_;
        return left > 0 ? left : 0;
    }
    update(static_cast<float>(elapsed_ / duration_));
    return 0;
}

bool ActionInterval::isDone() const { return done_; }

void ActionInstant::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    done_ = false;
}

double ActionInstant::step(double dt) {
    // An instant uses no time, so the whole dt goes back to the caller.
    update(1.0f);
    return dt;
}

void ActionInstant::update(float) {
    if (done_) return;
    // Marked first: what execute() does may stop or restart this action.
    done_ = true;
    execute();
}

}  // namespace engine
