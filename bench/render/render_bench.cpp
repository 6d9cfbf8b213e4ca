// One deterministic busy frame drawn by our renderer and by three peers, phase by phase:
//   background  a full-screen opaque picture
//   sprites     60 rotated, scaled, sub-pixel, partly flipped, partly transparent sprites
//   particles   1,500 small rotated additive particles from one 32 x 32 texture
//   erase       a 512 x 512 canvas cleared, cut by 20 erase stamps, then drawn
// Backends: ours, pixman, cairo (image backend), SDL2's software renderer (no erase blend),
// and a memcpy of as many bytes as our frame writes (the floor). Single thread; warm-up
// frames are discarded; backends alternate within each round; medians are printed with
// each peer's ratio to ours, and every peer's frame is checked against ours.
//
// Usage: render_bench [rounds] [backend]   (default 120 rounds of every backend; naming one
// backend, e.g. "ours", times only it, for profiling). PLUMTOPIA_KERNELS=portable, sse2 or avx2
// in the environment holds our renderer to those kernels.
#include <SDL.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Random.h"
#include "engine/render/Rasterizer.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Node.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"

namespace {

using engine::RefPtr;

constexpr int kW = 1024, kH = 768;
constexpr int kCanvas = 512;
constexpr int kCanvasX = 256, kCanvasY = 128;  // top-left of the canvas on the frame, in pixels
// Phase numbers run from 0 to kPhases - 1. Arrays of results have one slot more, at index kPhases,
// for the total.
constexpr int kPhases = 4;
const char* const kPhaseNames[kPhases] = {"background", "sprites", "particles", "erase+canvas"};
constexpr double kPi = 3.14159265358979323846;

// --- The frame, described once -------------------------------------------------

// Straight-alpha RGBA, top row first; each backend converts it to its own format.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

// A textured quad in pixel space (y down): centre, scale, clockwise turn, flip, opacity.
struct Quad {
    // Index into Frame::pictures.
    int picture;
    double cx, cy, sx, sy, degrees;
    bool flipX;
    // From 0 to 1. The backends turn it into a byte with clampByte(opacity * 255), so they share
    // one rounding: 0.5 gives 127.5 and then 128.
    double opacity;
};

// The peers that draw keep a reference to this object and look up quads and stamps in it while
// drawing, so it must outlive them and stay unchanged.
struct Frame {
    std::vector<Picture> pictures;  // 0: background, 1: particle, 2: brush, then sprites
    std::vector<Quad> sprites, particles;
    std::vector<std::array<double, 2>> stamps;  // top-left of each 64 px stamp on the canvas
    std::array<uint8_t, 3> canvasColour{200, 150, 60};
};

// Rounds halves away from zero, then clamps: 127.5 becomes 128, -3 becomes 0 and 300 becomes 255.
uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Asks texel for the colour at each x, y, counted from the top left, and stores the rows without
// padding. In a picture 32 wide, x = 2, y = 1 lands at byte (32 + 2) * 4 = 136.
Picture makePicture(int w, int h, const std::function<std::array<uint8_t, 4>(int, int)>& texel) {
    Picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto t = texel(x, y);
            std::memcpy(&p.rgba[(static_cast<size_t>(y) * w + x) * 4], t.data(), 4);
        }
    return p;
}

