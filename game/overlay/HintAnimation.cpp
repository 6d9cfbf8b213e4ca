/*
 * Runs the controls laid over a level: a settings button with a slide-out panel, the question
 * before leaving, the back key's quit box, spoken praise, hint hands and particle bursts. Touches
 * go through onTouchBegan, which tests the buttons one after another and starts the matching
 * action. The shared flag setting is true while the panel is closed, and music selects the sound
 * picture and both volumes. Delayed work hangs on two sprites of scale 0, hintTimer and
 * particleTimer, so a waiting hint can be cancelled without touching a burst.
 */
#include "game/overlay/HintAnimation.h"

#include "engine/action/Actions.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Random.h"
#include "engine/core/EventListener.h"
#include "engine/platform/Ads.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"
#include "game/bridge/HelperClass.h"
#include "game/menus/AlertBox.h"
#include "game/menus/LevelScreen.h"

using namespace engine;

namespace {

constexpr Vec2 kSettingsAt{960.91f, 705.6f};
constexpr Vec2 kLeaveAt{966.0f, 705.0f};
// Hands are hidden by moving them here, far outside the layout, and not by visibility; the next
// hint's Place or setPosition brings them back.
constexpr Vec2 kParked{10000.0f, 10000.0f};
constexpr float kPanelDelay = 0.1f;
constexpr float kPanelSlide = 0.7f;
constexpr float kPanelPeriod = 0.3f;

// Idle, visible and hit: the test every panel button makes.
bool tapped(const Sprite* button, Vec2 p) {
    // The visibility test matters because the closed panel's buttons sit hidden at the settings
    // button's position: without it one tap there could press them too. The action test ignores a
    // button while it slides, for 0.1 + 0.7 = 0.8 s.
    return button->boundingBox().containsPoint(p) && button->numberOfRunningActions() == 0 && button->isVisible();
}

void slide(Sprite* button, Vec2 to) {
    button->runAction(Sequence::create(
        {DelayTime::create(kPanelDelay), EaseElasticOut::create(MoveTo::create(kPanelSlide, to), kPanelPeriod)}));
}

}  // namespace

HintAnimation* HintAnimation::create() { return makeAutoreleased<HintAnimation>(); }

bool HintAnimation::init() {
    if (!Layer::init()) return false;

    setting = true;

    ads().hide("top_banner");
    HelperClass::showAd();
    audio().stopBackgroundMusic();
    scheduleOnce([](float) { HelperClass::showFullAd(); }, 0.5f, "showFullAd");

    settingsButton = createSprite(this, "Setting_btn.png", kSettingsAt, 10);
    settingsButton->setScale(BtnX, 1.0f);
    // It keeps scale 0: its box is the one point it stands on.
    leaveButton = createSprite(this, "Setting_btn.png", kLeaveAt, 10);
    leaveButton->setScale(0.0f);

    soundButton = createSprite(this, music ? "Sound_on.png" : "Sound_off.png", settingsButton->position());
    soundButton->setScaleX(BtnX);
    soundButton->setVisible(false);
    applySound();
    homeButton = createSprite(this, "Home_btn.png", settingsButton->position());
    homeButton->setScale(BtnX, 1.0f);
    homeButton->setVisible(false);
    shareButton = createSprite(this, "M_sharebtn.png", settingsButton->position());
    shareButton->setScale(BtnX, 1.0f);
    shareButton->setVisible(false);

    hintHand = createSprite(this, "handPointer.png", kParked);
    arrowHand = createSprite(this, "handPointer.png", kParked);
    roundHand = createSprite(this, "handPointer.png", kParked);
    hintTimer = Sprite::createWithTexture(hintHand->texture());
    hintTimer->setScale(0.0f);
    addChild(hintTimer);
    particleTimer = Sprite::createWithTexture(hintHand->texture());
    particleTimer->setScale(0.0f);
    addChild(particleTimer);

    auto record = [this](Vec2 location) { touchPoint = convertToNodeSpace(location); };
    touchListener = addTouchListener(this, [this](Vec2 location) { return onTouchBegan(location); }, record, record);

    scheduleOnce([this](float) { EnableKeyback(); }, 2.0f, "EnableKeyback");
    return true;
}

void HintAnimation::applySound() {
    soundButton->setTexture(music ? "Sound_on.png" : "Sound_off.png");
    audio().setEffectsVolume(music ? 1.0f : 0.0f);
    audio().setBackgroundMusicVolume(music ? kMusicVolume : 0.0f);
}

