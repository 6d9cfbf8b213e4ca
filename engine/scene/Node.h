// The scene-graph node: a transform, a content rectangle and owned children.
//
// Depends on base/ only; actions, scheduled calls and listeners attach to nodes
// through the director's ActionManager, Scheduler and EventDispatcher, which forget
// everything of a node when it leaves the running scene (cleanup).
//
// Lifecycle: a parent retains its children. When a subtree joins the running scene,
// onEnter() runs on the node before its children; onExit() runs children first (in
// reverse order), then the node. Removing with cleanup (the default) also stops the
// subtree's actions, scheduled calls and listeners. Child lists are copied before
// being walked, so any callback may add or remove nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/AffineTransform.h"
#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

class Action;
class Scene;

inline constexpr int kInvalidTag = -1;

// Called by the scheduler with the time in seconds since the previous call.
using ScheduleCallback = std::function<void(float dt)>;

class Node : public Ref {
public:
    static Node* create();
    virtual bool init() { return true; }
    ~Node() override;

    // --- Tree -------------------------------------------------------------
    // The parent retains the child. A child that already has a parent is not added (asserts in debug).
    void addChild(Node* child);
    void addChild(Node* child, int localZOrder);
    void addChild(Node* child, int localZOrder, int tag);
    // cleanup: stop the subtree's actions, scheduled calls and listeners (the usual case).
    void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeAllChildren(bool cleanup = true);
    void removeFromParent(bool cleanup = true);
    Node* getChildByTag(int tag) const;  // first child with the tag, or null
    Node* getChildByName(const std::string& name) const;
    const std::vector<Node*>& children() const { return children_; }
    // Children in drawing order: local z-order, then order of addition.
    std::vector<Node*> sortedChildren() const;
    Node* parent() const { return parent_; }
    // The scene this node is in, walking up the parents; null when detached.
    Scene* scene() const;

    // --- Identity ---------------------------------------------------------
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // Class name for diagnostics and the simulator's "expect scene" (e.g. "Church_View").
    virtual std::string className() const { return "Node"; }

    // --- Transform ----------------------------------------------------------
    Vec2 position() const { return position_; }
    virtual void setPosition(Vec2 p);
    void setPosition(float x, float y) { setPosition(Vec2{x, y}); }
    void setPositionX(float x) { setPosition(Vec2{x, position_.y}); }
    void setPositionY(float y) { setPosition(Vec2{position_.x, y}); }
    // Normalised: (0, 0) bottom-left of the content, (1, 1) top-right. Node default (0, 0).
    Vec2 anchorPoint() const { return anchor_; }
    void setAnchorPoint(Vec2 anchor);
    float scaleX() const { return scaleX_; }
    float scaleY() const { return scaleY_; }
    // The single scale; meaningful when both axes agree (returns scaleX otherwise).
    float scale() const { return scaleX_; }
    void setScale(float s) { setScale(s, s); }
    void setScale(float sx, float sy);
    void setScaleX(float sx) { setScale(sx, scaleY_); }
    void setScaleY(float sy) { setScale(scaleX_, sy); }
    // Degrees, positive turns clockwise on screen.
    float rotation() const { return rotation_; }
    void setRotation(float degrees);
    // Drawing only: flips change neither the bounding box nor the position.
    bool isFlippedX() const { return flippedX_; }
    bool isFlippedY() const { return flippedY_; }
    void setFlippedX(bool f) { flippedX_ = f; }
    void setFlippedY(bool f) { flippedY_ = f; }

    Size contentSize() const { return contentSize_; }
    virtual void setContentSize(Size s);

    // Content space -> parent space: translate(position) * rotate * scale * translate(-anchor * size).
    // With the anchor ignored for position (layers, scenes) the position is the bottom-left
    // corner and the node still turns about its anchor:
    // translate(position + anchor * size) * rotate * scale * translate(-anchor * size).
    AffineTransform nodeToParentTransform() const;
    bool isIgnoreAnchorPointForPosition() const { return ignoreAnchorForPosition_; }
    void setIgnoreAnchorPointForPosition(bool on) { ignoreAnchorForPosition_ = on; }
    AffineTransform parentToNodeTransform() const { return nodeToParentTransform().inverted(); }
    // Through every ancestor up to the root (the scene, whose transform is the identity).
    AffineTransform nodeToWorldTransform() const;
    AffineTransform worldToNodeTransform() const { return nodeToWorldTransform().inverted(); }
    Vec2 convertToNodeSpace(Vec2 worldPoint) const;
    Vec2 convertToWorldSpace(Vec2 nodePoint) const;
    // The axis-aligned box, in the parent's space, of the content rectangle under the
    // node's transform. At scale 0 it is the single point at the node's position.
    Rect boundingBox() const;

