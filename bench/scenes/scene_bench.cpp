// The game's real scenes, frame by frame: each line of scenes.list names a scene and the
// replay (tests/e2e) that plays it. The replay runs in the game as in plumtopia-sim, twice,
// each time in a child process of its own:
//  - a memory pass that draws every frame as plumtopia-sim --render does and keeps nothing
//    else, reading the resident memory after each frame;
//  - a timing pass that draws every frame twice: as the game draws it (only the tiles that
//    changed) and as a full redraw into a second buffer.
// For the named scene it reports
//   frame      median, p99 and max of the drawn frame, as ratios to a memcpy of the whole
//              frame timed in the same process (goals: median <= 3x, p99 <= 10x)
//   full       the same for the full redraw, and the share of tiles the game redrew
//   switch     the two frame steps that bring the scene in (creating it, then entering and
//              drawing it, decoding its pictures on the way) against decoding those same
//              pictures alone (goal <= 1.5x)
//   step       the longest frame step of the whole replay: events, game update and drawing
//              (goal <= 700 ms)
//   memory     the decoded pictures the scene holds at most, the peak resident memory
//              while it runs, and the goal: 1.5x those pictures + 20 MB
//
// Usage: scene_bench [LIST] [SCENE]   (default: the source tree's scenes.list, every scene)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"
#include "engine/sim/Runner.h"
#include "engine/sim/Script.h"
#include "engine/sim/SimPlatform.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/NativeEntry.h"

namespace fs = std::filesystem;
using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

struct Entry {
    std::string scene, replay;
};

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// The floor: one whole frame copied, median of many.
double memcpyFrameMs(int rounds) {
    std::vector<uint8_t> from(1024 * 768 * 4, 7), to(1024 * 768 * 4, 0);
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        from[static_cast<size_t>(i) % from.size()] = static_cast<uint8_t>(i);
        const auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), to.size());
        t.push_back(msSince(t0));
        if (to[static_cast<size_t>(i) % to.size()] != static_cast<uint8_t>(i)) std::abort();
    }
    return quantile(t, 0.5);
}

// Serials, since a texture may be gone by the time the records are read.
std::set<std::pair<uint64_t, std::string>> decodedTextures() {
    std::set<std::pair<uint64_t, std::string>> out;
    for (const Texture* t : TextureCache::instance().textures())
        if (t->isDecoded() && !t->sourceFile().empty()) out.insert({t->serial(), t->sourceFile()});
    return out;
}

size_t decodedBytes() {
    size_t bytes = 0;
    for (const Texture* t : TextureCache::instance().textures())
        if (t->isDecoded()) bytes += static_cast<size_t>(t->width()) * static_cast<size_t>(t->height()) * 4;
    return bytes;
}

// Reading and decoding the files alone, as a scene switch would at best.
double pureDecodeMs(const std::vector<std::string>& files) {
    std::vector<double> rounds;
    for (int r = 0; r < 3; ++r) {
        const auto t0 = Clock::now();
        for (const auto& f : files)
            if (auto bytes = FileUtils::instance().readAsset(f)) (void)decodeImage(*bytes);
        rounds.push_back(msSince(t0));
    }
    return quantile(rounds, 0.5);
}

// Resident memory now, from the kernel's count of the process's pages.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void launchGame() {
    SettingsStore::instance().open(FileUtils::instance().writablePath() + "settings.txt");
    nativeEntry();
    if (Application* app = Application::instance()) app->applicationDidFinishLaunching();
}

struct FrameRecord {
    std::string scene;
    double step = 0, drawn = 0, full = 0;
    double tiles = 0;
};

// A scratch folder for one replay's data and screenshots, removed when done.
struct Scratch {
    std::string folder = (fs::temp_directory_path() / "plumtopia-scene-bench-XXXXXX").string();
    bool made = ::mkdtemp(folder.data()) != nullptr;
    Scratch() {
        if (made) fs::current_path(folder);  // screenshots land here
    }
    ~Scratch() {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(folder, ec);
    }
};

std::optional<sim::Script> loadReplay(const Entry& e) {
    sim::ParseError error;
    auto script = sim::loadScript(std::string(PLUMTOPIA_REPLAY_DIR) + "/" + e.replay, &error);
    if (!script) std::fprintf(stderr, "%s\n", error.message.c_str());
    return script;
}

