// The press, drag and release cycle: what a press on each zone starts, how the drag turns
// travel into whole bars or phrases, the live preview and the reorder drop target.
#include "app/timeline/TimelineCanvas.h"

#include "app/timeline/CanvasGeometry.h"
#include "set/SetLayout.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

using CanvasGeometry::headerHeight;
using CanvasGeometry::rulerHeight;

}  // namespace

// Tests run from the most specific claim to the least: ruler, empty canvas, selection click,
// double click, swap marker, then the zone of the clip that was hit. The first match returns or
// fills the adjustment, and what is left in `gesture` is what drag() continues. Held, live and
// hover state is cleared first, so that a new press doesn't inherit the swap bars of the last
// drag.
void TimelineCanvas::press(const QPointF& point, Qt::KeyboardModifiers modifiers, int clickCount) {
    setFocus(Qt::MouseFocusReason);
    heldTransition.reset();
    liveSwapBars.reset();
    setHoveredTransition(std::nullopt);
    setHoveredSwap(std::nullopt);
    if (point.y() < rulerHeight) {
        gesture = Gesture{Gesture::CueHead{barTime(point.x())}};
        return;
    }
    const std::optional<PressHit> hit = pressHit(point);
    if (!hit) {
        // A press that hits no clip clears the selection and starts no gesture.
        select({}, std::nullopt);
        return;
    }
    // A true result means the click was used up by the selection, so no adjustment starts.
    if (applyClickSelection(hit->index, modifiers, point.x())) return;

    // Copies: the callbacks below may hand the canvas new clips.
    const std::vector<TimelineClip> shown = shownClips();
    const std::vector<PlacedEntry> entries = shownEntries();
    const std::size_t index = hit->index;
    const TimelineClip clip = shown[index];
    // The clip heard before this one, which its transition comes from; none for the first.
    const std::optional<std::size_t> previous = SetLayout::transitionFrom(entries, index);
    const bool first = !previous;
    if (clickCount == 2 && !pendingRangeSelection) {
        zoomToTransition(clip);
        onTouchTransition(clip.id(), first ? std::nullopt : std::optional<Uuid>(clip.id()));
        return;
    }

    std::optional<Adjustment> adjustment;
    // A swap marker wins over the zone beneath it, and its owner may be another clip than the one
    // hit. If the owner is not among the shown clips, the zone decides after all.
    if (const std::optional<SwapMarker> marker = swapMarker(point)) {
        const auto owner = std::find_if(shown.begin(), shown.end(), [&](const TimelineClip& c) { return c.id() == marker->ownerID; });
        if (owner != shown.end()) adjustment = Adjustment{Adjustment::Swap{marker->band, owner->placed}};
    }
    if (!adjustment) {
        switch (hit->zone) {
            case PressHit::Zone::leadingEdge:
                if (first) {
                    adjustment = Adjustment{Adjustment::TrimFirstStart{clip.placed, clip.next}};
                } else {
                    adjustment = Adjustment{Adjustment::TrimStart{clip.placed, shown[*previous].placed, clip.next}};
                }
                break;
            case PressHit::Zone::trailingEdge:
                adjustment = Adjustment{Adjustment::TrimEnd{clip.placed, clip.next}};
                break;
            case PressHit::Zone::body: {
                // The transition under the pointer comes first, then the one transitionOutIndex()
                // picks for the pressed clip. With neither, a clip that has a predecessor is moved
                // against it: Slide from the header strip, Move from below it.
                std::optional<std::size_t> transition = transitionIndex(point);
                if (!transition) transition = transitionOutIndex(index);
                const std::optional<std::size_t> outgoing = transition ? SetLayout::transitionFrom(entries, *transition) : std::nullopt;
                if (outgoing) {
                    adjustment = Adjustment{Adjustment::Transition{shown[*transition].placed, shown[*outgoing].placed}};
                } else if (first) {
                    // The only clip of the set: a drag can only reorder it.
                    gesture = Gesture{Gesture::Reorder{clip.id(), {clip.id()}, point.x(), 0, false}};
                    onTouchTransition(clip.id(), std::nullopt);
                    return;
                } else if (point.y() < rect(clip).top() + headerHeight) {
                    adjustment = Adjustment{Adjustment::Slide{clip.placed, shown[*previous].placed}};
                } else {
                    adjustment = Adjustment{Adjustment::Move{clip.placed, shown[*previous].placed}};
                }
                break;
            }
        }
    }
    // Read before the next line moves the adjustment into the gesture and leaves it empty of use.
    const std::optional<Uuid> touched = adjustment->transition();
    gesture = Gesture{Gesture::Adjust{std::move(*adjustment), point.x(), std::nullopt}};
    onTouchTransition(clip.id(), touched);
}

