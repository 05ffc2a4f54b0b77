// Runs under scripts/with-audio: sync pulses on a 48 kHz sink of the private sound server,
// recorded from its monitor.
#include "SoundServer.h"

#include "engine/AudioDevices.h"
#include "engine/SetPlayerFailure.h"
#include "engine/SyncPulseOutput.h"

#include "feed/HostTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using SoundServer::Recorder;
using SoundServer::TemporarySink;
using SoundServer::waitFor;

constexpr double rate = 48000;

// A clock of a player at 120 BPM whose playhead is at `beat` at host time `at`.
std::shared_ptr<PlayheadClock> playingClock(double beat, double at) {
    auto clock = std::make_shared<PlayheadClock>(rate);
    clock->setFramesPerBeat(24000);
    clock->publish(std::llround(beat * 24000), AudioTimeStamp{HostTime::ticks(at), true, 0});
    return clock;
}

void pause(double seconds) { waitFor([] { return false; }, seconds); }

TEST(SyncPulseOutput, PulsesOnEveryEighthFromTheNextBarLine) {
    TemporarySink sink("ravelmint_pulses", 2, 48000);
    Recorder recorder(sink.name, 2, 48000);
    SyncPulseOutput pulses;
    const double t0 = HostTime::now();
    pulses.follow(playingClock(2.5, t0));  // mid-bar: the next bar line (beat 4) is 0.75 s on
    pulses.setOutput(sink.name, 0);
    pulses.setPlaying(true);
    ASSERT_TRUE(waitFor([&] { return pulses.output().running(); }));
    pause(1.6);
    const double offsetAt = HostTime::now();
    pulses.setOffset(0.010);
    pause(1.0);
    pulses.stopPlaying();
    pulses.setOutput(std::nullopt, 0);
    pause(0.1);
    recorder.stop();
    EXPECT_EQ(pulses.takeOutputFailure(), nullptr);

    EXPECT_LT(SoundServer::peak(recorder.channel(1)), 1e-6f) << "the right channel is silent";
    const auto left = recorder.channel(0);
    const auto train = SoundServer::runs(left);
    ASSERT_GE(train.size(), 8U);
    // Within the precision of the stream's heard time: it starts from one latency reading of
    // the server, which wobbles on a busy machine, and lets later readings differ by up to
    // 15 ms before it follows them. Far below a latency all the same.
    EXPECT_NEAR(recorder.hostTimeOf(train[0].start), t0 + 0.75, 0.015) << "the first pulse falls on the bar line";

    // A busy machine can make the stream miss a deadline now and then: the pulse of that
    // moment comes late or cut short, and the next ones fall on their eighth notes again, so a
    // glitch spoils the intervals on both sides of one pulse, or one interval where the stream
    // took up a new reading of its time. Such glitches aside, pulses are 240 frames at full
    // scale, 12000 frames apart, on the eighth notes: a pulse is in place when it lies exactly
    // an eighth from its neighbour on at least one side. However many glitches a loaded machine
    // makes, most pulses are in place; a train off its eighths, or jittering by a frame or more,
    // has none.
    std::size_t inPlace = 0, fullLength = 0;
    const auto exactInterval = [&](std::size_t k) {
        return k > 0 && k < train.size() && std::abs(train[k].start - train[k - 1].start - 12000) <= 12;
    };
    std::vector<double> before, after;  // how late each pulse is heard against its eighth note
    for (std::size_t k = 0; k < train.size(); ++k) {
        EXPECT_GE(left[static_cast<std::size_t>(train[k].start)], 0.999f) << "full scale";
        if (train[k].length == 240) ++fullLength;
        if (exactInterval(k) || exactInterval(k + 1)) ++inPlace;
        const double heard = recorder.hostTimeOf(train[k].start);
        const double late = heard - (t0 + 0.75 + 0.25 * std::round((heard - t0 - 0.75) / 0.25));
        if (heard < offsetAt - 0.05) before.push_back(late);
        if (heard > offsetAt + 0.3) after.push_back(late);
    }
    EXPECT_GE(inPlace * 4, train.size() * 3) << inPlace << " of " << train.size() << " in place";
    EXPECT_GE(fullLength * 4, train.size() * 3) << fullLength << " of " << train.size();
    ASSERT_GE(before.size(), 3U);
    ASSERT_GE(after.size(), 3U);
    const auto median = [](std::vector<double> x) {
        std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2), x.end());
        return x[x.size() / 2];
    };
    EXPECT_NEAR(median(before), 0.0, 0.015);
    EXPECT_NEAR(median(after) - median(before), 0.010, 0.002) << "the offset moves the pulses 10 ms later";
}

