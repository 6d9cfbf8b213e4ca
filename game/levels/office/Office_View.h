// The office, entered from the finished swimming pool: five fires and their smoke, a
// smoke cloud, a puddle, two wall cracks to hammer, two cracks to tamp, three paint
// stains, five dust patches and four pieces of garbage for the dustbin. Eight tools in
// four tray stages put it right. The tray, dragging, release, stages, hints and the end
// of the level are the framework's (LevelFramework.h); this class holds the office's
// objects, tables, task routines and repaired look.
#pragma once

#include <string>

#include "game/levels/LevelFramework.h"
#include "game/levels/LevelScenes.h"
#include "game/levels/pieces/BinDeposit.h"
#include "game/levels/pieces/CrackRepair.h"
#include "game/levels/pieces/DamagePainting.h"
#include "game/levels/pieces/ExtinguisherAim.h"

namespace engine {
class ParticleSystem;
class RenderTexture;
class Sprite;
}  // namespace engine

// The level's record (Office_record.cpp).
extern const LevelRecord officeLevel;

class Office_View : public LevelBase {
public:
    static Office_View* create() { return createLevel<Office_View>(); }
    static engine::Scene* createScene() { return createLevelScene<Office_View>(); }
    Office_View();

    static constexpr int kFires = 5;
    static constexpr int kDust = 5;
    static constexpr int kGarbage = 4;
    static constexpr int kCheckpoints = 30;

    // Gives the paint task its 30 checkpoints over the three stains, afresh.
    void AddPoint();

    // The office's objects (non-owning); the lists are 1-based like the tray slots.
    Numbered<engine::Sprite*, 5> scenery{};
    Numbered<engine::Sprite*, 2> ceilingLights{};
    Numbered<engine::Sprite*, kDust> dustPatches{};
    Numbered<engine::Sprite*, 2> plasterCracks{};
    engine::Sprite* floorWater = nullptr;
    // The three paint stains exist only as its pixels (painting's canvas).
    engine::RenderTexture* damageCanvas = nullptr;
    Numbered<engine::Sprite*, 2> wallCracks{};
    // Where the fires burn; the extinguisher is tested against these points.
    Numbered<engine::Vec2, kFires> fireSpots{};
    Numbered<engine::ParticleSystem*, kFires> fires{};
    Numbered<engine::ParticleSystem*, kFires> smokePlumes{};
    engine::Sprite* smokeCloud = nullptr;
    Numbered<engine::Sprite*, kFires> targetArrows{};
    engine::ParticleSystem* foamSpray = nullptr;

    // The task routines, run on every touch-moved while their tool is held.
    void FireAction();
    void VecumeAction();
    void SmogAction();
    void humerAction();
    void ThapiAction();
    void CleanPaint();
    void cleardust();
    // Runs 1.3 s after the latest deposit: all four in the bin end the level.
    void Completedust(int deposited);

    ExtinguisherAim aim;
    CrackRepair hammering;
    CrackRepair tamping;
    DamagePainting painting;
    BinDeposit bin;

protected:
    void buildObjects() override;
    void resetall() override;
    void runTask(int slot) override;
    void onTrayStage(int stage) override;
    void depositTest(int index) override;
    void onTouchBegan() override;

private:
    void patchCleaned(int patch);
    void endOfLevel();

    bool levelEnded_ = false;
};
