#pragma once

#include "visuals-core/UniverseRules.h"

#include <array>
#include <cstdint>
#include <vector>

// The universe's particle step on the processor, for holding the GPU's simulation against: the
// random helpers bit for bit as the kernels compute them, the grid's cells, the exclusive scan
// of the cell counts, and a whole step by a plain search of every pair, which must find the
// same neighbours as the GPU's search of the cells round each particle. Pure functions; any
// thread.
namespace UniverseStep {

// One particle as the particle buffer holds it (32 bytes): position x, y, z and the neighbours
// counted in the last step; velocity x, y, z and 0.
struct Particle {
    std::array<float, 4> position{};
    std::array<float, 4> velocity{};
    bool operator==(const Particle&) const = default;
};
static_assert(sizeof(Particle) == 32);

// What one step takes of the frame's uniform record.
struct Step {
    std::array<float, 3> world{1, 1, 0};  // box size; depth 0 is flat
    float radius = 0.1f;
    float collision = 0.1f;
    float force = 0.1f;
    float keep = 1;
    float step = 0.01f;
    float noise = 0;
    float depthScale = 1;
    bool scatter = false;
    std::uint32_t frame = 1;
};

// The cells of the grid per axis, for a box `world` (depth 0: flat) and interaction `radius`:
// floor(side / radius) in 32-bit floats, clamped to 1 … 40 with depth or 1 … 256 flat; the
// depth axis has one cell when the box is flat.
std::array<std::uint32_t, 3> grid(const std::array<float, 3>& world, float radius);

// The cell index of `position`: per axis min(floor(max(p / cellSize, 0)), grid − 1), then
// (z × grid.y + y) × grid.x + x.
std::uint32_t cellIndex(const std::array<float, 4>& position, const std::array<float, 3>& cellSize,
                        const std::array<std::uint32_t, 3>& grid);

// The cells visited along one axis round `cell` of an axis of `cells`: the first (before
// wrapping) and how many. Fewer than three cells are each visited once.
struct Span {
    int first = 0;
    int count = 0;
};
Span neighbours(int cell, int cells);

// The exclusive prefix sum of `counts`, with the total appended.
std::vector<std::uint32_t> exclusiveScan(const std::vector<std::uint32_t>& counts);

std::uint32_t mixBits(std::uint32_t h);
// mixBits(seed) / (2^32 − 1): 0 … 1.
float unit(std::uint32_t seed);
// Two normally distributed numbers fixed by the particle and the frame (Box–Muller).
std::array<float, 2> jostle(std::uint32_t id, std::uint32_t frame);

// The particles after one step: every particle within `radius` of another (through the
// wrapped edges, the nearest copy) pulls or pushes it by the rule of their species
// (`species[i]` of particle i), then velocities are damped, jostled, and positions moved and
// wrapped. `particles` and `species` have one entry per simulated particle.
std::vector<Particle> step(const std::vector<Particle>& particles, const std::vector<int>& species,
                           const UniverseRules::Table& rules, const Step& step);

}  // namespace UniverseStep
