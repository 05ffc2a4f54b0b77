#pragma once

#include "config/CamelotKey.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Puts a block of tracks of a set into a new order by one criterion: an energy curve that
// rises to a peak and falls back, energy rising or falling, a walk around the Camelot wheel,
// or tempo. The set document calls it from the ordering menu and moves the tracks into the
// returned order as one undo step. Deterministic: every comparison breaks ties by input
// position, and tracks without the data a criterion needs keep their relative order at the
// end. Pure functions, callable from any thread.
namespace SetOrder {

// In menu order.
enum class Criterion { setCurve, energy, energyDescending, key, bpm };

inline constexpr std::array<Criterion, 5> allCriteria = {Criterion::setCurve, Criterion::energy,
                                                         Criterion::energyDescending, Criterion::key, Criterion::bpm};

// The case name: "setCurve", "energy", "energyDescending", "key", "bpm".
std::string_view rawValue(Criterion criterion);
// The criterion named exactly `text`; nullopt for any other text.
std::optional<Criterion> criterionFromRawValue(std::string_view text);

// What ordering knows of one track; each part may be missing.
struct Item {
    std::optional<CamelotKey> key;
    std::optional<std::int64_t> energy;  // 1 to 10
    std::optional<double> bpm;

    bool operator==(const Item&) const = default;
};

// The new order of `items` (the block in its current order) as indices into it, a
// permutation of 0..<count. `before` is the track just before the block (nullopt when the
// block starts the set), so that the first track follows on well from it. `peakPosition` is
// the share of the block at which the set curve peaks, 0 to 1 (the configured ordering
// peak position); another value is a programming error.
std::vector<std::size_t> order(const std::vector<Item>& items, Criterion criterion, const std::optional<Item>& before,
                               double peakPosition);

// Steps between two keys around the twelve-position wheel, plus 1 when their modes differ:
// 0 to 7.
std::int64_t keyDistance(const CamelotKey& a, const CamelotKey& b);

// The target energy of each of `count` positions of the set curve: a straight rise from
// `lowest` at the first position to `highest` at `peakPosition` of the block, then a straight
// fall to halfway between them at the last position.
std::vector<double> curveTargets(double lowest, double highest, std::size_t count, double peakPosition);

}  // namespace SetOrder
