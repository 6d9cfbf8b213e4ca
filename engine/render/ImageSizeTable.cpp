/*
 * Answers size lookups from a map parsed out of the asset folder's table. The map sits in a
 * function static together with the root it was read from, so a lookup after the root changes
 * parses the new folder's table first.
 */
#include "engine/render/ImageSizeTable.h"

#include <charconv>
#include <sstream>
#include <unordered_map>

#include "engine/platform/FileUtils.h"

namespace engine {
namespace {

constexpr int kMaxSide = 16384;

struct LoadedTable {
    bool loaded = false;
    std::string root;
    std::unordered_map<std::string, Size> sizes;
};

// Moves `at` past the space only on success: "640 480 a b.png" gives 640 with `at` 4, then 480
// with `at` 8, and the name is the rest.
bool readSide(const std::string& line, size_t& at, int& side) {
    const size_t end = line.find(' ', at);
    if (end == std::string::npos) return false;
    auto [ptr, ec] = std::from_chars(line.data() + at, line.data() + end, side);
    // The number must end exactly at the space, so "12x" fails.
    if (ec != std::errc{} || ptr != line.data() + end || side <= 0 || side > kMaxSide) return false;
    at = end + 1;
    return true;
}

void parseImageSizeTable(const std::string& text, std::unordered_map<std::string, Size>& out) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t at = 0;
        int width = 0, height = 0;
        if (!readSide(line, at, width) || !readSide(line, at, height) || at >= line.size()) continue;
        // A repeated name keeps its last size.
        out[line.substr(at)] = Size{static_cast<float>(width), static_cast<float>(height)};
    }
}

}  // namespace

std::optional<Size> imageSizeFromTable(const std::string& imageFile) {
    static LoadedTable table;
    FileUtils& files = FileUtils::instance();
    if (!table.loaded || table.root != files.assetRoot()) {
        // Marked loaded before reading, so a missing table is not searched for on every lookup.
        table = LoadedTable{true, files.assetRoot(), {}};
        // A pack without a table (a test's own folder) simply has no sizes to give.
        if (files.fullPathForAsset(kImageSizeTableFile)) {
            if (auto bytes = files.readAsset(kImageSizeTableFile))
                parseImageSizeTable(std::string(bytes->begin(), bytes->end()), table.sizes);
        }
    }
    auto it = table.sizes.find(imageFile);
    if (it == table.sizes.end()) return std::nullopt;
    return it->second;
}

}  // namespace engine
