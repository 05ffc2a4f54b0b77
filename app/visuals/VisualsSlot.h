#pragma once

#include "app/visuals/VisualsGroup.h"
#include "config/JsonCoding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

// One visuals control a MIDI mapping can move, named without naming a visual: the intensity,
// a knob by group and slot, or the amount of a motion route by its place in the route list.
// What it reaches is resolved against the visual shown at the moment of the move, so a slot
// or route number the shown visual lacks is valid here and simply moves nothing there.
//
// JSON: {"intensity":{}}, {"knob":{"_0":"look","_1":4}}, {"motion":{"_0":3}}. Reading counts
// only the members named "intensity", "knob" and "motion" and needs exactly one ("Invalid
// number of keys found, expected one."); its value must be an object; the intensity's members
// are ignored; numbers are whole and not limited.
struct VisualsSlot {
    // The visuals intensity of the controller (0 … 1.5).
    struct Intensity {
        bool operator==(const Intensity&) const = default;
    };
    // The knob with this group and slot (from 1) in the shown visual's knob table.
    struct Knob {
        VisualsGroup group;
        std::int64_t slot;
        bool operator==(const Knob&) const = default;
    };
    // The amount of the shown visual's route at this position (1 = first).
    struct Motion {
        std::int64_t route;
        bool operator==(const Motion&) const = default;
    };

    std::variant<Intensity, Knob, Motion> value;

    static constexpr VisualsSlot intensity() { return {Intensity{}}; }
    static constexpr VisualsSlot knob(VisualsGroup group, std::int64_t slot) { return {Knob{group, slot}}; }
    static constexpr VisualsSlot motion(std::int64_t route) { return {Motion{route}}; }

    bool operator==(const VisualsSlot&) const = default;
};

template <>
struct std::hash<VisualsSlot> {
    std::size_t operator()(const VisualsSlot& slot) const noexcept;
};

void to_json(Json& json, const VisualsSlot& slot);
void from_json(const Json& json, VisualsSlot& slot);
