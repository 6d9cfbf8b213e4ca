#include "game/app/SavedKeys.h"

#include <cstdio>

namespace savedkeys {

std::string city(int number) {
    char key[16];
    std::snprintf(key, sizeof key, "City_%d", number);
    return key;
}

}  // namespace savedkeys
