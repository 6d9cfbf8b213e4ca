// Where assets are read from and where the game may write.
//
// Asset names are plain file names inside the asset folder ("Black 2.png"); a name that
// is absolute or climbs out with ".." is refused (logged, treated as missing), so
// no outside input can point the engine at other files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class FileUtils {
public:
    static FileUtils& instance();

    void setAssetRoot(std::string dir);
    const std::string& assetRoot() const { return assetRoot_; }
    // Full path of an asset, or nullopt when the name is refused or the file is absent.
    std::optional<std::string> fullPathForAsset(const std::string& name) const;
    // Reads a whole asset; nullopt (with one log line naming it) when missing or unreadable.
    std::optional<std::vector<unsigned char>> readAsset(const std::string& name) const;

    // The writable folder (settings store, saved pictures); created on demand with
    // user-only permissions. Always ends with '/'.
    void setWritablePath(std::string dir);
    const std::string& writablePath() const { return writablePath_; }
    // writablePath() + name, refusing names that are not plain file names.
    std::optional<std::string> writableFile(const std::string& name) const;

    // Told the plain name of every file the game saves into the writable folder (the
    // simulator traces saved pictures). Writers call notifyWritten after a good write.
    using WriteObserver = std::function<void(const std::string& fileName)>;
    void setWriteObserver(WriteObserver observer) { writeObserver_ = std::move(observer); }
    void notifyWritten(const std::string& fileName) const {
        if (writeObserver_) writeObserver_(fileName);
    }

private:
    // The root joined with a name that stays inside it; nothing (and a log line) for another.
    std::optional<std::string> assetPath(const std::string& name) const;

    std::string assetRoot_;
    std::string writablePath_;
    WriteObserver writeObserver_;
};

// Makes a rename into the folder holding `path` durable (an fsync of that folder); best effort.
void syncFolderOf(const std::string& path);

}  // namespace engine
