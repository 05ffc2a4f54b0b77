#pragma once

#include "analysis/TrackAnalysis.h"
#include "set/PlacedEntry.h"
#include "config/CamelotKey.h"
#include "config/Uuid.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One placed entry of the loaded set as the timeline and the decks show it: the planner's
// placement, the entry heard after it, the set's bar duration, its lane and what is known of the
// track. A plain value, rebuilt whenever the layout or the tracks change; identified by its
// entry's id.
struct TimelineClip {
    PlacedEntry placed;
    std::optional<PlacedEntry> next;          // the next entry that sounds; absent for the last
    double barDuration = 0;                   // seconds per set bar at the set tempo (240 / bpm)
    bool isFirst = false;                     // no entry before it sounds
    int lane = 0;                             // 0 or 1, alternating along the set
    QString title;                            // tag title, else the file name without extension
    std::optional<QString> artist;            // tag artist
    std::optional<CamelotKey> key;            // tag key, else the detected key
    std::optional<CamelotKey> nextKey;        // the key of `next`'s track by the same rule
    std::optional<double> bpm;                // the track's own tempo from its beat grid; absent until analysed
    double setBPM = 0;                        // the set tempo every track is stretched to
    std::optional<std::int64_t> energy;       // tag energy, else the detected energy
    std::shared_ptr<const TrackAnalysis> analysis;  // absent until the track is analysed
    bool isPending = false;                   // the track is still being read or analysed
    std::optional<QString> failure;           // the message of a track whose reading or analysis failed

    const Uuid& id() const { return placed.id; }
    // Whether a transition leads into it: it sounds, and so does an entry before it.
    bool hasTransitionIn() const { return !isFirst && placed.sounds(); }
};
