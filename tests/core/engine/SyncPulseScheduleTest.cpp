#include "engine/SyncPulseOutput.h"
#include "engine/SyncPulseSchedule.h"

#include "feed/HostTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double pulseRate = 48000;    // 120 BPM: 2 beats, 4 eighths per second, 12000 frames per eighth
constexpr double start = 100.0;   // host time of the first rendered frame
constexpr std::int64_t block = 512;

struct Pulse {
    std::int64_t frame, length;
    bool operator==(const Pulse&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pulse& p) { return os << p.frame << "+" << p.length; }

// Renders buffers one after another, as a device would, and collects the pulses.
struct Train {
    SyncPulseSchedule schedule;
    std::vector<float> out;

    // `buffers` buffers of `frames` frames while the followed playhead is at `beat` at host
    // time `start` (nullopt: not playing).
    void play(std::int64_t buffers, std::optional<double> beat, std::int64_t frames = block) {
        std::vector<float> buffer(static_cast<std::size_t>(frames));
        for (std::int64_t b = 0; b < buffers; ++b) {
            const double heardAt = start + static_cast<double>(out.size()) / pulseRate;
            std::optional<PlayheadClock::Position> position;
            if (beat) position = PlayheadClock::Position{*beat, start, 2.0};
            schedule.render(buffer.data(), frames, heardAt, pulseRate, position);
            out.insert(out.end(), buffer.begin(), buffer.end());
        }
    }
    void playUntil(std::int64_t frame, std::optional<double> beat) {
        while (static_cast<std::int64_t>(out.size()) < frame) play(1, beat);
    }

    std::vector<Pulse> pulses(std::int64_t from = 0) const {
        std::vector<Pulse> result;
        for (auto i = static_cast<std::size_t>(from); i < out.size(); ++i) {
            if (out[i] == 0.0f) continue;
            EXPECT_EQ(out[i], 1.0f);
            std::size_t j = i;
            while (j < out.size() && out[j] == 1.0f) ++j;
            result.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(j - i)});
            i = j;
        }
        return result;
    }
};

std::vector<Pulse> every12000(std::int64_t first, int count) {
    std::vector<Pulse> result;
    for (int k = 0; k < count; ++k) result.push_back({first + 12000 * k, 240});
    return result;
}

TEST(SyncPulseSchedule, FivemillisecondPulsesOnEveryEighth) {
    Train t;
    t.playUntil(12000 * 4 + 300, 0.0);
    EXPECT_EQ(t.pulses(), every12000(0, 5));
    EXPECT_EQ(t.schedule.sent, 5);

    SyncPulseSchedule at44k;
    std::vector<float> buffer(512);
    at44k.render(buffer.data(), 512, start, 44100, PlayheadClock::Position{0, start, 2.0});
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 1.0f), 221);
}

TEST(SyncPulseSchedule, StartingMidBarWaitsForTheNextBarLine) {
    Train t;
    t.playUntil(12000 * 5 + 300, 2.5);  // eighth 5: the bar line is eighth 8, three eighths on
    EXPECT_EQ(t.pulses(), every12000(36000, 3));
}

