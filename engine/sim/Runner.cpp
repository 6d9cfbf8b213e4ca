#include "engine/sim/Runner.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/Application.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Processors.h"
#include "engine/scene/Scene.h"
#include "engine/sim/SimPlatform.h"
#include "engine/storage/SettingsStore.h"

namespace engine::sim {

namespace {
unsigned long framesFor(double seconds) {
    return static_cast<unsigned long>(std::ceil(seconds * 60.0 - 1e-6));
}
}  // namespace

struct Runner::PendingShot {
    FrameBuffer shot{1024, 768, {}, 0};
    std::string path, scriptName, why;
    int line = 0;
    bool ok = false;
    std::atomic<bool> done{false};
    std::thread writer;
};

namespace {
constexpr size_t kShotsInFlight = 2;
}  // namespace

Runner::Runner(SimPlatform& platform, RunnerOptions options, std::function<void()> launch)
    : platform_(platform), options_(options), launch_(std::move(launch)) {}

Runner::~Runner() { finishScreenshot(); }

void Runner::launch() {
    ended_ = false;
    launch_();
    noteScene();
}

void Runner::shutdown() {
    finishScreenshot();
    // The old scene goes with the old game, not later when this runner lets go of it.
    lastScene_ = nullptr;
    Director::reset();
}

void Runner::relaunch() {
    shutdown();
    launch();
}

std::string sceneName(const Scene& scene) {
    const auto& children = scene.children();
    return children.empty() ? scene.className() : children.front()->className();
}

std::string Runner::runningSceneName() const {
    Scene* scene = Director::instance().runningScene();
    return scene ? sceneName(*scene) : "";
}

void Runner::noteScene() {
    Director& director = Director::instance();
    Scene* scene = director.runningScene();
    const unsigned long serial = director.scenesStarted();
    if (scene && (scene != lastScene_ || serial != lastSceneSerial_)) {
        const std::string name = runningSceneName();
        platform_.trace().event("scene " + name);
#if defined(__GLIBC__)
        // The last scene's pictures are freed by now; what they held goes back to the system
        // when frames are drawn (the peak memory counts there), not headless, where the
        // pages are soon wanted again and faulting them in costs more than keeping them.
        if (options_.renderEveryFrame) malloc_trim(0);
#endif
        if (std::find(visited_.begin(), visited_.end(), name) == visited_.end()) visited_.push_back(name);
    }
    lastScene_ = scene;
    lastSceneSerial_ = serial;
    if (!ended_ && director.endRequested()) {
        ended_ = true;
        platform_.trace().event("end");
    }
}

void Runner::frame() {
    platform_.advanceFrame();
    if (ended_) return;
    Director::instance().mainLoop(kFrameSeconds);
    noteScene();
    if (options_.renderEveryFrame && Director::instance().runningScene()) {
        Renderer::instance().renderScene(Director::instance().runningScene(), frame_);
        if (options_.verifyRedraw) verifyFrame();
    }
    if (options_.afterFrame) options_.afterFrame();
}

void Runner::verifyFrame() {
    Renderer& renderer = Renderer::instance();
    const bool full = renderer.fullRedraw();
    renderer.setFullRedraw(true);
    renderer.renderScene(Director::instance().runningScene(), fullFrame_);
    renderer.setFullRedraw(full);
    // The renderer now knows the full frame as its last one; taking it over (pixels and
    // mark) lets the next frame be drawn tile by tile again, from pixels known to be right.
    ++framesCompared_;
    if (redrawMismatch_.empty() && frame_.rgba != fullFrame_.rgba) {
        size_t i = 0;
        while (frame_.rgba[i] == fullFrame_.rgba[i]) ++i;
        const size_t pixel = i / 4;
        redrawMismatch_ = "frame " + std::to_string(platform_.frames()) + " at " + std::to_string(platform_.now()) +
                          " s differs from a full redraw at pixel (" + std::to_string(pixel % frame_.width) + ", " +
                          std::to_string(pixel / frame_.width) + ") from the top left";
    }
    frame_ = fullFrame_;
}

void Runner::frames(unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) frame();
}

void Runner::wait(double seconds) { frames(framesFor(seconds)); }

