#include "engine/OutputTap.h"

#include "core/engine/tap/FrameRange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Writes `frames` frames whose left sample is the stream position p and right is -p, so a
// frame read back names where it came from.
void writeNumbered(OutputTap& tap, std::int64_t from, std::int64_t frames) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        left[static_cast<std::size_t>(i)] = static_cast<float>(from + i);
        right[static_cast<std::size_t>(i)] = -static_cast<float>(from + i);
    }
    tap.write(left.data(), right.data(), frames);
}

// The stream positions of the frames taken, checking that each right sample mirrors its left.
std::vector<std::int64_t> takePositions(OutputTap& tap, std::size_t bufferFrames) {
    std::vector<float> buffer(2 * bufferFrames, 12345.0f);
    const std::int64_t n = tap.take(buffer);
    std::vector<std::int64_t> positions;
    for (std::int64_t i = 0; i < n; ++i) {
        const float l = buffer[static_cast<std::size_t>(2 * i)];
        const float r = buffer[static_cast<std::size_t>(2 * i + 1)];
        EXPECT_EQ(r, -l) << "frame " << i;
        positions.push_back(static_cast<std::int64_t>(l));
    }
    for (std::size_t i = static_cast<std::size_t>(2 * n); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 12345.0f) << "beyond the frames taken";
    return positions;
}

TEST(OutputTap, StartsEmptySilentAndWithoutListener) {
    OutputTap tap(8);
    EXPECT_EQ(tap.capacity, 8);
    EXPECT_EQ(tap.written(), 0);
    EXPECT_EQ(tap.read(), 0);
    EXPECT_EQ(tap.mode(), OutputTap::Mode::none);
    EXPECT_EQ(tap.deviceGain(), 1.0f);
    EXPECT_TRUE(takePositions(tap, 8).empty());
}

TEST(OutputTap, FramesComeBackInterleavedAndInOrderAcrossTheRingsEnd) {
    // Blocks of 3 through a ring of 8, taken each time: the ring index wraps inside blocks.
    OutputTap tap(8);
    std::int64_t position = 0;
    for (int block = 0; block < 10; ++block) {
        writeNumbered(tap, position, 3);
        EXPECT_EQ(takePositions(tap, 8), range(position, 3)) << "block " << block;
        position += 3;
    }
    EXPECT_EQ(tap.written(), 30);
    EXPECT_EQ(tap.read(), 30);
}

TEST(OutputTap, TakeIsLimitedByWhatWasWrittenTheBufferAndTheCapacity) {
    struct Case {
        std::int64_t capacity, written;
        std::size_t bufferFrames;
        std::int64_t expected;
    };
    const Case cases[] = {
        {8, 5, 8, 5},   // everything written
        {8, 8, 3, 3},   // only whole frames that fit the buffer
        {8, 8, 20, 8},  // never more than the ring holds
        {8, 0, 8, 0},   // nothing written
        {1, 1, 4, 1},   // a ring of one frame
    };
    for (const Case& c : cases) {
        OutputTap tap(c.capacity);
        writeNumbered(tap, 0, c.written);
        EXPECT_EQ(takePositions(tap, c.bufferFrames), range(0, c.expected)) << "capacity " << c.capacity << ", written " << c.written << ", buffer " << c.bufferFrames;
        EXPECT_EQ(tap.read(), c.expected);
    }
}

TEST(OutputTap, AnOddBufferTakesOnlyWholeFrames) {
    OutputTap tap(8);
    writeNumbered(tap, 0, 4);
    std::vector<float> buffer(5, 99.0f);
    EXPECT_EQ(tap.take(buffer), 2);
    EXPECT_EQ(buffer[4], 99.0f);
    EXPECT_EQ(takePositions(tap, 8), range(2, 2));
}

TEST(OutputTap, ABlockThatWouldOverrunUnreadFramesIsDroppedWhole) {
    OutputTap tap(8);
    writeNumbered(tap, 0, 6);
    writeNumbered(tap, 100, 3);  // 6 + 3 > 8: dropped, nothing of it lands
    EXPECT_EQ(tap.written(), 6);
    writeNumbered(tap, 6, 2);  // exactly fills the ring
    EXPECT_EQ(tap.written(), 8);
    writeNumbered(tap, 100, 1);  // full: dropped
    EXPECT_EQ(tap.written(), 8);
    EXPECT_EQ(takePositions(tap, 16), range(0, 8)) << "the unread frames are never overwritten";

    // Once taken, room is back; a block larger than the whole ring never fits.
    writeNumbered(tap, 100, 9);
    EXPECT_EQ(tap.written(), 8);
    writeNumbered(tap, 8, 5);
    EXPECT_EQ(takePositions(tap, 16), range(8, 5)) << "the listener hears a gap, not a mix of blocks";
}

TEST(OutputTap, EmptyAndNegativeBlocksChangeNothing) {
    OutputTap tap(4);
    writeNumbered(tap, 0, 0);
    tap.write(nullptr, nullptr, 0);
    tap.write(nullptr, nullptr, -3);
    EXPECT_EQ(tap.written(), 0);
}

TEST(OutputTap, StartingAtTheWritePositionSkipsTheBacklog) {
    OutputTap tap(8);
    writeNumbered(tap, 0, 5);
    tap.startAtWritePosition();
    EXPECT_EQ(tap.read(), 5);
    EXPECT_TRUE(takePositions(tap, 8).empty());
    writeNumbered(tap, 5, 4);
    EXPECT_EQ(takePositions(tap, 8), range(5, 4));

    // A full ring that nobody drained: starting over makes room for the next block at once.
    writeNumbered(tap, 9, 8);
    writeNumbered(tap, 100, 2);
    EXPECT_EQ(tap.written(), 17);
    tap.startAtWritePosition();
    writeNumbered(tap, 17, 2);
    EXPECT_EQ(takePositions(tap, 8), range(17, 2));
}

TEST(OutputTap, AWriterAndAReaderOnTwoThreadsPassEveryFrameNotDroppedInOrder) {
    // The render side writes blocks of 7 as fast as it can; whatever it had to drop, the
    // reader must see whole blocks in increasing order, each frame intact.
    OutputTap tap(64);
    constexpr std::int64_t blocks = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::int64_t b = 0; b < blocks; ++b) writeNumbered(tap, b * 7, 7);
        done = true;
    });
    std::vector<float> buffer(2 * 64);
    std::int64_t last = -1, received = 0;
    bool ordered = true, wholeBlocks = true;
    auto drain = [&] {
        const std::int64_t n = tap.take(buffer);
        for (std::int64_t i = 0; i < n; ++i) {
            const float l = buffer[static_cast<std::size_t>(2 * i)];
            const auto p = static_cast<std::int64_t>(l);
            if (p <= last || buffer[static_cast<std::size_t>(2 * i + 1)] != -l) ordered = false;
            if (p != last + 1 && p % 7 != 0) wholeBlocks = false;
            last = p;
        }
        received += n;
    };
    while (!done) drain();
    writer.join();
    drain();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(wholeBlocks);
    EXPECT_EQ(received, tap.written());
    EXPECT_EQ(received % 7, 0);
}

}  // namespace
