#include "engine/MIDIClockSchedule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr std::int64_t ticksPerBeat = 24;
constexpr std::int64_t ticksPerBar = 96;
constexpr std::int64_t ticksPerSixteenth = 6;
constexpr double slackTicks = 2;  // a jump this close to whole bars is one by whole bars
constexpr double farTicks = 1e15; // tick numbers this large no longer fit in 64 bits comfortably

// Whether the clock can run on `p` at all: a finite tempo and place, and tick numbers that fit.
// An absurd offset from a client can put the playhead anywhere.
bool usable(const PlayheadClock::Position& p, double now, double lookahead) {
    if (!(p.beatsPerSecond > 0) || !std::isfinite(p.beatsPerSecond) || !std::isfinite(p.beat) || !std::isfinite(p.hostTime))
        return false;
    const double g = 1.0 / (ticksPerBeat * p.beatsPerSecond);
    const double l = ticksPerBeat * p.beat + (now - p.hostTime) / g;
    const double horizon = l + lookahead / g;
    return std::isfinite(l) && std::abs(l) <= farTicks && std::isfinite(horizon) && std::abs(horizon) <= farTicks;
}

// The host time at which tick k is heard on `p`.
double timeOf(const PlayheadClock::Position& p, std::int64_t k) {
    return p.hostTime + (static_cast<double>(k) - ticksPerBeat * p.beat) / (ticksPerBeat * p.beatsPerSecond);
}

// The tick heard at host time t on `p` (fractional).
double tickAt(const PlayheadClock::Position& p, double t) { return ticksPerBeat * p.beatAt(t); }

}  // namespace

std::vector<std::uint8_t> MIDIClockSchedule::Message::bytes() const {
    switch (kind) {
    case songPosition:
        return {0xF2, static_cast<std::uint8_t>(position % 128), static_cast<std::uint8_t>((position / 128) % 128)};
    case clock: return {0xF8};
    case start: return {0xFA};
    case stop: return {0xFC};
    }
    return {};
}

MIDIClockSchedule::Batch MIDIClockSchedule::advance(const Playhead& playhead, double now, double lookahead) {
    Batch batch;
    std::optional<PlayheadClock::Reading> reading = playhead.reading;
    std::optional<PlayheadClock::Ending> ending = playhead.ending;
    if (reading && !usable(reading->position, now, lookahead)) {
        // No clock there: it stops now, as when the sound stops at once.
        reading.reset();
        ending.reset();
    }
    if (ending && !std::isfinite(ending->hostTime)) ending.reset();

    // The followed span ended while its sound was still on the way: its clocks go on up to the
    // moment its sound stops, and the Stop goes there.
    if (isRunning() && followed && !stopsAt && ending && ending->span == followed->span) stopsAt = ending->hostTime;
    // Earlier spans no longer heard go.
    while (!earlier.empty() && (earlier.size() > 1 ? earlier[1].from : since) <= now) earlier.erase(earlier.begin());
    if (isRunning() && stopsAt) {
        const double end = *stopsAt;
        sendTicks(batch, followed->position, now, std::min(now + lookahead, end), end);
        if (end > now + lookahead) return batch;
        // Clocks sent ahead for what is not heard any more never go out.
        batch.flushFrom = end;
        batch.messages.push_back({{Message::stop}, std::max(now, end)});
        nextClock.reset();
        stopsAt.reset();
        followed.reset();
        earlier.clear();
        announce = false;
    }

    if (!reading) {
        if (isRunning()) stopNow(batch, now);
        followed.reset();
        earlier.clear();
        return batch;
    }
    const PlayheadClock::Position& p = reading->position;
    if (isRunning() && followed && followed->span != reading->span) {
        // A new span: by whole bars the clock goes on in phase, unmarked (the count since the
        // Start goes on as if nothing happened); any other jump stops it now, and it starts
        // again on a bar line. How far the playhead jumped is what its clock counted within
        // the play, never where the old reading's time would put it: a dropout leaves the
        // music behind that, and a new tempo after one would otherwise look like a jump.
        const double moved = reading->play == followed->play ? ticksPerBeat * (reading->jumped - followed->jumped) : NAN;
        const double bars = std::round(moved / ticksPerBar);
        if (std::abs(moved) <= farTicks && std::abs(moved - ticksPerBar * bars) <= slackTicks) {
            *nextClock += ticksPerBar * static_cast<std::int64_t>(bars);
            // Going on from the same beat (a new tempo), the old span stays heard until the
            // new one is, as long as the two agree there; after a dropout the old reading
            // lies ahead of the music, and after a jump by bars the ticks are counted on the
            // new span alone.
            const double apart = tickAt(p, p.hostTime) - tickAt(followed->position, p.hostTime);
            if (bars == 0 && p.hostTime > now && std::abs(apart) <= slackTicks) {
                earlier.push_back({followed->position, since});
            } else {
                earlier.clear();
            }
            since = p.hostTime;
        } else {
            stopNow(batch, now);
        }
    }
    if (!isRunning() || !followed) {
        earlier.clear();
        since = p.hostTime;
    }
    followed = reading;

    if (!isRunning()) {
        // Start at the next bar line.
        const double bar = std::max(0.0, std::ceil(tickAtTime(p, now) / ticksPerBar));
        const std::int64_t m = ticksPerBar * static_cast<std::int64_t>(bar);
        if (timeOfTick(p, m) > now + lookahead) return batch;
        batch.messages.push_back({{Message::start}, timeOfTick(p, m)});
        nextClock = m;
        sentSinceStart = 0;
        announce = false;
    }
    sendTicks(batch, p, now, now + lookahead);
    return batch;
}

