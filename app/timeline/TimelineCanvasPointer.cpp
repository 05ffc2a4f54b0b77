// What lies under the pointer: press zones, transition and swap-marker hits, hover, cursors,
// and what a press and a release do to the selection.
#include "app/timeline/TimelineCanvas.h"

#include "app/timeline/CanvasGeometry.h"
#include "set/SetLayout.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

using CanvasGeometry::bodyOf;
using CanvasGeometry::within;

QRectF leadingHandle(const QRectF& body) {
    // The handle is 12 points wide and centred on the edge, so it can also be grabbed 6 points
    // outside the clip.
    return QRectF(body.left() - 6, body.top(), 12, body.height());
}

QRectF trailingHandle(const QRectF& body) {
    return QRectF(body.right() - 6, body.top(), 12, body.height());
}

}  // namespace

// The order of the tests is the priority: leading edges of all clips, then trailing edges, then
// whole clips, then transitions. An edge therefore wins even where another clip lies on top of it.
// The index refers to shownClips and is good only as long as that list is unchanged.
std::optional<TimelineCanvas::PressHit> TimelineCanvas::pressHit(const QPointF& point) const {
    const std::vector<TimelineClip>& shown = shownClips();
    const auto lastWith = [&](auto contains) -> std::optional<std::size_t> {
        // Counts down so that the later clip wins; testing before the decrement lets the unsigned
        // index reach 0 without wrapping. Clips that don't sound can't be hit.
        for (std::size_t i = shown.size(); i-- > 0;) {
            if (shown[i].placed.sounds() && contains(shown[i])) return i;
        }
        return std::nullopt;
    };
    if (const auto leading = lastWith([&](const TimelineClip& c) { return within(leadingHandle(bodyOf(rect(c))), point); })) {
        return PressHit{PressHit::Zone::leadingEdge, *leading};
    }
    if (const auto trailing = lastWith([&](const TimelineClip& c) { return within(trailingHandle(bodyOf(rect(c))), point); })) {
        return PressHit{PressHit::Zone::trailingEdge, *trailing};
    }
    // Tests the full rectangle, whereas the handles above cover just the body.
    if (const auto body = lastWith([&](const TimelineClip& c) { return within(rect(c), point); })) {
        return PressHit{PressHit::Zone::body, *body};
    }
    // A hit on the bridge counts as a press on the body of the clip it leads into.
    if (const auto transition = transitionIndex(point)) return PressHit{PressHit::Zone::body, *transition};
    return std::nullopt;
}

std::optional<std::size_t> TimelineCanvas::transitionIndex(const QPointF& point) const {
    const std::vector<TimelineClip>& shown = shownClips();
    // Besides having no transition to find, an empty list would make size() - 1 below wrap around.
    if (shown.size() < 2) return std::nullopt;
    const std::vector<PlacedEntry> entries = shownEntries();
    for (std::size_t i = shown.size() - 1; i >= 1; --i) {
        const std::optional<QRectF> bridge = bridgeRect(shown[i]);
        if (!bridge) continue;
        if (point.x() < bridge->left() || point.x() > bridge->right()) continue;
        // The outgoing clip is looked up, as it need not be the one directly before.
        const std::optional<std::size_t> from = SetLayout::transitionFrom(entries, i);
        if (!from) continue;
        // Within the bridge's horizontal span, the point may lie on either clip's body or on the
        // bridge itself.
        if (within(bodyOf(rect(shown[i])), point) || within(bodyOf(rect(shown[*from])), point) || within(*bridge, point)) return i;
    }
    return std::nullopt;
}

