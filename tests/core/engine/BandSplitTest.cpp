/*
 * Covers three parts of the audio path with signals whose result is known. The equalizer's bands
 * are measured in decibels against their input once the filters have settled. The cue gains are
 * compared with fixed pairs. The buffer of heard audio is asked for windows ending at a host time,
 * which needs both written frames and an anchor tying a frame to a time; a window not fully
 * available gives no result.
 */
#include "engine/CueMix.h"
#include "engine/DJEqualizer.h"
#include "engine/HeardAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The mean square is floored at 1e-20, so silence reads -200 dB instead of minus infinity. Samples
// before from are left out.
double rmsDb(const std::vector<float>& v, size_t from) {
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i) sum += double(v[i]) * v[i];
    return 10 * std::log10(std::max(sum / double(v.size() - from), 1e-20));
}

// Each band's level in dB relative to the input: 0 means passed unchanged.
struct Split { double low, mid, high; };

// Splits one second of a sine block by block and measures each band against the input.
Split splitSine(double frequency) {
    const double rate = 44100;
    const std::int64_t block = 1024;
    DJEqualizer eq(rate, block);
    std::vector<float> input(44100), low, mid, high;
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * i / rate));
    for (size_t at = 0; at < input.size(); at += block) {
        // 44100 is no multiple of 1024: after 43 full blocks the last one has 68 frames.
        const std::int64_t n = std::min<std::int64_t>(block, static_cast<std::int64_t>(input.size() - at));
        eq.split(input.data() + at, n);
        // The bands are copied out after each split, and just the first n frames, since the last
        // block is shorter than the others.
        low.insert(low.end(), eq.low.begin(), eq.low.begin() + n);
        mid.insert(mid.end(), eq.mid.begin(), eq.mid.begin() + n);
        high.insert(high.end(), eq.high.begin(), eq.high.begin() + n);
    }
    // A quarter of a second is skipped so that the filters' start-up does not count in the levels.
    const size_t settle = 11025;
    const double in = rmsDb(input, settle);
    return {rmsDb(low, settle) - in, rmsDb(mid, settle) - in, rmsDb(high, settle) - in};
}

}  // namespace

TEST(DJEqualizer, CrossoverPointsSplitEvenly) {
    const Split at250 = splitSine(250);
    // -6.02 dB is half the amplitude, so at a crossover the two neighbouring bands carry equal
    // shares; an equal split of power would read -3 dB.
    EXPECT_NEAR(at250.low, -6.02, 0.3);
    EXPECT_NEAR(at250.mid, -6.02, 0.3);
    EXPECT_LT(at250.high, -30);
    const Split at2500 = splitSine(2500);
    EXPECT_NEAR(at2500.mid, -6.02, 0.3);
    EXPECT_NEAR(at2500.high, -6.02, 0.3);
    EXPECT_LT(at2500.low, -30);
}

TEST(DJEqualizer, BandsInsideTheirRange) {
    struct Case { double frequency; int band; };  // 0 low, 1 mid, 2 high
    for (const Case c : {Case{50, 0}, Case{800, 1}, Case{10000, 2}}) {
        const Split s = splitSine(c.frequency);
        const double levels[] = {s.low, s.mid, s.high};
        EXPECT_NEAR(levels[c.band], 0, 0.5) << c.frequency;
        for (int b = 0; b < 3; ++b) {
            if (b != c.band) { EXPECT_LT(levels[b], -12) << c.frequency << " band " << b; }
        }
    }
}

TEST(CueMix, Gains) {
    struct Case { double level, mix; float own, reference; };
    // The level acts squared, so 0.5 gives 0.25. At mix 0.5 both sides get √½, which keeps their
    // summed power at 1; together 0.25 × 0.7071 = 0.1768.
    const Case cases[] = {
        {1, 0, 1, 0}, {1, 1, 0, 1}, {1, 0.5, 0.70710677f, 0.70710677f}, {0.5, 0, 0.25f, 0}, {0.5, 0.5, 0.1767767f, 0.1767767f},
    };
    for (const Case& c : cases) {
        const CueMix::Gains g = CueMix::gains(c.level, c.mix);
        EXPECT_NEAR(g.own, c.own, 1e-6) << c.level << "/" << c.mix;
        EXPECT_NEAR(g.reference, c.reference, 1e-6) << c.level << "/" << c.mix;
    }
}

TEST(HeardAudio, ReadableWindow) {
    HeardAudio heard(44100, 1024);
    // One second of 44100 frames plus one block of 1024.
    EXPECT_EQ(heard.capacity, 45124);

    std::vector<float> left(100, 1.0f), right(100, 0.0f);
    heard.write(left.data(), right.data(), 100);
    EXPECT_FALSE(heard.mono(100, 10.0)) << "not anchored yet";

    heard.setAnchor({0, 10.0});
    // The frame heard at 10 + 100/44100 s is frame 100: the 100 frames before it are there.
    const double at100 = 10.0 + 100 / 44100.0;
    auto got = heard.mono(100, at100);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 100u);
    // Mono is the mean of both channels: (1 + 0) / 2.
    EXPECT_EQ((*got)[0], 0.5f);
    EXPECT_FALSE(heard.mono(100, 10.0 + 101 / 44100.0)) << "not written yet";
    // 101 frames ending before frame 100 would have to start at frame -1.
    EXPECT_FALSE(heard.mono(101, at100)) << "before frame 0";
    // Asking for no frames succeeds with an empty vector, which is not the same as nullopt.
    auto empty = heard.mono(0, at100);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(HeardAudio, OnlyTheLastSecondIsReadable) {
    HeardAudio heard(44100, 1024);
    std::vector<float> block(1024, 0.25f);
    // 102400 frames are more than twice the capacity, so the oldest ones have been overwritten.
    for (int i = 0; i < 100; ++i) heard.write(block.data(), block.data(), 1024);
    const std::int64_t written = heard.written.load();
    heard.setAnchor({written, 5.0});
    EXPECT_TRUE(heard.mono(44100, 5.0));
    // Of the 45124 frames held, one block of 1024 is kept out of reach for the writer, which
    // leaves exactly 44100.
    EXPECT_FALSE(heard.mono(44101, 5.0));
    auto recent = heard.mono(2048, 5.0);
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->back(), 0.25f);
}
