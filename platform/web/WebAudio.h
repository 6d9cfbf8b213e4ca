// The audio engine on Web Audio: the page decodes each file once and plays it through a
// gain and a stereo panner. Browsers only let sound start after a user gesture, so the
// page unlocks its audio on the first touch or key; until then the music asked for waits
// and one-shot effects are skipped (a looping one starts with the unlock).
#pragma once

#include <optional>
#include <set>
#include <string>

#include "engine/audio/AudioEngine.h"

namespace web {

class WebAudio final : public engine::AudioEngine {
public:
    void playBackgroundMusic(const std::string& file, bool loop) override;
    void stopBackgroundMusic() override;
    void setBackgroundMusicVolume(float volume) override;
    float backgroundMusicVolume() const override { return musicVolume_; }

    engine::SoundId playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) override;
    void stopEffect(engine::SoundId id) override;
    void stopAllEffects() override;
    void setEffectsVolume(float volume) override;
    float effectsVolume() const override { return effectsVolume_; }

    // Background: nothing sounds; foreground picks up where it was.
    void pauseAll();
    void resumeAll();

private:
    std::optional<std::string> pathOf(const std::string& file, const char* what);

    std::set<std::string> missing_;
    float musicVolume_ = 1.0f;
    float effectsVolume_ = 1.0f;
    engine::SoundId lastId_ = 0;
};

}  // namespace web
