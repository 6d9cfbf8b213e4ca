// The plumtopia command line.
#include <cstdio>
#include <string>

#include "engine/sim/Script.h"
#include "platform/desktop/DesktopApp.h"

namespace desktop {
namespace {

// The defaults named here are set elsewhere and must be kept in step: the size in DesktopOptions,
// the seed in DesktopApp::start, the data folder in userDataFolder.
const char* kUsage =
    "usage: plumtopia [options]\n"
    "  --record FILE    write what you play as a replay script for plumtopia-sim\n"
    "  --trace FILE     write the events of the session in plumtopia-sim's trace format\n"
    "  --seed N         seed of the random source (default: 1 when recording or tracing)\n"
    "  --data DIR       writable folder (default: $XDG_DATA_HOME/plumtopia or\n"
    "                   ~/.local/share/plumtopia)\n"
    "  --assets DIR     asset folder (default: ../share/plumtopia beside the program,\n"
    "                   or the build's assets)\n"
    "  --size WxH       window size (default 1024x768)\n"
    "  --software       draw with SDL's software renderer\n"
    "Keys: Escape or Backspace is the back key, F11 toggles full screen.\n";

// Kept apart from kExitCannotStart (1), so a caller can tell a bad command line from a game that
// could not start.
constexpr int kExitUsage = 2;

// Splits at the first 'x': "1280x960" gives 1280 and 960. The width must be 64 to 16384 and the
// height 48 to 16384, so both fit an int. w and h are written only after both halves pass, so a
// rejected size leaves them unchanged.
bool parseSize(const std::string& text, int& w, int& h) {
    const size_t x = text.find('x');
    unsigned long long a = 0, b = 0;
    if (x == std::string::npos || !engine::sim::parseWholeNumber(text.substr(0, x).c_str(), a) ||
        !engine::sim::parseWholeNumber(text.substr(x + 1).c_str(), b) || a < 64 || b < 48 || a > 16384 || b > 16384)
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

}  // namespace

int desktopMain(int argc, char** argv, const char* defaultAssets) {
    DesktopOptions o;
    o.assets = defaultAssets;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Checking here that a value follows lets each branch below read argv[++i] without its own
        // test. The next word is taken whatever it looks like: "--record --trace" records to a
        // file named "--trace".
        const bool takesValue =
            arg == "--record" || arg == "--trace" || arg == "--seed" || arg == "--data" || arg == "--assets" || arg == "--size";
        if (takesValue && i + 1 >= argc) {
            std::fprintf(stderr, "plumtopia: %s needs a value\n%s", arg.c_str(), kUsage);
            return kExitUsage;
        }
        if (arg == "--record") o.record = argv[++i];
        else if (arg == "--trace") o.trace = argv[++i];
        else if (arg == "--data") o.data = argv[++i];
        else if (arg == "--assets") o.assets = argv[++i];
        else if (arg == "--seed") {
            unsigned long long seed = 0;
            // The index moves on inside the call, so argv[i] in the message is already the
            // rejected value.
            if (!engine::sim::parseWholeNumber(argv[++i], seed)) {
                std::fprintf(stderr, "plumtopia: --seed needs a whole number, not '%s'\n", argv[i]);
                return kExitUsage;
            }
            o.seed = seed;
        } else if (arg == "--size") {
            if (!parseSize(argv[++i], o.width, o.height)) {
                std::fprintf(stderr, "plumtopia: --size needs WIDTHxHEIGHT, like 1280x960, not '%s'\n", argv[i]);
                return kExitUsage;
            }
        } else if (arg == "--software") {
            o.softwareRenderer = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help ends parsing at once, so later arguments are not checked, but a bad one before
            // it has already returned kExitUsage.
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else {
            std::fprintf(stderr, "plumtopia: unknown option '%s'\n%s", arg.c_str(), kUsage);
            return kExitUsage;
        }
    }
    // Built only once the whole line has parsed, so a usage error opens no window and creates no
    // folder or file.
    DesktopApp app(std::move(o));
    return app.run();
}

}  // namespace desktop
