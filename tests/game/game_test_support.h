// A small world for the game's unit tests: recording stand-ins for the ads plugin, the
// host, the address opener and the audio engine, a fresh settings store and writable
// folder, and the built asset pack. Time moves only through frames().
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/platform/Ads.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Host.h"
#include "engine/scene/Scene.h"
#include "engine/storage/SettingsStore.h"
#include "game/overlay/HintAnimation.h"

namespace gametest {

using Calls = std::vector<std::string>;

// Replaces the platform services with recorders and gives each test a fixture that advances the
// game in fixed steps. The fakes append text lines to lists the fixture owns, so a test can check
// which calls came and in what order. Host calls and opened addresses share one list, which keeps
// their relative order. SetUp prepares the folder and the settings store before installing the
// fakes, and TearDown resets the Director before removing them. Touches and keys go straight to
// the Director, while time passes only when a test runs frames.
class FakeAds : public engine::AdsPlugin {
public:
    explicit FakeAds(Calls& calls) : calls_(calls) {}
    void init() override { calls_.push_back("init"); }
    void setListener(engine::AdsListener* l) override {
        listener = l;
        calls_.push_back("listener");
    }
    void cache(const std::string& n) override { calls_.push_back("cache " + n); }
    void show(const std::string& n) override { calls_.push_back("show " + n); }
    void hide(const std::string& n) override { calls_.push_back("hide " + n); }
    // No ad is ever reported as ready, and the question itself leaves no line in the list.
    bool isAvailable(const std::string&) const override { return false; }
    engine::AdsListener* listener = nullptr;

private:
    Calls& calls_;
};

class FakeHost : public engine::Host {
public:
    explicit FakeHost(Calls& calls) : calls_(calls) {}
    bool openRatePage() override { return record("openRatePage"); }
    bool saveImageAndShare(const std::string& f) override { return record("SaveImageAndroidJNI", " " + f); }
    bool showToast() override { return record("JNIToast"); }
    // Successful alerts return "alert-1", "alert-2" and so on. A refused one returns nullopt and
    // does not use up a number.
    std::optional<std::string> showNativeAlert(const engine::AlertTexts& t) override {
        if (!record("showNativeAlert", " " + t.title + "|" + t.message + "|" + t.cancelText + "|" + t.returnText +
                                           "|" + t.otherText))
            return std::nullopt;
        return "alert-" + std::to_string(++alerts);
    }
    // Holds the names passed to record, not the C++ method names: to make showToast fail, insert
    // "JNIToast".
    std::set<std::string> missing;
    int alerts = 0;

private:
    // A method listed as missing returns false and leaves no line, so the list holds only calls
    // that succeeded.
    bool record(const std::string& method, const std::string& args = "") {
        if (missing.count(method)) return false;
        calls_.push_back(method + args);
        return true;
    }
    Calls& calls_;
};

class FakeUrlOpener : public engine::UrlOpener {
public:
    explicit FakeUrlOpener(Calls& calls) : calls_(calls) {}
    bool openUrl(const std::string& url) override {
        calls_.push_back("url " + url);
        return true;
    }

private:
    Calls& calls_;
};

class FakeAudio : public engine::AudioEngine {
public:
    explicit FakeAudio(Calls& calls) : calls_(calls) {}
    void playBackgroundMusic(const std::string& f, bool loop) override {
        calls_.push_back("music " + f + (loop ? " loop" : ""));
    }
    void stopBackgroundMusic() override { calls_.push_back("music stop"); }
    // The line omits the value, so a test that cares about the level must read musicVolume.
    void setBackgroundMusicVolume(float v) override {
        musicVolume = v;
        calls_.push_back("music volume");
    }
    float backgroundMusicVolume() const override { return musicVolume; }
    // Only the file name is recorded; the loop flag and the numeric arguments are dropped. Ids
    // start at 1 and rise with each effect.
    engine::SoundId playEffect(const std::string& f, bool, float, float, float) override {
        calls_.push_back("effect " + f);
        return ++ids;
    }
    void stopEffect(engine::SoundId) override { calls_.push_back("effect stop"); }
    void stopAllEffects() override { calls_.push_back("effect stop-all"); }
    void setEffectsVolume(float v) override { effects = v; }
    float effectsVolume() const override { return effects; }
    float musicVolume = 1, effects = 1;
    engine::SoundId ids = 0;

private:
    Calls& calls_;
};

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running at the same time in separate folders.
        dataDir = std::filesystem::temp_directory_path() /
                  ("plumtopia-game-test-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an interrupted run or an earlier row of the same test left under this
        // name.
        std::filesystem::remove_all(dataDir);
        std::filesystem::create_directories(dataDir);
        engine::FileUtils::instance().setAssetRoot(PLUMTOPIA_ASSET_DIR);
        engine::FileUtils::instance().setWritablePath(dataDir.string());
        // The store is a singleton that outlives each test, so old values are dropped from memory
        // before the new file is opened.
        engine::SettingsStore::instance().clearMemory();
        engine::SettingsStore::instance().open(settingsPath());
        auto a = std::make_unique<FakeAds>(adsCalls);
        // The raw pointer is taken before the move, which leaves the unique_ptr empty; it gives
        // tests access to the fake after ownership has passed on.
        fakeAds = a.get();
        engine::setAdsPlugin(std::move(a));
        auto h = std::make_unique<FakeHost>(hostCalls);
        fakeHost = h.get();
        engine::setHost(std::move(h));
        engine::setUrlOpener(std::make_unique<FakeUrlOpener>(hostCalls));
        engine::setAudioEngine(std::make_unique<FakeAudio>(soundCalls));
    }

