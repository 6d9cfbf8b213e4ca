// An off-screen canvas that can be drawn into and is itself drawn like a sprite (anchor
// at its centre, content size = the canvas size). Drawing is immediate: draw() renders
// the node into the canvas at once, each sprite with its own blend function, so an
// erase-blend sprite cuts holes.
#pragma once

#include <string>

#include "engine/base/Color.h"
#include "engine/scene/Node.h"

namespace engine {

class Texture;

class RenderTexture : public Node {
public:
    static RenderTexture* create(int width, int height);
    ~RenderTexture() override;

    // begin()/end() bracket the draws where the game reads better with them; draws are
    // immediate, so the brackets hold no state.
    void begin() {}
    void draw(Node* node);
    void end() {}
    // Begins, clears to the colour (components 0..1) and stays begun.
    void beginWithClear(float r, float g, float b, float a);
    void clear(float r, float g, float b, float a);
    // True when every pixel within `box` (design units, the canvas's own space) is fully
    // transparent, so an erase-blend draw there would change nothing.
    bool isClearWithin(const Rect& box) const;
    // Saves the canvas as PNG with alpha into the writable folder under `fileName` (a
    // plain file name). Returns false and logs one line on failure.
    bool saveToFile(const std::string& fileName) const;

    Texture* texture() const { return texture_; }
    std::string className() const override { return "RenderTexture"; }
    Kind kind() const override { return Kind::RenderTexture; }

protected:
    RenderTexture();
    bool initWithSize(int width, int height);

private:
    Texture* texture_ = nullptr;  // owned (retained)
};

}  // namespace engine
