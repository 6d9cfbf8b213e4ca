#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/audio/AudioEngine.h"
#include "engine/platform/Ads.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Host.h"
#include "node_test_support.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class FilesServices : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/plumtopia-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "assets" / "sub");
        std::ofstream(root / "assets" / "a b.png") << "abc";
        std::ofstream(root / "assets" / "sub" / "c.plist") << "<plist/>";
        // Lies beside the asset folder and not in it, as a real target for names that climb out
        // with "..".
        std::ofstream(root / "secret.txt") << "keep out";
        savedRoot = FileUtils::instance().assetRoot();
        savedWritable = FileUtils::instance().writablePath();
        FileUtils::instance().setAssetRoot((root / "assets").string());
    }
    void TearDown() override {
        FileUtils::instance().setAssetRoot(savedRoot);
        FileUtils::instance().setWritablePath(savedWritable);
        fs::remove_all(root);
    }
    fs::path root;
    std::string savedRoot, savedWritable;
};

}  // namespace

TEST_F(FilesServices, ReadsAssetsAndRefusesNamesThatLeaveTheFolder) {
    FileUtils& files = FileUtils::instance();
    auto bytes = files.readAsset("a b.png");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "abc");
    EXPECT_TRUE(files.fullPathForAsset("sub/c.plist"));

    // Failures come in two kinds. A name that could leave the folder, or an empty one, is refused;
    // a well-formed name with no file behind it is missing, and a folder such as "sub" counts as
    // missing too. "sub/../../secret.txt" begins inside, but its two steps up end in the parent of
    // the asset folder.
    struct Case {
        const char* name;
        const char* logged;
    } cases[] = {
        {"missing.png", "[files] missing asset \"missing.png\""},
        {"../secret.txt", "[files] refused asset name \"../secret.txt\""},
        {"sub/../../secret.txt", "[files] refused asset name \"sub/../../secret.txt\""},
        {"/etc/passwd", "[files] refused asset name \"/etc/passwd\""},
        {"", "[files] refused asset name \"\""},
        {"sub", "[files] missing asset \"sub\""},
    };
    for (const auto& c : cases) {
        enginetest::LogCapture log;
        EXPECT_FALSE(files.readAsset(c.name)) << c.name;
        EXPECT_EQ(log.lines, std::vector<std::string>{c.logged}) << c.name;
    }
    enginetest::LogCapture quiet;
    EXPECT_FALSE(files.fullPathForAsset("missing.png"));
    EXPECT_TRUE(quiet.lines.empty()) << "asking whether a file exists is not an error";
}

TEST_F(FilesServices, WritableFolderIsMadeOnDemandForPlainNamesOnly) {
    FileUtils& files = FileUtils::instance();
    const fs::path dir = root / "data" / "nested";
    files.setWritablePath(dir.string());
    // Setting the path only records it, with a slash added; the folder and its parent appear when
    // writableFile() is first asked for a name.
    EXPECT_EQ(files.writablePath(), dir.string() + "/");
    EXPECT_FALSE(fs::exists(dir));
    auto path = files.writableFile("PlumcrewTeamPic.png");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.string() + "/PlumcrewTeamPic.png");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask strips the file type bits and leaves the permissions: full access for the owner,
    // none for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Writable names must be a single plain component, so even "a/b.png", which would stay inside
    // the folder, is refused, with one log line each.
    for (const char* bad : {"a/b.png", "../x.png", "..", ""}) {
        enginetest::LogCapture log;
        EXPECT_FALSE(files.writableFile(bad)) << bad;
        EXPECT_EQ(log.lines.size(), 1u) << bad;
    }
}

TEST_F(FilesServices, ServicesSayTheyAreNotAvailableUntilInstalled) {
    enginetest::LogCapture log;
    ads().init();
    ads().show("rewarded");
    EXPECT_FALSE(ads().isAvailable("home"));
    EXPECT_FALSE(host().openRatePage());
    EXPECT_FALSE(host().saveImageAndShare("PlumcrewTeamPic.png"));
    EXPECT_FALSE(host().showToast());
    EXPECT_FALSE(host().showNativeAlert({"Quit", "Sure?", "No", "Yes", ""}));
    EXPECT_FALSE(urlOpener().openUrl("https://example.org/"));
    // Eight calls were made above, from init() to openUrl(), and each logs exactly once; show()
    // was the second, hence index 1 below.
    ASSERT_EQ(log.lines.size(), 8u) << "one line per call";
    EXPECT_EQ(log.lines[1], "[ads] show \"rewarded\": not available");

    // setUrlOpener() takes ownership of the opener, so the count lives in the test and the opener
    // holds only a reference. It can then still be read after the opener has been replaced.
    struct CountingOpener : UrlOpener {
        explicit CountingOpener(int& n) : calls(n) {}
        bool openUrl(const std::string&) override { return ++calls > 0; }
        int& calls;
    };
    int calls = 0;
    setUrlOpener(std::make_unique<CountingOpener>(calls));
    EXPECT_TRUE(urlOpener().openUrl("x"));
    // Null brings back the opener that refuses, so the last call returns false and the count stays
    // at 1.
    setUrlOpener(nullptr);
    EXPECT_FALSE(urlOpener().openUrl("x"));
    EXPECT_EQ(calls, 1);
}

TEST_F(FilesServices, SilentAudioKeepsHandlesAndVolumes) {
    AudioEngine& a = audio();
    const SoundId first = a.playEffect("Tap button.mp3");
    const SoundId second = a.playEffect("Tap button.mp3", true, 1.0f, 0.0f, 1.0f);
    EXPECT_NE(first, 0u);
    // Playing the same file twice gives two handles, so each sound can be stopped by itself; 0 is
    // not handed out for a sound that was started.
    EXPECT_NE(first, second);
    a.setBackgroundMusicVolume(0.8f);
    EXPECT_FLOAT_EQ(a.backgroundMusicVolume(), 0.8f);
    a.setEffectsVolume(3);
    // A volume above the range is clamped: 3 becomes 1.
    EXPECT_FLOAT_EQ(a.effectsVolume(), 1.0f);
    a.stopEffect(first);
    a.stopAllEffects();
}

TEST_F(FilesServices, OneApplicationAtATime) {
    struct App : Application {
        bool applicationDidFinishLaunching() override { return true; }
        void applicationDidEnterBackground() override {}
        void applicationWillEnterForeground() override {}
    };
    EXPECT_EQ(Application::instance(), nullptr);
    {
        // Application::instance() follows the object's lifetime: set while App exists and null
        // again once the inner scope destroys it.
        App app;
        EXPECT_EQ(Application::instance(), &app);
    }
    EXPECT_EQ(Application::instance(), nullptr);
}
