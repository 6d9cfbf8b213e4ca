#include "game/levels/pieces/DamagePainting.h"

#include <cmath>
#include <utility>

#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/render/BlendFunc.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kStampImage = "Paint_brush2.png";

}  // namespace

DamagePainting::DamagePainting(LevelBase& level, const PaintRow& row) : level_(level), row_(row) {}

RenderTexture* DamagePainting::createCanvas() {
    const Size win = Director::instance().winSize();
    canvas_ = RenderTexture::create(static_cast<int>(win.width), static_cast<int>(win.height));
    if (!canvas_) return nullptr;
    level_.addChild(canvas_);
    canvas_->setPosition(win.width * 0.5f, win.height * 0.5f);
    return canvas_;
}

void DamagePainting::drawDamage(const DamagePicture& picture) {
    if (!canvas_) return;
    Sprite* damage = Sprite::create(picture.image);
    if (!damage) return;
    damage->setScale(picture.scaleX, picture.scaleY);
    damage->setPosition(picture.at);
    damage->setRotation(picture.rotation);
    damage->setFlippedX(picture.flippedX);
    canvas_->begin();
    canvas_->draw(damage);
    canvas_->end();
}

void DamagePainting::setCheckpoints(std::vector<Vec2> points) { checkpoints_ = std::move(points); }

void DamagePainting::stroke() {
    if (!canvas_) return;
    const Vec2 d = paintTo - paintFrom;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(0 < length)) return;
    // One stamp sprite moved along the stroke. A stamp over canvas already wiped clean
    // changes nothing and is not drawn, though its rotation is still drawn from the game's
    // random source so later draws stay as they were.
    Sprite* stamp = Sprite::create(kStampImage);
    if (!stamp) return;
    stamp->setBlendFunc(BlendFunc::erase());
    stamp->setScale(row_.stampScale);
    canvas_->begin();
    for (int n = 0; static_cast<float>(n) < length; ++n) {
        stamp->setRotation(static_cast<float>(150 + defaultRandom().next() % 211));
        const float t = static_cast<float>(n) / length;
        stamp->setPosition(paintFrom.x + d.x * t, paintFrom.y + d.y * t + row_.stampLift);
        if (!canvas_->isClearWithin(stamp->boundingBox())) canvas_->draw(stamp);
    }
    canvas_->end();
}

DamagePainting::Result DamagePainting::paint(Vec2 to) {
    paintTo = to;
    stroke();
    paintFrom = paintTo;

    if (!level_.toolProbe) return Result::Painted;
    const Rect probe = level_.toolProbe->boundingBox();
    for (auto it = checkpoints_.begin(); it != checkpoints_.end(); ++it) {
        if (!probe.containsPoint(*it)) continue;
        checkpoints_.erase(it);
        if (static_cast<int>(checkpoints_.size()) >= row_.doneBelow) return Result::Checkpoint;
        checkpoints_.clear();
        clearCanvas();
        return Result::Done;
    }
    return Result::Painted;
}

void DamagePainting::clearCanvas() {
    if (canvas_) canvas_->clear(0, 0, 0, 0);
}
