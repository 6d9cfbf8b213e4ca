#include "engine/render/Renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "engine/base/AffineTransform.h"
#include "engine/render/FontRasterizer.h"
#include "engine/render/Processors.h"
#include "engine/render/Rasterizer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Label.h"
#include "engine/scene/Node.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"

namespace engine {
namespace {

constexpr int kTile = 32;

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

// What collecting a frame's quads works in, kept from frame to frame so that it needs no
// new memory.
struct CollectScratch {
    std::vector<DrawItem> tree, global;
    std::vector<const Texture*> textures;
    bool decodeOnlyDrawn = false;  // Renderer::setDecodeOnlyDrawn
    uint64_t frame = 0;  // the number renderScene gives the frame (from 1); 0: drawn once
};

const std::vector<DrawItem>& drawList(Node* root, CollectScratch& scratch) {
    std::vector<DrawItem>& tree = scratch.tree;
    std::vector<DrawItem>& global = scratch.global;
    tree.clear();
    global.clear();
    collect(root, AffineTransform::identity(), 255, false, tree, global);
    std::stable_sort(global.begin(), global.end(), [](const DrawItem& a, const DrawItem& b) {
        return a.node->globalZOrder() < b.node->globalZOrder();
    });
    tree.insert(tree.end(), global.begin(), global.end());
    return tree;
}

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

// round(v * 255) for v clamped to [0, 1], without the library call: v * 255 plus a half is
// exact in double, and truncating it rounds half away from zero as lround does.
inline uint8_t unitToByte(float v) {
    const float x = std::clamp(v, 0.0f, 1.0f) * 255.0f;
    if (!(x >= 0.0f)) return static_cast<uint8_t>(std::lround(x));  // NaN, as lround takes it
    return static_cast<uint8_t>(static_cast<int>(static_cast<double>(x) + 0.5));
}

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Whether the linear part x = a u + c v, y = b u + d v has a zero row or column: then its
// quantized determinant is zero too (0 stays 0), and the rasterizer draws nothing of it.
bool flat(double a, double b, double c, double d) {
    return (a == 0 && c == 0) || (b == 0 && d == 0) || (a == 0 && b == 0) || (c == 0 && d == 0);
}

// One textured quad of a frame, with what decides its pixels folded into `hash`.
struct Quad {
    const Node* node;
    uint32_t part;  // which of the node's quads (particles)
    raster::Image image;
    raster::Mapping mapping;
    raster::Modulation mod;
    BlendFunc blend;
    uint64_t hash;
    raster::ClipRect box;  // every pixel the quad can touch
};

// The 32-pixel tiles under a quad's box: columns [c0, c1], rows [r0, r1] (none: r0 > r1).
// Kept apart from the quads, so the walks over every quad's tiles read little memory.
struct TileSpan {
    int16_t c0, c1, r0, r1;
};

// The pixels a quad can touch: the box round its corners, a pixel wider on every side
// than the rasterizer's quantized corners can reach.
raster::ClipRect boxOf(const raster::Mapping& m, int w, int h, int surfaceWidth, int surfaceHeight) {
    const double xs[4] = {m.tx, m.a * w + m.tx, m.c * h + m.tx, m.a * w + m.c * h + m.tx};
    const double ys[4] = {m.ty, m.b * w + m.ty, m.d * h + m.ty, m.b * w + m.d * h + m.ty};
    const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return {0, 0, surfaceWidth, surfaceHeight};
    // clamp(floor(v) - 1, 0, hi) and clamp(ceil(v) + 1, 0, hi) without the library calls:
    // inside the clamp v lies in (1, hi + 1) or (-1, hi - 1), where truncation is exact.
    auto below = [](double v, int hi) {
        if (!(v >= 2.0)) return 0;
        if (v >= hi + 1.0) return hi;
        return static_cast<int>(v) - 1;
    };
    auto above = [](double v, int hi) {
        if (!(v > -1.0)) return 0;
        if (v >= hi - 1.0) return hi;
        const int t = static_cast<int>(v);
        return t + (v > t ? 1 : 0) + 1;
    };
    return {below(x0, surfaceWidth), below(y0, surfaceHeight), above(x1, surfaceWidth), above(y1, surfaceHeight)};
}

inline bool isEmpty(const raster::ClipRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

bool overlaps(const raster::ClipRect& a, const raster::ClipRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Label textures by node, kept while the text and its style stay the same, so an
// unchanged label is neither laid out again nor taken for a changed one.
struct LabelCache {
    struct Entry {
        uint64_t key = 0;
        RefPtr<Texture> texture;
        uint64_t seen = 0;
    };
    std::unordered_map<const Node*, Entry> entries;
    uint64_t pass = 0;

    Texture* textureFor(const Label& label, const TextStyle& style) {
        uint64_t key = std::hash<std::string>{}(label.text());
        key = mix(key, std::hash<std::string>{}(style.fontFile));
        key = mix(key, bitsOf(style.fontSize));
        key = mix(key, bitsOf(style.box.width));
        key = mix(key, bitsOf(style.box.height));
        key = mix(key, static_cast<uint64_t>(style.hAlign) * 8 + static_cast<uint64_t>(style.vAlign));
        Entry& e = entries[&label];
        if (!e.texture || e.key != key) {
            e.texture = FontRasterizer::instance().rasterize(label.text(), style);
            e.key = key;
        }
        e.seen = pass;
        return e.texture.get();
    }
    // Forgets labels not drawn since the last frame.
    void trim() {
        for (auto it = entries.begin(); it != entries.end();) it = it->second.seen + 1 < pass ? entries.erase(it) : ++it;
    }
};

// The hash of what decides a quad's pixels, given its texture's part of it (textureKey).
inline uint64_t quadHash(uint64_t textureKey, const raster::Mapping& m, raster::Modulation mod, BlendFunc blend) {
    uint64_t h = textureKey;
    for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) h = mix(h, bitsOf(v));
    h = mix(h, (uint64_t{mod.r} << 24) | (uint64_t{mod.g} << 16) | (uint64_t{mod.b} << 8) | mod.a);
    return mix(h, (static_cast<uint64_t>(blend.src) << 16) | static_cast<uint64_t>(blend.dst));
}

inline uint64_t textureKeyOf(const Texture& texture) { return mix(texture.serial(), texture.version()); }

inline TileSpan tilesUnder(const raster::ClipRect& box) {
    if (isEmpty(box)) return {1, 0, 1, 0};
    return {static_cast<int16_t>(box.x0 / kTile), static_cast<int16_t>((box.x1 - 1) / kTile),
            static_cast<int16_t>(box.y0 / kTile), static_cast<int16_t>((box.y1 - 1) / kTile)};
}

// Adds the quad unless it is flat: the rasterizer draws nothing of it, so it takes no
// part in the frame and marks no tile as changed.
inline bool addQuad(std::vector<Quad>& out, std::vector<TileSpan>& spans, const raster::Surface& surface,
                    const Node& node, uint32_t part, const Texture& texture, const raster::Mapping& m,
                    raster::Modulation mod, BlendFunc blend, uint64_t frame) {
    if (flat(m.a, m.b, m.c, m.d)) return false;
    const raster::ClipRect box = boxOf(m, texture.width(), texture.height(), surface.width, surface.height);
    // A quad off the frame reads no texel: its picture need not be decoded for it.
    const bool off = isEmpty(box);
    const uint64_t hash = quadHash(textureKeyOf(texture), m, mod, blend);
    // A small picture turned and moving (a swaying tree, a tool in hand) is redrawn frame
    // after frame, and reads each pixel's texels faster from prepared blocks than from its
    // rows. Unturned ones read their rows in order; one lying still at an angle, or drawn
    // once (a screenshot), does not pay for the blocks' memory.
    const bool blocks = frame != 0 && (m.b != 0 || m.c != 0) && !off && texture.turnedAndMoving(frame, hash);
    out.push_back({&node, part,
                   {off ? nullptr : texture.pixels(), texture.width(), texture.height(), texture.width() * 4,
                    off ? nullptr : texture.prepared(blocks)},
                   m, mod, blend, hash, box});
    spans.push_back(tilesUnder(box));
    return true;
}

// One particle system's quads, made apart from the rest of the frame's: its particles are
// brought up to date (their waiting simulation steps taken), placed and made into quads in
// the slots [first, first + count) of the frame's list, one a particle, in runs on whichever
// thread is free. A particle that draws nothing (no size, no alpha, flat) keeps its slot as
// a quad that touches no tile, so a system's parts stay numbered without gaps (the match
// with the last frame counts on it).
struct ParticleBatch {
    const ParticleSystem* system = nullptr;
    raster::Image image;  // the texture's pixels, prepared with their blocks: one of many quads of it
    uint64_t textureKey = 0;
    AffineTransform transform;
    uint8_t opacity = 0;
    BlendFunc blend;
    size_t first = 0, offset = 0;  // the first slot, and the first particle counted over all batches
    ParticleSystem::Placing placing;
};

struct ParticleWork {
    std::vector<ParticleBatch> batches;  // [0, used) are this frame's; the rest keep their memory
    size_t used = 0, particles = 0;
    void clear() {
        used = 0;
        particles = 0;
    }
};

// The quads of the batch's particles [from, to) (placed in `particles`), in one loop over them.
void placeParticles(const ParticleBatch& batch, const ParticleSystem::DrawnParticle* particles, size_t from,
                    size_t to, const raster::Surface& surface, Quad* quads, TileSpan* spans) {
    const raster::Image& image = batch.image;
    const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    const float opacity = batch.opacity / 255.0f;
    const AffineTransform& t = batch.transform;
    const AffineTransform linear{t.a, t.b, t.c, t.d, 0, 0}, toCenter = AffineTransform::translation(-w / 2, -h / 2);
    // Particles mostly share a turn (often none): the last one's is kept.
    float lastRotation = 0;
    AffineTransform turn = AffineTransform::rotationClockwise(0);
    for (size_t k = from; k < to; ++k) {
        const ParticleSystem::DrawnParticle& p = particles[k - from];
        Quad& q = quads[k];
        q.node = batch.system;
        q.part = static_cast<uint32_t>(k);
        q.image = image;
        q.blend = batch.blend;
        q.hash = 0;
        q.box = {};
        spans[k] = {1, 0, 1, 0};
        if (!(p.size > 0)) continue;
        const float alpha = std::clamp(p.color.a, 0.0f, 1.0f) * opacity;
        const uint8_t a = unitToByte(alpha);
        if (a == 0) continue;
        if (std::memcmp(&p.rotation, &lastRotation, sizeof lastRotation) != 0) {
            turn = AffineTransform::rotationClockwise(p.rotation);
            lastRotation = p.rotation;
        }
        // The texture's width spans the particle's size; the emitter's own scale and turn apply on top.
        const float s = p.size / w;
        const AffineTransform local =
            AffineTransform::translation(p.center.x, p.center.y) * linear * turn * AffineTransform::scale(s, s) * toCenter;
        const raster::Modulation mod{unitToByte(p.color.r * alpha), unitToByte(p.color.g * alpha),
                                     unitToByte(p.color.b * alpha), a};
        const raster::Mapping m = mappingFor(local, image.width, h, false, false, surface.height);
        if (flat(m.a, m.b, m.c, m.d)) continue;
        q.mapping = m;
        q.mod = mod;
        q.hash = quadHash(batch.textureKey, m, mod, batch.blend);
        q.box = boxOf(m, image.width, image.height, surface.width, surface.height);
        spans[k] = tilesUnder(q.box);
    }
}

// Ends placing the work's particles, once every one of them has been placed.
void placedAll(const ParticleWork& work) {
    for (size_t b = 0; b < work.used; ++b) work.batches[b].system->caughtUp(work.batches[b].placing);
}

// The particles [from, to) counted over all of the work's batches, brought up to date on the way.
void placeParticles(const ParticleWork& work, size_t from, size_t to, const raster::Surface& surface,
                    std::vector<Quad>& quads, std::vector<TileSpan>& spans) {
    constexpr size_t kRun = 64;
    ParticleSystem::DrawnParticle placed[kRun];
    for (size_t b = 0; b < work.used; ++b) {
        const ParticleBatch& batch = work.batches[b];
        const size_t lo = std::max(from, batch.offset), hi = std::min(to, batch.offset + batch.placing.count);
        for (size_t k = lo; k < hi; k += kRun) {
            const size_t a = k - batch.offset, e = std::min(hi, k + kRun) - batch.offset;
            batch.system->placed(batch.placing, a, e, placed);
            placeParticles(batch, placed, a, e, surface, quads.data() + batch.first, spans.data() + batch.first);
        }
    }
}

// Turns the draw list into quads.
class Collector {
public:
    Collector(const raster::Surface& surface, LabelCache& labels, std::vector<Quad>& out, std::vector<TileSpan>& spans,
              ParticleWork& particles, uint64_t frame)
        : surface_(surface), labels_(labels), out_(out), spans_(spans), particles_(particles), frame_(frame) {}

    void add(const DrawItem& item) {
        switch (item.node->kind()) {
            case Node::Kind::Sprite: addSprite(static_cast<Sprite&>(*item.node), item); break;
            case Node::Kind::RenderTexture: addCanvas(static_cast<RenderTexture&>(*item.node), item); break;
            case Node::Kind::ParticleSystem: addParticles(static_cast<ParticleSystem&>(*item.node), item); break;
            case Node::Kind::Label: addLabel(static_cast<Label&>(*item.node), item); break;
            case Node::Kind::Node: break;
        }
    }

private:
    void addSprite(const Sprite& sprite, const DrawItem& item) {
        const Texture* texture = sprite.texture();
        if (!texture || texture->width() == 0 || texture->height() == 0 || item.opacity == 0) return;
        const raster::Mapping m = mappingFor(item.transform, texture->width(), static_cast<float>(texture->height()),
                                             sprite.isFlippedX(), sprite.isFlippedY(), surface_.height);
        quad(sprite, 0, *texture, m, tint(sprite.color(), item.opacity), sprite.blendFunc());
    }

    void addLabel(const Label& label, const DrawItem& item) {
        if (item.opacity == 0 || label.text().empty()) return;
        const Size box = label.contentSize();
        TextStyle style{label.fontFile(), label.fontSize(), box, label.horizontalAlignment(),
                        label.verticalAlignment()};
        const Texture* text = labels_.textureFor(label, style);
        if (!text) return;
        // The texture's top-left pixel is the box's top-left corner.
        const raster::Mapping m =
            mappingFor(item.transform, text->width(), box.height, false, false, surface_.height);
        const Color3B c = label.textColor(), n = label.color();
        const Color3B color{static_cast<uint8_t>(raster::div255(c.r * n.r)),
                            static_cast<uint8_t>(raster::div255(c.g * n.g)),
                            static_cast<uint8_t>(raster::div255(c.b * n.b))};
        quad(label, 0, *text, m, tint(color, item.opacity), BlendFunc::alphaPremultiplied());
    }

    void addCanvas(const RenderTexture& canvas, const DrawItem& item) {
        const Texture* texture = canvas.texture();
        if (!texture || item.opacity == 0) return;
        // Drawing a canvas into itself would read what it writes.
        if (texture->pixels() == surface_.pixels) return;
        const raster::Mapping m = mappingFor(item.transform, texture->width(), static_cast<float>(texture->height()),
                                             canvas.isFlippedX(), canvas.isFlippedY(), surface_.height);
        quad(canvas, 0, *texture, m, tint(canvas.color(), item.opacity), BlendFunc::alphaPremultiplied());
    }

    void addParticles(const ParticleSystem& system, const DrawItem& item) {
        const Texture* texture = system.texture();
        if (!texture || texture->width() == 0 || texture->height() == 0 || item.opacity == 0) return;
        // An emitter at a zero scale draws nothing: a zero row of its transform is one of every
        // particle's quad. Its particles are not even placed; they catch up, step for step,
        // when it shows.
        const AffineTransform& t = item.transform;
        if ((t.a == 0 && t.c == 0) || (t.b == 0 && t.d == 0)) return;
        ParticleWork& work = particles_;
        if (work.used == work.batches.size()) work.batches.emplace_back();
        ParticleBatch& batch = work.batches[work.used];
        batch.placing = system.placingBehind(t);
        if (batch.placing.count == 0) return;
        batch.system = &system;
        batch.image = {texture->pixels(), texture->width(), texture->height(), texture->width() * 4,
                       texture->prepared(true)};
        batch.textureKey = textureKeyOf(*texture);
        batch.transform = t;
        batch.opacity = item.opacity;
        batch.blend = system.blendFunc();
        batch.first = out_.size();
        batch.offset = work.particles;
        // Copies of one blank quad: several times quicker than making each.
        out_.resize(out_.size() + batch.placing.count, Quad{});
        spans_.resize(out_.size());
        work.particles += batch.placing.count;
        ++work.used;
    }

    void quad(const Node& node, uint32_t part, const Texture& texture, const raster::Mapping& m,
              raster::Modulation mod, BlendFunc blend) {
        addQuad(out_, spans_, surface_, node, part, texture, m, mod, blend, frame_);
    }

    raster::Surface surface_;
    LabelCache& labels_;
    std::vector<Quad>& out_;
    std::vector<TileSpan>& spans_;
    ParticleWork& particles_;
    uint64_t frame_;  // CollectScratch::frame, or 0
};

// The frame's quads in drawing order, and the tiles under each, but for the particles' quads:
// their slots are left to fill from `particles` (placeParticles).
void collectQuads(Node* root, const raster::Surface& surface, LabelCache& labels, std::vector<Quad>& out,
                  std::vector<TileSpan>& spans, ParticleWork& particles, CollectScratch& scratch) {
    out.clear();
    spans.clear();
    particles.clear();
    if (!root) return;
    const std::vector<DrawItem>& items = drawList(root, scratch);
    // Pictures drawn for the first time (a new scene's) are decoded together; with
    // decodeOnlyDrawn, those of nodes that draw nothing (clear, or off the frame) wait.
    std::vector<const Texture*>& textures = scratch.textures;
    textures.clear();
    const bool onlyDrawn = scratch.decodeOnlyDrawn;
    for (const DrawItem& item : items) {
        if (onlyDrawn && item.opacity == 0) continue;
        if (item.node->kind() == Node::Kind::Sprite) {
            const Texture* texture = static_cast<const Sprite*>(item.node)->texture();
            if (!texture || texture->isDecoded()) continue;
            if (!onlyDrawn) {
                textures.push_back(texture);
                continue;
            }
            const raster::Mapping m = mappingFor(item.transform, texture->width(),
                                                 static_cast<float>(texture->height()), false, false, surface.height);
            const raster::ClipRect box = boxOf(m, texture->width(), texture->height(), surface.width, surface.height);
            if (!flat(m.a, m.b, m.c, m.d) && !isEmpty(box)) textures.push_back(texture);
        }
        if (item.node->kind() == Node::Kind::ParticleSystem)
            textures.push_back(static_cast<const ParticleSystem*>(item.node)->texture());
    }
    Texture::decodeAll(textures);
    Collector collector(surface, labels, out, spans, particles, onlyDrawn ? 0 : scratch.frame);
    for (const DrawItem& item : items) collector.add(item);
}

raster::Surface partOf(const raster::Surface& s, const raster::ClipRect& r) {
    return {s.pixels + static_cast<size_t>(r.y0) * s.stride + static_cast<size_t>(r.x0) * 4, r.x1 - r.x0, r.y1 - r.y0,
            s.stride};
}


struct QuadKey {
    const Node* node;
    uint32_t part;
    bool operator==(const QuadKey& o) const { return node == o.node && part == o.part; }
};

// What a quad of the last frame was, for the next one to compare against.
struct DrawnQuad {
    QuadKey key;
    uint64_t hash;
    raster::ClipRect box;
};

// A few threads that draw pieces of a frame together with the calling thread. Whoever is
// free takes the next piece, so a helper that wakes late, or a piece that costs more than
// its estimate, holds the frame up less. Helpers that have just worked, or were roused by
// prepare(), spin a little before they sleep: waking a sleeping thread costs tens of
// microseconds, a good part of a frame that changed little.
class BandWorkers {
public:
    static constexpr int kMax = 8;
    static BandWorkers& instance() {
        static BandWorkers workers;
        return workers;
    }
    // Threads that can draw at once: the processors this process may run on, at most kMax.
    int size() const { return 1 + static_cast<int>(threads_.size()); }

    // Wakes the sleeping helpers ahead of a run() soon to come, so the hand-off finds them
    // up. This thread wakes one; each helper wakes two more on its way up, as every wake-up
    // costs the waker several microseconds.
    void prepare() { rouse(1); }

    // job(k) for every piece k in [0, pieces), taken in order by this thread and the helpers;
    // returns when all are done.
    void run(int pieces, const std::function<void(int)>& job) {
        pieces = std::clamp(pieces, 0, kMaxPieces);
        if (pieces == 0) return;
        if (threads_.empty() || pieces == 1) {
            for (int k = 0; k < pieces; ++k) job(k);
            return;
        }
        job_ = &job;
        done_.store(0, std::memory_order_relaxed);
        ++generation_;
        // The generation and the piece count go out with the claim counter in one word, so
        // a helper's claim always names the run it belongs to.
        state_.store((generation_ << kGenShift) | (static_cast<uint64_t>(pieces) << kPiecesShift));
        prepare();
        work();
        while (done_.load(std::memory_order_acquire) != pieces) pause();
    }

    ~BandWorkers() {
        stop_.store(true);
        for (Slot& s : slots_) {
            s.word.fetch_add(1);
            s.word.notify_one();
        }
        for (auto& t : threads_) t.join();
    }

private:
    static constexpr int kMaxPieces = 255;
    static constexpr int kGenShift = 40, kPiecesShift = 32;
    // How long a helper spins for the next run before it sleeps: after a run (a frame often
    // comes in several), and once roused by prepare().
    static constexpr auto kLinger = std::chrono::microseconds(100);
    static constexpr auto kSpin = std::chrono::microseconds(300);

    BandWorkers() {
        const int extra = std::clamp(usableProcessors(), 1, kMax) - 1;
        try {
            for (int k = 1; k <= extra; ++k) threads_.push_back(startHelperThread([this, k] { loop(k); }));
        } catch (const std::system_error&) {
            // Fewer helpers (none on a platform without threads); the frame is drawn all the same.
        }
    }

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // Takes pieces of the current run until none is left.
    void work() {
        for (;;) {
            const uint64_t claim = state_.fetch_add(1, std::memory_order_acq_rel);
            const int pieces = static_cast<int>((claim >> kPiecesShift) & 0xff);
            const auto k = static_cast<int>(claim & 0xffffffffu);
            if (k >= pieces) return;
            // The run cannot end before this piece is done, so its job is still there.
            (*job_)(k);
            done_.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    void rouse(int helper) {
        if (helper > static_cast<int>(threads_.size())) return;
        Slot& s = slots_[helper];
        if (s.asleep.load()) {
            s.word.fetch_add(1);
            s.word.notify_one();
        }
    }

    // The helpers wake as a binary tree: helper k wakes 2k and 2k + 1.
    void rouseChildren(int self) {
        rouse(2 * self);
        rouse(2 * self + 1);
    }

    void loop(int self) {
        Slot& slot = slots_[self];
        uint64_t seen = 0;
        for (;;) {
            auto until = std::chrono::steady_clock::now() + kLinger;
            for (int spins = 0;; ++spins) {
                if (stop_.load(std::memory_order_relaxed)) return;
                if ((state_.load(std::memory_order_acquire) >> kGenShift) != seen) break;
                pause();
                if ((spins & 63) != 63 || std::chrono::steady_clock::now() < until) continue;
                const uint32_t w = slot.word.load();
                slot.asleep.store(true);
                if ((state_.load() >> kGenShift) == seen && !stop_.load()) slot.word.wait(w);
                slot.asleep.store(false);
                rouseChildren(self);
                until = std::chrono::steady_clock::now() + kSpin;
            }
            rouseChildren(self);
            seen = state_.load(std::memory_order_acquire) >> kGenShift;
            work();
        }
    }

    std::vector<std::thread> threads_;
    const std::function<void(int)>* job_ = nullptr;
    uint64_t generation_ = 0;  // only the calling thread writes it
    std::atomic<uint64_t> state_{0};
    std::atomic<int> done_{0};
    std::atomic<bool> stop_{false};
    // Per helper (from 1): what it sleeps on, and whether it does.
    struct alignas(64) Slot {
        std::atomic<uint32_t> word{0};
        std::atomic<bool> asleep{false};
    };
    Slot slots_[kMax + 2];
};

// A rectangle of tiles and the quads [from, to) it draws.
struct RangeRect {
    raster::ClipRect rect;
    int from, to;
    bool fromBlack;  // starts from opaque black rather than from the kept bottom
};

inline raster::ClipRect meet(const raster::ClipRect& a, const raster::ClipRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Adds a quad's clip, joined with one it continues on the same rows or columns: the quad's
// set-up is paid once a clip, and its pixels do not depend on how they are cut.
inline void addClip(std::vector<raster::ClipRect>& clips, raster::ClipRect c) {
    for (size_t k = 0; k < clips.size();) {
        const raster::ClipRect& o = clips[k];
        const bool across = o.y0 == c.y0 && o.y1 == c.y1 && (o.x1 == c.x0 || c.x1 == o.x0);
        const bool down = o.x0 == c.x0 && o.x1 == c.x1 && (o.y1 == c.y0 || c.y1 == o.y0);
        if (across || down) {
            c = {std::min(o.x0, c.x0), std::min(o.y0, c.y0), std::max(o.x1, c.x1), std::max(o.y1, c.y1)};
            clips[k] = clips.back();
            clips.pop_back();
            k = 0;  // the larger clip may now continue another
            continue;
        }
        ++k;
    }
    clips.push_back(c);
}

// Draws, for each quad i, the pixels of the rects whose range holds i, in order. Each
// pixel lies in at most one rect. `spans`: the tiles under each quad, which pass over the
// quads far from the rects (a piece of a frame meets few of them) without reading them.
uint64_t drawRanges(const raster::Surface& surface, const std::vector<Quad>& quads, const std::vector<TileSpan>& spans,
                    const std::vector<RangeRect>& rects) {
    if (rects.empty()) return 0;
    int lo = static_cast<int>(quads.size()), hi = 0;
    raster::ClipRect all = rects.front().rect;
    for (const RangeRect& r : rects) {
        lo = std::min(lo, r.from);
        hi = std::max(hi, r.to);
        all = {std::min(all.x0, r.rect.x0), std::min(all.y0, r.rect.y0), std::max(all.x1, r.rect.x1),
               std::max(all.y1, r.rect.y1)};
    }
    const int c0 = all.x0 / kTile, c1 = (all.x1 - 1) / kTile, r0 = all.y0 / kTile, r1 = (all.y1 - 1) / kTile;
    uint64_t drawn = 0;
    std::vector<raster::ClipRect> under;
    for (int i = lo; i < hi; ++i) {
        const TileSpan& span = spans[static_cast<size_t>(i)];
        if (span.r1 < r0 || span.r0 > r1 || span.c1 < c0 || span.c0 > c1) continue;
        const Quad& q = quads[static_cast<size_t>(i)];
        under.clear();
        for (const RangeRect& r : rects)
            if (r.from <= i && i < r.to && overlaps(q.box, r.rect)) addClip(under, meet(r.rect, q.box));
        if (!under.empty())
            drawn += raster::drawQuad(surface, q.image, q.mapping, q.mod, q.blend, under.data(),
                                      static_cast<int>(under.size()));
    }
    return drawn;
}

}  // namespace

struct Renderer::State {
    uint64_t frames = 0;     // frames drawn by renderScene so far
    int width = 0, height = 0;
    std::vector<DrawnQuad> previous;
    std::vector<Quad> quads;
    std::vector<TileSpan> spans, prevSpans;  // the tiles under each of quads and previous
    ParticleWork particles;
    CollectScratch scratch;
    LabelCache labels;
    // Where each node's quads begin in the last frame and how many it drew: a node's quads
    // are consecutive and numbered from 0, so one look-up serves a whole particle system.
    struct NodeQuads {
        size_t first, count;
    };
    // Open addressing in one array kept from frame to frame: a node-based map allocated and
    // freed an entry for every node of every frame.
    struct NodeIndex {
        struct Entry {
            const Node* node;
            NodeQuads quads;
        };
        std::vector<Entry> slots;
        size_t mask = 0;
        static size_t slotOf(const Node* node) {
            uint64_t x = reinterpret_cast<uintptr_t>(node);
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdULL;
            x ^= x >> 33;
            return static_cast<size_t>(x);
        }
        void reset(size_t entries) {
            size_t capacity = 16;
            while (capacity < 2 * entries) capacity <<= 1;
            slots.assign(capacity, Entry{nullptr, {0, 0}});
            mask = capacity - 1;
        }
        // Keeps the first entry of a node.
        void add(const Node* node, NodeQuads quads) {
            size_t i = slotOf(node) & mask;
            while (slots[i].node && slots[i].node != node) i = (i + 1) & mask;
            if (!slots[i].node) slots[i] = {node, quads};
        }
        const NodeQuads* find(const Node* node) const {
            for (size_t i = slotOf(node) & mask; slots[i].node; i = (i + 1) & mask)
                if (slots[i].node == node) return &slots[i].quads;
            return nullptr;
        }
    };
    NodeIndex index;
    std::vector<uint8_t> dirty;
    int columns = 0, rows = 0;

    // How this frame's quads relate to the last one's: where each of the last frame's
    // quads went (-1: gone, changed or moved in the order), which of this frame's are new
    // or changed, and for how many frames in a row each has stayed the same.
    std::vector<int32_t> prevToCur;
    std::vector<uint8_t> changed;
    std::vector<uint32_t> age, prevAge;

    // The settled bottom of each tile: every quad under the tile's first unsettled one,
    // drawn over black into `base`, so a redrawn tile starts from a copy of it instead of
    // drawing them again. Drawing is in order and per pixel, so the copy followed by the
    // quads above it gives the very pixels of a full redraw. baseLast[t] is the index of
    // the last quad in tile t's kept bottom (-1: nothing kept); the quads touching the tile
    // up to it are exactly those drawn into it, which the tracking below keeps true.
    std::vector<uint8_t> base;
    std::vector<int32_t> baseLast, oldLast;
    int baseWidth = 0, baseHeight = 0;
    // A quad joins a kept bottom once it has stayed the same for this many frames.
    static constexpr uint32_t kSettle = 2;
    // Per tile: the first quad touching it that has not settled (quad count: none), and the
    // last settled quad under that one (-1: none).
    std::vector<int32_t> firstUnsettled, lastSettled;
    std::vector<RangeRect> buildRects, drawRects;
    // Each walk band's share of them, made on the band's thread.
    std::vector<std::vector<RangeRect>> bandBuild, bandDraw;
    bool lastShared = false;  // the last frame drawn tile by tile was shared out
    // Whether a frame was drawn since the last frameComing(), and how many of those in a row.
    bool drewSinceComing = false;
    int framesInRow = 0;
    // Each piece's share of those rects (one piece: the whole frame).
    std::vector<std::vector<RangeRect>> pieceBuild, pieceDraw;
    std::vector<uint64_t> pieceDrawn;
    std::vector<int> cuts;
    // What each pixel row of the rects is about to cost, roughly, and the first quad each
    // redrawn tile draws.
    std::vector<uint64_t> rowCost, tileCost;
    uint64_t rowCostTotal = 0;
    std::vector<uint64_t> rowTotal;  // per row of tiles
    std::vector<int32_t> tileFrom;

    // Everything the frame learns per tile, for the tile rows [r0, r1): the walk over the
    // quads (tilePass), what each redrawn tile draws, and what drawing it is about to cost.
    // A tile's figures depend on that tile alone, so bands of rows can be done apart.
    void tileWork(int r0, int r1, bool track, bool mark, bool settle, bool full, bool estimate, int frameHeight) {
        if (track || settle) tilePass(r0, r1, track, mark, settle);
        const auto t0 = static_cast<size_t>(r0 * columns), t1 = static_cast<size_t>(r1 * columns);
        const int32_t quadCount = static_cast<int32_t>(quads.size());
        if (!full) {
            for (size_t t = t0; t < t1; ++t) {
                grows[t] = 0;
                if (estimate) {
                    tileCost[t] = 0;
                    tileFrom[t] = INT32_MAX;
                }
                if (!dirty[t]) continue;
                const int32_t kept = baseLast[t], settled = lastSettled[t];
                if (settled > kept) {
                    build[t] = {kept + 1, kept + 1, settled + 1, firstUnsettled[t], kept < 0};
                    grows[t] = 1;
                    anyGrows.store(true, std::memory_order_relaxed);
                    baseLast[t] = settled;
                }
                const int32_t top = baseLast[t];
                draw[t] = {top + 1, settled == top ? firstUnsettled[t] : top + 1, quadCount, quadCount, top < 0};
                if (estimate) {
                    // The quads a tile's rect may start from, up to the first it must, do not
                    // touch the tile: the earliest start prices the same quads.
                    tileCost[t] = kCopyCost * kTile * kTile * (grows[t] ? 2 : 1);
                    tileFrom[t] = grows[t] ? kept + 1 : top + 1;
                }
            }
        } else if (estimate) {
            for (size_t t = t0; t < t1; ++t) {
                tileCost[t] = kCopyCost * kTile * kTile;
                tileFrom[t] = 0;
            }
        }
        if (estimate) estimateRows(r0, r1, frameHeight);
    }

    // What a pixel of a quad's box and a quad's set-up cost, by the kernel that draws it
    // (tenths of a nanosecond, measured on the smoke of the level scenes): particles
    // sample prepared blocks and skip their faint rims, the box round a turned one being
    // half empty; the big sprites pay a set-up of their own rows and spans.
    static constexpr uint64_t kCopyCost = 5;
    struct QuadPrice {
        uint64_t pixel, setUp;
    };
    static QuadPrice priceOf(const Quad& q) {
        const bool turned = q.mapping.b != 0 || q.mapping.c != 0;
        const bool particle = q.image.prepared && !q.image.prepared->blocks.empty();
        if (particle) return turned ? QuadPrice{10, 6700} : QuadPrice{20, 5000};
        return turned ? QuadPrice{25, 20000} : QuadPrice{12, 27000};
    }

    // The quads' share of the cost in the tile rows [r0, r1), and those rows' totals.
    void estimateRows(int r0, int r1, int frameHeight) {
        for (size_t i = 0; i < quads.size(); ++i) {
            const TileSpan& span = spans[i];
            const int rlo = std::max(r0, int{span.r0}), rhi = std::min(r1 - 1, int{span.r1});
            if (rlo > rhi) continue;
            const Quad& q = quads[i];
            const QuadPrice price = priceOf(q);
            const int32_t at = static_cast<int32_t>(i);
            const raster::ClipRect& b = q.box;
            for (int tr = rlo; tr <= rhi; ++tr) {
                const int h = std::min(b.y1, (tr + 1) * kTile) - std::max(b.y0, tr * kTile);
                uint64_t setUp = price.setUp;
                for (int tc = span.c0; tc <= span.c1; ++tc) {
                    const size_t t = static_cast<size_t>(tr * columns + tc);
                    if (at < tileFrom[t]) continue;
                    const int w = std::min(b.x1, (tc + 1) * kTile) - std::max(b.x0, tc * kTile);
                    tileCost[t] += price.pixel * static_cast<uint64_t>(w * h) + setUp;
                    setUp = 0;
                }
            }
        }
        for (int tr = r0; tr < r1; ++tr) {
            uint64_t c = 0;
            for (int tc = 0; tc < columns; ++tc) c += tileCost[static_cast<size_t>(tr * columns + tc)];
            const int y0 = tr * kTile, y1 = std::min(frameHeight, y0 + kTile);
            for (int y = y0; y < y1; ++y) rowCost[static_cast<size_t>(y)] = c / static_cast<uint64_t>(y1 - y0);
            rowTotal[static_cast<size_t>(tr)] = c / static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(y1 - y0);
        }
    }

    // Calls f(tile) for every tile of `span` in the tile rows [r0, r1).
    template <typename F>
    void forTilesIn(const TileSpan& span, int r0, int r1, F f) {
        const int rlo = std::max(r0, int{span.r0}), rhi = std::min(r1 - 1, int{span.r1});
        for (int r = rlo; r <= rhi; ++r) {
            const size_t row = static_cast<size_t>(r * columns);
            for (size_t t = row + static_cast<size_t>(span.c0); t <= row + static_cast<size_t>(span.c1); ++t) f(t);
        }
    }

    // Matches this frame's quads with the last frame's: a quad is kept when the same node
    // drew the same thing and the kept ones stay in their order.
    void match() {
        size_t runs = 0;
        for (size_t i = 0; i < previous.size(); ++i)
            if (i == 0 || previous[i].key.node != previous[i - 1].key.node) ++runs;
        index.reset(runs);
        for (size_t i = 0; i < previous.size();) {
            size_t j = i + 1;
            while (j < previous.size() && previous[j].key.node == previous[i].key.node) ++j;
            index.add(previous[i].key.node, NodeQuads{i, j - i});
            i = j;
        }
        prevToCur.assign(previous.size(), -1);
        changed.assign(quads.size(), 1);
        age.assign(quads.size(), 0);
        size_t lastKept = 0;
        bool anyKept = false;
        const Node* lastNode = nullptr;
        const NodeQuads* found = nullptr;
        for (size_t i = 0; i < quads.size(); ++i) {
            const Quad& q = quads[i];
            if (q.node != lastNode) {
                found = index.find(q.node);
                lastNode = q.node;
            }
            if (!found || q.part >= found->count) continue;
            const size_t p = found->first + q.part;
            if (previous[p].key.part != q.part || q.hash != previous[p].hash || (anyKept && p < lastKept)) continue;
            prevToCur[p] = static_cast<int32_t>(i);
            changed[i] = 0;
            age[i] = p < prevAge.size() ? std::min(prevAge[p] + 1, uint32_t{1} << 30) : 1;
            lastKept = p;
            anyKept = true;
        }
    }

    // What the frame learns per tile from its quads, for the tile rows [r0, r1), in one walk
    // over them; a tile's figures depend on that tile alone, so bands of rows can be done
    // apart.
    // - track: each tile's kept bottom (oldLast: the last frame's) carries over to this
    //   frame's quads, and is dropped wherever a quad in it changed or went, or a new or
    //   changed quad came in under its top;
    // - mark: the tiles under every quad that is new, gone, changed or moved in the order
    //   are marked dirty (the rest start clean; without it every tile is dirty);
    // - settle: each tile's first unsettled quad and the last settled one under it.
    void tilePass(int r0, int r1, bool track, bool mark, bool settle) {
        const auto t0 = static_cast<size_t>(r0 * columns), t1 = static_cast<size_t>(r1 * columns);
        const int32_t none = static_cast<int32_t>(quads.size());
        for (size_t t = t0; t < t1; ++t) {
            if (track) baseLast[t] = oldLast[t] >= 0 ? prevToCur[static_cast<size_t>(oldLast[t])] : -1;
            if (settle) {
                dirty[t] = mark ? 0 : 1;
                firstUnsettled[t] = none;
                lastSettled[t] = -1;
            }
        }
        if (track || mark)
            for (size_t p = 0; p < previous.size(); ++p)
                if (prevToCur[p] < 0)
                    forTilesIn(prevSpans[p], r0, r1, [&](size_t t) {
                        if (mark) dirty[t] = 1;
                        if (track && static_cast<int32_t>(p) <= oldLast[t]) baseLast[t] = -1;
                    });
        for (size_t i = 0; i < quads.size(); ++i) {
            const int32_t at = static_cast<int32_t>(i);
            if (changed[i] && (track || mark)) {
                forTilesIn(spans[i], r0, r1, [&](size_t t) {
                    if (mark) dirty[t] = 1;
                    if (track && at <= baseLast[t]) baseLast[t] = -1;
                    if (settle && firstUnsettled[t] == none) firstUnsettled[t] = at;
                });
            } else if (!settle) {
            } else if (age[i] < kSettle) {
                forTilesIn(spans[i], r0, r1, [&](size_t t) {
                    if (firstUnsettled[t] == none) firstUnsettled[t] = at;
                });
            } else {
                forTilesIn(spans[i], r0, r1, [&](size_t t) {
                    if (firstUnsettled[t] == none) lastSettled[t] = at;
                });
            }
        }
    }

    // Runs of tiles along each row that can share a rect (same start, and a common range),
    // merged downwards while they line up. lo/hi: the range of starting quads (from) and
    // of ends (to) each tile allows.
    struct TileRange {
        int fromLo, fromHi, toLo, toHi;
        bool black;
    };
    // A redrawn tile keeps (or first keeps) its settled bottom: the quads under its first
    // unsettled one are drawn into the kept bottom (build), the rest over a copy of it (draw).
    // grows: the tile's kept bottom grows this frame.
    std::vector<TileRange> build, draw;
    std::vector<uint8_t> grows;
    std::atomic<bool> anyGrows{false};
    // The rects of the tile rows [r0, r1), appended to `out`.
    void rectsOf(const std::vector<TileRange>& tiles, const std::vector<uint8_t>& wanted, int r0, int r1,
                 std::vector<RangeRect>& out) {
        struct Open {
            size_t rect;
            TileRange range;
        };
        std::vector<Open> open, next;
        auto joins = [](TileRange& acc, const TileRange& t) {
            if (acc.black != t.black) return false;
            const TileRange m{std::max(acc.fromLo, t.fromLo), std::min(acc.fromHi, t.fromHi),
                              std::max(acc.toLo, t.toLo), std::min(acc.toHi, t.toHi), acc.black};
            if (m.fromLo > m.fromHi || m.toLo > m.toHi) return false;
            acc = m;
            return true;
        };
        for (int r = r0; r < r1; ++r) {
            next.clear();
            for (int c = 0; c < columns;) {
                const size_t t0 = static_cast<size_t>(r * columns + c);
                if (!wanted[t0]) {
                    ++c;
                    continue;
                }
                const int start = c;
                TileRange acc = tiles[t0];
                ++c;
                while (c < columns && wanted[static_cast<size_t>(r * columns + c)] &&
                       joins(acc, tiles[static_cast<size_t>(r * columns + c)]))
                    ++c;
                const raster::ClipRect run{start * kTile, r * kTile, std::min(width, c * kTile),
                                           std::min(height, (r + 1) * kTile)};
                bool merged = false;
                for (Open& o : open) {
                    RangeRect& above = out[o.rect];
                    TileRange both = o.range;
                    if (above.rect.x0 == run.x0 && above.rect.x1 == run.x1 && joins(both, acc)) {
                        above.rect.y1 = run.y1;
                        above.from = both.fromLo;
                        above.to = both.toLo;
                        next.push_back({o.rect, both});
                        merged = true;
                        break;
                    }
                }
                if (!merged) {
                    out.push_back({run, acc.fromLo, acc.toLo, acc.black});
                    next.push_back({out.size() - 1, acc});
                }
            }
            std::swap(open, next);
        }
    }
};

Renderer& Renderer::instance() {
    static Renderer renderer;
    return renderer;
}

Renderer::Renderer() : state_(std::make_unique<State>()) {}
Renderer::~Renderer() = default;

void Renderer::frameComing() {
    State& st = *state_;
    st.framesInRow = st.drewSinceComing ? st.framesInRow + 1 : 0;
    st.drewSinceComing = false;
    // Only for frames drawn in a row: a screenshot now and then is not worth waking for.
    if (st.framesInRow >= 2 && st.lastShared) BandWorkers::instance().prepare();
}

void Renderer::renderScene(Node* root, FrameBuffer& frame) {
    if (frame.width <= 0 || frame.height <= 0) return;
    state_->drewSinceComing = true;
    const size_t bytes = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4;
    if (frame.rgba.size() != bytes) {
        frame.rgba.assign(bytes, 0);
        frame.drawn = 0;
    }
    State& st = *state_;
    const raster::Surface surface{frame.rgba.data(), frame.width, frame.height, frame.width * 4};
    // A frame much like the last: rouse the helpers while this thread collects the quads,
    // if the last frame was worth sharing out (a wake-up costs this thread some microseconds).
    if (fullRedraw_ || st.lastShared) BandWorkers::instance().prepare();
    ++st.labels.pass;
    st.scratch.decodeOnlyDrawn = decodeOnlyDrawn_;
    st.scratch.frame = st.frames + 1;
    collectQuads(root, surface, st.labels, st.quads, st.spans, st.particles, st.scratch);
    st.labels.trim();
    // Many particles are placed in pieces on the band threads, when those are up.
    constexpr size_t kParticlesToShare = 256, kParticlesPerPiece = 96;
    BandWorkers& workers = BandWorkers::instance();
    const size_t particleCount = st.particles.particles;
    const int placePieces = workers.size() > 1 && (fullRedraw_ || st.lastShared) && particleCount >= kParticlesToShare
                                ? static_cast<int>(std::min<size_t>(2 * static_cast<size_t>(workers.size()),
                                                                    particleCount / kParticlesPerPiece))
                                : 1;
    auto place = [&](int k) {
        const size_t pieces = static_cast<size_t>(placePieces), piece = static_cast<size_t>(k);
        placeParticles(st.particles, particleCount * piece / pieces, particleCount * (piece + 1) / pieces, surface,
                       st.quads, st.spans);
    };
    if (placePieces > 1)
        workers.run(placePieces, place);
    else if (particleCount > 0)
        place(0);
    placedAll(st.particles);

    st.columns = (frame.width + kTile - 1) / kTile;
    st.rows = (frame.height + kTile - 1) / kTile;
    lastTileCount_ = st.columns * st.rows;
    const size_t tileCount = static_cast<size_t>(lastTileCount_);
    const bool sameSize = frame.width == st.width && frame.height == st.height;
    if (!sameSize) {
        st.previous.clear();
        st.prevSpans.clear();
        st.prevAge.clear();
    }
    st.width = frame.width;
    st.height = frame.height;
    st.match();
    const bool incremental = !fullRedraw_ && frame.drawn != 0 && frame.drawn == st.frames && sameSize;
    const int quadCount = static_cast<int>(st.quads.size());
    // The kept bottoms follow every frame, full redraws included, so they stay right for
    // the next frame drawn tile by tile.
    bool track = false;
    if (st.baseWidth != frame.width || st.baseHeight != frame.height || st.baseLast.size() != tileCount) {
        st.base.clear();
        st.baseLast.assign(tileCount, -1);
        st.baseWidth = frame.width;
        st.baseHeight = frame.height;
    } else {
        st.oldLast.swap(st.baseLast);
        st.baseLast.resize(st.oldLast.size());
        track = true;
    }
    const bool settle = !fullRedraw_;
    if (settle) {
        st.dirty.resize(tileCount);
        st.firstUnsettled.resize(tileCount);
        st.lastSettled.resize(tileCount);
    }
    // What drawing the frame's rects is about to cost, in tenths of a nanosecond as this
    // machine's kernels take them, to share it out by: each pixel cleared or copied, each
    // pixel of a quad's box drawn into them at its kernel's price, and each quad's set-up
    // once in every tile row it draws in (the pieces of a busy frame are about a tile row
    // high, and each piece sets a quad up again).
    const bool estimate = workers.size() > 1;
    if (estimate) {
        st.tileCost.resize(tileCount);
        st.tileFrom.resize(tileCount);
        st.rowCost.resize(static_cast<size_t>(frame.height));
        st.rowTotal.resize(static_cast<size_t>(st.rows));
    }
    if (!fullRedraw_) {
        st.build.resize(tileCount);
        st.draw.resize(tileCount);
        st.grows.resize(tileCount);
    }
    st.anyGrows.store(false, std::memory_order_relaxed);
    // A frame of many quads walks them in bands of tile rows at once; the helpers are up
    // when the last frame was shared out.
    constexpr size_t kQuadsToShare = 256;
    const bool shareWalks = workers.size() > 1 && (fullRedraw_ || st.lastShared) &&
                            st.quads.size() + st.previous.size() >= kQuadsToShare;
    const int walkBands = shareWalks ? std::min(st.rows, 2 * workers.size()) : 1;
    if (st.bandDraw.size() < static_cast<size_t>(walkBands)) {
        st.bandBuild.resize(static_cast<size_t>(walkBands));
        st.bandDraw.resize(static_cast<size_t>(walkBands));
    }
    // A band's tiles are all its own, so it makes the rects of its rows as well: rects that
    // would continue across a band's edge are cut there, which changes no pixel.
    auto tiles = [&](int k) {
        const int r0 = st.rows * k / walkBands, r1 = st.rows * (k + 1) / walkBands;
        st.tileWork(r0, r1, track, incremental, settle, fullRedraw_, estimate, frame.height);
        std::vector<RangeRect>& grown = st.bandBuild[static_cast<size_t>(k)];
        std::vector<RangeRect>& redrawn = st.bandDraw[static_cast<size_t>(k)];
        grown.clear();
        redrawn.clear();
        if (fullRedraw_) return;
        const auto t0 = st.grows.begin() + r0 * st.columns, t1 = st.grows.begin() + r1 * st.columns;
        if (std::find(t0, t1, uint8_t{1}) != t1) st.rectsOf(st.build, st.grows, r0, r1, grown);
        st.rectsOf(st.draw, st.dirty, r0, r1, redrawn);
    };
    if (walkBands > 1)
        workers.run(walkBands, tiles);
    else
        tiles(0);
    st.buildRects.clear();
    st.drawRects.clear();
    if (fullRedraw_) {
        st.drawRects.push_back({raster::ClipRect{0, 0, frame.width, frame.height}, 0, quadCount, true});
        lastTilesDrawn_ = lastTileCount_;
    } else {
        lastTilesDrawn_ = static_cast<int>(std::count(st.dirty.begin(), st.dirty.end(), uint8_t{1}));
        if (st.anyGrows.load(std::memory_order_relaxed) && st.base.size() != bytes) st.base.assign(bytes, 0);
        for (int k = 0; k < walkBands; ++k) {
            const auto& grown = st.bandBuild[static_cast<size_t>(k)];
            const auto& redrawn = st.bandDraw[static_cast<size_t>(k)];
            st.buildRects.insert(st.buildRects.end(), grown.begin(), grown.end());
            st.drawRects.insert(st.drawRects.end(), redrawn.begin(), redrawn.end());
        }
    }
    st.rowCostTotal = 0;
    if (estimate)
        for (uint64_t c : st.rowTotal) st.rowCostTotal += c;
    const raster::Surface base{st.base.data(), st.baseWidth, st.baseHeight, st.baseWidth * 4};
    // Rows [y0, y1): first the kept bottoms that grow, then the frame's rects, each cleared
    // (or copied from the kept bottom) and drawn.
    auto clipped = [](const std::vector<RangeRect>& all, int y0, int y1, std::vector<RangeRect>& out) {
        out.clear();
        for (RangeRect r : all) {
            r.rect.y0 = std::max(r.rect.y0, y0);
            r.rect.y1 = std::min(r.rect.y1, y1);
            if (r.rect.y0 < r.rect.y1) out.push_back(r);
        }
    };
    auto copy = [](const raster::Surface& to, const raster::Surface& from) {
        for (int y = 0; y < to.height; ++y)
            std::memcpy(to.pixels + static_cast<size_t>(y) * to.stride,
                        from.pixels + static_cast<size_t>(y) * from.stride, static_cast<size_t>(to.width) * 4);
    };
    auto drawBand = [&](int y0, int y1, std::vector<RangeRect>& growing, std::vector<RangeRect>& rects) -> uint64_t {
        uint64_t drawn = 0;
        clipped(st.buildRects, y0, y1, growing);
        for (const RangeRect& r : growing)
            if (r.fromBlack) raster::fill(partOf(base, r.rect), 0, 0, 0, 255);
        drawn += drawRanges(base, st.quads, st.spans, growing);
        clipped(st.drawRects, y0, y1, rects);
        for (const RangeRect& r : rects) {
            if (r.fromBlack)
                raster::fill(partOf(surface, r.rect), 0, 0, 0, 255);
            else
                copy(partOf(surface, r.rect), partOf(base, r.rect));
        }
        return drawn + drawRanges(surface, st.quads, st.spans, rects);
    };
    // Pieces of rows on worker threads pay once there is a fair amount to draw; each pixel
    // lies in one piece, so the pixels are the same however many there are.
    constexpr uint64_t kCostPerThread = 500000;  // 50 us
    // Each thread's share of the frame comes in pieces of falling size, 4 : 3 : 2 : 1, taken
    // in that order: whoever finishes first takes the next, and the last pieces are small,
    // so the threads finish close together even where the estimate is off.
    constexpr int kPiecesPerThread = 4;
    const uint64_t cost = st.rowCostTotal;
    const int threads = static_cast<int>(std::clamp<uint64_t>(cost / kCostPerThread, 1, static_cast<uint64_t>(workers.size())));
    if (!fullRedraw_) st.lastShared = threads > 1;
    if (st.pieceBuild.empty()) {
        st.pieceBuild.resize(1);
        st.pieceDraw.resize(1);
    }
    if (threads == 1) {
        pixelsDrawn_ += drawBand(0, frame.height, st.pieceBuild[0], st.pieceDraw[0]);
    } else {
        const int pieces = threads * kPiecesPerThread;
        // Pieces of rows cut by estimated cost: the changes of a frame gather in a few rows,
        // and a row under many quads costs more than one under a few. Piece k ends where the
        // cost reaches the weights of pieces 0..k (piece k weighs kPiecesPerThread - k / threads).
        const auto whole = static_cast<uint64_t>(threads * kPiecesPerThread * (kPiecesPerThread + 1) / 2);
        auto weightBefore = [&](int k) {  // of pieces [0, k)
            uint64_t w = 0;
            for (int i = 0; i < k; ++i) w += static_cast<uint64_t>(kPiecesPerThread - i / threads);
            return w;
        };
        std::vector<int>& cuts = st.cuts;
        cuts.assign(static_cast<size_t>(pieces) + 1, frame.height);
        cuts[0] = 0;
        uint64_t sum = 0;
        int next = 1;
        uint64_t target = weightBefore(1);
        const uint64_t total = st.rowCostTotal;
        for (int y = 0; y < frame.height && next < pieces; ++y) {
            sum += st.rowCost[static_cast<size_t>(y)];
            while (next < pieces && sum * whole >= total * target) {
                cuts[static_cast<size_t>(next++)] = y + 1;
                target = weightBefore(next);
            }
        }
        if (st.pieceBuild.size() < static_cast<size_t>(pieces)) {
            st.pieceBuild.resize(static_cast<size_t>(pieces));
            st.pieceDraw.resize(static_cast<size_t>(pieces));
        }
        std::vector<uint64_t>& drawn = st.pieceDrawn;
        drawn.assign(static_cast<size_t>(pieces), 0);
        workers.run(pieces, [&](int k) {
            const auto piece = static_cast<size_t>(k);
            if (cuts[piece] < cuts[piece + 1])
                drawn[piece] = drawBand(cuts[piece], cuts[piece + 1], st.pieceBuild[piece], st.pieceDraw[piece]);
        });
        for (uint64_t d : drawn) pixelsDrawn_ += d;
    }

    st.previous.clear();
    for (const Quad& q : st.quads) st.previous.push_back({{q.node, q.part}, q.hash, q.box});
    st.prevAge.swap(st.age);
    st.prevSpans.swap(st.spans);
    st.quads.clear();
    frame.drawn = ++st.frames;
}

void Renderer::renderInto(Node* node, Texture& target) {
    if (!node || target.width() == 0 || target.height() == 0) return;
    const raster::Surface surface{target.mutablePixels(), target.width(), target.height(), target.width() * 4};
    std::vector<Quad> quads;
    std::vector<TileSpan> spans;
    ParticleWork particles;
    CollectScratch scratch;
    scratch.decodeOnlyDrawn = decodeOnlyDrawn_;
    collectQuads(node, surface, state_->labels, quads, spans, particles, scratch);
    placeParticles(particles, 0, particles.particles, surface, quads, spans);
    placedAll(particles);
    pixelsDrawn_ += drawRanges(surface, quads, spans, {{raster::ClipRect{0, 0, surface.width, surface.height}, 0,
                                                  static_cast<int>(quads.size()), true}});
}

}  // namespace engine
