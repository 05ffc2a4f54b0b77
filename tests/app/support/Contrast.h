#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace AppTest {

// WCAG 2.1 relative luminance of an opaque sRGB colour.
inline double luminance(const QColor& color) {
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// `color` over `under`, for colours with some transparency.
inline QColor over(const QColor& color, const QColor& under) {
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + under.redF() * (1 - a)), float(color.greenF() * a + under.greenF() * (1 - a)),
                            float(color.blueF() * a + under.blueF() * (1 - a)));
}

// WCAG 2.1 contrast ratio of `foreground` (blended over `background`) against `background`.
inline double contrast(const QColor& foreground, const QColor& background) {
    const double a = luminance(over(foreground, background));
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The ratios WCAG 2.1 asks for: boundaries and fills of controls (1.4.11), text (1.4.3),
// large text (1.4.3: 14 points bold or 18 points).
constexpr double graphicsContrast = 3.0;
constexpr double textContrast = 4.5;
constexpr double largeTextContrast = 3.0;

}  // namespace AppTest
