// The game's calls to the ads plugin and to the host app (rate page, share, toast).
// Every host call is a no-op when the host lacks the method.
#pragma once

#include <string>

class HelperClass {
public:
    // Placement names.
    static const std::string kHome;      // "home"
    static const std::string kGameOver;  // "gameover", the full-screen placement
    static const std::string kRewarded;  // "rewarded"

    // Registers the game's one ads listener with the plugin.
    static void InitAdmob();
    static void loadAd();
    static void loadFullAd();
    static void loadRewardAd();
    static void showAd();
    static void hideAd();
    static void showFullAd();
    static void showRewardAd();
    static bool isAdAvailable(const std::string& name);

    static void OpenRate();
    // Hands the saved picture to the host's share step; a toast follows when the host has it.
    static void OpenShare(const std::string& fileName);
    static void Toast();

    HelperClass() = delete;
};
