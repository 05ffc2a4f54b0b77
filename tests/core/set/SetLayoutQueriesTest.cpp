#include "set/SetLayout.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

const BeatGrid grid{124, 0.1, 0, 0.9};

PlacedEntry placed(std::int64_t startBar, std::int64_t cueIn, std::int64_t cueOut, std::int64_t overlap,
                   std::optional<BeatGrid> beatGrid = grid) {
    return PlacedEntry(Uuid::random(), FileUrl::fromPath("/music/t.mp3"), startBar, cueIn, cueOut, overlap, Swaps{}, {}, 0, 0,
                       cueOut, beatGrid);
}

// Tracks starting at set bars 0, 100 and 180, each overlapping the one before by 16 bars.
SetLayout threeTracks() {
    return SetLayout{128, {placed(0, 0, 116, 0), placed(100, 0, 96, 16), placed(180, 0, 64, 16)}};
}

}  // namespace

TEST(SetLayoutQueries, Conversions) {
    const SetLayout layout = threeTracks();
    EXPECT_EQ(SetLayout::barDuration(120), 2);
    EXPECT_EQ(layout.barDuration(), 240.0 / 128);
    EXPECT_DOUBLE_EQ(layout.time(10), 18.75);
    EXPECT_DOUBLE_EQ(layout.bar(18.75), 10);
    EXPECT_EQ(layout.totalBars(), 244);
    EXPECT_DOUBLE_EQ(layout.duration(), 244 * 240.0 / 128);

    // The largest end, not the last entry's end.
    SetLayout shortLast{120, {placed(0, 0, 100, 0), placed(40, 0, 20, 10)}};
    EXPECT_EQ(shortLast.totalBars(), 100);

    const SetLayout empty{120, {}};
    EXPECT_EQ(empty.totalBars(), 0);
    EXPECT_EQ(empty.duration(), 0);
    EXPECT_TRUE(empty.heard(0).empty());
    EXPECT_EQ(empty.trackStart(10, true), std::nullopt);
    EXPECT_EQ(empty.trackStart(10, false), std::nullopt);
}

TEST(SetLayoutQueries, Heard) {
    SetLayout layout = threeTracks();
    layout.entries[2].grid.reset();  // not analysed: sounds, but is never heard
    EXPECT_EQ(layout.heard(50).size(), 1u);
    ASSERT_EQ(layout.heard(105).size(), 2u);
    EXPECT_EQ(layout.heard(105)[0].id, layout.entries[0].id);
    EXPECT_EQ(layout.heard(105)[1].id, layout.entries[1].id);
    EXPECT_EQ(layout.heard(115.99).size(), 2u);
    EXPECT_EQ(layout.heard(116).size(), 1u);
    EXPECT_TRUE(layout.heard(200).empty());
    EXPECT_TRUE(layout.heard(-0.5).empty());
}

TEST(SetLayoutQueries, TrackStart) {
    const SetLayout layout = threeTracks();
    struct Case {
        double bar;
        bool forward;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {150, true, 180}, {150, false, 0},         {50, false, 0},  {99.5, false, 0}, {180, true, std::nullopt},
        {99.4, true, 100}, {99.5, true, 180},      {180, false, 100}, {0, false, 0},  {-3, false, std::nullopt},
        {-3, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout.trackStart(c.bar, c.forward), c.expected) << c.bar << (c.forward ? " forward" : " backward");
    }
}

TEST(SetLayoutQueries, TransitionToEdit) {
    // Transitions into entry 1 at 100...116 and into entry 2 at 180...196.
    const std::vector<PlacedEntry> entries = threeTracks().entries;
    struct Case {
        std::int64_t index;
        double lower, upper;
        std::int64_t expected;
    };
    const Case cases[] = {
        {0, 0, 1000, 0},      // the first entry has no transition in
        {2, 0, 50, 2},        // the last entry keeps its own, even off screen
        {1, 90, 110, 1},      // transition in visible
        {1, 120, 190, 2},     // only the transition out visible
        {1, 120, 170, 1},     // neither visible
        {1, 196, 250, 1},     // past the transition out
        {5, 0, 10, 5},        // beyond the list
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetLayout::transitionToEdit(c.index, entries, c.lower, c.upper), c.expected) << c.index << " " << c.lower;
    }
    std::vector<PlacedEntry> noOverlapIn = entries;
    noOverlapIn[1].overlapBars = 0;
    EXPECT_EQ(SetLayout::transitionToEdit(1, noOverlapIn, 120, 190), 1);
    std::vector<PlacedEntry> noOverlapOut = entries;
    noOverlapOut[2].overlapBars = 0;
    EXPECT_EQ(SetLayout::transitionToEdit(1, noOverlapOut, 120, 190), 1);
}

