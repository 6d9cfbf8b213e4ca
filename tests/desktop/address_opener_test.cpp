// The address opener: only http and https addresses reach the system's opener, and they
// reach it as one argument, with no shell in between.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/desktop/SystemUrlOpener.h"

namespace fs = std::filesystem;
using desktop::isWebAddress;
using desktop::SystemUrlOpener;

namespace {

// Checks which addresses are accepted and how an accepted one reaches an outside program. A
// FakeOpener makes a temporary folder holding a shell script that records its argument count and
// arguments, so a test can compare what arrived with what was sent. The address table needs no
// process, while the other tests go through SystemUrlOpener or launchDetached. Because the opener
// runs detached, a test polls for the script's output file, or pauses briefly and checks that it
// is absent.
struct FakeOpener {
    fs::path dir, program, output, marker;

    FakeOpener() {
        char pattern[] = "/tmp/plumtopia-opener-XXXXXX";
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable
        // array and not a string literal.
        dir = mkdtemp(pattern);
        program = dir / "fake-open";
        // The script fills args.tmp and then renames it to this path, so once this file exists its
        // contents are complete.
        output = dir / "args";
        // The script never makes this file. It appears only if a shell runs the touch command
        // hidden in a test address.
        marker = dir / "pwned";
        // Writes its argument count and each argument on a line of its own.
        std::ofstream(program) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                               << (dir / "args.tmp").string() << "'\nmv '" << (dir / "args.tmp").string() << "' '"
                               << output.string() << "'\n";
        // A newly written file has no execute bit, and without one the script could not be
        // started.
        fs::permissions(program, fs::perms::owner_all);
    }
    ~FakeOpener() { fs::remove_all(dir); }

    // The opener runs detached: wait (bounded) for its output.
    std::string waitForOutput() const {
        // At most 500 steps of 10 ms, about 5 s. If the file never comes, the read below gives an
        // empty string and the caller's comparison fails instead of hanging.
        for (int i = 0; i < 500 && !fs::exists(output); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace

TEST(AddressOpener, AcceptsOnlyPlainWebAddresses) {
    struct Case {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://play.google.com/store/apps/developer?id=Plumcrew", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/a#b", true},
        {"https://example.com/?q=a;b$(id)&c='d'", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"mailto:someone@example.com", false},
        {"--help", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"http:example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com/\nfile:///etc/passwd", false},
        {"https://example.com/\x7f", false},
        {"https://ex\xc3\xa4mple.com", false},
        {" https://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isWebAddress(c.url), c.accepted) << c.url;
}

TEST(AddressOpener, HandsTheAddressOverAsOneArgumentWithoutAShell) {
    FakeOpener fake;
    // In a shell, ${IFS} would expand to a separator, so touch would create the marker although
    // the address holds no literal space.
    const std::string tricky = "https://example.com/?q=a;b$(touch${IFS}" + fake.marker.string() + ")&c=`id`|cat";
    ASSERT_TRUE(SystemUrlOpener(fake.program.string()).openUrl(tricky));
    // The leading 1 is the argument count: an address split at ; or & or | would change the count
    // or the text after it.
    EXPECT_EQ(fake.waitForOutput(), "1\n" + tricky + "\n");
    EXPECT_FALSE(fs::exists(fake.marker));
}

TEST(AddressOpener, RefusedAddressesNeverStartTheOpener) {
    FakeOpener fake;
    for (const char* url : {"file:///etc/passwd", "-https://example.com", "javascript:x", "https://a b"}) {
        EXPECT_FALSE(SystemUrlOpener(fake.program.string()).openUrl(url)) << url;
    }
    // Absence cannot be polled for, so this gives a wrongly started script time to write its
    // output before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(fake.output));
}

TEST(AddressOpener, ReportsAnOpenerThatCannotStart) {
    // A full path to no file and a bare name without a slash must both be reported by the call
    // itself, even though the opener runs detached.
    EXPECT_FALSE(SystemUrlOpener("/nonexistent/xdg-open").openUrl("https://example.com"));
    EXPECT_FALSE(SystemUrlOpener("plumtopia-no-such-opener").openUrl("https://example.com"));
    // The script already has its execute bit, and writing over it below replaces the contents but
    // keeps the mode.
    FakeOpener fake;
    // Executable but no program (no "#!" line): exec fails in the child and the parent hears of it.
    std::ofstream(fake.program) << "echo hello\n";
    EXPECT_FALSE(desktop::launchDetached(fake.program.string(), "https://example.com"));
}
