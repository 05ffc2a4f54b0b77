#include "platform/HeardTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace heard_timeline_test {

constexpr double rate = 44100;

// The origin the timeline holds: when frame 0 is heard.
double originOf(const HeardTimeline& timeline) { return timeline.heardAt(0).value(); }

TEST(HeardTimeline, FramesPlayBackToBackFromWhatWasRead) {
    HeardTimeline timeline(rate);
    EXPECT_FALSE(timeline.heardAt(0)) << "nothing read or guessed yet";

    timeline.guess(4410, 100.0);
    EXPECT_DOUBLE_EQ(*timeline.heardAt(4410), 100.0);
    EXPECT_DOUBLE_EQ(*timeline.heardAt(4410 + 44100), 101.0);
    timeline.guess(0, 50.0);
    EXPECT_DOUBLE_EQ(*timeline.heardAt(4410), 100.0) << "a guess only stands in for what is not known";

    // The first reading replaces the guess, however far from it.
    timeline.read(8820, 100.130);
    EXPECT_NEAR(*timeline.heardAt(8820), 100.130, 1e-9);
    EXPECT_NEAR(*timeline.heardAt(8820 + 22050), 100.630, 1e-9);

    timeline.reset();
    EXPECT_FALSE(timeline.heardAt(0));
}

// Readings scatter by a millisecond or so and one alone may be stamped late; the origin moves
// only when two in a row agree it lies elsewhere, and then to the earlier of them.
TEST(HeardTimeline, OnlyReadingsThatAgreeMoveTheOrigin) {
    struct Case {
        const char* what;
        std::vector<double> readingsMs;  // each reading's origin, relative to the first one's
        double expectedMs;
    } cases[] = {
        {"scattered within the steady band", {1.0, -1.2, 1.4, 0.3}, 0},
        {"one reading stamped late", {40, 0.2}, 0},
        {"two far readings that disagree", {40, 20, 0.5}, 0},
        {"two in a row that agree", {40, 40.6}, 40},
        {"the earlier of two that agree", {40.6, 40}, 40},
        {"earlier music, read twice", {-12, -12.3}, -12.3},
        {"agreement broken by a steady reading", {40, 0.1, 40.2}, 0},
        {"a move, then scatter around it", {40, 40.6, 41.2, 39.1}, 40},
    };
    for (const auto& c : cases) {
        HeardTimeline timeline(rate);
        timeline.read(0, 10.0);
        for (std::size_t i = 0; i < c.readingsMs.size(); ++i) {
            const double frame = 4410.0 * static_cast<double>(i + 1);
            timeline.read(frame, 10.0 + c.readingsMs[i] / 1e3 + frame / rate);
        }
        EXPECT_NEAR((originOf(timeline) - 10.0) * 1e3, c.expectedMs, 1e-6) << c.what;
    }
}

// The stream ran dry: nothing from the frame where it ran out is heard before the server's
// latency from now, and the reading that follows the restart counts at once.
TEST(HeardTimeline, RunningDryMovesEveryLaterFrameAndTheNextReadingCounts) {
    HeardTimeline timeline(rate);
    timeline.read(0, 10.0);
    // Frame 44100 was due at 11.0; the stream ran out there, noticed at 11.4.
    timeline.ranDry(44100, 11.4, 0.009);
    EXPECT_NEAR(*timeline.heardAt(44100), 11.409, 1e-9);
    EXPECT_NEAR(*timeline.heardAt(44100 + 4410), 11.509, 1e-9);
    // Playing again from 11.412: one reading, close to the guess, stands as it is.
    timeline.read(44100 + 441, 11.422);
    EXPECT_NEAR(*timeline.heardAt(44100), 11.412, 1e-9);
    // From there on a single reading stamped late changes nothing.
    timeline.read(88200, 12.450);
    EXPECT_NEAR(*timeline.heardAt(44100), 11.412, 1e-9);

    // A stream that ran dry before the origin it holds says nothing new.
    HeardTimeline ahead(rate);
    ahead.read(0, 10.0);
    ahead.ranDry(0, 9.0, 0.009);
    EXPECT_NEAR(originOf(ahead), 10.0, 1e-9);
}

// A device whose clock runs 150 ppm faster than the host's: the origin follows in steps no
// larger than the steady band plus one reading's drift, and frames between steps stay at
// the stream's own rate.
TEST(HeardTimeline, ADeviceClockRunningApartIsFollowedInSmallSteps) {
    HeardTimeline timeline(rate);
    const double drift = -150e-6;  // the origin moves this much each second
    double previous = 10.0;
    int steps = 0;
    for (int k = 0; k <= 600; ++k) {  // a reading every 0.1 s for a minute
        const double at = 10.0 + 0.1 * k;
        const double truth = 10.0 + drift * (at - 10.0);
        timeline.read((at - truth) * rate, at);
        const double origin = originOf(timeline);
        EXPECT_LE(std::abs(origin - truth), HeardTimeline::steadySeconds + 0.2 * std::abs(drift) + 1e-9) << "at " << at;
        if (origin != previous) {
            ++steps;
            EXPECT_LE(std::abs(origin - previous), HeardTimeline::steadySeconds + 0.2 * std::abs(drift) + 1e-9);
        }
        previous = origin;
    }
    // 9 ms over the minute, in steps of about the steady band.
    EXPECT_GE(steps, 5);
    EXPECT_LE(steps, 7);
}

}  // namespace heard_timeline_test
