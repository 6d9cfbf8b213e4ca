#include "engine/core/EventDispatcher.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace engine {

struct EventDispatcher::Impl {
    std::vector<EventListener*> listeners;  // retained, in order of registration
    // The touch that is down, and who claimed it (in claiming order).
    bool touchDown = false;
    Touch touch;
    std::vector<RefPtr<EventListenerTouchOneByOne>> claimants;

    bool takesPart(const EventListener* l) const {
        return l->isRegistered() && l->isEnabled() && l->node() && l->node()->isRunning();
    }

    // Listeners of type L whose node is in `scene`, topmost-drawn node first; several
    // listeners of one node keep their order of registration.
    template <class L>
    std::vector<RefPtr<L>> snapshot(Scene* scene) const {
        std::vector<RefPtr<L>> out;
        if (!scene) return out;
        std::vector<Node*> order;
        Node::collectDrawOrder(scene, order, false);
        std::unordered_map<const Node*, size_t> rank;
        rank.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
        std::vector<std::pair<size_t, L*>> ranked;
        for (EventListener* l : listeners) {
            auto* typed = dynamic_cast<L*>(l);
            if (!typed || !takesPart(l)) continue;
            auto it = rank.find(l->node());
            if (it == rank.end()) continue;
            ranked.emplace_back(it->second, typed);
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& x, const auto& y) { return x.first > y.first; });
        out.reserve(ranked.size());
        for (auto& [r, l] : ranked) out.emplace_back(l);
        return out;
    }

    // Moves the touch that is down to `location` and hands it to its claimants. The last
    // event (ended, cancelled) ends the touch before any handler runs, so a handler may
    // start the next one.
    void follow(Vec2 location, std::function<void(const Touch&)> EventListenerTouchOneByOne::*handler,
                bool last) {
        if (!touchDown) return;
        touch.previousLocation = touch.location;
        touch.location = location;
        const Touch current = touch;
        auto targets = last ? std::exchange(claimants, {}) : claimants;
        if (last) touchDown = false;
        for (auto& l : targets) {
            if (!takesPart(l.get()) || !(l.get()->*handler)) continue;
            auto call = l.get()->*handler;  // a copy: the handler may replace itself
            call(current);
        }
    }

    void key(Scene* scene, int keyCode, std::function<void(int)> EventListenerKeyboard::*handler) {
        for (auto& l : snapshot<EventListenerKeyboard>(scene)) {
            if (!takesPart(l.get()) || !(l.get()->*handler)) continue;
            auto call = l.get()->*handler;
            call(keyCode);
        }
    }
};

EventDispatcher::EventDispatcher() : impl_(std::make_unique<Impl>()) {}

EventDispatcher::~EventDispatcher() {
    impl_->claimants.clear();
    // Releasing a listener may destroy what its handlers captured, nodes included, which
    // call back into removeEventListenersForNode: detach the list first.
    auto listeners = std::move(impl_->listeners);
    impl_->listeners.clear();
    for (EventListener* l : listeners) {
        l->registered_ = false;
        l->node_ = nullptr;
        l->release();
    }
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    assert(listener && node);
    assert(!listener->registered_ && "a listener is registered once");
    if (!listener || !node || listener->registered_) return;
    listener->retain();
    listener->node_ = node;
    listener->registered_ = true;
    impl_->listeners.push_back(listener);
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener || !listener->registered_) return;
    auto& list = impl_->listeners;
    auto it = std::find(list.begin(), list.end(), listener);
    if (it == list.end()) return;
    list.erase(it);
    listener->registered_ = false;
    listener->release();
}

void EventDispatcher::removeEventListenersForNode(const Node* node) {
    if (!node) return;
    std::vector<EventListener*> removed;
    auto& list = impl_->listeners;
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->node_ == node) {
            (*it)->registered_ = false;
            removed.push_back(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    // Released after the list is consistent: a listener's destruction may run arbitrary code.
    for (EventListener* l : removed) l->release();
}

void EventDispatcher::touchBegan(Scene* scene, Vec2 location) {
    Impl& impl = *impl_;
    if (impl.touchDown) return;
    impl.touchDown = true;
    impl.touch = Touch{0, location, location, location};
    impl.claimants.clear();
    const Touch touch = impl.touch;
    for (auto& l : impl.snapshot<EventListenerTouchOneByOne>(scene)) {
        // Earlier handlers may have removed, disabled or detached this one.
        if (!impl.takesPart(l.get()) || !l->onTouchBegan) continue;
        auto handler = l->onTouchBegan;
        if (!handler(touch)) continue;
        impl.claimants.push_back(l);
        if (l->isSwallowTouches()) break;
    }
}

void EventDispatcher::touchMoved(Scene*, Vec2 location) {
    impl_->follow(location, &EventListenerTouchOneByOne::onTouchMoved, false);
}

void EventDispatcher::touchEnded(Scene*, Vec2 location) {
    impl_->follow(location, &EventListenerTouchOneByOne::onTouchEnded, true);
}

void EventDispatcher::touchCancelled(Scene*, Vec2 location) {
    impl_->follow(location, &EventListenerTouchOneByOne::onTouchCancelled, true);
}

void EventDispatcher::keyPressed(Scene* scene, int keyCode) {
    impl_->key(scene, keyCode, &EventListenerKeyboard::onKeyPressed);
}

void EventDispatcher::keyReleased(Scene* scene, int keyCode) {
    impl_->key(scene, keyCode, &EventListenerKeyboard::onKeyReleased);
}

bool EventDispatcher::isTouchDown() const { return impl_->touchDown; }

}  // namespace engine
