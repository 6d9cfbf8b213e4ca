/*
 * Holds the scene graph together: child order, transforms and the enter, exit and cleanup walks.
 * children_ is kept sorted by drawsBefore() on every insertion, and drawing order and touch order
 * rely on that. running_ links the tree to the director's services: addChild() and removeChild()
 * call onEnter() and onExit() according to it, and these resume or pause the node's actions and
 * scheduled calls. Removal runs exit, then cleanup, then the detach, so handlers still see the
 * parent.
 */
#include "engine/scene/Node.h"

#include <algorithm>

#include "engine/action/ActionManager.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// One counter serves all nodes, so a later addition has the higher number; a node removed and
// added again counts as new.
uint64_t nextOrderOfArrival() {
    static uint64_t counter = 0;
    return ++counter;
}

// Arrival numbers differ between siblings, so the order has no ties.
bool drawsBefore(const Node* a, const Node* b) {
    if (a->localZOrder() != b->localZOrder()) return a->localZOrder() < b->localZOrder();
    return a->orderOfArrival() < b->orderOfArrival();
}

// Children are walked over a retained copy, so a callback may remove any of them.
std::vector<RefPtr<Node>> retainedCopy(const std::vector<Node*>& children) {
    return {children.begin(), children.end()};
}

// Relies on children_ being sorted by local z: the first loop stops at the first child that is not
// negative. Children with z -1, 0 and 2 give: child -1, the node, child 0, child 2.
void collectTree(Node* node, std::vector<Node*>& tree, std::vector<Node*>& global, bool skipInvisible) {
    if (skipInvisible && !node->isVisible()) return;
    // The choice is made per node: a child with global z 0 stays in tree order even when its
    // parent goes to the global list.
    auto place = [&](Node* n) { (n->globalZOrder() != 0 ? global : tree).push_back(n); };
    const auto& children = node->children();
    size_t i = 0;
    for (; i < children.size() && children[i]->localZOrder() < 0; ++i)
        collectTree(children[i], tree, global, skipInvisible);
    place(node);
    for (; i < children.size(); ++i) collectTree(children[i], tree, global, skipInvisible);
}

// Stops the node's actions, scheduled calls and listeners.
void forgetInServices(Node* node) {
    Director& director = Director::instance();
    director.scheduler().actionManager().removeAllActionsFromTarget(node);
    director.scheduler().unscheduleAllForTarget(node);
    director.eventDispatcher().removeEventListenersForNode(node);
}

}  // namespace

Node* Node::create() { return autoreleased(new (std::nothrow) Node()); }

Node::Node() = default;

Node::~Node() {
    for (Node* child : children_) {
        // A child that someone else retains outlives this node, so its parent pointer must not be
        // left dangling. Children get no onExit() or cleanup() call here.
        child->parent_ = nullptr;
        child->release();
    }
    children_.clear();
    // A node can die off-stage (removed without cleanup, then dropped): nothing may keep
    // calling into it.
    if (Director::exists()) forgetInServices(this);
}

// --- Tree -------------------------------------------------------------------

void Node::addChild(Node* child) { addChild(child, child ? child->localZOrder_ : 0); }

// The null test lets a null child reach the checks of the last overload instead of being
// dereferenced here.
void Node::addChild(Node* child, int localZOrder) { addChild(child, localZOrder, child ? child->tag_ : kInvalidTag); }

void Node::addChild(Node* child, int localZOrder, int tag) {
    assert(child && "addChild: null child");
    assert(child != this && "addChild: a node cannot be its own child");
    assert(!child->parent_ && "addChild: the child already has a parent");
    // With asserts compiled out, these cases return silently and leave the tree unchanged.
    if (!child || child == this || child->parent_) return;
    child->retain();
    child->tag_ = tag;
    // Must be set before insertChild(), whose search compares arrival numbers.
    child->orderOfArrival_ = nextOrderOfArrival();
    child->parent_ = this;
    insertChild(child, localZOrder);
    // Comes after the insertion, so onEnter() finds the child in place with its parent set.
    if (running_) child->onEnter();
}

