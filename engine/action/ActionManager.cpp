#include "engine/action/ActionManager.h"

#include <algorithm>
#include <utility>

#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "engine/scene/Node.h"

namespace engine {

// Targets sit in a dense array walked once per frame; a removed action only leaves a
// hole (null) while a step is under way, and holes and empty targets are swept at the
// end of the update, so any callback may stop anything without invalidating the walk.
struct ActionManager::Impl {
    struct Slot {
        Action* action;  // retained; null once removed
        bool started;
    };
    struct Entry {
        Node* target;  // not retained between steps
        std::vector<Slot> slots;
        int live = 0;  // slots still holding an action
        bool paused = false;
    };
    struct Pending {
        Action* action;  // retained; null once removed
        Node* target;
        bool paused;
    };

    std::vector<Entry> entries;
    std::unordered_map<const Node*, size_t> index;
    std::vector<Pending> pending;  // added during an update; they start with the next one
    std::vector<Action*> graveyard;  // removed during an update, released after it
    std::vector<Node*> heldTargets;  // targets whose last reference is the step's
    bool updating = false;
    bool needsSweep = false;

    Entry* find(const Node* target) {
        auto it = index.find(target);
        return it == index.end() ? nullptr : &entries[it->second];
    }
    const Entry* find(const Node* target) const {
        auto it = index.find(target);
        return it == index.end() ? nullptr : &entries[it->second];
    }
    Entry& findOrAdd(Node* target) {
        auto [it, added] = index.try_emplace(target, entries.size());
        if (added) entries.push_back(Entry{target, {}, 0, false});
        return entries[it->second];
    }

    bool isRunning(const Action* action) const {
        for (const auto& p : pending)
            if (p.action == action) return true;
        if (const Entry* e = find(action->target()))
            for (const auto& s : e->slots)
                if (s.action == action) return true;
        return false;
    }

    void attach(Action* action, Node* target, bool paused) {
        Entry& e = findOrAdd(target);
        if (paused) e.paused = true;
        e.slots.push_back(Slot{action, false});
        ++e.live;
    }

    // A stopped action gets stop() at once; its release waits until no step is using it.
    void discard(Action* action, bool stopIt) {
        if (stopIt) action->stop();
        if (updating)
            graveyard.push_back(action);
        else
            action->release();
    }

    void sweep() {
        needsSweep = false;
        size_t kept = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry& e = entries[i];
            std::erase_if(e.slots, [](const Slot& s) { return s.action == nullptr; });
            if (e.slots.empty() && !e.paused) {
                index.erase(e.target);
                continue;
            }
            if (kept != i) {
                entries[kept] = std::move(e);
                index[entries[kept].target] = kept;
            }
            ++kept;
        }
        entries.resize(kept);
    }
};

ActionManager::ActionManager() : impl_(new Impl) {}

