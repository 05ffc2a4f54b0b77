#pragma once

#include "analysis/BeatGrid.h"
#include "set/SwapBand.h"
#include "set/Swaps.h"
#include "config/FileUrl.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"

#include <cstdint>
#include <optional>

// One track of a set with every decision resolved by the planner: where it starts on the
// set timeline, its cue points, the transition into it (length, band swaps, fades), its
// length in whole bars and its beat grid. The engine's players and renderer, the timeline
// and the edit geometry read it. Set bars count from the first entry's start; track bars
// from the track's first downbeat; the engine stretches every track to the set tempo, so one
// track bar lasts one set bar.
//
// The planner guarantees: startBar = previous startBar + previous lengthBars − overlapBars;
// the first entry starts at 0 with overlapBars 0; cueOutBar ≥ cueInBar + 1; 0 ≤ overlapBars,
// leaving each track at least one bar outside the transition; swap bars and fades lie in
// 0...overlapBars. An entry whose track cannot sound is the exception: it has no length
// (cueOutBar = cueInBar), no grid and no transition, and "previous" above skips it. A plain
// value, identified by `id`.
struct PlacedEntry {
    Uuid id;                                   // of the set entry it was placed from
    FileUrl file;
    std::int64_t startBar = 0;                 // set bar where it starts sounding
    std::int64_t cueInBar = 0;                 // track bar where playback starts; may be negative
    std::int64_t cueOutBar = 0;                // track bar where it ends (exclusive); may exceed barCount
    std::int64_t overlapBars = 0;              // bars shared with the previous entry
    std::optional<std::int64_t> bassSwapBar;   // from startBar; absent when the lows do not swap
    std::optional<std::int64_t> midSwapBar;
    std::optional<std::int64_t> highSwapBar;
    SwapBands unswappedBands;                  // allowed to swap, but left alone by this transition
    std::int64_t fadeInBars = 0;               // this entry's fade-in
    std::int64_t fadeOutBars = 0;              // the previous entry's fade-out
    std::int64_t barCount = 0;                 // whole bars of the track from its first downbeat
    std::optional<BeatGrid> grid;              // absent when the track is not analysed

    PlacedEntry() = default;
    // The memberwise constructor, with the three swap bars given as one `Swaps` value.
    PlacedEntry(Uuid id, FileUrl file, std::int64_t startBar, std::int64_t cueInBar, std::int64_t cueOutBar,
                std::int64_t overlapBars, const Swaps& swaps, SwapBands unswappedBands, std::int64_t fadeInBars,
                std::int64_t fadeOutBars, std::int64_t barCount, std::optional<BeatGrid> grid);

    // Set bar at which the track's bar 0 lies: startBar − cueInBar.
    std::int64_t trackOrigin() const;
    // Set bar at which the entry stops sounding (exclusive): startBar + lengthBars.
    std::int64_t endBar() const;
    // Bars the entry sounds: cueOutBar − cueInBar.
    std::int64_t lengthBars() const;
    // Whether the entry takes time in the set at all: false only for the entry of no length the
    // planner gives a track that cannot sound.
    bool sounds() const { return lengthBars() > 0; }
    // The three swap bars as one value.
    Swaps swaps() const { return Swaps{bassSwapBar, midSwapBar, highSwapBar}; }

    // Edit geometry: what a drag or a step does to cue points, overlaps and swap bars, limited
    // to what the tracks' audio and their neighbours allow. Pure functions of the entries
    // passed in (self, the previous entry `previous`, the next entry `next` where nullptr means
    // none); nothing fails: a request nothing allows gives the current values. Bar amounts are
    // whole bars, positive meaning later.

