// The line renderer's per-frame costs. On the processor: filling the frame's record and what
// decides it (`LineFrameState::advance`), and reading back one frame's histogram counts into the
// measured spans. On the GPU: whole frames of Six Mirrors (120 000 points) at 16 subdivisions
// at 1080p and 2160p, timed from the first command to the finished frame; those figures mean
// something on a real GPU only (under scripts/with-display they time Mesa's software renderer).
// Needs a display: scripts/with-display build/bench/bench_LineRendererBench
#include "app/visuals/LineFrameState.h"
#include "app/visuals/LineHistograms.h"
#include "app/visuals/LineRenderer.h"
#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsHost.h"
#include "VisualsBenchHost.h"

#include <benchmark/benchmark.h>

#include <QOpenGLFunctions_4_3_Core>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

VisualsHost& host() { return visualsBenchHost(); }

LineFrame sixMirrors(float scale) {
    LineFrame frame;
    frame.look.sketches = {19, 19};
    frame.look.morph = 0;
    frame.look.time = {37.5f, 37.5f};
    frame.settings.sketch = 19;
    frame.settings.scale = scale;
    return frame;
}

// Counts as the point pass leaves them: a hump of points round the canvas centre on each axis.
std::array<std::uint32_t, LineHistograms::counters> humps() {
    std::array<std::uint32_t, LineHistograms::counters> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double bin = double(i % 128) - 48;
        counts[i] = std::uint32_t(std::lround(9000 * std::exp(-bin * bin / 200)));
    }
    return counts;
}

void lineUniformFill(benchmark::State& state) {
    LineFrameState frames;
    LineFrame frame = sixMirrors(0.65f);
    frame.settings.space = LineSpace::echo;
    const LineHistograms::Spans measured{{{-20, 10}, {420, 390}}, {{0, 0}, {400, 400}}};
    double now = 5000;
    for (auto _ : state) {
        now += 1.0 / 60;
        benchmark::DoNotOptimize(frames.advance(frame, 1920, 1080, now, measured));
    }
}
BENCHMARK(lineUniformFill)->Unit(benchmark::kMicrosecond);

// Only the read-back is timed: the map of a finished buffer, its counters and their spans.
void lineHistogramReadBack(benchmark::State& state) {
    QOpenGLFunctions_4_3_Core& gl = host().gl();
    LineHistograms histograms;
    histograms.prepare(gl, true);
    const auto counts = humps();
    for (auto _ : state) {
        histograms.begin(gl);  // binds the frame's buffer as the storage buffer, zeroed
        gl.glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof counts, counts.data());
        histograms.end(gl);
        gl.glFinish();
        const Clock::time_point start = Clock::now();
        histograms.collect(gl);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (histograms.counts() != counts || !histograms.latest()) state.SkipWithError("the counts did not come back");
    histograms.release(gl);
}
BENCHMARK(lineHistogramReadBack)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One whole frame (trail, points, glow, composite) at width × height pixels, waited for.
void lineFrameSixMirrors(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    // Scaled up until each sketch point is drawn as its most subdivisions at both sizes.
    const LineFrame frame = sixMirrors(5);
    LineRenderer renderer(host(), [&] { return frame; });
    timeVisualsFrames(state, renderer, size, [&]() -> std::optional<std::string> {
        if (renderer.lastDraw().uniforms.subdivisions != 16) return "Six Mirrors is not drawn at 16 subdivisions";
        return std::nullopt;
    });
    state.counters["points"] = double(renderer.lastDraw().vertices);
}
BENCHMARK(lineFrameSixMirrors)->Args({1920, 1080})->Args({3840, 2160})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
