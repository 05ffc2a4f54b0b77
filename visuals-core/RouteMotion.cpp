/*
 * Lists the motions and converts them to and from their names through the shared `TextCase`
 * helpers.
 */
#include "visuals-core/RouteMotion.h"

#include "config/TextCase.h"

// `rawValue()` indexes `rawValues` by enum value, so both must keep the same order.
const std::array<RouteMotion, 3> RouteMotion::allCases = {push, backAndForth, startOver};

std::optional<RouteMotion> RouteMotion::fromRawValue(std::string_view rawValue) { return TextCase::named<RouteMotion>(rawValue); }

void to_json(Json& json, const RouteMotion& motion) { TextCase::write(json, motion); }

void from_json(const Json& json, RouteMotion& motion) { TextCase::read(json, motion); }
