// Renders every image of a built asset pack into one PNG grid, each picture scaled to fit its
// cell over a checkerboard (so transparency shows) and labelled with its file name and pixel size.
// Usage: plumtopia-contact-sheet PACK_DIR OUT.png [FONT.ttf]   (the font defaults to PACK_DIR/arial.ttf)
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The sheet is always ten cells wide, 1840 pixels; only its height grows with the number of
// images.
constexpr int kColumns = 10;
constexpr int kBox = 160;      // thumbnail area of a cell
// This leaves 12 pixels on either side of a full-width thumbnail.
constexpr int kCellW = 184;
// The extra 44 pixels hold a 4 pixel gap above the thumbnail, the two text lines below it and the
// bottom rule. The baselines set in main, kBox + 22 and kBox + 38, depend on this figure.
constexpr int kCellH = kBox + 44;
constexpr int kHeader = 48;
constexpr double kMaxUpscale = 2.0;

// Pixels are packed row by row, four bytes each, so pixel (x, y) starts at (y * width + x) * 4.
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;  // straight alpha
};

bool loadPng(const fs::path& file, Image& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  // The format has to be set before PNG_IMAGE_SIZE, which computes the buffer size from it. libpng
  // then converts palette, grey or 16-bit files to 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return true;
}

// mgr must stay the first member: error_exit receives only a pointer to it and casts that back to
// the whole JpegError to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// A libjpeg error jumps back to the setjmp below, skipping everything in between. The buffers
// belong to the caller, so no C++ object with a destructor is created here for the jump to bypass.
bool decodeJpeg(const std::vector<unsigned char>& data, JpegError& err, Image& out, std::vector<unsigned char>& rgb) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
  jpeg_create_decompress(&cinfo);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // This must come after the header is read, which picks a default, and before decompression
  // starts. It makes greyscale files also yield the three bytes per pixel that rgb is sized for.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
  // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter and the row
  // pointer follows from it.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(out.width) * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool loadJpeg(const fs::path& file, Image& out) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also ends up here, since reading from the failed stream yields no
  // bytes.
  if (data.empty()) return false;
  JpegError err{};
  std::vector<unsigned char> rgb;
  if (!decodeJpeg(data, err, out, rgb)) return false;
  out.rgba.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
  for (size_t i = 0, n = static_cast<size_t>(out.width) * static_cast<size_t>(out.height); i < n; ++i) {
    std::copy_n(&rgb[i * 3], 3, &out.rgba[i * 4]);
    out.rgba[i * 4 + 3] = 255;
  }
  return true;
}

// An RGB drawing surface that starts out white. All drawing goes through blend, whose bounds check
// clips whatever reaches past an edge.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), rgb_(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 255) {}

  // alpha must be 0 to 255, or 255 - alpha would wrap around. Adding 127 rounds to nearest: ink 30
  // over white at alpha 128 gives (3840 + 32385 + 127) / 255 = 142. At alpha 255 the colour
  // replaces the old one exactly.
  void blend(int x, int y, const unsigned char rgb[3], unsigned alpha) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_ || alpha == 0) return;
    unsigned char* p = &rgb_[(static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)) * 3];
    for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((rgb[c] * alpha + p[c] * (255 - alpha) + 127) / 255);
  }
  void fill(int x0, int y0, int w, int h, const unsigned char rgb[3]) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) blend(x, y, rgb, 255);
  }
  bool save(const fs::path& file) const {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w_);
    image.height = static_cast<png_uint_32>(h_);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, file.c_str(), 0, rgb_.data(), 0, nullptr) != 0;
  }

 private:
  int w_, h_;
  std::vector<unsigned char> rgb_;
};

