#include "app/timeline/RoundedRim.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <utility>

namespace {

// Length of [x, x + 1] ∩ [from, to].
double overlap(int x, double from, double to) {
    return std::max(0.0, std::min(x + 1.0, to) - std::max(static_cast<double>(x), from));
}

// ∫ min(√(r² − u²), b) du over [u0, u1] (the root taken as 0 beyond r), for 0 ≤ u0 ≤ u1.
double underCircle(double u0, double u1, double b, double r) {
    if (b <= 0) return 0;
    const auto primitive = [r](double u) {
        if (u >= r) return r * r * std::numbers::pi / 4;
        return (u * std::sqrt(r * r - u * u) + r * r * std::asin(u / r)) / 2;
    };
    // The circle stands above b for u below t.
    const double t = b >= r ? 0 : std::sqrt(r * r - b * b);
    const double m = std::clamp(t, u0, u1);
    return b * (m - u0) + primitive(u1) - primitive(m);
}

// The area of the box [u0, u1] × [v0, v1] (distances from a corner's centre, all ≥ 0) that lies
// outside the corner's circle of radius r.
double outsideCircle(double u0, double u1, double v0, double v1, double r) {
    const double box = (u1 - u0) * (v1 - v0);
    if (u1 * u1 + v1 * v1 <= r * r) return 0;
    if (u0 * u0 + v0 * v0 >= r * r) return box;
    return box - (underCircle(u0, u1, v1, r) - underCircle(u0, u1, v0, r));
}

// Qt's exact byte multiply of the four channels of a premultiplied pixel by a / 255.
inline QRgb byteMul(QRgb x, unsigned a) {
    QRgb t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// (x × a + y × (255 − a)) / 255 for each channel, rounded.
inline QRgb interpolate(QRgb x, unsigned a, QRgb y) {
    const unsigned b = 255 - a;
    QRgb t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    QRgb u = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    u = u + ((u >> 8) & 0xff00ff) + 0x800080;
    u &= 0xff00ff00;
    return u | t;
}

unsigned char toByte(double coverage) {
    return static_cast<unsigned char>(std::clamp(coverage, 0.0, 1.0) * 255 + 0.5);
}

// The corners' horizontal and vertical radii: like the painter's rounded rectangles, a side
// shorter than twice the radius makes the corners elliptical.
struct Radii {
    double x, y;
};

Radii radiiOf(const RoundedRim::Shape& shape) {
    return {std::clamp(shape.radius, 0.0, std::max((shape.right - shape.left) / 2, 0.0)),
            std::clamp(shape.radius, 0.0, std::max((shape.bottom - shape.top) / 2, 0.0))};
}

// `outsideCircle` for an elliptical corner: the box stretched across until the ellipse is a
// circle, its area shrunk back.
double outsideEllipse(double u0, double u1, double v0, double v1, const Radii& radii) {
    const double k = radii.y / radii.x;
    return outsideCircle(u0 * k, u1 * k, v0, v1, radii.y) / k;
}

}  // namespace

double RoundedRim::coverage(const Shape& shape, int x, int y) {
    const double across = overlap(x, shape.left, shape.right);
    const double down = overlap(y, shape.top, shape.bottom);
    double area = across * down;
    const Radii radii = radiiOf(shape);
    if (area <= 0 || radii.x <= 0 || radii.y <= 0) return std::max(area, 0.0);
    // Each corner box cuts away the part of the pixel outside its quarter ellipse.
    const double left = shape.left + radii.x;
    const double right = shape.right - radii.x;
    const double top = shape.top + radii.y;
    const double bottom = shape.bottom - radii.y;
    const double x0 = x, x1 = x + 1.0, y0 = y, y1 = y + 1.0;
    struct Span {
        double from, to;  // distances from the corner centre
    };
    const auto horizontal = [&](bool leftSide) -> Span {
        if (leftSide) return {std::max(left - std::min(x1, left), 0.0), left - std::max(x0, shape.left)};
        return {std::max(std::max(x0, right) - right, 0.0), std::min(x1, shape.right) - right};
    };
    const auto vertical = [&](bool topSide) -> Span {
        if (topSide) return {std::max(top - std::min(y1, top), 0.0), top - std::max(y0, shape.top)};
        return {std::max(std::max(y0, bottom) - bottom, 0.0), std::min(y1, shape.bottom) - bottom};
    };
    for (const bool leftSide : {true, false}) {
        const Span u = horizontal(leftSide);
        if (u.to <= u.from) continue;
        for (const bool topSide : {true, false}) {
            const Span v = vertical(topSide);
            if (v.to <= v.from) continue;
            area -= outsideEllipse(u.from, u.to, v.from, v.to, radii);
        }
    }
    return std::clamp(area, 0.0, 1.0);
}

void RoundedRim::add(int x, int y, double cover, double outline) {
    const unsigned char c = toByte(cover);
    const unsigned char o = toByte(outline);
    if (o == 0 && (c == 255 || !drawable_.contains(x, y))) return;
    const std::size_t offset = static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x);
    // Only a pixel the layers may draw and the shape covers in part needs its old value.
    const bool keeps = c != 255 && drawable_.contains(x, y);
    pixels_.push_back({offset, keeps ? bits_[offset] : QRgb{0}, keeps ? c : static_cast<unsigned char>(255), o});
}