// Takes sizes, colours and positions from one generator with a fixed seed, so the frame is the
// same in each run. The order of the draws is part of the result: adding, removing or moving one
// changes whatever is drawn after it, and timings then no longer compare with earlier ones.
Frame buildFrame() {
    engine::Random rnd(20260101);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * rnd.nextUnit(); };
    Frame f;
    // Alpha is 255 throughout, so backends may copy this picture over the target without blending.
    // That also wipes out what the previous round left there.
    f.pictures.push_back(makePicture(kW, kH, [](int x, int y) {
        return std::array<uint8_t, 4>{clampByte(x * 0.2 + 40), clampByte(y * 0.25 + 30),
                                      clampByte(120 + 60 * std::sin(x * 0.02) * std::cos(y * 0.03)), 255};
    }));
    // A glow whose alpha falls with the square of the distance left to the edge. The 0.5 measures
    // from pixel centres. Halfway out a is 0.5, giving 0.25 * 255 = 63.75, stored as 64; the
    // corners lie beyond the radius and clamp to 0.
    f.pictures.push_back(makePicture(32, 32, [](int x, int y) {
        const double d = std::hypot(x + 0.5 - 16, y + 0.5 - 16) / 16;
        const double a = std::clamp(1.0 - d, 0.0, 1.0);
        return std::array<uint8_t, 4>{255, 200, 90, clampByte(a * a * 255)};
    }));
    // Alpha reaches 255 about 26 px from the centre and 0 at 30 px; at 28 px it is 2 * 64 = 128.
    f.pictures.push_back(makePicture(64, 64, [](int x, int y) {
        const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32);
        return std::array<uint8_t, 4>{255, 255, 255, clampByte((30 - d) * 64)};  // opaque disc, 4 px soft rim
    }));
    // 60 sprite pictures: rounded tiles with soft edges and a pattern inside.
    auto sizeIn = [&](int i) {
        // 40 small, 15 medium and 5 large sizes. A call uses up one random draw, and width and
        // height call it separately, so the tiles are rarely square.
        if (i < 40) return uniform(50, 120);
        if (i < 55) return uniform(120, 250);
        return uniform(250, 400);
    };
    for (int i = 0; i < 60; ++i) {
        const int w = static_cast<int>(sizeIn(i)), h = static_cast<int>(sizeIn(i));
        const uint8_t r = static_cast<uint8_t>(rnd.next() & 255), g = static_cast<uint8_t>(rnd.next() & 255);
        f.pictures.push_back(makePicture(w, h, [=](int x, int y) {
            // The corner radius is a fifth of the shorter side. dx and dy below are how far the
            // pixel centre lies outside the inner rectangle, which is inset by that radius, and
            // are 0 within it.
            const double radius = std::min(w, h) * 0.2;
            const double dx = std::max({radius - x - 0.5, x + 0.5 - (w - radius), 0.0});
            const double dy = std::max({radius - y - 0.5, y + 0.5 - (h - radius), 0.0});
            // Alpha rises from 0 to 1 over 1.5 px inward from the rounded outline. In a 100 x 100
            // tile the radius is 20: halfway down the left edge x = 0 has dx = 19.5 and alpha 0.5
            // / 1.5, stored as 85, and x = 1 is already opaque. The pixel at 0, 0 is 27.6 away and
            // stays clear.
            const double a = std::clamp((radius - std::hypot(dx, dy)) / 1.5, 0.0, 1.0);
            const bool check = ((x / 8) + (y / 8)) % 2 == 0;
            return std::array<uint8_t, 4>{check ? r : uint8_t(255 - r), g, clampByte(255.0 * y / h),
                                          clampByte(a * 255)};
        }));
        Quad q;
        // Pictures 0 to 2 are the background, the particle and the brush, pushed above, so sprite
        // i owns picture 3 + i.
        q.picture = 3 + i;
        // Centres may lie up to 40 px outside the frame, so backends must cope with quads that are
        // cut by its edge or miss it.
        q.cx = uniform(-40, kW + 40);
        q.cy = uniform(-40, kH + 40);
        q.sx = q.sy = uniform(0.5, 1.5);
        q.degrees = uniform(-180, 180);
        q.flipX = i % 5 == 0;
        q.opacity = uniform(0.3, 1.0);
        f.sprites.push_back(q);
    }
    for (int i = 0; i < 1500; ++i) {
        Quad q;
        q.picture = 1;
        // Far enough inside that no particle is clipped: the largest is 32 px wide, and half its
        // diagonal is under 23 px.
        q.cx = uniform(100, kW - 100);
        q.cy = uniform(80, kH - 80);
        // Picks a size on screen of 16 to 32 px and divides by the texture's 32, a scale of 0.5 to
        // 1.
        q.sx = q.sy = uniform(16, 32) / 32.0;
        q.degrees = uniform(0, 360);
        q.flipX = false;
        q.opacity = uniform(0.2, 1.0);
        f.particles.push_back(q);
    }
    // Stamps may hang over an edge by up to 16 px: the largest offset is 512 - 48 = 464, and 464 +
    // 64 = 528. The offsets are fractional, so the brush has to be filtered.
    for (int i = 0; i < 20; ++i) f.stamps.push_back({uniform(-16, kCanvas - 48), uniform(-16, kCanvas - 48)});
    return f;
}

// Multiplies colour by alpha / 255 with the engine's own div255. Ours, pixman and cairo all get
// their pictures through here, so they start from identical pixels. A channel of 200 at alpha 128
// becomes about 100.
std::vector<uint8_t> premultiplied(const Picture& p) {
    std::vector<uint8_t> out(p.rgba.size());
    for (size_t i = 0; i < out.size(); i += 4) {
        const unsigned a = p.rgba[i + 3];
        for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>(engine::raster::div255(p.rgba[i + c] * a));
        out[i + 3] = static_cast<uint8_t>(a);
    }
    return out;
}

// Premultiplied native-endian ARGB words, as pixman and cairo keep them.
std::vector<uint32_t> argb32(const Picture& p) {
    const std::vector<uint8_t> pre = premultiplied(p);
    std::vector<uint32_t> out(static_cast<size_t>(p.w) * p.h);
    // Alpha goes in the top byte, then red, green and blue: the pixel 10, 20, 30, 255 becomes
    // 0xFF0A141E.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (uint32_t{pre[i * 4 + 3]} << 24) | (uint32_t{pre[i * 4]} << 16) | (uint32_t{pre[i * 4 + 1]} << 8) |
                 pre[i * 4 + 2];
    return out;
}

// Undoes the packing of argb32 and drops row padding, so that a peer's frame can be compared with
// ours byte by byte. The stride is in 32-bit words; callers holding a stride in bytes divide it by
// 4.
std::vector<uint8_t> rgbaFromArgb32(const uint32_t* px, int w, int h, int strideWords) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = px[static_cast<size_t>(y) * strideWords + x];
            uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * 4];
            o[0] = static_cast<uint8_t>(v >> 16);
            o[1] = static_cast<uint8_t>(v >> 8);
            o[2] = static_cast<uint8_t>(v);
            o[3] = static_cast<uint8_t>(v >> 24);
        }
    return out;
}

// --- Backends ----------------------------------------------------------------------

