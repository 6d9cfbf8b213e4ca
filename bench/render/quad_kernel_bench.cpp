// The rasterizer's general path on the quads that hold the frame goals back, per kernel set:
//   puffs     700 smoke puffs (pt_puff, 64 x 64) turned any way, 30-150 px, tinted and fading
//   puffs/32  the same cut into 32-row bands, as tile redraws cut them
//   glows     400 fire glows (pt_glow), 20-90 px, tinted
//   sparks    1200 small unturned fire particles as the town map draws them (pt_glow 5-13 px,
//             pt_spark 7-15 px), tinted, in 32-row bands: mostly each call's set-up
//   trees     the swaying trees and toys (C_Tree, G_tree, C_Toy4) turned by 1-4 degrees
//   twigs     the town map's small trees (tree_1-3) shrunk to 0.8 in x and swaying by up to a
//             degree, in 32-row bands: small turned quads read from their prepared blocks
//   storm     the storm cloud and the translucent smog at their own size, off the pixel grid
//   scaled    the town's houses shrunk to 0.8 in x, unturned
//   smoke     700 unturned smoke puffs (pt_puff) 30-80 px, tinted and fading, in 20-row
//             bands: the hospital's smoke, each puff cut into a few calls of short rows
//   .../t     the same drawn into every other 32 x 32 tile, a clip each, as changed tiles are
// Reports nanoseconds per covered pixel (median of the rounds) and a checksum of the frame,
// which must be the same on every kernel set.
// Usage: quad_kernel_bench [ROUNDS] [best] [raw]   (best: the best kernel set alone, for
// profiles; raw: the particle textures unprepared, as a caller without Texture draws them;
// QUAD_BENCH_CASE=NAME in the environment runs that case alone)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/ImageCodec.h"
#include "engine/render/Rasterizer.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kW = 1024, kH = 768;

DecodedImage load(const std::string& name) {
    std::ifstream in(std::string(PLUMTOPIA_ASSET_DIR) + "/" + name, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto image = decodeImage(bytes, &error);
    if (!image) {
        std::fprintf(stderr, "cannot decode %s: %s\n", name.c_str(), error.c_str());
        std::exit(1);
    }
    return *image;
}

struct Quad {
    int image;
    raster::Mapping m;
    raster::Modulation mod;
    BlendFunc blend;
};

struct Case {
    const char* name;
    std::vector<Quad> quads;
    int bandRows = 0;  // 0: one clip, the frame
    bool ownBands = false;  // each quad gets only the bands its box meets, as tile redraws give them
    bool tiles = false;  // every other 32 x 32 tile, a clip each, as a frame's changed tiles
};

uint32_t next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}
double uniform(uint32_t& state, double lo, double hi) { return lo + (hi - lo) * (next(state) & 0xFFFF) / 65535.0; }