void Node::insertChild(Node* child, int localZOrder) {
    child->localZOrder_ = localZOrder;
    // The binary search needs the list already sorted and the child's new z already stored. Among
    // equal z, a newly added child lands last.
    auto at = std::upper_bound(children_.begin(), children_.end(), child, drawsBefore);
    children_.insert(at, child);
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child || child->parent_ != this) return;
    // Handlers may drop other references to the child; this one keeps it valid through the release
    // below.
    RefPtr<Node> keep(child);
    if (child->running_) child->onExit();
    if (cleanup) child->cleanup();
    // onExit handlers may have moved the child already.
    if (child->parent_ != this) return;
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) children_.erase(it);
    child->parent_ = nullptr;
    child->release();
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* child = getChildByTag(tag)) removeChild(child, cleanup);
}

void Node::removeAllChildren(bool cleanup) {
    // A child that a handler has already moved away fails the parent test in removeChild() and is
    // left alone.
    for (auto& child : retainedCopy(children_)) removeChild(child.get(), cleanup);
}

void Node::removeFromParent(bool cleanup) {
    if (parent_) parent_->removeChild(this, cleanup);
}

Node* Node::getChildByTag(int tag) const {
    // Order of addition decides which of several equal tags is "first".
    Node* found = nullptr;
    // The list is sorted by z first, so the first match in it need not be the earliest added; the
    // arrival numbers are compared instead.
    for (Node* child : children_)
        if (child->tag_ == tag && (!found || child->orderOfArrival_ < found->orderOfArrival_)) found = child;
    return found;
}

Node* Node::getChildByName(const std::string& name) const {
    Node* found = nullptr;
    for (Node* child : children_)
        if (child->name_ == name && (!found || child->orderOfArrival_ < found->orderOfArrival_)) found = child;
    return found;
}

std::vector<Node*> Node::sortedChildren() const { return children_; }

