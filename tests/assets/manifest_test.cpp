// The built asset pack against assets/MANIFEST.txt: every listed asset is present and a valid file of
// its kind, the pack holds nothing unlisted, and the game's code asks only for listed names.
// PLUMTOPIA_ASSETS_COMPLETE (CMake option, or the environment variable of that name) decides whether
// images not drawn yet fail the test or are only reported.
#include "asset_checks.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;
using namespace assetcheck;

namespace {

// A set but empty variable counts as unset, so the path compiled in by CMake is used unless the
// environment names a folder.
fs::path packDir() {
  const char* env = std::getenv("PLUMTOPIA_ASSET_DIR");
  return env && *env ? fs::path(env) : fs::path(PLUMTOPIA_ASSET_DIR);
}

// A non-empty variable overrides the compiled default in both directions. Just the six spellings
// below mean on; another value, such as "0", "OFF" or "True", means off.
bool assetsComplete() {
  const char* env = std::getenv("PLUMTOPIA_ASSETS_COMPLETE");
  if (!env || !*env) return PLUMTOPIA_ASSETS_COMPLETE_DEFAULT;
  const std::string v = env;
  return v == "1" || v == "ON" || v == "on" || v == "TRUE" || v == "true" || v == "yes";
}

// The text after the last dot, with its case kept, so "arial.ttf.LICENSE.txt" gives "txt" and
// "A.PNG" would not count as png. A name without a dot gives an empty string.
std::string extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Read once and shared by the tests below. An unreadable file gives an empty list, over which
// loops would pass without checking a thing; IsWellFormed is the test that fails then.
const std::vector<std::string>& manifest() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    std::ifstream in(PLUMTOPIA_MANIFEST);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // The line is stored exactly as written, stray spaces included, which lets IsWellFormed
      // report them.
      out.push_back(line);
    }
    return out;
  }();
  return names;
}

// Extensions are given without the dot, as extension() returns them. The result keeps the
// manifest's order.
std::vector<std::string> listed(std::initializer_list<const char*> extensions) {
  std::vector<std::string> out;
  for (const std::string& name : manifest())
    for (const char* ext : extensions)
      if (extension(name) == ext) out.push_back(name);
  return out;
}

