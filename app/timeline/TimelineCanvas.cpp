/*
 * Keeps the timeline's view (origin_, the set time at the left edge, and pointsPerSecond_, the
 * zoom) in step with the clips, the heads and the window size, and draws the result. New clips
 * arrive through setSharedClips, which adjusts the view and then invalidates either the changed
 * strip or everything; painting goes through the backing store `content`, which calls drawContent
 * for strips. The heads are separate views moved by placeHeads, so a moving head needs no
 * redrawing of clips. While the widget is shown, a display link calls advancePlayhead, which moves
 * the heads and scrolls after the followed one. Zoom is set before origin, since scrolling
 * converts seconds to points with the current zoom.
 */
#include "app/timeline/TimelineCanvas.h"

#include "app/timeline/CanvasGeometry.h"
#include "app/timeline/CanvasPaint.h"
#include "app/timeline/DisplayLink.h"
#include "app/widgets/FormatDuration.h"
#include "app/widgets/Theme.h"
#include "config/AppConfig.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace {

using CanvasGeometry::followPoint;
using CanvasGeometry::maximumPointsPerSecond;
using CanvasGeometry::minimumPointsPerSecond;
using CanvasGeometry::rulerHeight;

double clampedZoom(double pointsPerSecond) {
    return std::clamp(pointsPerSecond, minimumPointsPerSecond, maximumPointsPerSecond);
}

// Set bar where the last clip ends (startBar + its length), for telling a growing set.
std::int64_t lastEndBar(const std::vector<TimelineClip>& clips) {
    // Reads the list's last clip, whereas setDuration takes the largest end of all shown clips. An
    // empty list ends at bar 0.
    return clips.empty() ? 0 : clips.back().placed.endBar();
}

}  // namespace

using CanvasPaint::drawTextAt;
using CanvasPaint::withAlpha;

// phraseBars_ is held at 1 or more because barStep doubles it until the ticks are far enough
// apart, and doubling zero would never end.
TimelineCanvas::TimelineCanvas(QWidget* parent)
    : QWidget(parent),
      pendingPlayheadView(new HeadView(HeadView::Style::pending, Theme::playhead, this)),
      pendingMonitorHeadView(new HeadView(HeadView::Style::pending, Theme::monitor, this)),
      monitorHeadView(new HeadView(HeadView::Style::head, Theme::monitor, this)),
      playheadView(new HeadView(HeadView::Style::head, Theme::playhead, this)),
      phraseBars_(std::max<std::int64_t>(1, AppConfig::current().analysis.phraseBars)) {
    setFocusPolicy(Qt::StrongFocus);
    // Hover and cursors follow every pointer move.
    setMouseTracking(true);
    // The canvas paints every pixel from its backing store.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TimelineCanvas::~TimelineCanvas() = default;

// ---- What the host sets.

namespace {

// Whether two clips of one entry are drawn alike.
bool drawnAlike(const TimelineClip& a, const TimelineClip& b) {
    // A field that changes how a clip looks has to be compared here, or setSharedClips leaves the
    // old picture in the backing store when nothing else about the clip changed.
    return a.placed == b.placed && a.next == b.next && a.barDuration == b.barDuration && a.isFirst == b.isFirst &&
           a.lane == b.lane && a.title == b.title && a.artist == b.artist && a.key == b.key && a.nextKey == b.nextKey &&
           a.bpm == b.bpm && a.setBPM == b.setBPM && a.energy == b.energy && a.analysis == b.analysis &&
           a.isPending == b.isPending && a.failure == b.failure;
}

}  // namespace

// The horizontal extent in widget points, or nothing for a clip that is empty or wholly outside
// the view. It uses the current origin, zoom and bar duration, so for a replaced clip the answer
// holds only while none of these has changed.
std::optional<std::pair<qreal, qreal>> TimelineCanvas::drawnSpan(const TimelineClip& clip) const {
    const QRectF body = rect(clip);
    qreal left = body.left(), right = body.right();
    // The parts of the track outside its cue range are drawn dimmed beside the clip.
    if (clip.analysis) {
        left = std::min(left, trackBarX(clip, 0));
        right = std::max(right, trackBarX(clip, static_cast<double>(clip.placed.barCount)));
    }
    // The negated comparison also rejects a NaN edge, which a plain `left >= right` would let
    // through.
    if (!(left < right) || right < 0 || left > width()) return std::nullopt;
    return std::pair{left, right};
}

// Joins the old and new spans of the differing clips into one full-height strip: the old span must
// be erased, the new one drawn. A clip moved from 100…300 to 150…350 gives 98…352 with the margin.
// Two changed clips far apart bring everything between them into the strip.
std::optional<QRectF> TimelineCanvas::changedArea(const std::vector<TimelineClip>& old) const {
    // Starts as an inverted, infinite range: the first span replaces both ends, and if none
    // arrives the `left < right` test further down fails and reports no change.
    qreal left = std::numeric_limits<qreal>::infinity(), right = -left;
    const auto widen = [&](const std::optional<std::pair<qreal, qreal>>& span) {
        if (!span) return;
        left = std::min(left, span->first);
        right = std::max(right, span->second);
    };
    // After an analysis result or a tempo change the clips are the same entries in the same
    // places: each is compared with the one it replaced, without a map of them all.
    const std::vector<TimelineClip>& now = clips();
    // The sizes are compared first because this form of std::equal reads one old clip for each new
    // one and would run past a shorter old list.
    const bool sameEntries = now.size() == old.size() &&
                             std::equal(now.begin(), now.end(), old.begin(),
                                        [](const TimelineClip& a, const TimelineClip& b) { return a.id() == b.id(); });
    if (sameEntries) {
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (drawnAlike(old[i], now[i])) continue;
            widen(drawnSpan(now[i]));
            widen(drawnSpan(old[i]));
        }
    } else {
        // The map points into `old`, which must outlive it. Each match is erased once handled, so
        // that the entries left over at the end are those the new list no longer has.
        std::unordered_map<Uuid, const TimelineClip*> before;
        before.reserve(old.size());
        for (const TimelineClip& clip : old) before.emplace(clip.id(), &clip);
        for (const TimelineClip& clip : now) {
            const auto found = before.find(clip.id());
            if (found != before.end() && drawnAlike(*found->second, clip)) {
                before.erase(found);
                continue;
            }
            widen(drawnSpan(clip));
            if (found != before.end()) {
                widen(drawnSpan(*found->second));
                before.erase(found);
            }
        }
        // These clips were removed from the set; the place they vacated has to be drawn again.
        for (const auto& [id, clip] : before) widen(drawnSpan(*clip));
    }
    if (!(left < right)) return std::nullopt;
    // Outlines and antialiased edges reach a point beyond a clip's rectangle.
    return QRectF(QPointF(std::max<qreal>(0, left - 2), 0), QPointF(std::min<qreal>(width(), right + 2), height()));
}

