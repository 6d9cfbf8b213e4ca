// The simulated platform: a virtual clock at 60 frames per second and recording
// stand-ins for the audio engine, the ads plugin, the host and the address opener.
// Every call is written to the trace; the ads plugin follows the real plugin's timing
// (an ad cached is received 0.5 s later; a full-screen show is dismissed 1.0 s later).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Host.h"
#include "engine/sim/FrameClock.h"
#include "engine/sim/Trace.h"

namespace engine::sim {

// The host's methods by the names the Android host gives them.
inline const std::set<std::string> kHostMethods = {"openRatePage", "SaveImageAndroidJNI", "JNIToast",
                                                   "showNativeAlert"};

class SimPlatform {
public:
    SimPlatform();
    ~SimPlatform();
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    // Installs the recorders as the engine's audio, ads, host and address opener, and
    // hooks the log, the settings store and saved files into the trace.
    void install();
    // Restores the engine's defaults and unhooks everything.
    void uninstall();

    double now() const { return clock_.now(); }
    unsigned long frames() const { return clock_.frames(); }
    // Advances the clock by one frame and delivers the plugin's notifications that fall due.
    void advanceFrame() { clock_.advance(); }

    Trace& trace() { return trace_; }

    // Host methods the simulated host lacks (names from kHostMethods).
    void setMissingHostMethods(std::set<std::string> methods) { missingHostMethods_ = std::move(methods); }

    // Native alerts shown and not yet answered, oldest first.
    const std::vector<std::string>& openAlerts() const { return openAlerts_; }
    // Answers the newest open alert with the host's button index; false when none is open.
    bool answerAlert(int buttonIndex);

    // Every file played (effects and music) since the last call of takePlayed().
    std::vector<std::string> takePlayed();

private:
    friend class SimAudio;
    friend class SimHost;
    friend class SimUrlOpener;

    void notePlayed(const std::string& file) { played_.push_back(file); }

    FrameClock clock_;
    Trace trace_;
    std::set<std::string> missingHostMethods_;
    std::vector<std::string> openAlerts_;
    unsigned alertCounter_ = 0;
    std::vector<std::string> played_;
    bool installed_ = false;
};

// The allocator settings replays play with (plumtopia-sim, and the benches that compare
// with it); call first thing in main. Does nothing off glibc.
void tuneAllocatorForReplays();
// Headless play (no frames drawn, so no peak to keep down) also keeps the pages freed
// memory held: the next scene's pictures and the next screenshot want them again, and
// giving them back and faulting them in anew costs more than the replay's own play.
void keepFreedPagesForReplays();

// Headless, with a processor to spare: the heap is grown by `bytes` at once and its new
// pages are faulted in on a thread of their own while the game starts on this one, so the
// pictures and frames made later land on pages already mapped. A fresh page costs about
// as much to fault in as to decode into; on the spare processor it costs the replay
// nothing. Call after keepFreedPagesForReplays (the grown heap must not be trimmed); the
// destructor waits for the thread. Does nothing off glibc, under sanitizers, or on one
// processor.
class PageWarmup {
public:
    explicit PageWarmup(size_t bytes);
    ~PageWarmup();
    PageWarmup(const PageWarmup&) = delete;
    PageWarmup& operator=(const PageWarmup&) = delete;

private:
    std::thread thread_;
};

}  // namespace engine::sim
