/*
 * Checks where each frequency band swaps within a transition: the bars derived from the overlap,
 * and the JSON and raw-name forms of the bands.
 */
#include "set/Swaps.h"
#include "set/TransitionPlanner.h"

#include <gtest/gtest.h>

// The fade is a quarter of the overlap, rounded to nearest with halves going up, and at least 1
// once there is an overlap: 10 gives 2.5 and so 3, while 1 still gives 1.
TEST(BandSwaps, AutomaticFadeBars) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {6, 2}, {10, 3}, {14, 4}, {16, 4}, {24, 6}, {32, 8},
    };
    for (const auto& [overlap, fade] : cases) EXPECT_EQ(TransitionPlanner::automaticFadeBars(overlap), fade) << overlap;
}

// Low swaps at half the overlap and mid at three quarters, both rounded down; high takes the
// automatic fade length. For 7 that is 3, 5 and 2.
TEST(BandSwaps, AutomaticSwaps) {
    struct Case {
        std::int64_t overlap;
        Swaps expected;
    };
    const Case cases[] = {
        {16, {8, 12, 4}}, {1, {0, 0, 1}}, {0, {0, 0, 0}}, {10, {5, 7, 3}}, {32, {16, 24, 8}}, {7, {3, 5, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(Swaps::automatic(c.overlap), c.expected) << c.overlap;
}

TEST(BandSwaps, ComponentsByBand) {
    const Swaps swaps{1, std::nullopt, 3};
    EXPECT_EQ(swaps[SwapBand::low], 1);
    EXPECT_EQ(swaps[SwapBand::mid], std::nullopt);
    EXPECT_EQ(swaps[SwapBand::high], 3);
}

TEST(BandSwaps, JsonForms) {
    EXPECT_EQ(JsonCoding::write(Json(Swaps{std::nullopt, 5, std::nullopt})), R"({"mid":5})");
    EXPECT_EQ(JsonCoding::write(Json(Swaps{1, 2, 3})), R"({"bass":1,"mid":2,"high":3})");
    EXPECT_EQ(JsonCoding::parse(R"({"high":2,"bass":null})").get<Swaps>(), (Swaps{std::nullopt, std::nullopt, 2}));

    // A band list is written in band order, whatever order it was built in, and repeated bands
    // collapse when read.
    EXPECT_EQ(JsonCoding::write(Json(SwapBands{SwapBand::high, SwapBand::low})), R"(["low","high"])");
    EXPECT_EQ(JsonCoding::parse(R"(["mid","low","mid"])").get<SwapBands>(), (SwapBands{SwapBand::low, SwapBand::mid}));
    // "bass" is the key of the low component in Swaps, not a band name.
    for (const char* bad : {R"("Low")", R"("bass")", R"(1)"}) EXPECT_THROW((void)JsonCoding::parse(bad).get<SwapBand>(), JsonCoding::Failure) << bad;
}

TEST(BandSwaps, RawValues) {
    EXPECT_EQ(rawValue(SwapBand::low), "low");
    EXPECT_EQ(rawValue(SwapBand::mid), "mid");
    EXPECT_EQ(rawValue(SwapBand::high), "high");
    EXPECT_EQ(swapBandFromRawValue("high"), SwapBand::high);
    EXPECT_EQ(swapBandFromRawValue("Low"), std::nullopt);
    EXPECT_EQ(swapBandFromRawValue(""), std::nullopt);
}
