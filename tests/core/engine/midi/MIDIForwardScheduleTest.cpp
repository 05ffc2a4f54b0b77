/*
 * Checks, with fixed numbers and no MIDI server, when forwarded MIDI words are sent and how they
 * are changed. Each forward call takes a route, the incoming words, their host time, a playhead
 * position and a tolerance, and gives back the words to send with their times. A press leaves its
 * delay and transpose in the schedule's held map, and its release takes them from there. The calls
 * within a test therefore build on one another, and their order matters.
 */
#include "engine/MIDIForwardSchedule.h"
#include "engine/MIDIQuantize.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int32_t source = -1234;
// Beat 10 at host time 100 s, 2 beats per second.
const PlayheadClock::Position grid{10, 100, 2};

// Packs a MIDI 1.0 channel voice message into one Universal MIDI Packet word: the leading 2 is the
// message type, and the group stays 0. For example, word(0x90, 60, 100) gives 0x20903C64.
std::uint32_t word(std::uint8_t status, std::uint8_t d1, std::uint8_t d2 = 0) {
    return 0x20000000u | static_cast<std::uint32_t>(status) << 16 | static_cast<std::uint32_t>(d1) << 8 | d2;
}

// The controls map stays empty, so notes take the route's own quarter grid until a test adds an
// entry.
MIDIRoute quarterRoute() {
    MIDIRoute route;
    route.source = source;
    route.destination = 77;
    route.quantize = MIDIQuantize::quarter;
    return route;
}

using Sends = std::vector<MIDIForwardSchedule::Send>;

// The tolerance is a fraction of a grid step, and a quarter step is one beat, 0.5 s on this grid.
// Time 100.2 is beat 10.4, and 0.4 exceeds 0.25, so the press moves to beat 11 at 100.5.
TEST(MIDIQuantizeStep, PressesWaitForTheNextLineUnlessOnlySlightlyLate) {
    struct Case {
        double time;
        double tolerance;
        double expected;
    };
    const Case cases[] = {
        {100.1, 0.25, 100.1},   // beat 10.2: within the tolerance
        {100.2, 0.25, 100.5},   // beat 10.4: waits for beat 11
        {100.0, 0.25, 100.0},   // on the line
        {100.125, 0.25, 100.125},  // exactly the tolerance late
        {100.3, 0.9, 100.5},    // 0.6 of a step late: the tolerance acts as 0.5
        {100.25, 0.9, 100.25},  // 0.5 late: still at once
        {99.8, 0, 100.0},       // beat 9.6, no tolerance
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MIDIQuantize(MIDIQuantize::quarter).step(c.time, grid, c.tolerance), c.expected)
            << c.time << " tolerance " << c.tolerance;
    // An offset moves the grid: the sender adds it to the position's host time.
    const PlayheadClock::Position later{10, 100.1, 2};
    // Here 100.3 is beat 10.4, as 100.2 is on the unshifted grid, so the result is later by the
    // same 0.1 s.
    EXPECT_DOUBLE_EQ(MIDIQuantize(MIDIQuantize::quarter).step(100.3, later, 0.25), 100.6);
    // Triplets use the exact fraction.
    EXPECT_NEAR(MIDIQuantize(MIDIQuantize::eighthTriplet).step(100.1, grid, 0), 100.0 + (1.0 / 3.0) / 2, 1e-12);
}

TEST(MIDIForwardSchedule, NotesAreDelayedToTheGridAndReleasesKeepTheirPressDelay) {
    MIDIForwardSchedule schedule;
    const auto route = quarterRoute();
    EXPECT_EQ(schedule.forward(route, {word(0x90, 60, 100)}, 100.1, grid, 0.25), (Sends{{word(0x90, 60, 100), 100.1}}));
    // Beat 10.3 is beyond the tolerance, so a press would wait until 100.5 here. The release goes
    // at once because its press had no delay.
    EXPECT_EQ(schedule.forward(route, {word(0x80, 60, 0)}, 100.15, grid, 0.25), (Sends{{word(0x80, 60, 0), 100.15}}));

    EXPECT_EQ(schedule.forward(route, {word(0x91, 62, 90)}, 100.2, grid, 0.25), (Sends{{word(0x91, 62, 90), 100.5}}));
    // Only note 62 is left, since the first release removed the record of note 60.
    ASSERT_EQ(schedule.held.size(), 1u);
    // The press was held back by 0.3 s, from 100.2 to 100.5. The release arrives exactly on beat
    // 12 and still goes out 0.3 s later, which keeps the note's length.
    const auto sent = schedule.forward(route, {word(0x81, 62, 40)}, 101.0, grid, 0.25);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word, word(0x81, 62, 40));
    EXPECT_NEAR(sent[0].time, 101.3, 1e-9);
    EXPECT_TRUE(schedule.held.empty());
}

