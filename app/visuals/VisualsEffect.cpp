/*
 * Lists the effects in the order of their enum values and leaves the text lookup to `TextCase`.
 */
#include "app/visuals/VisualsEffect.h"

#include "config/TextCase.h"

const std::array<VisualsEffect, 4> VisualsEffect::allCases = {off, terrain, lines, universe};

std::optional<VisualsEffect> VisualsEffect::fromRawValue(std::string_view rawValue) { return TextCase::named<VisualsEffect>(rawValue); }
