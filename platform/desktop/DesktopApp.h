// The desktop front end: one resizable window, the game on a fixed 60 Hz frame clock,
// mouse or touch screen as the one touch, Escape and Backspace as the back key, F11 for
// full screen, focus loss and minimizing as background, SDL2_mixer audio, the host as
// SDL message boxes and the system's address opener, and optional recording of the
// session as a replay script.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/platform/Host.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/sim/Trace.h"
#include "platform/desktop/FrameClock.h"
#include "platform/desktop/ScriptRecorder.h"
#include "platform/desktop/TouchTracker.h"

namespace desktop {

class DesktopHost;
class Presenter;
class SdlAudio;

// Exit statuses.
enum : int { kExitOk = 0, kExitCannotStart = 1 };

struct DesktopOptions {
    std::string assets;
    std::string data;    // empty: the user's data folder
    std::string record;  // replay script to write
    std::string trace;   // trace in the simulator's format
    std::optional<unsigned long long> seed;
    int width = 1024, height = 768;
    bool softwareRenderer = false;
    // Keep the per-frame figures in stats() (benchmarks).
    bool collectStats = false;
    // Benchmarks: stop after this many frames (0: run until closed).
    unsigned long maxFrames = 0;
};

// Per-frame costs and input latencies, in seconds, collected while running.
struct DesktopStats {
    std::vector<double> presentSeconds;  // upload, stretch and present of each frame
    std::vector<double> renderSeconds;   // the engine drawing the scene
    std::vector<double> inputToPhoton;   // input event taken in to the frame showing it
    std::vector<double> presentedAt;     // when each frame was on its way to the screen
};

class DesktopApp {
public:
    explicit DesktopApp(DesktopOptions options);
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    // Opens everything and launches the game; false (after one clear line on standard
    // error) when it cannot, with exitStatus() telling why.
    bool start();
    // One turn of the main loop; false once the app should quit.
    bool turn();
    // Writes the recording's end and closes everything.
    void finish();
    // start, turns until quit, finish.
    int run();

    int exitStatus() const { return exitStatus_; }
    SDL_Window* window() const { return window_; }
    const FrameClock& clock() const { return clock_; }
    bool inBackground() const { return background_; }
    DesktopStats& stats() { return stats_; }

private:
    bool runTurn();
    void flushTrace();
    void handle(const SDL_Event& e);
    void handleWindowEvent(const SDL_WindowEvent& e);
    void enterBackground();
    void leaveBackground();
    void deliver(const TouchEvent& touch);
    void cancelTouch();
    void backKey();
    void answerAlerts();
    void step();
    void render();
    void noteScene();
    void note(const std::string& text);
    void toggleFullScreen();
    bool failStart(const std::string& line, int status = kExitCannotStart);

    DesktopOptions options_;
    FrameClock clock_;
    engine::sim::Trace trace_;
    ScriptRecorder recorder_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    std::unique_ptr<engine::UrlOpener> systemOpener_;
    // Owned by the engine's service slots while installed.
    DesktopHost* host_ = nullptr;
    SdlAudio* audio_ = nullptr;
    engine::FrameBuffer frame_;
    engine::RefPtr<engine::Scene> lastScene_;
    std::string lastSceneName_;
    bool sdlStarted_ = false;
    bool servicesInstalled_ = false;
    bool launched_ = false;
    bool quit_ = false;
    bool ended_ = false;
    bool background_ = false;
    bool minimized_ = false;
    bool needsPresent_ = false;
    bool traceDirty_ = false;
    TouchTracker touch_;
    bool focused_ = true;
    double nextTick_ = 0;  // seconds on the performance counter
    unsigned long noticeUntilFrame_ = 0;
    std::vector<double> inputsSincePresent_;
    DesktopStats stats_;
    int exitStatus_ = kExitOk;
};

// The command line of the plumtopia program; returns the exit status.
int desktopMain(int argc, char** argv, const char* defaultAssets);

}  // namespace desktop
