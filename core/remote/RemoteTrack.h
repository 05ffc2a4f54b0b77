#pragma once

#include "config/JsonCoding.h"
#include "config/Uuid.h"
#include "feed/ShowTrack.h"

#include <cstdint>
#include <optional>
#include <string>

// One placed track of the loaded set as the phone sees it: the show track's place and names
// with its star rating added. The phone names the track by `id` in rate, queue and move
// commands.
//
// JSON: {"id":"E621E1F8-…","title":"…","artist":"…","key":"8A","startBar":0,"endBar":64,
// "bassBar":16,"rating":2}; "artist", "key" and "rating" are left out when absent.
struct RemoteTrack {
    Uuid id;                             // the set entry's id, written in upper case
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> key;      // Camelot text, e.g. "8A"
    std::int64_t startBar = 0;
    std::int64_t endBar = 0;             // first set bar after the track
    std::int64_t bassBar = 0;            // set bar of the bass swap into the track
    std::optional<std::int64_t> rating;  // 0 to 3 stars; absent when the file cannot carry a rating

    RemoteTrack() = default;
    // The show track's id, names, key and bars with `rating`.
    RemoteTrack(const ShowTrack& track, std::optional<std::int64_t> rating);

    bool operator==(const RemoteTrack&) const = default;
};

void to_json(Json& json, const RemoteTrack& track);
void from_json(const Json& json, RemoteTrack& track);
