// Converts one PNG into a baseline JPEG for the pack's opaque backgrounds.
// rsvg-convert only writes PNG; this is the second half of building a ".jpg" image.
// Usage: plumtopia-png2jpeg IN.png OUT.jpg [QUALITY]
// Transparent pixels are flattened onto white, so an unfinished drawing still shows as drawn.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool readPng(const char* path, png_image& image, std::vector<unsigned char>& rgba) {
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    std::fprintf(stderr, "png2jpeg: %s: %s\n", path, image.message);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "png2jpeg: %s: %s\n", path, image.message);
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s IN.png OUT.jpg [QUALITY]\n", argv[0]);
    return 2;
  }
  int quality = 90;
  if (argc == 4) {
    char* end = nullptr;
    long q = std::strtol(argv[3], &end, 10);
    if (*end != '\0' || q < 1 || q > 100) {
      std::fprintf(stderr, "png2jpeg: quality must be 1..100, got '%s'\n", argv[3]);
      return 2;
    }
    quality = static_cast<int>(q);
  }

  png_image image;
  std::vector<unsigned char> rgba;
  if (!readPng(argv[1], image, rgba)) return 1;

  const unsigned width = image.width, height = image.height;
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    const unsigned a = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      rgb[i * 3 + c] = static_cast<unsigned char>((rgba[i * 4 + c] * a + 255 * (255 - a) + 127) / 255);
    }
  }

  // Write next to the target and rename, so an interrupted build never leaves a truncated image.
  const std::string tmp = std::string(argv[2]) + ".tmp";
  File out(std::fopen(tmp.c_str(), "wb"));
  if (!out) {
    std::perror(tmp.c_str());
    return 1;
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out.get());
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
    std::perror(tmp.c_str());
    return 1;
  }
  out.reset();
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
