// A decoded image in memory: RGBA, 8 bits a channel, premultiplied alpha, rows from the
// top. Textures are shared through the TextureCache; render textures own theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

struct DecodedImage;
namespace raster {
struct PreparedTexels;
}

class Texture : public Ref {
public:
    // An owned pixel buffer (premultiplied RGBA, width * height * 4 bytes, top row first).
    static Texture* create(int width, int height, std::vector<uint8_t> premultipliedRgba,
                           std::string sourceFile = {});
    static Texture* createBlank(int width, int height);  // transparent black
    // The stand-in for a missing or broken picture: `side` x `side` pixels of magenta and
    // black checks `checkSide` pixels wide, impossible to mistake for real art.
    static Texture* createPlaceholder(int side, int checkSide, std::string sourceFile = {});
    // The same stand-in at `width` x `height`, the size the missing picture would have had.
    static Texture* createPlaceholder(int width, int height, int checkSide, std::string sourceFile = {});
    // An image file whose header gave `width` x `height`, decoded on first use of its
    // pixels: scenes load far more pictures than any one frame shows, and headless play
    // draws almost none. Should the decode fail then, the texture becomes a placeholder
    // of the same size (magenta and black checks) and one line is logged.
    static Texture* createDeferred(int width, int height, std::vector<unsigned char> encoded, std::string sourceFile);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& sourceFile() const { return sourceFile_; }
    // True for the stand-in used when a file was missing or broken (asking decodes a
    // deferred image, since only decoding tells).
    bool isPlaceholder() const {
        decode();
        return placeholder_;
    }
    void markPlaceholder() { placeholder_ = true; }

    const uint8_t* pixels() const {
        decode();
        return pixels_.data();
    }
    uint8_t* mutablePixels() {
        decode();
        ++version_;
        return pixels_.data();
    }
    // False while a deferred image still waits for its first use.
    bool isDecoded() const { return encoded_.empty(); }
    // Decodes the deferred ones among `textures` at once, several at a time on worker
    // threads (a new scene's first frame needs all its pictures). Called on the main thread.
    static void decodeAll(const std::vector<const Texture*>& textures);
    // Bumped on every write access, so caches derived from the pixels can notice.
    uint64_t version() const { return version_; }
    // Unique over the process: tells apart textures that happen to reuse an address.
    uint64_t serial() const { return serial_; }
    // What the rasterizer works out once about a small picture's pixels, made on first ask
    // (`blocks`: with its 2 x 2 blocks, for one drawn as particles or turned; blocks asked for
    // later are added to the same preparation). Null for a big picture or one that was ever
    // written to: render textures change after being drawn from. Main thread.
    const raster::PreparedTexels* prepared(bool blocks) const;
    // Whether the picture moves while drawn turned: drawn turned in the frame before `frame`
    // (as the renderer numbers its frames) under another mapping than in its first turned draw
    // of that frame, or of this one. Main thread.
    bool turnedAndMoving(uint64_t frame, uint64_t mapping) const;
    ~Texture() override;

private:
    Texture(int w, int h, std::vector<uint8_t> px, std::string file);
    void decode() const {
        if (!encoded_.empty()) decodeNow();
    }
    void decodeNow() const;
    // Takes a decoded image (or the reason there is none) as this texture's pixels.
    void adopt(std::optional<DecodedImage> image, const std::string& error) const;
    int width_, height_;
    // Filled from encoded_ on first use; both change only in that step.
    mutable std::vector<uint8_t> pixels_;
    mutable std::vector<unsigned char> encoded_;
    std::string sourceFile_;
    mutable bool placeholder_ = false;
    uint64_t version_ = 0;
    uint64_t serial_;
    mutable std::unique_ptr<raster::PreparedTexels> prepared_;
    // The last frame drawn turned and the mapping of its first turned draw; that of the frame
    // before it, if that one drew it turned too; and whether it has moved since.
    mutable uint64_t turnedFrame_ = 0, turnedMapping_ = 0, previousMapping_ = 0;
    mutable bool hasPrevious_ = false, moving_ = false;
};

}  // namespace engine
