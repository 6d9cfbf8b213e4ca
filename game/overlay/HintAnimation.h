// The level overlay: the layer every building scene adds on top of itself at z 200.
// It owns the in-level controls (settings button and its panel with sound switch, home
// and share), the back-key quit box in leave-the-level mode, the spoken praise after a
// finished task and three spare hint hands. It also stops the music for the level and
// shows the level's ads.
//
// Depends on the engine, the app's node helpers and flags (`setting`, `music`, `BtnX`),
// the bridge (ads, share, native alert) and the menus (quit box, town map).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/scene/Layer.h"
#include "game/bridge/NativeAlert.h"

namespace engine {
class EventListenerKeyboard;
class FiniteTimeAction;
class EventListenerTouchOneByOne;
class Sprite;
}  // namespace engine

class HintAnimation : public engine::Layer {
public:
    // The spoken praise: one of these, picked at random, after each finished task.
    static constexpr std::array<const char*, 6> kPraiseClips{"Excelent.mp3", "GOOD_JOB.mp3", "owsome.mp3",
                                                             "Perfect.mp3",  "well-done.mp3", "wow.mp3"};

    // The arrow hint's nudge direction; values outside 0..7 nudge by (0, 0).
    enum Offset_Type : int {
        Up = 0,         // (0, 10)
        Down = 1,       // (0, -10)
        Right = 2,      // (10, 0)
        Left = 3,       // (-10, 0)
        UpRight = 4,    // (10, 10)
        DownRight = 5,  // (10, -10)
        UpLeft = 6,     // (-10, 10)
        DownLeft = 7,   // (-10, -10)
    };

    static HintAnimation* create();
    bool init() override;
    std::string className() const override { return "HintAnimation"; }

    // Spoken praise after `delay` seconds. A call while a praise is running (from an
    // accepted call until 1.5 s after its clip starts) is dropped, not queued.
    void Appriciations(float delay);
    // Opens the settings panel (also when it is already open).
    void setingOpen();

    void EnableKeyback();
    void DisableKeyback();
    // Removes the quit box when it is shown, opens it otherwise; other keys do nothing.
    void onKeyReleased(int keyCode);
    // The leave-level question: "Back" (type 1) leaves for the town map.
    void onNativeAlertDismissed(int tag, NativeAlert::ButtonType type);

    // Hint hands (no building scene uses them; they show their own hand).
    void OneWayHint(engine::Vec2 from, engine::Vec2 to, float rotation, float duration, float delay);
    void TwoWayHint(engine::Vec2 from, engine::Vec2 to, float rotation, float duration, float delay);
    void BlinkHint(engine::Vec2 position, float unused);
    void HideHint();
    void ArrowHint(engine::Vec2 position, int rotation, int offsetType, float delay);
    void HideArrowHint();
    void RoundHint(engine::Vec2 position, float delay);
    void HideRoundHint();
    // After `delay`: replaces the burst under tag 100 with "ViewComplete.plist" (flag
    // true, with "Particle2.mp3") or "toolComplete.plist" (with "Particle1.mp3").
    void ResetParticle(bool flag, engine::Vec2 position, float delay);

    static engine::Vec2 arrowOffset(int offsetType);

    static constexpr int kQuitBoxZ = 100000;
    static constexpr int kLeaveAlertTag = 100;
    static constexpr int kParticleTag = 100;
    static constexpr float kPraiseHold = 1.5f;
    // Where the three panel buttons stand while the panel is open.
    static constexpr engine::Vec2 kSoundOpen{849.76f, 702.48f};
    static constexpr engine::Vec2 kHomeOpen{737.62f, 702.48f};
    static constexpr engine::Vec2 kShareOpen{625.48f, 702.48f};

    int quitBoxTag = 2225;
    bool praiseRunning = false;
    engine::Sprite* settingsButton = nullptr;
    engine::Sprite* leaveButton = nullptr;
    engine::Sprite* soundButton = nullptr;
    engine::Sprite* homeButton = nullptr;
    engine::Sprite* shareButton = nullptr;
    engine::Sprite* hintHand = nullptr;
    engine::Sprite* arrowHand = nullptr;
    engine::Sprite* roundHand = nullptr;
    engine::Sprite* hintTimer = nullptr;
    engine::Sprite* particleTimer = nullptr;
    engine::Vec2 touchPoint;
    engine::EventListenerTouchOneByOne* touchListener = nullptr;
    engine::EventListenerKeyboard* keyListener = nullptr;

private:
    bool onTouchBegan(engine::Vec2 location);
    void openPanel();
    void closePanel();
    void toggleSound();
    void shareScreenshot();
    void askToLeave();
    // Applies `music` to the switch's texture and to both volumes.
    void applySound();
    // Stops any hint still waiting, turns `hand` and, `delay` s later, repeats the steps
    // made then by `steps` forever.
    void loopHandAfter(engine::Sprite* hand, float rotation, float delay,
                       std::function<std::vector<engine::FiniteTimeAction*>()> steps);

    // Lets a late alert dismissal tell that this overlay is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
