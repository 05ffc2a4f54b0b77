#include "engine/MIDIClockSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Message = MIDIClockSchedule::Message;
using Playhead = MIDIClockSchedule::Playhead;
using Timed = MIDIClockSchedule::Timed;
constexpr double lookahead = 0.03;
constexpr double tick = 1.0 / 48;  // seconds per clock at 120 BPM
constexpr double all = -std::numeric_limits<double>::infinity();

// A playhead playing span `span`, whose beat `beat` is heard at `hostTime`.
Playhead at(double beat, double hostTime, std::uint64_t span = 1, double beatsPerSecond = 2,
            std::optional<PlayheadClock::Ending> ending = std::nullopt) {
    return {PlayheadClock::Reading{{beat, hostTime, beatsPerSecond}, span}, ending};
}

// The same playhead on a span that began `beats` further than where the one before it left off
// (the jump its clock counted within the play).
Playhead jumpedBy(Playhead playhead, double beats) {
    playhead.reading->jumped = beats;
    return playhead;
}

// A playhead that plays nothing; its last span ended as `ending` says.
Playhead silent(std::optional<PlayheadClock::Ending> ending = std::nullopt) { return {std::nullopt, ending}; }

struct Sent {
    std::vector<Timed> messages;
    std::vector<double> flushes;  // flushFrom of every batch that had one

    std::vector<Timed> only(Message::Case kind) const {
        std::vector<Timed> result;
        std::copy_if(messages.begin(), messages.end(), std::back_inserter(result),
                     [&](const Timed& t) { return t.message.kind == kind; });
        return result;
    }
};

void add(Sent& sent, const MIDIClockSchedule::Batch& batch) {
    if (batch.flushFrom) sent.flushes.push_back(*batch.flushFrom);
    sent.messages.insert(sent.messages.end(), batch.messages.begin(), batch.messages.end());
}

// Polls every 5 ms from `from` to `to` along one playhead, collecting what is sent.
Sent run(MIDIClockSchedule& schedule, const Playhead& playhead, double from, double to) {
    Sent sent;
    for (double now = from; now <= to + 1e-9; now += 0.005) add(sent, schedule.advance(playhead, now, lookahead));
    return sent;
}

TEST(MIDIClockSchedule, StartsOnTheNextBarLineAndSendsTwentyFourClocksPerBeat) {
    MIDIClockSchedule schedule;
    // Beat 1.5 is heard at host time 100; beat 4 at 101.25.
    const auto p = at(1.5, 100);
    auto sent = run(schedule, p, 100, 101.2);
    EXPECT_TRUE(sent.messages.empty()) << "nothing before the bar line comes within the look-ahead";
    sent = run(schedule, p, 101.205, 105.3);
    EXPECT_TRUE(sent.flushes.empty());
    ASSERT_GE(sent.messages.size(), 3u);
    EXPECT_EQ(sent.messages[0], (Timed{{Message::start}, 101.25}));
    EXPECT_EQ(sent.messages[1].message, Message{Message::clock});
    EXPECT_NEAR(sent.messages[1].time, 101.25, 1e-9) << "the first clock carries the Start's time";

    const auto clocks = sent.only(Message::clock);
    for (std::size_t i = 1; i < clocks.size(); ++i) EXPECT_NEAR(clocks[i].time - clocks[i - 1].time, tick, 1e-9) << i;
    const auto positions = sent.only(Message::songPosition);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].message.position, 16);
    EXPECT_NEAR(positions[0].time, 101.25 + 2.0, 1e-9) << "at the next bar line (beat 8)";
    EXPECT_EQ(positions[1].message.position, 32);
    EXPECT_NEAR(positions[1].time, 101.25 + 4.0, 1e-9);
    // The song position precedes the clock of the same bar line, with the same time.
    for (std::size_t i = 0; i + 1 < sent.messages.size(); ++i)
        if (sent.messages[i].message.kind == Message::songPosition) {
            EXPECT_EQ(sent.messages[i + 1].message, Message{Message::clock});
            EXPECT_EQ(sent.messages[i + 1].time, sent.messages[i].time);
        }
    EXPECT_EQ(*schedule.nextClock, 96 + static_cast<std::int64_t>(clocks.size()));
}

