/*
 * Checks dimensions against the limits, turns them into key text and merges two sets. validate()
 * reports an exceeded limit as a result but throws for a non-finite number, so callers must handle
 * both.
 */
#include "orvex/Dimensions.h"

#include "orvex/OrvexError.h"
#include "orvex/Utf8.h"

#include <cmath>

namespace Orvex::Dimensions {

DimensionCheck validate(const ValueMap& dimensions, std::int64_t maxKeys, std::int64_t maxValueLength) {
    if (dimensions.empty()) return {DimensionCheck::Valid{}};
    if (static_cast<std::int64_t>(dimensions.size()) > maxKeys) return {DimensionCheck::OverLimit{"maxDimensionKeys"}};
    for (const auto& [key, value] : dimensions) {
        // Tested before the length, so a non-finite number throws even where its text would also
        // be too long. Entries are taken in map order, and the first offending one decides the
        // outcome.
        if (const auto* n = value.asNumber(); n && !std::isfinite(*n))
            throw OrvexError("dimension " + key + " must be string, number, or boolean");
        if (static_cast<std::int64_t>(Utf8::utf16Length(value.text())) > maxValueLength)
            return {DimensionCheck::OverLimit{"maxDimensionValueLength"}};
    }
    return {DimensionCheck::Valid{dimensions}};
}

// With a = "1" and b = "x" the key is a=1, a line feed, then b=x. Names and values are not
// escaped.
std::string dimKey(const ValueMap& dimensions) {
    std::string key;
    bool first = true;
    for (const auto& [name, value] : dimensions) {
        if (!first) key.push_back('\n');
        first = false;
        key += name;
        key.push_back('=');
        key += value.text();
    }
    return key;
}

ValueMap merge(const ValueMap& base, const ValueMap& extra) {
    ValueMap merged = base;
    // A plain insert would keep the value from base on a shared key.
    for (const auto& [key, value] : extra) merged.insert_or_assign(key, value);
    return merged;
}

}  // namespace Orvex::Dimensions
