#include "engine/SetRenderer.h"
#include "engine/SourceCache.h"

#include "core/engine/ClickPosition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double rate = 44100;

// Clicks on every beat of a track at `bpm` whose first downbeat is at `firstDownbeat` seconds.
PCMBuffer clicks(double bpm, double seconds, double firstDownbeat, double toneHz = 2000) {
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<float> samples(frames, 0.0f);
    for (double t = firstDownbeat; t < seconds; t += 60.0 / bpm) {
        const auto start = static_cast<size_t>(std::llround(t * rate));
        for (size_t i = 0; i < 132 && start + i < frames; ++i)
            samples[start + i] = static_cast<float>(0.8 * std::sin(2 * M_PI * toneHz * double(i) / rate) * std::exp(-double(i) / 40));
    }
    return PCMBuffer{{samples, samples}, rate};
}

PCMBuffer constant(double seconds, float value) {
    std::vector<float> samples(static_cast<size_t>(seconds * rate), value);
    return PCMBuffer{{samples, samples}, rate};
}

// A cache over in-memory tracks, keyed by file name.
std::shared_ptr<SourceCache> cacheOf(std::map<std::string, PCMBuffer> files) {
    auto shared = std::make_shared<std::map<std::string, PCMBuffer>>(std::move(files));
    return std::make_shared<SourceCache>(6, rate, [shared](const FileUrl& url, double) {
        auto it = shared->find(url.lastPathComponent());
        if (it == shared->end()) throw std::runtime_error("no such file");
        return it->second;
    });
}

PlacedEntry entry(const char* file, std::int64_t startBar, std::int64_t cueIn, std::int64_t cueOut, double bpm,
                  double firstDownbeat, std::int64_t overlap = 0, std::int64_t fades = 0) {
    PlacedEntry e;
    e.id = Uuid::random();
    e.file = FileUrl::fromPath(std::string("/music/") + file);
    e.startBar = startBar;
    e.cueInBar = cueIn;
    e.cueOutBar = cueOut;
    e.overlapBars = overlap;
    e.fadeInBars = fades;
    e.barCount = cueOut;
    e.grid = BeatGrid{bpm, firstDownbeat, 0, 1};
    return e;
}

std::vector<float> renderFrames(SetRenderer& renderer, std::int64_t frames, std::int64_t block = 1024) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (std::int64_t at = 0; at < frames;) {
        std::int64_t n = std::min(block, frames - at);
        if (auto pending = renderer.pendingUpdateFrame(); pending && *pending > renderer.position())
            n = std::min(n, *pending - renderer.position());
        renderer.render(n, left.data() + at, right.data() + at);
        at += n;
    }
    return left;
}

AppConfig::Playback playback() { return AppConfig::current().playback; }

}  // namespace

TEST(SetRenderer, EmptyLayoutRendersSilenceAndAdvances) {
    SetRenderer renderer(SetLayout{124, {}}, cacheOf({}), playback());
    std::vector<float> l(1024, 1.0f), r(1024, 1.0f);
    renderer.render(1024, l.data(), r.data());
    renderer.render(512, l.data(), r.data());
    EXPECT_EQ(renderer.position(), 1536);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
    renderer.seek(-50);
    EXPECT_EQ(renderer.position(), 0);
}

