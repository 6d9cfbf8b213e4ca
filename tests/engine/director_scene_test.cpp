/*
 * Exercises the director's frame loop: scene replacement, nodes removed by their own callbacks,
 * pausing, and the mapping from view to design coordinates. Nodes and actions that report to a
 * shared counter show whether anything outlives its scene, and a journal shows the order of
 * entering and leaving. Replacement is deferred: a new scene is only noted when requested and
 * takes over in the next frame.
 */
#include <gtest/gtest.h>

#include "engine/action/Actions.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "node_test_support.h"

using namespace engine;
using enginetest::CountedNode;

namespace {

class DirectorScene : public enginetest::EngineTest {
protected:
    // A scene whose tree, actions, timers and listeners are all counted by the counted.
    Scene* populatedScene(const std::string& name, int* timerCalls) {
        Scene* scene = Scene::create();
        // Four counted nodes come from here: this child, a, b and the listener's token. With the
        // counted tick action the total is 5.
        scene->addChild(CountedNode::create(counted, name + " scene-child"));
        Layer* layer = Layer::create();
        scene->addChild(layer);
        CountedNode* a = CountedNode::create(counted, name + " a");
        CountedNode* b = CountedNode::create(counted, name + " b");
        layer->addChild(a);
        a->addChild(b);
        b->runAction(enginetest::TickAction::create(&counted));
        b->runAction(RepeatForever::create(Sequence::create({DelayTime::create(0.1f), CallFunc::create([] {})})));
        a->schedule([timerCalls](float) { ++*timerCalls; }, 0, "every frame");
        a->scheduleOnce([timerCalls](float) { ++*timerCalls; }, 5, "later");
        auto* l = EventListenerTouchOneByOne::create();
        // The token is never put in the tree and ends up held by the listener's callback, so it
        // stays alive until that callback is destroyed. A leaked listener would therefore show in
        // the count.
        RefPtr<Node> token = CountedNode::create(counted, name + " token");
        l->onTouchBegan = [token, timerCalls](const Touch&) {
            *timerCalls += 1000;
            return true;
        };
        Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(l, b);
        return scene;
    }
};

class CountedScene : public Scene {
public:
    // Holds a reference to the caller's counter, which must outlive the scene because the
    // destructor writes to it.
    explicit CountedScene(int& destroyed) : destroyed_(destroyed) {}
    ~CountedScene() override { ++destroyed_; }
    static CountedScene* create(int& destroyed) {
        auto* s = new CountedScene(destroyed);
        s->init();
        s->autorelease();
        return s;
    }

private:
    int& destroyed_;
};

}  // namespace

TEST_F(DirectorScene, ReplacementWaitsForTheNextFrameThenReleasesEverything) {
    int oldCalls = 0;
    int scenesDestroyed = 0;
    Director& director = Director::instance();
    CountedScene* first = CountedScene::create(scenesDestroyed);
    Scene* content = populatedScene("old", &oldCalls);
    first->addChild(content);
    director.runWithScene(first);
    frames(3);
    // The every-frame timer has added 3 by now, while the 5 s timer is far from due.
    ASSERT_EQ(counted.alive, 5) << "four nodes and the tick action";
    ASSERT_EQ(oldCalls, 3);

    Scene* next = Scene::create();
    next->addChild(CountedNode::create(counted, "new"));
    counted.journal.clear();
    director.replaceScene(next);
    EXPECT_EQ(director.runningScene(), first) << "nothing changes before the next frame";
    director.touchBegan({1, 1});
    director.touchEnded({1, 1});
    // A touch adds 1000 and a timer call adds 1, so 1003 reads as three frames and one touch.
    EXPECT_EQ(oldCalls, 1003) << "input still reaches the old scene";

    frames(1);
    EXPECT_EQ(director.runningScene(), next);
    EXPECT_EQ(scenesDestroyed, 1);
    EXPECT_EQ(counted.alive, 1) << "only the new scene's node is left";
    // Children leave before their parents and later siblings before earlier ones, so the layer's b
    // and a go before scene-child. The old tree is out completely before the new one enters.
    EXPECT_EQ(counted.journal, (std::vector<std::string>{"exit old b", "exit old a", "exit old scene-child", "enter new"}));
    director.touchBegan({1, 1});
    director.touchEnded({1, 1});
    // 400 frames are about 6.7 s, long enough for a surviving 5 s timer to fire.
    frames(400);
    EXPECT_EQ(oldCalls, 1003) << "no timer, listener or action of the old scene survives";
}