void MIDIClockSchedule::sendTicks(Batch& batch, const PlayheadClock::Position& p, double now, double until,
                                  std::optional<double> end) {
    std::int64_t m = *nextClock;
    const double l = tickAtTime(p, now);
    if (l - static_cast<double>(m) > maxOwedTicks) {
        // Far behind: the owed clocks are skipped up to the first sixteenth note (counted from
        // the Start) not yet due, and a song position says where the clock goes on.
        std::int64_t skip = static_cast<std::int64_t>(std::ceil(l)) - m;
        skip += (ticksPerSixteenth - (sentSinceStart + skip) % ticksPerSixteenth) % ticksPerSixteenth;
        m += skip;
        sentSinceStart += skip;
        announce = true;
    }
    while (timeOfTick(p, m) <= until && (!end || timeOfTick(p, m) < *end)) {
        // A clock already due (one the sender owes) goes now.
        const double at = std::max(now, timeOfTick(p, m));
        if (announce || (sentSinceStart > 0 && sentSinceStart % ticksPerBar == 0))
            batch.messages.push_back({Message::songPositionOf((sentSinceStart / ticksPerSixteenth) % 16384), at});
        announce = false;
        batch.messages.push_back({{Message::clock}, at});
        ++m;
        ++sentSinceStart;
    }
    nextClock = m;
}

double MIDIClockSchedule::timeOfTick(const PlayheadClock::Position& p, std::int64_t k) const {
    const double t = timeOf(p, k);
    if (earlier.empty() || t >= since) return t;
    // Heard before `followed`'s span: on the latest earlier span heard by then.
    for (std::size_t i = earlier.size(); i-- > 0;) {
        const double onEarlier = timeOf(earlier[i].position, k);
        if (i == 0 || onEarlier >= earlier[i].from) return std::min(onEarlier, since);
    }
    return t;
}

double MIDIClockSchedule::tickAtTime(const PlayheadClock::Position& p, double t) const {
    if (earlier.empty() || t >= since) return tickAt(p, t);
    for (std::size_t i = earlier.size(); i-- > 0;)
        if (i == 0 || t >= earlier[i].from) return tickAt(earlier[i].position, t);
    return tickAt(p, t);
}

void MIDIClockSchedule::stopNow(Batch& batch, double now) {
    earlier.clear();
    nextClock.reset();
    stopsAt.reset();
    announce = false;
    batch.flushFrom = -std::numeric_limits<double>::infinity();
    batch.messages.push_back({{Message::stop}, now});
}
