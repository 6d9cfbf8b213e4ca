// The fixture every level test shares: enter a level, find its icons on screen, take a
// tool and drag it, and the generic look of a repaired entry.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/levels/LevelFramework.h"
#include "game_test_support.h"

namespace gametest {

template <class Level>
class LevelTest : public GameTest {
public:
    // Opens `scene` (the level's own createScene by default) fresh, as the town map does.
    void enter(engine::Scene* scene) {
        BtnX = 0.8f;
        music = true;
        run(scene);
        level = screen<Level>();
        ASSERT_NE(level, nullptr);
    }
    void enter()
        requires requires { Level::createScene(); }
    {
        enter(Level::createScene());
    }

    // Where icon `slot` stands on screen.
    engine::Vec2 iconAt(int slot) const { return level->toolTray->convertToWorldSpace(icon(slot)->position()); }
    engine::Sprite* icon(int slot) const { return level->icon(slot); }
    void take(int slot) { down(iconAt(slot)); }
    // Takes the tool of `slot`, drags it to `over` and lets go there.
    void dragTool(int slot, engine::Vec2 over) {
        take(slot);
        move(over);
        up(over);
    }
    void moves(engine::Vec2 p, int n) {
        for (int i = 0; i < n; ++i) move(p);
    }
    // Brings the tray to the stage holding `slot` and makes its icon the active one.
    void offer(int slot) {
        for (int stage = 0; stage < (slot - 1) / 2; ++stage) level->setUpTrayStage();
        level->activateIcon(slot);
    }

    Level* level = nullptr;
};

// What every level hides once it is repaired: the tray, the hand, the arrows, the smog.
inline const std::set<std::string> kSharedDamage{"Panel_used.png", "handPointer.png", "aerroHint.png", "G_smog.png"};

// Every node under `root` that shows on screen and is damage: a particle system (fires,
// smoke; a tool's emitter is parked with its tool) or a sprite whose picture is in
// `damageImages` or kSharedDamage. Shown: it and its parents visible and not scaled to
// nothing, its own opacity above 0, its place on the screen. Each entry names the node.
inline std::vector<std::string> shownDamage(engine::Node* root, const std::set<std::string>& damageImages) {
    std::vector<std::string> found;
    const engine::Size screen{1024, 768};
    auto walk = [&](auto&& self, engine::Node* node) -> void {
        if (!node->isVisible() || node->scaleX() == 0 || node->scaleY() == 0) return;
        const engine::Vec2 at =
            node->parent() ? node->parent()->convertToWorldSpace(node->position()) : node->position();
        const bool onScreen = at.x >= 0 && at.x <= screen.width && at.y >= 0 && at.y <= screen.height;
        if (onScreen && node->opacity() > 0) {
            if (node->kind() == engine::Node::Kind::ParticleSystem) {
                found.push_back("particle system at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
            } else if (node->kind() == engine::Node::Kind::Sprite) {
                const std::string& image = static_cast<engine::Sprite*>(node)->imageFile();
                if (damageImages.count(image) || kSharedDamage.count(image))
                    found.push_back(image + " at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
            }
        }
        for (engine::Node* child : node->children()) self(self, child);
    };
    walk(walk, root);
    return found;
}

}  // namespace gametest
