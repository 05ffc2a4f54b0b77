#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <cstddef>
#include <unordered_map>
#include <vector>

// A rounded rectangle's antialiased edge, done by hand on a premultiplied ARGB32 bitmap: the
// timeline draws each clip's layers clipped to the clip's whole device pixels (a rectangle
// clip, which the raster engine handles cheaply) and then cuts the few pixels along the edge
// to the rounded shape's exact coverage and lays the outline over them. A path clip per clip
// and a stroked outline cost the raster engine a full rasterisation of the shape for every
// clip, every clip change and every restore of the painter, which a view of a hundred clips
// could not afford.
//
// Coordinates are device pixels; pixel (x, y) is the square [x, x + 1] × [y, y + 1].
class RoundedRim {
public:
    struct Shape {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
        double radius = 0;  // of the corners; a side shorter than twice it makes them elliptical
    };

    // The area (0 … 1) of pixel (x, y) that lies inside the shape: exact, the corners
    // integrated over their arcs.
    static double coverage(const Shape& shape, int x, int y);

    // Starts a clip: `shape` with an outline `lineWidth` wide centred on its edge, drawn into
    // `image` (ARGB32 premultiplied) within `bounds`. Remembers the pixels inside `drawable()`
    // that the shape covers only in part, before anything is drawn over them.
    void begin(QImage& image, const Shape& shape, double lineWidth, const QRect& bounds);
    // The whole pixels the clip's layers may be drawn into between `begin` and `finish`: the
    // shape's pixels, within the bounds.
    QRect drawable() const { return drawable_; }
    // Ends the clip: each remembered pixel becomes its old value mixed with what was drawn in
    // proportion to the shape's coverage, and the outline `color` (premultiplied, opacity
    // included) is laid over the edge in proportion to its own coverage.
    void finish(QRgb color);

private:
    struct Pixel {
        std::size_t offset;  // in pixels from the bitmap's first
        QRgb saved;
        unsigned char cover;    // the shape's coverage, 0 … 255
        unsigned char outline;  // the outline's coverage, 0 … 255
    };

    void add(int x, int y, double cover, double outline);

    // A corner's pixels depend only on the edges' positions within their pixels, the radii
    // and the line: kept per corner, relative to the corner's first pixel.
    struct CornerKey {
        double edgeX, edgeY;  // the side's and the top's or bottom's sub-pixel positions
        double radiusX, radiusY, halfLine;
        bool left, top;
        bool operator==(const CornerKey&) const = default;
    };
    struct CornerKeyHash {
        std::size_t operator()(const CornerKey& key) const noexcept;
    };
    struct CornerPixel {
        int dx, dy;
        double cover, outline;
    };

    QImage* image_ = nullptr;
    QRgb* bits_ = nullptr;
    std::size_t stride_ = 0;  // pixels per row
    QRect drawable_;
    std::vector<Pixel> pixels_;
    std::unordered_map<CornerKey, std::vector<CornerPixel>, CornerKeyHash> corners_;
    // A narrow shape's top corner rows as worked out, row by row from the extent's top and
    // left, for its bottom rows to mirror; NaN where not worked out.
    std::vector<std::pair<double, double>> topRows_;
};
