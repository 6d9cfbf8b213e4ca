/*
 * Aims a held extinguisher to one of two sides and puts out fires under its probe. sprayFires()
 * aims first, so the probe box it reads already stands at the nozzle's side. attachFoam() keeps
 * the emitter that point() later moves and mirrors; without foam the aiming still works. The
 * level's progressCount decides when the task is over.
 */
#include "game/levels/pieces/ExtinguisherAim.h"

#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

ExtinguisherAim::ExtinguisherAim(LevelBase& level, int slot, const AimRow& row)
    : level_(level), slot_(slot), row_(row) {}

ParticleSystem* ExtinguisherAim::attachFoam() {
    Sprite* extinguisher = level_.toolSprite(slot_);
    if (!extinguisher) return nullptr;
    const Size size = extinguisher->contentSize();
    foam_ = createParticles(extinguisher, "fireExtinguisherFoam.plist",
                            {size.width / 2 - row_.nozzle.x, size.height / 2 + row_.nozzle.y});
    if (foam_) {
        foam_->setVisible(false);
        foam_->setScale(1.0f, row_.foamScaleY);
    }
    // A slot past the end of toolEmitters is skipped, and so is a negative one, which the cast
    // turns into a huge number.
    if (static_cast<size_t>(slot_) < level_.toolEmitters.size())
        level_.toolEmitters[static_cast<size_t>(slot_)] = foam_;
    return foam_;
}

void ExtinguisherAim::aim() {
    const Sprite* extinguisher = level_.toolSprite(slot_);
    if (!extinguisher) return;
    const Vec2 at = extinguisher->position();
    // The left area is tested first, so it wins where the two overlap.
    if (row_.left.containsPoint(at)) {
        point(false);
    } else if (row_.right.containsPoint(at)) {
        point(true);
    }
}

bool ExtinguisherAim::sprayFires(int count, const std::function<FireTarget(int)>& fireAt) {
    aim();
    if (!level_.toolProbe) return false;
    const Rect probe = level_.toolProbe->boundingBox();
    for (int k = 1; k <= count; ++k) {
        const FireTarget target = fireAt(k);
        // A hidden fire counts as out, so hiding it below keeps it from being taken a second time.
        if (!target.fire || !target.fire->isVisible() || !probe.containsPoint(target.at)) continue;
        if (target.arrow) target.arrow->setVisible(false);
        target.fire->stopSystem();
        target.fire->setVisible(false);
        if (target.smoke) target.smoke->setVisible(true);
        level_.targetFinished(target.at);
        break;
    }
    if (level_.progressCount < count) return false;
    if (foam_) foam_->setVisible(false);
    return true;
}

// Needs the extinguisher sprite, which aim() has checked. With a nozzle of {80, 100} the probe
// goes to finger.x - 80, or finger.x + 80 when mirrored, and to finger.y + 100 either way.
void ExtinguisherAim::point(bool mirrored) {
    Sprite* extinguisher = level_.toolSprite(slot_);
    const float side = mirrored ? 1.0f : -1.0f;
    extinguisher->setFlippedX(mirrored);
    const Vec2 finger = level_.touchPoint;
    if (level_.toolProbe) level_.toolProbe->setPosition(finger.x + side * row_.nozzle.x, finger.y + row_.nozzle.y);
    if (foam_) {
        const Size size = extinguisher->contentSize();
        foam_->setPosition(size.width / 2 + side * row_.nozzle.x, size.height / 2 + row_.nozzle.y);
        foam_->setScale(mirrored ? -1.0f : 1.0f, row_.foamScaleY);
    }
}