void TimelineCanvas::setClips(std::vector<TimelineClip> clips) {
    setSharedClips(std::make_shared<const std::vector<TimelineClip>>(std::move(clips)));
}

void TimelineCanvas::setSharedClips(std::shared_ptr<const std::vector<TimelineClip>> shared) {
    // The replaced list is held until the function returns, because `old` refers to it right down
    // to changedArea. A null argument becomes an empty list, so clips() can be dereferenced
    // afterwards.
    const std::shared_ptr<const std::vector<TimelineClip>> held =
        std::exchange(clips_, shared ? std::move(shared) : std::make_shared<const std::vector<TimelineClip>>());
    const std::vector<TimelineClip>& old = *held;
    // Compared again at the end: the old clips' spans are worked out with the current origin and
    // zoom, so a strip redraw is correct only if both are exactly what they were.
    const double originBefore = origin_, zoomBefore = pointsPerSecond_;
    const double oldBarDuration = old.empty() ? 0 : old.front().barDuration;
    const double newBarDuration = clips().empty() ? 0 : clips().front().barDuration;
    const bool tempoChanged = !old.empty() && !clips().empty() && oldBarDuration != newBarDuration;

    // Runs before keepHeldTransitionInPlace: it scales the held transition's remembered middle to
    // the new tempo. In the other order the tempo change would look like a shift of the transition
    // and scroll the view.
    if (tempoChanged && oldBarDuration > 0 && newBarDuration > 0) keepBarsInPlace(newBarDuration / oldBarDuration);
    preview.reset();
    // The preview was built from the replaced clips, so it is dropped and, during an adjusting
    // drag that has an edit, built again from that edit.
    if (gesture) {
        if (const auto* adjust = std::get_if<Gesture::Adjust>(&gesture->value); adjust != nullptr && adjust->edit) {
            preview = arrange(*adjust->edit);
        }
    }
    keepHeldTransitionInPlace();
    const bool becameEmptyOrNot = old.empty() != clips().empty();
    // Until the user has navigated, the view refits when the set becomes empty or stops being so,
    // or when its end bar moves. A change of tempo alone does not move the end bar, and
    // keepBarsInPlace has already kept the picture.
    if (!userHasNavigated) {
        const bool endMoved = !old.empty() && !clips().empty() && lastEndBar(old) != lastEndBar(clips());
        if (becameEmptyOrNot || endMoved) fitAll();
    }
    if (becameEmptyOrNot || tempoChanged) reportVisibleBars();
    invalidateCursorZones();
    // While the view stays where it was, only the clips that changed are drawn again (an
    // analysed track and the later ones it moved, not the whole set).
    if (origin_ == originBefore && pointsPerSecond_ == zoomBefore && !becameEmptyOrNot && !tempoChanged && !preview && !gesture) {
        if (const std::optional<QRectF> changed = changedArea(old)) invalidate(*changed);
        return;
    }
    invalidate();
}

