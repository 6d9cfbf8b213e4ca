// libFuzzer target: image decoding must turn any bytes into a bounded, consistent image or
// a refusal with a reason.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine;
    std::string error;
    const std::vector<unsigned char> bytes(data, data + size);
    const auto image = decodeImage(bytes, &error);
    // A PNG decodes as libpng alone decodes it, whichever path took it.
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        std::string reference;
        const auto expected = decodePngWithLibpng(bytes, &reference);
        if (image.has_value() != expected.has_value()) __builtin_trap();
        if (image && (image->width != expected->width || image->rgba != expected->rgba)) __builtin_trap();
        if (!image && error != reference) __builtin_trap();
    }
    if (!image) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (image->width <= 0 || image->height <= 0 || image->width > 16384 || image->height > 16384) __builtin_trap();
    if (image->rgba.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4)
        __builtin_trap();
    // Premultiplied: no colour channel above its alpha.
    for (size_t i = 0; i < image->rgba.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            if (image->rgba[i + k] > image->rgba[i + 3]) __builtin_trap();
    return 0;
}
