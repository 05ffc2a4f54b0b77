#include "platform/ProcessMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace ProcessMemory {

bool mapLargeBlocksApart() {
    // Setting the bound also turns off the allocator's raising it on its own.
    return ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeBlockBytes)) == 1;
}

bool giveBackHeapTops() {
    // The spare kept at a heap's top when it is trimmed, and the free top that has it trimmed.
    return ::mallopt(M_TOP_PAD, 0) == 1 && ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(heapTopTrimBytes)) == 1;
}

#if defined(__SANITIZE_ADDRESS__)
#define RAVELMINT_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAVELMINT_OWN_ALLOCATOR 0
#endif
#endif
#ifndef RAVELMINT_OWN_ALLOCATOR
#define RAVELMINT_OWN_ALLOCATOR 1
#endif

bool returnFreedMemory() {
#if RAVELMINT_OWN_ALLOCATOR
    return ::malloc_trim(0) == 1;
#else
    // Under the address sanitizer every block comes from its allocator and the C library's heaps
    // are never set up: their first walk would set them up without a lock, and two walks at once
    // from two threads read a heap list half made.
    return false;
#endif
}

std::size_t residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    if (read != 2) return 0;
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace ProcessMemory
