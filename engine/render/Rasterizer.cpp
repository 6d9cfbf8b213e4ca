#include "engine/render/Rasterizer.h"
#include "engine/render/Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#define PLUMTOPIA_RASTER_SSE2 1
#endif
#if defined(__GNUC__) || defined(__clang__)
#define PLUMTOPIA_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define PLUMTOPIA_ALWAYS_INLINE inline
#endif
// AVX2 kernels are compiled for x86-64 and chosen at run time when the processor has them.
#if PLUMTOPIA_RASTER_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PLUMTOPIA_RASTER_AVX2 1
#define PLUMTOPIA_AVX2_FN __attribute__((target("avx2")))
#define PLUMTOPIA_AVX2_INLINE __attribute__((target("avx2"), always_inline))
#endif

namespace engine::raster {
namespace {

__extension__ using i128 = __int128;

// Texel coordinates inside a quad are Q32.32; the mapping itself is quantized to Q16.16.
constexpr int64_t kOne = int64_t{1} << 32;
constexpr int64_t kHalf = kOne >> 1;
constexpr int kChunk = 256;  // pixels sampled before they are blended

KernelLevel g_level = KernelLevel::Best;

constexpr bool useSse2Compiled() {
#if PLUMTOPIA_RASTER_SSE2
    return true;
#else
    return false;
#endif
}

bool useSse2() {
#if PLUMTOPIA_RASTER_SSE2
    return g_level != KernelLevel::Portable;
#else
    return false;
#endif
}

bool cpuHasAvx2() {
#if PLUMTOPIA_RASTER_AVX2
    return processorHasAvx2();
#else
    return false;
#endif
}

bool cpuHasAvx512() {
#if PLUMTOPIA_RASTER_AVX2
    return processorHasAvx512();
#else
    return false;
#endif
}

bool useAvx2() { return g_level >= KernelLevel::Avx2 && cpuHasAvx2(); }
bool useAvx512() { return g_level >= KernelLevel::Avx512 && cpuHasAvx512(); }

enum class Mode { Over, Erase, AddOne, AddSrcAlpha, Keep, General };

Mode modeOf(BlendFunc f) {
    using F = BlendFactor;
    if (f.dst == F::OneMinusSrcAlpha && f.src == F::One) return Mode::Over;
    if (f.dst == F::OneMinusSrcAlpha && f.src == F::Zero) return Mode::Erase;
    if (f.dst == F::One && f.src == F::One) return Mode::AddOne;
    if (f.dst == F::One && f.src == F::SrcAlpha) return Mode::AddSrcAlpha;
    if (f.dst == F::One && f.src == F::Zero) return Mode::Keep;
    return Mode::General;
}

// --- Fixed-point helpers --------------------------------------------------------

i128 roundDiv(i128 num, i128 den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // floor((2 num + den) / (2 den))
    const i128 n = num * 2 + den;
    const i128 d = den * 2;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The quotients wanted here fit in 64 bits and the divisor does too: one hardware
    // 128-by-64 division instead of the library's general one.
    __extension__ using u128 = unsigned __int128;
    if (d <= static_cast<i128>(UINT64_MAX)) {
        const u128 magnitude = n < 0 ? -static_cast<u128>(n) : static_cast<u128>(n);
        const uint64_t divisor = static_cast<uint64_t>(d), high = static_cast<uint64_t>(magnitude >> 64);
        if (high < divisor) {
            uint64_t quotient, remainder;
            __asm__("divq %4"
                    : "=a"(quotient), "=d"(remainder)
                    : "a"(static_cast<uint64_t>(magnitude)), "d"(high), "rm"(divisor)
                    : "cc");
            if (n >= 0) return static_cast<i128>(quotient);
            return -static_cast<i128>(quotient) - (remainder != 0 ? 1 : 0);
        }
    }
#endif
    i128 q = n / d;
    if (n % d != 0 && n < 0) --q;
    return q;
}

// roundDiv() for a quotient whose doubled terms fit in 64 bits: one hardware division.
PLUMTOPIA_ALWAYS_INLINE int64_t roundDiv64(int64_t num, int64_t den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const int64_t n = num * 2 + den, d = den * 2;
    int64_t q = n / d;
    if (n % d != 0 && n < 0) --q;
    return q;
}

// Left unset when declared bare: a quad's rows are set up by the thousand a frame, and
// zeroing their scratch cost more than filling it.
struct Range {
    int lo, hi;
    bool empty() const { return lo >= hi; }
};

// Selects rather than branches: where a row starts and ends is no pattern a predictor learns.
PLUMTOPIA_ALWAYS_INLINE Range intersect(Range a, Range b) {
    return {a.lo > b.lo ? a.lo : b.lo, a.hi < b.hi ? a.hi : b.hi};
}

PLUMTOPIA_ALWAYS_INLINE int clampToRow(int64_t k, int n) {
    k = k < 0 ? 0 : k;
    k = k > n ? n : k;
    return static_cast<int>(k);
}

// b > 0
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// floor(N_j / g) for N_j = N_0 + j * d and g > 0, stepped from row to row exactly.
// Unset until given its start (a stepper along no direction never reads it).
struct FloorStepper {
    int64_t q, r, dq, dr, g;
    FloorStepper() = default;
    FloorStepper(int64_t n0, int64_t d, int64_t divisor) : g(divisor) {
        q = floorDiv(n0, g);
        r = n0 - q * g;
        dq = floorDiv(d, g);
        dr = d - dq * g;
    }
    // The same, with the step's quotient known already.
    FloorStepper(int64_t n0, const FloorStepper& step) : dq(step.dq), dr(step.dr), g(step.g) {
        q = floorDiv(n0, g);
        r = n0 - q * g;
    }
    // Only the step d / g, to start steppers from: it is the same for every clip of a quad.
    static FloorStepper step(int64_t d, int64_t divisor) {
        FloorStepper s;
        s.q = s.r = 0;
        s.g = divisor;
        s.dq = d == 0 ? 0 : floorDiv(d, divisor);  // an unturned quad's steps along u are 0
        s.dr = d - s.dq * divisor;
        return s;
    }
    // The step of -d over the same divisor.
    FloorStepper negated() const {
        FloorStepper s = *this;
        s.dq = -dq - (dr != 0);
        s.dr = dr != 0 ? g - dr : 0;
        return s;
    }
    // Branch-free: the carry is taken about as often as not, which no predictor guesses.
    PLUMTOPIA_ALWAYS_INLINE void next() {
        r += dr;
        const int64_t carry = r >= g;
        q += dq + carry;
        r -= g & -carry;
    }
};

// Along one pixel row, the k in [0, n) with lo <= f + k * df < hi, where f moves by d from
// one row to the next. Exact integer arithmetic, a few additions per row.
class SpanStepper {
public:
    SpanStepper(int64_t f0, int64_t d, int64_t df, int64_t lo, int64_t hi)
        : SpanStepper(f0, d, df, lo, hi, df == 0 ? FloorStepper{} : FloorStepper::step(d, df > 0 ? df : -df)) {}
    // With FloorStepper::step(d, |df|) worked out already (unused without df).
    SpanStepper(int64_t f0, int64_t d, int64_t df, int64_t lo, int64_t hi, const FloorStepper& step)
        : f_(f0), d_(d), df_(df), lo_(lo), hi_(hi) {
        if (df == 0) return;
        // df > 0: k >= ceil((bound - f) / df) = -floor((f - bound) / df).
        // df < 0: k >= floor((f - bound) / -df) + 1.
        atLo_ = FloorStepper(f0 - lo, step);
        atHi_ = FloorStepper(f0 - hi, step);
    }
    PLUMTOPIA_ALWAYS_INLINE Range range(int n) const {
        if (df_ == 0) return (f_ >= lo_ && f_ < hi_) ? Range{0, n} : Range{0, 0};
        int64_t k0, k1;
        if (df_ > 0) {
            k0 = -atLo_.q;
            k1 = -atHi_.q;
        } else {
            k0 = atHi_.q + 1;
            k1 = atLo_.q + 1;
        }
        return {clampToRow(k0, n), clampToRow(k1, n)};
    }
    PLUMTOPIA_ALWAYS_INLINE void next() {
        f_ += d_;
        if (df_ == 0) return;
        atLo_.next();
        atHi_.next();
    }
    // range()'s two ends before clamping, each as scale * q + offset of a floor stepper, for
    // kernels that step many spans at once. Without df the quotient over a divisor beyond
    // any f is 0 inside the bound and -1 outside: scaled, 0 or past any row.
    struct Bound {
        FloorStepper at;
        int64_t scale, offset;
    };
    void bounds(Bound& first, Bound& end) const {
        constexpr int64_t kBeyond = int64_t{1} << 62, kFar = int64_t{1} << 40;
        if (df_ == 0) {
            first = {FloorStepper(f_ - lo_, d_, kBeyond), -kFar, 0};
            end = {FloorStepper(f_ - hi_, d_, kBeyond), -kFar, 0};
        } else if (df_ > 0) {
            first = {atLo_, -1, 0};
            end = {atHi_, -1, 0};
        } else {
            first = {atHi_, 1, 1};
            end = {atLo_, 1, 1};
        }
    }

