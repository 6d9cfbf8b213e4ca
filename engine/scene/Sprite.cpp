/*
 * Ties a sprite's content size to the texture it holds. Both create functions and both init
 * functions end in setTexture(Texture*), the one place that swaps the retained texture and resizes
 * the sprite.
 */
#include "engine/scene/Sprite.h"

#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace {
// imageFile() returns a reference, so the case without a texture needs a string that outlives the
// call.
const std::string kNoFile;
}

Sprite::Sprite() { setAnchorPoint({0.5f, 0.5f}); }

Sprite::~Sprite() {
    if (texture_) texture_->release();
}

Sprite* Sprite::create(const std::string& imageFile) {
    return autoreleasedIfInit(new (std::nothrow) Sprite(), [&](Sprite& s) { return s.initWithFile(imageFile); });
}

Sprite* Sprite::createWithTexture(Texture* texture) {
    return autoreleasedIfInit(new (std::nothrow) Sprite(), [&](Sprite& s) { return s.initWithTexture(texture); });
}

bool Sprite::initWithFile(const std::string& imageFile) {
    return initWithTexture(TextureCache::instance().addImage(imageFile));
}

bool Sprite::initWithTexture(Texture* texture) {
    if (!init()) return false;
    setTexture(texture);
    return true;
}

void Sprite::setTexture(Texture* texture) {
    // Retaining before releasing keeps the texture alive when the sprite is given the one it
    // already holds. Null is accepted and leaves a zero size.
    if (texture) texture->retain();
    if (texture_) texture_->release();
    texture_ = texture;
    setContentSize(texture_ ? Size{static_cast<float>(texture_->width()), static_cast<float>(texture_->height())}
                            : Size{});
}

void Sprite::setTexture(const std::string& imageFile) { setTexture(TextureCache::instance().addImage(imageFile)); }

const std::string& Sprite::imageFile() const { return texture_ ? texture_->sourceFile() : kNoFile; }

}  // namespace engine
