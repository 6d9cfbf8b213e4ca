/*
 * Changes a node's position, scale, rotation, opacity or visibility, and combines such actions
 * into sequences, spawns, repeats and eased runs. The timed ones read the node's state in
 * startWithTarget() and compute from it in update(), so a start must come before any update.
 * Composites retain their children and drive them in one of two ways: step() passes time down and
 * hands the leftover up, while update() follows a progress value set by an easing and never steps
 * the children. Either way a child's callback may stop or restart the composite, which it detects
 * by comparing run_ with the value saved on entry.
 */
#include "engine/action/Actions.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/action/Easing.h"
#include "engine/scene/Node.h"

namespace engine {
namespace {

// Does not clamp t, so an easing that overshoots carries the value past b. At t = 1 float rounding
// can miss b slightly, which is why the updates below treat 1 as a special case.
Vec2 lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Drops null entries and keeps the order of the rest. Each kept action gains one reference, which
// releaseAll() gives back in the owner's destructor.
std::vector<FiniteTimeAction*> retainAll(const std::vector<FiniteTimeAction*>& actions) {
    std::vector<FiniteTimeAction*> kept;
    kept.reserve(actions.size());
    for (FiniteTimeAction* a : actions) {
        if (!a) continue;
        a->retain();
        kept.push_back(a);
    }
    return kept;
}

void releaseAll(std::vector<FiniteTimeAction*>& actions) {
    for (FiniteTimeAction* a : actions) a->release();
    actions.clear();
}

// Runs on the caller's list, before retainAll() has dropped the nulls, so it has to skip them
// itself. The sum then matches the children that are kept.
double totalDuration(const std::vector<FiniteTimeAction*>& actions) {
    double sum = 0;
    for (const FiniteTimeAction* a : actions)
        if (a) sum += a->duration();
    return sum;
}

double longestDuration(const std::vector<FiniteTimeAction*>& actions) {
    double longest = 0;
    for (const FiniteTimeAction* a : actions)
        if (a) longest = std::max(longest, a->duration());
    return longest;
}

// Children hold the state of their own run, so a copied composite needs its own children. The
// copies come back autoreleased, and the new composite's constructor takes the lasting reference.
std::vector<FiniteTimeAction*> cloneAll(const std::vector<FiniteTimeAction*>& actions) {
    std::vector<FiniteTimeAction*> copies;
    copies.reserve(actions.size());
    for (const FiniteTimeAction* a : actions) copies.push_back(a->clone());
    return copies;
}

}  // namespace

// --- Moves ------------------------------------------------------------------------

MoveTo* MoveTo::create(float duration, Vec2 to) { return autoreleased(new (std::nothrow) MoveTo(duration, to)); }
void MoveTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Read at the start and not at creation, so in a sequence the move begins wherever the actions
    // before it left the node.
    from_ = target->position();
}
void MoveTo::update(float t) { target_->setPosition(t == 1.0f ? to_ : lerp(from_, to_, t)); }
// The duration came in as a float, so narrowing it back loses nothing. The starting point is not
// passed on; the copy reads its own when it starts.
MoveTo* MoveTo::clone() const { return create(static_cast<float>(duration_), to_); }

MoveBy* MoveBy::create(float duration, Vec2 delta) { return autoreleased(new (std::nothrow) MoveBy(duration, delta)); }
void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    from_ = target->position();
}
// Computed from the starting point and not added to the current position, so rounding does not
// build up over the frames. It also means that two moves running on one node overwrite each other
// instead of adding up.
void MoveBy::update(float t) { target_->setPosition(t == 1.0f ? from_ + delta_ : from_ + delta_ * t); }
MoveBy* MoveBy::clone() const { return create(static_cast<float>(duration_), delta_); }

