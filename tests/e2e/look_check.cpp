// Compares two screenshots of one scene: a level's end of play and its repaired visit must
// show the same building. Passes when at most LIMIT (a fraction, 0.01 unless given) of the
// pixels differ noticeably (any channel by more than 48 of 255), which leaves room for the
// odd particle still drifting; names the box the differing pixels lie in when it fails.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/ImageCodec.h"

namespace {

std::optional<engine::DecodedImage> load(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "look_check: cannot read %s\n", path);
        return std::nullopt;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string error;
    auto image = engine::decodeImage(bytes, &error);
    if (!image) std::fprintf(stderr, "look_check: %s: %s\n", path, error.c_str());
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: look_check END.png REPAIRED.png [LIMIT]\n");
        return 2;
    }
    const double limit = argc == 4 ? std::strtod(argv[3], nullptr) : 0.01;
    const auto a = load(argv[1]);
    const auto b = load(argv[2]);
    if (!a || !b) return 2;
    if (a->width != b->width || a->height != b->height) {
        std::fprintf(stderr, "look_check: %s is %dx%d, %s is %dx%d\n", argv[1], a->width, a->height, argv[2],
                     b->width, b->height);
        return 1;
    }
    long differing = 0;
    int x0 = a->width, y0 = a->height, x1 = -1, y1 = -1;
    for (int y = 0; y < a->height; ++y) {
        for (int x = 0; x < a->width; ++x) {
            const size_t i = static_cast<size_t>(y * a->width + x) * 4;
            int worst = 0;
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a->rgba[i + c]) - int(b->rgba[i + c])));
            if (worst <= 48) continue;
            ++differing;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    const double fraction = double(differing) / (double(a->width) * a->height);
    std::printf("look_check: %s vs %s: %.4f of the pixels differ", argv[1], argv[2], fraction);
    if (differing) std::printf(", within x %d..%d, y %d..%d from the top", x0, x1, y0, y1);
    std::printf("\n");
    return fraction <= limit ? 0 : 1;
}
