#pragma once

#include <fstream>

namespace AppTest {

// Nanoseconds the calling thread has waited on a run queue so far, from
// /proc/thread-self/schedstat ("<on cpu> <waiting> <time slices>", in nanoseconds); 0 where the
// kernel does not keep it.
inline long long runQueueWaitNanoseconds() {
    std::ifstream stat("/proc/thread-self/schedstat");
    long long onCpu = 0, waiting = 0;
    if (!(stat >> onCpu >> waiting)) return 0;
    return waiting;
}

}  // namespace AppTest
