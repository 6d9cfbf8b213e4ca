/*
 * Checks node geometry against numbers worked out by hand: default anchors and sizes, bounding
 * boxes in the parent's space, and conversions to and from world space. No scene is run here;
 * nodes are created, linked and queried straight away. The expected values follow a y-up space in
 * which positive rotation turns clockwise, so a quarter turn takes (x, y) to (y, -x). Scale is
 * applied before rotation, and position last.
 */
#include <gtest/gtest.h>

#include "engine/scene/Layer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "node_test_support.h"

using namespace engine;

namespace {

// Compares the lower-left corner and the size, so a mirrored box must still come back with
// positive width and height. The tolerance absorbs float rounding from scaling and turning.
void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-3) << what;
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-3) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-3) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-3) << what;
}

void expectPoint(Vec2 actual, Vec2 expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
}

// Adds no setup; it is used for the director reset in TearDown.
class NodeTransform : public enginetest::EngineTest {};

}  // namespace

TEST_F(NodeTransform, DefaultAnchors) {
    EXPECT_EQ(Node::create()->anchorPoint(), (Vec2{0, 0}));
    Sprite* sprite = Sprite::createWithTexture(nullptr);
    EXPECT_EQ(sprite->anchorPoint(), (Vec2{0.5f, 0.5f}));
    // Both types report a centred anchor, yet their box starts at (0, 0) and not at (-512, -384).
    // For them the anchor is only the pivot of scale and rotation and does not shift the position.
    for (Node* full : {static_cast<Node*>(Layer::create()), static_cast<Node*>(Scene::create())}) {
        EXPECT_EQ(full->contentSize(), (Size{1024, 768})) << full->className();
        EXPECT_EQ(full->anchorPoint(), (Vec2{0.5f, 0.5f})) << full->className();
        EXPECT_EQ(full->position(), (Vec2{0, 0})) << full->className();
        expectRect(full->boundingBox(), {0, 0, 1024, 768}, full->className());
    }
}

// With a centred anchor and x scale 0.8 the width is 80, so the left edge is 10 - 40 = -30. A
// quarter turn about the corner maps 100 x 50 to x 0..50 and y -100..0, which the position moves
// to (10, -80). Scale 0 collapses the box onto the position whatever the anchor or rotation.
TEST_F(NodeTransform, BoundingBoxInParentSpace) {
    struct Case {
        const char* what;
        Vec2 anchor;
        float sx, sy, rotation;
        Rect expected;
    } cases[] = {
        {"plain", {0, 0}, 1, 1, 0, {10, 20, 100, 50}},
        {"scaled about the corner", {0, 0}, 2, 0.5f, 0, {10, 20, 200, 25}},
        {"centred", {0.5f, 0.5f}, 1, 1, 0, {-40, -5, 100, 50}},
        {"centred, scaled", {0.5f, 0.5f}, 0.8f, 1, 0, {-30, -5, 80, 50}},
        {"negative scale mirrors about the anchor", {0, 0}, -1, 1, 0, {-90, 20, 100, 50}},
        {"quarter turn about the corner goes down", {0, 0}, 1, 1, 90, {10, -80, 50, 100}},
        {"quarter turn about the centre", {0.5f, 0.5f}, 1, 1, 90, {-15, -30, 50, 100}},
        {"half turn, scale 2", {0.5f, 0.5f}, 2, 2, 180, {-90, -30, 200, 100}},
        {"scale 0, corner anchor", {0, 0}, 0, 0, 0, {10, 20, 0, 0}},
        {"scale 0, centre anchor", {0.5f, 0.5f}, 0, 0, 0, {10, 20, 0, 0}},
        {"scale 0, odd anchor, turned", {0.3f, 0.7f}, 0, 0, 33, {10, 20, 0, 0}},
        {"x scale 0", {0.5f, 0.5f}, 0, 1, 0, {10, -5, 0, 50}},
    };
    for (const auto& c : cases) {
        Node* n = Node::create();
        n->setContentSize({100, 50});
        n->setPosition(10, 20);
        n->setAnchorPoint(c.anchor);
        n->setScale(c.sx, c.sy);
        n->setRotation(c.rotation);
        expectRect(n->boundingBox(), c.expected, c.what);
    }
}