void TimelineCanvas::setSelectedIDs(IDs ids) {
    if (ids == selectedIDs_) return;
    selectedIDs_ = std::move(ids);
    // select() raises this flag around its call, so a selection made on the canvas leaves the view
    // where it is and one set from outside is scrolled to.
    if (!isSelectingFromCanvas) revealSelection();
    invalidate();
}

void TimelineCanvas::setFollowsPlayhead(bool follows) {
    // Only the change from off to on jumps to the head; setting the same value again does not move
    // the view.
    const bool turnedOn = !followsPlayhead_ && follows;
    followsPlayhead_ = follows;
    if (turnedOn) followPlayhead(followedHead().time);
}

// ---- View state.

void TimelineCanvas::setOrigin(double origin) {
    // Content moves against the origin: going from 10 s to 12 s at 50 points per second scrolls by
    // -100 points. No repaint is requested here, so a caller has to invalidate afterwards, as
    // fitAll and followPlayhead do.
    const double old = std::exchange(origin_, origin);
    content.scroll((old - origin_) * pointsPerSecond_);
    invalidateCursorZones();
    reportPosition();
    reportVisibleBars();
    placeHeads();
}

// Leaves origin_ alone, so the zoom pivots on the left edge. The value is stored as given: limits
// are the caller's business, and keepBarsInPlace passes an unclamped one so that bars keep their
// exact width.
void TimelineCanvas::setPointsPerSecond(double pointsPerSecond) {
    pointsPerSecond_ = pointsPerSecond;
    invalidateCursorZones();
    reportPosition();
    reportVisibleBars();
    placeHeads();
}

// ---- Geometry.

double TimelineCanvas::barDuration() const {
    // One bar duration serves the whole set, read from its first clip. Zero means there are no
    // clips, and code that divides by it has to rule that out first.
    return clips().empty() ? 0 : clips().front().barDuration;
}

// The reference points into the preview or the held list, so it must not be kept across a call
// that replaces either.
const std::vector<TimelineClip>& TimelineCanvas::shownClips() const {
    return preview ? *preview : clips();
}

std::vector<PlacedEntry> TimelineCanvas::shownEntries() const {
    const std::vector<TimelineClip>& shown = shownClips();
    std::vector<PlacedEntry> entries;
    entries.reserve(shown.size());
    for (const TimelineClip& clip : shown) entries.push_back(clip.placed);
    return entries;
}

double TimelineCanvas::setDuration() const {
    const double bar = barDuration();
    // The largest end counts rather than the last clip's, so the result does not depend on the
    // order of the list; without clips it is 0.
    double end = 0;
    for (const TimelineClip& clip : shownClips()) {
        end = std::max(end, bar * static_cast<double>(clip.placed.startBar) + bar * static_cast<double>(clip.placed.lengthBars()));
    }
    return end;
}

QRectF TimelineCanvas::laneRect(int lane) const {
    // A lane does not shrink below 56 points. At that minimum the second lane starts at 32 + 56 +
    // 8 = 96 and ends at 152, so a lower widget cuts it off.
    const qreal laneHeight = std::max((height() - rulerHeight - 24) * 0.5, 56.0);
    return QRectF(0, 32 + lane * (laneHeight + 8), width(), laneHeight);
}

// Clips being reordered are displaced by the drag's offset, in points, while their placed bars
// stay untouched. Code that needs the on-screen position should ask here rather than compute it
// from startBar.
QRectF TimelineCanvas::rect(const TimelineClip& clip) const {
    const double bar = barDuration();
    qreal left = x(bar * static_cast<double>(clip.placed.startBar));
    if (gesture) {
        if (const auto* reorder = std::get_if<Gesture::Reorder>(&gesture->value);
            reorder != nullptr && reorder->ids.count(clip.id()) > 0) {
            left += reorder->offset;
        }
    }
    const QRectF lane = laneRect(clip.lane);
    return QRectF(left, lane.y(), bar * static_cast<double>(clip.placed.lengthBars()) * pointsPerSecond_, lane.height());
}

// The overlap begins at the clip's own start bar. With 2 s bars, a start at bar 64 and an overlap
// of 16 bars, the middle is 128 + 16 = 144 s.
double TimelineCanvas::transitionMiddle(const TimelineClip& clip) const {
    const double bar = barDuration();
    return bar * static_cast<double>(clip.placed.startBar) + bar * static_cast<double>(clip.placed.overlapBars) * 0.5;
}

// Divides by the bar duration, so there must be clips; reportVisibleBars checks that first. Rounds
// outward: with 2 s bars, a view from 31 s to 51 s gives 15.5…25.5 and so bars 15 to 26.
TimelineCanvas::BarRange TimelineCanvas::visibleBars() const {
    const double bar = barDuration();
    return {std::floor(origin_ / bar), std::ceil((origin_ + width() / pointsPerSecond_) / bar)};
}

