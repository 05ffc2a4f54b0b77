#pragma once

#include "visuals-core/ClosedRange.h"

#include <concepts>
#include <optional>
#include <ranges>
#include <string_view>
#include <vector>

template <typename Target>
struct Route;

// The knob identities of one visual (`LineTarget`, `TerrainTarget`, `UniverseTarget`): an
// enumeration coded as its case name that says, for each knob a route can drive, which
// setting it moves and how.
// - `Settings`: the visual's settings record.
// - `allCases`: every knob in the order the controls list them; `fromRawValue`, `rawValue`:
//   the case name.
// - `setting()`: the float field the knob moves, null for a knob that is no stored setting
//   (it can only be pushed).
// - `range()`: the knob's range; walks move within it.
// - `isAngle()`: degrees that wrap round; the glides take them the short way.
// - `fullPush()`: the offset a push route of amount 1 gives at signal 1.
// - `defaultRoutes()`: the routes of a fresh settings record, made once per run.
// - `walkInstead`: the knob a walking route takes when its chosen knob has no setting.
template <typename T>
concept RouteTarget = std::regular<T> && requires(const T target, std::string_view text) {
    typename T::Settings;
    requires std::same_as<std::ranges::range_value_t<decltype(T::allCases)>, T>;
    { T::fromRawValue(text) } -> std::same_as<std::optional<T>>;
    { target.rawValue() } -> std::same_as<std::string_view>;
    { target.setting() } -> std::same_as<float T::Settings::*>;
    { target.range() } -> std::same_as<ClosedRange<float>>;
    { target.isAngle() } -> std::same_as<bool>;
    { target.fullPush() } -> std::same_as<float>;
    { T::defaultRoutes() } -> std::same_as<const std::vector<Route<T>>&>;
    { T::walkInstead } -> std::convertible_to<T>;
};

// What a knob table needs of each target: one row per case, in case order.
template <typename Settings>
struct TargetKnob {
    float Settings::*setting;  // null: no stored setting
    ClosedRange<float> range;
    bool isAngle;
    float fullPush;
};
