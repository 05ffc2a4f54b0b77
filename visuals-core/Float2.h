#pragma once

// Two 32-bit floats: a point or extent on the line canvas (x, y), a direction on the terrain
// field (x, z), a per-axis scale.
struct Float2 {
    float x = 0;
    float y = 0;

    bool operator==(const Float2&) const = default;
};
