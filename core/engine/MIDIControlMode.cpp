/*
 * Interprets the raw values of a MIDI control, and can suggest an interpretation from a run of
 * recent values. The suggestion tests value patterns from specific to general and gives nothing
 * when none fits. Reading an event yields either a position or a count of steps, and the text and
 * JSON forms all go through TextCase.
 */
#include "engine/MIDIControlMode.h"

#include "config/TextCase.h"

#include <algorithm>

const std::array<MIDIControlMode, 5> MIDIControlMode::allCases = {
    button, absolute, relativeSigned, relativeSignedReversed, relativeOffset};

std::optional<MIDIControlMode> MIDIControlMode::fromRawValue(std::string_view rawValue) { return TextCase::named<MIDIControlMode>(rawValue); }

std::optional<MIDIControlMode> MIDIControlMode::guess(std::span<const std::int64_t> values) {
    auto all = [&](auto predicate) { return std::all_of(values.begin(), values.end(), predicate); };
    auto contains = [&](std::int64_t v) { return std::find(values.begin(), values.end(), v) != values.end(); };
    if (all([](std::int64_t v) { return v == 0 || v == 127; }) && contains(0) && contains(127)) return button;
    // An empty or single-value span ends here, as does a sweep such as 50, 51, 52, although it
    // lies wholly in the relativeOffset range.
    if (std::adjacent_find(values.begin(), values.end()) == values.end()) return std::nullopt;
    if (all([](std::int64_t v) { return (v >= 1 && v <= 15) || (v >= 113 && v <= 127); })) return relativeSigned;
    if (all([](std::int64_t v) { return v >= 49 && v <= 79; })) return relativeOffset;
    return std::nullopt;
}

MIDIControlMove MIDIControlMode::move(const MIDIControlEvent& event, std::optional<std::int64_t> previous) const {
    const bool isPitchBend = event.control.kind == MIDIControlKind::pitchBend;
    // The centre of a pitch bend, 8192, becomes 64 and so counts as no step in relativeOffset.
    const std::int64_t v = isPitchBend ? event.value >> 7 : event.value;
    switch (value) {
    case absolute: {
        // `previous` is divided by the same maximum, so it must be a raw value, not a position.
        const double range = static_cast<double>(event.control.maxValue());
        std::optional<double> from;
        if (previous) from = static_cast<double>(*previous) / range;
        return MIDIControlMove::to(static_cast<double>(event.value) / range, from);
    }
    // For example 127 is 1 step up and 3 is 3 steps down.
    case relativeSigned: return MIDIControlMove::by(v >= 64 ? 128 - v : -v);
    case relativeSignedReversed: return MIDIControlMove::by(v < 64 ? v : v - 128);
    case relativeOffset: return MIDIControlMove::by(v - 64);
    case button: break;
    }
    return MIDIControlMove::by(0);
}

void to_json(Json& json, const MIDIControlMode& mode) { TextCase::write(json, mode); }

void from_json(const Json& json, MIDIControlMode& mode) { TextCase::read(json, mode); }
