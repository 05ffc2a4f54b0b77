/*
 * Reads and writes the settings of one forwarded control; the transpose is written even when 0,
 * because reading requires it.
 */
#include "engine/MIDIForwardedControl.h"

void to_json(Json& json, const MIDIForwardedControl& control) {
    json = Json::object();
    JsonCoding::putOptional(json, "quantize", control.quantize);
    json["transpose"] = control.transpose;
}

void from_json(const Json& json, MIDIForwardedControl& control) {
    control.quantize = JsonCoding::optional<MIDIQuantize>(json, "quantize");
    control.transpose = JsonCoding::required<std::int64_t>(json, "transpose");
}
