#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;

// A block the allocator cannot drop: every page is written and stays reachable until freed.
std::unique_ptr<char[]> touched(std::size_t bytes) {
    std::unique_ptr<char[]> block(new char[bytes]);
    std::memset(block.get(), 1, bytes);
    return block;
}

}  // namespace

TEST(ProcessMemory, ReportsTheResidentMemory) {
    const std::size_t before = ProcessMemory::residentBytes();
    ASSERT_GT(before, 0u);
    const std::unique_ptr<char[]> block = touched(32 * MiB);
    EXPECT_GE(ProcessMemory::residentBytes(), before + 24 * MiB);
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
    const std::size_t held = ProcessMemory::residentBytes();
    blocks[1].reset();
    EXPECT_LE(ProcessMemory::residentBytes() + 10 * MiB, held);
    blocks.clear();
    EXPECT_LE(ProcessMemory::residentBytes() + 30 * MiB, held);
}

// Analyses run on threads of their own and leave what they freed in the allocator's parts of
// those threads; asking hands it back, even from the middle of a part still in use.
TEST(ProcessMemory, FreedMemoryOfOtherThreadsGoesBackWhenAsked) {
    constexpr std::size_t threadCount = 4;
    constexpr std::size_t blockBytes = 16 * 1024;
    constexpr std::size_t blocksPerThread = 24 * MiB / blockBytes;
    std::vector<std::unique_ptr<char[]>> pinned(threadCount);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < threadCount; ++t) {
            threads.emplace_back([&pinned, t] {
                std::vector<std::unique_ptr<char[]>> blocks;
                for (std::size_t i = 0; i < blocksPerThread; ++i) blocks.push_back(touched(blockBytes));
                // The last block stays, so the freed ones lie below memory still in use and
                // the allocator cannot simply shorten its heap.
                pinned[t] = std::move(blocks.back());
            });
        }
    }
    const std::size_t held = ProcessMemory::residentBytes();
    EXPECT_TRUE(ProcessMemory::returnFreedMemory());
    EXPECT_LE(ProcessMemory::residentBytes() + 64 * MiB, held);
}

// Short-lived threads that run side by side (a phone session's) each allocate from a heap of
// their own: what they freed at its top goes back to the system when they free it, where the
// allocator would keep some 130 kB of each heap (2 MB for sixteen) that asking does not reach.
TEST(ProcessMemory, FreedTopsOfThreadsHeapsGoBack) {
    ASSERT_TRUE(ProcessMemory::giveBackHeapTops());
    const std::size_t threadCount = std::clamp<std::size_t>(8 * std::thread::hardware_concurrency(), 1, 16);
    constexpr std::size_t blockBytes = 1024;
    constexpr std::size_t blocksPerThread = MiB / blockBytes;
    const std::size_t before = ProcessMemory::residentBytes();
    {
        // No thread ends before all have freed their blocks: each keeps a heap of its own.
        std::latch done{std::ptrdiff_t(threadCount)};
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < threadCount; ++t) {
            threads.emplace_back([&] {
                std::vector<std::unique_ptr<char[]>> blocks;
                blocks.reserve(blocksPerThread);
                for (std::size_t i = 0; i < blocksPerThread; ++i) blocks.push_back(touched(blockBytes));
                while (!blocks.empty()) blocks.pop_back();
                done.arrive_and_wait();
            });
        }
    }
    const std::size_t after = ProcessMemory::residentBytes();
    EXPECT_LE(after, before + threadCount * ProcessMemory::heapTopTrimBytes) << (double(after) - double(before)) / double(MiB) << " MB kept";
}
