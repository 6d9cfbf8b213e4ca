#include "game/levels/pieces/DamagePainting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/render/BlendFunc.h"
#include "engine/render/Texture.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kStampImage = "Paint_brush2.png";

// How far from the picture's centre its visible texels reach, in texels, with one texel
// more for the filtering: a stamp at any rotation changes no pixel farther out (times its
// scale). The brush is round, so this is far tighter than the rotated square.
float reachOf(const Texture& texture) {
    const int w = texture.width(), h = texture.height();
    const uint8_t* pixels = texture.pixels();
    float reach = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (pixels[(static_cast<size_t>(y) * w + x) * 4 + 3] == 0) continue;
            const float dx = std::max(std::abs(x - w * 0.5f), std::abs(x + 1 - w * 0.5f));
            const float dy = std::max(std::abs(y - h * 0.5f), std::abs(y + 1 - h * 0.5f));
            reach = std::max(reach, std::sqrt(dx * dx + dy * dy));
        }
    }
    return reach + 1;
}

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
    // The stamp's anchor is its centre, so that is where its reach is measured from.
    const bool centred = stamp->anchorPoint() == Vec2{0.5f, 0.5f} && stamp->texture() &&
                         stamp->contentSize() == Size(static_cast<float>(stamp->texture()->width()),
                                                      static_cast<float>(stamp->texture()->height()));
    const float reach = centred ? reachOf(*stamp->texture()) * std::abs(row_.stampScale) : 0;
    canvas_->begin();
    for (int n = 0; static_cast<float>(n) < length; ++n) {
        stamp->setRotation(static_cast<float>(150 + defaultRandom().next() % 211));
        const float t = static_cast<float>(n) / length;
        stamp->setPosition(paintFrom.x + d.x * t, paintFrom.y + d.y * t + row_.stampLift);
        const Vec2 at = stamp->position();
        const Rect touched = centred ? Rect{at.x - reach, at.y - reach, 2 * reach, 2 * reach} : stamp->boundingBox();
        if (!canvas_->isClearWithin(touched)) canvas_->draw(stamp);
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
