// The application base a game derives from. The front end creates the engine side,
// then calls these entry points on the main thread.
#pragma once

namespace engine {

struct SurfaceAttributes {
    int red = 8, green = 8, blue = 8, alpha = 8, depth = 24, stencil = 8;
};

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The one live application, or null.
    static Application* instance();

    // Before the view is created: the drawing surface the game asks for.
    virtual void initSurfaceAttributes() {}
    const SurfaceAttributes& surfaceAttributes() const { return surface_; }
    void setSurfaceAttributes(const SurfaceAttributes& s) { surface_ = s; }

    // Returns false when launch failed (the front end then quits).
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

private:
    SurfaceAttributes surface_;
};

}  // namespace engine