// Looks for a tag under the point first and then for a marker line within 6 points, clip by clip
// from the topmost. A clip without a hit lets the search go on to those beneath it.
std::optional<TimelineCanvas::SwapMarker> TimelineCanvas::swapMarker(const QPointF& point) const {
    const std::vector<TimelineClip>& shown = shownClips();
    for (std::size_t i = shown.size(); i-- > 0;) {
        const TimelineClip& clip = shown[i];
        const QRectF body = bodyOf(rect(clip));
        if (!clip.placed.sounds() || !within(body, point)) continue;
        const std::vector<SwapMarker> all = markers(clip);
        for (std::size_t m = all.size(); m-- > 0;) {
            // Only the clip that owns a marker offers its tag, the same rule as in cursorZones;
            // the line can be grabbed in any clip that lists the marker.
            if (all[m].ownerID == clip.id() && within(swapTag(all[m], body).rect, point)) return all[m];
        }
        const SwapMarker* nearest = nullptr;
        qreal distance = 0;
        for (const SwapMarker& marker : all) {
            if (std::abs(marker.x - point.x()) > 6) continue;
            // Swaps at the same bar share one line, so the height decides: the marker whose tag is
            // vertically closest wins. Near the bottom of the body that is the low one.
            const qreal d = std::abs(swapTag(marker, body).rect.center().y() - point.y());
            if (nearest == nullptr || d < distance) {
                nearest = &marker;
                distance = d;
            }
        }
        if (nearest != nullptr) return *nearest;
    }
    return std::nullopt;
}

void TimelineCanvas::updateHover(const QPointF& point) {
    std::optional<Uuid> transition;
    for (auto clip = shownClips().rbegin(); clip != shownClips().rend(); ++clip) {
        if (clip->isFirst || clip->placed.overlapBars < 1) continue;
        // Dereferenced without a check: it relies on bridgeRect having a value for every clip that
        // is not first and overlaps by at least a bar.
        if (within(*bridgeRect(*clip), point)) {
            transition = clip->id();
            break;
        }
    }
    setHoveredTransition(transition);
    const std::optional<SwapMarker> marker = swapMarker(point);
    setHoveredSwap(marker ? std::optional<HoveredSwap>(HoveredSwap{marker->ownerID, marker->band}) : std::nullopt);
}

// The order of the list is the priority, lowest first, since cursorShape searches from the back.
// Within a clip the bridge comes before the handles and markers, so their resize cursor shows on
// top of the hand.
std::vector<TimelineCanvas::CursorZone> TimelineCanvas::cursorZones() const {
    std::vector<CursorZone> zones;
    const QRectF bounds(QWidget::rect());
    for (const TimelineClip& clip : shownClips()) {
        if (const std::optional<QRectF> bridge = bridgeRect(clip)) zones.push_back({*bridge, Qt::OpenHandCursor});
        const QRectF body = bodyOf(rect(clip));
        // The bridge is added before this test, so a clip that is silent or out of view can still
        // contribute one.
        if (!clip.placed.sounds() || !body.intersects(bounds)) continue;
        zones.push_back({leadingHandle(body), Qt::SizeHorCursor});
        zones.push_back({trailingHandle(body), Qt::SizeHorCursor});
        for (const SwapMarker& marker : markers(clip)) {
            zones.push_back({QRectF(marker.x - 6, body.top(), 12, body.height()), Qt::SizeHorCursor});
            if (marker.ownerID == clip.id()) zones.push_back({swapTag(marker, body).rect, Qt::SizeHorCursor});
        }
    }
    return zones;
}

Qt::CursorShape TimelineCanvas::cursorShape(const QPointF& point) {
    // Built on first use and kept, so pointer moves don't recompute each marker. Whatever moves
    // clips or markers must invalidate the zones, as endGesture does.
    if (!cursorZones_) cursorZones_ = cursorZones();
    for (auto zone = cursorZones_->rbegin(); zone != cursorZones_->rend(); ++zone) {
        if (zone->rect.contains(point)) return zone->shape;
    }
    return Qt::ArrowCursor;
}

// Returns true only when it has started a reorder gesture itself, which is the Control case. The
// index must be valid in shownClips.
bool TimelineCanvas::applyClickSelection(std::size_t index, Qt::KeyboardModifiers modifiers, qreal atX) {
    const std::vector<TimelineClip>& shown = shownClips();
    const Uuid id = shown[index].id();
    pendingRangeSelection.reset();
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        // Without an anchor, or with one no longer shown, the range shrinks to the pressed clip.
        std::size_t anchorIndex = index;
        if (selectionAnchor) {
            const auto anchor = std::find_if(shown.begin(), shown.end(), [&](const TimelineClip& c) { return c.id() == *selectionAnchor; });
            if (anchor != shown.end()) anchorIndex = static_cast<std::size_t>(anchor - shown.begin());
        }
        IDs ids = selectedIDs();
        // The range is added to the selection: with the anchor at 2 and a press on 5, clips 2 to 5
        // join what was selected, in either direction.
        for (std::size_t i = std::min(index, anchorIndex); i <= std::max(index, anchorIndex); ++i) ids.insert(shown[i].id());
        // Stored instead of applied: endGesture selects it only if the press did not turn into an
        // edit. The old anchor is kept, so a further Shift press extends from the same clip.
        pendingRangeSelection = RangeSelection{std::move(ids), selectionAnchor.value_or(id)};
        return false;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        // Must be read before the clip is selected below. A clip that was already selected is
        // removed again on release, unless it was dragged, so the whole selection can still be
        // moved from it.
        const bool wasSelected = selectedIDs().count(id) > 0;
        IDs ids = selectedIDs();
        ids.insert(id);
        select(ids, id);
        gesture = Gesture{Gesture::Reorder{id, selectedIDs(), atX, 0, wasSelected}};
        return true;
    }
    select({id}, id);
    return false;
}

