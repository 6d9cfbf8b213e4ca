// The plumtopia program itself, in a private Xvfb server: its first picture matches the
// simulator's, a synthesized click and the Escape key reach the game, closing the window
// ends it cleanly, and the session it records replays in the simulator to the same trace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "engine/sim/Script.h"
#include "x11_session.h"

namespace fs = std::filesystem;
using namespace wintest;

namespace {

constexpr const char* kMoreUrl = "https://play.google.com/store/apps/developer?id=Plumcrew";

std::unique_ptr<Xvfb>& server() {
    static std::unique_ptr<Xvfb> xvfb;
    return xvfb;
}

// The frames a script's waits add up to, rounded as the simulator rounds them.
unsigned long framesIn(const std::vector<std::string>& script) {
    unsigned long frames = 0;
    for (const auto& line : script) {
        if (line.rfind("wait ", 0) == 0) frames += static_cast<unsigned long>(std::ceil(std::stod(line.substr(5)) * 60.0 - 1e-6));
    }
    return frames;
}

// Log lines differ between the programs by design. Starting from saved progress, the
// simulator also writes its first-run defaults and the recording's `set` lines at 0.000,
// where the desktop had the progress on disk already.
std::string comparable(const std::string& trace, bool fromSavedProgress) {
    std::string out;
    for (const auto& line : lines(trace)) {
        if (line.find(" log ") != std::string::npos) continue;
        if (fromSavedProgress && (line.rfind("0.000 setting ", 0) == 0 || line == "0.000 flush")) continue;
        out += line + "\n";
    }
    return out;
}

// In sanitizer builds, the libraries SDL opens at run time (X11, GL, D-Bus) leave small
// buffers behind that LeakSanitizer cannot even name once SDL has unloaded them; memory
// errors are still caught. The desktop's own code is leak-checked by its unit tests.
std::vector<std::string> withoutLeakChecks(const std::vector<std::string>& env) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> out;
    for (const auto& var : env) {
        if (var.rfind("ASAN_OPTIONS=", 0) != 0) out.push_back(var);
    }
    out.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return out;
}

class DesktopWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto xvfb = findProgram("Xvfb");
        if (!xvfb) return;
        auto started = std::make_unique<Xvfb>();
        if (started->start(*xvfb)) server() = std::move(started);
    }
    static void TearDownTestSuite() { server().reset(); }

    void SetUp() override {
        if (!server()) GTEST_SKIP() << "Xvfb is not installed (or would not start): window tests skipped";
        xwd_ = findProgram("xwd").value_or("");
        xdotool_ = findProgram("xdotool").value_or("");
        if (xwd_.empty() || xdotool_.empty()) GTEST_SKIP() << "xwd or xdotool is not installed: window tests skipped";
        char pattern[] = "/tmp/plumtopia-window-XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "bin");
        // The system's address opener, replaced by one that notes what it was given.
        std::ofstream(dir_ / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (dir_ / "opened").string()
                                                  << "'\n";
        fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        env_ = environmentWith({"DISPLAY=" + server()->display(), "HOME=" + (dir_ / "home").string(),
                                "XDG_DATA_HOME=" + (dir_ / "data").string(), "SDL_AUDIODRIVER=dummy",
                                "PATH=" + (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
                                "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    }

    void TearDown() override {
        if (app_ > 0 && !waitExit(app_, 0)) {
            ::kill(app_, SIGKILL);
            waitExit(app_, 5);
        }
        if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
        else if (!dir_.empty()) std::fprintf(stderr, "window test files kept in %s\n", dir_.c_str());
    }

    std::vector<std::string> programEnvironment() const { return withoutLeakChecks(env_); }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> recorded() const { return lines(readFile(file("session.replay"))); }

    // Waits until the recording's last line is `line` and it has more than `after` lines.
    bool recordedNext(const std::string& line, size_t after) {
        return waitForFile(file("session.replay"), 20, [&](const std::string& text) {
            const auto l = lines(text);
            return l.size() > after && l.back() == line;
        });
    }

    // Focus away: the game goes to the background and its picture stays still.
    bool toBackground() {
        const size_t before = recorded().size();
        x_->focusNothing();
        return recordedNext("background", before);
    }
    bool toForeground() {
        const size_t before = recorded().size();
        x_->focus(window_);
        return recordedNext("foreground", before);
    }

    // Runs the game until at least `frames` frames have passed, reading its clock off the
    // recording at each trip to the background; the game is left in the background.
    bool backgroundAfter(unsigned long frames) {
        for (int tries = 0; tries < 40; ++tries) {
            if (!toBackground()) return false;
            const unsigned long now = framesIn(recorded());
            if (now >= frames) return true;
            if (!toForeground()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<unsigned long>(1000, (frames - now) * 17 + 50)));
        }
        return false;
    }

    void startProgram(std::vector<std::string> extra = {}, const std::string& program = PLUMTOPIA_DESKTOP_BIN) {
        std::vector<std::string> argv = {program, "--record", file("session.replay"), "--trace",
                                         file("desktop.trace")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        app_ = spawn(argv, programEnvironment(), file("desktop.out"), file("desktop.log"));
        ASSERT_GT(app_, 0);
        x_ = std::make_unique<XSession>(server()->display());
        ASSERT_TRUE(x_->connected());
        const auto found = x_->findWindow("Plumtopia", 30);
        ASSERT_TRUE(found) << "no window titled Plumtopia; " << readFile(file("desktop.log"));
        window_ = *found;
        ASSERT_TRUE(waitForFile(file("desktop.trace"), 20, [](const std::string& t) {
            return t.find("scene MainScreen") != std::string::npos;
        }));
        x_->focus(window_);
    }

    void click(int x, int y) {
        ASSERT_EQ(run({xdotool_, "mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)},
                      env_),
                  0);
        ASSERT_EQ(run({xdotool_, "click", "1"}, env_), 0);
    }

    // Closes the window, then replays the whole recording: it must hold its closing
    // expectations and give the same trace.
    void closeAndReplay(bool fromSavedProgress = false) {
        x_->askToClose(window_);
        const auto status = waitExit(app_, 30);
        ASSERT_TRUE(status) << "still running after the window was closed";
        EXPECT_EQ(*status, 0) << readFile(file("desktop.log"));
        app_ = -1;
        const auto script = recorded();
        ASSERT_FALSE(script.empty());
        ASSERT_NE(std::find(script.begin(), script.end(), "# How the session ended:"), script.end());
        const int replay = run({PLUMTOPIA_SIM_BIN, "--quiet", "--trace", file("sim.trace"), file("session.replay")},
                               env_, 60, "/dev/null", file("sim.log"));
        EXPECT_EQ(replay, 0) << readFile(file("sim.log"));
        EXPECT_EQ(comparable(readFile(file("sim.trace")), fromSavedProgress),
                  comparable(readFile(file("desktop.trace")), fromSavedProgress));
    }

    // What the screen shows of the window (read off the root: a GL window's own contents
    // are not always what is on screen).
    std::optional<Image> windowShot(const std::string& name) {
        const std::string out = file(name);
        if (run({xwd_, "-silent", "-root", "-out", out}, env_, 30) != 0) return std::nullopt;
        const auto screen = readXwd(out);
        if (!screen) return std::nullopt;
        const auto [x, y] = x_->origin(window_);
        return crop(*screen, x, y, 1024, 768);
    }

    // The simulator's picture at the end of `script` (the recording so far).
    std::optional<Image> simulatorShot(std::vector<std::string> script, const std::string& name) {
        // A replay writes its screenshot into the folder it runs in.
        script.push_back("screenshot \"" + name + ".png\"");
        std::ofstream(file(name + ".replay")) << [&] {
            std::string text;
            for (const auto& l : script) text += l + "\n";
            return text;
        }();
        const int status = run({"/usr/bin/env", "-C", dir_.string(), PLUMTOPIA_SIM_BIN, "--quiet", file(name + ".replay")},
                               env_, 60, "/dev/null", file(name + ".log"));
        if (status != 0) return std::nullopt;
        return readPngFile(file(name + ".png"));
    }

    fs::path dir_;
    std::string xwd_, xdotool_;
    std::vector<std::string> env_;
    pid_t app_ = -1;
    std::unique_ptr<XSession> x_;
    Window window_ = 0;
};

}  // namespace

TEST_F(DesktopWindow, ShowsTheGameTakesInputClosesAndReplaysInTheSimulator) {
    startProgram();
    if (HasFatalFailure()) return;

    // A click on More (design point (508, 168), window y counted from the top) opens the
    // maker's page through the system's opener.
    click(508, 600);
    ASSERT_TRUE(waitForFile(file("opened"), 20, [](const std::string& t) { return !t.empty(); }));
    EXPECT_EQ(readFile(file("opened")), std::string(kMoreUrl) + "\n");

    // The back key opens the quit box once the title has been up 2 s; freeze the game past that.
    ASSERT_TRUE(backgroundAfter(150)) << "the game clock hardly moved";
    const auto firstScene = windowShot("first.xwd");
    const auto firstSim = simulatorShot(recorded(), "first-sim");
    ASSERT_TRUE(firstScene && firstSim);
    const Difference first = compare(*firstScene, *firstSim);
    EXPECT_LT(first.meanAbsolute, 2.0);
    EXPECT_LT(first.fractionOver, 0.005);

    ASSERT_TRUE(toForeground());
    size_t before = recorded().size();
    ASSERT_EQ(run({xdotool_, "key", "Escape"}, env_), 0);
    ASSERT_TRUE(recordedNext("key back", before));
    ASSERT_TRUE(toBackground());
    const auto withBox = windowShot("quit-box.xwd");
    const auto withBoxSim = simulatorShot(recorded(), "quit-box-sim");
    auto withoutKey = recorded();
    withoutKey.erase(std::find(withoutKey.begin(), withoutKey.end(), "key back"));
    const auto withoutBoxSim = simulatorShot(withoutKey, "no-quit-box-sim");
    ASSERT_TRUE(withBox && withBoxSim && withoutBoxSim);
    const Difference box = compare(*withBox, *withBoxSim);
    EXPECT_LT(box.meanAbsolute, 2.0);
    EXPECT_LT(box.fractionOver, 0.005);
    // And the key made a difference: without it, no quit box.
    const Difference noBox = compare(*withBox, *withoutBoxSim);
    EXPECT_GT(noBox.fractionOver, 0.05);
    std::printf("window vs simulator: title %.3f / %.4f, quit box %.3f / %.4f, without the key %.3f / %.4f "
                "(mean channel difference / share of pixels off by more than 40)\n",
                first.meanAbsolute, first.fractionOver, box.meanAbsolute, box.fractionOver, noBox.meanAbsolute,
                noBox.fractionOver);

    // Stretched to another shape, the window still maps clicks onto the design space:
    // More, at 1.5 times its x and 1.25 times its y.
    ASSERT_TRUE(toForeground());
    before = recorded().size();
    ASSERT_EQ(run({xdotool_, "key", "BackSpace"}, env_), 0);  // the other back key: the quit box closes again
    ASSERT_TRUE(recordedNext("key back", before));
    x_->resize(window_, 1536, 960);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    click(762, 750);
    ASSERT_TRUE(waitForFile(file("opened"), 20, [](const std::string& t) { return lines(t).size() == 2; }));
    EXPECT_EQ(lines(readFile(file("opened"))).back(), kMoreUrl);

    // The window's close button ends the program cleanly, and the whole session replays
    // in the simulator to the same trace.
    closeAndReplay();
    EXPECT_NE(readFile(file("desktop.trace")).find("url \"" + std::string(kMoreUrl) + "\""), std::string::npos);
}

TEST_F(DesktopWindow, AsksNativeQuestionsInAMessageBoxAndReplaysTheAnswer) {
    // Progress saved earlier: every building repaired, so the town map asks about a reset.
    std::ofstream(file("progress.replay")) << "set FirsTime true\nset FirsTimeGame true\nset City_1 true\n"
                                              "set City_2 true\nset City_3 true\nset City_4 true\nset City_5 true\n";
    ASSERT_EQ(run({PLUMTOPIA_SIM_BIN, "--quiet", "--data", file("data") + "/plumtopia", file("progress.replay")}, env_),
              0);
    fs::create_directories(dir_ / "home" / "Pictures");
    startProgram();
    if (HasFatalFailure()) return;

    // Share: the game saves its picture, and the share step copies it to the pictures folder.
    click(847, 178);
    ASSERT_TRUE(waitForFile(file("desktop.trace"), 20, [](const std::string& t) {
        return t.find("host JNIToast") != std::string::npos;
    }));
    std::vector<fs::path> shared;
    for (const auto& entry : fs::directory_iterator(dir_ / "home" / "Pictures")) shared.push_back(entry.path());
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].extension(), ".png");
    EXPECT_EQ(readFile(shared[0].string()), readFile(file("data/plumtopia/PlumcrewTeamPic.png")));
    EXPECT_NE(readFile(file("desktop.log")).find("picture saved: " + shared[0].string()), std::string::npos);

    // Play, once its sign has come down (4.3 s).
    ASSERT_TRUE(backgroundAfter(280));
    ASSERT_TRUE(toForeground());
    click(513, 351);
    const auto box = x_->findWindow("congratulation", 30);
    ASSERT_TRUE(box) << "no message box; " << readFile(file("desktop.log"));
    x_->focus(*box);
    const size_t before = recorded().size();
    ASSERT_EQ(run({xdotool_, "key", "Escape"}, env_), 0);  // "Keep Playing"
    ASSERT_TRUE(recordedNext("alert negative", before));
    const std::string trace = readFile(file("desktop.trace"));
    EXPECT_NE(trace.find("alert show \"congratulation\" \"you clear all events ! are you want to reset the events?\" "
                         "\"Keep Playing\" \"Yes\" \"\" key=\"alert-1\""),
              std::string::npos);
    x_->focus(window_);
    const auto script = recorded();
    EXPECT_NE(std::find(script.begin(), script.end(), "set City_5 true"), script.end());
    closeAndReplay(true);
    // Keep Playing keeps the progress.
    EXPECT_NE(readFile(file("session.replay")).find("expect setting City_5 true"), std::string::npos);
}

TEST_F(DesktopWindow, InstalledTreeMovedElsewhereStillFindsItsAssets) {
    // Installed into one prefix, then the whole tree moved: the program must find the pack
    // beside itself (the build's pack is nowhere near the moved tree).
    ASSERT_EQ(run({PLUMTOPIA_CMAKE, "--install", PLUMTOPIA_BUILD_DIR, "--prefix", file("prefix")}, env_, 120,
                  file("install.out"), file("install.log")),
              0)
        << readFile(file("install.log"));
    fs::rename(dir_ / "prefix", dir_ / "moved");
    startProgram({}, file("moved/bin/plumtopia"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(backgroundAfter(150)) << "the game clock hardly moved";
    const auto title = windowShot("installed.xwd");
    const auto titleSim = simulatorShot(recorded(), "installed-sim");
    ASSERT_TRUE(title && titleSim);
    const Difference difference = compare(*title, *titleSim);
    EXPECT_LT(difference.meanAbsolute, 2.0);
    EXPECT_LT(difference.fractionOver, 0.005);
    EXPECT_EQ(readFile(file("desktop.log")).find("missing asset"), std::string::npos) << readFile(file("desktop.log"));
}

TEST(DesktopWithoutDisplay, SaysSoInOneLineNamingTheSimulator) {
    char pattern[] = "/tmp/plumtopia-nodisplay-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    // No display named; X11 asked for by name; a display named that is not there.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"DISPLAY", "SDL_VIDEODRIVER"}, {"DISPLAY", "SDL_VIDEODRIVER=x11"}, {"DISPLAY=:65000", "SDL_VIDEODRIVER"}};
    for (const auto& [display, driver] : cases) {
        SCOPED_TRACE(std::string(display) + " " + driver);
        const auto env = withoutLeakChecks(environmentWith(
            {display, "WAYLAND_DISPLAY", driver, "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir / "data").string()}));
        const int status = run({PLUMTOPIA_DESKTOP_BIN}, env, 30, (dir / "out").string(), (dir / "err").string());
        EXPECT_EQ(status, 1);
        const auto errLines = lines(readFile((dir / "err").string()));
        ASSERT_EQ(errLines.size(), 1u) << readFile((dir / "err").string());
        EXPECT_NE(errLines[0].find("no display"), std::string::npos) << errLines[0];
        EXPECT_NE(errLines[0].find("plumtopia-sim"), std::string::npos) << errLines[0];
        EXPECT_TRUE(readFile((dir / "out").string()).empty());
    }
    fs::remove_all(dir);
}
