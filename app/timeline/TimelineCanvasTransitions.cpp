// Transition drawing: overlap zones with gain curves and swap markers inside the clips,
// frames across both lanes, bridges between them, and the repaints of hover highlights.
#include "app/timeline/TimelineCanvas.h"

#include "app/timeline/CanvasPaint.h"
#include "app/widgets/Theme.h"
#include "set/TransitionCurves.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using CanvasPaint::withAlpha;

namespace {

constexpr qreal curveWidth = 1.5;

const QColor& bandColor(SwapBand band) {
    switch (band) {
        case SwapBand::low: return Theme::swapLow;
        case SwapBand::mid: return Theme::swapMid;
        case SwapBand::high: return Theme::swapHigh;
    }
    return Theme::swapLow;
}

// An empty bar means the transition does not swap that band; a set one counts from the entry's own
// start, as markers() uses it. The result refers into `entry`, so it must not outlive it.
const std::optional<std::int64_t>& swapBar(const PlacedEntry& entry, SwapBand band) {
    switch (band) {
        case SwapBand::low: return entry.bassSwapBar;
        case SwapBand::mid: return entry.midSwapBar;
        case SwapBand::high: return entry.highSwapBar;
    }
    return entry.bassSwapBar;
}

}  // namespace

// Paints one clip in layers: the tint and curves of each overlap zone, then the swap bars, then
// their tags. Zone bounds count bars from the clip's own start, so times `w`, the points per bar,
// they become offsets from the left edge of `body`.
void TimelineCanvas::drawTransitions(QPainter& painter, const TimelineClip& clip, const QRectF& body, const QRectF& dirtyRect) {
    const double w = clip.barDuration * pointsPerSecond();
    // Gain 0 lies 6 points above the bottom and gain 1 lies 12 below the top: in a body 98 high,
    // gain 1 is 6 + 80 = 86 points above the bottom.
    const auto curveY = [&](float gain) { return body.bottom() - 6 - (body.height() - 18) * static_cast<double>(gain); };
    for (const Overlap& zone : overlaps(clip)) {
        const qreal x0 = body.left() + w * zone.bars.lowerBound;
        const qreal x1 = body.left() + w * zone.bars.upperBound;
        painter.fillRect(QRectF(x0, body.top(), x1 - x0, body.height()), withAlpha(Qt::white, 0.06));
        if (x1 - x0 < 40) continue;
        // The swap bars belong to the incoming entry: this clip's own for a fade in, the next
        // one's for a fade out. This check keeps the dereference below from reading an absent
        // `next`.
        if (!zone.fade.isIn && !clip.next) continue;
        const PlacedEntry& entry = zone.fade.isIn ? clip.placed : *clip.next;
        if (dirtyRect.left() > x1 + 2 || dirtyRect.right() < x0 - 2) continue;
        std::vector<SwapBand> bands;
        for (const SwapBand band : allSwapBands) {
            if (swapBar(entry, band)) bands.push_back(band);
        }
        // The reference points into the cache, so it is used up within this pass, before another
        // fade is asked for.
        const std::vector<MixGains>& gains = curveGains(zone.fade, clip, zone.bars, w);
        if (gains.empty()) continue;
        const auto curve = [&](auto gainOf) {
            QPainterPath path;
            path.moveTo(x0, curveY(gainOf(gains[0])));
            // The step of 2 points must match the sampling step in curveGains, or the curve is
            // stretched against its zone.
            for (std::size_t q = 1; q < gains.size(); ++q) path.lineTo(x0 + 2 * static_cast<double>(q), curveY(gainOf(gains[q])));
            return path;
        };
        painter.strokePath(curve([](const MixGains& g) { return g.volume; }), QPen(withAlpha(Qt::white, 0.85), curveWidth));
        // Band curves that run together alternate their dashes instead of hiding each other.
        // Qt counts dash lengths in pen widths.
        const double n = static_cast<double>(bands.size());
        for (std::size_t k = 0; k < bands.size(); ++k) {
            QPen pen(bandColor(bands[k]), curveWidth, Qt::CustomDashLine, Qt::FlatCap);
            // Each dash is 4 points and the period is 4 per band, at least 8. With three bands
            // that is 4 on and 8 off, shifted by 0, 4 and 8, so each band fills its own third. A
            // lone band is still dashed, which sets it apart from the solid volume line.
            pen.setDashPattern({4 / curveWidth, (std::max(n, 2.0) * 4 - 4) / curveWidth});
            pen.setDashOffset(4 * static_cast<double>(k) / curveWidth);
            const SwapBand band = bands[k];
            painter.strokePath(curve([band](const MixGains& g) { return g[band]; }), pen);
        }
    }

    const std::vector<SwapMarker> shown = markers(clip);
    for (const SwapMarker& marker : shown) {
        painter.save();
        if (!marker.isOn) painter.setOpacity(offSwapAlpha(marker));
        painter.fillRect(QRectF(marker.x - 2, body.top(), 4, body.height()), Theme::swapOutline);
        painter.fillRect(QRectF(marker.x - 1, body.top(), 2, body.height()), bandColor(marker.band));
        painter.restore();
    }
    // A second pass, so that no swap bar is painted over a tag.
    for (const SwapMarker& marker : shown) {
        // Both clips of a transition show the bar of a swap, but only the incoming one, which owns
        // it, carries the tag.
        if (marker.ownerID != clip.id()) continue;
        painter.save();
        if (!marker.isOn) painter.setOpacity(offSwapAlpha(marker));
        const SwapTag tag = swapTag(marker, body);
        QPainterPath tagPath;
        tagPath.addRoundedRect(tag.rect, 2, 2);
        painter.fillPath(tagPath, bandColor(marker.band));
        painter.strokePath(tagPath, QPen(Theme::swapOutline, 1));
        painter.setFont(tag.font);
        painter.setPen(tag.color);
        CanvasPaint::drawTextAt(painter, QPointF(tag.rect.left() + 3, tag.rect.top() + 3), tag.label);
        painter.restore();
    }
}

