// How many processors this process may run on (its affinity mask where the system has
// one): the renderer's worker threads size themselves to it, so a run pinned to one
// processor draws and decodes on that one thread alone.
#pragma once

#include <functional>
#include <thread>

namespace engine {

int usableProcessors();

// Whether this processor runs AVX2, and AVX-512 (F, BW, DQ and VL) code: always false off
// x86 and in the web build.
bool processorHasAvx2();
bool processorHasAvx512();

// A thread for a share of work the caller does too (decoding, deflating, writing). It
// starts on another processor than the caller's where there is one: Linux queues a new
// thread on its parent's processor, where it may wait out the parent's time slice (a few
// milliseconds) while another processor idles. Once running it may go anywhere again.
// Throws std::system_error as std::thread does.
std::thread startHelperThread(std::function<void()> body);

// Lets the calling thread (and the threads it starts) give way to the rest of the process
// for processor time: for work done in the background that is only waited for at the end.
void giveWayToOtherThreads();

}  // namespace engine
