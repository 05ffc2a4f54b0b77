// Zoom, scrolling and navigation: zooming around a point, a transition or the followed head,
// panning and fade steps from the scroll wheel and trackpad, pinch zoom, and picking and
// holding transitions.
#include "app/timeline/TimelineCanvas.h"

#include "app/timeline/CanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

using CanvasGeometry::followPoint;
using CanvasGeometry::headerHeight;
using CanvasGeometry::maximumPointsPerSecond;
using CanvasGeometry::minimumPointsPerSecond;
using CanvasGeometry::within;

// Wheel notches closer than this belong to one gesture.
constexpr double wheelGestureSeconds = 0.4;
// A line-based wheel reports 120 units per notch; a notch scrolls one line of 12 points.
constexpr double unitsPerNotch = 120;
constexpr double pointsPerLine = 12;
// The narrowest fade region a scroll can step.
constexpr qreal minimumFadeWidth = 40;

// Two zooms are the same when they differ by no more than rounding: zooming by a factor and
// back, or resetting a zoom twice, must count as no change.
bool sameZoom(double a, double b) {
    // The tolerance is relative, so it works at any zoom: around 100 it is 1e-10. It must cover
    // rounding but not a real step.
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

// The delta of the larger axis: a vertical wheel with Alt arrives horizontal on X11.
double largerAxis(const QPointF& delta) {
    // Keeps the sign, since the callers take the direction from it; on a tie the vertical delta is
    // used.
    return std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
}

double limited(double zoom, const TimelineCanvas::ZoomRange& range) {
    // The order of min and max matters: should the fitted zoom exceed the maximum, the upper bound
    // wins, a case std::clamp does not allow.
    return std::min(std::max(zoom, range.lowerBound), range.upperBound);
}

}  // namespace

TimelineCanvas::ZoomRange TimelineCanvas::zoomRange() const {
    // With a fitted zoom available, zooming out ends there, where the whole set is in view; the
    // fixed minimum is just the fallback.
    if (const std::optional<double> fit = fitPointsPerSecond()) return {*fit, maximumPointsPerSecond};
    return {minimumPointsPerSecond, maximumPointsPerSecond};
}

void TimelineCanvas::zoomAround(double factor, qreal atX) {
    const ZoomRange range = zoomRange();
    const double zoomed = limited(pointsPerSecond_ * factor, range);
    // At a limit nothing counts as navigation: the held transition and the following state stay as
    // they are.
    if (sameZoom(zoomed, pointsPerSecond_)) return;
    const bool following = isFollowingPlayingHead();
    // While the view follows the playing head, the caller's point is ignored in favour of the
    // head's fixed place in the view.
    if (following) atX = width() * followPoint;
    const double oldOrigin = origin_;
    const double oldZoom = pointsPerSecond_;
    setPointsPerSecond(zoomed);
    // All the way out lands exactly on the fitted view.
    const double newOrigin = !following && zoomed == range.lowerBound ? -20 / zoomed : oldOrigin + atX / oldZoom - atX / zoomed;
    // The new origin keeps the time under the point in place. With origin 10, zoom 5 and point
    // 100, that time is 30; at zoom 10 the origin becomes 20, and 20 + 100 / 10 is 30 again. The
    // fitted view instead puts time 0 at 20 points from the left.
    setOrigin(newOrigin);
    didNavigate();
}

// Chooses the point to zoom around, in this order: the followed head, the given transition, the
// head if it is in view, the middle of the view.
void TimelineCanvas::zoom(double factor, const std::optional<Uuid>& aroundTransitionInto) {
    // Checked first because a transition out of view is centred below; at a zoom limit the view
    // must not jump.
    if (sameZoom(limited(pointsPerSecond_ * factor, zoomRange()), pointsPerSecond_)) return;
    if (isFollowingPlayingHead()) {
        zoomAround(factor, width() * followPoint);
        return;
    }
    const auto inView = [&](qreal at) { return at >= 0 && at <= width(); };
    if (aroundTransitionInto) {
        const auto clip = std::find_if(clips().begin(), clips().end(), [&](const TimelineClip& c) { return c.id() == *aroundTransitionInto; });
        if (clip != clips().end() && clip->hasTransitionIn()) {
            const double middle = transitionMiddle(*clip);
            // A transition out of view is first moved to the middle, so the zoom point lies inside
            // the view.
            if (!inView(x(middle))) setOrigin(middle - (width() / pointsPerSecond_) * 0.5);
            zoomAround(factor, x(middle));
            return;
        }
    }
    const qreal head = x(followedHead().time);
    zoomAround(factor, inView(head) ? head : width() * 0.5);
}

