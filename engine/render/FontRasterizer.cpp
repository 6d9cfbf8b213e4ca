/*
 * Turns UTF-8 text into white, premultiplied textures and measures it by the same layout. Text is
 * decoded to code points, split and wrapped into lines, then drawn glyph by glyph into a coverage
 * buffer that becomes RGBA. Faces and glyphs are cached per font, and finished textures in a short
 * most-recent-first list. Lengths are in 26.6 fixed point (64 units to a pixel) until pixels are
 * placed. A font must be opened and its metrics taken before layout, since that selects the size
 * kerning relies on. Fonts that cannot be used draw hollow boxes instead.
 */
#include "engine/render/FontRasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Texture.h"

namespace engine {
namespace {

constexpr const char* kTag = "font";
// Text textures beyond this side are cut (a label bigger than a few screens is a mistake).
constexpr int kMaxSide = 4096;
// The limit for fixedSize; 1024 pixels are 65536 in 26.6.
constexpr float kMaxFontSize = 1024;
// Number of finished textures kept; beyond it the one unused for longest is dropped.
constexpr size_t kTextCacheSize = 64;

// UTF-8 to code points; a broken sequence reads as U+FFFD.
std::u32string decodeUtf8(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The leading bits give the number of continuation bytes: 0xC3 has 1, 0xE2 has 2, 0xF0 has
        // 3. A stray continuation byte such as 0x80 gives -1.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Also catches a sequence cut off by the end of the string. Only one byte is skipped, so
        // valid text right after a broken byte is still read.
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
        // bytes. For C3 A9, 3 is shifted by 6 and joined with 0x29, giving U+00E9.
        char32_t cp = extra == 0 ? c : static_cast<char32_t>(c & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok || cp > 0x10FFFF) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

struct Glyph {
    int advance = 0;  // 26.6
    int left = 0, top = 0, width = 0, rows = 0;
    // One byte per pixel, width * rows of them, top row first and without padding between rows.
    std::vector<uint8_t> coverage;
};

// All lengths in 26.6 fixed point.
struct Metrics {
    int ascender = 0, lineHeight = 0;
};

struct Line {
    std::u32string text;
    int width = 0;  // 26.6, trailing spaces left out
};

}  // namespace

struct FontRasterizer::Impl {
    FT_Library library = nullptr;
    struct Face {
        std::vector<unsigned char> bytes;  // FreeType reads from here for the face's life
        FT_Face face = nullptr;
        // The size last set on the face, or 0 before the first; lets select skip repeated calls.
        FT_F26Dot6 size = 0;
        // A std::map keeps its elements in place, so a reference returned by glyph() survives
        // later insertions.
        std::map<std::pair<FT_F26Dot6, char32_t>, Glyph> glyphs;
    };
    std::unordered_map<std::string, Face> faces;  // a failed font is kept with a null face
    std::list<std::pair<std::string, RefPtr<Texture>>> recent;  // most recent first
    // Points into `recent`. List iterators survive splicing and insertion, but an entry must leave
    // both containers together.
    std::unordered_map<std::string, std::list<std::pair<std::string, RefPtr<Texture>>>::iterator> recentIndex;

    Impl() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            logLine(kTag, "cannot start FreeType; text draws as boxes");
        }
    }
    ~Impl() { close(); }

    void close() {
        // Faces go before the library that made them, and before faces.clear() frees the bytes
        // they read from. A second call finds nothing left to do, which the destructor needs after
        // clearCaches.
        for (auto& [name, f] : faces)
            if (f.face) FT_Done_Face(f.face);
        faces.clear();
        recent.clear();
        recentIndex.clear();
        if (library) FT_Done_FreeType(library);
        library = nullptr;
    }

