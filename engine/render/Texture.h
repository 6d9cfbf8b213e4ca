// A decoded image in memory: RGBA, 8 bits a channel, premultiplied alpha, rows from the
// top. Textures are shared through the TextureCache; render textures own theirs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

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

    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& sourceFile() const { return sourceFile_; }
    // True for the stand-in used when a file was missing or broken.
    bool isPlaceholder() const { return placeholder_; }
    void markPlaceholder() { placeholder_ = true; }

    const uint8_t* pixels() const { return pixels_.data(); }
    uint8_t* mutablePixels() { ++version_; return pixels_.data(); }
    // Bumped on every write access, so caches derived from the pixels can notice.
    uint64_t version() const { return version_; }

private:
    Texture(int w, int h, std::vector<uint8_t> px, std::string file);
    int width_, height_;
    std::vector<uint8_t> pixels_;
    std::string sourceFile_;
    bool placeholder_ = false;
    uint64_t version_ = 0;
};

}  // namespace engine
