// Timed calls keyed by (target, key), updated once per frame by the director.
//
// - scheduleOnce: one call after `delay`. Asking again while one is pending restarts
//   the delay; there is never a second call.
// - schedule: a call every `interval` seconds (0: every frame) until unscheduled.
//   Re-scheduling an existing key changes its interval and keeps it a single entry.
// - Timers are measured in double precision; a timer fires in the first frame whose
//   accumulated time reaches its delay (with the actions' 1e-6 s tolerance). A repeating
//   timer fires at most once per frame and keeps the remainder.
// - Calls added during an update start counting with the next update.
// - Everything of a target stops when the target leaves the running scene
//   (Node::cleanup calls unscheduleAllForTarget).
// The scheduler also drives the ActionManager, first in every update.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace engine {

class ActionManager;

using SchedulerCallback = std::function<void(float dt)>;

class Scheduler {
public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void scheduleOnce(SchedulerCallback callback, const void* target, float delay, const std::string& key);
    void schedule(SchedulerCallback callback, const void* target, float interval, const std::string& key);
    void unschedule(const std::string& key, const void* target);
    void unscheduleAllForTarget(const void* target);
    bool isScheduled(const std::string& key, const void* target) const;
    void pauseTarget(const void* target);
    void resumeTarget(const void* target);

    // Runs actions first, then due timers, in the order they were scheduled.
    void update(double dt);
    ActionManager& actionManager() { return *actions_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<ActionManager> actions_;
};

}  // namespace engine
