#include "feed/ShowChange.h"

#include <gtest/gtest.h>

namespace {

ShowTrack shownTrack(std::uint8_t n, std::int64_t start, std::int64_t end, std::string title = "Track") {
    Uuid id;
    id.bytes[15] = n;
    id.bytes[6] = 0x40;
    return ShowTrack(id, std::move(title), std::nullopt, "8A", 5, start, end, start + 2,
                     {ShowSection(ShowPhase::intro, start, start + 1), ShowSection(ShowPhase::drop, start + 1, end)},
                     std::vector<float>(static_cast<std::size_t>(end - start), 0.5f));
}

}  // namespace

// A track that moved by whole bars is the same track moved: its span, bass bar and sections
// move, its kicks (counted from its start) stay; anything else makes it another track.
TEST(ShowChange, OnlyTheChangedTracksTravelAndTheRestMove) {
    const ShowTimeline old(124, 20, {shownTrack(1, 0, 8), shownTrack(2, 6, 14), shownTrack(3, 12, 20)});
    const ShowTimeline now(124, 24, {shownTrack(1, 0, 8), shownTrack(2, 6, 18, "Longer"), shownTrack(3, 16, 24)});
    const ShowChange change = ShowChange::between(old, now);
    EXPECT_EQ(change.tracks.from, 1);
    EXPECT_EQ(change.tracks.removed, 1);
    ASSERT_EQ(change.tracks.items.size(), 1u);
    EXPECT_EQ(change.tracks.items[0].title, "Longer");
    EXPECT_EQ(change.tracks.shift, 4);
    EXPECT_EQ(change.totalBars, 24);
    ShowTimeline applied = old;
    ASSERT_TRUE(change.applyTo(applied));
    EXPECT_EQ(applied, now);
    EXPECT_EQ(JsonCoding::parse(JsonCoding::write(Json(change))).get<ShowChange>(), change);

    // Other kicks at the moved place are another track.
    ShowTimeline otherKicks = now;
    otherKicks.tracks[2].kick[0] = 1;
    EXPECT_EQ(ShowChange::between(old, otherKicks).tracks.removed, 2);

    // A change that does not fit the show held changes nothing.
    ShowTimeline shorter(124, 8, {shownTrack(1, 0, 8)});
    EXPECT_FALSE(change.applyTo(shorter));
    EXPECT_EQ(shorter, ShowTimeline(124, 8, {shownTrack(1, 0, 8)}));
}
