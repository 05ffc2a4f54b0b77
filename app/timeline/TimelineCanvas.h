#pragma once

#include "app/set/ArrangementEdit.h"
#include "app/set/TimelinePosition.h"
#include "app/timeline/ContentBacking.h"
#include "app/timeline/FrameClock.h"
#include "app/timeline/HeadView.h"
#include "app/timeline/RoundedRim.h"
#include "app/timeline/TimelineClip.h"
#include "app/timeline/WaveformTiles.h"
#include "app/widgets/WheelSteps.h"
#include "analysis/TrackAnalysis.h"
#include "set/MixGains.h"
#include "set/PlacedEntry.h"
#include "set/SwapBand.h"
#include "config/Uuid.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>
#include <vector>

class DisplayLink;
class QAction;
class QMenu;

// The one view of the loaded set along set time: its clips on two lanes below a ruler, a zoom
// in points per second, playhead following at display rate, drawn through a ring-buffer
// backing store. It knows nothing of set documents or players: its host sets the clips, the
// selection and the callbacks, and learns of everything the canvas decides through them.
//
// Coordinates are view points with y downwards. Set time t lies at x = (t − origin) × points
// per second. A 24-point ruler band is at the top; lane n starts at y 32 + n × (h + 8) with
// h = max((height − 48) / 2, 56). Bars convert to seconds with the first clip's bar duration,
// 0 without clips (then nothing in bars is reported and times are not snapped).
//
// Created in code only; main thread only; every callback is called synchronously.
class TimelineCanvas : public QWidget {
public:
    using IDs = std::set<Uuid>;

    // The transition side of a clip: the fade-in of the entry `transition` (isIn) or the
    // fade-out of the entry before it.
    struct Fade {
        Uuid transition;
        bool isIn = false;
        bool operator==(const Fade&) const = default;
    };
    struct FadeHash {
        std::size_t operator()(const Fade& fade) const noexcept { return std::hash<Uuid>{}(fade.transition) * 2 + fade.isIn; }
    };
    struct FadeCurve {
        PlacedEntry placed;
        std::optional<PlacedEntry> next;
        double barWidth = 0;
        std::vector<MixGains> gains;
    };
    struct HoveredSwap {
        Uuid ownerID;
        SwapBand band{};
        bool operator==(const HoveredSwap&) const = default;
    };
    struct SwapMarker {
        qreal x = 0;
        Uuid ownerID;
        SwapBand band{};
        bool isOn = false;
        bool operator==(const SwapMarker&) const = default;
    };
    // What a press on the clips hits: an edge handle or the body (header included) of the
    // shown clip at `index`.
    struct PressHit {
        enum class Zone { leadingEdge, trailingEdge, body };
        Zone zone = Zone::body;
        std::size_t index = 0;
        bool operator==(const PressHit&) const = default;
    };
    // A rectangle of the view with its own cursor.
    struct CursorZone {
        QRectF rect;
        Qt::CursorShape shape = Qt::ArrowCursor;
        bool operator==(const CursorZone&) const = default;
    };
    // A band-swap marker's tag as drawn, hit-tested and given cursor rectangles: its label
    // ("LOW", "MID", "HIGH") with the label's font and colour, and its rectangle in view points.
    struct SwapTag {
        QString label;
        QFont font;
        QColor color;
        QRectF rect;
    };
    // Where a clip header's items go, in view points; what the width leaves out is absent.
    struct HeaderLayout {
        std::optional<QRectF> nextKeyChip;  // with the arrow, from 220 points and a next key
        std::optional<QRectF> arrow;
        std::optional<QRectF> info;         // tempo, stretch and energy, from 150 points
        QString infoText;
        QColor infoColor;
        std::optional<QRectF> keyChip;      // from 150 points, when the clip has a key
        QRectF titleLine;
        QString title;                      // as drawn: cut with "…" when too long
        QString artist;                     // as drawn after the title, with its two spaces; cut first
    };
    // A closed range of bars counted from a clip's start.
    struct ClosedBarRange {
        double lowerBound = 0;
        double upperBound = 0;
        bool operator==(const ClosedBarRange&) const = default;
    };
    // One transition side of a clip: its bars and which fade it is.
    struct Overlap {
        ClosedBarRange bars;
        Fade fade;
        bool operator==(const Overlap&) const = default;
    };

