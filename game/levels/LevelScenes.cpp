/*
 * Expands LevelTable.def twice, first into extern declarations and then into an array of record
 * addresses, and answers name lookups by a linear scan of that array.
 */
#include "game/levels/LevelScenes.h"

#define LEVEL(record) extern const LevelRecord record;
#include "game/levels/LevelTable.def"
#undef LEVEL

namespace {

const LevelRecord* const kLevelTable[] = {
#define LEVEL(record) &record,
#include "game/levels/LevelTable.def"
#undef LEVEL
};

}  // namespace

const LevelRecord* findLevel(std::string_view className) {
    for (const LevelRecord* record : kLevelTable) {
        // If two records shared a name, the earlier row would win.
        if (record->config.className == className) return record;
    }
    return nullptr;
}

std::span<const LevelRecord* const> levelTable() { return kLevelTable; }

SceneFactory levelSceneFactory(std::string_view className) {
    const LevelRecord* record = findLevel(className);
    return record ? record->createScene : nullptr;
}