JumpTo* JumpTo::create(float duration, Vec2 to, float height, int jumps) {
    return autoreleased(new (std::nothrow) JumpTo(duration, to, height, jumps));
}
void JumpTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    from_ = target->position();
}
void JumpTo::update(float t) {
    if (t == 1.0f) {
        target_->setPosition(to_);
        return;
    }
    // Stays 0 when there are no jumps, which leaves a plain straight move.
    float hop = 0;
    if (jumps_ > 0) {
        // The fraction of the current hop, from 0 up to 1. With 2 jumps, t = 0.25 gives phase 0.5
        // and a hop of height * 4 * 0.5 * 0.5, the full height; t = 0.5 gives phase 0, back on the
        // line between the two hops.
        const float phase = std::fmod(t * static_cast<float>(jumps_), 1.0f);
        hop = height_ * 4.0f * phase * (1.0f - phase);
    }
    target_->setPosition(lerp(from_, to_, t) + Vec2{0, hop});
}
JumpTo* JumpTo::clone() const { return create(static_cast<float>(duration_), to_, height_, jumps_); }

// --- Scale and rotation -------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float scale) { return create(duration, scale, scale); }
ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    return autoreleased(new (std::nothrow) ScaleTo(duration, scaleX, scaleY));
}
void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    fromX_ = target->scaleX();
    fromY_ = target->scaleY();
}
void ScaleTo::update(float t) {
    if (t == 1.0f)
        target_->setScale(toX_, toY_);
    else
        target_->setScale(lerp(fromX_, toX_, t), lerp(fromY_, toY_, t));
}
ScaleTo* ScaleTo::clone() const { return create(static_cast<float>(duration_), toX_, toY_); }

ScaleBy* ScaleBy::create(float duration, float scale) { return create(duration, scale, scale); }
ScaleBy* ScaleBy::create(float duration, float scaleX, float scaleY) {
    return autoreleased(new (std::nothrow) ScaleBy(duration, scaleX, scaleY));
}
void ScaleBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    fromX_ = target->scaleX();
    fromY_ = target->scaleY();
}
void ScaleBy::update(float t) {
    // The factors apply to the scale found at the start: from 2 with a factor of 1.5 the end is 3,
    // and t = 0.5 gives 2.5. Running the action again multiplies again.
    const float toX = fromX_ * byX_, toY = fromY_ * byY_;
    if (t == 1.0f)
        target_->setScale(toX, toY);
    else
        target_->setScale(lerp(fromX_, toX, t), lerp(fromY_, toY, t));
}
ScaleBy* ScaleBy::clone() const { return create(static_cast<float>(duration_), byX_, byY_); }

RotateTo* RotateTo::create(float duration, float degrees) {
    return autoreleased(new (std::nothrow) RotateTo(duration, degrees));
}
void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    from_ = target->rotation();
    // Picks the shorter way round. From 350 to 10 the difference is -340, which becomes +20; from
    // 10 to 350 it is 340, which becomes -20. A difference of exactly 180 keeps its sign.
    float d = std::fmod(to_ - from_, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    delta_ = d;
}
// Ends on the angle asked for, which may differ from the start by a whole turn.
void RotateTo::update(float t) { target_->setRotation(t == 1.0f ? to_ : from_ + delta_ * t); }
RotateTo* RotateTo::clone() const { return create(static_cast<float>(duration_), to_); }

RotateBy* RotateBy::create(float duration, float degrees) {
    return autoreleased(new (std::nothrow) RotateBy(duration, degrees));
}
void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    from_ = target->rotation();
}
// The angle is taken as given, without looking for a shorter way: 720 turns the node twice.
void RotateBy::update(float t) { target_->setRotation(from_ + by_ * t); }
RotateBy* RotateBy::clone() const { return create(static_cast<float>(duration_), by_); }

// --- Fades ----------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
    return autoreleased(new (std::nothrow) FadeTo(duration, opacity));
}
void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    from_ = target->opacity();
}
void FadeTo::update(float t) {
    if (t == 1.0f) {
        target_->setOpacity(to_);
        return;
    }
    const float value = std::round(lerp(static_cast<float>(from_), static_cast<float>(to_), t));
    // An easing can push the value outside the range of a byte: from 0 to 255 at t = 1.2 it is
    // 306. Converting that to uint8_t without the clamp would be undefined behaviour.
    target_->setOpacity(static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f)));
}
FadeTo* FadeTo::clone() const { return create(static_cast<float>(duration_), to_); }

