#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/base/AffineTransform.h"
#include "engine/render/FontRasterizer.h"
#include "engine/render/Rasterizer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Label.h"
#include "engine/scene/Node.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"

namespace engine {
namespace {

// One node ready to draw: where its content lands and how opaque it shows.
struct DrawItem {
    Node* node;
    AffineTransform transform;  // content space -> target design space
    uint8_t opacity;            // after cascading
};

// The tree in drawing order: a node's children of negative local z before it, the rest
// after it; nodes with a non-zero global z-order go to a later pass sorted by it (ties
// keep tree order). Invisible nodes and their subtrees are left out. This is the order
// Node::collectDrawOrder gives, walked here once so transforms and cascaded opacity
// come along without a walk up the parents for every node.
void collect(Node* node, const AffineTransform& parentTransform, uint8_t parentOpacity, bool parentCascades,
             std::vector<DrawItem>& tree, std::vector<DrawItem>& global) {
    if (!node->isVisible()) return;
    const AffineTransform transform = parentTransform * node->nodeToParentTransform();
    const uint8_t opacity = parentCascades ? static_cast<uint8_t>(raster::div255(node->opacity() * parentOpacity))
                                           : node->opacity();
    const bool cascades = node->isCascadeOpacityEnabled();
    const DrawItem self{node, transform, opacity};
    const auto& children = node->children();
    size_t i = 0;
    for (; i < children.size() && children[i]->localZOrder() < 0; ++i)
        collect(children[i], transform, opacity, cascades, tree, global);
    (node->globalZOrder() != 0 ? global : tree).push_back(self);
    for (; i < children.size(); ++i) collect(children[i], transform, opacity, cascades, tree, global);
}

std::vector<DrawItem> drawList(Node* root) {
    std::vector<DrawItem> tree, global;
    collect(root, AffineTransform::identity(), 255, false, tree, global);
    std::stable_sort(global.begin(), global.end(), [](const DrawItem& a, const DrawItem& b) {
        return a.node->globalZOrder() < b.node->globalZOrder();
    });
    tree.insert(tree.end(), global.begin(), global.end());
    return tree;
}

raster::Image imageOf(const Texture& t) { return {t.pixels(), t.width(), t.height(), t.width() * 4}; }

// Texel space of an image whose top-left texel row sits at content height `contentHeight`
// (content y up, texel v down) to surface pixels (y down from the top row).
raster::Mapping mappingFor(const AffineTransform& t, int textureWidth, float contentHeight, bool flipX, bool flipY,
                           int surfaceHeight) {
    const double sx = flipX ? -1.0 : 1.0, ox = flipX ? textureWidth : 0.0;
    const double sy = flipY ? 1.0 : -1.0, oy = flipY ? 0.0 : contentHeight;
    raster::Mapping m;
    m.a = t.a * sx;
    m.c = t.c * sy;
    m.tx = t.a * ox + t.c * oy + t.tx;
    m.b = -(t.b * sx);
    m.d = -(t.d * sy);
    m.ty = surfaceHeight - (t.b * ox + t.d * oy + t.ty);
    return m;
}

// Premultiplied tint: the node's colour times its opacity.
raster::Modulation tint(Color3B color, uint8_t opacity) {
    return {static_cast<uint8_t>(raster::div255(color.r * opacity)),
            static_cast<uint8_t>(raster::div255(color.g * opacity)),
            static_cast<uint8_t>(raster::div255(color.b * opacity)), opacity};
}

uint8_t unitToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

class Painter {
public:
    Painter(raster::Surface surface, uint64_t& pixelsDrawn) : surface_(surface), pixelsDrawn_(pixelsDrawn) {}

    void draw(const DrawItem& item) {
        switch (item.node->kind()) {
            case Node::Kind::Sprite: drawSprite(static_cast<Sprite&>(*item.node), item); break;
            case Node::Kind::RenderTexture: drawCanvas(static_cast<RenderTexture&>(*item.node), item); break;
            case Node::Kind::ParticleSystem: drawParticles(static_cast<ParticleSystem&>(*item.node), item); break;
            case Node::Kind::Label: drawLabel(static_cast<Label&>(*item.node), item); break;
            case Node::Kind::Node: break;
        }
    }

private:
    void drawSprite(const Sprite& sprite, const DrawItem& item) {
        const Texture* texture = sprite.texture();
        if (!texture || texture->width() == 0 || texture->height() == 0 || item.opacity == 0) return;
        const raster::Mapping m = mappingFor(item.transform, texture->width(), static_cast<float>(texture->height()),
                                             sprite.isFlippedX(), sprite.isFlippedY(), surface_.height);
        quad(imageOf(*texture), m, tint(sprite.color(), item.opacity), sprite.blendFunc());
    }

