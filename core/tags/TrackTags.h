#pragma once

#include "config/CamelotKey.h"
#include "config/JsonCoding.h"

#include <cstdint>
#include <optional>
#include <string>

// What the tags of one audio file say about its track. Every member is optional: absent means
// the tags do not say (or say something unusable), so `TrackTags{}` is the record of a file
// whose tags say nothing. A plain value, read wherever tracks are shown, ordered, searched or
// compared.
struct TrackTags {
    std::optional<std::string> title{};
    std::optional<std::string> artist{};
    std::optional<std::string> genre{};
    std::optional<CamelotKey> key{};
    std::optional<std::int64_t> energy{};  // 1 to 10 when read from tags
    std::optional<double> bpm{};           // beats per minute, above 0 when read from tags
    std::optional<std::int64_t> rating{};  // stars, 0 to 3

    bool operator==(const TrackTags&) const = default;
};

// One object with the keys "title", "artist", "genre", "key", "energy", "bpm", "rating",
// written only for present members. Decoding accepts any subset, reads a null as absent,
// ignores other keys and throws JsonCoding::Failure(wrongType) for a present value of the
// wrong JSON type (text for the names, a whole number for energy and rating, a number for
// bpm, the key's own object for the key).
void to_json(Json& json, const TrackTags& tags);
void from_json(const Json& json, TrackTags& tags);
