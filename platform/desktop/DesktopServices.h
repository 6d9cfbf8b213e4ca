// The desktop's ads stand-in and host. Neither waits on anything: the ads stand-in answers
// on the frame clock with the real plugin's timing, and a native alert is queued, its key
// returned at once, and shown by the main loop on its next turn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/platform/Host.h"
#include "engine/sim/StandInAds.h"
#include "platform/desktop/FrameClock.h"

namespace desktop {

// The app's page in the store, opened by the rate button.
inline constexpr const char* kRatePageUrl = "https://play.google.com/store/apps/details?id=com.plumcrew.plumtopia";

// No ads network on the desktop: the stand-in, which also logs every call and notification.
class DesktopAds final : public engine::sim::StandInAds {
public:
    DesktopAds(FrameClock& clock, EventNote note);
};

struct PendingAlert {
    std::string key;
    engine::AlertTexts texts;
};

// Shows pictures and alerts through callbacks the main loop provides; the share step
// copies the saved picture to the user's pictures folder and shows where it went.
class DesktopHost final : public engine::Host {
public:
    DesktopHost(engine::UrlOpener& opener, EventNote note) : opener_(opener), note_(std::move(note)) {}

    bool openRatePage() override;
    bool saveImageAndShare(const std::string& fileName) override;
    bool showToast() override;
    std::optional<std::string> showNativeAlert(const engine::AlertTexts& texts) override;

    // The newest alert not shown yet (alerts stack: the newest is on top).
    std::optional<PendingAlert> takeNewestAlert();
    bool hasPendingAlerts() const { return !pending_.empty(); }
    // Delivers the user's answer (the host's button index) on the main thread.
    void answer(const std::string& key, int buttonIndex);

    // The short notice the toast asks for, until the main loop takes it.
    std::optional<std::string> takeNotice();

private:
    void note(const std::string& text) const {
        if (note_) note_(text);
    }

    engine::UrlOpener& opener_;
    EventNote note_;
    std::vector<PendingAlert> pending_;
    unsigned alertCounter_ = 0;
    std::string lastShared_;
    std::optional<std::string> notice_;
};

// Copies `source` into `folder` under a new name "Plumtopia-<date>-<time>[-n].png" that
// replaces no file there. Returns the new path, or nullopt (with `error`) on failure.
std::optional<std::string> copyPictureInto(const std::string& source, const std::string& folder, std::string* error);

}  // namespace desktop