// A track that cannot sound has an entry of no length where the set goes on: the neighbours an
// entry is heard beside, and the transition into it, pass over such entries.
TEST(SetLayoutQueries, NeighboursPassOverTracksThatCannotSound) {
    constexpr std::optional<std::size_t> none = std::nullopt;
    using Indexes = std::vector<std::optional<std::size_t>>;
    struct Case {
        const char* name;
        std::vector<bool> failed;
        Indexes previous, next, from;
        std::optional<std::size_t> beforeTheEnd;  // previousSounding of one past the last
    };
    const Case cases[] = {
        {"none", {false, false, false, false}, {none, 0, 1, 2}, {1, 2, 3, none}, {none, 0, 1, 2}, 3},
        {"first", {true, false, false, false}, {none, none, 1, 2}, {1, 2, 3, none}, {none, none, 1, 2}, 3},
        {"in the middle", {false, true, false, false}, {none, 0, 0, 2}, {2, 2, 3, none}, {none, none, 0, 2}, 3},
        {"last", {false, false, false, true}, {none, 0, 1, 2}, {1, 2, none, none}, {none, 0, 1, none}, 2},
        {"two in a row", {false, true, true, false}, {none, 0, 0, 0}, {3, 3, 3, none}, {none, none, none, 0}, 3},
        {"all", {true, true, true, true}, {none, none, none, none}, {none, none, none, none}, {none, none, none, none}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sounding tracks of 64 bars, each overlapping the one before by 16; failed ones of no length.
        std::vector<PlacedEntry> entries;
        std::int64_t start = 0;
        for (const bool failed : c.failed) {
            if (failed) {
                entries.push_back(placed(start, 0, 0, 0, std::nullopt));
                continue;
            }
            entries.push_back(placed(start, 0, 64, start == 0 ? 0 : 16));
            start += 48;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(SetLayout::previousSounding(entries, i), c.previous[i]) << i;
            EXPECT_EQ(SetLayout::nextSounding(entries, i), c.next[i]) << i;
            EXPECT_EQ(SetLayout::transitionFrom(entries, i), c.from[i]) << i;
        }
        EXPECT_EQ(SetLayout::previousSounding(entries, entries.size()), c.beforeTheEnd);
        EXPECT_EQ(SetLayout::previousSounding(entries, 99), c.beforeTheEnd);
        EXPECT_EQ(SetLayout::nextSounding(entries, entries.size()), none);
        EXPECT_EQ(SetLayout::transitionFrom(entries, entries.size()), none);
    }
    EXPECT_EQ(SetLayout::previousSounding({}, 0), std::nullopt);
    EXPECT_EQ(SetLayout::nextSounding({}, 0), std::nullopt);
}

// The queries that look at a neighbour take the one heard: the transition out of an entry is
// the one into the next sounding entry, and a failed last track is no track to jump to.
TEST(SetLayoutQueries, QueriesBesideATrackThatCannotSound) {
    // Entries at 0, 100 and 180 with a failed track between the last two (no length, at 180)
    // and another at the end (at 244).
    std::vector<PlacedEntry> entries = threeTracks().entries;
    entries.insert(entries.begin() + 2, placed(180, 0, 0, 0, std::nullopt));
    entries.push_back(placed(244, 0, 0, 0, std::nullopt));
    EXPECT_EQ(SetLayout::transitionToEdit(1, entries, 120, 190), 3) << "only the transition out of 1 visible";
    EXPECT_EQ(SetLayout::transitionToEdit(1, entries, 90, 110), 1);
    EXPECT_EQ(SetLayout::transitionToEdit(2, entries, 120, 190), 2) << "a failed track keeps its own";
    EXPECT_EQ(SetLayout::transitionToEdit(3, entries, 0, 50), 3) << "the last that sounds";
    const SetLayout layout{128, entries};
    EXPECT_EQ(layout.trackStart(200, true), std::nullopt) << "not the failed track at the set's end";
    EXPECT_EQ(layout.trackStart(150, true), 180);
    EXPECT_EQ(layout.trackStart(250, false), 100);
    EXPECT_EQ(layout.totalBars(), 244);
}

TEST(SetLayoutQueries, SuggestedBPM) {
    EXPECT_EQ(SetLayout::suggestedBPM({}), std::nullopt);
    EXPECT_EQ(SetLayout::suggestedBPM({126, 124, 128, 120}), 126);
    EXPECT_EQ(SetLayout::suggestedBPM({123.3}), 123.5);
    EXPECT_EQ(SetLayout::suggestedBPM({123.2}), 123);
    EXPECT_EQ(SetLayout::suggestedBPM({123.25}), 123.5);  // halves away from zero

    // Tempos of damaged analysis records on disk: the planner and the show need a positive one.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(SetLayout::suggestedBPM({-6.138077953031006e-235}), std::nullopt);
    EXPECT_EQ(SetLayout::suggestedBPM({0, 0.2, -120, nan, infinity, 1e308}), std::nullopt);
    EXPECT_EQ(SetLayout::suggestedBPM({nan, 0.2, 124, -infinity}), 124);
    EXPECT_EQ(SetLayout::suggestedBPM({0.25}), 0.5);
}

TEST(SetLayoutQueries, ShiftToItselfIsZero) {
    const SetLayout layout = threeTracks();
    for (double bar : {-10.0, 0.0, 50.0, 105.5, 150.0, 190.0, 243.0, 500.0}) {
        EXPECT_EQ(layout.shift(layout, bar), 0) << bar;
    }
    const SetLayout empty{120, {}};
    EXPECT_EQ(empty.shift(empty, 3), 0);
}

TEST(SetLayoutQueries, ShiftAfterLengtheningTransition) {
    const SetLayout older = threeTracks();
    // The transition into the second track grows by 8 bars: it starts 8 bars earlier, with its
    // cue in unchanged, and everything after it moves with it.
    SetLayout newer = older;
    newer.entries[1].overlapBars = 24;
    newer.entries[1].startBar = 92;
    newer.entries[2].startBar = 172;
    EXPECT_EQ(newer.shift(older, 150), -8);  // only the second track is heard there
    EXPECT_EQ(newer.shift(older, 50), 0);    // the first track did not move

    // Both tracks heard, but they moved by different amounts.
    EXPECT_EQ(newer.shift(older, 110), std::nullopt);

    SetLayout regridded = newer;
    regridded.entries[1].grid->bpm = 125;
    EXPECT_EQ(regridded.shift(older, 150), std::nullopt);

    SetLayout otherFile = newer;
    otherFile.entries[1].file = FileUrl::fromPath("/music/other.mp3");
    EXPECT_EQ(otherFile.shift(older, 150), std::nullopt);

    SetLayout removed = newer;
    removed.entries.erase(removed.entries.begin() + 1);
    EXPECT_EQ(removed.shift(older, 150), std::nullopt);
    EXPECT_EQ(SetLayout{}.shift(older, 150), std::nullopt);

    // Same move, but at the moved bar another track is heard as well.
    SetLayout crowded = newer;
    crowded.entries[2].startBar = 140;
    EXPECT_EQ(crowded.shift(older, 150), std::nullopt);
}

// A held position keeps to the music it stands on: the entry that came in last at the bar
// (the incoming one in a transition) and how far into it, found again wherever a new plan puts
// that entry.
TEST(SetLayoutQueries, PlacesFollowTheirEntry) {
    const SetLayout older = threeTracks();  // starts 0, 100 and 180; transitions of 16 bars
    const Uuid second = older.entries[1].id;
    EXPECT_EQ(older.place(50), (SetLayout::Place{older.entries[0].id, 50}));
    EXPECT_EQ(older.place(105.5), (SetLayout::Place{second, 5.5})) << "the track coming in";
    EXPECT_EQ(older.place(100), (SetLayout::Place{second, 0}));
    EXPECT_EQ(older.place(243), (SetLayout::Place{older.entries[2].id, 63}));
    EXPECT_EQ(older.place(244), std::nullopt) << "past the end";
    EXPECT_EQ(older.place(-0.5), std::nullopt);

    // The second track moved 8 bars earlier and its analysis came (a grid of its own).
    SetLayout moved = older;
    moved.entries[1].startBar = 92;
    moved.entries[1].grid = BeatGrid{126, 0.2, 0, 0.5};
    moved.entries[2].startBar = 172;
    // Shorter than the offset: its end. Removed, or taking no time: the next track's start.
    SetLayout shortened = older;
    shortened.entries[1].cueOutBar = 4;
    SetLayout removed = older;
    removed.entries.erase(removed.entries.begin() + 1);
    removed.entries[1].startBar = 100;
    SetLayout failed = removed;
    failed.entries.insert(failed.entries.begin() + 1, placed(100, 0, 0, 0, std::nullopt));
    failed.entries[1].id = second;
    SetLayout lastGone = older;
    lastGone.entries.pop_back();

    const struct {
        const char* name;
        const SetLayout& newer;
        double bar;
        std::optional<double> expected;
    } cases[] = {
        {"unchanged", older, 105.5, 105.5},
        {"moved with its entry", moved, 105.5, 97.5},
        {"the entry before did not move", moved, 50, 50},
        {"at most the entry's end", shortened, 110, 104},
        {"removed: the next one's start", removed, 110, 100},
        {"failed: the next one's start", failed, 110, 100},
        {"nothing after the one removed", lastGone, 200, std::nullopt},
        {"nothing sounds there", older, 300, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.newer.followed(older, c.bar), c.expected);
    }
    EXPECT_EQ(moved.barOf({Uuid::random(), 3}), std::nullopt) << "an entry it does not have";
}
