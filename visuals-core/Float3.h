#pragma once

// Three 32-bit floats: a point or direction in the visuals' world space (right-handed, y up)
// or the size of the universe's box.
struct Float3 {
    float x = 0;
    float y = 0;
    float z = 0;

    bool operator==(const Float3&) const = default;
};
