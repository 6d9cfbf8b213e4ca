/*
 * Checks game assets by decoding them with real libraries: PNG, JPEG and MP3 files, particle
 * plists with their textures, and fonts. Each check returns an empty string when the asset passes,
 * or else a message with the first problem found, and fills its optional result pointer just
 * before success, so a failed check leaves the caller's result as it was. checkPlist builds on the
 * others: it reads or unpacks the texture and hands the bytes to checkPng. The two functions at
 * the end measure decoded samples, such as those checkMp3 collects.
 */
#include "asset_checks.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <mpg123.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <set>

namespace assetcheck {

namespace fs = std::filesystem;

// Replaces the contents of out. An empty file counts as read and gives no bytes, so it is left to
// the callers' signature checks to reject it.
bool readFile(const fs::path& file, Bytes& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// ---- Images

std::string checkPng(const Bytes& data, ImageInfo* info) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (data.size() < 8 || std::memcmp(data.data(), signature, 8) != 0) return "not a PNG file (no PNG signature)";
  png_image image;
  std::memset(&image, 0, sizeof image);
  // libpng's simplified API refuses an image whose version is not set, and expects the rest of the
  // structure to be zero at the start.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::string("PNG: ") + image.message;
  // Asking for RGBA fixes the output at four bytes a pixel whatever the file holds, so a 10 by 20
  // image needs 800 bytes. The format must be set before PNG_IMAGE_SIZE is used, because the size
  // depends on it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // The header alone has been read so far; this call decompresses the pixels, which is where
  // damaged or shortened image data shows up.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    // The message lives inside image, so it is copied before the image is freed.
    std::string message = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return message;
  }
  if (image.width == 0 || image.height == 0) return "PNG: empty image";
  if (info) *info = {image.width, image.height};
  return {};
}

namespace {

// libjpeg knows only the mgr part. It has to stay the first member, because jpegErrorExit casts
// the pointer to mgr back to the whole structure.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, and its default ends the process. This one
// stores the formatted text and jumps back into decodeJpeg, which turns a fatal error into a plain
// false.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Plain C state only between setjmp and longjmp; the caller owns the row buffer.
bool decodeJpeg(const unsigned char* data, unsigned long size, JpegError& err, unsigned& width, unsigned& height,
                std::vector<unsigned char>& row) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.output_message = [](j_common_ptr) {};  // warnings are counted and reported by the caller
  jpeg_create_decompress(&cinfo);
  // setjmp gives 0 when first called and 1 when jpegErrorExit jumps back, so a fatal error in the
  // calls below lands in this branch. The message is already in err by then.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  width = cinfo.output_width;
  height = cinfo.output_height;
  // One row is enough, since the pixels are thrown away and decoding merely has to succeed. A row
  // 100 pixels wide with 3 components takes 300 bytes. The size is known only after
  // jpeg_start_decompress has set the output fields.
  row.resize(static_cast<std::size_t>(cinfo.output_width) * static_cast<std::size_t>(cinfo.output_components));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  // A file cut short decodes with a warning ("premature end of data"); that is a broken file.
  const long warnings = cinfo.err->num_warnings;
  jpeg_destroy_decompress(&cinfo);
  if (warnings > 0) {
    std::snprintf(err.message, sizeof err.message, "%ld decoder warning(s), the data is damaged or cut short",
                  warnings);
    return false;
  }
  return true;
}

}  // namespace

std::string checkJpeg(const Bytes& data, ImageInfo* info) {
  // The size test comes first so that the two marker bytes can be read even when the data is
  // empty.
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return "not a JPEG file (no SOI marker)";
  JpegError err{};
  unsigned width = 0, height = 0;
  std::vector<unsigned char> row;
  if (!decodeJpeg(data.data(), static_cast<unsigned long>(data.size()), err, width, height, row))
    return std::string("JPEG: ") + err.message;
  if (width == 0 || height == 0) return "JPEG: empty image";
  if (info) *info = {width, height};
  return {};
}

// ---- Particle descriptions

bool base64Decode(std::string_view text, Bytes& out) {
  // Collects 6 bits per character and emits a byte whenever 8 are there. For "TQ==", T is 19 and Q
  // is 16, so the buffer holds 19 * 64 + 16 = 1232 in 12 bits; shifting right by the 4 left over
  // gives 77, the letter M. Older bits stay in the buffer, and the mask drops them. On false, out
  // may hold the bytes decoded so far.
  out.clear();
  unsigned buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') { ++padding; continue; }
    else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    else return false;
    if (padding) return false;  // data after '='
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
    }
  }
  // Complete groups leave 0, 2 or 4 bits over. A remainder of 6 means a lone last character, which
  // cannot make a byte. Missing padding is accepted, more than two '=' are not.
  return padding <= 2 && bits < 6;
}

