// The desktop's game clock: whole frames of 1/60 s, the same clock the simulator runs,
// so a recorded session replays frame for frame. Services that answer later (the ads
// stand-in) queue their deliveries here; they fall due as frames pass.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace desktop {

inline constexpr double kFrameSeconds = 1.0 / 60.0;

// Receives each platform event in the simulator's trace wording ("ads cache \"home\"").
using EventNote = std::function<void(const std::string&)>;

class FrameClock {
public:
    unsigned long frames() const { return frames_; }
    double now() const { return static_cast<double>(frames_) * kFrameSeconds; }

    // One frame on; delivers what fell due, in (time, order of queueing).
    void advance();
    void at(double due, std::function<void()> deliver);

private:
    struct Pending {
        double due;
        unsigned long order;
        std::function<void()> deliver;
    };
    unsigned long frames_ = 0;
    unsigned long order_ = 0;
    std::vector<Pending> pending_;
};

}  // namespace desktop
