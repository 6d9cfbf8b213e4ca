// The browser's platform services: the ads stand-in (no ads network on the web), the host
// as in-page dialogs and downloads, and an address opener that opens http and https
// addresses in a new tab and refuses anything else.
#pragma once

#include <functional>
#include <string>

#include "engine/platform/Host.h"
#include "engine/sim/FrameClock.h"
#include "engine/sim/StandInAds.h"

namespace web {

// The app's page in the store, opened by the rate button (the desktop's, too).
inline constexpr const char* kRatePageUrl = "https://play.google.com/store/apps/details?id=com.plumcrew.plumtopia";

class WebAds final : public engine::sim::StandInAds {
public:
    explicit WebAds(engine::sim::FrameClock& clock);
};

// Only http and https leave the game; the address must have a host part.
bool isOpenableUrl(const std::string& url);

class WebUrlOpener final : public engine::UrlOpener {
public:
    bool openUrl(const std::string& url) override;
};

// Alerts are shown by the page at once and answered later by a click; until then the
// game stands still (the page calls answer()).
class WebHost final : public engine::Host {
public:
    bool openRatePage() override;
    bool saveImageAndShare(const std::string& fileName) override;
    bool showToast() override;
    std::optional<std::string> showNativeAlert(const engine::AlertTexts& texts) override;

    bool hasOpenAlerts() const { return openAlerts_ > 0; }
    // The user's answer (the host's button index), delivered on the main thread.
    void answer(const std::string& key, int buttonIndex);

private:
    unsigned alertCounter_ = 0;
    int openAlerts_ = 0;
    std::string lastShared_;
};

}  // namespace web
