// Presentation cost per frame (upload of the engine's 1024 x 768 frame, stretch to the
// window, present) at 1024 x 768 and 1920 x 1080, and input-to-photon in the running
// program: from the main loop taking a mouse event to the end of presenting the first
// frame drawn after it. The goal is presentation under a tenth of the 16.7 ms frame.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "platform/desktop/DesktopApp.h"
#include "platform/desktop/Presenter.h"

namespace {

// Sets a driver variable just where the caller left it unset, so an explicit SDL_VIDEODRIVER or
// SDL_AUDIODRIVER wins. It has to run before SDL_InitSubSystem, which reads the choice of video
// driver as it starts.
void useOffscreenWithoutDisplay() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Takes its own copy, so sorting leaves the caller's time order alone. The rank rounds to the
// nearest index: with 5 values p = 0.95 gives 0.95 * 4 + 0.5 = 4.3, index 4. The empty check also
// keeps size() - 1 from wrapping round.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

void BM_Present(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool software = state.range(2) != 0;
    useOffscreenWithoutDisplay();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    // The window stays hidden until a presenter exists for it, so a failed set-up is torn down
    // without being shown.
    SDL_Window* window = SDL_CreateWindow("Plumtopia bench", 0, 0, w, h, SDL_WINDOW_HIDDEN);
    std::string error;
    auto presenter = window ? desktop::Presenter::create(window, software, &error) : nullptr;
    if (!presenter) {
        // A missing window leaves its reason with SDL, a failed presenter in error. Either is read
        // before the clean-up calls, which could replace SDL's message.
        state.SkipWithError(window ? error.c_str() : SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    SDL_ShowWindow(window);
    engine::FrameBuffer frame;
    std::mt19937 random(1);
    // Noise from a fixed seed, so runs upload the same pixels; the next loop then sets the alpha
    // bytes to 255 to make the frame opaque.
    for (auto& byte : frame.rgba) byte = static_cast<uint8_t>(random());
    for (size_t i = 3; i < frame.rgba.size(); i += 4) frame.rgba[i] = 255;
    double upload = 0, draw = 0;
    for (auto _ : state) {
        presenter->present(frame);
        upload += presenter->lastUploadSeconds();
        draw += presenter->lastDrawSeconds();
        // Inside the measured iteration, so the benchmark's own time includes it, while the two
        // counters hold just what the presenter reports.
        SDL_PumpEvents();
    }
    // At least 1, so the averages below cannot divide by zero.
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["upload_ms"] = upload / n * 1e3;
    state.counters["stretch_present_ms"] = draw / n * 1e3;
    state.SetLabel(std::string(SDL_GetCurrentVideoDriver()) + "/" + presenter->rendererName());
    // The presenter was made on this window and has to go before it.
    presenter.reset();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_Present)
    ->ArgNames({"w", "h", "software"})
    ->Args({1024, 768, 0})
    ->Args({1920, 1080, 0})
    ->Args({1024, 768, 1})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// The floor the display itself sets: a window surface filled with one memset and handed to
// the window system, no texture, no stretch. Under Xvfb this is the X server's own copy.
void BM_DisplayFloor(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    useOffscreenWithoutDisplay();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("Plumtopia bench", 0, 0, w, h, 0);
    // SDL owns a window's surface and frees it with the window, so there is no separate release
    // below.
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) {
        state.SkipWithError(SDL_GetError());
    } else {
        int fill = 0;
        for (auto _ : state) {
            // pitch is the length of a row in bytes, padding included, so pitch * h spans the
            // surface. The fill value changes from frame to frame and wraps from 255 to 0.
            std::memset(surface->pixels, ++fill & 0xff, static_cast<size_t>(surface->pitch) * static_cast<size_t>(h));
            SDL_UpdateWindowSurface(window);
            SDL_PumpEvents();
        }
        state.SetLabel(SDL_GetCurrentVideoDriver());
    }
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_DisplayFloor)->ArgNames({"w", "h"})->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The real program on its 60 Hz clock, clicked at random moments on the title screen's
// grass (no button there), for 5 s of game time.
void BM_InputToPhoton(benchmark::State& state) {
    useOffscreenWithoutDisplay();
    // mkdtemp writes the directory's name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/plumtopia-bench-XXXXXX";
    const std::string data = mkdtemp(pattern);
    for (auto _ : state) {
        desktop::DesktopOptions options;
        options.assets = PLUMTOPIA_ASSET_DIR;
        options.data = data;
        options.seed = 1;
        options.collectStats = true;
        // 300 frames at 60 Hz make the 5 s.
        options.maxFrames = 300;
        desktop::DesktopApp app(options);
        if (!app.start()) {
            state.SkipWithError("the program did not start");
            break;
        }
        // Written by this thread and read by the clicker, hence atomic.
        std::atomic<bool> running{true};
        const Uint32 windowId = SDL_GetWindowID(app.window());
        // Events arrive from another thread at random moments, like a person's clicks.
        std::thread clicker([&] {
            // The fixed seed repeats the same waits, 20 ms to just under 60 ms. Presses and
            // releases alternate through down, which sets both type and state so that they agree.
            std::mt19937 random(7);
            bool down = false;
            while (running) {
                std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 40000));
                SDL_Event e {};
                e.type = down ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
                e.button.windowID = windowId;
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = down ? SDL_RELEASED : SDL_PRESSED;
                e.button.x = 900;
                e.button.y = 700;
                // SDL copies the event into its queue and accepts pushes from other threads, so e
                // may go out of scope at once.
                SDL_PushEvent(&e);
                down = !down;
            }
        });
        while (app.turn()) {
        }
        // Cleared before the join, or the clicker would loop for ever. The join waits out a sleep
        // of less than 60 ms, and must come before running and windowId, which the thread holds by
        // reference, leave scope.
        running = false;
        clicker.join();
        const auto& stats = app.stats();
        state.counters["input_to_photon_p50_ms"] = percentile(stats.inputToPhoton, 0.5) * 1e3;
        state.counters["input_to_photon_p95_ms"] = percentile(stats.inputToPhoton, 0.95) * 1e3;
        state.counters["input_to_photon_max_ms"] = percentile(stats.inputToPhoton, 1.0) * 1e3;
        state.counters["inputs"] = static_cast<double>(stats.inputToPhoton.size());
        std::vector<double> intervals;
        // Starts at 1 because n timestamps have n - 1 gaps; with none or one the list stays empty
        // and percentile returns 0.
        for (size_t i = 1; i < stats.presentedAt.size(); ++i)
            intervals.push_back(stats.presentedAt[i] - stats.presentedAt[i - 1]);
        state.counters["frame_interval_p5_ms"] = percentile(intervals, 0.05) * 1e3;
        state.counters["frame_interval_p50_ms"] = percentile(intervals, 0.5) * 1e3;
        state.counters["frame_interval_p95_ms"] = percentile(intervals, 0.95) * 1e3;
        state.counters["render_p50_ms"] = percentile(stats.renderSeconds, 0.5) * 1e3;
        state.counters["present_p50_ms"] = percentile(stats.presentSeconds, 0.5) * 1e3;
        state.counters["present_p95_ms"] = percentile(stats.presentSeconds, 0.95) * 1e3;
        app.finish();
    }
    // Runs after the loop, when the app that was given this directory has been destroyed.
    std::filesystem::remove_all(data);
}
// One iteration is a whole 300-frame run; the percentiles come from the samples within it, and a
// further iteration would overwrite the counters.
BENCHMARK(BM_InputToPhoton)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
