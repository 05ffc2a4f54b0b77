#include "engine/StretchedSource.h"

#include "core/engine/ClickPosition.h"
#include "platform/Decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double stretchRate = 44100;

// A click every beat: a 3 ms burst of a 2 kHz tone with a fast decay, the same in both channels.
std::shared_ptr<PCMBuffer> clickTrack(double bpm, double seconds, int channels = 2) {
    const auto frames = static_cast<size_t>(seconds * stretchRate);
    std::vector<float> samples(frames, 0.0f);
    const double beat = 60.0 / bpm * stretchRate;
    for (double at = 0; at < static_cast<double>(frames); at += beat) {
        const auto start = static_cast<size_t>(std::llround(at));
        for (size_t i = 0; i < 132 && start + i < frames; ++i)
            samples[start + i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 2000 * double(i) / stretchRate) * std::exp(-double(i) / 40));
    }
    auto buffer = std::make_shared<PCMBuffer>();
    buffer->sampleRate = stretchRate;
    buffer->channels.assign(static_cast<size_t>(channels), samples);
    return buffer;
}

std::vector<float> pullAll(StretchedSource& s, std::int64_t frames, std::int64_t block = 1024) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (std::int64_t at = 0; at < frames; at += block) {
        const std::int64_t n = std::min(block, frames - at);
        float* out[2] = {left.data() + at, right.data() + at};
        s.pull(out, n);
    }
    return left;
}

// The largest distance, in milliseconds, between the stretched clicks and where the grid of
// the set tempo puts them, over every click of the output.
double worstClickErrorMs(double trackBpm, double setBpm, double seconds, std::int64_t seekFrame) {
    auto track = clickTrack(trackBpm, seconds, 1);
    const double ratio = trackBpm / setBpm;
    StretchedSource s(track, ratio);
    s.seek(seekFrame);
    const auto outFrames = static_cast<std::int64_t>((double(track->frameCount() - seekFrame) * ratio)) - 4096;
    std::vector<float> out(static_cast<size_t>(outFrames));
    for (std::int64_t at = 0; at < outFrames; at += 1024) {
        float* dst[1] = {out.data() + at};
        s.pull(dst, std::min<std::int64_t>(1024, outFrames - at));
    }
    // Reference: the same click shape found in the unstretched track, so the measure is the
    // stretch's timing only.
    const double beat = 60.0 / trackBpm * stretchRate;
    double worst = 0;
    for (double click = std::ceil(double(seekFrame) / beat) * beat; ; click += beat) {
        const double expected = (std::llround(click) - seekFrame) * ratio;
        if (expected + 500 >= double(outFrames)) break;
        if (expected < 200) continue;
        const double reference = clickPosition(track->channels[0], double(std::llround(click)), 60) - double(std::llround(click));
        const double found = clickPosition(out, expected + reference * ratio, 0.01 * stretchRate);
        worst = std::max(worst, std::fabs(found - (expected + reference * ratio)) / stretchRate * 1000);
    }
    return worst;
}

}  // namespace

TEST(StretchedSource, InputAccountingPerChunk) {
    struct Case { double ratio; std::vector<std::int64_t> feeds; };
    const Case cases[] = {
        {1.0, {256, 256, 256, 256}},
        {1.5, {170, 171, 171, 170}},
        {0.5, {512, 512, 512}},
    };
    for (const Case& c : cases) {
        StretchedSource s(clickTrack(120, 2), c.ratio);
        s.seek(0);
        for (size_t i = 0; i < c.feeds.size(); ++i) {
            const std::int64_t before = s.consumedFrames;
            s.processChunk();
            EXPECT_EQ(s.consumedFrames - before, c.feeds[i]) << "ratio " << c.ratio << " chunk " << i;
        }
    }
}

