/*
 * Checks how a planned set layout becomes the show timeline: which entries turn into tracks, and
 * how their track bars are moved to set bars. The builder takes the layout together with a map
 * from entry id to track info, so entries and analyses are joined by id. The helpers make entries
 * with fresh ids and one shared analysis whose numbers reveal which bar they came from. The cases
 * go from an ordinary layout through empty and overhanging cue spans to bars near the 64-bit
 * limits.
 */
#include "protocol/ShowTimelineBuilder.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The random id keeps entries apart in the info map. Overlap and bass swap keep their defaults
// unless a test sets them, and analysed = false leaves the entry without a grid.
PlacedEntry placed(std::int64_t startBar, std::int64_t cueIn, std::int64_t cueOut, bool analysed = true) {
    PlacedEntry e;
    e.id = Uuid::random();
    e.file = FileUrl::fromPath("/m/a.mp3");
    e.startBar = startBar;
    e.cueInBar = cueIn;
    e.cueOutBar = cueOut;
    if (analysed) e.grid = BeatGrid{124, 0.1, 0, 0.9};
    return e;
}

TrackAnalysis analysis() {
    TrackAnalysis a;
    a.sections = {{Phase::intro, 0, 16}, {Phase::drop, 64, 80}, {Phase::outro, 80, 96}};
    // Bar i has the kick value i/100, so an expected value names its source bar: 0.08 can only be
    // track bar 8.
    for (int i = 0; i < 96; ++i) a.kickPresence.push_back(static_cast<float>(i) / 100);
    return a;
}

}  // namespace

TEST(ShowTimelineBuilder, PlacesSectionsAndKicksInSetBars) {
    PlacedEntry e = placed(96, 8, 72);
    e.overlapBars = 16;
    e.bassSwapBar = 4;
    // Has neither a grid nor an analysis, so it yields no track, yet its end at 150 + 40 = 190
    // sets the length of the show.
    PlacedEntry last = placed(150, 0, 40, false);
    ShowTimelineBuilder::TrackInfo info{std::make_shared<const TrackAnalysis>(analysis()), "Song", "Artist", CamelotKey{11, CamelotKey::Mode::major}, 7};
    ShowTimelineBuilder::TrackInfo unanalysed{nullptr, "Other", std::nullopt, std::nullopt, std::nullopt};
    const ShowTimeline show = ShowTimelineBuilder::build(SetLayout{124, {e, last}}, {{e.id, info}, {last.id, unanalysed}});
    EXPECT_EQ(show.bpm, 124);
    EXPECT_EQ(show.totalBars, 190) << "the skipped last entry still counts";
    ASSERT_EQ(show.tracks.size(), 1u);
    const ShowTrack& t = show.tracks[0];
    EXPECT_EQ(t.startBar, 96);
    EXPECT_EQ(t.endBar, 160);
    // The swap bar counts from the entry's start: 96 + 4 = 100. The overlap of 16 does not enter
    // into it.
    EXPECT_EQ(t.bassBar, 100);
    EXPECT_EQ(t.key, "11B");
    EXPECT_EQ(t.energy, 7);
    ASSERT_EQ(t.sections.size(), 2u);
    // A track bar b lands on set bar 96 + b - 8. The intro 0 to 16 is cut to 8 to 16 and becomes
    // 96 to 104; the drop 64 to 80 is cut at the cue-out 72 and becomes 152 to 160. The outro
    // starts at 80, past the cue-out, and disappears.
    EXPECT_EQ(t.sections[0], ShowSection(ShowPhase::intro, 96, 104));
    EXPECT_EQ(t.sections[1], ShowSection(ShowPhase::drop, 152, 160));
    ASSERT_EQ(t.kick.size(), 64u);
    EXPECT_FLOAT_EQ(t.kick[0], 0.08f);
}

