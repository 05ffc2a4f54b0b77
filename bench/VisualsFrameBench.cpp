// The visuals' model work of one drawn frame, done on the main thread before the renderer
// draws. Targets: the moment, the signal drive and the walks of a frame well under 0.1 ms; the
// whole line step (scene, walks, glide, formula) well under 1 ms; the universe's rule table
// and its frame step (glide, scene, walks, drawn settings) together well under 1 ms.
#include "visuals-core/LineGlide.h"
#include "visuals-core/LineScene.h"
#include "visuals-core/LineSettings.h"
#include "visuals-core/RouteDrive.h"
#include "visuals-core/UniverseGlide.h"
#include "visuals-core/UniverseRules.h"
#include "visuals-core/UniverseScene.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A two-hour set: 40 tracks of 96 bars at 124 BPM, each overlapping the next by 32 bars.
ShowTimeline longShow() {
    std::vector<ShowTrack> tracks;
    for (int i = 0; i < 40; ++i) {
        Uuid id = Uuid::random();
        const std::int64_t start = i * 64;
        tracks.emplace_back(id, "Track", std::nullopt, std::nullopt, std::nullopt, start, start + 96, start + 16,
                            std::vector<ShowSection>{}, std::vector<float>(96, 0.75f));
    }
    return ShowTimeline(124, 39 * 64 + 96, std::move(tracks));
}

FeedState playing() {
    FeedState state;
    state.isSounding = true;
    state.currentTime = 1234.5;  // in a transition
    state.hostTime = 5000;
    state.levels = FeedLevels{0.3f, 0.2f, 0.1f};
    return state;
}

LineSettings walkingSettings() {
    LineSettings settings;
    settings.routes.push_back(Route<LineTarget>(RouteSource::lows, LineTarget::hue, RouteMotion::startOver));
    settings.routes.push_back(Route<LineTarget>(RouteSource::kick, LineTarget::rotation, RouteMotion::backAndForth));
    settings.routes.push_back(Route<LineTarget>(RouteSource::highs, LineTarget::depth, RouteMotion::backAndForth));
    return settings;
}

// The feed's show and play state, with the host clock moving on a frame at a time.
struct PlayingFeed {
    std::optional<ShowTimeline> show = longShow();
    std::optional<FeedState> state = playing();
    double hostTime = 5000;

    LineMoment nextMoment(std::optional<int> sketch) {
        hostTime += 1.0 / 60;
        return LineMoment::at(show, state, hostTime, sketch).scaled(1);
    }
};

void lineMoment(benchmark::State& state) {
    PlayingFeed feed;
    for (auto _ : state) benchmark::DoNotOptimize(feed.nextMoment(std::nullopt));
}
BENCHMARK(lineMoment)->Unit(benchmark::kMicrosecond);

void routeDriveFollow(benchmark::State& state) {
    const LineMoment moment = LineMoment::at(longShow(), playing(), 5000, std::nullopt);
    RouteDrive drive;
    for (auto _ : state) benchmark::DoNotOptimize(drive.follow(moment, 1.0 / 60));
}
BENCHMARK(routeDriveFollow)->Unit(benchmark::kMicrosecond);

// Moment, drive and the walks of the stored settings, as the controller runs them a frame.
void lineFrameModel(benchmark::State& state) {
    PlayingFeed feed;
    LineSettings settings = walkingSettings();
    RouteDrive drive;
    RouteRising rising;
    for (auto _ : state) {
        const RouteDrive::Result drove = drive.follow(feed.nextMoment(settings.sketch), 1.0 / 60);
        LineSettings walked = walk(settings.routes, settings, drove.steps, rising);
        if (walked != settings) settings = std::move(walked);
        benchmark::DoNotOptimize(settings);
    }
}
BENCHMARK(lineFrameModel)->Unit(benchmark::kMicrosecond);

// The controller's whole line frame on the default settings: moment, scene, walks, glide and
// the formula of the glided settings.
void lineFrameStep(benchmark::State& state) {
    PlayingFeed feed;
    LineSettings settings;
    LineScene scene;
    LineGlide glide;
    RouteRising rising;
    for (auto _ : state) {
        const LineLook look = scene.follow(feed.nextMoment(settings.sketch), 1.0 / 60, settings.speed, settings.routes);
        LineSettings walked = walk(settings.routes, settings, look.steps, rising);
        if (walked != settings) settings = std::move(walked);
        const LineSettings drawn = glide.follow(settings, 1.0 / 60);
        benchmark::DoNotOptimize(drawn.formula(look));
    }
}
BENCHMARK(lineFrameStep)->Unit(benchmark::kMicrosecond);

// The blended rule table the renderer uploads each frame of a transition (two tables).
void universeRuleTable(benchmark::State& state) {
    std::uint64_t seed = 24301;
    for (auto _ : state) benchmark::DoNotOptimize(UniverseRules::table(seed++, 7, 0.4f));
}
BENCHMARK(universeRuleTable)->Unit(benchmark::kMicrosecond);

// The controller's universe frame on the default settings: moment, glide, scene, walks and the
// drawn settings.
void universeFrameStep(benchmark::State& state) {
    PlayingFeed feed;
    UniverseSettings settings;
    UniverseScene scene;
    UniverseGlide glide;
    RouteRising rising;
    for (auto _ : state) {
        const LineMoment moment = feed.nextMoment(std::nullopt);
        const UniverseSettings glided = glide.follow(settings, 1.0 / 60);
        const UniverseLook look = scene.follow(moment, 1.0 / 60, glided.speed, settings.rules, settings.routes);
        UniverseSettings walked = walk(settings.routes, settings, look.steps, rising);
        if (walked != settings) settings = std::move(walked);
        benchmark::DoNotOptimize(glided.drawn(look));
    }
}
BENCHMARK(universeFrameStep)->Unit(benchmark::kMicrosecond);

}  // namespace
