// The title screen: title art, four idly jumping characters and the Play, Rate, Share
// and More buttons. The back key opens and closes the quit box.
#pragma once

#include <array>
#include <string>

#include "engine/base/Geometry.h"
#include "engine/scene/Layer.h"
#include "game/app/NodeHelpers.h"

namespace engine {
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class Scene;
class Sprite;
}  // namespace engine

class MainScreen : public engine::Layer {
public:
    static MainScreen* create();
    static engine::Scene* createScene();
    bool init() override;
    std::string className() const override { return "MainScreen"; }

    void EnableTouch();
    void DisableTouch();
    // Disables touch and enables it again after `delay` seconds.
    void TouchMethod(float delay);
    void EnableKeyback();
    void DisableKeyback();
    // One character, picked at random, hops twice on the spot.
    void jumpAction();

    enum Button { kPlay = 0, kRate = 1, kShare = 2, kMore = 3 };
    static constexpr int kQuitBoxTag = 1000;
    static constexpr const char* kSharePicture = ::kSharePicture;

    // Children kept for later use; the layer owns them.
    engine::Sprite* background = nullptr;
    engine::Sprite* title = nullptr;
    std::array<engine::Sprite*, 4> characters{};
    std::array<engine::Vec2, 4> homePositions{};
    std::array<engine::Sprite*, 4> buttons{};  // Play, Rate, Share, More
    engine::Sprite* playHitArea = nullptr;
    engine::Vec2 touchPoint;
    engine::Vec2 playTouchPoint;
    engine::EventListenerTouchOneByOne* touchListener = nullptr;
    engine::EventListenerKeyboard* keyListener = nullptr;
    int quitBoxTag = kQuitBoxTag;

private:
    void buildObjects();
    bool onTouchBegan(engine::Vec2 location);
    void onKeyReleased(int keyCode);
    // Saves the title without its buttons as the share picture, then hands it to the
    // host 0.3 s later.
    void shareScreenshot();
};
