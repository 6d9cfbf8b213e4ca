// The concrete actions. Every create() returns an autoreleased action (run it with
// Node::runAction, or put it in a sequence, which retains it).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Geometry.h"

namespace engine {

class MoveTo : public ActionInterval {
public:
    static MoveTo* create(float duration, Vec2 to);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    MoveTo* clone() const override;
private:
    MoveTo(float d, Vec2 to) : ActionInterval(d), to_(to) {}
    Vec2 to_, from_;
};

class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, Vec2 delta);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    MoveBy* clone() const override;
private:
    MoveBy(float d, Vec2 delta) : ActionInterval(d), delta_(delta) {}
    Vec2 delta_, from_;
};

// Parabolic hops from the start position to `to`; ends exactly at `to`.
class JumpTo : public ActionInterval {
public:
    static JumpTo* create(float duration, Vec2 to, float height, int jumps);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    JumpTo* clone() const override;
private:
    JumpTo(float d, Vec2 to, float h, int j) : ActionInterval(d), to_(to), height_(h), jumps_(j) {}
    Vec2 to_, from_;
    float height_;
    int jumps_;
};

class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    ScaleTo* clone() const override;
private:
    ScaleTo(float d, float sx, float sy) : ActionInterval(d), toX_(sx), toY_(sy) {}
    float toX_, toY_, fromX_ = 1, fromY_ = 1;
};

class ScaleBy : public ActionInterval {
public:
    static ScaleBy* create(float duration, float scale);
    static ScaleBy* create(float duration, float scaleX, float scaleY);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    ScaleBy* clone() const override;
private:
    ScaleBy(float d, float sx, float sy) : ActionInterval(d), byX_(sx), byY_(sy) {}
    float byX_, byY_, fromX_ = 1, fromY_ = 1;
};

// Rotates to an absolute angle by the shorter way round (as the usual engines do).
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    RotateTo* clone() const override;
private:
    RotateTo(float d, float deg) : ActionInterval(d), to_(deg) {}
    float to_, from_ = 0, delta_ = 0;
};

class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    RotateBy* clone() const override;
private:
    RotateBy(float d, float deg) : ActionInterval(d), by_(deg) {}
    float by_, from_ = 0;
};

// Opacity from the value at start to 255 / 0 / the given value.
class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    FadeTo* clone() const override;
protected:
    FadeTo(float d, uint8_t to) : ActionInterval(d), to_(to) {}
    uint8_t to_, from_ = 255;
};
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float duration);
    FadeIn* clone() const override;
private:
    explicit FadeIn(float d) : FadeTo(d, 255) {}
};
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float duration);
    FadeOut* clone() const override;
private:
    explicit FadeOut(float d) : FadeTo(d, 0) {}
};

class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);
    void update(float) override {}
    DelayTime* clone() const override;
private:
    explicit DelayTime(float d) : ActionInterval(d) {}
};

class Place : public ActionInstant {
public:
    static Place* create(Vec2 position);
    void execute() override;
    Place* clone() const override;
private:
    explicit Place(Vec2 p) : position_(p) {}
    Vec2 position_;
};

class Show : public ActionInstant {
public:
    static Show* create();
    void execute() override;
    Show* clone() const override;
};

class Hide : public ActionInstant {
public:
    static Hide* create();
    void execute() override;
    Hide* clone() const override;
};

// Removes the target from its parent (with cleanup) when it runs.
class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create();
    void execute() override;
    RemoveSelf* clone() const override;
};

class CallFunc : public ActionInstant {
public:
    static CallFunc* create(std::function<void()> fn);
    void execute() override;
    CallFunc* clone() const override;
private:
    explicit CallFunc(std::function<void()> fn) : fn_(std::move(fn)) {}
    std::function<void()> fn_;
};

// Runs its actions one after another; leftover time flows into the next one.
// Stepped by time when run directly; driven by progress (update) under an easing.
class Sequence : public ActionInterval {
public:
    static Sequence* create(std::initializer_list<FiniteTimeAction*> actions);
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    ~Sequence() override;
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    bool isDone() const override;
    void stop() override;
    void update(float t) override;
    Sequence* clone() const override;
private:
    explicit Sequence(const std::vector<FiniteTimeAction*>& actions);
    std::vector<FiniteTimeAction*> actions_;  // retained
    size_t current_ = 0;
    // Progress mode: actions started so far, and the time of the previous update.
    size_t reached_ = 0;
    double lastProgressTime_ = -1;
};

// Runs its actions together; done when the longest is done.
class Spawn : public ActionInterval {
public:
    static Spawn* create(std::initializer_list<FiniteTimeAction*> actions);
    ~Spawn() override;
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    bool isDone() const override;
    void stop() override;
    void update(float t) override;
    Spawn* clone() const override;
private:
    explicit Spawn(const std::vector<FiniteTimeAction*>& actions);
    std::vector<FiniteTimeAction*> actions_;  // retained
    double lastProgressTime_ = -1;  // progress mode
};

class Repeat : public ActionInterval {
public:
    static Repeat* create(FiniteTimeAction* action, unsigned times);
    ~Repeat() override;
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    bool isDone() const override;
    void stop() override;
    void update(float t) override;
    Repeat* clone() const override;
private:
    Repeat(FiniteTimeAction* a, unsigned times);
    FiniteTimeAction* inner_;  // retained
    unsigned times_, done_count_ = 0;
};

// Never done: counts as running until stopped.
class RepeatForever : public Action {
public:
    static RepeatForever* create(FiniteTimeAction* action);
    ~RepeatForever() override;
    void startWithTarget(Node* target) override;
    double step(double dt) override;
    bool isDone() const override { return false; }
    void stop() override;
    RepeatForever* clone() const override;
private:
    explicit RepeatForever(FiniteTimeAction* a);
    FiniteTimeAction* inner_;  // retained
};

// Eases an interval action's progress through one of the easing curves. Any interval
// action can be eased, a sequence, spawn or repeat included (they follow the eased
// progress; an instant inside runs once, when the eased progress reaches it).
class EaseAction : public ActionInterval {
public:
    enum class Curve { ExponentialOut, BounceOut, ElasticOut };
    ~EaseAction() override;
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;
    EaseAction* clone() const override;
protected:
    friend struct EaseExponentialOut;
    friend struct EaseBounceOut;
    friend struct EaseElasticOut;
    EaseAction(ActionInterval* inner, Curve curve, float period);
    ActionInterval* inner_;  // retained
    Curve curve_;
    float period_;
};
struct EaseExponentialOut { static EaseAction* create(ActionInterval* inner); };
struct EaseBounceOut { static EaseAction* create(ActionInterval* inner); };
struct EaseElasticOut { static EaseAction* create(ActionInterval* inner, float period = 0.3f); };

}  // namespace engine