    // For walks that step only some of their bounds: the bounds on f, f's pixel step, and
    // the floor steppers (set only with df).
    int64_t lo() const { return lo_; }
    int64_t hi() const { return hi_; }
    int64_t df() const { return df_; }
    const FloorStepper& atLo() const { return atLo_; }
    const FloorStepper& atHi() const { return atHi_; }

private:
    int64_t f_, d_, df_, lo_, hi_;
    FloorStepper atLo_, atHi_;
};

// The octagon round a texture's texels with a channel above `threshold`. A pixel outside it
// reads a 2 x 2 block (edge clamping included) of texels at most `threshold` in every
// channel, so its bilinear sample is too; under a modulation of at most m a channel, with
// threshold * m <= 127, that sample becomes transparent black, which no blend but the
// general one turns into a change: its row can skip it.
TexelBounds contentBounds(const uint8_t* pixels, size_t stride, int w, int h, unsigned threshold) {
    int iLo = w, iHi = -1, jLo = h, jHi = -1, pLo = w + h, pHi = -h, qLo = w + h, qHi = -h;
    for (int j = 0; j < h; ++j) {
        const uint8_t* row = pixels + static_cast<size_t>(j) * stride;
        auto dim = [row, threshold](int i) {
            const uint8_t* t = row + static_cast<size_t>(i) * 4;
            return std::max(std::max(t[0], t[1]), std::max(t[2], t[3])) <= threshold;
        };
        int first = 0;
        while (first < w && dim(first)) ++first;
        if (first == w) continue;
        int last = w - 1;
        while (dim(last)) --last;
        iLo = std::min(iLo, first);
        iHi = std::max(iHi, last);
        jLo = std::min(jLo, j);
        jHi = j;
        pLo = std::min(pLo, first + j);
        pHi = std::max(pHi, last + j);
        qLo = std::min(qLo, first - j);
        qHi = std::max(qHi, last - j);
    }
    TexelBounds b;
    if (jHi < 0) return b;
    // A pixel at (u, v) reads texels x..x+1, y..y+1 with x = floor(u - 1/2), y = floor(v - 1/2)
    // (clamped ones among them): texel column i only for u in [i - 1/2, i + 3/2), and a sum
    // i + j within [u + v - 3, u + v + 1), a difference i - j within (u - v - 2, u - v + 2).
    b.any = true;
    b.uLo = iLo * kOne - kHalf;
    b.uHi = (iHi + 1) * kOne + kHalf;
    b.vLo = jLo * kOne - kHalf;
    b.vHi = (jHi + 1) * kOne + kHalf;
    b.pLo = (int64_t{pLo} - 1) * kOne;
    b.pHi = (int64_t{pHi} + 3) * kOne;
    b.qLo = (int64_t{qLo} - 2) * kOne;
    b.qHi = (int64_t{qHi} + 2) * kOne;
    return b;
}

// The level of PreparedTexels::above that a modulation may skip: texels at most 2^k - 1 in
// every channel sample to nothing once modulated.
int skippableLevel(Modulation m) {
    const unsigned most = std::max(std::max(m.r, m.g), std::max(m.b, m.a));
    const unsigned threshold = most == 0 ? 255 : 127 / most;
    int k = 0;
    while (k + 1 < PreparedTexels::kLevels && (1u << (k + 1)) - 1 <= threshold) ++k;
    return k;
}

// A quad's row steps along u, v, u + v and u - v over the pixel steps along them, shared by
// the coverage, inner and trim steppers of all its clips. Those along u + v and u - v only
// when `sums`; a divisor of 0 leaves its step unset (no stepper divides by it).
struct RowSteps {
    FloorStepper u, v, p, q;
    RowSteps(int64_t dUx, int64_t dVx, int64_t dUy, int64_t dVy, bool sums) {
        if (dUx != 0) u = FloorStepper::step(dUy, dUx > 0 ? dUx : -dUx);
        if (dVx != 0) v = FloorStepper::step(dVy, dVx > 0 ? dVx : -dVx);
        if (!sums) return;
        const int64_t gP = dUx + dVx > 0 ? dUx + dVx : -(dUx + dVx), gQ = dUx - dVx > 0 ? dUx - dVx : -(dUx - dVx);
        if (gP != 0) p = FloorStepper::step(dUy + dVy, gP);
        if (gQ == 0) return;
        // Unturned, u + v and u - v step by +-dVy over |dUx|: one division serves both.
        if (gQ == gP && dUy - dVy == -(dUy + dVy))
            q = p.negated();
        else if (gQ == gP && dUy - dVy == dUy + dVy)
            q = p;
        else
            q = FloorStepper::step(dUy - dVy, gQ);
    }
};

// Along each row, the pixels inside a texture's TexelBounds.
class ContentTrim {
public:
    // Provided rather than defaulted, so that ContentTrim() sets the flags alone instead of
    // zeroing the whole object first.
    ContentTrim() {}
    ContentTrim(const TexelBounds& b, int64_t u0, int64_t v0, int64_t dUy, int64_t dVy, int64_t dUx, int64_t dVx,
                const RowSteps& s)
        : on_(true), any_(b.any), u_(u0, dUy, dUx, b.uLo, b.uHi, s.u), v_(v0, dVy, dVx, b.vLo, b.vHi, s.v),
          p_(u0 + v0, dUy + dVy, dUx + dVx, b.pLo, b.pHi, s.p), q_(u0 - v0, dUy - dVy, dUx - dVx, b.qLo, b.qHi, s.q) {}
    bool on() const { return on_; }
    bool any() const { return any_; }
    // Its bounds on u, v, u + v and u - v in turn.
    const SpanStepper& bound(int i) const { return i == 0 ? u_ : i == 1 ? v_ : i == 2 ? p_ : q_; }
    PLUMTOPIA_ALWAYS_INLINE Range range(int n) const {
        if (!any_) return {0, 0};
        return intersect(intersect(u_.range(n), v_.range(n)), intersect(p_.range(n), q_.range(n)));
    }
    PLUMTOPIA_ALWAYS_INLINE void next() {
        u_.next();
        v_.next();
        p_.next();
        q_.next();
    }

private:
    bool on_ = false, any_ = false;
    SpanStepper u_{0, 0, 0, 0, 0}, v_{0, 0, 0, 0, 0}, p_{0, 0, 0, 0, 0}, q_{0, 0, 0, 0, 0};
};

bool g_trim = true;

bool quantize(double v, double limit, int64_t& out) {
    if (!(std::fabs(v) <= limit)) return false;  // also refuses NaN
    // Rounds half away from zero, as llround() does, without the library call: |x| < 2^52,
    // so the truncation and the difference are exact.
    const double x = v * 65536.0;
    int64_t whole = static_cast<int64_t>(x);
    const double rest = x - static_cast<double>(whole);
    whole += (rest >= 0.5) - (rest <= -0.5);
    out = whole;
    return true;
}

// --- Portable per-pixel arithmetic (the SIMD kernels reproduce it exactly) ---------

inline void bilerp(const uint8_t* tl, const uint8_t* tr, const uint8_t* bl, const uint8_t* br, unsigned fx,
                   unsigned fy, uint8_t* out) {
    const unsigned wy0 = 128 - fy, wx0 = 128 - fx;
    for (int c = 0; c < 4; ++c) {
        const unsigned l = tl[c] * wy0 + bl[c] * fy;
        const unsigned r = tr[c] * wy0 + br[c] * fy;
        out[c] = static_cast<uint8_t>((l * wx0 + r * fx + 8192) >> 14);
    }
}

struct SpanSteps;

struct Sampler {
    const uint8_t* pixels;
    size_t stride;
    int w, h;
    const SpanSteps* steps = nullptr;  // the quad's lane steps, for the AVX2 kernels

    const uint8_t* at(int x, int y) const { return pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4; }

    // Near the texture's edge: neighbours outside repeat the edge texel.
    void edge(int64_t u, int64_t v, uint8_t* out) const {
        const int64_t s = u - kHalf, t = v - kHalf;
        const int x = static_cast<int>(s >> 32), y = static_cast<int>(t >> 32);
        const unsigned fx = static_cast<unsigned>(s >> 25) & 127, fy = static_cast<unsigned>(t >> 25) & 127;
        const int x0 = std::clamp(x, 0, w - 1), x1 = std::clamp(x + 1, 0, w - 1);
        const int y0 = std::clamp(y, 0, h - 1), y1 = std::clamp(y + 1, 0, h - 1);
        bilerp(at(x0, y0), at(x1, y0), at(x0, y1), at(x1, y1), fx, fy, out);
    }

    // All four neighbours inside the texture.
    void interior(int64_t u, int64_t v, uint8_t* out) const {
        const int64_t s = u - kHalf, t = v - kHalf;
        const uint8_t* p = at(static_cast<int>(s >> 32), static_cast<int>(t >> 32));
        uint32_t a, b, c, d;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + 4, 4);
        std::memcpy(&c, p + stride, 4);
        std::memcpy(&d, p + stride + 4, 4);
        if ((a | b | c | d) == 0) {
            std::memset(out, 0, 4);
            return;
        }
        bilerp(p, p + 4, p + stride, p + stride + 4, static_cast<unsigned>(s >> 25) & 127,
               static_cast<unsigned>(t >> 25) & 127, out);
    }

    void interiorRun(int64_t u, int64_t v, int64_t du, int64_t dv, int n, uint8_t* out) const;
};

#if PLUMTOPIA_RASTER_SSE2
// Two bilinear samples from the 2 x 2 texel blocks at pA and pB, as 16-bit lanes
// [A.rgba B.rgba]; wy holds each pixel's vertical weight four times, wxA and wxB the
// horizontal weight pairs (128 - fx, fx). The same arithmetic as bilerp().
inline __m128i bilerp2(const uint8_t* pA, const uint8_t* pB, size_t stride, __m128i wy, __m128i wxA, __m128i wxB) {
    const __m128i zero = _mm_setzero_si128();
    __m128i top = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pA)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pB)));
    __m128i bot = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pA + stride)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pB + stride)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(top, bot), zero)) == 0xFFFF) return zero;
    // [tlA tlB trA trB]
    top = _mm_shuffle_epi32(top, _MM_SHUFFLE(3, 1, 2, 0));
    bot = _mm_shuffle_epi32(bot, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i wy0 = _mm_sub_epi16(_mm_set1_epi16(128), wy);
    const __m128i left = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wy0),
                                       _mm_mullo_epi16(_mm_unpacklo_epi8(bot, zero), wy));
    const __m128i right = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(top, zero), wy0),
                                        _mm_mullo_epi16(_mm_unpackhi_epi8(bot, zero), wy));
    const __m128i rounding = _mm_set1_epi32(8192);
    __m128i a = _mm_madd_epi16(_mm_unpacklo_epi16(left, right), wxA);
    __m128i b = _mm_madd_epi16(_mm_unpackhi_epi16(left, right), wxB);
    a = _mm_srai_epi32(_mm_add_epi32(a, rounding), 14);
    b = _mm_srai_epi32(_mm_add_epi32(b, rounding), 14);
    return _mm_packs_epi32(a, b);
}

// One sample near the texture's edge (neighbours outside repeat the edge texel); the same
// arithmetic as Sampler::edge().
inline void edgeSse2(const Sampler& sm, int64_t u, int64_t v, uint8_t* out) {
    const int64_t s = u - kHalf, t = v - kHalf;
    const int x = static_cast<int>(s >> 32), y = static_cast<int>(t >> 32);
    const int fx = static_cast<int>(s >> 25) & 127, fy = static_cast<int>(t >> 25) & 127;
    const int x0 = std::clamp(x, 0, sm.w - 1), x1 = std::clamp(x + 1, 0, sm.w - 1);
    const int y0 = std::clamp(y, 0, sm.h - 1), y1 = std::clamp(y + 1, 0, sm.h - 1);
    uint32_t tl, tr, bl, br;
    std::memcpy(&tl, sm.at(x0, y0), 4);
    std::memcpy(&tr, sm.at(x1, y0), 4);
    std::memcpy(&bl, sm.at(x0, y1), 4);
    std::memcpy(&br, sm.at(x1, y1), 4);
    if ((tl | tr | bl | br) == 0) {
        std::memset(out, 0, 4);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_setr_epi32(static_cast<int>(tl), 0, static_cast<int>(tr), 0);
    const __m128i bot = _mm_setr_epi32(static_cast<int>(bl), 0, static_cast<int>(br), 0);
    const __m128i wy = _mm_set1_epi16(static_cast<short>(fy));
    const __m128i wy0 = _mm_sub_epi16(_mm_set1_epi16(128), wy);
    const __m128i left = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wy0),
                                       _mm_mullo_epi16(_mm_unpacklo_epi8(bot, zero), wy));
    const __m128i right = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(top, zero), wy0),
                                        _mm_mullo_epi16(_mm_unpackhi_epi8(bot, zero), wy));
    __m128i a = _mm_madd_epi16(_mm_unpacklo_epi16(left, right), _mm_set1_epi32((128 - fx) | (fx << 16)));
    a = _mm_srai_epi32(_mm_add_epi32(a, _mm_set1_epi32(8192)), 14);
    a = _mm_packs_epi32(a, a);
    const int px = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
    std::memcpy(out, &px, 4);
}

// Weights of four pixels from the low 32 bits of their texel positions (moved back by half
// a texel): the top seven fraction bits are fx and fy.
struct Weights4 {
    __m128i wyAB, wyCD, wxA, wxB, wxC, wxD;
};

inline Weights4 weights4(__m128i s32, __m128i t32) {
    const __m128i fx = _mm_srli_epi32(s32, 25), fy = _mm_srli_epi32(t32, 25);
    Weights4 w;
    __m128i fy16 = _mm_packs_epi32(fy, fy);  // A B C D A B C D
    fy16 = _mm_unpacklo_epi16(fy16, fy16);   // A A B B C C D D
    w.wyAB = _mm_unpacklo_epi32(fy16, fy16);
    w.wyCD = _mm_unpackhi_epi32(fy16, fy16);
    const __m128i wx = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(128), fx), _mm_slli_epi32(fx, 16));
    w.wxA = _mm_shuffle_epi32(wx, _MM_SHUFFLE(0, 0, 0, 0));
    w.wxB = _mm_shuffle_epi32(wx, _MM_SHUFFLE(1, 1, 1, 1));
    w.wxC = _mm_shuffle_epi32(wx, _MM_SHUFFLE(2, 2, 2, 2));
    w.wxD = _mm_shuffle_epi32(wx, _MM_SHUFFLE(3, 3, 3, 3));
    return w;
}

// Lanes k = 0..3 of the low 32 bits of f + k * df.
inline __m128i lanes4(int64_t f, int64_t df) {
    const auto lo = [](int64_t x) { return static_cast<int>(static_cast<uint32_t>(x)); };
    return _mm_setr_epi32(lo(f), lo(f + df), lo(f + 2 * df), lo(f + 3 * df));
}

