// The audio engine on SDL2_mixer: one music stream and a pool of effect channels.
// Each effect play gets a handle of its own; a handle remembers its channel and the
// play it started, so stopping an old handle never stops a later sound that reused the
// channel.
#pragma once

#include <SDL_mixer.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "platform/desktop/FrameClock.h"

namespace desktop {

class SdlAudio final : public engine::AudioEngine {
public:
    // Opens the audio device; null (after one log line) when there is none, and the
    // engine's silent audio stays in place.
    static std::unique_ptr<SdlAudio> open(int channels = 32, EventNote note = {});
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    void playBackgroundMusic(const std::string& file, bool loop) override;
    void stopBackgroundMusic() override;
    void setBackgroundMusicVolume(float volume) override;
    float backgroundMusicVolume() const override { return musicVolume_; }

    engine::SoundId playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) override;
    void stopEffect(engine::SoundId id) override;
    void stopAllEffects() override;
    void setEffectsVolume(float volume) override;
    float effectsVolume() const override { return effectsVolume_; }

    // While the app is in the background nothing sounds; resume picks up where it was.
    void pauseAll();
    void resumeAll();

    // Whether the play started under `id` is still sounding.
    bool isPlaying(engine::SoundId id) const;
    // The mixer volume (0..128) of the channel playing `id`, or -1 when it is not playing.
    int channelVolume(engine::SoundId id) const;

private:
    explicit SdlAudio(int channels, EventNote note);
    Mix_Chunk* chunk(const std::string& file);
    int channelOf(engine::SoundId id) const;
    void note(const std::string& text) const {
        if (note_) note_(text);
    }

    struct ChunkDeleter {
        void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
    };
    struct MusicDeleter {
        void operator()(Mix_Music* m) const { Mix_FreeMusic(m); }
    };
    struct Channel {
        engine::SoundId owner = 0;
        float gain = 1.0f;
    };

    EventNote note_;
    std::map<std::string, std::unique_ptr<Mix_Chunk, ChunkDeleter>> chunks_;
    std::unique_ptr<Mix_Music, MusicDeleter> music_;
    std::vector<Channel> channels_;
    float musicVolume_ = 1.0f;
    float effectsVolume_ = 1.0f;
    engine::SoundId lastId_ = 0;
};

}  // namespace desktop