// Samples the gains every 2 points across the zone and keeps them per fade until either entry or
// the zoom changes. A zone of 8 bars at 20 points a bar is 160 points wide, so n is 80 and 81
// samples come back, both ends included. A later miss for the same fade overwrites the returned
// vector.
const std::vector<MixGains>& TimelineCanvas::curveGains(const Fade& fade, const TimelineClip& clip, const ClosedBarRange& bars,
                                                         double barWidth) {
    const auto found = fadeCurves.find(fade);
    if (found != fadeCurves.end() && found->second.placed == clip.placed && found->second.next == clip.next &&
        found->second.barWidth == barWidth) {
        return found->second.gains;
    }
    const auto n = static_cast<std::int64_t>(std::floor((bars.upperBound - bars.lowerBound) * barWidth * 0.5));
    std::vector<MixGains> gains;
    // The clamp matters for a reversed range: a negative count cast to size_t would ask for an
    // enormous reserve.
    gains.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n + 1, 0)));
    const PlacedEntry* next = clip.next ? &*clip.next : nullptr;
    // The zone counts from the clip's start, while the gains are asked for by bar of the set.
    const double start = bars.lowerBound + static_cast<double>(clip.placed.startBar);
    for (std::int64_t i = 0; i <= n; ++i) {
        gains.push_back(TransitionCurves::gains(clip.placed, next, start + static_cast<double>(i) * 2 / barWidth));
    }
    FadeCurve& curve = fadeCurves[fade];
    curve = FadeCurve{clip.placed, clip.next, barWidth, std::move(gains)};
    return curve.gains;
}

// Collects the swaps of the transition into the clip and of the one out of it, with x in the
// coordinates of rect(clip). Drawing takes its markers from here, so bars and tags agree on
// position and state.
std::vector<TimelineCanvas::SwapMarker> TimelineCanvas::markers(const TimelineClip& clip) const {
    std::vector<SwapMarker> result;
    const double w = clip.barDuration * pointsPerSecond();
    const qreal x0 = rect(clip).left();
    const auto add = [&](const PlacedEntry& owner, bool isOwn) {
        // The same 40-point limit as for the curves: 4 bars at 10 points a bar get markers, at 9
        // they get none.
        if (owner.overlapBars < 1 || w * static_cast<double>(owner.overlapBars) < 40) return;
        for (const SwapBand band : allSwapBands) {
            std::optional<std::int64_t> bar = swapBar(owner, band);
            const bool isOn = bar.has_value();
            if (!isOn) {
                // A band the mix allows but this transition leaves alone stands one bar past
                // the transition's end, which lies inside the incoming clip only.
                if (!isOwn || owner.unswappedBands.count(band) == 0) continue;
                bar = owner.overlapBars + 1;
            }
            // Swap bars count from their owner's start, so the next entry's are moved into this
            // clip: owner at bar 32, swap at 4 and clip at bar 8 give 28 bars from the left edge.
            // For the clip's own swaps the two starts cancel out.
            const double at = static_cast<double>(owner.startBar + *bar - clip.placed.startBar);
            result.push_back({x0 + w * at, owner.id, band, isOn});
        }
    };
    if (!clip.isFirst) add(clip.placed, true);
    if (clip.next) add(*clip.next, false);
    return result;
}

qreal TimelineCanvas::offSwapAlpha(const SwapMarker& marker) const {
    return hoveredSwap_ == HoveredSwap{marker.ownerID, marker.band} ? 0.7 : 0.35;
}

