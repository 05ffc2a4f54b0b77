#pragma once

#include "app/midi/MIDIAction.h"
#include "app/midi/MIDIButtonQuantize.h"
#include "config/JsonCoding.h"
#include "engine/MIDIControl.h"
#include "engine/MIDIControlMode.h"

#include <cstdint>
#include <optional>
#include <string>

// One mapped control: what it does in the application, how its values are read and how its
// forwarded messages are treated. The control is the binding's identity: the mappings never
// hold two bindings of one control.
//
// JSON: {"control", "device", "action", "mode", "quantize", "transpose"}, the optional ones
// left out when absent; "control", "device" and "mode" are required when reading, other keys
// are ignored. A list of bindings is an array of these in list order.
struct MIDIBinding {
    MIDIControl control;
    // The name of the control's source when the binding was made ("Disconnected Device" when
    // it was not present): shown to the user, never used to match events.
    std::string device;
    // What the control does; absent: nothing in the application (it may still be forwarded).
    std::optional<MIDIAction> action;
    MIDIControlMode mode;
    // This control's own quantize of forwarded presses; absent: the route's applies.
    std::optional<MIDIButtonQuantize> quantize;
    // Semitones added to this control's forwarded notes, within ±`maxTranspose`; absent means
    // 0 (the mappings store absent rather than 0).
    std::optional<std::int64_t> transpose;

    // The farthest a note is transposed: four octaves either way, what the device table offers.
    static constexpr std::int64_t maxTranspose = 48;

    const MIDIControl& id() const { return control; }

    // The action the dispatcher runs, or none: a note or a control in button mode is
    // button-like and runs only button actions, any other control only continuous ones. The
    // stored action stays, so changing the mode later can make it effective again.
    std::optional<MIDIAction> effectiveAction() const;
    // A note or a control in button mode: it runs button actions and its presses are quantized.
    bool isButtonLike() const;

    bool operator==(const MIDIBinding&) const = default;
};

void to_json(Json& json, const MIDIBinding& binding);
// Throws JsonCoding::Failure when a required key is missing, a number does not fit its field
// (a channel, note or controller number outside MIDI's ranges, a transpose beyond
// ±`maxTranspose`) or a text names no case.
void from_json(const Json& json, MIDIBinding& binding);
