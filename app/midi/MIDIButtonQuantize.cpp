/*
 * Converts a control's quantize to and from its text, which is also its JSON form. "off" is
 * handled here, and every other name is left to MIDIQuantize.
 */
#include "app/midi/MIDIButtonQuantize.h"

#include <string>

namespace {

constexpr std::string_view offRawValue = "off";

}  // namespace

std::optional<MIDIButtonQuantize> MIDIButtonQuantize::fromRawValue(std::string_view rawValue) {
    if (rawValue == offRawValue) return off();
    if (const auto quantize = MIDIQuantize::fromRawValue(rawValue)) return grid(*quantize);
    return std::nullopt;
}

std::string_view MIDIButtonQuantize::rawValue() const {
    // The variant holds either a grid or Off, so a failed lookup of the grid means Off.
    if (const auto* quantize = std::get_if<MIDIQuantize>(&value)) return quantize->rawValue();
    return offRawValue;
}

void to_json(Json& json, const MIDIButtonQuantize& quantize) { json = quantize.rawValue(); }

void from_json(const Json& json, MIDIButtonQuantize& quantize) {
    if (!json.is_string()) throw JsonCoding::Failure(JsonCoding::Failure::Case::wrongType, "expected a quantize name as text");
    const auto& text = json.get_ref<const std::string&>();
    const auto read = MIDIButtonQuantize::fromRawValue(text);
    if (!read) throw JsonCoding::Failure(JsonCoding::Failure::Case::unknownCase, "\"" + text + "\" names no quantize");
    // Reached only after both checks, so a failed read leaves the target as it was.
    quantize = *read;
}
