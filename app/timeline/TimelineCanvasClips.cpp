// Clip drawing: the rounded body with sections, grid, waveform tiles and kicks, the header,
// the selection outline, and the dimmed parts of the track outside the clip.
#include "app/timeline/TimelineCanvas.h"

#include "app/timeline/CanvasGeometry.h"
#include "app/timeline/CanvasPaint.h"
#include "app/widgets/Theme.h"
#include "config/AppConfig.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

using CanvasPaint::withAlpha;

namespace {

using CanvasGeometry::bodyOf;
using CanvasGeometry::headerHeight;

// A body or track rectangle without its top 8 points, where the waveform stands.
QRectF waveformRectOf(const QRectF& rect) {
    return rect.adjusted(0, 8, 0, 0);
}

void fillRects(QPainter& painter, const std::vector<QRectF>& rects, const QColor& color) {
    if (rects.empty()) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRects(rects.data(), static_cast<int>(rects.size()));
    painter.restore();
}

QString phaseName(Phase phase) {
    return QString::fromUtf8(rawValue(phase).data(), static_cast<qsizetype>(rawValue(phase).size())).toUpper();
}

}  // namespace

qreal TimelineCanvas::trackBarX(const TimelineClip& clip, double bar) const {
    return rect(clip).left() + clip.barDuration * (bar - static_cast<double>(clip.placed.cueInBar)) * pointsPerSecond();
}