TEST(MIDIClockSchedule, AStartOnABarLineWithinTheLookaheadIsStampedAtThatLine) {
    MIDIClockSchedule schedule;
    auto batch = schedule.advance(at(4, 10.01), 10.0, lookahead);
    ASSERT_GE(batch.messages.size(), 2u);
    EXPECT_EQ(batch.messages[0], (Timed{{Message::start}, 10.01}));
    EXPECT_EQ(batch.messages[1], (Timed{{Message::clock}, 10.01}));
}

TEST(MIDIClockSchedule, APauseStopsTheClockWhereTheSoundStops) {
    MIDIClockSchedule schedule;
    const std::size_t before = run(schedule, at(4, 10), 10, 11).only(Message::clock).size();  // Start at 10
    ASSERT_TRUE(schedule.isRunning());
    // Paused at 11.003; what was played until then is heard until 11.15.
    const PlayheadClock::Ending ending{1, 11.15};
    auto sent = run(schedule, silent(ending), 11.003, 11.3);
    const auto clocks = sent.only(Message::clock);
    ASSERT_FALSE(clocks.empty());
    EXPECT_LT(clocks.back().time, 11.15) << "no clock for what is not heard";
    EXPECT_GT(clocks.back().time, 11.15 - tick) << "every clock of what is heard";
    const auto stops = sent.only(Message::stop);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_DOUBLE_EQ(stops[0].time, 11.15) << "the Stop where the sound stops";
    EXPECT_EQ(sent.messages.back().message, Message{Message::stop});
    EXPECT_EQ(sent.flushes, std::vector<double>{11.15}) << "clocks sent ahead for what is not heard are dropped";
    EXPECT_FALSE(schedule.isRunning());
    // Every tick from the Start to the sound's end went out once, on its beat.
    const std::int64_t expected = static_cast<std::int64_t>(std::ceil((11.15 - 10) / tick));
    EXPECT_EQ(static_cast<std::int64_t>(before + clocks.size()), expected);

    // Playing again: a new Start at the next bar line, and the count since the Start restarts.
    auto resumed = run(schedule, at(20, 12, 2, 2, ending), 12, 12.1);
    ASSERT_FALSE(resumed.messages.empty());
    EXPECT_EQ(resumed.messages[0], (Timed{{Message::start}, 12}));
    EXPECT_EQ(schedule.sentSinceStart, static_cast<std::int64_t>(resumed.messages.size()) - 1);
    EXPECT_TRUE(resumed.only(Message::stop).empty()) << "the old span's ending is done with";
}

TEST(MIDIClockSchedule, ALateSenderSendsWhatIsOwedBeforeTheStop) {
    MIDIClockSchedule schedule;
    run(schedule, at(4, 10), 10, 11);
    // The sound stopped at 11.05, and the sender looks again only at 11.2.
    const auto batch = schedule.advance(silent(PlayheadClock::Ending{1, 11.05}), 11.2, lookahead);
    EXPECT_EQ(batch.flushFrom, 11.05);
    ASSERT_FALSE(batch.messages.empty());
    EXPECT_EQ(batch.messages.back(), (Timed{{Message::stop}, 11.2}));
    for (std::size_t i = 0; i + 1 < batch.messages.size(); ++i)
        EXPECT_EQ(batch.messages[i], (Timed{{Message::clock}, 11.2})) << "owed clock " << i << " goes now";
}