TEST(StretchedSource, PullsMakeWholeChunksAndKeepTheRest) {
    StretchedSource s(clickTrack(120, 4), 1.25);
    s.seek(1000);
    const std::int64_t latency = s.pendingDiscard;
    float* none[2] = {nullptr, nullptr};
    s.pull(none, 0);
    EXPECT_EQ(s.consumedFrames, 0) << "a pull of nothing makes no chunk";
    pullAll(s, 1000, 1000);
    const std::int64_t chunks = (1000 + latency + 255) / 256;
    EXPECT_NEAR(s.inputPosition, double(chunks) * 256 / 1.25, 1e-9);
    EXPECT_EQ(s.chunkEnd - s.chunkStart, chunks * 256 - 1000 - latency);
}

TEST(StretchedSource, SeekLandsOnTheTargetFrame) {
    // Clicks every 0.5 s; seeking to 100 ms before a click puts it 100 ms × ratio into the output,
    // at ordinary tempo matching and at the large ratios of a 100 or 150 bpm track in a 150 or
    // 100 bpm set alike.
    for (double ratio : {1.0, 1.25, 0.8, 100.0 / 150, 1.5}) {
        auto track = clickTrack(120, 6);
        StretchedSource s(track, ratio);
        const std::int64_t click = 2 * 22050;
        const std::int64_t target = click - 4410;
        s.seek(target);
        const std::vector<float> out = pullAll(s, 20000);
        const double reference = clickPosition(track->channels[0], double(click), 60) - double(click);
        const double expected = double(click - target) * ratio + reference * ratio;
        EXPECT_NEAR(clickPosition(out, expected, 2000), expected, 0.001 * stretchRate) << "ratio " << ratio;
    }
}

TEST(StretchedSource, SeekBeforeStartAndPastEnd) {
    auto track = clickTrack(120, 2);
    StretchedSource start(track, 1.0);
    start.seek(0);
    const std::vector<float> fromStart = pullAll(start, 4096);
    EXPECT_NEAR(clickPosition(fromStart, 0, 600), clickPosition(track->channels[0], 0, 600), 0.002 * stretchRate);

    StretchedSource end(track, 1.2);
    end.seek(track->frameCount() + 100);
    const std::vector<float> silence = pullAll(end, 8192);
    EXPECT_EQ(*std::max_element(silence.begin(), silence.end()), 0.0f);
}

// Ten minutes of clicks stretched to the set tempo stay on its grid from the first click to the
// last: the error stays bounded instead of growing with play time, no click wanders off on its
// own, and large ratios (a 100 bpm track in a 150 bpm set and the reverse) are no exception.
class StretchedSourceDrift : public testing::TestWithParam<std::pair<double, double>> {};

TEST_P(StretchedSourceDrift, StaysOnTheGridOverLongPlay) {
    const auto [trackBpm, setBpm] = GetParam();
    const double worst = worstClickErrorMs(trackBpm, setBpm, 600, 1234);
    RecordProperty("worstMs", Decimal::shortest(worst));
    EXPECT_LE(worst, 1.0) << trackBpm << " → " << setBpm;
}

INSTANTIATE_TEST_SUITE_P(Tempos, StretchedSourceDrift,
                         testing::Values(std::pair{128.0, 124.0}, std::pair{150.0, 140.0}, std::pair{120.0, 126.0},
                                         std::pair{100.0, 150.0}, std::pair{120.0, 124.0}, std::pair{150.0, 100.0}));

