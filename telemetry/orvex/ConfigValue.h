#pragma once

#include "orvex/JSONValue.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace Orvex {

// The types a configuration value can be read as. A value of another kind reads as absent,
// so the lookup falls back to its default.
template <typename T>
struct ConfigValue;

template <>
struct ConfigValue<std::string> {
    static std::optional<std::string> from(const JSONValue& v) {
        if (const auto* s = v.asString()) return *s;
        return std::nullopt;
    }
};

template <>
struct ConfigValue<bool> {
    static std::optional<bool> from(const JSONValue& v) {
        if (const auto* b = v.asBool()) return *b;
        return std::nullopt;
    }
};

template <>
struct ConfigValue<double> {
    static std::optional<double> from(const JSONValue& v) {
        if (const auto* n = v.asNumber()) return *n;
        return std::nullopt;
    }
};

// Whole numbers strictly between −2^63 and 2^63 only.
template <>
struct ConfigValue<std::int64_t> {
    static std::optional<std::int64_t> from(const JSONValue& v) {
        const auto* n = v.asNumber();
        if (!n || std::trunc(*n) != *n || !(*n > -9223372036854775808.0) || !(*n < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<std::int64_t>(*n);
    }
};

}  // namespace Orvex
