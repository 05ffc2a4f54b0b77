/*
 * Checks what a track reports as its sort item, its title and its pending state while tags,
 * analysis and status are filled in by hand on an otherwise empty track.
 */
#include "app/document/Track.h"

#include <gtest/gtest.h>

TEST(Track, OrdersByTheTagsKeyAndEnergyButTheAnalysedTempo) {
    const CamelotKey tagKey{8, CamelotKey::Mode::minor}, analysedKey{3, CamelotKey::Mode::major};
    TrackAnalysis analysis;
    analysis.grid.bpm = 126;
    analysis.detectedKey = analysedKey;
    analysis.detectedEnergy = 4;

    struct Case {
        bool tagged;
        bool analysed;
        SetOrder::Item expected;
    };
    // With both sources the item is the tag key, energy 7 and 126: the tagged tempo 122 loses to
    // the analysed one and counts just in the third case. With neither source the item equals a
    // default one.
    for (const Case c : {Case{true, true, {tagKey, 7, 126.0}}, Case{false, true, {analysedKey, 4, 126.0}},
                         Case{true, false, {tagKey, 7, 122.0}}, Case{false, false, {}}}) {
        Track track = Track::reading(SetEntry{});
        if (c.tagged) {
            track.tags.key = tagKey;
            track.tags.energy = 7;
            track.tags.bpm = 122;
        }
        if (c.analysed) track.analysis = std::make_shared<const TrackAnalysis>(analysis);
        EXPECT_EQ(track.orderItem(), c.expected) << c.tagged << c.analysed;
    }
}

TEST(Track, IsNamedByItsTitleElseItsFileName) {
    SetEntry entry;
    entry.file = FileUrl::fromPath("/music/Deep Cut.flac");
    Track track = Track::reading(entry);
    EXPECT_EQ(track.title(), "Deep Cut");
    track.tags.title = "Proper Title";
    EXPECT_EQ(track.title(), "Proper Title");
}

TEST(Track, IsPendingWhileReadingOrAnalysing) {
    EXPECT_TRUE(Track::Status::reading().isPending());
    EXPECT_TRUE(Track::Status::analyzing().isPending());
    EXPECT_FALSE(Track::Status::ready().isPending());
    EXPECT_FALSE(Track::Status::failed("x").isPending());
    // The message takes part in the comparison, so two failures with different texts are not
    // equal.
    EXPECT_NE(Track::Status::failed("x"), Track::Status::failed("y"));
}
