// The garden's record in the level table.
#include "game/levels/garden/Garden_view.h"

// Gives the level framework the garden's settings as constant data: eight icons named by one
// numbered pattern, seven carried objects that must agree with the garbage Garden_view creates,
// and the function that builds its scene.
const LevelRecord gardenLevel{
    .config = {.className = "Garden_view",
               .progressKey = "City_5",
               .iconCount = 8,
               .iconFormat = "G_tool%d.png",
               .carriedCount = 7,
               .pickupTest = CarriedPickupTest::None,
               .stopCarriedActionsOnPickup = true,
               .carryReleaseLock = 0.3f,
               .release = ToolRelease::SnapBack,
               .stepPicture = StepPictureRule::TrayStageSkip3,
               .slideOutX = -200,
               .rewardAd = RewardAdAt::PhaseComplete,
               .probeScale = 5},
    .createScene = &Garden_view::createScene,
};
