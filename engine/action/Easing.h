// Easing curves as pure functions of t in [0, 1] with f(0) = 0 and f(1) = 1.
#pragma once

namespace engine::easing {

float exponentialOut(float t);
float bounceOut(float t);
// period: the oscillation period in units of t (0.3 is the usual).
float elasticOut(float t, float period);

}  // namespace engine::easing
