/*
 * Keeps one process-wide audio engine and hands it out by reference, falling back to a silent one
 * while none is installed.
 */
#include "engine/audio/AudioEngine.h"

#include <algorithm>

namespace engine {
namespace {

// Plays nothing but keeps the contract: unique handles and the volumes it was given.
class SilentAudioEngine final : public AudioEngine {
public:
    void playBackgroundMusic(const std::string&, bool) override {}
    void stopBackgroundMusic() override {}
    void setBackgroundMusicVolume(float volume) override { musicVolume_ = std::clamp(volume, 0.0f, 1.0f); }
    float backgroundMusicVolume() const override { return musicVolume_; }
    // Incrementing first makes the first handle 1, since 0 is reserved as invalid.
    SoundId playEffect(const std::string&, bool, float, float, float) override { return ++lastId_; }
    void stopEffect(SoundId) override {}
    void stopAllEffects() override {}
    void setEffectsVolume(float volume) override { effectsVolume_ = std::clamp(volume, 0.0f, 1.0f); }
    float effectsVolume() const override { return effectsVolume_; }

private:
    float musicVolume_ = 1.0f;
    float effectsVolume_ = 1.0f;
    SoundId lastId_ = 0;
};

struct AudioSlot {
    std::unique_ptr<AudioEngine> installed;
    SilentAudioEngine silent;
};

// Built on first call, so it works even during another file's static initialisation.
AudioSlot& slot() {
    static AudioSlot s;
    return s;
}

}  // namespace

AudioEngine& audio() {
    AudioSlot& s = slot();
    return s.installed ? *s.installed : s.silent;
}

// Destroys the previous engine, so references from earlier audio() calls must not be kept; null
// brings back the silent one.
void setAudioEngine(std::unique_ptr<AudioEngine> engine) { slot().installed = std::move(engine); }

}  // namespace engine
