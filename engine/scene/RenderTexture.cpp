/*
 * Keeps one retained texture as a canvas that nodes are rendered into and that can be cleared,
 * scanned for leftover pixels and written out as PNG. initWithSize() must succeed before create()
 * yields a canvas; drawing, clearing, scanning and saving then all work on that same texture. Its
 * pixels take four bytes each, with the top row first.
 */
#include "engine/scene/RenderTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Rasterizer.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"

namespace engine {
namespace {
// Canvases beyond this side are refused rather than allocated.
constexpr int kMaxSide = 8192;

// Clamping before the cast keeps 1.5 at 255 instead of wrapping; 0.5 gives 127.5, which rounds to
// 128.
uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

RenderTexture::RenderTexture() { setAnchorPoint({0.5f, 0.5f}); }

RenderTexture::~RenderTexture() {
    if (texture_) texture_->release();
}

RenderTexture* RenderTexture::create(int width, int height) {
    return autoreleasedIfInit(new (std::nothrow) RenderTexture(), [&](RenderTexture& rt) {
        return rt.initWithSize(width, height);
    });
}

bool RenderTexture::initWithSize(int width, int height) {
    if (!init()) return false;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        logLine("rendertexture", "refused a canvas of " + std::to_string(width) + " x " + std::to_string(height));
        return false;
    }
    texture_ = Texture::createBlank(width, height);
    if (!texture_) return false;
    // Pairs with the release() in the destructor.
    texture_->retain();
    setContentSize(Size{static_cast<float>(width), static_cast<float>(height)});
    return true;
}

void RenderTexture::draw(Node* node) {
    if (!node || !texture_) return;
    Renderer::instance().renderInto(node, *texture_);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a) {
    begin();
    clear(r, g, b, a);
}

// Colour is scaled by alpha first: (1, 0.5, 0, 0.5) has alpha 128 and stores 128, 64, 0, 128.
void RenderTexture::clear(float r, float g, float b, float a) {
    if (!texture_) return;
    const uint8_t alpha = channel(a);
    // Stored premultiplied, like every texture.
    auto pre = [&](float c) { return static_cast<uint8_t>(raster::div255(channel(c) * alpha)); };
    raster::Surface s{texture_->mutablePixels(), texture_->width(), texture_->height(), texture_->width() * 4};
    raster::fill(s, pre(r), pre(g), pre(b), alpha);
}

bool RenderTexture::isClearWithin(const Rect& box) const {
    if (!texture_) return true;
    const int w = texture_->width(), h = texture_->height();
    // An infinite or NaN edge gives no usable pixel index, so the answer is the cautious "not
    // clear".
    if (!std::isfinite(box.minX()) || !std::isfinite(box.maxX()) || !std::isfinite(box.minY()) ||
        !std::isfinite(box.maxY()))
        return false;
    // A pixel is drawn when its centre falls inside a quad, so the box's pixels and a margin
    // for rounding hold all a draw inside it can touch. Rows run from the top.
    auto index = [](float v) { return static_cast<int>(std::clamp(v, -1e6f, 1e6f)); };
    const int x0 = std::max(0, index(std::floor(box.minX())) - 2);
    const int x1 = std::min(w, index(std::ceil(box.maxX())) + 2);
    // The y axis flips here, so maxY gives the first row. With h = 768, a box from y 100 to 200
    // scans rows 566 up to, not including, 670. A box wholly above or below the canvas leaves no
    // rows and counts as clear.
    const int y0 = std::max(0, index(std::floor(h - box.maxY())) - 2);
    const int y1 = std::min(h, index(std::ceil(h - box.minY())) + 2);
    const uint8_t* pixels = texture_->pixels();
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = pixels + (static_cast<size_t>(y) * w + x0) * 4;
        const size_t bytes = static_cast<size_t>(std::max(0, x1 - x0)) * 4;
        // Gathers the row's bytes eight at a time, through memcpy because a row need not start on
        // an 8-byte boundary. Colour bytes count too, not just alpha.
        uint64_t any = 0;
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t v;
            std::memcpy(&v, row + i, 8);
            any |= v;
        }
        for (; i < bytes; ++i) any |= row[i];
        if (any) return false;
    }
    return true;
}

bool RenderTexture::saveToFile(const std::string& fileName) const {
    if (!texture_) return false;
    const auto path = FileUtils::instance().writableFile(fileName);  // logs a refused name itself
    if (!path) return false;
    if (!writePng(*path, texture_->width(), texture_->height(), texture_->pixels())) return false;
    // Reached only once the PNG has been written.
    FileUtils::instance().notifyWritten(fileName);
    return true;
}

}  // namespace engine