// The result of readFile is not passed on, so callers notice a failed read through the text they
// get: a plist fails checkPlist, and the licence lacks its expected word.
std::string readText(const fs::path& file) {
  Bytes bytes;
  readFile(file, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// C++ source with its comments blanked out (string and character literals kept), so that a file
// name mentioned in a comment is not taken for one the code loads.
std::string withoutComments(const std::string& src) {
  // Characters are blanked in this copy while the scan reads src, so a blanked character never
  // affects the state. Length and line breaks stay the same as in the source.
  std::string out = src;
  enum { Code, Line, Block, Str, Chr } state = Code;
  for (std::size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    // The last character is paired with a zero byte, so it can't open or close a comment.
    const char next = i + 1 < src.size() ? src[i + 1] : '\0';
    switch (state) {
      case Code:
        if (c == '/' && next == '/') state = Line, out[i] = ' ';
        else if (c == '/' && next == '*') state = Block, out[i] = out[i + 1] = ' ', ++i;
        else if (c == '"') state = Str;
        else if (c == '\'') state = Chr;
        break;
      case Line:
        // The newline survives, so code on the next line stays on its own line.
        if (c == '\n') state = Code;
        else out[i] = ' ';
        break;
      case Block:
        if (c == '*' && next == '/') state = Code, out[i] = out[i + 1] = ' ', ++i;
        else if (c != '\n') out[i] = ' ';
        break;
      case Str:
      case Chr:
        // Skipping the character after a backslash keeps an escaped quote from ending the literal.
        // A newline also ends it, so a lone apostrophe, as in the number 1'000, misleads the scan
        // to the end of that line at most.
        if (c == '\\') ++i;
        else if ((state == Str && c == '"') || (state == Chr && c == '\'') || c == '\n') state = Code;
        break;
    }
  }
  return out;
}

// Sizes fixed by the scenes' geometry (hit tests depend on them).
const std::map<std::string, std::pair<unsigned, unsigned>>& fixedSizes() {
  // Width comes first, then height. ImagesDecode looks names up here, and an image without an
  // entry may have any size.
  static const auto sizes = [] {
    std::map<std::string, std::pair<unsigned, unsigned>> s = {
        {"Panel_used.png", {200, 445}},   {"Paint_brush2.png", {30, 30}},    {"handPointer.png", {100, 100}},
        {"Play_btn.png", {102, 260}},     {"Play_btn11.png", {98, 95}},      {"Rate_btn.png", {120, 250}},
        {"Share_btn.png", {120, 250}},    {"More_btn.png", {200, 90}},       {"Home_btn.png", {90, 90}},
        {"Setting_btn.png", {90, 90}},    {"Sound_on.png", {90, 90}},        {"Sound_off.png", {90, 90}},
        {"M_sharebtn.png", {90, 90}},     {"AlertPopup.png", {600, 400}},    {"AlertContinue.png", {160, 70}},
        {"AlertCancel.png", {160, 70}},   {"Black 2.png", {400, 300}},       {"C_Toy4.png", {248, 260}},
        {"Main_BG.jpg", {1024, 768}},     {"Level_BG.jpg", {1024, 768}},     {"Church_BG.jpg", {1024, 768}},
        {"G_Bg.jpg", {1024, 768}},        {"inside_BG.jpg", {1024, 768}},    {"Of_BG.jpg", {1024, 768}},
        {"S_BAck.jpg", {1024, 768}},
    };
    for (int i = 1; i <= 4; ++i) s["Beby_" + std::to_string(i) + ".png"] = {150, 140};
    // Each family expands to numbered names starting at 1, so {"G_tool", 8} adds G_tool1.png to
    // G_tool8.png. A tray that gains a tool needs its count raised here for the new image's size
    // to be checked.
    const std::pair<const char*, int> trays[] = {{"G_tool", 8}, {"H_tool", 9}, {"Of_tool", 8}, {"S_tool", 7}};
    for (const auto& [family, count] : trays)
      for (int i = 1; i <= count; ++i) s[family + std::to_string(i) + ".png"] = {110, 110};
    return s;
  }();
  return sizes;
}

}  // namespace

TEST(Manifest, IsWellFormed) {
  const auto& names = manifest();
  // An assertion rather than an expectation: with no names the counts further down would only add
  // noise to the real cause.
  ASSERT_FALSE(names.empty()) << "cannot read " << PLUMTOPIA_MANIFEST;
  std::set<std::string> seen;
  std::map<std::string, int> perKind;
  // These are the extensions the other tests pick their files by. A name of another kind would be
  // listed but never opened by a validator.
  static const std::set<std::string> kinds = {"png", "jpg", "plist", "mp3", "ttf"};
  for (const std::string& name : names) {
    // insert reports false when the name was already in the set, which is how a duplicate is
    // found.
    EXPECT_TRUE(seen.insert(name).second) << "listed twice: \"" << name << "\"";
    EXPECT_TRUE(kinds.count(extension(name))) << "not an asset kind: \"" << name << "\"";
    EXPECT_EQ(name.find('/'), std::string::npos) << "the pack is flat: \"" << name << "\"";
    EXPECT_TRUE(name.front() != ' ' && name.back() != ' ') << "stray space: \"" << name << "\"";
    // A percent sign means a "%d" family was copied from code; the manifest must list the members
    // themselves, since names are compared with files literally.
    EXPECT_EQ(name.find('%'), std::string::npos) << "unexpanded family: \"" << name << "\"";
    ++perKind[extension(name)];
  }
  // The counts are exact, so adding or removing a particle, sound or font file means changing the
  // number here together with the manifest.
  EXPECT_EQ(perKind["plist"], 12);
  EXPECT_EQ(perKind["mp3"], 23);
  EXPECT_EQ(perKind["ttf"], 1);
  EXPECT_TRUE(seen.count("arial.ttf"));
  EXPECT_FALSE(seen.count("PlumcrewTeamPic.png")) << "the saved screenshot is not an asset";
}

TEST(Pack, ParticlesAreValid) {
  // Bursts added during play end by themselves; emitters the game shows and hides run forever.
  static const std::set<std::string> bursts = {"toolComplete.plist", "PhaseCompleteParticle.plist",
                                               "ViewComplete.plist", "rainingFlowers.plist"};
  // Counts the plists that carry their own texture, so the pack is known to exercise that path of
  // checkPlist at least once.
  int embedded = 0;
  for (const std::string& name : listed({"plist"})) {
    SCOPED_TRACE(name);
    const fs::path file = packDir() / name;
    // A missing file ends the whole test here, so later names in the manifest are not looked at in
    // that run.
    ASSERT_TRUE(fs::is_regular_file(file)) << "missing from the pack: \"" << name << "\"";
    // The default duration of 0 satisfies neither branch below, so a description that yields no
    // duration fails as a burst and as a continuous emitter alike.
    ParticleInfo info;
    EXPECT_EQ(checkPlist(readText(file), packDir(), &info), "");
    if (bursts.count(name))
      EXPECT_GT(info.duration, 0) << "a burst must end by itself";
    else
      EXPECT_EQ(info.duration, -1) << "a continuous emitter runs until stopped";
    // The bool adds 1 for an embedded texture and 0 for a named one.
    embedded += info.embeddedTexture;
  }
  EXPECT_GE(embedded, 1) << "no particle file uses an embedded texture";
}

TEST(Pack, SoundsAreValid) {
  struct Limit {
    double minSeconds, maxSeconds;
  };
  // Lengths that follow from how each is played; the rest are short effects.
  static const std::map<std::string, Limit> limits = {
      {"BG_Plumcrew.mp3", {20, 40}},  // looping title music
      {"hammer.mp3", {0.05, 0.36}},   // played once per 0.36 s swing
      {"wrench.mp3", {0.1, 1.4}},     // once per 1.4 s turn
      {"button_tap.mp3", {0.03, 0.4}},
      {"Tap button.mp3", {0.03, 0.4}},
      {"pipe_attach.mp3", {0.3, 1.5}},  // while the valve turns for 1.5 s
  };
  for (const std::string& name : listed({"mp3"})) {
    SCOPED_TRACE(name);
    const fs::path file = packDir() / name;
    ASSERT_TRUE(fs::is_regular_file(file)) << "missing from the pack: \"" << name << "\"";
    SoundInfo sound;
    // Must stop on failure, because the rate, peak and length below have meaning only for a
    // decoded clip.
    ASSERT_EQ(checkMp3(file, &sound), "");
    EXPECT_EQ(sound.rate, 44100);
    EXPECT_GT(sound.peak(), 0.3f) << "nearly silent";
    const auto it = limits.find(name);
    // Sounds without their own entry may last from 0.05 to 4 seconds. A new long sound therefore
    // needs a line in limits.
    const Limit limit = it == limits.end() ? Limit{0.05, 4.0} : it->second;
    EXPECT_GE(sound.seconds(), limit.minSeconds);
    EXPECT_LE(sound.seconds(), limit.maxSeconds);
  }
}

TEST(Pack, LoopingSoundsLoopWithoutAClick) {
  // Tool sounds loop while a tool is held; the music loops on the title screen and the map.
  static const char* const tools[] = {"water_flower.mp3", "storm.mp3", "machine.mp3", "fire_used.mp3",
                                      "towel.mp3", "Vacume.mp3"};
  // These names are fixed here rather than taken from the manifest, so a new looping sound must be
  // added to the list by hand.
  for (const char* name : tools) {
    SCOPED_TRACE(name);
    SoundInfo sound;
    ASSERT_EQ(checkMp3(packDir() / name, &sound), "");
    EXPECT_LT(loopSeamRatio(sound.samples), 1.5) << "the jump from the end back to the start clicks";
    // A steady sound stays steady across the seam: no fade or encoder padding gap there.
    const std::size_t window = static_cast<std::size_t>(sound.rate / 20);
    // The window is a twentieth of a second, 2205 samples at 44100 Hz. The clip must be at least
    // that long, because n - window is unsigned and would wrap round.
    const std::size_t n = sound.samples.size();
    // The level of the whole clip is the yardstick: the first and last window must each exceed
    // half of it. A fade or a stretch of silence at either end pulls its window below that.
    const double whole = rms(sound.samples, 0, n);
    EXPECT_GT(rms(sound.samples, 0, window), 0.5 * whole) << "the loop starts with a dip";
    EXPECT_GT(rms(sound.samples, n - window, n), 0.5 * whole) << "the loop ends with a dip";
  }
  // Music is held to the seam ratio alone, so its beginning and end may be quieter than the rest.
  SoundInfo music;
  ASSERT_EQ(checkMp3(packDir() / "BG_Plumcrew.mp3", &music), "");
  EXPECT_LT(loopSeamRatio(music.samples), 1.5) << "the music clicks where it loops";
}

TEST(Pack, FontLoads) {
  std::string family;
  EXPECT_EQ(checkFont(packDir() / "arial.ttf", &family), "");
  // The file is called arial.ttf, but the face inside must report this family. The name is what
  // the code loads; the family shows which font is really there.
  EXPECT_EQ(family, "Liberation Sans");
  const std::string licence = readText(packDir() / "arial.ttf.LICENSE.txt");
  EXPECT_NE(licence.find("LIBERATION"), std::string::npos) << "the font's licence is not beside it";
}

TEST(Pack, ImagesDecode) {
  // Missing images are gathered instead of failing at once, so one run reports them all and the
  // rest are still decoded.
  std::vector<std::string> missing;
  const auto images = listed({"png", "jpg"});
  for (const std::string& name : images) {
    SCOPED_TRACE(name);
    Bytes data;
    if (!readFile(packDir() / name, data)) {
      missing.push_back(name);
      continue;
    }
    ImageInfo info;
    // The check is chosen by extension, so a file whose content is of the other kind fails. A
    // failure here does not stop the loop, and the remaining images are still examined.
    EXPECT_EQ(extension(name) == "png" ? checkPng(data, &info) : checkJpeg(data, &info), "");
    const auto fixed = fixedSizes().find(name);
    if (fixed != fixedSizes().end()) {
      EXPECT_EQ(info.width, fixed->second.first) << "width fixed by the scenes";
      EXPECT_EQ(info.height, fixed->second.second) << "height fixed by the scenes";
    }
  }
  if (!missing.empty()) {
    std::ostringstream list;
    for (const std::string& name : missing) list << "\n  \"" << name << "\"";
    // Missing images either fail the test or are printed. Images that are present but broken have
    // failed above in both cases.
    if (assetsComplete())
      ADD_FAILURE() << missing.size() << " of " << images.size() << " images missing from the pack:" << list.str();
    else
      std::cout << missing.size() << " of " << images.size()
                << " images not in the pack yet (PLUMTOPIA_ASSETS_COMPLETE=ON makes this a failure):" << list.str()
                << "\n";
  }
}

// The engine sizes a missing image's placeholder by this table, so it must give every image of
// the pack exactly its real size.
TEST(Pack, SizeTableGivesEveryImagesRealSize) {
  std::ifstream in(packDir() / "image-sizes.txt");
  ASSERT_TRUE(in) << "no image-sizes.txt in the pack";
  std::map<std::string, std::pair<unsigned, unsigned>> table;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // A row is width, height, name: "400 300 Black 2.png" gives w = 400, h = 300 and the name
    // "Black 2.png".
    std::istringstream fields(line);
    unsigned w = 0, h = 0;
    ASSERT_TRUE(fields >> w >> h) << line;
    std::string name;
    // The name is the rest of the line after the blanks, not one word, because asset names may
    // contain spaces.
    std::getline(fields >> std::ws, name);
    EXPECT_TRUE(table.emplace(name, std::pair{w, h}).second) << "listed twice: " << name;
  }
  size_t images = 0;
  // Walks the folder rather than the manifest, so particle textures, which the manifest need not
  // list, must have a row too.
  for (const auto& entry : fs::directory_iterator(packDir())) {
    const std::string name = entry.path().filename().string();
    const std::string ext = extension(name);
    if (!entry.is_regular_file() || (ext != "png" && ext != "jpg")) continue;
    SCOPED_TRACE(name);
    ++images;
    Bytes data;
    ASSERT_TRUE(readFile(entry.path(), data));
    ImageInfo info;
    ASSERT_EQ(ext == "png" ? checkPng(data, &info) : checkJpeg(data, &info), "");
    const auto it = table.find(name);
    // Has to be an assertion, since the iterator is dereferenced on the next line.
    ASSERT_NE(it, table.end()) << "not in the size table";
    EXPECT_EQ(it->second, (std::pair{info.width, info.height}));
  }
  // By now each image in the folder has been found in the table, and table names are unique. Equal
  // counts therefore prove that no row is left over.
  EXPECT_EQ(table.size(), images) << "the table lists images the pack does not hold";
}

