/*
 * Sends taps through the Director's touch calls and checks, in order, what each one wrote to a
 * shared journal. SetUp runs a scene holding a plain layer whose listener logs "screen", and menu
 * items log their own names when they fire. An entry "screen" therefore means that the menus let
 * the touch through, and an empty journal means that a menu took the touch without firing. Tests
 * put their menu on that layer or on one above it, tap, and compare the whole journal.
 */
#include <gtest/gtest.h>

#include "engine/core/EventDispatcher.h"
#include "engine/render/Texture.h"
#include "engine/scene/Menu.h"
#include "node_test_support.h"

using namespace engine;

namespace {

class MenuItems : public enginetest::EngineTest {
protected:
    // The scene has to be running before the tests add menus, since a node added to a running
    // scene enters at once.
    void SetUp() override {
        scene = runScene();
        // The screen below the menu: a non-swallowing listener that always claims.
        screen = Layer::create();
        scene->addChild(screen);
        auto* l = EventListenerTouchOneByOne::create();
        // Logs on began only. No ended handler is set, so a tap that reaches this layer leaves
        // exactly one "screen".
        l->onTouchBegan = [this](const Touch&) {
            journal.push_back("screen");
            return true;
        };
        Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(l, screen);
    }
    // A 100 x 50 item centred on `at` in the menu's parent space.
    MenuItemSprite* item(const std::string& name, Vec2 at, bool withSelectedImage = false) {
        // Builds a new sprite on each call, so the normal and selected images are separate nodes
        // that can be shown and hidden independently.
        auto sprite = [] { return Sprite::createWithTexture(Texture::createBlank(100, 50)); };
        // The name is captured by value because the callback runs long after item() has returned.
        auto* i = MenuItemSprite::create(sprite(), withSelectedImage ? sprite() : nullptr,
                                         [this, name](MenuItem*) { journal.push_back(name); });
        i->setPosition(at);
        return i;
    }
    // Sends one move even when both points are equal. `down` decides who claims the touch, `up`
    // whether the item fires.
    void tap(Vec2 down, Vec2 up) {
        Director::instance().touchBegan(down);
        Director::instance().touchMoved(up);
        Director::instance().touchEnded(up);
    }
    Scene* scene = nullptr;
    Layer* screen = nullptr;
    std::vector<std::string> journal;
};

}  // namespace

// The menu stays at the origin of an unscaled layer, so item positions equal touch coordinates.
TEST_F(MenuItems, ItemsSitInTheParentSpaceAndFireOnRelease) {
    Menu* menu = Menu::createWithItems({item("play", {300, 200}), item("quit", {600, 200})});
    screen->addChild(menu, 1);
    EXPECT_EQ(menu->position(), (Vec2{0, 0}));
    // "play" spans x 250..350 and y 175..225, so the edge case starts on one corner and ends on
    // the opposite one. "quit" starts at x 550, which leaves 450 and 500 in the gap. The two empty
    // rows show that a touch begun on an item never reaches the screen, even when nothing fires.
    struct Case {
        const char* what;
        Vec2 down, up;
        std::vector<std::string> expected;
    } cases[] = {
        {"centre", {300, 200}, {300, 200}, {"play"}},
        {"inclusive edge", {250, 175}, {350, 225}, {"play"}},
        {"released off the item", {300, 200}, {500, 200}, {}},
        {"began on one, ended on another", {300, 200}, {600, 200}, {}},
        {"outside every item falls through", {450, 200}, {450, 200}, {"screen"}},
    };
    for (const auto& c : cases) {
        journal.clear();
        tap(c.down, c.up);
        EXPECT_EQ(journal, c.expected) << c.what;
    }
}

TEST_F(MenuItems, HiddenDisabledOrScaledItems) {
    MenuItemSprite* a = item("a", {300, 200});
    Menu* menu = Menu::createWithItems({a});
    screen->addChild(menu, 1);
    // Each of the three states is undone before the next is set, so every "screen" below has a
    // single cause.
    a->setVisible(false);
    tap({300, 200}, {300, 200});
    a->setVisible(true);
    a->setEnabled(false);
    tap({300, 200}, {300, 200});
    a->setEnabled(true);
    menu->setEnabled(false);
    tap({300, 200}, {300, 200});
    menu->setEnabled(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"screen", "screen", "screen"}));

    journal.clear();
    a->setScale(0);  // a scale-0 item is hit only on its exact position
    tap({300.5f, 200}, {300.5f, 200});
    tap({300, 200}, {300, 200});
    EXPECT_EQ(journal, (std::vector<std::string>{"screen", "a"}));
}

