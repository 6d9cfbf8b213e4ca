#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <thread>

#include "engine/render/Processors.h"

using namespace engine;

namespace {

// Processors the calling thread may run on.
int processorsOfThisThread() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
    return usableProcessors();
}

}  // namespace

TEST(Processors, HelperThreadsDoTheirWorkFreeToRunOnEveryProcessor) {
    // Started off the caller's processor, a helper must not stay tied to the others, nor
    // pass such a tie on to a helper it starts itself.
    const int all = usableProcessors();
    ASSERT_GE(all, 1);
    std::atomic<int> outer{0}, inner{0};
    std::thread helper = startHelperThread([&] {
        outer = processorsOfThisThread();
        std::thread nested = startHelperThread([&] { inner = processorsOfThisThread(); });
        nested.join();
    });
    helper.join();
    EXPECT_EQ(outer.load(), all);
    EXPECT_EQ(inner.load(), all);
    EXPECT_EQ(processorsOfThisThread(), all) << "the caller keeps its own processors";
}
