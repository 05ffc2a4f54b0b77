/*
 * Converts phases to and from text for JSON and property lists. `rawValue` holds the only table of
 * names and `phaseFromRawValue` searches it, so writing and reading agree. Both readers assign
 * `phase` only after the text has parsed, so a throw leaves it unchanged.
 */
#include "analysis/Phase.h"

#include <string>

std::string_view rawValue(Phase phase) {
    switch (phase) {
    case Phase::intro: return "intro";
    case Phase::groove: return "groove";
    case Phase::buildup: return "buildup";
    case Phase::drop: return "drop";
    case Phase::breakdown: return "breakdown";
    case Phase::outro: return "outro";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "intro";
}

std::optional<Phase> phaseFromRawValue(std::string_view text) {
    // A phase left out of `allPhases` could be written but not read back.
    for (Phase phase : allPhases) {
        if (rawValue(phase) == text) return phase;
    }
    return std::nullopt;
}

void to_json(Json& json, Phase phase) { json = std::string(rawValue(phase)); }

void from_json(const Json& json, Phase& phase) {
    if (!json.is_string()) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "a phase must be a string");
    auto parsed = phaseFromRawValue(json.get_ref<const std::string&>());
    if (!parsed)
        throw JsonCoding::Failure(JsonCoding::Failure::Case::unknownCase, "unknown phase \"" + json.get<std::string>() + "\"");
    phase = *parsed;
}

BinaryPropertyList::Value toPropertyList(Phase phase) { return std::string(rawValue(phase)); }

void fromPropertyList(const BinaryPropertyList::Value& value, Phase& phase) {
    const std::string& text = value.string("phase");
    auto parsed = phaseFromRawValue(text);
    if (!parsed)
        throw BinaryPropertyList::Failure(BinaryPropertyList::Failure::Case::unknownCase, "unknown phase \"" + text + "\"");
    phase = *parsed;
}
