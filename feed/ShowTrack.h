#pragma once

#include "feed/ShowPhase.h"
#include "feed/ShowSection.h"
#include "config/JsonCoding.h"
#include "config/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One placed track of a show, in set bars: it sounds over [startBar, endBar) and its low
// band plays from `bassBar` on.
struct ShowTrack {
    Uuid id;                             // the set entry's id
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> key;      // Camelot notation, e.g. "8A"
    std::optional<std::int64_t> energy;  // 1...10
    std::int64_t startBar = 0;
    std::int64_t endBar = 0;             // first bar after the track
    std::int64_t bassBar = 0;
    std::vector<ShowSection> sections;   // song phases in set bars, in order
    std::vector<float> kick;             // share of each bar's beats with a kick, from startBar

    // The value a decoder fills in; decoded tracks are not checked.
    ShowTrack() = default;
    // Requires startBar < endBar and one kick value per bar of the span; a violation stops
    // the program.
    ShowTrack(Uuid id, std::string title, std::optional<std::string> artist, std::optional<std::string> key,
              std::optional<std::int64_t> energy, std::int64_t startBar, std::int64_t endBar, std::int64_t bassBar,
              std::vector<ShowSection> sections, std::vector<float> kick);

    // The phase of the first section covering `bar`; nullopt when none does.
    std::optional<ShowPhase> phase(std::int64_t bar) const;

    // The kick share at `bar`; 0 outside the track and for any bar without a kick value.
    float kickAt(std::int64_t bar) const;

    bool operator==(const ShowTrack&) const = default;
};

void to_json(Json& json, const ShowTrack& track);
void from_json(const Json& json, ShowTrack& track);