// Box-filtered scaling onto a checkerboard, centred in the cell's thumbnail area.
void drawThumbnail(Canvas& canvas, const Image& img, int cellX, int cellY) {
  // The tighter side decides the scale, and small pictures grow at most twofold. A 320 x 80 image
  // gets min(0.5, 2, 2) = 0.5, so it is drawn at 160 x 40, 12 pixels in and 64 down from the
  // cell's corner.
  const double scale = std::min({static_cast<double>(kBox) / img.width, static_cast<double>(kBox) / img.height, kMaxUpscale});
  // Without the minimum of 1, a very thin picture would vanish: 1000 x 2 scales by 0.16 to a
  // height that rounds to 0.
  const int tw = std::max(1, static_cast<int>(img.width * scale + 0.5));
  const int th = std::max(1, static_cast<int>(img.height * scale + 0.5));
  const int ox = cellX + (kCellW - tw) / 2, oy = cellY + 4 + (kBox - th) / 2;
  for (int ty = 0; ty < th; ++ty) {
    // Each target row averages source rows sy0 up to but excluding sy1. When enlarging, the range
    // could be empty, so at least one row is taken; columns work the same way.
    const int sy0 = ty * img.height / th, sy1 = std::max(sy0 + 1, (ty + 1) * img.height / th);
    for (int tx = 0; tx < tw; ++tx) {
      const int sx0 = tx * img.width / tw, sx1 = std::max(sx0 + 1, (tx + 1) * img.width / tw);
      double r = 0, g = 0, b = 0, a = 0;
      int n = 0;
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx, ++n) {
          const unsigned char* p = &img.rgba[(static_cast<size_t>(sy) * static_cast<size_t>(img.width) + static_cast<size_t>(sx)) * 4];
          const double pa = p[3] / 255.0;
          // Colours are weighted by alpha so that hidden colour in transparent pixels does not
          // tint the edges. An opaque red of 200 beside a transparent black averages to 200 at
          // half alpha, not to a darker 100.
          r += p[0] * pa, g += p[1] * pa, b += p[2] * pa, a += pa;
        }
      const bool light = ((tx / 8) + (ty / 8)) % 2 == 0;
      const unsigned char check[3] = {static_cast<unsigned char>(light ? 236 : 200), static_cast<unsigned char>(light ? 236 : 200),
                                      static_cast<unsigned char>(light ? 236 : 200)};
      canvas.blend(ox + tx, oy + ty, check, 255);
      // A fully transparent box leaves the checkerboard as it is and would otherwise divide by
      // zero.
      if (a > 0) {
        const unsigned char c[3] = {static_cast<unsigned char>(r / a + 0.5), static_cast<unsigned char>(g / a + 0.5),
                                    static_cast<unsigned char>(b / a + 0.5)};
        canvas.blend(ox + tx, oy + ty, c, static_cast<unsigned>(a / n * 255 + 0.5));
      }
    }
  }
}

