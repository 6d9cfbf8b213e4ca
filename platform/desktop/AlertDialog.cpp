/*
 * Shows an alert as a modal SDL message box and maps the answer back to the host's index.
 * showAlertDialog builds the buttons with alertButtons, lends them to SDL, and sends the id SDL
 * reports through hostButtonIndex. The ids below tie the two mappings together, so a new button
 * needs an entry in both.
 */
#include "platform/desktop/AlertDialog.h"

#include "engine/base/Log.h"

namespace desktop {
namespace {
constexpr int kPositiveId = 1, kNegativeId = 2, kNeutralId = 3;
}

std::vector<AlertButton> alertButtons(const engine::AlertTexts& t) {
    std::vector<AlertButton> buttons;
    if (!t.cancelText.empty()) buttons.push_back({kNegativeId, t.cancelText, SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT});
    if (!t.otherText.empty()) buttons.push_back({kNeutralId, t.otherText, 0});
    if (!t.returnText.empty()) buttons.push_back({kPositiveId, t.returnText, 0});
    if (buttons.empty()) buttons.push_back({kNeutralId, "OK", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT});
    return buttons;
}

int hostButtonIndex(int sdlButtonId, const engine::AlertTexts& t) {
    switch (sdlButtonId) {
        case kPositiveId: return engine::kAlertButtonPositive;
        case kNegativeId: return engine::kAlertButtonNegative;
        case kNeutralId: return engine::kAlertButtonNeutral;
        default: return t.cancelText.empty() ? engine::kAlertButtonNeutral : engine::kAlertButtonNegative;
    }
}

int showAlertDialog(SDL_Window* parent, const engine::AlertTexts& texts) {
    const auto buttons = alertButtons(texts);
    std::vector<SDL_MessageBoxButtonData> data;
    // Each entry borrows its text from buttons, which must stay alive and unchanged until
    // SDL_ShowMessageBox returns.
    for (const auto& b : buttons) data.push_back({b.flags, b.id, b.text.c_str()});
    SDL_MessageBoxData box {};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = parent;
    box.title = texts.title.c_str();
    box.message = texts.message.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    // -1 is no button's id, so a box that could not be shown is answered like a closed one, by the
    // default case of hostButtonIndex.
    int answer = -1;
    if (SDL_ShowMessageBox(&box, &answer) != 0) {
        engine::logLine("host", std::string("cannot show the alert \"") + texts.title + "\": " + SDL_GetError());
        answer = -1;
    }
    return hostButtonIndex(answer, texts);
}

}  // namespace desktop
