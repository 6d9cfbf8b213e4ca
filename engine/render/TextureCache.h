// Decoded images shared by file name. A missing, truncated or corrupt file gives one
// log line naming it and a visible placeholder texture (magenta and black checks) of the
// size the pack's image size table gives it (64 x 64 for a name the table lacks); the game
// goes on. The placeholder is cached under the name too, so the log line appears once.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/Texture.h"

namespace engine {

class TextureCache {
public:
    static TextureCache& instance();
    ~TextureCache();

    // The cache keeps one reference; callers retain what they keep.
    Texture* addImage(const std::string& fileName);
    Texture* find(const std::string& fileName) const;
    // Forgets every texture (those still in use stay alive through their users).
    void removeAllTextures();
    // Forgets textures only the cache still references.
    void removeUnusedTextures();
    size_t size() const { return textures_.size(); }
    // Every cached texture, in no particular order (for measurements).
    std::vector<const Texture*> textures() const;

private:
    std::unordered_map<std::string, Texture*> textures_;
};

}  // namespace engine
