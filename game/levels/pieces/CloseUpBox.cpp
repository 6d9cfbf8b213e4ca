/*
 * Shows and hides one layer by running its opacity and scale together, with a callback after each
 * change. create() has to come first, since the other methods do nothing without a layer.
 */
#include "game/levels/pieces/CloseUpBox.h"

#include <utility>

#include "engine/action/Actions.h"
#include "engine/scene/Layer.h"
#include "game/app/Globals.h"

using namespace engine;

CloseUpBox::CloseUpBox(LevelBase& level, const CloseUpRow& row) : level_(level), row_(row) {}

Layer* CloseUpBox::create(int zOrder) {
    layer_ = Layer::create();
    if (!layer_) return nullptr;
    level_.addChild(layer_, zOrder);
    // Its sprites fade with it.
    layer_->setCascadeOpacityEnabled(true);
    shut();
    return layer_;
}

void CloseUpBox::shut() {
    if (!layer_) return;
    // Drops an opening still under way, which would otherwise scale the layer up again; its
    // pending callback is dropped too.
    layer_->stopAllActions();
    layer_->setOpacity(0);
    layer_->setScale(0);
}

void CloseUpBox::open(std::function<void()> opened) {
    if (!layer_) return;
    // With the default row, `opened` runs 0.3 + 0.4 = 0.7 s after the call.
    layer_->runAction(Sequence::create({
        EaseExponentialOut::create(
            Spawn::create({FadeIn::create(row_.openSeconds), ScaleTo::create(row_.openSeconds, BtnX, 1.0f)})),
        DelayTime::create(row_.settle),
        CallFunc::create([opened = std::move(opened)] {
            if (opened) opened();
        }),
    }));
}

void CloseUpBox::close(std::function<void()> closed) {
    if (!layer_) return;
    layer_->runAction(Sequence::create({
        DelayTime::create(row_.closeWait),
        EaseExponentialOut::create(
            Spawn::create({FadeOut::create(row_.closeSeconds), ScaleTo::create(row_.closeSeconds, 0.0f)})),
        DelayTime::create(row_.afterClose),
        CallFunc::create([closed = std::move(closed)] {
            if (closed) closed();
        }),
    }));
}

bool CloseUpBox::isOpen() const {
    // Stays true during close()'s first wait, because the opacity falls only after it.
    return layer_ && layer_->opacity() == opacity::kWhole;
}
