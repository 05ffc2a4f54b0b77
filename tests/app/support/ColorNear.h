#pragma once

#include <QColor>

#include <cstdlib>

namespace AppTest {

// Whether two colours differ by no more than `tolerance` in every channel, alpha included:
// antialiasing and blending round differently from one painter path to another.
inline bool near(const QColor& actual, const QColor& expected, int tolerance = 2) {
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

}  // namespace AppTest
