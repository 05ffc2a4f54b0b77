#include "engine/MIDIClockSchedule.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr std::int64_t ticksPerBeat = 24;
constexpr std::int64_t ticksPerBar = 96;
constexpr double slackTicks = 2;  // a tick this close to the expected range still counts as in step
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

MIDIClockSchedule::Batch MIDIClockSchedule::advance(const std::optional<PlayheadClock::Position>& position, double now,
                                                    double lookahead) {
    Batch batch;
    auto stopped = [&] {
        if (!nextClock) return batch;
        nextClock.reset();
        batch.flush = true;
        batch.messages.push_back({{Message::stop}, now});
        return batch;
    };
    if (!position || !(position->beatsPerSecond > 0) || !std::isfinite(position->beatsPerSecond) ||
        !std::isfinite(position->beat) || !std::isfinite(position->hostTime))
        return stopped();
    const PlayheadClock::Position& p = *position;
    const double g = 1.0 / (ticksPerBeat * p.beatsPerSecond);
    const double h = ticksPerBeat * p.beat;
    const double l = h + (now - p.hostTime) / g;
    // An absurd offset from a client puts the clock so far off that tick numbers no longer fit
    // in 64 bits: no clock then, as without a position.
    if (!std::isfinite(l) || std::abs(l) > 1e15 || !std::isfinite(l + lookahead / g) || std::abs(l + lookahead / g) > 1e15)
        return stopped();
    const double horizon = l + lookahead / g;
    auto time = [&](std::int64_t k) { return p.hostTime + g * (static_cast<double>(k) - h); };
    auto inStep = [&](double k) { return l - slackTicks <= k && k <= horizon + slackTicks; };

    std::int64_t m = 0;
    bool continuing = false;
    if (nextClock) {
        m = *nextClock;
        if (inStep(static_cast<double>(m))) {
            continuing = true;
        } else {
            // A jump by whole bars keeps the clock going in phase, unmarked.
            const double bars = std::round((l - static_cast<double>(m)) / ticksPerBar);
            const double moved = static_cast<double>(m) + ticksPerBar * bars;
            if (inStep(moved)) {
                m = static_cast<std::int64_t>(moved);
                continuing = true;
            } else {
                nextClock.reset();
                batch.messages.push_back({{Message::stop}, now});
                batch.flush = true;
            }
        }
    }
    if (!continuing) {
        const double bar = std::max(0.0, std::ceil(l / ticksPerBar));
        m = ticksPerBar * static_cast<std::int64_t>(bar);
        if (time(m) > now + lookahead) return batch;
        batch.messages.push_back({{Message::start}, time(m)});
        sentSinceStart = 0;
    }
    while (time(m) <= now + lookahead) {
        const double at = std::max(now, time(m));
        if (sentSinceStart > 0 && sentSinceStart % ticksPerBar == 0)
            batch.messages.push_back({Message::songPositionOf((sentSinceStart / 6) % 16384), at});
        batch.messages.push_back({{Message::clock}, at});
        ++m;
        ++sentSinceStart;
    }
    nextClock = m;
    return batch;
}
