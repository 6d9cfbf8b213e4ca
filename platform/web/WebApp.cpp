/*
 * Runs the game inside a web page. start() installs the browser's audio, link, ads and host
 * services and launches the game, tick() turns animation frames into fixed game steps and shows
 * the result, and stop() takes the services down again. Input from the page is passed on only as
 * launched_, ended_, background_ and open alerts allow. host_ and audio_ are borrowed pointers to
 * objects handed over to the engine, so stop() clears them along with those objects.
 */
#include "platform/web/WebApp.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>

#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/platform/Ads.h"
#include "engine/platform/Application.h"
#include "engine/scene/Scene.h"
#include "engine/platform/FileUtils.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/NativeEntry.h"
#include "platform/web/WebAudio.h"
#include "platform/web/WebServices.h"

// The page must have put these functions on Module before start() is called. The pixels are passed
// as an address in the module's memory, not as a copy.
EM_JS(void, plumtopia_js_present, (const unsigned char* rgba, int width, int height),
      { Module.plumtopiaPresent(rgba, width, height); });
EM_JS(void, plumtopia_js_save_data, (), { Module.plumtopiaSaveData(); });
EM_JS(void, plumtopia_js_log, (const char* line), { Module.plumtopiaLog(UTF8ToString(line)); });
EM_JS(void, plumtopia_js_ended, (), { Module.plumtopiaEnded(); });

