// Painting over damage: the damage pictures are drawn once into a window-sized canvas,
// and the paint tool wipes them away by stamping erase-blended brush images along each
// stroke. Checkpoints over the damage judge the work: each touch-moved removes at most
// one checkpoint under the probe, and when fewer than the row's number remain the canvas
// is cleared at once and the task is done.
//
// Use: a member `DamagePainting painting{*this, kPaintRow};`; in buildObjects
// createCanvas() at its place, drawDamage() for each picture and setCheckpoints()
// (AddPoint); strokeFrom(touchPoint) from onTouchBegan; paint(touchPoint) in the task
// routine, then end the task when it returns Done.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "game/levels/LevelFramework.h"

namespace engine {
class RenderTexture;
}

struct PaintRow {
    float stampLift = 40;  // the stamps stand this far above the stroke
    int doneBelow = 4;     // done when fewer checkpoints than this remain
    float stampScale = 3;
};

// One damage picture, drawn into the canvas and never added to the scene.
struct DamagePicture {
    std::string image;
    engine::Vec2 at{};
    float scaleX = 1, scaleY = 1;
    float rotation = 0;
    bool flippedX = false;
};

class DamagePainting {
public:
    DamagePainting(LevelBase& level, const PaintRow& row);

    // The window-sized canvas at the window's centre, added to the scene; null when it
    // cannot be made.
    engine::RenderTexture* createCanvas();
    void drawDamage(const DamagePicture& picture);
    // Replaces the checkpoints (in their order).
    void setCheckpoints(std::vector<engine::Vec2> points);
    // Where the next stroke starts (touch-began).
    void strokeFrom(engine::Vec2 at) { paintFrom = at; }

    enum class Result {
        Painted,     // stamps only
        Checkpoint,  // and one checkpoint under the probe removed
        Done,        // that left fewer than doneBelow: the checkpoints are gone, the canvas is clear
    };
    // One touch-moved: the stroke from paintFrom to `to` (which then becomes paintFrom),
    // then the checkpoint test against the probe's box.
    Result paint(engine::Vec2 to);

    void clearCanvas();
    engine::RenderTexture* canvas() const { return canvas_; }
    const std::vector<engine::Vec2>& checkpoints() const { return checkpoints_; }

    engine::Vec2 paintFrom{};
    engine::Vec2 paintTo{};

private:
    void stroke();

    LevelBase& level_;
    PaintRow row_;
    engine::RenderTexture* canvas_ = nullptr;
    std::vector<engine::Vec2> checkpoints_;
};
