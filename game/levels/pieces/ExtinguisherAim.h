// The extinguisher's two aiming areas. Over the left area it points left: sprite as
// drawn, probe and foam at the nozzle left of the finger; over the right area it is
// mirrored and so are probe and foam. Between or outside the areas the last aim holds.
//
// Use: a member `ExtinguisherAim aim{*this, kExtinguisher, kAimRow};`, attachFoam() in
// buildObjects once the extinguisher sprite exists, and sprayFires() as its task routine
// (or aim() first in a routine of the level's own).
#pragma once

#include <functional>

#include "engine/base/Geometry.h"
#include "game/levels/LevelFramework.h"

namespace engine {
class Node;
class ParticleSystem;
}

// One fire the extinguisher can put out: its emitter, the point tested against the probe,
// its arrow and the smoke it leaves behind (either of the last two may be null).
struct FireTarget {
    engine::ParticleSystem* fire = nullptr;
    engine::Vec2 at{};
    engine::Node* arrow = nullptr;
    engine::Node* smoke = nullptr;
};

struct AimRow {
    engine::Rect left{};               // the extinguisher's position in here: aim left
    engine::Rect right{};              // in here: mirrored, aim right
    engine::Vec2 nozzle{80, 100};      // nozzle tip from the finger (and the sprite's centre), unmirrored
    float foamScaleY = 0.64f;
};

class ExtinguisherAim {
public:
    ExtinguisherAim(LevelBase& level, int slot, const AimRow& row);

    // "fireExtinguisherFoam.plist" on the extinguisher at its left-aim nozzle, hidden,
    // scale (1, foamScaleY). Also becomes the slot's emitter (shown while held). Null
    // when it cannot be made.
    engine::ParticleSystem* attachFoam();
    // Aims by the extinguisher's position; the probe follows touchPoint.
    void aim();
    // One touch-moved of the extinguisher over fires 1..count (`fireAt(k)` gives fire k):
    // aims, then the first burning fire in order whose point lies in the probe's box goes
    // out (one fire a move): stopped and hidden, its arrow hidden, its smoke shown, a
    // targetFinished at its point. True once all `count` are out (the foam hidden by then):
    // the level ends its task.
    bool sprayFires(int count, const std::function<FireTarget(int)>& fireAt);

    engine::ParticleSystem* foam() const { return foam_; }

private:
    void point(bool mirrored);

    LevelBase& level_;
    int slot_;
    AimRow row_;
    engine::ParticleSystem* foam_ = nullptr;
};
