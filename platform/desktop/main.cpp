// plumtopia: the game in a desktop window.
#include "platform/desktop/DesktopApp.h"

int main(int argc, char** argv) { return desktop::desktopMain(argc, argv, PLUMTOPIA_ASSET_DIR); }
