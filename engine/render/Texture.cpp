/*
 * Turns pixel buffers and encoded pictures into shared textures. A texture either gets its pixels
 * at once or keeps the encoded bytes until something needs the pixels; an empty encoded_ is what
 * marks it as decoded. Decoding has two halves: decodeImage, which leaves the texture alone and so
 * can run on workers, and adopt, which changes it. The lazy path runs both on the calling thread,
 * while decodeAll spreads the first half over threads and adopts after joining them.
 */
#include "engine/render/Texture.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "engine/base/Log.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Processors.h"
#include "engine/render/Rasterizer.h"

namespace engine {
namespace {

// Raised before use, so the first texture gets 1 and none gets 0. The counter is not atomic:
// textures must not be constructed on two threads at once.
uint64_t g_serials = 0;

// Cells whose column and row numbers add up to an even number are magenta. With checkSide 8, pixel
// (7, 0) is in cell (0, 0) and magenta, (8, 0) in cell (1, 0) and black, (8, 8) magenta again.
// checkSide must not be 0, and px must hold width * height * 4 bytes.
void paintChecks(uint8_t* px, int width, int height, int checkSide) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t magenta = ((x / checkSide) + (y / checkSide)) % 2 == 0 ? 255 : 0;
            uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            p[0] = p[2] = magenta;
            p[1] = 0;
            p[3] = 255;
        }
    }
}

constexpr int kLateCheckSide = 8;

}  // namespace

Texture::Texture(int w, int h, std::vector<uint8_t> px, std::string file)
    : width_(w), height_(h), pixels_(std::move(px)), sourceFile_(std::move(file)), serial_(++g_serials) {}

Texture::~Texture() = default;

const raster::PreparedTexels* Texture::prepared(bool blocks) const {
    if (version_ != 0 || static_cast<int64_t>(width_) * height_ > raster::kPreparedTexels || width_ <= 0 || height_ <= 0)
        return nullptr;
    // A picture one pixel wide or high has no 2 x 2 block, so its list stays empty; without the
    // size test every ask for blocks would prepare it again.
    if (!prepared_ || (blocks && prepared_->blocks.empty() && width_ >= 2 && height_ >= 2)) {
        decode();
        const raster::Image image{pixels_.data(), width_, height_, width_ * 4};
        raster::PreparedTexels made = raster::prepareTexels(image, blocks);
        // Blocks added later go into the preparation already handed out: quads made earlier
        // in the frame still point at it.
        if (prepared_)
            prepared_->blocks = std::move(made.blocks);
        else
            prepared_ = std::make_unique<raster::PreparedTexels>(std::move(made));
    }
    return prepared_.get();
}

bool Texture::turnedAndMoving(uint64_t frame, uint64_t mapping) const {
    if (frame != turnedFrame_) {
        // Must read turnedFrame_ before it is overwritten below. Frame 0 stands for "never drawn
        // turned", so a first draw in frame 1 does not count as following another.
        hasPrevious_ = turnedFrame_ != 0 && turnedFrame_ + 1 == frame;
        previousMapping_ = turnedMapping_;
        turnedFrame_ = frame;
        turnedMapping_ = mapping;
        moving_ = false;
    }
    // Drawn under mapping A in frame 7 and B in frame 8, the picture moves, and stays so for the
    // rest of frame 8 even if a later draw uses A. After a skipped frame there is nothing to
    // compare with and the answer is false.
    if (hasPrevious_ && mapping != previousMapping_) moving_ = true;
    return moving_;
}

Texture* Texture::createDeferred(int width, int height, std::vector<unsigned char> encoded, std::string sourceFile) {
    // Empty bytes are refused because the texture would then count as decoded while having no
    // pixels.
    if (width <= 0 || height <= 0 || encoded.empty()) return nullptr;
    Texture* texture = autoreleased(new (std::nothrow) Texture(width, height, {}, std::move(sourceFile)));
    if (texture) texture->encoded_ = std::move(encoded);
    return texture;
}

void Texture::decodeNow() const {
    std::string error;
    auto image = decodeImage(encoded_, &error);
    adopt(std::move(image), error);
}

