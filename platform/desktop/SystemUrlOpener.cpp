/*
 * Opens web addresses in an outside program. openUrl() passes on only what isWebAddress() accepts,
 * and launchDetached() finds the program's path, forks twice and execs it with the address as its
 * single argument, with no shell in between. A close-on-exec pipe tells the parent whether the
 * exec worked, so a program that cannot be started is reported as false. A true result says that
 * the program started, not that it showed the page.
 */
#include "platform/desktop/SystemUrlOpener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/Log.h"

namespace desktop {
namespace {

constexpr const char* kTag = "url";
constexpr size_t kMaxAddressLength = 4096;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) return false;
    }
    return true;
}

// The program's full path: as given when it names a path, else the first executable
// match in PATH. Done before fork, where searching is still safe.
std::string resolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to these folders.
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        std::string candidate;
        // An empty entry, as between the colons of "/bin::/opt", stands for the current directory.
        candidate.append(dir.empty() ? std::string_view(".") : dir).append("/").append(program);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// In the grandchild, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(const char* path, char* const argv[], int devNull, int errorPipe) {
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    // The window system's and audio's descriptors stay with us.
    const int maxFd = 1024;
    // The /dev/null descriptor is closed here too, as descriptors 0 and 1 hold their own copies;
    // the error pipe stays open to carry the errno of a failed exec.
    for (int fd = 3; fd < maxFd; ++fd) {
        if (fd != errorPipe) ::close(fd);
    }
    ::execv(path, argv);
    const int error = errno;
    [[maybe_unused]] ssize_t n = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

bool isWebAddress(std::string_view url) {
    if (url.empty() || url.size() > kMaxAddressLength) return false;
    size_t rest = 0;
    if (startsWithNoCase(url, "https://")) rest = 8;
    else if (startsWithNoCase(url, "http://")) rest = 7;
    else return false;
    if (rest >= url.size()) return false;
    const char first = url[rest];
    if (first == '/' || first == '?' || first == '#' || first == '@' || first == ':') return false;
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        // Spaces, control characters and bytes from 0x7f up are refused, so other characters must
        // arrive already encoded.
        if (u <= 0x20 || u >= 0x7f) return false;
    }
    return true;
}

bool launchDetached(const std::string& program, const std::string& argument) {
    const std::string path = resolveProgram(program);
    if (path.empty()) {
        engine::logLine(kTag, "cannot open addresses: \"" + program + "\" was not found");
        return false;
    }
    // The argument strings are copied before the fork, because the child must not allocate memory;
    // execv takes them as writable, null-terminated arrays.
    std::vector<char> arg0(path.begin(), path.end()), arg1(argument.begin(), argument.end());
    arg0.push_back('\0');
    arg1.push_back('\0');
    char* const argv[] = {arg0.data(), arg1.data(), nullptr};

    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int errorPipe[2];
    if (devNull < 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        if (devNull >= 0) ::close(devNull);
        engine::logLine(kTag, std::string("cannot start \"") + program + "\": " + std::strerror(errno));
        return false;
    }
    // Fork twice so the opener is nobody's child here and never lingers as a zombie.
    const pid_t middle = ::fork();
    // Both children leave through _exit, so output buffers copied from the parent are not flushed
    // a second time.
    if (middle == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) execChild(arg0.data(), argv, devNull, errorPipe[1]);
        if (grandchild < 0) {
            const int error = errno;
            [[maybe_unused]] ssize_t n = ::write(errorPipe[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(errorPipe[1]);
    ::close(devNull);
    int childError = 0;
    bool started = middle > 0;
    if (middle < 0) {
        childError = errno;
    } else {
        int status = 0;
        // The middle process exits right after its own fork, so this wait does not last as long as
        // the opened program runs.
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        // The pipe closes on a successful exec; a failed one sends its errno first.
        ssize_t n;
        // The read returns 0 only when the last write end is gone: the parent's is closed above,
        // the middle's went with its exit, and the grandchild's closes at the exec.
        while ((n = ::read(errorPipe[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof childError)) started = false;
    }
    ::close(errorPipe[0]);
    if (!started) {
        engine::logLine(kTag, "cannot start \"" + path + "\": " + std::strerror(childError));
        return false;
    }
    return true;
}

bool SystemUrlOpener::openUrl(const std::string& url) {
    if (!isWebAddress(url)) {
        engine::logLine(kTag, "refused to open \"" + url + "\": only http and https addresses are opened");
        return false;
    }
    return launchDetached(program_, url);
}

}  // namespace desktop
