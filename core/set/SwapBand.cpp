/*
 * Converts bands to and from their names through a single switch, so text parsing and both JSON
 * directions share one spelling.
 */
#include "set/SwapBand.h"

#include <string>

std::string_view rawValue(SwapBand band) {
    switch (band) {
    case SwapBand::low: return "low";
    case SwapBand::mid: return "mid";
    case SwapBand::high: return "high";
    }
    return "low";
}

std::optional<SwapBand> swapBandFromRawValue(std::string_view text) {
    // A band missing from allSwapBands could be written but never read back.
    for (SwapBand band : allSwapBands) {
        if (rawValue(band) == text) return band;
    }
    return std::nullopt;
}

void to_json(Json& json, SwapBand band) { json = std::string(rawValue(band)); }

void from_json(const Json& json, SwapBand& band) {
    // Tested first, since get_ref on another type would throw the JSON library's own error.
    if (!json.is_string()) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "a band must be a string");
    const auto parsed = swapBandFromRawValue(json.get_ref<const std::string&>());
    if (!parsed)
        throw JsonCoding::Failure(JsonCoding::Failure::Case::unknownCase, "unknown band \"" + json.get<std::string>() + "\"");
    band = *parsed;
}