class Backend {
public:
    // main owns the peers through unique_ptr<Backend>, so their destructors, which release library
    // handles, are reached through this one.
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    // Callers ask before running or timing a phase; a false also changes which of our totals and
    // frames the backend is compared with.
    virtual bool hasPhase(int) const { return true; }
    // Renderers draw into one target that keeps its contents between calls, so the phases must run
    // in the order 0 to 3. Phase 0 covers the whole target again, which is what makes rounds
    // repeatable.
    virtual void phase(int index) = 0;
    // The finished frame as premultiplied RGBA, top row first.
    virtual std::vector<uint8_t> frameRgba() = 0;
};

// Builds its node trees once in the constructor, so phase() times rendering and not scene set-up.
// The engine's y axis points up while the frame description counts down from the top, hence the
// subtractions from kH and kCanvas.
class Ours : public Backend {
public:
    explicit Ours(const Frame& f) {
        for (const Picture& p : f.pictures)
            textures_.emplace_back(engine::Texture::create(p.w, p.h, premultiplied(p)));
        target_ = engine::Texture::createBlank(kW, kH);
        background_ = engine::Node::create();
        engine::Sprite* bg = engine::Sprite::createWithTexture(textures_[0].get());
        bg->setAnchorPoint({0, 0});
        background_->addChild(bg);
        sprites_ = engine::Node::create();
        for (const Quad& q : f.sprites) sprites_->addChild(spriteFor(q, engine::BlendFunc::alphaPremultiplied()));
        particles_ = engine::Node::create();
        // Additive glow on premultiplied pixels: source and destination both at one.
        for (const Quad& q : f.particles)
            particles_->addChild(spriteFor(q, {engine::BlendFactor::One, engine::BlendFactor::One}));
        canvas_ = engine::RenderTexture::create(kCanvas, kCanvas);
        // The position is that of the canvas's centre: x = 256 + 256 = 512 and y = 768 - 128 - 256
        // = 384, the middle of the frame.
        canvas_->setPosition(kCanvasX + kCanvas / 2.0f, kH - kCanvasY - kCanvas / 2.0f);
        canvasColour_ = f.canvasColour;
        stamps_ = engine::Node::create();
        for (const auto& s : f.stamps) {
            engine::Sprite* brush = engine::Sprite::createWithTexture(textures_[2].get());
            // Anchored at its top left corner, the point the stamp list gives. A stamp 10 px below
            // the canvas's top is placed at y = 512 - 10 = 502.
            brush->setAnchorPoint({0, 1});
            brush->setPosition(static_cast<float>(s[0]), static_cast<float>(kCanvas - s[1]));
            brush->setBlendFunc(engine::BlendFunc::erase());
            stamps_->addChild(brush);
        }
    }
    const char* name() const override { return "ours"; }
    void phase(int index) override {
        engine::Renderer& r = engine::Renderer::instance();
        switch (index) {
            case 0: r.renderInto(background_.get(), *target_); break;
            case 1: r.renderInto(sprites_.get(), *target_); break;
            case 2: r.renderInto(particles_.get(), *target_); break;
            case 3:
                // Stamps remove what is on the canvas, so it must be refilled with the opaque
                // colour first, or the holes of earlier rounds would remain. The canvas goes onto
                // the frame last, and the frame shows through the holes.
                canvas_->clear(canvasColour_[0] / 255.0f, canvasColour_[1] / 255.0f, canvasColour_[2] / 255.0f, 1);
                canvas_->draw(stamps_.get());
                r.renderInto(canvas_.get(), *target_);
                break;
        }
    }
    std::vector<uint8_t> frameRgba() override { return {target_->pixels(), target_->pixels() + kW * kH * 4}; }

private:
    // Turns a pixel-space quad into a sprite. Just the vertical position is converted; the angle
    // passes through unchanged because both sides count clockwise.
    engine::Sprite* spriteFor(const Quad& q, engine::BlendFunc blend) {
        engine::Sprite* s = engine::Sprite::createWithTexture(textures_[q.picture].get());
        s->setPosition(static_cast<float>(q.cx), static_cast<float>(kH - q.cy));
        s->setScale(static_cast<float>(q.sx), static_cast<float>(q.sy));
        s->setRotation(static_cast<float>(q.degrees));
        s->setFlippedX(q.flipX);
        s->setOpacity(clampByte(q.opacity * 255));
        s->setBlendFunc(blend);
        return s;
    }

    // The RefPtr members hold what the constructor creates for as long as the backend lives, as
    // phase() goes back to it in each round.
    std::vector<RefPtr<engine::Texture>> textures_;
    RefPtr<engine::Texture> target_;
    RefPtr<engine::Node> background_, sprites_, particles_, stamps_;
    RefPtr<engine::RenderTexture> canvas_;
    std::array<uint8_t, 3> canvasColour_{};
};