TEST(MIDIForwardSchedule, TransposeHoldsForTheReleaseEvenWhenTheRouteChanges) {
    MIDIForwardSchedule schedule;
    auto route = quarterRoute();
    const MIDIControl c60{source, 0, MIDIControlKind::note, 60};
    const MIDIControl c120{source, 0, MIDIControlKind::note, 120};
    route.controls[c60] = {std::nullopt, 12};
    route.controls[c120] = {std::nullopt, 12};
    EXPECT_EQ(schedule.forward(route, {word(0x90, 60, 100)}, 100.2, grid, 0.25), (Sends{{word(0x90, 72, 100), 100.2}}))
        << "a control's own absent grid means at once";
    // Changed while the note is held: the new entry would give note 55, which would never end the
    // sounding 72.
    route.controls[c60] = {MIDIQuantize::whole, -5};
    EXPECT_EQ(schedule.forward(route, {word(0x90, 60, 0)}, 100.4, grid, 0.25), (Sends{{word(0x90, 72, 0), 100.4}}))
        << "a note on of velocity 0 releases with the press's transpose";
    // Out of range: dropped, press and release alike.
    EXPECT_EQ(schedule.forward(route, {word(0x90, 120, 100), word(0x80, 120, 0)}, 100.5, grid, 0.25), Sends{});
    // 120 + 12 is 132, above the highest note 127, so the dropped press leaves no record behind.
    EXPECT_TRUE(schedule.held.empty());
}

TEST(MIDIForwardSchedule, ControllersPassAtOnceUnlessGivenAGrid) {
    MIDIForwardSchedule schedule;
    auto route = quarterRoute();
    EXPECT_EQ(schedule.forward(route, {word(0xB0, 7, 64), word(0xE0, 0, 64)}, 100.2, grid, 0.25),
              (Sends{{word(0xB0, 7, 64), 100.2}, {word(0xE0, 0, 64), 100.2}}));
    EXPECT_TRUE(schedule.held.empty());

    const MIDIControl cc20{source, 0, MIDIControlKind::controlChange, 20};
    route.controls[cc20] = {MIDIQuantize::quarter, 5};
    const auto press = schedule.forward(route, {word(0xB0, 20, 127)}, 100.2, grid, 0.25);
    EXPECT_EQ(press, (Sends{{word(0xB0, 20, 127), 100.5}})) << "quantized, never transposed";
    // Value 0 counts as the controller's release. At 100.6, beat 11.2, it is within the tolerance,
    // yet it takes the press's 0.3 s and goes at 100.9.
    const auto release = schedule.forward(route, {word(0xB0, 20, 0)}, 100.6, grid, 0.25);
    ASSERT_EQ(release.size(), 1u);
    EXPECT_NEAR(release[0].time, 100.9, 1e-9);
}

TEST(MIDIForwardSchedule, OnlyChannelVoiceMessagesPass) {
    MIDIForwardSchedule schedule;
    const auto route = quarterRoute();
    // The leading hex digit decides: the first three words have message type 2, the others types
    // 1, 3 and 4.
    const std::vector<std::uint32_t> words = {
        word(0xC3, 5),                 // program change
        word(0xD0, 40),                // channel pressure
        word(0xA0, 60, 30),            // polyphonic pressure
        0x10F80000u,                   // clock
        0x30160102u,                   // SysEx packet
        0x40903C00u,                   // MIDI 2.0 note on
    };
    EXPECT_EQ(schedule.forward(route, words, 100.2, grid, 0.25),
              (Sends{{word(0xC3, 5), 100.2}, {word(0xD0, 40), 100.2}, {word(0xA0, 60, 30), 100.2}}));
    EXPECT_TRUE(schedule.held.empty());
}

TEST(MIDIForwardSchedule, WithoutAClockEverythingGoesAtOnceYetPressesAreRecorded) {
    MIDIForwardSchedule schedule;
    EXPECT_EQ(schedule.forward(quarterRoute(), {word(0x90, 64, 1)}, 100.2, std::nullopt, 0.25),
              (Sends{{word(0x90, 64, 1), 100.2}}));
    const MIDIControl c64{source, 0, MIDIControlKind::note, 64};
    // The zero delay and transpose are stored too, so the release has a record to follow even if a
    // clock runs by then.
    EXPECT_EQ(schedule.held, (std::map<MIDIControl, MIDIForwardSchedule::Held>{{c64, {0, 0}}}));
    // A release without a recorded press goes at once.
    EXPECT_EQ(schedule.forward(quarterRoute(), {word(0x80, 65, 0)}, 100.3, grid, 0.25), (Sends{{word(0x80, 65, 0), 100.3}}));
}

}  // namespace
