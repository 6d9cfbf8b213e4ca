// plumtopia-sim: the whole game headless from launch, on a virtual clock, driven by
// replay scripts (and, for soak tests, by a seeded monkey).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Renderer.h"
#include "engine/sim/Monkey.h"
#include "engine/sim/Runner.h"
#include "engine/sim/Script.h"
#include "engine/sim/SimPlatform.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/NativeEntry.h"
#include "game/levels/LevelScenes.h"
#include "game/menus/LevelScreen.h"
#include "game/menus/MainScreen.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

const char* kUsage =
    "usage: plumtopia-sim [options] [SCRIPT ...]\n"
    "  --assets DIR     asset folder (default: the build's assets)\n"
    "  --data DIR       writable folder; a new empty folder is a fresh installation\n"
    "                   (default: a new temporary folder, removed at exit)\n"
    "  --seed N         seed of the random source (default 1)\n"
    "  --trace FILE     write the trace to FILE; \"-\" is standard output\n"
    "  --monkey N       after the scripts, inject N random events from --seed\n"
    "  --soak N         after the scripts, inject N random events kept inside the scene the\n"
    "                   scripts ended in (made again whenever it is left)\n"
    "  --render         render every frame\n"
    "  --full-redraw    draw every frame whole instead of only where it changed\n"
    "  --verify-redraw  with --render: check every frame drawn where it changed against a\n"
    "                   full redraw, bit for bit (a difference is an internal fault)\n"
    "  --host-missing M the host lacks method M; repeatable\n"
    "  --quiet          no progress output\n";

// Filled by parseOptions(). An empty data makes main() put a temporary folder's path here before
// runAll() reads it, and a count of 0 in monkey or soak skips that stage.
struct Options {
    std::string assets = PLUMTOPIA_ASSET_DIR;
    std::string data;
    unsigned long long seed = 1;
    std::string trace;
    unsigned long monkey = 0;
    unsigned long soak = 0;
    bool render = false;
    bool fullRedraw = false;
    bool verifyRedraw = false;
    bool quiet = false;
    std::set<std::string> hostMissing;
    std::vector<std::string> scripts;
};

// Returns false (after printing why) when the command line is bad.
bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option by advancing the loop's own i, so the loop does not
        // meet the value again as an option or a script. For "--seed 7" at index 1 it returns
        // argv[2], and the loop goes on at index 3. The next argument is taken whatever it looks
        // like, which is what lets "--trace -" through.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "plumtopia-sim: %s needs a value\n%s", name, kUsage);
                return nullptr;
            }
            return argv[++i];
        };
        // Of these four only --host-missing has its value checked here, against sim::kHostMethods.
        // It also adds to a set, where a repeated name changes nothing, while for the other three
        // the last value given wins.
        if (arg == "--assets" || arg == "--data" || arg == "--trace" || arg == "--host-missing") {
            const char* v = value(arg.c_str());
            if (!v) return false;
            if (arg == "--assets") o.assets = v;
            else if (arg == "--data") o.data = v;
            else if (arg == "--trace") o.trace = v;
            else if (!sim::kHostMethods.count(v)) {
                std::fprintf(stderr, "plumtopia-sim: unknown host method '%s'\n", v);
                return false;
            } else {
                o.hostMissing.insert(v);
            }
        } else if (arg == "--seed" || arg == "--monkey" || arg == "--soak") {
            const char* v = value(arg.c_str());
            unsigned long long n = 0;
            if (!v) return false;
            if (!sim::parseWholeNumber(v, n)) {
                std::fprintf(stderr, "plumtopia-sim: %s needs a whole number, not '%s'\n", arg.c_str(), v);
                return false;
            }
            if (arg == "--seed") o.seed = n;
            else if (arg == "--monkey") o.monkey = static_cast<unsigned long>(n);
            else o.soak = static_cast<unsigned long>(n);
        } else if (arg == "--render") {
            o.render = true;
        } else if (arg == "--full-redraw") {
            o.fullRedraw = true;
        } else if (arg == "--verify-redraw") {
            o.verifyRedraw = true;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help ends the program at once with status 0, so arguments after it are not looked
            // at, but a bad one before it has already made the function return false.
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            std::fprintf(stderr, "plumtopia-sim: unknown option '%s'\n%s", arg.c_str(), kUsage);
            return false;
        } else {
            // What is left is a script path, a lone "-" included. The order on the command line is
            // the order in which runAll() plays them.
            o.scripts.push_back(arg);
        }
    }
    return true;
}