// Pixel -> texel for a quad: the inverse of centre + turn * scale * flip * (texel - half size).
void inverseMapping(const Quad& q, int w, int h, double m[6]) {
    const double r = q.degrees * kPi / 180, c = std::cos(r), s = std::sin(r);
    // A flip is a negative x scale. It mirrors about the quad's centre, because half the width is
    // subtracted before scaling.
    const double fx = q.flipX ? -q.sx : q.sx, fy = q.sy;
    // forward: x = c*fx*(u - w/2) - s*fy*(v - h/2) + cx ; y = s*fx*(u - w/2) + c*fy*(v - h/2) + cy
    const double a = c * fx, b = s * fx, cc = -s * fy, d = c * fy;
    // Works out to fx * fy, since the squares of cosine and sine add up to 1. It must not be zero;
    // buildFrame keeps scales at 0.5 or more.
    const double det = a * d - b * cc;
    const double ia = d / det, ib = -b / det, ic = -cc / det, id = a / det;
    // u = ia*(x - cx) + ic*(y - cy) + w/2 ; v = ib*(x - cx) + id*(y - cy) + h/2
    m[0] = ia;
    m[1] = ic;
    // The constant that sends the quad's centre to the picture's centre. Unturned at scale 2, u =
    // 0.5 * x - 0.5 * cx + w / 2, which at x = cx leaves w / 2.
    m[2] = -ia * q.cx - ic * q.cy + w / 2.0;
    m[3] = ib;
    m[4] = id;
    m[5] = -ib * q.cx - id * q.cy + h / 2.0;
}

// The pixel box a quad can touch, clipped to the frame: x0, y0, x1, y1.
std::array<int, 4> pixelBox(const Quad& q, int w, int h) {
    // Half the box is the turned half width plus the turned half height along each axis, with one
    // pixel more on each side for filtered edges. A 32 x 32 quad turned 45 degrees at cx = 500
    // reaches 22.63 px and gets x from 476 up to, but not including, 524. A quad off the frame
    // yields a start at or past its end, which the caller has to check.
    const double r = q.degrees * kPi / 180, c = std::cos(r), s = std::sin(r);
    const double hw = w * q.sx / 2, hh = h * q.sy / 2;
    const double ex = std::fabs(c) * hw + std::fabs(s) * hh, ey = std::fabs(s) * hw + std::fabs(c) * hh;
    return {std::max(0, static_cast<int>(std::floor(q.cx - ex)) - 1), std::max(0, static_cast<int>(std::floor(q.cy - ey)) - 1),
            std::min(kW, static_cast<int>(std::ceil(q.cx + ex)) + 1), std::min(kH, static_cast<int>(std::ceil(q.cy + ey)) + 1)};
}

// Draws by giving the source image a pixel-to-texel transform and compositing just the box the
// quad can touch. Transforms stay set on the shared images, so whoever draws one sets its
// transform first.
class Pixman : public Backend {
public:
    explicit Pixman(const Frame& f) : frame_(f) {
        for (const Picture& p : f.pictures) {
            // The pixman image points into these words and does not copy them. Growth of words_
            // moves the inner vectors but not their buffers, so pointers taken earlier stay valid;
            // resizing an inner vector would break its image.
            words_.push_back(argb32(p));
            images_.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, p.w, p.h, words_.back().data(), p.w * 4));
            pixman_image_set_filter(images_.back(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
        target_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, nullptr, kW * 4);
        canvas_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, kCanvas, kCanvas, nullptr, kCanvas * 4);
        // One solid mask per opacity byte, made ahead so that drawing a quad is a lookup.
        // Multiplying by 257 widens a byte to pixman's 16 bits over the full range: 255 * 257 =
        // 65535.
        for (int i = 0; i < 256; ++i) {
            const pixman_color_t alpha{0, 0, 0, static_cast<uint16_t>(i * 257)};
            masks_[i] = pixman_image_create_solid_fill(&alpha);
        }
        const auto& cc = f.canvasColour;
        canvasFill_ = {static_cast<uint16_t>(cc[0] * 257), static_cast<uint16_t>(cc[1] * 257),
                       static_cast<uint16_t>(cc[2] * 257), 0xFFFF};
    }
    ~Pixman() override {
        // This body runs before the members are destroyed, so the images let go of their pixels
        // while words_ still holds them.
        for (auto* m : masks_) pixman_image_unref(m);
        for (auto* i : images_) pixman_image_unref(i);
        pixman_image_unref(target_);
        pixman_image_unref(canvas_);
    }
    const char* name() const override { return "pixman"; }
    void phase(int index) override {
        switch (index) {
            case 0:
                pixman_image_set_transform(images_[0], nullptr);
                pixman_image_composite32(PIXMAN_OP_SRC, images_[0], nullptr, target_, 0, 0, 0, 0, 0, 0, kW, kH);
                break;
            case 1:
                for (const Quad& q : frame_.sprites) quad(PIXMAN_OP_OVER, q);
                break;
            case 2:
                for (const Quad& q : frame_.particles) quad(PIXMAN_OP_ADD, q);
                break;
            case 3: {
                const pixman_box32_t all{0, 0, kCanvas, kCanvas};
                // SRC replaces the canvas, holes included, with the opaque colour.
                pixman_image_fill_boxes(PIXMAN_OP_SRC, canvas_, &canvasFill_, 1, &all);
                pixman_image_t* brush = images_[2];
                for (const auto& s : frame_.stamps) {
                    // The whole part of the offset goes into the destination and the fraction into
                    // the transform. A stamp at 10.3 is drawn at 10 with a shift of -0.3. floor
                    // and not a plain cast, as offsets can be negative: -15.5 must become -16,
                    // leaving a shift of -0.5.
                    const int x0 = static_cast<int>(std::floor(s[0])), y0 = static_cast<int>(std::floor(s[1]));
                    pixman_transform_t t;
                    pixman_transform_init_translate(&t, pixman_double_to_fixed(x0 - s[0]),
                                                    pixman_double_to_fixed(y0 - s[1]));
                    pixman_image_set_transform(brush, &t);
                    // OUT_REVERSE multiplies the canvas by one minus the brush's alpha, which
                    // erases. The box is 65 px because a 64 px brush at a fractional offset
                    // touches one pixel more.
                    pixman_image_composite32(PIXMAN_OP_OUT_REVERSE, brush, nullptr, canvas_, 0, 0, 0, 0, x0, y0, 65,
                                             65);
                }
                pixman_image_composite32(PIXMAN_OP_OVER, canvas_, nullptr, target_, 0, 0, 0, 0, kCanvasX, kCanvasY,
                                         kCanvas, kCanvas);
                break;
            }
        }
    }
    std::vector<uint8_t> frameRgba() override {
        return rgbaFromArgb32(pixman_image_get_data(target_), kW, kH, pixman_image_get_stride(target_) / 4);
    }

