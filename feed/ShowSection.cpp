/*
 * Builds checked sections and maps sections to and from JSON.
 */
#include "feed/ShowSection.h"

#include "feed/Precondition.h"

ShowSection::ShowSection(ShowPhase phase_, std::int64_t startBar_, std::int64_t endBar_)
    : phase(phase_), startBar(startBar_), endBar(endBar_) {
    // Equal bars fail too, since [8, 8) would cover no bar.
    precondition(startBar < endBar, "a show section must start before it ends");
}

void to_json(Json& json, const ShowSection& section) {
    json = Json::object();
    json["phase"] = section.phase;
    json["startBar"] = section.startBar;
    json["endBar"] = section.endBar;
}

// Fields are filled in place, so a read that throws leaves the earlier ones already changed.
void from_json(const Json& json, ShowSection& section) {
    section.phase = JsonCoding::required<ShowPhase>(json, "phase");
    section.startBar = JsonCoding::required<std::int64_t>(json, "startBar");
    section.endBar = JsonCoding::required<std::int64_t>(json, "endBar");
}