namespace web {
namespace {

using engine::sim::kFrameSeconds;
constexpr double kFrameMs = kFrameSeconds * 1000.0;
// How many frames one animation frame may run to catch up; beyond that game time falls
// behind the wall clock instead of stalling the page.
constexpr int kMaxCatchUpFrames = 8;

}  // namespace

WebApp& app() {
    static WebApp instance;
    return instance;
}

bool WebApp::start(const WebOptions& options) {
    options_ = options;
    clock_ = {};
    ended_ = false;
    background_ = false;
    // A negative value means that no schedule exists yet: the next tick() takes its own time as
    // the start.
    nextTickMs_ = -1;
    // Log lines go to the browser's console as lines of their own.
    engine::setLogSink([](std::string_view tag, std::string_view message) {
        std::string line = "[" + std::string(tag) + "] ";
        for (const char c : message) line += c == '\n' ? std::string("\\n") : std::string(1, c);
        plumtopia_js_log(line.c_str());
    });

    auto audio = std::make_unique<WebAudio>();
    // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. The same
    // goes for host below.
    audio_ = audio.get();
    engine::setAudioEngine(std::move(audio));
    engine::setUrlOpener(std::make_unique<WebUrlOpener>());
    engine::setAdsPlugin(std::make_unique<WebAds>(clock_));
    auto host = std::make_unique<WebHost>();
    host_ = host.get();
    engine::setHost(std::move(host));

    engine::FileUtils::instance().setAssetRoot(options_.assets);
    engine::FileUtils::instance().setWritablePath(options_.data);
    engine::SettingsStore& store = engine::SettingsStore::instance();
    store.open(engine::FileUtils::instance().writablePath() + "settings.txt");
    // Every flush is carried into the browser's storage.
    store.setObserver({{}, [] { plumtopia_js_save_data(); }});

    engine::defaultRandom().reseed(
        options_.seed ? *options_.seed
                      : static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    nativeEntry();
    engine::Application* application = engine::Application::instance();
    if (!application || !application->applicationDidFinishLaunching()) {
        // Logged before stop(), which removes the log sink. stop() also takes back the services
        // installed above and leaves launched_ false, so tick() and the input calls do nothing
        // after a failed start.
        engine::logLine("web", "the game could not start");
        stop();
        return false;
    }
    launched_ = true;
    renderAndPresent();
    return true;
}

// The director goes first, while the host, ads, links and audio are still installed, and the log
// sink goes last, so lines logged during the teardown still reach the console.
void WebApp::stop() {
    launched_ = false;
    touchDown_ = false;
    if (engine::Director::exists()) engine::Director::reset();
    engine::SettingsStore::instance().setObserver({});
    engine::setHost(nullptr);
    host_ = nullptr;
    engine::setAdsPlugin(nullptr);
    engine::setUrlOpener(nullptr);
    if (audio_) {
        audio_->stopAllEffects();
        audio_->stopBackgroundMusic();
    }
    engine::setAudioEngine(nullptr);
    audio_ = nullptr;
    engine::setLogSink({});
}

void WebApp::tick(double nowMs) {
    if (!launched_ || background_ || ended_) return;
    // An open alert holds the game, as a modal box does on the other front ends.
    if (host_->hasOpenAlerts()) {
        cancelTouch();
        // The schedule is moved along on each tick, so the time an alert was open is not caught up
        // afterwards.
        nextTickMs_ = nowMs + kFrameMs;
        return;
    }
    if (nextTickMs_ < 0) nextTickMs_ = nowMs;
    if (nowMs < nextTickMs_) return;
    // The 1 is the frame due at nextTickMs_ itself. A tick 40 ms late gives 40 / 16.67 = 2 whole
    // frames more, so 3 steps run and the schedule moves on by 50 ms, to 10 ms after nowMs.
    const int due = 1 + static_cast<int>((nowMs - nextTickMs_) / kFrameMs);
    int steps = std::min(due, kMaxCatchUpFrames);
    nextTickMs_ += steps * kFrameMs;
    // Still being behind means the cap cut the steps. A tick 210 ms late has 13 frames due and
    // runs 8, which covers 133 ms; the other 5 are dropped and the schedule starts afresh one
    // frame from now.
    if (nextTickMs_ < nowMs) nextTickMs_ = nowMs + kFrameMs;
    if (options_.holdAtFrame) {
        // With a hold at 100 and 97 frames run, a tick with 5 steps due runs 3, and later ticks
        // run none and draw nothing. The subtraction is signed so that a clock past the hold gives
        // a negative number, which the clamp turns into 0.
        const long left = static_cast<long>(options_.holdAtFrame) - static_cast<long>(clock_.frames());
        steps = static_cast<int>(std::clamp<long>(left, 0, steps));
    }
    if (steps == 0) return;
    for (int i = 0; i < steps && !ended_; ++i) step();
    renderAndPresent();
}

void WebApp::step() {
    // Advanced before the game runs, so during mainLoop() frames() already counts the current
    // frame.
    clock_.advance();
    engine::Director& director = engine::Director::instance();
    director.mainLoop(kFrameSeconds);
    if (!ended_ && director.endRequested()) {
        // A page cannot close itself: it says the game is over and stops.
        ended_ = true;
        engine::logLine("web", "the game ended");
        plumtopia_js_ended();
    }
}

void WebApp::renderAndPresent(double* renderMs, double* presentMs) {
    const double t0 = emscripten_get_now();
    // Without a running scene frame_ keeps its earlier content, which is presented again.
    if (engine::Scene* scene = engine::Director::instance().runningScene()) {
        engine::Renderer::instance().renderScene(scene, frame_);
    }
    const double t1 = emscripten_get_now();
    plumtopia_js_present(frame_.rgba.data(), frame_.width, frame_.height);
    const double t2 = emscripten_get_now();
    if (renderMs) *renderMs = t1 - t0;
    if (presentMs) *presentMs = t2 - t1;
}

void WebApp::touch(TouchKind kind, float x, float y, float width, float height) {
    if (!launched_ || ended_ || width <= 0 || height <= 0) return;
    if (kind == TouchKind::Began && (touchDown_ || background_ || host_->hasOpenAlerts())) return;
    // After cancelTouch() the page may still report moves and the release of the same touch. They
    // are dropped here, so the game gets one end for each begin.
    if (kind != TouchKind::Began && !touchDown_) return;
    engine::Director& director = engine::Director::instance();
    const engine::Vec2 p = director.frameToDesign({x, y}, {width, height});
    lastTouch_ = p;
    switch (kind) {
        case TouchKind::Began:
            touchDown_ = true;
            director.touchBegan(p);
            break;
        case TouchKind::Moved: director.touchMoved(p); break;
        case TouchKind::Ended:
            touchDown_ = false;
            director.touchEnded(p);
            break;
    }
}

void WebApp::cancelTouch() {
    // A touch cut off (page hidden, an alert on top) ends where it last was.
    if (!touchDown_) return;
    // Cleared before the game is called, so a cancelTouch() reached from inside touchEnded() does
    // not end the touch twice.
    touchDown_ = false;
    engine::Director::instance().touchEnded(lastTouch_);
}

void WebApp::backKey() {
    if (!launched_ || ended_ || background_ || host_->hasOpenAlerts()) return;
    engine::Director::instance().keyPressed(engine::kKeyBack);
    engine::Director::instance().keyReleased(engine::kKeyBack);
}

void WebApp::setHidden(bool hidden) {
    if (!launched_ || hidden == background_) return;
    engine::Application* application = engine::Application::instance();
    if (hidden) {
        // The touch ends before the game hears of the background, and the sound is paused last, so
        // that it includes whatever the game's handler started. Coming back runs in the opposite
        // order.
        cancelTouch();
        background_ = true;
        if (application) application->applicationDidEnterBackground();
        if (audio_) audio_->pauseAll();
    } else {
        background_ = false;
        if (audio_) audio_->resumeAll();
        if (application) application->applicationWillEnterForeground();
        // The time spent away is not played.
        nextTickMs_ = -1;
    }
    renderAndPresent();
}

void WebApp::answerAlert(const std::string& key, int buttonIndex) {
    if (!launched_ || !host_) return;
    // The touch is ended first, so the answer is delivered with no touch down.
    cancelTouch();
    host_->answer(key, buttonIndex);
}

}  // namespace web