// A fault the game or the engine cannot report itself ends the run with status 3. Signals
// a sanitizer already handles are left to it, so its report comes first.
extern "C" void onFaultSignal(int signal) {
    // The signal may have struck inside malloc or stdio with a lock held, so the handler keeps to
    // write and _exit, which are allowed in a signal handler, and to a message that needs no
    // formatting. The minus 1 leaves out the terminating zero.
    static const char kMessage[] = "plumtopia-sim: internal fault: fatal signal\n";
    (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)signal;
    ::_exit(sim::kExitInternalFault);
}

void installFaultHandlers() {
    // SIGABRT is in the list so that abort(), and with it a failed assert or an exception nobody
    // catches, ends with the same status as a memory fault.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction current {};
        // A null new action only reads the current one. Anything but SIG_DFL, be it another
        // handler or an ignored signal, stays as it is.
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction handler {};
        handler.sa_handler = onFaultSignal;
        sigemptyset(&handler.sa_mask);
        ::sigaction(signal, &handler, nullptr);
    }
}

// Each launch reads the saved settings from disk as a new process would, so a relaunch
// after the game ended does not see values the game never flushed.
void launchGame() {
    // The path is built from the writable folder, so setWritablePath() must have been called
    // before the first launch, as runAll() does. Application::instance() is asked only after
    // nativeEntry(), and if it is null nothing further is started.
    SettingsStore::instance().open(FileUtils::instance().writablePath() + "settings.txt");
    nativeEntry();
    if (Application* app = Application::instance()) app->applicationDidFinishLaunching();
}

// A scene made directly from its trace name, from the saved progress as it stands (the soak
// re-enters its scene this way); null for a name no scene of the game has.
SceneFactory sceneFactoryFor(const std::string& name) {
    // The two menu screens are matched here and other names are left to levelSceneFactory().
    // Callers must test the result before using it.
    if (name == "MainScreen") return &MainScreen::createScene;
    if (name == "LevelScreen") return &LevelScreen::createScene;
    return levelSceneFactory(name);
}

// Writes " kind count" for each kind without ending the line, since both callers go on with the
// same line afterwards.
void printKinds(const sim::MonkeyReport& report) {
    for (const auto& [kind, count] : report.byKind) std::printf(" %s %lu", kind.c_str(), count);
}

