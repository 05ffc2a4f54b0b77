/*
 * Builds, multiplies and applies 4 × 4 matrices through the (row, column) accessor, which keeps
 * the column-major storage out of the loops.
 */
#include "visuals-core/Matrix4.h"

Matrix4 Matrix4::identity() { return rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}); }

Matrix4 Matrix4::rows(const std::array<float, 4>& row0, const std::array<float, 4>& row1, const std::array<float, 4>& row2,
                      const std::array<float, 4>& row3) {
    Matrix4 m;
    const std::array<const std::array<float, 4>*, 4> given = {&row0, &row1, &row2, &row3};
    // Writing through the accessor does the reordering: `row0[3]` lands in `elements[12]`.
    for (std::size_t row = 0; row < 4; ++row)
        for (std::size_t column = 0; column < 4; ++column) m(row, column) = (*given[row])[column];
    return m;
}

Matrix4 Matrix4::operator*(const Matrix4& other) const {
    // A separate result leaves both operands intact while they are read, so m = m * m works.
    Matrix4 product;
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            float sum = 0;
            for (std::size_t k = 0; k < 4; ++k) sum += (*this)(row, k) * other(k, column);
            product(row, column) = sum;
        }
    }
    return product;
}

std::array<float, 4> Matrix4::transform(Float3 point) const {
    // The fourth component 1 lets the last column add its translation to the point.
    const std::array<float, 4> v = {point.x, point.y, point.z, 1};
    std::array<float, 4> out{};
    for (std::size_t row = 0; row < 4; ++row)
        for (std::size_t k = 0; k < 4; ++k) out[row] += (*this)(row, k) * v[k];
    return out;
}
