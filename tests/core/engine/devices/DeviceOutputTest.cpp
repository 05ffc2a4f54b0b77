// Runs under scripts/with-audio: the device output on the private sound server's sinks, and
// the hand-driven and offline backends.
#include "SoundServer.h"

#include "engine/AudioDevices.h"
#include "fixtures/ManualDeviceOutput.h"
#include "engine/OfflineDeviceOutput.h"
#include "engine/PulseAudioDeviceOutput.h"
#include "engine/SetPlayerFailure.h"

#include "feed/HostTime.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using SoundServer::Recorder;
using SoundServer::TemporarySink;
using SoundServer::waitFor;

bool isOutputUnavailable(const std::function<void()>& action) {
    try {
        action();
    } catch (const SetPlayerFailure& f) {
        return f.failure == SetPlayerFailure::Case::outputUnavailable;
    }
    return false;
}

TEST(DeviceOutput, ChannelMap) {
    struct Case {
        std::int64_t channels, first;
        std::vector<int> expected;
    } cases[] = {
        {2, 0, {0, 1}},
        {8, 4, {-1, -1, -1, -1, 0, 1, -1, -1}},
        {1, 0, {0}},
        {4, 3, {-1, -1, -1, -1}},  // the pair does not fit
        {4, 2, {-1, -1, 0, 1}},
        {4, -1, {-1, -1, -1, -1}},  // a negative first channel never fits
        {1, -1, {-1}},
        {2, -2, {-1, -1}},
        {1, 1, {-1}},
        {0, 0, {}},
        {2, std::numeric_limits<std::int64_t>::max(), {-1, -1}},  // a client's absurd channel
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceOutput::channelMap(c.channels, c.first), c.expected) << c.channels << " from " << c.first;
}

// A render closure writing a ramp on the left and its negation on the right.
struct Ramp {
    std::int64_t calls = 0;
    AudioTimeStamp last;
    DeviceOutput::Render render() {
        return [this](float* left, float* right, std::int64_t frames, const AudioTimeStamp& stamp) {
            ++calls;
            last = stamp;
            for (std::int64_t i = 0; i < frames; ++i) {
                left[i] = static_cast<float>(i + 1);
                right[i] = -static_cast<float>(i + 1);
            }
        };
    }
};

TEST(ManualDeviceOutput, PlacesThePairAndFollowsItsState) {
    Ramp ramp;
    ManualDeviceOutput output(ramp.render(), 8, 0.02);
    EXPECT_TRUE(isOutputUnavailable([&] { output.start(); })) << "never placed";
    EXPECT_TRUE(isOutputUnavailable([&] { output.start(0, 0, 44100); })) << "no device";
    EXPECT_EQ(output.placed(), 0U);
    EXPECT_FALSE(output.running());

    output.start(7, 4, 48000);
    EXPECT_EQ(output.placed(), 7U);
    EXPECT_EQ(output.channel(), 4);
    EXPECT_TRUE(output.running());
    EXPECT_EQ(output.presentationLatency(), 0.02);
    const AudioTimeStamp stamp{123456789, true, 0};
    const auto heard = output.pull(3, stamp);
    EXPECT_EQ(ramp.last, stamp);
    const std::vector<float> silent(3, 0.0f), left{1, 2, 3}, right{-1, -2, -3};
    ASSERT_EQ(heard.size(), 8U);
    for (std::size_t c = 0; c < 8; ++c) EXPECT_EQ(heard[c], c == 4 ? left : c == 5 ? right : silent) << c;

    output.setLost(true);
    EXPECT_TRUE(output.wasLost());
    output.stop();
    EXPECT_FALSE(output.wasLost());
    output.setLost(false);
    output.start();
    EXPECT_TRUE(output.running());
    EXPECT_EQ(output.placed(), 7U) << "resumes where it was placed";
    output.stop();
    const auto calls = ramp.calls;
    EXPECT_EQ(output.pull(3, stamp)[4], silent) << "a stopped output renders nothing";
    EXPECT_EQ(ramp.calls, calls);
}

TEST(OfflineDeviceOutput, NeverPlaysOnADevice) {
    Ramp ramp;
    OfflineDeviceOutput output(ramp.render());
    output.start();
    EXPECT_TRUE(output.running());
    EXPECT_FALSE(output.wasLost());
    EXPECT_TRUE(isOutputUnavailable([&] { output.start(1, 0, 44100); }));
    EXPECT_EQ(output.placed(), 0U);
    EXPECT_EQ(ramp.calls, 0);
}

// A 1 kHz tone of amplitude 0.5 on both channels, with the time stamps it was given.
struct Tone {
    std::atomic<std::int64_t> calls{0};
    std::atomic<bool> stampsValid{false};
    std::atomic<std::int64_t> rendered{0};
    double rate = 44100;
    DeviceOutput::Render render() {
        return [this](float* left, float* right, std::int64_t frames, const AudioTimeStamp& stamp) {
            ++calls;
            if (stamp.hostTimeValid) stampsValid = true;
            for (std::int64_t i = 0; i < frames; ++i) {
                const double t = static_cast<double>(rendered + i) / rate;
                left[i] = right[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * t));
            }
            rendered += frames;
        };
    }
};

