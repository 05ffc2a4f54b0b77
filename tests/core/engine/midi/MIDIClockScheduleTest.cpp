#include "engine/MIDIClockSchedule.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Message = MIDIClockSchedule::Message;
constexpr double lookahead = 0.03;
constexpr double tick = 1.0 / 48;  // seconds per clock at 120 BPM

PlayheadClock::Position at(double beat, double hostTime, double beatsPerSecond = 2) { return {beat, hostTime, beatsPerSecond}; }

// Polls every 5 ms from `from` to `to` along a steady playhead, collecting what is sent.
std::vector<MIDIClockSchedule::Timed> run(MIDIClockSchedule& schedule, const PlayheadClock::Position& p, double from,
                                          double to) {
    std::vector<MIDIClockSchedule::Timed> sent;
    for (double now = from; now <= to + 1e-9; now += 0.005) {
        auto batch = schedule.advance(p, now, lookahead);
        EXPECT_FALSE(batch.flush);
        sent.insert(sent.end(), batch.messages.begin(), batch.messages.end());
    }
    return sent;
}

TEST(MIDIClockSchedule, StartsOnTheNextBarLineAndSendsTwentyFourClocksPerBeat) {
    MIDIClockSchedule schedule;
    // Beat 1.5 is heard at host time 100; beat 4 at 101.25.
    const auto p = at(1.5, 100);
    auto sent = run(schedule, p, 100, 101.2);
    EXPECT_TRUE(sent.empty()) << "nothing before the bar line comes within the look-ahead";
    sent = run(schedule, p, 101.205, 105.3);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].message, Message{Message::start});
    EXPECT_NEAR(sent[0].time, 101.25, 1e-9);
    EXPECT_EQ(sent[1].message, Message{Message::clock});
    EXPECT_NEAR(sent[1].time, 101.25, 1e-9) << "the first clock carries the Start's time";

    std::vector<double> clocks;
    std::vector<std::pair<std::int64_t, double>> positions;
    for (const auto& t : sent) {
        if (t.message.kind == Message::clock) clocks.push_back(t.time);
        if (t.message.kind == Message::songPosition) positions.push_back({t.message.position, t.time});
    }
    for (std::size_t i = 1; i < clocks.size(); ++i) EXPECT_NEAR(clocks[i] - clocks[i - 1], tick, 1e-9) << i;
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].first, 16);
    EXPECT_NEAR(positions[0].second, 101.25 + 2.0, 1e-9) << "at the next bar line (beat 8)";
    EXPECT_EQ(positions[1].first, 32);
    EXPECT_NEAR(positions[1].second, 101.25 + 4.0, 1e-9);
    // The song position precedes the clock of the same bar line, with the same time.
    for (std::size_t i = 0; i + 1 < sent.size(); ++i)
        if (sent[i].message.kind == Message::songPosition) {
            EXPECT_EQ(sent[i + 1].message, Message{Message::clock});
            EXPECT_EQ(sent[i + 1].time, sent[i].time);
        }
    EXPECT_EQ(*schedule.nextClock, 96 + static_cast<std::int64_t>(clocks.size()));
}

TEST(MIDIClockSchedule, AStartOnABarLineWithinTheLookaheadIsStampedAtThatLine) {
    MIDIClockSchedule schedule;
    auto batch = schedule.advance(at(4, 10.01), 10.0, lookahead);
    ASSERT_GE(batch.messages.size(), 2u);
    EXPECT_EQ(batch.messages[0], (MIDIClockSchedule::Timed{{Message::start}, 10.01}));
    EXPECT_EQ(batch.messages[1], (MIDIClockSchedule::Timed{{Message::clock}, 10.01}));
}

TEST(MIDIClockSchedule, APauseSendsStopAtOnceAndDropsWhatWasQueued) {
    MIDIClockSchedule schedule;
    run(schedule, at(4, 10), 10, 11);
    ASSERT_TRUE(schedule.isRunning());
    auto batch = schedule.advance(std::nullopt, 11.003, lookahead);
    EXPECT_TRUE(batch.flush);
    EXPECT_EQ(batch.messages, (std::vector<MIDIClockSchedule::Timed>{{{Message::stop}, 11.003}}));
    EXPECT_FALSE(schedule.isRunning());
    EXPECT_EQ(schedule.advance(std::nullopt, 11.01, lookahead), MIDIClockSchedule::Batch{}) << "one Stop only";

    // Playing again: a new Start at the next bar line, and the count since the Start restarts.
    auto resumed = run(schedule, at(20, 12), 12, 12.1);
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed[0].message, Message{Message::start});
    EXPECT_NEAR(resumed[0].time, 12, 1e-9);
    EXPECT_EQ(schedule.sentSinceStart, static_cast<std::int64_t>(resumed.size()) - 1);
}

