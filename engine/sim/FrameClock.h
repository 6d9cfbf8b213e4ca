// The game clock of the simulator and the desktop: whole frames of 1/60 s, so a session
// recorded on the desktop replays frame for frame in the simulator. Services that answer
// later (the ads stand-in) queue their deliveries here; they fall due as frames pass.
#pragma once

#include <functional>
#include <vector>

namespace engine::sim {

inline constexpr double kFrameSeconds = 1.0 / 60.0;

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

}  // namespace engine::sim
