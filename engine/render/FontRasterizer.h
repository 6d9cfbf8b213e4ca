// Text with FreeType: lays out a label's text (wrapping inside a box, horizontal and
// vertical alignment) and rasterizes it into a coverage texture the renderer tints.
// Fonts are asset files ("arial.ttf") read through FileUtils and kept open; glyph
// bitmaps are cached per font and size. A font that cannot be read gives one log line
// and hollow boxes in place of the glyphs, so missing text stays visible; so does a
// truncated file, which FreeType alone would open and draw as nothing.
#pragma once

#include <memory>
#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/scene/Label.h"

namespace engine {

class Texture;

struct TextStyle {
    std::string fontFile;
    float fontSize = 12;  // pixels per em
    // Zero width: no wrapping, the lines' own width. Zero height: the lines' height.
    Size box;
    TextHAlignment hAlign = TextHAlignment::Left;
    TextVAlignment vAlign = TextVAlignment::Top;
};

class FontRasterizer {
public:
    static FontRasterizer& instance();
    ~FontRasterizer();

    // The extent of the laid-out text: the widest line by its advances (trailing spaces
    // left out) and the number of lines times the font's line height. With maxWidth > 0,
    // lines wrap at it (between words; a word wider than the line is broken).
    Size measure(const std::string& text, const std::string& fontFile, float fontSize, float maxWidth = 0);

    // The text's coverage as a premultiplied white texture of the layout's size (the box
    // where given, rounded up to whole pixels); its top-left pixel is the box's top-left
    // corner. Null for text with nothing to show.
    RefPtr<Texture> rasterize(const std::string& text, const TextStyle& style);

    // Forgets every cached glyph and closes the fonts.
    void clearCaches();

    FontRasterizer(const FontRasterizer&) = delete;
    FontRasterizer& operator=(const FontRasterizer&) = delete;

private:
    FontRasterizer();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
