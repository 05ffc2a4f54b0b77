#pragma once

#include "config/JsonCoding.h"
#include "engine/MIDIQuantize.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

// One mapped control's own quantize of its forwarded presses: a grid of the engine's
// forwarder, or `off` (never quantized, whatever the route says). A binding without one
// follows its route. Written in JSON as its raw value: the grid's name ("thirtySecond") or
// "off"; equal, and hashed alike, by that raw value.
struct MIDIButtonQuantize {
    struct Off {
        bool operator==(const Off&) const = default;
    };

    std::variant<MIDIQuantize, Off> value;

    static constexpr MIDIButtonQuantize grid(MIDIQuantize quantize) { return {quantize}; }
    static constexpr MIDIButtonQuantize off() { return {Off{}}; }

    // "off" gives `off`, a grid's name that grid; any other text none (matching is exact, so
    // "Off" is none).
    static std::optional<MIDIButtonQuantize> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const;

    bool operator==(const MIDIButtonQuantize&) const = default;
};

template <>
struct std::hash<MIDIButtonQuantize> {
    std::size_t operator()(const MIDIButtonQuantize& quantize) const noexcept {
        return std::hash<std::string_view>{}(quantize.rawValue());
    }
};

void to_json(Json& json, const MIDIButtonQuantize& quantize);
// Throws JsonCoding::Failure for anything but one of the raw values.
void from_json(const Json& json, MIDIButtonQuantize& quantize);