// Owns the FreeType library and one face. Measuring and drawing share the face's size setting and
// glyph slot, so both need ok() to be true first.
class Text {
 public:
  explicit Text(const fs::path& font) {
    if (FT_Init_FreeType(&lib_) != 0 || FT_New_Face(lib_, font.c_str(), 0, &face_) != 0) face_ = nullptr;
  }
  ~Text() {
    // The face goes first because closing the library also destroys the faces opened from it.
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  bool ok() const { return face_ != nullptr; }

  int width(const std::string& s, int px) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px));
    int w = 0;
    for (unsigned char c : s)
      if (FT_Load_Char(face_, c, FT_LOAD_DEFAULT) == 0) w += static_cast<int>(face_->glyph->advance.x >> 6);
    return w;
  }
  // Draws s with its baseline at y, shortened with "..." to fit maxWidth.
  void draw(Canvas& canvas, std::string s, int x, int y, int px, int maxWidth, const unsigned char rgb[3]) {
    // Characters are dropped from the end until the rest fits together with the dots. If even the
    // dots are too wide, they are drawn alone.
    if (width(s, px) > maxWidth) {
      while (!s.empty() && width(s + "...", px) > maxWidth) s.pop_back();
      s += "...";
    }
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px));
    for (unsigned char c : s) {
      if (FT_Load_Char(face_, c, FT_LOAD_RENDER) != 0) continue;
      // The rendered bitmap holds 8-bit coverage, used directly as alpha. Its rows are pitch bytes
      // apart, and bitmap_top counts upwards from the baseline, hence the subtraction.
      const FT_Bitmap& bm = face_->glyph->bitmap;
      for (unsigned row = 0; row < bm.rows; ++row)
        for (unsigned col = 0; col < bm.width; ++col)
          canvas.blend(x + face_->glyph->bitmap_left + static_cast<int>(col), y - face_->glyph->bitmap_top + static_cast<int>(row),
                       rgb, bm.buffer[row * static_cast<unsigned>(bm.pitch) + col]);
      x += static_cast<int>(face_->glyph->advance.x >> 6);
    }
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s PACK_DIR OUT.png [FONT.ttf]\n", argv[0]);
    return 2;
  }
  const fs::path pack = argv[1], out = argv[2];
  const fs::path font = argc == 4 ? fs::path(argv[3]) : pack / "arial.ttf";
  // With an error code, a path that does not exist gives false here instead of an exception.
  std::error_code ec;
  if (!fs::is_directory(pack, ec)) {
    std::fprintf(stderr, "contact-sheet: %s is not a folder\n", pack.c_str());
    return 1;
  }
  // Everything in the pack folder is an asset; a sheet written there would become one.
  if (fs::equivalent(fs::absolute(out).parent_path(), pack, ec)) {
    std::fprintf(stderr, "contact-sheet: refusing to write into the pack folder itself\n");
    return 1;
  }
  Text text(font);
  if (!text.ok()) {
    std::fprintf(stderr, "contact-sheet: cannot load the font %s\n", font.c_str());
    return 1;
  }

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(pack)) {
    const std::string ext = lower(entry.path().extension().string());
    if (entry.is_regular_file() && (ext == ".png" || ext == ".jpg")) files.push_back(entry.path());
  }
  // Names sort without regard to case; the exact name breaks ties, so "A.png" and "a.png" keep a
  // fixed order whatever order the folder lists them in.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return std::make_pair(lower(a.filename().string()), a.filename().string()) <
           std::make_pair(lower(b.filename().string()), b.filename().string());
  });
  if (files.empty()) {
    std::fprintf(stderr, "contact-sheet: no images in %s\n", pack.c_str());
    return 1;
  }

  // Rounds up: 23 files give (23 + 9) / 10 = 3 rows and a canvas 48 + 3 * 204 = 660 pixels high.
  const int rows = (static_cast<int>(files.size()) + kColumns - 1) / kColumns;
  Canvas canvas(kColumns * kCellW, kHeader + rows * kCellH);
  const unsigned char ink[3] = {30, 30, 40}, grey[3] = {100, 100, 110}, red[3] = {200, 30, 30},
                      rule[3] = {220, 220, 225};
  int unreadable = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    // Cells fill left to right, then down: index 13 is column 3, row 1, at x = 552, y = 252.
    const int x = static_cast<int>(i % kColumns) * kCellW, y = kHeader + static_cast<int>(i / kColumns) * kCellH;
    canvas.fill(x, y + kCellH - 1, kCellW, 1, rule);
    canvas.fill(x + kCellW - 1, y, 1, kCellH, rule);
    const std::string name = files[i].filename().string();
    Image img;
    const bool loaded = lower(files[i].extension().string()) == ".png" ? loadPng(files[i], img) : loadJpeg(files[i], img);
    if (loaded) {
      drawThumbnail(canvas, img, x, y);
      text.draw(canvas, std::to_string(img.width) + " x " + std::to_string(img.height), x + 6, y + kBox + 38, 12,
                kCellW - 12, grey);
    } else {
      // A broken image keeps its cell and name, so the rest of the sheet is still drawn.
      ++unreadable;
      text.draw(canvas, "UNREADABLE", x + 6, y + kBox / 2, 16, kCellW - 12, red);
    }
    text.draw(canvas, name, x + 6, y + kBox + 22, 13, kCellW - 12, loaded ? ink : red);
  }
  std::string title = "Plumtopia asset pack: " + std::to_string(files.size()) + " images";
  if (unreadable) title += ", " + std::to_string(unreadable) + " unreadable";
  text.draw(canvas, title, 10, 32, 22, kColumns * kCellW - 20, unreadable ? red : ink);

  if (!canvas.save(out)) {
    std::fprintf(stderr, "contact-sheet: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("contact sheet: %s (%zu images%s)\n", out.c_str(), files.size(), unreadable ? ", some unreadable" : "");
  // The sheet has been written by now, but one unreadable image still makes the exit status 1, so
  // a calling script notices.
  return unreadable ? 1 : 0;
}
