// Puts the engine's finished frame on the window: uploads it to one streaming texture and
// stretches it over the whole window (exact fit: both axes, no borders), with the short
// in-game notice drawn on top when there is one.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "engine/render/Renderer.h"

namespace desktop {

class Presenter {
public:
    // Null (with `error`) when no renderer can be made for the window. `software` asks
    // for SDL's software renderer.
    static std::unique_ptr<Presenter> create(SDL_Window* window, bool software, std::string* error);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Upload, stretch, notice, present.
    void present(const engine::FrameBuffer& frame);
    // Shows the last frame again (after an expose or a resize).
    void presentAgain();

    // A one-line notice at the bottom of the picture; empty text removes it.
    void setNotice(const std::string& text);
    bool hasNotice() const { return notice_ != nullptr; }

    const char* rendererName() const { return info_.name; }
    // The last present() split in two, in seconds: the upload of the frame, and the
    // stretch with the notice and the present.
    double lastUploadSeconds() const { return uploadSeconds_; }
    double lastDrawSeconds() const { return drawSeconds_; }

private:
    Presenter(SDL_Window* window, SDL_Renderer* renderer);
    void draw();

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_RendererInfo info_ {};
    SDL_Texture* frame_ = nullptr;
    int frameWidth_ = 0, frameHeight_ = 0;
    SDL_Texture* notice_ = nullptr;
    int noticeWidth_ = 0, noticeHeight_ = 0;
    double uploadSeconds_ = 0, drawSeconds_ = 0;
};

}  // namespace desktop