TEST(SetRenderer, EntryStartingMidBlockContributesFromItsStartFrame) {
    // At 120 BPM a bar is 88200 frames; an entry at bar 1 starts in the middle of block 86.
    SetLayout layout{120, {entry("a.wav", 1, 0, 4, 120, 0)}};
    SetRenderer renderer(layout, cacheOf({{"a.wav", constant(20, 0.5f)}}), playback());
    const std::vector<float> out = renderFrames(renderer, 88200 + 2000);
    for (size_t i = 0; i < 88200; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // After the stretcher's start the constant comes through all three bands at about 0.5.
    EXPECT_NEAR(out[88200 + 1500], 0.5f, 0.05f);
}

TEST(SetRenderer, TransitionClicksOfBothTracksFallOnTheSetGrid) {
    // A (120 BPM) then B (128 BPM) with a 16-bar overlap at set tempo 124. Each track is
    // rendered with the other one silent, so its clicks can be found alone.
    const double setBpm = 124;
    const double framesPerBeat = 60.0 / setBpm * rate;  // 21338.7
    auto a = entry("a.wav", 0, 0, 32, 120, 0.25);
    auto b = entry("b.wav", 16, 0, 32, 128, 0.5, 16, 1);
    const std::int64_t frames = static_cast<std::int64_t>(34 * 4 * framesPerBeat);
    for (int alone = 0; alone < 2; ++alone) {
        std::map<std::string, PCMBuffer> files{{"a.wav", alone == 0 ? clicks(120, 80, 0.25) : constant(80, 0)},
                                               {"b.wav", alone == 1 ? clicks(128, 80, 0.5) : constant(80, 0)}};
        SetRenderer renderer(SetLayout{setBpm, {a, b}}, cacheOf(files), playback());
        const std::vector<float> out = renderFrames(renderer, frames);
        const PCMBuffer reference = clicks(120, 1, 0);
        const double shapeOffset = clickPosition(reference.channels[0], 0, 60);
        double worst = 0;
        // Beats inside the overlap (bars 17 to 31; the incoming fade needs its first bar).
        for (int beat = 17 * 4; beat < 32 * 4; ++beat) {
            const double ratio = (alone == 0 ? 120.0 : 128.0) / setBpm;
            const double expected = beat * framesPerBeat + shapeOffset * ratio;
            worst = std::max(worst, std::fabs(clickPosition(out, expected, 0.01 * rate) - expected));
        }
        // The renderer's arithmetic is exact to the frame; what is left is the stretch
        // library's placement of a stretched click, a fraction of a millisecond.
        EXPECT_LE(worst / rate * 1000, 1.0) << (alone == 0 ? "outgoing" : "incoming") << " track, worst ms";
    }
}

TEST(SetRenderer, SameTempoEditSwitchesAtTheNextBarLineWithDeclicks) {
    const auto cache = cacheOf({{"a.wav", constant(30, 0.5f)}, {"b.wav", constant(30, -0.5f)}});
    auto a = entry("a.wav", 0, 0, 8, 120, 0);
    SetRenderer renderer(SetLayout{120, {a}}, cache, playback());
    renderFrames(renderer, 100000);  // into bar 1 (88200 frames a bar)
    auto b = entry("b.wav", 0, 0, 8, 120, 0);
    EXPECT_EQ(renderer.update(SetLayout{120, {b}}), 0);
    ASSERT_TRUE(renderer.pendingUpdateFrame());
    EXPECT_EQ(*renderer.pendingUpdateFrame(), 176400);
    std::vector<float> out = renderFrames(renderer, 176400 - 100000 + 4096);
    const size_t bar = 176400 - 100000;
    // The old voice plays on up to its fade, the new one is heard after the bar line, and the
    // 128-frame declicks (smoothed by the crossover filters) leave no step in between.
    EXPECT_NEAR(out[bar - 400], 0.5f, 0.02f);
    EXPECT_NEAR(out[bar + 3000], -0.5f, 0.03f);
    float largestStep = 0;
    for (size_t i = bar - 1000; i < bar + 1000; ++i) largestStep = std::max(largestStep, std::fabs(out[i + 1] - out[i]));
    EXPECT_LT(largestStep, 0.02f);
    // Without the declicks the same change is a full step of 1.0 within a frame or two.
}

TEST(SetRenderer, EditOnABarLineSwitchesAtTheFollowingOne) {
    const auto cache = cacheOf({{"a.wav", constant(30, 0.5f)}, {"b.wav", constant(30, -0.5f)}});
    SetRenderer renderer(SetLayout{120, {entry("a.wav", 0, 0, 8, 120, 0)}}, cache, playback());
    renderFrames(renderer, 88200);
    renderer.update(SetLayout{120, {entry("b.wav", 0, 0, 8, 120, 0)}});
    EXPECT_EQ(renderer.pendingUpdateFrame(), std::optional<std::int64_t>(176400));
}

TEST(SetRenderer, InsertingWholeBarsBeforeThePlayheadShifts) {
    const auto cache = cacheOf({{"a.wav", constant(30, 0.5f)}});
    auto a = entry("a.wav", 0, 0, 8, 124, 0);
    SetRenderer renderer(SetLayout{124, {a}}, cache, playback());
    renderFrames(renderer, 50000);
    auto moved = a;
    moved.startBar = 3;
    const double framesPerBar = 240.0 / 124 * rate;
    EXPECT_EQ(renderer.update(SetLayout{124, {moved}}), std::llround(framesPerBar * 3));
    EXPECT_EQ(renderer.position(), 50000 + std::llround(framesPerBar * 3));
    EXPECT_FALSE(renderer.pendingUpdateFrame());
}

TEST(SetRenderer, TempoChangeKeepsVoicesRunning) {
    const auto cache = cacheOf({{"a.wav", constant(30, 0.5f)}});
    auto a = entry("a.wav", 0, 0, 16, 124, 0);
    SetRenderer renderer(SetLayout{124, {a}}, cache, playback());
    std::vector<float> before = renderFrames(renderer, 100000);
    const double bar = 100000 / (240.0 / 124 * rate);
    EXPECT_EQ(renderer.update(SetLayout{126, {a}}), 0);
    EXPECT_EQ(renderer.position(), std::llround(bar * 240.0 / 126 * rate));
    std::vector<float> after = renderFrames(renderer, 4096);
    // No jump between the last frame before and the first after: no voice was remade.
    EXPECT_NEAR(after[0], before.back(), 0.02f);
    for (size_t i = 1; i < after.size(); ++i) ASSERT_NEAR(after[i], after[i - 1], 0.02f) << i;
}

TEST(SetRenderer, UndecodableFileStaysSilent) {
    SetRenderer renderer(SetLayout{120, {entry("missing.wav", 0, 0, 4, 120, 0)}}, cacheOf({}), playback());
    const std::vector<float> out = renderFrames(renderer, 4096);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

// Glide steps, one a block as a tempo knob makes them, leave the voices running without a
// seam; while the voices are off the grid no voice is made ahead (each step would make it
// again), and after the realignment the next entry's voice is made ahead once more.
TEST(SetRenderer, GlideStepsKeepVoicesRunningAndMakeNoVoiceAheadUntilRealigned) {
    const auto cache = cacheOf({{"a.wav", constant(40, 0.5f)}, {"b.wav", constant(40, 0.5f)}});
    const auto a = entry("a.wav", 0, 0, 16, 124, 0);
    const auto b = entry("b.wav", 12, 0, 16, 124, 0);
    SetRenderer renderer(SetLayout{124, {a, b}}, cache, playback());
    std::vector<float> out = renderFrames(renderer, 44100);
    for (int i = 0; i < 200 && renderer.preparedVoices() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // b decodes on the cache's workers
        const std::vector<float> more = renderFrames(renderer, 1024);
        out.insert(out.end(), more.begin(), more.end());
    }
    ASSERT_EQ(renderer.preparedVoices(), 1u) << "b is made ahead";

    double bpm = 124;
    for (int step = 0; step < 60; ++step) {
        bpm += step < 30 ? 0.2 : -0.15;
        EXPECT_EQ(renderer.update(SetLayout{bpm, {a, b}}, SetRenderer::Retiming::glide), 0);
        EXPECT_TRUE(renderer.isGliding());
        const std::vector<float> more = renderFrames(renderer, 1024);
        out.insert(out.end(), more.begin(), more.end());
        ASSERT_EQ(renderer.preparedVoices(), 0u) << step;
    }
    renderer.realign();
    EXPECT_FALSE(renderer.isGliding());
    const std::vector<float> after = renderFrames(renderer, 8192);
    out.insert(out.end(), after.begin(), after.end());
    EXPECT_EQ(renderer.preparedVoices(), 1u);
    for (size_t i = 44100; i < out.size(); ++i) ASSERT_NEAR(out[i], out[i - 1], 0.02f) << "a seam at frame " << i;
}
