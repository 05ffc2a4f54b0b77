#pragma once

#include "visuals-core/Float2.h"
#include "visuals-core/Float3.h"

#include <cstdint>

// The lines' point rules as the GPU runs them in the line renderer's vertex program, step for
// step in 32-bit floats, so that tests can hold the GPU's results against these: the twenty
// sketches, the fixed random value of a point, where a point of a frame's vertex lies in its
// sketch, and the lift of a point into a space. Pure functions; any thread.
namespace LinePoints {

// The three wave knobs of a frame that the sketches' S and C terms take.
struct Wave {
    float amplitude = 1;
    float frequency = 1;
    float phase = 0;  // radians
};

// (sin x, cos x) of a 32-bit float, as the line program computes every sine and cosine of the
// sketches: the argument is reduced by π/2 exactly (Cody–Waite in four exact steps) for any
// |x| below 2^23, where the sketches' arguments reach millions of radians, then a polynomial
// of the remainder. Within 2e-7 of the true values there.
Float2 sinCos(float x);

// The random value of `seed` in `stream`: an integer hash, 0 ≤ value < 1 in steps of 2^-24.
float random(std::uint32_t seed, std::uint32_t stream);

// The point of a sketch that the vertex of index `id` (0 … count − 1) stands for in a sketch
// of `points` points: id × points / count in whole numbers, computed without overflow; `id`
// itself when the sketch has `count` points.
std::uint32_t sketchIndex(std::uint32_t id, std::uint32_t points, std::uint32_t count);

// How far along its line subdivision `sub` of a frame of `subdivisions` places a point of a
// sketch sampled with `own` subdivisions and `stride`: stride × ⌊sub × own / subdivisions⌋ / own.
float offset(std::uint32_t sub, std::uint32_t own, std::uint32_t subdivisions, float stride);

// Point `index` (with `offset` of the way to the next) of sketch `sketch` at the sketch's time
// `t`: x, y on the 400 × 400 canvas and the point's wave as z. Sketch numbers 0 … 18 pick
// their sketch; any other number picks Six Mirrors (19). Values may come out infinite or NaN
// (the renderer then drops the point).
Float3 sketchPoint(int sketch, std::uint32_t index, float offset, float t, const Wave& wave);

// What `place` takes of the frame besides the point.
struct Space {
    int space = 0;             // `LineSpace` number
    std::uint32_t layers = 1;  // of the echo space
    std::uint32_t count = 1;   // points of the larger sketch
    float radius = 40;         // canvas units
    float depth = 0;           // fade amount × formula depth
};

// The point `c` (canvas units round the framing's centre) of index `id` and echo layer `layer`
// with wave `wave`, lifted into `space`.
Float3 place(Float2 c, float wave, std::uint32_t id, std::uint32_t layer, const Space& space);

}  // namespace LinePoints
