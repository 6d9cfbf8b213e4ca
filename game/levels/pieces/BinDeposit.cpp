/*
 * Sets the bin down, starts the pieces pulsing and turns each drop into a delayed count. Progress
 * lives in the pieces' own opacity: deposit() marks a piece, deposited() counts the marks, and the
 * scheduled check hands that count to onCheck.
 */
#include "game/levels/pieces/BinDeposit.h"

#include "engine/action/Actions.h"
#include "engine/scene/Sprite.h"
#include "game/app/NodeHelpers.h"

using namespace engine;

BinDeposit::BinDeposit(LevelBase& level, int binSlot, const BinRow& row)
    : level_(level), binSlot_(binSlot), row_(row) {}

bool BinDeposit::placeBin() {
    Sprite* bin = level_.toolSprite(binSlot_);
    if (!bin || !row_.placeArea.containsPoint(bin->position())) return false;
    open();
    bin->setPosition(row_.placeAt);
    level_.HandHint(row_.garbageHint.start, row_.garbageHint.kind);
    // The bin stays where it is, its icon hidden, until the pieces are in.
    level_.selectedTool = 0;
    return true;
}

void BinDeposit::open() {
    if (level_.pickupGate) level_.pickupGate->setOpacity(opacity::kTaken);
    for (int i = 1; i <= level_.config().carriedCount; ++i) startPulse(i);
}

// Both scales are read once, when the action is built: a piece at 1.0 swings between 0.9 and 1.0.
// A call in mid-pulse would take the shrunken size as full size.
void BinDeposit::startPulse(int index) {
    Sprite* piece = level_.carried(index);
    if (!piece) return;
    piece->runAction(RepeatForever::create(
        Sequence::create({ScaleTo::create(0.5f, piece->scaleX() - 0.1f, piece->scaleY() - 0.1f),
                          ScaleTo::create(0.5f, piece->scaleX(), piece->scaleY())})));
}

bool BinDeposit::deposit(int index) {
    Sprite* piece = level_.carried(index);
    if (!piece || !row_.mouth.containsPoint(piece->position())) return false;
    playOnce("dustbinflap.mp3");
    piece->setGlobalZOrder(0);  // below the bin's front
    piece->setOpacity(opacity::kTaken);
    if (row_.fallenLocalZ) piece->setLocalZOrder(*row_.fallenLocalZ);
    level_.TouchMethod(0.3f);
    piece->setPosition(row_.inside);
    // The piece already stands at the landing point, so the jump rises 180 and falls back to it
    // during three full turns.
    piece->runAction(Sequence::create({
        Spawn::create({JumpTo::create(0.9f, row_.inside, 180, 1), Repeat::create(RotateBy::create(0.3f, 360), 3)}),
        ScaleTo::create(0, 0),
    }));
    // Asking again while it is pending restarts the delay: one check after the latest.
    level_.scheduleOnce(
        [this](float) {
            // Counted when the delay ends, not at the drop; the default 1.3 s outlasts the 0.9 s
            // fall.
            if (onCheck) onCheck(deposited());
        },
        row_.checkDelay, kCheckKey);
    level_.selectedTool = 0;
    return true;
}

int BinDeposit::deposited() const {
    int n = 0;
    for (int i = 1; i <= level_.config().carriedCount; ++i) {
        if (const Sprite* piece = level_.carried(i)) n += piece->opacity() == opacity::kTaken;
    }
    return n;
}
