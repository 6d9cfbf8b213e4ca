// SDL2_mixer audio, on SDL's dummy audio driver: handles, stopping and volumes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "platform/desktop/SdlAudio.h"

using desktop::SdlAudio;

namespace {

// Plays sounds and music through SdlAudio and checks what the returned handles and the volume
// settings do. Each play gives an id, and stopping, volume and playing state are all asked for by
// that id. The fixture's open() has to come first, as it sets the asset root and creates the
// player with the channel count the test relies on. The last test works without the fixture: it
// forces the case of no device and looks at the result and the log.
constexpr const char* kSound = "Tap button.mp3";

class Audio : public ::testing::Test {
protected:
    void open(int channels) {
        engine::FileUtils::instance().setAssetRoot(PLUMTOPIA_ASSET_DIR);
        audio_ = SdlAudio::open(channels);
        if (!audio_) GTEST_SKIP() << "no audio device, not even SDL's dummy one";
    }
    std::unique_ptr<SdlAudio> audio_;
};

}  // namespace

TEST_F(Audio, AHandleNeverStopsALaterSoundOnItsChannel) {
    open(1);  // one channel: every play reuses it
    const auto first = audio_->playEffect(kSound, true, 1.0f, 0.0f, 1.0f);
    ASSERT_TRUE(audio_->isPlaying(first));
    audio_->stopEffect(first);
    EXPECT_FALSE(audio_->isPlaying(first));

    const auto second = audio_->playEffect(kSound, true, 1.0f, 0.0f, 1.0f);
    EXPECT_NE(second, first);
    ASSERT_TRUE(audio_->isPlaying(second));
    // The first id is stale here, and the second sound now holds the only channel. A stop that
    // looked at the channel alone would silence the wrong sound.
    audio_->stopEffect(first);
    EXPECT_TRUE(audio_->isPlaying(second));
    EXPECT_FALSE(audio_->isPlaying(first));

    // A play the channel had no room for still gets a handle of its own, which stops nothing.
    const auto third = audio_->playEffect(kSound, false, 1.0f, 0.0f, 1.0f);
    EXPECT_NE(third, second);
    audio_->stopEffect(third);
    EXPECT_TRUE(audio_->isPlaying(second));
    audio_->stopEffect(second);
    EXPECT_FALSE(audio_->isPlaying(second));
}

TEST_F(Audio, EffectsVolumeAppliesToPlayingEffectsAndStopAllStopsThem) {
    open(4);
    const auto loud = audio_->playEffect(kSound, true, 1.0f, 0.0f, 1.0f);
    const auto soft = audio_->playEffect(kSound, true, 1.0f, -0.5f, 0.5f);
    EXPECT_EQ(audio_->channelVolume(loud), MIX_MAX_VOLUME);
    // The last argument of the play scales its own volume: 128 * 0.5 = 64.
    EXPECT_EQ(audio_->channelVolume(soft), MIX_MAX_VOLUME / 2);
    audio_->setEffectsVolume(0.5f);
    EXPECT_FLOAT_EQ(audio_->effectsVolume(), 0.5f);
    EXPECT_EQ(audio_->channelVolume(loud), MIX_MAX_VOLUME / 2);
    // The overall volume multiplies the play's own one and does not replace it: 128 * 0.5 * 0.5 =
    // 32.
    EXPECT_EQ(audio_->channelVolume(soft), MIX_MAX_VOLUME / 4);
    audio_->setEffectsVolume(0.0f);
    EXPECT_EQ(audio_->channelVolume(loud), 0);
    audio_->stopAllEffects();
    EXPECT_FALSE(audio_->isPlaying(loud));
    EXPECT_FALSE(audio_->isPlaying(soft));
}

TEST_F(Audio, MusicKeepsItsVolumeAndMissingFilesPlaySilently) {
    open(2);
    // Set before any music plays, so the check below also shows that starting a track does not
    // reset the volume.
    audio_->setBackgroundMusicVolume(0.8f);
    audio_->playBackgroundMusic("BG_Plumcrew.mp3", true);
    EXPECT_TRUE(Mix_PlayingMusic());
    // An argument of -1 reads the music volume without changing it. 0.8 * 128 is 102.4, which ends
    // up as 102.
    EXPECT_EQ(Mix_VolumeMusic(-1), 102);  // 0.8 of 128
    audio_->stopBackgroundMusic();
    EXPECT_FALSE(Mix_PlayingMusic());

    // A set drops duplicates, so a size of 3 proves that three failed plays got three different
    // ids.
    std::set<engine::SoundId> ids;
    for (int i = 0; i < 3; ++i) ids.insert(audio_->playEffect("no-such-sound.mp3", false, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(ids.size(), 3u);
    // Even a play whose file is missing does not return 0 as its id.
    EXPECT_EQ(ids.count(0), 0u);
    for (const auto id : ids) EXPECT_FALSE(audio_->isPlaying(id));
}

TEST(AudioWithoutDevice, SaysSoOnceAndLeavesTheSilentEngine) {
    const char* before = std::getenv("SDL_AUDIODRIVER");
    // Copied because setenv may invalidate the text that getenv returned. After that, the pointer
    // only tells whether the variable was set at all.
    const std::string saved = before ? before : "";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::vector<std::string> logged;
    engine::setLogSink([&](std::string_view tag, std::string_view message) {
        logged.push_back(std::string(tag) + ": " + std::string(message));
    });
    const auto audio = SdlAudio::open(4);
    // The sink refers to the local list, so it is removed before that list goes away. Sink and
    // variable are both restored ahead of the checks, because a failing ASSERT leaves the test at
    // once.
    engine::setLogSink({});
    if (before) ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(audio);
    // An ASSERT, since the next line reads the first entry.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("no audio device"), std::string::npos) << logged[0];
}