// Plays the replay in the game as plumtopia-sim does, `afterFrame` after every frame; false
// (and why, printed) when it did not play to its end.
bool play(const Entry& e, const sim::Script& script, const std::string& folder, sim::RunnerOptions options,
          const std::function<void(const sim::Runner&)>& afterFrame) {
    sim::SimPlatform platform;
    platform.install();
    FileUtils::instance().setAssetRoot(PLUMTOPIA_ASSET_DIR);
    FileUtils::instance().setWritablePath(folder);
    defaultRandom().reseed(1);
    const sim::Runner* self = nullptr;
    options.afterFrame = [&] { afterFrame(*self); };
    sim::Runner runner(platform, options, launchGame);
    self = &runner;
    runner.launch();
    const int status = runner.run(script);
    runner.shutdown();
    platform.uninstall();
    if (status == sim::kExitOk) return true;
    std::fprintf(stderr, "%s: %s\n", e.replay.c_str(), runner.failure().c_str());
    return false;
}

struct MemoryFigures {
    double sceneMb = 0;  // decoded pictures the scene holds at most
    double peakMb = 0;   // resident memory at most while the scene runs
};

// The memory pass: the game as plumtopia-sim --render runs it, nothing of the bench's own.
int measureMemory(const Entry& e, int out) {
    Scratch scratch;
    auto script = loadReplay(e);
    if (!scratch.made || !script) return 2;
    MemoryFigures figures;
    sim::RunnerOptions options;
    options.renderEveryFrame = true;
    const bool played = play(e, *script, scratch.folder, options, [&](const sim::Runner& runner) {
        if (runner.runningSceneName() != e.scene) return;
        figures.sceneMb = std::max(figures.sceneMb, static_cast<double>(decodedBytes()) / (1024.0 * 1024.0));
        figures.peakMb = std::max(figures.peakMb, residentMb());
    });
    if (!played) return 1;
    return ::write(out, &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures) ? 0 : 2;
}

int runOne(const Entry& e, const MemoryFigures& memory) {
    Scratch scratch;
    auto script = loadReplay(e);
    if (!scratch.made || !script) return 2;
    const double floorBefore = memcpyFrameMs(300);

    std::vector<FrameRecord> frames;
    // What was decoded after the frame before the last, after the last, and now: the pictures
    // the scene's first frame brought in are those of its first frame less those of two before.
    std::set<std::pair<uint64_t, std::string>> decodedTwoBefore, decodedBefore, decodedBroughtIn;
    FrameBuffer drawn, full;
    Renderer& renderer = Renderer::instance();
    Clock::time_point mark = Clock::now();
    const bool played = play(e, *script, scratch.folder, {}, [&](const sim::Runner& runner) {
        FrameRecord r;
        r.step = msSince(mark);
        r.scene = runner.runningSceneName();
        Scene* scene = Director::instance().runningScene();
        auto t0 = Clock::now();
        renderer.renderScene(scene, drawn);
        r.drawn = msSince(t0);
        r.tiles = static_cast<double>(renderer.lastTilesDrawn()) / std::max(1, renderer.lastTileCount());
        renderer.setFullRedraw(true);
        t0 = Clock::now();
        renderer.renderScene(scene, full);
        r.full = msSince(t0);
        renderer.setFullRedraw(false);
        drawn = full;  // the renderer knows the full frame as its last; go on from it
        auto decoded = decodedTextures();
        if (r.scene == e.scene && decodedBroughtIn.empty() && !frames.empty() && frames.back().scene != r.scene) {
            for (const auto& t : decoded)
                if (!decodedTwoBefore.count(t)) decodedBroughtIn.insert(t);
        }
        frames.push_back(r);
        decodedTwoBefore = std::move(decodedBefore);
        decodedBefore = std::move(decoded);
        mark = Clock::now();
    });
    const double floorMs = (floorBefore + memcpyFrameMs(300)) / 2;
    if (!played) return 1;

    std::vector<double> drawnMs, fullMs, tiles;
    double maxStep = 0, switchMs = -1, decodeMs = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameRecord& r = frames[i];
        maxStep = std::max(maxStep, r.step + r.drawn);
        const bool first = i > 0 && frames[i - 1].scene != r.scene;
        if (r.scene == e.scene && first && switchMs < 0 && i >= 1) {
            // The step that made the scene, and the one that entered and drew it.
            switchMs = frames[i - 1].step + frames[i - 1].drawn + r.step + r.drawn;
            std::vector<std::string> files;
            for (const auto& t : decodedBroughtIn) files.push_back(t.second);
            decodeMs = pureDecodeMs(files);
        }
        if (r.scene != e.scene || first) continue;
        drawnMs.push_back(r.drawn);
        fullMs.push_back(r.full);
        tiles.push_back(r.tiles);
    }
    const double peakMb = memory.peakMb, sceneMb = memory.sceneMb;
    const double memoryGoal = 1.5 * sceneMb + 20;

    auto ratio = [&](double ms) { return ms / floorMs; };
    std::printf("%-13s %5zu  %6.2fx %6.2fx %6.2fx   %6.2fx %6.2fx   %4.0f%%   %7.1f %7.1f %5.2fx   %6.1f   %5.1f %5.1f/%5.1f\n",
                e.scene.c_str(), drawnMs.size(), ratio(quantile(drawnMs, 0.5)), ratio(quantile(drawnMs, 0.99)),
                ratio(quantile(drawnMs, 1.0)), ratio(quantile(fullMs, 0.5)), ratio(quantile(fullMs, 0.99)),
                100 * quantile(tiles, 0.5), switchMs, decodeMs, decodeMs > 0 ? switchMs / decodeMs : 0.0, maxStep,
                sceneMb, peakMb, memoryGoal);
    std::printf("%-13s memcpy of the frame %.3f ms; frame median %.3f ms, p99 %.3f ms; full redraw median %.3f ms\n", "",
                floorMs, quantile(drawnMs, 0.5), quantile(drawnMs, 0.99), quantile(fullMs, 0.5));
    std::fflush(stdout);
    const bool met = quantile(drawnMs, 0.5) <= 3 * floorMs && quantile(drawnMs, 0.99) <= 10 * floorMs &&
                     (decodeMs <= 0 || switchMs <= 1.5 * decodeMs) && maxStep <= 700 && peakMb <= memoryGoal;
    return met ? 0 : 3;
}

