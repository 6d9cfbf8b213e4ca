#include "game/app/NativeEntry.h"

#include <memory>

#include "engine/base/Log.h"
#include "game/app/GameApplication.h"

namespace {
std::unique_ptr<GameApplication>& owner() {
    static std::unique_ptr<GameApplication> application;
    return application;
}
}  // namespace

void nativeEntry() {
    engine::logLine("main", "Plumtopia native entry: creating the application");
    // The new object registers itself as the engine's application before the old one goes.
    owner() = std::make_unique<GameApplication>();
}

GameApplication* currentApplication() { return owner().get(); }
