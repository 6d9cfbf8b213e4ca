/*
 * Gives window tests what they need around the program under test: child processes with a time
 * limit, an X server of their own, window control over Xlib, and pictures to compare. Xvfb::start
 * yields the display string that XSession opens; the XSession methods hand dpy_ straight to Xlib,
 * so connected() has to hold before they are called. Screenshots in xwd form and PNG files both
 * become an Image of packed 3-byte pixels, which crop and compare work on. Failures come back as
 * return values, and waitExit, findWindow and waitForFile poll against a steady-clock deadline.
 */
#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/render/ImageCodec.h"

extern char** environ;

namespace wintest {
namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Builds the null-terminated array the exec calls take. The pointers lead into the strings' own
// buffers, so the vector must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Gives the shift that brings a colour mask down to bit 0: 0xff0000 gives 16. A zero mask gives 0,
// as the loop would otherwise not end.
int lowestBit(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outFile,
            const std::string& errFile) {
    // The copies give execve writable strings, and they are made before the fork so that the child
    // has only system calls left to do. A failed exec shows up as exit status 127.
    std::vector<std::string> args = argv, vars = env;
    auto argp = pointers(args), envp = pointers(vars);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Reaps the child as well, so a pid that gave a status must not be waited for again. Death by a
// signal is reported the way shells do it: SIGKILL (9) gives 137. The result is -1 when waitpid
// itself fails.
std::optional<int> waitExit(pid_t pid, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -1;
        // Tested after waitpid, so even a limit of 0 seconds gets one look at the child.
        if (Clock::now() > until) return std::nullopt;
        sleepMs(10);
    }
}

int run(const std::vector<std::string>& argv, const std::vector<std::string>& env, double seconds,
        const std::string& outFile, const std::string& errFile) {
    const pid_t pid = spawn(argv, env, outFile, errFile);
    if (pid < 0) return -1;
    if (auto status = waitExit(pid, seconds)) return *status;
    ::kill(pid, SIGKILL);
    // SIGKILL alone would leave a zombie; this wait collects it.
    waitExit(pid, 5);
    return -1;
}

std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    // Without a '=' find gives npos and substr keeps the whole string, so "LANG" and "LANG=C" both
    // have the name "LANG".
    auto nameOf = [](const std::string& s) { return s.substr(0, s.find('=')); };
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        bool changed = false;
        for (const auto& c : changes) changed = changed || nameOf(c) == nameOf(var);
        if (!changed) env.push_back(var);
    }
    for (const auto& c : changes) {
        // A bare name was filtered out above and is not added back, which is what removes it.
        // "NAME=" still counts as a value, an empty one.
        if (c.find('=') != std::string::npos) env.push_back(c);
    }
    return env;
}

Xvfb::~Xvfb() {
    // The guard matters: kill with the initial -1 would signal every process this user may signal.
    // SIGTERM comes first so that the server can shut down by itself.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!waitExit(pid_, 5)) {
            ::kill(pid_, SIGKILL);
            waitExit(pid_, 5);
        }
    }
}

bool Xvfb::start(const std::string& xvfbPath) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    // The write end has no close-on-exec flag, so it stays open under the same number in the
    // server, which gets that number as text.
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {xvfbPath, "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    auto argp = pointers(args);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argp[0], argp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return false;
    }
    // Xvfb writes its display number once it takes connections.
    std::string number;
    // Blocks until the newline or the end of the pipe. The parent has closed its own write end by
    // now, so a server that dies early ends the loop instead of hanging it.
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // pid_ stays set here, so the destructor still reaps the child.
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
}

namespace {

// A window XQueryTree listed may be gone when we ask for its name (SDL makes and drops a
// helper window while it starts): that answer is "not this one", not a reason to exit,
// which is what Xlib's default handler does.
int ignoreVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    // Other errors are reported, but the program goes on after them too: Xlib ignores what the
    // handler returns.
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, error->request_code);
    return 0;
}

}  // namespace

XSession::XSession(const std::string& display) {
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(ignoreVanishedWindows);
    dpy_ = XOpenDisplay(display.c_str());
}

XSession::~XSession() {
    if (dpy_) XCloseDisplay(dpy_);
}

std::optional<Window> XSession::findWindow(const std::string& name, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    // The deadline is tested before each look, so a limit of 0 finds nothing even if the window is
    // there.
    while (Clock::now() < until) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        // Lists only the direct children of the root window, so a window reparented into a frame
        // would not be seen.
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                // WM_NAME may come as STRING or UTF8_STRING; the names looked for are ASCII.
                XTextProperty title {};
                XWindowAttributes attributes {};
                if (XGetWMName(dpy_, children[i], &title) && title.value) {
                    const std::string text(reinterpret_cast<const char*>(title.value), title.nitems);
                    // The title must match in full. An unmapped window is passed over, since X
                    // refuses the input focus to a window that is not viewable.
                    if (name == text && XGetWindowAttributes(dpy_, children[i], &attributes) &&
                        attributes.map_state == IsViewable)
                        found = children[i];
                    XFree(title.value);
                }
            }
            if (children) XFree(children);
        }
        if (found) return found;
        sleepMs(50);
    }
    return std::nullopt;
}

void XSession::focus(Window w) {
    XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
    // XSync waits until the server has handled the request, so a following step sees the new
    // focus; False keeps queued events.
    XSync(dpy_, False);
}

