#pragma once

#include "feed/ShowTrack.h"
#include "config/JsonCoding.h"

#include <cstdint>
#include <vector>

// The set as the visuals see it: where each track lies in set bars, with its phases and
// kicks. Bar 0 is the start of the set; a bar is 4 beats at `bpm` and lasts 240 / bpm s.
struct ShowTimeline {
    double bpm = 0;                  // above 0 in every built show
    std::int64_t totalBars = 0;      // the largest end bar, 0 for an empty set
    std::vector<ShowTrack> tracks;   // in the order of the set's placed entries

    // The value a decoder fills in; a decoded show is not checked.
    ShowTimeline() = default;
    // Requires bpm > 0 (a NaN tempo breaks it too); a violation stops the program.
    ShowTimeline(double bpm, std::int64_t totalBars, std::vector<ShowTrack> tracks);

    // Seconds per bar: 240 / bpm.
    double barDuration() const { return 240.0 / bpm; }

    // The bar position at set time `seconds`, unrounded and unclamped.
    double bar(double seconds) const { return seconds / barDuration(); }

    // The tracks sounding at `bar` (startBar <= bar < endBar), in list order. The pointers
    // stay valid while this show lives unchanged.
    std::vector<const ShowTrack*> tracksAt(std::int64_t bar) const;

    // Of the tracks sounding at `bar`, the last in list order whose bass has come in, else
    // the first; nullptr when none sounds. So during a transition the incoming track leads
    // from its bass bar on.
    const ShowTrack* leadingTrack(std::int64_t bar) const;

    bool operator==(const ShowTimeline&) const = default;
};

void to_json(Json& json, const ShowTimeline& timeline);
void from_json(const Json& json, ShowTimeline& timeline);