// Shows the transition with one phrase before and one after. With 2 second bars, phrases of 8 and
// an overlap of 16, that is 32 + 32 = 64 seconds, or 20 points per second in a view 1280 wide. An
// overlap shorter than a phrase counts as a whole phrase.
void TimelineCanvas::zoomToTransition(const TimelineClip& clip) {
    const auto phrase = static_cast<double>(phraseBars_);
    const double bar = clip.barDuration;
    const double overlap = static_cast<double>(clip.placed.overlapBars);
    setPointsPerSecond(limited(width() / (bar * phrase * 2 + bar * std::max(overlap, phrase)), zoomRange()));
    setOrigin(bar * static_cast<double>(clip.placed.startBar) - bar * phrase);
    // Sets the flag directly, because didNavigate would drop a held transition and stop the
    // following if the head is out of view.
    userHasNavigated = true;
    invalidate();
}

void TimelineCanvas::holdInPlace(const Uuid& transitionInto) {
    // A repeated call for the same transition keeps the middle recorded first, even if the clip
    // has moved since. An unknown ID leaves the current hold alone.
    if (heldTransition && heldTransition->id == transitionInto) return;
    const auto clip = std::find_if(clips().begin(), clips().end(), [&](const TimelineClip& c) { return c.id() == transitionInto; });
    if (clip == clips().end()) return;
    heldTransition = HeldTransition{transitionInto, transitionMiddle(*clip)};
}

void TimelineCanvas::selectTransitionInMiddle() {
    const double middle = origin_ + (width() / pointsPerSecond_) * 0.5;
    const TimelineClip* chosen = nullptr;
    double distance = 0;
    for (const TimelineClip& clip : clips()) {
        if (!clip.hasTransitionIn()) continue;
        const double d = std::abs(transitionMiddle(clip) - middle);
        // The strict comparison leaves a tie with the earlier clip.
        if (chosen == nullptr || d < distance) {
            chosen = &clip;
            distance = d;
        }
    }
    if (chosen == nullptr) return;
    const Uuid id = chosen->id();
    // The selection is set only when it differs, but the touch is reported either way.
    if (selectedIDs_ != IDs{id}) select({id}, id);
    onTouchTransition(id, id);
}

void TimelineCanvas::didNavigate() {
    // Moving the view by hand ends any hold on a transition.
    heldTransition.reset();
    if (!isFollowingPlayingHead()) {
        const double half = (width() / pointsPerSecond_) * 0.5;
        // Keeps the middle of the view within the set. A view of 80 seconds over a set of 300 may
        // start anywhere from -40 to 260. While following, the head decides the origin, so there
        // is no limit.
        const double limited = std::clamp(origin_, -half, std::max(setDuration() - half, -half));
        if (limited != origin_) setOrigin(limited);
    }
    userHasNavigated = true;
    stopFollowingIfPlayheadLeft();
    invalidate();
}

// ---- Scroll wheel, trackpad and pinch.

void TimelineCanvas::scrollWheel(const WheelInput& event, Qt::KeyboardModifiers modifiers, const QPointF& position) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) {
        const double dy = largerAxis(event.delta);
        // The exponential makes equal scrolls back and forth cancel out. One wheel notch gives
        // exp(0.1), about 1.105, the same as a precise delta of 10.
        const double exponent = event.hasPreciseDeltas ? 0.01 * dy : 0.1 * dy / unitsPerNotch;
        zoomAround(std::exp(exponent), position.x());
        return;
    }
    const ScrollGesture gesture = scrollGestureFor(event, position);
    if (!gesture.fade) {
        const double delta = largerAxis(event.delta);
        const double points = event.hasPreciseDeltas ? delta : delta / unitsPerNotch * pointsPerLine;
        // A positive delta moves the view to earlier times. One notch is 12 points, half a second
        // at 24 points per second.
        setOrigin(origin_ - points / pointsPerSecond_);
        didNavigate();
        return;
    }
    // Small deltas may not amount to a step yet; then nothing changes, and the event doesn't pan
    // either.
    if (const std::optional<WheelSteps::Steps> steps = fadeSteps.steps(event)) change(*gesture.fade, steps->count);
}

