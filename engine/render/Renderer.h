// The software renderer: draws a node tree into an RGBA frame, the same pixels on every
// machine. Sprites are affine-transformed textured quads with bilinear filtering and
// sub-pixel placement, per-sprite opacity and blend function; labels are rasterized with
// FreeType; particle systems draw their particles as sprites. Invisible nodes and their
// children are skipped. Children draw in local z-order, then order of addition; nodes
// with a non-zero global z-order are drawn in a later pass sorted by it.
#pragma once

#include <cstdint>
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
};

class Renderer {
public:
    static Renderer& instance();

    // Clears `frame` to opaque black and draws the tree rooted at `root` (usually the
    // running scene) into it.
    void renderScene(Node* root, FrameBuffer& frame);
    // Draws the subtree of `node` into a texture (render textures), as if the texture
    // were the window: design point (0, 0) is the texture's bottom-left.
    void renderInto(Node* node, Texture& target);

    // Pixels written by every draw so far (the benchmark's measure of how much of a frame
    // a scene touches).
    uint64_t pixelsDrawn() const { return pixelsDrawn_; }

private:
    uint64_t pixelsDrawn_ = 0;
};

}  // namespace engine