Scene* Node::scene() const {
    const Node* n = this;
    while (n->parent_) n = n->parent_;
    // The root of a detached subtree is not a Scene, so the cast gives null; called on a scene,
    // this returns the scene itself.
    return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

void Node::setLocalZOrder(int z) {
    // Without a parent the value is only stored; addChild(child) uses it later.
    if (!parent_) {
        localZOrder_ = z;
        return;
    }
    auto& siblings = parent_->children_;
    // The node leaves the list before its z changes, which keeps the list sorted for the search.
    // Its arrival number stays: of three siblings at z 0, the first raised to 1 and set back to 0
    // is first again.
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    parent_->insertChild(this, z);
}

void Node::collectDrawOrder(Node* root, std::vector<Node*>& out, bool skipInvisible) {
    if (!root) return;
    std::vector<Node*> global;
    collectTree(root, out, global, skipInvisible);
    std::stable_sort(global.begin(), global.end(),
                     [](const Node* a, const Node* b) { return a->globalZOrder() < b->globalZOrder(); });
    // Appended as a block, so even a negative global z draws above the tree nodes. What out
    // already held is kept.
    out.insert(out.end(), global.begin(), global.end());
}

// --- Transform ----------------------------------------------------------------

void Node::setPosition(Vec2 p) { position_ = p; }

void Node::setAnchorPoint(Vec2 anchor) { anchor_ = anchor; }

void Node::setScale(float sx, float sy) {
    scaleX_ = sx;
    scaleY_ = sy;
}

void Node::setRotation(float degrees) { rotation_ = degrees; }

void Node::setContentSize(Size s) { contentSize_ = s; }

// The rightmost factor acts on a point first. Size 100 x 40, anchor (0.5, 0.5), position (200,
// 100) and scale 2 give pivot (50, 20); content corner (0, 0) goes to (-50, -20), then (-100,
// -40), then (100, 60). With the anchor ignored the origin is (250, 120) and the corner lands at
// (150, 80).
AffineTransform Node::nodeToParentTransform() const {
    const Vec2 pivot{anchor_.x * contentSize_.width, anchor_.y * contentSize_.height};
    const Vec2 origin = ignoreAnchorForPosition_ ? position_ + pivot : position_;
    AffineTransform t = AffineTransform::translation(origin.x, origin.y);
    if (rotation_ != 0) t = t * AffineTransform::rotationClockwise(rotation_);
    if (scaleX_ != 1 || scaleY_ != 1) t = t * AffineTransform::scale(scaleX_, scaleY_);
    if (pivot.x != 0 || pivot.y != 0) t = t * AffineTransform::translation(-pivot.x, -pivot.y);
    return t;
}

AffineTransform Node::nodeToWorldTransform() const {
    AffineTransform t = nodeToParentTransform();
    // Each ancestor multiplies from the left, so it acts after the transforms below it.
    for (const Node* p = parent_; p; p = p->parent_) t = p->nodeToParentTransform() * t;
    return t;
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const { return worldToNodeTransform().apply(worldPoint); }

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const { return nodeToWorldTransform().apply(nodePoint); }

Rect Node::boundingBox() const {
    return nodeToParentTransform().apply(Rect{0, 0, contentSize_.width, contentSize_.height});
}

// --- Actions and scheduled calls ---------------------------------------------

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    Director::instance().scheduler().actionManager().addAction(action, this, !running_);
    return action;
}

void Node::stopAllActions() { Director::instance().scheduler().actionManager().removeAllActionsFromTarget(this); }

void Node::stopAction(Action* action) {
    if (action) Director::instance().scheduler().actionManager().removeAction(action);
}

void Node::stopActionByTag(int tag) { Director::instance().scheduler().actionManager().removeActionByTag(tag, this); }

int Node::numberOfRunningActions() const {
    return Director::instance().scheduler().actionManager().numberOfRunningActionsInTarget(this);
}

void Node::scheduleOnce(ScheduleCallback callback, float delay, const std::string& key) {
    Scheduler& scheduler = Director::instance().scheduler();
    scheduler.scheduleOnce(std::move(callback), this, delay, key);
    if (!running_) scheduler.pauseTarget(this);
}

void Node::schedule(ScheduleCallback callback, float interval, const std::string& key) {
    Scheduler& scheduler = Director::instance().scheduler();
    scheduler.schedule(std::move(callback), this, interval, key);
    if (!running_) scheduler.pauseTarget(this);
}

void Node::unschedule(const std::string& key) { Director::instance().scheduler().unschedule(key, this); }

bool Node::isScheduled(const std::string& key) const { return Director::instance().scheduler().isScheduled(key, this); }

void Node::unscheduleAllCallbacks() { Director::instance().scheduler().unscheduleAllForTarget(this); }

// --- Lifecycle ------------------------------------------------------------------

void Node::onEnter() {
    // Set before the children are walked: a child added by a handler is then entered by addChild()
    // itself, and the running_ test below avoids entering a child twice. An override must call
    // this version, as Menu::onEnter() does.
    running_ = true;
    Scheduler& scheduler = Director::instance().scheduler();
    scheduler.resumeTarget(this);
    scheduler.actionManager().resumeTarget(this);
    for (auto& child : retainedCopy(children_))
        if (child->parent_ == this && !child->running_) child->onEnter();
}

void Node::onExit() {
    auto children = retainedCopy(children_);
    // The parent test skips children that an earlier handler has moved elsewhere.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->parent_ == this && (*it)->running_) (*it)->onExit();
    Scheduler& scheduler = Director::instance().scheduler();
    scheduler.pauseTarget(this);
    scheduler.actionManager().pauseTarget(this);
    running_ = false;
}

void Node::cleanup() {
    forgetInServices(this);
    // Visits children whether or not they are running, so a subtree that never entered a scene is
    // cleared as well.
    for (auto& child : retainedCopy(children_)) child->cleanup();
}

}  // namespace engine