    struct BarRange {
        std::int64_t lower = 0;
        std::int64_t upper = 0;  // inclusive
        bool operator==(const BarRange&) const = default;
    };
    struct Silence {
        std::int64_t outgoing = 0;  // transition bars past the previous track's last whole bar
        std::int64_t incoming = 0;  // transition bars before this track's bar 0
        bool operator==(const Silence&) const = default;
    };
    // A new start of this entry: its cue in, the overlap with the previous entry and swap bars.
    struct StartChange {
        std::int64_t cueIn = 0;
        std::int64_t overlap = 0;
        Swaps swaps;
        bool operator==(const StartChange&) const = default;
    };
    // A new end of this entry, and the next entry's overlap and swap bars when there is one.
    struct EndChange {
        std::int64_t cueOut = 0;
        std::optional<std::int64_t> nextOverlap;
        std::optional<Swaps> nextSwaps;
        bool operator==(const EndChange&) const = default;
    };
    // A resized transition: the previous entry's cue out and this entry's start.
    struct TransitionChange {
        std::int64_t previousCueOut = 0;
        std::int64_t cueIn = 0;
        std::int64_t overlap = 0;
        Swaps swaps;
        bool operator==(const TransitionChange&) const = default;
    };
    struct TransitionMove {
        std::int64_t previousCueOut = 0;
        std::int64_t cueIn = 0;
        bool operator==(const TransitionMove&) const = default;
    };

    // The track bars at which this entry may be split, leaving one bar after its incoming
    // transition and one before its outgoing one; nullopt when there is no such bar.
    std::optional<BarRange> splitRange(const PlacedEntry* next) const;
    // The previous track's bar at which this entry starts.
    std::int64_t mixInBar(const PlacedEntry& previous) const;
    // The previous track's bars at which this entry may start with its overlap kept.
    BarRange mixInRange(const PlacedEntry& previous) const;
    // The previous entry's cue out that makes this entry start at its bar `bar` (clamped
    // into mixInRange) with the overlap unchanged.
    std::int64_t previousCueOut(std::int64_t bar, const PlacedEntry& previous) const;
    Silence transitionSilence(const PlacedEntry& previous) const;
    // Moves the cue in by `bars` while the previous cue out stays (the overlap changes by
    // −bars); swap bars keep their place in the music.
    StartChange trimmingStart(std::int64_t bars, const PlacedEntry& previous) const;
    // Moves the cue out by `bars` while the next entry keeps its cue in (its overlap changes
    // by +bars).
    EndChange trimmingEnd(std::int64_t bars, const PlacedEntry* next) const;
    // Resizes the transition from `previous` to about `length` bars, taking the smaller half
    // from the previous track's end and the rest from this entry's start.
    TransitionChange resizingTransition(std::int64_t length, const PlacedEntry& previous) const;
    // The shortest and longest transition resizing can reach.
    BarRange transitionLengths(const PlacedEntry& previous) const;
    // Slides this track's audio under its place on the timeline; sliding left a track
    // without a transition opens one.
    StartChange sliding(std::int64_t bars, const PlacedEntry& previous) const;
    // The drag of a (non-first) clip's leading edge.
    StartChange trimmingLeadingEdge(std::int64_t bars, const PlacedEntry& previous, const PlacedEntry* next) const;
    // The new cue in of the first entry when its leading edge is dragged.
    std::int64_t firstCueIn(std::int64_t bars, const PlacedEntry* next) const;
    // The drag of a clip's trailing edge; past the end of the audio it opens a transition
    // into a next entry that has none.
    EndChange trimmingTrailingEdge(std::int64_t bars, const PlacedEntry* next) const;
    // Moves the transition from `previous` along both tracks with its length kept.
    TransitionMove movingTransition(std::int64_t bars, const PlacedEntry& previous) const;

    bool operator==(const PlacedEntry&) const = default;

private:
    // The length of a transition opened (or enlarged) towards `length` bars.
    std::int64_t openingTransition(std::int64_t length, const PlacedEntry& previous) const;
};

// An object with the field names as keys in field order; absent swap bars and grid are left
// out, "unswappedBands" is an array of band names. Decoding requires every other key and
// throws JsonCoding::Failure on a missing key or a wrong type.
void to_json(Json& json, const PlacedEntry& entry);
void from_json(const Json& json, PlacedEntry& entry);