TEST(MIDIClockSchedule, AJumpByWholeBarsContinuesTheClockUnmarked) {
    MIDIClockSchedule schedule;
    run(schedule, at(4, 10), 10, 10.5);  // Start at beat 4; beat 5 at 10.5
    const std::int64_t before = *schedule.nextClock;
    const std::int64_t count = schedule.sentSinceStart;
    // At 10.52 the playhead is 4 bars (16 beats) further than the old one.
    auto batch = schedule.advance(at(4 + 16, 10), 10.52, lookahead);
    EXPECT_FALSE(batch.flush);
    ASSERT_FALSE(batch.messages.empty());
    for (const auto& t : batch.messages) EXPECT_EQ(t.message, Message{Message::clock});
    EXPECT_EQ(*schedule.nextClock - static_cast<std::int64_t>(batch.messages.size()), before + 384);
    EXPECT_EQ(schedule.sentSinceStart, count + static_cast<std::int64_t>(batch.messages.size()));

    // The next song position counts on from the Start, not from the new place.
    auto later = run(schedule, at(20, 10), 10.525, 12.1);
    for (const auto& t : later)
        if (t.message.kind == Message::songPosition) {
            EXPECT_EQ(t.message.position, 16);
            break;
        }
}

TEST(MIDIClockSchedule, AJumpByHalfABarStopsAndStartsAgainOnTheNextBarLine) {
    MIDIClockSchedule schedule;
    run(schedule, at(4, 10), 10, 10.5);
    // Two beats further: beat 7 at 10.5 -> next bar line (beat 8) at 11.0.
    auto batch = schedule.advance(at(6, 10), 10.505, lookahead);
    EXPECT_TRUE(batch.flush);
    ASSERT_EQ(batch.messages.size(), 1u);
    EXPECT_EQ(batch.messages[0], (MIDIClockSchedule::Timed{{Message::stop}, 10.505}));
    EXPECT_FALSE(schedule.isRunning());
    auto sent = run(schedule, at(6, 10), 10.51, 11.0);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], (MIDIClockSchedule::Timed{{Message::start}, 11.0}));
    EXPECT_EQ(*schedule.nextClock - schedule.sentSinceStart, 8 * 24);
}

TEST(MIDIClockSchedule, SongPositionWrapsAfter16384Sixteenths) {
    MIDIClockSchedule schedule;
    schedule.nextClock = 1000;
    schedule.sentSinceStart = 1024 * 96;  // 1024 bars since the Start
    // Tick 1000 heard at host time 50.
    auto batch = schedule.advance(at(1000.0 / 24, 50), 50, 0.001);
    ASSERT_EQ(batch.messages.size(), 2u);
    EXPECT_EQ(batch.messages[0].message, Message::songPositionOf(0));
}

TEST(MIDIClockSchedule, AnOffsetMovesEveryStamp) {
    MIDIClockSchedule plain, early;
    auto p = at(4, 10);
    auto q = p;
    q.hostTime -= 0.02;  // the sender adds the offset to the playhead's host time
    auto a = run(plain, p, 9.98, 10.5);
    auto b = run(early, q, 9.98, 10.5);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b[0].time, a[0].time - 0.02, 1e-9);
}

TEST(MIDIClockSchedule, AnAbsurdOffsetStopsTheClockInsteadOfRunningAway) {
    // An offset from a client puts the playhead's host time anywhere: far enough off, tick
    // numbers no longer fit and the clock must stop, not fill memory with catch-up clocks.
    for (double offset : {-1e20, 1e20, -1e300}) {
        SCOPED_TRACE(offset);
        MIDIClockSchedule schedule;
        run(schedule, at(4, 10), 10, 10.5);
        ASSERT_TRUE(schedule.isRunning());
        auto batch = schedule.advance(at(4, 10 + offset), 10.505, lookahead);
        EXPECT_EQ(batch.messages, (std::vector<MIDIClockSchedule::Timed>{{{Message::stop}, 10.505}}));
        EXPECT_FALSE(schedule.isRunning());
        EXPECT_TRUE(schedule.advance(at(4, 10 + offset), 10.51, lookahead).messages.empty());
    }
}

TEST(MIDIClockSchedule, WireBytes) {
    EXPECT_EQ(Message{Message::clock}.bytes(), (std::vector<std::uint8_t>{0xF8}));
    EXPECT_EQ(Message{Message::start}.bytes(), (std::vector<std::uint8_t>{0xFA}));
    EXPECT_EQ(Message{Message::stop}.bytes(), (std::vector<std::uint8_t>{0xFC}));
    EXPECT_EQ(Message::songPositionOf(300).bytes(), (std::vector<std::uint8_t>{0xF2, 300 % 128, 300 / 128}));
    EXPECT_EQ(Message::songPositionOf(16383).bytes(), (std::vector<std::uint8_t>{0xF2, 0x7F, 0x7F}));
}

}  // namespace