    // What an adjusting drag changes.
    struct Adjustment {
        struct Move { PlacedEntry entry, previous; };
        struct Slide { PlacedEntry entry, previous; };
        struct Transition { PlacedEntry entry, previous; };
        struct TrimStart { PlacedEntry entry, previous; std::optional<PlacedEntry> next; };
        struct TrimFirstStart { PlacedEntry entry; std::optional<PlacedEntry> next; };
        struct TrimEnd { PlacedEntry entry; std::optional<PlacedEntry> next; };
        struct Swap { SwapBand band{}; PlacedEntry entry; };
        std::variant<Move, Slide, Transition, TrimStart, TrimFirstStart, TrimEnd, Swap> value;

        // The drag step in bars: 1 for a swap; for the others a phrase when `coarse`, else 1.
        std::int64_t snapBars(std::int64_t phraseBars, bool coarse) const;
        // The named edit that moving by `movedBars` (positive later) makes, from the entries
        // captured at the press; none when it would change nothing. A swap always gives one.
        std::optional<ArrangementEdit> edit(std::int64_t movedBars) const;
        // The entry whose incoming transition the adjustment touches: the next entry for a
        // trailing edge, none for the first clip's leading edge.
        std::optional<Uuid> transition() const;
    };
    // The drag in progress.
    struct Gesture {
        struct Reorder { Uuid id; IDs ids; qreal startX = 0; qreal offset = 0; bool toggles = false; };
        struct Adjust { Adjustment adjustment; qreal startX = 0; std::optional<ArrangementEdit> edit; };
        struct CueHead { double time = 0; };
        std::variant<Reorder, Adjust, CueHead> value;
    };
    // What the current scroll gesture does: change a fade, or pan when `fade` is absent.
    struct ScrollGesture {
        std::optional<Fade> fade;
        bool operator==(const ScrollGesture&) const = default;
    };
    // The zooms the canvas allows, in points per second.
    struct ZoomRange {
        double lowerBound = 0;
        double upperBound = 0;
        bool operator==(const ZoomRange&) const = default;
    };
    // What the context menu's split item carries: the entry and a bar of its track's grid.
    struct SplitTarget {
        Uuid id;
        std::int64_t bar = 0;
    };

    // A player's position in set bars and whether it plays.
    struct Head {
        double bar = 0;
        bool isPlaying = false;
    };
    // Set bars (or, once drawn, set seconds) of the jumps queued on the two players.
    struct PendingHeads {
        std::optional<double> playhead;
        std::optional<double> monitorHead;
        bool operator==(const PendingHeads&) const = default;
    };
    // A head as placed: set seconds and whether it plays.
    struct DrawnHead {
        double time = 0;
        bool isPlaying = false;
        bool operator==(const DrawnHead&) const = default;
    };
    // A half-open range of set bars.
    struct BarRange {
        double lowerBound = 0;
        double upperBound = 0;
        bool operator==(const BarRange&) const = default;
    };
    struct HeldTransition {
        Uuid id;
        double middle = 0;  // set seconds, as last placed
    };

    // One labelled tick of a ruler, for drawing and for tests.
    struct Tick {
        qreal x = 0;
        QString label;
        QString timeLabel;  // bar ruler only
    };
    // One placeholder clip of an empty set.
    struct Placeholder {
        std::int64_t index = 0;
        QRectF rect;
    };

    explicit TimelineCanvas(QWidget* parent = nullptr);
    ~TimelineCanvas() override;

    // ---- What the host sets.
    const std::vector<TimelineClip>& clips() const { return *clips_; }
    void setClips(std::vector<TimelineClip> clips);
    // The same, keeping the clips shared with whoever else shows them (the decks); none: no
    // clips. The canvas never changes them.
    void setSharedClips(std::shared_ptr<const std::vector<TimelineClip>> shared);
    const std::shared_ptr<const std::vector<TimelineClip>>& sharedClips() const { return clips_; }
    const IDs& selectedIDs() const { return selectedIDs_; }
    void setSelectedIDs(IDs ids);
    bool followsPlayhead() const { return followsPlayhead_; }
    // Turning following on scrolls to the followed head at once.
    void setFollowsPlayhead(bool follows);

