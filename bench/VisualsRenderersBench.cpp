// Whole frames of the terrain and the universe, timed from the first command to the finished
// frame: one terrain frame (levels following a camera image, rows, glow, composite) and one
// universe frame (a simulation step, the discs, glow, composite). The small sizes run on Mesa's
// software renderer under scripts/with-display and catch regressions there; the large ones
// (32768 particles; 200 rows of 1024 samples) mean something on a real GPU only.
// Needs a display: scripts/with-display build/bench/bench_VisualsRenderersBench
#include "app/visuals/LatestFrame.h"
#include "app/visuals/TerrainRenderer.h"
#include "app/visuals/UniverseRenderer.h"
#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsHost.h"

#include "VisualsBenchHost.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// A 1280 × 720 camera image of soft diagonal bands.
std::shared_ptr<const CameraImage> bandedImage() {
    auto image = std::make_shared<CameraImage>();
    image->width = 1280;
    image->height = 720;
    image->luma.resize(std::size_t(image->width) * std::size_t(image->height));
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            image->luma[std::size_t(y * image->width + x)] = std::uint8_t(127.5 + 127.5 * std::sin(double(x + y) * 0.02));
    return image;
}

void timeFrames(benchmark::State& state, VisualsRenderer& renderer, QSize size) {
    timeVisualsFrames(state, renderer, size, [] { return std::optional<std::string>(); });
}

// width, height, rows.
void terrainFrame(benchmark::State& state) {
    VisualsHost& visuals = visualsBenchHost();
    TerrainSettings settings;
    settings.rows = float(state.range(2));
    auto frames = std::make_shared<LatestFrame>();
    frames->setBuffer(bandedImage());
    TerrainRenderer renderer(visuals, [&] { return settings; }, frames);
    timeFrames(state, renderer, {int(state.range(0)), int(state.range(1))});
    state.counters["rows"] = double(renderer.lastDraw().uniforms.rows);
    state.counters["samples"] = double(renderer.lastDraw().uniforms.samples);
}
BENCHMARK(terrainFrame)->Args({320, 180, 90})->Args({3072, 1728, 200})->UseManualTime()->Unit(benchmark::kMillisecond);

// width, height, particles; the flat view draws every particle nine times.
void universeFrame(benchmark::State& state) {
    VisualsHost& visuals = visualsBenchHost();
    UniverseFrame frame;
    frame.look.step = 0.25f / 60;
    frame.settings.particles = float(state.range(2));
    UniverseRenderer renderer(visuals, [&] { return frame; });
    timeFrames(state, renderer, {int(state.range(0)), int(state.range(1))});
    state.counters["particles"] = double(renderer.lastDraw().uniforms.count);
}
BENCHMARK(universeFrame)->Args({320, 180, 4096})->Args({1920, 1080, 32768})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
