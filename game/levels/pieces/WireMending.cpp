/*
 * Lets a cutter mend a row of wires, one trip for each. cut() picks a wire and starts the cutter's
 * action sequence, which calls wireDone() partway through; the last wireDone() closes the box and,
 * from its callback, ends the task. A wire's state is its number of running actions, so other code
 * must not start or stop actions on a wire sprite.
 */
#include "game/levels/pieces/WireMending.h"

#include "engine/action/Actions.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

WireMending::WireMending(LevelBase& level, int cutterSlot, CloseUpBox& box, const WireWork& work,
                         const TaskEnd& end)
    : level_(level), slot_(cutterSlot), box_(box), work_(work), end_(end) {
    // The slot given here replaces whatever slot the caller's TaskEnd row carried.
    end_.slot = cutterSlot;
}

void WireMending::add(const Wire& wire) {
    wires_.push_back(wire);
    Sprite* sprite = wire.sprite;
    // A jump of height 2 onto the wire's own position makes it shake in place.
    if (sprite) sprite->runAction(RepeatForever::create(JumpTo::create(0.1f, sprite->position(), 2, 1)));
}

ParticleSystem* WireMending::attachSparks() {
    Sprite* cutter = level_.toolSprite(slot_);
    if (!cutter) return nullptr;
    const Size size = cutter->contentSize();
    sparks_ = createParticles(cutter, "blueWire.plist", {size.width / 2 - 55, size.height / 2}, 50);
    if (sparks_) {
        sparks_->setVisible(false);
        sparks_->stopSystem();
    }
    return sparks_;
}

// k counts from 1, and at() throws when it is out of range. wireDone() stops the shaking, so a
// mended wire has no running action and reads as not broken.
bool WireMending::isBroken(int k) const {
    const Sprite* sprite = wires_.at(static_cast<size_t>(k - 1)).sprite;
    return sprite && sprite->numberOfRunningActions() == 1;
}

bool WireMending::cut() {
    Sprite* cutter = level_.toolSprite(slot_);
    if (!cutter || !level_.toolProbe) return false;
    const Vec2 probe = level_.toolProbe->position();
    for (int k = 1; k <= count(); ++k) {
        const Wire& w = wires_[static_cast<size_t>(k - 1)];
        if (!w.area.containsPoint(probe) || !isBroken(k)) continue;
        if (w.arrow) w.arrow->setVisible(false);
        if (sparks_) {
            sparks_->resetSystem();
            sparks_->setVisible(true);
        }
        // Ends a flight home that may still be running, which would otherwise pull the cutter off
        // the wire.
        cutter->stopAllActions();
        cutter->setPosition(w.cutterAt);
        level_.selectedTool = 0;  // the cutter is taken from the tray again for each wire
        // One stroke takes 0.6 s, so four strokes and the 0.5 s pause put wireDone() 2.9 s after
        // the cut.
        Sequence* stroke = Sequence::create({RotateTo::create(0.3f, 10), RotateTo::create(0.3f, 1)});
        std::vector<FiniteTimeAction*> steps{Repeat::create(stroke, 4), DelayTime::create(0.5f),
                                             CallFunc::create([this, k] { wireDone(k); })};
        if (work_.waitBeforeReturn > 0) steps.push_back(DelayTime::create(work_.waitBeforeReturn));
        steps.push_back(MoveTo::create(0.3f, level_.trayPointInScene(level_.lowerSlotPosition)));
        steps.push_back(Place::create(offscreenPoint));
        cutter->runAction(Sequence::create(steps));
        return true;
    }
    return false;
}

void WireMending::wireDone(int k) {
    const Wire& w = wires_[static_cast<size_t>(k - 1)];
    w.sprite->stopAllActions();
    w.sprite->setTexture(w.mendedImage);
    // Worked out before progressCount is raised: with three wires it is true when two are already
    // counted.
    const bool last = level_.progressCount + 1 == count();
    if (work_.praise == WireWork::Praise::EveryWire || last) level_.praise(0.3f);
    // The wire's own coordinates in the box, taken as the scene's.
    level_.completionBurst(w.sprite->position());
    if (sparks_) {
        sparks_->setVisible(false);
        sparks_->stopSystem();
    }
    if (Sprite* home = level_.icon(slot_)) {
        home->stopAllActions();
        home->setVisible(true);
    }
    level_.progressCount += 1;
    if (!last) return;
    level_.progressCount = 0;
    box_.close([this] {
        level_.completeTask(end_);
        if (onAllDone) onAllDone();
    });
}
