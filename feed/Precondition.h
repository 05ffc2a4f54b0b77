#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the program when a caller broke a guarantee that the callee's contract requires.
// Such a break is a programming error, never a run-time condition to report.
inline void precondition(bool holds, const char* guarantee) {
    if (holds) return;
    std::fprintf(stderr, "broken caller guarantee: %s\n", guarantee);
    std::abort();
}