// Snaps to the nearest bar line, not before the set's start: with 2 s bars, 7.2 s is bar 3.6,
// rounds to 4 and gives 8 s. Without clips there is no grid and the plain time is returned.
double TimelineCanvas::barTime(qreal atX) const {
    const double bar = barDuration();
    const double at = time(atX);
    if (clips().empty() || bar <= 0) return std::max(at, 0.0);
    return std::max(bar * std::round(at / bar), 0.0);
}

// ---- Selection.

void TimelineCanvas::select(const IDs& ids, std::optional<Uuid> anchor) {
    selectionAnchor = std::move(anchor);
    isSelectingFromCanvas = true;
    setSelectedIDs(ids);
    isSelectingFromCanvas = false;
    // Called even if the ids were already selected, since the early return in setSelectedIDs ends
    // only that call. A host that hands the same ids back stops at the same equality check.
    onSelect(ids);
}

void TimelineCanvas::revealSelection() {
    std::vector<const TimelineClip*> selected;
    for (const TimelineClip& clip : shownClips()) {
        if (selectedIDs_.count(clip.id()) > 0) selected.push_back(&clip);
    }
    if (selected.empty()) return;
    const double bar = barDuration();
    const double left = origin_;
    const double right = origin_ + width() / pointsPerSecond_;
    const auto start = [&](const TimelineClip& clip) { return bar * static_cast<double>(clip.placed.startBar); };

    // For a single clip the overlap at its start is what gets revealed, not its body, and the view
    // stays if both ends of that range are visible already. The first clip reports no transition.
    if (selected.size() == 1) {
        const TimelineClip& clip = *selected.front();
        onTouchTransition(clip.id(), clip.isFirst ? std::nullopt : std::optional<Uuid>(clip.id()));
        const double lower = start(clip);
        const double upper = lower + bar * static_cast<double>(clip.placed.overlapBars);
        if (lower >= left && lower <= right && upper >= left && upper <= right) return;
        placeRange(lower, upper);
        invalidate();
        return;
    }
    // With several clips, one that is even partly visible is enough to leave the view alone.
    // Otherwise the first selected in list order is brought in.
    for (const TimelineClip* clip : selected) {
        const double end = start(*clip) + bar * static_cast<double>(clip->placed.lengthBars());
        if (end > left && start(*clip) < right) return;
    }
    const TimelineClip& first = *selected.front();
    placeRange(start(first), start(first) + bar * static_cast<double>(first.placed.lengthBars()));
    invalidate();
}

// A range shorter than 90 % of the view is centred; a longer one starts 5 % in from the left. With
// 20 s visible, 100…110 s puts the origin at 95 s, while 100…130 s puts it at 99 s.
void TimelineCanvas::placeRange(double lower, double upper) {
    const double visible = width() / pointsPerSecond_;
    if (upper - lower < 0.9 * visible) {
        setOrigin(lower + (upper - lower) * 0.5 - visible * 0.5);
    } else {
        setOrigin(lower - visible * 0.05);
    }
}

// Reported in bars and points per bar, which a change of tempo leaves valid; restorePosition does
// the reverse. An origin of 60 s at 10 points per second with 2 s bars becomes bar 30 and 20
// points per bar.
void TimelineCanvas::reportPosition() {
    const double bar = barDuration();
    if (clips().empty() || bar <= 0) return;
    onPositionChange(TimelinePosition{origin_ / bar, bar * pointsPerSecond_});
}

void TimelineCanvas::reportVisibleBars() {
    if (clips().empty() || barDuration() <= 0) return;
    onVisibleBarsChange(visibleBars());
}

// ---- Fit and keeping things in place.

std::optional<double> TimelineCanvas::fitPointsPerSecond() const {
    const double duration = setDuration();
    // The 40 points are a margin of 20 on either side, the left one made by fitAll's negative
    // origin. A width of 1040 and a set of 500 s give 2 points per second before clamping, and an
    // origin of -10 s.
    if (duration <= 0 || width() <= 40) return std::nullopt;
    return clampedZoom((width() - 40) / duration);
}

void TimelineCanvas::fitAll() {
    // A position waiting to be restored takes precedence over the fit, so the callers of fitAll
    // need not know about it.
    if (restorePosition()) return;
    const std::optional<double> fit = fitPointsPerSecond();
    if (!fit) return;
    heldTransition.reset();
    setPointsPerSecond(*fit);
    setOrigin(-20 / pointsPerSecond_);
    invalidate();
}

bool TimelineCanvas::restorePosition() {
    const double bar = barDuration();
    // The position stays pending until there are clips, a bar duration and a usable width. Until
    // then each fitAll tries again, for example from resizeEvent.
    if (!restoredPosition || clips().empty() || bar <= 0 || width() <= 40) return false;
    const TimelinePosition position = *restoredPosition;
    // Cleared before the callbacks and setters run, so that it is applied once even if one of them
    // leads back here.
    restoredPosition.reset();
    onRestorePosition();
    heldTransition.reset();
    setPointsPerSecond(clampedZoom(position.pointsPerBar / bar));
    setOrigin(position.originBar * bar);
    // Counts as navigation; otherwise the next resize or change of the set's end would fit the
    // view over the restored position.
    userHasNavigated = true;
    invalidate();
    return true;
}

