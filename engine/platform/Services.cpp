// The host services until a front end installs its own: every call says in one line
// that the service is not available and reports failure.
#include <string>

#include "engine/base/Log.h"
#include "engine/platform/Ads.h"
#include "engine/platform/Host.h"

namespace engine {
namespace {

// The calls below return normally after this line, so game code can run without a front end.
void notAvailable(const char* service, const std::string& call) { logLine(service, call + ": not available"); }

class NullAds final : public AdsPlugin {
public:
    void init() override { notAvailable("ads", "init"); }
    // The pointer is not kept, so a plugin installed later does not learn of it; set the listener
    // after installing the plugin.
    void setListener(AdsListener*) override { notAvailable("ads", "setListener"); }
    void cache(const std::string& name) override { notAvailable("ads", "cache \"" + name + "\""); }
    void show(const std::string& name) override { notAvailable("ads", "show \"" + name + "\""); }
    void hide(const std::string& name) override { notAvailable("ads", "hide \"" + name + "\""); }
    bool isAvailable(const std::string& name) const override {
        notAvailable("ads", "isAvailable \"" + name + "\"");
        return false;
    }
};

class NullHost final : public Host {
public:
    bool openRatePage() override {
        notAvailable("host", "openRatePage");
        return false;
    }
    bool saveImageAndShare(const std::string& fileName) override {
        notAvailable("host", "saveImageAndShare \"" + fileName + "\"");
        return false;
    }
    bool showToast() override {
        notAvailable("host", "showToast");
        return false;
    }
    // No key is returned and no dismissal follows, so a caller must not wait for one after
    // nullopt.
    std::optional<std::string> showNativeAlert(const AlertTexts& texts) override {
        notAvailable("host", "showNativeAlert \"" + texts.title + "\"");
        return std::nullopt;
    }
};

class NullUrlOpener final : public UrlOpener {
public:
    bool openUrl(const std::string& url) override {
        notAvailable("url", "openUrl \"" + url + "\"");
        return false;
    }
};

// Installed services, each falling back to its null one.
template <class Interface, class Null>
struct Slot {
    // Owned here; null means that the fallback answers.
    std::unique_ptr<Interface> installed;
    Null fallback;
    // Chosen anew at each call, so an installation takes effect at the next lookup, and installing
    // null brings the fallback back.
    Interface& get() { return installed ? *installed : fallback; }
};

// A function-local static is built at first use, so a service can be installed or called during
// the start-up of other static objects.
Slot<AdsPlugin, NullAds>& adsSlot() {
    static Slot<AdsPlugin, NullAds> slot;
    return slot;
}
Slot<Host, NullHost>& hostSlot() {
    static Slot<Host, NullHost> slot;
    return slot;
}
Slot<UrlOpener, NullUrlOpener>& urlSlot() {
    static Slot<UrlOpener, NullUrlOpener> slot;
    return slot;
}

}  // namespace

AdsPlugin& ads() { return adsSlot().get(); }
// Destroys the plugin installed before, so a reference obtained earlier from ads() must not be
// kept across this call.
void setAdsPlugin(std::unique_ptr<AdsPlugin> plugin) { adsSlot().installed = std::move(plugin); }
Host& host() { return hostSlot().get(); }
// The alert dismiss handler is stored in the Host object itself, so one set on the previous host
// or the fallback is not carried over and must be set again.
void setHost(std::unique_ptr<Host> h) { hostSlot().installed = std::move(h); }
UrlOpener& urlOpener() { return urlSlot().get(); }
void setUrlOpener(std::unique_ptr<UrlOpener> opener) { urlSlot().installed = std::move(opener); }

}  // namespace engine