void TimelineCanvas::drawClip(QPainter& painter, const TimelineClip& clip, const QRectF& dirtyRect, qreal alpha) {
    const QRectF clipRect = rect(clip);
    const QPen outline = selectedIDs().count(clip.id()) > 0
                             ? QPen(Theme::selection, 2)
                             : QPen(withAlpha(Theme::deckColors[static_cast<std::size_t>(clip.lane == 1)], 0.5), 1);
    painter.save();
    painter.setOpacity(alpha);

    // The backing bitmap under a plain scale and shift (always, for the canvas's strips): the
    // layers go through a rectangle clip on the shape's whole pixels, and the rim cuts the
    // edge to the rounded shape and outlines it afterwards.
    QPaintDevice* device = painter.device();
    auto* bitmap = device != nullptr && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const QTransform transform = painter.worldTransform();
    const qreal s = transform.m11();
    if (bitmap != nullptr && bitmap->format() == QImage::Format_ARGB32_Premultiplied && transform.type() <= QTransform::TxScale &&
        s > 0 && transform.m22() == s) {
        const QRectF pixels = transform.mapRect(clipRect);
        // The strip is whole device pixels; the tolerance only absorbs rounding.
        const QRectF strip = transform.mapRect(dirtyRect);
        const QRect bounds(QPoint(static_cast<int>(std::ceil(strip.left() - 1e-6)), static_cast<int>(std::ceil(strip.top() - 1e-6))),
                           QPoint(static_cast<int>(std::floor(strip.right() + 1e-6)) - 1,
                                  static_cast<int>(std::floor(strip.bottom() + 1e-6)) - 1));
        clipRim.begin(*bitmap, {pixels.left(), pixels.top(), pixels.right(), pixels.bottom(), 4 * s}, outline.widthF() * s, bounds);
        const QRectF inside = transform.inverted().mapRect(QRectF(clipRim.drawable()));
        painter.save();
        painter.setClipRect(inside, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(inside, Theme::clip);
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawClipInside(painter, clip, dirtyRect);
        painter.restore();
        clipRim.finish(qPremultiply(withAlpha(outline.color(), painter.opacity()).rgba()));
    } else {
        QPainterPath shape;
        shape.addRoundedRect(clipRect, 4, 4);
        painter.fillPath(shape, Theme::clip);
        painter.save();
        painter.setClipPath(shape, Qt::IntersectClip);
        drawClipInside(painter, clip, dirtyRect);
        painter.restore();
        painter.strokePath(shape, outline);
    }
    painter.restore();
}

void TimelineCanvas::drawClipInside(QPainter& painter, const TimelineClip& clip, const QRectF& dirtyRect) {
    const QRectF clipRect = rect(clip);
    const QRectF header(clipRect.left(), clipRect.top(), clipRect.width(), headerHeight);
    const QRectF body = bodyOf(clipRect);
    if (!clip.analysis) {
        if (clip.failure) {
            drawCentered(painter, QCoreApplication::translate("TimelineCanvas", "Error: ") + *clip.failure, body, Theme::error);
        } else {
            drawCentered(painter, QCoreApplication::translate("TimelineCanvas", "Analyzing…"), body, Theme::secondaryText);
        }
    } else {
        const TrackAnalysis& analysis = *clip.analysis;
        // The body's layers are upright rectangles: filled without antialiasing they land on
        // whole device pixels, and the raster engine skips its costly coverage pass.
        painter.setRenderHint(QPainter::Antialiasing, false);
        drawSections(painter, analysis, clip, body);
        drawGrid(painter, analysis, clip, body, dirtyRect);
        const qreal from = std::max(body.left(), dirtyRect.left());
        const qreal to = std::min(body.right(), dirtyRect.right());
        if (from < to && analysis.waveform.count() > 0) drawWaveform(painter, clip, analysis, waveformRectOf(body), from, to, false);
        drawKicks(painter, analysis, clip, body);
        painter.setRenderHint(QPainter::Antialiasing, true);
    }
    drawTransitions(painter, clip, body, dirtyRect);
    drawHeader(painter, clip, header);
}

void TimelineCanvas::drawUnheard(QPainter& painter, const TimelineClip& clip, const QRectF& dirtyRect) {
    if (!clip.analysis) return;
    const TrackAnalysis& analysis = *clip.analysis;
    const QRectF body = bodyOf(rect(clip));
    const qreal trackLeft = trackBarX(clip, 0);
    const QRectF track(trackLeft, body.top(), static_cast<double>(clip.placed.barCount) * clip.barDuration * pointsPerSecond(),
                       body.height());
    const QRectF regions[] = {QRectF(track.left(), body.top(), body.left() - track.left(), body.height()),
                              QRectF(body.right(), body.top(), track.right() - body.right(), body.height())};
    for (const QRectF& region : regions) {
        if (region.width() <= 0 || !region.intersects(dirtyRect)) continue;
        const QRectF shown = region.intersected(dirtyRect);
        painter.save();
        painter.setClipRect(region, Qt::IntersectClip);
        const qreal from = std::max(track.left(), shown.left());
        const qreal to = std::min(track.right(), shown.right());
        if (from < to && analysis.waveform.count() > 0) drawWaveform(painter, clip, analysis, waveformRectOf(track), from, to, true);
        painter.restore();
    }
}

void TimelineCanvas::drawSections(QPainter& painter, const TrackAnalysis& analysis, const TimelineClip& clip, const QRectF& body) {
    const QFont numberFont = Theme::font(9, QFont::Black);
    const QFont nameFont = Theme::font(9, QFont::Bold);
    for (const Section& section : analysis.sections) {
        const qreal start = std::max(trackBarX(clip, static_cast<double>(section.startBar)), body.left());
        const qreal end = std::min(trackBarX(clip, static_cast<double>(section.endBar)), body.right());
        if (start >= end) continue;
        const QColor color = Theme::color(section.phase);
        painter.fillRect(QRectF(start, body.top(), end - start, body.height()), withAlpha(color, 0.16));
        if (end - start < 64) continue;
        const auto order = std::find(allPhases.begin(), allPhases.end(), section.phase) - allPhases.begin() + 1;
        const QString number = QString::number(order) + QLatin1Char(' ');
        painter.setFont(numberFont);
        painter.setPen(withAlpha(color, 0.6));
        CanvasPaint::drawTextAt(painter, QPointF(start + 4, body.top() + 2), number);
        painter.setFont(nameFont);
        painter.setPen(color);
        CanvasPaint::drawTextAt(painter, QPointF(start + 4 + QFontMetricsF(numberFont).horizontalAdvance(number), body.top() + 2),
                                phaseName(section.phase));
    }
}

void TimelineCanvas::drawGrid(QPainter& painter, const TrackAnalysis& analysis, const TimelineClip& clip, const QRectF& body,
                              const QRectF& dirtyRect) {
    const std::int64_t phrase = std::max<std::int64_t>(1, AppConfig::current().analysis.phraseBars);
    const double w = clip.barDuration * pointsPerSecond();
    if (w * static_cast<double>(phrase) < 6 || w <= 0) return;
    const double cueIn = static_cast<double>(clip.placed.cueInBar);
    const qreal left = std::max(body.left(), dirtyRect.left());
    const qreal right = std::min(dirtyRect.right(), body.right());
    const double first = std::max(cueIn, std::floor((left - body.left()) / w + cueIn));
    const double last = (right - body.left()) / w + cueIn;
    // One call per layer: every fill call of a tall shape costs the raster engine a round of
    // its fill threads, so the lines go in batches.
    std::vector<QRectF> phraseLines, barLines, beatLines;
    const bool beats = w * 0.25 >= 10;
    const auto line = [&](std::vector<QRectF>& lines, double bar) {
        lines.emplace_back(trackBarX(clip, bar), body.top(), 1, body.height());
    };
    for (double bar = first; bar <= last; ++bar) {
        const auto i = static_cast<std::int64_t>(bar);
        const std::int64_t difference = i - analysis.grid.phraseOffsetBars;
        if (difference % phrase == 0) {
            line(phraseLines, bar);
        } else if (w >= 6) {
            line(barLines, bar);
        }
        if (beats) {
            for (const double beat : {0.25, 0.5, 0.75}) line(beatLines, bar + beat);
        }
    }
    const std::pair<const std::vector<QRectF>&, qreal> layers[] = {{phraseLines, 0.32}, {barLines, 0.12}, {beatLines, 0.05}};
    for (const auto& [lines, alpha] : layers) fillRects(painter, lines, withAlpha(Qt::white, alpha));
}

void TimelineCanvas::drawKicks(QPainter& painter, const TrackAnalysis& analysis, const TimelineClip& clip, const QRectF& body) {
    const double w = clip.barDuration * pointsPerSecond();
    const double markWidth = w > 4 ? std::max(w - 1, 1.0) : std::max(w, 1.0);
    const auto count = static_cast<std::int64_t>(analysis.kickPresence.size());
    const std::int64_t from = std::max<std::int64_t>(clip.placed.cueInBar, 0);
    const std::int64_t to = std::min(clip.placed.cueOutBar, count);
    std::vector<QRectF> marks;
    marks.reserve(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)));
    for (std::int64_t i = from; i < to; ++i) {
        if (analysis.kickPresence[static_cast<std::size_t>(i)] < 0.5f) continue;
        const double x = trackBarX(clip, static_cast<double>(i));
        // Bars narrower than a mark give marks that overlap: those make one run, drawn once,
        // so a zoomed-out set of a thousand tracks costs a rectangle per run, not per bar.
        if (!marks.empty() && x <= marks.back().right()) {
            marks.back().setRight(x + markWidth);
            continue;
        }
        marks.emplace_back(x, body.bottom() - 4, markWidth, 3);
    }
    fillRects(painter, marks, Theme::kick);
}

