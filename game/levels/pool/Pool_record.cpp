// The swimming pool's record in the level table.
#include "game/levels/pool/SwimingPool_view.h"

// SwimingPool_view's constructor hands this config to LevelBase together with kTools. The seven
// icons match the seven rows of kTools and the Slot numbers 1 to 7, so change all three together.
const LevelRecord poolLevel{
    .config = {.className = "SwimingPool_view",
               .progressKey = "IsSwiming",
               .iconCount = 7,
               .iconFormat = "S_tool%d.png",
               .carriedCount = 10,
               .pickupTest = CarriedPickupTest::ScaleNotZeroAndVisible,
               .carryReleaseLock = 0.23f,
               .release = ToolRelease::SnapBack,
               .stepPicture = StepPictureRule::StepNumber,
               .slideOutX = -200,
               .rewardAd = RewardAdAt::PhaseComplete,
               .nextScene = "Office_View"},
    .createScene = &SwimingPool_view::createScene,
};