void Runner::touchDown(Vec2 p) {
    if (ended_) return;
    Director::instance().touchBegan(p);
    noteScene();
}
void Runner::touchMove(Vec2 p) {
    if (ended_) return;
    Director::instance().touchMoved(p);
    noteScene();
}
void Runner::touchUp(Vec2 p) {
    if (ended_) return;
    Director::instance().touchEnded(p);
    noteScene();
}
void Runner::key(int code) {
    if (ended_) return;
    Director::instance().keyPressed(code);
    Director::instance().keyReleased(code);
    noteScene();
}
void Runner::background() {
    if (auto* app = Application::instance(); app && !ended_) app->applicationDidEnterBackground();
}
void Runner::foreground() {
    if (auto* app = Application::instance(); app && !ended_) app->applicationWillEnterForeground();
}
bool Runner::answerAlert(int buttonIndex) {
    const bool answered = platform_.answerAlert(buttonIndex);
    noteScene();
    return answered;
}

bool Runner::screenshot(const std::string& path) {
    Scene* scene = Director::instance().runningScene();
    FrameBuffer shot;
    if (scene) Renderer::instance().renderScene(scene, shot);
    return writePng(path, shot.width, shot.height, shot.rgba.data(), PngAlpha::DropWhenOpaque);
}

// Encoding and writing a frame costs as much as a second of play headless; on spare
// processors it costs the replay nothing. Shots come closer together than a write takes,
// so the next one does not wait for it.
bool Runner::screenshotInBackground(const std::string& path, const std::string& scriptName, int line) {
    // Writes already done are settled in order, so the first failure is the one reported.
    const auto failed = [&] {
        const std::string first = failure_;
        finishScreenshot();  // the later writes still land (or log why not)
        failure_ = first;
        return false;
    };
    while (!pendingShots_.empty() && pendingShots_.front()->done.load(std::memory_order_acquire))
        if (!finishOldestShot()) return failed();
    const auto samePath = [&](const std::unique_ptr<PendingShot>& p) { return p->path == path; };
    while (std::any_of(pendingShots_.begin(), pendingShots_.end(), samePath) ||
           pendingShots_.size() >= kShotsInFlight)
        if (!finishOldestShot()) return failed();
    auto pending = std::make_unique<PendingShot>();
    if (!spareShot_.rgba.empty()) pending->shot = std::exchange(spareShot_, FrameBuffer{1024, 768, {}, 0});
    if (Scene* scene = Director::instance().runningScene()) Renderer::instance().renderScene(scene, pending->shot);
    pending->path = path;
    pending->scriptName = scriptName;
    pending->line = line;
    PendingShot* p = pending.get();
    auto write = [p] {
        p->ok = writePngQuietly(p->path, p->shot.width, p->shot.height, p->shot.rgba.data(), PngAlpha::DropWhenOpaque,
                                p->why, PngSync::Skip);
        p->done.store(true, std::memory_order_release);
    };
    if (usableProcessors() < 2) {
        write();  // no spare processor (or no threads at all): written here and now
    } else {
        try {
            pending->writer = startHelperThread([write, headless = !options_.renderEveryFrame] {
                // Headless, the replay plays on meanwhile and waits for the write only at its
                // end. Drawing every frame, it would starve the write and keep its frame.
                if (headless) giveWayToOtherThreads();
                write();
            });
        } catch (const std::system_error&) {
            write();
        }
    }
    pendingShots_.push_back(std::move(pending));
    return true;
}

bool Runner::finishOldestShot() {
    const std::unique_ptr<PendingShot> p = std::move(pendingShots_.front());
    pendingShots_.erase(pendingShots_.begin());
    if (p->writer.joinable()) p->writer.join();
    // Its buffer serves the next shot, spared a fresh 3 MB (page faults and clearing).
    // Playing with --render keeps no spare: there the peak memory counts, not the speed.
    if (!options_.renderEveryFrame) spareShot_ = std::move(p->shot);
    if (p->ok) return true;
    logLine("image", "cannot write \"" + p->path + "\": " + p->why);
    return expectFailed(p->scriptName, p->line, "screenshot written to " + p->path, "an error");
}

bool Runner::finishScreenshot() {
    bool ok = true;
    std::string firstFailure;
    while (!pendingShots_.empty()) {
        if (!finishOldestShot() && ok) {
            ok = false;
            firstFailure = failure_;
        }
    }
    if (!ok) failure_ = firstFailure;
    return ok;
}

