#include "engine/sim/SimPlatform.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/platform/Ads.h"
#include "engine/render/Processors.h"
#include "engine/sim/StandInAds.h"
#include "engine/storage/SettingsStore.h"

namespace engine::sim {

class SimAudio : public AudioEngine {
public:
    explicit SimAudio(SimPlatform& p) : p_(p) {}

    void playBackgroundMusic(const std::string& file, bool loop) override {
        p_.trace_.event("music play " + quoted(file) + " loop=" + (loop ? "1" : "0"));
        p_.notePlayed(file);
    }
    void stopBackgroundMusic() override { p_.trace_.event("music stop"); }
    void setBackgroundMusicVolume(float v) override {
        musicVolume_ = v;
        p_.trace_.event("music volume " + shortNumber(v));
    }
    float backgroundMusicVolume() const override { return musicVolume_; }

    SoundId playEffect(const std::string& file, bool loop, float, float, float) override {
        const SoundId id = nextId_++;
        p_.trace_.event("effect play " + quoted(file) + " loop=" + (loop ? "1" : "0") + " id=" + std::to_string(id));
        p_.notePlayed(file);
        return id;
    }
    void stopEffect(SoundId id) override { p_.trace_.event("effect stop " + std::to_string(id)); }
    void stopAllEffects() override { p_.trace_.event("effect stop-all"); }
    void setEffectsVolume(float v) override {
        effectsVolume_ = v;
        p_.trace_.event("effects volume " + shortNumber(v));
    }
    float effectsVolume() const override { return effectsVolume_; }

private:
    SimPlatform& p_;
    float musicVolume_ = 1.0f;
    float effectsVolume_ = 1.0f;
    SoundId nextId_ = 1;
};

class SimHost : public Host {
public:
    explicit SimHost(SimPlatform& p) : p_(p) {}

    bool openRatePage() override { return call("openRatePage", ""); }
    bool saveImageAndShare(const std::string& fileName) override {
        return call("SaveImageAndroidJNI", " " + quoted(fileName));
    }
    bool showToast() override { return call("JNIToast", ""); }
    std::optional<std::string> showNativeAlert(const AlertTexts& t) override {
        if (p_.missingHostMethods_.count("showNativeAlert")) return std::nullopt;
        const std::string key = "alert-" + std::to_string(++p_.alertCounter_);
        p_.trace_.event("alert show " + quoted(t.title) + " " + quoted(t.message) + " " + quoted(t.cancelText) + " " +
                        quoted(t.returnText) + " " + quoted(t.otherText) + " key=" + quoted(key));
        p_.openAlerts_.push_back(key);
        return key;
    }

private:
    bool call(const std::string& method, const std::string& args) {
        if (p_.missingHostMethods_.count(method)) return false;
        p_.trace_.event("host " + method + args);
        return true;
    }
    SimPlatform& p_;
};

class SimUrlOpener : public UrlOpener {
public:
    explicit SimUrlOpener(SimPlatform& p) : p_(p) {}
    bool openUrl(const std::string& url) override {
        p_.trace_.event("url " + quoted(url));
        return true;
    }

private:
    SimPlatform& p_;
};

SimPlatform::SimPlatform() : trace_([this] { return now(); }) {}

SimPlatform::~SimPlatform() { uninstall(); }

void SimPlatform::install() {
    if (installed_) return;
    installed_ = true;
    setAudioEngine(std::make_unique<SimAudio>(*this));
    setAdsPlugin(std::make_unique<StandInAds>(clock_, [this](const std::string& text) { trace_.event(text); }));
    setHost(std::make_unique<SimHost>(*this));
    setUrlOpener(std::make_unique<SimUrlOpener>(*this));
    setLogSink([this](std::string_view tag, std::string_view message) {
        trace_.event("log " + std::string(tag) + " " + quoted(message));
    });
    noteStorageEvents([this](const std::string& text) { trace_.event(text); });
    SettingsStore::instance().setDurable(false);
}

void SimPlatform::uninstall() {
    if (!installed_) return;
    installed_ = false;
    SettingsStore::instance().setDurable(true);
    noteStorageEvents({});
    setLogSink({});
    setUrlOpener(nullptr);
    setHost(nullptr);
    setAdsPlugin(nullptr);
    setAudioEngine(nullptr);
    trace_.flush();
}

bool SimPlatform::answerAlert(int buttonIndex) {
    if (openAlerts_.empty()) return false;
    const std::string key = openAlerts_.back();
    openAlerts_.pop_back();
    trace_.event("alert dismiss key=" + quoted(key) + " button=" + std::to_string(buttonIndex));
    host().deliverAlertDismissal(key, buttonIndex);
    return true;
}

std::vector<std::string> SimPlatform::takePlayed() { return std::exchange(played_, {}); }

void tuneAllocatorForReplays() {
#if defined(__GLIBC__)
    // Pictures and frames are big buffers that come and go with scenes, made on worker
    // threads. One heap for every thread lets the next picture reuse what any thread freed,
    // where a heap per thread kept its own; and kept out of mmap (the threshold is above any
    // picture), a freed buffer costs neither the unmapping, which interrupts every processor
    // the threads run on, nor the page faults of mapping it afresh.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void keepFreedPagesForReplays() {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLUMTOPIA_WARM_PAGES 0
#elif defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
#define PLUMTOPIA_WARM_PAGES 1
#else
#define PLUMTOPIA_WARM_PAGES 0
#endif

PageWarmup::PageWarmup(size_t bytes) {
#if PLUMTOPIA_WARM_PAGES
    if (bytes == 0 || usableProcessors() < 2) return;
    // Taken and given straight back: the block joins the top of the heap, which the trim
    // threshold keeps, and the allocations to come are cut from it.
    void* block = std::malloc(bytes);
    if (!block) return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    std::free(block);
    if (to <= from) return;
    // Populating leaves what is there as it is, so this thread may already be using the
    // pages; a step at a time, so the heap's growth on this thread never waits long for
    // the address space's lock. A kernel without the call refuses the first step.
    auto warm = [from, to] {
        constexpr uintptr_t kStep = 256 * 1024;
        for (uintptr_t at = from; at < to; at += kStep)
            if (::madvise(reinterpret_cast<void*>(at), std::min(kStep, to - at), MADV_POPULATE_WRITE) != 0) return;
    };
    try {
        // Below the replay's own threads: it only helps while a processor would idle.
        thread_ = startHelperThread([warm] {
            giveWayToOtherThreads();
            warm();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the pages fault in when used, as without this.
    }
#else
    (void)bytes;
#endif
}

PageWarmup::~PageWarmup() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace engine::sim
