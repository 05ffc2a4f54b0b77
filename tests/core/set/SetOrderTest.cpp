/*
 * Checks how a block of tracks is put in order by energy, tempo, key or an energy curve. order()
 * returns indexes into the items it was given, so each expected list names input positions, and
 * tracks without the data a criterion needs come last in input order. The track before the block
 * can influence the key walk and the curve order. The curve order is tested on small blocks with
 * known answers, then on generated ones against a cost computed separately here.
 */
#include "set/SetOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

using SetOrder::Criterion;
using SetOrder::Item;

namespace {

// The text must be a valid key, because the parsed result is dereferenced unchecked.
CamelotKey key(const char* text) { return *CamelotKey::parsing(text); }

// With one shared key and no tempo, transitions between these items cost nothing, so energy alone
// decides their order.
Item withEnergy(std::int64_t energy) { return Item{key("8A"), energy, std::nullopt}; }

// The peak is fixed at 0.7 of the way through the block; it matters only to the curve criterion.
std::vector<std::size_t> orderBy(const std::vector<Item>& items, Criterion criterion, std::optional<Item> before = std::nullopt) {
    return SetOrder::order(items, criterion, before, 0.7);
}

}  // namespace

TEST(SetOrder, CriterionNames) {
    for (Criterion c : SetOrder::allCriteria) EXPECT_EQ(SetOrder::criterionFromRawValue(SetOrder::rawValue(c)), c);
    EXPECT_EQ(SetOrder::rawValue(Criterion::energyDescending), "energyDescending");
    EXPECT_EQ(SetOrder::allCriteria.front(), Criterion::setCurve);
    // Raw values are matched with their case: a capital letter is enough to be refused.
    EXPECT_EQ(SetOrder::criterionFromRawValue("Energy"), std::nullopt);
    EXPECT_EQ(SetOrder::criterionFromRawValue(""), std::nullopt);
}

TEST(SetOrder, KeyDistance) {
    struct Case {
        const char* a;
        const char* b;
        std::int64_t distance;
    };
    // The distance is the shorter way round the circle of twelve numbers, plus one when the letter
    // differs. So 1A to 12A is 1, 12B to 2A is 2 + 1 = 3, and 1A to 7B is 6 + 1 = 7, the largest
    // possible.
    const Case cases[] = {{"8A", "8A", 0}, {"8A", "9A", 1}, {"8A", "8B", 1}, {"1A", "12A", 1},
                          {"3A", "9A", 6}, {"1A", "7B", 7}, {"9A", "8B", 2}, {"12B", "2A", 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetOrder::keyDistance(key(c.a), key(c.b)), c.distance) << c.a << " " << c.b;
        EXPECT_EQ(SetOrder::keyDistance(key(c.b), key(c.a)), c.distance) << c.b << " " << c.a;
    }
}

TEST(SetOrder, SmallBlocksComeBackUnchanged) {
    for (Criterion c : SetOrder::allCriteria) {
        EXPECT_TRUE(orderBy({}, c).empty());
        EXPECT_EQ(orderBy({withEnergy(5)}, c), (std::vector<std::size_t>{0}));
        EXPECT_EQ(orderBy({Item{}, Item{}, Item{}}, c), (std::vector<std::size_t>{0, 1, 2}));  // nobody has data
    }
}

TEST(SetOrder, ByEnergyAndTempo) {
    const std::vector<Item> items = {withEnergy(5), withEnergy(3), withEnergy(5), withEnergy(8)};
    EXPECT_EQ(orderBy(items, Criterion::energy), (std::vector<std::size_t>{1, 0, 2, 3}));
    // Descending is not the ascending result reversed: the two tracks of energy 5 stay in input
    // order, 0 before 2, both ways.
    EXPECT_EQ(orderBy(items, Criterion::energyDescending), (std::vector<std::size_t>{3, 0, 2, 1}));

    // Tracks without energy go last, in their input order.
    const std::vector<Item> gaps = {Item{}, withEnergy(7), Item{key("1A"), std::nullopt, 120}, withEnergy(2)};
    EXPECT_EQ(orderBy(gaps, Criterion::energy), (std::vector<std::size_t>{3, 1, 0, 2}));
    EXPECT_EQ(orderBy(gaps, Criterion::energyDescending), (std::vector<std::size_t>{1, 3, 0, 2}));

    const std::vector<Item> tempos = {Item{std::nullopt, std::nullopt, 128}, Item{}, Item{std::nullopt, std::nullopt, 122.5},
                                      Item{std::nullopt, std::nullopt, 128}, Item{std::nullopt, std::nullopt, 90}};
    EXPECT_EQ(orderBy(tempos, Criterion::bpm), (std::vector<std::size_t>{4, 2, 0, 3, 1}));
}

