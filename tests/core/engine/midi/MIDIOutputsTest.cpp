// The MIDI clock sender and the forwarder against a recording client on the JACK server.
#include "engine/MIDIClockSender.h"
#include "engine/MIDIDestination.h"
#include "engine/MIDIForwarder.h"
#include "engine/MIDISource.h"

#include "feed/HostTime.h"
#include "fixtures/Waiting.h"
#include "platform/JackMidiClient.h"

#include <gtest/gtest.h>

#include "JackPeer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using midi_test::Received;
using Bytes = std::vector<std::uint8_t>;

// The test server runs without real-time priority, so on a loaded machine a cycle or a
// worker's poll may come late. A stamped message is never early by more than a period; how
// late it may be is this allowance beyond one period. (The stamps themselves are checked
// exactly by the schedule tests.)
constexpr double loadAllowance = 0.2;

// How long the outputs may take to act again once the server answers again: their next attempt
// (JackMidiClient::reopenSeconds) and the opening of their clients and connections, calls into
// a server that a busy machine stretches to many seconds. The fault these cases catch is an
// output that never acts again.
constexpr double comeBackSeconds = 60;

// How long a call that must not wait for a stopped server may take: far below the 30 s the
// server stays stopped (a call that waits for it takes all of them), with room for a busy
// machine's delays of seconds.
constexpr double atOnceWhileStopped = 10;

#define EXPECT_ON_TIME(actual, expected, period)          \
    do {                                                  \
        EXPECT_GE(actual, (expected) - (period));         \
        EXPECT_LE(actual, (expected) + (period) + loadAllowance); \
    } while (0)

std::vector<Received> only(const std::vector<Received>& all, std::uint8_t status) {
    std::vector<Received> result;
    std::copy_if(all.begin(), all.end(), std::back_inserter(result), [&](const Received& r) { return r.bytes[0] == status; });
    return result;
}

// A clock playing at 120 BPM whose beat `beat` is heard at host time `time`.
std::shared_ptr<PlayheadClock> playingClock(double sampleRate, double beat, double time, double secondsPerBeat = 0.5) {
    auto clock = std::make_shared<PlayheadClock>(sampleRate);
    const double framesPerBeat = sampleRate * secondsPerBeat;
    clock->setFramesPerBeat(framesPerBeat);
    clock->publish(static_cast<std::int64_t>(std::llround(beat * framesPerBeat)), AudioTimeStamp{HostTime::ticks(time), true, 0});
    return clock;
}

