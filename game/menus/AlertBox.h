// The quit box opened by the back key: on the title screen it asks whether to quit the
// game, in a building level whether to leave the level. The opener adds it as a child
// under its own quit-box tag and removes it on the next back key.
#pragma once

#include <string>

#include "engine/scene/Layer.h"

namespace engine {
class Label;
class MenuItem;
class MenuItemSprite;
class Scene;
class Sprite;
}  // namespace engine

class AlertBox : public engine::Layer {
public:
    static AlertBox* create();
    static engine::Scene* createScene();
    bool init() override;
    void onEnter() override;
    std::string className() const override { return "AlertBox"; }

    // Sets the mode (true: quit the game; false: leave the level) and adds the texts.
    void createText(bool quitGame);

    void YesClicked(engine::MenuItem* sender);
    void NoClicked(engine::MenuItem* sender);
    // Taps outside the popup land here and do nothing.
    void BgClicked(engine::MenuItem* sender);

    // Above every global z-order a screen gives its own nodes.
    static constexpr float kGlobalZ = 100000.0f;
    // "Black 2.png" (400 x 300) at this scale covers the window with a margin.
    static constexpr float kDimmerScale = 3.0f;

    bool quitMode = false;
    engine::Sprite* popup = nullptr;
    engine::MenuItemSprite* dimmer = nullptr;
    engine::MenuItemSprite* yesButton = nullptr;
    engine::MenuItemSprite* noButton = nullptr;
    engine::Label* titleLabel = nullptr;
    engine::Label* messageLabel = nullptr;

private:
    static void raise(engine::Node* node);
};
