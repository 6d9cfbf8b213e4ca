/*
 * Turns a touch into a press on a menu item. onTouchBegan picks the item and keeps it in
 * selectedItem_, onTouchMoved switches its pressed state as the touch leaves and returns, and the
 * end or cancel handler clears it and may call activate(). selectedItem_ holds a reference of its
 * own, released by the finish handler, the next touch or the destructor. init() builds the
 * listener, but it is registered in onEnter().
 */
#include "engine/scene/Menu.h"

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"

namespace engine {

// --- MenuItem -------------------------------------------------------------------

MenuItem::MenuItem() { setAnchorPoint({0.5f, 0.5f}); }

void MenuItem::activate() {
    if (!enabled_ || !callback_) return;
    // The callback may remove this item from its menu; without this reference the item could die
    // while its own method runs.
    RefPtr<MenuItem> keep(this);
    // A copy: the callback may replace itself or drop the item.
    MenuCallback callback = callback_;
    callback(this);
}

// --- MenuItemSprite ---------------------------------------------------------------

MenuItemSprite::MenuItemSprite() = default;

MenuItemSprite* MenuItemSprite::create(Sprite* normal, Sprite* selected, MenuCallback callback) {
    return autoreleasedIfInit(new (std::nothrow) MenuItemSprite(), [&](MenuItemSprite& item) {
        return item.initWithSprites(normal, selected, std::move(callback));
    });
}

bool MenuItemSprite::initWithSprites(Sprite* normal, Sprite* selected, MenuCallback callback) {
    // A normal sprite is required, a selected one is optional; failure here comes before any
    // sprite is attached.
    if (!init() || !normal) return false;
    normal_ = normal;
    // Both sprites put their bottom-left corner on the item's origin, so the normal sprite fills
    // the content rectangle exactly when unscaled and unrotated.
    normal_->setAnchorPoint({0, 0});
    normal_->setPosition(0, 0);
    addChild(normal_);
    if (selected) {
        selectedImage_ = selected;
        selectedImage_->setAnchorPoint({0, 0});
        selectedImage_->setPosition(0, 0);
        selectedImage_->setVisible(false);
        addChild(selectedImage_);
    }
    setContentSize(normal_->contentSize());
    setCallback(std::move(callback));
    return true;
}

void MenuItemSprite::selected() {
    MenuItem::selected();
    // With no second sprite the normal one stays visible while pressed.
    if (selectedImage_) {
        normal_->setVisible(false);
        selectedImage_->setVisible(true);
    }
}

void MenuItemSprite::unselected() {
    MenuItem::unselected();
    if (selectedImage_) {
        normal_->setVisible(true);
        selectedImage_->setVisible(false);
    }
}

// --- Menu -----------------------------------------------------------------------

Menu* Menu::create() { return makeAutoreleased<Menu>(); }

Menu* Menu::createWithItems(std::initializer_list<MenuItem*> items) {
    Menu* menu = create();
    if (!menu) return nullptr;
    for (MenuItem* item : items)
        if (item) menu->addItem(item);
    return menu;
}

bool Menu::init() {
    if (!Layer::init()) return false;
    listener_ = EventListenerTouchOneByOne::create();
    if (!listener_) return false;
    listener_->retain();
    listener_->setSwallowTouches(true);
    // The handlers capture the menu without retaining it: the menu owns the listener and
    // its destruction unregisters it.
    listener_->onTouchBegan = [this](const Touch& touch) {
        // One touch at a time: a selection left from a touch that never ended is stale.
        if (MenuItem* stale = std::exchange(selectedItem_, nullptr)) {
            stale->unselected();
            stale->release();
        }
        if (!enabled_) return false;
        // itemForTouch() tests only the item's own visibility, so a hidden menu or ancestor has to
        // be ruled out here.
        for (const Node* n = this; n; n = n->parent())
            if (!n->isVisible()) return false;
        MenuItem* item = itemForTouch(touch.location);
        if (!item) return false;
        selectedItem_ = item;
        // The item may leave the menu during the touch; this reference keeps selectedItem_ valid
        // until finish.
        item->retain();
        item->selected();
        return true;
    };
    listener_->onTouchMoved = [this](const Touch& touch) {
        if (!selectedItem_) return;
        // The isSelected() tests make selected() and unselected() run on a crossing of the item's
        // edge, not on every move. Sliding onto another item does not select that one.
        if (itemForTouch(touch.location) == selectedItem_) {
            if (!selectedItem_->isSelected()) selectedItem_->selected();
        } else if (selectedItem_->isSelected()) {
            selectedItem_->unselected();
        }
    };
    auto finish = [this](const Touch& touch, bool fire) {
        // selectedItem_ is emptied before any item code runs, so a callback that destroys the menu
        // does not lead to a second release in the destructor.
        MenuItem* item = std::exchange(selectedItem_, nullptr);
        if (!item) return;
        RefPtr<MenuItem> keep(item);
        // Gives back the reference taken in onTouchBegan; keep holds the item until the end of
        // this handler.
        item->release();
        item->unselected();
        // activate() comes last: no menu member is read after the callback, which may have dropped
        // the menu.
        if (fire && enabled_ && itemForTouch(touch.location) == item) item->activate();
    };
    listener_->onTouchEnded = [finish](const Touch& touch) { finish(touch, true); };
    listener_->onTouchCancelled = [finish](const Touch& touch) { finish(touch, false); };
    return true;
}

Menu::~Menu() {
    if (selectedItem_) selectedItem_->release();
    if (listener_) {
        // The listener is unregistered while the menu's own reference still holds it, and the step
        // is skipped when no director exists.
        if (Director::exists()) Director::instance().eventDispatcher().removeEventListener(listener_);
        listener_->release();
    }
}

void Menu::onEnter() {
    // Registered on every entry: a removal with cleanup drops the listener.
    if (listener_ && !listener_->isRegistered())
        Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(listener_, this);
    Layer::onEnter();
}

MenuItem* Menu::itemForTouch(Vec2 worldPoint) const {
    // rect() is in the space of the item's parent, which is this menu, so one conversion serves
    // all items.
    const Vec2 local = convertToNodeSpace(worldPoint);
    const auto& items = children();
    // Topmost item first.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        // Children that are not menu items are passed over and do not block an item beneath them.
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (item && item->isVisible() && item->isEnabled() && item->rect().containsPoint(local)) return item;
    }
    return nullptr;
}

}  // namespace engine
