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

}  // namespace engine
