/*
 * Connects the engine's host, ads and address-opening interfaces to functions of the page. Calls
 * go out through the EM_JS bridges; an alert's answer comes back later through WebHost::answer,
 * matched by the key that showNativeAlert returned. Sharing a picture and the toast are linked by
 * lastShared_, so the toast has to follow the share it reports on.
 */
#include "platform/web/WebServices.h"

#include <emscripten.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

// The page's side of each service (page/pre.js).
EM_JS(void, plumtopia_js_open_url, (const char* url), { Module.plumtopiaOpenUrl(UTF8ToString(url)); });
// slice copies the bytes out of the wasm heap, so the caller may free its buffer once this
// returns.
EM_JS(void, plumtopia_js_download, (const char* name, const unsigned char* data, int size),
      { Module.plumtopiaDownload(UTF8ToString(name), HEAPU8.slice(data, data + size)); });
EM_JS(void, plumtopia_js_notice, (const char* text), { Module.plumtopiaNotice(UTF8ToString(text)); });
EM_JS(void, plumtopia_js_alert,
      (const char* key, const char* title, const char* message, const char* cancel, const char* ret, const char* other), {
          Module.plumtopiaAlert(UTF8ToString(key), UTF8ToString(title), UTF8ToString(message), UTF8ToString(cancel),
                                UTF8ToString(ret), UTF8ToString(other));
      });

namespace web {

WebAds::WebAds(engine::sim::FrameClock& clock)
    : StandInAds(clock, [](const std::string& text) { engine::logLine("ads", text); }) {}

bool isOpenableUrl(const std::string& url) {
    for (const char* scheme : {"https://", "http://"}) {
        const std::string s = scheme;
        if (url.size() > s.size() && url.compare(0, s.size(), s) == 0) {
            const char c = url[s.size()];
            return c != '/' && c != '?' && c != '#';
        }
    }
    return false;
}

bool WebUrlOpener::openUrl(const std::string& url) {
    if (!isOpenableUrl(url)) {
        engine::logLine("url", "refused \"" + url + "\": only http and https addresses are opened");
        return false;
    }
    plumtopia_js_open_url(url.c_str());
    return true;
}

bool WebHost::openRatePage() {
    engine::urlOpener().openUrl(kRatePageUrl);
    return true;
}

bool WebHost::saveImageAndShare(const std::string& fileName) {
    // Cleared first, so that after a failed share showToast says "Done!" and does not name an
    // earlier picture.
    lastShared_.clear();
    const auto path = engine::FileUtils::instance().writableFile(fileName);
    std::ifstream in(path ? *path : std::string(), std::ios::binary);
    if (!path || !in) {
        engine::logLine("host", "no picture \"" + fileName + "\" to share");
        return true;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    lastShared_ = "Plumtopia-" + fileName;
    plumtopia_js_download(lastShared_.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    engine::logLine("host", "picture offered as the download " + lastShared_);
    return true;
}

bool WebHost::showToast() {
    plumtopia_js_notice(lastShared_.empty() ? "Done!" : ("Picture saved: " + lastShared_).c_str());
    return true;
}

std::optional<std::string> WebHost::showNativeAlert(const engine::AlertTexts& t) {
    const std::string key = "alert-" + std::to_string(++alertCounter_);
    // Counted before the page is called, so an answer arriving during that call still finds its
    // alert open.
    ++openAlerts_;
    plumtopia_js_alert(key.c_str(), t.title.c_str(), t.message.c_str(), t.cancelText.c_str(), t.returnText.c_str(),
                       t.otherText.c_str());
    return key;
}

void WebHost::answer(const std::string& key, int buttonIndex) {
    // Lowered before delivery, so code run by the delivery no longer sees this alert as open. The
    // guard keeps a surplus answer from driving the count below zero.
    if (openAlerts_ > 0) --openAlerts_;
    deliverAlertDismissal(key, buttonIndex);
}

}  // namespace web
