#pragma once

#include <array>
#include <string>
#include <string_view>

// Random names for new sets: a mood and a scene joined without a space ("GoldenHorizon").
namespace SetName {

extern const std::array<std::string_view, 100> moods;
extern const std::array<std::string_view, 100> scenes;

// One mood and one scene, each picked uniformly and independently.
std::string random();

}  // namespace SetName
