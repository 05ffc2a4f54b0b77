// A set as a user's would run: two synthesized tracks analysed by the real analyzer, planned
// into a layout, played by the real engine program on the private sound server, and heard
// through the main sink's monitor.

#include "analysis/AnalysisPipeline.h"
#include "config/AppConfig.h"
#include "core/engine/devices/SoundServer.h"
#include "core/engine/endtoend/EndToEnd.h"
#include "core/service/server/EngineTestClient.h"
#include "fixtures/Fixtures.h"
#include "set/SetLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace EndToEnd;

constexpr double outgoingBass = 41.2;  // E1, under the A minor chord of the first track
constexpr double incomingBass = 73.4;  // D2, under the D major chord of the second track

// The magnitude of frequency `hz` in x[from, to), normalized by the window's length.
double toneLevel(const std::vector<float>& x, std::int64_t from, std::int64_t to, double hz) {
    double re = 0, im = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < std::min<std::int64_t>(to, std::ssize(x)); ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += x[static_cast<std::size_t>(i)] * std::cos(phase);
        im += x[static_cast<std::size_t>(i)] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

TEST(SetPlaysEndToEnd, TwoTracksMixOnTheSetGridAndPlayOnWithoutTheApplication) {
    Fixtures::TempDir folder;
    Fixtures::TempHome home;
    const auto first = Fixtures::write(track(124, 32, {220.0, 261.63, 329.63}, outgoingBass), Fixtures::Format::wav,
                                       folder.path(), "first");
    const auto second = Fixtures::write(track(128, 32, {293.66, 369.99, 440.0}, incomingBass), Fixtures::Format::wav,
                                        folder.path(), "second");

    // Analyse both with the real analyzer and plan a short transition with a low swap.
    AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};
    std::vector<SetEntry> entries(2);
    std::vector<TrackAnalysis> analyses;
    for (const auto& file : {first, second}) {
        const FileUrl url = FileUrl::fromPath(file.string());
        analyses.push_back(pipeline.analyze(url, true).get().analysis);
    }
    EXPECT_NEAR(analyses[0].grid.bpm, 124, 0.5);
    EXPECT_NEAR(analyses[1].grid.bpm, 128, 0.5);
    SetLayout::Tracks tracks;
    for (std::size_t i = 0; i < 2; ++i) {
        entries[i].id = Uuid::random();
        entries[i].file = FileUrl::fromPath((i == 0 ? first : second).string());
        tracks[entries[i].id] = SetLayout::TrackInfo{&analyses[i], std::nullopt};
    }
    entries[1].overlapBars = 4;
    entries[1].bassSwapBar = 2;
    const SetLayout layout = SetLayout::planned(setBPM, entries, tracks, 8, SwapBands{SwapBand::low});
    ASSERT_EQ(layout.entries.size(), 2u);
    const PlacedEntry& incoming = layout.entries[1];
    ASSERT_TRUE(incoming.bassSwapBar);
    ASSERT_GT(incoming.overlapBars, 0);
    const double transitionStart = static_cast<double>(incoming.startBar);
    const double lowSwap = transitionStart + static_cast<double>(*incoming.bassSwapBar);
    const double transitionEnd = transitionStart + static_cast<double>(incoming.overlapBars);

    // The engine, started the way the application starts it.
    const std::string paths[] = {(folder.path() / "engine.sock").string(), (folder.path() / "feed.sock").string(),
                                 (folder.path() / "tap.sock").string()};
    EngineProgram engine({paths[0], paths[1], paths[2]});
    SoundServer::Recorder recorder("ravelmint_main", 2, static_cast<int>(rate));

    auto client = std::make_unique<EngineTestClient>(paths[0]);
    client->request(hello());
    const Uuid main = createdID(client->request(createMain(FileUrl::fromPath((folder.path() / "set.rvm").string()))));
    EXPECT_TRUE(isDone(client->request(command(main, PlayerCommand::Load{layout}))));
    const double from = transitionStart - 1.5;
    EXPECT_TRUE(isDone(client->request(command(main, PlayerCommand::PlayFrom{layout.time(from)}))));

    // Wait until it sounds, noting where the set is at which host time.
    std::optional<EnginePlayerState> state;
    double stateAt = 0;
    ASSERT_TRUE(SoundServer::waitFor(
        [&] {
            const EngineState engineState = client->request(hello()).state;
            state = engineState.main;
            stateAt = engineState.hostTime;
            return state && state->isSounding;
        },
        10));
    const double setTimeAtZero = state->currentTime - stateAt;  // set time = host time + this, roughly

    // The application goes away mid-play without a word, as when it is killed.
    std::this_thread::sleep_for(std::chrono::duration<double>(layout.time(transitionStart) - state->currentTime));
    ::shutdown(client->socket->descriptor(), SHUT_RDWR);
    client.reset();

    const double until = layout.time(transitionEnd + 1);
    const double remaining = until - (SoundServer::now() + setTimeAtZero);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(remaining, 0.0) + 0.3));

    // A new application connection finds the player still sounding.
    EngineTestClient again(paths[0]);
    const EngineState after = again.request(hello()).state;
    ASSERT_TRUE(after.main);
    EXPECT_EQ(after.main->id, main);
    EXPECT_TRUE(after.main->isSounding);
    EXPECT_GT(after.main->currentTime, layout.time(transitionEnd));
    recorder.stop();

    const std::vector<float> left = recorder.channel(0);
    ASSERT_GT(left.size(), static_cast<std::size_t>(rate * 5));
    ASSERT_GT(SoundServer::peak(left), 0.1f) << "the recording is silent";

    // A recorded frame's set time, from the host time it was heard at.
    auto setTimeOf = [&](std::int64_t frame) { return recorder.hostTimeOf(frame) + setTimeAtZero; };
    auto frameOf = [&](double setSeconds) {
        return static_cast<std::int64_t>(std::llround((setSeconds - setTimeAtZero - recorder.hostTimeOf(0)) * rate));
    };

    // Every kick from the bar before the transition to the bar after it lies on one beat grid
    // of the set tempo: both tracks are stretched to it and laid beat on beat. The analysis
    // places a track's beats a few milliseconds off its real kicks, and the engine follows
    // the analysis, so each kick is expected that far (at the set tempo) off the grid.
    const std::vector<float> envelope = kickEnvelope(left);
    const float top = *std::max_element(envelope.begin(), envelope.end());
    std::vector<std::int64_t> onsets = kickOnsets(envelope, 0.4f * top);
    const double beat = 60 / setBPM;
    auto expectedOffset = [&](double setBar) {
        // The lows come from the outgoing track until the low swap, then from the incoming.
        const bool isIncoming = setBar >= lowSwap;
        const PlacedEntry& entry = layout.entries[isIncoming ? 1 : 0];
        const BeatGrid& grid = analyses[isIncoming ? 1 : 0].grid;
        const double realBPM = isIncoming ? 128 : 124;
        const double analysedBeat = std::round((setBar - static_cast<double>(entry.trackOrigin())) * 4);
        const double analysedTime = grid.firstDownbeat + analysedBeat * 60 / grid.bpm;
        const double realTime = std::round(analysedTime * realBPM / 60) * 60 / realBPM;
        return (realTime - analysedTime) * grid.bpm / setBPM;
    };
    std::vector<double> kicks;  // recording seconds minus the expected offset
    for (std::int64_t onset : onsets) {
        const double setBar = setTimeOf(onset) / layout.barDuration();
        if (setBar < transitionStart - 1 || setBar > transitionEnd + 0.9 || std::abs(setBar - lowSwap) < 0.1) continue;
        kicks.push_back(static_cast<double>(onset) / rate - expectedOffset(setBar));
    }
    ASSERT_GE(kicks.size(), static_cast<std::size_t>((incoming.overlapBars + 1) * 4)) << "kicks are missing";
    // The grid's phase in the recording is its one unknown (the recording's own latency): the
    // one that leaves the smallest largest deviation, halfway between the extremes. A
    // machine too busy to feed the sound server in time makes it play a gap of silence,
    // which moves everything after it; the phase is then found again after each gap.
    const std::vector<std::int64_t> gaps = dropouts(left);
    if (!gaps.empty()) std::printf("the sound server played %zu gaps of silence\n", gaps.size());
    std::vector<std::vector<double>> segments(gaps.size() + 1);
    for (double kick : kicks) {
        const auto frame = static_cast<std::int64_t>((kick + 0.02) * rate);
        segments[static_cast<std::size_t>(std::upper_bound(gaps.begin(), gaps.end(), frame) - gaps.begin())].push_back(kick);
    }
    for (const std::vector<double>& segment : segments) {
        if (segment.empty()) continue;
        std::vector<double> deviations;
        for (double kick : segment) deviations.push_back(std::remainder(kick - segment.front(), beat));
        const auto [earliest, latest] = std::minmax_element(deviations.begin(), deviations.end());
        const double phase = (*earliest + *latest) / 2;
        for (std::size_t i = 0; i < segment.size(); ++i) {
            EXPECT_LE(std::abs(deviations[i] - phase), 0.005)
                << "kick at set bar " << (segment[i] + setTimeAtZero + recorder.hostTimeOf(0)) / layout.barDuration();
        }
    }

    // The outgoing track's bass is there before the transition and gone after the low swap;
    // the incoming track's bass has come in.
    const auto bar = [&](double b) { return frameOf(layout.time(b)); };
    const double outgoingBefore = toneLevel(left, bar(transitionStart - 1) + 4410, bar(transitionStart) - 4410, outgoingBass);
    const double outgoingAfter = toneLevel(left, bar(lowSwap + 1) + 4410, bar(lowSwap + 2) - 4410, outgoingBass);
    const double incomingAfter = toneLevel(left, bar(lowSwap + 1) + 4410, bar(lowSwap + 2) - 4410, incomingBass);
    EXPECT_GT(outgoingBefore, 0.01);
    EXPECT_LT(outgoingAfter, 0.1 * outgoingBefore);
    EXPECT_GT(incomingAfter, 0.3 * outgoingBefore);

    EXPECT_TRUE(isDone(again.request(quit())));
}

}  // namespace
