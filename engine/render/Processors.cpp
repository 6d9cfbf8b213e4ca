#include "engine/render/Processors.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace engine {
namespace {

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define PLUMTOPIA_PLACE_HELPERS 1
// The processors the process was given, as first asked (helpers change their own masks).
const cpu_set_t* processSet() {
    static const cpu_set_t* set = [] {
        static cpu_set_t s;
        CPU_ZERO(&s);
        return sched_getaffinity(0, sizeof s, &s) == 0 ? &s : nullptr;
    }();
    return set;
}
#else
#define PLUMTOPIA_PLACE_HELPERS 0
#endif

}  // namespace

int usableProcessors() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1;  // a wasm build without threads cannot start one
#endif
    static const int count = [] {
        int cores = static_cast<int>(std::thread::hardware_concurrency());
#if PLUMTOPIA_PLACE_HELPERS
        if (const cpu_set_t* set = processSet()) cores = CPU_COUNT(set);
#endif
        return std::max(1, cores);
    }();
    return count;
}

#if (defined(__x86_64__) || defined(__i386__)) && !defined(__EMSCRIPTEN__) && (defined(__GNUC__) || defined(__clang__))
bool processorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool processorHasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    }();
    return has;
}
#else
bool processorHasAvx2() { return false; }
bool processorHasAvx512() { return false; }
#endif

std::thread startHelperThread(std::function<void()> body) {
#if PLUMTOPIA_PLACE_HELPERS
    const cpu_set_t* all = processSet();
    const int here = sched_getcpu();
    if (all && here >= 0 && CPU_ISSET(here, all) && CPU_COUNT(all) >= 2) {
        // Placed before it first runs: it waits for that, then takes every processor back.
        auto placed = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([placed, all, body = std::move(body)] {
            while (!placed->load(std::memory_order_acquire)) std::this_thread::yield();
            sched_setaffinity(0, sizeof *all, all);
            body();
        });
        cpu_set_t others = *all;
        CPU_CLR(here, &others);
        pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
        placed->store(true, std::memory_order_release);
        return thread;
    }
#endif
    return std::thread(std::move(body));
}

void giveWayToOtherThreads() {
#if PLUMTOPIA_PLACE_HELPERS
    // A nice value of its own (Linux keeps one per thread), which threads it starts inherit.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}

}  // namespace engine
