#pragma once

#include "config/Uuid.h"

#include <array>
#include <cstdint>

// The universe's rule tables: for each pair of species, how strongly one is drawn to (above 0)
// or pushed from (below 0) the other. Every track has its own table from its id, so every
// track shows its own behaviour, and a transition blends the outgoing track's table into the
// incoming one's as far as it has come. Pure functions; the renderer calls them each frame.
namespace UniverseRules {

// The table is 12 × 12 whatever the species count.
inline constexpr int maxSpecies = 12;
// The seed shown while nothing has played yet.
inline constexpr std::uint64_t restingSeed = 24301;

// Entry 12 × i + j: the attraction of species i towards species j. Values lie in
// [−1, −0.9], [−0.1, 0.1) or [0.9, 1].
using Table = std::array<float, maxSpecies * maxSpecies>;

// A track's seed: the 64-bit FNV-1a of its id (`fnv1a`), stable across runs and releases.
std::uint64_t seed(const Uuid& id);

// The table of `seed`: a SplitMix64 generator started at the seed gives two uniform draws per
// entry, the first choosing a strong repulsion, a weak force or a strong attraction (a third
// each), the second its size.
Table table(std::uint64_t seed);

// table(from) blended towards table(to) by `morph` (32-bit arithmetic); table(from) when both
// seeds are equal or `morph` is not above 0 (NaN included).
Table table(std::uint64_t from, std::uint64_t to, float morph);

// The species of particle `particle` among `count` (0 … count − 1; −1 when count < 1), by a
// jump consistent hash: when the count grows, a particle keeps its species or takes one of the
// new ones.
int species(std::uint64_t particle, int count);

}  // namespace UniverseRules
