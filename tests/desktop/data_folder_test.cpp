// The writable folder: where it is, and that only its user can enter it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/desktop/DataFolder.h"

namespace fs = std::filesystem;

namespace {
// Checks how the path of the data folder is chosen and how the folder is created and closed to
// other users. The path rule takes both environment values as arguments, so its test need not
// change the real environment. The folder tests work inside a TempDir, which is deleted with its
// contents when the test ends, and they read permissions back through modeOf.
mode_t modeOf(const fs::path& p) {
    // Zeroed so that a failed stat yields mode 0, which matches none of the expected values.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits, so a folder compares as 0700 and not as 040700.
    return st.st_mode & 0777;
}

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/plumtopia-data-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};
}  // namespace

TEST(DataFolder, FollowsTheXdgRule) {
    using desktop::userDataFolder;
    EXPECT_EQ(userDataFolder("/x/data", "/home/kid"), "/x/data/plumtopia");
    // A trailing slash must not turn into a double one in the result.
    EXPECT_EQ(userDataFolder("/x/data/", "/home/kid"), "/x/data/plumtopia");
    // A relative XDG_DATA_HOME is to be ignored.
    EXPECT_EQ(userDataFolder("relative/data", "/home/kid"), "/home/kid/.local/share/plumtopia");
    // An empty value counts as unset, just like the null on the next line.
    EXPECT_EQ(userDataFolder("", "/home/kid"), "/home/kid/.local/share/plumtopia");
    EXPECT_EQ(userDataFolder(nullptr, "/home/kid"), "/home/kid/.local/share/plumtopia");
    EXPECT_EQ(userDataFolder(nullptr, nullptr), std::nullopt);
    // The home folder must be absolute too. With no usable base there is no path at all, not a
    // relative one.
    EXPECT_EQ(userDataFolder(nullptr, "kid"), std::nullopt);
}

TEST(DataFolder, CreatesMissingFoldersForTheUserAlone) {
    TempDir tmp;
    // Two parents are missing as well, so the call has to create three levels.
    const fs::path dir = tmp.path / "share" / "deeper" / "plumtopia";
    std::string error;
    ASSERT_TRUE(desktop::prepareDataFolder(dir.string(), &error)) << error;
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(tmp.path / "share"), 0700u);
    // Running again keeps it; a folder opened to others is closed again.
    fs::permissions(dir, fs::perms::all);
    // Planted to show that the second call tightens the folder in place and does not recreate it.
    std::ofstream(dir / "settings.txt") << "kept";
    ASSERT_TRUE(desktop::prepareDataFolder(dir.string(), &error)) << error;
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_TRUE(fs::exists(dir / "settings.txt"));
}

TEST(DataFolder, ReportsAPathThatCannotBeAFolder) {
    TempDir tmp;
    std::ofstream(tmp.path / "file") << "x";
    std::string error;
    EXPECT_FALSE(desktop::prepareDataFolder((tmp.path / "file").string(), &error));
    EXPECT_NE(error.find("file"), std::string::npos);
    // Here a parent in the path is a regular file, while above it was the target itself.
    EXPECT_FALSE(desktop::prepareDataFolder((tmp.path / "file" / "plumtopia").string(), &error));
    EXPECT_FALSE(error.empty());
}
