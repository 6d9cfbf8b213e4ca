/*
 * Checks a raw number against the known blend factors, so that a caller can test it before casting
 * it to the enum. A new enumerator needs its own case here.
 */
#include "engine/render/BlendFunc.h"

namespace engine {

bool isValidBlendFactor(int value) {
    switch (value) {
        case static_cast<int>(BlendFactor::Zero):
        case static_cast<int>(BlendFactor::One):
        case static_cast<int>(BlendFactor::SrcColor):
        case static_cast<int>(BlendFactor::OneMinusSrcColor):
        case static_cast<int>(BlendFactor::SrcAlpha):
        case static_cast<int>(BlendFactor::OneMinusSrcAlpha):
        case static_cast<int>(BlendFactor::DstAlpha):
        case static_cast<int>(BlendFactor::OneMinusDstAlpha):
        case static_cast<int>(BlendFactor::DstColor):
        case static_cast<int>(BlendFactor::OneMinusDstColor):
            return true;
        // Negative numbers and the gap from 2 to 767 end here.
        default:
            return false;
    }
}

}  // namespace engine