    int fitRequest = 0;
    std::function<void(const IDs&)> onSelect = [](const IDs&) {};
    std::function<void(const IDs&, std::optional<Uuid>)> onMove = [](const IDs&, std::optional<Uuid>) {};
    std::function<void(const ArrangementEdit&)> onEdit = [](const ArrangementEdit&) {};
    std::function<void(const ArrangementEdit&, bool)> onLiveEdit = [](const ArrangementEdit&, bool) {};
    std::function<void(const Uuid&, std::int64_t)> onSplit = [](const Uuid&, std::int64_t) {};
    std::function<void(const Uuid&)> onPreview = [](const Uuid&) {};
    std::function<void(const IDs&)> onRemove = [](const IDs&) {};
    std::function<std::vector<TimelineClip>(const ArrangementEdit&)> arrange = [](const ArrangementEdit&) {
        return std::vector<TimelineClip>{};
    };
    std::function<void(double)> onSeek = [](double) {};
    std::function<Head()> playhead = [] { return Head{}; };
    std::function<std::optional<Head>()> monitorHead = [] { return std::optional<Head>{}; };
    std::function<PendingHeads()> pendingHeads = [] { return PendingHeads{}; };
    std::function<void(bool)> onFollowsPlayheadChange = [](bool) {};
    std::function<void(const Uuid&, std::optional<Uuid>)> onTouchTransition = [](const Uuid&, std::optional<Uuid>) {};
    std::function<void(const BarRange&)> onVisibleBarsChange = [](const BarRange&) {};
    std::optional<TimelinePosition> restoredPosition;
    std::function<void()> onRestorePosition = [] {};
    std::function<void(const TimelinePosition&)> onPositionChange = [](const TimelinePosition&) {};
    // Whether a monitor output is chosen; without one the menu's "Preview Track" is disabled.
    std::function<bool()> hasMonitorOutput = [] { return false; };
    // Shows files selected in the desktop's file manager; unset, `FileReveal::showItems`.
    std::function<void(const QList<QUrl>&)> revealFiles;

    // ---- View state.
    double origin() const { return origin_; }
    // Scrolls the backing store with the content, then reports the position and the visible
    // bars and places the heads; the same value runs the steps too.
    void setOrigin(double origin);
    double pointsPerSecond() const { return pointsPerSecond_; }
    // Reports the position and the visible bars and places the heads.
    void setPointsPerSecond(double pointsPerSecond);

    bool userHasNavigated = false;
    bool isSelectingFromCanvas = false;
    std::optional<Uuid> selectionAnchor;
    struct RangeSelection {
        IDs ids;
        Uuid anchor;
    };
    std::optional<RangeSelection> pendingRangeSelection;
    std::optional<Gesture> gesture;
    // The transition whose bridge is under the pointer, and the swap marker under it. A
    // change repaints what the highlight covers; an equal value repaints nothing.
    const std::optional<Uuid>& hoveredTransition() const { return hoveredTransition_; }
    void setHoveredTransition(std::optional<Uuid> id);
    const std::optional<HoveredSwap>& hoveredSwap() const { return hoveredSwap_; }
    void setHoveredSwap(std::optional<HoveredSwap> swap);
    std::optional<std::vector<TimelineClip>> preview;
    std::optional<HeldTransition> heldTransition;
    std::optional<ScrollGesture> scrollGesture;
    std::optional<double> lastWheelNotch;
    WheelSteps fadeSteps;
    bool scrollGestureEdited = false;
    std::optional<std::int64_t> liveSwapBars;
    double drawnPlayhead = 0;
    std::optional<double> followTime;
    std::optional<double> lastFrameTimestamp;
    WaveformTiles waveformTiles;
    std::unordered_map<Fade, FadeCurve, FadeHash> fadeCurves;
    ContentBacking content;
    RoundedRim clipRim;  // the edge of the clip being drawn
    bool isInvalidatingAroundContent = false;
    std::optional<DrawnHead> drawnMonitorHead;
    PendingHeads drawnPendingHeads;
    HeadView* pendingPlayheadView;
    HeadView* pendingMonitorHeadView;
    HeadView* monitorHeadView;
    HeadView* playheadView;

