#include "feed/ShowPhase.h"

#include "feed/BodyJson.h"

const std::array<ShowPhase, 6> ShowPhase::allCases = {intro, groove, buildup, drop, breakdown, outro};

std::optional<ShowPhase> ShowPhase::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == rawValue) return ShowPhase(static_cast<Case>(i));
    return std::nullopt;
}

void to_json(Json& json, const ShowPhase& phase) { json = phase.rawValue(); }

void from_json(const Json& json, ShowPhase& phase) {
    phase = static_cast<ShowPhase::Case>(BodyJson::readTextCase(json, ShowPhase::rawValues));
}
