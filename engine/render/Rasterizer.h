// The pixel core of the software renderer: one affine-mapped, bilinear-filtered,
// premultiplied RGBA quad at a time, composited into a surface with a blend function.
//
// Everything after the mapping is quantized is integer arithmetic, so the same inputs
// give the same pixels on every machine, SIMD or not. A pixel belongs to the quad when
// its centre maps inside the texture ([0, w) x [0, h) in texel units); texels beyond the
// texture's edge repeat the edge (clamp), so quads have hard, exact edges.
// Depends on nothing but BlendFunc.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/BlendFunc.h"

namespace engine::raster {

struct PreparedTexels;

// Premultiplied RGBA, top row first; stride in bytes.
struct Surface {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

struct Image {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    // What prepareTexels() made of these very pixels, or null: it spares quads that draw the
    // same small texture again and again (particles) the work of each call.
    const PreparedTexels* prepared = nullptr;
};

// Where a texture's texels brighter than some level lie, as bounds on u, v, u + v and u - v
// (Q32.32, lo <= f < hi): an octagon round them, in which every pixel that can sample such a
// texel falls.
struct TexelBounds {
    bool any = false;
    int64_t uLo = 0, uHi = 0, vLo = 0, vHi = 0, pLo = 0, pHi = 0, qLo = 0, qHi = 0;
};

// A small texture's content, worked out once: the octagons round its texels with a channel
// above 2^k - 1 for each k, and (for the AVX2 kernels) each 2 x 2 texel block's sixteen
// bytes side by side, so that a pixel reads its block in one load. Holds no pointer into
// the pixels; drawQuad() checks the sizes still match.
struct PreparedTexels {
    static constexpr int kLevels = 8;
    int width = 0, height = 0;
    TexelBounds above[kLevels];
    std::vector<uint8_t> blocks;  // (width + 1) x (height + 1) blocks of 16 bytes; may be empty
};

// Textures up to this many texels can be prepared.
constexpr int64_t kPreparedTexels = 128 * 128;
// `blocks`: also lay out the 2 x 2 blocks (16 bytes a texel), for textures drawn scaled and
// turned many times over. Returns an empty preparation (width 0) for a bigger texture.
PreparedTexels prepareTexels(const Image& image, bool blocks);

// Texel space (u right, v down; (0, 0) is the top-left corner of texel (0, 0)) to surface
// pixel space (x right, y down; pixel (i, j) spans [i, i + 1) x [j, j + 1)):
//   x = a u + c v + tx,  y = b u + d v + ty.
struct Mapping {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// Multiplies every sampled texel channel by value / 255. Premultiplied: r, g, b <= a.
struct Modulation {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    bool isIdentity() const { return (r & g & b & a) == 255; }
};

// Half-open pixel rectangle [x0, x1) x [y0, y1).
struct ClipRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Draws `src` through `mapping`, clipped to `clip` and the surface. Returns the number of
// surface pixels the quad covered (the benchmark's count of bytes touched).
uint64_t drawQuad(const Surface& dst, const Image& src, const Mapping& mapping, Modulation mod, BlendFunc blend,
                  ClipRect clip);
uint64_t drawQuad(const Surface& dst, const Image& src, const Mapping& mapping, Modulation mod, BlendFunc blend);
// The same over several clips at once (pixels in more than one are drawn once for each),
// set up once: the tile redraws' many small pieces of one quad.
uint64_t drawQuad(const Surface& dst, const Image& src, const Mapping& mapping, Modulation mod, BlendFunc blend,
                  const ClipRect* clips, int clipCount);

// Sets every pixel to the premultiplied colour.
void fill(const Surface& dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Which pixel kernels run: the portable ones, SSE2, AVX2, AVX-512, or the best the
// processor has. A level the processor lacks runs the best one below it. All of them give
// the same pixels, bit for bit; tests compare them.
enum class KernelLevel { Portable, Sse2, Avx2, Avx512, Best };
void setKernelLevel(KernelLevel level);
// Whether this build and processor have the level's own kernels.
bool kernelLevelAvailable(KernelLevel level);
// The kernels in use: "portable", "sse2", "avx2" or "avx512".
const char* activeKernels();
// For tests: force the portable kernels (true) or go back to the best ones (false).
void setPortableKernelsOnly(bool on);
// For tests: whether quads skip their texture's transparent border (on by default; the
// pixels are the same either way).
void setBorderSkipping(bool on);

// round(x / 255) for 0 <= x <= 255 * 255.
constexpr unsigned div255(unsigned x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

}  // namespace engine::raster