    // ---- Geometry.
    using QWidget::rect;
    // Seconds per set bar: the first clip's bar duration, 0 without clips.
    double barDuration() const;
    qreal x(double time) const { return (time - origin_) * pointsPerSecond_; }
    double time(qreal x) const { return origin_ + x / pointsPerSecond_; }
    // `preview` while a drag shows one, else `clips`.
    const std::vector<TimelineClip>& shownClips() const;
    // The shown clips' placed entries in their order, for the layout's neighbour rules: a clip
    // whose track cannot sound has no length, shows nowhere and is passed over by its
    // neighbours' transitions and by every hit test.
    std::vector<PlacedEntry> shownEntries() const;
    // The latest end of the shown clips in set seconds, 0 without clips.
    double setDuration() const;
    QRectF laneRect(int lane) const;
    // A clip's rectangle, carried by the reorder offset while it is being reordered.
    QRectF rect(const TimelineClip& clip) const;
    // The middle of the transition into a clip, in set seconds.
    double transitionMiddle(const TimelineClip& clip) const;
    // The whole bars in view.
    BarRange visibleBars() const;
    // The set time at x, snapped to the nearest bar line (halves away from zero) when the
    // set has bars; never below 0.
    double barTime(qreal x) const;

    // ---- Selection.
    // The canvas's own selection: never scrolled into view.
    void select(const IDs& ids, std::optional<Uuid> anchor);
    // Brings a selection made elsewhere into view.
    void revealSelection();
    void reportPosition();
    void reportVisibleBars();

    // ---- Fit and keeping things in place.
    // The zoom that shows the whole set with 20 points on each side; absent for an empty set
    // or a view of 40 points or less.
    std::optional<double> fitPointsPerSecond() const;
    // Shows the whole set, or applies a waiting saved position instead.
    void fitAll();
    // Applies `restoredPosition` once there are clips and room; true when it did.
    bool restorePosition();
    // After the bar duration changed by `factor` (new / old): the same bars at the same size.
    void keepBarsInPlace(double factor);
    // Keeps the held transition at its place on screen while the layout changes under it.
    void keepHeldTransitionInPlace();

    // ---- Zoom, scrolling and navigation.
    // From the zoom that fits the set (when there is a set and room for it) up to 400.
    ZoomRange zoomRange() const;
    // Zooms by `factor` around the transition into the entry `id` (centred first when it is
    // off screen), else around the followed head when it is in view, else the view's middle;
    // while a playing head is followed, around it. A zoom that changes nothing (within a
    // relative 1e-12) does nothing and reports nothing.
    void zoom(double factor, const std::optional<Uuid>& aroundTransitionInto);
    // Zooms so that the clip's incoming transition fills the view with a phrase on each side.
    void zoomToTransition(const TimelineClip& clip);
    // Keeps the transition into `id` at its place on screen through the coming layout changes.
    void holdInPlace(const Uuid& transitionInto);
    // Selects the clip whose incoming transition lies nearest the view's middle and touches it.
    void selectTransitionInMiddle();
    // What every user scroll or zoom ends with: drops the hold, keeps the set within half a
    // view of either edge (unless following), stops following when the head was scrolled away.
    void didNavigate();
    // A scroll-wheel or trackpad event at `position`: Control or Alt zooms, otherwise the
    // gesture pans or steps the fade under the pointer.
    void scrollWheel(const WheelInput& event, Qt::KeyboardModifiers modifiers, const QPointF& position);
    // A pinch by `magnification` (0 = none) around `position`.
    void magnify(double magnification, const QPointF& position);
    // Decides once per gesture whether the scroll pans or changes the fade at `position`.
    ScrollGesture scrollGestureFor(const WheelInput& event, const QPointF& position);
    // The fade region at least 40 points wide under `point` in the topmost clip body there.
    std::optional<Fade> fade(const QPointF& point) const;
    // Steps a fade by `steps` even bar counts within its transition, as a live edit.
    void change(const Fade& fade, int steps);

    // ---- Heads and following.
    // The monitor head while there is one, else the main playhead; set seconds.
    DrawnHead followedHead() const;
    PendingHeads pendingHeadTimes() const;
    bool isFollowingPlayingHead() const;
    // The per-frame step: reads the heads, moves them and follows the followed head.
    void advancePlayhead(const FrameClock& frame);
    // Scrolls by whole device pixels so that `time` sits at one sixth of the width.
    void followPlayhead(double time);
    void placeHeads();
    // Turns following off (and tells the host) when a scroll moved the followed head more
    // than 2 points away from the follow point.
    void stopFollowingIfPlayheadLeft();
    // The display link's frame interval while the canvas is shown; absent otherwise.
    std::optional<double> displayInterval() const;

