#include "game/levels/LevelScenes.h"

#include <utility>

#include "game/levels/church/Church_View.h"
#include "game/levels/garden/Garden_view.h"
#include "game/levels/school/School_view.h"

namespace {

// One line per building scene the town map starts.
const std::pair<std::string_view, SceneFactory> kLevelScenes[] = {
    {"Hospital_view", nullptr},
    {"School_view", &School_view::createScene},
    {"Church_View", &Church_View::createScene},
    {"SwimingPool_view", nullptr},
    {"Garden_view", &Garden_view::createScene},
    // Entered at the end of the hospital and of the swimming pool.
    {"Inside_Hospital", nullptr},
    {"Office_View", nullptr},
};

}  // namespace

SceneFactory levelSceneFactory(std::string_view className) {
    for (const auto& [name, factory] : kLevelScenes) {
        if (name == className) return factory;
    }
    return nullptr;
}
