#pragma once

#include "analysis/TrackAnalysis.h"
#include "set/PlacedEntry.h"
#include "set/SetEntry.h"
#include "set/SwapBand.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// The set as it will sound: the set tempo and every entry resolved into a `PlacedEntry`.
// `planned` turns the user's entries into a layout (the automatic transition planner); the
// timeline and decks draw it, the engine plays it and the mix export renders it. A plain
// value; layouts are planned on any thread and handed to others as copies.
struct SetLayout {
    // What the planner knows of one track. `analysis` is borrowed for the duration of the
    // planning call (nullptr while the track is not analysed or its analysis failed), so a
    // caller re-planning on every edit never copies the analyses; `duration` is the file's
    // length in seconds from its header, used only without an analysis (while the analysis
    // runs). `failed`: the track cannot sound (its file could not be read or analysed), so it
    // takes no time in the set.
    struct TrackInfo {
        const TrackAnalysis* analysis = nullptr;
        std::optional<double> duration;
        bool failed = false;
    };
    using Tracks = std::unordered_map<Uuid, TrackInfo>;

    double bpm = 0;                     // the set tempo; every track is stretched to it
    std::vector<PlacedEntry> entries;   // in set order

    // Plans a set: `entries` in set order at `bpm` (> 0), with a record in `tracks` for each
    // entry id, phrases of `phraseBars` (≥ 1) and `swapBands` the bands the mix settings let
    // transitions swap (always including low). Decisions the entries leave open are made
    // from the analyses: phrase-aligned transitions of two to four phrases, from one track's
    // peak into the next one's where the analyses allow it, otherwise into the outgoing
    // track's outro; decisions the entries take are clamped to what the neighbouring tracks
    // allow. A failed track takes no time: the others are planned as though it were not
    // there, and it keeps its place in the list as an entry of no length (cue out = cue in, no
    // grid) at the bar where the set goes on. Never fails; linear in the number of entries. A
    // caller that breaks the preconditions gets some layout, never a crash or a hang.
    static SetLayout planned(double bpm, const std::vector<SetEntry>& entries, const Tracks& tracks,
                             std::int64_t phraseBars, const SwapBands& swapBands);

    // Queries of a planned layout: pure computations over its values. Set bars may hold
    // fractions; times are seconds from the set's bar 0.

    // The layout as players play it and the mix export renders it: without the entries of no
    // length (tracks that cannot sound), every other entry in its place.
    SetLayout playable() const;

    // The neighbours an entry is heard beside, which is what its transitions go from and into:
    // the nearest entry before (after) position `index` of `entries` that sounds, passing over
    // the entries of no length; nullopt when there is none. `index` may be any position, also
    // one of an entry that does not sound or one past the end. Linear in the entries passed over.
    static std::optional<std::size_t> previousSounding(const std::vector<PlacedEntry>& entries, std::size_t index);
    static std::optional<std::size_t> nextSounding(const std::vector<PlacedEntry>& entries, std::size_t index);
    // The entry the transition into entry `index` comes from, which transition edits change
    // beside it: the previous sounding entry when entry `index` sounds itself; nullopt when it
    // is the first that sounds, does not sound (it has no transition) or is out of range.
    static std::optional<std::size_t> transitionFrom(const std::vector<PlacedEntry>& entries, std::size_t index);

    // Seconds per set bar at `bpm`: 240 / bpm.
    static double barDuration(double bpm);
    double barDuration() const { return barDuration(bpm); }
    // Set bar → seconds and back.
    double time(double bar) const;
    double bar(double seconds) const;
    // The largest end bar of all entries (not necessarily the last entry's), 0 when empty.
    std::int64_t totalBars() const;
    // The set's length in seconds: bar duration × totalBars.
    double duration() const;

    // The entries sounding at `bar`, in layout order: those with a beat grid (analysed when
    // the layout was planned) whose startBar ≤ bar < endBar. Entries without a grid are
    // never reported as heard.
    std::vector<PlacedEntry> heard(double bar) const;

    // The start bar of the neighbouring track from `bar` (rounded to the nearest whole bar,
    // halves away from zero): forward, the first start after it; backward, the start of the
    // track before the one playing there, or that track's own start when it is the first.
    // nullopt when there is no such track. Only entries that sound count as tracks.
    std::optional<std::int64_t> trackStart(double bar, bool forward) const;

    // The index of the entry whose incoming transition keyboard, MIDI and inspector edits
    // act on when entry `index` is selected, given the set bars visible in the timeline
    // (visibleLower...visibleUpper): the transition into it when that is visible, else the
    // one out of it (into the next sounding entry) when that is visible, else `index` itself.
    static std::int64_t transitionToEdit(std::int64_t index, const std::vector<PlacedEntry>& entries, double visibleLower,
                                         double visibleUpper);

    // The median tempo of the analysed tracks (the upper middle value for an even count),
    // rounded to the nearest half BPM; nullopt for no tempos. Tempos that are not finite or
    // round to no positive half BPM are left out.
    static std::optional<double> suggestedBPM(std::vector<double> tempos);

    // By how many set bars the music heard at `bar` of `older` has moved in this layout:
    // every heard track must be here with the same file and grid and the same move of its
    // origin, and exactly those tracks must be heard at the moved bar. 0 when nothing is
    // heard there; nullopt when the layouts cannot be matched at that bar.
    std::optional<std::int64_t> shift(const SetLayout& older, double bar) const;

    // A place in the music of a set: an entry and the set bars from its start (its cue in).
    struct Place {
        Uuid entry;
        double offsetBars = 0;
        bool operator==(const Place&) const = default;
    };
    // The place at `bar`: the entry that began last among those that sound there (the one
    // coming in, in a transition), and how far into it `bar` lies; nullopt where nothing sounds.
    std::optional<Place> place(double bar) const;
    // The bar of `place` here: its entry's start plus the offset, at most the entry's end;
    // nullopt when the entry is not here or takes no time.
    std::optional<double> barOf(const Place& place) const;
    // Where the music at `bar` of `older` lies in this layout, for a position that holds
    // while the set is planned anew: its place followed to where that entry is now; when the
    // entry is gone or takes no time any more, the start of the first entry after it in
    // `older` that still sounds here. nullopt when nothing sounds at `bar` of `older` or nothing
    // after it is left.
    std::optional<double> followed(const SetLayout& older, double bar) const;

    bool operator==(const SetLayout&) const = default;
};

// {"bpm": number, "entries": [placed entries]}; both keys are required.
void to_json(Json& json, const SetLayout& layout);
void from_json(const Json& json, SetLayout& layout);
