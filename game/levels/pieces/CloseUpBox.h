// A close-up that pops up over the scene (the school's electric box, the interior's wire
// box, the pool's valve panel): a plain full-window layer kept invisible at opacity 0
// and scale 0 until it opens. Opening fades it in while it scales to (BtnX, 1), eased
// out exponentially; closing fades it out while it shrinks to nothing.
//
// Use: a member `CloseUpBox wireBox{*this, kCloseUpRow};`, create() at its place in
// buildObjects and add the close-up's sprites to layer(); open()/close() from the tasks.
#pragma once

#include <functional>

#include "game/levels/LevelFramework.h"

struct CloseUpRow {
    float openSeconds = 0.3f;   // the fade-in and the scale-up
    float settle = 0.4f;        // then this wait before `opened`
    float closeWait = 0.5f;     // close(): this wait first
    float closeSeconds = 0.4f;  // the fade-out and the shrink
    float afterClose = 0.5f;    // then this wait before `closed`
};

class CloseUpBox {
public:
    CloseUpBox(LevelBase& level, const CloseUpRow& row);

    // The layer, added to the scene at `zOrder`, invisible. Null when it cannot be made.
    engine::Layer* create(int zOrder = 0);
    void open(std::function<void()> opened = {});
    void close(std::function<void()> closed = {});
    // Fully shown: its fade-in has ended (opacity back at kWhole).
    bool isOpen() const;
    // The repaired look: shut, at scale 0.
    void shut();

    engine::Layer* layer() const { return layer_; }

private:
    LevelBase& level_;
    CloseUpRow row_;
    engine::Layer* layer_ = nullptr;
};