inline __m128i sample2(const Sampler& sm, int64_t sA, int64_t tA, int64_t sB, int64_t tB) {
    const int fxA = static_cast<int>(sA >> 25) & 127, fyA = static_cast<int>(tA >> 25) & 127;
    const int fxB = static_cast<int>(sB >> 25) & 127, fyB = static_cast<int>(tB >> 25) & 127;
    const __m128i wy = _mm_setr_epi16(static_cast<short>(fyA), static_cast<short>(fyA), static_cast<short>(fyA),
                                      static_cast<short>(fyA), static_cast<short>(fyB), static_cast<short>(fyB),
                                      static_cast<short>(fyB), static_cast<short>(fyB));
    return bilerp2(sm.at(static_cast<int>(sA >> 32), static_cast<int>(tA >> 32)),
                   sm.at(static_cast<int>(sB >> 32), static_cast<int>(tB >> 32)), sm.stride, wy,
                   _mm_set1_epi32((128 - fxA) | (fxA << 16)), _mm_set1_epi32((128 - fxB) | (fxB << 16)));
}
#endif

void Sampler::interiorRun(int64_t u, int64_t v, int64_t du, int64_t dv, int n, uint8_t* out) const {
    int k = 0;
#if PLUMTOPIA_RASTER_SSE2
    if (useSse2()) {
        for (; k + 2 <= n; k += 2) {
            const __m128i px = sample2(*this, u - kHalf, v - kHalf, u + du - kHalf, v + dv - kHalf);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k * 4), _mm_packus_epi16(px, px));
            u += 2 * du;
            v += 2 * dv;
        }
    }
#endif
    for (; k < n; ++k) {
        interior(u, v, out + k * 4);
        u += du;
        v += dv;
    }
}

// --- Blending ----------------------------------------------------------------

unsigned factor(BlendFactor f, const uint8_t* s, const uint8_t* d, int c) {
    switch (f) {
        case BlendFactor::Zero: return 0;
        case BlendFactor::One: return 255;
        case BlendFactor::SrcColor: return s[c];
        case BlendFactor::OneMinusSrcColor: return 255u - s[c];
        case BlendFactor::SrcAlpha: return s[3];
        case BlendFactor::OneMinusSrcAlpha: return 255u - s[3];
        case BlendFactor::DstAlpha: return d[3];
        case BlendFactor::OneMinusDstAlpha: return 255u - d[3];
        case BlendFactor::DstColor: return d[c];
        case BlendFactor::OneMinusDstColor: return 255u - d[c];
    }
    return 0;
}

inline void modulatePixel(uint8_t* s, Modulation m) {
    s[0] = static_cast<uint8_t>(div255(s[0] * m.r));
    s[1] = static_cast<uint8_t>(div255(s[1] * m.g));
    s[2] = static_cast<uint8_t>(div255(s[2] * m.b));
    s[3] = static_cast<uint8_t>(div255(s[3] * m.a));
}

inline void blendPixel(uint8_t* d, const uint8_t* src, Modulation m, Mode mode, BlendFunc f) {
    uint8_t s[4] = {src[0], src[1], src[2], src[3]};
    if (!m.isIdentity()) modulatePixel(s, m);
    switch (mode) {
        case Mode::Over: {
            const unsigned inv = 255u - s[3];
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(s[c] + div255(d[c] * inv));
            break;
        }
        case Mode::Erase: {
            const unsigned inv = 255u - s[3];
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(div255(d[c] * inv));
            break;
        }
        case Mode::AddOne:
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::min(255u, 0u + s[c] + d[c]));
            break;
        case Mode::AddSrcAlpha:
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::min(255u, div255(s[c] * s[3]) + d[c]));
            break;
        case Mode::Keep: break;
        case Mode::General: {
            uint8_t out[4];
            for (int c = 0; c < 4; ++c) {
                const unsigned sum = s[c] * factor(f.src, s, d, c) + d[c] * factor(f.dst, s, d, c);
                out[c] = static_cast<uint8_t>(div255(std::min(sum, 255u * 255u)));
            }
            std::memcpy(d, out, 4);
            break;
        }
    }
}

#if PLUMTOPIA_RASTER_SSE2
inline __m128i div255x(__m128i x) {  // 16-bit lanes, x <= 255 * 255
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}
inline __m128i alphas16(__m128i p) {  // broadcast each pixel's alpha over its four lanes
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}
inline __m128i modulate4(__m128i s, __m128i m16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = div255x(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), m16));
    const __m128i hi = div255x(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), m16));
    return _mm_packus_epi16(lo, hi);
}
// d * (255 - alpha(s)) / 255, per 16-bit lane
inline __m128i scaleByInverseAlpha(__m128i d16, __m128i s16) {
    return div255x(_mm_mullo_epi16(d16, _mm_xor_si128(alphas16(s16), _mm_set1_epi16(255))));
}
#endif

#if PLUMTOPIA_RASTER_SSE2
// Blends four premultiplied source pixels into dst; the same arithmetic as blendPixel().
template <Mode M, bool Modulated>
inline void blend4(uint8_t* dst, __m128i s, __m128i m16) {
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) return;  // nothing to add or cut
    if constexpr (Modulated) s = modulate4(s, m16);
    __m128i* dp = reinterpret_cast<__m128i*>(dst);
    if constexpr (M == Mode::Over) {
        const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(dp, s);
            return;
        }
    }
    const __m128i d = _mm_loadu_si128(dp);
    __m128i r;
    if constexpr (M == Mode::Over || M == Mode::Erase) {
        const __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
        __m128i lo = scaleByInverseAlpha(_mm_unpacklo_epi8(d, zero), sl);
        __m128i hi = scaleByInverseAlpha(_mm_unpackhi_epi8(d, zero), sh);
        if constexpr (M == Mode::Over) {
            lo = _mm_add_epi16(lo, sl);
            hi = _mm_add_epi16(hi, sh);
        }
        r = _mm_packus_epi16(lo, hi);
    } else if constexpr (M == Mode::AddOne) {
        r = _mm_adds_epu8(s, d);
    } else {
        static_assert(M == Mode::AddSrcAlpha);
        const __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
        const __m128i lo = div255x(_mm_mullo_epi16(sl, alphas16(sl)));
        const __m128i hi = div255x(_mm_mullo_epi16(sh, alphas16(sh)));
        r = _mm_adds_epu8(_mm_packus_epi16(lo, hi), d);
    }
    _mm_storeu_si128(dp, r);
}

template <Mode M, bool Modulated>
void blendRunSse2(uint8_t* dst, const uint8_t* src, int n, __m128i m16) {
    for (int k = 0; k + 4 <= n; k += 4)
        blend4<M, Modulated>(dst + k * 4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k * 4)), m16);
}

// Samples and blends a run of interior pixels, four at a time, without a staging buffer.
// Returns how many pixels it did (all of them).
template <Mode M, bool Modulated>
int interiorBlendSse2(uint8_t* dst, const Sampler& sm, int64_t u, int64_t v, int64_t du, int64_t dv, int n,
                      __m128i m16) {
    int k = 0;
    int64_t s = u - kHalf, t = v - kHalf;
    __m128i s32 = lanes4(s, du), t32 = lanes4(t, dv);
    const __m128i ds32 = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(4 * du)));
    const __m128i dt32 = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(4 * dv)));
    for (; k + 4 <= n; k += 4) {
        const Weights4 w = weights4(s32, t32);
        const uint8_t* pA = sm.at(static_cast<int>(s >> 32), static_cast<int>(t >> 32));
        const uint8_t* pB = sm.at(static_cast<int>((s + du) >> 32), static_cast<int>((t + dv) >> 32));
        const uint8_t* pC = sm.at(static_cast<int>((s + 2 * du) >> 32), static_cast<int>((t + 2 * dv) >> 32));
        const uint8_t* pD = sm.at(static_cast<int>((s + 3 * du) >> 32), static_cast<int>((t + 3 * dv) >> 32));
        const __m128i lo = bilerp2(pA, pB, sm.stride, w.wyAB, w.wxA, w.wxB);
        const __m128i hi = bilerp2(pC, pD, sm.stride, w.wyCD, w.wxC, w.wxD);
        blend4<M, Modulated>(dst + k * 4, _mm_packus_epi16(lo, hi), m16);
        s += 4 * du;
        t += 4 * dv;
        s32 = _mm_add_epi32(s32, ds32);
        t32 = _mm_add_epi32(t32, dt32);
    }
    if (k < n) {
        // The last one to three pixels: sampled as four (repeating the last position, so no
        // texel outside the run is read) and blended in a copy, of which only they go back.
        const int left = n - k;
        int64_t ps[4], pt[4];
        for (int i = 0; i < 4; ++i) {
            const int step = std::min(i, left - 1);
            ps[i] = s + step * du;
            pt[i] = t + step * dv;
        }
        const auto lo32 = [](int64_t x) { return static_cast<int>(static_cast<uint32_t>(x)); };
        const Weights4 w = weights4(_mm_setr_epi32(lo32(ps[0]), lo32(ps[1]), lo32(ps[2]), lo32(ps[3])),
                                    _mm_setr_epi32(lo32(pt[0]), lo32(pt[1]), lo32(pt[2]), lo32(pt[3])));
        const uint8_t* p[4];
        for (int i = 0; i < 4; ++i) p[i] = sm.at(static_cast<int>(ps[i] >> 32), static_cast<int>(pt[i] >> 32));
        const __m128i lo = bilerp2(p[0], p[1], sm.stride, w.wyAB, w.wxA, w.wxB);
        const __m128i hi = bilerp2(p[2], p[3], sm.stride, w.wyCD, w.wxC, w.wxD);
        alignas(16) uint8_t copy[16] = {};
        std::memcpy(copy, dst + k * 4, static_cast<size_t>(left) * 4);
        blend4<M, Modulated>(copy, _mm_packus_epi16(lo, hi), m16);
        std::memcpy(dst + k * 4, copy, static_cast<size_t>(left) * 4);
        k = n;
    }
    return k;
}

using BlendRunFn = void (*)(uint8_t*, const uint8_t*, int, __m128i);
using InteriorFn = int (*)(uint8_t*, const Sampler&, int64_t, int64_t, int64_t, int64_t, int, __m128i);

template <Mode M>
constexpr BlendRunFn blendRunFor(bool modulated) {
    return modulated ? blendRunSse2<M, true> : blendRunSse2<M, false>;
}
template <Mode M>
constexpr InteriorFn interiorFor(bool modulated) {
    return modulated ? interiorBlendSse2<M, true> : interiorBlendSse2<M, false>;
}

// The SSE2 kernels for a mode, or nulls where only the portable code applies.
// What the whole-run kernel needs of a quad beyond a row's start, worked out once per quad:
// the texel steps from a row's first pixel to each of eight lanes, and the clamp limits.
struct SpanSteps {
    alignas(32) int64_t u[8];
    alignas(32) int64_t v[8];
    int64_t u8, v8;  // eight pixels' step
    int32_t lastX, lastY, limitX, limitY, stride;
    SpanSteps(int64_t du, int64_t dv, const Sampler& sm)
        : u8(8 * du), v8(8 * dv), lastX(sm.w - 2), lastY(sm.h - 2), limitX((sm.w - 1) * 128),
          limitY((sm.h - 1) * 128), stride(static_cast<int32_t>(sm.stride)) {
        for (int k = 0; k < 8; ++k) {
            u[k] = k * du;
            v[k] = k * dv;
        }
    }
};

// One clip's rows for the whole-run kernel: `out` is the first row at the quad's first column.
struct SpanJob {
    uint8_t* out;
    size_t dstStride;
    const Sampler* sampler;
    const SpanSteps* steps;
    int rows, n;
    Range clip;
    int64_t u, v, dUx, dVx, dUy, dVy;
    SpanStepper coverU, coverV;
    ContentTrim trim;
    __m128i m16;
    const uint8_t* blocks;  // PreparedTexels::blocks, or null
};

using SpanFn = uint64_t (*)(const SpanJob&);

struct Kernels {
    BlendRunFn blend = nullptr;
    InteriorFn interior = nullptr;
    SpanFn span = nullptr;  // whole covered runs, edges included
    SpanFn spanBlocks = nullptr;  // the same reading a PreparedTexels' blocks
    InteriorFn rowInterior = nullptr;  // interior runs along one texel row (dv = 0)
    bool spansReadSteps = false;  // span and spanBlocks read SpanJob::steps
    __m128i m16;
};

