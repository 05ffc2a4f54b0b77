/*
 * Checks the edits computed from moves, slides, trims, resizes, swaps and fades given in bars, and
 * the names users see for them. An edit is computed from placed tracks, and apply() then writes it
 * to user entries with the same ids. Those entries start with nothing decided, so a test sees both
 * what was written and what was left alone. Many numbers follow from one sum: a transition starts
 * at the previous cue out less the overlap, 64 - 8 = 56, which puts a bass swap four bars in at
 * bar 60.
 */
#include "app/set/ArrangementEdit.h"
#include "app/set/SetOrderNames.h"
#include "app/set/SwapBandNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Tracks have 80 bars unless told otherwise, so 80 is the furthest cue out below. They share one
// file and get random ids, so only the id tells two of them apart.
PlacedEntry placed(std::int64_t cueIn, std::int64_t cueOut, std::int64_t overlap, std::int64_t barCount = 80,
                   Swaps swaps = Swaps{}) {
    return PlacedEntry(Uuid::random(), FileUrl::fromPath("/music/t.mp3"), 0, cueIn, cueOut, overlap, swaps, {}, 0, 0, barCount,
                       std::nullopt);
}

// The user's entries behind placed entries: ids and files only, every decision automatic.
std::vector<SetEntry> userEntries(std::initializer_list<const PlacedEntry*> placedEntries) {
    // The order of the arguments is kept: the tests read the earlier track at index 0 and the
    // later one at 1.
    std::vector<SetEntry> entries;
    for (const PlacedEntry* p : placedEntries) entries.push_back(SetEntry{p->id, p->file, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    return entries;
}

// Bass swap four bars into the transition, with no mid or high swap.
const Swaps bass4{4, std::nullopt, std::nullopt};

}  // namespace

// Moving a track with a transition carries the transition along: the previous cue out shifts, here
// to 64 + 4 = 68, and the overlap keeps its length.
TEST(ArrangementEdit, Move) {
    const PlacedEntry previous = placed(0, 64, 0);
    const PlacedEntry entry = placed(0, 64, 8, 80, bass4);
    EXPECT_FALSE(ArrangementEdit::move(entry, previous, 0));

    const std::optional<ArrangementEdit> later = ArrangementEdit::move(entry, previous, 4);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->name, "Move Track");
    std::vector<SetEntry> entries = userEntries({&previous, &entry});
    later->apply(entries);
    EXPECT_EQ(entries[0].cueOutBar, 68);
    EXPECT_EQ(entries[1].overlapBars, 8);  // the placed overlap becomes explicit
    EXPECT_EQ(entries[1].cueInBar, std::nullopt);

    // Far right stops where the previous cue out reaches its last whole bar.
    entries = userEntries({&previous, &entry});
    ArrangementEdit::move(entry, previous, 1000)->apply(entries);
    EXPECT_EQ(entries[0].cueOutBar, 80);

    // A target clamped back onto the current cue out changes nothing.
    const PlacedEntry atEnd = placed(0, 80, 0);
    EXPECT_FALSE(ArrangementEdit::move(entry, atEnd, 5));

    // Moving left a track without a transition slides it.
    const PlacedEntry butted = placed(0, 64, 0);
    // The tracks meet at bar 64 without overlap, so starting six bars earlier, at 58, makes a
    // six-bar transition with swap bars of its own. The previous cue out stays unset.
    const std::optional<ArrangementEdit> left = ArrangementEdit::move(butted, previous, -6);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->name, "Slide Track");
    entries = userEntries({&previous, &butted});
    left->apply(entries);
    EXPECT_EQ(entries[1].overlapBars, 6);
    EXPECT_EQ(entries[1].bassSwapBar, 3);
    EXPECT_EQ(entries[1].midSwapBar, 4);
    EXPECT_EQ(entries[0].cueOutBar, std::nullopt);
}