void Texture::adopt(std::optional<DecodedImage> image, const std::string& error) const {
    // Swapping with a temporary frees the memory, which clear() need not do. It happens on failure
    // too, so a broken picture is decoded and logged only once.
    std::vector<unsigned char>().swap(encoded_);
    // The header's size has already been given out through width() and height(), so pixels of
    // another size cannot be taken.
    if (image && image->width == width_ && image->height == height_) {
        pixels_ = std::move(image->rgba);
        return;
    }
    logLine("image", "cannot decode \"" + sourceFile_ + "\": " + (image ? "its size changed while it was read" : error) +
                         "; using a placeholder");
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
    paintChecks(pixels_.data(), width_, height_, kLateCheckSide);
    placeholder_ = true;
}

void Texture::decodeAll(const std::vector<const Texture*>& textures) {
    std::vector<const Texture*> waiting;
    for (const Texture* t : textures)
        if (t && !t->isDecoded() && std::find(waiting.begin(), waiting.end(), t) == waiting.end()) waiting.push_back(t);
    // The count includes the calling thread: 3 pictures on 16 processors give 3 workers, 20
    // pictures give 8.
    const size_t workers = std::min<size_t>({waiting.size(), static_cast<size_t>(usableProcessors()), 8});
    if (workers < 2) {
        for (const Texture* t : waiting) t->decodeNow();
        return;
    }
    // Biggest first, so that no worker starts a big picture when the others are nearly done.
    // The order of the failures logged below stays the callers'.
    std::vector<size_t> order(waiting.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return waiting[a]->encoded_.size() > waiting[b]->encoded_.size();
    });
    // Workers only read the encoded bytes and fill their own slots; the textures change
    // (and any failure is logged) back on this thread.
    std::vector<std::optional<DecodedImage>> images(waiting.size());
    // Both vectors have their full size before any thread starts, so no slot moves while workers
    // write to it.
    std::vector<std::string> errors(waiting.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each position to one worker; a worker that draws a number
        // past the end stops.
        for (size_t k = next++; k < waiting.size(); k = next++) {
            const size_t i = order[k];
            images[i] = decodeImage(waiting[i]->encoded_, &errors[i]);
        }
    };
    std::vector<std::thread> threads;
    try {
        // Starts at 1 because this thread is a worker as well: 4 workers mean 3 new threads.
        for (size_t k = 1; k < workers; ++k) threads.push_back(startHelperThread(work));
    } catch (const std::system_error&) {
        // No threads to be had (a platform without them): this thread does the rest.
    }
    work();
    // The workers use this function's locals by reference, and their slots are complete only once
    // they are joined.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < waiting.size(); ++i) waiting[i]->adopt(std::move(images[i]), errors[i]);
}

Texture* Texture::create(int width, int height, std::vector<uint8_t> premultipliedRgba, std::string sourceFile) {
    if (width < 0 || height < 0 ||
        premultipliedRgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        logLine("texture", "pixel buffer does not match " + std::to_string(width) + " x " + std::to_string(height));
        return nullptr;
    }
    return autoreleased(new (std::nothrow) Texture(width, height, std::move(premultipliedRgba), std::move(sourceFile)));
}

Texture* Texture::createBlank(int width, int height) {
    // Checked before the buffer is sized, since a negative side cast to size_t would ask for an
    // enormous allocation.
    if (width < 0 || height < 0) return nullptr;
    return create(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
}

Texture* Texture::createPlaceholder(int side, int checkSide, std::string sourceFile) {
    return createPlaceholder(side, side, checkSide, std::move(sourceFile));
}

Texture* Texture::createPlaceholder(int width, int height, int checkSide, std::string sourceFile) {
    if (width < 0 || height < 0 || checkSide <= 0) return nullptr;
    std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    paintChecks(px.data(), width, height, checkSide);
    Texture* texture = create(width, height, std::move(px), std::move(sourceFile));
    if (texture) texture->markPlaceholder();
    return texture;
}

}  // namespace engine