// Takes the pending range and the gesture out of the canvas, then acts on the kind of gesture.
// Whatever does not settle the release falls through to dropping the preview and applying the
// pending range.
void TimelineCanvas::endGesture() {
    const std::optional<RangeSelection> pending = std::exchange(pendingRangeSelection, std::nullopt);
    bool settled = false;  // the release did what its gesture asks; no pending selection applies
    // The gesture ends before the host hears of it: a host that hands back the edited clips
    // at once must not get the drag's preview recomputed on top of them.
    const std::optional<Gesture> ended = std::exchange(gesture, std::nullopt);
    if (ended) {
        if (const auto* reorder = std::get_if<Gesture::Reorder>(&ended->value)) {
            // Up to and including 4 points of movement count as a click, so a slightly unsteady
            // press moves nothing.
            if (std::abs(reorder->offset) > 4) {
                // A grabbed clip that vanished during the drag (its file left a followed
                // folder) leaves nothing to drop: the drag is cancelled rather than sending the
                // rest of the selection to the end of the set.
                const std::vector<TimelineClip>& shown = shownClips();
                const bool grabbedIsShown = std::any_of(shown.begin(), shown.end(),
                                                        [&](const TimelineClip& c) { return c.id() == reorder->id; });
                if (grabbedIsShown) {
                    const TimelineClip* target = dropTarget(reorder->id, reorder->ids, reorder->offset);
                    // Without a clip to drop before, the host gets no ID.
                    onMove(reorder->ids, target != nullptr ? std::optional<Uuid>(target->id()) : std::nullopt);
                } else {
                    preview.reset();
                }
                settled = true;
            } else if (reorder->toggles) {
                IDs ids = selectedIDs();
                // A click on a clip that was already selected takes it out, yet it still becomes
                // the anchor.
                ids.erase(reorder->id);
                select(ids, reorder->id);
                settled = true;
            }
        } else if (const auto* adjust = std::get_if<Gesture::Adjust>(&ended->value)) {
            // An edge or marker pressed without a change has no edit, so a Shift press there still
            // selects its range.
            if (adjust->edit) {
                onEdit(*adjust->edit);
                settled = true;
            }
        } else if (const auto* cue = std::get_if<Gesture::CueHead>(&ended->value)) {
            onSeek(cue->time);
            settled = true;
        }
    }
    // After a settled move or edit the preview is left in place here; without one there is nothing
    // to wait for, so it goes at once. A live swap edit also holds back the pending range.
    if (!settled) {
        preview.reset();
        if (pending && !liveSwapBars) select(pending->ids, pending->anchor);
    }
    invalidate();
    invalidateCursorZones();
}

// ---- Events.

void TimelineCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press(event->position(), event->modifiers(), 1);
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons().testFlag(Qt::LeftButton)) {
        drag(event->position().x(), event->modifiers());
        return;
    }
    // Hover follows only the free pointer; during a press it stays cleared.
    if (event->buttons() != Qt::NoButton) return;
    updateHover(event->position());
    setCursor(cursorShape(event->position()));
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The gesture ends first, because it may change the clips and drops the cached cursor zones;
    // the cursor is then chosen from the new layout.
    endGesture();
    setCursor(cursorShape(event->position()));
}

void TimelineCanvas::leaveEvent(QEvent* event) {
    // No move event follows once the pointer is outside, so the highlights have to be cleared
    // here.
    setHoveredTransition(std::nullopt);
    setHoveredSwap(std::nullopt);
    QWidget::leaveEvent(event);
}
