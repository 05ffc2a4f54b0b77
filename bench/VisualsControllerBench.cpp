// The visuals controller's main-thread work: saving a settings record (JSON encoding and the
// user-defaults file written through a temporary file), and each visual's whole per-frame step
// as a renderer asks for it, reading a playing two-hour show from the engine's feed socket
// (target: well under 1 ms a frame, a sixteenth of the frame's time).
#include "app/document/UserDefaults.h"
#include "app/visuals/VisualsController.h"
#include "config/AppConfig.h"
#include "fixtures/TempHome.h"
#include "service/FeedServer.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

// A two-hour set: 40 tracks of 96 bars at 124 BPM, each overlapping the next by 32 bars.
ShowTimeline twoHourShow() {
    std::vector<ShowTrack> tracks;
    for (int i = 0; i < 40; ++i) {
        const std::int64_t start = i * 64;
        tracks.emplace_back(Uuid::random(), "Track", std::nullopt, std::nullopt, std::nullopt, start, start + 96, start + 16,
                            std::vector<ShowSection>{}, std::vector<float>(96, 0.75f));
    }
    return ShowTimeline(124, 39 * 64 + 96, std::move(tracks));
}

// A controller without output in a private home, following a feed that plays mid-transition;
// its host clock moves a sixtieth of a second a frame.
struct PlayingController {
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("bench.ravelmint.visuals")};
    FeedServer feed{(home.path() / "runtime" / "feed.sock").string(), AppConfig::current().engine};
    double now = 5000;
    std::unique_ptr<VisualsController> controller;

    PlayingController() {
        application();
        feed.start();
        FeedState state;
        state.isSounding = true;
        state.currentTime = 1234.5;
        state.hostTime = now;
        state.levels = FeedLevels{0.3f, 0.2f, 0.1f};
        feed.publish(twoHourShow(), state);
        VisualsController::Setup setup;
        setup.feedSocketPath = (home.path() / "runtime" / "feed.sock").string();
        setup.defaults = &defaults;
        setup.hostTime = [this] { return now; };
        setup.output = false;
        controller = std::make_unique<VisualsController>(std::move(setup));
        // The feed's first show and state reach the client's reader thread.
        for (int i = 0; i < 500 && !(controller->feed().client() && controller->feed().client()->state()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

void settingsSave(benchmark::State& state) {
    PlayingController playing;
    LineSettings settings;
    for (auto _ : state) {
        settings.hue = settings.hue == 0 ? 15 : 0;
        playing.controller->setLineSettings(settings);
    }
}
BENCHMARK(settingsSave)->Unit(benchmark::kMicrosecond);

void settingsEncode(benchmark::State& state) {
    const UniverseSettings settings;
    for (auto _ : state) benchmark::DoNotOptimize(JsonCoding::write(Json(settings)));
}
BENCHMARK(settingsEncode)->Unit(benchmark::kMicrosecond);

// One visual's frame step, a sixtieth of a second after the previous one.
template <typename Step>
void visualFrame(benchmark::State& state, Step step) {
    PlayingController playing;
    if (!playing.controller->nowPlaying()) state.SkipWithError("the feed did not arrive");
    for (auto _ : state) {
        playing.now += 1.0 / 60;
        benchmark::DoNotOptimize(step(*playing.controller));
    }
}
BENCHMARK_CAPTURE(visualFrame, terrain, [](VisualsController& c) { return c.currentTerrainFrame(); })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(visualFrame, lines, [](VisualsController& c) { return c.currentLineFrame(); })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(visualFrame, universe, [](VisualsController& c) { return c.currentUniverseFrame(); })->Unit(benchmark::kMicrosecond);

}  // namespace
