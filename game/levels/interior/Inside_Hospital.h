// The hospital's ward after the storm, entered from the end of the hospital's outside:
// five fires, the water on the floor, the smoke, two wall cracks, the broken wall under
// the ceiling, four paint stains, the switchboard with its broken wires and four pieces
// of garbage for the bin. Eight tools in four tray stages put it right. Built on the
// shared level framework (LevelFramework.h); this class holds only the ward's objects,
// tables, task routines and repaired look.
#pragma once

#include <vector>

#include "game/levels/LevelFramework.h"
#include "game/levels/LevelScenes.h"
#include "game/levels/pieces/BinDeposit.h"
#include "game/levels/pieces/CloseUpBox.h"
#include "game/levels/pieces/CrackRepair.h"
#include "game/levels/pieces/DamagePainting.h"
#include "game/levels/pieces/ExtinguisherAim.h"
#include "game/levels/pieces/WireMending.h"

namespace engine {
class ParticleSystem;
class RenderTexture;
}  // namespace engine

// The level's record (Interior_record.cpp).
extern const LevelRecord insideHospitalLevel;

class Inside_Hospital : public LevelBase {
public:
    static Inside_Hospital* create() { return createLevel<Inside_Hospital>(); }
    static engine::Scene* createScene() { return createLevelScene<Inside_Hospital>(); }
    Inside_Hospital();

    static constexpr int kFires = 5;
    static constexpr int kCracks = 2;
    static constexpr int kStains = 4;
    static constexpr int kGarbage = 4;
    static constexpr int kArrows = 5;

    // The ward's objects (non-owning; numbered lists run 1..N).
    Numbered<engine::Sprite*, kCracks> wallCracks{};
    engine::Sprite* brokenWall = nullptr;
    engine::Sprite* plugBoard = nullptr;
    engine::Sprite* waterPuddle = nullptr;
    engine::Sprite* smokeCloud = nullptr;
    engine::Sprite* dustbinLid = nullptr;
    Numbered<engine::Sprite*, kArrows> targetArrows{};
    std::vector<engine::Sprite*> scenery;  // stand, curtains, bottle stand, bed, drawer, lamps, clock
    Numbered<engine::ParticleSystem*, kFires> fires{};
    engine::ParticleSystem* foamSpray = nullptr;
    Numbered<engine::ParticleSystem*, kFires> smokePlumes{};
    engine::ParticleSystem* cutterSparks = nullptr;
    engine::RenderTexture* damageCanvas = nullptr;  // painting's canvas: the four stains
    engine::Sprite* wireShade = nullptr;  // wireShade .. blueWire: in the wire box's layer
    engine::Sprite* wireBoxBack = nullptr;
    engine::Sprite* redWire = nullptr;
    engine::Sprite* greenWire = nullptr;
    engine::Sprite* blueWire = nullptr;

    // The hammer on the two cracks, the tamper on the broken wall.
    CrackRepair hammering;
    CrackRepair tamping;
    ExtinguisherAim aim;
    BinDeposit binDeposit;
    // The four stains in their canvas and the 41 checkpoints over them.
    DamagePainting painting;
    // The switchboard's close-up with the three broken wires.
    CloseUpBox wireBox;
    WireMending wires;

    // Sets painting's checkpoints: the 41 points that lie over the four stains.
    void AddPoint();

protected:
    void buildObjects() override;
    void resetall() override;
    void runTask(int slot) override;
    void onTouchBegan() override;
    void onTrayStage(int stage) override;
    void depositTest(int index) override;
    std::vector<engine::FiniteTimeAction*> endOfLevelActions() override;

private:
    // The task routines, one per tool, run on every touch-moved while it is held. The
    // cutter opens the switchboard, then mends the wires (wires.cut()); the bin is set
    // down by binDeposit.
    void FireAction();
    void VecumeAction();
    void SmogAction();
    void humerAction();
    void ThapiAction();
    void CleanPaint();
    void cutterAction();
    // Runs 1.3 s after the latest deposit: all four in ends the level.
    void Completedust(int deposited);

    void drawStains();
    void openWireBox();
};
