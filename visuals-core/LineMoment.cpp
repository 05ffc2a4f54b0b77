/*
 * Turns the feed's show and state into the numbers one frame is drawn from. Input checks come
 * first and leave early with whatever has been filled in so far. Then the bar position selects the
 * sounding tracks, which give the sketches, the morph and the kick pulse. Nothing is kept between
 * calls, and intensity is applied afterwards on a copy.
 */
#include "visuals-core/LineMoment.h"

#include "visuals-core/AudioDrive.h"
#include "visuals-core/Easing.h"
#include "visuals-core/LineSketch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The decibel windows of the three bands.
constexpr ClosedRange<double> lowDecibels{-36, -6};
constexpr ClosedRange<double> midDecibels{-42, -12};
constexpr ClosedRange<double> highDecibels{-48, -18};

// Bar positions beyond this many bars are no set's; they would not fit an integer bar.
constexpr double farthestBar = 0x1p62;

// The kick pulse's shape within a beat at beat phase b (0 … 1): a 0.04-beat linear rise to 1,
// then an exponential fall.
double beatEnvelope(double beats) {
    const double b = beats - std::floor(beats);
    return b < 0.04 ? b / 0.04 : std::exp(-7 * (b - 0.04));
}

double cappedSignal(double value, double intensity) { return std::min(value * intensity, 1.5); }

}  // namespace

LineMoment LineMoment::at(const ShowTimeline* show, const std::optional<FeedState>& state, double hostTime,
                          std::optional<int> sketch) {
    const int fixedOrZero = sketch.value_or(0);
    LineMoment moment;
    moment.sketches = {fixedOrZero, fixedOrZero};
    if (!state || !state->isSounding || !show) return moment;
    if (!(std::isfinite(show->bpm) && show->bpm > 0)) return moment;
    const double x = show->bar(state->time(hostTime));
    // This bound must stay ahead of the cast to a 64-bit integer below, which is undefined for
    // values that do not fit.
    if (!std::isfinite(x) || std::fabs(x) > farthestBar) return moment;

    moment.isSounding = true;
    moment.bpm = show->bpm;
    if (state->levels) {
        moment.low = AudioDrive::loudness(state->levels->low, lowDecibels);
        moment.mid = AudioDrive::loudness(state->levels->mid, midDecibels);
        moment.high = AudioDrive::loudness(state->levels->high, highDecibels);
    }

    const auto bar = static_cast<std::int64_t>(std::floor(x));
    const std::vector<const ShowTrack*> sounding = show->tracksAt(bar);
    if (sounding.empty()) return moment;
    // With a single sounding track, front and back are the same element, so it is both outgoing
    // and incoming and the morph stays 0.
    const ShowTrack& outgoing = *sounding.front();
    const ShowTrack& incoming = *sounding.back();
    const ShowTrack* leading = show->leadingTrack(bar);
    if (!leading) leading = &incoming;

    moment.sketches = sketch ? FromTo<int>{*sketch, *sketch} : FromTo<int>{LineSketch::index(outgoing.id), LineSketch::index(incoming.id)};
    moment.tracks = FromTo<Uuid>{outgoing.id, incoming.id};
    moment.morph = outgoing == incoming ? 0.0 : morphAt(x, outgoing, incoming);
    // Four beats make a bar: x = 10.3125 is beat 41.25, phase 0.25, so the envelope is e^(−7 ×
    // 0.21) ≈ 0.23 before the kick strength scales it.
    moment.pulse = beatEnvelope(4 * x) * leading->kickAt(bar);
    return moment;
}

// With start 100, swap 108 and end 116, bar 104 gives raw 0.25 and bar 112 gives 0.75. The inner
// conditions prevent division by zero when the swap falls on the start or on the end.
double LineMoment::morphAt(double bar, const ShowTrack& from, const ShowTrack& to) {
    const auto start = static_cast<double>(to.startBar);
    const double swap = std::max(start, static_cast<double>(to.bassBar));
    const auto end = static_cast<double>(from.endBar);
    double raw = 0;
    if (bar < swap)
        raw = swap > start ? 0.5 * (bar - start) / (swap - start) : 0.5;
    else
        raw = swap < end ? 0.5 + 0.5 * (bar - swap) / (end - swap) : 1.0;
    return Easing::smoothstep(raw);
}

LineMoment LineMoment::scaled(double intensity) const {
    LineMoment copy = *this;
    copy.pulse = cappedSignal(pulse, intensity);
    copy.low = cappedSignal(low, intensity);
    copy.mid = cappedSignal(mid, intensity);
    copy.high = cappedSignal(high, intensity);
    return copy;
}
