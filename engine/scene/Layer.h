// A full-window node. Its content size is the window (1024 x 768); its position is its
// bottom-left corner, (0, 0) by default, and it scales and rotates about its centre:
// a layer scaled horizontally by 0.8 maps x to 512 + 0.8 (x - 512).
// (Anchor (0.5, 0.5) with the position kept as the bottom-left corner.)
#pragma once

#include "engine/scene/Node.h"

namespace engine {

class Layer : public Node {
public:
    static Layer* create();
    bool init() override;
    std::string className() const override { return "Layer"; }
};

}  // namespace engine
