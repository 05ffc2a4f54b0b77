#include "app/visuals/VisualsEffect.h"

const std::array<VisualsEffect, 4> VisualsEffect::allCases = {off, terrain, lines, universe};

std::optional<VisualsEffect> VisualsEffect::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == rawValue) return VisualsEffect(static_cast<Case>(i));
    return std::nullopt;
}