    Face& open(const std::string& file) {
        auto it = faces.find(file);
        if (it != faces.end()) return it->second;
        // Entered before anything can fail, so a bad font is read and logged once and then stays
        // on boxes until clearCaches.
        Face& f = faces[file];
        if (!library) return f;
        auto bytes = FileUtils::instance().readAsset(file);  // logs a missing file itself
        if (!bytes) {
            logLine(kTag, "no font \"" + file + "\"; its text draws as boxes");
            return f;
        }
        // Moved to its final place first, because FreeType keeps the pointer passed below instead
        // of copying the data.
        f.bytes = std::move(*bytes);
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, f.bytes.data(), static_cast<FT_Long>(f.bytes.size()), 0, &face) != 0) {
            logLine(kTag, "cannot read font \"" + file + "\"; its text draws as boxes");
            f.bytes.clear();
            return f;
        }
        if (!tablesComplete(face, f.bytes)) {
            // FreeType opens a cut file and then draws empty glyphs: the text would vanish.
            logLine(kTag, "font \"" + file + "\" is truncated; its text draws as boxes");
            FT_Done_Face(face);
            f.bytes.clear();
            return f;
        }
        f.face = face;
        return f;
    }

    // Whether every table the font's directory lists lies wholly inside the file. FreeType
    // reads the directory leniently, so a cut file would open with its glyphs empty.
    static bool tablesComplete(FT_Face face, const std::vector<unsigned char>& b) {
        // Only a single sfnt font has its directory at the start of the file; other formats and
        // collections ("ttcf") are accepted unchecked.
        if (!FT_IS_SFNT(face) || b.size() < 12 || std::memcmp(b.data(), "ttcf", 4) == 0) return true;
        auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); };
        auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
        const size_t tables = u16(4);
        // The header takes 12 bytes and each table record 16, so 10 tables need 172 bytes before
        // their records may be read.
        if (12 + tables * 16 > b.size()) return false;
        for (size_t i = 0; i < tables; ++i) {
            const size_t record = 12 + i * 16;
            // A record holds the table's offset at byte 8 and its length at byte 12. The sum is
            // taken in 64 bits, since two 32-bit values could wrap round and seem to fit.
            if (uint64_t{u32(record + 8)} + u32(record + 12) > b.size()) return false;
        }
        return true;
    }

    static FT_F26Dot6 fixedSize(float fontSize) {
        // Zero and negative sizes become 1 pixel. A size of 12.5 gives 800.
        const float s = std::clamp(fontSize, 1.0f, kMaxFontSize);
        return static_cast<FT_F26Dot6>(std::lround(s * 64.0f));
    }

    // Sets the face to the size; false when the face cannot take it.
    bool select(Face& f, FT_F26Dot6 size) {
        if (!f.face) return false;
        if (f.size == size) return true;
        // At 72 dpi a point is one pixel, so the size counts as pixels; the width of 0 means the
        // same as the height.
        if (FT_Set_Char_Size(f.face, 0, size, 72, 72) != 0) return false;
        f.size = size;
        return true;
    }

    // For 20 pixels (1280) the ascender is 1152, or 18 pixels, and the line height 1536, or 24
    // pixels.
    static Metrics boxMetrics(FT_F26Dot6 size) { return {static_cast<int>(size * 9 / 10), static_cast<int>(size * 6 / 5)}; }

    // Also leaves the face set to `size`. Kerning does not select a size itself, so this has to
    // run before layout or drawing.
    Metrics metrics(Face& f, FT_F26Dot6 size) {
        if (!select(f, size)) return boxMetrics(size);
        const FT_Size_Metrics& m = f.face->size->metrics;
        const int ascender = static_cast<int>(m.ascender);
        const int height = static_cast<int>(m.height);
        if (height <= 0) return boxMetrics(size);
        return {ascender, height};
    }

    // The glyph for a code point; a font without it (or no font) gives a hollow box.
    const Glyph& glyph(Face& f, FT_F26Dot6 size, char32_t cp) {
        // Boxes depend only on size and character, so all fonts without a face share them and
        // clearCaches can leave them.
        static std::map<std::pair<FT_F26Dot6, char32_t>, Glyph> boxes;
        auto& cache = f.face ? f.glyphs : boxes;
        const auto key = std::make_pair(size, cp);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        Glyph g;
        bool loaded = false;
        if (select(f, size)) {
            const FT_UInt index = FT_Get_Char_Index(f.face, cp);
            // Index 0 means that the font lacks the character, which then becomes a box; a space
            // is let through so as not to be treated as missing.
            if ((index != 0 || cp == ' ') &&
                FT_Load_Glyph(f.face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) == 0) {
                const FT_GlyphSlot slot = f.face->glyph;
                const FT_Bitmap& bm = slot->bitmap;
                // Only 8-bit coverage can be copied below. An empty bitmap, as for a space, is
                // fine in any mode because just its advance counts.
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY || bm.rows == 0 || bm.width == 0) {
                    // Everything is copied out, since the next FT_Load_Glyph on this face reuses
                    // the slot.
                    g.advance = static_cast<int>(slot->advance.x);
                    g.left = slot->bitmap_left;
                    g.top = slot->bitmap_top;
                    g.width = static_cast<int>(bm.width);
                    g.rows = static_cast<int>(bm.rows);
                    g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
                    // FreeType's rows lie `pitch` bytes apart, which may differ from the width, so
                    // they are packed one by one.
                    for (int y = 0; y < g.rows; ++y)
                        std::memcpy(&g.coverage[static_cast<size_t>(y) * g.width], bm.buffer + y * bm.pitch,
                                    static_cast<size_t>(g.width));
                    loaded = true;
                }
            }
        }
        // The box is cached under the same key, so a missing character is looked up in the font
        // only once per size.
        if (!loaded) g = boxGlyph(size, cp);
        return cache.emplace(key, std::move(g)).first->second;
    }

    static Glyph boxGlyph(FT_F26Dot6 size, char32_t cp) {
        Glyph g;
        // At 20 pixels the advance is 12 pixels and the box is 10 wide and 14 high, starting 1
        // pixel to the right of the pen.
        g.advance = static_cast<int>(size * 3 / 5);
        if (cp == ' ' || cp == '\t') return g;
        const int px = static_cast<int>(size >> 6);
        g.width = std::max(2, px / 2);
        g.rows = std::max(2, px * 7 / 10);
        g.left = std::max(1, px / 20);
        // The top lies as far above the baseline as the box is high, so the box stands on the
        // baseline.
        g.top = g.rows;
        g.coverage.assign(static_cast<size_t>(g.width) * g.rows, 0);
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x)
                if (x == 0 || y == 0 || x == g.width - 1 || y == g.rows - 1) g.coverage[y * g.width + x] = 255;
        return g;
    }

    int kerning(Face& f, char32_t a, char32_t b) {
        if (!f.face || !FT_HAS_KERNING(f.face)) return 0;
        // Unfitted kerning is scaled to the selected size but not rounded to whole pixels, so it
        // adds up with the 26.6 advances.
        FT_Vector k{};
        if (FT_Get_Kerning(f.face, FT_Get_Char_Index(f.face, a), FT_Get_Char_Index(f.face, b), FT_KERNING_UNFITTED,
                           &k) != 0)
            return 0;
        return static_cast<int>(k.x);
    }

    int advanceOf(Face& f, FT_F26Dot6 size, const std::u32string& s, size_t from, size_t to) {
        int w = 0;
        for (size_t i = from; i < to; ++i) {
            // No kerning before the first character: a range is measured as if it began a line, as
            // rasterize draws it.
            if (i > from) w += kerning(f, s[i - 1], s[i]);
            w += glyph(f, size, s[i]).advance;
        }
        return w;
    }

    Line makeLine(Face& f, FT_F26Dot6 size, std::u32string text) {
        size_t end = text.size();
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
        Line line;
        // Measured before the text is moved away. The trailing blanks stay in the text but do not
        // count, so they do not shift centred or right-aligned lines.
        line.width = advanceOf(f, size, text, 0, end);
        line.text = std::move(text);
        return line;
    }

    // Paragraphs split at '\n'; with maxWidth (26.6) > 0, lines wrap between words and a
    // word longer than a line is broken between characters.
    std::vector<Line> layout(Face& f, FT_F26Dot6 size, const std::u32string& text, int maxWidth) {
        std::vector<Line> lines;
        if (text.empty()) return lines;
        size_t start = 0;
        // The `<=` gives a final '\n' its empty last line: "a\n" yields two lines.
        while (start <= text.size()) {
            size_t stop = text.find(U'\n', start);
            if (stop == std::u32string::npos) stop = text.size();
            std::u32string para = text.substr(start, stop - start);
            // Drops the '\r' of a Windows line ending, which would otherwise be drawn as a
            // character.
            if (!para.empty() && para.back() == U'\r') para.pop_back();
            if (maxWidth <= 0) {
                lines.push_back(makeLine(f, size, std::move(para)));
            } else {
                wrap(f, size, para, maxWidth, lines);
            }
            start = stop + 1;
        }
        return lines;
    }

    void wrap(Face& f, FT_F26Dot6 size, const std::u32string& para, int maxWidth, std::vector<Line>& lines) {
        std::u32string current;
        size_t i = 0;
        // A blank line still takes up one line of height.
        if (para.empty()) {
            lines.push_back(Line{});
            return;
        }
        while (i < para.size()) {
            // The next word and the spaces before it.
            size_t wordStart = i;
            while (wordStart < para.size() && para[wordStart] == U' ') ++wordStart;
            size_t wordEnd = wordStart;
            while (wordEnd < para.size() && para[wordEnd] != U' ') ++wordEnd;
            std::u32string candidate = current + para.substr(i, wordEnd - i);
            const std::u32string word = para.substr(wordStart, wordEnd - wordStart);
            // Trailing blanks may hang over the edge. An empty word means only spaces are left,
            // and these join the current line rather than start a new one.
            if (advanceOf(f, size, candidate, 0, trimmedEnd(candidate)) <= maxWidth || word.empty()) {
                current = std::move(candidate);
                i = wordEnd;
                continue;
            }
            if (trimmedEnd(current) > 0) {
                lines.push_back(makeLine(f, size, std::move(current)));
                // A moved-from string has unspecified contents, so it is emptied before the next
                // line is gathered.
                current.clear();
                // Continues at the word itself, so the spaces at the break do not indent the next
                // line.
                i = wordStart;
                continue;
            }
            // A word alone wider than the line: as many characters as fit (at least one).
            size_t fit = 1;
            while (fit < word.size() && advanceOf(f, size, word, 0, fit + 1) <= maxWidth) ++fit;
            lines.push_back(makeLine(f, size, word.substr(0, fit)));
            current.clear();
            // The rest of the word goes round the loop as a new word. As at least one character
            // was taken, the loop ends even if maxWidth is narrower than a glyph.
            i = wordStart + fit;
        }
        if (!current.empty() || lines.empty()) lines.push_back(makeLine(f, size, std::move(current)));
    }

    // A result of 0 tells wrap that the line holds nothing but blanks, so there is nothing to
    // finish before breaking a word.
    static size_t trimmedEnd(const std::u32string& s) {
        size_t end = s.size();
        while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
        return end;
    }
};

