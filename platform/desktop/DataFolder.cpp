/*
 * Works out per-user folders from the environment and prepares the one the game writes to.
 * Environment values count only when absolute; homeFolder falls back to the password database. The
 * lookups create nothing and return nullopt when nothing fits, so prepareDataFolder has to run
 * before files are written to the chosen path.
 */
#include "platform/desktop/DataFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace desktop {
namespace {

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

// The size test keeps a lone "/" from becoming empty; "/data//" becomes "/data".
std::string withoutTrailingSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); isAbsolute(home)) return std::string(home);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // found->pw_dir points into this buffer, so the path is copied out before returning. An entry
    // too long for it makes getpwuid_r fail, which ends in nullopt.
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && isAbsolute(found->pw_dir))
        return std::string(found->pw_dir);
    return std::nullopt;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> userDataFolder(const char* xdgDataHome, const char* home) {
    if (isAbsolute(xdgDataHome)) return withoutTrailingSlash(xdgDataHome) + "/plumtopia";
    if (isAbsolute(home)) return withoutTrailingSlash(home) + "/.local/share/plumtopia";
    return std::nullopt;
}

std::optional<std::string> userDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (isAbsolute(xdg)) return userDataFolder(xdg, nullptr);
    const auto home = homeFolder();
    return home ? userDataFolder(nullptr, home->c_str()) : std::nullopt;
}

bool prepareDataFolder(const std::string& dir, std::string* error) {
    auto fail = [&](const std::string& path, int code) {
        if (error) *error = "cannot make the folder " + path + ": " + std::strerror(code);
        return false;
    };
    if (dir.empty()) return fail("(none)", ENOENT);
    // Makes one level per slash and then the whole path: "/a/b" gives "/a" at pos 2 and "/a/b" at
    // pos 4. Starting at 1 skips the leading slash, which would give an empty name.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string partial = dir.substr(0, pos);
        // EEXIST also comes back for a plain file; that surfaces at the next mkdir or at the
        // S_ISDIR check below.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return fail(partial, errno);
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail(dir, errno);
    if (!S_ISDIR(st.st_mode)) return fail(dir, ENOTDIR);
    if (st.st_uid != ::getuid()) {
        if (error) *error = "the folder " + dir + " belongs to another user";
        return false;
    }
    // A folder left open to others by an older run or by hand is closed again.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail(dir, errno);
    return true;
}

std::optional<std::string> userPicturesFolder() {
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); isAbsolute(xdg) && isFolder(xdg))
        return withoutTrailingSlash(xdg);
    if (const auto home = homeFolder()) {
        const std::string pictures = *home + "/Pictures";
        if (isFolder(pictures)) return pictures;
    }
    return std::nullopt;
}

}  // namespace desktop
