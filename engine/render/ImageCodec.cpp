#include "engine/render/ImageCodec.h"

#include <png.h>
#include <zlib.h>
#include <unistd.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#if PLUMTOPIA_ISAL
#include <isa-l/igzip_lib.h>
#endif
#if PLUMTOPIA_LIBDEFLATE
#include <libdeflate.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Rows of pictures and screenshots are filtered and unfiltered faster with AVX2 where the
// processor has it; the results are the same bytes.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__EMSCRIPTEN__)
#define PLUMTOPIA_X86_AVX2 1
#include <immintrin.h>
#else
#define PLUMTOPIA_X86_AVX2 0
#endif

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Processors.h"

namespace engine {
namespace {

// Far above any asset of a 1024 x 768 game; a header claiming more is taken as corrupt
// rather than allowed to ask for gigabytes.
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 32ull * 1024 * 1024;

bool sizeAcceptable(uint32_t w, uint32_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && uint64_t{w} * h <= kMaxPixels;
}

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

// round(c * a / 255), exact, without a division: floor(x / 255) = (x + 1 + (x >> 8)) >> 8
// for the x that occur here. Art is mostly opaque or clear, so those pixels go first.
void premultiply(std::vector<uint8_t>& rgba) {
    uint8_t* p = rgba.data();
    const size_t n = rgba.size() / 4;
    for (size_t i = 0; i < n; ++i, p += 4) {
        // Four opaque pixels, or four clear ones already black, at once: they stay as they are.
        while (i + 4 <= n) {
            uint64_t half[2];
            std::memcpy(half, p, sizeof half);
            if ((p[3] & p[7] & p[11] & p[15]) != 255 && (half[0] | half[1]) != 0) break;
            i += 4;
            p += 16;
        }
        if (i == n) break;
        const unsigned a = p[3];
        if (a == 255) continue;
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const unsigned x = p[k] * a + 127;
            p[k] = static_cast<uint8_t>((x + 1 + (x >> 8)) >> 8);
        }
    }
}

struct PngMemoryReader {
    const unsigned char* data;
    size_t size, offset;
};

void pngReadFromMemory(png_structp png, png_bytep to, png_size_t count) {
    auto* in = static_cast<PngMemoryReader*>(png_get_io_ptr(png));
    if (count > in->size - in->offset) png_error(png, "read beyond end of data");
    std::memcpy(to, in->data + in->offset, count);
    in->offset += count;
}

[[noreturn]] void pngReadFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void pngReadWarning(png_structp, png_const_charp) {}

// The common case, 8-bit RGB or RGBA with no colour-space chunks, read row by row straight
// into the output without the simplified reader's conversions. Returns false for anything
// else or any error, which the general reader then handles (and explains).
struct PngDirect {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngMemoryReader reader{};
    DecodedImage* out = nullptr;
};

bool decodePngDirect(PngDirect& d) {
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngReadFail, pngReadWarning);
    if (!d.png) return false;
    d.info = png_create_info_struct(d.png);
    if (!d.info || setjmp(png_jmpbuf(d.png))) {
        png_destroy_read_struct(&d.png, &d.info, nullptr);
        return false;
    }
    png_set_read_fn(d.png, &d.reader, pngReadFromMemory);
    png_read_info(d.png, d.info);
    const png_uint_32 w = png_get_image_width(d.png, d.info), h = png_get_image_height(d.png, d.info);
    const int type = png_get_color_type(d.png, d.info);
    const bool plain = png_get_bit_depth(d.png, d.info) == 8 &&
                       (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA) &&
                       png_get_interlace_type(d.png, d.info) == PNG_INTERLACE_NONE &&
                       !png_get_valid(d.png, d.info, PNG_INFO_gAMA | PNG_INFO_sRGB | PNG_INFO_iCCP | PNG_INFO_cHRM |
                                                         PNG_INFO_tRNS | PNG_INFO_sBIT);
    if (!plain || !sizeAcceptable(w, h)) {
        png_destroy_read_struct(&d.png, &d.info, nullptr);
        return false;
    }
    if (type == PNG_COLOR_TYPE_RGB) png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(d.png, d.info);
    d.out->width = static_cast<int>(w);
    d.out->height = static_cast<int>(h);
    d.out->rgba.resize(static_cast<size_t>(w) * h * 4);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(d.png, d.out->rgba.data() + static_cast<size_t>(y) * w * 4, nullptr);
    png_read_end(d.png, nullptr);
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    return true;
}


#if PLUMTOPIA_LIBDEFLATE

// The pack's pictures are all plain 8-bit RGBA (or RGB) without colour-space chunks. For
// those, the whole zlib stream is inflated in one call by libdeflate, far faster than
// libpng's row-by-row inflate, and the rows are unfiltered and premultiplied here. Anything
// else, and anything odd (a bad checksum, a stray chunk, too much or too little data), is
// left to libpng, which decodes or explains it.

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct InflaterDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* threadInflater() {
    thread_local std::unique_ptr<libdeflate_decompressor, InflaterDeleter> inflater(libdeflate_alloc_decompressor());
    return inflater.get();
}

