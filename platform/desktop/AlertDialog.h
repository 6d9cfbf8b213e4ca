// The native alert as an SDL message box: the return text on the positive button, the
// cancel text on the negative one, the other text on a neutral one; an empty text means
// no such button. Escape picks the negative button when there is one.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "engine/platform/Host.h"

namespace desktop {

struct AlertButton {
    int id;  // the SDL button id: 1 positive, 2 negative, 3 neutral
    std::string text;
    Uint32 flags;
};

// Left to right: negative, neutral, positive. Texts all empty: one neutral "OK", so the
// box can still be closed.
std::vector<AlertButton> alertButtons(const engine::AlertTexts& texts);
// The host's button index (-1, -2, -3) for the SDL answer; a box closed without a button
// counts as the negative answer when there is one, else as neutral.
int hostButtonIndex(int sdlButtonId, const engine::AlertTexts& texts);

// Shows the box (modal: returns when the user answered) and returns the host's index.
int showAlertDialog(SDL_Window* parent, const engine::AlertTexts& texts);

}  // namespace desktop
