// The town map: five buildings shown damaged or repaired by the saved keys, the storm
// introduction on the first visit (and after a reset), taps that start the building
// scenes, and the offer to reset all progress once every building is repaired.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/scene/Layer.h"
#include "game/bridge/NativeAlert.h"

namespace engine {
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class ParticleSystem;
class Scene;
class Sprite;
}  // namespace engine

class LevelScreen : public engine::Layer {
public:
    static LevelScreen* create();
    static engine::Scene* createScene();
    // The way back from a building level: its effects (a crane's loop, say) stop with it.
    static void returnFromLevel();
    bool init() override;
    std::string className() const override { return "LevelScreen"; }

    void EnableTouch();
    void DisableTouch();
    void TouchMethod(float delay);
    void EnableKeyback();
    void DisableKeyback();
    // The storm sweeps across the map and sets every unrepaired building on fire.
    void StromCome();
    // Clears the progress of every building (never "FirsTime").
    static void resetallEvent();
    void onNativeAlertDismissed(int tag, NativeAlert::ButtonType type);

    static constexpr int kBuildingCount = 5;
    static constexpr int kGarden = 4;  // index of the garden among the buildings
    static constexpr int kResetAlertTag = 100;
    // The lower band whose tap opens the garden.
    static constexpr engine::Rect kGardenBand{21, 18, 970, 221};

    // Children kept for later use; the layer owns them. Per-building lists are indexed
    // 0..4 for buildings 1..5 (hospital, school, church, pool-and-office, garden).
    engine::Sprite* background = nullptr;
    engine::Sprite* road = nullptr;
    engine::Sprite* fountain = nullptr;
    engine::ParticleSystem* fountainWater = nullptr;
    std::array<std::vector<engine::Sprite*>, 3> trees;
    std::array<std::vector<engine::Vec2>, 3> treePositions;
    std::array<engine::Sprite*, kBuildingCount> buildings{};
    std::array<engine::Vec2, kBuildingCount> buildingPositions{};
    engine::Sprite* homeButton = nullptr;
    std::array<engine::Sprite*, 2> rubbish{};  // the garden's, then the pool-and-office's
    std::array<engine::Sprite*, 4> cracks{};   // buildings 1..4
    std::array<engine::Sprite*, 4> dust{};
    std::array<engine::Vec2, 4> damagePositions{};
    std::array<std::vector<engine::ParticleSystem*>, kBuildingCount> fires;
    engine::Sprite* storm = nullptr;
    int repairedCount = 0;
    engine::Vec2 touchPoint;
    engine::EventListenerTouchOneByOne* touchListener = nullptr;
    engine::EventListenerKeyboard* keyListener = nullptr;

private:
    void buildObjects();
    void askToReset();
    void showSavedDamage();
    // Lights `count` fires of the building from `first` on, and shows its rubbish at
    // `rubbishScaleX`, unless its key says it is repaired.
    void burn(int building, size_t first, size_t count, float rubbishScaleX);
    bool onTouchBegan(engine::Vec2 location);
    void onKeyReleased(int keyCode);
    void openBuilding(int building);

    // Lets a late alert dismissal tell that this screen is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
