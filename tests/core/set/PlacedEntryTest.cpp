/*
 * Checks the values a placed entry derives from its bars, its equality, and the JSON form it
 * shares with the layout that holds it. One sample entry feeds the tests, and each test alters its
 * own copy.
 */
#include "set/PlacedEntry.h"
#include "set/SetLayout.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

// The fixed id lets the JSON test compare whole text. The sum 0.1 + 0.2 is a double that differs
// from 0.3 in its last bits, so a writer that rounds would be noticed.
PlacedEntry sampleEntry() {
    return PlacedEntry(*Uuid::parse("00000000-0000-4000-8000-000000000001"), FileUrl::fromPath("/music/a.mp3"), 100, 4, 68, 16,
                       Swaps{8, std::nullopt, 4}, SwapBands{SwapBand::mid}, 4, 3, 72, BeatGrid{124.3, 0.1 + 0.2, -1, 0.77});
}

}  // namespace

TEST(PlacedEntry, DerivedValues) {
    const PlacedEntry entry = sampleEntry();
    // The origin is where the track's bar 0 falls in the set: start 100 minus cue in 4. The end
    // adds the played length, 100 + (68 - 4) = 164.
    EXPECT_EQ(entry.trackOrigin(), 96);
    EXPECT_EQ(entry.endBar(), 164);
    EXPECT_EQ(entry.lengthBars(), 64);
    EXPECT_EQ(entry.swaps(), (Swaps{8, std::nullopt, 4}));
    EXPECT_EQ(entry.bassSwapBar, 8);
    EXPECT_EQ(entry.midSwapBar, std::nullopt);
}

TEST(PlacedEntry, JsonForm) {
    PlacedEntry entry = sampleEntry();
    entry.bassSwapBar.reset();
    entry.grid.reset();
    // Absent optionals leave no key at all, so neither the bass and mid swaps nor the grid appear
    // as null. The key order is part of the comparison.
    EXPECT_EQ(JsonCoding::write(Json(entry)),
              R"({"id":"00000000-0000-4000-8000-000000000001","file":"file:///music/a.mp3","startBar":100,"cueInBar":4,)"
              R"("cueOutBar":68,"overlapBars":16,"highSwapBar":4,"unswappedBands":["mid"],"fadeInBars":4,"fadeOutBars":3,"barCount":72})");
    EXPECT_EQ(JsonCoding::parse(JsonCoding::write(Json(entry))).get<PlacedEntry>(), entry);

    // Grids travel with every bit of their doubles.
    const PlacedEntry full = sampleEntry();
    const PlacedEntry back = JsonCoding::parse(JsonCoding::write(Json(full))).get<PlacedEntry>();
    EXPECT_EQ(back, full);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.grid->firstDownbeat), std::bit_cast<std::uint64_t>(0.1 + 0.2));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.grid->bpm), std::bit_cast<std::uint64_t>(124.3));
}

TEST(PlacedEntry, Decoding) {
    const Json good = sampleEntry();
    Json withoutMid = good;
    withoutMid.erase("midSwapBar");
    EXPECT_EQ(withoutMid.get<PlacedEntry>().midSwapBar, std::nullopt);

    for (const char* key : {"barCount", "id", "file", "startBar", "cueInBar", "cueOutBar", "overlapBars", "unswappedBands",
                            "fadeInBars", "fadeOutBars"}) {
        // A fresh copy each round keeps exactly one key missing, so the failure can only come from
        // that key.
        Json missing = good;
        missing.erase(key);
        try {
            (void)missing.get<PlacedEntry>();
            ADD_FAILURE() << "decoded without " << key;
        } catch (const JsonCoding::Failure& f) {
            EXPECT_EQ(f.failureCase, JsonCoding::Failure::Case::missingKey) << key;
        }
    }
    // A malformed grid must fail the whole entry, although an absent one is accepted.
    Json wrong = good;
    wrong["grid"]["bpm"] = "fast";
    EXPECT_THROW((void)wrong.get<PlacedEntry>(), JsonCoding::Failure);
}

TEST(PlacedEntry, EqualityComparesBandsAsSets) {
    PlacedEntry a = sampleEntry();
    PlacedEntry b = sampleEntry();
    a.unswappedBands = {SwapBand::high, SwapBand::mid};
    b.unswappedBands = {SwapBand::mid, SwapBand::high};
    EXPECT_EQ(a, b);
    b.grid->confidence = 0.78;
    EXPECT_NE(a, b);
    // Copying a back undoes the confidence change, leaving the missing grid as the only
    // difference.
    b = a;
    b.grid.reset();
    EXPECT_NE(a, b);
}

TEST(SetLayout, JsonForm) {
    const SetLayout layout{126.5, {sampleEntry(), sampleEntry()}};
    const std::string text = JsonCoding::write(Json(layout));
    // The first 24 characters end at the opening bracket of the entries, which pins the key order
    // without repeating both entries.
    EXPECT_EQ(text.substr(0, 24), R"({"bpm":126.5,"entries":[)");
    EXPECT_EQ(JsonCoding::parse(text).get<SetLayout>(), layout);
    EXPECT_THROW((void)JsonCoding::parse(R"({"bpm":120})").get<SetLayout>(), JsonCoding::Failure);
    EXPECT_THROW((void)JsonCoding::parse(R"({"entries":[]})").get<SetLayout>(), JsonCoding::Failure);
}