    // ---- Drawing.
    // The view x from where to where a clip is drawn (its body and its track's dimmed parts
    // outside its cue range); none when that is out of view.
    std::optional<std::pair<qreal, qreal>> drawnSpan(const TimelineClip& clip) const;
    // The full-height strip of the view over every clip drawn otherwise than in `old` (changed,
    // moved, added or gone); none when nothing in view changed.
    std::optional<QRectF> changedArea(const std::vector<TimelineClip>& old) const;
    // Redraws a view rectangle: marks it stale in the backing store (unless only the view
    // around the content is meant) and schedules a paint. Without a rectangle, everything.
    void invalidate(const QRectF& rect);
    void invalidate();
    // Brings the backing store up to date and copies `dirtyRect` of it to `painter`.
    void paint(QPainter& painter, const QRectF& dirtyRect);
    // Paints everything in `rect` into the backing store, in drawing order.
    void drawContent(QPainter& painter, const QRectF& rect);
    void drawRuler(QPainter& painter, const QRectF& rect);
    void drawTimeRuler(QPainter& painter, const QRectF& rect);
    void drawPlaceholderClips(QPainter& painter, const QRectF& rect);
    // The labelled ticks of the bar ruler and of the time ruler whose labels reach into `rect`.
    std::vector<Tick> barTicks(const QRectF& rect) const;
    std::vector<Tick> timeTicks(const QRectF& rect) const;
    // Bars between labelled ticks: the phrase doubled until two ticks are 110 points apart.
    std::int64_t barStep() const;
    // Seconds between time ticks at the current zoom.
    double timeStep() const;
    std::vector<Placeholder> placeholderClips(const QRectF& rect) const;

    // The parts of a clip's track outside its cue range, as a dimmed waveform under every
    // clip body.
    void drawUnheard(QPainter& painter, const TimelineClip& clip, const QRectF& dirtyRect);
    // A clip: body, sections, grid, waveform, kicks, transitions, header and the outline that
    // shows selection, all at `alpha` (0.9 for a clip lifted by a reorder drag).
    void drawClip(QPainter& painter, const TimelineClip& clip, const QRectF& dirtyRect, qreal alpha);
    // What lies inside a clip's rounded shape: the body's layers (or its "Analyzing…" or error
    // text), its transitions and its header.
    void drawClipInside(QPainter& painter, const TimelineClip& clip, const QRectF& dirtyRect);
    void drawSections(QPainter& painter, const TrackAnalysis& analysis, const TimelineClip& clip, const QRectF& body);
    void drawGrid(QPainter& painter, const TrackAnalysis& analysis, const TimelineClip& clip, const QRectF& body,
                  const QRectF& dirtyRect);
    void drawKicks(QPainter& painter, const TrackAnalysis& analysis, const TimelineClip& clip, const QRectF& body);
    // The waveform of a clip's track in `waveRect` between view x `from` and `to`, from cached
    // tiles placed on whole device pixels.
    void drawWaveform(QPainter& painter, const TimelineClip& clip, const TrackAnalysis& analysis, const QRectF& waveRect,
                      qreal from, qreal to, bool dimmed);
    // The view x of a track bar of a clip (bar 0 at the track's first downbeat).
    qreal trackBarX(const TimelineClip& clip, double bar) const;

    // Overlap zones, gain curves and swap markers of one clip, inside its body.
    void drawTransitions(QPainter& painter, const TimelineClip& clip, const QRectF& body, const QRectF& dirtyRect);
    // The gains across a fade, one sample every 2 points, computed again only when the
    // clip's entries or the bar width changed.
    const std::vector<MixGains>& curveGains(const Fade& fade, const TimelineClip& clip, const ClosedBarRange& bars, double barWidth);
    // The swap markers shown in a clip: those of its incoming transition, then those of its
    // outgoing one, each in band order.
    std::vector<SwapMarker> markers(const TimelineClip& clip) const;
    // The opacity of a marker whose band does not swap: 0.7 under the pointer, else 0.35.
    qreal offSwapAlpha(const SwapMarker& marker) const;
    void drawTransitionFrames(QPainter& painter, const QRectF& rect);
    void drawTransitionBridges(QPainter& painter, const QRectF& rect);
    // The grab handle between the lanes of a clip's incoming transition, at least 6 points
    // wide; none for the first clip or without overlap.
    std::optional<QRectF> bridgeRect(const TimelineClip& clip) const;

