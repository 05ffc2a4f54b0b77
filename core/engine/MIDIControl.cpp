/*
 * Turns a control into display text and converts it to and from JSON. Writing copies the four
 * fields unchecked; reading holds channel and number to MIDI's ranges, so a record that breaks
 * them throws instead of becoming a control.
 */
#include "engine/MIDIControl.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<const char*, 12> pitchClasses = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Division and remainder rounded toward minus infinity, so a number below 0 (only possible
// from edited stored data) still names a pitch class.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string MIDIControl::name() const {
    switch (kind.value) {
    case MIDIControlKind::note: {
        // Rounding down keeps the remainder within 0...11, a valid index, even for a number below
        // 0: -1 gives octave -1 and pitch class 11, so "Note B-2", where plain division would
        // leave index -1.
        const std::int64_t octave = floorDivide(number, 12);
        const std::int64_t pitchClass = number - octave * 12;
        return std::string("Note ") + pitchClasses[static_cast<std::size_t>(pitchClass)] + std::to_string(octave - 1);
    }
    case MIDIControlKind::controlChange: return "CC " + std::to_string(number);
    case MIDIControlKind::pitchBend: return "Pitch Bend";
    }
    return {};
}

void to_json(Json& json, const MIDIControl& control) {
    json = Json::object();
    json["source"] = control.source;
    json["channel"] = control.channel;
    json["kind"] = control.kind;
    json["number"] = control.number;
}

namespace {

// A required integer within MIDI's range for it.
std::int64_t requiredWithin(const Json& json, std::string_view key, std::int64_t highest) {
    const Json* value = JsonCoding::member(json, key);
    if (!value) JsonCoding::throwMissing(key);
    return JsonCoding::decodeSigned(*value, key, 0, highest);
}

}  // namespace

// The fields are filled in order, so a throw at the number leaves source, channel and kind already
// overwritten.
void from_json(const Json& json, MIDIControl& control) {
    control.source = JsonCoding::required<std::int32_t>(json, "source");
    control.channel = requiredWithin(json, "channel", MIDIControl::highestChannel);
    control.kind = JsonCoding::required<MIDIControlKind>(json, "kind");
    control.number = requiredWithin(json, "number", MIDIControl::highestNumber);
}