private:
    void quad(pixman_op_t op, const Quad& q) {
        pixman_image_t* src = images_[q.picture];
        const Picture& p = frame_.pictures[q.picture];
        double m[6];
        inverseMapping(q, p.w, p.h, m);
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        // pixman transforms lead from destination to source, hence the inverse mapping, stored as
        // 16.16 fixed point. The bottom row stays 0, 0, 1 from the identity.
        t.matrix[0][0] = pixman_double_to_fixed(m[0]);
        t.matrix[0][1] = pixman_double_to_fixed(m[1]);
        t.matrix[0][2] = pixman_double_to_fixed(m[2]);
        t.matrix[1][0] = pixman_double_to_fixed(m[3]);
        t.matrix[1][1] = pixman_double_to_fixed(m[4]);
        t.matrix[1][2] = pixman_double_to_fixed(m[5]);
        pixman_image_set_transform(src, &t);
        const auto box = pixelBox(q, p.w, p.h);
        // Needed for sprites wholly off the frame: their box is empty or inverted, and the width
        // and height below would not be positive.
        if (box[0] >= box[2] || box[1] >= box[3]) return;
        // The box's corner is passed as the source origin too, so that the transform sees frame
        // coordinates, the space inverseMapping works in.
        pixman_image_composite32(op, src, masks_[clampByte(q.opacity * 255)], target_, box[0], box[1], 0, 0, box[0],
                                 box[1], box[2] - box[0], box[3] - box[1]);
    }

    const Frame& frame_;
    std::vector<std::vector<uint32_t>> words_;
    std::vector<pixman_image_t*> images_;
    std::array<pixman_image_t*, 256> masks_{};
    pixman_image_t* target_;
    pixman_image_t* canvas_;
    pixman_color_t canvasFill_{};
};

// Leaves the geometry to cairo's transformation matrix, so it needs neither inverseMapping nor
// pixelBox. The operator stays set on a context between calls, so each phase sets its own before
// drawing.
class Cairo : public Backend {
public:
    explicit Cairo(const Frame& f) : frame_(f) {
        for (const Picture& p : f.pictures) {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.w, p.h);
            // cairo requires a flush before its pixels are touched directly and a mark_dirty after
            // they were written.
            cairo_surface_flush(s);
            const auto words = argb32(p);
            auto* data = cairo_image_surface_get_data(s);
            const int stride = cairo_image_surface_get_stride(s);
            // Row by row, because the stride is cairo's choice and may be longer than the
            // picture's rows.
            for (int y = 0; y < p.h; ++y) std::memcpy(data + y * stride, &words[static_cast<size_t>(y) * p.w], p.w * 4);
            cairo_surface_mark_dirty(s);
            surfaces_.push_back(s);
        }
        target_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        canvas_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCanvas, kCanvas);
        cr_ = cairo_create(target_);
        canvasCr_ = cairo_create(canvas_);
    }
    ~Cairo() override {
        cairo_destroy(cr_);
        cairo_destroy(canvasCr_);
        for (auto* s : surfaces_) cairo_surface_destroy(s);
        cairo_surface_destroy(target_);
        cairo_surface_destroy(canvas_);
    }
    const char* name() const override { return "cairo"; }
    void phase(int index) override {
        switch (index) {
            case 0:
                cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
                cairo_set_source_surface(cr_, surfaces_[0], 0, 0);
                cairo_paint(cr_);
                break;
            case 1:
                cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
                for (const Quad& q : frame_.sprites) quad(q);
                break;
            case 2:
                cairo_set_operator(cr_, CAIRO_OPERATOR_ADD);
                for (const Quad& q : frame_.particles) quad(q);
                break;
            case 3: {
                const auto& c = frame_.canvasColour;
                cairo_set_operator(canvasCr_, CAIRO_OPERATOR_SOURCE);
                cairo_set_source_rgb(canvasCr_, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
                cairo_paint(canvasCr_);
                // DEST_OUT keeps the canvas in proportion to one minus the brush's alpha, the same
                // erase as pixman's OUT_REVERSE.
                cairo_set_operator(canvasCr_, CAIRO_OPERATOR_DEST_OUT);
                for (const auto& s : frame_.stamps) {
                    cairo_set_source_surface(canvasCr_, surfaces_[2], s[0], s[1]);
                    // The filter belongs to the pattern, and setting a source surface makes a new
                    // one, so it has to be set again after each cairo_set_source_surface.
                    cairo_pattern_set_filter(cairo_get_source(canvasCr_), CAIRO_FILTER_BILINEAR);
                    cairo_paint(canvasCr_);
                }
                cairo_surface_flush(canvas_);
                cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
                cairo_set_source_surface(cr_, canvas_, kCanvasX, kCanvasY);
                cairo_paint(cr_);
                break;
            }
        }
    }
    std::vector<uint8_t> frameRgba() override {
        // Pending drawing must reach the memory before it is read.
        cairo_surface_flush(target_);
        return rgbaFromArgb32(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target_)), kW, kH,
                              cairo_image_surface_get_stride(target_) / 4);
    }

