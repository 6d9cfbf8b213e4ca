// The hospital interior's record in the level table.
#include "game/levels/interior/Inside_Hospital.h"

// Gives the framework what it needs to list and open this ward: the tray and carried-piece
// settings, and the function that creates its scene. The header's extern declaration gives this
// const object external linkage, so its include must stay.
const LevelRecord insideHospitalLevel{
    .config = {.className = "Inside_Hospital",
               .progressKey = "InsideHospital",
               .iconCount = 8,
               .iconFiles = {"Of_tool1.png", "Of_tool2.png", "G_tool2.png", "H_tool4.png", "S_tool4.png",
                             "Of_tool6.png", "K_Tool2.png", "G_tool4.png"},
               .carriedCount = 4,
               .pickupTest = CarriedPickupTest::ScaleNotZero,
               .carryReleaseLock = 0.32f,
               .release = ToolRelease::FlyBack,
               .stepPicture = StepPictureRule::StepNumber,
               .slideOutX = -300,
               .rewardAd = RewardAdAt::MarkLevelDone},
    .createScene = &Inside_Hospital::createScene,
};
