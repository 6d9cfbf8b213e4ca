// The hospital from outside: ten fires and their smoke, a smoke cloud, five people on
// the roof, four wall cracks, two cracks in the forecourt, two broken wall patches (held
// in a canvas that the paint roller erases), four dust patches and seven pieces of
// garbage for the bin. Eight tools in four tray stages put it right; the finished level
// hands over to the ward inside (Inside_Hospital) without going back to the town map.
// Built on the shared level framework (LevelFramework.h); this class holds only the
// hospital's objects, tables, task routines and repaired look.
#pragma once

#include <string>
#include <vector>

#include "game/levels/LevelFramework.h"
#include "game/levels/LevelScenes.h"
#include "game/levels/pieces/BinDeposit.h"
#include "game/levels/pieces/CrackRepair.h"
#include "game/levels/pieces/DamagePainting.h"

namespace engine {
class ParticleSystem;
class RenderTexture;
class Sprite;
}  // namespace engine

// The level's record (Hospital_record.cpp).
extern const LevelRecord hospitalLevel;

class Hospital_view : public LevelBase {
public:
    static Hospital_view* create() { return createLevel<Hospital_view>(); }
    static engine::Scene* createScene() { return createLevelScene<Hospital_view>(); }
    Hospital_view();

    static constexpr int kFires = 10;
    static constexpr int kPeople = 5;
    static constexpr int kFloorCracks = 2;
    static constexpr int kDust = 4;
    static constexpr int kWallCracks = 4;
    static constexpr int kGarbage = 7;
    static constexpr int kCheckpoints = 24;

    // Refills the paint checkpoints with the points over the two broken walls.
    void AddPoint();
    const std::vector<engine::Vec2>& paintCheckpoints() const { return painting.checkpoints(); }

    // The hospital's objects (non-owning), numbered from 1. The two broken walls are
    // pictures in damageCanvas only.
    Numbered<engine::Sprite*, kPeople> roofPeople{};
    Numbered<engine::Sprite*, kFloorCracks> floorCracks{};
    Numbered<engine::Sprite*, kDust> dustPatches{};
    Numbered<engine::Sprite*, kWallCracks> wallCracks{};
    engine::Sprite* dustbinLid = nullptr;
    Numbered<engine::Sprite*, kFires> targetArrows{};
    engine::Sprite* smokeCloud = nullptr;
    std::vector<engine::Sprite*> scenery;  // ground, building, the two ambulances
    Numbered<engine::ParticleSystem*, kFires> fires{};
    engine::ParticleSystem* showerSpray = nullptr;
    Numbered<engine::ParticleSystem*, kFires> smokePlumes{};
    engine::RenderTexture* damageCanvas = nullptr;
    CrackRepair hammering;  // the wall cracks
    CrackRepair tamping;    // the ground cracks
    BinDeposit binDeposit;
    DamagePainting painting;  // the broken walls in damageCanvas, the checkpoints and the stroke

    // Task routines, run on every touch-moved while their tool is held.
    void showerAction();
    void SmogAction();
    void ladderTask();
    void humerAction();
    void ThapiAction();
    void CleanPaint();
    void TilesCleaning();
    void dustbinTask();
    // Runs 1.3 s after the latest deposit: all seven in ends the level.
    void Completedust();

protected:
    void buildObjects() override;
    void resetall() override;
    void runTask(int slot) override;
    void onTrayStage(int stage) override;
    void onTouchBegan() override;
    void depositTest(int index) override;

private:
    void buildDamageCanvas();
    void peopleComeDown();
    void ladderDone();

    bool levelEnded_ = false;
};
