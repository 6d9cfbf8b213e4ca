// The director runs one scene at a time and owns the frame loop's engine half:
// scheduler (with actions), event dispatcher, and the scene switch.
//
// Frame order, driven by the front end's clock with a fixed step:
//   1. a pending replacement takes effect: the old scene exits and is released with
//      all its nodes, actions, scheduled calls and listeners; the new one enters;
//   2. unless paused, the scheduler advances by the step (actions, then timers);
//   3. the autorelease pool is drained.
// Input events are injected between frames and go to the running scene at once.
// Drawing is the front end's: it asks the renderer to draw runningScene() after a frame.
#pragma once

#include <memory>

#include "engine/base/Geometry.h"

namespace engine {

class EventDispatcher;
class Scene;
class Scheduler;

enum class ResolutionPolicy { ExactFit };

class Director {
public:
    static Director& instance();
    // Tears everything down (running scene, timers, listeners, pool); used between tests
    // and at the end of a front end's run.
    static void reset();
    // False before the first instance() and after the process-wide director is gone (at
    // exit), so destructors running late do not touch it.
    static bool exists();

    void runWithScene(Scene* scene);
    // Takes effect at the start of the next frame (a fade of 0 s). A second request in
    // the same frame wins over the first.
    void replaceScene(Scene* scene);
    Scene* runningScene() const;
    // How many scenes have become the running one so far: tells a new scene from an old
    // one that happens to reuse its address.
    unsigned long scenesStarted() const;

    // Paused: actions and scheduled calls stop; resume continues them where they stopped.
    void pause();
    void resume();
    bool isPaused() const;
    // Asks the front end to quit; the game loop checks endRequested().
    void end();
    bool endRequested() const;

    // One frame of `dt` seconds. A frame that replaced the scene ends by letting go of the
    // images no one holds any more, so the old scene's pictures do not outlive it.
    void mainLoop(double dt);
    // Total unpaused-or-paused time the front end has stepped, in seconds.
    double totalTime() const;
    unsigned long frameCount() const;

    void setAnimationInterval(double seconds);
    double animationInterval() const;
    void setDisplayStats(bool on);
    bool isDisplayStats() const;

    // The design resolution; winSize() is what every layer and scene sizes itself to.
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    Size winSize() const;
    // Whether a front end has given the director a view (window) yet.
    bool hasView() const;
    void setHasView(bool hasView);

    // Maps a point in a frame of `frameSize` pixels (origin top-left, as windows report)
    // to design coordinates under the exact-fit policy.
    Vec2 frameToDesign(Vec2 framePoint, Size frameSize) const;

    Scheduler& scheduler();
    EventDispatcher& eventDispatcher();

    // Input, in design coordinates, delivered to the running scene.
    void touchBegan(Vec2 p);
    void touchMoved(Vec2 p);
    void touchEnded(Vec2 p);
    void keyReleased(int keyCode);
    void keyPressed(int keyCode);

    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;
    ~Director();

private:
    Director();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