void Runner::path(Vec2 from, Vec2 to, int moves, double seconds, bool timed) {
    const unsigned long start = platform_.frames();
    for (int k = 1; k <= moves; ++k) {
        if (timed) {
            const unsigned long due = start + framesFor(seconds * k / moves);
            while (platform_.frames() < due) frame();
        }
        touchMove(from + (to - from) * (static_cast<float>(k) / static_cast<float>(moves)));
    }
}

int Runner::run(const Script& script) {
    failure_.clear();
    // "expect played" counts from the start of the run, across scripts, not per script.
    const bool played = execute(script.commands, script.name);
    // A failed screenshot came before whatever failed after it.
    const bool written = finishScreenshot();
    return played && written ? kExitOk : kExitExpectFailed;
}

bool Runner::execute(const std::vector<Command>& commands, const std::string& scriptName) {
    for (const Command& c : commands) {
        if (!executeOne(c, scriptName)) return false;
    }
    return true;
}

bool Runner::expectFailed(const std::string& scriptName, int line, const std::string& expected,
                          const std::string& found) {
    failure_ = scriptName + ":" + std::to_string(line) + ": expected " + expected + ", found " + found;
    return false;
}

bool Runner::executeOne(const Command& c, const std::string& scriptName) {
    using K = Command::Kind;
    const auto& n = c.numbers;
    auto point = [&](size_t i) { return Vec2{static_cast<float>(n[i]), static_cast<float>(n[i + 1])}; };
    switch (c.kind) {
        case K::Wait: wait(n[0]); return true;
        case K::Down: touchDown(point(0)); return true;
        case K::Move: touchMove(point(0)); return true;
        case K::Up: touchUp(point(0)); return true;
        case K::Tap:
            touchDown(point(0));
            touchUp(point(0));
            return true;
        case K::Path: path(point(0), point(2), static_cast<int>(n[4]), c.timed ? n[5] : 0, c.timed); return true;
        case K::Drag:
            touchDown(point(0));
            path(point(0), point(2), static_cast<int>(n[4]), c.timed ? n[5] : 0, c.timed);
            touchUp(point(2));
            return true;
        case K::Repeat:
            for (unsigned long i = 0; i < static_cast<unsigned long>(n[0]); ++i) {
                if (!execute(c.body, scriptName)) return false;
            }
            return true;
        case K::Key: key(static_cast<int>(n[0])); return true;
        case K::Background: background(); return true;
        case K::Foreground: foreground(); return true;
        case K::Alert:
            if (!answerAlert(static_cast<int>(n[0])))
                return expectFailed(scriptName, c.line, "an open native alert to answer", "none");
            return true;
        case K::Set:
            SettingsStore::instance().setBool(c.text, c.flag);
            SettingsStore::instance().flush();
            return true;
        case K::Screenshot:
            return screenshotInBackground(c.text, scriptName, c.line);
        case K::Echo:
            std::printf("%s\n", c.text.c_str());
            std::fflush(stdout);
            return true;
        case K::ExpectScene: {
            const std::string found = runningSceneName();
            if (found != c.text) return expectFailed(scriptName, c.line, "scene " + c.text, found.empty() ? "no scene" : "scene " + found);
            return true;
        }
        case K::ExpectSetting: {
            // What is stored on disk, not what the game holds in memory: unflushed values don't count.
            SettingsStore stored;
            stored.open(SettingsStore::instance().path());
            const bool value = stored.getBool(c.text);
            if (value != c.flag)
                return expectFailed(scriptName, c.line, "setting " + c.text + (c.flag ? " true" : " false"),
                                    value ? "true" : "false");
            return true;
        }
        case K::ExpectPlayed: {
            const auto played = platform_.takePlayed();
            if (std::find(played.begin(), played.end(), c.text) == played.end()) {
                std::string found;
                for (const auto& f : played) found += (found.empty() ? "" : ", ") + quoted(f);
                return expectFailed(scriptName, c.line, quoted(c.text) + " played", found.empty() ? "nothing played" : found);
            }
            return true;
        }
        case K::ExpectAlert:
            if (platform_.openAlerts().empty()) return expectFailed(scriptName, c.line, "an open native alert", "none");
            return true;
        case K::ExpectNoAlert:
            if (!platform_.openAlerts().empty())
                return expectFailed(scriptName, c.line, "no open native alert", quoted(platform_.openAlerts().back()));
            return true;
        case K::ExpectEnded:
            if (!ended_) return expectFailed(scriptName, c.line, "the game to have ended", "the game still running");
            return true;
    }
    return true;
}

}  // namespace engine::sim