inline uint8_t paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

#if PLUMTOPIA_X86_AVX2
// Paeth on four-byte pixels with the sums of the SSE2 loop below, but the chain from one
// pixel to the next made shorter: a + b - 2c is taken as a - (2c - b), worked out aside
// with |b - c|; absolute values and choices take one instruction each; and the pick is
// added bytewise, so no mask is needed.
__attribute__((target("avx2"))) void unpaethRow4Avx2(uint8_t* row, const uint8_t* prior, size_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // left and upper left, 16 bits a channel
    for (size_t i = 0; i < bytes; i += 4) {
        uint32_t x, up;
        std::memcpy(&x, row + i, 4);
        std::memcpy(&up, prior + i, 4);
        const __m128i b = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(up)));
        const __m128i raw = _mm_cvtsi32_si128(static_cast<int>(x));
        const __m128i pa = _mm_abs_epi16(_mm_sub_epi16(b, c));
        const __m128i d = _mm_sub_epi16(_mm_add_epi16(c, c), b);
        const __m128i pb = _mm_abs_epi16(_mm_sub_epi16(a, c));
        const __m128i pc = _mm_abs_epi16(_mm_sub_epi16(a, d));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i bOrC = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
        a = _mm_add_epi8(_mm_cvtepu8_epi16(raw), _mm_blendv_epi8(a, bOrC, notA));
        const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, zero)));
        std::memcpy(row + i, &out, 4);
        c = b;
    }
}
#endif

// Undoes one row's filter in place; `prior` is the row above, already unfiltered (null for
// the first row). False for a filter type PNG does not define.
bool unfilterRow(int type, uint8_t* row, const uint8_t* prior, size_t bytes, size_t bpp) {
    switch (type) {
        case 0: return true;
        case 1:
#if defined(__SSE2__)
            if (bpp == 4) {
                // Four pixels at a time: a running sum of pixels within the 16 bytes, plus the
                // last pixel of the 16 before.
                __m128i carry = _mm_setzero_si128();
                size_t i = 0;
                for (; i + 16 <= bytes; i += 16) {
                    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
                    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
                    v = _mm_add_epi8(v, carry);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
                    carry = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
                }
                for (i = std::max<size_t>(i, bpp); i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
                return true;
            }
#endif
            for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
            return true;
        case 2:
            if (prior) {
                size_t i = 0;
#if defined(__SSE2__)
                for (; i + 16 <= bytes; i += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(v, up));
                }
#endif
                for (; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            }
            return true;
        case 3:
            if (!prior) {
                for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + (row[i - bpp] >> 1));
                return true;
            }
#if defined(__SSE2__)
            if (bpp == 4) {
                const __m128i one = _mm_set1_epi8(1);
                __m128i left = _mm_setzero_si128();
                for (size_t i = 0; i < bytes; i += 4) {
                    uint32_t x, up;
                    std::memcpy(&x, row + i, 4);
                    std::memcpy(&up, prior + i, 4);
                    const __m128i b = _mm_cvtsi32_si128(static_cast<int>(up));
                    // avg_epu8 rounds up; PNG's average rounds down.
                    const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(left, b), _mm_and_si128(_mm_xor_si128(left, b), one));
                    left = _mm_add_epi8(_mm_cvtsi32_si128(static_cast<int>(x)), avg);
                    const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(left));
                    std::memcpy(row + i, &out, 4);
                }
                return true;
            }
#endif
            for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
            for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
            return true;
        case 4:
            if (!prior) {
                // With no row above, Paeth picks the left byte: the sub filter.
                for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
                return true;
            }
#if PLUMTOPIA_X86_AVX2
            if (bpp == 4 && processorHasAvx2()) {
                unpaethRow4Avx2(row, prior, bytes);
                return true;
            }
#endif
#if defined(__SSE2__)
            if (bpp == 4) {
                // 16 bits a channel throughout. Each pixel waits on the one to its left, so
                // what does not depend on it (|b - c|) is worked out aside from that chain.
                const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
                __m128i a = zero, c = zero;  // left and upper left
                for (size_t i = 0; i < bytes; i += 4) {
                    uint32_t x, up;
                    std::memcpy(&x, row + i, 4);
                    std::memcpy(&up, prior + i, 4);
                    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(up)), zero);
                    const __m128i raw = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(x)), zero);
                    const __m128i bc = _mm_sub_epi16(b, c);
                    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
                    __m128i pb = _mm_sub_epi16(a, c);
                    __m128i pc = _mm_add_epi16(bc, pb);
                    pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
                    pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
                    // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
                    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
                    const __m128i useC = _mm_cmpgt_epi16(pb, pc);
                    const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(useC, b), _mm_and_si128(useC, c));
                    const __m128i pick = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
                    a = _mm_and_si128(_mm_add_epi16(raw, pick), low);
                    const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, zero)));
                    std::memcpy(row + i, &out, 4);
                    c = b;
                }
                return true;
            }
