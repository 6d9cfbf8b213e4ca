// The church: put out seven fires, clear the smog, push the rubbish away, grow the
// grass, lift the wrecked scooter with the crane, hammer four cracks and brush five
// dust patches, with the tools in that order. Everything shared (tray, dragging,
// release, stages, hints, end of the level) is the level framework's; this class
// supplies the church's objects, its tables and its seven task routines.
#pragma once

#include <array>
#include <string>

#include "game/levels/LevelFramework.h"
#include "game/levels/LevelScenes.h"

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

    // Level objects; the lists are 1-based like the tray slots (index 0 unused).
    engine::Sprite* floorCover = nullptr;
    engine::Sprite* grassCover = nullptr;
    std::array<engine::Sprite*, kDustCount + 1> dustPatches{};
    engine::Sprite* garbagePile = nullptr;
    std::array<engine::Sprite*, kCrackCount + 1> wallCracks{};
    engine::Sprite* groundScooter = nullptr;
    std::array<engine::ParticleSystem*, kFireCount + 1> fires{};
    std::array<engine::ParticleSystem*, kFireCount + 1> smokePlumes{};
    engine::Sprite* smokeCloud = nullptr;
    std::array<engine::Sprite*, kFireCount + 1> targetArrows{};
    engine::ParticleSystem* showerSpray = nullptr;
    engine::ParticleSystem* potPour = nullptr;
    engine::Sprite* hookedScooter = nullptr;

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

private:
    void finishCrack(int crack);
};
