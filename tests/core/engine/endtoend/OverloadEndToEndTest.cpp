// The engine keeps time on a loaded machine: a set with a long transition and a low swap,
// played by the real engine program into the main sink while twice as many busy processes as
// there are processors run at the normal priority, as a build running beside the engine would.

#include "config/AppConfig.h"
#include "core/engine/devices/SoundServer.h"
#include "core/engine/endtoend/EndToEnd.h"
#include "core/service/server/EngineTestClient.h"
#include "fixtures/BusyLoad.h"
#include "fixtures/Fixtures.h"
#include "set/SetLayout.h"

#include "platform/Decimal.h"
#include "platform/RealtimeScheduling.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace EndToEnd;

int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

PlacedEntry entry(const std::filesystem::path& file, double bpm, std::int64_t startBar, std::int64_t cueOutBar,
                  std::int64_t overlapBars) {
    PlacedEntry e;
    e.id = Uuid::random();
    e.file = FileUrl::fromPath(file.string());
    e.startBar = startBar;
    e.cueInBar = 0;
    e.cueOutBar = cueOutBar;
    e.overlapBars = overlapBars;
    e.fadeInBars = overlapBars > 0 ? 4 : 0;
    e.bassSwapBar = overlapBars > 0 ? std::optional<std::int64_t>(overlapBars / 2) : std::nullopt;
    e.barCount = 40;
    e.grid = BeatGrid{bpm, 0, 0, 1};  // the synthesized kicks fall exactly on the grid
    return e;
}

// Two tracks of known tempo, the second entering over the first's last 16 bars with a low
// swap halfway; the transition starts about 30 s into the set.
struct TwoTrackSet {
    Fixtures::TempDir folder;
    SetLayout layout;

    TwoTrackSet() {
        const auto first = Fixtures::write(track(124, 40, {220.0, 261.63, 329.63}, 41.2), Fixtures::Format::wav,
                                           folder.path(), "first");
        const auto second = Fixtures::write(track(128, 40, {293.66, 369.99, 440.0}, 73.4), Fixtures::Format::wav,
                                            folder.path(), "second");
        layout = SetLayout{setBPM, {entry(first, 124, 0, 32, 0), entry(second, 128, 16, 40, 16)}};
    }
};

// Plays the set from its start for `seconds` with the engine's environment extended by
// `environment`, recording the main sink; returns the recorded left channel.
struct Played {
    std::vector<float> left;
    std::string log;         // the engine's standard error
    std::string scheduling;  // its line about the audio and MIDI threads
    bool soundedToTheEnd = false;
};

Played play(const TwoTrackSet& set, double seconds, const std::vector<std::string>& environment, int busyProcesses) {
    Fixtures::TempHome home;
    const std::filesystem::path folder = set.folder.path();
    const std::vector<std::string> paths{(folder / "engine.sock").string(), (folder / "feed.sock").string(),
                                         (folder / "tap.sock").string()};
    Played run;
    // The load starts before the engine and the recorder, whose threads a fork must not copy.
    Fixtures::BusyLoad load(busyProcesses);
    EngineProgram engine(paths, environment, (folder / "engine.log").string());
    SoundServer::Recorder recorder("ravelmint_main", 2, static_cast<int>(rate));

    EngineTestClient client(paths[0], 30);
    client.request(hello());
    const Uuid main = createdID(client.request(createMain(FileUrl::fromPath((folder / "set.rvm").string()))));
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::Load{set.layout}))));
    EXPECT_TRUE(isDone(client.request(command(main, PlayerCommand::PlayFrom{0}))));
    const bool sounding = SoundServer::waitFor(
        [&] {
            const EngineState state = client.request(hello()).state;
            return state.main && state.main->isSounding;
        },
        30);
    EXPECT_TRUE(sounding) << "the set never sounded";
    if (sounding) {
        // Asking now and then, as the application does: the engine drops a connection whose
        // reader leaves its pushed states unread.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool soundedThroughout = true;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const EngineState state = client.request(hello()).state;
            soundedThroughout = soundedThroughout && state.main && state.main->isSounding;
            client.pushed.clear();
        }
        run.soundedToTheEnd = soundedThroughout;
    }
    // Right away: the engine drops a connection that leaves its pushed states unread.
    EXPECT_TRUE(isDone(client.request(quit())));
    recorder.stop();
    run.left = recorder.channel(0);
    run.log = engine.errors();
    const std::size_t at = run.log.find("audio and MIDI threads:");
    if (at != std::string::npos) run.scheduling = run.log.substr(at, run.log.find('\n', at) - at);
    return run;
}

TEST(EngineUnderLoad, PlaysATransitionWithoutGapsAndOnTheGrid) {
    const TwoTrackSet set;
    const int busy = 2 * processors();
    const Played run = play(set, 60, {}, busy);
    const std::string context = "engine scheduling: \"" + run.scheduling + "\", " + std::to_string(busy) + " busy processes";
    EXPECT_TRUE(run.soundedToTheEnd) << context;
    ASSERT_GT(run.left.size(), static_cast<std::size_t>(55 * rate)) << context;
    ASSERT_GT(SoundServer::peak(run.left), 0.1f) << "the recording is silent; " << context;

    const std::vector<std::int64_t> gaps = dropouts(run.left);
    for (std::int64_t gap : gaps)
        ADD_FAILURE() << "a run of silence ends " << static_cast<double>(gap) / rate << " s into the recording; " << context;

    // Every kick on one grid of the set tempo, its phase set by the first kick.
    const std::vector<float> envelope = kickEnvelope(run.left);
    const float top = *std::max_element(envelope.begin(), envelope.end());
    const std::vector<std::int64_t> onsets = kickOnsets(envelope, 0.4f * top);
    const double beat = 60 / setBPM * rate;
    EXPECT_GE(onsets.size(), static_cast<std::size_t>(55 / (60 / setBPM))) << "kicks are missing; " << context;
    double farthest = 0;
    for (std::int64_t onset : onsets) {
        const double off = std::remainder(static_cast<double>(onset - onsets.front()), beat) / rate;
        farthest = std::max(farthest, std::abs(off));
        EXPECT_LE(std::abs(off), 0.005) << "the kick " << static_cast<double>(onset) / rate << " s into the recording is "
                                        << off * 1000 << " ms off the grid; " << context;
    }
    std::printf("%s; %zu kicks, at most %s ms off the grid, %zu gaps\n", context.c_str(), onsets.size(),
                Decimal::fixed(farthest * 1000, 1).c_str(), gaps.size());
}

TEST(EngineUnderLoad, PlaysOnAtTheFallbackWhenRealTimeIsRefused) {
    const TwoTrackSet set;
    const Played run = play(set, 4, {std::string(RealtimeScheduling::disableVariable) + "=1"}, 0);
    EXPECT_TRUE(run.soundedToTheEnd) << run.log;
    EXPECT_GT(SoundServer::peak(run.left), 0.1f) << "the recording is silent";
    EXPECT_NE(run.scheduling.find("nice"), std::string::npos) << run.log;
    EXPECT_NE(run.scheduling.find("fallback"), std::string::npos) << run.log;
    EXPECT_EQ(run.scheduling.find("SCHED_FIFO"), std::string::npos) << run.log;
}

}  // namespace
