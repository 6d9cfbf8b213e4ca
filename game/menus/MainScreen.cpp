/*
 * Builds the title screen, keeps it moving and routes touches and the back key. init lays out the
 * sprites through buildObjects, then registers touch and the repeating hop, and lets the back key
 * in 2 seconds later. A touch is tested against Play's child hit area first and then against the
 * three other buttons, whose count of running actions doubles as their idle flag. The actions
 * started in buildObjects and the tests in onTouchBegan therefore have to change together.
 */
#include "game/menus/MainScreen.h"

#include <cstdio>

#include "engine/action/Actions.h"
#include "engine/base/Random.h"
#include "engine/core/EventListener.h"
#include "engine/platform/Ads.h"
#include "engine/platform/Host.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "game/app/AppConfig.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"
#include "game/bridge/HelperClass.h"
#include "game/menus/AlertBox.h"
#include "game/menus/LevelScreen.h"

using namespace engine;

namespace {

const Vec2 kAboveScreen{512.0f, 1404.74f};
const Vec2 kCharacterHomes[4] = {{77.51f, 315.27f}, {344.52f, 301.05f}, {676.32f, 301.05f}, {937.02f, 308.95f}};

// A hanging sign's swing: relative turns repeated forever.
Action* swing(std::initializer_list<std::pair<float, float>> steps) {
    // The turns in one list must add up to zero, or the sign drifts further round with each
    // repeat: 5, -5, -5, 5 passes through 5, 0, -5 and ends at 0.
    std::vector<FiniteTimeAction*> turns;
    for (const auto& [degrees, seconds] : steps) turns.push_back(RotateBy::create(seconds, degrees));
    return RepeatForever::create(Sequence::create(turns));
}

Action* pulse(float to, float seconds) {
    return RepeatForever::create(Sequence::create({ScaleTo::create(seconds, to), ScaleTo::create(seconds, 1.0f)}));
}

}  // namespace

MainScreen* MainScreen::create() { return makeAutoreleased<MainScreen>(); }

Scene* MainScreen::createScene() {
    Scene* scene = Scene::create();
    if (MainScreen* layer = create()) scene->addChild(layer);
    return scene;
}

bool MainScreen::init() {
    if (!Layer::init()) return false;

    ads().hide("top_banner");
    HelperClass::showAd();

    scheduleOnce([](float) { playMenuMusic(); }, 0.3f, "playMusic");

    buildObjects();

    schedule([this](float) { jumpAction(); }, 1.5f, "jumpAction");

    if (isIphone) {
        setScaleX(BtnX);
        background->setScaleX(1.26f);
    }

    auto record = [this](Vec2 location) { touchPoint = convertToNodeSpace(location); };
    touchListener = addTouchListener(this, [this](Vec2 location) { return onTouchBegan(location); }, record, record);
    EnableTouch();

    scheduleOnce([this](float) { EnableKeyback(); }, 2.0f, "EnableKeyback");
    return true;
}

void MainScreen::buildObjects() {
    background = createBackground(this, "Main_BG.jpg");

    title = createSprite(this, "Main_Title.png", kAboveScreen);
    title->setGlobalZOrder(1.0f);
    title->runAction(pulse(1.03f, 0.8f));
    // The title lands 0.3 + 1.5 = 1.8 s in, the moment Play's own delay below runs out, so Play
    // starts down as the title settles.
    title->runAction(
        Sequence::create({DelayTime::create(0.3f), EaseBounceOut::create(MoveTo::create(1.5f, {512.0f, 702.37f}))}));

    for (int i = 0; i < 4; ++i) {
        char image[16];
        std::snprintf(image, sizeof image, "char_%d.png", i + 1);
        characters[i] = createSprite(this, image, kCharacterHomes[i]);
        homePositions[i] = kCharacterHomes[i];
    }

    Sprite* play = createSprite(this, "Play_btn.png", kAboveScreen, 2);
    // Anchored at the top centre, the sign turns about its upper edge as if hung there; its
    // position is that edge, not its middle.
    play->setAnchorPoint({0.5f, 1.0f});
    play->runAction(Sequence::create({
        DelayTime::create(1.8f),
        EaseExponentialOut::create(MoveTo::create(2.5f, {513.58f, 627.41f})),
        CallFunc::create([play] { play->runAction(swing({{5, 1.0f}, {-5, 1.0f}, {-5, 1.0f}, {5, 1.0f}})); }),
    }));
    // A child of Play, so it drops and swings with it. It has no idle action of its own, which is
    // why onTouchBegan expects 0 running actions here and 1 on the other buttons.
    playHitArea = createSprite(play, "Play_btn11.png", {51.04f, 49.52f});
    playHitArea->setScale(1.04f);

    Sprite* rate = createSprite(this, "Rate_btn.png", {94.89f, 785.07f});
    rate->setAnchorPoint({0.5f, 1.0f});
    rate->runAction(swing({{-5, 1.3f}, {5, 1.0f}, {5, 1.0f}, {-5, 1.0f}}));

    Sprite* share = createSprite(this, "Share_btn.png", {930.7f, 786.65f});
    share->setAnchorPoint({0.5f, 1.0f});
    share->runAction(swing({{5, 1.5f}, {-5, 1.5f}, {-5, 1.5f}, {5, 1.5f}}));

    Sprite* more = createSprite(this, "More_btn.png", {507.26f, 168.33f});
    more->runAction(pulse(1.03f, 0.5f));

    // The order must match the Button enum, which indexes this array.
    buttons = {play, rate, share, more};
}

