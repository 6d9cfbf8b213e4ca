/*
 * Exercises the node tree: enter and exit order, ownership, sorting and drawing, lookup by tag,
 * cleanup, and handlers that change the tree while it is being walked. Counted nodes and actions
 * report to a census, which shows when something is really destroyed. Objects made by create() are
 * also held by an autorelease pool until a frame runs, so tests that check live counts run frames
 * first; from then on only the tree or an explicit reference keeps a node alive. Tests that read a
 * node after removing it depend on one of these owners.
 */
#include <gtest/gtest.h>

#include "engine/action/ActionManager.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Node.h"
#include "node_test_support.h"

using namespace engine;
using enginetest::Census;
using enginetest::CountedNode;

namespace {
// Starts no scene of its own, because the sorting and drawing tests work on nodes that never enter
// one.
class NodeTree : public enginetest::EngineTest {};

// Turns nodes into tags so that orders can be written as plain numbers and a failed comparison
// prints something readable.
std::vector<int> tagsOf(const std::vector<Node*>& nodes) {
    std::vector<int> tags;
    for (const Node* n : nodes) tags.push_back(n->tag());
    return tags;
}
}  // namespace

TEST_F(NodeTree, EnterParentFirstExitChildrenFirstInReverse) {
    Scene* scene = runScene();
    CountedNode* a = CountedNode::create(counted, "a");
    a->addChild(CountedNode::create(counted, "a1"));
    a->addChild(CountedNode::create(counted, "a2"));
    EXPECT_TRUE(counted.journal.empty()) << "nothing enters off-stage";
    scene->addChild(a);
    EXPECT_EQ(counted.journal, (std::vector<std::string>{"enter a", "enter a1", "enter a2"}));
    EXPECT_TRUE(a->isRunning());
    counted.journal.clear();
    a->removeFromParent();
    EXPECT_EQ(counted.journal, (std::vector<std::string>{"exit a2", "exit a1", "exit a"}));
    // Reading `a` after its removal is valid because no frame has run since it was created, so the
    // pool still holds it.
    EXPECT_FALSE(a->children()[0]->isRunning());
}

TEST_F(NodeTree, ParentsOwnChildrenAndReleaseThem) {
    Scene* scene = runScene();
    Node* holder = Node::create();
    scene->addChild(holder);
    for (int i = 0; i < 5; ++i) holder->addChild(CountedNode::create(counted, "c"));
    CountedNode* dropped = CountedNode::create(counted, "dropped");  // never added
    (void)dropped;
    frames(1);  // the pool drains
    EXPECT_EQ(counted.alive, 5) << "only the unowned node is gone";
    // After the drain the holder is the only owner, so removing the child destroys it without
    // waiting for another frame.
    holder->removeChild(holder->children()[2]);
    EXPECT_EQ(counted.alive, 4) << "removal releases at once";
    holder->removeFromParent();
    EXPECT_EQ(counted.alive, 0) << "the parent takes its subtree with it";
    // The five children plus the one that was never added.
    EXPECT_EQ(counted.destroyed, 6);
}

TEST_F(NodeTree, RemovalWithoutCleanupKeepsNodeForReuse) {
    Scene* scene = runScene();
    Node* from = Node::create();
    Node* to = Node::create();
    scene->addChild(from);
    scene->addChild(to);
    CountedNode* moving = CountedNode::create(counted, "m");
    from->addChild(moving);
    frames(1);
    // Once the pool has drained, `from` is the only owner, and removal would destroy the node
    // without this extra reference. It is given back only after `to` has taken ownership.
    moving->retain();
    moving->removeFromParent(false);
    EXPECT_FALSE(moving->isRunning());
    EXPECT_EQ(moving->parent(), nullptr);
    to->addChild(moving);
    moving->release();
    EXPECT_EQ(moving->parent(), to);
    EXPECT_TRUE(moving->isRunning());
    EXPECT_EQ(counted.alive, 1);
}

TEST_F(NodeTree, ChildrenSortByLocalZThenOrderOfAddition) {
    Node* parent = Node::create();
    const int zs[] = {3, -1, 0, 3, -1, 0};
    // The tag is the index of addition, so the expected lists show directly how ties in z are
    // broken.
    for (int i = 0; i < 6; ++i) parent->addChild(Node::create(), zs[i], i);
    EXPECT_EQ(tagsOf(parent->sortedChildren()), (std::vector<int>{1, 4, 2, 5, 0, 3}));
    // Node 0 goes ahead of 1 and 4 because it was added before them, although it joined their
    // group last.
    parent->getChildByTag(0)->setLocalZOrder(-1);  // joins the -1 group in order of addition
    EXPECT_EQ(tagsOf(parent->sortedChildren()), (std::vector<int>{0, 1, 4, 2, 5, 3}));
    parent->getChildByTag(4)->setLocalZOrder(-1);  // unchanged z keeps its place
    EXPECT_EQ(tagsOf(parent->sortedChildren()), (std::vector<int>{0, 1, 4, 2, 5, 3}));
    parent->getChildByTag(5)->setLocalZOrder(10);
    EXPECT_EQ(tagsOf(parent->sortedChildren()), (std::vector<int>{0, 1, 4, 2, 3, 5}));
}

