// The browser front end: the game on the fixed 60 Hz frame clock, stepped from the page's
// animation frames; each new frame from the software renderer goes to the canvas, which the
// page stretches over the window (exact fit). The page hands in the one touch (mouse or
// first finger, in canvas pixels), the back key (Escape, Backspace), the page being hidden
// (background) or shown again (foreground), and alert answers.
#pragma once

#include <optional>
#include <string>

#include "engine/base/Geometry.h"
#include "engine/render/Renderer.h"
#include "engine/sim/FrameClock.h"

namespace web {

class WebAudio;
class WebHost;

struct WebOptions {
    std::string assets = "/assets";
    std::string data = "/data";
    std::optional<unsigned long long> seed;
    // Tests: the clock stops once this many frames have run (0: never).
    unsigned long holdAtFrame = 0;
};

enum class TouchKind { Began = 0, Moved = 1, Ended = 2 };

class WebApp {
public:
    bool start(const WebOptions& options);
    // The page's animation frame at `nowMs` (performance clock).
    void tick(double nowMs);
    // A touch at (x, y) in a canvas shown `width` x `height` (CSS pixels, origin top-left).
    void touch(TouchKind kind, float x, float y, float width, float height);
    void backKey();
    void setHidden(bool hidden);
    void answerAlert(const std::string& key, int buttonIndex);
    // Tears the game and its services down (before the page runs a replay instead).
    void stop();

    bool running() const { return launched_; }
    unsigned long frames() const { return clock_.frames(); }
    bool inBackground() const { return background_; }
    // Renders the running scene and puts it on the canvas; returns the milliseconds
    // spent in the renderer and in the put.
    void renderAndPresent(double* renderMs = nullptr, double* presentMs = nullptr);

private:
    void step();
    void cancelTouch();

    WebOptions options_;
    engine::sim::FrameClock clock_;
    engine::FrameBuffer frame_;
    WebHost* host_ = nullptr;
    WebAudio* audio_ = nullptr;
    bool launched_ = false;
    bool background_ = false;
    bool ended_ = false;
    bool touchDown_ = false;
    engine::Vec2 lastTouch_;
    double nextTickMs_ = -1;
};

WebApp& app();

}  // namespace web