void RoundedRim::begin(QImage& image, const Shape& shape, double lineWidth, const QRect& bounds) {
    image_ = &image;
    pixels_.clear();
    const double h = std::max(lineWidth, 0.0) / 2;
    const Shape outer{shape.left - h, shape.top - h, shape.right + h, shape.bottom + h, shape.radius + h};
    const Shape inner{shape.left + h, shape.top + h, shape.right - h, shape.bottom - h, std::max(shape.radius - h, 0.0)};
    const bool hasInner = inner.right > inner.left && inner.bottom > inner.top;
    const auto pixels = [](const Shape& s) {
        return QRect(QPoint(static_cast<int>(std::floor(s.left)), static_cast<int>(std::floor(s.top))),
                     QPoint(static_cast<int>(std::ceil(s.right)) - 1, static_cast<int>(std::ceil(s.bottom)) - 1));
    };
    const QRect area = bounds.intersected(image.rect());
    drawable_ = pixels(shape).intersected(area);
    const QRect extent = pixels(h > 0 ? outer : shape).intersected(area);
    if (extent.isEmpty() || image.format() != QImage::Format_ARGB32_Premultiplied) {
        bits_ = nullptr;
        return;
    }
    bits_ = reinterpret_cast<QRgb*>(image.bits());
    stride_ = static_cast<std::size_t>(image.bytesPerLine() / 4);

    const auto outlineAt = [&](int x, int y) {
        if (h <= 0) return 0.0;
        return coverage(outer, x, y) - (hasInner ? coverage(inner, x, y) : 0.0);
    };
    // Between the corners' centres the shape is a plain band: a row's coverage depends on its
    // column alone, and a column's (above and below the corners) on its row alone.
    // (An outline wider than twice the radius leaves an inner shape with square corners
    // further in.)
    const Radii radii = radiiOf(shape);
    const double cornerLeft = shape.left + std::max(radii.x, h);
    const double cornerRight = shape.right - std::max(radii.x, h);
    const double cornerTop = shape.top + std::max(radii.y, h);
    const double cornerBottom = shape.bottom - std::max(radii.y, h);
    const auto band = [&](int i, double from, double to, double innerFrom, double innerTo) {
        const double outline = h <= 0 ? 0.0 : overlap(i, from - h, to + h) - (hasInner ? overlap(i, innerFrom, innerTo) : 0.0);
        return std::pair{overlap(i, from, to), outline};
    };
    struct Column {
        int x;
        double cover, outline;
    };
    std::vector<Column> columns;
    for (int x = extent.left(); x <= extent.right(); ++x) {
        const auto [cover, outline] = band(x, shape.left, shape.right, inner.left, inner.right);
        if (toByte(outline) != 0 || toByte(cover) != 255) columns.push_back({x, cover, outline});
    }
    // A shape whose corners lie apart has the same pixels at each corner as any other shape
    // with the same radii, line and sub-pixel edges: those are computed once and kept.
    const QRect whole = pixels(h > 0 ? outer : shape);
    const int zoneRight = static_cast<int>(std::ceil(cornerLeft));       // columns left of it are the left corners'
    const int zoneLeft = static_cast<int>(std::floor(cornerRight));      // columns from it on are the right corners'
    const int zoneBottom = static_cast<int>(std::ceil(cornerTop));
    const int zoneTop = static_cast<int>(std::floor(cornerBottom));
    const bool apart = cornerRight - cornerLeft >= 2 && cornerBottom - cornerTop >= 2;
    const auto inCorner = [&](int x, int y) {
        const bool cornerColumn = !(x >= cornerLeft && x + 1 <= cornerRight);
        const bool cornerRow = !(y >= cornerTop && y + 1 <= cornerBottom);
        return cornerColumn && cornerRow;
    };
    // A shape narrower than its corners (a clip of a zoomed-out large set) keeps no corner
    // patterns, and every pixel of its corner rows is integrated. When its top and bottom edges
    // lie alike about its middle (top + bottom a whole number of pixels, as the lanes land),
    // each bottom corner row is a top one mirrored, and is taken from it.
    const double rowSum = shape.top + shape.bottom;
    const bool mirrored = !apart && rowSum == std::floor(rowSum) && std::abs(rowSum) < 1e9;
    const int columnCount = extent.width();
    const int topRowCount = mirrored ? std::max(0, std::min(zoneBottom, extent.bottom() + 1) - extent.top()) : 0;
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
    topRows_.assign(static_cast<std::size_t>(topRowCount) * static_cast<std::size_t>(columnCount), {unknown, unknown});
    const auto cornerPixel = [&](int x, int y) -> std::pair<double, double> {
        const int row = y - extent.top(), column = x - extent.left();
        if (row < topRowCount) {
            auto& kept = topRows_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columnCount) + static_cast<std::size_t>(column)];
            kept = {coverage(shape, x, y), outlineAt(x, y)};
            return kept;
        }
        if (mirrored) {
            const int mirror = static_cast<int>(rowSum) - 1 - y - extent.top();
            if (mirror >= 0 && mirror < topRowCount) {
                const auto& kept =
                    topRows_[static_cast<std::size_t>(mirror) * static_cast<std::size_t>(columnCount) + static_cast<std::size_t>(column)];
                if (!std::isnan(kept.first)) return kept;
            }
        }
        return {coverage(shape, x, y), outlineAt(x, y)};
    };
    for (int y = extent.top(); y <= extent.bottom(); ++y) {
        if (y >= cornerTop && y + 1 <= cornerBottom) {
            for (const Column& column : columns) add(column.x, y, column.cover, column.outline);
            continue;
        }
        const auto [rowCover, rowOutline] = band(y, shape.top, shape.bottom, inner.top, inner.bottom);
        const bool rowTrivial = toByte(rowOutline) == 0 && toByte(rowCover) == 255;
        for (int x = extent.left(); x <= extent.right(); ++x) {
            if (x >= cornerLeft && x + 1 <= cornerRight) {
                if (!rowTrivial) add(x, y, rowCover, rowOutline);
                continue;
            }
            if (!apart) {
                const auto [cover, outline] = cornerPixel(x, y);
                add(x, y, cover, outline);
            }
        }
    }
    if (!apart) return;
    if (corners_.size() > 4096) corners_.clear();
    for (const bool left : {true, false}) {
        for (const bool top : {true, false}) {
            const int baseX = left ? whole.left() : zoneLeft;
            const int baseY = top ? whole.top() : zoneTop;
            const int endX = left ? zoneRight : whole.right() + 1;
            const int endY = top ? zoneBottom : whole.bottom() + 1;
            const double edgeX = left ? shape.left : shape.right;
            const double edgeY = top ? shape.top : shape.bottom;
            const CornerKey key{edgeX - std::floor(edgeX), edgeY - std::floor(edgeY), radii.x, radii.y, h, left, top};
            auto found = corners_.find(key);
            if (found == corners_.end()) {
                std::vector<CornerPixel> pattern;
                for (int y = baseY; y < endY; ++y) {
                    for (int x = baseX; x < endX; ++x) {
                        if (!inCorner(x, y)) continue;
                        pattern.push_back({x - baseX, y - baseY, coverage(shape, x, y), outlineAt(x, y)});
                    }
                }
                found = corners_.emplace(key, std::move(pattern)).first;
            }
            for (const CornerPixel& pixel : found->second) {
                const int x = baseX + pixel.dx, y = baseY + pixel.dy;
                if (extent.contains(x, y)) add(x, y, pixel.cover, pixel.outline);
            }
        }
    }
}

std::size_t RoundedRim::CornerKeyHash::operator()(const CornerKey& key) const noexcept {
    std::size_t seed = 0;
    for (const double value : {key.edgeX, key.edgeY, key.radiusX, key.radiusY, key.halfLine}) {
        seed ^= std::hash<double>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed ^ (static_cast<std::size_t>(key.left) << 1) ^ static_cast<std::size_t>(key.top);
}

void RoundedRim::finish(QRgb color) {
    if (bits_ == nullptr) return;
    for (const Pixel& pixel : pixels_) {
        QRgb& target = bits_[pixel.offset];
        QRgb value = target;
        if (pixel.cover != 255) value = interpolate(value, pixel.cover, pixel.saved);
        if (pixel.outline != 0) {
            const QRgb source = byteMul(color, pixel.outline);
            value = source + byteMul(value, 255 - qAlpha(source));
        }
        target = value;
    }
    pixels_.clear();
    bits_ = nullptr;
    image_ = nullptr;
}
