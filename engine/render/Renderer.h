// The software renderer: draws a node tree into an RGBA frame, the same pixels on every
// machine. Sprites are affine-transformed textured quads with bilinear filtering and
// sub-pixel placement, per-sprite opacity and blend function; labels are rasterized with
// FreeType; particle systems draw their particles as sprites. Invisible nodes and their
// children are skipped. Children draw in local z-order, then order of addition; nodes
// with a non-zero global z-order are drawn in a later pass sorted by it.
//
// A frame drawn into the same buffer as the last one is redrawn only where it changed:
// every quad of the frame (sprite, canvas, label, particle) is compared with the one the
// same node drew last time (texture and its contents, placement, tint, blend, order), and
// only the 32-pixel tiles a changed quad covered before or covers now are cleared and
// drawn again, giving the very pixels a full redraw would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/Color.h"

namespace engine {

class Node;
class Texture;

// A frame in memory: premultiplied RGBA, top row first (design y = 0 is the bottom row).
struct FrameBuffer {
    int width = 1024;
    int height = 768;
    std::vector<uint8_t> rgba = std::vector<uint8_t>(1024 * 768 * 4, 0);
    // Which of the renderer's frames these pixels are (0: none); only the renderer sets it.
    uint64_t drawn = 0;
};

class Renderer {
public:
    static Renderer& instance();

    Renderer();
    ~Renderer();

    // Clears `frame` to opaque black and draws the tree rooted at `root` (usually the
    // running scene) into it. When `frame` holds the last frame this renderer drew, only
    // the tiles that changed are drawn again.
    void renderScene(Node* root, FrameBuffer& frame);
    // The game is about to update a frame it will then draw. While frames are drawn one
    // after another and shared out among the band threads, those are roused now, so that
    // their wake-up overlaps the update rather than the drawing.
    void frameComing();
    // Always redraw the whole frame (for comparison and measurement).
    void setFullRedraw(bool on) { fullRedraw_ = on; }
    bool fullRedraw() const { return fullRedraw_; }
    // Pictures of nodes that draw nothing yet (clear, or off the frame) decoded only once
    // they show, not with the rest of a new scene's: for headless play, which draws only its
    // screenshots. Drawing every frame, the late decode would fall in the frame they show in.
    void setDecodeOnlyDrawn(bool on) { decodeOnlyDrawn_ = on; }
    // Tiles of the last renderScene that were drawn, and all of them.
    int lastTilesDrawn() const { return lastTilesDrawn_; }
    int lastTileCount() const { return lastTileCount_; }
    // Draws the subtree of `node` into a texture (render textures), as if the texture
    // were the window: design point (0, 0) is the texture's bottom-left.
    void renderInto(Node* node, Texture& target);

    // Pixels written by every draw so far (the benchmark's measure of how much of a frame
    // a scene touches).
    uint64_t pixelsDrawn() const { return pixelsDrawn_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    uint64_t pixelsDrawn_ = 0;
    bool fullRedraw_ = false;
    bool decodeOnlyDrawn_ = false;
    int lastTilesDrawn_ = 0, lastTileCount_ = 0;
};

}  // namespace engine