private:
    void quad(const Quad& q) {
        const Picture& p = frame_.pictures[q.picture];
        // Saved and restored so that one quad's transform does not pile up on the next.
        cairo_save(cr_);
        // The calls act on a texel in reverse order: shift the picture's centre to the origin,
        // scale and flip, turn, then move to cx, cy. With y pointing down a positive angle turns
        // clockwise, as Quad wants.
        cairo_translate(cr_, q.cx, q.cy);
        cairo_rotate(cr_, q.degrees * kPi / 180);
        cairo_scale(cr_, q.flipX ? -q.sx : q.sx, q.sy);
        cairo_translate(cr_, -p.w / 2.0, -p.h / 2.0);
        cairo_set_source_surface(cr_, surfaces_[q.picture], 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BILINEAR);
        cairo_paint_with_alpha(cr_, clampByte(q.opacity * 255) / 255.0);
        cairo_restore(cr_);
    }

    const Frame& frame_;
    std::vector<cairo_surface_t*> surfaces_;
    cairo_surface_t* target_;
    cairo_surface_t* canvas_;
    cairo_t* cr_;
    cairo_t* canvasCr_;
};

// Works from the straight-alpha pictures, not the premultiplied ones, because SDL's blend and add
// modes multiply by the source alpha themselves.
class SdlSoftware : public Backend {
public:
    explicit SdlSoftware(const Frame& f) : frame_(f) {
        target_ = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer_ = SDL_CreateSoftwareRenderer(target_);
        if (!renderer_) {
            std::fprintf(stderr, "SDL software renderer: %s\n", SDL_GetError());
            std::exit(1);
        }
        for (const Picture& p : f.pictures) {
            SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, p.w, p.h);
            SDL_UpdateTexture(t, nullptr, p.rgba.data(), p.w * 4);  // ABGR8888 words are RGBA bytes here
            SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
            textures_.push_back(t);
        }
    }
    ~SdlSoftware() override {
        // Textures go first, as they belong to the renderer, and the surface last, as the renderer
        // draws into it.
        for (auto* t : textures_) SDL_DestroyTexture(t);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(target_);
    }
    const char* name() const override { return "SDL2 soft"; }
    bool hasPhase(int index) const override { return index != 3; }  // no erase blend mode
    void phase(int index) override {
        switch (index) {
            case 0:
                SDL_SetTextureBlendMode(textures_[0], SDL_BLENDMODE_NONE);
                SDL_RenderCopy(renderer_, textures_[0], nullptr, nullptr);
                break;
            case 1:
                for (const Quad& q : frame_.sprites) quad(q, SDL_BLENDMODE_BLEND);
                break;
            case 2:
                for (const Quad& q : frame_.particles) quad(q, SDL_BLENDMODE_ADD);
                break;
            default: break;
        }
        // SDL queues render commands; flushing here makes the drawing happen within the timed
        // call.
        SDL_RenderFlush(renderer_);
    }
    std::vector<uint8_t> frameRgba() override {
        return rgbaFromArgb32(static_cast<const uint32_t*>(target_->pixels), kW, kH, target_->pitch / 4);
    }

private:
    void quad(const Quad& q, SDL_BlendMode mode) {
        const Picture& p = frame_.pictures[q.picture];
        SDL_Texture* t = textures_[q.picture];
        SDL_SetTextureBlendMode(t, mode);
        SDL_SetTextureAlphaMod(t, clampByte(q.opacity * 255));
        const float w = static_cast<float>(p.w * q.sx), h = static_cast<float>(p.h * q.sy);
        // The upright rectangle around the quad's centre. SDL turns it clockwise about its middle,
        // since no other centre is passed, and takes the flip as a separate flag.
        const SDL_FRect dst{static_cast<float>(q.cx) - w / 2, static_cast<float>(q.cy) - h / 2, w, h};
        SDL_RenderCopyExF(renderer_, t, nullptr, &dst, q.degrees, nullptr, q.flipX ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    }

    const Frame& frame_;
    SDL_Surface* target_;
    SDL_Renderer* renderer_;
    std::vector<SDL_Texture*> textures_;
};

