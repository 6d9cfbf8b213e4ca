// The game's ads listener. Only two notifications act: "home" received is shown at
// once, and a dismissed full-screen or rewarded ad is cached again. Watching the
// rewarded ad grants nothing.
#pragma once

#include "engine/platform/Ads.h"

class IMListener : public engine::AdsListener {
public:
    void onAdReceived(const std::string& name) override;
    void onAdFailedToLoad(const std::string& name, const std::string& message) override;
    void onWillPresentScreen(const std::string& name) override;
    void onDidDismissScreen(const std::string& name) override;
    void onWillDismissScreen(const std::string& name) override;
    void onWillLeaveApplication(const std::string& name) override;
    void onReward(const std::string& name, const std::string& currency, double amount) override;
};