bool HintAnimation::onTouchBegan(Vec2 location) {
    touchPoint = convertToNodeSpace(location);
    const Vec2 p = touchPoint;

    // The tests are not exclusive, so a touch passes through all of them. A tap that opens the
    // panel does not also press a panel button: those are either still hidden or already sliding
    // when tested.
    if (tapped(settingsButton, p)) {
        pressButton(settingsButton);
        settingsButton->runAction(CallFunc::create([this] {
            if (setting) {
                setting = false;
                openPanel();
            } else {
                setting = true;
                closePanel();
            }
        }));
    }
    if (leaveButton->boundingBox().containsPoint(p) && leaveButton->opacity() == 255) {
        pressButton(leaveButton);
        askToLeave();
    }
    if (tapped(shareButton, p)) {
        pressButton(shareButton);
        shareScreenshot();
    }
    if (tapped(soundButton, p)) {
        pressButton(soundButton);
        toggleSound();
    }
    if (tapped(homeButton, p)) {
        pressButton(homeButton);
        LevelScreen::returnFromLevel();
    }
    return true;
}

void HintAnimation::openPanel() {
    soundButton->setVisible(true);
    homeButton->setVisible(true);
    shareButton->setVisible(true);
    slide(soundButton, kSoundOpen);
    slide(homeButton, kHomeOpen);
    slide(shareButton, kShareOpen);
}

void HintAnimation::closePanel() {
    soundButton->setVisible(false);
    homeButton->setVisible(false);
    shareButton->setVisible(false);
    // The buttons vanish at once and travel back unseen, so that the next opening starts from the
    // settings button again.
    const Vec2 home = settingsButton->position();
    slide(soundButton, home);
    slide(homeButton, home);
    slide(shareButton, home);
}

void HintAnimation::setingOpen() {
    // No tap has toggled the flag here, so it is set directly: left true, the next tap would open
    // the panel again instead of closing it.
    setting = false;
    settingsButton->runAction(CallFunc::create([this] { openPanel(); }));
}

void HintAnimation::toggleSound() {
    music = !music;
    applySound();
}

void HintAnimation::shareScreenshot() {
    // The overlay is a child of the scene it covers, so the parent holds the whole level; the
    // overlay alone is the fallback when it has no parent.
    sharePicture(this, parent() ? parent() : this, {settingsButton, soundButton, shareButton, homeButton});
}

void HintAnimation::askToLeave() {
    // The host's dialog may be answered after this overlay is gone.
    std::weak_ptr<int> alive = alive_;
    NativeAlert::showWithCallback("", "Are you sure you want to quit this level ?", "Keep Playing", "Back", "",
                                  kLeaveAlertTag, [this, alive](int tag, NativeAlert::ButtonType type) {
                                      // alive_ is the sole owner of its integer, so the weak
                                      // pointer expires when the overlay is destroyed. This test
                                      // must stay ahead of any use of the captured this pointer.
                                      if (alive.expired()) return;
                                      onNativeAlertDismissed(tag, type);
                                  });
}

void HintAnimation::onNativeAlertDismissed(int, NativeAlert::ButtonType type) {
    if (type != NativeAlert::ButtonTypeReturn) return;
    // Both inputs go off first, so no further tap or back press reaches this overlay while the
    // town map takes over.
    if (touchListener) touchListener->setEnabled(false);
    if (keyListener) keyListener->setEnabled(false);
    LevelScreen::returnFromLevel();
}

void HintAnimation::EnableKeyback() {
    enableKeyListener(this, keyListener, [this](int code) { onKeyReleased(code); });
}

void HintAnimation::DisableKeyback() {
    if (keyListener) keyListener->setEnabled(false);
}

void HintAnimation::onKeyReleased(int keyCode) {
    if (keyCode != kKeyBack) return;
    if (Node* box = getChildByTag(quitBoxTag)) {
        removeChild(box);
        return;
    }
    AlertBox* box = AlertBox::create();
    if (!box) return;
    addChild(box, kQuitBoxZ);
    box->createText(false);
    box->setTag(quitBoxTag);
}

void HintAnimation::Appriciations(float delay) {
    if (praiseRunning) return;
    // Set before the wait, so calls during the delay are dropped too: with a delay of 0.5 s,
    // praise is blocked for 0.5 + 1.5 = 2.0 s. Only the last step clears the flag, so stopping
    // this layer's actions midway would silence praise from then on.
    praiseRunning = true;
    runAction(Sequence::create({DelayTime::create(delay), CallFunc::create([] {
                                    const uint32_t r = defaultRandom().next() % kPraiseClips.size();
                                    playOnce(kPraiseClips[r]);
                                }),
                                DelayTime::create(kPraiseHold), CallFunc::create([this] { praiseRunning = false; })}));
}

