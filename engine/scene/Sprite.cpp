#include "engine/scene/Sprite.h"

#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace {
const std::string kNoFile;
}

Sprite::Sprite() { setAnchorPoint({0.5f, 0.5f}); }

Sprite::~Sprite() {
    if (texture_) texture_->release();
}

Sprite* Sprite::create(const std::string& imageFile) {
    auto* sprite = new (std::nothrow) Sprite();
    if (!sprite) return nullptr;
    if (!sprite->initWithFile(imageFile)) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

Sprite* Sprite::createWithTexture(Texture* texture) {
    auto* sprite = new (std::nothrow) Sprite();
    if (!sprite) return nullptr;
    if (!sprite->initWithTexture(texture)) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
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
    if (texture) texture->retain();
    if (texture_) texture_->release();
    texture_ = texture;
    setContentSize(texture_ ? Size{static_cast<float>(texture_->width()), static_cast<float>(texture_->height())}
                            : Size{});
}

void Sprite::setTexture(const std::string& imageFile) { setTexture(TextureCache::instance().addImage(imageFile)); }

const std::string& Sprite::imageFile() const { return texture_ ? texture_->sourceFile() : kNoFile; }

}  // namespace engine
