#include "game/menus/AlertBox.h"

#include "engine/base/Color.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"
#include "game/menus/LevelScreen.h"

using namespace engine;

namespace {

// The same picture for the normal and the pressed look.
MenuItemSprite* imageItem(const std::string& image, MenuCallback callback) {
    return MenuItemSprite::create(Sprite::create(image), Sprite::create(image), std::move(callback));
}

// Centred on its place in both directions, so a short question sits where a long one does
// and neither climbs into the popup's top band.
Label* popupLabel(const std::string& text, float fontSize, Size popupSize) {
    Label* label = Label::createWithTTF(text, "arial.ttf", fontSize, Size{popupSize.width * 0.92f, 200.0f},
                                        TextHAlignment::Center, TextVAlignment::Center);
    label->setTextColor(colors::blue);
    return label;
}

}  // namespace

AlertBox* AlertBox::create() { return makeAutoreleased<AlertBox>(); }

Scene* AlertBox::createScene() {
    Scene* scene = Scene::create();
    if (AlertBox* box = create()) scene->addChild(box);
    return scene;
}

bool AlertBox::init() {
    if (!Layer::init()) return false;

    dimmer = imageItem("Black 2.png", [this](MenuItem* sender) { BgClicked(sender); });
    if (!dimmer) return false;
    dimmer->setPosition(512.0f, 384.0f);
    dimmer->setScale(kDimmerScale);
    addChild(Menu::createWithItems({dimmer}));

    popup = createSprite(this, "AlertPopup.png", {512.0f, 384.0f});
    popup->setScale(BtnX, 1.0f);
    const Size size = popup->contentSize();

    yesButton = imageItem("AlertContinue.png", [this](MenuItem* sender) { YesClicked(sender); });
    noButton = imageItem("AlertCancel.png", [this](MenuItem* sender) { NoClicked(sender); });
    if (!yesButton || !noButton) return false;
    yesButton->setPosition(size.width * 0.7f, size.height * 0.2f);
    noButton->setPosition(size.width * 0.3f, size.height * 0.2f);
    popup->addChild(Menu::createWithItems({yesButton, noButton}));
    return true;
}

void AlertBox::createText(bool quitGame) {
    quitMode = quitGame;
    const Size size = popup->contentSize();

    titleLabel = popupLabel("Are you sure?", 50, size);
    titleLabel->setPosition(size.width * 0.5f, size.height * 0.72f);
    popup->addChild(titleLabel);

    messageLabel = popupLabel("If you continue,progress in the current game will be lost.", 40, size);
    messageLabel->setPosition(size.width * 0.5f, size.height * 0.48f);
    popup->addChild(messageLabel);

    if (quitMode) {
        messageLabel->setScale(0.0f);
        titleLabel->setString("Are you sure you want to quit the game?");
        titleLabel->setPosition(size.width * 0.5f, size.height * 0.6f);
    }
    raise(this);
}

void AlertBox::onEnter() {
    Layer::onEnter();
    // The box covers everything on the screen it opens over: it draws in the scene-wide pass
    // above every raised node (a falling title, a carried piece), and its dimmer spans the
    // window even when the opener is scaled (the title screen is 0.8 wide).
    raise(this);
    const Vec2 origin = convertToWorldSpace({0, 0});
    const Vec2 unit = convertToWorldSpace({1, 1}) - origin;
    if (unit.x > 0 && unit.y > 0) dimmer->setScale(kDimmerScale / unit.x, kDimmerScale / unit.y);
}

void AlertBox::raise(Node* node) {
    node->setGlobalZOrder(kGlobalZ);
    for (Node* child : node->children()) raise(child);
}

void AlertBox::YesClicked(MenuItem*) {
    if (quitMode) {
        Director::instance().end();
    } else {
        LevelScreen::returnFromLevel();
    }
}

void AlertBox::NoClicked(MenuItem*) { removeFromParent(); }

void AlertBox::BgClicked(MenuItem*) {}