// Unpacks one whole stream in pieces of up to 16384 bytes: 40000 bytes of output arrive as 16384,
// 16384 and 7232. Success needs the stream's end marker, so data cut short returns false, though
// out then keeps what was unpacked before the break.
bool inflateAuto(const Bytes& compressed, Bytes& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return false;  // +32: detect a gzip or zlib header
  zs.next_in = const_cast<Bytef*>(compressed.data());
  zs.avail_in = static_cast<uInt>(compressed.size());
  unsigned char chunk[16384];
  int rc;
  do {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    // When the input runs out early, inflate can make no progress and returns Z_BUF_ERROR, so this
    // break also ends the loop for empty or shortened data.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

namespace {

// Keys that checkPlist demands as numbers whatever the emitter type; the two lists after this one
// are demanded for type 0 and type 1 respectively.
const char* const kBothModes[] = {
    "maxParticles", "duration", "emitterType", "angle", "angleVariance", "particleLifespan",
    "particleLifespanVariance", "startParticleSize", "startParticleSizeVariance", "finishParticleSize",
    "finishParticleSizeVariance", "rotationStart", "rotationStartVariance", "rotationEnd", "rotationEndVariance",
    "startColorRed", "startColorGreen", "startColorBlue", "startColorAlpha", "startColorVarianceRed",
    "startColorVarianceGreen", "startColorVarianceBlue", "startColorVarianceAlpha", "finishColorRed",
    "finishColorGreen", "finishColorBlue", "finishColorAlpha", "finishColorVarianceRed", "finishColorVarianceGreen",
    "finishColorVarianceBlue", "finishColorVarianceAlpha", "sourcePositionVariancex", "sourcePositionVariancey",
    "blendFuncSource", "blendFuncDestination"};
const char* const kGravityMode[] = {"gravityx", "gravityy", "speed", "speedVariance", "radialAcceleration",
                                    "radialAccelVariance", "tangentialAcceleration", "tangentialAccelVariance"};
const char* const kRadiusMode[] = {"maxRadius", "maxRadiusVariance", "minRadius", "rotatePerSecond",
                                   "rotatePerSecondVariance"};

// One plist entry as it was read. The type is kept because a number is accepted by its element
// name as well as by its text.
struct Value {
  std::string type;  // element name: real, integer, string, true, false
  std::string text;
};

// Accepts a real or integer element whose whole text is a finite number, allowing white space
// around it. "1.5 " passes, "1.5x" fails on the leftover x, and "1e999" fails because strtod gives
// infinity.
bool parseNumber(const Value& v, double& out) {
  if (v.type != "real" && v.type != "integer") return false;
  if (v.text.empty()) {  // an empty value reads 0
    out = 0;
    return true;
  }
  char* end = nullptr;
  out = std::strtod(v.text.c_str(), &end);
  while (*end == ' ' || *end == '\n' || *end == '\t' || *end == '\r') ++end;
  return *end == '\0' && std::isfinite(out);
}

}  // namespace

std::string checkPlist(std::string_view xml, const fs::path& packDir, ParticleInfo* info) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) return std::string("XML: ") + parsed.description();
  const pugi::xml_node dict = doc.child("plist").child("dict");
  if (!dict) return "no <plist><dict> at the top";

  // A plist dictionary is a flat run of key and value elements, so the loop takes them in pairs.
  // Comments and other nodes that are not elements are passed over, both between pairs and inside
  // one.
  std::map<std::string, Value> values;
  for (pugi::xml_node node = dict.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    if (std::string(node.name()) != "key") return std::string("expected <key>, found <") + node.name() + ">";
    const std::string key = node.child_value();
    pugi::xml_node value = node.next_sibling();
    while (value && value.type() != pugi::node_element) value = value.next_sibling();
    if (!value || std::string(value.name()) == "key") return "key '" + key + "' has no value";
    // emplace leaves an existing entry alone and reports false, which is how a repeated key is
    // noticed.
    if (!values.emplace(key, Value{value.name(), value.child_value()}).second) return "key '" + key + "' appears twice";
    // Moves on to the value, so the loop's own step goes to the next key; without this the value
    // would be taken for a key and refused.
    node = value;
  }

  // Looks a key up and parses it, returning an error text or an empty string. Calls further down
  // that ignore the result repeat keys that have already passed this test.
  auto number = [&](const char* key, double& out) -> std::string {
    const auto it = values.find(key);
    if (it == values.end()) return std::string("missing key '") + key + "'";
    if (!parseNumber(it->second, out)) return std::string("key '") + key + "' is not a number";
    return {};
  };
  double n = 0;
  // These results are discarded: the pass proves that each key is present and numeric, so the
  // later reads cannot fail.
  for (const char* key : kBothModes)
    if (std::string e = number(key, n); !e.empty()) return e;
  double type = 0;
  number("emitterType", type);
  // This must come before the next loop, which takes any type other than 0 as radius.
  if (type != 0 && type != 1) return "emitterType must be 0 (gravity) or 1 (radius)";
  for (const char* key : type == 0 ? std::vector<const char*>(std::begin(kGravityMode), std::end(kGravityMode))
                                   : std::vector<const char*>(std::begin(kRadiusMode), std::end(kRadiusMode)))
    if (std::string e = number(key, n); !e.empty()) return e;

  double duration = 0, lifespan = 0, maxParticles = 0;
  number("duration", duration);
  number("particleLifespan", lifespan);
  number("maxParticles", maxParticles);
  if (duration != -1 && duration <= 0) return "duration must be -1 (forever) or positive";
  if (lifespan <= 0) return "particleLifespan must be positive";
  if (maxParticles < 1 || maxParticles != std::floor(maxParticles)) return "maxParticles must be a whole number >= 1";
  static const std::set<int> blends = {0, 1, 768, 769, 770, 771, 772, 773, 774, 775};
  for (const char* key : {"blendFuncSource", "blendFuncDestination"}) {
    number(key, n);
    // The cast drops the fraction, so 770.5 would be found in the set as 770; the comparison with
    // floor is what refuses it.
    if (!blends.count(static_cast<int>(n)) || n != std::floor(n)) return std::string(key) + " is not a blend factor";
  }

  // The texture: by file name first, else the embedded data, as the engine loads it.
  auto text = [&](const char* key) {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second.text;
  };
  const std::string fileName = text("textureFileName");
  const std::string embedded = text("textureImageData");
  // Filled with the file name even when it is empty; embeddedTexture turns true only once the
  // embedded data has passed its checks.
  ParticleInfo result{duration, static_cast<int>(type), fileName, false};
  Bytes png;
  if (!fileName.empty()) {
    // Keeps the name inside packDir. The test for ".." looks at the whole name, so "a..png" is
    // refused too.
    if (fileName.find('/') != std::string::npos || fileName.find("..") != std::string::npos)
      return "textureFileName '" + fileName + "' must name a file beside the plist";
    if (!readFile(packDir / fileName, png)) return "texture '" + fileName + "' is not in the pack";
    if (std::string e = checkPng(png); !e.empty()) return "texture '" + fileName + "': " + e;
  } else if (!embedded.empty()) {
    // Embedded textures are wrapped twice: base64 text around gzip or zlib data around a PNG. Each
    // layer has its own message, so a failure shows which one broke.
    Bytes compressed;
    if (!base64Decode(embedded, compressed)) return "textureImageData is not base64";
    if (!inflateAuto(compressed, png)) return "textureImageData is not gzip or zlib data";
    if (std::string e = checkPng(png); !e.empty()) return "embedded texture: " + e;
    result.embeddedTexture = true;
  } else {
    return "neither textureFileName nor textureImageData is given";
  }
  if (info) *info = result;
  return {};
}