FadeIn* FadeIn::create(float duration) { return autoreleased(new (std::nothrow) FadeIn(duration)); }
FadeIn* FadeIn::clone() const { return create(static_cast<float>(duration_)); }

FadeOut* FadeOut::create(float duration) { return autoreleased(new (std::nothrow) FadeOut(duration)); }
FadeOut* FadeOut::clone() const { return create(static_cast<float>(duration_)); }

DelayTime* DelayTime::create(float duration) { return autoreleased(new (std::nothrow) DelayTime(duration)); }
DelayTime* DelayTime::clone() const { return create(static_cast<float>(duration_)); }

// --- Instants ---------------------------------------------------------------------

Place* Place::create(Vec2 position) { return autoreleased(new (std::nothrow) Place(position)); }
void Place::execute() {
    // The target is null before the first start and again after stop(), so a late update does
    // nothing here.
    if (target_) target_->setPosition(position_);
}
Place* Place::clone() const { return create(position_); }

Show* Show::create() { return autoreleased(new (std::nothrow) Show()); }
void Show::execute() {
    if (target_) target_->setVisible(true);
}
Show* Show::clone() const { return create(); }

Hide* Hide::create() { return autoreleased(new (std::nothrow) Hide()); }
void Hide::execute() {
    if (target_) target_->setVisible(false);
}
Hide* Hide::clone() const { return create(); }

RemoveSelf* RemoveSelf::create() { return autoreleased(new (std::nothrow) RemoveSelf()); }
void RemoveSelf::execute() {
    // May drop the parent's reference to the node. When the action runs from
    // ActionManager::update(), the manager holds its own reference for the length of the step, so
    // the node is still there when this returns.
    if (target_) target_->removeFromParent(true);
}
RemoveSelf* RemoveSelf::clone() const { return create(); }

CallFunc* CallFunc::create(std::function<void()> fn) {
    return autoreleased(new (std::nothrow) CallFunc(std::move(fn)));
}
void CallFunc::execute() {
    if (fn_) fn_();
}
// Copies the function object, so whatever it captured by pointer or reference is shared with the
// original.
CallFunc* CallFunc::clone() const { return create(fn_); }

// --- Sequence -------------------------------------------------------------------

Sequence::Sequence(const std::vector<FiniteTimeAction*>& actions)
    : ActionInterval(totalDuration(actions)), actions_(retainAll(actions)) {}

Sequence::~Sequence() { releaseAll(actions_); }

Sequence* Sequence::create(std::initializer_list<FiniteTimeAction*> actions) {
    return create(std::vector<FiniteTimeAction*>(actions));
}
Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    return autoreleased(new (std::nothrow) Sequence(actions));
}

// Resets the bookkeeping of both ways of driving: current_ belongs to step(), reached_ and
// lastProgressTime_ to update(). The -1 lies before every possible end, so even a first child of
// zero length does not count as settled yet.
void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    current_ = 0;
    reached_ = actions_.empty() ? 0 : 1;
    lastProgressTime_ = -1;
    // Only the first child starts here. The others start when their turn comes, because they read
    // the node's state at that moment.
    if (!actions_.empty()) actions_.front()->startWithTarget(target);
}

double Sequence::step(double dt) {
    if (done_) return dt;
    const unsigned run = run_;
    double left = dt;
    while (current_ < actions_.size()) {
        FiniteTimeAction* action = actions_[current_];
        // If a child needs 0.04 s more and the step is 0.1 s, it returns 0.06 and the next child
        // is stepped with that. An instant returns all it was given, so it runs in the same step
        // as its neighbours.
        left = action->step(left);
        // The members already belong to another run here, or to none, so touching current_ or
        // elapsed_ would spoil it.
        if (run_ != run) return 0;  // a callback stopped or restarted the sequence
        if (!action->isDone()) {
            elapsed_ += dt;
            return 0;
        }
        // The next action starts now, with whatever time is left of this step.
        if (++current_ < actions_.size()) actions_[current_]->startWithTarget(target_);
    }
    done_ = true;
    // Adds only the part that was used: 0.04 for a 0.1 s step with 0.06 left over. An empty
    // sequence gets here at once and returns the whole step.
    elapsed_ += dt - left;
    return left;
}