#endif
            for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            for (size_t i = bpp; i < bytes; ++i)
                row[i] = static_cast<uint8_t>(row[i] + paethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
            return true;
        default: return false;
    }
}

// Premultiplies `n` RGBA pixels from `from` into `to`, which may lie below `from` in the
// same buffer: every pixel is read before anything is written over it.
void premultiplyRow(const uint8_t* from, uint8_t* to, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    // The same rounding as below, four pixels at a time in 16-bit lanes: c * a + 127 is at
    // most 65152, and alpha itself is multiplied by 255, which leaves it as it is.
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0), full = _mm_set1_epi16(255);
    auto half = [&](__m128i px) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        a = _mm_or_si128(_mm_andnot_si128(alphaLanes, a), _mm_and_si128(alphaLanes, full));
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(px, a), bias);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    // Pictures are mostly runs of opaque or of clear pixels: four opaque pixels stay as they
    // are, four clear ones become zero, as the sums below would make them.
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4, from += 16, to += 16) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i alphas = _mm_and_si128(px, alphaBytes);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaBytes)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), px);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, zero)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), zero);
            continue;
        }
        const __m128i lo = half(_mm_unpacklo_epi8(px, zero)), hi = half(_mm_unpackhi_epi8(px, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i, from += 4, to += 4) {
        uint8_t p[4];
        std::memcpy(p, from, 4);
        const unsigned a = p[3];
        for (int k = 0; k < 3; ++k) {
            const unsigned x = p[k] * a + 127;
            p[k] = static_cast<uint8_t>((x + 1 + (x >> 8)) >> 8);
        }
        std::memcpy(to, p, 4);
    }
}

bool decodePngFast(const std::vector<unsigned char>& bytes, DecodedImage& out) {
    const unsigned char* b = bytes.data();
    const size_t size = bytes.size();
    // Signature, then IHDR: length 13, type, 13 bytes, CRC.
    if (size < 8 + 25 || bigEndian32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
    const unsigned char* ihdr = b + 16;
    if (bigEndian32(ihdr + 13) != libdeflate_crc32(0, b + 12, 17)) return false;
    const uint32_t w = bigEndian32(ihdr), h = bigEndian32(ihdr + 4);
    const int depth = ihdr[8], type = ihdr[9];
    if (depth != 8 || (type != 2 && type != 6) || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) return false;
    if (!sizeAcceptable(w, h)) return false;

    // The chunks: IDATs in one run, then IEND; every CRC right; no chunk that changes pixels.
    std::vector<std::pair<const unsigned char*, size_t>> idats;
    size_t idatBytes = 0;
    bool idatRunOver = false, ended = false;
    for (size_t at = 33; !ended;) {
        if (size - at < 12) return false;
        const uint32_t length = bigEndian32(b + at);
        if (length > 0x7FFFFFFFu || size - at - 12 < length) return false;
        const unsigned char* kind = b + at + 4;
        if (!isLetter(kind[0]) || !isLetter(kind[1]) || !isLetter(kind[2]) || !isLetter(kind[3])) return false;
        if (bigEndian32(kind + 4 + length) != libdeflate_crc32(0, kind, 4 + size_t{length})) return false;
        if (std::memcmp(kind, "IDAT", 4) == 0) {
            if (idatRunOver) return false;
            idats.emplace_back(kind + 4, length);
            idatBytes += length;
        } else {
            if (!idats.empty()) idatRunOver = true;
            if (std::memcmp(kind, "IEND", 4) == 0) {
                ended = true;
            } else {
                // Critical chunks (PLTE, a second IHDR, unknown ones) and those that change
                // colours are libpng's to handle.
                static const char* const kColour[] = {"gAMA", "sRGB", "iCCP", "cHRM", "tRNS", "sBIT"};
                if (kind[0] < 'a') return false;
                for (const char* c : kColour)
                    if (std::memcmp(kind, c, 4) == 0) return false;
            }
        }
        at += 12 + size_t{length};
    }
    if (idats.empty()) return false;
    std::vector<unsigned char> joined;
    const unsigned char* stream = idats.front().first;
    if (idats.size() > 1) {
        joined.reserve(idatBytes);
        for (const auto& [data, length] : idats) joined.insert(joined.end(), data, data + length);
        stream = joined.data();
    }

    const size_t bpp = type == 6 ? 4 : 3;
    const size_t rowBytes = size_t{w} * bpp, stride = rowBytes + 1;
    const size_t filteredBytes = stride * h, outBytes = size_t{w} * h * 4;
    // Deflate expands at most about 1032 to 1: a header claiming far more than its data can
    // hold is not worth a buffer.
    if (filteredBytes / 1032 > idatBytes + 64) return false;
    libdeflate_decompressor* inflater = threadInflater();
    if (!inflater) return false;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    // RGBA inflates straight into the output (one filter byte a row more than the pixels)
    // and is premultiplied in place, row by row, down to its final place; RGB goes through
    // a buffer of its own.
    std::vector<uint8_t> rgbRows;
    uint8_t* rows = nullptr;
    if (bpp == 4) {
        out.rgba.resize(filteredBytes);
        rows = out.rgba.data();
    } else {
        rgbRows.resize(filteredBytes);
        out.rgba.resize(outBytes);
        rows = rgbRows.data();
    }
    size_t consumed = 0, produced = 0;
    if (libdeflate_zlib_decompress_ex(inflater, stream, idatBytes, rows, filteredBytes, &consumed, &produced) !=
            LIBDEFLATE_SUCCESS ||
        consumed != idatBytes || produced != filteredBytes)
        return false;
    uint8_t* px = out.rgba.data();
    const uint8_t* prior = nullptr;
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = rows + y * stride;
        if (!unfilterRow(row[0], row + 1, prior, rowBytes, bpp)) return false;
        // The row above has served as this one's prior: it may now move down to its place.
        if (bpp == 4) {
            if (prior) premultiplyRow(prior, px + (y - 1) * rowBytes, w);
        } else {
            uint8_t* to = px + y * size_t{w} * 4;
            for (size_t x = 0; x < w; ++x, to += 4) {
                std::memcpy(to, row + 1 + 3 * x, 3);
                to[3] = 255;
            }
        }
        prior = row + 1;
    }
    if (bpp == 4) {
        premultiplyRow(prior, px + (h - 1) * rowBytes, w);
        out.rgba.resize(outBytes);
    }
    return true;
}

