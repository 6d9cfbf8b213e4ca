// Listeners for touches and keys. Register them with the EventDispatcher under a node
// (scene-graph priority); they die with their node.
#pragma once

#include <functional>

#include "engine/base/Ref.h"
#include "engine/core/Touch.h"

namespace engine {

class Node;

// The key code of the Android back key (Escape / Backspace on the desktop).
inline constexpr int kKeyBack = 6;

class EventListener : public Ref {
public:
    // A disabled listener gets nothing (a touch it already claimed included).
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    Node* node() const { return node_; }
    // Whether the listener is currently registered with the dispatcher.
    bool isRegistered() const { return registered_; }

protected:
    EventListener() = default;

private:
    friend class EventDispatcher;
    Node* node_ = nullptr;
    bool enabled_ = true;
    bool registered_ = false;
};

// One touch at a time: the began handler claims the touch by returning true and then
// gets its moved and ended. A swallowing listener that claims a touch hides it from
// every listener after it.
class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create();
    std::function<bool(const Touch&)> onTouchBegan;
    std::function<void(const Touch&)> onTouchMoved;
    std::function<void(const Touch&)> onTouchEnded;
    std::function<void(const Touch&)> onTouchCancelled;
    bool isSwallowTouches() const { return swallow_; }
    void setSwallowTouches(bool s) { swallow_ = s; }

private:
    bool swallow_ = false;
};

class EventListenerKeyboard : public EventListener {
public:
    static EventListenerKeyboard* create();
    std::function<void(int keyCode)> onKeyPressed;
    std::function<void(int keyCode)> onKeyReleased;
};

}  // namespace engine
