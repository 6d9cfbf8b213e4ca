// Settings of the app itself (not of the player): fixed at build time.
#pragma once

// The maker's developer page in the app store, opened by the title screen's More button.
inline constexpr const char* kMoreAppsUrl = "https://play.google.com/store/apps/developer?id=Plumcrew";