TEST(ArrangementEdit, SlideAndTrimStart) {
    const PlacedEntry previous = placed(0, 64, 0);
    const PlacedEntry entry = placed(2, 64, 8, 80, bass4);
    // Only the swap bars would change: no edit.
    EXPECT_FALSE(ArrangementEdit::slide(entry, previous, 0));

    // Five bars later the overlap would shrink from 8 to 3, but the two bars before cue in 2 are
    // brought in too, giving cue in 0 and overlap 5.
    const std::optional<ArrangementEdit> slid = ArrangementEdit::slide(entry, previous, 5);
    ASSERT_TRUE(slid);
    EXPECT_EQ(slid->name, "Slide Track");
    ASSERT_EQ(slid->changes.size(), 1u);
    std::vector<SetEntry> entries = userEntries({&previous, &entry});
    slid->apply(entries);
    EXPECT_EQ(entries[1].cueInBar, 0);
    EXPECT_EQ(entries[1].overlapBars, 5);
    // The transition now starts at 64 - 5 = 59, so the swap kept at bar 60 is one bar in.
    EXPECT_EQ(entries[1].bassSwapBar, 1);
    EXPECT_EQ(entries[1].midSwapBar, std::nullopt);  // absent in the result: left alone

    // Cue in and start move together: cue in 2 + 2 = 4, overlap 8 - 2 = 6, and the swap is 60 - 58
    // = 2 bars in.
    const std::optional<ArrangementEdit> trimmed = ArrangementEdit::trimStart(entry, previous, nullptr, 2);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->name, "Change Transition");
    entries = userEntries({&previous, &entry});
    trimmed->apply(entries);
    EXPECT_EQ(entries[1].cueInBar, 4);
    EXPECT_EQ(entries[1].overlapBars, 6);
    EXPECT_EQ(entries[1].bassSwapBar, 2);

    // An entry already before its bar 0 cannot grow at its start.
    EXPECT_FALSE(ArrangementEdit::trimStart(placed(-2, 64, 8), previous, nullptr, -3));
}

TEST(ArrangementEdit, TrimEnd) {
    const PlacedEntry entry = placed(0, 64, 8);
    const std::optional<ArrangementEdit> last = ArrangementEdit::trimEnd(entry, nullptr, 4);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, "Change Cue Out");
    EXPECT_EQ(last->changes.size(), 1u);

    const PlacedEntry next = placed(0, 64, 8, 80, bass4);
    // The follower still starts at 68 - 12 = 56, so its overlap grows by the same four bars and
    // its swap keeps offset 4. That takes a change to both tracks, where the last track needed
    // one.
    const std::optional<ArrangementEdit> inner = ArrangementEdit::trimEnd(entry, &next, 4);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->name, "Change Transition");
    ASSERT_EQ(inner->changes.size(), 2u);
    std::vector<SetEntry> entries = userEntries({&entry, &next});
    inner->apply(entries);
    EXPECT_EQ(entries[0].cueOutBar, 68);
    EXPECT_EQ(entries[1].overlapBars, 12);
    EXPECT_EQ(entries[1].bassSwapBar, 4);

    // At the end of the audio, before an entry that already overlaps: nothing moves.
    const PlacedEntry atEnd = placed(0, 80, 8);
    EXPECT_FALSE(ArrangementEdit::trimEnd(atEnd, &next, 3));
    EXPECT_FALSE(ArrangementEdit::trimEnd(atEnd, nullptr, 3));
}

TEST(ArrangementEdit, ResizeAndMixIn) {
    const PlacedEntry previous = placed(0, 64, 0);
    const PlacedEntry entry = placed(16, 64, 8, 80, bass4);
    // The five added bars are shared out: the previous cue out moves two, from 64 to 66, and the
    // cue in three, from 16 to 13. The start is then 66 - 13 = 53, which puts the swap at bar 60
    // seven bars in.
    const ArrangementEdit resized = ArrangementEdit::resizeTransition(entry, previous, 13);
    EXPECT_EQ(resized.name, "Change Transition");
    std::vector<SetEntry> entries = userEntries({&previous, &entry});
    resized.apply(entries);
    EXPECT_EQ(entries[0].cueOutBar, 66);
    EXPECT_EQ(entries[1].cueInBar, 13);
    EXPECT_EQ(entries[1].overlapBars, 13);
    EXPECT_EQ(entries[1].bassSwapBar, 7);

    // Resizing to the current length still gives an edit, writing the current values.
    const ArrangementEdit same = ArrangementEdit::resizeTransition(entry, previous, 8);
    EXPECT_EQ(same.changes.size(), 2u);
    entries = userEntries({&previous, &entry});
    same.apply(entries);
    EXPECT_EQ(entries[0].cueOutBar, 64);
    EXPECT_EQ(entries[1].cueInBar, 16);
    EXPECT_EQ(entries[1].overlapBars, 8);
    EXPECT_EQ(entries[1].bassSwapBar, 4);

    // The cue out stops at the previous track's 80 bars, and the overlap keeps its length.
    const ArrangementEdit mixed = ArrangementEdit::mixIn(entry, previous, 1000);
    EXPECT_EQ(mixed.name, "Move Transition");
    entries = userEntries({&previous, &entry});
    mixed.apply(entries);
    EXPECT_EQ(entries[0].cueOutBar, 80);
    EXPECT_EQ(entries[1].overlapBars, 8);
}