// `factor` is the new bar duration over the old. From 2 s to 1.5 s it is 0.75: an origin of 40 s
// becomes 30 s, still bar 20, and 15 points per second become 20, still 30 points per bar. Each
// remembered set time has to be scaled as well; one left out would jump to another bar.
void TimelineCanvas::keepBarsInPlace(double factor) {
    setPointsPerSecond(pointsPerSecond_ / factor);
    setOrigin(factor * origin_);
    if (heldTransition) heldTransition->middle *= factor;
    if (followTime) *followTime *= factor;
    drawnPlayhead *= factor;
    if (drawnMonitorHead) drawnMonitorHead->time *= factor;
    if (drawnPendingHeads.playhead) *drawnPendingHeads.playhead *= factor;
    if (drawnPendingHeads.monitorHead) *drawnPendingHeads.monitorHead *= factor;
    placeHeads();
}

void TimelineCanvas::keepHeldTransitionInPlace() {
    if (!heldTransition) return;
    const auto clip = std::find_if(clips().begin(), clips().end(),
                                   [&](const TimelineClip& c) { return c.id() == heldTransition->id; });
    // The hold survives when its clip is not in the list, with the middle last seen.
    if (clip == clips().end()) return;
    const double middle = transitionMiddle(*clip);
    // The origin moves by as much as the middle did, which leaves the transition at the same x: a
    // middle going from 144 s to 148 s takes an origin of 100 s to 104 s.
    const double moved = middle - heldTransition->middle;
    heldTransition->middle = middle;
    setOrigin(origin_ + moved);
}

// ---- Heads and following.

TimelineCanvas::DrawnHead TimelineCanvas::followedHead() const {
    const double bar = barDuration();
    // While there is a monitor head, it is the one followed and the playhead is not. Heads come in
    // bars and are turned into set seconds here.
    if (const std::optional<Head> monitor = monitorHead()) return {monitor->bar * bar, monitor->isPlaying};
    const Head main = playhead();
    return {main.bar * bar, main.isPlaying};
}

TimelineCanvas::PendingHeads TimelineCanvas::pendingHeadTimes() const {
    const double bar = barDuration();
    const PendingHeads bars = pendingHeads();
    PendingHeads times;
    if (bars.playhead) times.playhead = *bars.playhead * bar;
    if (bars.monitorHead) times.monitorHead = *bars.monitorHead * bar;
    return times;
}

bool TimelineCanvas::isFollowingPlayingHead() const {
    return followsPlayhead_ && followedHead().isPlaying;
}

void TimelineCanvas::advancePlayhead(const FrameClock& frame) {
    const DrawnHead followed = followedHead();
    if (followsPlayhead_ && followed.isPlaying) {
        // Worked out before the heads are advanced, because advanceMonitorHead and the playhead
        // below both read followTime for this frame.
        followTime = smoothedFollowTime(followed.time, frame);
    } else {
        followTime.reset();
    }
    advanceMonitorHead();
    advancePendingHeads();

    // followTime belongs to whichever head is followed. With a monitor head present, the playhead
    // therefore takes its own unsmoothed position, and a cue drag moves the monitor head instead.
    const bool hasMonitorHead = monitorHead().has_value();
    double main = playhead().bar * barDuration();
    if (followTime && !hasMonitorHead) main = *followTime;
    if (gesture && !hasMonitorHead) {
        if (const auto* cue = std::get_if<Gesture::CueHead>(&gesture->value)) main = cue->time;
    }
    // The exact comparison keeps frames in which nothing moved from touching the views.
    if (main != drawnPlayhead) {
        drawnPlayhead = main;
        placeHeads();
    }
    // Comes last, with the heads already at this frame's time, and is held off during a gesture so
    // that the view does not slide under the pointer.
    if (followTime && !gesture) followPlayhead(*followTime);
}

double TimelineCanvas::smoothedFollowTime(double time, const FrameClock& frame) {
    const double target = frame.targetTimestamp();
    // Estimates where the head will be when the frame appears, taking one second of set per second
    // of clock.
    double predicted = time + (target - frame.currentMediaTime());
    // On the first followed frame followTime is empty and the estimate is used as it is.
    if (followTime && lastFrameTimestamp) {
        const double interval = target - *lastFrameTimestamp;
        const double expected = *followTime + interval;
        const double difference = predicted - expected;
        // A jump (a seek, a tempo change) shows at once; jitter is absorbed gently.
        if (std::abs(difference) < 0.25) {
            // Corrects a tenth of the error, by at most half a frame, so the head advances between
            // 0.5 and 1.5 frames and does not step back. After 10.000 s with a 0.016 s frame,
            // 10.016 is expected; an estimate of 10.036 is off by 0.020, which adds 0.002 and
            // gives 10.018.
            predicted = expected + std::clamp(difference * 0.1, -0.5 * interval, 0.5 * interval);
        }
    }
    lastFrameTimestamp = target;
    return predicted;
}

