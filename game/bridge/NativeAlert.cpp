/*
 * Links alerts shown through the host to the callbacks waiting for their answer. showWithCallback
 * installs the dismissal handler, shows the alert and then stores tag and callback under the
 * returned key; alertDidDismiss takes that entry out and calls it. The table has no lock, so these
 * calls belong on one thread.
 */
#include "game/bridge/NativeAlert.h"

#include <map>
#include <utility>

#include "engine/platform/Host.h"

namespace {

struct Entry {
    int tag = 0;
    NativeAlert::Callback callback;
};

std::map<std::string, Entry>& callbacks() {
    // Built on first use, so it is ready even for a call made during static initialisation.
    static std::map<std::string, Entry> table;
    return table;
}

}  // namespace

NativeAlert::ButtonType NativeAlert::buttonTypeFor(int buttonIndex) {
    switch (buttonIndex) {
        case engine::kAlertButtonPositive: return ButtonTypeReturn;
        case engine::kAlertButtonNegative: return ButtonTypeCancel;
        default: return ButtonTypeOther;
    }
}

void NativeAlert::attachToHost() {
    engine::host().setAlertDismissHandler(
        [](const std::string& key, int buttonIndex) { NativeAlert::alertDidDismiss(key, buttonIndex); });
}

void NativeAlert::showWithCallback(const std::string& title, const std::string& message, const std::string& cancelText,
                                   const std::string& returnText, const std::string& otherText, int tag,
                                   Callback callback) {
    // The front end may have installed a new host since launch.
    attachToHost();
    const std::optional<std::string> key =
        engine::host().showNativeAlert(engine::AlertTexts{title, message, cancelText, returnText, otherText});
    if (!key) return;
    // Stored after the host has returned the key, so a dismissal reported from inside
    // showNativeAlert would find no entry. A null callback is not stored or counted by
    // pendingCount, and a reused key replaces the older entry.
    if (callback) callbacks()[*key] = Entry{tag, std::move(callback)};
}

void NativeAlert::show(const std::string& title, const std::string& message, const std::string& cancelText) {
    showWithCallback(title, message, cancelText, "", "", 0, nullptr);
}

void NativeAlert::alertDidDismiss(const std::string& key, int buttonIndex) {
    auto found = callbacks().find(key);
    if (found == callbacks().end()) return;
    // Moved out first because erase destroys the node that `found` points to.
    Entry entry = std::move(found->second);
    // Forget it before calling: the callback may show another alert, which a host could
    // give the same key.
    callbacks().erase(found);
    entry.callback(entry.tag, buttonTypeFor(buttonIndex));
}

std::size_t NativeAlert::pendingCount() { return callbacks().size(); }