// ---- Sounds

float SoundInfo::peak() const {
  // Takes the largest distance from zero on either side, so samples of 0.2 and -0.7 give 0.7. With
  // no samples it is 0.
  float p = 0;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

std::string checkMp3(const fs::path& file, SoundInfo* info) {
  Bytes head;
  if (!readFile(file, head)) return "cannot read the file";
  // An MP3 starts with an ID3v2 tag or an MPEG frame sync; anything else is not one of ours.
  const bool id3 = head.size() >= 3 && std::memcmp(head.data(), "ID3", 3) == 0;
  // A frame sync is eleven set bits: the whole first byte and the top three bits of the second,
  // which the mask 0xE0 picks out. 0xFB passes, 0x1B does not.
  const bool sync = head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
  if (!id3 && !sync) return "does not start with an MPEG frame or an ID3 tag";

  int err = MPG123_OK;
  // The handle is owned from here on, so each of the early returns below also deletes it.
  std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err), mpg123_delete);
  if (!mh) return std::string("mpg123: ") + mpg123_plain_strerror(err);
  // NO_RESYNC makes damage inside the stream an error where mpg123 would otherwise search for the
  // next frame, and GAPLESS trims encoder padding when the file records it.
  mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_RESYNC, 0);
  // Clears the default output formats, so that just the float ones added next remain. The read
  // loop depends on this, as it treats the buffer as floats.
  mpg123_format_none(mh.get());
  for (long rate : {22050L, 44100L, 48000L}) mpg123_format(mh.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  if (mpg123_open(mh.get(), file.c_str()) != MPG123_OK) return std::string("mpg123: ") + mpg123_strerror(mh.get());
  long rate = 0;
  int channels = 0, encoding = 0;
  // Besides giving rate and channels, this call takes note of the first format, so a
  // MPG123_NEW_FORMAT in the loop below means a change partway through.
  if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK)
    return std::string("mpg123: no MPEG audio frame: ") + mpg123_strerror(mh.get());
  mpg123_frameinfo frame{};
  if (mpg123_info(mh.get(), &frame) != MPG123_OK) return "mpg123: no frame information";
  if (frame.layer != 3) return "MPEG layer " + std::to_string(frame.layer) + ", not layer III";

  SoundInfo result;
  result.rate = rate;
  result.channels = channels;
  std::vector<float> buffer(8192);
  for (;;) {
    std::size_t done = 0;
    const int rc = mpg123_read(mh.get(), buffer.data(), buffer.size() * sizeof(float), &done);
    // The samples are taken before rc is looked at, because a read that ends the stream or fails
    // may still have delivered data.
    const std::size_t count = done / sizeof(float);
    for (std::size_t i = 0; i + static_cast<std::size_t>(channels) <= count; i += static_cast<std::size_t>(channels)) {
      float sum = 0;
      for (int c = 0; c < channels; ++c) sum += buffer[i + static_cast<std::size_t>(c)];
      // Averages the channels into one value, so samples holds one entry per moment and its size
      // divided by rate is the length in seconds. Stereo 0.5 and -0.1 become 0.2.
      result.samples.push_back(sum / static_cast<float>(channels));
    }
    if (rc == MPG123_DONE) break;
    if (rc == MPG123_NEW_FORMAT) return "the stream changes format midway";
    if (rc != MPG123_OK) return std::string("mpg123 while decoding: ") + mpg123_strerror(mh.get());
  }
  // mpg123_tellframe reports errors as negative numbers, which would turn into huge counts in an
  // unsigned type, so they are raised to 0.
  result.mpegFrames = static_cast<std::size_t>(std::max<off_t>(0, mpg123_tellframe(mh.get())));
  if (result.samples.empty()) return "no audio decoded";
  if (info) *info = std::move(result);
  return {};
}