TEST(PulseAudioDeviceOutput, PlaysOnlyOnTheChosenPair) {
    struct Case {
        const char* sink;
        int channels;
        std::int64_t first;
        std::vector<int> heard;  // channels that carry the tone
    } cases[] = {{"ravelmint_octo", 8, 4, {4, 5}}, {"ravelmint_quad", 4, 3, {}}, {"ravelmint_main", 2, 0, {0, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sink);
        const auto device = AudioDevices::output(c.sink);
        ASSERT_TRUE(device);
        Tone tone;
        PulseAudioDeviceOutput output(tone.render());
        Recorder recorder(c.sink, c.channels, 44100);
        output.start(*device, c.first, 44100);
        EXPECT_EQ(output.placed(), *device);
        EXPECT_EQ(output.channel(), c.first);
        EXPECT_TRUE(output.running());
        EXPECT_TRUE(waitFor([&] { return tone.rendered > 44100 / 2; }));
        output.stop();
        waitFor([] { return false; }, 0.1);
        recorder.stop();
        EXPECT_TRUE(tone.stampsValid);
        for (int k = 0; k < c.channels; ++k) {
            const bool expected = std::find(c.heard.begin(), c.heard.end(), k) != c.heard.end();
            const float peak = SoundServer::peak(recorder.channel(k));
            if (expected)
                EXPECT_NEAR(peak, 0.5f, 0.02f) << "channel " << k;
            else
                EXPECT_LT(peak, 1e-4f) << "channel " << k;
        }
    }
}

TEST(PulseAudioDeviceOutput, StopsResumesAndNoticesALostDevice) {
    TemporarySink sink("ravelmint_lost", 2);
    const auto device = AudioDevices::output(sink.name);
    ASSERT_TRUE(device);
    Tone tone;
    PulseAudioDeviceOutput output(tone.render());
    EXPECT_TRUE(isOutputUnavailable([&] { output.start(); })) << "never placed";
    output.start(*device, 0, 44100);
    ASSERT_TRUE(waitFor([&] { return tone.calls > 0; }));

    output.stop();
    const auto calls = tone.calls.load();
    waitFor([] { return false; }, 0.15);
    EXPECT_EQ(tone.calls, calls) << "no render call while stopped";
    output.start();
    EXPECT_TRUE(waitFor([&] { return tone.calls > calls; })) << "resumes on the same device";
    EXPECT_EQ(output.placed(), *device);
    EXPECT_FALSE(output.wasLost());

    sink.unload();
    EXPECT_TRUE(waitFor([&] { return output.wasLost(); }));
    EXPECT_TRUE(output.running()) << "the output keeps its state; the owner decides";
    output.stop();
    EXPECT_FALSE(output.wasLost());
}

TEST(PulseAudioDeviceOutput, TheServersFirstSinkIsADeviceLikeAnyOther) {
    // The server numbers its sinks from 0; device ids never are 0, which means "not placed".
    const std::vector<AudioOutputDevice> devices = AudioDevices::outputs();
    ASSERT_FALSE(devices.empty());
    for (const AudioOutputDevice& d : devices) {
        EXPECT_NE(d.id, 0u) << d.uid;
        EXPECT_EQ(AudioDevices::output(d.uid), d.id) << d.uid;
        EXPECT_TRUE(AudioDevices::isAlive(d.id)) << d.uid;
    }
    Tone tone;
    PulseAudioDeviceOutput output(tone.render());
    output.start(devices.front().id, 0, 44100);
    ASSERT_TRUE(waitFor([&] { return tone.calls > 0; }));
    output.stop();
    EXPECT_NO_THROW(output.start()) << "resumes on the first sink";
    EXPECT_TRUE(output.running());
    EXPECT_FALSE(AudioDevices::isAlive(0));
}

TEST(PulseAudioDeviceOutput, FailedPlacementLeavesItUnplaced) {
    Tone tone;
    PulseAudioDeviceOutput output(tone.render());
    const auto main = AudioDevices::output("ravelmint_main");
    ASSERT_TRUE(main);
    output.start(*main, 0, 44100);
    EXPECT_TRUE(isOutputUnavailable([&] { output.start(0xfffffff0U, 0, 44100); }));
    EXPECT_EQ(output.placed(), 0U);
    EXPECT_FALSE(output.running());
    EXPECT_TRUE(isOutputUnavailable([&] { output.start(); }));
}

// Clicks of one frame on the left channel of a 48 kHz device, `spacing` seconds apart from
// half a second after the start on, each rendered where the output's time stamps plus its
// presentation latency say it is heard, and the device's monitor recorded meanwhile.
struct PlannedClicks {
    PlannedClicks(std::uint32_t device, const std::string& sink, int count, double spacing)
        : count(count), spacing(spacing), recorder(sink, 2, 48000) {
        output.start(device, 0, 48000);
        latency = output.presentationLatency();
        first = HostTime::now() + 0.5;
    }
    void stop() {
        output.stop();
        recorder.stop();
    }

    const int count;
    const double spacing;
    std::atomic<double> first{0}, latency{0};
    PulseAudioDeviceOutput output{[this](float* left, float* right, std::int64_t frames, const AudioTimeStamp& stamp) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        if (!stamp.hostTimeValid || first.load() == 0) return;
        const double heard = HostTime::seconds(stamp.hostTime) + latency.load();
        for (int k = 0; k < count; ++k) {
            const auto i = std::llround((first.load() + k * spacing - heard) * 48000);
            if (i >= 0 && i < frames) left[i] = 1.0f;
        }
    }};
    Recorder recorder;
};