#if PLUMTOPIA_RASTER_AVX2
// The SSE2 kernels' arithmetic on eight pixels at a time (two per 128-bit half).
PLUMTOPIA_AVX2_FN inline __m256i div255y(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}
PLUMTOPIA_AVX2_FN inline __m256i alphas16y(__m256i p) {  // one byte shuffle rather than two word ones
    const __m256i alpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                           6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    return _mm256_shuffle_epi8(p, alpha);
}
PLUMTOPIA_AVX2_FN inline __m256i scaleByInverseAlphaY(__m256i d16, __m256i s16) {
    return div255y(_mm256_mullo_epi16(d16, _mm256_xor_si256(alphas16y(s16), _mm256_set1_epi16(255))));
}

template <bool Masked>
PLUMTOPIA_AVX2_FN inline void store8(uint8_t* dst, __m256i v, __m256i mask) {
    if constexpr (Masked) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst), mask, v);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
    }
}

// Blends eight source pixels given as 16-bit lanes: sl holds pixels 0, 1 | 4, 5 and sh
// pixels 2, 3 | 6, 7 (what unpacking eight packed pixels against zero gives). With Masked,
// only the pixels whose lane in `mask` is all ones are read and written. `opaquePossible`
// false skips looking for a run of opaque sources (a modulation below full alpha).
// SkipClear: return early where all eight are transparent black (blending them changes
// nothing, so leaving the test out gives the same pixels where it would mispredict).
template <Mode M, bool Modulated, bool Masked = false, bool SkipClear = true>
PLUMTOPIA_AVX2_FN inline void blend8w(uint8_t* dst, __m256i sl, __m256i sh, __m256i m16, bool opaquePossible,
                                      __m256i mask = __m256i{}) {
    const __m256i zero = _mm256_setzero_si256();
    if constexpr (SkipClear) {
        const __m256i any = _mm256_or_si256(sl, sh);
        if (_mm256_testz_si256(any, any)) return;  // nothing to add or cut
    }
    if constexpr (Modulated) {
        sl = div255y(_mm256_mullo_epi16(sl, m16));
        sh = div255y(_mm256_mullo_epi16(sh, m16));
    }
    if constexpr (M == Mode::Over) {
        if (opaquePossible) {
            const __m256i alpha = _mm256_set1_epi64x(static_cast<long long>(0x00FF000000000000ull));
            const __m256i both = _mm256_and_si256(_mm256_and_si256(sl, sh), alpha);
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(both, alpha)) == -1) {
                store8<Masked>(dst, _mm256_packus_epi16(sl, sh), mask);
                return;
            }
        }
    }
    const __m256i d = Masked ? _mm256_maskload_epi32(reinterpret_cast<const int*>(dst), mask)
                             : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    __m256i r;
    if constexpr (M == Mode::Over || M == Mode::Erase) {
        __m256i lo = scaleByInverseAlphaY(_mm256_unpacklo_epi8(d, zero), sl);
        __m256i hi = scaleByInverseAlphaY(_mm256_unpackhi_epi8(d, zero), sh);
        if constexpr (M == Mode::Over) {
            lo = _mm256_add_epi16(lo, sl);
            hi = _mm256_add_epi16(hi, sh);
        }
        r = _mm256_packus_epi16(lo, hi);
    } else if constexpr (M == Mode::AddOne) {
        r = _mm256_adds_epu8(_mm256_packus_epi16(sl, sh), d);
    } else {
        static_assert(M == Mode::AddSrcAlpha);
        const __m256i lo = div255y(_mm256_mullo_epi16(sl, alphas16y(sl)));
        const __m256i hi = div255y(_mm256_mullo_epi16(sh, alphas16y(sh)));
        r = _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), d);
    }
    store8<Masked>(dst, r, mask);
}

// The same for eight packed pixels.
template <Mode M, bool Modulated, bool Masked = false>
PLUMTOPIA_AVX2_FN inline void blend8(uint8_t* dst, __m256i s, __m256i m16, __m256i mask = __m256i{}) {
    const __m256i zero = _mm256_setzero_si256();
    blend8w<M, Modulated, Masked>(dst, _mm256_unpacklo_epi8(s, zero), _mm256_unpackhi_epi8(s, zero), m16, true, mask);
}

inline long long load8(const uint8_t* p) {
    long long v;
    std::memcpy(&v, p, 8);
    return v;
}

// Four bilinear samples: pixels (p0, p1) in the low half, (p2, p3) in the high half, as
// 16-bit lanes; the same integer sum as bilerp() (no rounding before the last shift, so the
// order of the passes does not matter). The vertical pass multiplies bytes: texels move by
// -128 into signed range, each weight pair (128 - fy, fy) sums to 128, so the sum comes out
// exactly 128 * 128 low, and then 128 * 128 * 128 after the horizontal pass, added back
// before the rounding. wyEven / wxEven hold the weights of p0 and p2, wyOdd / wxOdd of p1
// and p3: byte pairs (128 - fy, fy) and 16-bit pairs (128 - fx, fx).
// The blocks are at base + o0 ... base + o3.
PLUMTOPIA_AVX2_FN inline __m256i bilerp4(const uint8_t* base, std::ptrdiff_t o0, std::ptrdiff_t o1, std::ptrdiff_t o2,
                                         std::ptrdiff_t o3, size_t stride, __m256i wyEven, __m256i wyOdd, __m256i wxEven,
                                         __m256i wxOdd) {
    const uint8_t* below = base + stride;
    const __m256i top = _mm256_setr_epi64x(load8(base + o0), load8(base + o1), load8(base + o2), load8(base + o3));
    const __m256i bot = _mm256_setr_epi64x(load8(below + o0), load8(below + o1), load8(below + o2), load8(below + o3));
    const __m256i any = _mm256_or_si256(top, bot);
    if (_mm256_testz_si256(any, any)) return _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i t = _mm256_xor_si256(top, bias), b = _mm256_xor_si256(bot, bias);
    // Per pixel: top-left, bottom-left, top-right, bottom-right of each channel, in turn.
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i even = _mm256_shuffle_epi8(_mm256_unpacklo_epi8(t, b), order);
    const __m256i odd = _mm256_shuffle_epi8(_mm256_unpackhi_epi8(t, b), order);
    // Left and right column sums per channel, then across.
    __m256i e = _mm256_madd_epi16(_mm256_maddubs_epi16(wyEven, even), wxEven);
    __m256i o = _mm256_madd_epi16(_mm256_maddubs_epi16(wyOdd, odd), wxOdd);
    const __m256i rounding = _mm256_set1_epi32((128 * 128 * 128) + 8192);
    e = _mm256_srai_epi32(_mm256_add_epi32(e, rounding), 14);
    o = _mm256_srai_epi32(_mm256_add_epi32(o, rounding), 14);
    return _mm256_packs_epi32(e, o);
}

// Eight samples in pixel order from the 2 x 2 blocks at p[0..7]; s32, t32 hold the low 32
// bits of each pixel's texel position (moved back by half a texel), whose top seven bits
// are the weights.
// Eight samples as 16-bit lanes, in blend8w()'s order.
struct Samples8 {
    __m256i lo, hi;
};
template <typename Offset>
PLUMTOPIA_AVX2_INLINE inline Samples8 bilerpWeighted8(const uint8_t* base, const Offset* o, size_t stride, __m256i fx,
                                                      __m256i fy);

template <typename Offset>
PLUMTOPIA_AVX2_INLINE inline Samples8 bilerp8(const uint8_t* base, const Offset* o, size_t stride, __m256i s32,
                                              __m256i t32) {
    return bilerpWeighted8(base, o, stride, _mm256_srli_epi32(s32, 25), _mm256_srli_epi32(t32, 25));
}

// The same with each pixel's weights given as 32-bit lanes (0 to 128: 128 puts all the
// weight on the block's right column or bottom row).
template <typename Offset>
PLUMTOPIA_AVX2_INLINE inline Samples8 bilerpWeighted8(const uint8_t* base, const Offset* o, size_t stride, __m256i fx,
                                                      __m256i fy) {
    const __m256i k128 = _mm256_set1_epi32(128);
    __m256i wy = _mm256_or_si256(_mm256_sub_epi32(k128, fy), _mm256_slli_epi32(fy, 8));  // bytes 128 - fy, fy
    wy = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(k128, fx), _mm256_slli_epi32(fx, 16));
    // Halves: pixels 0-3 and 4-7. The first call takes 0, 1 | 4, 5, the second 2, 3 | 6, 7,
    // so the final pack puts all eight back in order.
    const __m256i first = bilerp4(base, o[0], o[1], o[4], o[5], stride, _mm256_shuffle_epi32(wy, _MM_SHUFFLE(0, 0, 0, 0)),
                                  _mm256_shuffle_epi32(wy, _MM_SHUFFLE(1, 1, 1, 1)),
                                  _mm256_shuffle_epi32(wx, _MM_SHUFFLE(0, 0, 0, 0)),
                                  _mm256_shuffle_epi32(wx, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m256i second = bilerp4(base, o[2], o[3], o[6], o[7], stride, _mm256_shuffle_epi32(wy, _MM_SHUFFLE(2, 2, 2, 2)),
                                   _mm256_shuffle_epi32(wy, _MM_SHUFFLE(3, 3, 3, 3)),
                                   _mm256_shuffle_epi32(wx, _MM_SHUFFLE(2, 2, 2, 2)),
                                   _mm256_shuffle_epi32(wx, _MM_SHUFFLE(3, 3, 3, 3)));
    return {first, second};
}

// The low 32 bits of the 64-bit lanes of a (pixels 0-3) and b (pixels 4-7), in pixel order.
PLUMTOPIA_AVX2_FN inline __m256i lowHalves(__m256i a, __m256i b) {
    const __m256i mixed = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm256_permute4x64_epi64(mixed, _MM_SHUFFLE(3, 1, 2, 0));
}

// Byte offsets of four texel blocks from 64-bit texel positions (non-negative, Q32.32).
PLUMTOPIA_AVX2_FN inline __m256i offsets4(__m256i s, __m256i t, __m256i stride) {
    return _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(t, 32), stride),
                            _mm256_slli_epi64(_mm256_srli_epi64(s, 32), 2));
}

template <Mode M, bool Modulated>
// The steps come from sm.steps.
PLUMTOPIA_AVX2_FN int interiorBlendAvx2(uint8_t* dst, const Sampler& sm, int64_t u, int64_t v, int64_t, int64_t, int n,
                                        __m128i m16x) {
    const __m256i m16 = _mm256_broadcastsi128_si256(m16x);
    // A modulated source reaches full alpha only under a full-alpha modulation.
    const bool opaquePossible = !Modulated || _mm_extract_epi16(m16x, 3) == 255;
    const auto lo32 = [](int64_t x) { return static_cast<int>(static_cast<uint32_t>(x)); };
    // Positions of pixels 0-3 and 4-7 as 64-bit lanes, and their low halves for the weights.
    const SpanSteps& st = *sm.steps;
    const __m256i s = _mm256_set1_epi64x(u - kHalf), t = _mm256_set1_epi64x(v - kHalf);
    const __m256i* lanesU = reinterpret_cast<const __m256i*>(st.u);
    const __m256i* lanesV = reinterpret_cast<const __m256i*>(st.v);
    __m256i sa = _mm256_add_epi64(s, _mm256_load_si256(lanesU)), sb = _mm256_add_epi64(s, _mm256_load_si256(lanesU + 1));
    __m256i ta = _mm256_add_epi64(t, _mm256_load_si256(lanesV)), tb = _mm256_add_epi64(t, _mm256_load_si256(lanesV + 1));
    const __m256i ds8 = _mm256_set1_epi64x(st.u8), dt8 = _mm256_set1_epi64x(st.v8);
    // The low halves of the eight positions, in pixel order, for the weights.
    __m256i s32 = lowHalves(sa, sb), t32 = lowHalves(ta, tb);
    const __m256i ds32 = _mm256_set1_epi32(lo32(st.u8)), dt32 = _mm256_set1_epi32(lo32(st.v8));
    const __m256i stride = _mm256_set1_epi64x(static_cast<long long>(sm.stride));
    alignas(32) int64_t offsets[8];
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), offsets4(sa, ta, stride));
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + 4), offsets4(sb, tb, stride));
        const Samples8 px = bilerp8(sm.pixels, offsets, sm.stride, s32, t32);
        blend8w<M, Modulated>(dst + k * 4, px.lo, px.hi, m16, opaquePossible);
        sa = _mm256_add_epi64(sa, ds8);
        ta = _mm256_add_epi64(ta, dt8);
        sb = _mm256_add_epi64(sb, ds8);
        tb = _mm256_add_epi64(tb, dt8);
        s32 = _mm256_add_epi32(s32, ds32);
        t32 = _mm256_add_epi32(t32, dt32);
    }
    if (k < n) {
        // The last one to seven: lanes past the run point at the run's last texel block (their
        // results are thrown away) and are masked out of the blend.
        const int left = n - k;
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), offsets4(sa, ta, stride));
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + 4), offsets4(sb, tb, stride));
        for (int i = left; i < 8; ++i) offsets[i] = offsets[left - 1];
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const Samples8 px = bilerp8(sm.pixels, offsets, sm.stride, s32, t32);
        blend8w<M, Modulated, true>(dst + k * 4, px.lo, px.hi, m16, opaquePossible, mask);
    }
    return n;
}

