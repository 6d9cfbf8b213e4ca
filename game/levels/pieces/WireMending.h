// Broken wires in a close-up box (the school's electric box, the interior's wire box),
// mended one trip of the cutter at a time. A wire still buzzes (its one running action);
// the probe's position in its area takes it: its arrow hides, the sparks start, the
// cutter stands at the wire and leaves the finger, works four strokes, and the wire
// gets its mended picture and a burst. The cutter then returns to the lower slot. When
// the last wire is done the box closes and the row's TaskEnd runs.
//
// Use: a member `WireMending wires{*this, kCutter, wireBox, kWireWork, kWiresEnd};`,
// add() each wire (a child of the box's layer) and attachSparks() in buildObjects,
// cut() in the cutter's task routine while the box is open. The cutter's icon shows again
// before its flight back ends; taken then, the framework stops that flight.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "game/levels/LevelFramework.h"
#include "game/levels/pieces/CloseUpBox.h"

namespace engine {
class Node;
class ParticleSystem;
class Sprite;
}  // namespace engine

struct WireWork {
    enum class Praise { EveryWire, LastWire };
    Praise praise = Praise::EveryWire;  // 0.3 s praise after each wire, or only the last
    float waitBeforeReturn = 0;         // the cutter waits this long before it flies back
};

class WireMending {
public:
    WireMending(LevelBase& level, int cutterSlot, CloseUpBox& box, const WireWork& work, const TaskEnd& end);

    struct Wire {
        engine::Sprite* sprite = nullptr;  // a child of the box's layer; starts buzzing on add()
        engine::Node* arrow = nullptr;     // hidden when the wire is taken; may be null
        engine::Rect area{};               // the probe's position in here takes the wire
        engine::Vec2 cutterAt{};           // where the cutter works
        std::string mendedImage;
    };
    void add(const Wire& wire);
    // "blueWire.plist" on the cutter at z 50, at (w/2 - 55, h/2), hidden and stopped.
    engine::ParticleSystem* attachSparks();
    // The cutter's task routine: true when a wire was taken.
    bool cut();

    int count() const { return static_cast<int>(wires_.size()); }
    // A wire still broken: it runs its buzz, and only that.
    bool isBroken(int k) const;
    engine::ParticleSystem* sparks() const { return sparks_; }
    // Runs after the task's end.
    std::function<void()> onAllDone;

private:
    void wireDone(int k);

    LevelBase& level_;
    int slot_;
    CloseUpBox& box_;
    WireWork work_;
    TaskEnd end_;
    std::vector<Wire> wires_;
    engine::ParticleSystem* sparks_ = nullptr;
};
