#include "set/SetOrder.h"

#include "config/Clamped.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace SetOrder {

namespace {

constexpr double improvement = 1e-9;  // a change must lower the cost by more than this

bool hasData(const Item& item, Criterion criterion) {
    switch (criterion) {
    case Criterion::setCurve: return item.energy && item.key;
    case Criterion::energy:
    case Criterion::energyDescending: return item.energy.has_value();
    case Criterion::key: return item.key.has_value();
    case Criterion::bpm: return item.bpm && !std::isnan(*item.bpm);
    }
    return false;
}

std::int64_t wheelPosition(std::int64_t number) { return ((number % 12) + 12) % 12; }

// Steps clockwise from `from` to `to` round the wheel, 0 to 11.
std::int64_t clockwiseSteps(const CamelotKey& from, const CamelotKey& to) {
    return (wheelPosition(to.number) - wheelPosition(from.number) + 12) % 12;
}

// From `start`, repeatedly the nearest remaining key; ties go to the fewest clockwise steps,
// then to the lower index.
std::vector<std::size_t> keyWalk(const std::vector<std::size_t>& tracks, const std::vector<Item>& items, CamelotKey start) {
    std::vector<std::size_t> remaining = tracks;
    std::vector<std::size_t> walk;
    walk.reserve(tracks.size());
    CamelotKey current = start;
    while (!remaining.empty()) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < remaining.size(); ++i) {
            const CamelotKey& candidate = *items[remaining[i]].key;
            const CamelotKey& chosen = *items[remaining[best]].key;
            const std::int64_t d = keyDistance(current, candidate);
            const std::int64_t bestD = keyDistance(current, chosen);
            if (d < bestD || (d == bestD && clockwiseSteps(current, candidate) < clockwiseSteps(current, chosen))) best = i;
        }
        walk.push_back(remaining[best]);
        current = *items[remaining[best]].key;
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return walk;
}

double keyPenalty(std::int64_t distance) {
    if (distance == 0) return 0;
    if (distance == 1) return 0.5;
    return static_cast<double>(distance - 1) * 2;
}

// The cost of playing `b` right after `a`; `a` counts only when it has a key.
double transitionCost(const Item& a, const Item& b) {
    if (!a.key || !b.key) return 0;
    double cost = 0;
    if (a.bpm && b.bpm) cost += 0.25 * std::fabs(*a.bpm - *b.bpm);
    return cost + keyPenalty(keyDistance(*a.key, *b.key));
}

// The set curve over `tracks` (all with energy and key): a first order by rank against the
// target energies, improved by exchanges and reversals until neither lowers the cost.
//
// The cost of an order is the distance of each track's energy from its position's target
// plus the transition cost of each neighbouring pair (and of the track before the block into
// the first). Both parts are tabulated once, and each trial move is priced by the terms it
// changes only, so a block of hundreds of tracks orders in milliseconds.
std::vector<std::size_t> curve(const std::vector<std::size_t>& tracks, const std::vector<Item>& items,
                               const std::optional<Item>& before, double peakPosition) {
    const std::size_t n = tracks.size();
    if (n < 2) return tracks;

    std::vector<double> energies(n);
    for (std::size_t t = 0; t < n; ++t) energies[t] = static_cast<double>(*items[tracks[t]].energy);
    const auto [lowest, highest] = std::minmax_element(energies.begin(), energies.end());
    const std::vector<double> targets = curveTargets(*lowest, *highest, n, peakPosition);

    // Energies take few distinct values, so the energy terms are tabulated per energy level
    // and position (levelCost[level * n + j]), small enough to stay in the cache;
    // pairCost[a * n + b] is the cost of track b (local index) right after track a.
    std::vector<double> levels = energies;
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    std::vector<std::size_t> levelOf(n);
    for (std::size_t t = 0; t < n; ++t) {
        levelOf[t] = static_cast<std::size_t>(std::lower_bound(levels.begin(), levels.end(), energies[t]) - levels.begin());
    }
    std::vector<double> levelCost(levels.size() * n);
    for (std::size_t l = 0; l < levels.size(); ++l) {
        for (std::size_t j = 0; j < n; ++j) levelCost[l * n + j] = std::fabs(levels[l] - targets[j]);
    }
    std::vector<double> pairCost(n * n);
    std::vector<double> openingCost(n, 0.0);
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) pairCost[a * n + b] = transitionCost(items[tracks[a]], items[tracks[b]]);
        if (before) openingCost[a] = transitionCost(*before, items[tracks[a]]);
    }

    // First order by rank: the k-th lowest energy takes the position of the k-th lowest target.
    std::vector<std::size_t> byEnergy(n);
    std::iota(byEnergy.begin(), byEnergy.end(), 0);
    std::stable_sort(byEnergy.begin(), byEnergy.end(), [&](std::size_t a, std::size_t b) { return energies[a] < energies[b]; });
    std::vector<std::size_t> byTarget(n);
    std::iota(byTarget.begin(), byTarget.end(), 0);
    std::stable_sort(byTarget.begin(), byTarget.end(), [&](std::size_t a, std::size_t b) { return targets[a] < targets[b]; });
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[byTarget[k]] = byEnergy[k];
    // The energy level at each position, kept in step with `order`.
    std::vector<std::size_t> level(n);
    for (std::size_t j = 0; j < n; ++j) level[j] = levelOf[order[j]];
    const auto energyCost = [&](std::size_t j) { return levelCost[level[j] * n + j]; };
    const auto exchange = [&](std::size_t a, std::size_t b) {
        std::swap(order[a], order[b]);
        std::swap(level[a], level[b]);
    };
    const auto reverse = [&](std::size_t a, std::size_t b) {
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(a), order.begin() + static_cast<std::ptrdiff_t>(b) + 1);
        std::reverse(level.begin() + static_cast<std::ptrdiff_t>(a), level.begin() + static_cast<std::ptrdiff_t>(b) + 1);
    };

    // Cost of the link ending at position j: from the track before the block for j = 0.
    const auto link = [&](std::size_t j) {
        return j == 0 ? openingCost[order[0]] : pairCost[order[j - 1] * n + order[j]];
    };
    // Sum of the links ending at the given positions (each counted once) and of the
    // energy terms at positions o and k.
    const auto exchangeTerms = [&](std::size_t o, std::size_t k) {
        double sum = energyCost(o) + energyCost(k);
        sum += link(o) + link(o + 1);
        if (k != o + 1) sum += link(k);
        if (k + 1 < n) sum += link(k + 1);
        return sum;
    };

    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t o = 0; o + 1 < n; ++o) {
            // The energy terms of positions o...k in the current order, grown with k.
            double runCost = energyCost(o);
            for (std::size_t k = o + 1; k < n; ++k) {
                const double oldTerms = exchangeTerms(o, k);
                exchange(o, k);
                if (exchangeTerms(o, k) - oldTerms < -improvement) {
                    changed = true;
                    runCost = 0;
                    for (std::size_t j = o; j < k; ++j) runCost += energyCost(j);
                } else {
                    exchange(o, k);
                }
                runCost += energyCost(k);

                // Reversing o...k keeps the links inside the run (a transition costs the same
                // both ways) and changes the energy terms of the run and its two outer links.
                double reversed = 0;
                const std::size_t* levelFromEnd = level.data() + k;
                const double* costAt = levelCost.data();
                for (std::size_t j = o; j <= k; ++j, --levelFromEnd) reversed += costAt[*levelFromEnd * n + j];
                const double outerBefore = link(o) + (k + 1 < n ? link(k + 1) : 0.0);
                // After the reversal the track at k opens the run and the one at o closes it.
                const double firstLink = o == 0 ? openingCost[order[k]] : pairCost[order[o - 1] * n + order[k]];
                const double outerAfter = firstLink + (k + 1 < n ? pairCost[order[o] * n + order[k + 1]] : 0.0);
                if ((reversed - runCost) + (outerAfter - outerBefore) < -improvement) {
                    reverse(o, k);
                    changed = true;
                    runCost = reversed;
                }
            }
        }
    }

    std::vector<std::size_t> result(n);
    for (std::size_t j = 0; j < n; ++j) result[j] = tracks[order[j]];
    return result;
}

}  // namespace