    // ---- Hit testing, hover, cursors and click selection.
    // The clip and zone a press at `point` hits on the shown clips: edges before bodies, the
    // last clip first, then the bridges and overlapping bodies of transitions.
    std::optional<PressHit> pressHit(const QPointF& point) const;
    // The index, in the shown clips, of the entry whose incoming transition lies under `point`.
    std::optional<std::size_t> transitionIndex(const QPointF& point) const;
    // The swap marker whose tag or 12-point strip is under `point`.
    std::optional<SwapMarker> swapMarker(const QPointF& point) const;
    // Sets the hovered bridge and swap marker for the pointer at `point`.
    void updateHover(const QPointF& point);
    // The rectangles with their own cursor, in the order they are added; where they overlap
    // the later one wins. Everywhere else the arrow.
    std::vector<CursorZone> cursorZones() const;
    Qt::CursorShape cursorShape(const QPointF& point);
    // The zones are made again at the next pointer move (after a zoom, a scroll, new clips or
    // a mouse-up), never per frame.
    void invalidateCursorZones() { cursorZones_.reset(); }
    // What a press on the shown clip at `index` does to the selection before any gesture
    // starts; true when the press ends there (a Control press, which starts a reorder of the
    // selection that toggles the clip at mouse-up).
    bool applyClickSelection(std::size_t index, Qt::KeyboardModifiers modifiers, qreal x);
    // Ends the press: commits, moves, seeks or applies a pending range selection.
    void endGesture();

    // ---- Drag gestures.
    // A left press at `point`; `clickCount` 2 for a double click.
    void press(const QPointF& point, Qt::KeyboardModifiers modifiers, int clickCount);
    // The pointer dragged to view x `atX` with the button down.
    void drag(qreal atX, Qt::KeyboardModifiers modifiers);
    // The index of the clip whose incoming transition a body press on the shown clip at
    // `index` drags instead of that clip; none when the clip itself is moved.
    std::optional<std::size_t> transitionOutIndex(std::size_t index) const;

    // ---- Context menu.
    // The menu for a secondary click at `point`, selecting the clip there first when it is not
    // selected; null on the ruler, a bridge, empty space or during a drag. Its items carry what
    // their actions need as data, so a later change of the selection does not matter.
    std::unique_ptr<QMenu> menu(const QPointF& point, Qt::KeyboardModifiers modifiers);
    void splitFromMenu(const QAction* item);
    void previewFromMenu(const QAction* item);
    void removeFromMenu(const QAction* item);
    void showInFileManagerFromMenu(const QAction* item);

    // ---- Clip headers, labels, fades and swap tags (shared by drawing and hit-testing).
    // Draws `text` in the 11-point font and `color`, centred in `rect`; nothing unless the
    // rectangle is more than 8 points wider than the text.
    static void drawCentered(QPainter& painter, const QString& text, const QRectF& rect, const QColor& color);
    // Draws a clip's 20-point header strip into `rect` (and nowhere else): a dark band with
    // the title line on the left and the key chip, tempo, stretch, energy and the next key's
    // chip on the right, as far as the width allows.
    static void drawHeader(QPainter& painter, const TimelineClip& clip, const QRectF& rect);
    static HeaderLayout headerLayout(const TimelineClip& clip, const QRectF& rect);
    // The clip's fade-in (when it is not the first and overlaps the previous entry) and then
    // its fade-out into the next entry (when that overlaps it), in bars from the clip's start.
    static std::vector<Overlap> overlaps(const TimelineClip& clip);
    // The tag of a band-swap marker inside `area` (a clip body or transition area).
    static SwapTag swapTag(const SwapMarker& marker, const QRectF& area);
    // The clip a reorder drag would drop in front of; none means the end of the set.
    const TimelineClip* dropTarget(const Uuid& id, const IDs& moving, qreal offset) const;

protected:
    // Device pixels per point of the backing store: the window's ratio, 2 without a window.
    virtual qreal backingScale() const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double smoothedFollowTime(double time, const FrameClock& frame);
    void advanceMonitorHead();
    void advancePendingHeads();
    void placeRange(double lower, double upper);
    // Zooms by `factor` keeping the set time under view x `atX` in place.
    void zoomAround(double factor, qreal atX);

    std::shared_ptr<const std::vector<TimelineClip>> clips_ = std::make_shared<const std::vector<TimelineClip>>();
    IDs selectedIDs_;
    bool followsPlayhead_ = true;
    double origin_ = 0;
    double pointsPerSecond_ = 1;
    std::int64_t phraseBars_;
    std::unique_ptr<DisplayLink> displayLink_;
    std::optional<Uuid> hoveredTransition_;
    std::optional<HoveredSwap> hoveredSwap_;
    std::optional<std::vector<CursorZone>> cursorZones_;
};
