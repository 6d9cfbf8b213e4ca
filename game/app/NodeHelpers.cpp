#include "game/app/NodeHelpers.h"

#include "engine/action/Actions.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

using namespace engine;

Sprite* createSprite(Node* parent, const std::string& image, Vec2 position) {
    return createSprite(parent, image, position, 0);
}

Sprite* createSprite(Node* parent, const std::string& image, Vec2 position, int zOrder) {
    Sprite* sprite = Sprite::create(image);
    if (!sprite) return nullptr;
    sprite->setScale(1.0f);
    parent->addChild(sprite, zOrder);
    sprite->setPosition(position);
    return sprite;
}

Sprite* createBackground(Node* parent, const std::string& image) {
    const Size win = Director::instance().winSize();
    return createSprite(parent, image, Vec2{win.width * 0.5f, win.height * 0.5f});
}

void ReplaceScene(Scene* scene) { Director::instance().replaceScene(scene); }

void pressEffect(Node* node) {
    const float sx = node->scaleX();
    const float sy = node->scaleY();
    node->runAction(Sequence::create({ScaleTo::create(0.2f, sx - 0.1f, sy - 0.1f), ScaleTo::create(0.2f, sx, sy)}));
}

void playOnce(const std::string& file) { audio().playEffect(file, false, 1.0f, 0.0f, 1.0f); }

void playTapSound(const std::string& file) { playOnce(file); }
