/*
 * Decides whether a binding's stored action takes effect and converts bindings to and from JSON.
 * The control's kind and the mode together settle what the binding may run.
 */
#include "app/midi/MIDIBinding.h"

bool MIDIBinding::isButtonLike() const {
    return control.kind == MIDIControlKind::note || mode == MIDIControlMode::button;
}

std::optional<MIDIAction> MIDIBinding::effectiveAction() const {
    if (!action) return std::nullopt;
    // Equality here means a mismatch: a continuous action on a button-like control (true, true) or
    // a button action on a fader (false, false).
    if (action->isContinuous() == isButtonLike()) return std::nullopt;
    return action;
}

void to_json(Json& json, const MIDIBinding& binding) {
    json = Json::object();
    json["control"] = binding.control;
    json["device"] = binding.device;
    JsonCoding::putOptional(json, "action", binding.action);
    json["mode"] = binding.mode;
    JsonCoding::putOptional(json, "quantize", binding.quantize);
    JsonCoding::putOptional(json, "transpose", binding.transpose);
}

void from_json(const Json& json, MIDIBinding& binding) {
    binding.control = JsonCoding::required<MIDIControl>(json, "control");
    binding.device = JsonCoding::required<std::string>(json, "device");
    binding.action = JsonCoding::optional<MIDIAction>(json, "action");
    binding.mode = JsonCoding::required<MIDIControlMode>(json, "mode");
    binding.quantize = JsonCoding::optional<MIDIButtonQuantize>(json, "quantize");
    // The next step assigns only when the key is found, so without this reset a reused binding
    // would keep its old transpose.
    binding.transpose.reset();
    if (const Json* transpose = JsonCoding::member(json, "transpose"))
        binding.transpose = JsonCoding::decodeSigned(*transpose, "transpose", -MIDIBinding::maxTranspose, MIDIBinding::maxTranspose);
}