void TimelineCanvas::advanceMonitorHead() {
    const std::optional<Head> monitor = monitorHead();
    if (!monitor) {
        if (drawnMonitorHead) {
            drawnMonitorHead.reset();
            placeHeads();
        }
        return;
    }
    // When a monitor head exists, followTime was computed from it, so it can be used here
    // directly.
    double at = followTime ? *followTime : monitor->bar * barDuration();
    if (gesture) {
        if (const auto* cue = std::get_if<Gesture::CueHead>(&gesture->value)) at = cue->time;
    }
    const DrawnHead head{at, monitor->isPlaying};
    // The playing state is part of the comparison because placeHeads also derives the head's
    // opacity from it.
    if (drawnMonitorHead == head) return;
    drawnMonitorHead = head;
    placeHeads();
}

void TimelineCanvas::advancePendingHeads() {
    const PendingHeads times = pendingHeadTimes();
    if (times == drawnPendingHeads) return;
    drawnPendingHeads = times;
    placeHeads();
}

void TimelineCanvas::followPlayhead(double at) {
    const double scale = backingScale();
    // Head and follow point are both rounded to device pixels, so the view scrolls by whole pixels
    // at a steady zoom and the head keeps its place on screen. At scale 2 and 10 points per
    // second, 30.03 s is pixel 600.6 and counts as 601. Movements too small to reach another pixel
    // yield the same origin and end at the check below.
    const double newOrigin = (std::round(at * scale * pointsPerSecond_) - std::round(scale * width() * followPoint)) /
                             (scale * pointsPerSecond_);
    if (newOrigin == origin_) return;
    setOrigin(newOrigin);
    // The backing store already knows what scrolled in; the screen only needs the copy.
    isInvalidatingAroundContent = true;
    invalidate();
    isInvalidatingAroundContent = false;
}

void TimelineCanvas::placeHeads() {
    const qreal h = height();
    // Each head's view is 32 points wide and centred on its time. Anything that changes the
    // origin, the zoom, the height or a drawn time has to end up here, or the heads stay at their
    // old x.
    const auto frameAt = [&](double at) { return QRectF(x(at) - 16, 0, 32, h); };
    playheadView->setFrame(frameAt(drawnPlayhead));
    playheadView->show();

    if (drawnMonitorHead) {
        monitorHeadView->setFrame(frameAt(drawnMonitorHead->time));
        monitorHeadView->show();
    } else {
        monitorHeadView->hide();
    }
    // A monitor head that is not playing is shown at 55 % opacity.
    const bool opaque = !drawnMonitorHead || drawnMonitorHead->isPlaying;
    monitorHeadView->setColor(withAlpha(Theme::monitor, opaque ? 1.0 : 0.55));

    const std::pair<HeadView*, std::optional<double>> pending[] = {{pendingPlayheadView, drawnPendingHeads.playhead},
                                                                   {pendingMonitorHeadView, drawnPendingHeads.monitorHead}};
    for (const auto& [view, at] : pending) {
        if (at) {
            view->setFrame(frameAt(*at));
            view->show();
        } else {
            view->hide();
        }
    }
}

void TimelineCanvas::stopFollowingIfPlayheadLeft() {
    if (!isFollowingPlayingHead()) return;
    // Uses the smoothed time where there is one, as that is what the view was last placed by. The
    // 2 points of tolerance absorb followPlayhead's rounding to pixels.
    const double at = followTime ? *followTime : followedHead().time;
    if (std::abs(x(at) - width() * followPoint) <= 2) return;
    // Written directly, so the host has to be told separately.
    followsPlayhead_ = false;
    onFollowsPlayheadChange(false);
}

std::optional<double> TimelineCanvas::displayInterval() const {
    if (!displayLink_) return std::nullopt;
    return displayLink_->interval();
}

// ---- Drawing.

void TimelineCanvas::invalidate(const QRectF& rect) {
    // While followPlayhead holds the flag, the stored pixels stay valid and only the widget is
    // asked to repaint. The update rectangle is rounded outward to cover fractional edges.
    if (!isInvalidatingAroundContent) content.invalidate(rect);
    update(rect.toAlignedRect());
}

void TimelineCanvas::invalidate() {
    invalidate(QRectF(QWidget::rect()));
}

void TimelineCanvas::paint(QPainter& painter, const QRectF& dirtyRect) {
    content.draw(painter, QRectF(QWidget::rect()), dirtyRect, backingScale(),
                 [this](QPainter& bitmapPainter, const QRectF& strip) { drawContent(bitmapPainter, strip); });
}

