/*
 * Drives touches and keys through the Director and checks which listeners hear them and in what
 * order. Tests build a small scene and hang listeners on its nodes; those made by listen() write
 * their calls into the fixture's journal, which is then compared with the expected sequence. Order
 * follows drawing, topmost first, so z-order and insertion order matter in the setups. A
 * listener's answer to began decides whether it hears the rest of that touch. Some tests change
 * the scene or a listener while a touch or its dispatch is under way.
 */
#include <gtest/gtest.h>

#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/scene/Node.h"
#include "node_test_support.h"

using namespace engine;

namespace {

class EventsDispatch : public enginetest::EngineTest {
protected:
    EventDispatcher& dispatcher() { return Director::instance().eventDispatcher(); }

    // A listener on `node` that writes "<name> began/moved/ended" into the journal.
    EventListenerTouchOneByOne* listen(Node* node, const std::string& name, bool claims = true, bool swallow = false) {
        auto* l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        // The name is captured by value because the caller's string is often a temporary; the
        // journal is reached through `this`, so the handlers may run only while the fixture lives.
        l->onTouchBegan = [this, name, claims](const Touch&) {
            journal.push_back(name + " began");
            return claims;
        };
        l->onTouchMoved = [this, name](const Touch&) { journal.push_back(name + " moved"); };
        l->onTouchEnded = [this, name](const Touch&) { journal.push_back(name + " ended"); };
        dispatcher().addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }
    Node* child(Node* parent, int z = 0, float globalZ = 0) {
        Node* n = Node::create();
        n->setGlobalZOrder(globalZ);
        parent->addChild(n, z);
        return n;
    }
    // One whole touch with no other finger down: the move and the end share a point one unit off
    // the start.
    void tap(Vec2 p = {10, 10}) {
        Director::instance().touchBegan(p);
        Director::instance().touchMoved(p + Vec2{1, 1});
        Director::instance().touchEnded(p + Vec2{1, 1});
    }
    std::vector<std::string> journal;
};

}  // namespace

// Drawing runs scene, underBack (z -1, so beneath its parent), back, front, overFront, then the
// global pass; touches are offered in exactly the reverse order. Every listener declines, so none
// can cut the round short. Listeners are registered in another order than the expected one, so
// registration order alone cannot make this pass.
TEST_F(EventsDispatch, TopmostDrawnNodeHearsFirst) {
    Scene* scene = runScene();
    Node* back = child(scene, 0);
    Node* front = child(scene, 5);
    Node* underBack = child(back, -1);
    Node* overFront = child(front, 1);
    Node* global = child(back, 0, 1.0f);  // drawn in the global pass, above everything
    listen(back, "back", false);
    listen(front, "front", false);
    listen(underBack, "underBack", false);
    listen(overFront, "overFront", false);
    listen(global, "global", false);
    listen(scene, "scene", false);
    Director::instance().touchBegan({1, 1});
    EXPECT_EQ(journal, (std::vector<std::string>{"global began", "overFront began", "front began", "back began",
                                                 "underBack began", "scene began"}));
}

TEST_F(EventsDispatch, ClaimingAndSwallowing) {
    struct Case {
        const char* what;
        bool topClaims, topSwallows;
        std::vector<std::string> expected;
    } cases[] = {
        {"a claim without swallowing lets the touch through",
         true,
         false,
         {"top began", "low began", "top moved", "low moved", "top ended", "low ended"}},
        {"a swallowed claim hides the touch", true, true, {"top began", "top moved", "top ended"}},
        {"swallowing only what it claims", false, true, {"top began", "low began", "low moved", "low ended"}},
    };
    for (const auto& c : cases) {
        Scene* scene = runScene();
        Node* low = child(scene, 0);
        Node* top = child(scene, 1);
        listen(low, "low");
        // In the last case top declines, so its swallow flag has no effect and low hears the whole
        // touch.
        listen(top, "top", c.topClaims, c.topSwallows);
        // The fixture, and so the journal, is shared by all rounds of the loop; without this a
        // case would also see the entries of the one before.
        journal.clear();
        tap();
        EXPECT_EQ(journal, c.expected) << c.what;
        Director::reset();
    }
}

// Returning false from began drops the listener for the whole touch, even when no other listener
// wants it.
TEST_F(EventsDispatch, UnclaimedTouchGetsNoMoveOrEnd) {
    Scene* scene = runScene();
    listen(scene, "s", false);
    tap();
    EXPECT_EQ(journal, (std::vector<std::string>{"s began"}));
}

// Both nodes have z 0, and the one added later is drawn on top, so b hears before a. Disabling
// works at two moments: before the touch a hears nothing at all, and after b has claimed the
// second touch b still misses its move and end while a goes on.
TEST_F(EventsDispatch, DisabledListenerGetsNothingEvenMidTouch) {
    Scene* scene = runScene();
    auto* a = listen(child(scene), "a");
    auto* b = listen(child(scene), "b");
    a->setEnabled(false);
    tap();
    EXPECT_EQ(journal, (std::vector<std::string>{"b began", "b moved", "b ended"}));
    journal.clear();
    a->setEnabled(true);
    Director::instance().touchBegan({0, 0});
    b->setEnabled(false);
    Director::instance().touchMoved({1, 1});
    Director::instance().touchEnded({1, 1});
    EXPECT_EQ(journal, (std::vector<std::string>{"b began", "a began", "a moved", "a ended"}));
}

