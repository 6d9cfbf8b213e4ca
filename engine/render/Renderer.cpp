#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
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

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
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

// The pixels a quad can touch: the box round its corners, a pixel wider on every side
// than the rasterizer's quantized corners can reach.
raster::ClipRect boxOf(const raster::Mapping& m, int w, int h, int surfaceWidth, int surfaceHeight) {
    const double xs[4] = {m.tx, m.a * w + m.tx, m.c * h + m.tx, m.a * w + m.c * h + m.tx};
    const double ys[4] = {m.ty, m.b * w + m.ty, m.d * h + m.ty, m.b * w + m.d * h + m.ty};
    const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return {0, 0, surfaceWidth, surfaceHeight};
    auto clampTo = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi))); };
    return {clampTo(std::floor(x0) - 1, surfaceWidth), clampTo(std::floor(y0) - 1, surfaceHeight),
            clampTo(std::ceil(x1) + 1, surfaceWidth), clampTo(std::ceil(y1) + 1, surfaceHeight)};
}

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

// Turns the draw list into quads.
class Collector {
public:
    Collector(const raster::Surface& surface, LabelCache& labels, std::vector<Quad>& out)
        : surface_(surface), labels_(labels), out_(out) {}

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
        particles_.clear();
        system.collectForDrawing(item.transform, particles_);
        if (particles_.empty()) return;
        const BlendFunc blend = system.blendFunc();
        const float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
        const AffineTransform& t = item.transform;
        uint32_t part = 0;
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
            quad(system, part++, *texture, mappingFor(local, texture->width(), h, false, false, surface_.height), mod,
                 blend);
        }
    }

    void quad(const Node& node, uint32_t part, const Texture& texture, const raster::Mapping& m,
              raster::Modulation mod, BlendFunc blend) {
        Quad q{&node, part, {texture.pixels(), texture.width(), texture.height(), texture.width() * 4}, m, mod, blend,
               0, boxOf(m, texture.width(), texture.height(), surface_.width, surface_.height)};
        uint64_t h = mix(texture.serial(), texture.version());
        for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) h = mix(h, bitsOf(v));
        h = mix(h, (uint64_t{mod.r} << 24) | (uint64_t{mod.g} << 16) | (uint64_t{mod.b} << 8) | mod.a);
        h = mix(h, (static_cast<uint64_t>(blend.src) << 16) | static_cast<uint64_t>(blend.dst));
        q.hash = h;
        out_.push_back(q);
    }

    raster::Surface surface_;
    LabelCache& labels_;
    std::vector<Quad>& out_;
    std::vector<ParticleSystem::DrawnParticle> particles_;
};

void collectQuads(Node* root, const raster::Surface& surface, LabelCache& labels, std::vector<Quad>& out) {
    out.clear();
    if (!root) return;
    const std::vector<DrawItem> items = drawList(root);
    // Pictures drawn for the first time (a new scene's) are decoded together.
    std::vector<const Texture*> textures;
    for (const DrawItem& item : items) {
        if (item.node->kind() == Node::Kind::Sprite) textures.push_back(static_cast<const Sprite*>(item.node)->texture());
        if (item.node->kind() == Node::Kind::ParticleSystem)
            textures.push_back(static_cast<const ParticleSystem*>(item.node)->texture());
    }
    Texture::decodeAll(textures);
    Collector collector(surface, labels, out);
    for (const DrawItem& item : items) collector.add(item);
}

// Draws quads [from, end) over the pixels of `rects` (each pixel in at most one), in order.
uint64_t drawQuads(const raster::Surface& surface, const std::vector<Quad>& quads,
                   const std::vector<raster::ClipRect>& rects, size_t from = 0) {
    uint64_t drawn = 0;
    std::vector<raster::ClipRect> under;  // the rects a quad meets, drawn with one set-up
    for (size_t i = from; i < quads.size(); ++i) {
        const Quad& q = quads[i];
        under.clear();
        for (const raster::ClipRect& r : rects)
            if (overlaps(q.box, r)) under.push_back(r);
        if (!under.empty())
            drawn += raster::drawQuad(surface, q.image, q.mapping, q.mod, q.blend, under.data(),
                                      static_cast<int>(under.size()));
    }
    return drawn;
}