#endif  // PLUMTOPIA_LIBDEFLATE

std::optional<DecodedImage> decodePng(const std::vector<unsigned char>& bytes, std::string* error) {
#if PLUMTOPIA_LIBDEFLATE
    {
        DecodedImage fast;
        if (decodePngFast(bytes, fast)) return fast;
    }
#endif
    return decodePngWithLibpng(bytes, error);
}

}  // namespace

std::optional<DecodedImage> decodePngWithLibpng(const std::vector<unsigned char>& bytes, std::string* error) {
    {
        DecodedImage direct;
        PngDirect d;
        d.reader = {bytes.data(), bytes.size(), 0};
        d.out = &direct;
        if (decodePngDirect(d)) {
            premultiply(direct.rgba);
            return direct;
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    auto fail = [&](const char* what) -> std::optional<DecodedImage> {
        std::string message = image.message;
        // libpng's memory reader reports running off the end of the buffer this way.
        if (message.find("beyond end") != std::string::npos || message.find("Read Error") != std::string::npos ||
            message.find("not enough") != std::string::npos)
            setError(error, "truncated");
        else
            setError(error, std::string(what) + (message.empty() ? "" : ": " + message));
        png_image_free(&image);
        return std::nullopt;
    };
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return fail("corrupt PNG");
    if (!sizeAcceptable(image.width, image.height)) {
        png_image_free(&image);
        setError(error, "corrupt PNG: size " + std::to_string(image.width) + " x " + std::to_string(image.height));
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    DecodedImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return fail("corrupt PNG");
    png_image_free(&image);
    premultiply(out.rgba);
    return out;
}

namespace {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// A warning means damaged data (libjpeg would otherwise fill the rest with grey).
void jpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    err->truncated = cinfo->err->msg_code == JWRN_JPEG_EOF;
    jpegFail(cinfo);
}

// libjpeg's errors jump back to the caller's setjmp instead of exiting; its warnings go
// through jpegMessage, which notes a truncated file.
void useJpegErrors(jpeg_decompress_struct& cinfo, JpegErrorManager& err) {
    std::memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegFail;
    err.base.emit_message = jpegMessage;
}

std::optional<DecodedImage> decodeJpeg(const std::vector<unsigned char>& bytes, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    useJpegErrors(cinfo, err);
    DecodedImage out;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        setError(error, err.truncated ? std::string("truncated") : std::string("corrupt JPEG: ") + err.message);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (!sizeAcceptable(cinfo.image_width, cinfo.image_height)) {
        std::snprintf(err.message, sizeof err.message, "size %u x %u", cinfo.image_width, cinfo.image_height);
        std::longjmp(err.jump, 1);
    }
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::snprintf(err.message, sizeof err.message, "CMYK is not supported");
        std::longjmp(err.jump, 1);
    }
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.rgba.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.rgba.data() + static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(out.width) * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;  // opaque: premultiplied already
}

bool isPng(const std::vector<unsigned char>& b) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

bool isJpeg(const std::vector<unsigned char>& b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

bool endsWith(const std::vector<unsigned char>& b, const unsigned char* tail, size_t n) {
    return b.size() >= n && std::memcmp(b.data() + b.size() - n, tail, n) == 0;
}

std::optional<ImageHeader> pngHeader(const std::vector<unsigned char>& bytes) {
    static const unsigned char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (!endsWith(bytes, iend, sizeof iend)) return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const bool read = png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0;
    const ImageHeader header{static_cast<int>(image.width), static_cast<int>(image.height)};
    const bool ok = read && sizeAcceptable(image.width, image.height);
    png_image_free(&image);
    return ok ? std::optional<ImageHeader>(header) : std::nullopt;
}

std::optional<ImageHeader> jpegHeader(const std::vector<unsigned char>& bytes) {
    static const unsigned char eoi[2] = {0xFF, 0xD9};
    if (!endsWith(bytes, eoi, sizeof eoi)) return std::nullopt;
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    useJpegErrors(cinfo, err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool ok = sizeAcceptable(cinfo.image_width, cinfo.image_height) && cinfo.jpeg_color_space != JCS_CMYK &&
                    cinfo.jpeg_color_space != JCS_YCCK;
    const ImageHeader header{static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)};
    jpeg_destroy_decompress(&cinfo);
    return ok ? std::optional<ImageHeader>(header) : std::nullopt;
}

}  // namespace

std::optional<DecodedImage> decodeImage(const std::vector<unsigned char>& bytes, std::string* error) {
    if (bytes.empty()) {
        setError(error, "empty file");
        return std::nullopt;
    }
    if (isPng(bytes)) return decodePng(bytes, error);
    if (isJpeg(bytes)) return decodeJpeg(bytes, error);
    // A PNG or JPEG cut inside its signature.
    if (bytes.size() < 8 && (std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", bytes.size()) == 0 ||
                             std::memcmp(bytes.data(), "\xFF\xD8\xFF", std::min<size_t>(bytes.size(), 3)) == 0)) {
        setError(error, "truncated");
        return std::nullopt;
    }
    setError(error, "not a PNG or JPEG");
    return std::nullopt;
}

namespace {

// A screenshot's stream goes into IDAT chunks of at most this.
constexpr size_t kIdatChunk = size_t{1} << 20;

// Everything the encoder needs lives here, in memory, so nothing is lost to a longjmp.
struct PngWriteError {
    std::jmp_buf jump;
    char message[200];
    int width = 0, height = 0;
    const uint8_t* rgba = nullptr;
    bool opaque = true;
    std::vector<uint8_t> row;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<unsigned char> idat;  // the whole zlib stream, when compressed ahead in bands
};

[[noreturn]] void pngWriteFail(png_structp png, png_const_charp message) {
    auto* err = static_cast<PngWriteError*>(png_get_error_ptr(png));
    std::snprintf(err->message, sizeof err->message, "%s", message ? message : "libpng error");
    std::longjmp(err->jump, 1);
}

void pngWriteWarning(png_structp, png_const_charp) {}

// Straight (un-premultiplied) RGB or RGBA of one row.
void straightRow(const uint8_t* from, int width, bool withAlpha, uint8_t* to) {
    for (int x = 0; x < width; ++x, from += 4) {
        const unsigned a = from[3];
        if (a == 255) {
            std::memcpy(to, from, 3);
        } else {
            for (int k = 0; k < 3; ++k)
                to[k] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (from[k] * 255u + a / 2) / a));
        }
        if (withAlpha) {
            to[3] = static_cast<uint8_t>(a);
            to += 4;
        } else {
            to += 3;
        }
    }
}

#if PLUMTOPIA_X86_AVX2
// Eight pixels at a time: less the pixels one to the left, then each 16-byte lane's four
// pixels packed to twelve bytes. Leaves the last pixels (at least one) to the word loop
// and returns how many it did: its stores reach four bytes past the pixels they hold.
__attribute__((target("avx2"))) int subRowOpaqueAvx2(const uint8_t* from, int width, uint8_t* to) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                          10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    if (width >= 9) {
        // The first pixel's left is black: the first eight take their lefts from a shifted copy.
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i left = _mm256_permutevar8x32_epi32(first, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
        const __m256i d = _mm256_shuffle_epi8(
            _mm256_sub_epi8(first, _mm256_blend_epi32(left, _mm256_setzero_si256(), 1)), pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12), _mm256_extracti128_si256(d, 1));
        x = 8;
    }
    for (; x + 9 <= width; x += 8) {
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * x));
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * x - 4));
        const __m256i d = _mm256_shuffle_epi8(_mm256_sub_epi8(cur, left), pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x), _mm256_castsi256_si128(d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x + 12), _mm256_extracti128_si256(d, 1));
    }
    return x;
}

