// The bin that carried pieces are dropped into (garbage, leaves). Its tool is set down in
// its place, which opens the pick-up gate (opacity::kTaken) and sets every piece pulsing
// (the one idle action pick-up asks for). A piece dragged into the bin's mouth drops in,
// is marked kTaken and shrinks to nothing; each drop asks for one check 1.3 s later, and
// asking again while it is pending restarts that delay, so one check runs after the
// latest drop. The level's check (Completedust) counts deposited() and ends its task.
//
// Use: a member `BinDeposit bin{*this, kBinSlot, kBinRow};`, bin.onCheck = Completedust;
// placeBin() from the bin tool's task routine, deposit(i) from depositTest.
#pragma once

#include <functional>
#include <optional>

#include "engine/base/Geometry.h"
#include "game/levels/LevelFramework.h"

struct BinRow {
    engine::Rect placeArea{};  // the bin's position entering this sets it down
    engine::Vec2 placeAt{};    // where it then stands, its icon hidden, until the level moves it
    HintStart garbageHint{};   // the hand shows the pieces into the bin
    engine::Rect mouth{};      // a held piece whose position enters this drops in
    engine::Vec2 inside{};     // where it falls
    std::optional<int> fallenLocalZ{};  // local z-order of a dropped piece, when the level sets one
    float checkDelay = 1.3f;
};

class BinDeposit {
public:
    // binSlot 0: the bin is no tool (it comes with a tray stage).
    BinDeposit(LevelBase& level, int binSlot, const BinRow& row);

    // The bin tool's task routine: true when it was set down now.
    bool placeBin();
    // The gate opens and every piece pulses; placeBin() does this.
    void open();
    // Piece `index` pulses forever from the scale it has now: 0.1 smaller and back, 0.5 s each.
    void startPulse(int index);
    // The carried piece's deposit test: true when it dropped in.
    bool deposit(int index);
    // How many pieces are marked deposited.
    int deposited() const;
    // The check; runs checkDelay after the latest drop with deposited().
    std::function<void(int deposited)> onCheck;

    static constexpr const char* kCheckKey = "Completedust";

private:
    LevelBase& level_;
    int binSlot_;
    BinRow row_;
};
