/*
 * Assigns a subject to a variant by hashing it to a point in [0, 1), and indexes experiments by
 * the keys their variants set. Both are pure functions of their arguments, so equal input gives an
 * equal variant.
 */
#include "orvex/Experiments.h"

#include "orvex/Hash.h"
#include "orvex/OrvexError.h"

#include <algorithm>
#include <cmath>

namespace Orvex::Experiments {

std::optional<VariantDefinition> assignVariant(const ExperimentDefinition& d, std::string_view subjectId) {
    if (!d.enabled) return std::nullopt;
    std::string text = d.id;
    text += ':';
    text += subjectId;
    text += ':';
    text += d.salt;
    const double h = static_cast<double>(Hash::fnv1a32(text)) / 4294967296.0;
    // h is below 1, so an allocation of 1 admits every subject and 0 admits none. This comes
    // before the variant checks: a malformed experiment throws only for subjects inside the
    // allocation.
    if (d.allocation <= h) return std::nullopt;
    if (d.variants.empty()) throw OrvexError("experiment " + d.id + " has no variants");
    double sum = 0;
    for (const auto& v : d.variants) {
        if (!std::isfinite(v.weight) || v.weight < 0) throw OrvexError("experiment " + d.id + " has invalid variant weight");
    }
    for (const auto& v : d.variants) sum += v.weight;
    if (!(sum > 0)) throw OrvexError("experiment " + d.id + " variant weights must sum to > 0");
    double bound = 0;
    for (const auto& v : d.variants) {
        // With allocation 0.5 and weights 1 and 3 the bounds are 0.125 and 0.5, so h = 0.2 gets
        // the second variant.
        bound += d.allocation * (v.weight / sum);
        if (h < bound) return v;
    }
    // Rounding can leave the last bound slightly below the allocation; a subject in that gap gets
    // the last variant.
    return d.variants.back();
}

std::map<std::string, std::vector<ExperimentDefinition>> indexByKey(const std::vector<ExperimentDefinition>& definitions) {
    std::map<std::string, std::vector<ExperimentDefinition>> index;
    for (const auto& d : definitions) {
        if (!d.enabled || d.variants.empty()) continue;
        for (const auto& v : d.variants) {
            for (const auto& entry : v.values) {
                auto& list = index[entry.first];
                // Several variants may set the same key, and the experiment must still be listed
                // once.
                const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.id == d.id; });
                if (!listed) list.push_back(d);
            }
        }
    }
    return index;
}

}  // namespace Orvex::Experiments
