#include "platform/desktop/DesktopApp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/platform/Ads.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/sim/Runner.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/NativeEntry.h"
#include "game/app/SavedKeys.h"
#include "platform/desktop/AlertDialog.h"
#include "platform/desktop/DataFolder.h"
#include "platform/desktop/DesktopServices.h"
#include "platform/desktop/Presenter.h"
#include "platform/desktop/SdlAudio.h"
#include "platform/desktop/SystemUrlOpener.h"

namespace desktop {
namespace {

using engine::sim::quoted;

// How many frames one turn may run to catch up after a slow one; beyond that, game time
// falls behind the wall clock instead of stalling the window.
constexpr int kMaxCatchUpFrames = 8;
// How long the share notice stays up.
constexpr unsigned long kNoticeFrames = 4 * 60;

double seconds() {
    return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
}

std::vector<std::string> progressKeys() {
    std::vector<std::string> keys = {savedkeys::kFirstTime, savedkeys::kFirstTimeGame, savedkeys::kInsideHospital,
                                     savedkeys::kIsSwimming};
    for (int i = 1; i <= savedkeys::kCityCount; ++i) keys.push_back(savedkeys::city(i));
    return keys;
}

std::map<std::string, bool> progressIn(const engine::SettingsStore& store) {
    std::map<std::string, bool> values;
    for (const auto& key : progressKeys()) values[key] = store.getBool(key);
    return values;
}

// The address opener the game reaches (More button): noted like the simulator's.
class NotedUrlOpener final : public engine::UrlOpener {
public:
    NotedUrlOpener(engine::UrlOpener& opener, EventNote note) : opener_(opener), note_(std::move(note)) {}
    bool openUrl(const std::string& url) override {
        note_("url " + quoted(url));
        return opener_.openUrl(url);
    }

private:
    engine::UrlOpener& opener_;
    EventNote note_;
};

// Focus changes caused by our own message box are not the player leaving the game.
int dropFocusEvents(void*, SDL_Event* e) {
    if (e->type != SDL_WINDOWEVENT) return 1;
    const auto w = e->window.event;
    return w == SDL_WINDOWEVENT_FOCUS_LOST || w == SDL_WINDOWEVENT_FOCUS_GAINED ? 0 : 1;
}

}  // namespace

DesktopApp::DesktopApp(DesktopOptions options)
    : options_(std::move(options)), trace_([this] { return clock_.now(); }) {}

DesktopApp::~DesktopApp() { finish(); }

bool DesktopApp::failStart(const std::string& line, int status) {
    std::fprintf(stderr, "%s\n", line.c_str());
    exitStatus_ = status;
    finish();
    return false;
}

bool DesktopApp::start() {
    std::string dataDir = options_.data;
    if (dataDir.empty()) {
        const auto folder = userDataFolder();
        if (!folder) return failStart("plumtopia: no home folder to keep the game's progress in (set HOME)");
        dataDir = *folder;
    }
    std::string error;
    if (!prepareDataFolder(dataDir, &error)) return failStart("plumtopia: " + error);
    if (!options_.record.empty() && !recorder_.open(options_.record, &error)) return failStart("plumtopia: " + error);
    if (!trace_.open(options_.trace)) return failStart("plumtopia: cannot write the trace to " + options_.trace);

    // Without a display SDL would fall back to drawing off screen, where nobody sees the
    // game; only someone who asks for a driver by name (SDL_VIDEODRIVER) gets it.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool askedForDriver = driver && *driver;
    auto noDisplay = [](const std::string& why) {
        return "plumtopia: no display to open the game's window on" + (why.empty() ? "" : " (" + why + ")") +
               "; use plumtopia-sim to run the game without one";
    };
    if (!askedForDriver) {
        // Only the window systems the session has: trying the others only adds noise.
        std::string drivers;
        if (std::getenv("DISPLAY")) drivers = "x11";
        if (std::getenv("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
        if (drivers.empty()) return failStart(noDisplay(""));
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }

    SDL_SetHint(SDL_HINT_APP_NAME, "Plumtopia");
    // Touch screens come in as finger events; no mouse copies of them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // A click that brings the window to the front is a touch too; without this SDL drops
    // clicks it reads in the same batch as a focus change.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SDL_Quit also frees the hints, so it runs even after a failed start.
    sdlStarted_ = true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return failStart(noDisplay(SDL_GetError()));
    window_ = SDL_CreateWindow("Plumtopia", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, options_.width,
                               options_.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window_) return failStart(noDisplay(SDL_GetError()));
    SDL_SetWindowMinimumSize(window_, 256, 192);
    presenter_ = Presenter::create(window_, options_.softwareRenderer, &error);
    if (!presenter_) return failStart("plumtopia: " + error);
    // Shown only now: making the renderer may remake the window underneath.
    SDL_ShowWindow(window_);

    // The platform services, each noting its calls into the trace.
    const EventNote noted = [this](const std::string& text) { note(text); };
    if (auto audio = SdlAudio::open(32, noted)) {
        audio_ = audio.get();
        engine::setAudioEngine(std::move(audio));
    }
    systemOpener_ = std::make_unique<SystemUrlOpener>();
    engine::setUrlOpener(std::make_unique<NotedUrlOpener>(*systemOpener_, noted));
    engine::setAdsPlugin(std::make_unique<DesktopAds>(clock_, noted));
    auto host = std::make_unique<DesktopHost>(*systemOpener_, noted);
    host_ = host.get();
    engine::setHost(std::move(host));
    engine::sim::noteStorageEvents(noted);
    servicesInstalled_ = true;

    engine::FileUtils::instance().setAssetRoot(options_.assets);
    engine::FileUtils::instance().setWritablePath(dataDir);
    engine::SettingsStore& store = engine::SettingsStore::instance();
    store.open(engine::FileUtils::instance().writablePath() + "settings.txt");

    // A recorded or traced session uses the simulator's default seed, so it replays as is.
    const unsigned long long seed =
        options_.seed ? *options_.seed
        : (recorder_.isOpen() || !options_.trace.empty())
            ? 1ULL
            : static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    engine::defaultRandom().reseed(seed);
    // Progress saved earlier goes into the recording; a first run starts from nothing.
    recorder_.begin(seed, store.getBool(savedkeys::kFirstTime) ? progressIn(store) : std::map<std::string, bool>{});

    nativeEntry();
    engine::Application* app = engine::Application::instance();
    if (!app || !app->applicationDidFinishLaunching()) return failStart("plumtopia: the game could not start");
    launched_ = true;
    noteScene();
    render();
    nextTick_ = seconds() + kFrameSeconds;
    return true;
}

int DesktopApp::run() {
    if (!start()) return exitStatus_;
    while (turn()) {
    }
    finish();
    return exitStatus_;
}

bool DesktopApp::turn() {
    const bool more = runTurn();
    flushTrace();
    return more;
}

bool DesktopApp::runTurn() {
    if (quit_) return false;
    SDL_Event e;
    if (background_) {
        // Paused: nothing runs until the window comes back.
        if (SDL_WaitEventTimeout(&e, 250)) {
            handle(e);
            while (SDL_PollEvent(&e)) handle(e);
        }
        if (needsPresent_ && !quit_) {
            presenter_->presentAgain();
            needsPresent_ = false;
        }
        return !quit_;
    }
    // Alerts the game asked for during the last turn.
    answerAlerts();

    // Input until the next frame is due; it goes to the game at once.
    for (;;) {
        const double now = seconds();
        if (now >= nextTick_) break;
        const int ms = static_cast<int>((nextTick_ - now) * 1000.0);
        const bool got = ms >= 1 ? SDL_WaitEventTimeout(&e, ms) != 0 : SDL_PollEvent(&e) != 0;
        if (got) handle(e);
        if (quit_ || background_ || host_->hasPendingAlerts()) return !quit_;
    }
    while (SDL_PollEvent(&e)) {
        handle(e);
        if (quit_ || background_ || host_->hasPendingAlerts()) return !quit_;
    }

    const double now = seconds();
    const int due = 1 + static_cast<int>((now - nextTick_) / kFrameSeconds);
    const int steps = std::min(due, kMaxCatchUpFrames);
    nextTick_ += steps * kFrameSeconds;
    if (nextTick_ < now) nextTick_ = now + kFrameSeconds;
    for (int i = 0; i < steps && !ended_; ++i) step();
    if (options_.maxFrames && clock_.frames() >= options_.maxFrames) quit_ = true;
    if (!quit_) render();
    return !quit_;
}

void DesktopApp::step() {
    clock_.advance();
    engine::Director::instance().mainLoop(kFrameSeconds);
    noteScene();
}

void DesktopApp::render() {
    if (auto notice = host_ ? host_->takeNotice() : std::nullopt) {
        presenter_->setNotice(*notice);
        noticeUntilFrame_ = clock_.frames() + kNoticeFrames;
    } else if (presenter_->hasNotice() && clock_.frames() >= noticeUntilFrame_) {
        presenter_->setNotice("");
    }
    const double t0 = seconds();
    if (engine::Scene* scene = engine::Director::instance().runningScene()) {
        engine::Renderer::instance().renderScene(scene, frame_);
    }
    const double t1 = seconds();
    presenter_->present(frame_);
    const double t2 = seconds();
    needsPresent_ = false;
    if (options_.collectStats) {
        stats_.renderSeconds.push_back(t1 - t0);
        stats_.presentSeconds.push_back(t2 - t1);
        stats_.presentedAt.push_back(t2);
        for (const double at : inputsSincePresent_) stats_.inputToPhoton.push_back(t2 - at);
    }
    inputsSincePresent_.clear();
}

void DesktopApp::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID == SDL_GetWindowID(window_)) handleWindowEvent(e.window);
            break;
        case SDL_KEYDOWN:
            if (!e.key.repeat && e.key.keysym.sym == SDLK_F11) toggleFullScreen();
            break;
        case SDL_KEYUP: {
            const auto key = e.key.keysym.sym;
            if (!background_ && (key == SDLK_ESCAPE || key == SDLK_BACKSPACE || key == SDLK_AC_BACK)) backKey();
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONUP:
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            if (const auto touch = touch_.translate(e, w, h, !background_)) deliver(*touch);
            break;
        }
        default: break;
    }
}