TEST_F(NodeTransform, ScaleZeroBoxContainsExactlyThePosition) {
    Sprite* s = Sprite::createWithTexture(nullptr);
    s->setContentSize({64, 64});
    s->setPosition(300, 200);
    s->setScale(0);
    const Rect box = s->boundingBox();
    // The box has no size, so this holds only because containsPoint counts the edges as inside.
    EXPECT_TRUE(box.containsPoint({300, 200}));
    EXPECT_FALSE(box.containsPoint({300.01f, 200}));
    EXPECT_FALSE(box.containsPoint({300, 199.99f}));
}

TEST_F(NodeTransform, FlipsChangeNeitherBoxNorPosition) {
    Node* n = Node::create();
    n->setContentSize({40, 30});
    n->setPosition(5, 6);
    const Rect before = n->boundingBox();
    n->setFlippedX(true);
    n->setFlippedY(true);
    // Compared exactly, without a tolerance, because a flip must not enter the box calculation at
    // all.
    EXPECT_EQ(n->boundingBox(), before);
    EXPECT_EQ(n->position(), (Vec2{5, 6}));
}

TEST_F(NodeTransform, LayerScalesAboutItsCentre) {
    Scene* scene = Scene::create();
    Layer* layer = Layer::create();
    scene->addChild(layer);
    layer->setScaleX(0.8f);
    // The centre 512 stays put while the ends move inward: 0 goes to 102.4 and 1024 to 921.6,
    // which gives the box width of 819.2 below.
    for (float x : {0.0f, 100.0f, 512.0f, 1024.0f}) {
        expectPoint(layer->convertToWorldSpace({x, 300}), {512 + 0.8f * (x - 512), 300}, "layer x " + std::to_string(x));
        expectPoint(layer->convertToNodeSpace({512 + 0.8f * (x - 512), 300}), {x, 300}, "back " + std::to_string(x));
    }
    expectRect(layer->boundingBox(), {102.4f, 0, 819.2f, 768}, "layer box");
    // The position stays the bottom-left corner and moves the whole layer.
    layer->setPosition(10, 20);
    expectPoint(layer->convertToWorldSpace({0, 0}), {10 + 512 - 0.8f * 512, 20}, "moved layer");
    // Scale goes back to 1 so that only the rotation and the earlier move act on the next point.
    // (512, 0) lies 384 below the centre, and a clockwise quarter turn puts it 384 to the left.
    layer->setScaleX(1);
    layer->setRotation(90);
    // A quarter turn about the centre (512, 384) of the moved layer.
    expectPoint(layer->convertToWorldSpace({512, 0}), {10 + 512 - 384, 20 + 384}, "turned layer");
}

TEST_F(NodeTransform, ConversionsPassThroughEveryAncestor) {
    Scene* scene = Scene::create();
    Layer* layer = Layer::create();
    layer->setScaleX(0.8f);
    scene->addChild(layer);
    Node* arm = Node::create();
    arm->setPosition(100, 100);
    // In the arm's space the hand's centre is (10, 0); scale 2 makes it (20, 0), and the turn
    // makes it (0, -20).
    arm->setRotation(90);
    arm->setScale(2);
    layer->addChild(arm);
    Sprite* hand = Sprite::createWithTexture(nullptr);
    hand->setContentSize({20, 10});
    hand->setPosition(10, 0);
    arm->addChild(hand);

    // hand's centre (10, 5) is at arm (10, 0); arm turns it to (0, -20) from (100, 100);
    // the layer then squeezes x about 512.
    const Vec2 inLayer{100, 80};
    // This gives x 182.4; y is unchanged because the layer scales only x.
    const Vec2 world{512 + 0.8f * (inLayer.x - 512), inLayer.y};
    expectPoint(hand->convertToWorldSpace({10, 5}), world, "to world");
    expectPoint(hand->convertToNodeSpace(world), {10, 5}, "to node");
    expectPoint(arm->convertToNodeSpace(layer->convertToWorldSpace(inLayer)), {10, 0}, "arm space");
    // A box test in the layer's space finds a touch given in world space.
    EXPECT_TRUE(hand->boundingBox().containsPoint(arm->convertToNodeSpace(world)));
}
