// Calls into the host app (the Android activity and its native alert class), and the
// address opener. Every host call reports whether the host has the method: a host that
// lacks it makes the call a no-op that returns false (a missing method is not an error).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {

struct AlertTexts {
    std::string title;
    std::string message;
    std::string cancelText;  // negative button; empty: no such button
    std::string returnText;  // positive button; empty: no such button
    std::string otherText;   // neutral button; empty: no such button
};

// Host button indexes delivered with a dismissal.
inline constexpr int kAlertButtonPositive = -1;
inline constexpr int kAlertButtonNegative = -2;
inline constexpr int kAlertButtonNeutral = -3;

using AlertDismissHandler = std::function<void(const std::string& key, int buttonIndex)>;

class Host {
public:
    virtual ~Host() = default;
    virtual bool openRatePage() = 0;
    // Hands the picture `fileName` (in the writable folder) to the host's share step.
    virtual bool saveImageAndShare(const std::string& fileName) = 0;
    virtual bool showToast() = 0;
    // Shows an alert and returns its key at once, or nullopt when the host lacks alerts.
    // The dismissal arrives later, on the main thread, through the dismiss handler.
    virtual std::optional<std::string> showNativeAlert(const AlertTexts& texts) = 0;

    void setAlertDismissHandler(AlertDismissHandler handler) { dismissHandler_ = std::move(handler); }
    // For host implementations: deliver a dismissal (main thread only).
    void deliverAlertDismissal(const std::string& key, int buttonIndex) const {
        if (dismissHandler_) dismissHandler_(key, buttonIndex);
    }

private:
    AlertDismissHandler dismissHandler_;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Returns false when the address was refused or could not be opened.
    virtual bool openUrl(const std::string& url) = 0;
};

// The installed services; until a front end installs its own, calls log "not available"
// and return false / nullopt.
Host& host();
void setHost(std::unique_ptr<Host> host);
UrlOpener& urlOpener();
void setUrlOpener(std::unique_ptr<UrlOpener> opener);

}  // namespace engine
