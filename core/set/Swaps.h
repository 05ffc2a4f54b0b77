#pragma once

#include "set/SwapBand.h"
#include "config/JsonCoding.h"

#include <cstdint>
#include <optional>

// The swap bars of one transition, each counted from the transition's first bar: `bass` for
// the low band, `mid` and `high`. An absent component means the band has no swap bar here.
struct Swaps {
    std::optional<std::int64_t> bass;
    std::optional<std::int64_t> mid;
    std::optional<std::int64_t> high;

    // The component of `band`: low → bass, mid → mid, high → high.
    std::optional<std::int64_t> operator[](SwapBand band) const;

    // The default swap bars of a transition of `overlap` bars, all three present: the lows
    // swap in the middle (overlap / 2), the mids where the outgoing fade-out begins
    // (overlap − fade) and the highs where the incoming fade-in ends (fade), with the fade
    // length of `TransitionPlanner::automaticFadeBars`.
    static Swaps automatic(std::int64_t overlap);

    bool operator==(const Swaps&) const = default;
};

// {"bass": n, "mid": n, "high": n}, each key written only when present and read as absent
// when missing.
void to_json(Json& json, const Swaps& swaps);
void from_json(const Json& json, Swaps& swaps);