Vec2 HintAnimation::arrowOffset(int offsetType) {
    switch (offsetType) {
        case Up: return {0, 10};
        case Down: return {0, -10};
        case Right: return {10, 0};
        case Left: return {-10, 0};
        case UpRight: return {10, 10};
        case DownRight: return {10, -10};
        case UpLeft: return {-10, 10};
        case DownLeft: return {-10, -10};
        default: return {0, 0};
    }
}

void HintAnimation::loopHandAfter(Sprite* hand, float rotation, float delay,
                                  std::function<std::vector<FiniteTimeAction*>()> steps) {
    // Hints that wait share hintTimer, so starting one cancels another still waiting, even for a
    // different hand. A hint already moving a different hand goes on, since only this hand's
    // actions are stopped.
    hintTimer->stopAllActions();
    hand->stopAllActions();
    hand->setRotation(rotation);
    // The actions are made when the wait ends and are not held through it; until then the hand
    // stays where it was, already turned. It is captured as a plain pointer and must live as long
    // as hintTimer.
    hintTimer->runAction(
        Sequence::create({DelayTime::create(delay), CallFunc::create([hand, steps = std::move(steps)] {
                              hand->runAction(RepeatForever::create(Sequence::create(steps())));
                          })}));
}

void HintAnimation::OneWayHint(Vec2 from, Vec2 to, float rotation, float duration, float delay) {
    loopHandAfter(hintHand, rotation, delay, [from, to, duration] {
        return std::vector<FiniteTimeAction*>{Place::create(from), MoveTo::create(duration, to)};
    });
}

void HintAnimation::TwoWayHint(Vec2 from, Vec2 to, float rotation, float duration, float delay) {
    loopHandAfter(hintHand, rotation, delay, [from, to, duration] {
        // Gliding back makes a round last twice the duration, 2.0 s for a duration of 1.0. From
        // the second round on, Place changes nothing, as the hand is already there.
        return std::vector<FiniteTimeAction*>{Place::create(from), MoveTo::create(duration, to),
                                              MoveTo::create(duration, from)};
    });
}

void HintAnimation::BlinkHint(Vec2 position, float) {
    // This hint starts at once and ignores its second argument. One blink takes 0.15 + 0.7 + 0.2 =
    // 1.05 s, as the fade-out is immediate.
    hintHand->stopAllActions();
    hintHand->setPosition(position);
    hintHand->runAction(RepeatForever::create(Sequence::create(
        {FadeIn::create(0.15f), DelayTime::create(0.7f), FadeOut::create(0.0f), DelayTime::create(0.2f)})));
}

void HintAnimation::HideHint() {
    hintHand->stopAllActions();
    hintTimer->stopAllActions();
    hintHand->setPosition(kParked);
}

void HintAnimation::ArrowHint(Vec2 position, int rotation, int offsetType, float delay) {
    const Vec2 offset = arrowOffset(offsetType);
    loopHandAfter(arrowHand, static_cast<float>(rotation), delay, [position, offset] {
        // The nudge is relative, so Place must reset it on each round or the hand would wander
        // off: with Up from (100, 200) it goes to (100, 210) and jumps back.
        return std::vector<FiniteTimeAction*>{Place::create(position), MoveBy::create(0.3f, offset),
                                              DelayTime::create(0.0f)};
    });
}

void HintAnimation::HideArrowHint() {
    arrowHand->stopAllActions();
    hintTimer->stopAllActions();
    arrowHand->setPosition(kParked);
}

void HintAnimation::RoundHint(Vec2 position, float delay) {
    hintTimer->stopAllActions();
    hintTimer->runAction(Sequence::create(
        {DelayTime::create(delay), CallFunc::create([this, position] { roundHand->setPosition(position); })}));
}

void HintAnimation::HideRoundHint() { roundHand->setPosition(kParked); }

void HintAnimation::ResetParticle(bool flag, Vec2 position, float delay) {
    auto burst = [this, flag, position] {
        // The old burst stays until the delay is over. Calls do not cancel each other: two waiting
        // bursts both fire, and the later one removes the earlier by its tag.
        if (Node* old = getChildByTag(kParticleTag)) removeChild(old);
        playOnce(flag ? "Particle2.mp3" : "Particle1.mp3");
        if (Node* added = createParticles(this, flag ? "ViewComplete.plist" : "toolComplete.plist", position))
            added->setTag(kParticleTag);
    };
    particleTimer->runAction(Sequence::create({DelayTime::create(delay), CallFunc::create(burst)}));
}