TEST(Pack, HoldsOnlyListedAssets) {
  std::set<std::string> allowed(manifest().begin(), manifest().end());
  allowed.insert("arial.ttf.LICENSE.txt");
  allowed.insert("image-sizes.txt");
  // Particle textures are in the pack because a listed plist names them.
  for (const std::string& name : listed({"plist"})) {
    ParticleInfo info;
    // A plist that fails its check adds nothing, so its texture may then be reported here as
    // unlisted; ParticlesAreValid shows the underlying error. An embedded texture has no file name
    // to allow.
    if (checkPlist(readText(packDir() / name), packDir(), &info).empty() && !info.textureFileName.empty())
      allowed.insert(info.textureFileName);
  }
  // The pack folder is also CMake's build folder for assets/; its own bookkeeping is not an asset.
  static const std::set<std::string> cmakeFiles = {"cmake_install.cmake", "CTestTestfile.cmake", "Makefile"};
  ASSERT_TRUE(fs::is_directory(packDir())) << packDir();
  for (const auto& entry : fs::directory_iterator(packDir())) {
    // Subfolders are neither entered nor reported; the pack itself is flat.
    if (entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    if (cmakeFiles.count(name)) continue;
    EXPECT_TRUE(allowed.count(name)) << "in the pack but not in the manifest: \"" << name << "\"";
  }
}

namespace {

// The asset names written in the game's code: plain names and "%d" families, each with the file
// that names it; `code` is all of the code, comments left out.
struct CodeNames {
  // First the name as written in the code, then the file that holds it. Repeats are kept, so the
  // count printed by LoadsOnlyListedAssets is of uses, not of distinct names.
  std::vector<std::pair<std::string, std::string>> names;
  std::string code;
};

// Scans the source tree once, on first use, and both GameCode tests share the result.
const CodeNames& gameCodeNames() {
  static const CodeNames found = [] {
    CodeNames out;
    // Without a source folder the result is empty, and directory iteration, which would throw, is
    // never reached.
    if (!fs::is_directory(PLUMTOPIA_GAME_SOURCE_DIR)) return out;
    // Matches a whole quoted literal ending in an asset extension; group 1 is the name without
    // quotes. The raw string needs its "re" delimiter because the pattern itself contains a
    // parenthesis followed by a quote, which would end a plain one.
    const std::regex literal(R"re("([^"\\\n]*\.(png|jpg|plist|mp3|ttf))")re");
    for (const auto& entry : fs::recursive_directory_iterator(PLUMTOPIA_GAME_SOURCE_DIR)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      // Kept in a variable because the regex iterator and its matches point into this text
      // throughout the loop.
      const std::string source = withoutComments(readText(entry.path()));
      // The text of all files is joined so that UsesEveryListedAsset can search it for class
      // definitions.
      out.code += source;
      for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it)
        if ((*it)[1] != "PlumcrewTeamPic.png")  // written by the game, not loaded
          out.names.emplace_back((*it)[1], entry.path().filename().string());
    }
    return out;
  }();
  return found;
}

std::regex familyPattern(const std::string& format) {
  // Special characters are escaped first and "%d" replaced second; the other way round, the
  // brackets of "[0-9]+" would be escaped too. "Beby_%d.png" becomes "Beby_[0-9]+\.png", which
  // matches Beby_12.png but not Beby_.png. Just the plain "%d" is replaced, so a form such as
  // "%02d" stays literal.
  return std::regex(std::regex_replace(std::regex_replace(format, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
                                       std::regex("%d"), "[0-9]+"));
}

}  // namespace

TEST(GameCode, LoadsOnlyListedAssets) {
  // Every asset name written in the game's code is in the pack; "%d" families need a member.
  if (!fs::is_directory(PLUMTOPIA_GAME_SOURCE_DIR)) GTEST_SKIP() << "no game sources yet";
  const std::set<std::string> names(manifest().begin(), manifest().end());
  for (const auto& [name, file] : gameCodeNames().names) {
    // A percent sign anywhere marks a family, which is compared as a pattern below instead of
    // being looked up.
    if (name.find('%') == std::string::npos) {
      EXPECT_TRUE(names.count(name)) << file << " loads \"" << name << "\", not in the manifest";
      continue;
    }
    const std::regex family = familyPattern(name);
    // One matching member is enough. regex_match compares the complete name, so a longer name that
    // merely contains the family does not count.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) { return std::regex_match(n, family); }))
        << file << " loads the family \"" << name << "\", which has no member in the manifest";
  }
  std::cout << gameCodeNames().names.size() << " asset names found in the game's code\n";
}

TEST(GameCode, UsesEveryListedAsset) {
  // The pack carries nothing the game never loads. Checked once every screen of the game is
  // written; until then the names no code loads yet are only reported.
  static const char* const screens[] = {"MainScreen",    "LevelScreen", "HintAnimation",  "Church_View",
                                        "Garden_view",   "Hospital_view", "Inside_Hospital", "Office_View",
                                        "School_view",   "SwimingPool_view"};
  // An asset counts as used when a literal names it exactly or a family pattern matches it, so
  // both kinds are collected before the manifest is walked.
  const CodeNames& code = gameCodeNames();
  std::set<std::string> literals;
  std::vector<std::regex> families;
  for (const auto& entry : code.names) {
    if (entry.first.find('%') == std::string::npos) literals.insert(entry.first);
    else families.push_back(familyPattern(entry.first));
  }
  std::vector<std::string> unused;
  for (const std::string& asset : manifest())
    if (!literals.count(asset) &&
        std::none_of(families.begin(), families.end(), [&](const std::regex& f) { return std::regex_match(asset, f); }))
      unused.push_back(asset);
  // A screen is written once its class is defined: "class Name" followed by a base list or a body.
  const auto defined = [&](const std::string& screen) {
    const std::string head = "class " + screen;
    // The search goes on after a rejected match, because a forward declaration may come before the
    // definition.
    for (auto at = code.code.find(head); at != std::string::npos; at = code.code.find(head, at + 1)) {
      // The next visible character decides: "class LevelScreen;" stops at the semicolon and "class
      // LevelScreenItem" at the I, so neither counts as a definition.
      const auto next = code.code.find_first_not_of(" \t\r\n", at + head.size());
      if (next != std::string::npos && (code.code[next] == ':' || code.code[next] == '{' ||
                                        code.code.compare(next, 5, "final") == 0))
        return true;
    }
    return false;
  };
  std::vector<std::string> missingScreens;
  for (const char* screen : screens)
    if (!defined(screen)) missingScreens.push_back(screen);
  std::ostringstream list;
  for (const std::string& name : unused) list << "\n  \"" << name << "\"";
  // One undefined screen is enough to skip the test, and the skip leaves the function, so the
  // unused assets can fail it only when all ten screens exist.
  if (!missingScreens.empty()) {
    GTEST_SKIP() << missingScreens.size() << " screens not written yet (first: " << missingScreens.front() << "); "
                 << unused.size() << " listed assets not loaded by any code yet";
  }
  EXPECT_TRUE(unused.empty()) << unused.size() << " listed assets that no code loads:" << list.str();
}

// The checkers themselves must reject what the engine could not load.
namespace {

// A 4 by 3 RGBA image made in memory, so the checker tests don't depend on the pack.
Bytes tinyPng() {
  png_image image{};
  // libpng's simplified interface refuses an image whose version field is not set.
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 3;
  image.format = PNG_FORMAT_RGBA;
  // Four bytes for each of the 12 pixels, 48 in all.
  std::vector<unsigned char> pixels(4 * 3 * 4, 200);
  png_alloc_size_t size = 0;
  // With a null buffer this call only works out the size needed; the second call writes the data
  // and sets size to what was really used, to which the result is then trimmed.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A 16 by 8 image of one colour, compressed into a buffer that libjpeg allocates and the caller
// must free.
Bytes tinyJpeg() {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error handler must be in place before the compressor is created, because creation can
  // already report errors.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 8;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so this comes after in_color_space is set and
  // before compression starts.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(16 * 3, 90);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The same row is written for each scanline; the library advances next_scanline, which ends
    // the loop.
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Finishing flushes the last bytes and stores the final buffer address and length, so the copy
  // has to come after it.
  jpeg_finish_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  // Destroying the compressor does not release the memory destination's buffer.
  std::free(buffer);
  return out;
}

std::string base64(const Bytes& data) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Takes three bytes at a time as one 24-bit number and cuts it into four 6-bit indexes. A short
  // last group is filled with zero bits and padded: "Ma" is 0x4D6100, giving indexes 19, 22, 4 and
  // a pad, so "TWE=".
  for (std::size_t i = 0; i < data.size(); i += 3) {
    unsigned v = static_cast<unsigned>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned>(data[i + 1]) << 8;
    if (i + 2 < data.size()) v |= data[i + 2];
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < data.size() ? table[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? table[v & 63] : '=';
  }
  return out;
}

// windowBits also selects the wrapper: 15 writes a zlib stream and 15 + 16 a gzip one, the two
// forms an embedded texture may have.
Bytes deflateWith(const Bytes& data, int windowBits) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after initialisation because it depends on the chosen settings. A
  // buffer of this size lets the single deflate call below finish the stream.
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
  // zlib's input pointer may be declared non-const, but deflate does not write through it.
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A complete gravity-mode description; the cases below change one thing each.
std::string plist(const std::map<std::string, std::string>& overrides, const std::set<std::string>& drop = {}) {
  std::map<std::string, std::string> keys = {{"emitterType", "<integer>0</integer>"},
                                             {"maxParticles", "<integer>50</integer>"},
                                             {"duration", "<real>-1</real>"},
                                             {"particleLifespan", "<real>1</real>"},
                                             {"blendFuncSource", "<integer>770</integer>"},
                                             {"blendFuncDestination", "<integer>771</integer>"},
                                             {"textureFileName", "<string>tex.png</string>"}};
  for (const char* k : {"angle", "angleVariance", "particleLifespanVariance", "startParticleSize",
                        "startParticleSizeVariance", "finishParticleSize", "finishParticleSizeVariance",
                        "rotationStart", "rotationStartVariance", "rotationEnd", "rotationEndVariance",
                        "sourcePositionVariancex", "sourcePositionVariancey", "gravityx", "gravityy", "speed",
                        "speedVariance", "radialAcceleration", "radialAccelVariance", "tangentialAcceleration",
                        "tangentialAccelVariance"})
    keys[k] = "<real>1.5</real>";
  // Builds 16 colour keys, from startColorRed to finishColorVarianceAlpha.
  for (const char* when : {"start", "finish"})
    for (const char* part : {"Color", "ColorVariance"})
      for (const char* c : {"Red", "Green", "Blue", "Alpha"}) keys[std::string(when) + part + c] = "<real>0.5</real>";
  // Overrides replace a default or add a key that gravity mode lacks, such as maxRadius or
  // textureImageData.
  for (const auto& [k, v] : overrides) keys[k] = v;
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
  // Dropped keys are left out at this last step, so a drop wins even over an override of the same
  // key.
  for (const auto& [k, v] : keys)
    if (!drop.count(k)) xml += "<key>" + k + "</key>" + v;
  return xml + "</dict></plist>";
}

}  // namespace

TEST(AssetChecks, ImagesMustDecodeWhole) {
  const Bytes png = tinyPng();
  ImageInfo info;
  EXPECT_EQ(checkPng(png, &info), "");
  EXPECT_EQ(info.width, 4u);
  EXPECT_EQ(info.height, 3u);
  // Half of a good file must be refused, even if its beginning is intact.
  EXPECT_NE(checkPng(Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2))), "");
  EXPECT_NE(checkJpeg(png), "") << "a PNG named .jpg";
  const Bytes jpeg = tinyJpeg();
  EXPECT_EQ(checkJpeg(jpeg, &info), "");
  EXPECT_EQ(info.width, 16u);
  EXPECT_EQ(info.height, 8u);
  EXPECT_NE(checkJpeg(Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2))), "");
  EXPECT_NE(checkPng(jpeg), "") << "a JPEG named .png";
}

