#pragma once

#include "config/JsonCoding.h"

#include <array>
#include <compare>
#include <optional>
#include <string_view>

// How a framed picture meets an output of another shape: all of it shown (`fit`), the output
// covered and the picture cut (`fill`), or both axes scaled apart (`stretch`). Written in JSON
// as its case name. The line and terrain settings use it.
struct ScreenFit {
    enum Case { fit, fill, stretch };
    static constexpr std::array<std::string_view, 3> rawValues = {"fit", "fill", "stretch"};
    static const std::array<ScreenFit, 3> allCases;

    Case value = fit;

    constexpr ScreenFit() = default;
    constexpr ScreenFit(Case c) : value(c) {}

    // The fit whose name is `rawValue`; nullopt for any other text.
    static std::optional<ScreenFit> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const { return rawValues[value]; }

    bool operator==(const ScreenFit&) const = default;
    auto operator<=>(const ScreenFit&) const = default;
};

void to_json(Json& json, const ScreenFit& fit);
// Throws JsonCoding::Failure for anything but one of the three names.
void from_json(const Json& json, ScreenFit& fit);