ActionManager::~ActionManager() {
    // Releasing may run destructors that call back in; they find a fresh, empty manager,
    // and whatever they leave there is released in the next round.
    while (impl_) {
        Impl* impl = impl_;
        const bool empty = impl->entries.empty() && impl->pending.empty() && impl->graveyard.empty();
        impl_ = empty ? nullptr : new Impl;
        for (auto& e : impl->entries)
            for (auto& s : e.slots)
                if (s.action) s.action->release();
        for (auto& p : impl->pending)
            if (p.action) p.action->release();
        for (Action* a : impl->graveyard) a->release();
        delete impl;
    }
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    // One action object holds one run's state: running it twice would step it twice a
    // frame (or on two nodes at once). Clone it to run another copy.
    if (impl_->isRunning(action)) {
        logLine("actions", "an action that is already running was run again; ignored (run a clone instead)");
        return;
    }
    action->retain();
    // Bound now so target() and the counts see it; clocks start at its first step.
    action->startWithTarget(target);
    if (impl_->updating) {
        impl_->pending.push_back(Impl::Pending{action, target, paused});
        return;
    }
    impl_->attach(action, target, paused);
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    for (auto& p : impl_->pending) {
        if (p.action == action) {
            p.action = nullptr;
            impl_->discard(action, true);
            return;
        }
    }
    Impl::Entry* e = impl_->find(action->target());
    if (!e) return;
    for (auto& s : e->slots) {
        if (s.action != action) continue;
        s.action = nullptr;
        --e->live;
        impl_->needsSweep = true;
        impl_->discard(action, true);
        return;
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    std::vector<Action*> removed;
    for (auto& p : impl_->pending) {
        if (p.target == target && p.action) removed.push_back(std::exchange(p.action, nullptr));
    }
    if (Impl::Entry* e = impl_->find(target)) {
        for (auto& s : e->slots)
            if (s.action) removed.push_back(std::exchange(s.action, nullptr));
        e->live = 0;
        // Forgetting the target includes its pause: it may be gone for good.
        e->paused = false;
        impl_->needsSweep = true;
    }
    // Marked first, stopped and released after: releases may call back in.
    for (Action* a : removed) impl_->discard(a, true);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    if (Impl::Entry* e = impl_->find(target)) {
        for (auto& s : e->slots) {
            if (s.action && s.action->tag() == tag) {
                removeAction(s.action);
                return;
            }
        }
    }
    for (auto& p : impl_->pending) {
        if (p.action && p.target == target && p.action->tag() == tag) {
            removeAction(p.action);
            return;
        }
    }
}

int ActionManager::numberOfRunningActionsInTarget(const Node* target) const {
    int count = 0;
    if (const Impl::Entry* e = impl_->find(target)) count = e->live;
    for (const auto& p : impl_->pending)
        if (p.action && p.target == target) ++count;
    return count;
}

void ActionManager::pauseTarget(Node* target) {
    if (!target) return;
    impl_->findOrAdd(target).paused = true;
    for (auto& p : impl_->pending)
        if (p.target == target) p.paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (Impl::Entry* e = impl_->find(target)) {
        e->paused = false;
        if (e->slots.empty()) impl_->needsSweep = true;
    }
    for (auto& p : impl_->pending)
        if (p.target == target) p.paused = false;
}

void ActionManager::update(double dt) {
    Impl& m = *impl_;
    m.updating = true;
    // Entries may be appended during the walk (a callback pausing a new target), so
    // they are reached by index and re-read after every step.
    const size_t count = m.entries.size();
    for (size_t i = 0; i < count; ++i) {
        if (m.entries[i].paused || m.entries[i].live == 0) continue;
        Node* target = m.entries[i].target;
        target->retain();
        const size_t slots = m.entries[i].slots.size();
        for (size_t j = 0; j < slots; ++j) {
            Impl::Slot& slot = m.entries[i].slots[j];
            Action* action = slot.action;
            if (!action || action->isDone()) continue;
            if (!slot.started) {
                slot.started = true;
                action->startWithTarget(target);
            }
            action->step(dt);
            Impl::Entry& e = m.entries[i];
            if (e.slots[j].action == action && action->isDone()) {
                e.slots[j].action = nullptr;
                --e.live;
                m.needsSweep = true;
                m.graveyard.push_back(action);
            }
            if (e.paused) break;
        }
        // Only the last reference may destroy; that waits until the walk is over.
        if (target->referenceCount() > 1)
            target->release();
        else
            m.heldTargets.push_back(target);
    }
    m.updating = false;

    if (!m.pending.empty()) {
        std::vector<Impl::Pending> added;
        added.swap(m.pending);
        for (auto& p : added)
            if (p.action) m.attach(p.action, p.target, p.paused);
    }
    if (m.needsSweep) m.sweep();

    std::vector<Action*> dead;
    dead.swap(m.graveyard);
    std::vector<Node*> held;
    held.swap(m.heldTargets);
    for (Action* a : dead) a->release();
    for (Node* n : held) n->release();
}

}  // namespace engine
