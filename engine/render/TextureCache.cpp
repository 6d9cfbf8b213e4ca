/*
 * Keeps one shared texture per file name, holding a reference of its own to each. A new name is
 * read from the assets and, if its header can be read, decoded later; otherwise it is decoded at
 * once, and a placeholder covers any failure. Placeholders are cached like real pictures, so a bad
 * name is not read again until its entry is removed.
 */
#include "engine/render/TextureCache.h"

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/ImageSizeTable.h"

namespace engine {
namespace {

constexpr int kPlaceholderSide = 64;
constexpr int kCheckSide = 8;

}  // namespace

TextureCache& TextureCache::instance() {
    static TextureCache cache;
    return cache;
}

TextureCache::~TextureCache() { removeAllTextures(); }

Texture* TextureCache::addImage(const std::string& fileName) {
    if (Texture* found = find(fileName)) return found;
    Texture* texture = nullptr;
    // readAsset logs a missing or refused name itself.
    if (auto bytes = FileUtils::instance().readAsset(fileName)) {
        std::string error;
        if (const auto header = readImageHeader(*bytes)) {
            // Gives null for a header with a zero or negative side, which leads to the placeholder
            // below.
            texture = Texture::createDeferred(header->width, header->height, std::move(*bytes), fileName);
        } else if (auto image = decodeImage(*bytes, &error)) {
            texture = Texture::create(image->width, image->height, std::move(image->rgba), fileName);
        } else {
            logLine("image", "cannot decode \"" + fileName + "\": " + error + "; using a placeholder");
        }
    }
    if (!texture) {
        // At the size the pack's table gives the picture, its sprite keeps its box and hit area.
        const std::optional<Size> size = imageSizeFromTable(fileName);
        const int width = size ? static_cast<int>(size->width) : kPlaceholderSide;
        const int height = size ? static_cast<int>(size->height) : kPlaceholderSide;
        texture = Texture::createPlaceholder(width, height, kCheckSide, fileName);
    }
    if (!texture) return nullptr;
    // The texture arrives autoreleased; without this reference the map would point at freed memory
    // once the pool lets go.
    texture->retain();
    textures_[fileName] = texture;
    return texture;
}

Texture* TextureCache::find(const std::string& fileName) const {
    auto it = textures_.find(fileName);
    return it == textures_.end() ? nullptr : it->second;
}

std::vector<const Texture*> TextureCache::textures() const {
    std::vector<const Texture*> all;
    all.reserve(textures_.size());
    for (const auto& [name, texture] : textures_) all.push_back(texture);
    return all;
}

void TextureCache::removeAllTextures() {
    // The map is emptied before the first release, so whatever a release sets off finds no entry
    // about to go.
    auto textures = std::move(textures_);
    textures_.clear();
    for (auto& [name, texture] : textures) texture->release();
}

void TextureCache::removeUnusedTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        // A fresh texture still has its creator's reference waiting in the pool.
        const int pooled = AutoreleasePool::instance().contains(it->second) ? 1 : 0;
        // A texture only the cache holds has count 1, or 2 while its creation reference is still
        // pooled, and both are dropped; a count of 2 with none pooled means someone uses it. A
        // pooled one lives on until the pool releases it.
        if (it->second->referenceCount() == 1 + pooled) {
            it->second->release();
            // erase returns the next entry, as the erased iterator can no longer be advanced.
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace engine
