#include "engine/MIDIControlKind.h"

#include "feed/BodyJson.h"

std::optional<MIDIControlKind> MIDIControlKind::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == rawValue) return MIDIControlKind(static_cast<Case>(i));
    return std::nullopt;
}

void to_json(Json& json, const MIDIControlKind& kind) { json = kind.rawValue(); }

void from_json(const Json& json, MIDIControlKind& kind) {
    kind = static_cast<MIDIControlKind::Case>(BodyJson::readTextCase(json, MIDIControlKind::rawValues));
}
