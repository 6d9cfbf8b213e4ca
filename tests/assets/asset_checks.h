// Validators for the files of the asset pack, one per kind, each built on the library the engine
// reads that kind with (libpng, libjpeg, pugixml + zlib, libmpg123, FreeType).
// Every check returns an empty string when the file is good, otherwise one line saying why not.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace assetcheck {

using Bytes = std::vector<unsigned char>;

struct ImageInfo {
  unsigned width = 0;
  unsigned height = 0;
};

// Decodes the whole image, so a truncated or corrupt file fails.
std::string checkPng(const Bytes& data, ImageInfo* info = nullptr);
std::string checkJpeg(const Bytes& data, ImageInfo* info = nullptr);

struct ParticleInfo {
  double duration = 0;
  int emitterType = 0;
  std::string textureFileName;  // empty when the texture is embedded
  bool embeddedTexture = false;
};

// Parses a particle description, checks every key its emitter mode needs and that its texture
// (textureFileName in packDir, else the embedded gzip/zlib+base64 textureImageData) decodes as PNG.
std::string checkPlist(std::string_view xml, const std::filesystem::path& packDir, ParticleInfo* info = nullptr);

struct SoundInfo {
  long rate = 0;
  int channels = 0;
  std::size_t mpegFrames = 0;
  std::vector<float> samples;  // decoded, gapless, channels averaged
  double seconds() const { return rate ? static_cast<double>(samples.size()) / static_cast<double>(rate) : 0; }
  float peak() const;
};

// Decodes every MPEG frame (no resyncing over junk), gapless, as libmpg123 does for SDL_mixer.
std::string checkMp3(const std::filesystem::path& file, SoundInfo* info = nullptr);

// Loads the face with FreeType and renders a few glyphs.
std::string checkFont(const std::filesystem::path& file, std::string* familyName = nullptr);

// How much louder the jump from the last sample back to the first is than the clip's own
// sample-to-sample steps (its 99.5th percentile); a click shows as a ratio well above 1.
double loopSeamRatio(const std::vector<float>& samples);
// Root mean square of samples [begin, end).
double rms(const std::vector<float>& samples, std::size_t begin, std::size_t end);

bool readFile(const std::filesystem::path& file, Bytes& out);
bool base64Decode(std::string_view text, Bytes& out);
bool inflateAuto(const Bytes& compressed, Bytes& out);

}  // namespace assetcheck
