// A textured quad. Content size is the texture's size; changing the texture changes it.
// A sprite's anchor defaults to its centre (0.5, 0.5).
#pragma once

#include <string>

#include "engine/render/BlendFunc.h"
#include "engine/scene/Node.h"

namespace engine {

class Texture;

class Sprite : public Node {
public:
    // Loads (or reuses) the texture through the TextureCache. A missing or broken file
    // gives the cache's placeholder texture and one log line; the sprite is still made.
    static Sprite* create(const std::string& imageFile);
    static Sprite* createWithTexture(Texture* texture);
    ~Sprite() override;

    bool initWithFile(const std::string& imageFile);
    bool initWithTexture(Texture* texture);

    Texture* texture() const { return texture_; }
    // Sets the content size to the new texture's size.
    void setTexture(Texture* texture);
    void setTexture(const std::string& imageFile);
    // The file the current texture came from ("" for generated textures).
    const std::string& imageFile() const;

    BlendFunc blendFunc() const { return blend_; }
    void setBlendFunc(BlendFunc b) { blend_ = b; }

    std::string className() const override { return "Sprite"; }
    Kind kind() const override { return Kind::Sprite; }

protected:
    Sprite();

private:
    Texture* texture_ = nullptr;  // retained
    BlendFunc blend_ = BlendFunc::alphaPremultiplied();
};

}  // namespace engine
