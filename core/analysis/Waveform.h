#pragma once

#include "config/JsonCoding.h"
#include "platform/BinaryPropertyList.h"

#include <cstdint>
#include <vector>

// The three-band overview of a track that the timeline and decks draw: one byte (0 to 255)
// per point and band, `pointsPerSecond` points per second of audio. Callers guarantee the
// three bands have equal lengths when they build one; decoding does not re-check it, and
// `count` is always the length of `low`.
struct Waveform {
    double pointsPerSecond = 0;
    std::vector<std::uint8_t> low;
    std::vector<std::uint8_t> mid;
    std::vector<std::uint8_t> high;

    // Number of points: the length of `low`.
    std::int64_t count() const { return static_cast<std::int64_t>(low.size()); }

    bool operator==(const Waveform&) const = default;
};

// {"pointsPerSecond": number, "low", "mid", "high": Base64 text of the bytes (standard
// alphabet, padded)}, all required; text that is not such Base64 throws
// JsonCoding::Failure(wrongType).
void to_json(Json& json, const Waveform& waveform);
void from_json(const Json& json, Waveform& waveform);

// The same keys in a property-list dictionary, with the bands as data objects.
BinaryPropertyList::Value toPropertyList(const Waveform& waveform);
void fromPropertyList(const BinaryPropertyList::Value& value, Waveform& waveform);