TEST(ShowTimelineBuilder, EdgeCases) {
    EXPECT_TRUE(ShowTimelineBuilder::build(SetLayout{120, {}}, {}).tracks.empty());
    EXPECT_EQ(ShowTimelineBuilder::build(SetLayout{120, {}}, {}).totalBars, 0);

    PlacedEntry empty = placed(0, 8, 8);
    // Six bars long, from two bars before the track begins.
    PlacedEntry early = placed(10, -2, 4);
    PlacedEntry plain = placed(20, 0, 200);
    ShowTimelineBuilder::TrackInfo info{std::make_shared<const TrackAnalysis>(analysis()), "T", std::nullopt, std::nullopt, std::nullopt};
    const ShowTimeline show =
        ShowTimelineBuilder::build(SetLayout{120, {empty, early, plain}}, {{empty.id, info}, {early.id, info}, {plain.id, info}});
    ASSERT_EQ(show.tracks.size(), 2u) << "an empty cue span is left out";
    EXPECT_EQ(show.tracks[0].kick[0], 0.0f) << "bars before track bar 0 have no kick";
    // This is track bar 0, where the analysis itself holds 0/100.
    EXPECT_EQ(show.tracks[0].kick[2], 0.0f);
    EXPECT_EQ(show.tracks[0].bassBar, 10) << "no swap and no overlap: bass from the first bar";
    // The last of the 200 bars is track bar 199, while the analysis has kicks for 96 bars.
    EXPECT_EQ(show.tracks[1].kick.back(), 0.0f) << "bars past the analysed kicks have none";
    EXPECT_FALSE(show.tracks[1].key);
    EXPECT_EQ(ShowTimelineBuilder::keyText(CamelotKey{8, CamelotKey::Mode::minor}), "8A");
}

// Damaged analysis records on disk reach the show through the planner: spans no audio file can
// have and bars at the ends of the 64-bit range.
TEST(ShowTimelineBuilder, AbsurdSpansAreLeftOut) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    ShowTimelineBuilder::TrackInfo info{std::make_shared<const TrackAnalysis>(analysis()), "T", std::nullopt, std::nullopt, std::nullopt};
    // This entry and the next sit on either side of the limit: a span of exactly longestTrackBars
    // is kept, one bar more is dropped.
    PlacedEntry longest = placed(0, 0, ShowTimelineBuilder::longestTrackBars);
    PlacedEntry tooLong = placed(0, 0, ShowTimelineBuilder::longestTrackBars + 1);
    // Its end would be largest - 4 + 8, which does not fit in 64 bits, so the entry is left out.
    PlacedEntry atTheEnd = placed(largest - 4, 0, 8);
    // The cue bars are extreme but the span is just 4 bars and ends at set bar 104, so the track
    // stays. Its bass bar, 100 + largest, would overflow and is expected to stop at largest. No
    // section lies that far before bar 0.
    PlacedEntry farCue = placed(100, -largest, -largest + 4);
    farCue.bassSwapBar = largest;
    const ShowTimeline show = ShowTimelineBuilder::build(
        SetLayout{120, {longest, tooLong, atTheEnd, farCue}},
        {{longest.id, info}, {tooLong.id, info}, {atTheEnd.id, info}, {farCue.id, info}});
    ASSERT_EQ(show.tracks.size(), 2u);
    EXPECT_EQ(show.tracks[0].id, longest.id);
    EXPECT_EQ(show.tracks[0].kick.size(), std::size_t(ShowTimelineBuilder::longestTrackBars));
    EXPECT_EQ(show.tracks[1].id, farCue.id);
    EXPECT_EQ(show.tracks[1].bassBar, largest);
    EXPECT_TRUE(show.tracks[1].sections.empty());

    // A cache entry whose grid claims 2.2e13 bpm over six hours: a quadrillion bars, planned
    // whole since nothing else bounds them.
    TrackAnalysis damaged;
    damaged.duration = 21713.333333333332;
    damaged.grid = BeatGrid{21990238676585.445, 0.5, 0, 0.775};
    damaged.waveform = Waveform{1, std::vector<std::uint8_t>(22, 200), std::vector<std::uint8_t>(22, 120),
                                std::vector<std::uint8_t>(22, 60)};
    SetEntry entry;
    entry.id = Uuid::random();
    entry.file = FileUrl::fromPath("/m/damaged.mp3");
    // The planner gets a pointer to the analysis, so damaged has to outlive this call.
    const SetLayout layout = SetLayout::planned(124, {entry}, {{entry.id, {&damaged, 200.0}}}, 8, {SwapBand::low});
    ASSERT_EQ(layout.entries.size(), 1u);
    // Shows that the planner passes the huge span on, so the empty result below is the builder's
    // doing.
    EXPECT_GT(layout.entries[0].cueOutBar, ShowTimelineBuilder::longestTrackBars);
    EXPECT_TRUE(ShowTimelineBuilder::build(layout, {{entry.id, {std::make_shared<const TrackAnalysis>(damaged), "T", std::nullopt, std::nullopt, std::nullopt}}}).tracks.empty());
}
