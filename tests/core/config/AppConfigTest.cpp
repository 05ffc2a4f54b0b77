/*
 * Pins configuration values that other rules are built on, checks sizes computed from them, and
 * shows that what AppConfig::current() returns can be changed without altering later calls. The
 * last test runs clamped() through a table of ranges and a NaN.
 */
#include "config/AppConfig.h"
#include "config/Clamped.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

TEST(AppConfig, DefaultsThatOtherRulesDependOn) {
    const AppConfig config = AppConfig::current();
    EXPECT_EQ(config.analysis.sampleRate, 22050);
    EXPECT_EQ(config.analysis.phraseBars, 8);
    EXPECT_EQ(config.playback.sampleRate, 44100);
    EXPECT_EQ(config.remote.opusBitRates, (std::vector<std::int64_t>{256000, 160000, 96000}));
    EXPECT_EQ(config.remote.opusBitRates.front(), 256000);
    EXPECT_EQ(config.remote.opusBitRates.at(2), 96000);
    EXPECT_EQ(config.engine.socketName, "ravelmint-engine.sock");
    EXPECT_EQ(config.recovery.path, "Ravelmint/playback.json");
    // Searching backwards from position 0 can match only at index 0, so this is a prefix test.
    EXPECT_EQ(config.service.server.rfind("https://", 0), 0u);
    EXPECT_EQ(config.telemetry.endpoint.rfind("https://", 0), 0u);
}

TEST(AppConfig, DerivedBufferSizes) {
    const AppConfig config = AppConfig::current();
    // The tap holds tapBufferSeconds of playback audio.
    EXPECT_EQ(static_cast<std::int64_t>(config.engine.tapBufferSeconds * config.playback.sampleRate), 22050);
    // 44100 × 0.35 is 15434.999… in double, so the ring is 1024 + 15434 frames.
    EXPECT_EQ(config.playback.blockFrames +
                  static_cast<std::int64_t>(config.playback.sampleRate * config.playback.bufferSeconds),
              16458);
}

TEST(AppConfig, CopiesAreIndependent) {
    AppConfig copy = AppConfig::current();
    // A number and a vector are both changed: a copy that shared the vector's storage would show
    // up below as size 0.
    copy.playback.sampleRate = 1;
    copy.remote.opusBitRates.clear();
    EXPECT_EQ(AppConfig::current().playback.sampleRate, 44100);
    EXPECT_EQ(AppConfig::current().remote.opusBitRates.size(), 3u);
}

TEST(AppConfig, ConcurrentFirstAccessSeesOneValue) {
    std::vector<double> seen(8);
    {
        // Each thread writes its own element, so no lock is needed. jthread joins on destruction,
        // so the end of this block guarantees that the eight writes are done before seen is read.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = AppConfig::current().analysis.maxBPM; });
    }
    for (double bpm : seen) EXPECT_EQ(bpm, 156);
}

TEST(Clamped, Table) {
    struct Case { double value, lower, upper, expected; };
    const Case cases[] = {
        {-1, 0, 10, 0}, {11, 0, 10, 10}, {0, 0, 10, 0}, {10, 0, 10, 10}, {5, 0, 10, 5},
        {-3, 4, 4, 4}, {4, 4, 4, 4}, {9, 4, 4, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clamped(c.value, c.lower, c.upper), c.expected) << c.value << " in " << c.lower << "..." << c.upper;
    // NaN is unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(clamped(std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0)));
    EXPECT_EQ(clamped<int>(7, 1, 3), 3);
}
