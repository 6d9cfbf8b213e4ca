// A line or box of text drawn with a TrueType font. The node only describes the text;
// the renderer rasterizes it with FreeType (render/FontRasterizer).
// With dimensions set, the content size is the box and text wraps inside it; without,
// the content size is the measured text.
#pragma once

#include <string>

#include "engine/base/Color.h"
#include "engine/scene/Node.h"

namespace engine {

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

class Label : public Node {
public:
    // fontFile is an asset name such as "arial.ttf"; size in points (pixels at design scale).
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                Size dimensions = Size{}, TextHAlignment hAlign = TextHAlignment::Left,
                                TextVAlignment vAlign = TextVAlignment::Top);

    const std::string& text() const { return text_; }
    void setString(const std::string& text);
    const std::string& fontFile() const { return fontFile_; }
    float fontSize() const { return fontSize_; }
    Size dimensions() const { return dimensions_; }
    void setDimensions(Size box);
    TextHAlignment horizontalAlignment() const { return hAlign_; }
    void setHorizontalAlignment(TextHAlignment a) { hAlign_ = a; }
    TextVAlignment verticalAlignment() const { return vAlign_; }
    void setVerticalAlignment(TextVAlignment a) { vAlign_ = a; }
    Color3B textColor() const { return textColor_; }
    void setTextColor(Color3B c) { textColor_ = c; }

    std::string className() const override { return "Label"; }
    Kind kind() const override { return Kind::Label; }

protected:
    Label();
    bool initWithTTF(const std::string& text, const std::string& fontFile, float fontSize, Size dimensions,
                     TextHAlignment hAlign, TextVAlignment vAlign);

private:
    void updateContentSize();

    std::string text_;
    std::string fontFile_;
    float fontSize_ = 12;
    Size dimensions_;
    TextHAlignment hAlign_ = TextHAlignment::Left;
    TextVAlignment vAlign_ = TextVAlignment::Top;
    Color3B textColor_ = colors::white;
};

}  // namespace engine
