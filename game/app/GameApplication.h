// The application object the engine calls at launch and on trips to the background.
// It holds no state; the one instance lives in the native entry's owner.
#pragma once

#include "engine/platform/Application.h"

class GameApplication : public engine::Application {
public:
    GameApplication() = default;

    void initSurfaceAttributes() override;
    // The launch sequence: ads, view, frame rate, flags, first-run defaults, design
    // resolution, ads listener, then the title screen.
    bool applicationDidFinishLaunching() override;
    // Pause and resume the main loop only: sound, ads and saved keys stay as they are.
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

    // Writes the defaults of every saved key when "FirsTime" is not yet true.
    static void writeFirstRunDefaults();
};
