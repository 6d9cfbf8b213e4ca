// The school: seven fires and a drifting smog cloud, an electric box whose three wires
// are cut in a close-up, four cracks in the wall and two in the ground, a fallen pole
// with two hanging wires, a hydrant spouting over a puddle and a bare patch of ground.
// Nine tools in five tray stages put it right; the last, the watering can, comes alone.
// Built on the shared level framework (LevelFramework.h); this class holds only the
// school's objects, tables, task routines and repaired look.
#pragma once

#include <string>

#include "game/levels/LevelFramework.h"
#include "game/levels/LevelScenes.h"
#include "game/levels/pieces/CloseUpBox.h"
#include "game/levels/pieces/CrackRepair.h"
#include "game/levels/pieces/WireMending.h"

namespace engine {
class Layer;
class ParticleSystem;
class Sprite;
}  // namespace engine

// The level's record (School_record.cpp).
extern const LevelRecord schoolLevel;

class School_view : public LevelBase {
public:
    static School_view* create() { return createLevel<School_view>(); }
    static engine::Scene* createScene() { return createLevelScene<School_view>(); }
    School_view();

    static constexpr int kFires = 7;
    static constexpr int kWallCracks = 4;
    static constexpr int kPlasterCracks = 2;
    static constexpr int kWires = 3;
    static constexpr int kArrows = 7;

    enum Slot { kHose = 1, kSmogRemover, kTester, kCutter, kHammer, kTrowel, kCrane, kWrench, kCan };
    // HandHint kinds, by where the hand leads.
    enum HintKind {
        kTesterToBox = 0,
        kCutterToWires = 1,
        kUpToTheSchool = 2,  // the hose to the fires, the hammer to the wall
        kTrowelToCrack = 3,
        kCraneToPole = 4,
        kWrenchToHydrant = 5,
        kCanToPatch = 6,
        kRemoverOverSmog = 7,
    };

    // The school's objects (non-owning).
    Numbered<engine::Sprite*, 4> schoolSprites;  // ground, building, grass strip, statue
    engine::Sprite* leftPatch = nullptr;
    engine::Sprite* rightPuddle = nullptr;
    engine::Sprite* hydrant = nullptr;
    engine::ParticleSystem* fountainEmitter = nullptr;
    Numbered<engine::Sprite*, kWallCracks> wallCracks;
    Numbered<engine::Sprite*, kPlasterCracks> plasterCracks;
    engine::Sprite* standingPole = nullptr;
    engine::Sprite* fallenPole = nullptr;
    engine::Sprite* electricBox = nullptr;
    Numbered<engine::Sprite*, 2> brokenWires;
    Numbered<engine::ParticleSystem*, kFires> fireEmitters;
    Numbered<engine::ParticleSystem*, kFires> smokeEmitters;
    engine::Layer* wireBox = nullptr;  // closeUp's layer
    engine::Sprite* redWire = nullptr;
    engine::Sprite* greenWire = nullptr;
    engine::Sprite* blueWire = nullptr;
    engine::Sprite* smog = nullptr;
    Numbered<engine::Sprite*, kArrows> hintArrows;
    engine::ParticleSystem* showerHeadEmitter = nullptr;
    engine::ParticleSystem* sparkEmitter = nullptr;
    engine::Sprite* hookPole = nullptr;
    engine::ParticleSystem* pourEmitter = nullptr;

    // The electric box's close-up and the cutter on its wires; the hammer on the wall
    // cracks, the trowel on the ground cracks.
    CloseUpBox closeUp;
    WireMending wires;
    CrackRepair hammering;
    CrackRepair tamping;

    // Task routines, run on every touch-moved while their tool is held.
    void showerAction();
    void SmogAction();
    void DismissAction();
    void ElectroCutter();
    void humerAction();
    void ThapiAction();
    void CrainAction();
    void RepairWater();
    void GrassShower();

protected:
    void buildObjects() override;
    void resetall() override;
    void runTask(int slot) override;
    void onTrayStage(int stage) override;
    std::vector<engine::FiniteTimeAction*> endOfLevelActions() override;

private:
    void openWireBox(int slot);
    void setPoleUpright();
    void craneDone(int slot);
    void hydrantClosed(int slot);
    void patchWatered();
};
