/*
 * Takes one crack per trip of the tool. strike() picks and marks the crack and starts the tool's
 * motion; the end of that motion calls crackDone(), which removes the crack, sends the tool home
 * and counts it. The level's progressCount decides when the task ends.
 */
#include "game/levels/pieces/CrackRepair.h"

#include <utility>

#include "engine/action/Actions.h"
#include "engine/scene/Sprite.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

namespace {

void tamperSwings(Node* tamper, std::function<void()> done) {
    // The two turns cancel out, so the tamper ends at the angle it started from, after 4 x 1.2 +
    // 0.5 = 5.3 s.
    Sequence* swing = Sequence::create({RotateBy::create(0.6f, 25), RotateBy::create(0.6f, -25)});
    tamper->runAction(
        Sequence::create({Repeat::create(swing, 4), DelayTime::create(0.5f), CallFunc::create(std::move(done))}));
}

}  // namespace

CrackRepair::CrackRepair(LevelBase& level, int slot, const CrackWork& work, const TaskEnd& end)
    : level_(level), slot_(slot), work_(work), end_(end) {
    end_.slot = slot;
}

void CrackRepair::add(const Crack& crack) { cracks_.push_back(crack); }

Vec2 CrackRepair::scenePosition(int k) const {
    const Sprite* c = crack(k);
    // A crack on a moving object has coordinates local to that object, so they go through world
    // space to be comparable with the probe.
    const Node* parent = c->parent();
    if (!parent || parent == &level_) return c->position();
    return level_.convertToNodeSpace(parent->convertToWorldSpace(c->position()));
}

bool CrackRepair::strike() {
    Sprite* tool = level_.toolSprite(slot_);
    if (!tool || !level_.toolProbe) return false;
    const Rect probe = level_.toolProbe->boundingBox();
    for (int k = 1; k <= count(); ++k) {
        const Crack& c = cracks_[static_cast<size_t>(k - 1)];
        const Vec2 at = scenePosition(k);
        // The opacity mark keeps a crack from being started twice, even one that stays visible
        // after fading out.
        if (!probe.containsPoint(at) || c.sprite->opacity() != opacity::kWhole) continue;
        if (work_.needsVisible && !c.sprite->isVisible()) continue;

        c.sprite->setOpacity(opacity::kTaken);
        if (c.arrow) c.arrow->setVisible(false);
        tool->stopAllActions();
        // With the default offset, a crack at (400, 300) puts the tool at (400, 180); toolAt is
        // used as it stands.
        tool->setPosition(c.toolAt ? *c.toolAt : at + work_.toolOffset);
        level_.selectedTool = 0;  // each crack needs its own trip from the tray
        auto done = [this, k] { crackDone(k); };
        switch (work_.motion) {
            case CrackWork::Motion::HammerBlows: hammerBlows(tool, done); break;
            case CrackWork::Motion::TamperSwings: tamperSwings(tool, done); break;
        }
        return true;  // the tool is gone from the finger: no second crack this move
    }
    return false;
}

void CrackRepair::crackDone(int k) {
    const Crack& c = cracks_[static_cast<size_t>(k - 1)];
    switch (work_.finish) {
        case CrackWork::Finish::Hide: c.sprite->setVisible(false); break;
        case CrackWork::Finish::FadeOut: c.sprite->runAction(FadeOut::create(0.5f)); break;
    }
    level_.completionBurst(scenePosition(k));

    if (Sprite* home = level_.icon(slot_)) {
        home->stopAllActions();
        home->setVisible(true);
    }
    std::vector<FiniteTimeAction*> hold;
    if (work_.holdAtIcon > 0) hold.push_back(DelayTime::create(work_.holdAtIcon));
    level_.flyToolHome(slot_, {}, 0.3f, hold);
    if (work_.praisePerCrack >= 0 && c.praised) level_.praise(work_.praisePerCrack);

    // The equality test below needs this counter to start the task at 0 and to rise only here
    // while the task runs.
    level_.progressCount += 1;
    if (onCrackDone) onCrackDone(k);
    if (level_.progressCount != count()) return;
    level_.completeTask(end_);
    if (onAllDone) onAllDone();
}
