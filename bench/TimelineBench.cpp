// The timeline canvas at display rate, on the offscreen platform: a follow frame at 400 pt/s
// (the strip that scrolls into view rendered, then the whole view copied to the screen)
// against a full render, for a view of 3000 × 800 device pixels showing 30 analysed clips
// with sections, kicks, waveforms and low-swap transitions; and a strip crossing all 30 clips
// at the zoom that fits the set, with its tiles and curves cached (one tile alone is timed by
// bench_WaveformTilesBench). Targets: a follow frame under 4 ms, a full render under 16 ms
// (one frame at 60 Hz). Times are wall-clock: the canvas draws its strips on a pool thread
// while the caller waits.
#include "app/timeline/TimelineCanvas.h"
#include "config/FileUrl.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class BenchCanvas : public TimelineCanvas {
public:
    qreal scale = 1;

protected:
    qreal backingScale() const override { return scale; }
};

struct Clock : FrameClock {
    double target = 0;
    double targetTimestamp() const override { return target; }
    double currentMediaTime() const override { return target; }
};

// A 64-bar track at 124 BPM: eight sections, kicks on most bars, a shaped waveform of 100
// points per second.
std::shared_ptr<const TrackAnalysis> analysis() {
    static const auto shared = [] {
        auto result = std::make_shared<TrackAnalysis>();
        result->grid.bpm = 124;
        result->duration = 64 * 240.0 / 124;
        for (std::int64_t s = 0; s < 8; ++s) result->sections.push_back(Section{allPhases[static_cast<std::size_t>(s % 6)], s * 8, s * 8 + 8});
        for (int b = 0; b < 64; ++b) result->kickPresence.push_back(b % 16 < 12 ? 1.0f : 0.0f);
        result->waveform.pointsPerSecond = 100;
        const auto points = static_cast<std::size_t>(result->duration * 100);
        for (std::size_t p = 0; p < points; ++p) {
            const double t = static_cast<double>(p);
            result->waveform.low.push_back(static_cast<std::uint8_t>(128 + 100 * std::sin(t * 0.05)));
            result->waveform.mid.push_back(static_cast<std::uint8_t>(90 + 60 * std::sin(t * 0.13)));
            result->waveform.high.push_back(static_cast<std::uint8_t>(50 + 40 * std::sin(t * 0.31)));
        }
        return result;
    }();
    return shared;
}

// Thirty tracks of 64 bars with 16-bar transitions at 124 BPM.
std::vector<TimelineClip> thirtyClips() {
    std::vector<TimelineClip> clips;
    std::int64_t start = 0;
    for (int i = 0; i < 30; ++i) {
        const std::int64_t overlap = i == 0 ? 0 : 16;
        if (i > 0) start += 64 - overlap;
        TimelineClip clip;
        clip.placed = PlacedEntry(Uuid::random(), FileUrl::fromPath("/music/" + std::to_string(i) + ".flac"), start, 0, 64, overlap,
                                  Swaps{}, {}, 0, 0, 64, std::nullopt);
        clip.barDuration = 240.0 / 124;
        clip.isFirst = i == 0;
        clip.lane = i % 2;
        if (i > 0) clip.placed.bassSwapBar = 8;
        clip.analysis = analysis();
        clips.push_back(clip);
    }
    for (std::size_t i = 0; i + 1 < clips.size(); ++i) clips[i].next = clips[i + 1].placed;
    return clips;
}

struct Scene {
    QApplication& app = application();  // before any widget
    BenchCanvas canvas;
    QImage screen{3000, 800, QImage::Format_ARGB32_Premultiplied};
    Clock clock;
    double bar = 40;

    // 3000 × 800 device pixels at `scale` device pixels per point.
    explicit Scene(int scale) {
        canvas.scale = scale;
        screen.setDevicePixelRatio(scale);
        canvas.resize(3000 / scale, 800 / scale);
        canvas.setClips(thirtyClips());
        canvas.userHasNavigated = true;
        canvas.setPointsPerSecond(400);
        canvas.playhead = [this] { return TimelineCanvas::Head{bar, true}; };
        paint();
    }

    void paint() {
        QPainter painter(&screen);
        canvas.paint(painter, QRectF(canvas.QWidget::rect()));
    }
};

void followFrame(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    const double barsPerFrame = (1.0 / 60) / (240.0 / 124);
    for (auto _ : state) {
        scene.clock.target += 1.0 / 60;
        scene.bar += barsPerFrame;
        scene.canvas.advancePlayhead(scene.clock);
        scene.paint();
    }
    benchmark::DoNotOptimize(scene.screen.constBits());
}

void fullRender(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.canvas.invalidate();
        scene.paint();
    }
    benchmark::DoNotOptimize(scene.screen.constBits());
}

// The whole view as one strip at the zoom that fits the set: every clip crosses it.
void stripAcrossThirtyClips(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    scene.canvas.fitAll();
    scene.canvas.invalidate();
    scene.paint();
    for (auto _ : state) {
        scene.canvas.invalidate();
        scene.paint();
    }
    benchmark::DoNotOptimize(scene.screen.constBits());
}

}  // namespace

BENCHMARK(stripAcrossThirtyClips)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(followFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fullRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
