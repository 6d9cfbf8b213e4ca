/*
 * Drives a Runner with weighted random input drawn from a seeded generator. Both loops relaunch an
 * ended game before sending the next event, and the soak then also checks that the expected scene
 * is running. Events are counted by kind in the report as they are sent.
 */
#include "engine/sim/Monkey.h"

#include "engine/base/Log.h"
#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/sim/Runner.h"

namespace engine::sim {

namespace {

// Weights of the event kinds, out of 100.
struct Weight {
    const char* kind;
    unsigned weight;
};
constexpr Weight kWeights[] = {
    {"tap", 38}, {"drag", 30}, {"wait", 20}, {"back", 6}, {"background", 2}, {"alert", 4},
};

// Walks the table, taking each weight off the roll until it fits: 70 less 38 for tap is 32, less
// 30 for drag is 2, which is under 20, so "wait".
const char* pick(Random& r) {
    unsigned total = 0;
    for (const auto& w : kWeights) total += w.weight;
    unsigned roll = r.next() % total;
    for (const auto& w : kWeights) {
        if (roll < w.weight) return w.kind;
        roll -= w.weight;
    }
    // The roll is below the total, so the loop has already returned; this only gives every path a
    // value.
    return kWeights[0].kind;
}

Vec2 randomPoint(Random& r) { return {r.nextUnit() * 1024.0f, r.nextUnit() * 768.0f}; }

// One random event, then one frame.
void sendRandomEvent(Runner& runner, Random& r, MonkeyReport& report) {
    const std::string kind = pick(r);
    if (kind == "tap") {
        const Vec2 p = randomPoint(r);
        runner.touchDown(p);
        // About half the taps press and release with no frame between them.
        if (r.next() % 2) runner.frame();
        runner.touchUp(p);
    } else if (kind == "drag") {
        const Vec2 from = randomPoint(r), to = randomPoint(r);
        // Gives 2 to 31 moves with 0 to 2 frames before each; at 0 the whole drag happens within
        // one frame.
        const int moves = 2 + static_cast<int>(r.next() % 30);
        const unsigned framesPerMove = r.next() % 3;
        runner.touchDown(from);
        for (int k = 1; k <= moves; ++k) {
            runner.frames(framesPerMove);
            runner.touchMove(from + (to - from) * (static_cast<float>(k) / static_cast<float>(moves)));
        }
        runner.touchUp(to);
    } else if (kind == "wait") {
        // Up to a second; longer pauses come from waits in a row.
        runner.frames(1 + r.next() % 60);
    } else if (kind == "back") {
        runner.key(kKeyBack);
    } else if (kind == "background") {
        runner.background();
        runner.frames(r.next() % 30);
        runner.foreground();
    } else {
        // Picks button -1, -2 or -3. The result is ignored, so the event counts even with no alert
        // open.
        runner.answerAlert(-1 - static_cast<int>(r.next() % 3));
    }
    runner.frame();
    ++report.byKind[kind];
    ++report.events;
}

// Has to run before an event, since the runner drops touches and keys once the game has ended.
void relaunchIfEnded(Runner& runner, MonkeyReport& report) {
    if (!runner.ended()) return;
    logLine("sim", "the game ended; launching it again");
    runner.relaunch();
    ++report.relaunches;
}

// Its own stream, so the game's random draws stay those of the seed.
Random monkeyRandom(uint64_t seed) { return Random(seed ^ 0x6d6f6e6b6579ull); }

}  // namespace

MonkeyReport runMonkey(Runner& runner, unsigned long events, uint64_t seed) {
    Random r = monkeyRandom(seed);
    MonkeyReport report;
    for (unsigned long i = 0; i < events; ++i) {
        relaunchIfEnded(runner, report);
        sendRandomEvent(runner, r, report);
    }
    return report;
}

SoakReport runSoak(Runner& runner, unsigned long events, uint64_t seed, const std::function<Scene*()>& recreate) {
    Random r = monkeyRandom(seed);
    SoakReport report;
    // Taken before the first event, so the scene to soak must already be running.
    report.scene = runner.runningSceneName();
    for (unsigned long i = 0; i < events; ++i) {
        relaunchIfEnded(runner, report);
        // Checked after the relaunch, because a fresh launch may start in another scene. A scene
        // left during the last event is not made again.
        if (runner.runningSceneName() != report.scene) {
            Director::instance().replaceScene(recreate());
            runner.frame();  // a replacement takes effect at the next frame
            ++report.reentries;
        }
        sendRandomEvent(runner, r, report);
    }
    return report;
}

}  // namespace engine::sim