// Which texel block a lane reads, and its weights, along one axis. p7 is the position in
// 1/128 texel (the integer part times 128 plus the seven weight bits). Clamped to
// [0, 128 (size - 1)] and split with the block index at most size - 2, every pixel of the
// quad, at its edges too, reads a whole 2 x 2 block inside the texture: before the first
// texel the weight goes all to it (0), past the last texel all to that one (128), which is
// what clamping each neighbour gives, the edge texel twice.
struct Axis8 {
    __m256i index, weight;
};
PLUMTOPIA_AVX2_FN inline Axis8 clampedAxis8(__m256i p7, __m256i limit, __m256i last) {
    p7 = _mm256_min_epi32(_mm256_max_epi32(p7, _mm256_setzero_si256()), limit);
    const __m256i index = _mm256_min_epi32(_mm256_srli_epi32(p7, 7), last);
    return {index, _mm256_sub_epi32(p7, _mm256_slli_epi32(index, 7))};
}

// Bits 25 to 56 of each 64-bit lane of a (pixels 0-3) and b (pixels 4-7), in pixel order:
// a Q32.32 position in 1/128 texel, exact while it lies within 2^24 texels of the origin.
PLUMTOPIA_AVX2_FN inline __m256i sevenBitPositions(__m256i a, __m256i b) {
    return lowHalves(_mm256_srli_epi64(a, 25), _mm256_srli_epi64(b, 25));
}

constexpr int64_t kLow25 = (int64_t{1} << 25) - 1;

// What the whole-run kernel keeps in registers over all the rows of a quad.
struct SpanConstants {
    __m256i m16, u0, u1, v0, v1, ds8, dt8, lastX, lastY, limitX, limitY, stride, blockRow;
    // Eight pixels' step split at bit 25 (1/128 texel), for blockSpanAvx2.
    __m256i ds8High, ds8Low, dt8High, dt8Low;
    const uint8_t* pixels;
    size_t srcStride;
    bool opaquePossible;
};

PLUMTOPIA_AVX2_INLINE inline SpanConstants spanConstants(const Sampler& sm, const SpanSteps& st, __m128i m16x,
                                                         bool modulated) {
    const __m256i* lanesU = reinterpret_cast<const __m256i*>(st.u);
    const __m256i* lanesV = reinterpret_cast<const __m256i*>(st.v);
    return {_mm256_broadcastsi128_si256(m16x),
            _mm256_load_si256(lanesU),
            _mm256_load_si256(lanesU + 1),
            _mm256_load_si256(lanesV),
            _mm256_load_si256(lanesV + 1),
            _mm256_set1_epi64x(st.u8),
            _mm256_set1_epi64x(st.v8),
            _mm256_set1_epi32(st.lastX),
            _mm256_set1_epi32(st.lastY),
            _mm256_set1_epi32(st.limitX),
            _mm256_set1_epi32(st.limitY),
            _mm256_set1_epi32(st.stride),
            _mm256_set1_epi32((sm.w + 1) * 16),
            _mm256_set1_epi32(static_cast<int>(st.u8 >> 25)),
            _mm256_set1_epi32(static_cast<int>(st.u8 & kLow25)),
            _mm256_set1_epi32(static_cast<int>(st.v8 >> 25)),
            _mm256_set1_epi32(static_cast<int>(st.v8 & kLow25)),
            sm.pixels,
            sm.stride,
            // A modulated source reaches full alpha only under a full-alpha modulation.
            !modulated || _mm_extract_epi16(m16x, 3) == 255};
}

// Two pixels' samples (lanes) from the prepared blocks at a and b.
PLUMTOPIA_AVX2_INLINE inline __m256i blockPairSum(const uint8_t* a, const uint8_t* b, __m256i wy, __m256i wx) {
    const __m256i texels = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    const __m256i e = _mm256_madd_epi16(_mm256_maddubs_epi16(wy, texels), wx);
    return _mm256_srai_epi32(_mm256_add_epi32(e, _mm256_set1_epi32((128 * 128 * 128) + 8192)), 14);
}

// Byte offsets of the prepared blocks at positions x7, y7 in 1/128 texel (blocks from texel -1).
PLUMTOPIA_AVX2_INLINE inline __m256i blockOffsets8(__m256i x7, __m256i y7, __m256i blockRow) {
    return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(y7, 7), blockRow),
                            _mm256_slli_epi32(_mm256_srli_epi32(x7, 7), 4));
}

// Eight samples from prepared 2 x 2 blocks (PreparedTexels::blocks: each channel's top-left,
// bottom-left, top-right and bottom-right texel, moved by -128, what bilerp4() shuffles its
// loads into) at blocks + o[k], the weights the low seven bits of the positions x7, y7 in
// 1/128 texel: bilerp4()'s sums, a single load a pixel.
PLUMTOPIA_AVX2_INLINE inline Samples8 blockBilerp8(const uint8_t* blocks, const uint32_t* o, __m256i x7, __m256i y7) {
    const __m256i k128 = _mm256_set1_epi32(128), k127 = _mm256_set1_epi32(127);
    const __m256i fx = _mm256_and_si256(x7, k127), fy = _mm256_and_si256(y7, k127);
    // Bytes 128 - fy, fy twice over in each lane.
    const __m256i twice = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13,  //
                                           0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    const __m256i wy =
        _mm256_shuffle_epi8(_mm256_or_si256(_mm256_sub_epi32(k128, fy), _mm256_slli_epi32(fy, 8)), twice);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(k128, fx), _mm256_slli_epi32(fx, 16));
    // Lanes hold pixels k and k + 4, so each weight is one in-lane broadcast away.
    const __m256i p04 = blockPairSum(blocks + o[0], blocks + o[4], _mm256_shuffle_epi32(wy, _MM_SHUFFLE(0, 0, 0, 0)),
                                     _mm256_shuffle_epi32(wx, _MM_SHUFFLE(0, 0, 0, 0)));
    const __m256i p15 = blockPairSum(blocks + o[1], blocks + o[5], _mm256_shuffle_epi32(wy, _MM_SHUFFLE(1, 1, 1, 1)),
                                     _mm256_shuffle_epi32(wx, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m256i p26 = blockPairSum(blocks + o[2], blocks + o[6], _mm256_shuffle_epi32(wy, _MM_SHUFFLE(2, 2, 2, 2)),
                                     _mm256_shuffle_epi32(wx, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m256i p37 = blockPairSum(blocks + o[3], blocks + o[7], _mm256_shuffle_epi32(wy, _MM_SHUFFLE(3, 3, 3, 3)),
                                     _mm256_shuffle_epi32(wx, _MM_SHUFFLE(3, 3, 3, 3)));
    return {_mm256_packs_epi32(p04, p15), _mm256_packs_epi32(p26, p37)};
}

// Samples and blends a whole covered run, edge pixels included (see clampedAxis8), eight
// at a time. Needs a texture of at least 2 x 2 texels, under 2 GB and under 2^23 texels a side.
template <Mode M, bool Modulated>
PLUMTOPIA_AVX2_INLINE inline void spanBlendAvx2(uint8_t* dst, const SpanConstants& c, int64_t u, int64_t v, int n) {
    const __m256i s = _mm256_set1_epi64x(u - kHalf), t = _mm256_set1_epi64x(v - kHalf);
    __m256i sa = _mm256_add_epi64(s, c.u0), sb = _mm256_add_epi64(s, c.u1);
    __m256i ta = _mm256_add_epi64(t, c.v0), tb = _mm256_add_epi64(t, c.v1);
    alignas(32) uint32_t offsets[8];  // non-negative: zero-extended for free
    for (int k = 0; k < n; k += 8) {
        const Axis8 x = clampedAxis8(sevenBitPositions(sa, sb), c.limitX, c.lastX);
        const Axis8 y = clampedAxis8(sevenBitPositions(ta, tb), c.limitY, c.lastY);
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets),
                           _mm256_add_epi32(_mm256_mullo_epi32(y.index, c.stride), _mm256_slli_epi32(x.index, 2)));
        const Samples8 px = bilerpWeighted8(c.pixels, offsets, c.srcStride, x.weight, y.weight);
        if (k + 8 <= n) {
            blend8w<M, Modulated>(dst + k * 4, px.lo, px.hi, c.m16, c.opaquePossible);
        } else {
            // Lanes past the run sampled harmlessly inside the texture; they are masked out.
            const __m256i mask =
                _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            blend8w<M, Modulated, true>(dst + k * 4, px.lo, px.hi, c.m16, c.opaquePossible, mask);
        }
        sa = _mm256_add_epi64(sa, c.ds8);
        ta = _mm256_add_epi64(ta, c.dt8);
        sb = _mm256_add_epi64(sb, c.ds8);
        tb = _mm256_add_epi64(tb, c.dt8);
    }
}

// One position per lane in 1/128 texel, stepped exactly without 64-bit lanes: the high part
// (bits 25 and up of the Q32.32 position) and the 25 bits below it.
struct Position8 {
    __m256i high, low;
};
PLUMTOPIA_AVX2_INLINE inline Position8 position8(__m256i a, __m256i b) {
    const __m256i low = _mm256_set1_epi64x(kLow25);
    return {sevenBitPositions(a, b), lowHalves(_mm256_and_si256(a, low), _mm256_and_si256(b, low))};
}
PLUMTOPIA_AVX2_INLINE inline void step8(Position8& p, __m256i high, __m256i low) {
    p.low = _mm256_add_epi32(p.low, low);
    p.high = _mm256_add_epi32(p.high, _mm256_add_epi32(high, _mm256_srli_epi32(p.low, 25)));
    p.low = _mm256_and_si256(p.low, _mm256_set1_epi32(static_cast<int>(kLow25)));
}

// Up to 128 pixels of a row for the block kernel, worked out before they are drawn: each
// group of eight pixels' block offsets (lanes past the run: block 0) and positions in 1/128
// texel. PreparedTexels' ring of edge blocks spares the clamping: a covered pixel's block
// index and weight are its position's two parts as they are, once moved on by a texel.
// Planned a piece ahead, the offsets are read back well after the stores that wrote them;
// read back at once, each group's loads waited on its store.
struct BlockPlan8 {
    static constexpr int kGroups = 16;
    alignas(32) uint32_t offsets[kGroups][8];
    __m256i x7[kGroups], y7[kGroups];
    uint8_t* out;
    int n;
};

PLUMTOPIA_AVX2_INLINE inline void planBlocks8(BlockPlan8& p, const SpanConstants& c, uint8_t* out, int64_t u,
                                              int64_t v, int n) {
    const __m256i s = _mm256_set1_epi64x(u + kHalf), t = _mm256_set1_epi64x(v + kHalf);
    Position8 x7 = position8(_mm256_add_epi64(s, c.u0), _mm256_add_epi64(s, c.u1));
    Position8 y7 = position8(_mm256_add_epi64(t, c.v0), _mm256_add_epi64(t, c.v1));
    p.out = out;
    p.n = n;
    for (int g = 0; g * 8 < n; ++g) {
        __m256i o = blockOffsets8(x7.high, y7.high, c.blockRow);
        const int left = n - g * 8;
        if (left < 8)
            o = _mm256_and_si256(o, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(p.offsets[g]), o);
        p.x7[g] = x7.high;
        p.y7[g] = y7.high;
        step8(x7, c.ds8High, c.ds8Low);
        step8(y7, c.dt8High, c.dt8Low);
    }
    __asm__("" : "+m"(p.offsets));
}

// spanBlendAvx2 on a planned piece, from the prepared blocks.
template <Mode M, bool Modulated>
PLUMTOPIA_AVX2_INLINE inline void drawBlocks8(const BlockPlan8& p, const SpanConstants& c, const uint8_t* blocks) {
    for (int g = 0; g * 8 < p.n; ++g) {
        const Samples8 px = blockBilerp8(blocks, p.offsets[g], p.x7[g], p.y7[g]);
        const int left = p.n - g * 8;
        // Particles are soft: eight opaque samples in a row are too rare to look for.
        if (left >= 8) {
            blend8w<M, Modulated, false, false>(p.out + g * 32, px.lo, px.hi, c.m16, false);
        } else {
            const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            blend8w<M, Modulated, true>(p.out + g * 32, px.lo, px.hi, c.m16, false, mask);
        }
    }
}

// One row's run of a SpanJob: n pixels from out on, the first at texel position (u, v).
struct SpanRun {
    uint8_t* out;
    int64_t u, v;
    int n;
};

// Row j's run [r.lo, r.hi) of a SpanJob, the row starting at `row` and (u, v).
PLUMTOPIA_ALWAYS_INLINE SpanRun spanRun(const SpanJob& job, int j, uint8_t* row, int64_t u, int64_t v, Range r) {
    // Particles land all over a frame bigger than the caches: ask for the pixels a few rows
    // down (about where this row's lie) while this one is blended.
    constexpr int kPrefetchRows = 2;
    if (j + kPrefetchRows < job.rows) {
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(row + kPrefetchRows * job.dstStride);
        const uintptr_t first = (ahead + static_cast<uintptr_t>(r.lo) * 4) & ~uintptr_t{63};
        const uintptr_t last = ahead + static_cast<uintptr_t>(r.hi) * 4 - 1;
        for (uintptr_t line = first; line <= last; line += 64)
            _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
    }
    return {row + static_cast<size_t>(r.lo) * 4, u + r.lo * job.dUx, v + r.lo * job.dVx, r.hi - r.lo};
}

// The runs of a SpanJob's rows in turn, coverage, clip and content trim applied: the row
// walk every level's whole-run kernel shares.
class SpanRows {
public:
    explicit SpanRows(const SpanJob& job)
        : job_(job), coverU_(job.coverU), coverV_(job.coverV), trim_(job.trim), u_(job.u), v_(job.v), row_(job.out) {}
    // The next row with pixels to draw, or false after the last.
    PLUMTOPIA_ALWAYS_INLINE bool next(SpanRun& run) {
        while (j_ < job_.rows) {
            const int j = j_++;
            uint8_t* const row = row_;
            const int64_t u = u_, v = v_;
            row_ += job_.dstStride;
            u_ += job_.dUy;
            v_ += job_.dVy;
            Range r = intersect(intersect(coverU_.range(job_.n), coverV_.range(job_.n)), job_.clip);
            coverU_.next();
            coverV_.next();
            if (r.empty()) {
                if (trim_.on()) trim_.next();
                continue;
            }
            covered_ += static_cast<uint64_t>(r.hi - r.lo);
            if (trim_.on()) {
                r = intersect(r, trim_.range(job_.n));
                trim_.next();
                if (r.empty()) continue;
            }
            run = spanRun(job_, j, row, u, v, r);
            return true;
        }
        return false;
    }
    // Pixels the rows walked so far covered, trimmed ones included.
    uint64_t covered() const { return covered_; }

private:
    const SpanJob& job_;
    SpanStepper coverU_, coverV_;
    ContentTrim trim_;
    int64_t u_, v_;
    uint8_t* row_;
    int j_ = 0;
    uint64_t covered_ = 0;
};

// Every row of one clip through spanBlendAvx2, in one call: a small quad's rows are short,
// so the kernel's constants are set up once per quad rather than once per row.
template <Mode M, bool Modulated>
PLUMTOPIA_AVX2_FN uint64_t spanRowsAvx2(const SpanJob& job) {
    const SpanConstants c = spanConstants(*job.sampler, *job.steps, job.m16, Modulated);
    SpanRows rows(job);
    SpanRun r;
    while (rows.next(r)) spanBlendAvx2<M, Modulated>(r.out, c, r.u, r.v, r.n);
    return rows.covered();
}

// Plans the next piece of the rows' runs into p (`run` holds what is left of the current one).
PLUMTOPIA_AVX2_INLINE inline bool planNext8(SpanRows& rows, SpanRun& run, BlockPlan8& p, const SpanConstants& c,
                                            const SpanJob& job) {
    if (run.n == 0 && !rows.next(run)) return false;
    const int n = std::min(run.n, BlockPlan8::kGroups * 8);
    planBlocks8(p, c, run.out, run.u, run.v, n);
    run.out += static_cast<size_t>(n) * 4;
    run.u += n * job.dUx;
    run.v += n * job.dVx;
    run.n -= n;
    return true;
}

// The same from a PreparedTexels' blocks, each piece planned while the one before is drawn.
template <Mode M, bool Modulated>
PLUMTOPIA_AVX2_FN uint64_t blockRowsAvx2(const SpanJob& job) {
    const SpanConstants c = spanConstants(*job.sampler, *job.steps, job.m16, Modulated);
    SpanRows rows(job);
    SpanRun run{nullptr, 0, 0, 0};
    BlockPlan8 plans[2];
    int next = 0;
    bool planned = planNext8(rows, run, plans[0], c, job);
    while (planned) {
        planned = planNext8(rows, run, plans[next ^ 1], c, job);
        drawBlocks8<M, Modulated>(plans[next], c, job.blocks);
        next ^= 1;
    }
    return rows.covered();
}

// Two pixels' horizontal pass: the vertical sums of the texel pairs at a and b (l0..l3 then
// r0..r3, 16 bits each) weighted by w, the pairs (128 - fx, fx) of a then of b; 32-bit results.
PLUMTOPIA_AVX2_INLINE inline __m256i horizontalPair(const uint8_t* a, const uint8_t* b, __m256i w, __m256i pairs) {
    const __m256i lr = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    const __m256i sum = _mm256_madd_epi16(_mm256_shuffle_epi8(lr, pairs), w);
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(8192)), 14);
}