    void TearDown() override {
        // The Director goes first, while the fakes are still installed, so calls made as scenes
        // are torn down still reach a recorder.
        engine::Director::reset();
        engine::setAdsPlugin(nullptr);
        engine::setHost(nullptr);
        engine::setUrlOpener(nullptr);
        engine::setAudioEngine(nullptr);
        engine::SettingsStore::instance().clearMemory();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
    }

    std::string settingsPath() const { return (dataDir / "settings.txt").string(); }

    // What a fresh process would read back from disk.
    bool stored(const std::string& key) const {
        // A second store reads the file afresh, so a value set only in the singleton's memory does
        // not count as stored.
        engine::SettingsStore disk;
        disk.open(settingsPath());
        return disk.getBool(key);
    }

    void frames(int count) {
        // Every step is 1/60 s whatever the real clock says, so 30 frames are half a second of
        // game time.
        for (int i = 0; i < count; ++i) engine::Director::instance().mainLoop(1.0 / 60);
    }

    // Runs `scene` as the first scene and lets it enter.
    void run(engine::Scene* scene) {
        engine::Director::instance().runWithScene(scene);
        frames(1);
    }

    std::string sceneName() const {
        engine::Scene* scene = engine::Director::instance().runningScene();
        if (!scene || scene->children().empty()) return "";
        return scene->children().front()->className();
    }

    // Gives nullptr when no scene runs, when the scene is empty, or when its front child is not a
    // T.
    template <class T>
    T* screen() const {
        engine::Scene* scene = engine::Director::instance().runningScene();
        if (!scene || scene->children().empty()) return nullptr;
        return dynamic_cast<T*>(scene->children().front());
    }

    // No frame runs between press and release, so both arrive at the same moment of game time.
    void tap(engine::Vec2 p) {
        down(p);
        up(p);
    }
    void backKey() {
        engine::Director::instance().keyPressed(engine::kKeyBack);
        engine::Director::instance().keyReleased(engine::kKeyBack);
    }

    // Praise clips spoken so far.
    int praised() const {
        int n = 0;
        for (const char* clip : HintAnimation::kPraiseClips) n += count(soundCalls, std::string("effect ") + clip);
        return n;
    }

    // Compares whole lines, so "effect stop" does not count "effect stop-all".
    static int count(const Calls& calls, const std::string& call) {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

public:
    // Public: table cases drive the fixture from their lambdas.
    // Whole frames at 60 per second, rounded to the nearest.
    void seconds(float s) { frames(static_cast<int>(s * 60 + 0.5f)); }

    // A fresh world for the next row of a table test.
    void restart() {
        // The lists are cleared between TearDown and SetUp: lines logged while the old world
        // closes are dropped, and those logged while the new one is built are kept, as in a first
        // run.
        TearDown();
        adsCalls.clear();
        hostCalls.clear();
        soundCalls.clear();
        SetUp();
    }

    void down(engine::Vec2 p) { engine::Director::instance().touchBegan(p); }
    void move(engine::Vec2 p) { engine::Director::instance().touchMoved(p); }
    void up(engine::Vec2 p) { engine::Director::instance().touchEnded(p); }

protected:
    std::filesystem::path dataDir;
    // The fakes hold references to these lists, so the lists must outlive them; TearDown
    // uninstalls the fakes while the fixture still exists.
    Calls adsCalls, hostCalls, soundCalls;
    FakeAds* fakeAds = nullptr;
    FakeHost* fakeHost = nullptr;
};

}  // namespace gametest