// The time stamp of a buffer plus the device's presentation latency is when it is heard: a
// click rendered for host time T is recorded from the monitor at T. Single clicks can be
// heard late when a busy machine misses a deadline, so the check takes the median of eight.
TEST(PulseAudioDeviceOutput, TimeStampsAndLatencyGiveTheHeardTime) {
    const auto device = AudioDevices::output("ravelmint_48k");
    ASSERT_TRUE(device);
    constexpr int clickCount = 8;
    constexpr double spacing = 0.1;
    PlannedClicks planned(*device, "ravelmint_48k", clickCount, spacing);
    const double click = planned.first;
    waitFor([] { return false; }, 0.6 + clickCount * spacing);
    planned.stop();
    const Recorder& recorder = planned.recorder;
    const auto clicks = SoundServer::runs(recorder.channel(0));
    ASSERT_EQ(clicks.size(), static_cast<std::size_t>(clickCount));
    std::vector<double> errors;
    for (int k = 0; k < clickCount; ++k)
        errors.push_back(recorder.hostTimeOf(clicks[static_cast<std::size_t>(k)].start) - (click + k * spacing));
    std::nth_element(errors.begin(), errors.begin() + clickCount / 2, errors.end());
    // Within what the recording's own timing adds (a few milliseconds, the same for every
    // click), far below the latency itself.
    EXPECT_NEAR(errors[clickCount / 2], 0, 0.015) << "latency " << planned.latency.load();
}

// A server that stalls (a loaded machine stops it for half a second) plays the time it missed
// at once from what it holds of the stream, then waits for more: what is written after the
// stall is heard that much later, and within a second the time stamps say so again, to the
// millisecond, where the server's interpolated latency took tens of seconds to settle.
TEST(PulseAudioDeviceOutput, TimeStampsGiveTheHeardTimeAgainSoonAfterTheServerStalls) {
    const char* server = std::getenv("PULSE_RAVELMINT_PID");
    ASSERT_TRUE(server) << "runs under scripts/with-audio";
    const auto device = AudioDevices::output("ravelmint_48k");
    ASSERT_TRUE(device);
    constexpr int clickCount = 45;
    constexpr double spacing = 0.1;
    PlannedClicks planned(*device, "ravelmint_48k", clickCount, spacing);
    const double click = planned.first;
    waitFor([] { return false; }, 1.5);
    const std::size_t readingsBefore = planned.recorder.readings();
    const pid_t pid = static_cast<pid_t>(std::atol(server));
    const double stalled = HostTime::now();
    ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGCONT);
    const double resumed = HostTime::now();
    waitFor([] { return false; }, click + clickCount * spacing + 0.3 - HostTime::now());
    planned.stop();
    const Recorder& recorder = planned.recorder;

    // Each click heard before the stall and from a second after it, against the one meant
    // there; the recording's own timing adds the same to both.
    std::vector<double> before, after;
    for (const auto& run : SoundServer::runs(recorder.channel(0))) {
        const double heard = recorder.hostTimeOf(run.start, readingsBefore);
        const double meant = click + std::round((heard - click) / spacing) * spacing;
        if (meant < stalled) before.push_back(heard - meant);
        if (meant >= resumed + 1.0) after.push_back(heard - meant);
    }
    const auto expected = static_cast<std::size_t>(std::floor((click + (clickCount - 1) * spacing - resumed - 1.0) / spacing)) + 1;
    ASSERT_GE(after.size() + 1, expected) << "clicks missing after the stall";
    ASSERT_FALSE(before.empty());
    auto median = [](std::vector<double> x) {
        std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2), x.end());
        return x[x.size() / 2];
    };
    // A heard time left behind by the stall is off by tens of milliseconds for seconds; a
    // third of that leaves room for a busy machine's readings.
    EXPECT_NEAR(median(after), median(before), 0.012) << "latency " << planned.latency.load();
}

}  // namespace
