#include "engine/HeardAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Every sample holds its own frame number (exact in a float below 2^24), so a copy that the
// writer overwrote half-way shows at once.
float sampleOf(std::int64_t frame) { return static_cast<float>(frame % (1 << 22)); }

}  // namespace

// A reader copying the oldest frames of the window while the producer writes as fast as it
// can, lapping the reader: a result is either exactly the frames asked for or none at all.
TEST(HeardAudio, ReaderLappedByTheWriterGetsNoResult) {
    constexpr double rate = 44100;
    constexpr std::int64_t block = 1024;
    HeardAudio heard(rate, block);
    const std::int64_t window = heard.capacity - heard.writeAhead;

    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> samples(block);
        std::int64_t frame = 0;
        while (!done.load()) {
            for (std::int64_t i = 0; i < block; ++i) samples[static_cast<std::size_t>(i)] = sampleOf(frame + i);
            heard.write(samples.data(), samples.data(), block);
            frame += block;
            // The render thread's anchor: the last frame written is heard at frame / rate s.
            heard.setAnchor({frame, 1.0 + static_cast<double>(frame) / rate});
        }
    });

    std::vector<float> left(static_cast<std::size_t>(window)), right(static_cast<std::size_t>(window));
    std::int64_t good = 0, refused = 0, torn = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (std::chrono::steady_clock::now() < until && torn == 0) {
        // The oldest readable frames, the ones the writer overwrites next.
        const std::int64_t written = heard.written.load();
        const std::int64_t start = std::max<std::int64_t>(0, written + heard.writeAhead - heard.capacity);
        const std::int64_t frames = std::min(window, written - start);
        if (heard.read(start, frames, left.data(), right.data())) {
            ++good;
            for (std::int64_t k = 0; k < frames; ++k)
                if (left[static_cast<std::size_t>(k)] != sampleOf(start + k) || right[static_cast<std::size_t>(k)] != sampleOf(start + k)) {
                    ++torn;
                    break;
                }
        } else {
            ++refused;
        }
        // The band meter's read: the mono window that ends at the anchored frame (the anchor
        // may move on meanwhile, so the frames are checked for being consecutive).
        const HeardAudio::Anchor anchor = heard.anchor();
        if (anchor.hostTime == 0) continue;
        if (const std::optional<std::vector<float>> mono = heard.mono(window, anchor.hostTime)) {
            const auto first = static_cast<std::int64_t>((*mono)[0]);
            for (std::int64_t k = 0; k < window; ++k)
                if ((*mono)[static_cast<std::size_t>(k)] != sampleOf(first + k)) {
                    ++torn;
                    break;
                }
        }
    }
    done = true;
    writer.join();
    EXPECT_EQ(torn, 0) << good << " reads gave a result, " << refused << " were refused";
}
