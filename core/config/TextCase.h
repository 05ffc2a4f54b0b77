#pragma once

#include "config/JsonCoding.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The enumerations coded as their case name (`RouteSource`, `ShowPhase`, `MIDIQuantize`, the
// knob targets …) share this: each has `enum Case`, `rawValues` in case order and `value`, and
// finds its case by name, writes and reads it through these functions.
namespace TextCase {

// The position in `names` of `text`; nullopt for any other text (names are case-sensitive).
inline std::optional<std::size_t> position(std::span<const std::string_view> names, std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return i;
    return std::nullopt;
}

// The position in `names` of the text `json`. Throws JsonCoding::Failure (`wrongType` for a
// value that is not text, `unknownCase` for a text that names no case).
inline std::size_t readPosition(const Json& json, std::span<const std::string_view> names) {
    if (!json.is_string()) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "expected a case name as text");
    const auto& text = json.get_ref<const std::string&>();
    if (const std::optional<std::size_t> found = position(names, text)) return *found;
    throw JsonCoding::Failure(JsonCoding::Failure::Case::unknownCase, "\"" + text + "\" names no case");
}

// The case whose name is `text`; nullopt for any other text (names are case-sensitive).
template <typename E>
std::optional<E> named(std::string_view text) {
    if (const std::optional<std::size_t> found = position(E::rawValues, text)) return E(static_cast<typename E::Case>(*found));
    return std::nullopt;
}

template <typename E>
void write(Json& json, const E& value) {
    json = value.rawValue();
}

// Throws JsonCoding::Failure for a value that is not text or names no case.
template <typename E>
void read(const Json& json, E& value) {
    value = static_cast<typename E::Case>(readPosition(json, E::rawValues));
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
