#pragma once

#include "feed/BodyJson.h"
#include "config/JsonCoding.h"

#include <cstddef>
#include <optional>
#include <string_view>

// The shared half of the enumerations coded as their case name (`RouteSource`, `ScreenFit`,
// the knob targets …): each has `enum Case`, `rawValues` in case order and `value`.
namespace TextCase {

// The case whose name is `text`; nullopt for any other text (names are case-sensitive).
template <typename E>
std::optional<E> named(std::string_view text) {
    for (std::size_t i = 0; i < E::rawValues.size(); ++i)
        if (E::rawValues[i] == text) return E(static_cast<typename E::Case>(i));
    return std::nullopt;
}

template <typename E>
void write(Json& json, const E& value) {
    json = value.rawValue();
}

// Throws JsonCoding::Failure for a value that is not text or names no case.
template <typename E>
void read(const Json& json, E& value) {
    value = static_cast<typename E::Case>(BodyJson::readTextCase(json, E::rawValues));
}

// The case named by member `key` of `object`; nullopt when the member is absent, null, not
// text or names no case. Settings records keep their default then.
template <typename E>
std::optional<E> readLeniently(const Json& object, std::string_view key) {
    const Json* found = JsonCoding::member(object, key);
    if (!found) return std::nullopt;
    try {
        E value;
        read(*found, value);
        return value;
    } catch (const JsonCoding::Failure&) {
        return std::nullopt;
    }
}

}  // namespace TextCase