// After a set tempo change the clicks keep the new beat exactly: once the change has played
// out, every later click lies on the grid of the new tempo that continues the old one at the
// change. A tiny change (a small fraction of a frame per chunk, hidden in the rounding of single
// chunks) after a long play at the old tempo must be followed as exactly as a large one, and a
// change between large ratios moves the clicks to the new ratio's place.
TEST(StretchedSource, RetimedSourceKeepsTheNewBeat) {
    struct Case { double trackBpm, setBpm, newSetBpm; };
    for (const Case& c : {Case{128, 124, 126}, Case{128, 124, 124.03}, Case{100, 150, 124}, Case{150, 100, 124},
                          Case{120, 124, 150}}) {
        auto track = clickTrack(c.trackBpm, 90, 1);
        const double ratio = c.trackBpm / c.setBpm, newRatio = c.trackBpm / c.newSetBpm;
        StretchedSource s(track, ratio);
        s.seek(0);
        const std::int64_t change = 30 * 44032, frames = 60 * 44100;
        std::vector<float> out(static_cast<size_t>(frames));
        for (std::int64_t at = 0; at < frames; at += 1024) {
            if (at == change) s.retime(newRatio);
            float* dst[1] = {out.data() + at};
            s.pull(dst, std::min<std::int64_t>(1024, frames - at));
        }
        // Source frame x plays at change + (x - change / ratio) × newRatio from a second after
        // the change on.
        const double beat = 60.0 / c.trackBpm * stretchRate;
        double worst = 0;
        for (double click = 0;; click += beat) {
            const double expected = double(change) + (std::round(click) - double(change) / ratio) * newRatio;
            if (expected + 1000 >= double(frames)) break;
            if (expected < double(change) + stretchRate) continue;
            worst = std::max(worst, std::fabs(clickPosition(out, expected, 0.01 * stretchRate) - expected));
        }
        EXPECT_LE(worst / stretchRate * 1000, 1.0) << c.trackBpm << " at " << c.setBpm << " → " << c.newSetBpm << ", worst ms";
    }
}

// A tempo that glides, as a knob turned back and forth for twenty seconds moves it, one step
// every two blocks: the stream goes on at each step's tempo, so the clicks keep the final
// tempo's spacing, a few milliseconds off its grid at most; a realignment once the glide has
// stopped puts them back on the grid.
TEST(StretchedSource, GlideStepsKeepTheTempoAndRealignPutsTheBeatsBackOnTheGrid) {
    for (const bool realign : {false, true}) {
        SCOPED_TRACE(realign ? "realigned" : "glided only");
        auto track = clickTrack(128, 90, 1);
        double ratio = 128.0 / 124;
        StretchedSource s(track, ratio);
        s.seek(0);
        const std::int64_t glideEnd = 20 * 44100, frames = 40 * 44100;
        std::vector<float> out(static_cast<size_t>(frames));
        // The grid: the source frame at output frame `at`, and where the last step left it.
        double sourceAt = 0, stepAt = 0, stepSource = 0;
        double bpm = 124, step = 0.25;
        for (std::int64_t at = 0; at < frames; at += 1024) {
            if (at > 2 * 44100 && at < glideEnd && (at / 1024) % 2 == 0) {
                bpm += step;
                if (bpm > 130 || bpm < 118) step = -step;
                ratio = 128.0 / bpm;
                s.glide(ratio);
                stepAt = double(at);
                stepSource = sourceAt;
            }
            if (realign && at >= glideEnd + 8192 && at < glideEnd + 8192 + 1024) s.realign();
            float* dst[1] = {out.data() + at};
            s.pull(dst, std::min<std::int64_t>(1024, frames - at));
            sourceAt += 1024 / ratio;
        }
        const double beat = 60.0 / 128 * stretchRate;
        std::vector<double> errors;
        for (double click = 0;; click += beat) {
            const double expected = stepAt + (std::round(click) - stepSource) * ratio;
            if (expected + 1000 >= double(frames)) break;
            if (expected < double(glideEnd) + 2 * stretchRate) continue;
            errors.push_back((clickPosition(out, expected, 0.02 * stretchRate) - expected) / stretchRate * 1000);
        }
        ASSERT_GT(errors.size(), 30u);
        const auto [least, most] = std::minmax_element(errors.begin(), errors.end());
        EXPECT_LE(*most - *least, 1.0) << "the final tempo's spacing, in ms";
        EXPECT_LE(std::max(std::fabs(*least), std::fabs(*most)), realign ? 1.0 : 20.0) << "off the grid, in ms";
    }
}
