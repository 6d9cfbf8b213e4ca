#include "engine/platform/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/base/Log.h"

namespace engine {
namespace {

constexpr const char* kTag = "files";

// Relative, without ".." components and without NUL bytes.
bool isSafeRelativeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    size_t start = 0;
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
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

FileUtils& FileUtils::instance() {
    static FileUtils files;
    return files;
}

void FileUtils::setAssetRoot(std::string dir) { assetRoot_ = withSlash(std::move(dir)); }

std::optional<std::string> FileUtils::fullPathForAsset(const std::string& name) const {
    if (!isSafeRelativeName(name)) {
        logLine(kTag, "refused asset name \"" + name + "\"");
        return std::nullopt;
    }
    std::string path = assetRoot_ + name;
    if (!isRegularFile(path)) return std::nullopt;
    return path;
}

std::optional<std::vector<unsigned char>> FileUtils::readAsset(const std::string& name) const {
    const auto path = fullPathForAsset(name);  // logs a refused name itself
    if (!path) {
        if (isSafeRelativeName(name)) logLine(kTag, "missing asset \"" + name + "\"");
        return std::nullopt;
    }
    std::ifstream in(*path, std::ios::binary | std::ios::ate);
    std::vector<unsigned char> bytes;
    // In one read where the size is known (a plain file); byte by byte otherwise.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size > 0 && in.seekg(0) &&
        (bytes.resize(static_cast<size_t>(size)), in.read(reinterpret_cast<char*>(bytes.data()), size)) &&
        in.peek() == std::char_traits<char>::eof()) {
        in.clear();
        return bytes;
    }
    bytes.clear();
    in.clear();
    in.seekg(0);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        logLine(kTag, "unreadable asset \"" + name + "\": " + std::strerror(errno));
        return std::nullopt;
    }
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
    if (!makeDirectories(writablePath_.substr(0, writablePath_.size() - 1))) {
        logLine(kTag, "cannot create the writable folder " + writablePath_ + ": " + std::strerror(errno));
        return std::nullopt;
    }
    return writablePath_ + name;
}

void syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace engine