TEST_F(MenuItems, MenuInsideAScaledLayerUsesTheLayersSpace) {
    Layer* panel = Layer::create();
    panel->setScaleX(0.8f);
    scene->addChild(panel, 2);
    // In screen coordinates the item spans x 142.4..222.4.
    panel->addChild(Menu::createWithItems({item("ok", {100, 100})}));
    // The item spans x 50..150 in the panel, which is 512 + 0.8 (x - 512) on screen.
    tap({512 + 0.8f * (60 - 512), 100}, {512 + 0.8f * (60 - 512), 100});
    // Panel x 45 is 138.4 on screen and panel x 60 is 150.4. A hit test that ignored the panel's
    // scale would accept the first and reject the second, the reverse of what is expected.
    tap({512 + 0.8f * (45 - 512), 100}, {512 + 0.8f * (45 - 512), 100});
    EXPECT_EQ(journal, (std::vector<std::string>{"ok", "screen"}));
}

TEST_F(MenuItems, SelectedImageShowsWhileTheTouchStaysOn) {
    MenuItemSprite* a = item("a", {300, 200}, true);
    screen->addChild(Menu::createWithItems({a}), 1);
    Director::instance().touchBegan({300, 200});
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(a->normalImage()->isVisible());
    EXPECT_TRUE(a->selectedImage()->isVisible());
    // Leaving the item deselects it but does not end the touch, so coming back to x 310 selects it
    // again.
    Director::instance().touchMoved({900, 200});
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(a->normalImage()->isVisible());
    Director::instance().touchMoved({310, 200});
    EXPECT_TRUE(a->isSelected());
    // The release clears the selection and fires the callback once, however often the touch left
    // and returned.
    Director::instance().touchEnded({310, 200});
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(journal, (std::vector<std::string>{"a"}));
}

TEST_F(MenuItems, CallbackMayRemoveItsOwnMenu) {
    Menu* menu = Menu::create();
    auto* a = MenuItemSprite::create(Sprite::createWithTexture(Texture::createBlank(10, 10)), nullptr,
                                     [&](MenuItem* sender) {
                                         // The callback goes on to use its captures after the menu
                                         // has left the tree, so the callable must survive the
                                         // removal.
                                         sender->parent()->removeFromParent();
                                         journal.push_back("removed");
                                     });
    // A witness inside the item: it can only be destroyed once the item lets go of it.
    a->addChild(enginetest::CountedNode::create(counted, "inside"));
    a->setPosition(50, 50);
    menu->addItem(a);
    screen->addChild(menu, 1);
    // Drains the autorelease pool so that the tree alone owns the menu. Otherwise the pool would
    // keep the nodes alive past the removal and the count would not reach zero.
    frames(1);
    tap({50, 50}, {50, 50});
    EXPECT_EQ(journal, (std::vector<std::string>{"removed"}));
    EXPECT_EQ(counted.alive, 0);
    EXPECT_EQ(screen->children().size(), 0u);
}

TEST_F(MenuItems, ReaddedMenuListensAgain) {
    // The reference keeps the menu alive between its removal and the second addChild.
    RefPtr<Menu> menu = Menu::createWithItems({item("a", {300, 200})});
    screen->addChild(menu.get(), 1);
    menu->removeFromParent();  // cleanup drops the listener
    tap({300, 200}, {300, 200});
    screen->addChild(menu.get(), 1);
    tap({300, 200}, {300, 200});
    EXPECT_EQ(journal, (std::vector<std::string>{"screen", "a"}));
}

TEST_F(MenuItems, SwallowingMenuOverANonSwallowingOverlay) {
    // The level's layout: a screen below, an overlay above it with its own claiming
    // listener (which does not swallow) and a menu of buttons on the overlay.
    Layer* overlay = Layer::create();
    scene->addChild(overlay, 200);
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [this](const Touch&) {
        journal.push_back("overlay");
        return true;
    };
    // Logging the end as well shows that both began handlers run before any ended handler.
    l->onTouchEnded = [this](const Touch&) { journal.push_back("overlay ended"); };
    Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(l, overlay);
    // The button covers x 850..950 and y 675..725, so the second case at (500, 300) is well
    // outside it.
    overlay->addChild(Menu::createWithItems({item("home", {900, 700})}));
    struct Case {
        const char* what;
        Vec2 at;
        std::vector<std::string> expected;
    } cases[] = {
        {"on the button: the menu hides it from overlay and screen", {900, 700}, {"home"}},
        {"beside it: overlay first, then the screen", {500, 300}, {"overlay", "screen", "overlay ended"}},
    };
    for (const auto& c : cases) {
        journal.clear();
        tap(c.at, c.at);
        EXPECT_EQ(journal, c.expected) << c.what;
    }
}
