/*
 * Converts a beat grid to and from JSON and property lists, using the same four keys in both. Each
 * reader fills a local grid and assigns it last, so a read that throws part way leaves the
 * caller's grid unchanged.
 */
#include "analysis/BeatGrid.h"

void to_json(Json& json, const BeatGrid& grid) {
    json = Json::object();
    json["bpm"] = grid.bpm;
    json["firstDownbeat"] = grid.firstDownbeat;
    json["phraseOffsetBars"] = grid.phraseOffsetBars;
    json["confidence"] = grid.confidence;
}

void from_json(const Json& json, BeatGrid& grid) {
    BeatGrid decoded;
    decoded.bpm = JsonCoding::required<double>(json, "bpm");
    decoded.firstDownbeat = JsonCoding::required<double>(json, "firstDownbeat");
    // Read as a whole number, unlike the other three: phrases start on whole bars.
    decoded.phraseOffsetBars = JsonCoding::required<std::int64_t>(json, "phraseOffsetBars");
    decoded.confidence = JsonCoding::required<double>(json, "confidence");
    grid = decoded;
}

// The value types matter here: `fromPropertyList` asks for reals and, for `phraseOffsetBars`, an
// integer.
BinaryPropertyList::Value toPropertyList(const BeatGrid& grid) {
    return BinaryPropertyList::Dictionary{
        {"bpm", grid.bpm},
        {"firstDownbeat", grid.firstDownbeat},
        {"phraseOffsetBars", grid.phraseOffsetBars},
        {"confidence", grid.confidence},
    };
}

void fromPropertyList(const BinaryPropertyList::Value& value, BeatGrid& grid) {
    BeatGrid decoded;
    decoded.bpm = value.required("bpm").real("bpm");
    decoded.firstDownbeat = value.required("firstDownbeat").real("firstDownbeat");
    decoded.phraseOffsetBars = value.required("phraseOffsetBars").integer("phraseOffsetBars");
    decoded.confidence = value.required("confidence").real("confidence");
    grid = decoded;
}
