// The swimming pool: a smoking car sunk in the pool, four fires, a lamp post knocked
// askew, two cracks in the paving, ten pieces of garbage and six floating leaves, powder
// dust over the water and a broken pipe at the electricity box. Seven tools in four tray
// stages put it right; the garbage is carried into a dustbin that slides in, and two
// valves on a pipe panel fill the pool again. Its end leads straight into the office.
// Everything shared is the level framework's; this class holds the pool's objects,
// tables, task routines, valve panel and repaired look.
#pragma once

#include <array>
#include <string>

#include "game/levels/LevelFramework.h"
#include "game/levels/LevelScenes.h"
#include "game/levels/pieces/BinDeposit.h"
#include "game/levels/pieces/CrackRepair.h"

namespace engine {
class Layer;
class ParticleSystem;
class Sprite;
}  // namespace engine

// The level's record (Pool_record.cpp).
extern const LevelRecord poolLevel;

class SwimingPool_view : public LevelBase {
public:
    static SwimingPool_view* create() { return createLevel<SwimingPool_view>(); }
    static engine::Scene* createScene() { return createLevelScene<SwimingPool_view>(); }
    SwimingPool_view();

    static constexpr int kLeafCount = 6;
    static constexpr int kGarbageCount = 10;
    static constexpr int kLeafPile = 8;  // the piece the leaves turn into
    static constexpr int kCrackCount = 2;
    static constexpr int kFireCount = 4;
    static constexpr int kValveCount = 2;

    // The pool's objects; the numbered lists count from 1, as the tasks do.
    engine::Sprite* poolBasin = nullptr;
    engine::Sprite* powderDust = nullptr;
    Numbered<engine::Sprite*, kLeafCount> leaves{};
    engine::Sprite* poolWater = nullptr;
    engine::Sprite* poolStand = nullptr;
    std::array<engine::Sprite*, 4> scenery{};
    engine::Sprite* lampPost = nullptr;
    engine::Sprite* electricityBox = nullptr;
    Numbered<engine::Sprite*, kCrackCount> floorCracks{};
    engine::Sprite* sunkenCar = nullptr;
    engine::ParticleSystem* carSmoke = nullptr;
    Numbered<engine::ParticleSystem*, kFireCount> fires{};
    // Over the lamp post, crack 1, crack 2 and the electricity box; 1 and 2 later
    // over the valves.
    Numbered<engine::Sprite*, 4> repairArrows{};
    Numbered<engine::Sprite*, kFireCount> fireArrows{};
    engine::Sprite* liftedCar = nullptr;
    engine::ParticleSystem* showerSpray = nullptr;
    engine::Sprite* dustbin = nullptr;
    engine::Layer* valvePanel = nullptr;
    Numbered<engine::Sprite*, kValveCount> valves{};
    engine::Vec2 panelTouchPoint;

    // Task routines, run on every touch-moved while their tool is held.
    void CrainAction();
    void showerAction();
    void humerAction();
    void ThapiAction();
    void LeafCleaning();
    void TilesCleaning();
    void RepairPiPe();
    // Runs 1.3 s after the latest deposit: nine pieces in offer the cleaner, ten the brush.
    void Completedust();

    // True from the sixth ended leaf flight on: later flights no longer count.
    bool leavesCleared() const { return leavesCleared_; }

protected:
    void buildObjects() override;
    void resetall() override;
    void runTask(int slot) override;
    void onTrayStage(int stage) override;
    void onTouchBegan() override;
    void depositTest(int index) override;

private:
    void craneDone(int slot);
    void postDone(int slot);
    void leafDone();
    void pipeDone(int slot);
    void turnValve(int valve);
    void valveDone();

    CrackRepair tamping;
    BinDeposit bin;
    bool leavesCleared_ = false;
};
