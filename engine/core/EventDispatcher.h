// Delivers touches and keys to listeners of the running scene.
//
// Scene-graph priority: listeners get events topmost-drawn node first (the reverse of
// drawing order, global z-order pass included). Only listeners whose node is in the
// running scene (isRunning()) and enabled take part. Handlers may add or remove nodes
// and listeners; the dispatcher works on a snapshot and skips listeners removed meanwhile.
// Touches are one at a time: a began while another touch is down is ignored.
#pragma once

#include <memory>

#include "engine/core/EventListener.h"

namespace engine {

class Scene;

class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Retains the listener until it or its node is removed.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    void removeEventListener(EventListener* listener);
    void removeEventListenersForNode(const Node* node);

    // Called by the director with design coordinates, between frames.
    void touchBegan(Scene* scene, Vec2 location);
    void touchMoved(Scene* scene, Vec2 location);
    void touchEnded(Scene* scene, Vec2 location);
    void touchCancelled(Scene* scene, Vec2 location);
    void keyPressed(Scene* scene, int keyCode);
    void keyReleased(Scene* scene, int keyCode);
    bool isTouchDown() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
