// One live tick over the mixer strip of a 200-entry set while it plays: the shared tick asks
// each of the strip's live views (clock, detail line, set progress, crossfader and its two
// labels) for the playback moment, refreshes them since the transport moved 50 ms, and the
// views whose text or model changed repaint, on the offscreen platform. `tick` is the refresh
// alone, `tickAndPaint` also delivers the paints it asked for. Target: under 0.5 ms a tick.
#include "AnalysedSet.h"
#include "OffscreenApplication.h"
#include "app/decks/MixerStrip.h"
#include "app/document/SetDocument.h"
#include "app/live/LiveMoment.h"
#include "app/live/LiveTick.h"
#include "app/timelinehost/TimelineClips.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace {

constexpr std::size_t entryCount = 200;

void run(benchmark::State& state, bool paint) {
    application();
    // The tick is stepped here, not by its timer.
    LiveTick::shared().setTimerFactory([](std::function<void()>) { return std::make_unique<QObject>(); });
    AnalysedSet set(entryCount);
    SetDocument& document = *set.document;
    auto player = std::make_shared<MovingPlayer>();
    document.setPlayer(player);
    document.refreshTransport();

    const SetLayout layout = document.layout();
    MixerStrip strip(document, liveMoment(document));
    strip.setInputs({std::make_shared<const SetLayout>(layout),
                     std::make_shared<const std::vector<TimelineClip>>(TimelineClips::clips(layout, document.tracks())), {}});
    strip.resize(MixerStrip::stripWidth, 200);
    strip.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    // 50 ms of playing per tick, from the middle of the set.
    const double barsPerTick = 0.05 / layout.barDuration();
    const double start = double(layout.totalBars()) / 2;
    player->bar = start;
    for (auto _ : state) {
        player->bar += barsPerTick;
        if (player->bar >= double(layout.totalBars())) player->bar = start;
        LiveTick::shared().tick();
        if (paint) QCoreApplication::processEvents();
    }
    state.counters["views"] = double(LiveTick::shared().viewCount());
    strip.hide();
    LiveTick::shared().setTimerFactory(LiveTick::standardTimer());
}

void tick(benchmark::State& state) { run(state, false); }
void tickAndPaint(benchmark::State& state) { run(state, true); }
BENCHMARK(tick)->Unit(benchmark::kMicrosecond);
BENCHMARK(tickAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
