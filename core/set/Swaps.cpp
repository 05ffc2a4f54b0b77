/*
 * Picks, computes and serialises a transition's swap bars; the low band's bar goes by bass in both
 * the struct and the JSON.
 */
#include "set/Swaps.h"

#include "set/BarArithmetic.h"
#include "set/TransitionPlanner.h"

std::optional<std::int64_t> Swaps::operator[](SwapBand band) const {
    switch (band) {
    case SwapBand::low: return bass;
    case SwapBand::mid: return mid;
    case SwapBand::high: return high;
    }
    return std::nullopt;
}

Swaps Swaps::automatic(std::int64_t overlap) {
    const std::int64_t fade = TransitionPlanner::automaticFadeBars(overlap);
    // The halving rounds down, so 9 bars give bass 4; 16 bars with a fade of 4 give 8, 12 and 4.
    return Swaps{overlap / 2, BarArithmetic::difference(overlap, fade), fade};
}

void to_json(Json& json, const Swaps& swaps) {
    json = Json::object();
    JsonCoding::putOptional(json, "bass", swaps.bass);
    JsonCoding::putOptional(json, "mid", swaps.mid);
    JsonCoding::putOptional(json, "high", swaps.high);
}

void from_json(const Json& json, Swaps& swaps) {
    // Filled apart, so a throw midway leaves swaps unchanged.
    Swaps decoded;
    decoded.bass = JsonCoding::optional<std::int64_t>(json, "bass");
    decoded.mid = JsonCoding::optional<std::int64_t>(json, "mid");
    decoded.high = JsonCoding::optional<std::int64_t>(json, "high");
    swaps = decoded;
}
