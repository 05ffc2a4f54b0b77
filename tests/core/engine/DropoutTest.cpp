// The MIDI clock and the forwarding grid after the sound server stalls, through the stream's
// heard timeline, the player's playhead clock and the clock's schedule, in time arithmetic
// alone: a stream whose played position stops for half a second while the set plays.
#include "engine/MIDIClockSchedule.h"
#include "engine/MIDIQuantize.h"
#include "engine/PlayheadClock.h"
#include "feed/HostTime.h"
#include "platform/HeardTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace dropout_test {

constexpr double rate = 44100;
constexpr double framesPerBeat = 21000;  // 126 BPM
constexpr double tickSeconds = framesPerBeat / rate / 24;
constexpr double started = 100.0;        // frame 0 of the stream (and of the set) is heard then
constexpr double stalled = 110.0;        // the server stops taking frames
constexpr double stall = 0.5;
constexpr double resumed = stalled + stall;
constexpr double buffered = 0.2;         // seconds the writer keeps ahead of what plays
constexpr std::int64_t chunk = 512;
constexpr double stampedLate = 0.0003;   // the server stamps each reading this late

// A sound server playing one stream that stops for `stall` seconds at `stalled`. Either the
// device goes on without it (a JACK sink: the frames after the stall are simply heard that
// much later, and only the readings say so), or the stream runs dry (a null sink plays the
// missed time at once from what it holds, then waits for more: the frames written after the
// stall begin to sound a little after the server goes on, and the server says it ran dry).
struct Server {
    bool runsDry = false;
    std::optional<double> dryFrom;  // the frame where the stream ran dry

    bool answers(double t) const { return t < stalled || t >= resumed; }
    // When frame f is heard.
    double heard(double f) const {
        const double atStall = (stalled - started) * rate;
        if (runsDry) return dryFrom && f >= *dryFrom ? resumed + 0.005 + (f - *dryFrom) / rate : started + f / rate;
        return f < atStall ? started + f / rate : started + f / rate + stall;
    }
    // The frame heard at host time t (before the stall, or once playing again after it).
    double playedAt(double t) const {
        if (runsDry && dryFrom && t >= resumed) return *dryFrom + (t - resumed - 0.005) * rate;
        if (t < stalled) return (t - started) * rate;
        return (t - started - stall) * rate;
    }
};

TEST(ADropout, TheClockAndTheGridComeBackToTheBeatThatIsHeard) {
    for (const bool runsDry : {false, true}) {
        SCOPED_TRACE(runsDry ? "the stream runs dry" : "the device goes on without the server");
        Server server{runsDry, std::nullopt};
        HeardTimeline timeline(rate);
        PlayheadClock clock(rate);
        clock.setFramesPerBeat(framesPerBeat);
        MIDIClockSchedule schedule;
        std::vector<MIDIClockSchedule::Timed> sent;
        std::int64_t written = 0;
        bool ranDryTold = false;
        // A press in the middle of a beat, a second after the dropout, on a quarter grid.
        const double pressed = resumed + 1.0 + 0.5 * framesPerBeat / rate;
        std::optional<double> sendAt;

        timeline.read(0, started + stampedLate);
        // Host time in steps of a millisecond: the writer fills every 10 ms while the server
        // asks for audio, the server is read every 100 ms while it answers, the clock's
        // sender polls every 5 ms throughout.
        for (int ms = -300; ms <= 16000; ++ms) {
            const double t = started + ms / 1e3;
            if (server.answers(t) && ms % 10 == 0) {
                if (runsDry && t >= resumed && !server.dryFrom) {
                    // The server played the missed time from what it held and ran out.
                    server.dryFrom = static_cast<double>(written);
                }
                const double played = t < started ? 0 : std::max(0.0, server.playedAt(t));
                while (static_cast<double>(written) < played + buffered * rate) {
                    AudioTimeStamp stamp;
                    if (const auto heard = timeline.heardAt(static_cast<double>(written))) {
                        stamp.hostTime = HostTime::ticks(*heard);
                        stamp.hostTimeValid = true;
                    }
                    clock.publish(written, stamp, written + chunk);
                    written += chunk;
                }
            }
            if (runsDry && server.dryFrom && !ranDryTold && t >= resumed + 0.001) {
                timeline.ranDry(*server.dryFrom, t, 0.009);
                ranDryTold = true;
            }
            if (server.answers(t) && t >= started && ms % 100 == 0) {
                // Running dry, the stream plays again only once refilled.
                if (!runsDry || !server.dryFrom || t >= resumed + 0.005) timeline.read(server.playedAt(t), t + stampedLate);
            }
            if (ms % 5 == 0) {
                const auto batch = schedule.advance({clock.read(), clock.ending()}, t, 0.03);
                sent.insert(sent.end(), batch.messages.begin(), batch.messages.end());
            }
            if (!sendAt && t >= pressed) {
                const auto position = clock.position();
                ASSERT_TRUE(position);
                sendAt = MIDIQuantize(MIDIQuantize::quarter).step(t, *position, 0);
            }
        }

        // Each clock's tick, counted from the Start (bar 0 of the set) and placed by song
        // positions.
        int starts = 0, stops = 0;
        std::int64_t tick = 0;
        std::vector<std::pair<std::int64_t, double>> clocks;
        for (const auto& timed : sent) {
            switch (timed.message.kind) {
            case MIDIClockSchedule::Message::start: ++starts; tick = 0; break;
            case MIDIClockSchedule::Message::stop: ++stops; break;
            case MIDIClockSchedule::Message::songPosition: tick = 6 * timed.message.position; break;
            case MIDIClockSchedule::Message::clock: clocks.emplace_back(tick++, timed.time); break;
            }
        }
        EXPECT_EQ(starts, 1) << "no Start again for the slaved gear";
        EXPECT_EQ(stops, 0) << "no Stop for a dropout";

        // From half a second after the server went on, every beat's clock comes with the beat
        // as the stream then plays it, at the set's tempo.
        int beats = 0;
        for (std::size_t i = 0; i < clocks.size(); ++i) {
            const auto [k, time] = clocks[i];
            if (time < resumed + 0.5) continue;
            if (k % 24 == 0) {
                const double heard = server.heard(static_cast<double>(k) / 24 * framesPerBeat);
                EXPECT_NEAR(time, heard, 0.002) << "beat " << k / 24;
                ++beats;
            }
            if (i > 0 && clocks[i - 1].second >= resumed + 0.5 && clocks[i - 1].first == k - 1) {
                EXPECT_NEAR(time - clocks[i - 1].second, tickSeconds, 1e-6) << "clock " << k;
            }
        }
        EXPECT_GE(beats, 9);

        // The press waits for the next beat that is heard.
        ASSERT_TRUE(sendAt);
        const double nextBeat = std::ceil(server.playedAt(pressed) / framesPerBeat) * framesPerBeat;
        EXPECT_NEAR(*sendAt, server.heard(nextBeat), 0.002);
    }
}

}  // namespace dropout_test
