#include "game/bridge/HelperClass.h"

#include "engine/platform/Ads.h"
#include "engine/platform/Host.h"
#include "game/bridge/IMListener.h"

using namespace engine;

const std::string HelperClass::kHome = "home";
const std::string HelperClass::kGameOver = "gameover";
const std::string HelperClass::kRewarded = "rewarded";

void HelperClass::InitAdmob() {
    // The plugin does not own its listener; this one lives as long as the process, and a
    // second launch (the activity recreated) registers the same object again.
    static IMListener listener;
    ads().setListener(&listener);
}

void HelperClass::loadAd() { ads().cache(kHome); }
void HelperClass::loadFullAd() { ads().cache(kGameOver); }
void HelperClass::loadRewardAd() { ads().cache(kRewarded); }
void HelperClass::showAd() { ads().show(kHome); }
void HelperClass::hideAd() { ads().hide(kHome); }
void HelperClass::showFullAd() { ads().show(kGameOver); }
void HelperClass::showRewardAd() { ads().show(kRewarded); }
bool HelperClass::isAdAvailable(const std::string& name) { return ads().isAvailable(name); }

void HelperClass::OpenRate() { host().openRatePage(); }

void HelperClass::OpenShare(const std::string& fileName) {
    if (host().saveImageAndShare(fileName)) Toast();
}

void HelperClass::Toast() { host().showToast(); }
