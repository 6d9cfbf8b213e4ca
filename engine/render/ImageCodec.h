// Decoding and encoding of image files: PNG through libpng (plain ones inflated by
// libdeflate where the build has it), JPEG through libjpeg-turbo.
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

// PNG through libpng alone, whatever faster path decodeImage may take: the reference
// that path must match pixel for pixel.
std::optional<DecodedImage> decodePngWithLibpng(const std::vector<unsigned char>& bytes, std::string* error = nullptr);

struct ImageHeader {
    int width = 0;
    int height = 0;
};

// The size a PNG or JPEG declares, read from its header without decoding the pixels.
// nullopt when the header is unreadable, the size unacceptable, or the file plainly cut
// short (no end marker): such files are for decodeImage to judge and explain.
std::optional<ImageHeader> readImageHeader(const std::vector<unsigned char>& bytes);

// Writes premultiplied RGBA as a PNG with (un-premultiplied) alpha. Returns false and
// logs one line on failure. The write is atomic (temporary file, then rename).
// Screenshots of the screen, always opaque, may leave the alpha channel out.
enum class PngAlpha { Keep, DropWhenOpaque };
bool writePng(const std::string& path, int width, int height, const uint8_t* premultipliedRgba,
              PngAlpha alpha = PngAlpha::Keep);
// The same, but failure only sets `why` (nothing is logged): for writes finished on a
// worker thread, whose line belongs in the log where the caller learns of it. Still
// atomic, but with PngSync::Skip not forced to disk (a replay's screenshots are rewritten
// by the next run; losing one to a power cut costs nothing).
enum class PngSync { Durable, Skip };
bool writePngQuietly(const std::string& path, int width, int height, const uint8_t* premultipliedRgba, PngAlpha alpha,
                     std::string& why, PngSync sync = PngSync::Durable);

}  // namespace engine