// Under an easing: each action starts when the progress reaches it and gets its final
// update once the progress has passed it; the last one takes any overshoot.
void Sequence::update(float t) {
    // With two children of 0.5 s, t = 0.75 gives now = 0.75: the first child gets its final
    // update(1), then the second starts and gets (0.75 - 0.5) / 0.5 = 0.5.
    const double now = static_cast<double>(t) * duration_;
    const unsigned run = run_;
    double start = 0;
    for (size_t i = 0; i < actions_.size(); ++i) {
        FiniteTimeAction* action = actions_[i];
        const double length = action->duration();
        const double end = start + length;
        // The first child is exempt, so it still receives progress below 0 when an easing swings
        // under the start.
        if (i > 0 && now < start) break;
        const bool last = i + 1 == actions_.size();
        // Both the previous and the present progress must be past the end. The update that crosses
        // the end therefore still goes through, and so does one that falls back before it.
        const bool settled = i < reached_ && now >= end && lastProgressTime_ >= end;
        if (!settled || last) {
            if (i >= reached_) {
                // Comes after the final update of the child before it, even when one large jump in
                // progress passes several children, so each reads the state its predecessor left.
                action->startWithTarget(target_);
                reached_ = i + 1;
            }
            // A child of zero length has no fraction to compute; it is complete as soon as it is
            // reached.
            float local = length > 0 ? static_cast<float>((now - start) / length) : 1.0f;
            if (!last) local = std::min(local, 1.0f);
            action->update(local);
            if (run_ != run) return;  // a callback stopped or restarted the sequence
        }
        start = end;
    }
    lastProgressTime_ = now;
}

bool Sequence::isDone() const { return done_; }

void Sequence::stop() {
    // Children before current_ have finished and those after it have not started, so neither needs
    // a stop. After the last child current_ equals the size, and the check guards the access.
    if (current_ < actions_.size() && !actions_[current_]->isDone()) actions_[current_]->stop();
    // Changes run_, which is how a step() or update() still under way learns that it must leave.
    ActionInterval::stop();
}

Sequence* Sequence::clone() const { return create(cloneAll(actions_)); }

// --- Spawn ------------------------------------------------------------------------

Spawn::Spawn(const std::vector<FiniteTimeAction*>& actions)
    : ActionInterval(longestDuration(actions)), actions_(retainAll(actions)) {}

Spawn::~Spawn() { releaseAll(actions_); }

Spawn* Spawn::create(std::initializer_list<FiniteTimeAction*> actions) {
    return autoreleased(new (std::nothrow) Spawn(std::vector<FiniteTimeAction*>(actions)));
}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    lastProgressTime_ = -1;
    // All children start before any is updated, so each reads the node as it was when the spawn
    // began.
    for (FiniteTimeAction* a : actions_) a->startWithTarget(target);
}

double Spawn::step(double dt) {
    if (done_) return dt;
    const unsigned run = run_;
    bool allDone = true;
    // The step ends when the last of the actions ends: its leftover is the smallest.
    double left = dt;
    for (FiniteTimeAction* a : actions_) {
        if (a->isDone()) continue;
        // Every unfinished child gets the full dt, since they run side by side. If two finish with
        // 0.07 and 0.03 s to spare, the spawn ends with the slower one and returns 0.03.
        const double rest = a->step(dt);
        if (run_ != run) return 0;
        if (a->isDone())
            left = std::min(left, rest);
        else
            allDone = false;
    }
    if (!allDone) {
        elapsed_ += dt;
        return 0;
    }
    // Also reached at once by an empty spawn, which returns the whole step unused.
    done_ = true;
    elapsed_ += dt - left;
    return left;
}

