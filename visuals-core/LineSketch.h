#pragma once

#include "config/Uuid.h"

#include <array>
#include <string_view>

// One of the twenty fixed drawings of the lines visual. The drawing formula of each number
// lives in the line renderer's shader; this record carries what the model and the renderer
// need besides it.
struct LineSketch {
    std::string_view title;  // shown in the sketch picker
    int points = 0;          // points drawn for the sketch
    float alpha = 0;         // light factor of each point
    double rate = 0;         // the sketch's own time runs at the scene clock × rate
    int stride = 0;          // 0: points drawn without subdivision; 1 or more: subdivided

    // The table, indexed by sketch number 0 … 19.
    static const std::array<LineSketch, 20> all;

    // The sketch number of a track: FNV-1a of its id (fnv1a in Fnv1a.h) modulo 20. Stable
    // across runs and releases.
    static int index(const Uuid& id);

    bool operator==(const LineSketch&) const = default;
};