// Interior pixels of a row whose texel row does not change along it (no turn: dv = 0), the
// common case of scaled backgrounds. The two texel rows are first blended vertically into
// 16-bit sums, l = top (128 - fy) + bottom fy for every texel the run reads, and each pixel
// then blends two neighbouring sums horizontally, (l wx0 + r fx + 8192) >> 14: bilerp()'s
// very sums. Runs that would read more texels than the row buffer holds go to the general kernel.
template <Mode M, bool Modulated>
PLUMTOPIA_AVX2_FN int rowInteriorBlendAvx2(uint8_t* dst, const Sampler& sm, int64_t u, int64_t v, int64_t du,
                                           int64_t dv, int n, __m128i m16x) {
    constexpr int kRowTexels = 2048;
    const int64_t s = u - kHalf, t = v - kHalf;
    const int groups = n / 8;
    const int64_t sLast = s + static_cast<int64_t>(groups * 8 - 1) * du;
    const int64_t xa = s >> 32, xb = sLast >> 32;
    const int64_t xmin = std::min(xa, xb), xmax = std::max(xa, xb);
    if (groups == 0 || xmax + 2 - xmin > kRowTexels) return interiorBlendAvx2<M, Modulated>(dst, sm, u, v, du, dv, n, m16x);
    // The vertical pass over texels [xmin, xmax + 1].
    alignas(32) uint16_t row[kRowTexels * 4 + 16];
    const int y = static_cast<int>(t >> 32);
    const unsigned fy = static_cast<unsigned>(t >> 25) & 127;
    const uint8_t* top = sm.at(static_cast<int>(xmin), y);
    const uint8_t* bottom = top + sm.stride;
    const int count = static_cast<int>(xmax + 2 - xmin);
    const __m256i wy0 = _mm256_set1_epi16(static_cast<short>(128 - fy)), wy = _mm256_set1_epi16(static_cast<short>(fy));
    // The next pixel rows read the texel rows below these two: a tile's short piece of a big
    // picture is no stream the hardware sees coming, so they are asked for now.
    const uint8_t* ahead = y + 3 < sm.h ? bottom + 2 * sm.stride : bottom;
    for (int b = 0; b < count * 4 + 64; b += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(ahead - sm.stride + b), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + b), _MM_HINT_T0);
    }
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 4)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 4)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(row + x * 4),
                           _mm256_add_epi16(_mm256_mullo_epi16(a, wy0), _mm256_mullo_epi16(b, wy)));
    }
    for (; x < count; ++x)
        for (int c = 0; c < 4; ++c)
            row[x * 4 + c] = static_cast<uint16_t>(top[x * 4 + c] * (128 - fy) + bottom[x * 4 + c] * fy);

    const __m256i m16 = _mm256_broadcastsi128_si256(m16x);
    const bool opaquePossible = !Modulated || _mm_extract_epi16(m16x, 3) == 255;
    // [l0 l1 l2 l3 r0 r1 r2 r3] -> [l0 r0 l1 r1 l2 r2 l3 r3], per half.
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i k128 = _mm256_set1_epi32(128);
    const auto lo32 = [](int64_t q) { return static_cast<int>(static_cast<uint32_t>(q)); };
    __m256i s32 = _mm256_setr_epi32(lo32(s), lo32(s + du), lo32(s + 2 * du), lo32(s + 3 * du), lo32(s + 4 * du),
                                    lo32(s + 5 * du), lo32(s + 6 * du), lo32(s + 7 * du));
    const __m256i ds32 = _mm256_set1_epi32(lo32(8 * du));
    const uint8_t* base = reinterpret_cast<const uint8_t*>(row) - xmin * 8;
    if (du == kOne) {
        // One texel per pixel: the same weights all along, and neighbours side by side.
        const int fx = static_cast<int>(s >> 25) & 127;
        const __m256i w = _mm256_set1_epi32((128 - fx) | (fx << 16));
        const __m256i rounding = _mm256_set1_epi32(8192);
        const uint16_t* at = row;  // the run's first texel is the row's first
        for (int g = 0; g < groups; ++g, at += 32) {
            // Texels 0-3 | 4-7 and, one texel on, 1-4 | 5-8, for pixels 0-3 and 4-7.
            const __m256i l0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i l1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(at + 16));
            const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4));
            const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 20));
            // Eight pixels over clear texels sample to nothing: skipped before the horizontal pass.
            const __m256i any = _mm256_or_si256(_mm256_or_si256(l0, l1), r1);
            if (_mm256_testz_si256(any, any)) continue;
            // unpacklo: pixels 0 | 2 of the four; unpackhi: 1 | 3.
            const __m256i a02 = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(l0, r0), w), rounding), 14);
            const __m256i a13 = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(l0, r0), w), rounding), 14);
            const __m256i b02 = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(l1, r1), w), rounding), 14);
            const __m256i b13 = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(l1, r1), w), rounding), 14);
            const __m256i a = _mm256_packs_epi32(a02, a13), b = _mm256_packs_epi32(b02, b13);  // [0 1 | 2 3], [4 5 | 6 7]
            blend8w<M, Modulated>(dst + g * 32, _mm256_permute2x128_si256(a, b, 0x20),
                                  _mm256_permute2x128_si256(a, b, 0x31), m16, opaquePossible);
        }
    } else {
    int64_t p = s;
    for (int g = 0; g < groups; ++g) {
        const uint8_t* at[8];
        for (int k = 0; k < 8; ++k, p += du) at[k] = base + (p >> 32) * 8;
        const __m256i fx = _mm256_srli_epi32(s32, 25);
        const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(k128, fx), _mm256_slli_epi32(fx, 16));
        const __m256i p04 = horizontalPair(at[0], at[4], _mm256_shuffle_epi32(wx, _MM_SHUFFLE(0, 0, 0, 0)), pairs);
        const __m256i p15 = horizontalPair(at[1], at[5], _mm256_shuffle_epi32(wx, _MM_SHUFFLE(1, 1, 1, 1)), pairs);
        const __m256i p26 = horizontalPair(at[2], at[6], _mm256_shuffle_epi32(wx, _MM_SHUFFLE(2, 2, 2, 2)), pairs);
        const __m256i p37 = horizontalPair(at[3], at[7], _mm256_shuffle_epi32(wx, _MM_SHUFFLE(3, 3, 3, 3)), pairs);
        blend8w<M, Modulated>(dst + g * 32, _mm256_packs_epi32(p04, p15), _mm256_packs_epi32(p26, p37), m16,
                              opaquePossible);
        s32 = _mm256_add_epi32(s32, ds32);
    }
    }
    const int done = groups * 8;
    if (done < n) interiorBlendAvx2<M, Modulated>(dst + done * 4, sm, u + done * du, v, du, dv, n - done, m16x);
    return n;
}

