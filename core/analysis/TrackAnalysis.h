#pragma once

#include "analysis/BeatGrid.h"
#include "config/CamelotKey.h"
#include "analysis/Section.h"
#include "analysis/Waveform.h"
#include "config/JsonCoding.h"
#include "platform/BinaryPropertyList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Everything analysis found out about one audio file: its length, beat grid, labelled
// sections, kicks per bar, key, energy and waveform. The track analyzer builds it, the
// analysis cache keeps it, and the planner, timeline, decks and show builder read it.
// A plain value: copy it between threads freely.
struct TrackAnalysis {
    double duration = 0;                       // seconds of analysed audio
    BeatGrid grid;
    std::vector<Section> sections;             // in bar order
    std::vector<float> kickPresence;           // per track bar from bar 0: share of beats with a kick, 0 to 1
    std::optional<CamelotKey> detectedKey;     // absent when not asked for or not found
    std::optional<std::int64_t> detectedEnergy;  // 1 to 10; absent when not estimated
    Waveform waveform;

    bool operator==(const TrackAnalysis&) const = default;
};

// Keys are the field names; "detectedKey" and "detectedEnergy" are left out when absent and
// read as absent when missing; every other key is required. Unknown keys are ignored.
void to_json(Json& json, const TrackAnalysis& analysis);
void from_json(const Json& json, TrackAnalysis& analysis);

// The analysis as a tree of property-list dictionaries under the same keys (arrays for the
// lists, reals, integers, strings for phases and key modes, data for the waveform bands).
BinaryPropertyList::Value toPropertyList(const TrackAnalysis& analysis);
void fromPropertyList(const BinaryPropertyList::Value& value, TrackAnalysis& analysis);

// The analysis as the bytes of a binary property list, and back. Decoding throws
// BinaryPropertyList::Failure for damaged bytes, a missing key, a wrong type or an unknown
// phase or key mode; it does not re-check the records' invariants.
std::string encodedPropertyList(const TrackAnalysis& analysis);
TrackAnalysis decodedTrackAnalysis(std::string_view propertyListBytes);
