/*
 * Converts a section to and from JSON and property-list values under the same three keys, with the
 * phase handed to its own conversion; each decoder fills a local record and assigns it last, so a
 * failure on a later key leaves the caller's section untouched.
 */
#include "analysis/Section.h"

void to_json(Json& json, const Section& section) {
    json = Json::object();
    json["phase"] = section.phase;
    json["startBar"] = section.startBar;
    json["endBar"] = section.endBar;
}

void from_json(const Json& json, Section& section) {
    Section decoded;
    decoded.phase = JsonCoding::required<Phase>(json, "phase");
    decoded.startBar = JsonCoding::required<std::int64_t>(json, "startBar");
    decoded.endBar = JsonCoding::required<std::int64_t>(json, "endBar");
    section = decoded;
}

BinaryPropertyList::Value toPropertyList(const Section& section) {
    return BinaryPropertyList::Dictionary{
        {"phase", toPropertyList(section.phase)},
        {"startBar", section.startBar},
        {"endBar", section.endBar},
    };
}

// The unqualified call for the phase picks the overload for its type, while the bar numbers are
// read as integers directly.
void fromPropertyList(const BinaryPropertyList::Value& value, Section& section) {
    Section decoded;
    fromPropertyList(value.required("phase"), decoded.phase);
    decoded.startBar = value.required("startBar").integer("startBar");
    decoded.endBar = value.required("endBar").integer("endBar");
    section = decoded;
}
