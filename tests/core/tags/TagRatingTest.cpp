/*
 * Checks the conversions between a track's rating of zero to three stars and the forms tags store
 * it in. Popularimeter numbers and Vorbis text are parsed to an optional star count, where an
 * empty optional means the text is no rating at all, unlike a rating of zero. The last test passes
 * the written values back through both parsers, so a change to one direction has to be matched in
 * the other.
 */
#include "tags/TagRating.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {
constexpr std::optional<std::int64_t> none = std::nullopt;
}

TEST(TagRating, CycleThroughTheStars) {
    EXPECT_EQ(TagRating::next(0), 1);
    EXPECT_EQ(TagRating::next(1), 2);
    EXPECT_EQ(TagRating::next(2), 3);
    EXPECT_EQ(TagRating::next(3), 0);
    EXPECT_EQ(TagRating::next(7), 0);
    EXPECT_TRUE(TagRating::stars.contains(0));
    EXPECT_TRUE(TagRating::stars.contains(3));
    EXPECT_FALSE(TagRating::stars.contains(4));
    EXPECT_FALSE(TagRating::stars.contains(-1));
}

TEST(TagRating, PopularimeterText) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> stars;
    };
    // The cases sit on both sides of each threshold: 1 to 31 is one star, 32 to 95 two, 96 to 255
    // three. 256 and -1 are refused, not clamped.
    const Case cases[] = {
        {"0", 0},    {"1", 1},     {"31", 1},    {"32", 2},   {"95", 2},    {"96", 3},    {"159", 3},
        {"160", 3},  {"196", 3},   {"224", 3},   {"255", 3},  {"+64", 2},   {"-0", 0},    {"0064", 2},
        {"256", none}, {"-1", none}, {" 1", none}, {"1 ", none}, {"64.0", none}, {"", none}, {"+", none},
        {"x", none}, {"99999999999999999999", none}, {"+-1", none},
    };
    for (const Case& c : cases) EXPECT_EQ(TagRating::starsFromPopularimeter(c.text), c.stars) << '"' << c.text << '"';
}

TEST(TagRating, VorbisText) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> stars;
    };
    // Two scales share one field. Up to 5 the number is the star count itself, rounded and capped
    // at 3, so 2.5 and 4 both give 3. Above 5 the results match a division by 20: 6 gives 0, 10
    // gives 1 and 50 gives 3.
    const Case cases[] = {
        {"0", 0},      {"0.49", 0},   {"3", 3},     {"4", 3},      {"5", 3},     {"2.5", 3},     {"2,5", 3},
        {"1.4", 1},    {"5.5", 0},    {"6", 0},     {"10", 1},     {"20", 1},    {"40", 2},      {"50", 3},
        {"60", 3},     {"100", 3},    {"128", 3},   {"1000", 3},   {"1e1", 1},   {"0x14", 1},    {"inf", 3},
        {"-1", none},  {"1 ", none},  {" 1", none}, {"good", none}, {"", none},  {"nan", none},  {"1,280.5", none},
    };
    for (const Case& c : cases) EXPECT_EQ(TagRating::starsFromVorbis(c.text), c.stars) << '"' << c.text << '"';
}

TEST(TagRating, WrittenValuesReadBack) {
    for (std::int64_t stars = 0; stars <= 3; ++stars) {
        const auto byte = TagRating::popularimeterBytes[static_cast<std::size_t>(stars)];
        EXPECT_EQ(TagRating::starsFromPopularimeter(std::to_string(byte)), stars);
        const auto vorbis = TagRating::vorbisValue(stars);
        // No stars means no value to write, so there is nothing to read back.
        if (stars == 0) {
            EXPECT_EQ(vorbis, std::nullopt);
        } else {
            ASSERT_TRUE(vorbis);
            EXPECT_EQ(*vorbis, std::to_string(stars * 20));
            EXPECT_EQ(TagRating::starsFromVorbis(*vorbis), stars);
        }
    }
    EXPECT_EQ(TagRating::vorbisValue(4), std::nullopt);
}
