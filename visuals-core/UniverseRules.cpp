/*
 * Builds repeatable rule tables and species assignments from integers. A track id is hashed to a
 * seed, the seed starts a generator that fills a table entry by entry, and two such tables can be
 * blended by a morph. Nothing is kept between calls, so equal inputs give equal results.
 */
#include "visuals-core/UniverseRules.h"

#include "visuals-core/Fnv1a.h"

#include <cmath>

namespace UniverseRules {

namespace {

// SplitMix64: each draw adds the golden-ratio step and mixes the state.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

    // A uniform draw in [0, 1) from the top 53 bits.
    double nextUnit() {
        state_ += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // 53 bits fit a double exactly, so the largest draw stays below 1.
        return static_cast<double>(z >> 11) * 0x1p-53;
    }

private:
    std::uint64_t state_;
};

}  // namespace

std::uint64_t seed(const Uuid& id) { return fnv1a(id); }

Table table(std::uint64_t seed) {
    SplitMix64 random(seed);
    Table rules{};
    for (float& entry : rules) {
        const double choice = random.nextUnit();
        // Drawn whatever the choice, so each entry uses two draws. A draw of 0.3 gives v = −0.04,
        // and the branches then give −0.96, −0.04 or 0.96.
        const auto v = static_cast<float>((random.nextUnit() - 0.5) * 0.2);
        if (choice < 1.0 / 3)
            entry = std::fabs(v) - 1;
        else if (choice < 2.0 / 3)
            entry = v;
        else
            entry = 1 - std::fabs(v);
    }
    return rules;
}

Table table(std::uint64_t from, std::uint64_t to, float morph) {
    Table blended = table(from);
    if (from == to || !(morph > 0)) return blended;
    const Table target = table(to);
    for (std::size_t k = 0; k < blended.size(); ++k) blended[k] += morph * (target[k] - blended[k]);
    return blended;
}

int species(std::uint64_t particle, int count) {
    if (count < 1) return -1;
    std::uint64_t key = particle * 0x9e3779b97f4a7c15ull;
    std::int64_t b = -1;
    std::int64_t j = 0;
    while (j < count) {
        b = j;
        key = key * 2862933555777941757ull + 1;
        // The quotient is at least 1, so j always moves past b and the loop ends.
        j = static_cast<std::int64_t>(static_cast<double>(b + 1) * (0x1p31 / static_cast<double>((key >> 33) + 1)));
    }
    return static_cast<int>(b);
}

}  // namespace UniverseRules
