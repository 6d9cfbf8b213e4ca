// The mobile ads plugin, addressed by placement names ("home", "gameover", "rewarded",
// "top_banner"). The game never waits on an ad: every call returns at once and the
// plugin reports back through the listener, on the main thread.
#pragma once

#include <memory>
#include <string>

namespace engine {

class AdsListener {
public:
    virtual ~AdsListener() = default;
    // In the plugin's slot order.
    virtual void onAdReceived(const std::string& name) = 0;
    virtual void onAdFailedToLoad(const std::string& name, const std::string& message) = 0;
    virtual void onWillPresentScreen(const std::string& name) = 0;
    virtual void onDidDismissScreen(const std::string& name) = 0;
    virtual void onWillDismissScreen(const std::string& name) = 0;
    virtual void onWillLeaveApplication(const std::string& name) = 0;
    virtual void onReward(const std::string& name, const std::string& currency, double amount) = 0;
};

class AdsPlugin {
public:
    virtual ~AdsPlugin() = default;
    virtual void init() = 0;
    // The plugin does not own the listener; the game keeps it alive for the process.
    virtual void setListener(AdsListener* listener) = 0;
    virtual void cache(const std::string& name) = 0;
    virtual void show(const std::string& name) = 0;
    virtual void hide(const std::string& name) = 0;
    virtual bool isAvailable(const std::string& name) const = 0;
};

// The installed plugin; until a front end installs one, calls log "not available".
AdsPlugin& ads();
void setAdsPlugin(std::unique_ptr<AdsPlugin> plugin);

}  // namespace engine
