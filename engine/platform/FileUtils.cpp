/*
 * Maps asset names and writable file names to paths, refusing unsuitable names before the file
 * system is touched. Both folders are stored with a trailing slash, so a path is plain
 * concatenation. Reading an asset opens the file once and takes its type and size from the
 * descriptor. The writable folder is created only when a path in it is requested, so it must be
 * set first.
 */
#include "engine/platform/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/base/Log.h"

namespace engine {
namespace {

constexpr const char* kTag = "files";

// Relative, without ".." components and without NUL bytes.
bool isSafeRelativeName(const std::string& name) {
    // The NUL check matters because c_str() would end the path there, opening another file than
    // the name that was checked.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    // Checks one component at a time: "a/../b" is refused at its second component, while "a..b"
    // passes because the dots are only part of a name.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// mkdir -p with user-only permissions for the folders it creates.
bool makeDirectories(const std::string& dir) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts at index 1, so a leading '/' is not taken for a folder: "/a/b" gives
        // "/a", then "/a/b".
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes back for a plain file of that name, so the end result must be checked to
    // be a folder.
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withSlash(std::string dir) {
    // Empty stays empty: writableFile takes that as "not set", and adding a slash would turn it
    // into the root folder.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

FileUtils& FileUtils::instance() {
    static FileUtils files;
    return files;
}

void FileUtils::setAssetRoot(std::string dir) { assetRoot_ = withSlash(std::move(dir)); }

std::optional<std::string> FileUtils::assetPath(const std::string& name) const {
    if (!isSafeRelativeName(name)) {
        logLine(kTag, "refused asset name \"" + name + "\"");
        return std::nullopt;
    }
    return assetRoot_ + name;
}

std::optional<std::string> FileUtils::fullPathForAsset(const std::string& name) const {
    auto path = assetPath(name);
    if (!path || !isRegularFile(*path)) return std::nullopt;
    return path;
}

std::optional<std::vector<unsigned char>> FileUtils::readAsset(const std::string& name) const {
    const auto named = assetPath(name);
    if (!named) return std::nullopt;
    // One path lookup, and the size from the open file: a scene reads a hundred files and
    // more, and headless play is over in tens of milliseconds.
    const std::string& path = *named;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Saved first, because close and the stat in isRegularFile may overwrite errno.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        // A file that is there but cannot be opened is unreadable, not missing.
        if (fd < 0 && isRegularFile(path)) {
            logLine(kTag, "unreadable asset \"" + name + "\": " + std::strerror(error));
        } else {
            logLine(kTag, "missing asset \"" + name + "\"");
        }
        return std::nullopt;
    }
    // Room for a byte more than its size, so that a file that grew since is still read whole.
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        // A read into zero bytes returns 0 and would pass for the end of the file, so a full
        // buffer grows before reading.
        if (got == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data arrived; the same read is tried again.
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            logLine(kTag, "unreadable asset \"" + name + "\": " + std::strerror(error));
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Cuts off the spare room, so the size is exactly the number of bytes read.
    bytes.resize(got);
    return bytes;
}

void FileUtils::setWritablePath(std::string dir) { writablePath_ = withSlash(std::move(dir)); }

std::optional<std::string> FileUtils::writableFile(const std::string& name) const {
    if (!isPlainFileName(name)) {
        logLine(kTag, "refused file name \"" + name + "\" for the writable folder");
        return std::nullopt;
    }
    if (writablePath_.empty()) {
        logLine(kTag, "no writable folder set for \"" + name + "\"");
        return std::nullopt;
    }
    // The path is not empty here and ends with the slash from withSlash, so dropping one character
    // is within range.
    if (!makeDirectories(writablePath_.substr(0, writablePath_.size() - 1))) {
        logLine(kTag, "cannot create the writable folder " + writablePath_ + ": " + std::strerror(errno));
        return std::nullopt;
    }
    return writablePath_ + name;
}

void syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/", and "/d/a.txt" gives "/d".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace engine
