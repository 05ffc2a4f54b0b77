/*
 * Text lookup and JSON coding both go through TextCase.
 */
#include "feed/ShowPhase.h"

#include "config/TextCase.h"

// Listed in enum order, like rawValues, where rawValue() depends on that order to index by case
// number.
const std::array<ShowPhase, 6> ShowPhase::allCases = {intro, groove, buildup, drop, breakdown, outro};

std::optional<ShowPhase> ShowPhase::fromRawValue(std::string_view rawValue) { return TextCase::named<ShowPhase>(rawValue); }

void to_json(Json& json, const ShowPhase& phase) { TextCase::write(json, phase); }

void from_json(const Json& json, ShowPhase& phase) { TextCase::read(json, phase); }
