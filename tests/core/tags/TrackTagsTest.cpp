/*
 * Checks that TrackTags survives the trip to JSON and back. Absent members are left out when
 * writing and stay absent when reading, and a member of the wrong type raises JsonCoding::Failure.
 */
#include "tags/TrackTags.h"

#include <gtest/gtest.h>

TEST(TrackTags, JsonLeavesAbsentMembersOut) {
    EXPECT_EQ(JsonCoding::write(Json(TrackTags{.title = "Song"})), R"({"title":"Song"})");
    EXPECT_EQ(JsonCoding::write(Json(TrackTags{})), "{}");
    const TrackTags full{.title = "T", .artist = "A", .genre = "G", .key = CamelotKey{8, CamelotKey::Mode::minor},
                         .energy = 6, .bpm = 128.5, .rating = 3};
    EXPECT_EQ(JsonCoding::write(Json(full)),
              R"({"title":"T","artist":"A","genre":"G","key":{"number":8,"mode":"A"},"energy":6,"bpm":128.5,"rating":3})");
    EXPECT_EQ(JsonCoding::parse(JsonCoding::write(Json(full))).get<TrackTags>(), full);
}

TEST(TrackTags, JsonDecoding) {
    EXPECT_EQ(JsonCoding::parse("{}").get<TrackTags>(), TrackTags{});
    // Null counts as absent, the unknown "other" is ignored, and 6.0 passes as a whole number
    // because it has no fraction.
    EXPECT_EQ(JsonCoding::parse(R"({"title":null,"bpm":124,"energy":6.0,"other":[1]})").get<TrackTags>(),
              (TrackTags{.energy = 6, .bpm = 124.0}));
    for (const char* wrong : {R"({"title":5})", R"({"energy":"6"})", R"({"energy":6.5})", R"({"energy":true})",
                              R"({"bpm":"128"})", R"({"bpm":true})", R"({"rating":[3]})", R"({"key":"8A"})",
                              R"({"key":{"number":8,"mode":"C"}})", R"([])"}) {
        // Nothing is converted: 6.5 is not rounded, and neither numeric text nor true counts as a
        // number.
        EXPECT_THROW(JsonCoding::parse(wrong).get<TrackTags>(), JsonCoding::Failure) << wrong;
    }
}