// ---- Font

std::string checkFont(const fs::path& file, std::string* familyName) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return "FreeType does not start";
  std::unique_ptr<FT_LibraryRec_, FT_Error (*)(FT_Library)> libraryGuard(library, FT_Done_FreeType);
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), 0, &face) != 0) return "FreeType cannot open it as a font";
  // Declared after libraryGuard so that it is destroyed first: FT_Done_FreeType also frees the
  // library's faces, and the face must not be released again after that.
  std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)> faceGuard(face, FT_Done_Face);
  if (!(face->face_flags & FT_FACE_FLAG_SCALABLE)) return "not a scalable font";
  // A width of 0 means the same as the height, giving 32 pixels both ways. A size has to be set
  // before glyphs can be rendered.
  if (FT_Set_Pixel_Sizes(face, 0, 32) != 0) return "cannot set a pixel size";
  for (char c : std::string("Aa0!?")) {
    // Index 0 is the font's missing-glyph shape. FT_Load_Char would draw that without complaint,
    // so the index is tested first.
    if (FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) == 0) return std::string("no glyph for '") + c + "'";
    if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) return std::string("cannot render '") + c + "'";
    if (face->glyph->bitmap.width == 0 || face->glyph->bitmap.rows == 0) return std::string("empty glyph for '") + c + "'";
  }
  if (familyName) *familyName = face->family_name ? face->family_name : "";
  return {};
}

// ---- Loops

double rms(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
  // Root mean square of the samples from begin up to but not including end. The end is cut to the
  // data, and an empty range gives 0, which also avoids dividing by zero. Samples 0.3 and 0.4 give
  // the root of 0.25 / 2, about 0.354.
  end = std::min(end, samples.size());
  if (begin >= end) return 0;
  double sum = 0;
  for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

// Compares the jump from the last sample back to the first with a large but ordinary step inside
// the sound. With ends of 0.5 and 0.1 and a typical step of 0.02 the result is 20; around 1 or
// less, the seam is no rougher than the sound itself. Fewer than three samples give 0.
double loopSeamRatio(const std::vector<float>& samples) {
  if (samples.size() < 3) return 0;
  std::vector<float> steps(samples.size() - 1);
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) steps[i] = std::fabs(samples[i + 1] - samples[i]);
  // The 99.5th percentile, so a few extreme clicks do not set the scale. For 1000 steps this is
  // index 995, and the division keeps it below the size.
  const std::size_t at = steps.size() * 995 / 1000;
  // Puts the wanted step in its sorted place without sorting the rest. It reorders steps, which is
  // a scratch copy; the ends are read from samples.
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(at), steps.end());
  // The floor of 1e-4 keeps silence or a constant signal from dividing by zero.
  const double typical = std::max(static_cast<double>(steps[at]), 1e-4);
  return std::fabs(samples.front() - samples.back()) / typical;
}

}  // namespace assetcheck