raster::Surface partOf(const raster::Surface& s, const raster::ClipRect& r) {
    return {s.pixels + static_cast<size_t>(r.y0) * s.stride + static_cast<size_t>(r.x0) * 4, r.x1 - r.x0, r.y1 - r.y0,
            s.stride};
}

constexpr int kTile = 32;

struct QuadKey {
    const Node* node;
    uint32_t part;
    bool operator==(const QuadKey& o) const { return node == o.node && part == o.part; }
};
struct QuadKeyHash {
    size_t operator()(const QuadKey& k) const {
        return static_cast<size_t>(mix(reinterpret_cast<uintptr_t>(k.node), k.part));
    }
};

// What a quad of the last frame was, for the next one to compare against.
struct DrawnQuad {
    QuadKey key;
    uint64_t hash;
    raster::ClipRect box;
};

// A few threads that draw horizontal bands of a frame together with the calling thread.
class BandWorkers {
public:
    static constexpr int kMax = 8;
    static BandWorkers& instance() {
        static BandWorkers workers;
        return workers;
    }
    // Bands worth splitting into: the processors this process may run on, at most kMax.
    int size() const { return 1 + static_cast<int>(threads_.size()); }

    // job(k) for every band k in [0, bands), band 0 on this thread; returns when all are done.
    void run(int bands, const std::function<void(int)>& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            bands_ = bands;
            pending_ = bands - 1;
            ++generation_;
        }
        start_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        job_ = nullptr;
    }

    ~BandWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        start_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    BandWorkers() {
        const int extra = std::clamp(usableProcessors(), 1, kMax) - 1;
        try {
            for (int k = 1; k <= extra; ++k) threads_.emplace_back([this, k] { loop(k); });
        } catch (const std::system_error&) {
            // Fewer helpers (none on a platform without threads); the frame is drawn all the same.
        }
    }

    void loop(int band) {
        unsigned long seen = 0;
        for (;;) {
            const std::function<void(int)>* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
                if (band >= bands_) continue;
                job = job_;
            }
            (*job)(band);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(int)>* job_ = nullptr;
    unsigned long generation_ = 0;
    int bands_ = 0, pending_ = 0;
    bool stop_ = false;
};

}  // namespace

struct Renderer::State {
    uint64_t frames = 0;     // frames drawn by renderScene so far
    int width = 0, height = 0;
    std::vector<DrawnQuad> previous;
    std::vector<Quad> quads;
    LabelCache labels;
    std::unordered_map<QuadKey, size_t, QuadKeyHash> index;
    std::vector<uint8_t> matched, dirty;
    std::vector<raster::ClipRect> rects;
    std::vector<raster::ClipRect> bandRects[BandWorkers::kMax];
    int columns = 0, rows = 0;

    // The bottom of the picture that has stood still: its first quads drawn over black,
    // kept so a redrawn tile starts from a copy instead of drawing them again. Drawing is
    // in order and per pixel, so a copy of them followed by the rest gives the same pixels.
    std::vector<uint8_t> base;
    std::vector<DrawnQuad> baseQuads;
    int baseWidth = 0, baseHeight = 0;
    // How many quads at the bottom were unchanged from the frame before, for the last
    // kSettle frames, and frames since the kept bottom was last drawn.
    static constexpr int kSettle = 8;
    size_t recent[kSettle] = {};
    int recentCount = 0, sinceRebuild = 0;

    static bool same(const Quad& q, const DrawnQuad& d) {
        return d.key.node == q.node && d.key.part == q.part && d.hash == q.hash;
    }
    size_t unchangedBottom(const std::vector<DrawnQuad>& than) const {
        size_t n = 0;
        while (n < quads.size() && n < than.size() && same(quads[n], than[n])) ++n;
        return n;
    }