// As many bytes as our frame writes in each phase, copied between two frame-sized buffers.
class MemcpyFloor : public Backend {
public:
    explicit MemcpyFloor(const std::array<uint64_t, kPhases>& bytes)
        : bytes_(bytes), from_(kW * kH * 4, 7), to_(kW * kH * 4, 0) {}
    const char* name() const override { return "memcpy"; }
    void phase(int index) override {
        uint64_t left = bytes_[index];
        // Copies in pieces of at most one frame, 3,145,728 bytes, because a phase may write more
        // than that through overdraw. 4,000,000 bytes become one full copy and one of 854,272.
        while (left > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, to_.size()));
            std::memcpy(to_.data(), from_.data(), n);
            left -= n;
        }
    }
    // Not a picture; the frame check in main leaves this backend out.
    std::vector<uint8_t> frameRgba() override { return to_; }

private:
    std::array<uint64_t, kPhases> bytes_;
    std::vector<uint8_t> from_, to_;
};

using Clock = std::chrono::steady_clock;

// Averages the two middle values of an even count, so 1, 2, 4, 9 gives 3. An empty list, as from a
// phase a backend lacks, gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The bytes widen to int before the subtraction, so a negative difference is handled. Both frames
// must have the same size; alpha counts as a channel like the others.
double meanAbsDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += static_cast<uint64_t>(std::abs(a[i] - b[i]));
    return static_cast<double>(sum) / static_cast<double>(a.size());
}

}  // namespace

