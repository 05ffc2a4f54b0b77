/*
 * Checks how a show answers questions by bar and by time: which tracks sound, which one leads, and
 * what phase and kick a track has at a bar. The helpers build small tracks whose ids and kicks
 * encode their own numbers, so a wrong answer shows which track or bar it came from. Most cases
 * sit on the edges of half-open spans, where an end bar no longer belongs. The rest cover track
 * data that skipped the constructor's checks, the playback clock, and constructor arguments that
 * end the process.
 */
#include "feed/FeedState.h"
#include "feed/ShowTimeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Uuid idOf(int n) {
    Uuid id;
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

// Gives bar startBar + k the kick k / 100, one value for each bar of the span, since the
// constructor stops on any other count. For a track from bar 10, bar 13 holds 0.03.
ShowTrack track(int n, std::int64_t startBar, std::int64_t endBar, std::int64_t bassBar, std::vector<ShowSection> sections = {}) {
    std::vector<float> kick;
    for (std::int64_t bar = startBar; bar < endBar; ++bar) kick.push_back(static_cast<float>(bar - startBar) / 100.0f);
    return ShowTrack(idOf(n), "T" + std::to_string(n), std::nullopt, std::nullopt, std::nullopt, startBar, endBar, bassBar,
                     std::move(sections), std::move(kick));
}

// Returns the last id byte of each track, the number given to track(), in the order received.
std::vector<int> titlesOf(const std::vector<const ShowTrack*>& tracks) {
    std::vector<int> numbers;
    for (const ShowTrack* t : tracks) numbers.push_back(t->id.bytes[15]);
    return numbers;
}

}  // namespace

TEST(ShowTimeline, BarsFromSetTime) {
    const ShowTimeline show(120, 0, {});
    // At 120 beats a minute a beat lasts 0.5 s, so a bar of four beats lasts 2 s and second 3
    // falls at bar 1.5.
    EXPECT_EQ(show.barDuration(), 2.0);
    EXPECT_EQ(show.bar(0), 0.0);
    EXPECT_EQ(show.bar(3), 1.5);
    EXPECT_EQ(show.bar(-4), -2.0);
    EXPECT_EQ(show.bar(1000), 500.0);  // past the end is not clamped
}

TEST(ShowTimeline, SoundingAndLeadingTracks) {
    // A plays bars 0..80, B comes in at 48 with its bass at 64, C plays alone later.
    const ShowTimeline show(124, 120, {track(1, 0, 80, 0), track(2, 48, 112, 64), track(3, 112, 120, 116)});
    // A leading value of 0 stands for no track, so the numbers given to track() start at 1.
    struct Case { std::int64_t bar; std::vector<int> sounding; int leading; };
    const Case cases[] = {
        {-1, {}, 0},
        {0, {1}, 1},
        {48, {1, 2}, 1},
        {63, {1, 2}, 1},
        {64, {1, 2}, 2},
        {79, {1, 2}, 2},
        {80, {2}, 2},      // A's end bar is no longer A's
        {112, {3}, 3},     // C has not reached its bass bar: the first sounding track leads
        {120, {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titlesOf(show.tracksAt(c.bar)), c.sounding) << c.bar;
        const ShowTrack* leading = show.leadingTrack(c.bar);
        EXPECT_EQ(leading ? leading->id.bytes[15] : 0, c.leading) << c.bar;
    }
    // Two tracks sounding, neither with its bass in: the earlier one leads.
    const ShowTimeline early(124, 40, {track(1, 0, 40, 8), track(2, 4, 40, 16)});
    EXPECT_EQ(early.leadingTrack(6)->id, idOf(1));
}

TEST(ShowTrack, PhaseAndKickAtABar) {
    const ShowTrack t = track(1, 10, 20, 10,
                              {ShowSection(ShowPhase::intro, 10, 14), ShowSection(ShowPhase::drop, 12, 16),
                               ShowSection(ShowPhase::outro, 17, 20)});
    struct Case { std::int64_t bar; std::optional<ShowPhase> phase; float kick; };
    const Case cases[] = {
        {9, std::nullopt, 0},
        {10, ShowPhase::intro, 0},
        {13, ShowPhase::intro, 0.03f},  // overlapping sections: the earlier one wins
        {14, ShowPhase::drop, 0.04f},
        {16, std::nullopt, 0.06f},      // a gap between sections
        {19, ShowPhase::outro, 0.09f},
        {20, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.phase(c.bar), c.phase) << c.bar;
        // Exact comparison holds because 3.0f / 100.0f rounds to the same float as the literal
        // 0.03f.
        EXPECT_EQ(t.kickAt(c.bar), c.kick) << c.bar;
    }
}

TEST(ShowTrack, QueriesStaySafeOnTracksReadFromTheWire) {
    ShowTrack shortKick = JsonCoding::parse(
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"x","startBar":4,"endBar":10,"bassBar":4,"sections":[],"kick":[0.5]})")
                              .get<ShowTrack>();
    EXPECT_EQ(shortKick.kickAt(4), 0.5f);
    EXPECT_EQ(shortKick.kickAt(5), 0.0f);
    EXPECT_EQ(shortKick.kickAt(9), 0.0f);
    // Assigning the fields directly gets past the constructor, which would stop on a start after
    // the end.
    ShowTrack reversed = shortKick;
    reversed.startBar = 10;
    reversed.endBar = 4;
    EXPECT_EQ(reversed.kickAt(7), 0.0f);
    EXPECT_EQ(reversed.phase(7), std::nullopt);
    reversed.startBar = std::numeric_limits<std::int64_t>::min();
    reversed.endBar = std::numeric_limits<std::int64_t>::max();
    // This bar lies inside the span, but its distance from startBar does not fit in a signed
    // 64-bit integer, so a plain subtraction would overflow.
    EXPECT_EQ(reversed.kickAt(std::numeric_limits<std::int64_t>::max() - 1), 0.0f);
}

TEST(FeedState, TimeAtAHostTime) {
    const FeedState sounding{.isSounding = true, .currentTime = 30, .hostTime = 100, .levels = std::nullopt};
    EXPECT_EQ(sounding.time(100.5), 30.5);
    // A host time before the state's own counts backwards: 30 + (99 - 100) = 29.
    EXPECT_EQ(sounding.time(99), 29.0);
    const FeedState still{.isSounding = false, .currentTime = 30, .hostTime = 100, .levels = std::nullopt};
    EXPECT_EQ(still.time(0), 30.0);
    EXPECT_EQ(still.time(1e9), 30.0);
}

TEST(ShowTimelineDeathTest, BrokenInvariantsStopTheProgram) {
    EXPECT_DEATH(ShowTimeline(0, 0, {}), "tempo");
    // NaN compares false with everything, so a check for tempo <= 0 alone would let it through.
    EXPECT_DEATH(ShowTimeline(std::nan(""), 0, {}), "tempo");
    EXPECT_DEATH(ShowSection(ShowPhase::drop, 4, 4), "section");
    // Three kicks for four bars.
    EXPECT_DEATH(ShowTrack(idOf(1), "t", std::nullopt, std::nullopt, std::nullopt, 0, 4, 0, {}, {1, 1, 1}), "kick");
    EXPECT_DEATH(ShowTrack(idOf(1), "t", std::nullopt, std::nullopt, std::nullopt, 4, 2, 0, {}, {}), "start");
}
