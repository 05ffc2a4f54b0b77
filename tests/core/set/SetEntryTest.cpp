/*
 * Checks the stored form of a set entry, in which an absent optional means that a value is left
 * automatic. The tests change entries through band switching, swap writing, splitting and
 * resetting, then compare the result with a copy or with an entry built by hand. The JSON tests
 * rely on the same distinction: absent values leave no key, null reads as absent, and malformed
 * values are refused with a specific failure case.
 */
#include "set/SetEntry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Only the id and file are set, so whatever a test finds in the other fields was put there by the
// test. The space in the file name exercises the percent-encoding of the file URL.
SetEntry plainEntry() {
    SetEntry entry;
    entry.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    entry.file = FileUrl::fromPath("/music/My Track.mp3");
    return entry;
}

// Keys come back in iteration order, which lets the JSON test check the order of the fields as
// well as their presence.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace

// Automatic stands for the low band alone. Turning mid on from automatic therefore gives low and
// mid, and turning it off again leaves just low, which is stored as absent rather than as a list.
// An empty list is different: it records that nothing swaps.
TEST(SetEntry, TurningBandSwapsOnAndOff) {
    using Bands = std::optional<SwapBands>;
    struct Step {
        SwapBand band;
        bool on;
        Bands expected;
    };
    struct Case {
        const char* name;
        Bands start;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"low on keeps automatic", std::nullopt, {{SwapBand::low, true, std::nullopt}}},
        {"low off stores empty", std::nullopt, {{SwapBand::low, false, SwapBands{}}}},
        {"mid on then off",
         std::nullopt,
         {{SwapBand::mid, true, SwapBands{SwapBand::low, SwapBand::mid}}, {SwapBand::mid, false, std::nullopt}}},
        {"high on from empty", SwapBands{}, {{SwapBand::high, true, SwapBands{SwapBand::high}}}},
        {"low back on from empty", SwapBands{}, {{SwapBand::low, true, std::nullopt}}},
        {"high off when absent", std::nullopt, {{SwapBand::high, false, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SetEntry entry = plainEntry();
        entry.swappedBands = c.start;
        // The steps of a case run on the same entry, so each one starts from the result of the one
        // before.
        for (const Step& step : c.steps) {
            entry.setSwapping(step.band, step.on);
            EXPECT_EQ(entry.swappedBands, step.expected) << c.name;
        }
    }
}

TEST(SetEntry, SetSwapsWritesOnlyPresentComponents) {
    SetEntry entry = plainEntry();
    entry.bassSwapBar = 3;
    entry.highSwapBar = 9;
    // An absent component means "leave this bar alone", not "clear it", so empty swaps change
    // nothing.
    entry.setSwaps(Swaps{});
    EXPECT_EQ(entry.bassSwapBar, 3);
    EXPECT_EQ(entry.midSwapBar, std::nullopt);
    EXPECT_EQ(entry.highSwapBar, 9);
    entry.setSwaps(Swaps{std::nullopt, 5, 1});
    EXPECT_EQ(entry.bassSwapBar, 3);
    EXPECT_EQ(entry.midSwapBar, 5);
    EXPECT_EQ(entry.highSwapBar, 1);

    // swapBar yields a pointer to the member that belongs to the band. The bands count from 0 in
    // the order low, mid, high, so the distinct values 20, 21 and 22 would expose two bands
    // sharing or exchanging a field.
    for (SwapBand band : allSwapBands) entry.*SetEntry::swapBar(band) = 20 + static_cast<int>(band);
    EXPECT_EQ(entry.bassSwapBar, 20);
    EXPECT_EQ(entry.midSwapBar, 21);
    EXPECT_EQ(entry.highSwapBar, 22);
}

TEST(SetEntry, SplitAndReset) {
    SetEntry entry = plainEntry();
    entry.cueInBar = 4;
    entry.overlapBars = 16;
    entry.fadeInBars = 2;
    entry.swappedBands = SwapBands{};
    // Taken before the split, so that the later comparison covers every field that equality looks
    // at.
    SetEntry original = entry;

    // The split shortens this entry in place and returns the rest under a new id. Both meet at bar
    // 40, the cue out of one and the cue in of the other. The new piece starts without transition
    // decisions, since those belong to the way into the first part.
    const SetEntry piece = entry.split(40);
    EXPECT_NE(piece.id, entry.id);
    EXPECT_EQ(piece.file, entry.file);
    EXPECT_EQ(piece.cueInBar, 40);
    EXPECT_EQ(piece.cueOutBar, std::nullopt);
    EXPECT_EQ(piece.overlapBars, std::nullopt);
    EXPECT_EQ(piece.fadeInBars, std::nullopt);
    EXPECT_EQ(piece.swappedBands, std::nullopt);
    EXPECT_EQ(entry.cueOutBar, 40);
    original.cueOutBar = 40;
    EXPECT_EQ(entry, original);  // this entry keeps its own transition decisions

    // With an explicit cue out, the end moves to the tail: 90 goes to the new piece and 60 becomes
    // the end of the shortened one.
    SetEntry later = piece;
    later.cueOutBar = 90;
    const SetEntry tail = later.split(60);
    EXPECT_EQ(tail.cueOutBar, 90);
    EXPECT_EQ(later.cueOutBar, 60);

    entry.bassSwapBar = 1;
    entry.midSwapBar = 2;
    entry.highSwapBar = 3;
    entry.fadeOutBars = 4;
    // Clears the overlap, the three swap bars, the band list and both fades. The fade out goes
    // too, as it is stored with the transition into this entry. The cue bars stay, because they
    // say what is played and not how it is mixed.
    entry.resetTransitionIn();
    SetEntry expected = plainEntry();
    expected.cueInBar = 4;
    expected.cueOutBar = 40;
    EXPECT_EQ(entry, expected);
}

TEST(SetEntry, JsonForm) {
    SetEntry entry = plainEntry();
    const Json lean = entry;
    EXPECT_EQ(keysOf(lean), (std::vector<std::string>{"id", "file"}));
    // Ids are written in upper case although this one was parsed from lower case.
    EXPECT_EQ(lean.at("id"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(lean.at("file"), "file:///music/My%20Track.mp3");
    EXPECT_EQ(lean.get<SetEntry>(), entry);

    entry.cueInBar = -2;
    entry.cueOutBar = 130;
    entry.overlapBars = 24;
    entry.bassSwapBar = 12;
    entry.midSwapBar = 16;
    entry.highSwapBar = 8;
    entry.swappedBands = SwapBands{SwapBand::high, SwapBand::low};
    entry.fadeInBars = 6;
    entry.fadeOutBars = 5;
    const Json full = entry;
    // This order is not alphabetical, so it also shows that the JSON object keeps its keys as they
    // were inserted.
    EXPECT_EQ(keysOf(full), (std::vector<std::string>{"id", "file", "cueInBar", "cueOutBar", "overlapBars", "bassSwapBar",
                                                      "midSwapBar", "highSwapBar", "swappedBands", "fadeInBars", "fadeOutBars"}));
    EXPECT_EQ(JsonCoding::parse(JsonCoding::write(full)).get<SetEntry>(), entry);

    // An empty band list is a decision (nothing swaps); a missing one means automatic.
    const auto empty = JsonCoding::parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","file":"file:///a.mp3","swappedBands":[]})")
                           .get<SetEntry>();
    // This has to stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(empty.swappedBands.has_value());
    EXPECT_TRUE(empty.swappedBands->empty());
    const auto automatic = JsonCoding::parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","file":"file:///a.mp3","swappedBands":null,"cueInBar":null,"extra":{}})")
                               .get<SetEntry>();
    // The text also carries an unknown key, which is ignored rather than refused.
    EXPECT_EQ(automatic.swappedBands, std::nullopt);
    EXPECT_EQ(automatic.cueInBar, std::nullopt);
    EXPECT_NE(empty, automatic);
}

TEST(SetEntry, JsonDecodingFailures) {
    // Left without its closing brace, so that each case can append one more field and close the
    // object itself.
    const std::string prefix = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","file":"file:///a.mp3")";
    struct Case {
        std::string text;
        JsonCoding::Failure::Case failure;
    };
    // The numeric cases guard against silent conversion: 2.5 must not be truncated, true must not
    // become 1, and 18446744073709551615, which is 2^64 - 1, must not wrap to -1 in a signed
    // 64-bit bar. A list with an unknown band name fails differently from a value that is not a
    // list.
    const Case cases[] = {
        {R"({"file":"file:///a.mp3"})", JsonCoding::Failure::Case::missingKey},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})", JsonCoding::Failure::Case::missingKey},
        {R"({"id":"not an id","file":"file:///a.mp3"})", JsonCoding::Failure::Case::wrongType},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","file":"https://example.com/a.mp3"})", JsonCoding::Failure::Case::wrongType},
        {prefix + R"(,"cueInBar":"4"})", JsonCoding::Failure::Case::wrongType},
        {prefix + R"(,"cueInBar":2.5})", JsonCoding::Failure::Case::wrongType},
        {prefix + R"(,"cueInBar":1e300})", JsonCoding::Failure::Case::wrongType},
        {prefix + R"(,"cueInBar":18446744073709551615})", JsonCoding::Failure::Case::wrongType},
        {prefix + R"(,"overlapBars":true})", JsonCoding::Failure::Case::wrongType},
        {prefix + R"(,"swappedBands":["low","bass"]})", JsonCoding::Failure::Case::unknownCase},
        {prefix + R"(,"swappedBands":"low"})", JsonCoding::Failure::Case::wrongType},
    };
    for (const Case& c : cases) {
        try {
            (void)JsonCoding::parse(c.text).get<SetEntry>();
            ADD_FAILURE() << c.text << " decoded";
        } catch (const JsonCoding::Failure& f) {
            // Comparing the case, and not just that something was thrown, shows that the text
            // failed for the intended reason.
            EXPECT_EQ(f.failureCase, c.failure) << c.text;
        }
    }
    // A whole number written with a fraction still reads exactly.
    EXPECT_EQ(JsonCoding::parse(prefix + R"(,"cueInBar":8.0})").get<SetEntry>().cueInBar, 8);
}
