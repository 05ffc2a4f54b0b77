#pragma once

#include "config/JsonCoding.h"
#include "config/Splice.h"
#include "feed/ShowTimeline.h"
#include "feed/ShowTrack.h"

#include <cstdint>

// What turns one show into the next: its tempo and length and a splice of its tracks (a run
// of new tracks in place of old ones, the tracks after them moved by whole bars). The
// application sends it to the engine, and the engine to its feed readers, in place of the
// whole show once the other side holds the show it was made from.
struct ShowChange {
    // Moving a track moves its span, its bass bar and its sections; its kicks count from its
    // start and stay.
    struct Moving {
        static bool sameMoved(const ShowTrack& old, const ShowTrack& now, std::int64_t shift);
        static bool canMove(const ShowTrack& track, std::int64_t shift);
        static void move(ShowTrack& track, std::int64_t shift);
    };
    using Tracks = Splice<ShowTrack, Moving>;

    double bpm = 0;
    std::int64_t totalBars = 0;
    Tracks tracks;

    // The change from `old` to `now`.
    static ShowChange between(const ShowTimeline& old, const ShowTimeline& now);
    // Applies the change to `show`; false, with `show` unchanged, when it does not fit.
    bool applyTo(ShowTimeline& show) const;

    bool operator==(const ShowChange&) const = default;
};

// {"bpm": number, "totalBars": n, "from": n, "removed": n, "tracks": [tracks], "shift": n},
// every key required.
void to_json(Json& json, const ShowChange& change);
void from_json(const Json& json, ShowChange& change);
