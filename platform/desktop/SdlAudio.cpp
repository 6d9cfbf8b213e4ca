/*
 * Plays the game's music and effects through SDL2_mixer, noting play, stop and volume requests as
 * text. open() starts the device and must succeed before an object exists; the destructor shuts it
 * down again. An effect goes through chunk(), which loads its file once, and onto a free mixer
 * channel, whose entry in channels_ records the play's id and gain. Later calls by id go through
 * channelOf(), which finds that channel again or reports that the play is over.
 */
#include "platform/desktop/SdlAudio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/sim/Trace.h"

namespace desktop {
namespace {

constexpr const char* kTag = "audio";

// While the sound back ends are probed, their libraries (ALSA above all) write their own
// complaints straight to standard error; a machine without sound gets our one line instead.
class QuietStandardError {
public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // The redirect happens only when the old descriptor was saved; otherwise it could not be
        // put back.
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// Volumes outside 0 to 1 are clamped; 0.5 gives 64 of 128.
int mixerVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(int channels, EventNote note) {
    std::string failure;
    {
        QuietStandardError quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            failure = SDL_GetError();
        } else if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            failure = Mix_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    if (!failure.empty()) {
        engine::logLine(kTag, "no audio device (" + failure + "): playing silently");
        return nullptr;
    }
    // MP3 support is the one decoder the game's sounds need.
    if ((Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3) == 0)
        engine::logLine(kTag, std::string("no MP3 decoder in SDL2_mixer: ") + Mix_GetError());
    return std::unique_ptr<SdlAudio>(new SdlAudio(channels, std::move(note)));
}

SdlAudio::SdlAudio(int channels, EventNote note) : note_(std::move(note)) {
    // The mixer may grant fewer channels than asked, so the table takes the size it reports; entry
    // c here describes mixer channel c.
    channels_.resize(static_cast<size_t>(Mix_AllocateChannels(std::max(1, channels))));
}

SdlAudio::~SdlAudio() {
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    // Music and chunks must be freed while the mixer is open; left to the members' own
    // destructors, they would be freed after Mix_CloseAudio.
    music_.reset();
    chunks_.clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The cache owns the chunks and drops none before the destructor, so the returned pointer stays
// valid while channels play it.
Mix_Chunk* SdlAudio::chunk(const std::string& file) {
    auto found = chunks_.find(file);
    if (found != chunks_.end()) return found->second.get();
    // A file that cannot be loaded is remembered as null: one log line, then silence.
    Mix_Chunk* loaded = nullptr;
    if (const auto path = engine::FileUtils::instance().fullPathForAsset(file)) {
        loaded = Mix_LoadWAV(path->c_str());
        if (!loaded) engine::logLine(kTag, "cannot play \"" + file + "\": " + Mix_GetError());
    } else {
        engine::logLine(kTag, "missing sound \"" + file + "\"");
    }
    chunks_[file].reset(loaded);
    return loaded;
}

void SdlAudio::playBackgroundMusic(const std::string& file, bool loop) {
    note("music play " + engine::sim::quoted(file) + " loop=" + (loop ? "1" : "0"));
    // The old track stops before its data is freed, and a failed load below leaves silence rather
    // than the old track.
    Mix_HaltMusic();
    music_.reset();
    const auto path = engine::FileUtils::instance().fullPathForAsset(file);
    if (!path) {
        engine::logLine(kTag, "missing music \"" + file + "\"");
        return;
    }
    music_.reset(Mix_LoadMUS(path->c_str()));
    if (!music_) {
        engine::logLine(kTag, "cannot play \"" + file + "\": " + Mix_GetError());
        return;
    }
    Mix_VolumeMusic(mixerVolume(musicVolume_));
    // Mix_PlayMusic counts plays, so 1 means once; Mix_PlayChannel counts repeats, so in
    // playEffect 0 means once. In both, -1 loops without end.
    if (Mix_PlayMusic(music_.get(), loop ? -1 : 1) != 0)
        engine::logLine(kTag, "cannot play \"" + file + "\": " + Mix_GetError());
}

void SdlAudio::stopBackgroundMusic() {
    note("music stop");
    Mix_HaltMusic();
    music_.reset();
}

void SdlAudio::setBackgroundMusicVolume(float volume) {
    note("music volume " + engine::sim::shortNumber(volume));
    musicVolume_ = std::clamp(volume, 0.0f, 1.0f);
    Mix_VolumeMusic(mixerVolume(musicVolume_));
}

engine::SoundId SdlAudio::playEffect(const std::string& file, bool loop, float /*pitch*/, float pan, float gain) {
    // Pitch is not applied: the mixer has no per-channel resampling, and the game only
    // ever asks for 1.0.
    const engine::SoundId id = ++lastId_;
    note("effect play " + engine::sim::quoted(file) + " loop=" + (loop ? "1" : "0") + " id=" + std::to_string(id));
    Mix_Chunk* sound = chunk(file);
    // The id is used up even when nothing sounds; later calls with it find no channel and do
    // nothing.
    if (!sound) return id;
    const int channel = Mix_PlayChannel(-1, sound, loop ? -1 : 0);
    if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) {
        engine::logLine(kTag, "no free channel for \"" + file + "\"");
        return id;
    }
    // Taking over the entry is what retires the handle of the channel's previous play.
    channels_[static_cast<size_t>(channel)] = {id, gain};
    Mix_Volume(channel, mixerVolume(effectsVolume_ * gain));
    const float p = std::clamp(pan, -1.0f, 1.0f);
    // Panning lowers just the far side: 0 gives 255 and 255, 0.5 gives 128 and 255, -1 gives 255
    // and 0.
    const auto left = static_cast<Uint8>(std::lround(255.0f * std::min(1.0f, 1.0f - p)));
    const auto right = static_cast<Uint8>(std::lround(255.0f * std::min(1.0f, 1.0f + p)));
    Mix_SetPanning(channel, left, right);
    return id;
}

int SdlAudio::channelOf(engine::SoundId id) const {
    if (id == 0) return -1;
    for (size_t c = 0; c < channels_.size(); ++c) {
        // The owner stays in the table after its sound ends, so the mixer is asked as well; a
        // paused channel still counts as playing.
        if (channels_[c].owner == id) return Mix_Playing(static_cast<int>(c)) ? static_cast<int>(c) : -1;
    }
    return -1;
}

void SdlAudio::stopEffect(engine::SoundId id) {
    note("effect stop " + std::to_string(id));
    const int channel = channelOf(id);
    if (channel >= 0) Mix_HaltChannel(channel);
}

void SdlAudio::stopAllEffects() {
    note("effect stop-all");
    Mix_HaltChannel(-1);
}

void SdlAudio::setEffectsVolume(float volume) {
    note("effects volume " + engine::sim::shortNumber(volume));
    effectsVolume_ = std::clamp(volume, 0.0f, 1.0f);
    // The saved gains keep the effects' relative loudness: volume 0.5 with gain 0.5 gives 32.
    for (size_t c = 0; c < channels_.size(); ++c)
        Mix_Volume(static_cast<int>(c), mixerVolume(effectsVolume_ * channels_[c].gain));
}

void SdlAudio::pauseAll() {
    Mix_Pause(-1);
    Mix_PauseMusic();
}

void SdlAudio::resumeAll() {
    Mix_Resume(-1);
    Mix_ResumeMusic();
}

bool SdlAudio::isPlaying(engine::SoundId id) const { return channelOf(id) >= 0; }

int SdlAudio::channelVolume(engine::SoundId id) const {
    const int channel = channelOf(id);
    // Passing -1 as the volume reads the current value without changing it.
    return channel < 0 ? -1 : Mix_Volume(channel, -1);
}

}  // namespace desktop
