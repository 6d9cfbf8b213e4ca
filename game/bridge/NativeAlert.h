// The host's native alert dialog. The host returns a key when it shows an alert and
// later reports the dismissal with that key and the button index, on the main thread.
// Callbacks wait in a process-wide table under their alert's key until then.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class NativeAlert {
public:
    enum ButtonType : int {
        ButtonTypeReturn = 1,   // the positive button (the return text: "Yes", "Back")
        ButtonTypeCancel = -1,  // the negative button (the cancel text)
        ButtonTypeOther = 0,    // anything else
    };
    using Callback = std::function<void(int tag, ButtonType type)>;

    // Shows an alert with the five texts (an empty text means no such button). When the
    // host lacks alerts nothing is shown and nothing is registered.
    static void showWithCallback(const std::string& title, const std::string& message, const std::string& cancelText,
                                 const std::string& returnText, const std::string& otherText, int tag,
                                 Callback callback);
    static void show(const std::string& title, const std::string& message, const std::string& cancelText);
    // Calls the callback registered under `key` once with its tag and the button type,
    // and forgets it. A key with no entry is ignored.
    static void alertDidDismiss(const std::string& key, int buttonIndex);

    // The host's button index as a button type: -1 gives 1, -2 gives -1, others 0.
    static ButtonType buttonTypeFor(int buttonIndex);
    // Routes the installed host's dismissals to alertDidDismiss.
    static void attachToHost();
    // Callbacks still waiting for a dismissal.
    static std::size_t pendingCount();

    NativeAlert() = delete;
};