// Runs `body` in a child process and gives its exit status (4: it did not exit).
template <typename Body>
int runChild(Body body) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

std::vector<Entry> readList(const std::string& path) {
    std::vector<Entry> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        Entry e;
        if (words >> e.scene >> e.replay) out.push_back(e);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    sim::tuneAllocatorForReplays();  // as plumtopia-sim does, so the peaks compare
    const std::string list = argc > 1 ? argv[1] : PLUMTOPIA_SCENE_LIST;
    const std::string only = argc > 2 ? argv[2] : "";
    const auto entries = readList(list);
    if (entries.empty()) {
        std::fprintf(stderr, "scene_bench: no scenes in %s\n", list.c_str());
        return 2;
    }
    std::printf("ratios to a memcpy of the 1024 x 768 frame; frames of the scene after its first\n");
    std::printf("%-13s %5s  %7s %7s %7s   %7s %7s   %5s   %7s %7s %6s   %6s   %17s\n", "scene", "frames", "median",
                "p99", "max", "full", "fullp99", "tiles", "switch", "decode", "ratio", "step", "MB img/peak/goal");
    std::printf("%-13s %5s  %7s %7s %7s   %7s %7s   %5s   %7s %7s %6s   %6s\n", "", "", "<=3x", "<=10x", "", "", "",
                "", "ms", "ms", "<=1.5x", "<=700");
    std::fflush(stdout);
    int missed = 0;
    for (const Entry& e : entries) {
        if (!only.empty() && e.scene != only) continue;
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) return 2;
        MemoryFigures memory;
        int code = runChild([&] {
            ::close(pipeEnds[0]);
            return measureMemory(e, pipeEnds[1]);
        });
        ::close(pipeEnds[1]);
        const bool gotMemory = ::read(pipeEnds[0], &memory, sizeof memory) == static_cast<ssize_t>(sizeof memory);
        ::close(pipeEnds[0]);
        if (code == 0 && !gotMemory) code = 2;
        if (code == 0) code = runChild([&] { return runOne(e, memory); });
        if (code == 3) ++missed;
        else if (code != 0) std::printf("%-13s failed (status %d)\n", e.scene.c_str(), code);
    }
    std::printf("\n%d of %zu scenes miss a goal\n", missed, entries.size());
    return 0;
}
