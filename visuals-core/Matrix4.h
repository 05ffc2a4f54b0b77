#pragma once

#include "visuals-core/Float3.h"

#include <array>
#include <cstddef>

// A 4 × 4 matrix of 32-bit floats applied to column vectors (clip = M × (x, y, z, 1)), for the
// visuals' view and projection: right-handed world, y up, clip depth 0 … 1.
//
// Storage is column-major: `elements[4 × column + row]`, so the 16 floats go to the GPU as
// they are (an OpenGL mat4 uniform or a std140 block takes four column vectors; upload with
// transpose off).
struct Matrix4 {
    std::array<float, 16> elements{};

    // The identity.
    static Matrix4 identity();
    // The matrix with these rows, written as matrices are read on paper, stored column-major.
    static Matrix4 rows(const std::array<float, 4>& row0, const std::array<float, 4>& row1, const std::array<float, 4>& row2,
                        const std::array<float, 4>& row3);

    float operator()(std::size_t row, std::size_t column) const { return elements[4 * column + row]; }
    float& operator()(std::size_t row, std::size_t column) { return elements[4 * column + row]; }

    // The product this × other (other applies first), in 32-bit floats.
    Matrix4 operator*(const Matrix4& other) const;

    // This × (point, 1): the homogeneous result (x, y, z, w), not divided by w.
    std::array<float, 4> transform(Float3 point) const;

    bool operator==(const Matrix4&) const = default;
};