void MainScreen::EnableTouch() {
    if (touchListener) touchListener->setEnabled(true);
}

void MainScreen::DisableTouch() {
    if (touchListener) touchListener->setEnabled(false);
}

void MainScreen::TouchMethod(float delay) {
    DisableTouch();
    scheduleOnce([this](float) { EnableTouch(); }, delay, "EnableTouch");
}

void MainScreen::EnableKeyback() {
    enableKeyListener(this, keyListener, [this](int code) { onKeyReleased(code); });
}

void MainScreen::DisableKeyback() {
    if (keyListener) keyListener->setEnabled(false);
}

void MainScreen::jumpAction() {
    Sprite* character = characters[defaultRandom().next() & 3];
    // The hop lasts 0.7 + 0.3 = 1.0 s, inside the 1.5 s interval set in init, so a character
    // picked twice running is back at rest when its position is read here. A shorter interval
    // could catch it in mid-air and make that its new resting place.
    const Vec2 from = character->position();
    character->runAction(
        Sequence::create({JumpTo::create(0.7f, from, 10.0f, 2), DelayTime::create(0.3f), Place::create(from)}));
}

bool MainScreen::onTouchBegan(Vec2 location) {
    // A bounding box is in the parent's space, so the hit area needs the touch in Play's space,
    // while the other buttons need it in the layer's.
    playTouchPoint = buttons[kPlay]->convertToNodeSpace(location);
    touchPoint = convertToNodeSpace(location);

    if (playHitArea->boundingBox().containsPoint(playTouchPoint) && playHitArea->numberOfRunningActions() == 0) {
        pressButton(playHitArea);
        ReplaceScene(LevelScreen::createScene());
        return true;
    }
    // The signs and the More button idle with exactly one action; a press still running blocks them.
    auto idleHit = [this](Button b) {
        Sprite* button = buttons[b];
        return button->boundingBox().containsPoint(touchPoint) && button->numberOfRunningActions() == 1;
    };
    if (idleHit(kRate)) {
        pressButton(buttons[kRate]);
        HelperClass::OpenRate();
    } else if (idleHit(kShare)) {
        pressButton(buttons[kShare]);
        shareScreenshot();
    } else if (idleHit(kMore)) {
        pressButton(buttons[kMore]);
        urlOpener().openUrl(kMoreAppsUrl);
    }
    return true;
}

void MainScreen::shareScreenshot() {
    // In the picture the title takes its place in the tree order.
    title->setGlobalZOrder(0.0f);
    sharePicture(this, this, {buttons[kPlay], buttons[kRate], buttons[kShare], buttons[kMore]});
    title->setGlobalZOrder(1.0f);
}

void MainScreen::onKeyReleased(int keyCode) {
    if (keyCode != kKeyBack) return;
    if (getChildByTag(quitBoxTag)) {
        removeChildByTag(quitBoxTag);
        return;
    }
    AlertBox* box = AlertBox::create();
    if (!box) return;
    addChild(box, 100000);
    box->createText(true);
    // The tag is what lets the next back press find this box and remove it.
    box->setTag(quitBoxTag);
}