void TimelineCanvas::drawTransitionFrames(QPainter& painter, const QRectF& strip) {
    const qreal top = laneRect(0).top() - 2;
    const qreal bottom = laneRect(1).bottom() + 2;
    for (const TimelineClip& clip : shownClips()) {
        // The first clip has no transition into it, and each other clip draws only its incoming
        // one, so no frame is drawn twice.
        if (clip.isFirst || clip.placed.overlapBars <= 0) continue;
        const double width = clip.barDuration * static_cast<double>(clip.placed.overlapBars) * pointsPerSecond();
        if (width < 40) continue;
        const qreal left = x(clip.barDuration * static_cast<double>(clip.placed.startBar));
        const QRectF frame(left - 1, top, width + 2, bottom - top);
        const QRectF mark(left, 20, width, 3);
        // The mark sits at a fixed height that may lie outside the frame, so the test covers both;
        // testing the frame alone could leave the mark unpainted.
        if (!frame.united(mark).intersects(strip)) continue;
        QPainterPath framePath;
        framePath.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        // Insetting by half the pen width keeps the 1-point stroke inside `frame`.
        painter.strokePath(framePath, QPen(withAlpha(Qt::white, 0.35), 1));
        QPainterPath markPath;
        markPath.addRoundedRect(mark, 1.5, 1.5);
        painter.fillPath(markPath, withAlpha(Qt::white, 0.55));
    }
}

void TimelineCanvas::drawTransitionBridges(QPainter& painter, const QRectF& strip) {
    // Stays empty unless a transition is being adjusted. An empty optional equals no id, so the
    // comparison below then highlights nothing, while a dragged bridge stays lit even when the
    // pointer leaves it.
    std::optional<Uuid> dragged;
    if (gesture) {
        if (const auto* adjust = std::get_if<Gesture::Adjust>(&gesture->value)) {
            if (const auto* transition = std::get_if<Adjustment::Transition>(&adjust->adjustment.value)) {
                dragged = transition->entry.id;
            }
        }
    }
    for (const TimelineClip& clip : shownClips()) {
        const std::optional<QRectF> bridge = bridgeRect(clip);
        if (!bridge || !bridge->intersects(strip)) continue;
        const bool highlighted = clip.id() == dragged || clip.id() == hoveredTransition_;
        QPainterPath path;
        path.addRoundedRect(*bridge, 3, 3);
        painter.fillPath(path, highlighted ? Theme::text : withAlpha(Theme::secondaryText, 0.7));
        if (bridge->width() < 16) continue;
        const QColor grip = withAlpha(Theme::background, highlighted ? 0.7 : 0.5);
        // These are left edges of 1-point lines, so the lines centre on -3, 0 and 3 around the
        // middle of the bridge.
        for (const qreal offset : {-3.5, -0.5, 2.5}) {
            painter.fillRect(QRectF(bridge->center().x() + offset, bridge->top() + 3, 1, 6), grip);
        }
    }
}

// Drawing and hover repaints share this rectangle, so a change to the shape reaches both. A short
// transition keeps a bridge at least 6 points wide, starting at the transition's start; there is
// no 40-point limit here.
std::optional<QRectF> TimelineCanvas::bridgeRect(const TimelineClip& clip) const {
    if (clip.isFirst || clip.placed.overlapBars <= 0) return std::nullopt;
    const double width = clip.barDuration * static_cast<double>(clip.placed.overlapBars) * pointsPerSecond();
    return QRectF((clip.barDuration * static_cast<double>(clip.placed.startBar) - origin()) * pointsPerSecond(),
                  laneRect(0).bottom() - 2, std::max(width, 6.0), 12);
}

void TimelineCanvas::setHoveredTransition(std::optional<Uuid> id) {
    if (id == hoveredTransition_) return;
    // `id` is moved from here, so the loop reads the new value from the member. Both old and new
    // bridges need repainting, one to lose the highlight and one to gain it.
    const std::optional<Uuid> old = std::exchange(hoveredTransition_, std::move(id));
    for (const std::optional<Uuid>& changed : {old, hoveredTransition_}) {
        if (!changed) continue;
        const auto& shown = shownClips();
        const auto clip = std::find_if(shown.begin(), shown.end(), [&](const TimelineClip& c) { return c.id() == *changed; });
        if (clip == shown.end()) continue;
        if (const std::optional<QRectF> bridge = bridgeRect(*clip)) invalidate(*bridge);
    }
}

// Hovering changes the opacity of unswapped markers only, and markers() makes those for the
// incoming clip alone, so repainting the owner's clip is enough.
void TimelineCanvas::setHoveredSwap(std::optional<HoveredSwap> swap) {
    if (swap == hoveredSwap_) return;
    const std::optional<HoveredSwap> old = std::exchange(hoveredSwap_, std::move(swap));
    for (const std::optional<HoveredSwap>& changed : {old, hoveredSwap_}) {
        if (!changed) continue;
        const auto& shown = shownClips();
        const auto clip = std::find_if(shown.begin(), shown.end(), [&](const TimelineClip& c) { return c.id() == changed->ownerID; });
        if (clip != shown.end()) invalidate(rect(*clip));
    }
}