TEST(MIDIClockSchedule, ASoundThatStopsAtOnceStopsTheClockNow) {
    struct Case {
        const char* what;
        std::optional<PlayheadClock::Ending> ending;
    } cases[] = {
        {"no ending", std::nullopt},
        {"the ending of another span", PlayheadClock::Ending{7, 11.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIClockSchedule schedule;
        run(schedule, at(4, 10), 10, 11);
        const auto batch = schedule.advance(silent(c.ending), 11.003, lookahead);
        EXPECT_EQ(batch.flushFrom, all) << "everything still queued is dropped";
        EXPECT_EQ(batch.messages, (std::vector<Timed>{{{Message::stop}, 11.003}}));
        EXPECT_FALSE(schedule.isRunning());
        EXPECT_EQ(schedule.advance(silent(c.ending), 11.01, lookahead), MIDIClockSchedule::Batch{}) << "one Stop only";
    }
}

// A sender that comes `late` clocks late on a playhead that went on by itself owes those clocks:
// up to a sixteenth note's worth it sends them at once, beyond that it skips them and says
// where the clock goes on. Either way the clock never stops or starts again.
TEST(MIDIClockSchedule, ALateSenderCatchesUpAndNeverStops) {
    for (const std::int64_t late : {1, 3, 6, 7, 30, 500}) {
        SCOPED_TRACE(testing::Message() << late << " clocks late");
        MIDIClockSchedule schedule;
        const auto p = at(4, 10);
        run(schedule, p, 10, 10.5);
        const std::int64_t next = *schedule.nextClock;
        const std::int64_t counted = schedule.sentSinceStart;
        const double due = 10 + static_cast<double>(next - 96) * tick;  // the next clock's beat
        const double now = due + (static_cast<double>(late) - 0.5) * tick;

        Sent sent;
        add(sent, schedule.advance(p, now, lookahead));
        const Sent after = run(schedule, p, now + 0.005, now + 1);
        sent.messages.insert(sent.messages.end(), after.messages.begin(), after.messages.end());
        EXPECT_TRUE(sent.flushes.empty() && after.flushes.empty());
        EXPECT_TRUE(sent.only(Message::start).empty());
        EXPECT_TRUE(sent.only(Message::stop).empty());
        const auto clocks = sent.only(Message::clock);
        const std::size_t owed = late <= MIDIClockSchedule::maxOwedTicks ? static_cast<std::size_t>(late) : 0;
        ASSERT_GT(clocks.size(), owed);
        std::int64_t skipped = 0;
        if (late <= MIDIClockSchedule::maxOwedTicks) {
            // Every owed clock, now.
            for (std::int64_t k = 0; k < late; ++k) EXPECT_EQ(clocks[static_cast<std::size_t>(k)].time, now) << k;
            EXPECT_EQ(sent.messages[0].message, Message{Message::clock}) << "no song position: nothing was left out";
        } else {
            // A song position, then the clocks from a sixteenth note that is not due yet.
            skipped = schedule.sentSinceStart - static_cast<std::int64_t>(clocks.size()) - counted;
            EXPECT_GE(skipped, late) << "nothing already due is sent";
            EXPECT_LT(skipped, late + 6);
            const std::int64_t resumedAt = counted + skipped;
            EXPECT_EQ(resumedAt % 6, 0) << "the clock goes on at a sixteenth note";
            ASSERT_EQ(sent.messages[0].message.kind, Message::songPosition);
            EXPECT_EQ(sent.messages[0].message.position, resumedAt / 6);
            EXPECT_EQ(sent.messages[1], (Timed{{Message::clock}, sent.messages[0].time})) << "with its clock";
            EXPECT_GE(clocks[0].time, now);
        }
        // The rest on the grid, one clock per tick.
        for (std::size_t k = owed; k < clocks.size(); ++k)
            EXPECT_NEAR(clocks[k].time, due + static_cast<double>(static_cast<std::int64_t>(k) + skipped) * tick, 1e-9) << k;
        EXPECT_EQ(schedule.sentSinceStart, counted + skipped + static_cast<std::int64_t>(clocks.size()));
    }
}

TEST(MIDIClockSchedule, ATimeStampThatMovesWithinASpanNeverStopsTheClock) {
    for (const double moved : {-0.06, 0.06, 0.3}) {
        SCOPED_TRACE(testing::Message() << "the playhead's time stamps moved by " << moved << " s");
        MIDIClockSchedule schedule;
        run(schedule, at(4, 10), 10, 10.5);
        const std::int64_t before = *schedule.nextClock;
        // The same span, its beats heard `moved` later than before.
        const auto sent = run(schedule, at(4, 10 + moved), 10.505, 11.5);
        EXPECT_TRUE(sent.flushes.empty());
        EXPECT_TRUE(sent.only(Message::start).empty());
        EXPECT_TRUE(sent.only(Message::stop).empty());
        const auto clocks = sent.only(Message::clock);
        // No clock twice and none left out: the count goes on from where it was.
        EXPECT_EQ(*schedule.nextClock - before, static_cast<std::int64_t>(clocks.size()));
        EXPECT_NEAR(clocks.back().time, 10 + moved + static_cast<double>(*schedule.nextClock - 1 - 96) * tick, 1e-9);
    }
}

TEST(MIDIClockSchedule, AJumpByWholeBarsContinuesTheClockUnmarked) {
    MIDIClockSchedule schedule;
    run(schedule, at(4, 10), 10, 10.5);  // Start at beat 4; beat 5 at 10.5
    const std::int64_t before = *schedule.nextClock;
    const std::int64_t count = schedule.sentSinceStart;
    // A new span, 4 bars (16 beats) further than the old one.
    auto batch = schedule.advance(jumpedBy(at(4 + 16, 10, 2), 16), 10.52, lookahead);
    EXPECT_FALSE(batch.flushFrom);
    ASSERT_FALSE(batch.messages.empty());
    for (const auto& t : batch.messages) EXPECT_EQ(t.message, Message{Message::clock});
    EXPECT_EQ(*schedule.nextClock - static_cast<std::int64_t>(batch.messages.size()), before + 384);
    EXPECT_EQ(schedule.sentSinceStart, count + static_cast<std::int64_t>(batch.messages.size()));

    // The next song position counts on from the Start, not from the new place.
    auto later = run(schedule, jumpedBy(at(20, 10, 2), 16), 10.525, 12.1);
    const auto positions = later.only(Message::songPosition);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions[0].message.position, 16);
}

TEST(MIDIClockSchedule, ANewSpanOnTheSameBeatGoesOn) {
    // A change of tempo renders the set anew from the beat it plays: a new span, same beat.
    MIDIClockSchedule schedule;
    run(schedule, at(4, 10), 10, 10.5);
    const std::int64_t before = *schedule.nextClock;
    const auto sent = run(schedule, at(5, 10.5, 2, 2.2), 10.505, 11);
    EXPECT_TRUE(sent.flushes.empty());
    EXPECT_TRUE(sent.only(Message::stop).empty());
    EXPECT_TRUE(sent.only(Message::start).empty());
    EXPECT_EQ(*schedule.nextClock - before, static_cast<std::int64_t>(sent.only(Message::clock).size()));
}

// A change of tempo is read before it is heard (its span begins ahead by the output latency):
// the clocks up to then keep the old tempo, those after take the new one, and none lands in
// between.
TEST(MIDIClockSchedule, ANewTempoTakesOverWhereItIsHeard) {
    MIDIClockSchedule schedule;
    run(schedule, at(4, 10), 10, 10.3);
    const std::int64_t before = *schedule.nextClock;
    // At 10.32 the player publishes the span heard from 10.5 on, at 2.2 beats a second.
    const auto sent = run(schedule, at(5, 10.5, 2, 2.2), 10.32, 11.5);
    EXPECT_TRUE(sent.flushes.empty());
    EXPECT_TRUE(sent.only(Message::stop).empty());
    const auto clocks = sent.only(Message::clock);
    ASSERT_EQ(*schedule.nextClock - before, static_cast<std::int64_t>(clocks.size()));
    const double newTick = 1.0 / (24 * 2.2);
    for (std::size_t i = 1; i < clocks.size(); ++i) {
        const double interval = clocks[i].time - clocks[i - 1].time;
        EXPECT_NEAR(interval, clocks[i].time <= 10.5 + 1e-9 ? tick : newTick, 1e-9) << "clock at " << clocks[i].time;
    }
    EXPECT_NEAR(clocks.front().time, 10 + static_cast<double>(before - 96) * tick, 1e-9) << "on the old tempo's grid";
    EXPECT_TRUE(schedule.earlier.empty()) << "the old span goes once the new one is heard";

    // A tempo change on a playhead that was heard already goes on from where it is now.
    MIDIClockSchedule late;
    run(late, at(4, 10), 10, 10.3);
    const auto lateSent = run(late, at(5, 10.5, 2, 2.2), 10.505, 11);
    EXPECT_TRUE(lateSent.only(Message::stop).empty());
}

// The sound drops out (the sound server held up, the ring run short): no publication comes
// for a while, so the sender runs on the last reading, ahead of the music. Then a new span comes
// (a tempo change in a knob's sweep) that jumped nowhere: the clock goes on from where the music
// is, without a Stop, a Start or a song position from the Start again.
TEST(MIDIClockSchedule, ADropoutOrANewTempoIsNoStop) {
    struct Case {
        const char* what;
        double beat, hostTime, beatsPerSecond;  // the new span, first read at 10.6
    } cases[] = {
        // The old reading says beat 5.6 at 10.8: the music is 0.5 beats (12 ticks) behind.
        {"a dropout of 0.25 s, then a new tempo", 5.1, 10.8, 2.1},
        {"a dropout of 0.25 s, then the same tempo re-based", 5.1, 10.8, 2},
        {"a dropout of 0.65 s", 4.3, 10.8, 2.1},
        // The sound server played the missed time at once: the music is 0.2 beats ahead.
        {"the music ahead of the old reading", 5.8, 10.8, 2.1},
        {"a new tempo already heard", 5.2, 10.6, 2.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIClockSchedule schedule;
        run(schedule, at(4, 10), 10, 10.6);  // the old span, read on while no new one came
        ASSERT_TRUE(schedule.isRunning());
        const std::int64_t before = *schedule.nextClock, counted = schedule.sentSinceStart;
        const Playhead next = at(c.beat, c.hostTime, 2, c.beatsPerSecond);
        const Sent sent = run(schedule, next, 10.605, 12.5);
        EXPECT_TRUE(sent.flushes.empty());
        EXPECT_TRUE(sent.only(Message::stop).empty());
        EXPECT_TRUE(sent.only(Message::start).empty());
        const auto clocks = sent.only(Message::clock);
        ASSERT_FALSE(clocks.empty());
        // The count goes on: no clock twice and none lost (those owed came at once or were
        // skipped with a song position saying where the clock goes on).
        EXPECT_EQ(*schedule.nextClock - before, schedule.sentSinceStart - counted);
        for (const Timed& position : sent.only(Message::songPosition))
            EXPECT_GT(position.message.position, counted / 6) << "a song position never goes back";
        // From where the music is: no clock before its tick is heard on the new span, and the
        // last ones on its tempo.
        const double tickSeconds = 1.0 / (24 * c.beatsPerSecond);
        for (std::size_t i = 0; i < clocks.size(); ++i) {
            const std::int64_t k = *schedule.nextClock - static_cast<std::int64_t>(clocks.size() - i);
            const double heard = c.hostTime + (static_cast<double>(k) / 24 - c.beat) / c.beatsPerSecond;
            if (heard > 10.61) {
                EXPECT_GE(clocks[i].time, heard - 1e-9) << "clock " << k << " before the music";
            }
        }
        EXPECT_NEAR(clocks.back().time - clocks[clocks.size() - 2].time, tickSeconds, 1e-9);
    }
}

TEST(MIDIClockSchedule, AJumpByHalfABarStopsAndStartsAgainOnTheNextBarLine) {
    MIDIClockSchedule schedule;
    run(schedule, at(4, 10), 10, 10.5);
    // Two beats further: beat 7 at 10.5 -> next bar line (beat 8) at 11.0.
    auto batch = schedule.advance(jumpedBy(at(6, 10, 2), 2), 10.505, lookahead);
    EXPECT_EQ(batch.flushFrom, all);
    ASSERT_EQ(batch.messages.size(), 1u);
    EXPECT_EQ(batch.messages[0], (Timed{{Message::stop}, 10.505}));
    EXPECT_FALSE(schedule.isRunning());
    auto sent = run(schedule, jumpedBy(at(6, 10, 2), 2), 10.51, 11.0);
    ASSERT_GE(sent.messages.size(), 2u);
    EXPECT_EQ(sent.messages[0], (Timed{{Message::start}, 11.0}));
    EXPECT_EQ(*schedule.nextClock - schedule.sentSinceStart, 8 * 24);
}

TEST(MIDIClockSchedule, PlayingAgainBeforeTheSoundStoppedStopsFirst) {
    MIDIClockSchedule schedule;
    run(schedule, at(4, 10), 10, 11);
    // Paused at 11.0 (heard until 11.15) and played again at once: the new span's beat 6 is
    // heard at 11.4, its next bar line (beat 8) at 12.4.
    const PlayheadClock::Ending ending{1, 11.15};
    Sent sent = run(schedule, silent(ending), 11.003, 11.02);
    const Sent again = run(schedule, at(6, 11.4, 2, 2, ending), 11.025, 12.5);
    sent.messages.insert(sent.messages.end(), again.messages.begin(), again.messages.end());
    sent.flushes.insert(sent.flushes.end(), again.flushes.begin(), again.flushes.end());
    const auto stop = std::find_if(sent.messages.begin(), sent.messages.end(),
                                   [](const Timed& t) { return t.message.kind == Message::stop; });
    ASSERT_NE(stop, sent.messages.end());
    EXPECT_DOUBLE_EQ(stop->time, 11.15);
    EXPECT_TRUE(std::all_of(sent.messages.begin(), stop, [](const Timed& t) { return t.message.kind == Message::clock && t.time < 11.15; }));
    ASSERT_NE(stop + 1, sent.messages.end());
    EXPECT_EQ(*(stop + 1), (Timed{{Message::start}, 12.4}));
    EXPECT_EQ(sent.flushes, std::vector<double>{11.15});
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
    // The sender adds the offset to the playhead's host time.
    auto a = run(plain, at(4, 10), 9.98, 10.5);
    auto b = run(early, at(4, 10 - 0.02), 9.98, 10.5);
    ASSERT_FALSE(a.messages.empty());
    ASSERT_FALSE(b.messages.empty());
    EXPECT_NEAR(b.messages[0].time, a.messages[0].time - 0.02, 1e-9);
}

TEST(MIDIClockSchedule, AnAbsurdOffsetStopsTheClockInsteadOfRunningAway) {
    // An offset from a client puts the playhead's host time anywhere: far enough off, tick
    // numbers no longer fit and the clock must stop, not fill memory with catch-up clocks.
    for (double offset : {-1e20, 1e20, -1e300}) {
        SCOPED_TRACE(offset);
        MIDIClockSchedule schedule;
        run(schedule, at(4, 10), 10, 10.5);
        ASSERT_TRUE(schedule.isRunning());
        auto batch = schedule.advance(at(4, 10 + offset, 1, 2, PlayheadClock::Ending{1, 10 + offset}), 10.505, lookahead);
        EXPECT_EQ(batch.messages, (std::vector<Timed>{{{Message::stop}, 10.505}}));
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