void DesktopApp::handleWindowEvent(const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE: quit_ = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused_ = false;
            enterBackground();
            break;
        // Not "hidden": X11 reports one while the window is first mapped.
        case SDL_WINDOWEVENT_MINIMIZED:
            minimized_ = true;
            enterBackground();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused_ = true;
            if (!minimized_) leaveBackground();
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
            minimized_ = false;
            if (focused_) leaveBackground();
            needsPresent_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: needsPresent_ = true; break;
        default: break;
    }
}

void DesktopApp::enterBackground() {
    if (background_ || !launched_) return;
    cancelTouch();
    background_ = true;
    recorder_.background(clock_.frames());
    if (engine::Application* app = engine::Application::instance()) app->applicationDidEnterBackground();
    if (audio_) audio_->pauseAll();
    noteScene();
    // The picture left up shows every input taken so far.
    render();
}

void DesktopApp::leaveBackground() {
    if (!background_) return;
    background_ = false;
    recorder_.foreground(clock_.frames());
    if (audio_) audio_->resumeAll();
    if (engine::Application* app = engine::Application::instance()) app->applicationWillEnterForeground();
    noteScene();
    // The time spent away is not played.
    nextTick_ = seconds() + kFrameSeconds;
}

void DesktopApp::deliver(const TouchEvent& touch) {
    inputsSincePresent_.push_back(seconds());
    engine::Director& director = engine::Director::instance();
    const unsigned long frame = clock_.frames();
    switch (touch.kind) {
        case TouchEvent::Kind::Began:
            recorder_.touchDown(frame, touch.point);
            director.touchBegan(touch.point);
            break;
        case TouchEvent::Kind::Moved:
            recorder_.touchMove(frame, touch.point);
            director.touchMoved(touch.point);
            break;
        case TouchEvent::Kind::Ended:
            recorder_.touchUp(frame, touch.point);
            director.touchEnded(touch.point);
            break;
    }
    noteScene();
}