void XSession::focusNothing() {
    // With the focus on None the server discards key events until a new focus is set.
    XSetInputFocus(dpy_, None, RevertToNone, CurrentTime);
    XSync(dpy_, False);
}

void XSession::resize(Window w, int width, int height) {
    XResizeWindow(dpy_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Only the server is known to be done after this; the window's owner may not have redrawn yet.
    XSync(dpy_, False);
}

std::pair<int, int> XSession::origin(Window w) {
    // Stays at 0, 0 if the window has vanished, because the failed call leaves both untouched.
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return {x, y};
}

void XSession::askToClose(Window w) {
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. That client
    // decides what to do, so the window may still exist on return.
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XSync(dpy_, False);
}

std::optional<Image> readXwd(const std::string& path) {
    const std::string data = readFile(path);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    // Also catches a missing file, which reads as empty. The header is 25 fields of 4 bytes,
    // stored big-endian whatever the pixel byte order.
    if (data.size() < 100) return std::nullopt;
    auto field = [&](int i) { return bigEndian32(p + 4 * i); };
    const uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5), byteOrder = field(7),
                   bitsPerPixel = field(11), bytesPerLine = field(12), red = field(14), green = field(15),
                   blue = field(16), colours = field(19);
    // ZPixmap of a 24-bit TrueColor server: 4-byte pixels from a window, packed 3-byte
    // ones (in padded lines) from the root.
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || bytesPerLine < width * (bitsPerPixel / 8))
        return std::nullopt;
    const uint32_t stride = bitsPerPixel / 8;
    // Pixels follow the header and a table of 12-byte colour entries: a header of 107 bytes and
    // 256 colours put them at 107 + 3072 = 3179.
    const size_t start = headerSize + static_cast<size_t>(colours) * 12;
    if (data.size() < start + static_cast<size_t>(bytesPerLine) * height) return std::nullopt;
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are bytesPerLine apart, not width * stride: five 3-byte pixels take 15 bytes
            // but may be padded to 16.
            const unsigned char* q = p + start + static_cast<size_t>(y) * bytesPerLine + x * stride;
            const uint32_t top = stride == 4 ? uint32_t{q[3]} : 0;
            // Packed big-endian pixels are put together by hand, as bigEndian32 would read a
            // fourth byte that belongs to the next pixel or lies past the data.
            const uint32_t v = byteOrder == 0 ? (uint32_t{q[0]} | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16 | top << 24)
                                              : stride == 4 ? bigEndian32(q)
                                                            : (uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2]);
            uint8_t* out = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
            // With a red mask of 0xff0000 the value 0x336699 gives 0x33.
            out[0] = static_cast<uint8_t>((v & red) >> lowestBit(red));
            out[1] = static_cast<uint8_t>((v & green) >> lowestBit(green));
            out[2] = static_cast<uint8_t>((v & blue) >> lowestBit(blue));
        }
    }
    return image;
}

std::optional<Image> crop(const Image& image, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > image.width || y + height > image.height)
        return std::nullopt;
    Image part;
    part.width = width;
    part.height = height;
    for (int row = 0; row < height; ++row) {
        // Each row is copied in one piece: in an image 100 wide, x 10 and y 2 start at byte (200 +
        // 10) * 3 = 630.
        const auto* from = &image.rgb[(static_cast<size_t>(y + row) * image.width + x) * 3];
        part.rgb.insert(part.rgb.end(), from, from + static_cast<size_t>(width) * 3);
    }
    return part;
}

std::optional<Image> readPngFile(const std::string& path) {
    const std::string data = readFile(path);
    const auto decoded = engine::decodeImage(std::vector<unsigned char>(data.begin(), data.end()));
    if (!decoded) return std::nullopt;
    Image image;
    image.width = decoded->width;
    image.height = decoded->height;
    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    for (size_t i = 0, n = static_cast<size_t>(image.width) * image.height; i < n; ++i) {
        // Alpha is dropped without blending: pixel 2 goes from bytes 8..10 to bytes 6..8.
        for (int c = 0; c < 3; ++c) image.rgb[i * 3 + c] = decoded->rgba[i * 4 + c];
    }
    return image;
}

Difference compare(const Image& a, const Image& b, int threshold) {
    Difference d;
    // The defaults of Difference are the worst values, so images of different sizes fail a check
    // against an upper limit.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return d;
    double sum = 0;
    size_t over = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int diff = std::abs(int{a.rgb[i + c]} - int{b.rgb[i + c]});
            sum += diff;
            worst = std::max(worst, diff);
        }
        // A pixel counts once, by its worst channel. For one pixel, (10, 10, 10) against (10, 70,
        // 10) at threshold 40 gives a mean of 60 / 3 = 20 and a fraction of 1.
        if (worst > threshold) ++over;
    }
    d.meanAbsolute = sum / static_cast<double>(a.rgb.size());
    d.fractionOver = static_cast<double>(over) / static_cast<double>(a.rgb.size() / 3);
    return d;
}

// A file that cannot be opened gives the same empty string as an empty one; waitForFile relies on
// this while the file does not exist yet.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line);
    return out;
}

bool waitForFile(const std::string& path, double seconds, const std::function<bool(const std::string&)>& done) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The file may be caught half written, so the predicate has to cope with partial text.
        if (done(readFile(path))) return true;
        if (Clock::now() > until) return false;
        sleepMs(20);
    }
}

}  // namespace wintest
