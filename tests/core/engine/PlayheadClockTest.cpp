/*
 * Checks the arithmetic that lines audio up within a four-beat bar, and the clock that turns
 * published frames and host times into a beat position. A test sets the tempo first, then
 * publishes frames with time stamps, and reads back a position, a span, a play or an ending. A
 * publication may also name the frame that should come next, and the clock compares the following
 * publication with it to tell continuous sound from a jump. The last test runs a reader thread
 * against a publishing one to show that the two halves of a publication stay together.
 */
#include "engine/PhaseAlignment.h"
#include "engine/PlayheadClock.h"

#include "feed/HostTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Makes a time stamp whose host time is valid. The expected values below count a billion ticks as
// one second.
AudioTimeStamp at(std::uint64_t hostTicks) { return AudioTimeStamp{hostTicks, true, 0}; }

TEST(PhaseAlignment, PhaseWithinABar) {
    struct Case {
        // Negative beats wrap upwards into the bar, so -0.5 gives 3.5 and not -0.5, as a plain
        // floating-point remainder would.
        double x, expected;
    } cases[] = {{0, 0}, {1.5, 1.5}, {4, 0}, {9.25, 1.25}, {-0.5, 3.5}, {-4, 0}, {-12.5, 3.5}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(PhaseAlignment::phase(c.x), c.expected) << c.x;
}

TEST(PhaseAlignment, StartMovesToTheReferencePhase) {
    struct Case {
        // The start only moves later, by less than a bar. In the first row the beat is 10.25 / 0.5
        // = 20.5 with phase 0.5; phase 0 lies 3.5 beats on, and 3.5 × 0.5 = 1.75 s gives 12.0.
        double time, beatDuration, reference, expected;
    } cases[] = {
        {10.25, 0.5, 8, 12.0},  // beat 20.5 -> beat 24, on a bar line like beat 8
        {10.0, 0.5, 8, 10.0},   // already on a bar line
        {10.0, 0.5, 9, 10.5},   // one beat after the bar line
        {10.0, 0.5, 7, 11.5},   // a beat before the next bar line
        {0.0, 0.25, -1, 0.75},  // negative reference beats keep their place in the bar
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(PhaseAlignment::start(c.time, c.beatDuration, c.reference), c.expected) << c.time << " " << c.reference;
}

TEST(PhaseAlignment, OffsetWithinOneBuffer) {
    // Frames per beat: a difference of 100 / f beats is 100 frames. With a buffer of 512 frames
    // the accepted offsets include -512 but not 512, since a start 512 frames in would belong to
    // the next buffer.
    const double f = 22050;
    struct Case {
        double startBeat, referenceBeat;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {8 + 100 / f, 8, 100},            // own audio 100 frames ahead: begin 100 frames in
        {8 - 100 / f, 8, -100},           // 100 frames behind: skip 100 of its frames
        {8.5, 8, std::nullopt},           // half a beat ahead: wait
        {8, 8, 0},                        // in phase
        {12, 8, 0},                       // a whole bar apart is in phase too
        {1 + 511 / f, 1, 511},            // the last frame of the buffer
        {1 + 512 / f, 1, std::nullopt},   // just beyond it
        {3 - 512 / f, 3, -512},           // behind by exactly a buffer
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhaseAlignment::offset(c.startBeat, c.referenceBeat, f, 512), c.expected)
            << c.startBeat << " vs " << c.referenceBeat;
}

TEST(PlayheadClock, NoPositionWithoutTempoOrAnchor) {
    PlayheadClock clock(44100);
    EXPECT_EQ(clock.position(), std::nullopt);
    clock.publish(44100, at(5'000'000'000));
    EXPECT_EQ(clock.position(), std::nullopt) << "a clock without tempo has no position";
    // Setting the tempo afterwards does not revive the earlier publication; a new one is needed.
    clock.setFramesPerBeat(22050);
    EXPECT_EQ(clock.position(), std::nullopt) << "the publication without tempo cleared the anchor";
}

TEST(PlayheadClock, PublishedPositionCountsTheOutputLatencyOnce) {
    PlayheadClock clock(44100);
    clock.setFramesPerBeat(22050);
    clock.setOutputLatency(0.25);
    clock.publish(88200, at(5'000'000'000));
    const auto p = clock.position();
    ASSERT_TRUE(p);
    // Frame 88200 over 22050 frames per beat is beat 4, heard at 5 s plus 0.25 s of latency. One
    // second after that, at two beats per second, beatAt gives 6; taking the latency off again
    // would give 5.5.
    EXPECT_DOUBLE_EQ(p->beat, 4.0);
    EXPECT_DOUBLE_EQ(p->hostTime, 5.25);
    EXPECT_DOUBLE_EQ(p->beatsPerSecond, 2.0);
    EXPECT_DOUBLE_EQ(p->beatAt(6.25), 6.0);
}

TEST(PlayheadClock, InvalidHostTimeAndClearingRemoveThePosition) {
    PlayheadClock clock(48000);
    clock.setFramesPerBeat(24000);
    clock.publish(0, at(1'000'000'000));
    ASSERT_TRUE(clock.position());
    // A publication without a valid host time drops the earlier anchor too, so the clock does not
    // run on from a stale one. The next valid publication brings the position back.
    clock.publish(512, AudioTimeStamp{1'010'000'000, false, 512});
    EXPECT_EQ(clock.position(), std::nullopt);
    clock.publish(1024, at(1'020'000'000));
    ASSERT_TRUE(clock.position());
    clock.clearAnchor();
    EXPECT_EQ(clock.position(), std::nullopt);
}

TEST(PlayheadClock, ASpanGoesOnWhileTheSetFramesFollowEachOther) {
    PlayheadClock clock(44100);
    clock.setFramesPerBeat(22050);
    const std::uint64_t buffer = 11'609'977;  // 512 frames in host ticks
    auto span = [&] { return clock.read().value().span; };
    clock.publish(0, at(1'000'000'000), 512);
    const std::uint64_t first = span();
    // A row keeps the span when its frame equals the next of the row before, whatever its time
    // stamp says. That is why the short ring names 1636 = 1536 + 100 as its next frame, not the
    // end of a full buffer.
    struct Step {
        const char* what;
        std::int64_t frame, next;
        std::uint64_t hostTicks;
        bool sameSpan;
    } steps[] = {
        {"the next buffer", 512, 1024, 1'000'000'000 + buffer, true},
        {"a buffer whose time stamp came late", 1024, 1536, 1'000'000'000 + 5 * buffer, true},
        {"a ring that ran short: 100 frames taken", 1536, 1636, 1'000'000'000 + 6 * buffer, true},
        {"the frame after those 100", 1636, 2148, 1'000'000'000 + 7 * buffer, true},
        {"a jump", 88200, 88712, 1'000'000'000 + 8 * buffer, false},
        {"on from the jump", 88712, 89224, 1'000'000'000 + 9 * buffer, true},
    };
    std::uint64_t expected = first;
    for (const Step& step : steps) {
        clock.publish(step.frame, at(step.hostTicks), step.next);
        // Spans are numbered one after another, so a jump must raise the number by exactly one.
        if (!step.sameSpan) ++expected;
        EXPECT_EQ(span(), expected) << step.what;
    }
    // Frame 89736 lies just 512 frames after 89224, yet the span still changes, because the
    // publication at 89224 named no next frame to compare with.
    clock.publish(89224, at(1'000'000'000 + 10 * buffer));
    clock.publish(89736, at(1'000'000'000 + 11 * buffer), 90248);
    EXPECT_EQ(span(), expected + 1) << "a publication that did not say where the set goes on ends its span";
}

// Followers tell a jump from a dropout or a new tempo by what the clock counted, not by time.
TEST(PlayheadClock, APlayCountsTheBeatsItJumpedAndNothingElse) {
    PlayheadClock clock(44100);
    clock.setFramesPerBeat(22050);
    const std::uint64_t buffer = 11'609'977;  // 512 frames in host ticks
    clock.publish(0, at(1'000'000'000), 512);
    const std::uint64_t play = clock.read().value().play;
    EXPECT_EQ(play, clock.read().value().span) << "a start begins a play";
    struct Step {
        const char* what;
        double framesPerBeat;
        std::int64_t frame, next;
        std::uint64_t hostTicks;
        // The sum is signed: two bars forward add 8 beats, then 31500 / 21000 = 1.5 beats back
        // leave 6.5.
        double jumped;  // beats, in all, since the play began
    } steps[] = {
        {"the next buffer", 22050, 512, 1024, 1'000'000'000 + buffer, 0},
        {"a ring that ran short: 100 frames taken", 22050, 1024, 1124, 1'000'000'000 + 2 * buffer, 0},
        {"the sound server held up for 0.3 s", 22050, 1124, 1636, 1'000'000'000 + 3 * buffer + 300'000'000, 0},
        // Beat 1636 / 22050 at a faster tempo: the same beat, other frames.
        {"a new tempo from the same beat", 21000, 1558, 2070, 1'000'000'000 + 4 * buffer + 300'000'000, 0},
        {"a move by two bars", 21000, 1558 + 8 * 21000 + 512, 1558 + 8 * 21000 + 1024, 1'000'000'000 + 5 * buffer + 300'000'000, 8},
        {"a jump back by a beat and a half", 21000, 1558 + 8 * 21000 + 1024 - 31500, 1558 + 8 * 21000 + 1536 - 31500, 1'000'000'000 + 6 * buffer + 300'000'000, 6.5},
    };
    for (const Step& step : steps) {
        // The tempo is set before each publication, so the clock must compare beats, not frame
        // numbers. Frame 1636 at 22050 frames per beat and frame 1558 at 21000 are both about beat
        // 0.0742.
        clock.setFramesPerBeat(step.framesPerBeat);
        clock.publish(step.frame, at(step.hostTicks), step.next);
        const PlayheadClock::Reading reading = clock.read().value();
        EXPECT_EQ(reading.play, play) << step.what;
        // The tolerance covers whole-frame rounding: 1636 × 21000 / 22050 is 1558.095, so frame
        // 1558 is off by a few millionths of a beat.
        EXPECT_NEAR(reading.jumped, step.jumped, 1e-4) << step.what;
    }

    clock.end(at(2'000'000'000));
    // Frame 4096 is far from where the last play stopped, but after an end that distance is not
    // counted as a jump.
    clock.publish(4096, at(2'100'000'000), 4608);
    EXPECT_NE(clock.read().value().play, play) << "playing again after a pause begins a play";
    EXPECT_EQ(clock.read().value().jumped, 0);
    const std::uint64_t again = clock.read().value().play;
    clock.publish(4608, at(2'200'000'000));
    clock.publish(9999, at(2'300'000'000), 10511);
    EXPECT_NE(clock.read().value().play, again) << "after a publication that did not say where the set goes on, nobody knows";
}

TEST(PlayheadClock, APauseEndsTheSpanWhereItsSoundStops) {
    PlayheadClock clock(44100);
    clock.setFramesPerBeat(22050);
    clock.setOutputLatency(0.15);
    EXPECT_EQ(clock.ending(), std::nullopt);
    clock.publish(0, at(1'000'000'000), 512);
    const std::uint64_t played = clock.read().value().span;
    // The first silent buffer reaches the device at 1.5 s and is heard 0.15 s later.
    clock.end(at(1'500'000'000));
    // The position goes as soon as the pause is reported, although the sound lasts until 1.65 s;
    // only the ending carries that moment.
    EXPECT_EQ(clock.position(), std::nullopt);
    ASSERT_TRUE(clock.ending());
    EXPECT_EQ(clock.ending()->span, played);
    EXPECT_DOUBLE_EQ(clock.ending()->hostTime, 1.65);
    clock.end(at(1'600'000'000));
    EXPECT_DOUBLE_EQ(clock.ending()->hostTime, 1.65) << "later silent buffers leave it";

    // The frame goes on exactly where the set stopped, so it is the pause alone that forces a new
    // span.
    clock.publish(512, at(2'000'000'000), 1024);
    EXPECT_NE(clock.read().value().span, played) << "playing again begins a new span";
    EXPECT_EQ(clock.ending()->span, played) << "the ending stays while the new span plays";

    // Unlike end, clearAnchor also discards an ending that is already stored.
    clock.clearAnchor();
    EXPECT_EQ(clock.ending(), std::nullopt) << "an output that stops ends its sound at once";
    clock.publish(0, at(3'000'000'000), 512);
    clock.end(AudioTimeStamp{3'100'000'000, false, 0});
    EXPECT_EQ(clock.position(), std::nullopt);
    EXPECT_EQ(clock.ending(), std::nullopt) << "without a host time nobody knows when the sound stops";
}

TEST(PlayheadClock, LeadingSilenceGivesANegativeBeat) {
    PlayheadClock clock(44100);
    clock.setFramesPerBeat(22050);
    clock.publish(-11025, at(2'000'000'000));
    const auto p = clock.position();
    ASSERT_TRUE(p);
    // Frame -11025 is half a beat before the start, and at two beats per second that half beat
    // takes 0.25 s.
    EXPECT_DOUBLE_EQ(p->beat, -0.5);
    EXPECT_DOUBLE_EQ(p->beatAt(2.25), 0.0) << "beat 0 is reached at the first audible frame";
}

// Every publication pairs host ticks k * 1e6 with beat k, so a reader that mixed two
// publications would see a beat that does not match its host time.
TEST(PlayheadClock, ReadersNeverSeeHalfAPublication) {
    // At 1000 frames per second and one frame per beat, frame k is beat k and falls k milliseconds
    // into host time, so the reader can check one against the other.
    PlayheadClock clock(1000);
    clock.setFramesPerBeat(1);
    std::atomic<bool> done{false};
    // The reader counts and the publishing loop watches seen to know when to stop, so both
    // counters are atomic.
    std::atomic<long> mismatches{0}, seen{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (const auto p = clock.position()) {
                ++seen;
                // Rounding keeps floating-point error in the seconds from counting as a mismatch.
                if (std::llround(p->hostTime * 1000) != std::llround(p->beat)) ++mismatches;
            }
        }
    });
    // Publishes until the reader has looked many times (bounded, on a busy machine).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (std::int64_t k = 1; seen.load() < 100'000 && std::chrono::steady_clock::now() < until; ++k)
        clock.publish(k, at(static_cast<std::uint64_t>(k) * 1'000'000));
    // The reader loops until this is set, so it must come before the join, which would otherwise
    // never return.
    done = true;
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Without a single successful read, the check for mismatches would pass while proving nothing.
    EXPECT_GT(seen.load(), 0);
}

}  // namespace
