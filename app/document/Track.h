#pragma once

#include "analysis/TrackAnalysis.h"
#include "config/Uuid.h"
#include "set/SetEntry.h"
#include "set/SetOrder.h"
#include "tags/TrackTags.h"

#include <memory>
#include <optional>
#include <string>

// One track of an open set as the application sees it: what the user decided (`entry`, the
// part the set file stores), what the file's tags say, its header duration, its analysis and
// how far tag reading and analysis have come. A plain value; the set document holds them in
// set order, no two with the same id. The analysis (about 100 kB for a six-minute track) never
// changes once made, so every copy of the track (undo steps, the timeline's clips) shares it.
struct Track {
    // Progress of tag reading and analysis. A track is pending while reading or analysing;
    // `failed` carries the message the track list shows.
    struct Status {
        enum class Kind { failed, reading, analyzing, ready };
        Kind kind = Kind::reading;
        std::string message;  // for `failed` only

        static Status failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static Status reading() { return {Kind::reading, {}}; }
        static Status analyzing() { return {Kind::analyzing, {}}; }
        static Status ready() { return {Kind::ready, {}}; }

        bool isPending() const { return kind == Kind::reading || kind == Kind::analyzing; }
        bool operator==(const Status&) const = default;
    };

    SetEntry entry;
    TrackTags tags;
    std::optional<double> headerDuration;  // seconds, from the file's header
    std::shared_ptr<const TrackAnalysis> analysis;  // none until analysed
    Status status;

    const Uuid& id() const { return entry.id; }

    // A fresh track for `entry`: no tags, duration or analysis yet, status reading.
    static Track reading(SetEntry entry);

    // What set ordering knows of the track: the key and energy of the tags, else of the
    // analysis; the tempo of the analysis' beat grid, else of the tags.
    SetOrder::Item orderItem() const;

    // The name the user knows the track by: the tag title, else the file name without its
    // extension.
    std::string title() const;
};