TEST(SetOrder, KeyWalk) {
    const std::vector<Item> items = {Item{key("9A"), 5, std::nullopt}, Item{key("7A"), 5, std::nullopt},
                                     Item{key("8B"), 5, std::nullopt}, Item{key("3B"), 5, std::nullopt}};
    // From 8A: 8B needs no clockwise step; then 9A (one step against eleven for 7A); 7A; 3B.
    EXPECT_EQ(orderBy(items, Criterion::key, Item{key("8A"), std::nullopt, std::nullopt}), (std::vector<std::size_t>{2, 0, 1, 3}));
    // Without a keyed track before the block, the walk starts with the block's first keyed
    // track: from 9A, 7A and 8B are both two away and 7A is ten steps clockwise against eleven.
    EXPECT_EQ(orderBy(items, Criterion::key), (std::vector<std::size_t>{0, 1, 2, 3}));
    // A track before the block that has no key counts as none, so the walk starts from the block
    // itself.
    EXPECT_EQ(orderBy(items, Criterion::key, Item{std::nullopt, 4, 120}), (std::vector<std::size_t>{0, 1, 2, 3}));
    const std::vector<Item> fromSecond = {Item{}, Item{key("3B"), 5, std::nullopt}, Item{key("9A"), 5, std::nullopt},
                                          Item{key("4B"), 5, std::nullopt}};
    // Index 0 has no key, so the walk starts at 3B, goes on to 4B one step away, and takes 9A last
    // of the keyed tracks.
    EXPECT_EQ(orderBy(fromSecond, Criterion::key), (std::vector<std::size_t>{1, 3, 2, 0}));
    // Keyless tracks go last; equal keys keep their order.
    const std::vector<Item> mixed = {Item{}, Item{key("5A"), 1, std::nullopt}, Item{key("5A"), 1, std::nullopt}, Item{key("4A"), 1, std::nullopt}};
    EXPECT_EQ(orderBy(mixed, Criterion::key), (std::vector<std::size_t>{1, 2, 3, 0}));
}

TEST(SetOrder, CurveTargets) {
    // The peak sits at index 0.7 × 10 = 7. Up to there the targets climb from 2 to 8 in seven
    // equal steps; after it they fall by 1 each, ending at 5, halfway between lowest and highest.
    const std::vector<double> targets = SetOrder::curveTargets(2, 8, 11, 0.7);
    ASSERT_EQ(targets.size(), 11u);
    for (std::size_t j = 0; j <= 7; ++j) EXPECT_NEAR(targets[j], 2 + 6.0 / 7.0 * double(j), 1e-9) << j;
    for (std::size_t j = 7; j < 11; ++j) EXPECT_NEAR(targets[j], 8 - double(j - 7), 1e-9) << j;
    EXPECT_EQ(targets.front(), 2);

    EXPECT_EQ(SetOrder::curveTargets(2, 8, 5, 0).front(), 8);  // peak at the start
    // A peak at 1 leaves no falling part, so the highest target is the last one.
    const std::vector<double> rising = SetOrder::curveTargets(2, 8, 5, 1);
    EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
    EXPECT_EQ(rising.back(), 8);
}

TEST(SetOrder, SetCurve) {
    // Eleven tracks of one key with energies 2 to 8: the order follows the curve, the highest
    // energy at the peak position (index 7) and back down to 5 at the end.
    const std::vector<std::int64_t> energies = {8, 5, 2, 7, 3, 6, 4, 5, 6, 3, 7};
    std::vector<Item> items;
    for (std::int64_t e : energies) items.push_back(withEnergy(e));
    const std::vector<std::size_t> result = orderBy(items, Criterion::setCurve);
    // Sorting the returned indexes must give 0 to 10, which shows that no track was lost or placed
    // twice.
    std::vector<std::size_t> sorted = result;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::size_t> all(items.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all);
    std::vector<std::int64_t> placed;
    for (std::size_t i : result) placed.push_back(energies[i]);
    EXPECT_EQ(placed, (std::vector<std::int64_t>{2, 3, 3, 4, 5, 6, 7, 8, 7, 6, 5}));

    // Tracks lacking energy or key go last, in input order.
    std::vector<Item> gaps = {Item{key("8A"), std::nullopt, 120}, withEnergy(6), Item{std::nullopt, 9, 120}, withEnergy(3)};
    EXPECT_EQ(orderBy(gaps, Criterion::setCurve), (std::vector<std::size_t>{3, 1, 0, 2}));
}