template <Mode M, bool Modulated>
PLUMTOPIA_AVX2_FN void blendRunAvx2(uint8_t* dst, const uint8_t* src, int n, __m128i m16x) {
    const __m256i m16 = _mm256_broadcastsi128_si256(m16x);
    int k = 0;
    for (; k + 8 <= n; k += 8)
        blend8<M, Modulated>(dst + k * 4, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k * 4)), m16);
    if (k + 4 <= n)
        blend4<M, Modulated>(dst + k * 4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k * 4)), m16x);
}

#include "engine/render/RasterizerAvx512.inc"
#endif

template <Mode M>
void selectKernels(bool modulated, bool spans, Kernels& k) {
#if PLUMTOPIA_RASTER_AVX2
    if (useAvx2()) {
        k.blend = modulated ? blendRunAvx2<M, true> : blendRunAvx2<M, false>;
        k.interior = modulated ? interiorBlendAvx2<M, true> : interiorBlendAvx2<M, false>;
        if (spans) {
            k.span = modulated ? spanRowsAvx2<M, true> : spanRowsAvx2<M, false>;
            k.spanBlocks = modulated ? blockRowsAvx2<M, true> : blockRowsAvx2<M, false>;
            k.spansReadSteps = true;
            if (useAvx512()) {
                k.span = modulated ? spanRowsAvx512<M, true> : spanRowsAvx512<M, false>;
                k.spanBlocks = modulated ? blockRowsAvx512<M, true> : blockRowsAvx512<M, false>;
                k.spansReadSteps = false;
            }
        }
        k.rowInterior = modulated ? rowInteriorBlendAvx2<M, true> : rowInteriorBlendAvx2<M, false>;
        if (useAvx512()) {
            k.interior = modulated ? interiorBlendAvx512<M, true> : interiorBlendAvx512<M, false>;
            k.rowInterior = modulated ? rowInteriorBlendAvx512<M, true> : rowInteriorBlendAvx512<M, false>;
        }
        return;
    }
#endif
    (void)spans;
    k.blend = blendRunFor<M>(modulated);
    k.interior = interiorFor<M>(modulated);
}

// `spans`: the texture suits the whole-run kernels (at least 2 x 2, offsets in 32 bits).
Kernels kernelsFor(Mode mode, Modulation m, bool spans) {
    Kernels k;
    k.m16 = _mm_setr_epi16(m.r, m.g, m.b, m.a, m.r, m.g, m.b, m.a);
    if (!useSse2()) return k;
    const bool mod = !m.isIdentity();
    switch (mode) {
        case Mode::Over: selectKernels<Mode::Over>(mod, spans, k); break;
        case Mode::Erase: selectKernels<Mode::Erase>(mod, spans, k); break;
        case Mode::AddOne: selectKernels<Mode::AddOne>(mod, spans, k); break;
        case Mode::AddSrcAlpha: selectKernels<Mode::AddSrcAlpha>(mod, spans, k); break;
        default: break;
    }
    return k;
}
#endif

void blendRunPortable(uint8_t* dst, const uint8_t* src, int n, Modulation m, Mode mode, BlendFunc f) {
    for (int k = 0; k < n; ++k) {
        const uint8_t* s = src + k * 4;
        if (mode != Mode::General && (s[0] | s[1] | s[2] | s[3]) == 0) continue;
        blendPixel(dst + k * 4, s, m, mode, f);
    }
}

}  // namespace

PreparedTexels prepareTexels(const Image& image, bool blocks) {
    PreparedTexels p;
    const int w = image.width, h = image.height;
    if (!image.pixels || w <= 0 || h <= 0 || int64_t{w} * h > kPreparedTexels || image.stride < w * 4) return p;
    p.width = w;
    p.height = h;
    const size_t stride = static_cast<size_t>(image.stride);
    for (int k = 0; k < PreparedTexels::kLevels; ++k)
        p.above[k] = contentBounds(image.pixels, stride, w, h, (1u << k) - 1);
    if (blocks && w >= 2 && h >= 2) {
        // Block (x, y) starts at texel (x - 1, y - 1), every texel index clamped: a ring of
        // blocks round the texture holds the edge texels repeated, so every pixel a quad
        // covers reads its clamped neighbours as one block, without clamping anything.
        p.blocks.resize(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1) * 16);
        uint8_t* e = p.blocks.data();
        const auto texel = [&](int x, int y) {
            return image.pixels + static_cast<size_t>(std::clamp(y, 0, h - 1)) * stride +
                   static_cast<size_t>(std::clamp(x, 0, w - 1)) * 4;
        };
        for (int y = -1; y < h; ++y)
            for (int x = -1; x < w; ++x, e += 16) {
                const uint8_t *tl = texel(x, y), *bl = texel(x, y + 1), *tr = texel(x + 1, y), *br = texel(x + 1, y + 1);
                for (int c = 0; c < 4; ++c) {
                    e[c * 4 + 0] = static_cast<uint8_t>(tl[c] ^ 0x80);
                    e[c * 4 + 1] = static_cast<uint8_t>(bl[c] ^ 0x80);
                    e[c * 4 + 2] = static_cast<uint8_t>(tr[c] ^ 0x80);
                    e[c * 4 + 3] = static_cast<uint8_t>(br[c] ^ 0x80);
                }
            }
    }
    return p;
}

void setKernelLevel(KernelLevel level) { g_level = level; }

void setPortableKernelsOnly(bool on) { setKernelLevel(on ? KernelLevel::Portable : KernelLevel::Best); }

void setBorderSkipping(bool on) { g_trim = on; }

bool kernelLevelAvailable(KernelLevel level) {
    switch (level) {
        case KernelLevel::Portable: return true;
        case KernelLevel::Sse2: return useSse2Compiled();
        case KernelLevel::Avx2: return cpuHasAvx2();
        case KernelLevel::Avx512: return cpuHasAvx512();
        case KernelLevel::Best: return true;
    }
    return false;
}

const char* activeKernels() {
    if (useAvx512()) return "avx512";
    if (useAvx2()) return "avx2";
    return useSse2() ? "sse2" : "portable";
}

void fill(const Surface& dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (!dst.pixels || dst.width <= 0 || dst.height <= 0) return;
    const uint8_t px[4] = {r, g, b, a};
    uint8_t* row0 = dst.pixels;
    for (int x = 0; x < dst.width; ++x) std::memcpy(row0 + x * 4, px, 4);
    for (int y = 1; y < dst.height; ++y)
        std::memcpy(dst.pixels + static_cast<size_t>(y) * dst.stride, row0, static_cast<size_t>(dst.width) * 4);
}

uint64_t drawQuad(const Surface& dst, const Image& src, const Mapping& mapping, Modulation mod, BlendFunc blend) {
    return drawQuad(dst, src, mapping, mod, blend, ClipRect{0, 0, dst.width, dst.height});
}

uint64_t drawQuad(const Surface& dst, const Image& src, const Mapping& mapping, Modulation mod, BlendFunc blend,
                  ClipRect clip) {
    return drawQuad(dst, src, mapping, mod, blend, &clip, 1);
}

