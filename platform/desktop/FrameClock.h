// The desktop runs on the simulator's frame clock, so a recorded session replays frame
// for frame; its services note their calls in the simulator's trace wording.
#pragma once

#include <functional>
#include <string>

#include "engine/sim/FrameClock.h"

namespace desktop {

using engine::sim::FrameClock;
using engine::sim::kFrameSeconds;

// Receives each platform event in the simulator's trace wording ("ads cache \"home\"").
using EventNote = std::function<void(const std::string&)>;

}  // namespace desktop
