// libFuzzer target: image decoding must turn any bytes into a bounded, consistent image or
// a refusal with a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine;
    std::string error;
    const auto image = decodeImage(std::vector<unsigned char>(data, data + size), &error);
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