uint64_t drawQuad(const Surface& dst, const Image& src, const Mapping& mapping, Modulation mod, BlendFunc blend,
                  const ClipRect* clips, int clipCount) {
    if (!dst.pixels || !src.pixels || src.width <= 0 || src.height <= 0 || clipCount <= 0) return 0;
    const Mode mode = modeOf(blend);
    if (mode == Mode::Keep) return 0;
    // A fully transparent source changes nothing under these modes.
    if (mod.a == 0 && mode != Mode::General) return 0;
    // Texel coordinates are reckoned from where the quad meets the surface, never from a
    // clip, so a quad drawn piece by piece (tile redraws) gives the pixels a whole draw does.

    // Q16.16 forward mapping; absurd scales or offsets draw nothing.
    // An unturned quad's (most particles') zero terms need no rounding.
    int64_t A, B = 0, C = 0, D, E, F;
    constexpr double kMaxScale = 32768.0, kMaxOffset = 16777216.0;
    if (!quantize(mapping.a, kMaxScale, A) || (mapping.b != 0.0 && !quantize(mapping.b, kMaxScale, B)) ||
        (mapping.c != 0.0 && !quantize(mapping.c, kMaxScale, C)) || !quantize(mapping.d, kMaxScale, D) ||
        !quantize(mapping.tx, kMaxOffset, E) || !quantize(mapping.ty, kMaxOffset, F))
        return 0;
    const bool unturned = B == 0 && C == 0;
    const i128 det = unturned ? i128{0} : static_cast<i128>(A) * D - static_cast<i128>(B) * C;  // Q32
    if (unturned ? A == 0 || D == 0 : det == 0) return 0;

    // Pixel rows and columns the quad can touch: the box around its corners.
    const int64_t W = src.width, H = src.height;
    int64_t minX, maxX, minY, maxY;
    if (unturned) {
        minX = std::min(E, E + A * W);
        maxX = std::max(E, E + A * W);
        minY = std::min(F, F + D * H);
        maxY = std::max(F, F + D * H);
    } else {
        const int64_t xs[4] = {E, E + A * W, E + C * H, E + A * W + C * H};
        const int64_t ys[4] = {F, F + B * W, F + D * H, F + B * W + D * H};
        minX = *std::min_element(xs, xs + 4);
        maxX = *std::max_element(xs, xs + 4);
        minY = *std::min_element(ys, ys + 4);
        maxY = *std::max_element(ys, ys + 4);
    }
    const int i0 = static_cast<int>(std::max<int64_t>(0, minX >> 16));
    const int i1 = static_cast<int>(std::min<int64_t>(dst.width, (maxX >> 16) + 1));
    const int j0 = static_cast<int>(std::max<int64_t>(0, minY >> 16));
    const int j1 = static_cast<int>(std::min<int64_t>(dst.height, (maxY >> 16) + 1));
    if (i0 >= i1 || j0 >= j1) return 0;
    auto inside = [&](const ClipRect& c) {
        return std::max(j0, c.y0) < std::min(j1, c.y1) && std::max(i0, c.x0) < std::min(i1, c.x1);
    };
    if (std::none_of(clips, clips + clipCount, inside)) return 0;

    // Inverse mapping in Q32.32 texel units per pixel, exact from the quantized forward one.
    constexpr i128 kLimit = i128{1} << 46;
    constexpr i128 k48 = i128{1} << 48, k32 = i128{1} << 32;
    const int64_t X0 = (2 * int64_t{i0} + 1) * 32768, Y0 = (2 * int64_t{j0} + 1) * 32768;  // pixel centre, Q16
    const i128 ex = X0 - E, ey = Y0 - F;
    i128 dudx, dudy, dvdx, dvdy, u0, v0;
    if (unturned) {
        // det = A D, and each quotient below has a factor of it in both its terms, which
        // leaves it as it is; two divisions fewer, and narrower.
        dudx = roundDiv64(int64_t{1} << 48, A);
        dvdy = D == A ? dudx : roundDiv64(int64_t{1} << 48, D);  // scaled alike, as particles are
        dudy = dvdx = 0;
        u0 = roundDiv(ex * k32, A);
        v0 = roundDiv(ey * k32, D);
    } else {
        dudx = roundDiv(D * k48, det);
        dudy = roundDiv(-C * k48, det);
        dvdx = roundDiv(-B * k48, det);
        dvdy = roundDiv(A * k48, det);
        u0 = roundDiv((D * ex - C * ey) * k32, det);
        v0 = roundDiv((A * ey - B * ex) * k32, det);
    }
    // A sliver thinner than a pixel's 1/16384 draws nothing.
    const auto beyond = [](i128 v) { return v > kLimit || v < -kLimit; };
    if (beyond(dudx) || beyond(dvdy) || (!unturned && (beyond(dudy) || beyond(dvdx)))) return 0;
    const int64_t u00 = static_cast<int64_t>(u0), v00 = static_cast<int64_t>(v0);
    const int64_t dUx = static_cast<int64_t>(dudx), dUy = static_cast<int64_t>(dudy);
    const int64_t dVx = static_cast<int64_t>(dvdx), dVy = static_cast<int64_t>(dvdy);

    Sampler sampler{src.pixels, static_cast<size_t>(src.stride), src.width, src.height};
    // One texel per pixel on the texel grid: blend straight from the texture's rows.
    const bool aligned = dUx == kOne && dVy == kOne && dUy == 0 && dVx == 0 &&
                         ((u00 - kHalf) & (kOne - 1)) == 0 && ((v00 - kHalf) & (kOne - 1)) == 0;

    // Skipping a transparent border pays where the quad covers at least about as many pixels
    // as the texture holds texels (the scan reads each clear border texel once); only small
    // textures are looked at, so that a piece of a big picture redrawn in one tile stays cheap.
    // A prepared texture has its borders at hand, those a faint modulation may skip as well.
    const PreparedTexels* prepared =
        src.prepared && src.prepared->width == src.width && src.prepared->height == src.height ? src.prepared : nullptr;
    bool trimming = false;
    const TexelBounds* content = nullptr;
    // Filled only where a texture without prepared bounds is scanned.
    union Scanned {
        TexelBounds bounds;
        Scanned() {}
    } scanned;
    if (g_trim && mode != Mode::General && (prepared || W * H <= kPreparedTexels)) {
        int64_t area = 0;
        for (int ci = 0; ci < clipCount; ++ci) {
            const ClipRect& c = clips[ci];
            const int64_t rows = std::min(j1, c.y1) - std::max(j0, c.y0), columns = std::min(i1, c.x1) - std::max(i0, c.x0);
            if (rows > 0 && columns > 0) area += rows * columns;
        }
        // Prepared, the bounds cost only the steppers' set-up, a few divisions a clip, and
        // their stepping along each row: a particle's prepared blocks make that row cheap
        // enough to pay however small the particle is drawn.
        constexpr int64_t kPreparedArea = 256;
        if (prepared && (2 * area >= W * H || (!prepared->blocks.empty() && area >= kPreparedArea))) {
            trimming = true;
            content = &prepared->above[skippableLevel(mod)];
        } else if (!prepared && 2 * area >= W * H) {
            trimming = true;
            content = new (&scanned.bounds)
                TexelBounds(contentBounds(src.pixels, static_cast<size_t>(src.stride), src.width, src.height, 0));
        }
    }

    alignas(16) uint8_t buffer[kChunk * 4];
    const int n = i1 - i0;
    uint64_t covered = 0;
#if PLUMTOPIA_RASTER_SSE2
    const bool spansFit = src.width >= 2 && src.height >= 2 && src.width < (1 << 23) && src.height < (1 << 23) &&
                          src.stride > 0 && static_cast<int64_t>(src.stride) * src.height < (int64_t{1} << 31);
    Kernels kernels = kernelsFor(mode, mod, spansFit);
    if (dVx == 0 && kernels.rowInterior) kernels.interior = kernels.rowInterior;
#endif
    auto blendOne = [&](uint8_t* d, const uint8_t* px) {
        if (mode != Mode::General && (px[0] | px[1] | px[2] | px[3]) == 0) return;
        blendPixel(d, px, mod, mode, blend);
    };
    // One row's pixels [a, b): edge pixels one by one, the interior in one pass where SIMD
    // kernels apply, else sampled into the buffer and blended from it.
    auto span = [&](uint8_t* out, int64_t uRow, int64_t vRow, Range inner, int a, int b) {
        int64_t u = uRow + a * dUx, v = vRow + a * dVx;
        const int innerLo = std::clamp(inner.lo, a, b), innerHi = std::clamp(inner.hi, innerLo, b);
#if PLUMTOPIA_RASTER_SSE2
        if (kernels.interior) {
            uint8_t px[4];
            int i = a;
            for (; i < innerLo; ++i, u += dUx, v += dVx) {
                edgeSse2(sampler, u, v, px);
                blendOne(out + i * 4, px);
            }
            if (i < innerHi) {
                const int done = kernels.interior(out + i * 4, sampler, u, v, dUx, dVx, innerHi - i, kernels.m16);
                u += done * dUx;
                v += done * dVx;
                i += done;
            }
            for (; i < b; ++i, u += dUx, v += dVx) {
                edgeSse2(sampler, u, v, px);
                blendOne(out + i * 4, px);
            }
            return;
        }
#endif
        for (int k = a; k < b; k += kChunk) {
            const int end = std::min(b, k + kChunk);
            int i = k;
            for (; i < std::min(end, innerLo); ++i, u += dUx, v += dVx) sampler.edge(u, v, buffer + (i - k) * 4);
            const int innerEnd = std::min(end, innerHi);
            if (i < innerEnd) {
                sampler.interiorRun(u, v, dUx, dVx, innerEnd - i, buffer + (i - k) * 4);
                u += (innerEnd - i) * dUx;
                v += (innerEnd - i) * dVx;
                i = innerEnd;
            }
            for (; i < end; ++i, u += dUx, v += dVx) sampler.edge(u, v, buffer + (i - k) * 4);
            blendRunPortable(out + k * 4, buffer, end - k, mod, mode, blend);
        }
    };

#if PLUMTOPIA_RASTER_SSE2
    // Short rows (small quads, particles) spend more on their edge pixels and per-row span
    // bookkeeping than on clamping every block; long rows the other way round. A quad this
    // narrow, or one from a small texture (a particle scaled up), reads texels that fit the
    // nearest cache as they are, so its rows go one after the other.
    constexpr int kShortRows = 64;
    const bool wholeSpans = kernels.span != nullptr && (n <= kShortRows || W * H <= kPreparedTexels) && !aligned;
    const uint8_t* blocks =
        prepared && !prepared->blocks.empty() && kernels.spanBlocks ? prepared->blocks.data() : nullptr;
    // Only the interior kernels and the AVX2 span ones read the lane steps.
    union Lanes {
        SpanSteps steps;
        Lanes() {}
    } lanes;
    if (!wholeSpans || kernels.spansReadSteps) sampler.steps = new (&lanes.steps) SpanSteps(dUx, dVx, sampler);
#endif
    const RowSteps rowSteps(dUx, dVx, dUy, dVy, trimming);
    // Each clip in turn: rows [cj0, cj1), columns [ck0, ck1) counted from i0.
    for (int ci = 0; ci < clipCount; ++ci) {
        const ClipRect& clip = clips[ci];
        const int cj0 = std::max(j0, clip.y0), cj1 = std::min(j1, clip.y1);
        const int ck0 = std::max(i0, clip.x0) - i0, ck1 = std::min(i1, clip.x1) - i0;
        if (cj0 >= cj1 || ck0 >= ck1) continue;
        const Range clipColumns{ck0, ck1};
        // Steppers start at the clip's first row, exactly where stepping from j0 would bring them.
        const int64_t skipped = cj0 - j0;
        const int64_t uStart = u00 + skipped * dUy, vStart = v00 + skipped * dVy;
#if PLUMTOPIA_RASTER_SSE2
        if (wholeSpans) {
            // The steppers are made in the job itself: they are most of its size.
            const SpanJob job{dst.pixels + static_cast<size_t>(cj0) * dst.stride + static_cast<size_t>(i0) * 4,
                              static_cast<size_t>(dst.stride), &sampler, sampler.steps, cj1 - cj0, n, clipColumns,
                              uStart, vStart, dUx, dVx, dUy, dVy,
                              SpanStepper(uStart, dUy, dUx, 0, W * kOne, rowSteps.u),
                              SpanStepper(vStart, dVy, dVx, 0, H * kOne, rowSteps.v),
                              trimming ? ContentTrim(*content, uStart, vStart, dUy, dVy, dUx, dVx, rowSteps)
                                       : ContentTrim(),
                              kernels.m16, blocks};
            covered += (blocks ? kernels.spanBlocks : kernels.span)(job);
            continue;
        }
#endif
        SpanStepper coverU(uStart, dUy, dUx, 0, W * kOne, rowSteps.u),
            coverV(vStart, dVy, dVx, 0, H * kOne, rowSteps.v);
        ContentTrim trim =
            trimming ? ContentTrim(*content, uStart, vStart, dUy, dVy, dUx, dVx, rowSteps) : ContentTrim();
        SpanStepper innerU(uStart, dUy, dUx, kHalf, (W - 1) * kOne + kHalf, rowSteps.u),
            innerV(vStart, dVy, dVx, kHalf, (H - 1) * kOne + kHalf, rowSteps.v);
        // Bands of rows, walked in strips of columns, so the texels a strip reads stay in the
        // nearest cache however the quad is turned. Each pixel is still drawn exactly once.
        // An unturned quad reads its texel rows in order: long strips suit the prefetcher better.
        // So does one turned by a few degrees (a swaying tree): along 512 pixels its texels
        // drift by few rows.
        constexpr int kBand = 16;
        const bool nearlyLevel = dVx >= -kOne / 16 && dVx <= kOne / 16;
        const int kStrip = nearlyLevel ? 512 : 64;
        struct Row {
            int64_t u, v;
            Range cover, inner;
        };
        Row rows[kBand];
        for (int jb = cj0; jb < cj1; jb += kBand) {
            const int je = std::min(cj1, jb + kBand);
            int lo = n, hi = 0;
            for (int j = jb; j < je; ++j) {
                Row& r = rows[j - jb];
                r.u = u00 + (j - j0) * dUy;
                r.v = v00 + (j - j0) * dVy;
                r.cover = intersect(intersect(coverU.range(n), coverV.range(n)), clipColumns);
                coverU.next();
                coverV.next();
                const Range inner = intersect(innerU.range(n), innerV.range(n));
                innerU.next();
                innerV.next();
                if (r.cover.empty()) {
                    if (trim.on()) trim.next();
                    continue;
                }
                covered += static_cast<uint64_t>(r.cover.hi - r.cover.lo);
                if (trim.on()) {
                    r.cover = intersect(r.cover, trim.range(n));
                    trim.next();
                    if (r.cover.empty()) continue;
                }
                r.inner = intersect(inner, r.cover);
                lo = std::min(lo, r.cover.lo);
                hi = std::max(hi, r.cover.hi);
                uint8_t* out = dst.pixels + static_cast<size_t>(j) * dst.stride + static_cast<size_t>(i0) * 4;
                if (aligned) {
                    const int64_t tx = (r.u + r.cover.lo * dUx - kHalf) >> 32, ty = (r.v - kHalf) >> 32;
                    const uint8_t* from = sampler.at(static_cast<int>(tx), static_cast<int>(ty));
                    const int count = r.cover.hi - r.cover.lo;
                    int done = 0;
#if PLUMTOPIA_RASTER_SSE2
                    if (kernels.blend) {
                        kernels.blend(out + r.cover.lo * 4, from, count, kernels.m16);
                        done = count & ~3;
                    }
#endif
                    blendRunPortable(out + (r.cover.lo + done) * 4, from + done * 4, count - done, mod, mode, blend);
                    continue;
                }
                if (r.inner.empty()) r.inner = {r.cover.hi, r.cover.hi};
            }
            if (aligned) continue;
            for (int c0 = lo; c0 < hi; c0 += kStrip) {
                const int c1 = std::min(hi, c0 + kStrip);
                for (int j = jb; j < je; ++j) {
                    const Row& r = rows[j - jb];
                    const int a = std::max(r.cover.lo, c0), b = std::min(r.cover.hi, c1);
                    if (a >= b) continue;
                    uint8_t* out = dst.pixels + static_cast<size_t>(j) * dst.stride + static_cast<size_t>(i0) * 4;
                    span(out, r.u, r.v, r.inner, a, b);
                }
            }
        }
    }
    return covered;
}

}  // namespace engine::raster