void TimelineCanvas::drawContent(QPainter& painter, const QRectF& rect) {
    waveformTiles.beginFrame();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, Theme::background);
    for (int lane = 0; lane < 2; ++lane) painter.fillRect(laneRect(lane).intersected(rect), Theme::lane);
    drawRuler(painter, rect);
    if (clips().empty()) drawPlaceholderClips(painter, rect);

    const std::vector<TimelineClip>& shown = shownClips();
    // A pass of its own before any clip, so that the dimmed ends of one track lie beneath its
    // neighbours' bodies.
    for (const TimelineClip& clip : shown) drawUnheard(painter, clip, rect);
    const Gesture::Reorder* reorder = gesture ? std::get_if<Gesture::Reorder>(&gesture->value) : nullptr;
    for (const TimelineClip& clip : shown) {
        // Clips being reordered are left for the end, where they are drawn over the other clips,
        // the transitions and the drop marker.
        if (reorder != nullptr && reorder->ids.count(clip.id()) > 0) continue;
        // The parameter `rect` hides the member function, hence `this->`.
        if (this->rect(clip).intersects(rect)) drawClip(painter, clip, rect, 1);
    }
    drawTransitionFrames(painter, rect);
    drawTransitionBridges(painter, rect);

    if (reorder == nullptr) return;
    const TimelineClip* target = dropTarget(reorder->id, reorder->ids, reorder->offset);
    // The marker stands at the start of the clip the drop would land on, or at the end of the set
    // when there is none.
    const double markerTime = target != nullptr ? target->barDuration * static_cast<double>(target->placed.startBar) : setDuration();
    painter.fillRect(QRectF(x(markerTime) - 1.5, rulerHeight, 3, height() - rulerHeight), Theme::selection);
    for (const TimelineClip& clip : shown) {
        if (reorder->ids.count(clip.id()) > 0) drawClip(painter, clip, rect, 0.9);
    }
}

std::int64_t TimelineCanvas::barStep() const {
    const double bar = barDuration();
    // Doubling the phrase keeps the ticks on phrase lines. With 8-bar phrases, 2 s bars and 2
    // points per second, 8 bars take 32 points, 16 take 64 and 32 take 128, so the step is 32.
    std::int64_t step = phraseBars_;
    // Bounded so an absurd zoom cannot run the step out of range.
    while (bar * static_cast<double>(step) * pointsPerSecond_ < 110 && step < (std::int64_t{1} << 40)) step *= 2;
    return step;
}

std::vector<TimelineCanvas::Tick> TimelineCanvas::barTicks(const QRectF& rect) const {
    const double bar = barDuration();
    std::vector<Tick> ticks;
    if (clips().empty() || bar <= 0) return ticks;
    const std::int64_t step = barStep();
    // Starts 110 points left of the strip, because a label runs to the right of its tick and may
    // reach in from outside. Ticks are multiples of the step counted from bar 0, so strips drawn
    // at different times agree.
    const double firstGroup = std::trunc((origin_ + (rect.left() - 110) / pointsPerSecond_) / bar / static_cast<double>(step));
    for (auto b = static_cast<std::int64_t>(std::max(firstGroup, 0.0)) * step;; b += step) {
        const qreal at = x(bar * static_cast<double>(b));
        if (at > rect.right()) break;
        // Bars are counted from 0 inside and shown from 1.
        ticks.push_back({at, QString::number(b + 1), formatDuration(bar * static_cast<double>(b))});
    }
    return ticks;
}

double TimelineCanvas::timeStep() const {
    static constexpr double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    // Picks the first step at least 80 points wide: at 10 points per second, 5 s gives 50 and 10 s
    // gives 100, so 10 s. If none is wide enough, it stays at an hour.
    for (double step : steps) {
        if (step * pointsPerSecond_ >= 80) return step;
    }
    return 3600;
}

std::vector<TimelineCanvas::Tick> TimelineCanvas::timeTicks(const QRectF& rect) const {
    const double step = timeStep();
    // Begins up to 60 points early for labels that reach into the strip, on a multiple of the step
    // and not before 0.
    const double first = std::max(step * std::floor((origin_ + (rect.left() - 60) / pointsPerSecond_) / step), 0.0);
    const double last = origin_ + rect.right() / pointsPerSecond_;
    std::vector<Tick> ticks;
    for (std::int64_t k = 0;; ++k) {
        // Multiplied out from the first tick instead of added up, so rounding errors do not
        // accumulate along the ruler.
        const double at = first + static_cast<double>(k) * step;
        if (at > last) break;
        ticks.push_back({x(at), formatDuration(at), {}});
    }
    return ticks;
}

