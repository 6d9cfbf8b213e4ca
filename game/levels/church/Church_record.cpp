// The church's record in the level table.
#include "game/levels/church/Church_View.h"

// Gives the level framework the church's settings as constant data, with seven tool icons named
// one by one, a fly-back release and the function that builds the church's scene.
const LevelRecord churchLevel{
    .config = {.className = "Church_View",
               .progressKey = "City_1",
               .iconCount = 7,
               .iconFiles = {"H_tool1.png", "H_tool2.png", "C_Tool2.png", "G_tool5.png", "S_tool1.png",
                             "H_tool4.png", "H_tool7.png"},
               .release = ToolRelease::FlyBack,
               .stepPicture = StepPictureRule::StepNumber,
               .slideOutX = -300,
               .rewardAd = RewardAdAt::MarkLevelDone,
               .stopsExtraSound = true},
    .createScene = &Church_View::createScene,
};
