// Cracks mended one trip of the tool at a time: the hammer on wall cracks, the tamper or
// trowel on cracks in the ground. On a touch-moved the first crack under the probe
// (box contains the crack's place, whole, and visible where the row asks) is marked
// opacity::kTaken, its arrow hides, the tool leaves the finger (selectedTool = 0) and
// stands at the crack; its motion runs; then the crack goes, bursts, the icon shows
// again and the tool flies home. When every crack is done the row's TaskEnd runs.
//
// Use: a member `CrackRepair hammering{*this, kHammer, kHammerWork, kHammerEnd};`, add()
// each crack in buildObjects, strike() from the task routine. The icon shows again while
// the tool still flies home; taking it then stops that flight (the framework's rule).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "engine/base/Geometry.h"
#include "game/levels/LevelFramework.h"

namespace engine {
class Node;
class Sprite;
}  // namespace engine

struct CrackWork {
    enum class Motion {
        HammerBlows,    // 0.2 s, then five turns of 35 degrees there and back, "hammer.mp3" each
        TamperSwings,   // four turns of 25 degrees there and back over 0.6 s each, then 0.5 s
    };
    enum class Finish {
        Hide,     // a hammered crack is gone at once
        FadeOut,  // a tamped crack fades out over 0.5 s (and stays visible at opacity 0)
    };
    Motion motion = Motion::HammerBlows;
    engine::Vec2 toolOffset{0, -120};  // the tool stands at the crack + this
    bool needsVisible = true;          // only visible cracks are taken
    Finish finish = Finish::Hide;
    float praisePerCrack = -1;  // praise delay after each crack; negative: none
    float holdAtIcon = 0;       // the tool waits this long at its icon before it is parked
};

class CrackRepair {
public:
    CrackRepair(LevelBase& level, int slot, const CrackWork& work, const TaskEnd& end);

    struct Crack {
        engine::Sprite* sprite = nullptr;  // a child of the scene or of a moving object
        engine::Node* arrow = nullptr;     // hidden when the crack is taken; may be null
        std::optional<engine::Vec2> toolAt{};  // where the tool stands instead of crack + offset
        bool praised = true;                   // with praisePerCrack: this crack is praised
    };
    // Cracks are numbered from 1 in the order they are added; that is the scan order.
    void add(const Crack& crack);
    // The task routine: true when a crack under the probe was started.
    bool strike();

    int count() const { return static_cast<int>(cracks_.size()); }
    engine::Sprite* crack(int k) const { return cracks_.at(static_cast<size_t>(k - 1)).sprite; }
    // Crack k's place in the scene, taken through its parent when that is not the scene.
    engine::Vec2 scenePosition(int k) const;

    // Runs after crack k is done and counted (before the task's end when it is the last).
    std::function<void(int k)> onCrackDone;
    // Runs after the task's end (the next task's arrows, say).
    std::function<void()> onAllDone;

private:
    void crackDone(int k);

    LevelBase& level_;
    int slot_;
    CrackWork work_;
    TaskEnd end_;
    std::vector<Crack> cracks_;
};
