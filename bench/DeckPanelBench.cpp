// One live tick under the deck panel on a 200-entry set of analysed six-minute tracks while
// the transport plays: both decks (clock, state line, played mark, phrase pips, bar count),
// the mixer strip (clock, detail, set progress) and the crossfader refreshed through the
// shared tick, and whatever changed painted, on the offscreen platform. The transport moves
// 50 ms per tick from the middle of the set, so the decks also switch clips at transitions.
// Target: under 1 ms a tick.
#include "AnalysedSet.h"
#include "OffscreenApplication.h"
#include "app/decks/DeckPanel.h"
#include "app/document/SetDocument.h"
#include "app/live/LiveTick.h"
#include "app/timelinehost/TimelineClips.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <vector>

namespace {

constexpr std::size_t entryCount = 200;

void liveTick(benchmark::State& state) {
    application();
    // The benchmark steps the tick itself.
    LiveTick::shared().setTimerFactory([](std::function<void()>) { return std::make_unique<QObject>(); });
    // The decks draw sections and waveforms too.
    AnalysedSet set(entryCount, [](std::size_t, Track&, TrackAnalysis& analysis) {
        analysis.sections = {{Phase::intro, 0, 16}, {Phase::groove, 16, 64}, {Phase::drop, 64, 200}};
        analysis.waveform.pointsPerSecond = 100;
        analysis.waveform.low.assign(36000, 180);
        analysis.waveform.mid.assign(36000, 90);
        analysis.waveform.high.assign(36000, 40);
    });
    SetDocument& document = *set.document;
    document.setTempo(std::optional<double>(124));
    auto player = std::make_shared<MovingPlayer>();
    player->sounding = true;
    document.setPlayer(player);
    const SetLayout layout = document.layout();
    player->bar = static_cast<double>(layout.entries[entryCount / 2].startBar);

    DeckPanel panel;
    panel.resize(1500, 200);
    panel.setInputs({&document, std::make_shared<const std::vector<TimelineClip>>(TimelineClips::clips(layout, document.tracks())),
                     std::make_shared<const SetLayout>(layout)});
    panel.show();
    QCoreApplication::processEvents();
    const double barsPerTick = 0.05 / layout.barDuration();
    for (auto _ : state) {
        player->bar += barsPerTick;
        LiveTick::shared().tick();
        QCoreApplication::processEvents();
    }
    state.counters["liveViews"] = static_cast<double>(LiveTick::shared().viewCount());
    LiveTick::shared().setTimerFactory(LiveTick::standardTimer());
}
BENCHMARK(liveTick)->Unit(benchmark::kMicrosecond);

}  // namespace