TEST_F(NodeTree, DrawOrderPutsNegativeChildrenFirstAndGlobalPassOnTop) {
    Node* root = Node::create();
    root->setTag(0);
    // Nodes get their global z before they are attached, and a tag that identifies them in the
    // expected lists.
    auto add = [](Node* parent, int tag, int z, float globalZ = 0) {
        Node* n = Node::create();
        n->setGlobalZOrder(globalZ);
        parent->addChild(n, z, tag);
        return n;
    };
    Node* a = add(root, 1, 0);
    add(a, 11, -1);
    add(a, 12, 1);
    add(root, 2, -5);
    add(root, 3, 0, 2.0f);
    Node* b = add(root, 4, 1);
    add(b, 41, 0, -1.0f);  // any non-zero global z draws after the tree
    b->setVisible(false);

    std::vector<Node*> all;
    Node::collectDrawOrder(root, all, false);
    // Within the tree, children with negative z come before their parent and the others after it,
    // so node 1 gives 11, 1, 12. Nodes 41 and 3 are taken out of that walk and follow at the end
    // by ascending global z, -1 before 2.
    EXPECT_EQ(tagsOf(all), (std::vector<int>{2, 0, 11, 1, 12, 4, 41, 3}));
    std::vector<Node*> shown;
    Node::collectDrawOrder(root, shown, true);
    // Hiding node 4 also drops its child 41, although the child is itself visible and would be
    // drawn in the global pass.
    EXPECT_EQ(tagsOf(shown), (std::vector<int>{2, 0, 11, 1, 12, 3}));
}

TEST_F(NodeTree, TagsNamesAndOpacityAreKeptExactly) {
    Node* parent = Node::create();
    Node* first = Node::create();
    Node* second = Node::create();
    parent->addChild(first, 0, 7);
    // Shares tag 7 with the first child but has a lower z, so the lookup below can tell order of
    // addition from sorted order.
    parent->addChild(second, -3, 7);
    second->setName("second");
    EXPECT_EQ(parent->getChildByTag(7), first) << "first by addition, not by z";
    EXPECT_EQ(parent->getChildByName("second"), second);
    EXPECT_EQ(parent->getChildByTag(8), nullptr);
    // Removes one match only; the other child with the same tag stays and is found next.
    parent->removeChildByTag(7);
    EXPECT_EQ(parent->getChildByTag(7), second);

    // `first` has just been removed from its parent, but the pool still holds it because no frame
    // has run.
    for (int value : {255, 254, 200, 1, 0}) {
        first->setOpacity(static_cast<uint8_t>(value));
        EXPECT_EQ(first->opacity(), value);
    }
    EXPECT_FALSE(parent->isCascadeOpacityEnabled());
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(100);
    EXPECT_EQ(second->opacity(), 255) << "cascading changes what is drawn, not the child's value";
}

TEST_F(NodeTree, CleanupStopsActionsTimersAndListenersOfTheSubtree) {
    Scene* scene = runScene();
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    scene->addChild(parent);
    int timerCalls = 0;
    child->runAction(enginetest::TickAction::create(&counted));
    child->schedule([&](float) { ++timerCalls; }, 0, "tick");
    // Held here so that its registration can still be queried after the dispatcher has let go of
    // it.
    RefPtr<EventListenerTouchOneByOne> listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [](const Touch&) { return true; };
    Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(listener.get(), child);
    // Lets the timer fire and drains the pool, so that the live count can drop to zero as soon as
    // cleanup stops the action.
    frames(2);
    EXPECT_EQ(child->numberOfRunningActions(), 1);
    EXPECT_GT(timerCalls, 0);

    // Keeps the parent, and through it the child, alive for the checks after removal.
    parent->retain();
    parent->removeFromParent();  // cleanup by default
    EXPECT_EQ(counted.alive, 0) << "the action is released";
    EXPECT_FALSE(child->isScheduled("tick"));
    EXPECT_FALSE(listener->isRegistered());
    // Further frames with an unchanged count show that the timer is gone, not just late.
    const int before = timerCalls;
    frames(2);
    EXPECT_EQ(timerCalls, before);
    parent->release();
}