FontRasterizer& FontRasterizer::instance() {
    static FontRasterizer rasterizer;
    return rasterizer;
}

FontRasterizer::FontRasterizer() : impl_(std::make_unique<Impl>()) {}
FontRasterizer::~FontRasterizer() = default;

void FontRasterizer::clearCaches() {
    // Frees the old faces and library before the new ones start; the assignment alone would build
    // the new Impl first. Face and glyph references obtained earlier end here.
    impl_->close();
    impl_ = std::make_unique<Impl>();
}

Size FontRasterizer::measure(const std::string& text, const std::string& fontFile, float fontSize, float maxWidth) {
    Impl::Face& f = impl_->open(fontFile);
    const FT_F26Dot6 size = Impl::fixedSize(fontSize);
    const Metrics m = impl_->metrics(f, size);
    // Capped so that the product with 64 stays within int; 0 turns wrapping off.
    const int wrapAt = maxWidth > 0 ? static_cast<int>(std::min(maxWidth, 1.0e6f) * 64) : 0;
    const std::vector<Line> lines = impl_->layout(f, size, decodeUtf8(text), wrapAt);
    int widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    return {widest / 64.0f, static_cast<float>(lines.size()) * m.lineHeight / 64.0f};
}

RefPtr<Texture> FontRasterizer::rasterize(const std::string& text, const TextStyle& style) {
    if (text.empty()) return {};
    std::string key = style.fontFile;
    key += '\0';
    char numbers[96];
    // %a writes floats exactly, so sizes that differ only slightly get different keys. The text
    // comes last and so cannot run into the other fields.
    std::snprintf(numbers, sizeof numbers, "%a %a %a %d %d", static_cast<double>(style.fontSize),
                  static_cast<double>(style.box.width), static_cast<double>(style.box.height),
                  static_cast<int>(style.hAlign), static_cast<int>(style.vAlign));
    key += numbers;
    key += '\0';
    key += text;
    if (auto it = impl_->recentIndex.find(key); it != impl_->recentIndex.end()) {
        // Moves the hit to the front without copying; the iterator stored in the index stays
        // valid.
        impl_->recent.splice(impl_->recent.begin(), impl_->recent, it->second);
        return it->second->second;
    }

    Impl::Face& f = impl_->open(style.fontFile);
    const FT_F26Dot6 size = Impl::fixedSize(style.fontSize);
    const Metrics m = impl_->metrics(f, size);
    const int wrapAt = style.box.width > 0 ? static_cast<int>(std::min(style.box.width, 1.0e6f) * 64) : 0;
    const std::vector<Line> lines = impl_->layout(f, size, decodeUtf8(text), wrapAt);
    int widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    const int blockHeight = static_cast<int>(lines.size()) * m.lineHeight;
    // A box side of 0 or less means that the texture takes that side from the text.
    const float boxW = style.box.width > 0 ? style.box.width : widest / 64.0f;
    const float boxH = style.box.height > 0 ? style.box.height : blockHeight / 64.0f;
    const int w = std::min(kMaxSide, static_cast<int>(std::ceil(std::min(boxW, 1.0e6f))));
    const int h = std::min(kMaxSide, static_cast<int>(std::ceil(std::min(boxH, 1.0e6f))));
    // Blanks alone without a box width have no width, so they give no texture.
    if (w <= 0 || h <= 0) return {};

    std::vector<uint8_t> coverage(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    const int boxH64 = static_cast<int>(std::lround(boxH * 64));
    const int boxW64 = static_cast<int>(std::lround(boxW * 64));
    // Distance from the box top to the text block. It turns negative when the block is taller: 48
    // pixels centred in 20 start at -14 and are cut at both ends.
    int top = 0;
    if (style.vAlign == TextVAlignment::Center) top = (boxH64 - blockHeight) / 2;
    if (style.vAlign == TextVAlignment::Bottom) top = boxH64 - blockHeight;
    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        int pen = 0;
        if (style.hAlign == TextHAlignment::Center) pen = (boxW64 - line.width) / 2;
        if (style.hAlign == TextHAlignment::Right) pen = boxW64 - line.width;
        // Whole-pixel line starts and baselines keep the same text crisp wherever it is.
        pen = (pen + 32) & ~63;
        // Rounded from the full sum for each line, so rounding errors do not build up from line to
        // line.
        const int baseline = (top + m.ascender + static_cast<int>(li) * m.lineHeight + 32) >> 6;
        for (size_t i = 0; i < line.text.size(); ++i) {
            if (i > 0) pen += impl_->kerning(f, line.text[i - 1], line.text[i]);
            const Glyph& g = impl_->glyph(f, size, line.text[i]);
            // Only the drawing position is rounded; the pen keeps its fraction, so spacing does
            // not drift along the line.
            const int gx = ((pen + 32) >> 6) + g.left;
            const int gy = baseline - g.top;
            // Starts at the first row inside the texture and stops at its last, so glyphs reaching
            // over an edge are clipped; the columns are treated likewise.
            for (int y = std::max(0, -gy); y < g.rows && gy + y < h; ++y) {
                uint8_t* row = &coverage[static_cast<size_t>(gy + y) * w];
                const uint8_t* src = &g.coverage[static_cast<size_t>(y) * g.width];
                // Where glyphs overlap the stronger coverage wins, so a neighbour's empty pixels
                // cannot erase ink.
                for (int x = std::max(0, -gx); x < g.width && gx + x < w; ++x)
                    row[gx + x] = std::max(row[gx + x], src[x]);
            }
            pen += g.advance;
        }
    }

    std::vector<uint8_t> rgba(coverage.size() * 4);
    // Equal bytes in all four channels are premultiplied white: coverage 128 becomes (128, 128,
    // 128, 128).
    for (size_t i = 0; i < coverage.size(); ++i) std::memset(&rgba[i * 4], coverage[i], 4);
    RefPtr<Texture> texture(Texture::create(w, h, std::move(rgba)));
    if (!texture) return {};
    impl_->recent.emplace_front(key, texture);
    impl_->recentIndex[key] = impl_->recent.begin();
    if (impl_->recent.size() > kTextCacheSize) {
        // The index entry goes first, because its key is read from the list entry removed next.
        impl_->recentIndex.erase(impl_->recent.back().first);
        impl_->recent.pop_back();
    }
    return texture;
}

}  // namespace engine
