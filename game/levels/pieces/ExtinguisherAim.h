// The extinguisher's two aiming areas. Over the left area it points left: sprite as
// drawn, probe and foam at the nozzle left of the finger; over the right area it is
// mirrored and so are probe and foam. Between or outside the areas the last aim holds.
//
// Use: a member `ExtinguisherAim aim{*this, kExtinguisher, kAimRow};`, attachFoam() in
// buildObjects once the extinguisher sprite exists, aim() first in its task routine.
#pragma once

#include "engine/base/Geometry.h"
#include "game/levels/LevelFramework.h"

namespace engine {
class ParticleSystem;
}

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

    engine::ParticleSystem* foam() const { return foam_; }

private:
    void point(bool mirrored);

    LevelBase& level_;
    int slot_;
    AimRow row_;
    engine::ParticleSystem* foam_ = nullptr;
};