TEST(AssetChecks, ParticleDescriptions) {
  const fs::path dir = fs::path(testing::TempDir()) / "plumtopia_plist_check";
  fs::create_directories(dir);
  const Bytes png = tinyPng();
  // The stream is a temporary, closed at the end of this statement, so tex.png is complete on disk
  // before a case below looks for it.
  std::ofstream(dir / "tex.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                         static_cast<std::streamsize>(png.size()));
  const std::string gz = "<string>" + base64(deflateWith(png, 15 + 16)) + "</string>";
  const std::string zl = "<string>" + base64(deflateWith(png, 15)) + "</string>";
  // An empty name replaces the default tex.png, which makes checkPlist turn to the embedded data.
  const std::string none = "<string></string>";
  struct Case {
    const char* what;
    std::string xml;
    bool good;
  };
  // Each row differs from the complete description by one fault or one variant, so a wrong verdict
  // points at a single rule. The last row is not built by plist() because it must break off in the
  // middle of the XML.
  const Case cases[] = {
      {"complete", plist({}), true},
      {"a missing gravity key", plist({}, {"speed"}), false},
      {"a missing colour key", plist({}, {"finishColorAlpha"}), false},
      {"an unknown emitter type", plist({{"emitterType", "<integer>2</integer>"}}), false},
      {"radius mode without its keys", plist({{"emitterType", "<integer>1</integer>"}}), false},
      {"radius mode with its keys",
       plist({{"emitterType", "<integer>1</integer>"}, {"maxRadius", "<real>0</real>"},
              {"maxRadiusVariance", "<real>0</real>"}, {"minRadius", "<real>100</real>"},
              {"rotatePerSecond", "<real>90</real>"}, {"rotatePerSecondVariance", "<real>0</real>"}}),
       true},
      {"an empty number reads 0", plist({{"angle", "<real></real>"}}), true},
      {"a word for a number", plist({{"angle", "<real>up</real>"}}), false},
      {"a zero duration", plist({{"duration", "<real>0</real>"}}), false},
      {"a bad blend factor", plist({{"blendFuncSource", "<integer>5</integer>"}}), false},
      {"a texture not in the pack", plist({{"textureFileName", "<string>nope.png</string>"}}), false},
      {"a texture outside the pack", plist({{"textureFileName", "<string>../tex.png</string>"}}), false},
      {"gzip embedded texture", plist({{"textureFileName", none}, {"textureImageData", gz}}), true},
      {"zlib embedded texture", plist({{"textureFileName", none}, {"textureImageData", zl}}), true},
      {"embedded data that is not compressed",
       plist({{"textureFileName", none}, {"textureImageData", "<string>" + base64(png) + "</string>"}}), false},
      {"no texture at all", plist({{"textureFileName", none}}), false},
      {"not XML", "<plist><dict><key>angle</key>", false},
  };
  for (const Case& c : cases) {
    ParticleInfo info;
    const std::string error = checkPlist(c.xml, dir, &info);
    // Just whether an error came back is compared. Its wording is free to change and is printed to
    // explain a mismatch.
    EXPECT_EQ(error.empty(), c.good) << c.what << ": " << error;
  }
}

TEST(AssetChecks, SoundsAndFontsMustBeReal) {
  const fs::path dir = fs::path(testing::TempDir()) / "plumtopia_sound_check";
  fs::create_directories(dir);
  std::ofstream(dir / "text.mp3") << "this is not an mp3 file at all, just words";
  std::ofstream(dir / "text.ttf") << "nor is this a font";
  Bytes junk(4096);
  // A fixed formula instead of random numbers gives the same bytes on each run: index 1 gives 7919
  // >> 3 = 989, whose low byte is 221.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>((i * 7919u) >> 3);
  // Set after the loop, which would otherwise overwrite the two bytes.
  junk[0] = 0xFF;
  junk[1] = 0xFB;  // a frame sync followed by garbage
  std::ofstream(dir / "junk.mp3", std::ios::binary).write(reinterpret_cast<const char*>(junk.data()),
                                                          static_cast<std::streamsize>(junk.size()));
  EXPECT_NE(checkMp3(dir / "text.mp3"), "");
  EXPECT_NE(checkMp3(dir / "junk.mp3"), "");
  // A file that does not exist must come back as an error text too, not as an empty result.
  EXPECT_NE(checkMp3(dir / "absent.mp3"), "");
  EXPECT_NE(checkFont(dir / "text.ttf"), "");
  EXPECT_NE(checkFont(dir / "absent.ttf"), "");
}

TEST(AssetChecks, LoopSeams) {
  // A whole number of sine cycles loops cleanly; cut mid-cycle it jumps.
  std::vector<float> whole, cut;
  // 441 Hz at 44100 samples a second is 100 samples a cycle, so the clip holds 441 full cycles.
  // Its last sample is about -0.05 and the first is 0, a jump no larger than the wave's own
  // steepest step.
  for (int i = 0; i < 44100; ++i) whole.push_back(0.8f * static_cast<float>(std::sin(2 * std::numbers::pi * 441.0 * i / 44100)));
  // Dropping 25 samples removes a quarter cycle. The clip then ends near -0.8 and jumps back to 0,
  // about 16 times the steepest step of 0.05, far over the limit of 3.
  for (int i = 0; i < 44100 - 25; ++i) cut.push_back(whole[static_cast<std::size_t>(i)]);
  EXPECT_LT(loopSeamRatio(whole), 1.5);
  EXPECT_GT(loopSeamRatio(cut), 3.0);
}

TEST(AssetChecks, Base64) {
  Bytes out;
  // The line break inside the text is skipped, as plists often wrap their data. "TWFu" gives "Man"
  // and "TWE=" gives "Ma".
  ASSERT_TRUE(base64Decode("TWFu\nTWE=", out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "ManMa");
  EXPECT_FALSE(base64Decode("TW!u", out));
  // Padding ends the data, so further characters after it are an error.
  EXPECT_FALSE(base64Decode("TQ==TQ", out));
}

TEST(AssetChecks, CommentsAreNotLoads) {
  // Covers a name in each comment form, a "//" inside a string that must not start a comment, and
  // a quote held in a character literal.
  const std::string src =
      "// shows \"Beby_<n>.png\"\n"
      "load(\"a.png\"); /* not \"b.png\" */ load(\"http://c.png\"); char q = '\"'; load(\"d.png\");\n";
  const std::string code = withoutComments(src);
  // Equal length shows that comments are blanked in place rather than cut out.
  EXPECT_EQ(code.size(), src.size());
  EXPECT_EQ(code.find("Beby_"), std::string::npos);
  EXPECT_EQ(code.find("b.png"), std::string::npos);
  for (const char* kept : {"\"a.png\"", "\"http://c.png\"", "\"d.png\""})
    EXPECT_NE(code.find(kept), std::string::npos) << kept;
}
