/*
 * Ties the two box spaces to their names, with the lookup, writing and reading all left to the
 * shared `TextCase` helpers.
 */
#include "visuals-core/UniverseSpace.h"

#include "config/TextCase.h"

const std::array<UniverseSpace, 2> UniverseSpace::allCases = {flat, volume};

std::optional<UniverseSpace> UniverseSpace::fromRawValue(std::string_view rawValue) { return TextCase::named<UniverseSpace>(rawValue); }

void to_json(Json& json, const UniverseSpace& space) { TextCase::write(json, space); }

void from_json(const Json& json, UniverseSpace& space) { TextCase::read(json, space); }
