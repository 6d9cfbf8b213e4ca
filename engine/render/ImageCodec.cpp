#include "engine/render/ImageCodec.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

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

void premultiply(std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 255) continue;
        for (int k = 0; k < 3; ++k) rgba[i + k] = static_cast<uint8_t>((rgba[i + k] * a + 127) / 255);
    }
}

std::optional<DecodedImage> decodePng(const std::vector<unsigned char>& bytes, std::string* error) {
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

std::optional<DecodedImage> decodeJpeg(const std::vector<unsigned char>& bytes, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    std::memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegFail;
    err.base.emit_message = jpegMessage;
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

bool writePng(const std::string& path, int width, int height, const uint8_t* premultipliedRgba) {
    auto fail = [&](const std::string& why) {
        logLine("image", "cannot write \"" + path + "\": " + why);
        return false;
    };
    if (width <= 0 || height <= 0 || !premultipliedRgba) return fail("empty image");

    std::vector<uint8_t> straight(premultipliedRgba, premultipliedRgba + static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < straight.size(); i += 4) {
        const unsigned a = straight[i + 3];
        if (a == 255) continue;
        for (int k = 0; k < 3; ++k)
            straight[i + k] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (straight[i + k] * 255u + a / 2) / a));
    }

    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(std::strerror(errno));
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(std::strerror(errno));
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    const bool encoded = png_image_write_to_stdio(&image, file, 0, straight.data(), 0, nullptr) != 0;
    std::string why = encoded ? "" : std::string(image.message);
    png_image_free(&image);
    bool ok = encoded && std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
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
    syncFolderOf(path);
    return true;
}

}  // namespace engine
