// The audio engine interface. Each front end supplies one: SDL2_mixer on the desktop,
// a recorder in the simulator, silence when nothing else is installed.
#pragma once

#include <memory>
#include <string>

namespace engine {

using SoundId = unsigned int;  // 0 is never a valid handle

class AudioEngine {
public:
    virtual ~AudioEngine() = default;

    virtual void playBackgroundMusic(const std::string& file, bool loop) = 0;
    virtual void stopBackgroundMusic() = 0;
    virtual void setBackgroundMusicVolume(float volume) = 0;  // 0..1
    virtual float backgroundMusicVolume() const = 0;

    // Returns a handle unique for this process; a handle never stops a later sound.
    virtual SoundId playEffect(const std::string& file, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                               float gain = 1.0f) = 0;
    virtual void stopEffect(SoundId id) = 0;
    virtual void stopAllEffects() = 0;
    // Applies to effects already playing too.
    virtual void setEffectsVolume(float volume) = 0;
    virtual float effectsVolume() const = 0;
};

// The installed engine (a silent one until a front end installs its own).
AudioEngine& audio();
void setAudioEngine(std::unique_ptr<AudioEngine> engine);

}  // namespace engine
