// Particle systems loaded from .plist descriptions (see the particle notes in FORMATS.md).
// A missing or malformed file gives one log line (the first time it is asked for) and a
// harmless emitter that emits nothing.
// A system whose duration is finite removes itself from its parent when its last
// particle dies, so bursts never accumulate.
#pragma once

#include <memory>
#include <string>

#include <vector>

#include "engine/render/BlendFunc.h"
#include "engine/scene/Node.h"

namespace engine {

class Texture;
struct ParticleConfig;  // the parsed description (render/ParticleConfig.h)

enum class ParticlePositionType {
    Free,      // live particles stay where they were emitted in the world
    Relative,  // particles follow the parent but not the emitter's own moves
    Grouped,   // particles move rigidly with the emitter
};

class ParticleSystem : public Node {
public:
    static ParticleSystem* create(const std::string& plistFile);
    ~ParticleSystem() override;

    // Emission ends; live particles finish their lives.
    void stopSystem();
    // Starts emitting again from the beginning (elapsed time reset, live particles kept).
    void resetSystem();
    bool isActive() const;
    int particleCount() const;
    void setPositionType(ParticlePositionType type);
    ParticlePositionType positionType() const;
    void setAutoRemoveOnFinish(bool on);
    // The settings as the file gave them.
    const ParticleConfig& config() const;
    // The blend the particles are drawn with: the file's factors for our premultiplied
    // textures (a SRC_ALPHA source factor is already in the pixels, so it becomes ONE).
    BlendFunc blendFunc() const;
    Texture* texture() const;

    // One live particle as drawn: centre in world space for the emitter's world transform,
    // size (the texture's width) and rotation (degrees, clockwise) in the emitter's units.
    struct DrawnParticle {
        Vec2 center;
        float size = 0;
        float rotation = 0;
        Color4F color;
    };
    // Appends every live particle, oldest first, placed under `world` (the emitter's
    // nodeToWorldTransform, or the transform it is being drawn with).
    void collectForDrawing(const AffineTransform& world, std::vector<DrawnParticle>& out) const;
    // The same in parts, for threads that place runs of particles side by side: placing()
    // brings the particles up to date (main thread) and says how they are placed under
    // `world` and how many there are; placed() then writes the particles [from, to) to `out`,
    // from any thread, until the system next changes.
    struct Placing {
        AffineTransform world, parentWorld;
        Vec2 origin;
        size_t count = 0;
        bool behind = false;  // placed() brings each run up to date first
    };
    Placing placing(const AffineTransform& world) const;
    void placed(const Placing& placing, size_t from, size_t to, DrawnParticle* out) const;
    // placing() that leaves bringing the particles up to date to placed(), each run its own
    // (the runs placed side by side share that work too). Every particle must then be placed
    // exactly once, and caughtUp() called after the last, before anything else looks at the
    // system or changes it.
    Placing placingBehind(const AffineTransform& world) const;
    void caughtUp(const Placing& placing) const;

    // Advances the simulation; registered with the scheduler while running.
    void update(float dt);

    std::string className() const override { return "ParticleSystem"; }
    Kind kind() const override { return Kind::ParticleSystem; }
    void onEnter() override;

protected:
    ParticleSystem();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
