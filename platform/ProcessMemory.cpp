#include "platform/ProcessMemory.h"

#include <malloc.h>

namespace ProcessMemory {

bool mapLargeBlocksApart() {
    // Setting the bound also turns off the allocator's raising it on its own.
    return ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeBlockBytes)) == 1;
}

}  // namespace ProcessMemory
