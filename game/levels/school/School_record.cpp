// The school's record in the level table.
#include "game/levels/school/School_view.h"

// Hands the level table the school's settings and the function that creates its scene. The nine
// picture names have to agree with iconCount, and School_view's constructor passes this same
// config on to LevelBase.
const LevelRecord schoolLevel{
    .config = {.className = "School_view",
               .progressKey = "City_2",
               .iconCount = 9,
               .iconFiles = {"K_Tool3.png", "H_tool2.png", "K_Tool1.png", "K_Tool2.png", "K_Tool4.png", "K_Tool5.png",
                             "K_Tool6.png", "K_Tool7.png", "K_Tool8.png"},
               .release = ToolRelease::SnapBack,
               .stepPicture = StepPictureRule::StepNumberCycle4,
               .slideOutX = -200,
               .rewardAd = RewardAdAt::PhaseComplete},
    .createScene = &School_view::createScene,
};
