/*
 * Answers the ads plugin by comparing the placement name with HelperClass's constants and calling
 * back into HelperClass; it keeps no state between notifications, and a name that matches neither
 * test in a handler is ignored.
 */
#include "game/bridge/IMListener.h"

#include "game/bridge/HelperClass.h"

void IMListener::onAdReceived(const std::string& name) {
    if (name == HelperClass::kHome) HelperClass::showAd();
}

void IMListener::onAdFailedToLoad(const std::string&, const std::string&) {}
void IMListener::onWillPresentScreen(const std::string&) {}
void IMListener::onDidDismissScreen(const std::string&) {}

void IMListener::onWillDismissScreen(const std::string& name) {
    if (name == HelperClass::kGameOver) {
        HelperClass::loadFullAd();
    } else if (name == HelperClass::kRewarded) {
        HelperClass::loadRewardAd();
    }
}

void IMListener::onWillLeaveApplication(const std::string&) {}
void IMListener::onReward(const std::string&, const std::string&, double) {}
