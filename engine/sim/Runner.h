// Runs replay scripts against the engine's running game on the simulated platform.
// Game-agnostic: the game is started by a launch hook, and scene names come from the
// class name of the running scene's main layer (its first child).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/sim/Script.h"

namespace engine::sim {

class SimPlatform;

// A scene's name in the trace: the class name of its main layer (its first child), or
// the scene's own when it has no children.
std::string sceneName(const Scene& scene);

// Exit statuses of the simulator.
enum ExitStatus : int { kExitOk = 0, kExitExpectFailed = 1, kExitBadScript = 2, kExitInternalFault = 3 };

struct RunnerOptions {
    bool renderEveryFrame = false;
    // Every rendered frame also drawn in full into a second buffer and compared, bit for
    // bit, with the one drawn only where it changed.
    bool verifyRedraw = false;
    // Called after every frame (and its rendering, if any): the benchmarks' probe.
    std::function<void()> afterFrame;
};

class Runner {
public:
    Runner(SimPlatform& platform, RunnerOptions options, std::function<void()> launch);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Starts the game (the launch hook) and notes its first scene.
    void launch();
    // Tears the ended game down (scenes, timers, listeners) and launches it again, as a
    // user starting the app anew would.
    void relaunch();
    // Tears the game down for good (the end of a run).
    void shutdown();
    // Runs one script; returns kExitOk or kExitExpectFailed (with failure() set).
    int run(const Script& script);
    const std::string& failure() const { return failure_; }

    // The primitive steps, shared with the monkey.
    void frame();
    void frames(unsigned long count);
    void wait(double seconds);
    void touchDown(Vec2 p);
    void touchMove(Vec2 p);
    void touchUp(Vec2 p);
    void key(int code);
    void background();
    void foreground();
    bool answerAlert(int buttonIndex);
    bool ended() const { return ended_; }
    // With verifyRedraw: the first frame whose tile redraw differed from a full redraw
    // ("" while none did), and how many frames were compared.
    const std::string& redrawMismatch() const { return redrawMismatch_; }
    unsigned long framesCompared() const { return framesCompared_; }

    // "" when no scene runs.
    std::string runningSceneName() const;
    // Every scene name seen, in order of first appearance.
    const std::vector<std::string>& scenesVisited() const { return visited_; }
    // Renders the running scene now and writes it as PNG; false when the write failed.
    bool screenshot(const std::string& path);
    // A script's screenshot: rendered now, encoded and written while the replay plays on.
    // Returns false (failure() set) when an earlier write has failed by then; every end of
    // a script and shutdown waits for all writes and reports the first that failed.
    bool screenshotInBackground(const std::string& path, const std::string& scriptName, int line);
    bool finishScreenshot();

private:
    bool execute(const std::vector<Command>& commands, const std::string& scriptName);
    bool executeOne(const Command& c, const std::string& scriptName);
    bool expectFailed(const std::string& scriptName, int line, const std::string& expected, const std::string& found);
    void path(Vec2 from, Vec2 to, int moves, double seconds, bool timed);
    void noteScene();

    SimPlatform& platform_;
    RunnerOptions options_;
    std::function<void()> launch_;
    // Identity only: holding the old scene would keep its pictures past the switch.
    const Scene* lastScene_ = nullptr;
    unsigned long lastSceneSerial_ = 0;
    std::vector<std::string> visited_;
    std::string failure_;
    bool ended_ = false;
    void verifyFrame();

    // Writes in flight, oldest first. Two files are written at once at most (each holds a
    // frame); a second shot of one name waits for the first, so they land in order.
    struct PendingShot;
    std::vector<std::unique_ptr<PendingShot>> pendingShots_;
    // Waits for the oldest write; false (failure() set) when it failed.
    bool finishOldestShot();
    // A written shot's frame, kept for the next one (empty until then).
    FrameBuffer spareShot_{1024, 768, {}, 0};

    // Empty until first drawn: a run without --render never touches them.
    FrameBuffer frame_{1024, 768, {}, 0};
    FrameBuffer fullFrame_{1024, 768, {}, 0};
    std::string redrawMismatch_;
    unsigned long framesCompared_ = 0;
};

}  // namespace engine::sim
