// plumtopia in a web page: main() starts the game once the page has put the asset pack in
// /assets and the saved progress in /data; the page calls the functions below for input,
// visibility, alert answers and, in tests and benchmarks, for replays and measurements.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/audio/AudioEngine.h"
#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Host.h"
#include "engine/sim/Runner.h"
#include "engine/sim/Script.h"
#include "engine/sim/SimPlatform.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/NativeEntry.h"
#include "game/app/SavedKeys.h"
#include "platform/web/WebApp.h"

namespace {

std::string gText;  // the last string handed to the page

const char* handOut(std::string text) {
    gText = std::move(text);
    return gText.c_str();
}

void onAnimationFrame() { web::app().tick(emscripten_get_now()); }

// The replay's game starts as the simulator's does: settings read from disk first.
void launchReplayedGame() {
    engine::SettingsStore::instance().open(engine::FileUtils::instance().writablePath() + "settings.txt");
    nativeEntry();
    if (engine::Application* application = engine::Application::instance()) application->applicationDidFinishLaunching();
}

int gReplayStatus = 0;
unsigned gReplays = 0;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void plumtopia_touch(int kind, float x, float y, float width, float height) {
    if (kind < 0 || kind > 2) return;
    web::app().touch(static_cast<web::TouchKind>(kind), x, y, width, height);
}

EMSCRIPTEN_KEEPALIVE void plumtopia_back() { web::app().backKey(); }

EMSCRIPTEN_KEEPALIVE void plumtopia_hidden(int hidden) { web::app().setHidden(hidden != 0); }

EMSCRIPTEN_KEEPALIVE void plumtopia_alert_answer(const char* key, int buttonIndex) {
    web::app().answerAlert(key, buttonIndex);
}

EMSCRIPTEN_KEEPALIVE unsigned long plumtopia_frames() { return web::app().frames(); }

EMSCRIPTEN_KEEPALIVE const char* plumtopia_scene() {
    engine::Scene* scene = web::app().running() ? engine::Director::instance().runningScene() : nullptr;
    return handOut(scene ? engine::sim::sceneName(*scene) : "");
}

// The saved value of `key` as the store holds it (1 or 0).
EMSCRIPTEN_KEEPALIVE int plumtopia_setting(const char* key) {
    return engine::SettingsStore::instance().getBool(key) ? 1 : 0;
}

// Tests: one save of a run: cities 1..n repaired, the others not, flushed.
EMSCRIPTEN_KEEPALIVE void plumtopia_test_save(int n) {
    engine::SettingsStore& store = engine::SettingsStore::instance();
    for (int i = 1; i <= savedkeys::kCityCount; ++i) store.setBool(savedkeys::city(i), i <= n);
    store.flush();
}

// Tests: the audio engine as the game reaches it.
EMSCRIPTEN_KEEPALIVE unsigned plumtopia_test_effect(const char* file, int loop, float gain) {
    return engine::audio().playEffect(file, loop != 0, 1.0f, 0.0f, gain);
}
EMSCRIPTEN_KEEPALIVE void plumtopia_test_stop_effect(unsigned id) { engine::audio().stopEffect(id); }
EMSCRIPTEN_KEEPALIVE void plumtopia_test_stop_all_effects() { engine::audio().stopAllEffects(); }
EMSCRIPTEN_KEEPALIVE void plumtopia_test_effects_volume(float volume) { engine::audio().setEffectsVolume(volume); }

// Tests: the address opener as the game reaches it; 1 when the address was opened.
EMSCRIPTEN_KEEPALIVE int plumtopia_test_open_url(const char* url) { return engine::urlOpener().openUrl(url) ? 1 : 0; }

// Benchmarks: renders and puts the running scene `count` times; the mean milliseconds of
// the renderer and of the put, as "render present".
EMSCRIPTEN_KEEPALIVE const char* plumtopia_measure_frames(int count) {
    double render = 0, present = 0;
    for (int i = 0; i < count; ++i) {
        double r = 0, p = 0;
        web::app().renderAndPresent(&r, &p);
        render += r;
        present += p;
    }
    char out[64];
    std::snprintf(out, sizeof out, "%.4f %.4f", render / count, present / count);
    return handOut(out);
}

// Tests: stops the live game and runs `script` as plumtopia-sim would with `seed` (a fresh
// data folder, audio, ads and host recorded); returns the trace. The status (the
// simulator's exit status) is then plumtopia_replay_status().
EMSCRIPTEN_KEEPALIVE const char* plumtopia_replay(const char* scriptText, double seed) {
    namespace sim = engine::sim;
    web::app().stop();
    emscripten_pause_main_loop();
    sim::ParseError error;
    const auto script = sim::parseScript("page.replay", scriptText, &error);
    if (!script) {
        gReplayStatus = sim::kExitBadScript;
        return handOut(error.message);
    }
    const std::string folder = "/tmp/replay-" + std::to_string(++gReplays);
    const std::string tracePath = folder + ".trace";
    // A new empty folder: a fresh installation, as the simulator's default.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        gReplayStatus = sim::kExitInternalFault;
        return handOut("cannot make " + folder);
    }
    std::string traceText;
    {
        sim::SimPlatform platform;
        if (!platform.trace().open(tracePath)) {
            gReplayStatus = sim::kExitInternalFault;
            return handOut("cannot write " + tracePath);
        }
        platform.install();
        engine::FileUtils::instance().setAssetRoot("/assets");
        engine::FileUtils::instance().setWritablePath(folder);
        engine::defaultRandom().reseed(static_cast<unsigned long long>(seed));
        sim::Runner runner(platform, sim::RunnerOptions{false}, launchReplayedGame);
        runner.launch();
        gReplayStatus = runner.run(*script);
        if (gReplayStatus != sim::kExitOk) std::fprintf(stderr, "plumtopia: %s\n", runner.failure().c_str());
        runner.shutdown();
        platform.uninstall();
        platform.trace().flush();
    }
    std::ifstream in(tracePath);
    std::stringstream text;
    text << in.rdbuf();
    return handOut(text.str());
}

EMSCRIPTEN_KEEPALIVE int plumtopia_replay_status() { return gReplayStatus; }

}  // extern "C"

// Arguments from the page's address: --seed N, --hold FRAMES.
int main(int argc, char** argv) {
    web::WebOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        unsigned long long n = 0;
        if (!engine::sim::parseWholeNumber(argv[i + 1], n)) {
            std::fprintf(stderr, "plumtopia: %s needs a whole number, not '%s'\n", arg.c_str(), argv[i + 1]);
            continue;
        }
        if (arg == "--seed") options.seed = n;
        else if (arg == "--hold") options.holdAtFrame = static_cast<unsigned long>(n);
    }
    if (!web::app().start(options)) return 1;
    // Zero frames per second: the browser's animation frames drive the loop.
    emscripten_set_main_loop(onAnimationFrame, 0, false);
    return 0;
}
