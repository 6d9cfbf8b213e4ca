// The title half a second in (seed 1), drawn again and again by the software renderer; prints
// the median milliseconds of one frame. Usage: title_frame_bench [frames] [asset folder]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/sim/Runner.h"
#include "engine/sim/SimPlatform.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/NativeEntry.h"

int main(int argc, char** argv) {
    // Text that is not a number parses as 0 and is raised to 1, so the median below always has at
    // least one sample.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const std::string assets = argc > 2 ? argv[2] : PLUMTOPIA_ASSET_DIR;
    namespace fs = std::filesystem;
    // mkdtemp() replaces the X's in place, so the string must be writable and holds the real
    // folder name afterwards.
    std::string data = (fs::temp_directory_path() / "plumtopia-title-bench-XXXXXX").string();
    if (!::mkdtemp(data.data())) return 1;

    engine::sim::SimPlatform platform;
    platform.install();
    engine::FileUtils::instance().setAssetRoot(assets);
    engine::FileUtils::instance().setWritablePath(data);
    // Seeded before the launch, so that anything drawn from this generator while the title starts
    // is the same in each run.
    engine::defaultRandom().reseed(1);
    engine::sim::Runner runner(platform, {}, [] {
        engine::SettingsStore::instance().open(engine::FileUtils::instance().writablePath() + "settings.txt");
        nativeEntry();
        if (engine::Application* app = engine::Application::instance()) app->applicationDidFinishLaunching();
    });
    runner.launch();
    // 30 steps of 1/60 s make the half second. The loop below only renders and steps no further
    // frames, so each sample draws the same moment.
    runner.frames(30);

    engine::FrameBuffer frame;
    engine::Scene* scene = engine::Director::instance().runningScene();
    std::vector<double> ms;
    for (int i = 0; i < frames + 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        engine::Renderer::instance().renderScene(scene, frame);
        const auto t1 = std::chrono::steady_clock::now();
        // The first frames warm the caches and decode the textures.
        if (i >= 20) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // An even count takes the upper of the two middle values: 300 samples give index 150, the
    // 151st smallest.
    std::printf("%.4f\n", ms[ms.size() / 2]);
    runner.shutdown();
    platform.uninstall();
    fs::remove_all(data);
    return 0;
}
