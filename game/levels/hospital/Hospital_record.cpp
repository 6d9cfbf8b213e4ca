// The hospital outside's record in the level table.
#include "game/levels/hospital/Hospital_view.h"

// Pairs the hospital level's settings with the function that makes its scene; the constructor of
// Hospital_view hands the same config on to LevelBase, and carriedCount has to stay equal to the
// view's kGarbage, both 7.
const LevelRecord hospitalLevel{
    .config = {.className = "Hospital_view",
               .progressKey = "City_3",
               .iconCount = 9,
               .iconFormat = "H_tool%d.png",
               .carriedCount = 7,
               .pickupTest = CarriedPickupTest::ScaleNotZero,
               .carryReleaseLock = 0.32f,
               .release = ToolRelease::FlyBack,
               .stepPicture = StepPictureRule::StepNumber,
               .slideOutX = -300,
               .rewardAd = RewardAdAt::MarkLevelDone,
               .nextScene = "Inside_Hospital",
               .stageSlotsFromFirstPair = true},
    .createScene = &Hospital_view::createScene,
};