#endif

// The sub-filtered RGB of an opaque row, a pixel a word: each byte less the same byte of
// the pixel to its left, without carries between bytes. Stores one byte past the row.
void subRowOpaque(const uint8_t* from, int width, uint8_t* to) {
    uint32_t left = 0;
#if PLUMTOPIA_X86_AVX2
    if (processorHasAvx2()) {
        const int done = subRowOpaqueAvx2(from, width, to);
        if (done > 0) std::memcpy(&left, from + 4 * (done - 1), 4);
        from += 4 * done;
        to += 3 * done;
        width -= done;
    }
#endif
    for (int x = 0; x < width; ++x, from += 4, to += 3) {
        uint32_t p;
        std::memcpy(&p, from, 4);
        const uint32_t d = ((p | 0x80808080u) - (left & 0x7F7F7F7Fu)) ^ ((p ^ ~left) & 0x80808080u);
        std::memcpy(to, &d, 4);
        left = p;
    }
}

uLong checksum(uLong adler, const unsigned char* data, size_t n) {
#if PLUMTOPIA_LIBDEFLATE
    return libdeflate_adler32(static_cast<uint32_t>(adler), data, n);
#else
    return adler32(adler, data, static_cast<uInt>(n));
#endif
}

bool writePngRows(FILE* file, PngWriteError& err) {
    err.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, pngWriteFail, pngWriteWarning);
    if (!err.png) {
        std::snprintf(err.message, sizeof err.message, "out of memory");
        return false;
    }
    err.info = png_create_info_struct(err.png);
    if (setjmp(err.jump)) {
        png_destroy_write_struct(&err.png, &err.info);
        return false;
    }
    if (!err.info) png_error(err.png, "out of memory");
    png_init_io(err.png, file);
    png_set_IHDR(err.png, err.info, static_cast<png_uint_32>(err.width), static_cast<png_uint_32>(err.height), 8,
                 err.opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(err.png, 1);
    png_set_compression_strategy(err.png, Z_RLE);
    png_set_filter(err.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(err.png, err.info);
    if (!err.idat.empty()) {
        for (size_t at = 0; at < err.idat.size(); at += kIdatChunk) {
            const size_t length = std::min(kIdatChunk, err.idat.size() - at);
#if PLUMTOPIA_LIBDEFLATE
            // libpng writes straight to the file, so the chunk can go after it, its checksum
            // taken by libdeflate, several times faster than zlib's.
            unsigned char head[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'}, tail[4];
            for (int k = 0; k < 4; ++k) head[k] = static_cast<unsigned char>(length >> (24 - 8 * k));
            const uint32_t crc = libdeflate_crc32(libdeflate_crc32(0, head + 4, 4), err.idat.data() + at, length);
            for (int k = 0; k < 4; ++k) tail[k] = static_cast<unsigned char>(crc >> (24 - 8 * k));
            if (std::fwrite(head, 1, 8, file) != 8 || std::fwrite(err.idat.data() + at, 1, length, file) != length ||
                std::fwrite(tail, 1, 4, file) != 4)
                png_error(err.png, "cannot write the file");
#else
            png_write_chunk(err.png, reinterpret_cast<png_const_bytep>("IDAT"), err.idat.data() + at, length);
#endif
        }
        png_write_chunk(err.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
        png_destroy_write_struct(&err.png, &err.info);
        return true;
    }
    for (int y = 0; y < err.height; ++y) {
        straightRow(err.rgba + static_cast<size_t>(y) * static_cast<size_t>(err.width) * 4, err.width, !err.opaque,
                    err.row.data());
        png_write_row(err.png, err.row.data());
    }
    png_write_end(err.png, err.info);
    png_destroy_write_struct(&err.png, &err.info);
    return true;
}

// Row y as PNG stores it: the filter byte, then straight RGB(A) less the pixel to its left
// ("sub"). `to` has room for one byte past the row; `scratch` for a row of RGBA.
void filterRow(const PngWriteError& err, int y, unsigned char* to, uint8_t* scratch) {
    const uint8_t* pixels = err.rgba + static_cast<size_t>(y) * static_cast<size_t>(err.width) * 4;
    to[0] = 1;
    if (err.opaque) {
        subRowOpaque(pixels, err.width, to + 1);
        return;
    }
    straightRow(pixels, err.width, true, scratch);
    const size_t bytes = static_cast<size_t>(err.width) * 4;
    for (size_t i = 0; i < bytes; ++i) to[1 + i] = static_cast<unsigned char>(scratch[i] - (i >= 4 ? scratch[i - 4] : 0));
}

#if PLUMTOPIA_LIBDEFLATE && !PLUMTOPIA_ISAL
// With one processor, the whole picture filtered at once and deflated by libdeflate's
// fastest level: a third faster than zlib's, and smaller.
bool compressWhole(PngWriteError& err) {
    const size_t rowBytes = 1 + static_cast<size_t>(err.width) * (err.opaque ? 3 : 4);
    std::vector<unsigned char> filtered(rowBytes * static_cast<size_t>(err.height) + 1);
    std::vector<uint8_t> scratch(static_cast<size_t>(err.width) * 4);
    for (int y = 0; y < err.height; ++y) filterRow(err, y, filtered.data() + rowBytes * static_cast<size_t>(y), scratch.data());
    const size_t raw = filtered.size() - 1;
    libdeflate_compressor* deflater = libdeflate_alloc_compressor(1);
    if (!deflater) return false;
    err.idat.resize(libdeflate_zlib_compress_bound(deflater, raw));
    const size_t n = libdeflate_zlib_compress(deflater, filtered.data(), raw, err.idat.data(), err.idat.size());
    libdeflate_free_compressor(deflater);
    err.idat.resize(n);
    return n > 0;
}
#endif

struct Band {
    int y0 = 0, y1 = 0;
    size_t headRoom = 0;  // bytes left free before the output (the first band's: the zlib header)
    std::vector<unsigned char> out;
    uLong adler = 0;
    size_t length = 0;
    bool ok = false;
};

#if PLUMTOPIA_ISAL
// One band through ISA-L's deflate, a few rows at a time: its fastest level is several
// times faster than zlib's and the files come out smaller. Each band but the last ends
// on a sync flush, as with zlib.
void deflateBandIsal(const PngWriteError& err, size_t rowBytes, Band& band, bool last) {
    constexpr int kRowsAtOnce = 16;
    std::vector<uint8_t> row(static_cast<size_t>(err.width) * 4);
    // subRowOpaque stores a byte past the row.
    std::vector<unsigned char> filtered(rowBytes * kRowsAtOnce + 1);
    std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
    isal_zstream z;
    isal_deflate_init(&z);
    z.level = 1;
    z.level_buf = levelBuffer.data();
    z.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
    band.adler = adler32(0, nullptr, 0);
    band.length = rowBytes * static_cast<size_t>(band.y1 - band.y0);
    band.out.resize(band.headRoom + band.length / 2 + 1024);
    size_t written = band.headRoom;
    for (int y = band.y0; y < band.y1;) {
        const int rows = std::min(kRowsAtOnce, band.y1 - y);
        for (int k = 0; k < rows; ++k) filterRow(err, y + k, filtered.data() + rowBytes * static_cast<size_t>(k), row.data());
        y += rows;
        const size_t bytes = rowBytes * static_cast<size_t>(rows);
        band.adler = checksum(band.adler, filtered.data(), bytes);
        const bool end = y == band.y1;
        z.flush = end && !last ? SYNC_FLUSH : NO_FLUSH;
        z.end_of_stream = end && last ? 1 : 0;
        z.next_in = filtered.data();
        z.avail_in = static_cast<uint32_t>(bytes);
        // Until all of it is taken and, at the band's end, the flush or the stream's end
        // is written out.
        for (;;) {
            if (band.out.size() - written < 64 * 1024) band.out.resize(band.out.size() * 2);
            z.next_out = band.out.data() + written;
            z.avail_out = static_cast<uint32_t>(band.out.size() - written);
            if (isal_deflate(&z) != COMP_OK) return;
            written = band.out.size() - z.avail_out;
            if (z.avail_in > 0 || z.avail_out == 0) continue;
            if (!end) break;
            if (last ? z.internal_state.state == ZSTATE_END : z.internal_state.state == ZSTATE_NEW_HDR) break;
        }
    }
    band.out.resize(written);
    band.ok = true;
}

#else
// Rows go through zlib one at a time, so a band holds one row and its output.
void deflateBandZlib(const PngWriteError& err, size_t rowBytes, Band& band, bool last) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return;
    std::vector<uint8_t> row(static_cast<size_t>(err.width) * 4);
    std::vector<unsigned char> filtered(rowBytes + 1);  // subRowOpaque stores a byte past the row
    band.adler = adler32(0, nullptr, 0);
    band.length = rowBytes * static_cast<size_t>(band.y1 - band.y0);
    band.out.resize(band.headRoom + rowBytes * 2 + 1024);
    size_t written = band.headRoom;
    int r = Z_OK;
    for (int y = band.y0; y < band.y1 && r == Z_OK; ++y) {
        filterRow(err, y, filtered.data(), row.data());
        band.adler = checksum(band.adler, filtered.data(), rowBytes);
        const int flush = y + 1 < band.y1 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(rowBytes);
        do {
            if (band.out.size() - written < rowBytes + 64) band.out.resize(band.out.size() * 2);
            z.next_out = band.out.data() + written;
            z.avail_out = static_cast<uInt>(band.out.size() - written);
            r = deflate(&z, flush);
            written = band.out.size() - z.avail_out;
        } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    }
    band.ok = last ? r == Z_STREAM_END : r == Z_OK;
    band.out.resize(written);
    deflateEnd(&z);
}
#endif

// A big picture's rows are filtered and deflated in bands on worker threads, the same
// filter as libpng's own path below. Each band but the last ends its deflate blocks on a
// byte boundary (a sync flush), so the bands join into one zlib stream whose checksum is
// combined from theirs. False when it does not apply or fails.
bool compressInBands(PngWriteError& err) {
    const size_t channels = err.opaque ? 3 : 4;
    const size_t rowBytes = 1 + static_cast<size_t>(err.width) * channels;
    const int bands = std::min({16, usableProcessors(), err.height / 48});
#if PLUMTOPIA_ISAL
    const auto deflateBand = [&](Band& band, bool last) { deflateBandIsal(err, rowBytes, band, last); };
    // Parts of a screen deflate at rather different speeds: three bands a worker, taken
    // in turn, keep the workers busy to the end.
    const size_t workers = static_cast<size_t>(std::max(1, bands));
    const size_t count = workers == 1 ? 1 : std::min(workers * 3, static_cast<size_t>(err.height / 16));
#else
#if PLUMTOPIA_LIBDEFLATE
    if (bands < 2) return compressWhole(err);
#else
    if (bands < 2) return false;
#endif
    const auto deflateBand = [&](Band& band, bool last) { deflateBandZlib(err, rowBytes, band, last); };
    const size_t workers = static_cast<size_t>(bands);
    const size_t count = workers;
#endif
    std::vector<Band> parts(count);
    parts[0].headRoom = 2;
    for (size_t k = 0; k < count; ++k) {
        parts[k].y0 = static_cast<int>(static_cast<size_t>(err.height) * k / count);
        parts[k].y1 = static_cast<int>(static_cast<size_t>(err.height) * (k + 1) / count);
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t k = next++; k < count; k = next++) deflateBand(parts[k], k + 1 == count);
    };
    std::vector<std::thread> threads;
    try {
        for (size_t k = 1; k < workers; ++k) threads.push_back(startHelperThread(work));
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones there are (and this one) take every band.
    }
    work();
    for (auto& t : threads) t.join();
    for (const Band& band : parts)
        if (!band.ok) return false;
    // The first band's output, with room left for the header, becomes the stream: with one
    // band (one processor) nothing is copied.
    err.idat = std::move(parts[0].out);
    err.idat[0] = 0x78;  // deflate, 32 KB window, fastest
    err.idat[1] = 0x01;
    uLong adler = parts[0].adler;
    for (size_t k = 1; k < parts.size(); ++k) {
        adler = adler32_combine(adler, parts[k].adler, static_cast<z_off_t>(parts[k].length));
        err.idat.insert(err.idat.end(), parts[k].out.begin(), parts[k].out.end());
    }
    for (int shift = 24; shift >= 0; shift -= 8) err.idat.push_back(static_cast<unsigned char>(adler >> shift));
    return true;
}

// Encodes into an open file. Screenshots and saved pictures favour speed over size: the
// cheap "sub" filter, then ISA-L's fastest deflate (a few milliseconds a screen), or
// without it zlib's fastest level with run-length matching (a fifth of libpng's default);
// the files are still a fifth of the raw pixels. A screenshot that is opaque (every frame
// of the screen is) may be written without its alpha channel.
bool encodePng(FILE* file, int width, int height, const uint8_t* rgba, bool alphaWhenNeeded, std::string& why) {
    PngWriteError err{};
    err.width = width;
    err.height = height;
    err.rgba = rgba;
    const size_t stride = static_cast<size_t>(width) * 4;
    err.opaque = alphaWhenNeeded;
    // Alpha bytes ANDed together, two pixels a word.
    constexpr uint64_t kAlphas = 0xFF000000FF000000ull;
    const size_t n = stride * static_cast<size_t>(height);
    for (size_t i = 0; err.opaque && i < n; i += 4096) {
        uint64_t all = kAlphas;
        for (size_t j = i, end = std::min(n, i + 4096); j + 8 <= end; j += 8) {
            uint64_t two;
            std::memcpy(&two, rgba + j, 8);
            all &= two;
        }
        err.opaque = (all & kAlphas) == kAlphas;
    }
    if (err.opaque && n % 8 != 0) err.opaque = rgba[n - 1] == 255;
    err.row.resize(stride);
    compressInBands(err);
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    if (!err.idat.empty()) {
        // The file's blocks taken now, its size known: a file system that allocates blocks
        // late (ext4) would otherwise start writing the file out when it is renamed over an
        // older one. Only a hint: the writes below are what count.
        const size_t chunks = (err.idat.size() + kIdatChunk - 1) / kIdatChunk;
        const size_t bytes = 8 + 25 + err.idat.size() + 12 * chunks + 12;
        (void)::fallocate(fileno(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
    }
#endif
    if (!writePngRows(file, err)) {
        why = err.message;
        return false;
    }
    return true;
}

}  // namespace

std::optional<ImageHeader> readImageHeader(const std::vector<unsigned char>& bytes) {
    if (isPng(bytes)) return pngHeader(bytes);
    if (isJpeg(bytes)) return jpegHeader(bytes);
    return std::nullopt;
}

bool writePng(const std::string& path, int width, int height, const uint8_t* premultipliedRgba, PngAlpha alpha) {
    std::string why;
    if (writePngQuietly(path, width, height, premultipliedRgba, alpha, why)) return true;
    logLine("image", "cannot write \"" + path + "\": " + why);
    return false;
}

bool writePngQuietly(const std::string& path, int width, int height, const uint8_t* premultipliedRgba, PngAlpha alpha,
                     std::string& failure, PngSync sync) {
    auto fail = [&](const std::string& why) {
        failure = why;
        return false;
    };
    if (width <= 0 || height <= 0 || !premultipliedRgba) return fail("empty image");

    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(std::strerror(errno));
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(std::strerror(errno));
    }
    std::string why;
    const bool encoded = encodePng(file, width, height, premultipliedRgba, alpha == PngAlpha::DropWhenOpaque, why);
    const bool durable = sync == PngSync::Durable;
    bool ok = encoded && std::fflush(file) == 0 && (!durable || ::fsync(fileno(file)) == 0);
    if (encoded && !ok) why = std::strerror(errno);
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(why);
    }
    if (durable) syncFolderOf(path);
    return true;
}

}  // namespace engine
