/*
 * Converts a whole track analysis to and from JSON and property-list values, and wraps the latter
 * as bytes for storage. Nested records go through their own conversions, while the lists are
 * walked element by element in the property-list form, which keeps bars and sections in order.
 * Both decoders build a separate record and move it into the caller's at the end, so a decode that
 * throws halfway does not leave a mixture of old and new fields.
 */
#include "analysis/TrackAnalysis.h"

#include <utility>

void to_json(Json& json, const TrackAnalysis& analysis) {
    json = Json::object();
    json["duration"] = analysis.duration;
    json["grid"] = analysis.grid;
    json["sections"] = analysis.sections;
    json["kickPresence"] = analysis.kickPresence;
    JsonCoding::putOptional(json, "detectedKey", analysis.detectedKey);
    JsonCoding::putOptional(json, "detectedEnergy", analysis.detectedEnergy);
    json["waveform"] = analysis.waveform;
}

void from_json(const Json& json, TrackAnalysis& analysis) {
    TrackAnalysis decoded;
    decoded.duration = JsonCoding::required<double>(json, "duration");
    decoded.grid = JsonCoding::required<BeatGrid>(json, "grid");
    decoded.sections = JsonCoding::required<std::vector<Section>>(json, "sections");
    decoded.kickPresence = JsonCoding::required<std::vector<float>>(json, "kickPresence");
    decoded.detectedKey = JsonCoding::optional<CamelotKey>(json, "detectedKey");
    decoded.detectedEnergy = JsonCoding::optional<std::int64_t>(json, "detectedEnergy");
    decoded.waveform = JsonCoding::required<Waveform>(json, "waveform");
    analysis = std::move(decoded);
}

BinaryPropertyList::Value toPropertyList(const TrackAnalysis& analysis) {
    BinaryPropertyList::Array sections;
    sections.reserve(analysis.sections.size());
    for (const Section& section : analysis.sections) sections.push_back(toPropertyList(section));
    BinaryPropertyList::Array kicks;
    kicks.reserve(analysis.kickPresence.size());
    // Widening a float to double is exact, so the cast back in `fromPropertyList` returns the same
    // kick share from the same real.
    for (float kick : analysis.kickPresence) kicks.emplace_back(static_cast<double>(kick));

    BinaryPropertyList::Dictionary dictionary{
        {"duration", analysis.duration},
        {"grid", toPropertyList(analysis.grid)},
        {"sections", std::move(sections)},
        {"kickPresence", std::move(kicks)},
    };
    // Optional entries are appended after the fixed ones, because an absent value must leave no
    // entry at all rather than a placeholder.
    if (analysis.detectedKey) dictionary.emplace_back("detectedKey", toPropertyList(*analysis.detectedKey));
    if (analysis.detectedEnergy) dictionary.emplace_back("detectedEnergy", *analysis.detectedEnergy);
    dictionary.emplace_back("waveform", toPropertyList(analysis.waveform));
    return dictionary;
}

void fromPropertyList(const BinaryPropertyList::Value& value, TrackAnalysis& analysis) {
    TrackAnalysis decoded;
    decoded.duration = value.required("duration").real("duration");
    fromPropertyList(value.required("grid"), decoded.grid);
    for (const auto& element : value.required("sections").array("sections")) {
        Section section;
        fromPropertyList(element, section);
        decoded.sections.push_back(section);
    }
    const auto& kicks = value.required("kickPresence").array("kickPresence");
    decoded.kickPresence.reserve(kicks.size());
    for (const auto& element : kicks) decoded.kickPresence.push_back(static_cast<float>(element.real("kickPresence")));
    // `member` yields a pointer that is null for a missing key, unlike `required`. Only absence is
    // tolerated: a key that is present but malformed still makes the decode fail.
    if (const auto* key = value.member("detectedKey")) {
        CamelotKey decodedKey;
        fromPropertyList(*key, decodedKey);
        decoded.detectedKey = decodedKey;
    }
    if (const auto* energy = value.member("detectedEnergy")) decoded.detectedEnergy = energy->integer("detectedEnergy");
    fromPropertyList(value.required("waveform"), decoded.waveform);
    analysis = std::move(decoded);
}

std::string encodedPropertyList(const TrackAnalysis& analysis) { return BinaryPropertyList::encode(toPropertyList(analysis)); }

// Decoding the bytes comes first, then reading the tree; a failure in either reaches the caller as
// an exception, so a partly filled analysis is never returned.
TrackAnalysis decodedTrackAnalysis(std::string_view propertyListBytes) {
    TrackAnalysis analysis;
    fromPropertyList(BinaryPropertyList::decode(propertyListBytes), analysis);
    return analysis;
}
