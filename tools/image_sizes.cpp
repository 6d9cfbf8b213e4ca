// Writes the pack's table of image sizes: one line "WIDTH HEIGHT NAME" per image, read off
// the built files' headers. When an image is missing or broken at run time, the engine's
// placeholder takes the size given here, so the buttons and targets drawn with it keep
// their hit areas.
// Usage: plumtopia-image-sizes OUT IMAGE...
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string name;
  unsigned width = 0, height = 0;
};

// Beginning the read parses the header, which already gives the size. The pixels are never
// decoded, so png_image_free has to release the read state that finishing would have released.
bool pngSize(const char* path, Entry& e) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    std::fprintf(stderr, "image-sizes: %s: %s\n", path, image.message);
    return false;
  }
  e.width = image.width;
  e.height = image.height;
  png_image_free(&image);
  return true;
}

// base must come first, because jpegFail casts the libjpeg pointer to it back to JpegError.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit not return; its default handler would end the process.
[[noreturn]] void jpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

bool jpegSize(const char* path, Entry& e) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::perror(path);
    return false;
  }
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpegFail;
  // Errors in the libjpeg calls below land here, so this branch must release both the decompressor
  // and the file.
  if (setjmp(err.jump)) {
    std::fprintf(stderr, "image-sizes: %s: not a readable JPEG\n", path);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  e.width = cinfo.image_width;
  e.height = cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return true;
}

bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plumtopia-image-sizes OUT IMAGE...\n");
    return 2;
  }
  std::vector<Entry> entries;
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    Entry e;
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as
    // the name.
    e.name = path.substr(path.rfind('/') + 1);
    // The match is case-sensitive, and any other extension counts as a failure.
    const bool ok = endsWith(path, ".png") ? pngSize(argv[i], e) : endsWith(path, ".jpg") && jpegSize(argv[i], e);
    // One bad image ends the run before anything is written, leaving an existing table untouched.
    if (!ok || e.width == 0 || e.height == 0) {
      std::fprintf(stderr, "image-sizes: cannot read the size of %s\n", argv[i]);
      return 1;
    }
    entries.push_back(e);
  }
  // Sorting makes the table independent of the argument order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // The table is written beside its target and renamed once complete, so a failed write does not
  // damage the old one.
  const std::string out = argv[1], temp = out + ".tmp";
  {
    // The enclosing block closes the stream before the rename.
    std::ofstream f(temp, std::ios::trunc);
    f << "# Pixel size of every image in the pack: WIDTH HEIGHT NAME (the name runs to the end of the line).\n";
    for (const Entry& e : entries) f << e.width << ' ' << e.height << ' ' << e.name << '\n';
    // A failed open shows up here too, as the stream stays in its failed state.
    if (!f.flush()) {
      std::fprintf(stderr, "image-sizes: cannot write %s\n", temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
