/*
 * Turns SDL mouse and finger events into one stream of touch steps. translate() filters each event
 * by source_, which records whether the mouse or a finger owns the touch, maps its position
 * through windowToDesign() and passes the result to step(), where last_ is kept up to date. A
 * source is set just before its Began step and cleared by the Ended step, so active() spans the
 * whole touch. cancel() goes through the same step() with the stored point.
 */
#include "platform/desktop/TouchTracker.h"

#include "engine/core/Director.h"
#include "platform/desktop/ScriptRecorder.h"

namespace desktop {

engine::Vec2 windowToDesign(float x, float y, int windowWidth, int windowHeight) {
    const engine::Vec2 p = engine::Director::instance().frameToDesign(
        {x, y}, {static_cast<float>(windowWidth), static_cast<float>(windowHeight)});
    // A replay hands the game the point as written, so the game gets that point here too.
    return {ScriptRecorder::roundCoordinate(p.x), ScriptRecorder::roundCoordinate(p.y)};
}

std::optional<TouchEvent> TouchTracker::step(TouchEvent::Kind kind, engine::Vec2 point) {
    // A move that does not move (the rounding ate it) is nothing to the game.
    if (kind == TouchEvent::Kind::Moved && point.x == last_.x && point.y == last_.y) return std::nullopt;
    // Began and Ended get here even at an unchanged point, so a click without movement still
    // yields both. The stored point is what the next move is compared with and where cancel() ends
    // the touch.
    last_ = point;
    if (kind == TouchEvent::Kind::Ended) source_ = Source::None;
    return TouchEvent{kind, point};
}

std::optional<TouchEvent> TouchTracker::translate(const SDL_Event& e, int windowWidth, int windowHeight,
                                                  bool accepting) {
    using K = TouchEvent::Kind;
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // accepting is tested for new touches only: one already down still gets its moves and
            // its end after accepting has turned false.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || active() || !accepting)
                return std::nullopt;
            source_ = Source::Mouse;
            return step(K::Began, windowToDesign(static_cast<float>(e.button.x), static_cast<float>(e.button.y),
                                                 windowWidth, windowHeight));
        case SDL_MOUSEMOTION:
            if (source_ != Source::Mouse || e.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
            return step(K::Moved, windowToDesign(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y),
                                                 windowWidth, windowHeight));
        case SDL_MOUSEBUTTONUP:
            if (source_ != Source::Mouse || e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                return std::nullopt;
            return step(K::Ended, windowToDesign(static_cast<float>(e.button.x), static_cast<float>(e.button.y),
                                                 windowWidth, windowHeight));
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Finger positions are fractions of the window.
            const engine::Vec2 p = windowToDesign(e.tfinger.x * static_cast<float>(windowWidth),
                                                  e.tfinger.y * static_cast<float>(windowHeight), windowWidth,
                                                  windowHeight);
            if (e.type == SDL_FINGERDOWN) {
                if (active() || !accepting) return std::nullopt;
                source_ = Source::Finger;
                finger_ = e.tfinger.fingerId;
                return step(K::Began, p);
            }
            // finger_ keeps its old id after a touch ends, so source_ is what drops the late
            // motion or release of a finger whose touch cancel() has already ended.
            if (source_ != Source::Finger || e.tfinger.fingerId != finger_) return std::nullopt;
            return step(e.type == SDL_FINGERMOTION ? K::Moved : K::Ended, p);
        }
        default: return std::nullopt;
    }
}

std::optional<TouchEvent> TouchTracker::cancel() {
    if (!active()) return std::nullopt;
    return step(TouchEvent::Kind::Ended, last_);
}

}  // namespace desktop
