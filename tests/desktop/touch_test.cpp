// Mouse and touch screen as the game's one touch, through the exact-fit mapping.
#include <gtest/gtest.h>

#include "platform/desktop/TouchTracker.h"

using desktop::TouchEvent;
using desktop::TouchTracker;
using K = TouchEvent::Kind;

namespace {

SDL_Event mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e {};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.which = which;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = button;
        e.button.which = which;
    }
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e {};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

void expectTouch(const std::optional<TouchEvent>& t, K kind, float x, float y) {
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, kind);
    EXPECT_FLOAT_EQ(t->point.x, x);
    EXPECT_FLOAT_EQ(t->point.y, y);
}

}  // namespace

TEST(TouchTracker, MouseDragMapsThroughExactFitOfAnyWindowShape) {
    TouchTracker touch;
    // A 2048 x 960 window: x halves, y shrinks by 0.8 and turns upside down.
    expectTouch(touch.translate(mouse(SDL_MOUSEBUTTONDOWN, 1016, 750), 2048, 960, true), K::Began, 508, 168);
    expectTouch(touch.translate(mouse(SDL_MOUSEMOTION, 0, 0), 2048, 960, true), K::Moved, 0, 768);
    // Off the window's edge (the mouse is captured while dragging) the point goes on.
    expectTouch(touch.translate(mouse(SDL_MOUSEMOTION, 2100, 970), 2048, 960, true), K::Moved, 1050, -8);
    expectTouch(touch.translate(mouse(SDL_MOUSEBUTTONUP, 2047, 959), 2048, 960, true), K::Ended, 1023.5f, 0.8f);
    EXPECT_FALSE(touch.active());
    // Moving without a button held is no touch.
    EXPECT_FALSE(touch.translate(mouse(SDL_MOUSEMOTION, 5, 5), 2048, 960, true));
}

TEST(TouchTracker, OnlyOneTouchAtATime) {
    TouchTracker touch;
    EXPECT_FALSE(touch.translate(mouse(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT), 1024, 768, true));
    EXPECT_FALSE(touch.translate(mouse(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID), 1024, 768, true));
    EXPECT_FALSE(touch.translate(mouse(SDL_MOUSEBUTTONDOWN, 10, 10), 1024, 768, false));  // in the background

    expectTouch(touch.translate(finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f), 1024, 768, true), K::Began, 512, 576);
    // A second finger and the mouse wait their turn; the first finger's moves go on.
    EXPECT_FALSE(touch.translate(finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f), 1024, 768, true));
    EXPECT_FALSE(touch.translate(finger(SDL_FINGERMOTION, 8, 0.2f, 0.2f), 1024, 768, true));
    EXPECT_FALSE(touch.translate(mouse(SDL_MOUSEBUTTONDOWN, 10, 10), 1024, 768, true));
    EXPECT_FALSE(touch.translate(finger(SDL_FINGERMOTION, 7, 0.5f, 0.25f), 1024, 768, true));  // did not move
    expectTouch(touch.translate(finger(SDL_FINGERMOTION, 7, 0.75f, 0.5f), 1024, 768, true), K::Moved, 768, 384);
    EXPECT_FALSE(touch.translate(finger(SDL_FINGERUP, 8, 0.2f, 0.2f), 1024, 768, true));
    EXPECT_TRUE(touch.active());
    expectTouch(touch.translate(finger(SDL_FINGERUP, 7, 0.75f, 0.5f), 1024, 768, true), K::Ended, 768, 384);
    expectTouch(touch.translate(mouse(SDL_MOUSEBUTTONDOWN, 0, 768), 1024, 768, true), K::Began, 0, 0);
}

TEST(TouchTracker, ACancelledTouchEndsWhereItLastWas) {
    TouchTracker touch;
    EXPECT_FALSE(touch.cancel());
    touch.translate(mouse(SDL_MOUSEBUTTONDOWN, 100, 100), 1024, 768, true);
    touch.translate(mouse(SDL_MOUSEMOTION, 200, 300), 1024, 768, true);
    expectTouch(touch.cancel(), K::Ended, 200, 468);
    EXPECT_FALSE(touch.active());
    // The button's release after that belongs to no touch.
    EXPECT_FALSE(touch.translate(mouse(SDL_MOUSEBUTTONUP, 210, 300), 1024, 768, true));
}
