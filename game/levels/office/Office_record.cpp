// The office's record in the level table. Only the swimming pool's end opens it.
#include "game/levels/office/Office_View.h"

const LevelRecord officeLevel{
    .config = {.className = "Office_View",
               .progressKey = "City_4",
               .iconCount = 8,
               .iconFormat = "Of_tool%d.png",
               .carriedCount = 4,
               .pickupTest = CarriedPickupTest::ScaleNotZero,
               .carryReleaseLock = 0.3f,
               .release = ToolRelease::FlyBack,
               .stepPicture = StepPictureRule::StepNumber,
               .slideOutX = -300,
               .rewardAd = RewardAdAt::MarkLevelDone},
    .createScene = &Office_View::createScene,
};