std::string_view rawValue(Criterion criterion) {
    switch (criterion) {
    case Criterion::setCurve: return "setCurve";
    case Criterion::energy: return "energy";
    case Criterion::energyDescending: return "energyDescending";
    case Criterion::key: return "key";
    case Criterion::bpm: return "bpm";
    }
    return "setCurve";
}

std::optional<Criterion> criterionFromRawValue(std::string_view text) {
    for (Criterion criterion : allCriteria) {
        if (rawValue(criterion) == text) return criterion;
    }
    return std::nullopt;
}

std::int64_t keyDistance(const CamelotKey& a, const CamelotKey& b) {
    const std::int64_t apart = (wheelPosition(a.number) - wheelPosition(b.number) + 12) % 12;
    return std::min(apart, 12 - apart) + (a.mode != b.mode ? 1 : 0);
}

std::vector<double> curveTargets(double lowest, double highest, std::size_t count, double peakPosition) {
    const double p = clamped(peakPosition, 0.0, 1.0);
    const double middle = lowest + (highest - lowest) * 0.5;
    std::vector<double> targets(count, lowest);
    if (count < 2) return targets;
    for (std::size_t j = 0; j < count; ++j) {
        const double f = static_cast<double>(j) / static_cast<double>(count - 1);
        if (f <= p) {
            targets[j] = p == 0 ? highest : lowest + f * (highest - lowest) / p;
        } else {
            targets[j] = highest + (f - p) * (middle - highest) / (1 - p);
        }
    }
    return targets;
}

std::vector<std::size_t> order(const std::vector<Item>& items, Criterion criterion, const std::optional<Item>& before,
                               double peakPosition) {
    std::vector<std::size_t> withData;
    std::vector<std::size_t> without;
    for (std::size_t i = 0; i < items.size(); ++i) (hasData(items[i], criterion) ? withData : without).push_back(i);

    switch (criterion) {
    case Criterion::energy:
        std::stable_sort(withData.begin(), withData.end(),
                         [&](std::size_t a, std::size_t b) { return *items[a].energy < *items[b].energy; });
        break;
    case Criterion::energyDescending:
        std::stable_sort(withData.begin(), withData.end(),
                         [&](std::size_t a, std::size_t b) { return *items[a].energy > *items[b].energy; });
        break;
    case Criterion::bpm:
        std::stable_sort(withData.begin(), withData.end(), [&](std::size_t a, std::size_t b) { return *items[a].bpm < *items[b].bpm; });
        break;
    case Criterion::key:
        if (!withData.empty()) {
            const CamelotKey start = before && before->key ? *before->key : *items[withData.front()].key;
            withData = keyWalk(withData, items, start);
        }
        break;
    case Criterion::setCurve: withData = curve(withData, items, before, peakPosition); break;
    }
    withData.insert(withData.end(), without.begin(), without.end());
    return withData;
}

}  // namespace SetOrder
