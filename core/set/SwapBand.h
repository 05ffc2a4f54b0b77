#pragma once

#include "config/JsonCoding.h"

#include <array>
#include <optional>
#include <set>
#include <string_view>

// One of the three frequency bands a transition can swap from the outgoing to the incoming
// track. Its raw value is its name ("low"), which is how it is written in JSON.
enum class SwapBand { low, mid, high };

// A set of bands, as the entries, the planner and the mix settings use them.
using SwapBands = std::set<SwapBand>;

inline constexpr std::array<SwapBand, 3> allSwapBands = {SwapBand::low, SwapBand::mid, SwapBand::high};

// "low", "mid", "high".
std::string_view rawValue(SwapBand band);

// The band named exactly `text` (case-sensitive); nullopt for any other text.
std::optional<SwapBand> swapBandFromRawValue(std::string_view text);

// A JSON string holding the raw value; another string throws JsonCoding::Failure(unknownCase).
void to_json(Json& json, SwapBand band);
void from_json(const Json& json, SwapBand& band);
