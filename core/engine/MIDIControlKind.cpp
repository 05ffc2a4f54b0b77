/*
 * Converts kinds to and from their text, leaving both the lookup and the JSON forms to TextCase.
 */
#include "engine/MIDIControlKind.h"

#include "config/TextCase.h"

std::optional<MIDIControlKind> MIDIControlKind::fromRawValue(std::string_view rawValue) { return TextCase::named<MIDIControlKind>(rawValue); }

void to_json(Json& json, const MIDIControlKind& kind) { TextCase::write(json, kind); }

void from_json(const Json& json, MIDIControlKind& kind) { TextCase::read(json, kind); }
