/*
 * Keeps a text node's content size in step with its text and box; nothing is drawn here.
 * initWithTTF(), setString() and setDimensions() store their values first and then call
 * updateContentSize(), which reads only the members. Alignment and colour have no part in the
 * size.
 */
#include "engine/scene/Label.h"

#include "engine/render/FontRasterizer.h"

namespace engine {

Label::Label() { setAnchorPoint({0.5f, 0.5f}); }

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize, Size dimensions,
                            TextHAlignment hAlign, TextVAlignment vAlign) {
    return autoreleasedIfInit(new (std::nothrow) Label(), [&](Label& label) {
        return label.initWithTTF(text, fontFile, fontSize, dimensions, hAlign, vAlign);
    });
}

bool Label::initWithTTF(const std::string& text, const std::string& fontFile, float fontSize, Size dimensions,
                        TextHAlignment hAlign, TextVAlignment vAlign) {
    if (!init()) return false;
    text_ = text;
    fontFile_ = fontFile;
    // Zero, a negative size or NaN falls back to 12, so measure() gets a positive size.
    fontSize_ = fontSize > 0 ? fontSize : 12;
    dimensions_ = dimensions;
    hAlign_ = hAlign;
    vAlign_ = vAlign;
    updateContentSize();
    return true;
}

void Label::setString(const std::string& text) {
    // Equal text needs no new measurement.
    if (text == text_) return;
    text_ = text;
    updateContentSize();
}

void Label::setDimensions(Size box) {
    dimensions_ = box;
    updateContentSize();
}

void Label::updateContentSize() {
    // A box given by the caller is the content; a missing side is the text's measured extent.
    if (dimensions_.width > 0 && dimensions_.height > 0) {
        setContentSize(dimensions_);
        return;
    }
    // The box width goes into the measurement: dimensions of 200 x 0 give a content 200 wide and
    // as high as the text measured with that width.
    const Size measured = FontRasterizer::instance().measure(text_, fontFile_, fontSize_, dimensions_.width);
    setContentSize(Size{dimensions_.width > 0 ? dimensions_.width : measured.width,
                        dimensions_.height > 0 ? dimensions_.height : measured.height});
}

}  // namespace engine
