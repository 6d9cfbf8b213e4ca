// The church: put out seven fires, clear the smog, push the rubbish away, grow the
// grass, lift the wrecked scooter with the crane, hammer four cracks and brush five
// dust patches, with the tools in that order. Everything shared (tray, dragging,
// release, stages, hints, end of the level) is the level framework's; this class
// supplies the church's objects, its tables and its seven task routines.
#pragma once

#include <string>

#include "game/levels/LevelFramework.h"
#include "game/levels/LevelScenes.h"
#include "game/levels/pieces/CrackRepair.h"

namespace engine {
class ParticleSystem;
class Sprite;
}  // namespace engine

// The level's record (Church_record.cpp).
extern const LevelRecord churchLevel;

class Church_View : public LevelBase {
public:
    static Church_View* create() { return createLevel<Church_View>(); }
    static engine::Scene* createScene() { return createLevelScene<Church_View>(); }
    Church_View();

    static constexpr int kFireCount = 7;
    static constexpr int kCrackCount = 4;
    static constexpr int kDustCount = 5;

    // Level objects; the lists are numbered from 1, as the tasks number them.
    engine::Sprite* floorCover = nullptr;
    engine::Sprite* grassCover = nullptr;
    Numbered<engine::Sprite*, kDustCount> dustPatches{};
    engine::Sprite* garbagePile = nullptr;
    Numbered<engine::Sprite*, kCrackCount> wallCracks{};
    engine::Sprite* groundScooter = nullptr;
    Numbered<engine::ParticleSystem*, kFireCount> fires{};
    Numbered<engine::ParticleSystem*, kFireCount> smokePlumes{};
    engine::Sprite* smokeCloud = nullptr;
    Numbered<engine::Sprite*, kFireCount> targetArrows{};
    engine::ParticleSystem* showerSpray = nullptr;
    engine::ParticleSystem* potPour = nullptr;
    engine::Sprite* hookedScooter = nullptr;
    CrackRepair hammering;

    // Task routines, run on every touch-moved while their tool is held.
    void showerAction();
    void SmogAction();
    void pushRubbish();
    void GrassShower();
    void CrainAction();
    void humerAction();
    void windowCleaning();

protected:
    void buildObjects() override;
    void resetall() override;
    void runTask(int slot) override;
    void onTrayStage(int stage) override;
};