// Under an easing: every action follows the same clock; the shorter ones stop at their
// end, the longest ones take any overshoot.
void Spawn::update(float t) {
    const double now = static_cast<double>(t) * duration_;
    const unsigned run = run_;
    for (FiniteTimeAction* a : actions_) {
        const double length = a->duration();
        // duration_ is the maximum of these same values, so the comparison is exact, and several
        // children of equal length can all count as longest.
        const bool longest = length >= duration_;
        // A shorter child is left alone once its end was already passed at the previous update.
        // With lengths 1 and 0.5, going from t = 0.4 to 0.75 still gives the shorter one its final
        // update(1); t = 0.8 after that skips it.
        if (!longest && now >= length && lastProgressTime_ >= length) continue;
        float local = length > 0 ? static_cast<float>(now / length) : 1.0f;
        if (!longest) local = std::min(local, 1.0f);
        a->update(local);
        if (run_ != run) return;
    }
    lastProgressTime_ = now;
}

bool Spawn::isDone() const { return done_; }

void Spawn::stop() {
    for (FiniteTimeAction* a : actions_)
        if (!a->isDone()) a->stop();
    ActionInterval::stop();
}

Spawn* Spawn::clone() const {
    return autoreleased(new (std::nothrow) Spawn(cloneAll(actions_)));
}

// --- Repeat -----------------------------------------------------------------------

Repeat::Repeat(FiniteTimeAction* a, unsigned times) : ActionInterval(a->duration() * times), inner_(a), times_(times) {
    inner_->retain();
}

Repeat::~Repeat() { inner_->release(); }

Repeat* Repeat::create(FiniteTimeAction* action, unsigned times) {
    // Must be checked before construction, because the constructor reads the action's duration
    // first of all.
    if (!action) return nullptr;
    return autoreleased(new (std::nothrow) Repeat(action, times));
}

void Repeat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    done_count_ = 0;
    // With zero repetitions the inner action is never started, and step() finishes at once with
    // all its time left.
    if (times_ > 0) inner_->startWithTarget(target);
}

double Repeat::step(double dt) {
    if (done_) return dt;
    const unsigned run = run_;
    double left = dt;
    while (done_count_ < times_) {
        // Several repetitions fit into one step: with an inner length of 0.04 s, a step of 0.1 s
        // leaves 0.06, then 0.02, and the third repetition uses up the rest.
        left = inner_->step(left);
        if (run_ != run) return 0;
        if (!inner_->isDone()) {
            elapsed_ += dt;
            return 0;
        }
        // Starting again makes the inner action read the node afresh, so a repeated MoveBy goes on
        // from where the last round ended.
        if (++done_count_ < times_) inner_->startWithTarget(target_);
    }
    done_ = true;
    elapsed_ += dt - left;
    return left;
}

// Under an easing: iterations the progress has passed are finished and the next one
// started; the current one follows the progress (overshoot included).
void Repeat::update(float t) {
    if (times_ == 0) return;
    const unsigned run = run_;
    const double length = inner_->duration();
    if (length <= 0) {
        // Takes no time: every repetition runs as soon as the repeat is reached.
        while (done_count_ < times_) {
            inner_->update(1.0f);
            if (run_ != run) return;
            if (++done_count_ < times_) inner_->startWithTarget(target_);
        }
        return;
    }
    const double now = static_cast<double>(t) * duration_;
    // The last repetition is never closed here, so it can take the overshoot. With 3 repetitions
    // of 0.5 s, t = 0.8 gives now = 1.2: two are closed and the third gets (1.2 - 1.0) / 0.5 =
    // 0.4.
    while (done_count_ + 1 < times_ && now >= (done_count_ + 1) * length) {
        inner_->update(1.0f);
        if (run_ != run) return;
        ++done_count_;
        inner_->startWithTarget(target_);
    }
    // Closed repetitions are not reopened. If the progress then falls back to 0.9 s, the third one
    // gets (0.9 - 1.0) / 0.5 = -0.2.
    inner_->update(static_cast<float>((now - done_count_ * length) / length));
}