TEST_F(NodeTree, OffStageNodesWaitUntilTheyEnter) {
    Scene* scene = runScene();
    RefPtr<Node> n = Node::create();
    // The reference keeps the action readable for the whole test, whoever else releases it.
    RefPtr<enginetest::TickAction> tick = enginetest::TickAction::create();
    n->runAction(tick.get());
    frames(3);
    EXPECT_EQ(tick->total, 0.0);
    scene->addChild(n.get());
    frames(3, 0.25);
    // Exactly three steps of 0.25: the three frames spent off-stage are not made up for on entry.
    EXPECT_DOUBLE_EQ(tick->total, 0.75);
    // Without cleanup the action stays attached and is only paused, so the total stops growing.
    n->removeFromParent(false);
    frames(1);
    EXPECT_DOUBLE_EQ(tick->total, 0.75) << "paused while off-stage";
}

namespace {
// A node that runs a hook when it enters or leaves the running scene.
class HookNode : public Node {
public:
    static HookNode* create(std::function<void(HookNode*)> onEnterHook, std::function<void(HookNode*)> onExitHook = {}) {
        auto* n = new HookNode(std::move(onEnterHook), std::move(onExitHook));
        n->autorelease();
        return n;
    }
    void onEnter() override {
        Node::onEnter();
        // The base call comes first, so the node is already running when the hook fires. The
        // exchange empties the member before the call, so a hook that leads to another entry
        // cannot run twice, and the callable lives in a temporary until it returns.
        if (enter_) std::exchange(enter_, nullptr)(this);
    }
    void onExit() override {
        // Here the hook runs before the base call, while the node has not yet been taken through
        // its own exit.
        if (exit_) std::exchange(exit_, nullptr)(this);
        Node::onExit();
    }

private:
    HookNode(std::function<void(HookNode*)> e, std::function<void(HookNode*)> x)
        : enter_(std::move(e)), exit_(std::move(x)) {}
    std::function<void(HookNode*)> enter_, exit_;
};

// Every node under `root` runs exactly when `running` says.
void expectRunning(Node* root, bool running) {
    EXPECT_EQ(root->isRunning(), running) << root->tag();
    // Recurses so that a node skipped or entered wrongly during a disturbed walk is found at any
    // depth.
    for (Node* c : root->children()) expectRunning(c, running);
}
}  // namespace

TEST_F(NodeTree, LifecycleHandlersMayChangeTheTreeBeingWalked) {
    struct Case {
        const char* what;
        // Gets the parent holding [hook, sibling]; returns the hook node to put first.
        std::function<Node*(Node* parent, Census& census)> build;
        // Counts only the counted nodes, not the hook node: the sibling, plus "late" where a row
        // adds it. Removing the sibling gives 0, and adding a child gives 2.
        int aliveAfterEnter;
    } cases[] = {
        {"entering node removes the sibling after it",
         [](Node* p, Census&) { return HookNode::create([p](HookNode*) { p->removeChild(p->children().back()); }); },
         0},
        {"entering node removes itself",
         [](Node*, Census&) { return HookNode::create([](HookNode* self) { self->removeFromParent(); }); }, 1},
        {"entering node adds a child to its parent",
         [](Node* p, Census& c) {
             return HookNode::create([p, &c](HookNode*) { p->addChild(CountedNode::create(c, "late")); });
         },
         2},
        {"leaving node removes the sibling before it",
         [](Node* p, Census&) {
             return HookNode::create({}, [p](HookNode*) {
                 if (p->children().size() > 1) p->removeChild(p->children().front());
             });
         },
         1},
    };
    for (const auto& c : cases) {
        // A fresh census per row starts the counts at zero. It is declared outside the inner block
        // because nodes still write to it as they die, up to the reset below.
        Census census;
        {
            Scene* scene = runScene();
            // The reference lets the parent be inspected after it has been removed from the scene.
            RefPtr<Node> parent = Node::create();
            Node* sibling = CountedNode::create(census, "sibling");
            // The hook node last in the list walks after the sibling in onExit's reverse order.
            Node* hook = c.build(parent.get(), census);
            parent->addChild(hook, 0, 1);
            parent->addChild(sibling, 0, 2);
            // Entering the scene starts the walk, so the enter hooks change the tree inside this
            // call.
            scene->addChild(parent.get());
            frames(1);  // drops what the pool alone still held
            EXPECT_EQ(census.alive, c.aliveAfterEnter) << c.what;
            expectRunning(parent.get(), true);
            parent->removeFromParent();
            expectRunning(parent.get(), false);
        }
        // Drops the scene before the leak check and gives the next row a clean director.
        Director::reset();
        EXPECT_EQ(census.alive, 0) << c.what;
    }
}
