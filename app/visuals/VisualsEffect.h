#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string_view>

// The visual shown: none, the terrain, the lines or the universe. Not stored: every run
// starts with `off`.
struct VisualsEffect {
    enum Case { off, terrain, lines, universe };
    static constexpr std::array<std::string_view, 4> rawValues = {"off", "terrain", "lines", "universe"};
    static const std::array<VisualsEffect, 4> allCases;

    Case value = off;

    constexpr VisualsEffect() = default;
    constexpr VisualsEffect(Case c) : value(c) {}

    // The effect whose text is `rawValue`; nullopt for any other text.
    static std::optional<VisualsEffect> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    bool operator==(const VisualsEffect&) const = default;
    auto operator<=>(const VisualsEffect&) const = default;
};
