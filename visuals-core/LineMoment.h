#pragma once

#include "visuals-core/FromTo.h"
#include "feed/FeedState.h"
#include "feed/ShowTimeline.h"
#include "feed/ShowTrack.h"
#include "config/Uuid.h"

#include <optional>

// The audio moment of one frame, taken by all three visuals: where the set is, which track
// goes out and which comes in, how far the transition between them has gone, the kick pulse
// of the current beat and the loudness of the three bands. Computed afresh every frame from
// the feed's latest show and state, so jumps and tempo changes show at the next frame.
struct LineMoment {
    FromTo<int> sketches;                // sketch numbers of the outgoing and incoming track
    std::optional<FromTo<Uuid>> tracks;  // outgoing and incoming track; absent when none plays
    double morph = 0;                    // 0 … 1, progress from `sketches.from` to `sketches.to`
    double bpm = 0;                      // the show's tempo; 0 when not sounding
    double pulse = 0;                    // beat envelope × kick strength of the leading track
    double low = 0;                      // band loudness 0 … 1
    double mid = 0;
    double high = 0;
    bool isSounding = false;

    // The mean of the beat envelope over one beat: 0.02 + (1 − e^−6.72) / 7. A kick pulse
    // peaking at 1 on every beat averages this much.
    static constexpr double pulsePerBeat = 0.16268478025514885;

    // The moment at `hostTime` (host-clock seconds; the caller adds its latency
    // compensation). `sketch` is a fixed sketch number for every track, or nullopt for each
    // track's own (`LineSketch::index`); a fixed number is passed through unchecked.
    // The show is borrowed for the call. No state, a state that is not sounding, no show, a show whose tempo is not a finite
    // number above 0 (decoded shows are not checked) or a bar position that is not finite or
    // lies beyond ±2^62 bars give the silent moment: (sketch, sketch), no tracks, every
    // number 0, not sounding. A bar where no track plays gives a sounding moment without
    // tracks and pulse.
    static LineMoment at(const ShowTimeline* show, const std::optional<FeedState>& state, double hostTime,
                         std::optional<int> sketch);
    static LineMoment at(const std::optional<ShowTimeline>& show, const std::optional<FeedState>& state, double hostTime,
                         std::optional<int> sketch) {
        return at(show ? &*show : nullptr, state, hostTime, sketch);
    }

    // The morph at bar position `bar` from track `from` to track `to`: half done at the bass
    // swap max(to.startBar, to.bassBar), complete at from.endBar, linear in bars between and
    // smoothstepped; 0 … 1.
    static double morphAt(double bar, const ShowTrack& from, const ShowTrack& to);

    // A copy with `pulse`, `low`, `mid` and `high` multiplied by the visuals intensity and
    // capped at 1.5 (no lower cap).
    LineMoment scaled(double intensity) const;

    bool operator==(const LineMoment&) const = default;
};
