#pragma once

#include "config/JsonCoding.h"
#include "platform/BinaryPropertyList.h"

#include <array>
#include <optional>
#include <string_view>

// The song-structure label of a section. Its raw value is its name ("groove"), which is how
// it is written in JSON and in the analysis cache.
enum class Phase { intro, groove, buildup, drop, breakdown, outro };

// The six phases in their declared order.
inline constexpr std::array<Phase, 6> allPhases = {Phase::intro, Phase::groove, Phase::buildup,
                                                   Phase::drop, Phase::breakdown, Phase::outro};

// "intro", "groove", …
std::string_view rawValue(Phase phase);

// The phase whose raw value is exactly `text` (case-sensitive); nullopt for any other text.
std::optional<Phase> phaseFromRawValue(std::string_view text);

// A JSON string holding the raw value; an unknown text throws JsonCoding::Failure(unknownCase).
void to_json(Json& json, Phase phase);
void from_json(const Json& json, Phase& phase);

// A property-list string holding the raw value; an unknown text throws
// BinaryPropertyList::Failure(unknownCase).
BinaryPropertyList::Value toPropertyList(Phase phase);
void fromPropertyList(const BinaryPropertyList::Value& value, Phase& phase);