bool Repeat::isDone() const { return done_; }

void Repeat::stop() {
    // Skips an inner action that was never started (no repetitions) or has already finished.
    if (done_count_ < times_ && !inner_->isDone()) inner_->stop();
    ActionInterval::stop();
}

Repeat* Repeat::clone() const { return create(inner_->clone(), times_); }

// --- RepeatForever ------------------------------------------------------------------

RepeatForever::RepeatForever(FiniteTimeAction* a) : inner_(a) { inner_->retain(); }

RepeatForever::~RepeatForever() { inner_->release(); }

RepeatForever* RepeatForever::create(FiniteTimeAction* action) {
    if (!action) return nullptr;
    return autoreleased(new (std::nothrow) RepeatForever(action));
}

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    inner_->startWithTarget(target);
}

double RepeatForever::step(double dt) {
    const unsigned run = run_;
    double left = dt;
    for (;;) {
        left = inner_->step(left);
        // Returns 0 on every path, since a repeat without an end has no time to pass on.
        if (run_ != run || !inner_->isDone()) return 0;
        // Done before the check below, so that even an inner action without duration is ready to
        // run again in the next step.
        inner_->startWithTarget(target_);
        // Something that takes no time would otherwise loop for ever within one step.
        if (inner_->duration() <= kTimeTolerance) return 0;
    }
}

void RepeatForever::stop() {
    // Needs no check for completion: step() restarts the inner action as soon as it finishes, so
    // there is a run to stop.
    inner_->stop();
    Action::stop();
}

RepeatForever* RepeatForever::clone() const { return create(inner_->clone()); }

// --- Easing -----------------------------------------------------------------------

EaseAction::EaseAction(ActionInterval* inner, Curve curve, float period)
    : ActionInterval(inner->duration()), inner_(inner), curve_(curve), period_(period) {
    inner_->retain();
}

EaseAction::~EaseAction() { inner_->release(); }

void EaseAction::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The inner action is started but never stepped. The time is kept by this action's inherited
    // step(), and the inner one only receives progress through update().
    inner_->startWithTarget(target);
}

void EaseAction::update(float t) {
    // The inner action lands exactly on its end value only if the curve returns exactly 1 for t =
    // 1, because the updates above compare with 1.0f.
    switch (curve_) {
        case Curve::ExponentialOut: inner_->update(easing::exponentialOut(t)); return;
        case Curve::BounceOut: inner_->update(easing::bounceOut(t)); return;
        case Curve::ElasticOut: inner_->update(easing::elasticOut(t, period_)); return;
    }
}

void EaseAction::stop() {
    // Not guarded by isDone() as in the other composites: interval actions set that flag in
    // step(), which is not called on the inner action here.
    inner_->stop();
    ActionInterval::stop();
}

EaseAction* EaseAction::clone() const {
    return autoreleased(new (std::nothrow) EaseAction(inner_->clone(), curve_, period_));
}

EaseAction* EaseExponentialOut::create(ActionInterval* inner) {
    // A null result can go straight into a Sequence or Spawn list, where null entries are dropped.
    if (!inner) return nullptr;
    // The period is read only for the elastic curve, so the other two pass 0.
    return autoreleased(new (std::nothrow) EaseAction(inner, EaseAction::Curve::ExponentialOut, 0));
}
EaseAction* EaseBounceOut::create(ActionInterval* inner) {
    if (!inner) return nullptr;
    return autoreleased(new (std::nothrow) EaseAction(inner, EaseAction::Curve::BounceOut, 0));
}
EaseAction* EaseElasticOut::create(ActionInterval* inner, float period) {
    if (!inner) return nullptr;
    return autoreleased(new (std::nothrow) EaseAction(inner, EaseAction::Curve::ElasticOut, period));
}

}  // namespace engine