// Decides once per gesture whether it steps a fade or pans, and keeps to it. Otherwise a pan would
// start changing fades as they slide under the pointer.
TimelineCanvas::ScrollGesture TimelineCanvas::scrollGestureFor(const WheelInput& event, const QPointF& position) {
    if (event.hasPreciseDeltas) {
        if (event.phase == WheelInput::Phase::began || event.phase == WheelInput::Phase::none) scrollGesture.reset();
        if (scrollGesture) return *scrollGesture;
        // An event without movement has no direction, so nothing is stored and the next one
        // decides.
        if (event.delta.isNull()) return ScrollGesture{};
    } else {
        // The gap is measured from the previous notch, not from the first, so steady notches 0.3
        // seconds apart remain one gesture however long they go on.
        const bool continues = lastWheelNotch && event.timestamp - *lastWheelNotch < wheelGestureSeconds && scrollGesture;
        lastWheelNotch = event.timestamp;
        if (continues) return *scrollGesture;
    }
    ScrollGesture started;
    // Only a mainly vertical scroll can step a fade; sideways or exactly diagonal ones pan.
    if (std::abs(event.delta.y()) > std::abs(event.delta.x())) started.fade = fade(position);
    scrollGesture = started;
    fadeSteps = WheelSteps{};
    scrollGestureEdited = false;
    return started;
}

std::optional<TimelineCanvas::Fade> TimelineCanvas::fade(const QPointF& point) const {
    const std::vector<TimelineClip>& shown = shownClips();
    const double barWidth = barDuration() * pointsPerSecond_;
    // The topmost clip under the point decides alone: if it has no fade there, clips beneath it
    // are not asked. The header is left out, so scrolling over it pans.
    for (auto clip = shown.rbegin(); clip != shown.rend(); ++clip) {
        const QRectF clipRect = rect(*clip);
        if (!within(clipRect.adjusted(0, headerHeight, 0, 0), point)) continue;
        for (const Overlap& overlap : overlaps(*clip)) {
            // Bars to points: an overlap from bar 32 to 40 at 20 points per bar covers 640 to 800
            // from the clip's left edge.
            const qreal left = clipRect.left() + overlap.bars.lowerBound * barWidth;
            const qreal right = clipRect.left() + overlap.bars.upperBound * barWidth;
            if (right - left >= minimumFadeWidth && point.x() >= left && point.x() <= right) return overlap.fade;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void TimelineCanvas::change(const Fade& fade, int steps) {
    const auto clip = std::find_if(clips().begin(), clips().end(), [&](const TimelineClip& c) { return c.id() == fade.transition; });
    if (clip == clips().end()) return;
    const PlacedEntry& entry = clip->placed;
    const std::int64_t current = fade.isIn ? entry.fadeInBars : entry.fadeOutBars;
    // A fade can't be negative or longer than its overlap; the inner max keeps the bounds in order
    // for std::clamp.
    const std::int64_t length = std::clamp<std::int64_t>(WheelSteps::value(current, steps, 2), 0, std::max<std::int64_t>(entry.overlapBars, 0));
    // Leaves before the gesture is marked as edited, so the first edit that changes something is
    // the one reported as not continuing.
    if (length == current) return;
    const ArrangementEdit edit = ArrangementEdit::fade(fade.isIn, fade.transition, length);
    const bool continuing = scrollGestureEdited;
    scrollGestureEdited = true;
    onLiveEdit(edit, continuing);
}

void TimelineCanvas::magnify(double magnification, const QPointF& position) {
    // The magnification is a relative change: 0.1 zooms by 1.1, -0.1 by 0.9.
    zoomAround(1 + magnification, position.x());
}
