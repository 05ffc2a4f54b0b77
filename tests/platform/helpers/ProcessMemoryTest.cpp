#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;

// This process's resident memory in bytes (0 when it cannot be read).
std::size_t residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    if (read != 2) return 0;
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A block the allocator cannot drop: every page is written and stays reachable until freed.
std::unique_ptr<char[]> touched(std::size_t bytes) {
    std::unique_ptr<char[]> block(new char[bytes]);
    std::memset(block.get(), 1, bytes);
    return block;
}

}  // namespace

TEST(ProcessMemory, ReportsTheResidentMemory) {
    const std::size_t before = residentBytes();
    ASSERT_GT(before, 0u);
    const std::unique_ptr<char[]> block = touched(32 * MiB);
    EXPECT_GE(residentBytes(), before + 24 * MiB);
}

// A long set decodes file after file into blocks of a few tens of megabytes and drops the
// oldest: freeing one that sits between others still held must give its memory back.
TEST(ProcessMemory, AFreedLargeBlockGoesBackEvenAfterOthersOfItsSize) {
    ASSERT_TRUE(ProcessMemory::mapLargeBlocksApart());
    // The allocator's own policy would take this block's size as the new bound once it is
    // freed, and serve the ones after it from the heap.
    touched(16 * MiB).reset();

    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t i = 0; i < 3; ++i) blocks.push_back(touched(12 * MiB + i * 4096));
    const std::size_t held = residentBytes();
    blocks[1].reset();
    EXPECT_LE(residentBytes() + 10 * MiB, held);
    blocks.clear();
    EXPECT_LE(residentBytes() + 30 * MiB, held);
}
