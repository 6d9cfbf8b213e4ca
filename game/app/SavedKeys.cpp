/*
 * Builds the numbered city keys and resets them in the settings store.
 */
#include "game/app/SavedKeys.h"

#include <cstdio>

#include "engine/storage/SettingsStore.h"

namespace savedkeys {

std::string city(int number) {
    char key[16];
    std::snprintf(key, sizeof key, "City_%d", number);
    return key;
}

void clearCities() {
    engine::SettingsStore& store = engine::SettingsStore::instance();
    for (int i = 1; i <= kCityCount; ++i) {
        store.setBool(city(i), false);
        // Each flush saves the whole store, including values set before this call.
        store.flush();
    }
}

}  // namespace savedkeys
