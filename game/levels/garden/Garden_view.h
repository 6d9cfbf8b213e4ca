// The garden: seven fires and their smoke, a drifting smog cloud, a cat up the tree,
// seven pieces of garbage for the dustbin, a brown lawn with six weeds, four cracks (one
// on the rocking horse) and a fence with four loose boards. Eight tools in four tray
// stages put it right. Built on the shared level framework (LevelFramework.h); this
// class holds only the garden's objects, tables, task routines and repaired look.
#pragma once

#include <string>

#include "game/levels/LevelFramework.h"
#include "game/levels/LevelScenes.h"
#include "game/levels/pieces/BinDeposit.h"
#include "game/levels/pieces/CrackRepair.h"
#include "game/levels/pieces/ExtinguisherAim.h"

namespace engine {
class ParticleSystem;
class Sprite;
}  // namespace engine

// The level's record (Garden_record.cpp).
extern const LevelRecord gardenLevel;

class Garden_view : public LevelBase {
public:
    static Garden_view* create() { return createLevel<Garden_view>(); }
    static engine::Scene* createScene() { return createLevelScene<Garden_view>(); }
    Garden_view();

    static constexpr int kFires = 7;
    static constexpr int kWeeds = 6;
    static constexpr int kBoards = 4;
    static constexpr int kCracks = 4;
    static constexpr int kGarbage = 7;
    static constexpr int kToys = 4;
    static constexpr int kHorse = 4;  // the rocking horse among the toys

    // The garden's objects (non-owning), numbered from 1.
    engine::Sprite* fenceWall = nullptr;
    Numbered<engine::Sprite*, kBoards> woodPieces{};
    Numbered<engine::Sprite*, kWeeds> grassTufts{};
    engine::Sprite* lawn = nullptr;
    engine::Sprite* flowerLawn = nullptr;
    engine::Sprite* gardenTree = nullptr;
    engine::Sprite* woodenWeb = nullptr;
    engine::Sprite* cat = nullptr;
    Numbered<engine::Sprite*, kToys> toys{};
    Numbered<engine::Sprite*, kCracks> cracks{};
    Numbered<engine::ParticleSystem*, kFires> fireEmitters{};
    Numbered<engine::ParticleSystem*, kFires> smokeEmitters{};
    engine::Sprite* smog = nullptr;
    Numbered<engine::Sprite*, kFires> fireArrows{};
    Numbered<engine::Sprite*, kCracks> crackArrows{};
    engine::ParticleSystem* foamEmitter = nullptr;
    engine::ParticleSystem* pourEmitter = nullptr;
    engine::Sprite* dustbinLid = nullptr;
    // Crack 4 rides on the rocking horse; the piece finds it through the horse's space.
    CrackRepair hammering;
    BinDeposit bin;
    ExtinguisherAim aim;

protected:
    void buildObjects() override;
    void resetall() override;
    void runTask(int slot) override;
    void onToolTaken(int slot) override;
    void onTrayStage(int stage) override;
    void depositTest(int index) override;
    void onCarriedHome(int index) override;
    std::vector<engine::FiniteTimeAction*> endOfLevelActions() override;

private:
    // The task routines, one per tool, run on every touch-moved while it is held.
    void FireAction();
    void SmogAction();
    void ladderTask();
    void dustbinTask();
    void FlowerShower();
    void grassCutTask();
    void humerAction();
    void woodAction();
    // Runs 1.3 s after the latest deposit: all seven in finishes the dustbin task.
    void Completedust(int deposited);

    void endOfLevel();

    bool garbageCollected_ = false;
};