void TimelineCanvas::drag(qreal atX, Qt::KeyboardModifiers modifiers) {
    if (!gesture) return;
    if (auto* cue = std::get_if<Gesture::CueHead>(&gesture->value)) {
        cue->time = barTime(atX);
        return;
    }
    if (auto* reorder = std::get_if<Gesture::Reorder>(&gesture->value)) {
        reorder->offset = atX - reorder->startX;
        invalidate();
        return;
    }
    // The gesture must hold an Adjust by here, since std::get throws on another alternative.
    auto& adjust = std::get<Gesture::Adjust>(gesture->value);
    if (std::holds_alternative<Adjustment::Transition>(adjust.adjustment.value)) setCursor(Qt::ClosedHandCursor);
    const auto step = static_cast<double>(adjust.adjustment.snapBars(phraseBars_, modifiers.testFlag(Qt::ShiftModifier)));
    const double bar = clips().empty() ? 1 : clips().front().barDuration;
    // Travel in points becomes bars, then the nearest multiple of the step. With 2-second bars at
    // 10 points per second and a step of 4, 100 points are 5 bars, 1.25 steps, so 4 bars; 120
    // points are 6 bars, 1.5 steps, which round up to 8.
    const std::int64_t moved = static_cast<std::int64_t>(step) * std::llround((atX - adjust.startX) / (bar * pointsPerSecond_) / step);
    const Adjustment adjustment = adjust.adjustment;

    if (std::holds_alternative<Adjustment::Swap>(adjustment.value)) {
        // Swaps go live to the document, once per change of the whole-bar result.
        if (liveSwapBars ? *liveSwapBars == moved : moved == 0) return;
        // `continuing` is read before liveSwapBars is set, so it is false for the first live edit
        // of a drag and true afterwards. Once one has gone out, dragging back to 0 also sends an
        // edit. When no edit results, the last live value stays.
        if (const std::optional<ArrangementEdit> edit = adjustment.edit(moved)) {
            const bool continuing = liveSwapBars.has_value();
            liveSwapBars = moved;
            onLiveEdit(*edit, continuing);
        }
        return;
    }
    std::optional<ArrangementEdit> edit = adjustment.edit(moved);
    // A travel that yields no edit drops the preview. arrange() needs the edit before it is moved
    // into the gesture below.
    preview = edit ? std::optional<std::vector<TimelineClip>>(arrange(*edit)) : std::nullopt;
    adjust.edit = std::move(edit);
    invalidate();
}

// Returns the index of the clip whose incoming transition a drag on this clip's body should edit,
// or nothing if this clip or its successor doesn't sound.
std::optional<std::size_t> TimelineCanvas::transitionOutIndex(std::size_t index) const {
    const std::vector<TimelineClip>& shown = shownClips();
    const std::vector<PlacedEntry> entries = shownEntries();
    const std::optional<std::size_t> next = SetLayout::nextSounding(entries, index);
    if (!next || !entries[index].sounds()) return std::nullopt;
    // With no sounding clip before it, the transition to the next one is the only candidate.
    if (!SetLayout::previousSounding(entries, index)) return next;
    const double bar = shown[index].barDuration;
    if (bar <= 0) return std::nullopt;
    // The visible range is passed in bars: an origin of 20 s, 1000 points at 50 per second and
    // 2-second bars give 10 to 20.
    const std::int64_t chosen = SetLayout::transitionToEdit(static_cast<std::int64_t>(index), entries, origin_ / bar,
                                                            (origin_ + width() / pointsPerSecond_) / bar);
    // The clip's own index means its incoming transition, which press() handles through Slide or
    // Move. The sign is tested first because a negative value would wrap in the cast.
    if (chosen < 0 || static_cast<std::size_t>(chosen) == index || static_cast<std::size_t>(chosen) >= shown.size()) return std::nullopt;
    return static_cast<std::size_t>(chosen);
}

// Finds the first clip, in shown order, outside the moving set whose middle lies strictly after
// the dragged clip's shifted middle. Null means that no such clip exists, or that the id is not
// shown.
const TimelineClip* TimelineCanvas::dropTarget(const Uuid& id, const IDs& moving, qreal offset) const {
    const std::vector<TimelineClip>& shown = shownClips();
    const auto middle = [](const TimelineClip& clip) {
        const double bar = clip.barDuration;
        return bar * static_cast<double>(clip.placed.startBar) + bar * static_cast<double>(clip.placed.lengthBars()) * 0.5;
    };
    const auto dragged = std::find_if(shown.begin(), shown.end(), [&](const TimelineClip& c) { return c.id() == id; });
    if (dragged == shown.end()) return nullptr;
    // Middles are in seconds, so the offset in points is converted: 50 points at 10 per second
    // shift it by 5 s.
    const double shifted = middle(*dragged) + offset / pointsPerSecond_;
    for (const TimelineClip& clip : shown) {
        if (moving.count(clip.id()) == 0 && middle(clip) > shifted) return &clip;
    }
    return nullptr;
}

// ---- Events.

void TimelineCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends press, release, double click, release: the double click is the second press.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    press(event->position(), event->modifiers(), 2);
}

void TimelineCanvas::wheelEvent(QWheelEvent* event) {
    scrollWheel(WheelInput::from(*event), event->modifiers(), event->position());
    // Accepting keeps the wheel event from travelling on to the parent widget.
    event->accept();
}

bool TimelineCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* pinch = static_cast<QNativeGestureEvent*>(event);
        if (pinch->gestureType() == Qt::ZoomNativeGesture) {
            magnify(pinch->value(), pinch->position());
            event->accept();
            return true;
        }
    }
    // Other native gestures and all remaining events keep QWidget's handling, which also
    // dispatches to the mouse and wheel handlers.
    return QWidget::event(event);
}
