// Helpers for the renderer's pixel tests: generated textures, pixel access in design
// coordinates, and comparison against expected PNGs with a tolerance of 1 per channel.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/ImageCodec.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"

namespace rendertest {

using Pixel = std::array<uint8_t, 4>;

inline std::string dataPath(const std::string& name) { return std::string(PLUMTOPIA_TEST_DATA_DIR) + "/render/" + name; }

// A texture whose texel (u, v) (v = 0 is the top row) is `texel(u, v)`, premultiplied.
inline engine::Texture* makeTexture(int w, int h, const std::function<Pixel(int u, int v)>& texel) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const Pixel p = texel(u, v);
            std::copy(p.begin(), p.end(), px.begin() + (static_cast<ptrdiff_t>(v) * w + u) * 4);
        }
    return engine::Texture::create(w, h, std::move(px));
}

inline engine::Texture* solidTexture(int w, int h, Pixel p) {
    return makeTexture(w, h, [p](int, int) { return p; });
}

inline engine::FrameBuffer frameOf(int w, int h) {
    engine::FrameBuffer f;
    f.width = w;
    f.height = h;
    f.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    return f;
}

// The pixel whose design-space square is [x, x + 1) x [y, y + 1) (y up from the bottom).
inline Pixel at(const engine::FrameBuffer& f, int x, int y) {
    const size_t i = (static_cast<size_t>(f.height - 1 - y) * f.width + x) * 4;
    return {f.rgba[i], f.rgba[i + 1], f.rgba[i + 2], f.rgba[i + 3]};
}

inline Pixel texelAt(const engine::Texture& t, int x, int y) {
    const uint8_t* p = t.pixels() + (static_cast<size_t>(t.height() - 1 - y) * t.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline bool near(Pixel a, Pixel b, int tolerance = 1) {
    for (int c = 0; c < 4; ++c)
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

inline std::string show(Pixel p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
           std::to_string(p[3]) + ")";
}

// Compares an opaque frame with data/render/<name>. With PLUMTOPIA_UPDATE_EXPECTED set,
// writes the frame there instead (then look at it before committing it).
inline void expectMatchesPng(const engine::FrameBuffer& f, const std::string& name) {
    const std::string path = dataPath(name);
    if (std::getenv("PLUMTOPIA_UPDATE_EXPECTED")) {
        ASSERT_TRUE(engine::writePng(path, f.width, f.height, f.rgba.data()));
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing expected picture " << path;
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    auto expected = engine::decodeImage(bytes, &error);
    ASSERT_TRUE(expected) << path << ": " << error;
    ASSERT_EQ(expected->width, f.width);
    ASSERT_EQ(expected->height, f.height);
    int bad = 0;
    for (size_t i = 0; i < f.rgba.size(); i += 4) {
        const Pixel got{f.rgba[i], f.rgba[i + 1], f.rgba[i + 2], f.rgba[i + 3]};
        const Pixel want{expected->rgba[i], expected->rgba[i + 1], expected->rgba[i + 2], expected->rgba[i + 3]};
        if (!near(got, want) && ++bad <= 5) {
            const size_t px = i / 4;
            ADD_FAILURE() << name << ": pixel (" << px % f.width << ", row " << px / f.width << ") is " << show(got)
                          << ", expected " << show(want);
        }
    }
    EXPECT_EQ(bad, 0) << name << ": pixels beyond tolerance 1";
}

}  // namespace rendertest
