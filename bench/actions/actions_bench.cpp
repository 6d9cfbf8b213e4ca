// Action bookkeeping per frame: 10,000 nodes, each running a looped sequence of moves,
// rotations and fades, stepped at 60 frames per second. The figure that matters is
// "per_node_frame": seconds per node per frame (shown with an SI prefix, e.g. 40n).
#include <benchmark/benchmark.h>

#include "engine/action/ActionManager.h"
#include "engine/action/Actions.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

constexpr double kFrame = 1.0 / 60.0;

Action* loop(int i) {
    // Slightly different lengths per node, so iterations end on different frames.
    const float d = 0.25f + 0.01f * static_cast<float>(i % 7);
    return RepeatForever::create(Sequence::create({
        MoveBy::create(d, {40, 0}),
        RotateBy::create(d, 90),
        FadeOut::create(d),
        MoveTo::create(d, {0, 0}),
        RotateTo::create(d, 0),
        FadeIn::create(d),
    }));
}

void ActionUpdate(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    Director& director = Director::instance();
    Scene* scene = Scene::create();
    director.runWithScene(scene);
    for (int i = 0; i < nodes; ++i) {
        Node* n = Node::create();
        scene->addChild(n);
        n->runAction(loop(i));
    }
    AutoreleasePool::instance().drain();
    ActionManager& manager = director.scheduler().actionManager();
    manager.update(kFrame);  // first steps start the actions

    for (auto _ : state) manager.update(kFrame);

    state.counters["per_node_frame"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    Director::reset();
}

}  // namespace

BENCHMARK(ActionUpdate)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
