// Helpers shared by the scene-graph, event and director tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

namespace enginetest {

// Collects log lines for the life of the object.
class LogCapture {
public:
    LogCapture() {
        engine::setLogSink([this](std::string_view tag, std::string_view message) {
            lines.push_back("[" + std::string(tag) + "] " + std::string(message));
        });
    }
    ~LogCapture() { engine::setLogSink({}); }
    std::vector<std::string> lines;
};

// Counts live instances and writes lifecycle events into a shared journal.
struct Census {
    int alive = 0;
    int destroyed = 0;
    std::vector<std::string> journal;
};

class CountedNode : public engine::Node {
public:
    static CountedNode* create(Census& census, std::string label) {
        auto* n = new CountedNode(census, std::move(label));
        n->autorelease();
        return n;
    }
    ~CountedNode() override {
        --census_.alive;
        ++census_.destroyed;
    }
    void onEnter() override {
        census_.journal.push_back("enter " + label_);
        Node::onEnter();
    }
    void onExit() override {
        Node::onExit();
        census_.journal.push_back("exit " + label_);
    }

private:
    CountedNode(Census& census, std::string label) : census_(census), label_(std::move(label)) { ++census_.alive; }
    Census& census_;
    std::string label_;
};

// Never finishes; adds up the time it was stepped and counts its own destruction.
class TickAction : public engine::Action {
public:
    explicit TickAction(Census* census = nullptr) : census_(census) {
        if (census_) ++census_->alive;
    }
    ~TickAction() override {
        if (census_) {
            --census_->alive;
            ++census_->destroyed;
        }
    }
    static TickAction* create(Census* census = nullptr) {
        auto* a = new TickAction(census);
        a->autorelease();
        return a;
    }
    double step(double dt) override {
        total += dt;
        return 0;
    }
    bool isDone() const override { return false; }
    Action* clone() const override { return create(census_); }
    double total = 0;

private:
    Census* census_;
};

// Every test starts and ends with a clean director. `counted` outlives the
// teardown, which may still run lifecycle calls of counted nodes.
class EngineTest : public ::testing::Test {
protected:
    void TearDown() override { engine::Director::reset(); }
    Census counted;

    // A running scene, entered at once.
    engine::Scene* runScene() {
        engine::Scene* scene = engine::Scene::create();
        engine::Director::instance().runWithScene(scene);
        return scene;
    }
    static void frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i) engine::Director::instance().mainLoop(dt);
    }
};

// A running scene from the start, and plain nodes added to it.
class SceneTest : public EngineTest {
protected:
    void SetUp() override { scene_ = runScene(); }
    engine::Node* addNode() {
        engine::Node* n = engine::Node::create();
        scene_->addChild(n);
        return n;
    }
    engine::Scene* scene_ = nullptr;
};

}  // namespace enginetest
