// The one touch of the game, from the mouse's left button or a touch screen's first
// finger: SDL events in, began / moved / ended in design coordinates out, through the
// exact-fit mapping of the window onto the 1024 x 768 design space. While a touch is
// down, other fingers and buttons are ignored; SDL's mouse copies of finger events too.
#pragma once

#include <SDL.h>

#include <optional>

#include "engine/base/Geometry.h"

namespace desktop {

struct TouchEvent {
    enum class Kind { Began, Moved, Ended };
    Kind kind;
    engine::Vec2 point;  // design coordinates, rounded as a recording writes them
};

class TouchTracker {
public:
    // The touch step `e` makes in a window of `windowWidth` x `windowHeight` (the units
    // of mouse positions), or nothing. New touches start only while `accepting`.
    std::optional<TouchEvent> translate(const SDL_Event& e, int windowWidth, int windowHeight, bool accepting);
    // Ends a touch in progress where it last was (focus lost, an alert on top).
    std::optional<TouchEvent> cancel();
    bool active() const { return source_ != Source::None; }

private:
    enum class Source { None, Mouse, Finger };
    std::optional<TouchEvent> step(TouchEvent::Kind kind, engine::Vec2 point);

    Source source_ = Source::None;
    SDL_FingerID finger_ = 0;
    engine::Vec2 last_;
};

// A window point (origin top-left) in design coordinates under exact fit, rounded to
// the two decimals a recording keeps.
engine::Vec2 windowToDesign(float x, float y, int windowWidth, int windowHeight);

}  // namespace desktop
