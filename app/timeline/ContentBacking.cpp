#include "app/timeline/ContentBacking.h"

#include <QColorSpace>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Tolerance of a scroll distance that counts as whole device pixels.
constexpr double wholePixelTolerance = 1e-6;

// Rounds a rectangle outwards to whole device pixels.
QRectF widenedToPixels(const QRectF& rect, qreal scale) {
    const double left = std::floor(rect.left() * scale + wholePixelTolerance) / scale;
    const double top = std::floor(rect.top() * scale + wholePixelTolerance) / scale;
    const double right = std::ceil(rect.right() * scale - wholePixelTolerance) / scale;
    const double bottom = std::ceil(rect.bottom() * scale - wholePixelTolerance) / scale;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

}  // namespace

std::optional<ContentBacking::Bitmap> ContentBacking::Bitmap::make(const QSizeF& size, qreal scale) {
    const double width = std::ceil(size.width() * scale - wholePixelTolerance);
    const double height = std::ceil(size.height() * scale - wholePixelTolerance);
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    Bitmap bitmap;
    bitmap.width = static_cast<int>(width);
    bitmap.height = static_cast<int>(height);
    // Not cleared: a new bitmap is all stale, so every pixel is drawn before it is shown.
    bitmap.image = QImage(bitmap.width, bitmap.height, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.image.isNull()) return std::nullopt;
    // The tiles drawn into it carry this colour space: a bitmap without one would make the
    // painter convert every tile on every draw.
    bitmap.image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    bitmap.bytesPerRow = static_cast<int>(bitmap.image.bytesPerLine());
    return bitmap;
}

void ContentBacking::scroll(double dx) {
    const double pixels = dx * scale;
    if (std::abs(pixels - std::round(pixels)) <= wholePixelTolerance) {
        if (!stale.isNull()) stale = stale.united(stale.translated(dx, 0));
        shift += dx;
    } else {
        stale = stale.united(QRectF(QPointF(0, 0), size));
    }
}

void ContentBacking::invalidate(const QRectF& rect) {
    stale = stale.united(rect);
}

void ContentBacking::applyShift(int width) {
    if (shift == 0) return;
    if (std::abs(shift) < size.width()) {
        const auto pixels = static_cast<long long>(std::round(shift * scale));
        start = static_cast<int>(((start - pixels) % width + width) % width);
        if (shift > 0) {
            stale = stale.united(QRectF(0, 0, shift, size.height()));
        } else {
            stale = stale.united(QRectF(size.width() + shift, 0, -shift, size.height()));
        }
    } else {
        stale = QRectF(QPointF(0, 0), size);
    }
    shift = 0;
}

std::vector<ContentBacking::Piece> ContentBacking::wrapped(const QRectF& rect, int width) const {
    const double wrap = static_cast<double>(width - start) / scale;
    std::vector<Piece> pieces;
    const double firstRight = std::min(wrap, rect.right());
    if (firstRight - rect.left() > 0) {
        pieces.push_back({QRectF(QPointF(rect.left(), rect.top()), QPointF(firstRight, rect.bottom())), start});
    }
    const double secondLeft = std::max(wrap, rect.left());
    if (rect.right() - secondLeft > 0) {
        pieces.push_back({QRectF(QPointF(secondLeft, rect.top()), QPointF(rect.right(), rect.bottom())), start - width});
    }
    return pieces;
}

namespace {

// Qt's raster engine splits every fill taller than a few dozen scanlines over the global
// thread pool and waits for the pieces, unless the painting thread is itself one of the
// pool's. A canvas of clipped clip bodies, grid lines and tiles makes hundreds of such fills
// per strip, and the hand-offs cost far more than the fills. Drawing the strip on a reserved
// pool thread (the caller waits) keeps every fill inline for one hand-off per strip; the
// reservation never waits behind queued work. The pool's threads run at the default priority,
// and background work (analyses, exports) runs below it on threads of its own, none of which
// starts a pool thread: the main thread never waits here on a thread that work holds back.
void runInsideThreadPool(const std::function<void()>& work) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->contains(QThread::currentThread())) {
        work();
        return;
    }
    std::exception_ptr failure;
    QSemaphore done;
    pool->reserveThread();
    pool->startOnReservedThread([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.release();
    });
    done.acquire();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

void ContentBacking::draw(QPainter& destination, const QRectF& bounds, const QRectF& dirtyRect, qreal newScale,
                          const Render& render) {
    if (!bitmap || size != bounds.size() || scale != newScale) {
        bitmap = Bitmap::make(bounds.size(), newScale);
        size = bounds.size();
        scale = newScale;
        start = 0;
        shift = 0;
        stale = QRectF(QPointF(0, 0), size);
    }
    if (!bitmap) return;
    applyShift(bitmap->width);

    const QRectF view(QPointF(0, 0), size);
    const QRectF toRender = stale.intersected(view);
    stale = QRectF();
    if (!toRender.isEmpty()) {
        const QRectF widened = widenedToPixels(toRender, scale);
        runInsideThreadPool([&] {
            QPainter painter(&bitmap->image);
            for (const Piece& piece : wrapped(widened, bitmap->width)) {
                painter.save();
                painter.translate(piece.offset, 0);
                painter.scale(scale, scale);
                painter.setClipRect(piece.rect);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(piece.rect, Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                render(painter, piece.rect);
                painter.restore();
            }
        });
    }

    // Copy in device pixels: the painter's own ratio maps them back to points, so at a ratio
    // equal to the bitmap's scale every bitmap column lands on one screen column, also at
    // fractional scales.
    const qreal ratio = destination.device() != nullptr ? destination.device()->devicePixelRatioF() : 1;
    const qreal perPixel = ratio / scale;
    destination.save();
    destination.setClipRect(dirtyRect, Qt::IntersectClip);
    destination.setRenderHint(QPainter::SmoothPixmapTransform, false);
    destination.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio) * destination.worldTransform());
    const int firstColumns = bitmap->width - start;
    const QRect pieces[2] = {QRect(start, 0, firstColumns, bitmap->height), QRect(0, 0, start, bitmap->height)};
    const int destinations[2] = {0, firstColumns};
    for (int i = 0; i < 2; ++i) {
        if (pieces[i].width() <= 0) continue;
        const QRectF target(destinations[i] * perPixel, 0, pieces[i].width() * perPixel, bitmap->height * perPixel);
        destination.drawImage(target, bitmap->image, pieces[i]);
    }
    destination.restore();
}
