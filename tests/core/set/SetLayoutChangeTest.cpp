/*
 * Checks that the difference between two set layouts carries little, rebuilds the new layout
 * exactly and is refused where it does not fit. between() keeps the common start, replaces one run
 * of entries and moves those behind it by a single shift. applyTo() works on the layout it is
 * given, so the tests hand it copies.
 */
#include "set/SetLayoutChange.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Placed entries of four bars each, overlapping by one: entry n starts at 3 × n.
PlacedEntry placedNumber(int n, std::int64_t startBar) {
    // The number alone gives the id and the file, so the same n in two chains counts as the same
    // entry, wherever it starts.
    Uuid id;
    id.bytes[15] = static_cast<std::uint8_t>(n);
    id.bytes[6] = 0x40;
    return PlacedEntry(id, FileUrl::fromPath("/music/" + std::to_string(n) + ".flac"), startBar, 0, 4, n == 0 ? 0 : 1,
                       Swaps{}, SwapBands{}, 0, 0, 4, BeatGrid{120, 0, 0, 1});
}

SetLayout chain(std::vector<int> numbers, std::int64_t lengthOf7 = 4) {
    SetLayout layout{120, {}};
    std::int64_t start = 0;
    for (int n : numbers) {
        PlacedEntry entry = placedNumber(n, start);
        if (n == 7) entry.cueOutBar = lengthOf7;
        layout.entries.push_back(entry);
        // Four-bar entries start at 0, 3, 6 and 9; with a 10-bar entry at 6, the one after it
        // starts at 15, hence a shift of 6.
        start += entry.lengthBars() - 1;
    }
    return layout;
}

}  // namespace

TEST(SetLayoutChange, BetweenTwoLayoutsCarriesOnlyWhatChanged) {
    struct Case {
        const char* what;
        SetLayout old, now;
        std::int64_t from, removed;
        std::size_t items;
        std::int64_t shift;
    };
    // The shift is 0 when no old entry remains behind the replaced run. For equal layouts, from is
    // the entry count, 4.
    const Case cases[] = {
        {"the same layout", chain({0, 1, 2, 3}), chain({0, 1, 2, 3}), 4, 0, 0, 0},
        {"one entry longer, the rest moved", chain({0, 1, 7, 2, 3}), chain({0, 1, 7, 2, 3}, 10), 2, 1, 1, 6},
        {"one entry added in the middle", chain({0, 1, 2, 3}), chain({0, 1, 5, 2, 3}), 2, 0, 1, 3},
        {"the first entry removed, the rest moved", chain({0, 1, 2, 3}), chain({1, 2, 3}), 0, 1, 0, -3},
        {"an entry added at the end", chain({0, 1}), chain({0, 1, 2}), 2, 0, 1, 0},
        {"everything new", chain({0, 1}), chain({2, 3, 4}), 0, 2, 3, 0},
        {"from nothing", chain({}), chain({0, 1}), 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        const SetLayoutChange change = SetLayoutChange::between(c.old, c.now);
        EXPECT_EQ(change.entries.from, c.from) << c.what;
        EXPECT_EQ(change.entries.removed, c.removed) << c.what;
        EXPECT_EQ(change.entries.items.size(), c.items) << c.what;
        EXPECT_EQ(change.entries.shift, c.shift) << c.what;
        SetLayout applied = c.old;
        ASSERT_TRUE(change.applyTo(applied)) << c.what;
        EXPECT_EQ(applied, c.now) << c.what;
        // And it survives the wire.
        EXPECT_EQ(JsonCoding::parse(JsonCoding::write(Json(change))).get<SetLayoutChange>(), change) << c.what;
    }
    // A new tempo travels with the change.
    SetLayout faster = chain({0, 1});
    faster.bpm = 126;
    const SetLayoutChange tempo = SetLayoutChange::between(chain({0, 1}), faster);
    // empty() looks at the entries alone, so an empty change can still bring a tempo.
    EXPECT_TRUE(tempo.empty());
    EXPECT_EQ(tempo.bpm, 126);
}

// A change made from another layout than the one held leaves it untouched.
TEST(SetLayoutChange, AChangeThatDoesNotFitChangesNothing) {
    const SetLayout held = chain({0, 1, 2});
    const auto change = [](std::int64_t from, std::int64_t removed, std::int64_t shift) {
        return SetLayoutChange{120, {from, removed, {placedNumber(9, 0)}, shift}};
    };
    // Three entries are held: from 4 lies past 3, and 1 + 3 removed reaches 4. In the last case
    // the kept entries at bars 3 and 6 would overflow when moved.
    const struct {
        const char* what;
        SetLayoutChange change;
    } refused[] = {
        {"from beyond the end", change(4, 0, 0)},
        {"removing beyond the end", change(1, 3, 0)},
        {"negative from", change(-1, 0, 0)},
        {"negative removed", change(0, -1, 0)},
        {"a move beyond 64 bits", change(0, 1, std::numeric_limits<std::int64_t>::max())},
    };
    for (const auto& r : refused) {
        SetLayout layout = held;
        EXPECT_FALSE(r.change.applyTo(layout)) << r.what;
        EXPECT_EQ(layout, held) << r.what;
    }
    // The first text lacks shift, the second has a string for from; neither is filled in or
    // converted.
    for (const char* text : {R"({"bpm":120,"from":0,"removed":0,"entries":[]})", R"({"bpm":120,"from":"0","removed":0,"entries":[],"shift":0})"})
        EXPECT_THROW(JsonCoding::parse(text).get<SetLayoutChange>(), JsonCoding::Failure) << text;
}