TEST(SetOrder, SetCurveFollowsTheTrackBefore) {
    // Equal energies: only the transitions count.
    const std::vector<Item> items = {Item{key("1A"), 5, 120}, Item{key("8A"), 5, 120}};
    EXPECT_EQ(orderBy(items, Criterion::setCurve), (std::vector<std::size_t>{0, 1}));
    // 8A and 1A are 5 apart, a transition cost of 8. Starting with 8A after 8A costs 0 + 8,
    // starting with 1A costs 8 + 8, so the second track goes first.
    EXPECT_EQ(orderBy(items, Criterion::setCurve, Item{key("8A"), std::nullopt, std::nullopt}), (std::vector<std::size_t>{1, 0}));
    // Tempo alone adds no cost.
    const std::vector<Item> tempos = {Item{key("8A"), 5, 120}, Item{key("8A"), 5, 130}};
    // Without a key on the track before, its tempo is ignored as well, and the input order stands.
    // With a key, playing 130 first costs 0 + 2.5 against 2.5 + 2.5.
    EXPECT_EQ(orderBy(tempos, Criterion::setCurve, Item{std::nullopt, 5, 130}), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(orderBy(tempos, Criterion::setCurve, Item{key("8A"), 5, 130}), (std::vector<std::size_t>{1, 0}));
}

namespace {

// The cost of playing `items` in `order`, computed from scratch: each energy's distance from
// its position's target plus the cost of every transition, from `before` into the first
// track when it has a key.
double fullCost(const std::vector<Item>& items, const std::vector<std::size_t>& order, const std::optional<Item>& before,
                double peak) {
    // These start values lie outside the energies used here, so the first item replaces both.
    // Every item needs an energy and a key, since both are read unchecked, and the order must not
    // be empty.
    std::int64_t lo = 100, hi = -100;
    for (const Item& item : items) {
        lo = std::min(lo, *item.energy);
        hi = std::max(hi, *item.energy);
    }
    const std::vector<double> targets = SetOrder::curveTargets(double(lo), double(hi), order.size(), peak);
    const auto transition = [](const Item& a, const Item& b) {
        if (!a.key) return 0.0;
        // Tempo counts a quarter point per BPM, and only when both tracks have one; an unknown
        // tempo costs nothing.
        double cost = (a.bpm && b.bpm) ? 0.25 * std::fabs(*a.bpm - *b.bpm) : 0.0;
        const std::int64_t d = SetOrder::keyDistance(*a.key, *b.key);
        // Distances 0, 1, 2, 3 and 7 cost 0, 0.5, 2, 4 and 12, so a neighbouring key is cheap and
        // a far one soon outweighs a misplaced energy.
        return cost + (d == 0 ? 0.0 : d == 1 ? 0.5 : double(d - 1) * 2);
    };
    double cost = 0;
    for (std::size_t j = 0; j < order.size(); ++j) {
        cost += std::fabs(double(*items[order[j]].energy) - targets[j]);
        if (j > 0) cost += transition(items[order[j - 1]], items[order[j]]);
    }
    if (before) cost += transition(*before, items[order[0]]);
    return cost;
}

}  // namespace

TEST(SetOrder, SetCurveEndsWhereNoExchangeOrReversalHelps) {
    std::uint64_t seed = 12345;
    const auto next = [&seed](std::int64_t range) {
        // The unsigned product wraps by definition, and the fixed seed gives the same tracks on
        // every run. The high bits are used because the low bits of such a generator repeat after
        // short periods.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return std::int64_t((seed >> 33) % std::uint64_t(range));
    };
    for (int round = 0; round < 6; ++round) {
        std::vector<Item> items;
        const std::size_t n = 12 + std::size_t(round) * 5;
        for (std::size_t i = 0; i < n; ++i) {
            const CamelotKey k{1 + next(12), next(2) == 0 ? CamelotKey::Mode::minor : CamelotKey::Mode::major};
            // Braced initialisers are evaluated left to right, so the draws happen in a fixed
            // order on every compiler. About a third of the tracks get no tempo; the others lie
            // between 118 and 132.
            items.push_back(Item{k, 1 + next(10), next(3) == 0 ? std::nullopt : std::optional<double>(118 + double(next(15)))});
        }
        const std::optional<Item> before =
            round % 2 == 0 ? std::optional<Item>(Item{key("8A"), 6, 124}) : std::nullopt;
        // Over the six rounds the peak moves from the very start to the very end, while the block
        // grows from 12 to 37 tracks.
        const double peak = 0.2 * round;
        const std::vector<std::size_t> result = SetOrder::order(items, Criterion::setCurve, before, peak);

        std::vector<std::size_t> sorted = result;
        std::sort(sorted.begin(), sorted.end());
        // This has to hold before any cost is computed, as fullCost uses the result to index the
        // items.
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i);

        const double cost = fullCost(items, result, before, peak);
        // Every pair of positions is tried, so the result must be a local optimum for both moves.
        // That does not make it the cheapest order of all. The 1e-6 leaves room for rounding,
        // since the sums are added up in different orders.
        for (std::size_t o = 0; o + 1 < n; ++o) {
            for (std::size_t k = o + 1; k < n; ++k) {
                std::vector<std::size_t> exchanged = result;
                std::swap(exchanged[o], exchanged[k]);
                EXPECT_GE(fullCost(items, exchanged, before, peak), cost - 1e-6) << "round " << round << " exchange " << o << " " << k;
                std::vector<std::size_t> reversed = result;
                // The + 1 takes position k into the reversed run. For neighbours this equals the
                // exchange; for longer runs it also turns round everything in between.
                std::reverse(reversed.begin() + std::ptrdiff_t(o), reversed.begin() + std::ptrdiff_t(k) + 1);
                EXPECT_GE(fullCost(items, reversed, before, peak), cost - 1e-6) << "round " << round << " reversal " << o << " " << k;
            }
        }
    }
}
