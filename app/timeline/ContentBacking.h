#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

// The timeline canvas's own bitmap of its content, kept as a horizontal ring: scrolling by a
// whole number of device pixels moves no pixel, only the column where the view's left edge
// starts, and only the strip that scrolls into view is drawn again. Everything else that
// changes is marked stale by the canvas and redrawn on the next `draw`. One per canvas,
// main thread only.
//
// Pixels are premultiplied ARGB, 32 bits (blue, green, red, alpha in memory on little-endian
// machines), sRGB.
class ContentBacking {
public:
    // Draws the content of a view rectangle (view points, y downwards) into the bitmap; the
    // painter is clipped to the rectangle, which is already cleared.
    using Render = std::function<void(QPainter& painter, const QRectF& rect)>;

    // The owner of one bitmap: ceil(size × scale) pixels in each direction.
    struct Bitmap {
        QImage image;
        int width = 0;
        int height = 0;
        int bytesPerRow = 0;

        // Absent when either pixel dimension is 0 or less.
        static std::optional<Bitmap> make(const QSizeF& size, qreal scale);
    };

    // One piece of a view rectangle on one side of the wrap point, with the offset that turns
    // x × scale into its bitmap column.
    struct Piece {
        QRectF rect;
        int offset = 0;
        bool operator==(const Piece&) const = default;
    };

    std::optional<Bitmap> bitmap;
    QSizeF size;          // view size in points the bitmap was made for
    qreal scale = 0;      // device pixels per point the bitmap was made for
    int start = 0;        // bitmap column of view x = 0; 0 ≤ start < bitmap width
    QRectF stale;         // view points to draw again before the next copy; null for none
    double shift = 0;     // scroll in points (rightwards positive) not yet folded into start

    // The view content moved right by dx points. A whole number of device pixels only
    // accumulates (stale parts move with the content and stay stale where they were);
    // anything else makes the whole view stale.
    void scroll(double dx);
    // Adds a view rectangle to the stale part.
    void invalidate(const QRectF& rect);
    // Folds the pending shift into `start` for a bitmap `width` pixels wide and marks the
    // strip that came into view stale (all of it for a shift of the view width or more).
    void applyShift(int width);
    // The pieces of a view rectangle left and right of the wrap point, in that order; pieces
    // of no width are left out.
    std::vector<Piece> wrapped(const QRectF& rect, int width) const;

    // Brings the stale part of the bitmap up to date through `render` (the rectangles widened
    // to whole device pixels, split at the wrap point) and copies the bitmap to `destination`
    // within `dirtyRect`, without smoothing, in device pixels. A new size or scale makes a new
    // bitmap, drawn whole; a view without area draws nothing.
    void draw(QPainter& destination, const QRectF& bounds, const QRectF& dirtyRect, qreal scale, const Render& render);
};
