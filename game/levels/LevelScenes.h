// The building scenes the town map opens, looked up by their class name. Each building
// level puts its createScene into the table in LevelScenes.cpp; until it does, its name
// maps to null and the map's tap on that building opens nothing.
#pragma once

#include <string_view>

namespace engine {
class Scene;
}

using SceneFactory = engine::Scene* (*)();

// Null for a name without a scene yet (or not a building scene at all).
SceneFactory levelSceneFactory(std::string_view className);
