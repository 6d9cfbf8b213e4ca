/*
 * Draws engine frames through SDL and times the work. present() uploads the pixels into frame_ and
 * calls draw(), which clears the window, stretches that texture over it, lays the notice on top
 * and presents the result; presentAgain() runs draw() alone on the texture already held.
 * setNotice() only swaps the notice texture, so a change shows at the next draw. Both textures
 * belong to the one renderer made in create() and are destroyed before it.
 */
#include "platform/desktop/Presenter.h"

#include <algorithm>
#include <vector>

#include "engine/core/Director.h"
#include "engine/render/FontRasterizer.h"
#include "engine/render/Texture.h"

namespace desktop {
namespace {

constexpr float kNoticeFontSize = 22.0f;
// With 12 points of padding on both sides the widest box is 984 points, which fits the 1024-point
// design.
constexpr float kNoticeMaxWidth = 960.0f;
constexpr float kNoticePadding = 12.0f;
constexpr float kNoticeBottom = 24.0f;

// The counter starts at an arbitrary point, so only the difference between two readings means
// anything.
double seconds() {
    return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
}

}  // namespace

std::unique_ptr<Presenter> Presenter::create(SDL_Window* window, bool software, std::string* error) {
    // Bilinear stretching when the window is not 1024 x 768.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_Renderer* renderer = nullptr;
    // A failed accelerated renderer falls through to the software one, so an error means that the
    // software one failed too.
    if (!software) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        if (error) *error = std::string("cannot draw into the window: ") + SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<Presenter>(new Presenter(window, renderer));
}

Presenter::Presenter(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {
    SDL_GetRendererInfo(renderer_, &info_);
}

Presenter::~Presenter() {
    // Textures go first: SDL_DestroyRenderer frees those still attached to it, after which their
    // pointers are dead. The window is not destroyed here.
    if (notice_) SDL_DestroyTexture(notice_);
    if (frame_) SDL_DestroyTexture(frame_);
    SDL_DestroyRenderer(renderer_);
}

void Presenter::present(const engine::FrameBuffer& frame) {
    // The texture is made anew when the frame changes size, and tried again on each call while
    // there is none.
    if (!frame_ || frameWidth_ != frame.width || frameHeight_ != frame.height) {
        if (frame_) SDL_DestroyTexture(frame_);
        // RGBA32 is the byte order R, G, B, A on every machine, the frame's own layout.
        frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                   frame.height);
        frameWidth_ = frame.width;
        frameHeight_ = frame.height;
        // The frame is opaque (cleared to black): copy, don't blend.
        if (frame_) SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);
    }
    const double t0 = seconds();
    // The last argument is the length of a row in bytes: four per pixel, with no gap between rows.
    if (frame_) SDL_UpdateTexture(frame_, nullptr, frame.rgba.data(), frame.width * 4);
    const double t1 = seconds();
    draw();
    uploadSeconds_ = t1 - t0;
    drawSeconds_ = seconds() - t1;
}

void Presenter::presentAgain() { draw(); }

void Presenter::draw() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (frame_) SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    if (notice_) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        // Laid out in design points, then stretched like the frame.
        const engine::Size design = engine::Director::instance().winSize();
        // For a 2048 x 1536 output over a 1024 x 768 design both factors are 2. A 200 x 26 notice
        // gets a 224 x 50 box at (400, 694) in design points, so the box is drawn 448 x 100 at
        // (800, 1388).
        const float sx = static_cast<float>(w) / design.width, sy = static_cast<float>(h) / design.height;
        const float boxW = static_cast<float>(noticeWidth_) + 2 * kNoticePadding;
        const float boxH = static_cast<float>(noticeHeight_) + 2 * kNoticePadding;
        const SDL_FRect box {(design.width - boxW) / 2 * sx, (design.height - kNoticeBottom - boxH) * sy, boxW * sx,
                             boxH * sy};
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 170);
        SDL_RenderFillRectF(renderer_, &box);
        const SDL_FRect text {box.x + kNoticePadding * sx, box.y + kNoticePadding * sy,
                              static_cast<float>(noticeWidth_) * sx, static_cast<float>(noticeHeight_) * sy};
        SDL_RenderCopyF(renderer_, notice_, nullptr, &text);
    }
    SDL_RenderPresent(renderer_);
}

void Presenter::setNotice(const std::string& text) {
    if (notice_) SDL_DestroyTexture(notice_);
    // Cleared at once, so an early return below leaves no notice rather than a pointer to a
    // destroyed texture.
    notice_ = nullptr;
    if (text.empty()) return;
    engine::TextStyle style;
    style.fontFile = "arial.ttf";
    style.fontSize = kNoticeFontSize;
    const engine::Size size = engine::FontRasterizer::instance().measure(text, style.fontFile, style.fontSize, kNoticeMaxWidth);
    style.box = engine::Size{std::min(size.width, kNoticeMaxWidth), 0};
    style.hAlign = engine::TextHAlignment::Center;
    engine::RefPtr<engine::Texture> coverage = engine::FontRasterizer::instance().rasterize(text, style);
    if (!coverage) return;
    // White text: the coverage becomes the alpha of straight (not premultiplied) pixels.
    std::vector<uint8_t> pixels(coverage->pixels(), coverage->pixels() + coverage->width() * coverage->height() * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
    notice_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, coverage->width(),
                                coverage->height());
    if (!notice_) return;
    SDL_UpdateTexture(notice_, nullptr, pixels.data(), coverage->width() * 4);
    SDL_SetTextureBlendMode(notice_, SDL_BLENDMODE_BLEND);
    noticeWidth_ = coverage->width();
    noticeHeight_ = coverage->height();
}

}  // namespace desktop
