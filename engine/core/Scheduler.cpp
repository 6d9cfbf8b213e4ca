#include "engine/core/Scheduler.h"

#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/action/Action.h"
#include "engine/action/ActionManager.h"

namespace engine {
struct Scheduler::Impl {
    struct Timer {
        // Shared so a callback can replace or drop its own entry while it runs.
        std::shared_ptr<SchedulerCallback> callback;
        const void* target;
        std::string key;
        double interval;  // the delay of a one-shot
        double elapsed = 0;    // toward the next call; a repeating call keeps the remainder
        double sinceCall = 0;  // what the callback is told: time since scheduling or its previous call
        bool once;
        bool removed = false;
        bool fresh = false;  // added or restarted during this update
    };
    using Key = std::pair<const void*, std::string>;

    std::vector<std::unique_ptr<Timer>> timers;  // in the order they were scheduled
    std::map<Key, Timer*> byKey;
    std::unordered_set<const void*> paused;
    bool updating = false;
    bool needsSweep = false;

    Timer* find(const void* target, const std::string& key) const {
        auto it = byKey.find(Key{target, key});
        return it == byKey.end() ? nullptr : it->second;
    }

    void add(SchedulerCallback callback, const void* target, double interval, const std::string& key, bool once) {
        if (Timer* t = find(target, key)) {
            t->callback = std::make_shared<SchedulerCallback>(std::move(callback));
            t->interval = interval;
            t->once = once;
            // Asking again for a one-shot starts its delay over; a repeating call keeps its phase.
            if (once) t->elapsed = t->sinceCall = 0;
            t->fresh = updating;
            return;
        }
        auto timer = std::make_unique<Timer>(
            Timer{std::make_shared<SchedulerCallback>(std::move(callback)), target, key, interval, 0, 0, once});
        timer->fresh = updating;
        byKey.emplace(Key{target, key}, timer.get());
        timers.push_back(std::move(timer));
    }

    void remove(Timer* t) {
        t->removed = true;
        byKey.erase(Key{t->target, t->key});
        needsSweep = true;
    }

    // Callbacks may own references whose release calls back in, so the dead timers are
    // detached from the list before they are destroyed.
    void sweep() {
        needsSweep = false;
        std::vector<std::unique_ptr<Timer>> dead;
        std::vector<std::unique_ptr<Timer>> kept;
        kept.reserve(timers.size());
        for (auto& t : timers) (t->removed ? dead : kept).push_back(std::move(t));
        timers.swap(kept);
        dead.clear();
    }
};

Scheduler::Scheduler() : impl_(std::make_unique<Impl>()), actions_(std::make_unique<ActionManager>()) {}

Scheduler::~Scheduler() = default;

void Scheduler::scheduleOnce(SchedulerCallback callback, const void* target, float delay, const std::string& key) {
    impl_->add(std::move(callback), target, delay, key, true);
}

void Scheduler::schedule(SchedulerCallback callback, const void* target, float interval, const std::string& key) {
    impl_->add(std::move(callback), target, interval, key, false);
}

void Scheduler::unschedule(const std::string& key, const void* target) {
    if (Impl::Timer* t = impl_->find(target, key)) {
        impl_->remove(t);
        if (!impl_->updating) impl_->sweep();
    }
}

void Scheduler::unscheduleAllForTarget(const void* target) {
    bool any = false;
    for (auto& t : impl_->timers) {
        if (t->target == target && !t->removed) {
            impl_->remove(t.get());
            any = true;
        }
    }
    // The target may be gone for good; a new object at its address starts unpaused.
    impl_->paused.erase(target);
    if (any && !impl_->updating) impl_->sweep();
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    return impl_->find(target, key) != nullptr;
}

void Scheduler::pauseTarget(const void* target) { impl_->paused.insert(target); }

void Scheduler::resumeTarget(const void* target) { impl_->paused.erase(target); }

void Scheduler::update(double dt) {
    Impl& s = *impl_;
    const bool outermost = !s.updating;
    s.updating = true;
    // Calls scheduled by action callbacks also wait for the next update.
    actions_->update(dt);

    const size_t count = s.timers.size();
    for (size_t i = 0; i < count; ++i) {
        Impl::Timer* t = s.timers[i].get();
        if (t->removed || t->fresh) continue;
        if (!s.paused.empty() && s.paused.count(t->target)) continue;
        t->elapsed += dt;
        t->sinceCall += dt;
        if (t->elapsed < t->interval - kTimeTolerance) continue;
        const auto fired = static_cast<float>(std::exchange(t->sinceCall, 0.0));
        std::shared_ptr<SchedulerCallback> callback = t->callback;
        if (t->once) {
            s.remove(t);
        } else {
            // At most one call per frame; a long frame does not queue up a burst of calls.
            t->elapsed -= t->interval;
            if (t->elapsed < 0 || t->elapsed >= t->interval) t->elapsed = 0;
        }
        (*callback)(fired);
    }

    if (!outermost) return;
    s.updating = false;
    for (auto& t : s.timers) t->fresh = false;
    if (s.needsSweep) s.sweep();
}

}  // namespace engine
