// Test helpers for the window tests: child processes, a private Xvfb server, X11 calls
// (find a window, move the keyboard focus, ask a window to close) and screenshots.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wintest {

// Starts argv[0] (a path) with `env` as its whole environment, its output to the files.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outFile,
            const std::string& errFile);
// The exit status, or nullopt when the child has not ended within `seconds`.
std::optional<int> waitExit(pid_t pid, double seconds);
// Runs to the end (bounded); -1 when it had to be killed.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env, double seconds = 60,
        const std::string& outFile = "/dev/null", const std::string& errFile = "/dev/null");
// Looks a program up in PATH.
std::optional<std::string> findProgram(const std::string& name);
// This process's environment with `changes` ("NAME=VALUE" replaces, "NAME" alone removes).
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

class Xvfb {
public:
    ~Xvfb();
    // Starts a server on a free display; false when Xvfb cannot be started.
    bool start(const std::string& xvfbPath);
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class XSession {
public:
    explicit XSession(const std::string& display);
    ~XSession();
    bool connected() const { return dpy_ != nullptr; }
    // The first top-level window named `name`, waiting up to `seconds` for it.
    std::optional<Window> findWindow(const std::string& name, double seconds);
    void focus(Window w);
    void focusNothing();
    void resize(Window w, int width, int height);
    // Where the window's top-left corner is on the screen.
    std::pair<int, int> origin(Window w);
    // What the window manager's close button does: WM_DELETE_WINDOW.
    void askToClose(Window w);

private:
    Display* dpy_ = nullptr;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
};
std::optional<Image> readXwd(const std::string& path);
// The part of `image` at (x, y) of the given size; nullopt when it does not fit.
std::optional<Image> crop(const Image& image, int x, int y, int width, int height);
std::optional<Image> readPngFile(const std::string& path);

struct Difference {
    double meanAbsolute = 255;  // per channel, 0..255
    double fractionOver = 1;    // of pixels with some channel off by more than the threshold
};
Difference compare(const Image& a, const Image& b, int threshold = 40);

std::string readFile(const std::string& path);
std::vector<std::string> lines(const std::string& text);
// Polls `path` until `done(text)` holds or `seconds` pass.
bool waitForFile(const std::string& path, double seconds, const std::function<bool(const std::string&)>& done);

}  // namespace wintest