TEST(SyncPulseOutput, RaisesThePulseVolumeWhilePlayingAndPutsItBack) {
    TemporarySink sink("ravelmint_pulse_volume", 2, 48000);
    const auto device = AudioDevices::output(sink.name);
    ASSERT_TRUE(device);
    const auto control = *AudioDevices::ownVolumeControl(*device, 0);
    const auto whole = *AudioDevices::volumeControl(*device, 0);

    struct Case {
        const char* what;
        std::optional<float> userSets;  // during the set
        float expectedAfter;
        bool mutedAfter;
    } cases[] = {{"untouched", std::nullopt, 0.4f, true}, {"changed by the user", 0.7f, 0.7f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control.setVolume(0.4f);
        control.setMuted(true);
        SyncPulseOutput pulses;
        pulses.follow(playingClock(0, HostTime::now()));
        pulses.setOutput(sink.name, 0);
        pulses.setPlaying(true);
        EXPECT_TRUE(waitFor([&] { return control.volume() == 1.0f && control.isMuted() == false; }));
        EXPECT_EQ(whole.volume(), 1.0f);
        if (c.userSets) control.setVolume(*c.userSets);
        pulses.stopPlaying();
        EXPECT_NEAR(control.volume().value_or(-1), c.expectedAfter, 1e-4);
        EXPECT_EQ(control.isMuted(), c.mutedAfter);
    }
}

TEST(SyncPulseOutput, UnusableOrAbsentDevices) {
    SyncPulseOutput pulses;
    pulses.follow(playingClock(0, HostTime::now()));
    // The pair does not fit, and a negative channel is never an index.
    for (std::int64_t first : {2, -1}) {
        SCOPED_TRACE(first);
        pulses.setOutput("ravelmint_48k", first);
        std::exception_ptr failure;
        ASSERT_TRUE(waitFor([&] { return (failure = pulses.takeOutputFailure()) != nullptr; }));
        try {
            std::rethrow_exception(failure);
        } catch (const SetPlayerFailure& f) {
            EXPECT_EQ(f.failure, SetPlayerFailure::Case::outputUnavailable);
        } catch (...) {
            ADD_FAILURE() << "another error";
        }
        EXPECT_FALSE(pulses.output().running());
    }

    // An absent device: silent and no error, until it is plugged in.
    pulses.setOutput("ravelmint_later", 0);
    pause(0.2);
    pulses.switchToPendingOutput();
    pause(0.2);
    EXPECT_FALSE(pulses.output().running());
    EXPECT_EQ(pulses.takeOutputFailure(), nullptr);
    TemporarySink later("ravelmint_later", 2, 48000);
    pulses.switchToPendingOutput();
    EXPECT_TRUE(waitFor([&] { return pulses.output().running(); })) << "starts within one tick of plugging it in";

    // Lost while playing: the next tick notices, stops and waits for it again.
    later.unload();
    ASSERT_TRUE(waitFor([&] {
        pulses.switchToPendingOutput();
        return !pulses.output().running();
    }));
    EXPECT_EQ(pulses.takeOutputFailure(), nullptr);
}

}  // namespace
