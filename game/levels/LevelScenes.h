// The level table: every building level's record, and the lookups the town map and the
// ends of levels use. A level's name is written once, in its record (LevelRecord below,
// defined in the level's own folder); the table in LevelTable.def lists the records.
#pragma once

#include <span>
#include <string_view>

#include "game/levels/LevelFramework.h"

namespace engine {
class Scene;
}

using SceneFactory = engine::Scene* (*)();

// One building level: its per-level row (config.className is its name) and its scene.
struct LevelRecord {
    LevelConfig config;
    SceneFactory createScene = nullptr;
};

// The record of the level called `className`; null for a name the table does not hold
// (a building not built yet, or no building at all). Never another level's record.
const LevelRecord* findLevel(std::string_view className);
// Every record, in the order of LevelTable.def.
std::span<const LevelRecord* const> levelTable();
// The scene factory of `className`, null as for findLevel.
SceneFactory levelSceneFactory(std::string_view className);