void TimelineCanvas::drawWaveform(QPainter& painter, const TimelineClip& clip, const TrackAnalysis& analysis, const QRectF& waveRect,
                                  qreal from, qreal to, bool dimmed) {
    const qreal s = backingScale();
    const double p = std::round(trackBarX(clip, 0) * s * 64);
    const double u = std::floor(p / 64);
    WaveformTiles::Look look;
    look.track = clip.placed.id;
    look.firstDownbeat = analysis.grid.firstDownbeat;
    look.count = analysis.waveform.count();
    look.sourceSecondsPerPoint = analysis.grid.barDuration() / (clip.barDuration * pointsPerSecond());
    look.phase = static_cast<int>(p - 64 * u);
    look.height = waveRect.height();
    look.scale = s;
    look.dimmed = dimmed;
    const auto first = static_cast<int>(std::floor((from * s - u) / 512));
    const auto end = static_cast<int>(std::ceil((to * s - u) / 512));
    if (first >= end) return;

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const qreal top = std::round(waveRect.top() * s) / s;
    // Tiles are made at the backing's scale, one tile pixel per device pixel. Drawn through a
    // scaling transform, the raster engine would still sample every pixel as if stretched;
    // under a plain translation it copies them, so the tiles go in device pixels whenever the
    // painter's transform is just this scale and a shift. There the columns from … to are
    // cut out of the tiles rather than clipped (a clip inside the clip's rounded shape costs
    // the raster engine a new clip mask the height of the bitmap): the columns whose centres
    // lie inside, as a clip would keep.
    const QTransform transform = painter.worldTransform();
    const bool devicePixels = transform.type() <= QTransform::TxScale && transform.m11() == s && transform.m22() == s;
    const double firstColumn = std::ceil(from * s - 0.5);
    const double endColumn = std::ceil(to * s - 0.5);
    if (devicePixels) {
        painter.setWorldTransform(QTransform::fromTranslate(transform.dx(), transform.dy()));
    } else {
        painter.setClipRect(QRectF(from, waveRect.top(), to - from, waveRect.height()), Qt::IntersectClip);
    }
    for (int i = first; i < end; ++i) {
        const WaveformTiles::Key key{look, i};
        auto found = waveformTiles.tiles.find(key);
        if (found == waveformTiles.tiles.end()) {
            const WaveformTiles::Sums* sums = clip.analysis.get() == &analysis ? &waveformTiles.sumsOf(clip.analysis) : nullptr;
            found = waveformTiles.tiles.emplace(key, WaveformTiles::renderTile(analysis, look, i, waveformTiles.takeSpare(look), sums))
                        .first;
        }
        found->second.lastUsed = waveformTiles.frame;
        const QImage& image = found->second.image;
        const double left = u + 512 * static_cast<double>(i);
        if (devicePixels) {
            // Only the tile's painted part: the rest is transparent, and copying it would read
            // memory for nothing.
            const QRect painted = found->second.painted.value_or(image.rect());
            const double shownLeft = std::max(left + painted.left(), firstColumn);
            const double shownRight = std::min(left + painted.left() + painted.width(), endColumn);
            if (shownLeft >= shownRight || painted.height() <= 0) continue;
            painter.drawImage(QPointF(shownLeft, top * s + painted.top()), image,
                              QRect(static_cast<int>(shownLeft - left), painted.top(), static_cast<int>(shownRight - shownLeft),
                                    painted.height()));
        } else {
            painter.drawImage(QRectF(left / s, top, image.width() / s, image.height() / s), image);
        }
    }
    painter.restore();
}
