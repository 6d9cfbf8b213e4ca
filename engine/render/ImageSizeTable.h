// The asset pack's table of image sizes ("image-sizes.txt", written by the asset build):
// the pixel size every image has, so that the stand-in for a missing or broken one can take
// that size and the sprites drawn with it keep their boxes (and so their hit areas).
// Read through FileUtils from the current asset folder, once per folder.
#pragma once

#include <optional>
#include <string>

#include "engine/base/Geometry.h"

namespace engine {

inline constexpr const char* kImageSizeTableFile = "image-sizes.txt";

// The size the table gives `imageFile`; nullopt when the pack has no table or the table
// does not list the name. The table reads "WIDTH HEIGHT NAME" lines (the name runs to the
// end of the line, spaces included) and '#' comments; a line that does not read so, or gives
// a side of 0 or above 16384, is skipped.
std::optional<Size> imageSizeFromTable(const std::string& imageFile);

}  // namespace engine
