// Decoding and encoding of image files: PNG through libpng, JPEG through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // premultiplied, top row first
};

// Decodes PNG or JPEG (by signature, not by name). On failure returns nullopt and sets
// `error` to a short reason ("truncated", "not a PNG or JPEG", ...).
std::optional<DecodedImage> decodeImage(const std::vector<unsigned char>& bytes, std::string* error = nullptr);

// Writes premultiplied RGBA as a PNG with (un-premultiplied) alpha. Returns false and
// logs one line on failure. The write is atomic (temporary file, then rename).
bool writePng(const std::string& path, int width, int height, const uint8_t* premultipliedRgba);

}  // namespace engine
