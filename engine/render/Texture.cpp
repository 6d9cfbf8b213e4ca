#include "engine/render/Texture.h"

#include "engine/base/Log.h"

namespace engine {

Texture::Texture(int w, int h, std::vector<uint8_t> px, std::string file)
    : width_(w), height_(h), pixels_(std::move(px)), sourceFile_(std::move(file)) {}

Texture* Texture::create(int width, int height, std::vector<uint8_t> premultipliedRgba, std::string sourceFile) {
    if (width < 0 || height < 0 ||
        premultipliedRgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        logLine("texture", "pixel buffer does not match " + std::to_string(width) + " x " + std::to_string(height));
        return nullptr;
    }
    return autoreleased(new (std::nothrow) Texture(width, height, std::move(premultipliedRgba), std::move(sourceFile)));
}

Texture* Texture::createBlank(int width, int height) {
    if (width < 0 || height < 0) return nullptr;
    return create(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
}

Texture* Texture::createPlaceholder(int side, int checkSide, std::string sourceFile) {
    return createPlaceholder(side, side, checkSide, std::move(sourceFile));
}

Texture* Texture::createPlaceholder(int width, int height, int checkSide, std::string sourceFile) {
    if (width < 0 || height < 0 || checkSide <= 0) return nullptr;
    std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t magenta = ((x / checkSide) + (y / checkSide)) % 2 == 0 ? 255 : 0;
            uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            p[0] = p[2] = magenta;
            p[1] = 0;
            p[3] = 255;
        }
    }
    Texture* texture = create(width, height, std::move(px), std::move(sourceFile));
    if (texture) texture->markPlaceholder();
    return texture;
}

}  // namespace engine