    // Whether the kept bottom still lies under this frame; rebuilt once the bottom settles.
    bool updateBase(int w, int h, uint64_t& pixelsDrawn) {
        recent[recentCount++ % kSettle] = unchangedBottom(previous);
        ++sinceRebuild;
        const size_t settled = recentCount >= kSettle ? *std::min_element(recent, recent + kSettle) : 0;
        const bool valid = !base.empty() && baseWidth == w && baseHeight == h &&
                           unchangedBottom(baseQuads) == baseQuads.size();
        if (settled > 0 && sinceRebuild >= kSettle && (!valid || settled > baseQuads.size())) {
            base.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
            baseWidth = w;
            baseHeight = h;
            const raster::Surface surface{base.data(), w, h, w * 4};
            raster::fill(surface, 0, 0, 0, 255);
            std::vector<Quad> bottom(quads.begin(), quads.begin() + static_cast<ptrdiff_t>(settled));
            pixelsDrawn += drawQuads(surface, bottom, {raster::ClipRect{0, 0, w, h}});
            baseQuads.clear();
            for (const Quad& q : bottom) baseQuads.push_back({{q.node, q.part}, q.hash, q.box});
            sinceRebuild = 0;
            return true;
        }
        if (!valid) {
            base.clear();
            baseQuads.clear();
        }
        return valid;
    }

    void mark(const raster::ClipRect& box) {
        if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
        const int c0 = box.x0 / kTile, c1 = (box.x1 - 1) / kTile;
        const int r0 = box.y0 / kTile, r1 = (box.y1 - 1) / kTile;
        for (int r = r0; r <= r1; ++r)
            std::fill(dirty.begin() + r * columns + c0, dirty.begin() + r * columns + c1 + 1, uint8_t{1});
    }

    // Marks the tiles under every quad that is new, gone, changed or moved in the order.
    void markChanges() {
        index.clear();
        for (size_t i = 0; i < previous.size(); ++i) index.emplace(previous[i].key, i);
        matched.assign(previous.size(), 0);
        // Quads kept as they were must keep their order: the last kept one's place so far.
        size_t lastKept = 0;
        bool anyKept = false;
        for (const Quad& q : quads) {
            auto it = index.find({q.node, q.part});
            if (it == index.end()) {
                mark(q.box);
                continue;
            }
            const size_t p = it->second;
            matched[p] = 1;
            if (q.hash != previous[p].hash || (anyKept && p < lastKept)) {
                mark(previous[p].box);
                mark(q.box);
                continue;
            }
            lastKept = p;
            anyKept = true;
        }
        for (size_t p = 0; p < previous.size(); ++p)
            if (!matched[p]) mark(previous[p].box);
    }