void DesktopApp::cancelTouch() {
    // A touch cut off (focus lost, an alert on top) ends where it last was.
    if (const auto touch = touch_.cancel()) deliver(*touch);
}

void DesktopApp::backKey() {
    inputsSincePresent_.push_back(seconds());
    recorder_.backKey(clock_.frames());
    engine::Director::instance().keyPressed(engine::kKeyBack);
    engine::Director::instance().keyReleased(engine::kKeyBack);
    noteScene();
}

void DesktopApp::answerAlerts() {
    bool answered = false;
    while (auto alert = host_->takeNewestAlert()) {
        cancelTouch();
        const int button = showAlertDialog(window_, alert->texts);
        recorder_.alertAnswer(clock_.frames(), button);
        host_->answer(alert->key, button);
        noteScene();
        answered = true;
        if (quit_) break;
    }
    if (!answered) return;
    SDL_PumpEvents();
    SDL_FilterEvents(dropFocusEvents, nullptr);
    // The time the box was up is not played.
    nextTick_ = seconds() + kFrameSeconds;
    needsPresent_ = true;
}

void DesktopApp::noteScene() {
    engine::Director& director = engine::Director::instance();
    engine::Scene* scene = director.runningScene();
    if (scene && scene != lastScene_.get()) {
        lastSceneName_ = engine::sim::sceneName(*scene);
        note("scene " + lastSceneName_);
    }
    lastScene_ = scene;
    if (!ended_ && director.endRequested()) {
        ended_ = true;
        note("end");
        quit_ = true;
    }
}

void DesktopApp::note(const std::string& text) {
    trace_.event(text);
    traceDirty_ = true;
}

void DesktopApp::flushTrace() {
    // Once a turn, so someone following the file sees each turn's events as they happen.
    if (traceDirty_) trace_.flush();
    traceDirty_ = false;
}

void DesktopApp::toggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        engine::logLine("window", std::string("cannot change full screen: ") + SDL_GetError());
    needsPresent_ = true;
}

void DesktopApp::finish() {
    if (launched_) {
        launched_ = false;
        engine::SettingsStore stored;
        stored.open(engine::SettingsStore::instance().path());
        recorder_.finish(clock_.frames(), lastSceneName_, ended_, progressIn(stored));
    }
    lastScene_ = nullptr;
    if (engine::Director::exists()) engine::Director::reset();
    if (servicesInstalled_) {
        servicesInstalled_ = false;
        engine::sim::noteStorageEvents({});
        engine::setHost(nullptr);
        host_ = nullptr;
        engine::setAdsPlugin(nullptr);
        engine::setUrlOpener(nullptr);
        engine::setAudioEngine(nullptr);
        audio_ = nullptr;
        systemOpener_.reset();
    }
    trace_.flush();
    presenter_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (sdlStarted_) SDL_Quit();
    sdlStarted_ = false;
}

}  // namespace desktop
