// The helpers every screen builds its sprites, emitters and listeners with, the one scene
// switch, the share picture, and the press animation, sounds and music the screens share.
// Depends on the engine, and on the bridge for handing the share picture to the host.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "engine/base/Geometry.h"

namespace engine {
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class Node;
class ParticleSystem;
class Scene;
class Sprite;
}  // namespace engine

// A sprite of `image` at scale 1, added to `parent` (which owns it) at the default
// z-order and placed at `position`; the anchor stays at its centre.
engine::Sprite* createSprite(engine::Node* parent, const std::string& image, engine::Vec2 position);
// The same, added at `zOrder`.
engine::Sprite* createSprite(engine::Node* parent, const std::string& image, engine::Vec2 position, int zOrder);
// A sprite of `image` centred in the window (512, 384), added to `parent`.
engine::Sprite* createBackground(engine::Node* parent, const std::string& image);
// A particle system from `plist`, added to `parent` (which owns it) at `zOrder` and
// placed at `position`.
engine::ParticleSystem* createParticles(engine::Node* parent, const std::string& plist, engine::Vec2 position,
                                        int zOrder = 0);

// A touch listener registered with `owner`'s scene-graph priority (it dies with `owner`).
// The handlers get the touch's location in design coordinates.
engine::EventListenerTouchOneByOne* addTouchListener(engine::Node* owner, std::function<bool(engine::Vec2)> began,
                                                     std::function<void(engine::Vec2)> moved,
                                                     std::function<void(engine::Vec2)> ended);
// The back-key gate every screen shares: creates `listener` on the first call, registered
// with `owner`'s scene-graph priority and calling `released`, then enables it.
void enableKeyListener(engine::Node* owner, engine::EventListenerKeyboard*& listener,
                       std::function<void(int keyCode)> released);

// The picture the share buttons save and hand to the host.
inline constexpr const char* kSharePicture = "PlumcrewTeamPic.png";
// Empties the texture cache, draws `drawn` into a window-sized picture with `hidden` left
// out (shown again afterwards) and saves it as kSharePicture in the writable folder; 0.3 s
// later, on `owner`'s schedule, hands it to the host's share step. A picture that could
// not be saved is not handed on: the host would share a stale one.
void sharePicture(engine::Node* owner, engine::Node* drawn, std::initializer_list<engine::Node*> hidden);

// Replaces the running scene through a fade of 0 s: it takes effect at the next frame.
// A null scene is ignored.
void ReplaceScene(engine::Scene* scene);

// The press animation: down by 0.1 on both axes over 0.2 s, then back to the scale the
// node had, over 0.2 s. Runs on `node` and counts as one running action.
void pressEffect(engine::Node* node);
// A menu or overlay button's answer to a tap: the press animation and "Tap button.mp3".
void pressButton(engine::Node* button);
// Rocks `node` forever: turns by `degrees` over `seconds`, then back (trees, toys).
void sway(engine::Node* node, float degrees, float seconds);
// Plays `file` once at pitch 1.0, pan 0, gain 1.0.
void playOnce(const std::string& file);
// The same, for a button's or tray icon's tap.
void playTapSound(const std::string& file);

// The menus' looped background music at kMusicVolume. The menus have no sound switch, so
// coming back to them turns sound on again: `music`, the music and the effects together.
void playMenuMusic();
// The music volume whenever sound is on.
inline constexpr float kMusicVolume = 0.8f;

inline constexpr const char* kMenuTapSound = "Tap button.mp3";
inline constexpr const char* kTrayTapSound = "button_tap.mp3";
