// The waveform tiles and clip headers the timeline draws, on the offscreen platform.
// - renderTile: one tile of a six-minute track at 120 pt and scale 2 (target: well under 1 ms).
// - fitAllRedraw: a full redraw of the timeline canvas showing a 100-clip set zoomed to fit a
//   view of 3000 × 800 device pixels at scale 2: headers, waveform tiles through the cache,
//   grid, kicks and low-swap transitions (target: under 16.7 ms, one frame at 60 Hz). The counter peakHeapMB is the most
//   heap in use at the end of a frame above what was in use before the first, when the frame's
//   tiles are all held.
#include "app/timeline/TimelineCanvas.h"
#include "app/timeline/WaveformTiles.h"
#include "config/FileUrl.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Six minutes at 100 points per second, bands that move like music, on a beat grid of `bpm`.
std::shared_ptr<const TrackAnalysis> sixMinutes(unsigned seed, double bpm = 124) {
    auto analysis = std::make_shared<TrackAnalysis>();
    analysis->grid.bpm = bpm;
    Waveform& waveform = analysis->waveform;
    waveform.pointsPerSecond = 100;
    const std::size_t count = 36000;
    for (auto* band : {&waveform.low, &waveform.mid, &waveform.high}) band->resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double beat = std::fabs(std::sin(static_cast<double>(i + seed) * 0.13));
        waveform.low[i] = static_cast<std::uint8_t>(255 * beat);
        waveform.mid[i] = static_cast<std::uint8_t>(180 * beat * beat);
        waveform.high[i] = static_cast<std::uint8_t>(90 + 60 * std::sin(static_cast<double>(i) * 0.7));
    }
    analysis->duration = static_cast<double>(count) / waveform.pointsPerSecond;
    return analysis;
}

void renderTile(benchmark::State& state) {
    application();
    const auto analysis = sixMinutes(0);
    WaveformTiles::Look look;
    look.track = Uuid::random();
    look.count = analysis->waveform.count();
    look.sourceSecondsPerPoint = 1.0 / 40;  // 40 pt per second of track
    look.height = 120;
    look.scale = 2;
    int index = 0;
    for (auto _ : state) {
        QImage image = WaveformTiles::render(*analysis, look, index++ % 20);
        benchmark::DoNotOptimize(image.constBits());
    }
}

class BenchCanvas : public TimelineCanvas {
protected:
    qreal backingScale() const override { return 2; }
};

void fitAllRedraw(benchmark::State& state) {
    application();
    constexpr double scale = 2;
    const double setBPM = 124, barDuration = 240 / setBPM;

    // One hundred tracks of 96 bars with 16-bar transitions.
    std::vector<TimelineClip> clips;
    std::int64_t start = 0;
    for (int i = 0; i < 100; ++i) {
        TimelineClip clip;
        const std::int64_t overlap = i == 0 ? 0 : 16;
        if (i > 0) start += 96 - overlap;
        clip.placed = PlacedEntry(Uuid::random(), FileUrl::fromPath("/music/track.flac"), start, 0, 96, overlap, Swaps{}, {},
                                  0, 0, 96, std::nullopt);
        if (i > 0) clip.placed.bassSwapBar = 8;
        clip.barDuration = barDuration;
        clip.isFirst = i == 0;
        clip.lane = i % 2;
        clip.title = QStringLiteral("Track number %1").arg(i);
        clip.artist = QStringLiteral("Artist");
        clip.key = CamelotKey{i % 12 + 1, CamelotKey::Mode::minor};
        clip.bpm = 120 + i % 8;
        clip.setBPM = setBPM;
        clip.energy = i % 10 + 1;
        clip.analysis = sixMinutes(static_cast<unsigned>(i), *clip.bpm);
        clips.push_back(clip);
    }
    for (std::size_t i = 0; i + 1 < clips.size(); ++i) clips[i].next = clips[i + 1].placed;

    BenchCanvas canvas;
    canvas.resize(static_cast<int>(3000 / scale), static_cast<int>(800 / scale));
    canvas.setClips(clips);
    canvas.fitAll();
    QImage screen(3000, 800, QImage::Format_ARGB32_Premultiplied);
    screen.setDevicePixelRatio(scale);
    const auto paint = [&] {
        QPainter painter(&screen);
        canvas.paint(painter, QRectF(canvas.QWidget::rect()));
    };
    const std::size_t before = mallinfo2().uordblks;
    std::size_t peak = 0;
    // The view as first shown (fonts loaded, every tile rendered): what a later full redraw
    // redraws, and the first frame's one-time costs kept out of the times.
    paint();
    for (auto _ : state) {
        canvas.invalidate();
        paint();
        const std::size_t inUse = mallinfo2().uordblks;
        if (inUse > before) peak = std::max(peak, inUse - before);
    }
    state.counters["peakHeapMB"] = static_cast<double>(peak) / (1024 * 1024);
    benchmark::DoNotOptimize(screen.constBits());
}

}  // namespace

BENCHMARK(renderTile)->Unit(benchmark::kMicrosecond);
// The canvas draws on a pool thread while the caller waits: the CPU time is the whole process's.
BENCHMARK(fitAllRedraw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