TEST_F(DirectorScene, TheLastReplacementInAFrameWins) {
    int destroyed = 0;
    Director& director = Director::instance();
    director.runWithScene(Scene::create());
    CountedScene* loser = CountedScene::create(destroyed);
    loser->addChild(CountedNode::create(counted, "loser"));
    Scene* winner = Scene::create();
    // The second request takes the place of this one before a frame has run, so the loser must be
    // freed, child included, without ever entering.
    director.replaceScene(loser);
    director.replaceScene(winner);
    frames(1);
    EXPECT_EQ(director.runningScene(), winner);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(counted.journal.empty()) << "the losing scene never entered";
    EXPECT_EQ(counted.alive, 0);
}

TEST_F(DirectorScene, NodesRemovedByCallbacksInTheMiddleOfAFrame) {
    Scene* scene = runScene();
    CountedNode* a = CountedNode::create(counted, "a");
    CountedNode* b = CountedNode::create(counted, "b");
    scene->addChild(a);
    scene->addChild(b);
    int bCalls = 0;
    // a's sequence removes itself and b in its last step; b's timer is due in that frame too.
    a->runAction(Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] {
                                       b->removeFromParent();
                                       a->removeFromParent();
                                   }),
                                   CallFunc::create([&] { counted.journal.push_back("after removal"); })}));
    b->runAction(enginetest::TickAction::create(&counted));
    // Due on frame 30, the same frame as the removal. Zero calls therefore means that actions run
    // before timers and that a removed node's timers are dropped at once.
    b->scheduleOnce([&](float) { ++bCalls; }, 0.5f, "due");
    a->scheduleOnce([&](float) { a->removeFromParent(); }, 0.5f, "again");
    frames(30);
    EXPECT_EQ(counted.alive, 0);
    EXPECT_EQ(bCalls, 0) << "b's timer went with b";
    EXPECT_TRUE(scene->children().empty());
    // Further frames would run into whatever was still registered for the removed nodes.
    frames(5);
}

TEST_F(DirectorScene, PauseStopsActionsAndTimersResumeContinuesThem) {
    Scene* scene = runScene();
    Node* n = Node::create();
    scene->addChild(n);
    auto* tick = enginetest::TickAction::create();
    n->runAction(tick);
    n->runAction(MoveBy::create(0.5f, {100, 0}));
    int onceCalls = 0;
    double timerTime = 0;
    n->scheduleOnce([&](float) { ++onceCalls; }, 0.5f, "once");
    n->schedule([&](float dt) { timerTime += dt; }, 0, "every");
    Director& director = Director::instance();
    frames(15);
    director.pause();
    EXPECT_TRUE(director.isPaused());
    // Paused frames pass without moving actions or timers, which stay at the 0.25 s reached in the
    // first 15 frames.
    frames(100);
    EXPECT_NEAR(tick->total, 0.25, 1e-9);
    EXPECT_NEAR(n->position().x, 50, 1e-3);
    EXPECT_NEAR(timerTime, 0.25, 1e-5);
    director.resume();
    // 15 + 14 = 29 unpaused frames, one short of 0.5 s, so neither the timer nor the move may be
    // finished.
    frames(14);
    EXPECT_EQ(onceCalls, 0);
    EXPECT_LT(n->position().x, 100);
    frames(1);
    EXPECT_EQ(onceCalls, 1) << "fires after 0.5 s of unpaused time";
    EXPECT_NEAR(n->position().x, 100, 1e-3);
    EXPECT_NEAR(tick->total, 0.5, 1e-9);
    // Paused frames still count here and in the total time: 15 + 100 + 14 + 1 = 130.
    EXPECT_EQ(director.frameCount(), 130u);
    EXPECT_NEAR(director.totalTime(), 130.0 / 60.0, 1e-9);
}

TEST_F(DirectorScene, EndAndTheViewMapping) {
    Director& director = Director::instance();
    EXPECT_FALSE(director.endRequested());
    director.end();
    EXPECT_TRUE(director.endRequested());
    EXPECT_EQ(director.winSize(), (Size{1024, 768}));
    struct Case {
        Vec2 frame;
        Vec2 design;
    } cases[] = {{{0, 0}, {0, 768}}, {{2048, 1536}, {1024, 0}}, {{1024, 384}, {512, 576}}};
    // View y runs down from the top and design y runs up from the bottom: (1024, 384) in a 2048 by
    // 1536 view gives x = 1024 / 2 = 512 and y = 768 - 384 / 2 = 576.
    for (const auto& c : cases) EXPECT_EQ(director.frameToDesign(c.frame, {2048, 1536}), c.design);
    // Exact fit stretches each axis on its own.
    EXPECT_EQ(director.frameToDesign({400, 300}, {800, 300}), (Vec2{512, 0}));
    Director::reset();
    EXPECT_FALSE(director.endRequested());
    EXPECT_EQ(director.runningScene(), nullptr);
    director.touchBegan({1, 1});  // no scene: nothing to do, nothing breaks
    director.mainLoop(1.0 / 60);
}