int main(int argc, char** argv) {
    // A count below 1, or text that atoi reads as 0, becomes one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    const std::string only = argc > 2 ? argv[2] : "";
    // Has to come before the first drawing, so that the counting pass and the timings use the same
    // kernels. An unknown name selects Best.
    if (const char* k = std::getenv("PLUMTOPIA_KERNELS")) {
        const std::string kernels = k;
        engine::raster::setKernelLevel(kernels == "portable" ? engine::raster::KernelLevel::Portable
                                       : kernels == "sse2"   ? engine::raster::KernelLevel::Sse2
                                       : kernels == "avx2"   ? engine::raster::KernelLevel::Avx2
                                                             : engine::raster::KernelLevel::Best);
    }
    constexpr int kWarmup = 5;
    // Declared before the backends and so destroyed after them, which their references to it need.
    const Frame frame = buildFrame();

    Ours ours(frame);
    // What our frame writes, phase by phase, sizes the memcpy floor.
    std::array<uint64_t, kPhases> bytes{};
    for (int p = 0; p < kPhases; ++p) {
        // The counter is cumulative, so the difference belongs to this phase; a pixel is 4 bytes.
        const uint64_t before = engine::Renderer::instance().pixelsDrawn();
        ours.phase(p);
        bytes[p] = (engine::Renderer::instance().pixelsDrawn() - before) * 4;
    }
    std::vector<std::unique_ptr<Backend>> backends;
    // The order matters further down: goals lists its limits in this order, and the frame check
    // skips the last entry because it is the memcpy.
    backends.push_back(std::make_unique<Pixman>(frame));
    backends.push_back(std::make_unique<Cairo>(frame));
    backends.push_back(std::make_unique<SdlSoftware>(frame));
    backends.push_back(std::make_unique<MemcpyFloor>(bytes));
    std::vector<Backend*> all{&ours};
    for (auto& b : backends) all.push_back(b.get());

    if (!only.empty()) {
        // The match is exact, so \"SDL2 soft\" must be passed as a single argument.
        auto it = std::find_if(all.begin(), all.end(), [&](Backend* b) { return only == b->name(); });
        if (it == all.end()) {
            std::fprintf(stderr, "no backend named \"%s\"\n", only.c_str());
            return 2;
        }
        std::vector<std::vector<double>> phaseTimes(kPhases + 1);
        for (int round = 0; round < kWarmup + rounds; ++round) {
            double total = 0;
            for (int p = 0; p < kPhases; ++p) {
                // A skipped phase leaves its list empty and is printed as 0.000, the median of
                // nothing.
                if (!(*it)->hasPhase(p)) continue;
                const auto t0 = Clock::now();
                (*it)->phase(p);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                total += ms;
                if (round >= kWarmup) phaseTimes[p].push_back(ms);
            }
            if (round >= kWarmup) phaseTimes[kPhases].push_back(total);
        }
        for (int p = 0; p <= kPhases; ++p)
            std::printf("%-13s %9.3f ms\n", p < kPhases ? kPhaseNames[p] : "total", median(phaseTimes[p]));
        return 0;
    }

    // Did everyone draw the same picture? Each peer's whole frame against ours
    // (SDL2 against ours without the erase phase it cannot do).
    for (Backend* b : all)
        for (int p = 0; p < kPhases; ++p)
            if (b->hasPhase(p)) b->phase(p);
    const std::vector<uint8_t> reference = ours.frameRgba();
    // The first instance already has the canvas on its frame, so a second one draws phases 0 to 2
    // for the comparison with SDL2.
    Ours oursWithoutErase(frame);
    for (int p = 0; p < 3; ++p) oursWithoutErase.phase(p);
    const std::vector<uint8_t> referenceWithoutErase = oursWithoutErase.frameRgba();

    // Indexed by backend in the order of all, then by phase, with the round's total in the last
    // slot.
    std::vector<std::array<std::vector<double>, kPhases + 1>> times(all.size());
    for (int round = 0; round < kWarmup + rounds; ++round) {
        for (size_t k = 0; k < all.size(); ++k) {
            // In round 1 backend 1 starts and backend 0 comes last. Times are stored under i, not
            // k, so the rotation does not mix them up.
            const size_t i = (k + static_cast<size_t>(round)) % all.size();  // alternate who goes first
            Backend* b = all[i];
            double total = 0;
            for (int p = 0; p < kPhases; ++p) {
                if (!b->hasPhase(p)) continue;
                const auto t0 = Clock::now();
                b->phase(p);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                total += ms;
                if (round >= kWarmup) times[i][p].push_back(ms);
            }
            if (round >= kWarmup) times[i][kPhases].push_back(total);
        }
    }

    uint64_t touched = 0;
    for (uint64_t b : bytes) touched += b;
    std::printf("busy frame %d x %d: %zu sprites, %zu particles, %zu erase stamps; our frame writes %.1f MB\n", kW, kH,
                frame.sprites.size(), frame.particles.size(), frame.stamps.size(), touched / 1.0e6);
    std::printf("pixels drawn per phase:");
    for (int p = 0; p < kPhases; ++p) std::printf(" %s %.0f k%s", kPhaseNames[p], bytes[p] / 4.0e3, p + 1 < kPhases ? "," : "\n");
    std::printf("%d rounds after %d warm-up rounds, single thread, our kernels: %s; median ms (ours / peer)\n\n",
                rounds, kWarmup, engine::raster::activeKernels());
    std::printf("%-13s", "phase");
    for (Backend* b : all) std::printf(" %19s", b->name());
    std::printf("\n");
    std::array<double, kPhases + 1> oursMedian{};
    // Row 0 is ours because all starts with it.
    for (int p = 0; p <= kPhases; ++p) oursMedian[p] = median(times[0][p]);
    // Ours over the phases SDL2 can draw, for its total.
    std::vector<double> oursNoErase;
    // Adds up within a round before taking the median, since the sum of the phase medians need not
    // equal the median of the sums.
    for (size_t r = 0; r < times[0][0].size(); ++r)
        oursNoErase.push_back(times[0][0][r] + times[0][1][r] + times[0][2][r]);
    for (int p = 0; p <= kPhases; ++p) {
        std::printf("%-13s", p < kPhases ? kPhaseNames[p] : "total");
        for (size_t i = 0; i < all.size(); ++i) {
            if (p < kPhases && !all[i]->hasPhase(p)) {
                std::printf(" %19s", "n/a");
                continue;
            }
            const double m = median(times[i][p]);
            if (i == 0) {
                std::printf(" %11.3f        ", m);
                continue;
            }
            double mine = oursMedian[p];
            // Compares like with like: a peer without the erase phase is set against our total
            // without it.
            if (p == kPhases && !all[i]->hasPhase(3)) mine = median(oursNoErase);
            // The ratio is our time over the peer's, so 0.50x means we take half as long.
            std::printf(" %9.3f (%5.2fx)%s", m, mine / m, p == kPhases && !all[i]->hasPhase(3) ? "*" : " ");
        }
        std::printf("\n");
    }
    std::printf("\n* SDL2 total without the erase phase, against ours without it (%.3f ms)\n", median(oursNoErase));
    std::printf("\nframe check, mean absolute difference per channel against ours:\n");
    // Leaves out ours, the reference itself, and the memcpy at the end.
    for (size_t i = 1; i + 1 < all.size(); ++i) {
        const bool full = all[i]->hasPhase(3);
        // SDL2 turns sprites with its own resampling, so it is allowed a wider margin.
        const double limit = full ? 1.0 : 8.0;
        const double mad = meanAbsDifference(all[i]->frameRgba(), full ? reference : referenceWithoutErase);
        std::printf("  %-10s %.3f%s%s\n", all[i]->name(), mad, full ? "" : " (without erase)",
                    mad <= limit ? "" : "  DIFFERENT PICTURE: this peer did not draw the same frame");
    }
    // The floor of the real-scene bench: one memcpy of the whole frame, in this run.
    {
        std::vector<uint8_t> from(static_cast<size_t>(kW) * kH * 4, 7), to(from.size(), 0);
        std::vector<double> copies;
        for (int i = 0; i < 300; ++i) {
            // Changes one source byte per copy, outside the timed part, so that successive copies
            // are not identical.
            from[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
            const auto t0 = Clock::now();
            std::memcpy(to.data(), from.data(), to.size());
            copies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        const double frameCopy = median(copies);
        std::printf("\nbusy frame, ours: %.3f ms = %.1fx a memcpy of the whole frame (%.3f ms)\n", oursMedian[kPhases],
                    oursMedian[kPhases] / frameCopy, frameCopy);
    }
    // Upper limits on our time over the peer's, for pixman, cairo, SDL2 and the memcpy. The first
    // three ask us to be faster; the last allows four times the copying of the bytes we write.
    const double goals[] = {0.5, 0.33, 0.25, 4.0};
    std::printf("\ngoals (total): ");
    for (size_t i = 1; i < all.size(); ++i) {
        double mine = oursMedian[kPhases];
        if (!all[i]->hasPhase(3)) mine = median(oursNoErase);
        const double ratio = mine / median(times[i][kPhases]);
        std::printf("%s %.2fx <= %.2fx %s;  ", all[i]->name(), ratio, goals[i - 1], ratio <= goals[i - 1] ? "met" : "MISSED");
    }
    std::printf("\n");
    // Missed goals and differing pictures are reported in the text alone; the exit code stays 0.
    return 0;
}