    // Runs of dirty tiles along each row, merged downwards while they line up.
    void buildRects() {
        rects.clear();
        std::vector<size_t> open, next;  // rects ending at the previous tile row
        for (int r = 0; r < rows; ++r) {
            next.clear();
            for (int c = 0; c < columns;) {
                if (!dirty[r * columns + c]) {
                    ++c;
                    continue;
                }
                const int start = c;
                while (c < columns && dirty[r * columns + c]) ++c;
                const raster::ClipRect run{start * kTile, r * kTile, std::min(width, c * kTile),
                                           std::min(height, (r + 1) * kTile)};
                auto same = std::find_if(open.begin(), open.end(), [&](size_t i) {
                    return rects[i].x0 == run.x0 && rects[i].x1 == run.x1;
                });
                if (same != open.end()) {
                    rects[*same].y1 = run.y1;
                    next.push_back(*same);
                } else {
                    rects.push_back(run);
                    next.push_back(rects.size() - 1);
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

void Renderer::renderScene(Node* root, FrameBuffer& frame) {
    if (frame.width <= 0 || frame.height <= 0) return;
    const size_t bytes = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4;
    if (frame.rgba.size() != bytes) {
        frame.rgba.assign(bytes, 0);
        frame.drawn = 0;
    }
    State& st = *state_;
    const raster::Surface surface{frame.rgba.data(), frame.width, frame.height, frame.width * 4};
    ++st.labels.pass;
    collectQuads(root, surface, st.labels, st.quads);
    st.labels.trim();

    st.columns = (frame.width + kTile - 1) / kTile;
    st.rows = (frame.height + kTile - 1) / kTile;
    lastTileCount_ = st.columns * st.rows;
    const bool incremental = !fullRedraw_ && frame.drawn != 0 && frame.drawn == st.frames &&
                             frame.width == st.width && frame.height == st.height;
    if (incremental) {
        st.dirty.assign(static_cast<size_t>(lastTileCount_), 0);
        st.markChanges();
        lastTilesDrawn_ = static_cast<int>(std::count(st.dirty.begin(), st.dirty.end(), uint8_t{1}));
        st.buildRects();
    } else {
        st.rects.assign(1, raster::ClipRect{0, 0, frame.width, frame.height});
        lastTilesDrawn_ = lastTileCount_;
    }
    const bool useBase = !fullRedraw_ && st.updateBase(frame.width, frame.height, pixelsDrawn_);
    const raster::Surface base{st.base.data(), st.baseWidth, st.baseHeight, st.baseWidth * 4};
    const size_t from = useBase ? st.baseQuads.size() : 0;
    // Rows [y0, y1) of the rects: cleared (or copied from the kept bottom), then drawn.
    auto drawBand = [&](int y0, int y1, std::vector<raster::ClipRect>& rects) -> uint64_t {
        rects.clear();
        for (raster::ClipRect r : st.rects) {
            r.y0 = std::max(r.y0, y0);
            r.y1 = std::min(r.y1, y1);
            if (r.y0 < r.y1) rects.push_back(r);
        }
        for (const raster::ClipRect& r : rects) {
            const raster::Surface part = partOf(surface, r);
            if (!useBase) {
                raster::fill(part, 0, 0, 0, 255);
                continue;
            }
            const raster::Surface copy = partOf(base, r);
            for (int y = 0; y < part.height; ++y)
                std::memcpy(part.pixels + static_cast<size_t>(y) * part.stride,
                            copy.pixels + static_cast<size_t>(y) * copy.stride, static_cast<size_t>(part.width) * 4);
        }
        return drawQuads(surface, st.quads, rects, from);
    };
    uint64_t area = 0;
    for (const raster::ClipRect& r : st.rects) area += static_cast<uint64_t>(r.x1 - r.x0) * static_cast<uint64_t>(r.y1 - r.y0);
    // Bands of rows on worker threads pay once there is a fair amount to draw; each pixel
    // lies in one band, so the pixels are the same however many there are.
    constexpr uint64_t kAreaPerBand = 64 * 1024;
    BandWorkers& workers = BandWorkers::instance();
    const int bands = static_cast<int>(std::clamp<uint64_t>(area / kAreaPerBand, 1, static_cast<uint64_t>(workers.size())));
    if (bands == 1) {
        pixelsDrawn_ += drawBand(0, frame.height, st.bandRects[0]);
    } else {
        uint64_t drawn[BandWorkers::kMax] = {};
        workers.run(bands, [&](int k) {
            drawn[k] = drawBand(frame.height * k / bands, frame.height * (k + 1) / bands, st.bandRects[static_cast<size_t>(k)]);
        });
        for (int k = 0; k < bands; ++k) pixelsDrawn_ += drawn[k];
    }

    st.previous.clear();
    for (const Quad& q : st.quads) st.previous.push_back({{q.node, q.part}, q.hash, q.box});
    st.quads.clear();
    st.width = frame.width;
    st.height = frame.height;
    frame.drawn = ++st.frames;
}

void Renderer::renderInto(Node* node, Texture& target) {
    if (!node || target.width() == 0 || target.height() == 0) return;
    const raster::Surface surface{target.mutablePixels(), target.width(), target.height(), target.width() * 4};
    std::vector<Quad> quads;
    collectQuads(node, surface, state_->labels, quads);
    pixelsDrawn_ += drawQuads(surface, quads, {raster::ClipRect{0, 0, surface.width, surface.height}});
}

}  // namespace engine
