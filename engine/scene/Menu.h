// Menus: a full-window node holding items that react to a touch. A menu registers a
// one-touch listener with scene-graph priority that claims a touch only when it begins
// on a visible, enabled item, and swallows what it claims (nothing below sees it).
// The item fires its callback on touch-ended if the touch still lies on it.
// A menu created without a position stands at (0, 0) of its parent, so its items sit
// at the positions given in the parent's space.
#pragma once

#include <functional>
#include <initializer_list>

#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

namespace engine {

class EventListenerTouchOneByOne;
class MenuItem;

using MenuCallback = std::function<void(MenuItem* sender)>;

class MenuItem : public Node {
public:
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    virtual void selected() { selected_ = true; }
    virtual void unselected() { selected_ = false; }
    bool isSelected() const { return selected_; }
    // Runs the callback (retaining this item while it runs).
    virtual void activate();
    void setCallback(MenuCallback cb) { callback_ = std::move(cb); }
    // The item's box in its parent's space.
    Rect rect() const { return boundingBox(); }
    std::string className() const override { return "MenuItem"; }

protected:
    MenuItem();

private:
    MenuCallback callback_;
    bool enabled_ = true;
    bool selected_ = false;
};

// An item shown by a sprite, with an optional second sprite while pressed. The sprites
// become children of the item; the item's content size is the normal sprite's.
class MenuItemSprite : public MenuItem {
public:
    static MenuItemSprite* create(Sprite* normal, Sprite* selected, MenuCallback callback);
    Sprite* normalImage() const { return normal_; }
    Sprite* selectedImage() const { return selectedImage_; }
    void selected() override;
    void unselected() override;
    std::string className() const override { return "MenuItemSprite"; }

protected:
    MenuItemSprite();
    bool initWithSprites(Sprite* normal, Sprite* selected, MenuCallback callback);

private:
    Sprite* normal_ = nullptr;
    Sprite* selectedImage_ = nullptr;
};

class Menu : public Layer {
public:
    static Menu* create();
    static Menu* createWithItems(std::initializer_list<MenuItem*> items);
    bool init() override;
    ~Menu() override;
    void addItem(MenuItem* item) { addChild(item); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    std::string className() const override { return "Menu"; }
    void onEnter() override;

private:
    MenuItem* itemForTouch(Vec2 worldPoint) const;

    EventListenerTouchOneByOne* listener_ = nullptr;
    MenuItem* selectedItem_ = nullptr;
    bool enabled_ = true;
};

}  // namespace engine