    void drawLabel(const Label& label, const DrawItem& item) {
        if (item.opacity == 0 || label.text().empty()) return;
        const Size box = label.contentSize();
        TextStyle style{label.fontFile(), label.fontSize(), box, label.horizontalAlignment(),
                        label.verticalAlignment()};
        const RefPtr<Texture> text = FontRasterizer::instance().rasterize(label.text(), style);
        if (!text) return;
        // The texture's top-left pixel is the box's top-left corner.
        const raster::Mapping m =
            mappingFor(item.transform, text->width(), box.height, false, false, surface_.height);
        const Color3B c = label.textColor(), n = label.color();
        const Color3B color{static_cast<uint8_t>(raster::div255(c.r * n.r)),
                            static_cast<uint8_t>(raster::div255(c.g * n.g)),
                            static_cast<uint8_t>(raster::div255(c.b * n.b))};
        quad(imageOf(*text), m, tint(color, item.opacity), BlendFunc::alphaPremultiplied());
    }

    void drawCanvas(RenderTexture& canvas, const DrawItem& item) {
        const Texture* texture = canvas.texture();
        if (!texture || item.opacity == 0) return;
        // Drawing a canvas into itself would read what it writes.
        if (texture->pixels() == surface_.pixels) return;
        const raster::Mapping m = mappingFor(item.transform, texture->width(), static_cast<float>(texture->height()),
                                             canvas.isFlippedX(), canvas.isFlippedY(), surface_.height);
        quad(imageOf(*texture), m, tint(canvas.color(), item.opacity),
                         BlendFunc::alphaPremultiplied());
    }

    void drawParticles(const ParticleSystem& system, const DrawItem& item) {
        const Texture* texture = system.texture();
        if (!texture || texture->width() == 0 || texture->height() == 0 || item.opacity == 0) return;
        particles_.clear();
        system.collectForDrawing(item.transform, particles_);
        if (particles_.empty()) return;
        const raster::Image image = imageOf(*texture);
        const BlendFunc blend = system.blendFunc();
        const float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
        const AffineTransform& t = item.transform;
        for (const auto& p : particles_) {
            if (!(p.size > 0)) continue;
            const float alpha = std::clamp(p.color.a, 0.0f, 1.0f) * (item.opacity / 255.0f);
            const uint8_t a = unitToByte(alpha);
            if (a == 0) continue;
            // The texture's width spans the particle's size; the emitter's own scale and turn apply on top.
            const float s = p.size / w;
            AffineTransform local = AffineTransform::translation(p.center.x, p.center.y) *
                                    AffineTransform{t.a, t.b, t.c, t.d, 0, 0} *
                                    AffineTransform::rotationClockwise(p.rotation) * AffineTransform::scale(s, s) *
                                    AffineTransform::translation(-w / 2, -h / 2);
            const raster::Modulation mod{unitToByte(p.color.r * alpha), unitToByte(p.color.g * alpha),
                                         unitToByte(p.color.b * alpha), a};
            quad(image, mappingFor(local, texture->width(), h, false, false, surface_.height),
                             mod, blend);
        }
    }

    void quad(const raster::Image& image, const raster::Mapping& m, raster::Modulation mod, BlendFunc blend) {
        pixelsDrawn_ += raster::drawQuad(surface_, image, m, mod, blend);
    }

    raster::Surface surface_;
    uint64_t& pixelsDrawn_;
    std::vector<ParticleSystem::DrawnParticle> particles_;
};

void renderTree(Node* root, raster::Surface surface, uint64_t& pixelsDrawn) {
    if (!root) return;
    Painter painter(surface, pixelsDrawn);
    for (const DrawItem& item : drawList(root)) painter.draw(item);
}

}  // namespace

Renderer& Renderer::instance() {
    static Renderer renderer;
    return renderer;
}

void Renderer::renderScene(Node* root, FrameBuffer& frame) {
    if (frame.width <= 0 || frame.height <= 0) return;
    const size_t bytes = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4;
    if (frame.rgba.size() != bytes) frame.rgba.assign(bytes, 0);
    const raster::Surface surface{frame.rgba.data(), frame.width, frame.height, frame.width * 4};
    raster::fill(surface, 0, 0, 0, 255);
    renderTree(root, surface, pixelsDrawn_);
}

void Renderer::renderInto(Node* node, Texture& target) {
    if (!node || target.width() == 0 || target.height() == 0) return;
    renderTree(node, raster::Surface{target.mutablePixels(), target.width(), target.height(), target.width() * 4},
               pixelsDrawn_);
}

}  // namespace engine
