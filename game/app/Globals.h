// Process-wide flags shared by the screens. Not saved: they live as long as the
// process and survive scene changes.
#pragma once

// True while the level overlay's settings panel is closed.
extern bool setting;
// The level overlay's sound switch; true means sound on.
extern bool music;
// Horizontal scale of most buttons, icons and many sprites; set again at launch.
extern float BtnX;
// Set at launch; the title screen narrows its layer by BtnX when it is true.
extern bool isIphone;
