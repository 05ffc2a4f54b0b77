#pragma once

#include "remote/RemoteTrack.h"
#include "config/FileUrl.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"
#include "feed/ShowTimeline.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

// The loaded set's timeline as the phone sees it: a slimmed copy of the show the set document
// builds for the visuals, each track with its star rating.
//
// JSON: {"bpm":124,"totalBars":256,"tracks":[track…]}; "tracks" is [] for an empty show.
struct RemoteShow {
    // Stars by track (set entry) id; a track without an entry cannot be rated.
    using Ratings = std::unordered_map<Uuid, std::int64_t>;

    // What the ratings map needs of one track of the loaded set.
    struct RatedFile {
        Uuid id;                             // the set entry's id
        FileUrl file;                        // the track's audio file
        std::optional<std::int64_t> rating;  // the rating its tags hold
    };

    double bpm = 0;
    std::int64_t totalBars = 0;
    std::vector<RemoteTrack> tracks;  // in the show's (timeline) order

    RemoteShow() = default;
    // The show's tempo, length and tracks, each track with its entry of `ratings` (none
    // without one).
    RemoteShow(const ShowTimeline& show, const Ratings& ratings);

    // The ratings map of a set's tracks: a track whose file can carry a rating
    // (`TagWriter::canRate`, by extension only) maps to its tags' rating, or 0 without one;
    // other tracks get no entry, so the phone offers no stars for them.
    static Ratings ratings(std::span<const RatedFile> tracks);

    bool operator==(const RemoteShow&) const = default;
};

void to_json(Json& json, const RemoteShow& show);
void from_json(const Json& json, RemoteShow& show);