TEST(MIDIClockSender, FollowsThePlayheadOnTheServer) {
    midi_test::JackPeer drums("drums-" + std::to_string(getpid()), midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(drums.ok()) << "run this suite under scripts/with-midi";
    const double period = drums.periodSeconds();
    MIDIClockSender sender(AppConfig::current().sync);

    // Beat 3.5 now + 0.05 s: the next bar line (beat 4, tick 96) is heard 0.25 s later.
    const double t0 = HostTime::now() + 0.05;
    auto clock = playingClock(drums.sampleRate(), 3.5, t0);
    sender.follow(clock);
    sender.send(JackMidiClient::idOf(drums.inName()));
    // A sender held up by a loaded machine for more than a sixteenth note skips the clocks it
    // owes and says with a song position where it goes on, so what counts is each clock's tick
    // (the song positions place them), not how many came. It has passed the bar line after the
    // Start once a clock more than 96 ticks after the Start came.
    const auto ticked = [](const std::vector<Received>& received) {
        // Each clock with its tick counted from the Start, as a drum machine counts.
        std::vector<std::pair<const Received*, std::int64_t>> clocks;
        std::int64_t next = 0;
        for (const Received& r : received) {
            if (r.bytes[0] == 0xF2 && r.bytes.size() == 3) next = 6 * (r.bytes[1] | (r.bytes[2] << 7));
            if (r.bytes[0] == 0xF8) clocks.emplace_back(&r, next++);
        }
        return clocks;
    };
    ASSERT_TRUE(midi_test::waitFor([&] {
        const auto received = drums.received();
        const auto clocks = ticked(received);
        return !clocks.empty() && clocks.back().second > 96;
    }, 20.0)) << "the clock did not pass the bar line after its Start";

    const auto received = drums.received();
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[0].bytes, Bytes{0xFA});
    EXPECT_ON_TIME(received[0].time, t0 + 0.25, period);
    EXPECT_EQ(received[1].bytes, Bytes{0xF8});
    EXPECT_ON_TIME(received[1].time, t0 + 0.25, period);
    // Each clock on its beat, 1/48 s apart: never early, and at least half of them within a
    // period (a loaded machine may delay some).
    const auto clocks = ticked(received);
    std::size_t onBeat = 0;
    for (const auto& [clockMessage, k] : clocks) {
        const double error = clockMessage->time - (t0 + 0.25 + static_cast<double>(k) / 48);
        EXPECT_GT(error, -period) << "clock " << k << " came early";
        if (std::abs(error) <= period) ++onBeat;
    }
    EXPECT_GE(onBeat, clocks.size() / 2) << "of " << clocks.size() << " clocks";
    // No clock went missing without a song position saying so: the clocks count every tick
    // up to the last but those a song position skipped.
    std::int64_t skipped = 0, expectedNext = 0;
    for (const auto& [clockMessage, k] : clocks) {
        skipped += k - expectedNext;
        expectedNext = k + 1;
    }
    EXPECT_EQ(static_cast<std::int64_t>(clocks.size()) + skipped, clocks.back().second + 1);
    // The song position of the bar line after the Start (beat 8) says 16 sixteenths, unless a
    // skip over it said where the clock went on instead; each precedes its clock.
    const auto positions = only(received, 0xF2);
    ASSERT_FALSE(positions.empty());
    if (skipped == 0) {
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(positions[0].bytes, (Bytes{0xF2, 16, 0}));
        EXPECT_ON_TIME(positions[0].time, t0 + 2.25, period);
    }
    for (auto spp = received.begin(); spp != received.end(); ++spp)
        if (spp->bytes[0] == 0xF2) {
            ASSERT_NE(spp + 1, received.end());
            EXPECT_EQ((spp + 1)->bytes, Bytes{0xF8}) << "the song position precedes its clock";
        }

    // A pause: Stop at once, and the ticks already queued never come.
    drums.clear();
    const double paused = HostTime::now();
    clock->clearAnchor();
    ASSERT_TRUE(midi_test::waitFor([&] { return !only(drums.received(), 0xFC).empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    const auto afterPause = drums.received();
    const auto stop = std::find_if(afterPause.begin(), afterPause.end(), [](const Received& r) { return r.bytes[0] == 0xFC; });
    EXPECT_LT(stop->time - paused, period + loadAllowance) << "at once";
    EXPECT_EQ(std::count_if(stop, afterPause.end(), [](const Received& r) { return r.bytes[0] == 0xF8; }), 0);
    EXPECT_EQ(only(afterPause, 0xFC).size(), 1u);

    // Without a destination nothing more is sent.
    sender.send(std::nullopt);
    drums.clear();
    clock->publish(0, AudioTimeStamp{HostTime::ticks(HostTime::now()), true, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(drums.received().empty());
}

TEST(MIDIClockSender, APauseStopsTheClockWhereTheSoundStops) {
    midi_test::JackPeer drums("drums-" + std::to_string(getpid()), midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(drums.ok()) << "run this suite under scripts/with-midi";
    const double period = drums.periodSeconds();
    MIDIClockSender sender(AppConfig::current().sync);
    const double t0 = HostTime::now() + 0.05;
    auto clock = playingClock(drums.sampleRate(), 3.9, t0);  // beat 4, the Start, 0.05 s later
    sender.follow(clock);
    sender.send(JackMidiClient::idOf(drums.inName()));
    ASSERT_TRUE(midi_test::waitFor([&] { return only(drums.received(), 0xF8).size() >= 24; }));

    // Paused now: the first silent buffer is heard 0.3 s from now, and so the sound stops then.
    const double silentFrom = HostTime::now() + 0.3;
    clock->end(AudioTimeStamp{HostTime::ticks(silentFrom), true, 0});
    ASSERT_TRUE(midi_test::waitFor([&] { return !only(drums.received(), 0xFC).empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    const auto received = drums.received();
    const auto stops = only(received, 0xFC);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_ON_TIME(stops[0].time, silentFrom, period);
    const auto stop = std::find_if(received.begin(), received.end(), [](const Received& r) { return r.bytes[0] == 0xFC; });
    EXPECT_EQ(std::count_if(stop, received.end(), [](const Received& r) { return r.bytes[0] == 0xF8; }), 0)
        << "no clock after the Stop";
    const auto clocks = only(received, 0xF8);
    EXPECT_GT(clocks.back().time, silentFrom - 1.0 / 48 - period) << "the clocks of what is still heard came";
}

// A player's render thread as far as the clock sees it: one 512-frame buffer after the other,
// each published as heard `ahead` seconds after its turn, the set frames following each other
// except where `jumpBeats` moves the playhead at `jumpAt` (a seek, with no stop between).
class RenderedPlay {
public:
    RenderedPlay(std::shared_ptr<PlayheadClock> clock, double firstBeat, double heardAt, double jumpAt, double jumpBeats)
        : clock_(std::move(clock)), thread_([=, this] { run(firstBeat, heardAt, jumpAt, jumpBeats); }) {}
    ~RenderedPlay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Ends the play: the buffer after the last is silent and heard at the returned host time.
    double pause() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        clock_->end(AudioTimeStamp{HostTime::ticks(lastHeard_ + bufferSeconds()), true, 0});
        return lastHeard_ + bufferSeconds();
    }

private:
    static constexpr std::int64_t bufferFrames = 512;
    static constexpr double ahead = 0.05;
    double bufferSeconds() const { return double(bufferFrames) / clock_->sampleRate; }

    void run(double firstBeat, double heardAt, double jumpAt, double jumpBeats) {
        std::int64_t frame = std::llround(firstBeat * clock_->framesPerBeat());
        bool jumped = false;
        for (double heard = heardAt; !stop_; heard += bufferSeconds()) {
            if (!jumped && heard >= jumpAt) {
                frame += std::llround(jumpBeats * clock_->framesPerBeat());
                jumped = true;
            }
            const double due = heard - ahead;
            if (const double wait = due - HostTime::now(); wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            clock_->publish(frame, AudioTimeStamp{HostTime::ticks(heard), true, 0}, frame + bufferFrames);
            lastHeard_ = heard;
            frame += bufferFrames;
        }
    }

    std::shared_ptr<PlayheadClock> clock_;
    std::atomic<bool> stop_{false};
    double lastHeard_ = 0;
    std::thread thread_;
};

// A seek by whole bars while the set plays, as the render thread publishes it (a new span four
// bars on): the clock goes on counting on the beat, with no Stop and no second Start; the one
// Stop comes where the sound of the pause stops.
TEST(MIDIClockSender, ASeekByWholeBarsGoesOnWithoutAStop) {
    midi_test::JackPeer drums("drums-" + std::to_string(getpid()), midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(drums.ok()) << "run this suite under scripts/with-midi";
    const double period = drums.periodSeconds();
    MIDIClockSender sender(AppConfig::current().sync);
    auto clock = std::make_shared<PlayheadClock>(drums.sampleRate());
    clock->setFramesPerBeat(drums.sampleRate() / 2);  // 120 BPM
    // Beat 3.5 heard at t0: the Start on beat 4 at t0 + 0.25; four bars further from t0 + 1.
    const double t0 = HostTime::now() + 0.1;
    sender.follow(clock);
    sender.send(JackMidiClient::idOf(drums.inName()));
    double silentFrom = 0;
    {
        RenderedPlay play(clock, 3.5, t0, t0 + 1, 16);
        ASSERT_TRUE(midi_test::waitFor([&] { return HostTime::now() > t0 + 2.5; }, 10));
        silentFrom = play.pause();
    }
    ASSERT_TRUE(midi_test::waitFor([&] { return !only(drums.received(), 0xFC).empty(); }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    const auto received = drums.received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().bytes, Bytes{0xFA});
    EXPECT_EQ(only(received, 0xFA).size(), 1u) << "no second Start";
    const auto stops = only(received, 0xFC);
    ASSERT_EQ(stops.size(), 1u) << "no Stop at the seek";
    EXPECT_ON_TIME(stops[0].time, silentFrom, period);
    // Every clock on its tick counted from the Start (a song position says where one goes on
    // after a skip), the seek's whole bars keeping the beat: never early, most within a period.
    std::int64_t next = 0;
    std::size_t clocks = 0, onBeat = 0, after = 0;
    for (const Received& r : received) {
        if (r.bytes[0] == 0xF2 && r.bytes.size() == 3) next = 6 * (r.bytes[1] | (r.bytes[2] << 7));
        if (r.bytes[0] != 0xF8) continue;
        const double error = r.time - (t0 + 0.25 + static_cast<double>(next++) / 48);
        EXPECT_GT(error, -period) << "clock " << next - 1 << " came early";
        if (std::abs(error) <= period) ++onBeat;
        if (r.time > t0 + 1.1) ++after;
        ++clocks;
    }
    EXPECT_GT(after, 48u) << "the clock went on after the seek";
    EXPECT_GE(onBeat, clocks / 2) << "of " << clocks << " clocks";
}

// Each clock with its tick counted from the Start, as a drum machine counts (a song position
// says where the count goes on after a skip).
std::vector<std::pair<Received, std::int64_t>> ticked(const std::vector<Received>& received) {
    std::vector<std::pair<Received, std::int64_t>> clocks;
    std::int64_t next = 0;
    for (const Received& r : received) {
        if (r.bytes[0] == 0xFA) next = 0;
        if (r.bytes[0] == 0xF2 && r.bytes.size() == 3) next = 6 * (r.bytes[1] | (r.bytes[2] << 7));
        if (r.bytes[0] == 0xF8) clocks.emplace_back(r, next++);
    }
    return clocks;
}

// Sets the server's period back when it goes, for the cases after the one that changed it.
class PeriodKept {
public:
    explicit PeriodKept(const midi_test::JackPeer& peer) : peer_(peer), period_(peer.period()) {}
    ~PeriodKept() {
        if (peer_.period() != period_) peer_.setPeriod(period_);
    }
    PeriodKept(const PeriodKept&) = delete;
    PeriodKept& operator=(const PeriodKept&) = delete;
    jack_nframes_t period() const { return period_; }

private:
    const midi_test::JackPeer& peer_;
    jack_nframes_t period_;
};

// When a JACK cycle's MIDI is heard follows what the server reports, in either of its modes
// (the suite runs this case under JACK's default asynchronous mode too, where the callbacks
// run a period ahead of what is played): sent to a drum machine heard as the system's outputs
// are (a period after its cycle in synchronous mode, two in asynchronous mode), every clock
// pulse lands on the beat then heard, also once the server's period has grown fourfold (JACK
// sets its own ports' new latency at once and the clients' only when asked). A pulse off by
// that latency would be off by a period or more (5 ms to 43 ms here); a loaded machine may
// deliver some pulses late, never early.
TEST(MIDIClockSender, PulsesLandOnTheBeatsHeardThroughTheSystemAcrossAPeriodChange) {
    midi_test::JackPeer drums("drums-" + std::to_string(getpid()), midi_test::JackPeer::inputOnly, "in", "out", 16384,
                              midi_test::JackPeer::throughTheSystem);
    ASSERT_TRUE(drums.ok()) << "run this suite under scripts/with-midi";
    const PeriodKept kept(drums);
    const double allowed = drums.periodSeconds() / 2;  // half the shortest period
    MIDIClockSender sender(AppConfig::current().sync);
    // Beat 3.5 heard at t0: the Start on beat 4, heard at t0 + 0.25; 120 BPM.
    const double t0 = HostTime::now() + 0.3;
    auto clock = playingClock(drums.sampleRate(), 3.5, t0);
    sender.follow(clock);
    sender.send(JackMidiClient::idOf(drums.inName()));
    ASSERT_TRUE(midi_test::waitFor([&] { return HostTime::now() > t0 + 2.5; }, 10));
    ASSERT_TRUE(drums.setPeriod(4 * kept.period())) << "the server kept its period";
    const double changed = HostTime::now();
    ASSERT_TRUE(midi_test::waitFor([&] { return HostTime::now() > changed + 3.5; }, 20));

    std::vector<double> before, after;
    for (const auto& [pulse, k] : ticked(drums.received())) {
        const double error = pulse.time - (t0 + 0.25 + static_cast<double>(k) / 48);
        EXPECT_GT(error, -allowed) << "pulse " << k << " came early by " << -error * 1e3 << " ms";
        if (pulse.time < changed - 0.1) before.push_back(error);
        // Once the new period's cycles run and the clock's messages go out at their frames.
        if (pulse.time > changed + 1) after.push_back(error);
    }
    ASSERT_GE(before.size(), 48u);
    ASSERT_GE(after.size(), 48u);
    const double atFirst = midi_test::median(before), atLonger = midi_test::median(after);
    EXPECT_LT(std::abs(atFirst), allowed) << "at " << kept.period() << " frames: " << atFirst * 1e3 << " ms";
    EXPECT_LT(std::abs(atLonger), allowed) << "at " << 4 * kept.period() << " frames: " << atLonger * 1e3 << " ms";
}

// The forwarding grid likewise: a press held back to the next beat is heard on it through a
// synthesizer heard as the system's outputs are, in either mode of the server.
TEST(MIDIForwarder, AHeldBackPressIsHeardOnTheBeatThroughTheSystem) {
    const std::string suffix = std::to_string(getpid());
    midi_test::JackPeer pad("pad-" + suffix, midi_test::JackPeer::outputOnly);
    midi_test::JackPeer synth("synth-" + suffix, midi_test::JackPeer::inputOnly, "in", "out", 4096,
                              midi_test::JackPeer::throughTheSystem);
    ASSERT_TRUE(pad.ok() && synth.ok()) << "run this suite under scripts/with-midi";
    MIDIForwarder forwarder;
    MIDIRoute route;
    route.source = JackMidiClient::idOf(pad.outName());
    route.destination = JackMidiClient::idOf(synth.inName());
    route.quantize = MIDIQuantize::quarter;
    forwarder.setRoutes({route}, 0.1);
    ASSERT_TRUE(pad.waitConnected() && synth.waitConnected()) << "the route was not connected";
    const double allowed = pad.periodSeconds() / 2;  // a press off by the latency is off by a period or two
    std::vector<double> errors;
    for (int press = 0; press < 5; ++press) {
        // Beat 0.4 now at 60 BPM: the press waits for beat 1, heard 0.6 s from now.
        const double now = HostTime::now();
        forwarder.follow(playingClock(pad.sampleRate(), 0.4, now, 1.0));
        synth.clear();
        pad.send({{0x90, static_cast<std::uint8_t>(60 + press), 100}});
        ASSERT_TRUE(midi_test::waitFor([&] { return !synth.received().empty(); }));
        const double error = synth.received().front().time - (now + 0.6);
        EXPECT_GT(error, -allowed) << "press " << press << " came early by " << -error * 1e3 << " ms";
        EXPECT_LT(error, loadAllowance) << "press " << press;
        errors.push_back(error);
    }
    EXPECT_LT(std::abs(midi_test::median(errors)), allowed) << midi_test::median(errors) * 1e3 << " ms";
}

TEST(MIDIClockSender, RefusesALookaheadOfTwoPollsOrLess) {
    AppConfig::Sync sync;
    sync.clockLookahead = 0.01;
    sync.clockPollInterval = 0.005;
    EXPECT_THROW(MIDIClockSender{sync}, MIDIClockSender::Failure);
}

TEST(MIDIForwarder, ForwardsARoutedSourceOnTheGrid) {
    const std::string suffix = std::to_string(getpid());
    midi_test::JackPeer pad("pad-" + suffix, midi_test::JackPeer::outputOnly);
    midi_test::JackPeer synth("synth-" + suffix, midi_test::JackPeer::inputOnly);
    midi_test::JackPeer other("other-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(pad.ok() && synth.ok() && other.ok()) << "run this suite under scripts/with-midi";
    const double period = pad.periodSeconds();
    // In at the start of one cycle, read by the forwarder in it or the next, handed on within
    // a millisecond and written into the cycle after: at once is within a few periods, plus
    // what a loaded machine adds to the hand-over (the server has no real-time priority; 0.3 s
    // has been seen on two busy cores). The grid line the other presses wait for is 0.9 s
    // away, so a press held back to it is still told from one sent at once.
    const double atOnce = 5 * period + 0.5;
    MIDIForwarder forwarder;
    const auto destinations = MIDIDestination::all();
    EXPECT_TRUE(std::none_of(destinations.begin(), destinations.end(),
                             [](const MIDIDestination& d) { return d.name.rfind("Ravelmint", 0) == 0; }))
        << "the program's own ports are no endpoints";

    MIDIRoute route;
    route.source = JackMidiClient::idOf(pad.outName());
    route.destination = JackMidiClient::idOf(synth.inName());
    route.quantize = MIDIQuantize::quarter;
    route.controls[{route.source, 0, MIDIControlKind::note, 64}] = {std::nullopt, 12};
    route.controls[{route.source, 0, MIDIControlKind::note, 65}] = {MIDIQuantize::quarter, 12};
    forwarder.setRoutes({route}, 0.25);
    ASSERT_TRUE(pad.waitConnected() && synth.waitConnected()) << "the route was not connected";
    // Messages from a source without a route go nowhere.
    other.send({{0x90, 1, 1}});

    // Beat 10.4 now, at 40 beats a minute: presses wait for beat 11, 0.9 s away.
    const double now = HostTime::now();
    auto clock = playingClock(pad.sampleRate(), 10, now - 0.6, 1.5);
    forwarder.follow(clock);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double pressed = pad.send({{0x90, 60, 100}, {0xC0, 5}, {0xF8}, {0x90, 64, 90}, {0x90, 65, 80}});
    ASSERT_TRUE(midi_test::waitFor([&] { return synth.received().size() >= 4; })) << synth.received().size() << " arrived";
    auto received = synth.received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].bytes, (Bytes{0xC0, 5})) << "program change passes at once";
    EXPECT_GE(received[0].time, pressed);
    EXPECT_LE(received[0].time - pressed, atOnce);
    EXPECT_EQ(received[1].bytes, (Bytes{0x90, 76, 90})) << "its own absent grid: at once, transposed";
    EXPECT_GE(received[1].time, pressed);
    EXPECT_LE(received[1].time - pressed, atOnce);
    EXPECT_EQ(received[2].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_ON_TIME(received[2].time, now + 0.9, period);
    EXPECT_EQ(received[3].bytes, (Bytes{0x90, 77, 80}));
    EXPECT_ON_TIME(received[3].time, now + 0.9, period);

    // The route changes; the releases keep their presses' delay and transpose.
    route.controls.clear();
    forwarder.setRoutes({route}, 0.25);
    synth.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    // A program change beside them goes out at once and marks when they came.
    pad.send({{0x80, 60, 0}, {0xC0, 6}, {0x80, 65, 0}});
    ASSERT_TRUE(midi_test::waitFor([&] { return synth.received().size() >= 3; }));
    const auto releases = synth.received();
    ASSERT_EQ(releases.size(), 3u);
    EXPECT_EQ(releases[0].bytes, (Bytes{0xC0, 6}));
    EXPECT_EQ(releases[1].bytes, (Bytes{0x80, 60, 0}));
    EXPECT_EQ(releases[2].bytes, (Bytes{0x80, 77, 0}));
    // The presses' delay, seen the same way: the grid line minus the at-once program change.
    // Held back like them, not sent at once (the hand-over of the at-once messages varies on
    // a loaded machine; the exact delays are checked by the schedule tests).
    const double delay = received[2].time - received[0].time;
    EXPECT_NEAR(releases[1].time - releases[0].time, delay, delay / 2);
    EXPECT_NEAR(releases[2].time - releases[0].time, delay, delay / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(synth.received().size(), 3u) << "clock and unrouted messages never pass";
}

TEST(MIDIForwarder, ForwardsEveryCompleteMessageOfAnEvent) {
    const std::string suffix = std::to_string(getpid());
    midi_test::JackPeer pad("pad-" + suffix, midi_test::JackPeer::outputOnly);
    midi_test::JackPeer synth("synth-" + suffix, midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(pad.ok() && synth.ok()) << "run this suite under scripts/with-midi";
    MIDIForwarder forwarder;
    MIDIRoute route;
    route.source = JackMidiClient::idOf(pad.outName());
    route.destination = JackMidiClient::idOf(synth.inName());
    forwarder.setRoutes({route}, 0);
    ASSERT_TRUE(pad.waitConnected() && synth.waitConnected()) << "the route was not connected";
    // Two notes in running status, a note cut short, two controllers in running status.
    pad.send({{0x90, 0x3C, 0x64, 0x3E, 0x64}, {0x90, 0x40}, {0xB0, 0x01, 0x02, 0x01, 0x03}});
    ASSERT_TRUE(midi_test::waitFor([&] { return synth.received().size() >= 4; })) << synth.received().size() << " arrived";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::vector<Bytes> forwarded;
    for (const Received& r : synth.received()) forwarded.push_back(r.bytes);
    EXPECT_EQ(forwarded, (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}, {0xB0, 0x01, 0x02}, {0xB0, 0x01, 0x03}}));

    // 40 notes in running status: an event of 81 bytes, forwarded whole.
    synth.clear();
    Bytes chord{0x90};
    for (std::uint8_t n = 0; n < 40; ++n) {
        chord.push_back(static_cast<std::uint8_t>(40 + n));
        chord.push_back(100);
    }
    pad.send({chord});
    ASSERT_TRUE(midi_test::waitFor([&] { return synth.received().size() >= 40; })) << synth.received().size() << " arrived";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::vector<Received> notes = synth.received();
    ASSERT_EQ(notes.size(), 40u);
    for (std::uint8_t n = 0; n < 40; ++n) EXPECT_EQ(notes[n].bytes, (Bytes{0x90, static_cast<std::uint8_t>(40 + n), 100})) << int(n);
}

// The server goes away under a running clock and forwarding, and comes back: the clock's
// destination and the routes act again by themselves, as for a device plugged in again.
TEST(MIDIOutputs, ActAgainByThemselvesWhenTheServerComesBack) {
    ASSERT_TRUE(midi_test::Server::controllable()) << "run this suite under scripts/with-midi";
    const std::string suffix = std::to_string(getpid());
    // The clock's receiver, a controller and a synthesizer; made again, under the same names,
    // once the server is back (as their programs would).
    std::unique_ptr<midi_test::JackPeer> drums, pad, synth;
    auto connectPeers = [&] {
        drums.reset();
        pad.reset();
        synth.reset();
        drums = std::make_unique<midi_test::JackPeer>("drums-" + suffix, midi_test::JackPeer::inputOnly);
        pad = std::make_unique<midi_test::JackPeer>("pad-" + suffix, midi_test::JackPeer::outputOnly);
        synth = std::make_unique<midi_test::JackPeer>("synth-" + suffix, midi_test::JackPeer::inputOnly);
        return drums->ok() && pad->ok() && synth->ok();
    };
    ASSERT_TRUE(connectPeers());
    MIDIClockSender sender(AppConfig::current().sync);
    MIDIForwarder forwarder;
    auto clock = playingClock(drums->sampleRate(), 0, HostTime::now());
    sender.follow(clock);
    sender.send(JackMidiClient::idOf(drums->inName()));
    MIDIRoute route;
    route.source = JackMidiClient::idOf(pad->outName());
    route.destination = JackMidiClient::idOf(synth->inName());
    forwarder.setRoutes({route}, 0);
    // Forwarded: a note sent until one arrives (the connection takes a cycle or two).
    auto forwards = [](midi_test::JackPeer& from, midi_test::JackPeer& to) {
        return midi_test::waitFor(
            [&] {
                from.send({{0x90, 60, 100}});
                return !to.received().empty();
            },
            comeBackSeconds);
    };
    ASSERT_TRUE(midi_test::waitFor([&] { return !only(drums->received(), 0xFA).empty(); })) << "no Start";
    ASSERT_TRUE(forwards(*pad, *synth));

    midi_test::ServerAway away;
    ASSERT_TRUE(away.stopped());
    drums.reset();
    pad.reset();
    synth.reset();
    ASSERT_TRUE(midi_test::Server::start());
    // No client of this process opens while a drop of one stands: on a busy machine the
    // server may drop the outputs' new clients too (late in its cycles), until they settle.
    ASSERT_TRUE(Fixtures::waitFor(connectPeers, comeBackSeconds, std::chrono::milliseconds(200)));
    EXPECT_TRUE(midi_test::waitFor([&] { return !only(drums->received(), 0xF8).empty(); }, comeBackSeconds))
        << "the clock never came back";
    const auto received = drums->received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].bytes, Bytes{0xFA}) << "it starts again with a Start";
    EXPECT_TRUE(only(received, 0xFC).empty());
    EXPECT_TRUE(forwards(*pad, *synth)) << "the route never forwarded again";
}

// The engine answers its requests whatever the server does: with the server stopped, new
// routes and a new clock destination are taken at once, also while the outputs' own threads
// wait for the server, and once it answers again the routes forward and the clock runs.
TEST(MIDIOutputs, NewRoutesAndAClockDestinationAreTakenAtOnceWhileTheServerDoesNotAnswer) {
    // A drop of an earlier case's client may still stand (no client opens until it settles).
    ASSERT_TRUE(Fixtures::waitFor([] { return !JackMidiClient::holdsALostServer(); }, comeBackSeconds,
                                  std::chrono::milliseconds(100)));
    const std::string suffix = std::to_string(getpid());
    midi_test::JackPeer drums("drums-" + suffix, midi_test::JackPeer::inputOnly);
    midi_test::JackPeer pad("pad-" + suffix, midi_test::JackPeer::outputOnly);
    midi_test::JackPeer synth("synth-" + suffix, midi_test::JackPeer::inputOnly);
    ASSERT_TRUE(drums.ok() && pad.ok() && synth.ok()) << "run this suite under scripts/with-midi";
    MIDIClockSender sender(AppConfig::current().sync);
    MIDIForwarder forwarder;
    MIDIRoute route;
    route.source = JackMidiClient::idOf(pad.outName());
    route.destination = JackMidiClient::idOf(synth.inName());
    const auto took = [](const std::function<void()>& call) {
        const auto before = std::chrono::steady_clock::now();
        call();
        return Fixtures::secondsSince(before);
    };

    midi_test::ServerStopped stopped;
    ASSERT_TRUE(stopped.stopped());
    EXPECT_LT(took([&] { forwarder.setRoutes({route}, 0); }), atOnceWhileStopped);
    EXPECT_LT(took([&] { sender.send(JackMidiClient::idOf(drums.inName())); }), atOnceWhileStopped);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // their threads now wait for the server
    EXPECT_LT(took([&] { forwarder.setRoutes({route}, 0.25); }), atOnceWhileStopped);
    EXPECT_LT(took([&] { sender.send(std::nullopt); }), atOnceWhileStopped);
    EXPECT_LT(took([&] { sender.send(JackMidiClient::idOf(drums.inName())); }), atOnceWhileStopped);
    stopped.resume();
    EXPECT_FALSE(stopped.expired()) << "nothing waited for the server";

    sender.follow(playingClock(drums.sampleRate(), 0, HostTime::now()));
    EXPECT_TRUE(midi_test::waitFor([&] { return !only(drums.received(), 0xF8).empty(); }, comeBackSeconds))
        << "the clock never ran";
    EXPECT_TRUE(midi_test::waitFor(
        [&] {
            pad.send({{0x90, 60, 100}});
            return !synth.received().empty();
        },
        comeBackSeconds))
        << "the route never forwarded";
}

}  // namespace
