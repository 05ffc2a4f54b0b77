/*
 * Advances the particles by one step with a search of every pair, and offers the grid, scan and
 * random helpers as separate functions. `step` calls only the random ones: `jostle` and `unit`,
 * which both rest on `mixBits`. No state is kept between calls, so equal arguments give equal
 * results.
 */
#include "visuals-core/UniverseStep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace UniverseStep {

std::array<std::uint32_t, 3> grid(const std::array<float, 3>& world, float radius) {
    const bool flat = world[2] <= 0;
    const float most = flat ? 256.0f : 40.0f;
    // Limited before it becomes an integer: a radius of 0, below 0 or not a number gives one cell
    // or the most, never an undefined conversion.
    const auto cells = [&](float side) {
        // Rounding down keeps a cell at least about one radius wide, so neighbours lie in the same
        // or an adjoining cell. Side 1 with radius 0.16 gives 6.25, so 6 cells.
        const float n = std::floor(side / radius);
        return std::uint32_t(n >= most ? most : (n >= 1 ? n : 1.0f));
    };
    return {cells(world[0]), cells(world[1]), flat ? 1u : cells(world[2])};
}

std::uint32_t cellIndex(const std::array<float, 4>& position, const std::array<float, 3>& cellSize,
                        const std::array<std::uint32_t, 3>& grid) {
    std::array<std::uint32_t, 3> cell{};
    // A position on the far edge would fall one cell too far and is put in the last one: 1.0 with
    // cells of 0.25 gives 4, limited to 3. Positions below 0 go to cell 0.
    for (std::size_t axis = 0; axis < 3; ++axis)
        cell[axis] = std::min(std::uint32_t(std::max(position[axis] / cellSize[axis], 0.0f)), grid[axis] - 1);
    // x runs fastest, then y, then z. In a grid of 4 × 3 × 2, cell (1, 2, 1) gives (1 × 3 + 2) × 4
    // + 1 = 21.
    return (cell[2] * grid[1] + cell[1]) * grid[0] + cell[0];
}

Span neighbours(int cell, int cells) {
    // With one or two cells, the cells before and after wrap onto the same cell, and its particles
    // would be counted twice.
    if (cells < 3) return {0, cells};
    // The first is −1 for cell 0, and the span runs past the end for the last cell, so the caller
    // has to wrap each index.
    return {cell - 1, 3};
}

std::vector<std::uint32_t> exclusiveScan(const std::vector<std::uint32_t>& counts) {
    // Counts {2, 0, 3} give {0, 2, 2, 5}: cell c holds the entries from starts[c] up to but not
    // including starts[c + 1], and an empty cell has two equal bounds.
    std::vector<std::uint32_t> starts(counts.size() + 1, 0);
    for (std::size_t c = 0; c < counts.size(); ++c) starts[c + 1] = starts[c] + counts[c];
    return starts;
}

// Each step can be undone in 32 bits, as the multiplier is odd, so different inputs never give the
// same output. 0 stays 0.
std::uint32_t mixBits(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    return h;
}

float unit(std::uint32_t seed) { return float(mixBits(seed)) / 4294967295.0f; }

std::array<float, 2> jostle(std::uint32_t id, std::uint32_t frame) {
    const std::uint32_t seed = id * 1664525u + frame * 1013904223u;
    const float a = unit(seed);
    const float b = unit(seed ^ 0xdeadbeefu);
    // The lower limit keeps the logarithm finite when `a` is 0, and holds the radius to about 6.8.
    const float r = std::sqrt(-2.0f * std::log(std::max(a, 1e-10f)));
    const float turn = 2.0f * std::numbers::pi_v<float> * b;
    return {r * std::cos(turn), r * std::sin(turn)};
}

std::vector<Particle> step(const std::vector<Particle>& particles, const std::vector<int>& species,
                           const UniverseRules::Table& rules, const Step& s) {
    std::array<float, 3> across{};
    // A flat box gets 0 here instead of a division by zero, which turns the wrapping of z
    // differences off.
    for (std::size_t axis = 0; axis < 3; ++axis) across[axis] = s.world[axis] > 0 ? 1.0f / s.world[axis] : 0.0f;
    const float perRadius = 1.0f / s.radius;
    const float perCollision = s.collision > 0 ? 1.0f / s.collision : 1e30f;
    std::vector<Particle> moved(particles.size());
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const Particle& me = particles[i];
        std::array<float, 3> force{};
        float neighbours = 0;
        for (std::size_t o = 0; o < particles.size(); ++o) {
            if (o == i) continue;
            std::array<float, 3> r{};
            float squared = 0;
            for (std::size_t axis = 0; axis < 3; ++axis) {
                r[axis] = particles[o].position[axis] - me.position[axis];
                // Takes the nearest copy through the wrapped edges: in a box 1 wide, a difference
                // of 0.9 becomes −0.1.
                r[axis] -= s.world[axis] * std::nearbyint(r[axis] * across[axis]);
                squared += r[axis] * r[axis];
            }
            // Particles at practically the same place have no direction between them and would
            // divide by zero below. They are skipped and not counted as neighbours.
            if (squared > s.radius * s.radius || squared < 1e-20f) continue;
            const float length = std::sqrt(squared);
            const float d = length * perRadius;
            // The row is this particle's species and the column the other's, so the two can act on
            // each other unequally.
            const float rule = rules[std::size_t(species[i] * UniverseRules::maxSpecies + species[o])];
            // `d` is a fraction of the radius, and so is `collision`. The factor 1 + |rule| makes
            // the push win at contact whatever the rule. With rule 0.5, d 0.05 and collision 0.1,
            // the pull is 0.475 and the push 0.75, so the particles part.
            const float push = (1 + std::abs(rule)) * std::max(0.0f, 1 - d * perCollision);
            for (std::size_t axis = 0; axis < 3; ++axis) force[axis] += r[axis] / length * (rule * (1 - d) - push);
            neighbours += 1;
        }
        // Results go to a new list, so every particle feels the others where they stood before the
        // step.
        Particle next = me;
        for (std::size_t axis = 0; axis < 3; ++axis)
            next.velocity[axis] = (me.velocity[axis] + force[axis] * s.force * s.step) * s.keep;
        if (s.noise > 0) {
            const auto id = std::uint32_t(i);
            const std::array<float, 2> j1 = jostle(id, s.frame);
            // The inverted frame number gives z a draw of its own, apart from those of x and y.
            const std::array<float, 2> j2 = jostle(id, ~s.frame);
            next.velocity[0] += j1[0] * s.noise;
            next.velocity[1] += j1[1] * s.noise;
            next.velocity[2] += j2[0] * s.noise;
        }
        next.position[2] *= s.depthScale;
        // Replaces the scaled z with a depth that depends only on the particle's index, so the
        // same particle lands at the same fraction of the depth each time.
        if (s.scatter) next.position[2] = unit(std::uint32_t(i) * 747796405u + 2891336453u) * s.world[2];
        for (std::size_t axis = 0; axis < 3; ++axis) next.position[axis] += next.velocity[axis] * s.step;
        for (std::size_t axis = 0; axis < 2; ++axis)
            next.position[axis] -= s.world[axis] * std::floor(next.position[axis] / s.world[axis]);
        if (s.world[2] > 0) {
            next.position[2] -= s.world[2] * std::floor(next.position[2] / s.world[2]);
        } else {
            next.position[2] = 0;
            next.velocity[2] = 0;
        }
        next.position[3] = neighbours;
        next.velocity[3] = 0;
        moved[i] = next;
    }
    return moved;
}

}  // namespace UniverseStep