// A swap bar runs from 0 to the transition's length, here 8, and one bar further counts as off.
// Bass at 4 moved by 5 gives 9 and goes off, while the absent mid swap moved by -1 comes back at
// 8.
TEST(ArrangementEdit, Swap) {
    const PlacedEntry entry = placed(0, 64, 8, 80, bass4);
    struct Case {
        const char* what;
        SwapBand band;
        std::int64_t bars;
        // No value means the edit left the choice of bands alone, while SwapBands{} is a choice of
        // no band.
        std::optional<SwapBands> swapped;      // the entry's swappedBands after the edit
        std::optional<std::int64_t> bar;       // the band's bar after the edit
    };
    const Case cases[] = {
        {"mid switched on at the transition's end", SwapBand::mid, -1, SwapBands{SwapBand::low, SwapBand::mid}, 8},
        {"bass moved", SwapBand::low, 3, std::nullopt, 7},
        {"bass far left stops at 0", SwapBand::low, -100, std::nullopt, 0},
        {"bass past the end switched off, bar untouched", SwapBand::low, 5, SwapBands{}, std::nullopt},
        {"high moved further out stays off", SwapBand::high, 2, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const ArrangementEdit edit = ArrangementEdit::swap(c.band, entry, c.bars);
        EXPECT_EQ(edit.name, SwapBandNames::actionName(c.band)) << c.what;
        std::vector<SetEntry> entries = userEntries({&entry});
        edit.apply(entries);
        EXPECT_EQ(entries[0].swappedBands, c.swapped) << c.what;
        // swapBar() gives a pointer to the band's member, which .* then reads from the entry.
        EXPECT_EQ(entries[0].*SetEntry::swapBar(c.band), c.bar) << c.what;
    }
}

TEST(ArrangementEdit, FadeAndApply) {
    const PlacedEntry entry = placed(0, 64, 8);
    std::vector<SetEntry> entries = userEntries({&entry});
    // True picks the fade in, false the fade out. The edit gets an id and not a placed track, so
    // it has no length to limit the bars by.
    const ArrangementEdit in = ArrangementEdit::fade(true, entry.id, 40);
    EXPECT_EQ(in.name, "Change Fade In");
    in.apply(entries);
    EXPECT_EQ(entries[0].fadeInBars, 40);  // written unchanged; the planner limits it
    const ArrangementEdit out = ArrangementEdit::fade(false, entry.id, -1);
    EXPECT_EQ(out.name, "Change Fade Out");
    out.apply(entries);
    EXPECT_EQ(entries[0].fadeOutBars, -1);

    // A change naming no entry of the set is skipped.
    const std::vector<SetEntry> before = entries;
    ArrangementEdit::fade(true, Uuid::random(), 2).apply(entries);
    EXPECT_EQ(entries, before);
}

// The low band reads as Bass where its swap is moved and as Low where it is turned off. Both
// energy orders share one action name.
TEST(ArrangementEdit, UserFacingNames) {
    EXPECT_EQ(SwapBandNames::actionName(SwapBand::low), "Move Bass Swap");
    EXPECT_EQ(SwapBandNames::actionName(SwapBand::high), "Move High Swap");
    EXPECT_EQ(SwapBandNames::turnOnName(SwapBand::mid), "Turn On Mid Swap");
    EXPECT_EQ(SwapBandNames::turnOffName(SwapBand::low), "Turn Off Low Swap");
    EXPECT_EQ(SetOrderNames::title(SetOrder::Criterion::energyDescending), "By Energy, Falling");
    EXPECT_EQ(SetOrderNames::title(SetOrder::Criterion::bpm), "By BPM");
    EXPECT_EQ(SetOrderNames::actionName(SetOrder::Criterion::energy), "Order by Energy");
    EXPECT_EQ(SetOrderNames::actionName(SetOrder::Criterion::energyDescending), "Order by Energy");
    EXPECT_EQ(SetOrderNames::actionName(SetOrder::Criterion::setCurve), "Order by Set Curve");
}