TEST(SyncPulseSchedule, JumpsKeepTheCountInBarPhase) {
    struct Case {
        const char* what;
        double beatsJumped;
        std::int64_t firstAfter;  // frame of the first pulse after the jump
    } cases[] = {
        // 13 pulses sent; half a bar on the position heard at the jump is eighth 16.03, and
        // the first eighth with remainder 5 after it is 21, heard 17 eighths after the start.
        {"half a bar", 2, 17 * 12000},
        // Two bars: outside the window, resynchronised, and on the very next eighth.
        {"two bars", 8, 13 * 12000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Train t;
        t.playUntil(12 * 12000 + 300, 0.0);
        ASSERT_EQ(t.schedule.sent, 13);
        const auto jumpedAt = static_cast<std::int64_t>(t.out.size());
        t.playUntil(c.firstAfter + 12000 * 2 + 300, c.beatsJumped);
        EXPECT_EQ(t.pulses(jumpedAt), every12000(c.firstAfter, 3));
    }
}

TEST(SyncPulseSchedule, PulseCutByTheBufferEndContinuesInTheNext) {
    SyncPulseSchedule s;
    std::vector<float> a(512), b(512);
    // Eighth 8 is heard 412 frames into the first buffer.
    const PlayheadClock::Position p{4.0, start + 412 / pulseRate, 2.0};
    s.render(a.data(), 512, start, pulseRate, p);
    s.render(b.data(), 512, start + 512 / pulseRate, pulseRate, p);
    EXPECT_EQ(std::count(a.begin(), a.begin() + 412, 1.0f), 0);
    EXPECT_EQ(std::count(a.begin() + 412, a.end(), 1.0f), 100);
    EXPECT_EQ(std::count(b.begin(), b.begin() + 140, 1.0f), 140);
    EXPECT_EQ(std::count(b.begin() + 140, b.end(), 1.0f), 0);
    EXPECT_EQ(s.sent, 1);
    EXPECT_EQ(s.remaining, 0);
}

TEST(SyncPulseSchedule, LatePulsePlaysAtOnceInFull) {
    SyncPulseSchedule s{8, 8, 0};
    std::vector<float> a(512);
    // Eighth 8.1 is heard at the buffer's start: pulse 8 is 1200 frames late.
    s.render(a.data(), 512, start, pulseRate, PlayheadClock::Position{4.05, start, 2.0});
    EXPECT_EQ(std::count(a.begin(), a.begin() + 240, 1.0f), 240);
    EXPECT_EQ(std::count(a.begin() + 240, a.end(), 1.0f), 0);
    EXPECT_EQ(s.nextPulse, 9);

    SyncPulseSchedule empty{8, 8, 0};
    empty.render(a.data(), 0, start, pulseRate, PlayheadClock::Position{4.05, start, 2.0});
    EXPECT_EQ(empty.sent, 8) << "an empty buffer plays nothing";
}

TEST(SyncPulseSchedule, PauseStopsTheTrainAndPlayKeepsItsCount) {
    Train t;
    t.playUntil(3 * 12000 + 300, 0.0);  // pulses 0, 1, 2, 3
    ASSERT_EQ(t.schedule.sent, 4);
    t.playUntil(6 * 12000, std::nullopt);
    EXPECT_EQ(t.schedule.nextPulse, std::nullopt);
    EXPECT_EQ(t.schedule.sent, 4);
    EXPECT_EQ(t.pulses(3 * 12000 + 300).size(), 0U);
    // Playing again from beat 0 at the start time: the position heard is eighth 6; the
    // first eighth with remainder 4 is 12.
    t.playUntil(13 * 12000 + 300, 0.0);
    EXPECT_EQ(t.pulses(6 * 12000), every12000(12 * 12000, 2));
}

TEST(SyncPulseSchedule, NoPositionOrBrokenTempoWritesSilence) {
    struct Case {
        std::optional<PlayheadClock::Position> position;
        double sampleRate;
    } cases[] = {{std::nullopt, pulseRate},
                 {PlayheadClock::Position{0, start, 0}, pulseRate},
                 {PlayheadClock::Position{0, start, std::nan("")}, pulseRate},
                 {PlayheadClock::Position{0, start, 2}, 0}};
    for (const auto& c : cases) {
        SyncPulseSchedule s;
        std::vector<float> a(512, 0.5f);
        s.render(a.data(), 512, start, c.sampleRate, c.position);
        EXPECT_EQ(std::count(a.begin(), a.end(), 0.0f), 512);
        EXPECT_EQ(s.nextPulse, std::nullopt);
    }
}

// The pulse renderer adds the device's latency to the buffer's time stamp once and moves the
// pulses by the offset; the right channel stays silent.
TEST(SyncPulseOutput, RendererPlacesPulsesByLatencyAndOffset) {
    struct Case {
        double offset;
        std::int64_t expected;
    } cases[] = {{0.0, 0}, {0.010, 480}, {-0.005, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        auto clock = std::make_shared<PlayheadClock>(pulseRate);
        clock->setFramesPerBeat(24000);
        clock->publish(0, AudioTimeStamp{HostTime::ticks(start), true, 0});  // beat 0 heard at `start`
        SyncPulseOutput::Shared shared;
        shared.followed = clock;
        shared.latency = 0.02;
        shared.sampleRate = pulseRate;
        shared.offset = c.offset;
        std::vector<float> left(1024, 0.5f), right(1024, 0.5f), all;
        // The first buffer reaches the device 20 ms before it is heard at `start`.
        for (int b = 0; b < 100; ++b) {
            const double reaches = start - 0.02 + b * 1024 / pulseRate;
            shared.render(left.data(), right.data(), 1024, AudioTimeStamp{HostTime::ticks(reaches), true, b * 1024});
            all.insert(all.end(), left.begin(), left.end());
            EXPECT_EQ(std::count(right.begin(), right.end(), 0.0f), 1024);
        }
        std::int64_t first = -1;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == 1.0f) {
                first = static_cast<std::int64_t>(i);
                break;
            }
        if (c.expected >= 0) {
            EXPECT_NEAR(static_cast<double>(first), static_cast<double>(c.expected), 1.0);
        } else {
            // Eighth 0 would be before the start: the train begins with eighth 8.
            EXPECT_NEAR(static_cast<double>(first), 8 * 12000 - 240, 1.0);
        }
    }
}

TEST(SyncPulseOutput, RendererWithoutValidTimeOrClockIsSilent) {
    auto clock = std::make_shared<PlayheadClock>(pulseRate);
    clock->setFramesPerBeat(24000);
    clock->publish(0, AudioTimeStamp{HostTime::ticks(start), true, 0});
    SyncPulseOutput::Shared shared;
    shared.sampleRate = pulseRate;
    std::vector<float> left(1024), right(1024);
    shared.render(left.data(), right.data(), 1024, AudioTimeStamp{HostTime::ticks(start), true, 0});
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), 1024) << "no clock followed";
    shared.followed = clock;
    shared.render(left.data(), right.data(), 1024, AudioTimeStamp{HostTime::ticks(start), false, 0});
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), 1024) << "no valid host time";
    shared.render(left.data(), right.data(), 1024, AudioTimeStamp{HostTime::ticks(start), true, 0});
    EXPECT_EQ(std::count(left.begin(), left.end(), 1.0f), 240);
}

}  // namespace
