#include "remote/RemoteBitRate.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The rate after each of `frames` frames, frame 1 first, with the lag `lagAt(frame)`.
std::vector<std::int64_t> ratesOver(int frames, const std::function<double(int)>& lagAt) {
    RemoteBitRate ladder{AppConfig::Remote{}};
    std::vector<std::int64_t> rates{ladder.current()};  // index 0: before the first frame
    for (int frame = 1; frame <= frames; ++frame) rates.push_back(ladder.advance(lagAt(frame)));
    return rates;
}

// The frames at which the rate changed, with the new rate.
std::vector<std::pair<int, std::int64_t>> changes(const std::vector<std::int64_t>& rates) {
    std::vector<std::pair<int, std::int64_t>> found;
    for (std::size_t frame = 1; frame < rates.size(); ++frame)
        if (rates[frame] != rates[frame - 1]) found.emplace_back(static_cast<int>(frame), rates[frame]);
    return found;
}

using Changes = std::vector<std::pair<int, std::int64_t>>;

}  // namespace

TEST(RemoteBitRate, StartsAtTheTopAndKeepsItWhileThePhoneKeepsUp) {
    EXPECT_EQ(RemoteBitRate{AppConfig::Remote{}}.current(), 256000);
    EXPECT_EQ(changes(ratesOver(3000, [](int) { return 0.0; })), Changes{});
    EXPECT_EQ(changes(ratesOver(3000, [](int) { return 1.0; })), Changes{});  // exactly the limit keeps up
}

TEST(RemoteBitRate, SteadyLagLowersStepByStepToTheBottom) {
    EXPECT_EQ(changes(ratesOver(2000, [](int) { return 1.5; })), (Changes{{150, 160000}, {300, 96000}}));
}

TEST(RemoteBitRate, LowersAgainOnlyWhenTheLagHasNotShrunk) {
    // Lowered at a lag of 2 s; 1.5 s never lowers again, 3 s does on the first frame at
    // least 3 s after the change.
    EXPECT_EQ(changes(ratesOver(1000, [](int frame) { return frame <= 150 ? 2.0 : frame < 200 ? 1.5 : 3.0; })),
              (Changes{{150, 160000}, {300, 96000}}));
    EXPECT_EQ(changes(ratesOver(1000, [](int frame) { return frame <= 150 ? 2.0 : 1.5; })), (Changes{{150, 160000}}));
}

TEST(RemoteBitRate, RaisesAfterKeepingUpAndDoublesTheWaitAfterALoweringThatFollowsARaise) {
    const auto lag = [](int frame) { return frame <= 150 ? 1.5 : frame <= 1151 ? 0.0 : frame <= 1301 ? 1.5 : 0.0; };
    // keptUp reaches 20 s on its 1001st addition of 0.02; the lowering at 1301 follows a raise,
    // so the next raise waits 40 s: 2000 frames after the last lagging frame.
    EXPECT_EQ(changes(ratesOver(4000, lag)), (Changes{{150, 160000}, {1151, 256000}, {1301, 160000}, {3301, 256000}}));

    RemoteBitRate ladder{AppConfig::Remote{}};
    for (int frame = 1; frame <= 1301; ++frame) ladder.advance(lag(frame));
    EXPECT_EQ(ladder.raiseWait, 40.0);
    EXPECT_FALSE(ladder.raised);
}

TEST(RemoteBitRate, AWaitGoesBackToItsBaseOnceARaiseHolds) {
    // Lowered, raised, lowered again (wait 40 s), raised after 40 s; that raise then holds
    // for 40 s, so the wait is back at 20 s.
    const auto lag = [](int frame) { return frame <= 150 ? 1.5 : frame <= 1151 ? 0.0 : frame <= 1301 ? 1.5 : 0.0; };
    RemoteBitRate ladder{AppConfig::Remote{}};
    for (int frame = 1; frame <= 3301; ++frame) ladder.advance(lag(frame));
    EXPECT_TRUE(ladder.raised);
    EXPECT_EQ(ladder.raiseWait, 40.0);
    for (int frame = 3302; frame <= 3301 + 2001; ++frame) ladder.advance(0);
    EXPECT_EQ(ladder.raiseWait, 20.0);
}

TEST(RemoteBitRate, ALadderOfOneRateNeverMoves) {
    AppConfig::Remote config;
    config.opusBitRates = {64000};
    RemoteBitRate ladder{config};
    for (int frame = 1; frame <= 1000; ++frame) EXPECT_EQ(ladder.advance(frame < 500 ? 5.0 : 0.0), 64000);
}