// Plays the stages in order on one runner: launch, scripts, monkey, soak, redraw report. The first
// script that fails ends the loop, and its status keeps the monkey and the soak from running,
// while the redraw report and the shutdown still take place. Each stage starts from the state the
// one before it left, so the order of the scripts matters.
int runAll(const Options& o, const std::vector<sim::Script>& scripts) {
    sim::SimPlatform platform;
    platform.setMissingHostMethods(o.hostMissing);
    // Opened before platform.install(), so this early return has nothing to uninstall.
    if (!platform.trace().open(o.trace)) {
        std::fprintf(stderr, "plumtopia-sim: cannot write the trace to %s\n", o.trace.c_str());
        return sim::kExitBadScript;
    }
    platform.install();
    FileUtils::instance().setAssetRoot(o.assets);
    FileUtils::instance().setWritablePath(o.data);
    // Seeded before the launch, so that numbers drawn while the game starts already follow the
    // seed. The monkey and the soak below are given the same seed.
    defaultRandom().reseed(o.seed);

    Renderer::instance().setFullRedraw(o.fullRedraw);
    // Headless, only the screenshots are drawn: pictures nothing shows in them stay undecoded.
    Renderer::instance().setDecodeOnlyDrawn(!o.render);
    sim::RunnerOptions options;
    options.renderEveryFrame = o.render;
    options.verifyRedraw = o.verifyRedraw;
    // launchGame is handed over as a function and not called here, so that the runner decides when
    // a launch happens. platform is declared before runner and is therefore destroyed after it.
    sim::Runner runner(platform, options, launchGame);
    runner.launch();
    int status = sim::kExitOk;
    for (const auto& script : scripts) {
        if (!o.quiet) std::fprintf(stderr, "plumtopia-sim: running %s\n", script.name.c_str());
        status = runner.run(script);
        if (status != sim::kExitOk) {
            std::fprintf(stderr, "plumtopia-sim: %s\n", runner.failure().c_str());
            break;
        }
        if (!o.quiet) std::fprintf(stderr, "plumtopia-sim: %s ok at %.3f s\n", script.name.c_str(), platform.now());
    }
    if (status == sim::kExitOk && o.monkey > 0) {
        const auto report = sim::runMonkey(runner, o.monkey, o.seed);
        std::printf("monkey: %lu events sent:", report.events);
        printKinds(report);
        std::printf("; relaunches %lu\nscenes visited:", report.relaunches);
        for (const auto& name : runner.scenesVisited()) std::printf(" %s", name.c_str());
        std::printf("\n");
    }
    if (status == sim::kExitOk && o.soak > 0) {
        // The name is read at this point, so when --monkey ran first, the scene it ended in is the
        // one the soak gets.
        const std::string scene = runner.runningSceneName();
        const SceneFactory factory = sceneFactoryFor(scene);
        if (!factory) {
            std::fprintf(stderr, "plumtopia-sim: --soak: the scripts ended in %s, which cannot be made again\n",
                         scene.empty() ? "no scene" : scene.c_str());
            status = sim::kExitBadScript;
        } else {
            const auto report = sim::runSoak(runner, o.soak, o.seed, factory);
            std::printf("soak: %lu events sent in %s:", report.events, report.scene.c_str());
            printKinds(report);
            std::printf("; re-entered %lu times; relaunches %lu\n", report.reentries, report.relaunches);
        }
    }
    if (o.verifyRedraw) {
        // A mismatch turns a successful run into an internal fault but does not replace a status
        // that already reports a failure, so a failed script keeps its own exit code.
        if (!runner.redrawMismatch().empty()) {
            std::fprintf(stderr, "plumtopia-sim: internal fault: %s\n", runner.redrawMismatch().c_str());
            if (status == sim::kExitOk) status = sim::kExitInternalFault;
        } else if (!o.quiet) {
            std::fprintf(stderr, "plumtopia-sim: %lu frames drawn where they changed, each the same as a full redraw\n",
                         runner.framesCompared());
        }
    }
    // Taken down in the reverse order of the set-up: the runner first, while the platform it works
    // on is still installed.
    runner.shutdown();
    platform.uninstall();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    sim::tuneAllocatorForReplays();
    Options o;
    if (!parseOptions(argc, argv, o)) return sim::kExitBadScript;
    if (!o.render) sim::keepFreedPagesForReplays();
    // About what a headless replay's pictures, frames and screenshots take at once.
    sim::PageWarmup warmup(o.render ? 0 : size_t{16} << 20);

    // All scripts are loaded before any of them runs, so a parse error in the last one ends the
    // program before the game is launched or a temporary folder is made.
    std::vector<sim::Script> scripts;
    for (const auto& path : o.scripts) {
        sim::ParseError error;
        auto script = sim::loadScript(path, &error);
        if (!script) {
            std::fprintf(stderr, "%s\n", error.message.c_str());
            return sim::kExitBadScript;
        }
        scripts.push_back(std::move(*script));
    }

    bool temporaryData = false;
    std::error_code ec;
    if (o.data.empty()) {
        // mkdtemp replaces the six X characters in place and creates the folder, so it needs a
        // writable string, which afterwards holds the real path.
        std::string pattern = (fs::temp_directory_path(ec) / "plumtopia-sim-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("plumtopia-sim: cannot make a temporary data folder");
            return sim::kExitInternalFault;
        }
        o.data = pattern;
        temporaryData = true;
    } else if (fs::create_directories(o.data, ec); ec || !fs::is_directory(o.data, ec)) {
        // create_directories() returns false without an error when the folder already exists, so
        // its return value is ignored and the error code and is_directory() decide.
        std::fprintf(stderr, "plumtopia-sim: cannot use %s as the data folder%s%s\n", o.data.c_str(),
                     ec ? ": " : "", ec ? ec.message().c_str() : "");
        return sim::kExitBadScript;
    }
    installFaultHandlers();

    int status;
    // An exception derived from std::exception becomes a status here, so control still reaches the
    // removal of the temporary folder below.
    try {
        status = runAll(o, scripts);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plumtopia-sim: internal fault: %s\n", e.what());
        status = sim::kExitInternalFault;
    }
    // By now the runner and the platform inside runAll() are destroyed, so they no longer use the
    // folder. One named with --data is kept, and an error while removing lands in ec without
    // changing the exit status.
    if (temporaryData) fs::remove_all(o.data, ec);
    return status;
}