TEST_F(EventsDispatch, OneTouchAtATime) {
    Scene* scene = runScene();
    std::vector<Vec2> seen;
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [&](const Touch& t) {
        seen.push_back(t.location);
        return true;
    };
    l->onTouchEnded = [&](const Touch& t) {
        // Start stays at the first finger's began and previous is the point of the last move. Had
        // the second finger's {9, 9} been taken in, it would show up here or in `seen`.
        EXPECT_EQ(t.startLocation, (Vec2{1, 2}));
        EXPECT_EQ(t.previousLocation, (Vec2{3, 4}));
        seen.push_back(t.location);
    };
    dispatcher().addEventListenerWithSceneGraphPriority(l, scene);
    Director::instance().touchBegan({1, 2});
    Director::instance().touchBegan({9, 9});  // a second finger is ignored
    Director::instance().touchMoved({3, 4});
    Director::instance().touchEnded({5, 6});
    EXPECT_FALSE(dispatcher().isTouchDown());
    EXPECT_EQ(seen, (std::vector<Vec2>{{1, 2}, {5, 6}}));
}

TEST_F(EventsDispatch, ListenersDieWithTheirNode) {
    Scene* scene = runScene();
    Node* doomed = child(scene, 1);
    auto* l = listen(doomed, "doomed");
    // The handler owns a counted node: the listener's destruction releases it.
    RefPtr<Node> token = enginetest::CountedNode::create(counted, "token");
    l->onTouchCancelled = [token](const Touch&) {};
    // With the local reference dropped, the handler's captured copy is the only one the test still
    // holds, so the count falls to 0 just when the listener is destroyed.
    token = nullptr;
    listen(child(scene, 0), "other");
    // A frame passes before counting, because freshly created objects can be held until the frame
    // ends; the 1 that follows then comes from the handler alone.
    frames(1);
    ASSERT_EQ(counted.alive, 1);
    doomed->removeFromParent();
    EXPECT_EQ(counted.alive, 0) << "listener released with its node";
    tap();
    EXPECT_EQ(journal, (std::vector<std::string>{"other began", "other moved", "other ended"}));
}

// Being attached to a node is not enough: the node must hang in the running scene. One listener
// sits on a detached node and one on a scene that is never run, and both stay silent until
// offStage is added back.
TEST_F(EventsDispatch, OnlyNodesOfTheRunningSceneTakePart) {
    Scene* scene = runScene();
    RefPtr<Node> offStage = child(scene, 1);
    listen(offStage.get(), "off");
    offStage->removeFromParent(false);  // kept, listener kept, but not running
    Scene* other = Scene::create();
    listen(other, "otherScene");
    listen(scene, "scene");
    tap();
    EXPECT_EQ(journal, (std::vector<std::string>{"scene began", "scene moved", "scene ended"}));
    journal.clear();
    scene->addChild(offStage.get());
    tap();
    // The returned node is drawn over the scene, so it hears first; the scene's own entries follow
    // and are not compared here.
    EXPECT_EQ(journal.front(), "off began");
}

TEST_F(EventsDispatch, HandlersMayRemoveNodesMidDispatch) {
    Scene* scene = runScene();
    Node* low = child(scene, 0);
    Node* top = child(scene, 1);
    listen(low, "low");
    auto* l = EventListenerTouchOneByOne::create();
    // Top hears first and removes both nodes from inside its own handler. Low must then be skipped
    // although it was next in line, and top's claim must not lead to an ended call, since its node
    // is gone by then.
    l->onTouchBegan = [&](const Touch&) {
        journal.push_back("top began");
        low->removeFromParent();  // the next listener in line goes away
        top->removeFromParent();  // and so does this one's own node
        return true;
    };
    l->onTouchEnded = [&](const Touch&) { journal.push_back("top ended"); };
    dispatcher().addEventListenerWithSceneGraphPriority(l, top);
    tap();
    EXPECT_EQ(journal, (std::vector<std::string>{"top began"}));
    EXPECT_TRUE(scene->children().empty());
}

// Keys have no claim or swallow: the handlers return nothing, so one key reaches both enabled
// listeners. The order is still topmost first, which puts b, the later child, ahead of a.
TEST_F(EventsDispatch, KeysReachEveryEnabledKeyboardListener) {
    Scene* scene = runScene();
    std::vector<std::string> keys;
    for (const char* name : {"a", "b", "off"}) {
        auto* k = EventListenerKeyboard::create();
        k->onKeyPressed = [&keys, name](int code) { keys.push_back(std::string(name) + " down " + std::to_string(code)); };
        k->onKeyReleased = [&keys, name](int code) { keys.push_back(std::string(name) + " up " + std::to_string(code)); };
        k->setEnabled(std::string(name) != "off");
        dispatcher().addEventListenerWithSceneGraphPriority(k, child(scene));
    }
    Director::instance().keyPressed(kKeyBack);
    Director::instance().keyReleased(kKeyBack);
    EXPECT_EQ(keys, (std::vector<std::string>{"b down 6", "a down 6", "b up 6", "a up 6"}));
}