    // --- Appearance -------------------------------------------------------
    bool isVisible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    // Stored exactly as given: game code uses exact values (255, 254, 200) as state.
    uint8_t opacity() const { return opacity_; }
    virtual void setOpacity(uint8_t o) { opacity_ = o; }
    // Off by default. When on, this node's children are drawn multiplied by this node's
    // (cascaded) opacity; their own opacity values do not change.
    bool isCascadeOpacityEnabled() const { return cascadeOpacity_; }
    void setCascadeOpacityEnabled(bool on) { cascadeOpacity_ = on; }
    Color3B color() const { return color_; }
    void setColor(Color3B c) { color_ = c; }

    int localZOrder() const { return localZOrder_; }
    // Re-sorts among siblings; equal z keeps the order of addition.
    void setLocalZOrder(int z);
    // Non-zero: drawn in a scene-wide pass sorted by this value, above tree order
    // (0 means tree order). Ties keep tree order.
    float globalZOrder() const { return globalZOrder_; }
    void setGlobalZOrder(float z) { globalZOrder_ = z; }
    // Order of addition among siblings, for stable sorting.
    uint64_t orderOfArrival() const { return orderOfArrival_; }

    // --- Actions (delegates to the director's ActionManager) --------------
    // The node retains nothing; the manager retains the action while it runs.
    // A node outside the running scene keeps its actions and scheduled calls paused until
    // it enters (onEnter resumes them, onExit pauses them).
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    // Every action started on this node and not yet done, repeat-forever included.
    int numberOfRunningActions() const;

    // --- Scheduled calls (delegates to the director's Scheduler) -----------
    // One call after `delay` seconds, keyed by (this, key): asking again while one is
    // pending restarts its delay; there is never a second call.
    void scheduleOnce(ScheduleCallback callback, float delay, const std::string& key);
    // Repeating call every `interval` seconds (0: every frame), keyed by (this, key).
    void schedule(ScheduleCallback callback, float interval, const std::string& key);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    void unscheduleAllCallbacks();

    // --- Lifecycle ----------------------------------------------------------
    bool isRunning() const { return running_; }
    virtual void onEnter();
    virtual void onExit();
    // Stops actions, scheduled calls and listeners of this node and its subtree.
    virtual void cleanup();

    // Called by the renderer's visitor; nodes that draw override the kind.
    enum class Kind { Node, Sprite, Label, ParticleSystem, RenderTexture };
    virtual Kind kind() const { return Kind::Node; }

    // The subtree of `root` in drawing order, bottom first: a node's children of negative
    // local z come before it, the rest after it (each in sortedChildren order); then the
    // nodes with a non-zero global z-order, sorted by it (ties in tree order).
    // skipInvisible leaves out invisible nodes and everything under them.
    static void collectDrawOrder(Node* root, std::vector<Node*>& out, bool skipInvisible);

protected:
    Node();

private:
    void insertChild(Node* child, int localZOrder);

    Node* parent_ = nullptr;
    std::vector<Node*> children_;
    Vec2 position_;
    Vec2 anchor_;
    float scaleX_ = 1, scaleY_ = 1;
    float rotation_ = 0;
    bool flippedX_ = false, flippedY_ = false;
    Size contentSize_;
    bool visible_ = true;
    uint8_t opacity_ = 255;
    bool cascadeOpacity_ = false;
    Color3B color_;
    int localZOrder_ = 0;
    float globalZOrder_ = 0;
    uint64_t orderOfArrival_ = 0;
    int tag_ = kInvalidTag;
    std::string name_;
    bool running_ = false;
    bool ignoreAnchorForPosition_ = false;
};

}  // namespace engine
