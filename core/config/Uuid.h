#pragma once

#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A 128-bit identifier, written as the standard 36-character text in upper case
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A fresh version-4 (random) identifier from the system's random source.
    static Uuid random();

    // The identifier written as 8-4-4-4-12 hex digits in either case; nullopt for any other
    // text.
    static std::optional<Uuid> parse(std::string_view text);

    // Upper-case 8-4-4-4-12 text, 36 characters.
    std::string text() const;

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

// The text; decoding throws JsonCoding::Failure(wrongType) for a value that is not
// identifier text.
void to_json(Json& json, const Uuid& uuid);
void from_json(const Json& json, Uuid& uuid);

template <>
struct std::hash<Uuid> {
    std::size_t operator()(const Uuid& uuid) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (std::uint8_t b : uuid.bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
