// The root of a drawn tree. Its content size is the window (1024 x 768) and its
// transform is the identity, so world space is design space.
#pragma once

#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
public:
    static Scene* create();
    bool init() override;
    std::string className() const override { return "Scene"; }
};

}  // namespace engine