void TimelineCanvas::drawRuler(QPainter& painter, const QRectF& rect) {
    painter.fillRect(QRectF(rect.left(), 0, rect.width(), rulerHeight), Theme::ruler);
    // Without clips there is no bar grid, so plain times are shown.
    if (clips().empty() || barDuration() <= 0) {
        drawTimeRuler(painter, rect);
        return;
    }
    const QFont barFont = Theme::font(10, QFont::Bold);
    const QFont timeFont = Theme::font(10);
    const QFontMetricsF barMetrics(barFont);
    const QColor tickColor = withAlpha(Qt::white, 0.18);
    const QColor barColor = withAlpha(Theme::text, 0.85);
    const QColor timeColor = withAlpha(Theme::secondaryText, 0.8);
    for (const Tick& tick : barTicks(rect)) {
        painter.fillRect(QRectF(tick.x, 0, 1, rulerHeight), tickColor);
        painter.setFont(barFont);
        painter.setPen(barColor);
        drawTextAt(painter, QPointF(tick.x + 5, 5), tick.label);
        painter.setFont(timeFont);
        painter.setPen(timeColor);
        // The time follows the bar number, whose width is measured in the bold font it was drawn
        // with.
        drawTextAt(painter, QPointF(tick.x + 10 + barMetrics.horizontalAdvance(tick.label), 5), tick.timeLabel);
    }
}

void TimelineCanvas::drawTimeRuler(QPainter& painter, const QRectF& rect) {
    painter.setFont(Theme::font(10));
    painter.setPen(Theme::secondaryText);
    const QColor tickColor = withAlpha(Theme::secondaryText, 0.5);
    for (const Tick& tick : timeTicks(rect)) {
        painter.fillRect(QRectF(tick.x, 14, 1, 10), tickColor);
        drawTextAt(painter, QPointF(tick.x + 4, 5), tick.label);
    }
}

std::vector<TimelineCanvas::Placeholder> TimelineCanvas::placeholderClips(const QRectF& rect) const {
    constexpr double period = 270;
    constexpr double length = 330;
    // Placeholders last 330 s and start every 270 s, so each runs 60 s into the next and the
    // search begins one index early. A strip starting at 280 s lies in period 1, but placeholder 0
    // still covers it up to 330 s.
    const double first = std::max(std::trunc((origin_ + rect.left() / pointsPerSecond_) / period) - 1, 0.0);
    std::vector<Placeholder> placeholders;
    for (auto i = static_cast<std::int64_t>(first);; ++i) {
        const qreal at = x(static_cast<double>(i) * period);
        if (at > rect.right()) break;
        const QRectF lane = laneRect(static_cast<int>(i % 2));
        const QRectF placeholder(at, lane.y(), length * pointsPerSecond_, lane.height());
        if (placeholder.intersects(rect)) placeholders.push_back({i, placeholder});
    }
    return placeholders;
}

void TimelineCanvas::drawPlaceholderClips(QPainter& painter, const QRectF& rect) {
    for (const Placeholder& placeholder : placeholderClips(rect)) {
        // Inset by half a point so that the outline, 1 point wide and centred on the path, stays
        // within the placeholder.
        const QRectF body = placeholder.rect.adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(body, 4, 4);
        painter.fillPath(path, withAlpha(Theme::clip, 0.35));
        painter.strokePath(path, QPen(withAlpha(Theme::deckColors[static_cast<std::size_t>(placeholder.index % 2)], 0.14), 1));
        const qreal titleWidth = std::min(placeholder.rect.width() - 16, qreal(120));
        // A placeholder no wider than its 16 points of padding gets no title bar.
        if (titleWidth > 0) {
            QPainterPath title;
            title.addRoundedRect(QRectF(placeholder.rect.left() + 8, placeholder.rect.top() + 7, titleWidth, 6), 3, 3);
            painter.fillPath(title, withAlpha(Qt::white, 0.04));
        }
    }
}

// ---- Events.

qreal TimelineCanvas::backingScale() const {
    const QWidget* top = window();
    // Until the top-level window has a native handle, a scale of 2 is assumed.
    if (top == nullptr || top->windowHandle() == nullptr) return 2;
    return devicePixelRatioF();
}

void TimelineCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paint(painter, QRectF(event->rect()));
}

void TimelineCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size() == event->oldSize()) return;
    // A view the user has not moved is fitted to the new width; otherwise origin and zoom stay and
    // more or less of the set shows on the right.
    if (!userHasNavigated) fitAll();
    reportVisibleBars();
    placeHeads();
}

void TimelineCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Made anew at each show, for the screen the widget is on then. The callback captures `this`,
    // so the link must not outlive the canvas.
    displayLink_ = std::make_unique<DisplayLink>(screen(), [this](const FrameClock& frame) { advancePlayhead(frame); });
}

void TimelineCanvas::hideEvent(QHideEvent* event) {
    // No frames are wanted while hidden, so the heads stand still until the next show;
    // displayInterval returns nothing meanwhile.
    displayLink_.reset();
    QWidget::hideEvent(event);
}

void TimelineCanvas::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The backing store holds pixels drawn with the former look, so all of it has to be drawn
    // again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) invalidate();
}

