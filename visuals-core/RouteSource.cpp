/*
 * Lists the signal sources and converts them to and from text by way of `TextCase`.
 */
#include "visuals-core/RouteSource.h"

#include "config/TextCase.h"

// A new source also needs its name in `rawValues`, at its enum position, and a case in
// `RouteSignals::operator[]`.
const std::array<RouteSource, 4> RouteSource::allCases = {kick, lows, mids, highs};

std::optional<RouteSource> RouteSource::fromRawValue(std::string_view rawValue) { return TextCase::named<RouteSource>(rawValue); }

void to_json(Json& json, const RouteSource& source) { TextCase::write(json, source); }

void from_json(const Json& json, RouteSource& source) { TextCase::read(json, source); }