raster::Mapping place(double size, int texW, int texH, double degrees, double cx, double cy) {
    const double sx = size / texW, sy = size / texW, t = degrees * M_PI / 180;
    raster::Mapping m{sx * std::cos(t), sx * std::sin(t), -sy * std::sin(t), sy * std::cos(t), 0, 0};
    m.tx = cx - (m.a * texW + m.c * texH) / 2;
    m.ty = cy - (m.b * texW + m.d * texH) / 2;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const bool bestOnly = argc > 2 && std::string(argv[2]) == "best";
    const std::vector<DecodedImage> images = {load("pt_puff.png"), load("pt_glow.png"), load("C_Tree.png"),
                                              load("G_tree.png"), load("C_Toy4.png"), load("pt_spark.png"),
                                              load("tree_1.png"), load("tree_2.png"), load("tree_3.png"),
                                              load("Strom_used.png"), load("G_smog.png"), load("city_1.png"),
                                              load("city_2.png"), load("city_4.png")};
    // The particle textures prepared as the renderer prepares them (unprepared with "raw").
    const bool raw = (argc > 2 && std::string(argv[2]) == "raw") || (argc > 3 && std::string(argv[3]) == "raw");
    std::vector<raster::PreparedTexels> prepared(images.size());
    for (size_t i : {size_t{0}, size_t{1}, size_t{5}})
        if (!raw)
            prepared[i] = raster::prepareTexels(
                {images[i].rgba.data(), images[i].width, images[i].height, images[i].width * 4}, true);
    // The town's small trees, swaying, get their blocks too, as the renderer gives turned sprites.
    for (size_t i : {size_t{6}, size_t{7}, size_t{8}})
        prepared[i] = raster::prepareTexels(
            {images[i].rgba.data(), images[i].width, images[i].height, images[i].width * 4}, true);
    uint32_t seed = 12345;
    std::vector<Case> cases;
    {
        Case c{"puffs", {}, 0};
        for (int i = 0; i < 700; ++i) {
            const double size = uniform(seed, 30, 150), fade = uniform(seed, 0.05, 1.0);
            const auto a = static_cast<uint8_t>(191 * fade), grey = static_cast<uint8_t>(108 * fade);
            c.quads.push_back({0, place(size, 64, 64, uniform(seed, 0, 360), uniform(seed, 0, kW), uniform(seed, 0, kH)),
                               {grey, grey, static_cast<uint8_t>(grey + 4 * fade), a},
                               BlendFunc::alphaPremultiplied()});
        }
        cases.push_back(c);
        c.name = "puffs/32";
        c.bandRows = 32;
        cases.push_back(c);
    }
    {
        Case c{"glows", {}, 0};
        for (int i = 0; i < 400; ++i) {
            const double size = uniform(seed, 20, 90);
            c.quads.push_back({1, place(size, 64, 64, uniform(seed, 0, 360), uniform(seed, 0, kW), uniform(seed, 0, kH)),
                               {255, static_cast<uint8_t>(uniform(seed, 80, 200)), 40, 255},
                               BlendFunc::alphaPremultiplied()});
        }
        cases.push_back(c);
    }
    {
        Case c{"sparks", {}, 32, true};
        for (int i = 0; i < 1200; ++i) {
            const bool glow = i % 3 == 0;
            const double size = glow ? uniform(seed, 5, 13) : uniform(seed, 7, 15);
            const auto a = static_cast<uint8_t>(uniform(seed, 9, 220));
            const raster::Modulation mod =
                glow ? raster::Modulation{static_cast<uint8_t>(a * 8 / 9), static_cast<uint8_t>(a / 4), 0, a}
                     : raster::Modulation{static_cast<uint8_t>(a / 2), static_cast<uint8_t>(a * 3 / 4), a, a};
            c.quads.push_back({glow ? 1 : 5,
                               place(size, glow ? 64 : 32, glow ? 64 : 32, 0, uniform(seed, 0, kW), uniform(seed, 0, kH)),
                               mod, BlendFunc::alphaPremultiplied()});
        }
        cases.push_back(c);
    }
    {
        Case c{"trees", {}, 0};
        for (int i = 0; i < 12; ++i) {
            const int img = 2 + i % 3;
            const double deg = uniform(seed, 1, 4) * (i % 2 ? 1 : -1);
            c.quads.push_back({img,
                               place(images[img].width * uniform(seed, 0.95, 1.05), images[img].width,
                                     images[img].height, deg, uniform(seed, 150, kW - 150), uniform(seed, 200, kH - 200)),
                               {}, BlendFunc::alphaPremultiplied()});
        }
        cases.push_back(c);
    }

    {
        Case c{"twigs", {}, 32, true};
        for (int i = 0; i < 60; ++i) {
            const int img = 6 + i % 3;
            const double deg = uniform(seed, 0, 1.2) * (i % 2 ? 1 : -1), t = deg * M_PI / 180;
            const double w = images[img].width, h = images[img].height;
            raster::Mapping m{0.8 * std::cos(t), std::sin(t), -0.8 * std::sin(t), std::cos(t), 0, 0};
            m.tx = uniform(seed, 0, kW - 0.8 * w);
            m.ty = uniform(seed, 0, kH - h);
            c.quads.push_back({img, m, {}, BlendFunc::alphaPremultiplied()});
        }
        cases.push_back(c);
    }
    {
        Case c{"storm", {}, 0};
        for (int i = 0; i < 6; ++i) {
            const bool smog = i % 2;
            const int img = smog ? 10 : 9;
            const auto a = static_cast<uint8_t>(uniform(seed, 120, 250));
            c.quads.push_back({img,
                               {1, 0, 0, 1, uniform(seed, -100, kW - images[img].width + 100),
                                uniform(seed, 0, kH - images[img].height)},
                               smog ? raster::Modulation{a, a, a, a} : raster::Modulation{},
                               BlendFunc::alphaPremultiplied()});
        }
        cases.push_back(c);
        c.name = "storm/t";
        c.tiles = true;
        cases.push_back(c);
    }
    {
        Case c{"scaled", {}, 0};
        for (int i = 0; i < 9; ++i) {
            const int img = 11 + i % 3;
            c.quads.push_back({img,
                               {0.8, 0, 0, 1, uniform(seed, 0, kW - 0.8 * images[img].width),
                                uniform(seed, 0, kH - images[img].height)},
                               {}, BlendFunc::alphaPremultiplied()});
        }
        cases.push_back(c);
        c.name = "scaled/t";
        c.tiles = true;
        cases.push_back(c);
        c = cases[4];  // the big trees
        c.name = "trees/t";
        c.tiles = true;
        cases.push_back(c);
    }
    {
        Case c{"smoke", {}, 20, true};
        for (int i = 0; i < 700; ++i) {
            const double size = uniform(seed, 30, 80), fade = uniform(seed, 0.05, 1.0);
            const auto a = static_cast<uint8_t>(191 * fade), grey = static_cast<uint8_t>(108 * fade);
            c.quads.push_back({0, place(size, 64, 64, 0, uniform(seed, 0, kW), uniform(seed, 0, kH)),
                               {grey, grey, static_cast<uint8_t>(grey + 4 * fade), a},
                               BlendFunc::alphaPremultiplied()});
        }
        cases.push_back(c);
    }

    std::vector<uint8_t> background(static_cast<size_t>(kW) * kH * 4), frame(background.size());
    for (size_t i = 0; i < background.size(); i += 4) {
        background[i] = static_cast<uint8_t>(i * 7 >> 4);
        background[i + 1] = static_cast<uint8_t>(i >> 11);
        background[i + 2] = 90;
        background[i + 3] = 255;
    }
    const raster::Surface surface{frame.data(), kW, kH, kW * 4};
    const raster::KernelLevel levels[] = {raster::KernelLevel::Portable, raster::KernelLevel::Sse2,
                                          raster::KernelLevel::Avx2, raster::KernelLevel::Best};
    std::printf("%-10s %10s %10s %10s %10s %12s\n", "case", "portable", "sse2", "avx2", raster::activeKernels(),
                "Mpx covered");
    // QUAD_BENCH_CASE=name: that case alone, for profiles.
    const char* only = std::getenv("QUAD_BENCH_CASE");
    for (const Case& c : cases) {
        if (only && std::string(only) != c.name) continue;
        std::vector<raster::ClipRect> clips;
        if (c.bandRows == 0) clips.push_back({0, 0, kW, kH});
        for (int y = 0; c.bandRows && y < kH; y += c.bandRows) clips.push_back({0, y, kW, std::min(kH, y + c.bandRows)});
        if (c.tiles) {
            clips.clear();
            for (int y = 0; y < kH; y += 32)
                for (int x = (y / 32) % 2 * 32; x < kW; x += 64) clips.push_back({x, y, x + 32, y + 32});
        }
        // Per quad: its first clip and how many (all of them, unless the case gives each its own).
        std::vector<std::pair<int, int>> quadClips;
        for (const Quad& q : c.quads) {
            if (!c.ownBands) {
                quadClips.push_back({0, static_cast<int>(clips.size())});
                continue;
            }
            const DecodedImage& im = images[q.image];
            const double ys[4] = {q.m.ty, q.m.ty + q.m.b * im.width, q.m.ty + q.m.d * im.height,
                                  q.m.ty + q.m.b * im.width + q.m.d * im.height};
            const int y0 = std::max(0, static_cast<int>(*std::min_element(ys, ys + 4)) - 1);
            const int y1 = std::min(kH - 1, static_cast<int>(*std::max_element(ys, ys + 4)) + 1);
            quadClips.push_back({y0 / c.bandRows, y1 / c.bandRows - y0 / c.bandRows + 1});
        }
        double nsPerPx[4] = {};
        uint64_t sums[4] = {}, covered = 0;
        for (int l = bestOnly ? 3 : 0; l < 4; ++l) {
            raster::setKernelLevel(levels[l]);
            std::vector<double> times;
            for (int r = 0; r < rounds; ++r) {
                frame = background;
                covered = 0;
                const auto t0 = Clock::now();
                for (size_t qi = 0; qi < c.quads.size(); ++qi) {
                    const Quad& q = c.quads[qi];
                    const DecodedImage& im = images[q.image];
                    const raster::PreparedTexels& p = prepared[static_cast<size_t>(q.image)];
                    const raster::Image src{im.rgba.data(), im.width, im.height, im.width * 4, p.width ? &p : nullptr};
                    covered += raster::drawQuad(surface, src, q.m, q.mod, q.blend, clips.data() + quadClips[qi].first,
                                                quadClips[qi].second);
                }
                times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
            }
            std::sort(times.begin(), times.end());
            nsPerPx[l] = times[times.size() / 2] / static_cast<double>(covered);
            uint64_t h = 1469598103934665603ull;
            for (uint8_t b : frame) h = (h ^ b) * 1099511628211ull;
            sums[l] = h;
        }
        raster::setKernelLevel(raster::KernelLevel::Best);
        std::printf("%-10s %10.3f %10.3f %10.3f %10.3f %12.2f  %016llx%s\n", c.name, nsPerPx[0], nsPerPx[1],
                    nsPerPx[2], nsPerPx[3], covered / 1e6, static_cast<unsigned long long>(sums[3]),
                    bestOnly || (sums[0] == sums[1] && sums[1] == sums[2] && sums[2] == sums[3]) ? ""
                                                                                             : "  KERNEL SETS DIFFER");
    }
    return 0;
}
