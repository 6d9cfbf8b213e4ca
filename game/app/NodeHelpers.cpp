/*
 * Builds sprites, particle systems and input listeners for the screens, and holds the actions and
 * sounds they share. The creating helpers attach the new node to the given parent and return a
 * plain pointer for further setup. Input helpers register with the director's event dispatcher,
 * while sharePicture() renders a node to a file and leaves the hand-over to a scheduled callback.
 */
#include "game/app/NodeHelpers.h"

#include "engine/action/Actions.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "game/app/Globals.h"
#include "engine/scene/Sprite.h"
#include "game/bridge/HelperClass.h"

using namespace engine;

Sprite* createSprite(Node* parent, const std::string& image, Vec2 position) {
    return createSprite(parent, image, position, 0);
}

Sprite* createSprite(Node* parent, const std::string& image, Vec2 position, int zOrder) {
    Sprite* sprite = Sprite::create(image);
    // Nothing has been added to the parent at this point, so callers must be ready for null when
    // the image gives no sprite.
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

EventListenerTouchOneByOne* addTouchListener(Node* owner, std::function<bool(Vec2)> began,
                                             std::function<void(Vec2)> moved, std::function<void(Vec2)> ended) {
    // Each handler is moved into a small adapter that passes on just the touch's location. All
    // three are called without a check, so none may be empty.
    EventListenerTouchOneByOne* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [began = std::move(began)](const Touch& t) { return began(t.location); };
    listener->onTouchMoved = [moved = std::move(moved)](const Touch& t) { moved(t.location); };
    listener->onTouchEnded = [ended = std::move(ended)](const Touch& t) { ended(t.location); };
    Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(listener, owner);
    return listener;
}

void enableKeyListener(Node* owner, EventListenerKeyboard*& listener, std::function<void(int)> released) {
    // The caller's pointer doubles as the mark that registration is done, so it must start out
    // null. On later calls `released` is ignored and the first handler stays in use.
    if (!listener) {
        listener = EventListenerKeyboard::create();
        listener->onKeyReleased = std::move(released);
        Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(listener, owner);
    }
    listener->setEnabled(true);
}

ParticleSystem* createParticles(Node* parent, const std::string& plist, Vec2 position, int zOrder) {
    ParticleSystem* system = ParticleSystem::create(plist);
    if (!system) return nullptr;
    parent->addChild(system, zOrder);
    system->setPosition(position);
    return system;
}

void sharePicture(Node* owner, Node* drawn, std::initializer_list<Node*> hidden) {
    TextureCache::instance().removeAllTextures();
    TextureCache::instance().removeUnusedTextures();

    const Size win = Director::instance().winSize();
    RefPtr<RenderTexture> canvas = RenderTexture::create(static_cast<int>(win.width), static_cast<int>(win.height));
    if (!canvas) return;
    canvas->setPosition(win.width * 0.5f, win.height * 0.5f);
    // The nodes are hidden only while the canvas is drawn. Afterwards they are made visible
    // whatever their state was before, so list only nodes that should be showing.
    for (Node* node : hidden) node->setVisible(false);
    canvas->begin();
    canvas->draw(drawn);
    canvas->end();
    for (Node* node : hidden) node->setVisible(true);

    if (!canvas->saveToFile(kSharePicture)) return;
    // The callback captures nothing, so it does not depend on the canvas or on any argument of
    // this function, which has returned by then.
    owner->scheduleOnce([](float) { HelperClass::OpenShare(kSharePicture); }, 0.3f, "OpenShare");
}

void ReplaceScene(Scene* scene) { Director::instance().replaceScene(scene); }

void pressEffect(Node* node) {
    // Both scales are read before the action starts, so the second step returns to them: a node at
    // 0.8 shrinks to 0.7 and grows back to 0.8. Reading each axis separately keeps a node with
    // unequal scales in shape.
    const float sx = node->scaleX();
    const float sy = node->scaleY();
    node->runAction(Sequence::create({ScaleTo::create(0.2f, sx - 0.1f, sy - 0.1f), ScaleTo::create(0.2f, sx, sy)}));
}

void pressButton(Node* button) {
    pressEffect(button);
    playTapSound(kMenuTapSound);
}

// The two relative turns cancel out, so the node does not drift however long it runs. With 5
// degrees and 2 seconds, one full cycle takes 4 seconds.
void sway(Node* node, float degrees, float seconds) {
    node->runAction(RepeatForever::create(
        Sequence::create({RotateBy::create(seconds, degrees), RotateBy::create(seconds, -degrees)})));
}

void playOnce(const std::string& file) { audio().playEffect(file, false, 1.0f, 0.0f, 1.0f); }

void playMenuMusic() {
    music = true;
    audio().setEffectsVolume(1.0f);
    audio().playBackgroundMusic("BG_Plumcrew.mp3", true);
    audio().setBackgroundMusicVolume(kMusicVolume);
}

void playTapSound(const std::string& file) { playOnce(file); }
