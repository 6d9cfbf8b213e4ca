/*
 * Passes sound requests to the page's Module.plumtopiaAudio object through the EM_JS bridges. File
 * names are first resolved to asset paths, and volumes, pan and gain are brought into range on
 * this side. The two volumes are kept here, so their getters answer without asking the page;
 * nothing here records which sounds are playing.
 */
#include "platform/web/WebAudio.h"

#include <emscripten.h>

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

EM_JS(void, plumtopia_js_music, (const char* path, int loop), { Module.plumtopiaAudio.music(UTF8ToString(path), !!loop); });
EM_JS(void, plumtopia_js_music_stop, (), { Module.plumtopiaAudio.stopMusic(); });
EM_JS(void, plumtopia_js_music_volume, (double v), { Module.plumtopiaAudio.musicVolume(v); });
EM_JS(void, plumtopia_js_effect, (int id, const char* path, int loop, double pitch, double pan, double gain),
      { Module.plumtopiaAudio.effect(id, UTF8ToString(path), !!loop, pitch, pan, gain); });
EM_JS(void, plumtopia_js_effect_stop, (int id), { Module.plumtopiaAudio.stopEffect(id); });
EM_JS(void, plumtopia_js_effects_stop_all, (), { Module.plumtopiaAudio.stopAllEffects(); });
EM_JS(void, plumtopia_js_effects_volume, (double v), { Module.plumtopiaAudio.effectsVolume(v); });
EM_JS(void, plumtopia_js_audio_pause, (int paused), { Module.plumtopiaAudio.pause(!!paused); });

namespace web {
namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Music and effects share missing_, so a name missing for both is logged under the label of
// whichever asked first.
std::optional<std::string> WebAudio::pathOf(const std::string& file, const char* what) {
    auto path = engine::FileUtils::instance().fullPathForAsset(file);
    // Named once: a missing sound asked for again and again is still one line.
    if (!path && missing_.insert(file).second) engine::logLine("audio", std::string("missing ") + what + " \"" + file + "\"");
    return path;
}

void WebAudio::playBackgroundMusic(const std::string& file, bool loop) {
    if (const auto path = pathOf(file, "music")) plumtopia_js_music(path->c_str(), loop ? 1 : 0);
}

void WebAudio::stopBackgroundMusic() { plumtopia_js_music_stop(); }

void WebAudio::setBackgroundMusicVolume(float volume) {
    // The clamped value is what the getter reports: asking for 1.4 stores and sends 1.0.
    musicVolume_ = clamp01(volume);
    plumtopia_js_music_volume(musicVolume_);
}

engine::SoundId WebAudio::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
    // The id is taken before the lookup, so a missing file uses one up as well. If the first sound
    // is missing the caller still gets 1, and the next sound gets 2.
    const engine::SoundId id = ++lastId_;
    if (const auto path = pathOf(file, "sound")) {
        // A pitch of zero or below plays at 1.0; a pan of 1.7 becomes 1.
        plumtopia_js_effect(static_cast<int>(id), path->c_str(), loop ? 1 : 0, pitch > 0 ? pitch : 1.0,
                            std::clamp(pan, -1.0f, 1.0f), clamp01(gain));
    }
    return id;
}

void WebAudio::stopEffect(engine::SoundId id) { plumtopia_js_effect_stop(static_cast<int>(id)); }

void WebAudio::stopAllEffects() { plumtopia_js_effects_stop_all(); }

void WebAudio::setEffectsVolume(float volume) {
    effectsVolume_ = clamp01(volume);
    plumtopia_js_effects_volume(effectsVolume_);
}

void WebAudio::pauseAll() { plumtopia_js_audio_pause(1); }
void WebAudio::resumeAll() { plumtopia_js_audio_pause(0); }

}  // namespace web
