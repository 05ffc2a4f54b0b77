/*
 * Holds the table of sketches and maps a track id to a row of it. A row's position is the sketch
 * number, used by stored settings, the scene's clock rates and `index` alike, so moving a row
 * changes what existing numbers mean.
 */
#include "visuals-core/LineSketch.h"

#include "visuals-core/Fnv1a.h"

#include <numbers>

namespace {

// Maps 0 … 255 to 0 … 1: 96 gives about 0.376.
constexpr float sketchAlpha(int n) { return static_cast<float>(n) / 255.0f; }

}  // namespace

// The rate sets how fast a sketch passes through the 288π after which its time wraps: at 3π that
// takes 96 clock seconds, at 0.25π it takes 1152.
const std::array<LineSketch, 20> LineSketch::all = {{
    {"Luminous Knot", 10000, sketchAlpha(96), 3 * std::numbers::pi, 0},
    {"Luminous Drift", 10000, sketchAlpha(96), 0.75 * std::numbers::pi, 1},
    {"Velvet Orbit", 10000, sketchAlpha(96), std::numbers::pi, 0},
    {"Resonant Bloom", 10000, sketchAlpha(116), std::numbers::pi, 0},
    {"Hidden Current", 30000, sketchAlpha(96), std::numbers::pi, 20},
    {"Neon Filament", 20000, sketchAlpha(96), 0.25 * std::numbers::pi, 1},
    {"Echo Field", 10000, sketchAlpha(96), 0.5 * std::numbers::pi, 0},
    {"Solar Knot", 20000, sketchAlpha(86), 2 * std::numbers::pi / 3, 0},
    {"Glass Current", 30000, sketchAlpha(46), 2 * std::numbers::pi / 3, 3},
    {"Soft Singularity", 20000, sketchAlpha(56), std::numbers::pi / 8, 0},
    {"Spiral Choir", 10000, sketchAlpha(96), 0.5 * std::numbers::pi, 1},
    {"Deep Oscillator", 10000, sketchAlpha(66), 3 * std::numbers::pi, 1},
    {"Particle Hymn", 10000, sketchAlpha(66), 2 * std::numbers::pi / 3, 1},
    {"Gravity Script", 40000, sketchAlpha(36), std::numbers::pi, 1},
    {"Elastic Cosmos", 40000, sketchAlpha(36), std::numbers::pi, 1},
    {"Halo Engine", 40000, sketchAlpha(46), 2 * std::numbers::pi / 3, 1},
    {"Infinite Petal", 40000, sketchAlpha(46), 2 * std::numbers::pi / 3, 1},
    {"Electric Fern", 20000, sketchAlpha(66), std::numbers::pi, 1},
    {"Velvet Chaos", 40000, sketchAlpha(96), std::numbers::pi, 1},
    {"Six Mirrors", 120000, sketchAlpha(46), 0.25 * std::numbers::pi, 150},
}};

// The remainder is 0 … 19 for this table; another row count would change which sketch a track
// gets.
int LineSketch::index(const Uuid& id) { return static_cast<int>(fnv1a(id) % all.size()); }
