#include "engine/sim/FrameClock.h"

#include <algorithm>

#include "engine/action/Action.h"

namespace engine::sim {

void FrameClock::at(double due, std::function<void()> deliver) {
    pending_.push_back({due, order_++, std::move(deliver)});
}

void FrameClock::advance() {
    ++frames_;
    // The actions' tolerance: "0.5 s later" lands on frame 30.
    const double t = now() + kTimeTolerance;
    // A delivery may queue another; keep taking the earliest due one.
    for (;;) {
        auto due = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (due == pending_.end() || due->due > t) break;
        auto deliver = std::move(due->deliver);
        pending_.erase(due);
        deliver();
    }
}

}  // namespace engine::sim
