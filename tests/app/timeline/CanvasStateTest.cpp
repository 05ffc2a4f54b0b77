#include "CanvasFixture.h"

#include "app/widgets/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace CanvasFixture;

namespace {

// Records what the canvas reports to its host.
struct Reports {
    std::vector<TimelinePosition> positions;
    std::vector<TimelineCanvas::BarRange> visibleBars;
    std::vector<TimelineCanvas::IDs> selections;
    std::vector<std::pair<Uuid, std::optional<Uuid>>> touched;
    int restored = 0;

    explicit Reports(TimelineCanvas& canvas) {
        canvas.onPositionChange = [this](const TimelinePosition& p) { positions.push_back(p); };
        canvas.onVisibleBarsChange = [this](const TimelineCanvas::BarRange& r) { visibleBars.push_back(r); };
        canvas.onSelect = [this](const TimelineCanvas::IDs& ids) { selections.push_back(ids); };
        canvas.onTouchTransition = [this](const Uuid& id, std::optional<Uuid> incoming) { touched.emplace_back(id, incoming); };
        canvas.onRestorePosition = [this] { ++restored; };
    }
};

}  // namespace

TEST(CanvasState, NewCanvasHasItsInitialState) {
    TestCanvas canvas;
    EXPECT_EQ(canvas.origin(), 0);
    EXPECT_EQ(canvas.pointsPerSecond(), 1);
    EXPECT_TRUE(canvas.followsPlayhead());
    EXPECT_FALSE(canvas.userHasNavigated);
    EXPECT_EQ(canvas.focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(canvas.content.stale.isNull());

    const std::vector<HeadView*> heads = {canvas.pendingPlayheadView, canvas.pendingMonitorHeadView, canvas.monitorHeadView,
                                          canvas.playheadView};
    std::vector<HeadView*> children;
    for (QObject* child : canvas.children()) {
        if (auto* head = dynamic_cast<HeadView*>(child)) children.push_back(head);
    }
    EXPECT_EQ(children, heads);  // later children lie on top: the main playhead last
    for (HeadView* head : heads) {
        EXPECT_TRUE(head->isHidden());
        EXPECT_TRUE(head->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    EXPECT_EQ(canvas.playheadView->style(), HeadView::Style::head);
    EXPECT_EQ(canvas.playheadView->color(), Theme::playhead);
    EXPECT_EQ(canvas.monitorHeadView->color(), Theme::monitor);
    EXPECT_EQ(canvas.pendingPlayheadView->style(), HeadView::Style::pending);
    EXPECT_EQ(canvas.pendingMonitorHeadView->color(), Theme::monitor);
}

TEST(CanvasState, LanesKeepAtLeast56Points) {
    const struct {
        int height;
        QRectF lane0, lane1;
    } cases[] = {
        {100, QRectF(0, 32, 400, 56), QRectF(0, 96, 400, 56)},
        {300, QRectF(0, 32, 400, 126), QRectF(0, 166, 400, 126)},
    };
    for (const auto& c : cases) {
        TestCanvas canvas;
        canvas.resize(400, c.height);
        EXPECT_EQ(canvas.laneRect(0), c.lane0) << c.height;
        EXPECT_EQ(canvas.laneRect(1), c.lane1) << c.height;
    }
}

TEST(CanvasState, ClipRectanglesAndSetDuration) {
    TestCanvas canvas;
    canvas.resize(1000, 200);
    canvas.userHasNavigated = true;
    canvas.setClips(clips({{32, 0}, {40, 8}}));
    canvas.setPointsPerSecond(2);
    canvas.setOrigin(-10);
    // Second clip: start bar 24 = 48 s, 40 bars = 80 s, lane 1.
    EXPECT_EQ(canvas.rect(canvas.clips()[1]), QRectF((48 + 10) * 2, canvas.laneRect(1).y(), 160, canvas.laneRect(1).height()));
    EXPECT_DOUBLE_EQ(canvas.setDuration(), 128);
    EXPECT_DOUBLE_EQ(canvas.transitionMiddle(canvas.clips()[1]), 48 + 8);
    EXPECT_EQ(canvas.visibleBars(), (TimelineCanvas::BarRange{-5, 245}));

    canvas.gesture = TimelineCanvas::Gesture{TimelineCanvas::Gesture::Reorder{canvas.clips()[1].id(), {canvas.clips()[1].id()}, 0, 33, false}};
    EXPECT_EQ(canvas.rect(canvas.clips()[1]).x(), (48 + 10) * 2 + 33);
    EXPECT_EQ(canvas.rect(canvas.clips()[0]).x(), 20);
}

TEST(CanvasState, BarTimeSnapsHalvesAwayFromZeroNeverBelowZero) {
    TestCanvas canvas;
    canvas.resize(500, 200);
    const struct {
        qreal x;
        double withBars, withoutBars;
    } cases[] = {
        {10, 2, 1},     // 1 s is half a 2-s bar: rounds up
        {29, 2, 2.9},   {31, 4, 3.1}, {0, 0, 0},
        {-30, 0, 0},    // before the set start
    };
    canvas.userHasNavigated = true;
    canvas.setPointsPerSecond(10);
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(canvas.barTime(c.x), c.withoutBars) << "no clips " << c.x;
    canvas.setClips(clips({{32, 0}}));
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(canvas.barTime(c.x), c.withBars) << c.x;
    // Halves away from zero also below the set start: −1 s is half a bar before it.
    canvas.setOrigin(-2);
    EXPECT_DOUBLE_EQ(canvas.barTime(10), 0);
}

TEST(CanvasState, FitAllShowsTheWholeSetWithinLimits) {
    const struct {
        int width;
        std::vector<Track> tracks;
        double pointsPerSecond;
    } cases[] = {
        {1040, {{32, 0}, {40, 8}}, 1000.0 / 128},
        {600, {{1, 0}}, 400},                 // a 2-s set would need 280 pt/s... at 1 bar of 0.5 s: limited
        {100, {{2000, 0}, {2000, 0}}, 0.02},  // 8000 s in 60 points
    };
    for (const auto& c : cases) {
        TestCanvas canvas;
        canvas.resize(c.width, 200);
        canvas.setClips(clips(c.tracks, c.pointsPerSecond == 400 ? 0.5 : 2));
        EXPECT_DOUBLE_EQ(canvas.pointsPerSecond(), c.pointsPerSecond) << c.width;
        EXPECT_DOUBLE_EQ(canvas.origin(), -20 / c.pointsPerSecond) << c.width;
        EXPECT_FALSE(canvas.userHasNavigated);
    }
    // Too narrow, or no clips: nothing fits.
    TestCanvas narrow;
    narrow.resize(40, 200);
    narrow.setClips(clips({{32, 0}}));
    EXPECT_EQ(narrow.pointsPerSecond(), 1);
    EXPECT_EQ(narrow.origin(), 0);
    TestCanvas empty;
    empty.resize(800, 200);
    empty.fitAll();
    EXPECT_EQ(empty.pointsPerSecond(), 1);
}

TEST(CanvasState, SavedPositionAppliesOnceWithClipsAndRoom) {
    TestCanvas canvas;
    Reports reports(canvas);
    canvas.restoredPosition = TimelinePosition{10, 24};
    canvas.resize(600, 200);  // no clips yet: waits
    EXPECT_TRUE(canvas.restoredPosition.has_value());
    EXPECT_EQ(canvas.pointsPerSecond(), 1);

    canvas.setClips(clips({{64, 0}, {64, 16}}));
    EXPECT_FALSE(canvas.restoredPosition.has_value());
    EXPECT_EQ(reports.restored, 1);
    EXPECT_DOUBLE_EQ(canvas.pointsPerSecond(), 12);
    EXPECT_DOUBLE_EQ(canvas.origin(), 20);
    EXPECT_TRUE(canvas.userHasNavigated);
    ASSERT_FALSE(reports.positions.empty());
    EXPECT_EQ(reports.positions.back(), (TimelinePosition{10, 24}));

    // Applied once: the next fit shows the whole set.
    canvas.fitAll();
    EXPECT_EQ(reports.restored, 1);
    EXPECT_DOUBLE_EQ(canvas.pointsPerSecond(), 560.0 / 224);

    // With clips but no room it waits too.
    TestCanvas narrow;
    narrow.restoredPosition = TimelinePosition{10, 24};
    narrow.resize(40, 200);
    narrow.setClips(clips({{64, 0}}));
    EXPECT_TRUE(narrow.restoredPosition.has_value());
    narrow.show();  // a hidden widget hears of its size only when shown
    narrow.resize(41, 200);
    EXPECT_FALSE(narrow.restoredPosition.has_value());
}

TEST(CanvasState, TempoChangeKeepsOriginBarAndPointsPerBar) {
    TestCanvas canvas;
    Reports reports(canvas);
    canvas.resize(800, 200);
    canvas.setClips(clips({{64, 0}, {64, 16}}, 2));
    canvas.userHasNavigated = true;
    canvas.setPointsPerSecond(5);
    canvas.setOrigin(30);
    canvas.drawnPlayhead = 40;
    const TimelinePosition before = reports.positions.back();
    EXPECT_EQ(before, (TimelinePosition{15, 10}));
    const std::size_t visibleReports = reports.visibleBars.size();

    canvas.setClips(clips({{64, 0}, {64, 16}}, 1.5));
    EXPECT_DOUBLE_EQ(reports.positions.back().originBar, 15);
    EXPECT_DOUBLE_EQ(reports.positions.back().pointsPerBar, 10);
    EXPECT_DOUBLE_EQ(canvas.drawnPlayhead, 30);  // the same bar 20
    EXPECT_GT(reports.visibleBars.size(), visibleReports);
}

TEST(CanvasState, ClipChangesRefitOnlyWhenTheEndMovesUntilTheUserNavigates) {
    TestCanvas canvas;
    canvas.resize(1040, 200);
    std::vector<Track> tracks = {{32, 0}, {40, 8}, {32, 8}};
    canvas.setClips(clips(tracks));
    const double fitted = canvas.pointsPerSecond();
    canvas.setPointsPerSecond(3);  // a zoom that is not the fit

    // A middle clip changes (longer transition, shorter track) with the last end bar kept.
    std::vector<TimelineClip> edited = clips({{32, 0}, {40, 8}, {32, 8}});
    edited[1].placed.fadeInBars = 4;
    canvas.setClips(edited);
    EXPECT_EQ(canvas.pointsPerSecond(), 3);

    tracks.push_back({48, 16});
    canvas.setClips(clips(tracks));
    EXPECT_LT(canvas.pointsPerSecond(), fitted);
    EXPECT_DOUBLE_EQ(canvas.pointsPerSecond(), 1000.0 / (2 * (32 + 32 + 24 + 32)));

    canvas.userHasNavigated = true;
    canvas.setPointsPerSecond(3);
    tracks.push_back({48, 16});
    canvas.setClips(clips(tracks));
    canvas.resize(900, 200);
    EXPECT_EQ(canvas.pointsPerSecond(), 3);

    // Emptying the set while not navigated fits nothing and keeps the view.
    TestCanvas other;
    other.resize(1040, 200);
    other.setClips(clips({{32, 0}}));
    other.setClips({});
    EXPECT_DOUBLE_EQ(other.pointsPerSecond(), 1000.0 / 64);
}

TEST(CanvasState, EqualSelectionNeitherScrollsNorRedraws) {
    TestCanvas canvas;
    Reports reports(canvas);
    canvas.resize(1040, 200);
    const std::vector<TimelineClip> set = clips({{32, 0}, {40, 8}, {32, 8}});
    canvas.setClips(set);
    canvas.setSelectedIDs({set[1].id()});
    render(canvas);
    ASSERT_TRUE(canvas.content.stale.isNull());
    const double origin = canvas.origin();
    canvas.setSelectedIDs({set[1].id()});
    EXPECT_TRUE(canvas.content.stale.isNull());
    EXPECT_EQ(canvas.origin(), origin);

    canvas.setSelectedIDs({set[2].id()});
    EXPECT_FALSE(canvas.content.stale.isNull());
    EXPECT_EQ(canvas.origin(), origin);  // its transition is in view
    EXPECT_EQ(reports.touched.back(), (std::pair<Uuid, std::optional<Uuid>>(set[2].id(), set[2].id())));
    canvas.setSelectedIDs({set[0].id()});
    EXPECT_EQ(reports.touched.back(), (std::pair<Uuid, std::optional<Uuid>>(set[0].id(), std::nullopt)));
}

TEST(CanvasState, SelectionsFromElsewhereAreRevealedOwnSelectionsNeverScroll) {
    TestCanvas canvas;
    Reports reports(canvas);
    canvas.resize(200, 200);
    const std::vector<TimelineClip> set = clips({{32, 0}, {40, 8}, {32, 8}});
    canvas.setClips(set);
    canvas.userHasNavigated = true;
    canvas.setPointsPerSecond(4);  // 50 s in view
    canvas.setOrigin(0);

    // The canvas's own selection of a clip off screen: no scroll, reported to the host.
    canvas.select({set[2].id()}, set[2].id());
    EXPECT_EQ(canvas.origin(), 0);
    ASSERT_EQ(reports.selections.size(), 1u);
    EXPECT_EQ(canvas.selectionAnchor, set[2].id());

    // The same clip chosen elsewhere: its transition (bars 56…64, 112…128 s) is centred.
    canvas.setSelectedIDs({});
    canvas.setSelectedIDs({set[2].id()});
    EXPECT_DOUBLE_EQ(canvas.origin(), 120 - 25);

    // Several clips, one of them partly in view: no scroll.
    canvas.setOrigin(40);
    canvas.setSelectedIDs({set[0].id(), set[2].id()});
    EXPECT_EQ(canvas.origin(), 40);
    // None in view: the first selected clip is placed; longer than the view, 5 % from the left.
    canvas.setOrigin(300);
    canvas.setSelectedIDs({set[0].id(), set[1].id()});
    EXPECT_DOUBLE_EQ(canvas.origin(), 0 - 50 * 0.05);
}

TEST(CanvasState, PositionAndVisibleBarsAreReportedOnlyWithBars) {
    TestCanvas canvas;
    Reports reports(canvas);
    canvas.resize(400, 200);
    canvas.setOrigin(12);
    canvas.setPointsPerSecond(3);
    EXPECT_TRUE(reports.positions.empty());
    EXPECT_TRUE(reports.visibleBars.empty());

    canvas.userHasNavigated = true;
    canvas.setClips(clips({{32, 0}}));
    ASSERT_EQ(reports.visibleBars.size(), 1u);
    EXPECT_EQ(reports.visibleBars.back(), (TimelineCanvas::BarRange{6, 73}));  // 12 s … 145.3 s
    canvas.setOrigin(13);
    EXPECT_EQ(reports.positions.back(), (TimelinePosition{6.5, 6}));
    EXPECT_EQ(reports.visibleBars.back(), (TimelineCanvas::BarRange{6, 74}));
}

// While the view stays, new clips redraw the strip of the clips that are drawn otherwise and
// nothing else; a new zoom or an empty set redraws everything.
TEST(CanvasState, NewClipsRedrawOnlyWhatChangedWhileTheViewStays) {
    TestCanvas canvas;
    canvas.resize(1040, 200);
    std::vector<TimelineClip> set = clips({{32, 0}, {40, 8}, {32, 8}, {32, 8}});
    canvas.setClips(set);
    canvas.userHasNavigated = true;
    render(canvas);
    ASSERT_TRUE(canvas.content.stale.isNull());

    std::vector<TimelineClip> same = set;
    canvas.setClips(same);
    EXPECT_TRUE(canvas.content.stale.isNull()) << "nothing changed";

    // The third clip's title: only its strip, the whole height.
    std::vector<TimelineClip> retitled = set;
    retitled[2].title = QStringLiteral("Other");
    canvas.setClips(retitled);
    const QRectF third = canvas.rect(retitled[2]);
    EXPECT_LE(canvas.content.stale.left(), third.left());
    EXPECT_GE(canvas.content.stale.right(), third.right());
    EXPECT_LT(canvas.content.stale.width(), third.width() + 8);
    EXPECT_EQ(canvas.content.stale.height(), canvas.height());
    render(canvas);

    // The third clip longer: it, the one before (whose next it is) and the one it moved.
    std::vector<TimelineClip> longer = clips({{32, 0}, {40, 8}, {48, 8}, {32, 8}});
    for (std::size_t i = 0; i < longer.size(); ++i) {
        longer[i].placed.id = set[i].placed.id;
        longer[i].next = set[i].next ? std::optional<PlacedEntry>(longer[i + 1].placed) : std::nullopt;
        if (longer[i].next) longer[i].next->id = set[i + 1].placed.id;
    }
    canvas.setClips(longer);
    EXPECT_GT(canvas.content.stale.left(), canvas.rect(longer[0]).left() + 8) << "the first clip stays";
    EXPECT_LE(canvas.content.stale.left(), canvas.rect(longer[1]).left());
    EXPECT_GE(canvas.content.stale.right(), std::min<qreal>(canvas.width(), canvas.rect(longer[3]).right()));
    render(canvas);

    // A view that fits the set moves with its end: everything.
    TestCanvas fitting;
    fitting.resize(1040, 200);
    fitting.setClips(set);
    render(fitting);
    fitting.setClips(longer);
    EXPECT_EQ(fitting.content.stale, QRectF(fitting.QWidget::rect()));
}
